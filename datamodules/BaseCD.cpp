// TdmBase: opening the head, parsing the select lists, packets, record counts and base-data rights.
#include "datamodules/BaseCD.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "core/Brokers.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "platform/classes/MessageService.h"
#include "platform/classes/TypInfo.h"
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

TSqlScan ScanSql(const std::string& s) {
    TSqlScan scan;
    scan.upper = s;
    scan.depth.assign(s.size(), 0);
    int depth = 0;
    char close = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        scan.upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (close) {
            scan.depth[i] = -1;
            if (c == close) {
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
            depth = std::max(0, depth - 1);
            scan.depth[i] = depth;
        } else {
            scan.depth[i] = depth;
        }
    }
    return scan;
}

bool IsWordChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80 || c == '_' || c == '$' || c == '#' || c == '@' || c == '.';
}

constexpr size_t npos = std::string::npos;

// Whether an upper-case keyword stands at i as a whole word outside quotes (at depth 0 with topLevel).
bool WordAt(const TSqlScan& scan, std::string_view word, size_t i, bool topLevel) {
    const std::string& u = scan.upper;
    if (i + word.size() > u.size() || scan.depth[i] < 0 || (topLevel && scan.depth[i] != 0)) return false;
    if (u.compare(i, word.size(), word) != 0) return false;
    if (i > 0 && scan.depth[i - 1] >= 0 && IsWordChar(u[i - 1])) return false;
    size_t after = i + word.size();
    return after >= u.size() || scan.depth[after] < 0 || !IsWordChar(u[after]);
}

size_t FindWord(const TSqlScan& scan, std::string_view word, size_t from, bool topLevel) {
    for (size_t i = from; i + word.size() <= scan.upper.size(); ++i)
        if (WordAt(scan, word, i, topLevel)) return i;
    return npos;
}

size_t FindFirstWord(const TSqlScan& scan, std::initializer_list<std::string_view> words, size_t from) {
    size_t best = npos;
    for (std::string_view w : words) best = std::min(best, FindWord(scan, w, from, true));
    return best;
}

size_t FindFrom(const TSqlScan& scan) {
    size_t p = FindWord(scan, "FROM", 0, true);
    // Unbalanced parentheses leave no FROM at depth 0: the first one outside quotes then.
    return p != npos ? p : FindWord(scan, "FROM", 0, false);
}

// The column items after the first one, from the text before FROM: upper case outside quotes, the
// word AS at depth 0 dropped with the blanks after it. "" when there is only one item.
std::string ColumnItems(const std::string& s, const TSqlScan& scan, size_t end) {
    size_t comma = npos;
    for (size_t i = 0; i < end; ++i)
        if (s[i] == ',' && scan.depth[i] == 0) {
            comma = i;
            break;
        }
    if (comma == npos) return "";
    std::string out;
    for (size_t i = comma + 1; i < end;) {
        if (WordAt(scan, "AS", i, true)) {
            i += 2;
            while (i < end && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            continue;
        }
        out += scan.depth[i] >= 0 ? scan.upper[i] : s[i];
        ++i;
    }
    return out;
}

// ---- base-data rights ----------------------------------------------------------------------------

// A key compared without the blanks that pad its parts: the server pads by characters, the data set
// by bytes of its code page.
std::string KeyWithoutPadding(const std::string& key) {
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
    std::string key;
    bool first = true;
    for (int i = 1, n = GetTokenCount(KeyList, ","); i <= n; ++i) {
        std::string name = Trim(GetToken(KeyList, ",", i));
        if (size_t dot = name.rfind('.'); dot != npos) name = Trim(name.substr(dot + 1));
        TField* f = name.empty() ? nullptr : DataSet->FindField(name);
        if (!f) continue;
        key += (first ? "" : "-") + PadRight(f->AsString(), {f->Size()});
        first = false;
    }
    return key;
}

bool StartsWithLetter(const std::string& s, char upper) {
    return !s.empty() && std::toupper(static_cast<unsigned char>(s[0])) == upper;
}

using ControlsOff = TControlsOffScope;

}  // namespace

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
    for (int i = 0; i < CurrencySettings.Count(); ++i) delete CurrencySettings.Objects(i);
    CurrencySettings.Clear();
}

