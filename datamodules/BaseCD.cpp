// TdmBase: opening the head, parsing the select lists, packets, record counts and base-data rights.
#include "datamodules/BaseCD.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "core/LibXml.h"
#include "platform/classes/MessageService.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Keys allowed by the server beyond this many are not read: the answer is taken as unreadable.
constexpr int kMaxAllowedKeys = 100000;
// A refusal lists this many keys, then "...".
constexpr int kListedRefusals = 4;

// ---- select lists --------------------------------------------------------------------------------
// Keywords count only as whole words outside quoted texts ('...'), quoted names ("..." and [...]) and,
// where it matters, outside parentheses, so that a sub-select, a column named FROMDATE or a text
// 'left' cannot move the split.

struct TSqlScan {
    std::string upper;        // ASCII upper case; same byte positions as the text
    std::vector<int> depth;   // parenthesis depth of each byte; -1 inside a quoted text or name
};

// One pass fills both arrays, with close holding the character that ends the current quoted run,
// or 0 outside one. Both brackets of a pair carry the depth outside them: in f(a),b the depths are
// 0 0 1 0 0 0, so only the a counts as inside.
TSqlScan ScanSql(const std::string& s) {
    TSqlScan scan;
    scan.upper = s;
    scan.depth.assign(s.size(), 0);
    int depth = 0;
    char close = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes from 0x80 up would be where char is signed. Only single bytes are replaced,
        // so positions in upper and in the text stay equal.
        scan.upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (close) {
            scan.depth[i] = -1;
            if (c == close) {
                // In 'it''s' the second quote is consumed here together with the first, so close
                // stays set and the s still counts as quoted. The same rule keeps ]] inside a
                // bracketed name.
                if (i + 1 < s.size() && s[i + 1] == close) {   // a doubled quote stays inside
                    scan.depth[++i] = -1;
                    scan.upper[i] = close;
                } else {
                    close = 0;
                }
            }
            continue;
        }
        if (c == '\'' || c == '"' || c == '[') {
            close = c == '[' ? ']' : c;
            scan.depth[i] = -1;
        } else if (c == '(') {
            scan.depth[i] = depth++;
        } else if (c == ')') {
            // A stray closing parenthesis must not take the depth below 0, because -1 is the mark
            // for quoted bytes.
            depth = std::max(0, depth - 1);
            scan.depth[i] = depth;
        } else {
            scan.depth[i] = depth;
        }
    }
    return scan;
}

// Bytes from 0x80 up count as word characters, so a keyword touching a multi-byte character is not
// a whole word. The dot counts too, so the ORDER in T.ORDER is a column name and not a keyword.
bool IsWordChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80 || c == '_' || c == '$' || c == '#' || c == '@' || c == '.';
}

constexpr size_t npos = std::string::npos;

// Whether an upper-case keyword stands at i as a whole word outside quotes (at depth 0 with topLevel).
bool WordAt(const TSqlScan& scan, std::string_view word, size_t i, bool topLevel) {
    const std::string& u = scan.upper;
    // The length test comes first and keeps the depth lookup and the comparison within the text.
    // Only the first byte's depth is tested: quotes and parentheses cannot occur within a matching
    // keyword, so the other bytes share it.
    if (i + word.size() > u.size() || scan.depth[i] < 0 || (topLevel && scan.depth[i] != 0)) return false;
    if (u.compare(i, word.size(), word) != 0) return false;
    // A neighbour inside quotes never joins the word, so FROM directly after a closing quote, as
    // in 'x'FROM T, is still found. The byte after the word is judged in the same way.
    if (i > 0 && scan.depth[i - 1] >= 0 && IsWordChar(u[i - 1])) return false;
    size_t after = i + word.size();
    return after >= u.size() || scan.depth[after] < 0 || !IsWordChar(u[after]);
}

size_t FindWord(const TSqlScan& scan, std::string_view word, size_t from, bool topLevel) {
    // The sum on the left avoids an unsigned subtraction that would wrap when the word is longer
    // than the text. A start beyond the end finds nothing.
    for (size_t i = from; i + word.size() <= scan.upper.size(); ++i)
        if (WordAt(scan, word, i, topLevel)) return i;
    return npos;
}

// Returns the earliest position of any of the words, whatever their order in the list. It relies
// on npos being the largest size_t, so a word that is absent never wins the minimum.
size_t FindFirstWord(const TSqlScan& scan, std::initializer_list<std::string_view> words, size_t from) {
    size_t best = npos;
    for (std::string_view w : words) best = std::min(best, FindWord(scan, w, from, true));
    return best;
}

size_t FindFrom(const TSqlScan& scan) {
    // In SELECT A,(SELECT B FROM X) C FROM T the first FROM has depth 1 and is passed over, so the
    // split falls at the second one.
    size_t p = FindWord(scan, "FROM", 0, true);
    // Unbalanced parentheses leave no FROM at depth 0: the first one outside quotes then.
    return p != npos ? p : FindWord(scan, "FROM", 0, false);
}

// The column items after the first one, from the text before FROM: upper case outside quotes, the
// word AS at depth 0 dropped with the blanks after it. "" when there is only one item.
std::string ColumnItems(const std::string& s, const TSqlScan& scan, size_t end) {
    // Only a comma at depth 0 ends the first item, so the one in F(A,B) does not. For "SELECT a, b
    // AS y, f(c,d) z " the result is " B Y, F(C,D) Z ": blanks at both ends remain and the callers
    // trim them.
    size_t comma = npos;
    for (size_t i = 0; i < end; ++i)
        if (s[i] == ',' && scan.depth[i] == 0) {
            comma = i;
            break;
        }
    if (comma == npos) return "";
    std::string out;
    for (size_t i = comma + 1; i < end;) {
        // The AS in CAST(X AS INT) stands at depth 1 and is kept; only an alias at the outer level
        // loses its AS.
        if (WordAt(scan, "AS", i, true)) {
            i += 2;
            while (i < end && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            continue;
        }
        // Quoted bytes come from the original text because the scan raises letters inside quotes
        // as well, which would change a literal or a quoted name.
        out += scan.depth[i] >= 0 ? scan.upper[i] : s[i];
        ++i;
    }
    return out;
}

// ---- base-data rights ----------------------------------------------------------------------------

// A key compared without the blanks that pad its parts: the server pads by characters, the data set
// by bytes of its code page.
std::string KeyWithoutPadding(const std::string& key) {
    // Blanks are held back in pending until the next character shows what they are: before a "-"
    // or at the end they are padding and vanish, before anything else they are written. "AB  -01 "
    // becomes "AB-01", while "A B-01" keeps its inner blank.
    std::string out;
    std::string pending;
    for (char c : key) {
        if (c == ' ') {
            pending += c;
        } else {
            if (c != '-') out += pending;
            pending.clear();
            out += c;
        }
    }
    return out;
}

// The key of the current row: the KeyList items (part after "."; missing fields skipped), each text
// right-padded with blanks to its field's size, joined with "-".
std::string RowKey(const TDataSet* DataSet, const std::string& KeyList) {
    // With the list "T.K1,T.K2", sizes 4 and 3 and values "21" and "5", the key is "21  -5  ".
    // GetBaseDataRights compares it without the padding but shows it to the caller with the
    // padding.
    std::string key;
    bool first = true;
    for (int i = 1, n = GetTokenCount(KeyList, ","); i <= n; ++i) {
        std::string name = Trim(GetToken(KeyList, ",", i));
        if (size_t dot = name.rfind('.'); dot != npos) name = Trim(name.substr(dot + 1));
        TField* f = name.empty() ? nullptr : DataSet->FindField(name);
        if (!f) continue;
        // The separator depends on the flag and not on key being empty, because a first part can
        // itself be empty and must still be followed by "-".
        key += (first ? "" : "-") + PadRight(f->AsString(), {f->Size()});
        first = false;
    }
    return key;
}

// The letter passed in must be upper case, since only the text's first byte is raised. An empty
// text gives false.
bool StartsWithLetter(const std::string& s, char upper) {
    return !s.empty() && std::toupper(static_cast<unsigned char>(s[0])) == upper;
}

using ControlsOff = TControlsOffScope;

}  // namespace

// Zero or a negative limit means none was set and takes the design value; any other limit is
// capped at MaxPacketRecords.
int HeadPacketRecords(int MaxRecord) {
    if (MaxRecord <= 0) return DesignPacketRecords;
    return std::min(MaxRecord, MaxPacketRecords);
}

// ---- construction --------------------------------------------------------------------------------

TdmBase::TdmBase(TComponent* AOwner) : TdmRadical(AOwner) {}

TdmBase::~TdmBase() {
    // OnDestroy runs while this class's parts still exist.
    Destroying();
    BeforeDestruction();
    // OnDestroy may already have emptied both lists through DataModuleDestroy. A second clearing
    // is harmless because the lists then hold no objects.
    ClearDigitSettings();
    ClearCurrencySettings();
}

// The list holds plain pointers that this class deletes itself, so they must be freed before Clear
// drops them. The list is then empty and the method can be called again.
void TdmBase::ClearDigitSettings() {
    for (int i = 0; i < DigitSettings.Count(); ++i) delete DigitSettings.Objects(i);
    DigitSettings.Clear();
}

// Same ownership as the digit settings. Emptying this list also empties the cache of
// GetCurrencyDigits, so the next request for a currency asks the server again.
void TdmBase::ClearCurrencySettings() {
    for (int i = 0; i < CurrencySettings.Count(); ++i) delete CurrencySettings.Objects(i);
    CurrencySettings.Clear();
}

void TdmBase::DataModuleCreate(TObject* Sender) {
    TdmRadical::DataModuleCreate(Sender);
    FetchOnScroll = true;
    NumberFormats.Clear();
    ClearDigitSettings();
    ClearCurrencySettings();
    CurrencyFields.Clear();
    // These values hold until LoadNumberDisplaySettings reads the user's own, and remain in force
    // if it can't.
    MoneyAutoZero = MoneyThousands = QuantityAutoZero = QuantityThousands = true;
    // The head's provider lives on MIDAS even when the descendant's definition names it later.
    if (cdsMain && !cdsMain->RemoteServer()) cdsMain->SetRemoteServer(MidasProvider());
}

void TdmBase::DataModuleDestroy(TObject* Sender) {
    ClearDigitSettings();
    CurrencyFields.Clear();
    ClearCurrencySettings();
    // Data sets are closed while the connection is still open; the connection follows, and the
    // inherited handler runs after both.
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* ds = dynamic_cast<TDataSet*>(Components(i)); ds && ds->Active()) ds->Close();
    if (MIDAS.Connected()) MIDAS.Close();
    TdmRadical::DataModuleDestroy(Sender);
    NumberFormats.Clear();
}

IDataModuleScreen& TdmBase::Screen() const {
    static IDataModuleScreen defaults;   // stateless: every member answers its default
    // The answer is never null: without a screen the default object stands in, so the event
    // handlers below call its members without a check.
    IDataModuleScreen* screen = FindDataModuleScreen(this);
    return screen ? *screen : defaults;
}

std::string TdmBase::ProgramTag() const { return Brokers ? Brokers->ProgramCode : std::string(); }

void TdmBase::ReportError(const std::string& Text) {
    const IBrokersOwner* owner = dynamic_cast<const IBrokersOwner*>(Owner());
    // The caption comes from the owner when it implements IBrokersOwner, otherwise from the
    // brokers' screen. With neither, the message appears with an empty caption.
    if (!owner && Brokers) owner = Brokers->Screen();
    MessageDlgCaption(Text, owner ? owner->BrokerCaption() : std::string(), mtError, mbOKOnly, mbOK);
}

bool TdmBase::IsLocalServer() { return IsLocalHostAddress(MIDAS.Address); }

// ---- opening -------------------------------------------------------------------------------------

void TdmBase::SetKeyFields(const std::string& Keys) {
    // The comparison ignores case, so a list that differs only in case leaves the stored spelling
    // as it is.
    if (!SameText(KeyFields, Keys)) KeyFields = Keys;
}