void TdmBase::DataModuleCreate(TObject* Sender) {
    TdmRadical::DataModuleCreate(Sender);
    FetchOnScroll = true;
    NumberFormats.Clear();
    DigitSettings.Clear();
    CurrencySettings.Clear();
    CurrencyFields.Clear();
    MoneyAutoZero = MoneyThousands = QuantityAutoZero = QuantityThousands = true;
    // The head's provider lives on MIDAS even when the descendant's definition names it later.
    if (cdsMain && !cdsMain->RemoteServer()) cdsMain->SetRemoteServer(MidasProvider());
}

void TdmBase::DataModuleDestroy(TObject* Sender) {
    DigitSettings.Clear();
    CurrencyFields.Clear();
    for (int i = 0; i < CurrencySettings.Count(); ++i) delete CurrencySettings.Objects(i);
    CurrencySettings.Clear();
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* ds = dynamic_cast<TDataSet*>(Components(i)); ds && ds->Active()) ds->Close();
    if (MIDAS.Connected()) MIDAS.Close();
    TdmRadical::DataModuleDestroy(Sender);
    NumberFormats.Clear();
}

IDataModuleScreen& TdmBase::Screen() const {
    static IDataModuleScreen defaults;   // stateless: every member answers its default
    IDataModuleScreen* screen = FindDataModuleScreen(this);
    return screen ? *screen : defaults;
}

std::string TdmBase::ProgramTag() const { return Brokers ? Brokers->ProgramCode : std::string(); }

void TdmBase::ReportError(const std::string& Text) {
    const IBrokersOwner* owner = dynamic_cast<const IBrokersOwner*>(Owner());
    if (!owner && Brokers) owner = Brokers->Screen();
    MessageDlgCaption(Text, owner ? owner->BrokerCaption() : std::string(), mtError, mbOKOnly, mbOK);
}

bool TdmBase::IsLocalServer() { return IsLocalHostAddress(MIDAS.Address); }

// ---- opening -------------------------------------------------------------------------------------

void TdmBase::SetKeyFields(const std::string& Keys) {
    if (!SameText(KeyFields, Keys)) KeyFields = Keys;
}

void TdmBase::SetMainSelect(const std::string& Select) {
    TSqlScan scan = ScanSql(Select);
    size_t from = FindFrom(scan);
    MainSelectColumns = from == npos ? "" : Trim(ColumnItems(Select, scan, from));
}

void TdmBase::SetDetailSelect(const std::string& Select) {
    DetailSelectColumns.clear();
    DetailJoin.clear();
    TSqlScan scan = ScanSql(Select);
    size_t from = FindFrom(scan);
    if (from == npos) return;
    DetailSelectColumns = TrimRight(ColumnItems(Select, scan, from));
    size_t join = FindFirstWord(scan, {"LEFT", "RIGHT", "INNER", "FULL", "CROSS", "JOIN"}, from + 4);
    if (join == npos) return;
    // The join clause ends where the statement's own conditions and ordering begin.
    size_t end = FindFirstWord(scan, {"WHERE", "GROUP", "ORDER", "HAVING", "UNION"}, join);
    DetailJoin = " " + (end == npos ? TrimRight(Select.substr(join)) : Select.substr(join, end - join));
}

bool TdmBase::OpenDataSets() {
    TBrokers& b = RequireBrokers();
    if (cdsMain->Active()) cdsMain->Close();
    cdsMain->SetPacketRecords(HeadPacketRecords(b.GetMaxRecord()));
    MainTable = TdmRadical::MainTable();
    SetKeyFields(MainKey());
    if (StartsWithLetter(b.SysParam("SYS150"), 'Y')) {
        SetMainSelect(MainSelect());
        SetDetailSelect(DetailSelect());
    } else {
        MainSelectColumns.clear();
        DetailSelectColumns.clear();
        DetailJoin.clear();
    }
    cdsMain->Open();
    SetAuditFieldLabels(cdsMain);
    bool active = cdsMain->Active();
    try {
        if (cdsMainColor->Active()) cdsMainColor->Close();
        cdsMainColor->SetPacketRecords(cdsMain->PacketRecords());
        cdsMainColor->SetRemoteServer(MidasProvider());
        cdsMainColor->SetProviderName("pvdColor");
        cdsMainColor->Open();
    } catch (const std::exception&) {
        // The colour data is optional: the screens check whether it is open before using it.
    }
    return active;
}