void TdmBase::SetMainSelect(const std::string& Select) {
    TSqlScan scan = ScanSql(Select);
    size_t from = FindFrom(scan);
    // A text without FROM, or with a single column, leaves the columns empty. Both ends are
    // trimmed here, while SetDetailSelect keeps a leading blank.
    MainSelectColumns = from == npos ? "" : Trim(ColumnItems(Select, scan, from));
}

void TdmBase::SetDetailSelect(const std::string& Select) {
    // Both parts are cleared first because the early returns below would otherwise leave the
    // values of an earlier select behind.
    DetailSelectColumns.clear();
    DetailJoin.clear();
    TSqlScan scan = ScanSql(Select);
    size_t from = FindFrom(scan);
    if (from == npos) return;
    DetailSelectColumns = TrimRight(ColumnItems(Select, scan, from));
    // The search starts behind the four letters of FROM. Since the earliest word wins, LEFT JOIN
    // is cut at LEFT and a plain JOIN at JOIN itself.
    size_t join = FindFirstWord(scan, {"LEFT", "RIGHT", "INNER", "FULL", "CROSS", "JOIN"}, from + 4);
    if (join == npos) return;
    // The join clause ends where the statement's own conditions and ordering begin.
    size_t end = FindFirstWord(scan, {"WHERE", "GROUP", "ORDER", "HAVING", "UNION"}, join);
    // For "SELECT A,B FROM T LEFT JOIN U ON T.K=U.K WHERE T.X=1" the columns are "B" and the join
    // is " LEFT JOIN U ON T.K=U.K ", with one blank added in front and the one before WHERE kept.
    DetailJoin = " " + (end == npos ? TrimRight(Select.substr(join)) : Select.substr(join, end - join));
}

bool TdmBase::OpenDataSets() {
    TBrokers& b = RequireBrokers();
    // The head is closed first so that the packet size, the key fields and the select parts are
    // all renewed before it opens again.
    if (cdsMain->Active()) cdsMain->Close();
    cdsMain->SetPacketRecords(HeadPacketRecords(b.GetMaxRecord()));
    // The base class must be named here: the field MainTable hides the inherited method of the
    // same name.
    MainTable = TdmRadical::MainTable();
    SetKeyFields(MainKey());
    if (StartsWithLetter(b.SysParam("SYS150"), 'Y')) {
        SetMainSelect(MainSelect());
        SetDetailSelect(DetailSelect());
    } else {
        // Without the parameter the parts of an earlier opening must not linger, so they are
        // emptied and not merely left unset.
        MainSelectColumns.clear();
        DetailSelectColumns.clear();
        DetailJoin.clear();
    }
    cdsMain->Open();
    SetAuditFieldLabels(cdsMain);
    // The result is taken before the colour data is touched, so a failure there cannot change what
    // the caller learns about the head.
    bool active = cdsMain->Active();
    // The older build has no colour data: the data set stays closed.
    if (!BuildFeatures().ColorManagement) return active;
    try {
        if (cdsMainColor->Active()) cdsMainColor->Close();
        // The colour data set takes over the head's packet size, so this must follow the
        // assignment to the head above.
        cdsMainColor->SetPacketRecords(cdsMain->PacketRecords());
        cdsMainColor->SetRemoteServer(MidasProvider());
        cdsMainColor->SetProviderName("pvdColor");
        cdsMainColor->Open();
    } catch (const std::exception&) {
        // The colour data is optional: the screens check whether it is open before using it.
    }
    return active;
}

// Returns true only when the query has run and the data set was opened. A data set that is not a
// client data set gives false without any message.
bool TdmBase::OpenForCompany(TDataSet* DataSet, const std::string& Company, const std::string& Param) {
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSet);
    if (!cds) return false;
    try {
        cds->Close();
        // "All", in any case and with blanks around it, is sent as an empty company. Any other
        // company goes out exactly as passed, since the trimmed copy serves only the comparison.
        std::string company = SameText(Trim(Company), "All") ? std::string() : Company;
        IDataModuleScreen& screen = Screen();
        // The guard lives inside the try block, so its destructor restores the cursor before a
        // catch block runs; the error message therefore appears without the busy cursor.
        struct Busy {
            IDataModuleScreen& s;
            explicit Busy(IDataModuleScreen& screen) : s(screen) { s.ScreenBusyCursor(true); }
            ~Busy() { s.ScreenBusyCursor(false); }
        } busy(screen);
        // The company is converted from code page 936 to wide text. The request has to come before
        // Open, while the data set is closed.
        cds->DataRequest(OleVariant::ArrayOf({OleVariant(CodePageToWide(company, 936)), OleVariant(Param)}));
        cds->Open();
        return true;
    } catch (const EAbort&) {
        // EAbort has its own handler ahead of the general one, so an aborted query gives false
        // with neither a log entry nor a message.
        return false;
    } catch (const std::exception& e) {
        WriteAlertLog("knlBase-103", e.what(), "D");
        // The user must learn that the query did not run, not only the log.
        ReportError(e.what());
        return false;
    }
}

// ---- packets -------------------------------------------------------------------------------------

bool TdmBase::AtEndOfFetched(const TDataSet* DataSet) const {
    // On row 50 of 50 fetched rows this is true even though Eof may not be set yet, so the next
    // packet can be asked for on the last row and not only past it.
    return DataSet->Eof() || DataSet->RecNo() >= DataSet->RecordCount();
}

void TdmBase::FetchNextPacketQuiet(TDataSet* DataSet, TDataSource* DataSource) {
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSet);
    // The fetch happens only while browsing, so a row being edited or inserted is left in peace.
    // It also needs rows still to come and a cursor at the end of those already here; a null data
    // set fails the first test.
    if (!cds || cds->State() != dsBrowse || cds->AllFetched() || !AtEndOfFetched(cds)) return;
    ControlsOff controls(cds);
    // Takes the OnStateChange handler off the data source and puts it back in the destructor, so
    // it returns even when the fetch throws. A null data source is allowed.
    struct StateChangeOff {
        TDataSource* ds;
        TNotifyEvent saved;
        explicit StateChangeOff(TDataSource* d) : ds(d) {
            if (ds) saved = std::exchange(ds->OnStateChange, TNotifyEvent());
        }
        ~StateChangeOff() {
            if (ds) ds->OnStateChange = saved;
        }
    } detached(DataSource);
    // On leaving, the guards end in reverse order: the state handler is restored first, and the
    // controls are released after it.
    cds->GetNextPacket();
}

// At the end of the fetched rows with more to come, this fetches one packet; in every other case
// it moves to the last row. A null data set does nothing.
void TdmBase::FetchNextPacketOrLast(TDataSet* DataSet) {
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSet);
    if (cds && !cds->AllFetched() && AtEndOfFetched(cds))
        cds->GetNextPacket();
    else if (DataSet)
        DataSet->Last();
}

// ---- head events ---------------------------------------------------------------------------------

void TdmBase::cdsMainBeforeOpen(TDataSet*) {}

void TdmBase::cdsMainAfterOpen(TDataSet*) {
    // The source currency fields have the new data only now, so the formats that depend on their
    // values are set after opening.
    ApplyAllCurrencyFormats();
    ServerRecordCount = AppServer.IsDispatch() ? AppServer.Invoke("GetRecCount").AsInteger() : 0;
}

void TdmBase::cdsMainAfterEdit(TDataSet* DataSet) {
    if (Screen().ScreenEditState() == 1) StampPendingAuditFields(DataSet);
}

void TdmBase::cdsMainBeforePost(TDataSet* DataSet) {
    // Abort throws the silent exception, which stops the post and leaves the row unsaved. No
    // message is shown here.
    if (!Screen().ScreenCheckRequired(DataSet)) Abort();
}

void TdmBase::cdsMainBeforeScroll(TDataSet*) {
    // Clearing FetchOnScroll stops the automatic fetching, for instance while code walks through
    // the rows.
    if (FetchOnScroll) FetchNextPacketQuiet(cdsMain, dsMain);
}

void TdmBase::cdsMainAfterScroll(TDataSet* DataSet) {
    try {
        Screen().ScreenRecordScrolled(DataSet);
    } catch (const std::exception&) {
        // The screen's status and enabling follow on the next scroll; the scroll itself stands.
    }
}

void TdmBase::cdsMainNewRecord(TDataSet* DataSet) {
    StampPendingAuditFields(DataSet);
    SetNewRecordDefaults();
    // The order matters: the zeros come last, after the audit stamps and the defaults have had
    // their chance to fill the fields.
    ZeroNullFields(DataSet);
}

// ---- base-data rights ----------------------------------------------------------------------------

bool TdmBase::GetBaseDataRights(TDataSet* DataSet, const std::string& PrefixIn, std::string& Keys) {
    // True with empty Keys means no row is refused. False comes with Keys set to "ALL" or to the
    // refused row keys. A missing, closed or empty data set has nothing to judge and passes.
    Keys.clear();
    if (!DataSet || !DataSet->Active() || DataSet->IsEmpty()) return true;
    // "X" becomes "X_", so the settings read are X_KEY and X_TABLE. A prefix that already contains
    // an underscore is used unchanged.
    std::string Prefix = PrefixIn.find('_') == npos ? PrefixIn + "_" : PrefixIn;
    std::string keyList = ProgramSetting(Prefix + "KEY");
    // Every failure to ask or to read the answer ends here and refuses all rows, so an error never
    // grants rights. The cause goes to the alert log.
    auto refuseAll = [&](const std::string& what, const std::string& message) {
        WriteAlertLog(ProgramTag(), "BaseCD-876(" + what + "):" + message, "D");
        Keys = "ALL";
        return false;
    };
    OleVariant answer;
    try {
        std::string condition;
        if (StartsWithLetter(Prefix, 'F'))
            BuildFieldCondition(FindDataSet("cdsBody1"), DetailKey(), condition, DetailTable(), keyList);
        else
            BuildFieldCondition(cdsMain, KeyFields, condition, ProgramSetting(Prefix + "TABLE"), keyList);
        // Without a condition the server would judge rows of other documents.
        if (condition.empty()) throw EDatabaseError("no key condition for " + Prefix + "KEY");
        // The two values need variables of their own because they are passed by reference and must
        // live until the call returns.
        OleVariant prefix(Prefix), cond(condition);
        answer = AppServer.Invoke("GetBaseLimitedRecs",
                                  {OleVariant::ByRef(&prefix), OleVariant::ByRef(&cond), OleVariant(DataSet->RecordCount())});
    } catch (const EAbort&) {
        // An abort is passed on to the caller and not turned into a refusal; without this handler
        // the general one could take it.
        throw;
    } catch (const std::exception& e) {
        return refuseAll("对单身或子单身加基础数据权限时出错", e.what());
    }
    try {
        const OleVariant& a = answer.Deref();
        // A difference of at least 1 between the bounds means two elements or more. The lower
        // bound is read and not assumed, so arrays starting at 0 or at 1 both work.
        if (!a.IsArray() || a.HighBound(1) - a.LowBound(1) < 1) throw EVariantError("the answer is not [count, keys]");
        int allowed = a.GetElement({a.LowBound(1)}).AsInteger();
        if (allowed < 0) return true;   // no limitation for this user
        if (allowed == 0) {
            Keys = "ALL";
            return false;
        }
        // Every row is checked against the keys, also when the counts agree: a count alone cannot
        // tell which rows it covers.
        const OleVariant& list = a.GetElement({a.LowBound(1) + 1}).Deref();
        // The keys are stored without padding and looked up the same way. If the second element is
        // not an array the set stays empty and each row counts as refused.
        std::set<std::string> allowedKeys;
        if (list.IsArray()) {
            // The size is checked from the bounds before any key is read, so an oversized answer
            // costs no copying.
            if (list.HighBound(1) - list.LowBound(1) + 1 > kMaxAllowedKeys) throw EVariantError("too many allowed keys");
            for (int i : VarArrayIndexes(list, 1)) allowedKeys.insert(KeyWithoutPadding(list.GetElement({i}).AsString()));
        }
        ControlsOff controls(DataSet);
        TBookmark start = DataSet->GetBookmark(), firstRefused;
        int refused = 0;
        for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
            std::string key = RowKey(DataSet, keyList);
            if (allowedKeys.count(KeyWithoutPadding(key))) continue;
            if (refused == 0) firstRefused = DataSet->GetBookmark();
            // Two refusals give "K1;K2". The fourth one appends ";..." and ends the walk, so the
            // dots mean that checking stopped there and not that more refusals are known.
            Keys += (refused ? ";" : "") + key;
            if (++refused == kListedRefusals) {
                Keys += ";...";
                break;
            }
        }
        // The cursor ends on the first refused row so that the user can see it, or returns to
        // where it was when no row is refused.
        DataSet->GotoBookmark(refused ? firstRefused : start);
        return refused == 0;
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        return refuseAll("解读对单身或子单身加基础数据权限的结果时出错", e.what());
    }
}