bool TdmBase::OpenForCompany(TDataSet* DataSet, const std::string& Company, const std::string& Param) {
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSet);
    if (!cds) return false;
    try {
        cds->Close();
        std::string company = SameText(Trim(Company), "All") ? std::string() : Company;
        IDataModuleScreen& screen = Screen();
        struct Busy {
            IDataModuleScreen& s;
            explicit Busy(IDataModuleScreen& screen) : s(screen) { s.ScreenBusyCursor(true); }
            ~Busy() { s.ScreenBusyCursor(false); }
        } busy(screen);
        cds->DataRequest(OleVariant::ArrayOf({OleVariant(CodePageToWide(company, 936)), OleVariant(Param)}));
        cds->Open();
        return true;
    } catch (const EAbort&) {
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
    return DataSet->Eof() || DataSet->RecNo() >= DataSet->RecordCount();
}

void TdmBase::FetchNextPacketQuiet(TDataSet* DataSet, TDataSource* DataSource) {
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSet);
    if (!cds || cds->State() != dsBrowse || cds->AllFetched() || !AtEndOfFetched(cds)) return;
    ControlsOff controls(cds);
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
    cds->GetNextPacket();
}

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
    ApplyAllCurrencyFormats();
    ServerRecordCount = AppServer.IsDispatch() ? AppServer.Invoke("GetRecCount").AsInteger() : 0;
}

void TdmBase::cdsMainAfterEdit(TDataSet* DataSet) {
    if (Screen().ScreenEditState() == 1) StampPendingAuditFields(DataSet);
}

void TdmBase::cdsMainBeforePost(TDataSet* DataSet) {
    if (!Screen().ScreenCheckRequired(DataSet)) Abort();
}

void TdmBase::cdsMainBeforeScroll(TDataSet*) {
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
    ZeroNullFields(DataSet);
}

// ---- base-data rights ----------------------------------------------------------------------------

bool TdmBase::GetBaseDataRights(TDataSet* DataSet, const std::string& PrefixIn, std::string& Keys) {
    Keys.clear();
    if (!DataSet || !DataSet->Active() || DataSet->IsEmpty()) return true;
    std::string Prefix = PrefixIn.find('_') == npos ? PrefixIn + "_" : PrefixIn;
    std::string keyList = ProgramSetting(Prefix + "KEY");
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
        OleVariant prefix(Prefix), cond(condition);
        answer = AppServer.Invoke("GetBaseLimitedRecs",
                                  {OleVariant::ByRef(&prefix), OleVariant::ByRef(&cond), OleVariant(DataSet->RecordCount())});
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        return refuseAll("对单身或子单身加基础数据权限时出错", e.what());
    }
    try {
        const OleVariant& a = answer.Deref();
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
        std::set<std::string> allowedKeys;
        if (list.IsArray()) {
            if (list.HighBound(1) - list.LowBound(1) + 1 > kMaxAllowedKeys) throw EVariantError("too many allowed keys");
            for (int i = list.LowBound(1); i <= list.HighBound(1); ++i)
                allowedKeys.insert(KeyWithoutPadding(list.GetElement({i}).AsString()));
        }
        ControlsOff controls(DataSet);
        TBookmark start = DataSet->GetBookmark(), firstRefused;
        int refused = 0;
        for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
            std::string key = RowKey(DataSet, keyList);
            if (allowedKeys.count(KeyWithoutPadding(key))) continue;
            if (refused == 0) firstRefused = DataSet->GetBookmark();
            Keys += (refused ? ";" : "") + key;
            if (++refused == kListedRefusals) {
                Keys += ";...";
                break;
            }
        }
        DataSet->GotoBookmark(refused ? firstRefused : start);
        return refused == 0;
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        return refuseAll("解读对单身或子单身加基础数据权限的结果时出错", e.what());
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
}