// ---- number and currency formats ------------------------------------------------------------------
// Number texts use "." for decimals and "," for thousands whatever the process locale says: the
// platform's conversions and FormatFloat never read it, so a decimal comma in the environment cannot
// turn "1,234.5" into 1.2345 or show 1234.5 as "1.234,50".

namespace {

// The settings document is small; a larger answer is not a settings document.
constexpr size_t kMaxNumberSettingsText = 1024 * 1024;
// Rows of NUMFD and CMSMF answers read at most.
constexpr int kMaxFormatRows = 10000;
// Names the system parameter holding the local currency. It also serves as the source part of a
// CurrencyFields key when no field supplies the currency.
const char* const kLocalCurrency = "SYS003";

bool IsWordDelimiter(char c) { return c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ':' || c == ';'; }

// Elements of a one-dimensional answer array; empty for anything else.
std::vector<OleVariant> AnswerRows(const OleVariant& answer) {
    const OleVariant& a = answer.Deref();
    std::vector<OleVariant> rows;
    // Only one-dimensional arrays pass, because the elements are read with a single index. Callers
    // treat an empty result as an answer without rows.
    if (!a.IsArray() || a.DimCount() != 1) return rows;
    for (int i : VarArrayIndexes(a, 1)) {
        if (static_cast<int>(rows.size()) >= kMaxFormatRows) break;
        rows.push_back(a.GetElement({i}).Deref());
    }
    return rows;
}

int VariantDigits(const OleVariant& v) {
    try {
        return StrToIntDef(Trim(v.Deref().AsString()), 0);
    } catch (const std::exception&) {
        return 0;   // a null or unreadable column is a currency without decimals
    }
}

// The text of a numeric field's value as the platform shows it, locale-free.
std::string PlainNumberText(TField* field) { return field->AsString(); }

}  // namespace

std::string CurrencyDigitTypeName(int DigitType) {
    // The order of the names must match the values of the digit types, since the number is used as
    // the index. The names are also the second half of the keys in CurrencyFields, such as
    // "source||cdtMoney".
    static const char* const names[] = {"cdtPrice", "cdtMoney", "cdtUnitCost", "cdtCostsAmount"};
    return DigitType >= 0 && DigitType <= 3 ? names[DigitType] : "";
}

// Gives the position counted from 1, or 0 for no match, and respects case. Looking for MA1 in
// "MA10,MA1" first meets the start of MA10, blots it out, and then finds the real word at position
// 6.
int PosWholeWord(const std::string& Word, const std::string& Text) {
    if (Word.empty()) return 0;
    std::string text = Text;
    // Each miss is blotted out with #3 characters, so the search moves on and never finds it again.
    for (size_t at = text.find(Word); at != std::string::npos; at = text.find(Word)) {
        const size_t end = at + Word.size();
        const bool before = at == 0 || IsWordDelimiter(text[at - 1]);
        const bool after = end >= text.size() || IsWordDelimiter(text[end]);
        if (before && after) return static_cast<int>(at) + 1;
        // The filling has the same length as the word, so later positions still apply to the
        // original text.
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(end), '\x03');
    }
    return 0;
}

std::string NumberLimitText(const std::string& PrecisionScale, int Digits) {
    const size_t dot = PrecisionScale.find('.');
    if (dot == std::string::npos) return "";
    const int precision = StrToIntDef(Trim(PrecisionScale.substr(0, dot)), 0);
    const int scale = StrToIntDef(Trim(PrecisionScale.substr(dot + 1)), 0);
    // NUMFD precisions are those of SQL decimals; anything larger is not a limit of one.
    if (precision - scale <= 0 || precision > 38 || scale < 0) return "";
    // "6.2" leaves 4 places before the point. With Digits 2 the limit is "9999.99", with Digits 4
    // it is the same because the scale caps it, and with Digits 0 or -1 it is "9999".
    std::string limit(static_cast<size_t>(precision - scale), '9');
    const int decimals = std::min(Digits, scale);
    if (decimals > 0) limit += "." + std::string(static_cast<size_t>(decimals), '9');
    return limit;
}

std::string NumberDisplayPattern(bool Thousands, bool AutoZero, int Digits) {
    // Thousands, zeros and 2 digits give "#,##0.00"; neither of them and 3 digits give "###0.###".
    // Zero or negative digits add nothing after the point, and more than 18 are cut to 18.
    std::string pattern = std::string("#") + (Thousands ? "," : "") + "##0.";
    if (Digits > 0) pattern += std::string(static_cast<size_t>(std::min(Digits, 18)), AutoZero ? '0' : '#');
    return pattern;
}

void TdmBase::LoadNumberFormats(const std::string& Table) {
    if (Trim(Table).empty() || !Brokers) return;
    OleVariant answer;
    // A failed lookup leaves the formats as they are: they only bound typed values.
    if (!Brokers->QueryData("NUMFD", "01", OleVariant::ArrayOf({OleVariant(Table)}), answer)) return;
    try {
        for (const OleVariant& row : AnswerRows(answer)) {
            // A row needs at least three elements: name, precision and scale. Shorter ones are
            // skipped without ending the loop.
            if (!row.IsArray() || row.DimCount() != 1 || row.HighBound(1) - row.LowBound(1) < 2) continue;
            const int lo = row.LowBound(1);
            const std::string name = row.GetElement({lo}).Deref().AsString();
            // The first entry for a name stays, so loading a second table adds its new names but
            // never changes those already known.
            if (name.empty() || NumberFormats.IndexOfName(name) >= 0) continue;
            // A row of F1, 12 and 4 is stored as "F1=12.4", the form that NumberLimitText takes
            // apart again.
            NumberFormats.Add(name + "=" + row.GetElement({lo + 1}).Deref().AsString() + "." +
                              row.GetElement({lo + 2}).Deref().AsString());
        }
    } catch (const std::exception&) {
        // An answer that cannot be read adds what was read before it.
    }
}

void TdmBase::LoadNumberDisplaySettings() {
    if (!Brokers) return;
    try {
        TBrokers& b = *Brokers;
        OleVariant answer;
        b.GetCounter("GetUserDefine",
                     OleVariant::ArrayOf({OleVariant(b.CompanyID), OleVariant(b.UserID), OleVariant(b.ProgramCode),
                                          OleVariant("NumberFieldsSetting")}),
                     answer);
        const OleVariant& a = answer.Deref();
        if (a.IsEmpty() || a.IsNull()) return;
        const std::string text = a.AsString();
        if (text.empty() || text.size() > kMaxNumberSettingsText) return;
        TXmlDocument doc;
        if (!doc.LoadXml(text) || !doc.DocumentElement()) return;
        auto option = [&](const char* name) {
            pugi::xml_node n = doc.DocumentElement().child(name);
            // A missing element counts as switched on. A present one must read "True", in any
            // case; all other text switches the option off.
            return !n || SameText(XmlNodeText(n), "True");
        };
        QuantityAutoZero = option("QuantityFieldAutoZero");
        QuantityThousands = option("QuantityFieldThousand");
        MoneyAutoZero = option("MoneyFieldAutoZero");
        MoneyThousands = option("MoneyFieldThousand");
    } catch (const std::exception&) {
        // The options keep their values: a missing settings service is no reason to stop the screen.
    }
}

int TdmBase::DigitSettingDecimals(int n) const {
    const int i = DigitSettings.IndexOfName(IntToStr(n));
    if (i < 0) return -1;
    // The name is the key and Value the decimals actually used: an entry "2" with Value 4 gives 4.
    // A Value of 0, or no object at all, means that the name itself is the number of decimals.
    if (auto* count = dynamic_cast<TDigitCount*>(DigitSettings.Objects(i)); count && count->Value != 0) return count->Value;
    return n;
}

int TdmBase::QuantityDigits(const std::string& FieldName) {
    // -1 says that the field is not a quantity, which lets the callers try the other lists; 0
    // would be a valid number of decimals.
    if (PosWholeWord(FieldName, QuantityFields) == 0) return -1;
    // The older build reads the parameter on every call and keeps nothing.
    const bool cached = BuildFeatures().Sys068Cache;
    // An empty cache means not read yet, so a parameter that is absent or empty is looked for
    // again on each call.
    std::string value = cached ? Sys068Cache : std::string();
    if (value.empty() && Brokers) {
        // Parameter names are kept as the server sends them ("sys068" in the seed data).
        for (int i = 0; i < Brokers->SysParams.Count(); ++i)
            if (SameText(Brokers->SysParams.Names(i), "SYS068")) {
                value = Brokers->SysParams.ValueFromIndex(i);
                break;
            }
        if (cached) Sys068Cache = value;
    }
    // A parameter that is missing or is no number gives three decimals.
    return StrToIntDef(Trim(value), 3);
}

int TdmBase::ListedFieldDigits(const std::string& FieldName) {
    // Each entry has a number as its name and a list of fields as its value. The first list naming
    // the field decides, even if a later one names it too.
    for (int i = 0; i < DigitSettings.Count(); ++i)
        if (PosWholeWord(FieldName, DigitSettings.ValueFromIndex(i)) > 0)
            return DigitSettingDecimals(StrToIntDef(DigitSettings.Names(i), -1));
    return -1;
}

int TdmBase::CurrencyFieldDigits(const std::string& FieldName) {
    for (int i = 0; i < CurrencyFields.Count(); ++i) {
        // Entries have the form "source||type=fields". The first one that lists the field settles
        // the answer, so when its source can't be found the result is -1 and later entries are not
        // tried.
        if (PosWholeWord(FieldName, CurrencyFields.ValueFromIndex(i)) == 0) continue;
        const std::string key = CurrencyFields.Names(i);
        const size_t bar = key.find("||");
        if (bar == std::string::npos) return -1;
        const std::string source = key.substr(0, bar), typeName = key.substr(bar + 2);
        int type = -1;
        for (int t = 0; t <= 3; ++t)
            if (SameText(CurrencyDigitTypeName(t), typeName)) type = t;
        // A component named like the source comes first and its current text is the currency, so
        // the digits follow the current row. Only without one is the source compared with the
        // local currency.
        if (auto* field = dynamic_cast<TField*>(FindComponent(source))) return GetCurrencyDigits(field->AsString(), type);
        if (SameText(source, kLocalCurrency)) return GetCurrencyDigits(Brokers ? Brokers->SysParam(kLocalCurrency) : "", type);
        return -1;
    }
    return -1;
}

int TdmBase::GetNumberFieldDigits(const std::string& FieldName) {
    if (Trim(FieldName).empty()) return -1;
    // Quantities take precedence over the listed fields, and those over the currency fields. The
    // tests compare with -1 because 0 decimals is a real answer that must stop the search.
    int d = QuantityDigits(FieldName);
    if (d == -1) d = ListedFieldDigits(FieldName);
    if (d == -1) d = CurrencyFieldDigits(FieldName);
    return d;
}

int TdmBase::GetCurrencyDigits(const std::string& Currency, int DigitType) {
    if (Currency.empty() || !Brokers) return -1;
    // Answers come from the cache when they can; only a currency not yet in the list costs a call
    // to the server.
    int i = CurrencySettings.IndexOf(Currency);
    if (i < 0) {
        OleVariant answer;
        try {
            Brokers->GetCounter("SimpleSql",
                                OleVariant::ArrayOf({OleVariant("SELECT TOP 1 MF001,MF003,MF004,MF005,MF006 FROM $$CMSMF CMSMF "
                                                                "WHERE MF001=" + QuotedStr(Currency)),
                                                     OleVariant("MF001,MF003,MF004,MF005,MF006"),
                                                     OleVariant(Brokers->DatabaseName), OleVariant("N")}),
                                answer);
        } catch (const std::exception&) {
            answer = OleVariant();   // a currency the server cannot answer for is cached without decimals
        }
        const std::vector<OleVariant> rows = AnswerRows(answer);
        if (rows.empty()) {
            // A currency without a row still gets an entry, so the server is not asked again
            // before the list is cleared. This call answers -1, while later ones read the fields
            // of the entry.
            auto* none = new TCurrencySetting;
            none->Currency = Currency;
            CurrencySettings.AddObject(Currency, none);
            return -1;
        }
        for (const OleVariant& row : rows) {
            // The query asks for five columns, so the bounds must differ by at least 4 before all
            // of them can be read.
            if (!row.IsArray() || row.DimCount() != 1 || row.HighBound(1) - row.LowBound(1) < 4) continue;
            const int lo = row.LowBound(1);
            auto* setting = new TCurrencySetting;
            setting->Currency = row.GetElement({lo}).Deref().AsString();
            setting->PriceDigits = VariantDigits(row.GetElement({lo + 1}));
            setting->MoneyDigits = VariantDigits(row.GetElement({lo + 2}));
            setting->UnitCostDigits = VariantDigits(row.GetElement({lo + 3}));
            setting->CostsAmountDigits = VariantDigits(row.GetElement({lo + 4}));
            // A currency already in the list gets its new object in the same place. The old one is
            // deleted first, because replacing the pointer would lose the last reference to it.
            if (int old = CurrencySettings.IndexOf(setting->Currency); old >= 0) {
                delete CurrencySettings.Objects(old);
                CurrencySettings.SetObjects(old, setting);
            } else {
                CurrencySettings.AddObject(setting->Currency, setting);
            }
        }
        // The entry is stored under the name the server returned, so the requested name is looked
        // up again and may still be absent.
        i = CurrencySettings.IndexOf(Currency);
        if (i < 0) return -1;
    }
    const auto* s = dynamic_cast<const TCurrencySetting*>(CurrencySettings.Objects(i));
    if (!s) return -1;
    switch (DigitType) {
    case cdtPrice: return s->PriceDigits;
    case cdtMoney: return s->MoneyDigits;
    case cdtUnitCost: return s->UnitCostDigits;
    case cdtCostsAmount: return s->CostsAmountDigits;
    default: return -1;
    }
}

void TdmBase::SetNumberFieldFormats(const std::string& FieldList, int Decimals, bool Money) {
    if (FieldList.empty()) return;
    // -1 allows up to seven decimals while editing, 2 gives "##0.##", and the clamp keeps other
    // values between 0 and 18 so that the length cast below -1 cannot become huge.
    const std::string editFormat =
        Decimals == -1 ? "##0.#######" : "##0." + std::string(static_cast<size_t>(std::clamp(Decimals, 0, 18)), '#');
    const int items = GetTokenCount(FieldList, ";");
    // The list reads like "ds1:F1,F2;ds2:F3", with groups split at ";" and fields at ",". A group
    // without a colon or with an unknown data set is skipped and the rest still applies.
    for (int i = 1; i <= items; ++i) {
        const std::string item = GetToken(FieldList, ";", i);
        const size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        auto* ds = dynamic_cast<TDataSet*>(FindComponent(Trim(item.substr(0, colon))));
        if (!ds) continue;
        TDataSetEventsOff quiet(ds);
        const std::string list = item.substr(colon + 1);
        const int fields = GetTokenCount(list, ",");
        for (int f = 1; f <= fields; ++f) {
            TField* field = ds->FindField(Trim(GetToken(list, ",", f)));
            if (!field || !field->IsNumeric() || !field->DataSet()) continue;
            // A handler already present is kept, so repeated calls renew only the edit format. A
            // field first hooked as a quantity therefore does not turn into money later.
            if (!field->OnGetText)
                field->OnGetText = Money ? TFieldGetTextEvent(this, &TdmBase::MoneyFieldGetText)
                                         : TFieldGetTextEvent(this, &TdmBase::QuantityFieldGetText);
            field->SetEditFormat(editFormat);
            if (!field->OnSetText) field->OnSetText = TFieldSetTextEvent(this, &TdmBase::NumberFieldSetText);
        }
    }
}

void TdmBase::MoneyFieldGetText(TField* Sender, std::string& Text, bool) {
    // The plain text is set first, so each early return below still leaves a readable value. An
    // empty field stays empty and is not shown as zero.
    Text = PlainNumberText(Sender);
    if (!Sender->IsNumeric() || Text.empty()) return;
    const int d = CurrencyFieldDigits(Sender->FieldName());
    if (d == -1) return;
    // The value is rounded to the currency's decimals before it is formatted: 1234.5 with 2
    // digits, thousands and zeros shows as "1,234.50".
    Text = FormatFloat(NumberDisplayPattern(MoneyThousands, MoneyAutoZero, d), RoundFloat(d, Sender->AsFloat()));
}

void TdmBase::QuantityFieldGetText(TField* Sender, std::string& Text, bool) {
    Text = PlainNumberText(Sender);
    if (!Sender->IsNumeric() || Text.empty()) return;
    // Quantities use only the first two sources of GetNumberFieldDigits; the currency lists belong
    // to MoneyFieldGetText.
    int d = QuantityDigits(Sender->FieldName());
    if (d == -1) d = ListedFieldDigits(Sender->FieldName());
    if (d == -1) return;
    Text = FormatFloat(NumberDisplayPattern(QuantityThousands, QuantityAutoZero, d), Sender->AsFloat());
}

void TdmBase::NumberFieldSetText(TField* Sender, const std::string& Text) {
    if (!Sender->IsNumeric()) return;
    double value = 0;
    int d = -1;
    try {
        std::string t = Text;
        // Commas are thousands marks and are removed before the conversion, so "1,234.5" is read
        // as 1234.5. An empty text stores 0.
        t.erase(std::remove(t.begin(), t.end(), ','), t.end());
        t = Trim(t);
        value = t.empty() ? 0 : StrToFloat(t);
        d = GetNumberFieldDigits(Sender->FieldName());
        // Unknown digits keep what was typed: rounding to no decimals would drop the fraction.
        if (d >= 0) value = RoundFloat(d, value);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception&) {
        value = 0;   // a text that is no number stores 0
    }
    const int i = NumberFormats.IndexOfName(Sender->FieldName());
    // Rounding has already happened, so the limit applies to the value that would be stored: with
    // "6.2" and 2 digits, 9999.996 becomes 10000 and exceeds 9999.99. Fields without a NUMFD entry
    // or with an unusable one have no bound.
    if (const std::string limit = i < 0 ? "" : NumberLimitText(NumberFormats.ValueFromIndex(i), d); !limit.empty()) {
        const double bound = StrToFloat(limit);
        if (CompareFloat(value, bound) > 0) {
            ShowCoded("E", "100280", {Sender->DisplayLabel(), limit});
            // A value outside the bound is replaced by 0 after the message, not cut to the limit.
            // The lower bound is treated alike.
            value = 0;
        } else if (CompareFloat(value, -bound) < 0) {
            ShowCoded("E", "100288", {Sender->DisplayLabel(), "-" + limit});
            value = 0;
        }
    }
    Sender->SetAsFloat(value);
}

void TdmBase::ApplyCurrencyFormats(TDataSet* DataSet, TField* CurrencyField, const std::string& Currency) {
    std::vector<TField*> fields;
    // Without a given field, the source fields are gathered from CurrencyFields, limited to
    // DataSet unless that is null. A given field is used only if it belongs to DataSet.
    if (!CurrencyField) {
        for (int i = 0; i < CurrencyFields.Count(); ++i) {
            const std::string key = CurrencyFields.Names(i);
            // When "||" is absent, find gives npos and the whole key is taken as the source.
            const std::string source = key.substr(0, key.find("||"));
            if (SameText(source, kLocalCurrency)) continue;
            auto* field = dynamic_cast<TField*>(FindComponent(source));
            if (!field || (DataSet && field->DataSet() != DataSet)) continue;
            // One source can have a key for each digit type, so it is added once; the loop below
            // goes through the four types itself.
            if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
        }
    } else if (CurrencyField->DataSet() == DataSet) {
        fields.push_back(CurrencyField);
    }
    for (TField* field : fields)
        for (int type = 0; type <= 3; ++type) {
            // An empty currency means that each field's own current text is used.
            const std::string currency = Currency.empty() ? field->AsString() : Currency;
            const std::string list = CurrencyFields.Values(field->Name() + "||" + CurrencyDigitTypeName(type));
            if (!list.empty()) SetNumberFieldFormats(list, GetCurrencyDigits(currency, type), true);
        }
}

void TdmBase::CurrencyFieldChange(TField* Field) {
    if (Field) ApplyCurrencyFormats(Field->DataSet(), Field, Field->AsString());
}

void TdmBase::HookCurrencyField(TField* Field) {
    // An existing OnChange handler is left in place, so such a field does not renew its formats on
    // change through this hook.
    if (Field && !Field->OnChange) Field->OnChange = TFieldNotifyEvent(this, &TdmBase::CurrencyFieldChange);
}

void TdmBase::ApplyAllCurrencyFormats() {
    std::vector<TField*> done;
    for (int i = 0; i < CurrencyFields.Count(); ++i) {
        const std::string key = CurrencyFields.Names(i);
        auto* field = dynamic_cast<TField*>(FindComponent(key.substr(0, key.find("||"))));
        // Keys without a field component, such as those of the local currency, are skipped. The
        // done list keeps a source with several digit types from being applied more than once.
        if (!field || std::find(done.begin(), done.end(), field) != done.end()) continue;
        done.push_back(field);
        CurrencyFieldChange(field);
    }
}

// ---- registration --------------------------------------------------------------------------------

QW_REGISTER_CLASS(TdmBase, TdmRadical) {
    c.Field("cdsMain", &TdmBase::cdsMain);
    c.Field("dsMain", &TdmBase::dsMain);
    c.Field("cdsMainColor", &TdmBase::cdsMainColor);
    c.Field("dsMainColor", &TdmBase::dsMainColor);
    c.Handler("DataModuleCreate", &TdmBase::DataModuleCreate);
    c.Handler("DataModuleDestroy", &TdmBase::DataModuleDestroy);
    c.Handler("cdsMainBeforeOpen", &TdmBase::cdsMainBeforeOpen);
    c.Handler("cdsMainAfterOpen", &TdmBase::cdsMainAfterOpen);
    c.Handler("cdsMainAfterEdit", &TdmBase::cdsMainAfterEdit);
    c.Handler("cdsMainBeforePost", &TdmBase::cdsMainBeforePost);
    c.Handler("cdsMainBeforeScroll", &TdmBase::cdsMainBeforeScroll);
    c.Handler("cdsMainAfterScroll", &TdmBase::cdsMainAfterScroll);
    c.Handler("cdsMainNewRecord", &TdmBase::cdsMainNewRecord);
    // These four are also attached directly in SetNumberFieldFormats and HookCurrencyField, so a
    // changed signature affects both places.
    c.Handler("NumberFieldSetText", &TdmBase::NumberFieldSetText);
    c.Handler("MoneyFieldGetText", &TdmBase::MoneyFieldGetText);
    c.Handler("QuantityFieldGetText", &TdmBase::QuantityFieldGetText);
    c.Handler("CurrencyFieldChange", &TdmBase::CurrencyFieldChange);
}
