// The header/body screen's workflow: the sign rules, the send of a document as a workflow job with the
// images of its printed form, the status marks, the sign-off history (from the counter's XML or the web
// service's view), the two follow-up commands on approved documents and the message-centre item.
// Leans on DoubleCF (confirmation, the transaction server) and the rules of DoubleFlow.h.
#include "screens/DoubleFlow.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "core/LibXml.h"
#include "core/UserDefINI.h"
#include "datamodules/DoubleCD.h"
#include "datamodules/KnlBase.h"
#include "platform/classes/IniFiles.h"
#include "platform/classes/MessageService.h"
#include "platform/classes/ShellAPI.h"
#include "platform/classes/StringList.h"
#include "platform/classes/WindowMessages.h"
#include "platform/db/DB.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "screens/DoubleCF.h"

namespace fs = std::filesystem;

// ---- the plain rules ----------------------------------------------------------------------------------

int ChooseSignRule(const TStringList& Keys, const std::string& DocType, bool BothWeb) {
    // With a single workflow system the document's own type is looked up first and the catch-all
    // key is the fallback, so a specific rule overrides the general one. The result is an index
    // into SignRuleFlags as well, and -1 means that no rule applies.
    if (!BothWeb) {
        int at = -1;
        if (Keys.Find(DocType, at)) return at;
        if (Keys.Find(kAllDocumentTypes, at)) return at;
        return -1;
    }
    // With both systems on, the precedence turns round and the catch-all wins. With the catch-all
    // at index 0 and the document's type at 3, this branch returns 0 where the one above returns
    // 3. If neither key is there, own is -1 and that is returned.
    const int own = Keys.IndexOf(DocType), all = Keys.IndexOf(kAllDocumentTypes);
    return all >= 0 ? all : own;
}

namespace {

// A one-character status out of a set; an empty or longer text is none of them.
bool StatusIn(const std::string& Status, std::string_view Set) {
    return Status.size() == 1 && Set.find(Status[0]) != std::string_view::npos;
}

}  // namespace

// Answers whether the workflow, and not the user directly, carries out this action on a document
// in its present state. Three things must agree: the rule's flag for the action, the workflow
// status and the confirm field. The flag positions 0, 6, 7 and 8 are fixed by the column order of
// the queries in LoadSignRules and LoadSignRulesWeb.
bool SignRuleSendsAction(uint8_t Action, const std::vector<std::string>& Flags, const std::string& Status,
                         const std::string& Confirm, std::string& Flag) {
    Flag.clear();
    // A flag missing from a short list reads as empty text, which matches none of the letters
    // below, so an incomplete rule refuses the action.
    auto flag = [&](size_t i) { return i < Flags.size() ? Flags[i] : std::string(); };
    switch (Action) {
        case caConfirm: {
            const std::string f = flag(0);
            // Three letters allow a confirm, and the one found is handed back because
            // NeedsSendInfoDialog later treats "Y" differently from the other two. The remaining
            // actions leave Flag empty.
            if ((f == "Y" || f == "C" || f == "y") && StatusIn(Status, "02N") && Confirm == "N") {
                Flag = f;
                return true;
            }
            return false;
        }
        // Status "3" is accepted here but "2" is not, the reverse of confirm and void. Flag 6 at
        // "Y", status "3" and confirm "Y" give true; the same document with status "2" gives
        // false.
        case caUnconfirm: return flag(6) == "Y" && StatusIn(Status, "03N") && Confirm == "Y";
        case caVoid: return flag(7) == "Y" && StatusIn(Status, "02N") && Confirm == "N";
        case caUndoVoid: return flag(8) == "Y" && StatusIn(Status, "0N") && Confirm == "V";
        default: return false;
    }
}

// The action as the workflow job carries it, in text form. An action without a code gives "-1" and
// does not fail.
std::string WorkflowActionCode(uint8_t Action) {
    switch (Action) {
        case caConfirm: return "0";
        case caUnconfirm: return "1";
        case caVoid: return "2";
        case caUndoVoid: return "3";
        default: return "-1";
    }
}

// Three field types count as numeric. Every other type, dates included, travels as character data.
std::string WorkflowTypeLetter(TFieldType Type) {
    return Type == TFieldType::ftSmallint || Type == TFieldType::ftInteger || Type == TFieldType::ftFloat ? "N" : "C";
}

// Cuts the first element of this name out of Source and returns its raw content. It is a plain
// text search, so an opening tag with attributes is not found. If either tag is missing, Source
// stays as it was and Value is empty; loops over repeated elements rely on the shrinking Source.
// Value and Source must be different strings, because Value is cleared before Source is read.
void ExtractXmlTag(const std::string& Name, std::string& Source, std::string& Value) {
    Value.clear();
    const std::string open = "<" + Name + ">", close = "</" + Name + ">";
    const size_t start = Source.find(open);
    if (start == std::string::npos) return;
    const size_t from = start + open.size(), end = Source.find(close, from);
    if (end == std::string::npos) return;
    Value = Source.substr(from, end - from);
    const std::string whole = open + Value + close;
    if (const size_t at = Source.find(whole); at != std::string::npos) Source.erase(at, whole.size());
}

namespace {

// The five entity references the server's writer produces, and numeric ones; anything else stays.
std::string DecodeEntities(const std::string& Text) {
    if (Text.find('&') == std::string::npos) return Text;
    static const std::pair<const char*, const char*> kNamed[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string out;
    // One pass from left to right, so decoded text is not decoded again: an escaped ampersand
    // followed by "lt;" ends as the four characters of the entity, not as a less-than sign.
    for (size_t i = 0; i < Text.size();) {
        if (Text[i] != '&') {
            out += Text[i++];
            continue;
        }
        bool done = false;
        for (auto [entity, plain] : kNamed)
            if (Text.compare(i, std::strlen(entity), entity) == 0) {
                out += plain;
                i += std::strlen(entity);
                done = true;
                break;
            }
        // A numeric reference needs its semicolon within ten characters of the ampersand, which
        // leaves room for the largest code point in hex. For a reference to decimal 65 the
        // semicolon is at distance 4, so two digits are cut out and the letter A is appended; the
        // hex form skips one character more for the x.
        if (!done && i + 2 < Text.size() && Text[i + 1] == '#') {
            const size_t semi = Text.find(';', i);
            if (semi != std::string::npos && semi - i <= 10) {
                const bool hex = Text[i + 2] == 'x' || Text[i + 2] == 'X';
                char* end = nullptr;
                const std::string digits = Text.substr(i + (hex ? 3 : 2), semi - i - (hex ? 3 : 2));
                const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                // Empty digits, trailing characters that are not digits, zero and values above the
                // Unicode range are turned down, and the reference then stays in the text as
                // written.
                if (!digits.empty() && end && *end == '\0' && code > 0 && code <= 0x10FFFF) {
                    AppendUtf8(out, static_cast<char32_t>(code));
                    i = semi + 1;
                    done = true;
                }
            }
        }
        // An ampersand that starts nothing known is copied alone; the characters behind it follow
        // as ordinary text in the next turns.
        if (!done) out += Text[i++];
    }
    return out;
}

// Reads one tag and hands back its decoded text; Source loses the element.
std::string TakeTag(const std::string& Name, std::string& Source) {
    // Decoding comes after the cut. The other way round, an escaped angle bracket inside a value
    // could be taken for a tag.
    std::string value;
    ExtractXmlTag(Name, Source, value);
    return DecodeEntities(value);
}

}  // namespace

// Turns the sign-off answer into flat rows of ten texts. Xml is taken by value because reading
// consumes it: containers are unpacked from the outside in, still encoded, and entities are
// decoded only at the innermost values through TakeTag.
TApprovalAnswer ReadApprovalXml(std::string Xml) {
    TApprovalAnswer a;
    std::string retVal, info, retInfo, passList;
    ExtractXmlTag("RetVal", Xml, retVal);
    ExtractXmlTag("ApproveInfo", retVal, info);
    ExtractXmlTag("RetInfo", info, retInfo);
    a.ErrNum = TakeTag("ErrNum", retInfo);
    a.ErrDis = TakeTag("ErrDis", retInfo);
    // Only the exact text "0" is success. An answer that is empty or not in the expected form
    // leaves ErrNum empty and so counts as a failure, with no rows.
    if (a.ErrNum != "0") return a;
    ExtractXmlTag("PassNoInfoList", info, passList);
    // Each element read is cut out of its source; a source that does not shrink ends its walk, so a
    // malformed answer cannot keep the loop going.
    while (passList.find("<PassNoInfo>") != std::string::npos && a.Rows.size() < kMaxApprovalRows) {
        const size_t before = passList.size();
        std::string pass, branchList;
        ExtractXmlTag("PassNoInfo", passList, pass);
        if (passList.size() == before) break;
        const std::string passNo = TakeTag("PassNo", pass);
        ExtractXmlTag("BranchInfoList", pass, branchList);
        // The row limit is tested in all three nested loops, so one oversized branch cannot run
        // past it while the outer loops wait.
        while (branchList.find("<BranchInfo>") != std::string::npos && a.Rows.size() < kMaxApprovalRows) {
            const size_t branchBefore = branchList.size();
            std::string branch;
            ExtractXmlTag("BranchInfo", branchList, branch);
            if (branchList.size() == branchBefore) break;
            const std::string branchNo = TakeTag("BranchNo", branch), role = TakeTag("FlowRole", branch);
            // Each person record becomes one row. Taking a tag removes its first occurrence, so
            // the next turn meets the next record's values. Two records in a branch give two rows
            // that share PassNo, BranchNo and FlowRole in cells 0 to 2.
            while (branch.find("<RecPersonId>") != std::string::npos && a.Rows.size() < kMaxApprovalRows) {
                const size_t recordBefore = branch.size();
                std::array<std::string, 10> row{passNo, branchNo, role};
                row[3] = TakeTag("RecTime", branch);
                row[4] = TakeTag("ApproveTime", branch);
                row[5] = TakeTag("ApproveRet", branch);
                row[6] = TakeTag("RecPersonId", branch);
                row[7] = TakeTag("RecPersonName", branch);
                row[8] = TakeTag("ApprovePersonId", branch);
                row[9] = TakeTag("ApprovePersonName", branch);
                a.Rows.push_back(std::move(row));
                // The shrink test stands after the push here, so an opening RecPersonId without
                // its closing tag can still yield one row before the walk ends.
                if (branch.size() == recordBefore) break;
            }
        }
    }
    return a;
}

// Makes text fit for XML and HTML content and for quoted attributes. Every character is looked at
// once, so the ampersands of the inserted entities are not escaped again. Bytes of multi-byte
// characters fall to the default case and pass unchanged.
std::string EscapeMarkup(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (char c : Text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

bool IsWebAddress(const std::string& Url) {
    // Blanks and control characters have no place in an address handed to the desktop.
    if (std::any_of(Url.begin(), Url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
        return false;
    const std::string u = LowerCase(Url);
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (u.size() > scheme.size() && u.compare(0, scheme.size(), scheme) == 0 && u[scheme.size()] != '/') return true;
    return false;
}

std::string ApprovalRequestXml(const std::string& SenderIP, const std::string& ReceiverIP, const std::string& SiteName,
                               const std::string& User, const std::string& FormID, const std::string& SheetNo) {
    // The values passed in are all escaped, since an ampersand in a site or user name would
    // otherwise break the request. The blank before the closing bracket of the SystemID end tag is
    // legal XML.
    return "<Request><RequestMethod>GetApproveOpinion</RequestMethod><LogOnInfo><SenderIP>" + EscapeMarkup(SenderIP) +
           "</SenderIP><ReceiverIP>" + EscapeMarkup(ReceiverIP) + "</ReceiverIP>" + "<OVSiteName>" + EscapeMarkup(SiteName) +
           "</OVSiteName>" + "<OVLogonID>" + EscapeMarkup(User) + "</OVLogonID>" + "<SystemID>Norvik</SystemID >" +
           "</LogOnInfo>" + "<RequestContent>" + "<ContentText>" + "<Form>" + "<TargetFormID>" + EscapeMarkup(FormID) +
           "</TargetFormID>" + "<TargetSheetNo>" + EscapeMarkup(SheetNo) + "</TargetSheetNo>" + "</Form>" +
           "</ContentText>" + "</RequestContent>" + "</Request>";
}

std::string PagerMessageText(const std::string& Title, const std::string& Company, const std::string& Program,
                             const std::string& KeyCondition, const std::vector<TKeyLine>& Keys) {
    std::string lines;
    // Each turn wraps the text so far in a new paragraph and puts the next key behind it, so the
    // paragraphs nest while the keys keep their order. With A = 1 and B = 2 the text reads "A : 1"
    // and then "B : 2", the first paragraph sitting inside the second.
    for (const TKeyLine& k : Keys) lines = "<p>" + lines + EscapeMarkup(k.Label) + " : " + EscapeMarkup(k.Value) + "</p>";
    return "ZOMA:" + Title + "$$" + "<font size=\"2\"><p>&nbsp</p> " + "<A href=\"zoma://Norvik/" + EscapeMarkup(Company) +
           "/" + EscapeMarkup(Program) + "/query/" + EscapeMarkup(KeyCondition) + "\">" + lines + "</font>" + "</A>";
}

// Derives the file name stem from the joined key. "A/1||02*" becomes "A/1-02*", then "A/1-02" with
// a trailing blank, and DocumentImageFileName turns the slash into an underscore.
std::string DocumentImageBaseName(const std::string& KeyText) {
    std::string base = StrReplaceAll(KeyText, "||", "-", false);
    std::replace(base.begin(), base.end(), '*', ' ');
    return DocumentImageFileName(base);
}

// Keeps a name inside its folder: both kinds of slash and control characters become underscores
// first, then each pair of dots becomes one underscore. The search goes on from the replaced
// place, so "a...b" ends as "a_.b". Empty text stays empty, which callers treat as no document.
std::string DocumentImageFileName(std::string base) {
    for (char& c : base)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < ' ') c = '_';
    // ".." would climb out of the image folder.
    for (size_t at = base.find(".."); at != std::string::npos; at = base.find("..", at)) base.replace(at, 2, "_");
    return base;
}

// Tells whether a file is one of the document's images: 0 for the plain name, the page number for
// a name with an underscore and digits, -1 for anything else. The base must match exactly, the
// extension in any letter case.
int DocumentImagePage(const std::string& FileName, const std::string& Base, const std::string& Ext) {
    const std::string dotted = "." + Ext;
    // An empty base would be a prefix of every file in the folder. The length test also keeps the
    // subtractions below from wrapping around.
    if (Base.empty() || FileName.size() < Base.size() + dotted.size()) return -1;
    if (FileName.compare(0, Base.size(), Base) != 0) return -1;
    if (!SameText(FileName.substr(FileName.size() - dotted.size()), dotted)) return -1;
    // What stands between base and extension decides, because one key can be the beginning of
    // another. With base "A1-1" the file "A1-10.GIF" leaves "0", which has no underscore, so the
    // other document's image is not taken.
    const std::string middle = FileName.substr(Base.size(), FileName.size() - Base.size() - dotted.size());
    if (middle.empty()) return 0;
    // Two to six characters mean the underscore and one to five digits, so the number is at most
    // 99999 and the conversion below cannot overflow. "_12" gives page 12.
    if (middle.size() < 2 || middle.size() > 6 || middle[0] != '_') return -1;
    for (size_t i = 1; i < middle.size(); ++i)
        if (middle[i] < '0' || middle[i] > '9') return -1;
    return std::stoi(middle.substr(1));
}

// Lists the document's images in page order, as full paths. Rendering uses the list to remove old
// pages, collecting uses it to read and delete the new ones, so a looser match would touch other
// documents' files.
std::vector<std::string> DocumentImageFiles(const std::string& Folder, const std::string& Base, const std::string& Ext) {
    std::vector<std::pair<int, std::string>> found;
    std::error_code ec;
    // A missing folder or an empty base gives an empty list, not an error.
    if (Base.empty() || !fs::is_directory(Folder, ec)) return {};
    size_t seen = 0;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The folder may hold many documents' images; only so many entries are looked at.
        if (++seen > 100000) break;
        // Links are skipped explicitly because the regular-file test follows them and would accept
        // a link to a file elsewhere.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const std::string name = it->path().filename().string();
        const int page = DocumentImagePage(name, Base, Ext);
        if (page >= 0) found.emplace_back(page, it->path().string());
        // Too many pages raise an exception; the list is not cut short, since a truncated document
        // would look complete to the signer.
        if (found.size() > kMaxDocumentImages) throw Exception("The document has more than " +
                                                               IntToStr(static_cast<int>(kMaxDocumentImages)) + " images");
    }
    // The pairs sort by page number first, so page 10 comes after page 2, which sorting by name
    // would not give. Equal numbers fall back to the path.
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    for (auto& f : found) files.push_back(std::move(f.second));
    return files;
}

// ---- the screen's members -------------------------------------------------------------------------------

namespace {

// Both runners are shared by all screens and may be unset. Their users load the pointer once into
// a local, so the test and the call see the same value.
std::atomic<TfrmDouble::TSendInfoDialogRunner> sendInfoDialogRunner{nullptr};
std::atomic<TfrmDouble::TSignOffWindowRunner> signOffWindowRunner{nullptr};

// The images of a job travel in one byte array of variants; the queue takes at most this much.
constexpr size_t kMaxImageBytes = 2u << 20;

// The text of an answer; nothing, null or an array is "".
std::string TextOf(const OleVariant& value) {
    // Answers may hold the value behind a reference, so it is followed before the type is tested.
    const OleVariant& v = value.Deref();
    return v.IsEmpty() || v.IsNull() || v.IsArray() ? std::string() : VarToStr(v);
}

// Element i counted from the array's own lower bound.
OleVariant NthElement(const OleVariant& value, int i) {
    // Anything but a one-dimensional array gives an empty variant, which ElementText turns into
    // empty text. Code that reads server rows can therefore skip a type test for each element.
    const OleVariant& v = value.Deref();
    return v.IsArray() && v.DimCount() == 1 ? ElementOf(v, v.LowBound(1) + i) : OleVariant();
}

std::string ElementText(const OleVariant& value, int i) { return TextOf(NthElement(value, i)); }

void MakeFolder(const std::string& Path) {
    std::error_code ec;
    if (fs::is_directory(Path, ec)) return;
    fs::create_directories(Path, ec);
    // Creation failure stops the work here, where the message can still name the folder, and not
    // later at a missing image.
    if (ec) throw Exception("Cannot create the folder " + Path + ": " + ec.message());
}

}  // namespace

void TfrmDouble::SetSendInfoDialogRunner(TSendInfoDialogRunner Runner) { sendInfoDialogRunner = Runner; }
void TfrmDouble::SetSignOffWindowRunner(TSignOffWindowRunner Runner) { signOffWindowRunner = Runner; }

// Looks the status field up anew at each call and keeps the result in the member. Null means no
// module, no configured field name or no such field in the head; callers take it as a screen
// without a workflow status.
TField* TfrmDouble::CurrentWorkflowField() {
    TdmBase* dm = BaseModule();
    TDataSet* head = dm ? dm->cdsMain : nullptr;
    WorkflowStatusField = head && !Trim(WorkflowStatusFieldName).empty() ? head->FindField(WorkflowStatusFieldName) : nullptr;
    return WorkflowStatusField;
}

void TfrmDouble::LoadSignRules() {
    // Cleared before the early return, so a screen whose button has since been hidden does not
    // keep the rules of an earlier load. Empty lists make CanSendToWorkflow refuse.
    SignRuleKeys.Clear();
    SignRuleFlags.Clear();
    // Only a screen whose workflow button shows can send; the others need no rules.
    if (!FBrokers || !btnOrvanto || !btnOrvanto->Visible()) return;
    if (BuildFeatures().WebWorkflow && FBrokers->SysParam("SYS174") == "Y") {
        LoadSignRulesWeb();
        return;
    }
    std::string program;
    GetProgramCode(program);
    // The column order is a contract with AddSignRules and SignRuleSendsAction: the key first,
    // then nine flags. MQ003 lands at flag 0, MQ006 at 6, MQ007 at 7 and MQ008 at 8. The left join
    // keeps document types that have no row in ADMMR.
    AddSignRules(SimpleRows(" SELECT MQ002,MQ003,MQ004,MR003,MR004,MR005,MR007,MQ006,MQ007,MQ008  FROM $$ADMMQ AS ADMMQ "
                            " LEFT JOIN $$ADMMR AS ADMMR ON (MQ001=MR001 AND MQ002=MR002)  WHERE MQ001= " +
                                SqlLiteral(program) + " order by MQ002",
                            "MQ002,MQ003,MQ004,MR003,MR004,MR005,MR007,MQ006,MQ007,MQ008", true));
}

void TfrmDouble::AddSignRules(const std::vector<std::vector<std::string>>& Rows) {
    // The key, then the nine flags in one text.
    for (const auto& row : Rows) {
        if (row.empty()) continue;
        std::string flags;
        // Missing columns are written as empty flags, so the positions hold whatever the row's
        // length. With a comma as the separator, a row of "A1", "Y", "N" gives "Y,N" followed by
        // seven more commas.
        for (size_t i = 1; i < 10; ++i) flags += (i > 1 ? std::string(1, kSignRuleSeparator) : "") + (i < row.size() ? row[i] : "");
        // Keys and flags are parallel lists: an index found in one is used directly in the other,
        // so they must be filled and cleared together.
        SignRuleKeys.Add(row[0]);
        SignRuleFlags.Add(flags);
    }
}

void TfrmDouble::LoadSignRulesWeb() {
    SignRuleKeys.Clear();
    SignRuleFlags.Clear();
    if (!FBrokers) return;
    std::string program;
    GetProgramCode(program);
    // The constant columns are placeholders that keep the nine flags in the places the other query
    // gives them: MC006 at 0, MC007 at 6 and MC008 at 7. The last constant is "N", so under these
    // rules undoing a void is not sent to the workflow.
    AddSignRules(SimpleRows(" SELECT MC002, MC006, '' AAA, '' MD003, '' MD005, '' MD004,'' BBB, MC007, MC008, 'N' CCC "
                            " FROM $$OVSMC  WHERE MC001 = " + SqlLiteral(program) + " ORDER BY MC002 ",
                            "MC002,MC006,AAA,MD003,MD005,MD004,BBB,MC007,MC008,CCC", true));
}

// Decides for the current record whether an action goes to the workflow. It has a side effect:
// WorkflowFlag is set for the action asked about, so code that reads the flag must have asked for
// that same action last.
bool TfrmDouble::CanSendToWorkflow(uint8_t Action) {
    TdmSingle* dm = SingleModule();
    if (!dm || !dm->cdsMain->Active() || dm->cdsMain->IsEmpty()) return false;
    // The key values are taken from the current record before the first of them, the document
    // type, is read for the rule lookup.
    dm->SaveKeyValues();
    const std::string docType = VarToStr(dm->KeyValues[0]);
    if (!btnOrvanto || !btnOrvanto->Visible() || SignRuleKeys.Count() == 0) return false;
    const bool both = BuildFeatures().WebWorkflow && FBrokers->SysParam("SYS060") == "Y" && FBrokers->SysParam("SYS174") == "Y";
    const int rule = ChooseSignRule(SignRuleKeys, docType, both);
    if (rule < 0 || rule >= SignRuleFlags.Count()) return false;
    std::vector<std::string> flags;
    const std::string text = SignRuleFlags.Strings(rule);
    // Undoes the joining of AddSignRules. Running up to and including the text's length keeps a
    // last empty flag: with a comma as the separator, "Y,,N," gives "Y", "", "N" and "".
    for (size_t b = 0, e; b <= text.size() && flags.size() < 9; b = e + 1) {
        e = text.find(kSignRuleSeparator, b);
        if (e == std::string::npos) e = text.size();
        flags.push_back(text.substr(b, e - b));
    }
    TField* confirmField = CurrentConfirmField();
    TField* workflow = CurrentWorkflowField();
    std::string confirm, status;
    // Both fields are needed. If one is missing, status stays empty, which is in none of the
    // status sets, and the action is refused.
    if (confirmField && workflow) {
        confirm = confirmField->AsString();
        status = workflow->AsString();
    }
    WorkflowFlag.clear();
    return SignRuleSendsAction(Action, flags, status, confirm, WorkflowFlag);
}

// Narrows the state of the menus and buttons by the workflow status. In the status "0", "2", "3"
// and "N" branch the send items and direct buttons can be switched off but not on, so their basic
// state must be set before this runs.
void TfrmDouble::UpdateWorkflowActions() {
    if (!DataModule) return;
    if (btnOrvanto) btnOrvanto->SetEnabled(btnOrvanto->Visible() && btnFirst && btnFirst->Enabled());
    TField* workflow = CurrentWorkflowField();
    if (!btnOrvanto || !btnOrvanto->Visible() || !workflow) return;
    if (miViewOrvanto) miViewOrvanto->SetEnabled(true);
    TDataSet* head = BaseModule()->cdsMain;
    // Without a current record the status is empty and the code falls through to the last loop,
    // which switches off the send items and the history.
    const std::string status = head->Active() && !head->IsEmpty() ? workflow->AsString() : std::string();
    // In these statuses the document can be neither edited, deleted nor signed from this screen,
    // directly or by a new send. The history item enabled above stays available.
    if (StatusIn(status, "1456S")) {
        for (TComponent* c : std::initializer_list<TComponent*>{btnEdit, miEdit, btnDelete, miDelete, btnConfirm, miConfirm,
                                                                btnUnConfirm, miUnConfirm, btnInvalid, miInvalid, miGoConfirm,
                                                                miGoUnConfirm, miGoInvalid})
            if (c) SetEnabledOf(c, false);
        return;
    }
    // "N" is the status a document starts with: its sends follow the rules like those of "0", "2" and "3".
    if (StatusIn(status, "023N")) {
        const struct {
            TMenuItem* send;
            TToolButton* button;
            TMenuItem* item;
            uint8_t action;
        } groups[] = {{miGoConfirm, btnConfirm, miConfirm, caConfirm},
                      {miGoUnConfirm, btnUnConfirm, miUnConfirm, caUnconfirm},
                      {miGoInvalid, btnInvalid, miInvalid, caVoid}};
        for (const auto& g : groups) {
            // The order inside the loop matters: the send item is settled first, the direct button
            // then gives way to it, and the menu item copies the button. So a document whose rule
            // sends its confirm offers the send and not the direct confirm.
            if (g.send) g.send->SetEnabled(g.send->Enabled() && CanSendToWorkflow(g.action));
            // What the workflow signs off is not done directly.
            if (g.button) g.button->SetEnabled(g.button->Enabled() && !(g.send && g.send->Enabled()));
            if (g.item && g.button) g.item->SetEnabled(g.button->Enabled());
        }
        return;
    }
    for (TMenuItem* m : {miGoConfirm, miGoUnConfirm, miGoInvalid, miViewOrvanto})
        if (m) m->SetEnabled(false);
}

void TfrmDouble::btnOrvantoClick(TObject* Sender) {
    // Confirm is the default action of the button; when it is not available the menu opens so that
    // another one can be picked.
    if (miGoConfirm && miGoConfirm->Enabled())
        miGoConfirmClick(Sender);
    else if (btnOrvanto)
        btnOrvanto->DropDown();
}

// The dialog is skipped in one case: a document being added under a rule with confirm flag "Y".
// Flags "C" and "y" ask even then, and so do the other actions, whose flag is empty.
bool TfrmDouble::NeedsSendInfoDialog() { return !(WorkflowFlag == "Y" && EditState == esAdd); }

bool TfrmDouble::IsInWorkflowQueue() {
    std::string keyText;
    GetKeyValueString("||", keyText);
    std::string program;
    GetProgramCode(program);
    OleVariant result;
    // Only whether a job exists counts; the result is not read. Company, program and the joined
    // key are the same three values SendToWorkflow looks up after the hand-over.
    return FBrokers->CheckValue("OVJOBQUE", "02",
                                OleVariant::ArrayOf({OleVariant(FBrokers->CompanyID), OleVariant(program), OleVariant(keyText)}),
                                result);
}

// Sends the current document as a workflow job: checks first, then the field values, the server's
// own check, the send dialog, the images and the hand-over, with the status marked last. Every
// earlier exit leaves the status unchanged. Kind 0 sends only a document being added whose first
// rule says "Y"; any other Kind sends regardless of that. Ask governs the message about missing
// rules.
void TfrmDouble::SendToWorkflow(int Kind, uint8_t Action, bool Ask) {
    LastConfirmAction = Action;
    TdmDouble* dm = DoubleModule();
    if (!dm || !FBrokers) return;
    const bool web = BuildFeatures().WebWorkflow && FBrokers->SysParam("SYS174") == "Y";
    // The older job layout: no table text and no field map, the workflow's form programs always needed.
    const bool fieldMapped = BuildFeatures().WorkflowFieldMap;
    // A second job for the same document is turned away before anything is read or rendered.
    if (FBrokers->SysParam("SYS060") == "Y" && IsInWorkflowQueue()) {
        FBrokers->ShowMessageByCode("E", "200130", {std::string()});
        return;
    }
    // The two form programs may be left empty only when the web workflow and the field map are
    // both on. Otherwise the send ends without a message.
    if ((!web || !fieldMapped) && (FBrokers->ProgramAttrs.WorkflowA.empty() || FBrokers->ProgramAttrs.WorkflowB.empty()))
        return;
    if (!CanSendToWorkflow(Action) || !dm->CheckDataRights()) return;

    std::string program;
    GetProgramCode(program);
    bool ok = CanChangeConfirm(Action);
    // The rule query below takes the document type from KeyValues, so they are refreshed from the
    // record first.
    dm->SaveKeyValues();
    OleVariant rules;
    if (ok)
        ok = FBrokers->QueryData("ADMMQ", "02", OleVariant::ArrayOf({OleVariant(program), dm->KeyValues[0]}), rules);
    if (!ok) {
        if (Ask) FBrokers->ShowMessageByCode("E", "200132", {std::string()});
        return;
    }
    const OleVariant& r = rules.Deref();
    if (!r.IsArray() || r.DimCount() != 1 || r.HighBound(1) < r.LowBound(1)) {
        if (Ask && !fieldMapped) FBrokers->ShowMessageByCode("E", "200132", {std::string()});
        return;
    }
    // The array is addressed from its own lower bound, as the server need not start it at 0.
    const int low = r.LowBound(1), count = r.HighBound(1) - low + 1;

    // The mapped fields: the workflow's variables with their values, and the map of where they come from.
    TwwClientDataSet* head = dm->cdsMain;
    TwwClientDataSet* body = dm->cdsBody1;
    const std::string headTable = dm->ProgramSetting("M11_TABLE"), bodyTable = dm->ProgramSetting("D11_TABLE");
    std::string values, fieldMap;
    // Row 0 takes field names and row 1 their values, with one column per rule. Columns of rules
    // that match no field stay empty.
    OleVariant mapped = OleVariant::CreateArray({{0, 1}, {0, count - 1}});
    for (int i = 0; i < count; ++i) {
        const OleVariant& row = r.GetElement({low + i}).Deref();
        if (!row.IsArray()) break;
        const std::string table = ElementText(row, 4), name = ElementText(row, 3), variable = ElementText(row, 5);
        TField* field = nullptr;
        std::string entry;
        // The test for an empty table name matters when a table setting is empty too: the two
        // would compare equal and the rule would be tied to the wrong dataset.
        if (!table.empty() && SameText(table, headTable)) {
            field = head->FindField(name);
            entry = "M;" + name;
        } else if (!table.empty() && SameText(table, bodyTable)) {
            field = body && body->Active() ? body->FindField(name) : nullptr;
            entry = "D;" + name;
        }
        if (field) {
            const std::string type = WorkflowTypeLetter(field->DataType());
            // A document being added carries the number the server gave it, not what the screen showed.
            const bool autoNumber = field->DataSet() == head && EditState == esAdd && dm->AutoKey &&
                                    SameText(field->FieldName(), dm->AutoKeyField);
            const std::string value = autoNumber ? AutoNumberValue : field->AsString();
            // One field feeds two texts. For head field F1 with character value "X" and variable
            // V1, values gets "V1,C,X;" and the map entry becomes "M;F1,C,V1".
            values += variable + "," + type + "," + value + ";";
            entry += "," + type + "," + variable;
            mapped.PutElement({0, i}, OleVariant(field->FieldName()));
            mapped.PutElement({1, i}, OleVariant(value));
        }
        // A rule whose table matches but whose field is not found still gets a map entry, without
        // type and variable, and adds nothing to values.
        if (!entry.empty() && fieldMapped) fieldMap += entry + "||";
    }
    // Removes the separator behind the last entry; an empty map is left alone.
    if (fieldMap.size() >= 2) fieldMap.resize(fieldMap.size() - 2);
    // Published before the remaining checks, so the mapped values are available even if the send
    // stops further down.
    SetResultValue(mapped);

    const OleVariant firstRule = r.GetElement({low}).Deref();
    std::string keyCondition;
    const bool adding = EditState == esAdd;
    if (!(Kind != 0 || (ElementText(firstRule, 0) == "Y" && adding))) return;
    if (!dm->BuildKeyCondition(keyCondition)) return;
    const std::string actionCode = WorkflowActionCode(Action);
    OleVariant params, target;
    if (!BuildConfirmParams(Action, true, params, target)) return;
    {
        OleVariant answer;
        // The server's check runs before the dialog and the rendering, so a refused document costs
        // the user no input and leaves no image files.
        const bool checked = InvokeTransactionServer("DoCheck", params, target, answer);
        try {
            ShowConfirmResult(answer, checked);
        } catch (const EAbort&) {
            // A refusal of kind "E" ends the send; the caller (a save) goes on.
            return;
        }
    }
    // The default send details, used when no dialog is installed or none is needed. A dialog that
    // returns false cancels the send.
    SendFormInfo = OleVariant::ArrayOf({OleVariant(1), OleVariant(FBrokers->UserID)});
    if (TSendInfoDialogRunner runner = sendInfoDialogRunner.load(); runner && NeedsSendInfoDialog()) {
        OleVariant info;
        if (!runner(*this, info)) return;
        SendFormInfo = info;
    }
    std::string printKey, printFormat, keyText;
    GetPrintKeyValue(printKey);
    ReadDefaultPrintFormat(printKey, printFormat);
    if (printFormat.empty()) printFormat = NoDefaultFormat;
    GetKeyValueString("||", keyText);
    const std::string tableText = dm->ProgramSetting("M11_TABLE") + ";" + dm->ProgramSetting("M11_KEY") + "||" +
                                  dm->ProgramSetting("D11_TABLE") + ";" + dm->ProgramSetting("D11_KEY");
    TField* workflow = CurrentWorkflowField();
    // The receiver reads the job by position. These twelve elements take 0 to 11; the optional
    // parts are appended, so the table text stands at 14 when images are sent and at 12 when they
    // are not. New elements must not be inserted in between.
    std::vector<OleVariant> job = {
        NthElement(firstRule, 1), OleVariant(keyCondition), OleVariant(values), OleVariant(actionCode),
        OleVariant(PrintProgram), OleVariant(workflow ? workflow->AsString() : std::string()), OleVariant(keyText),
        ElementOf(target, 0), ElementOf(target, 1), ElementOf(SendFormInfo, 0), ElementOf(SendFormInfo, 1), OleVariant(printFormat)};
    if (CreateGifBeforeSendOV != "N" && (!web || !BuildFeatures().WorkflowImagesByKeyText)) {
        OleVariant names;
        // Names carries the name stem and folder from the rendering to the collecting. The files
        // are deleted once their bytes are in stream.
        RenderDocumentImages(FBrokers->UserID, FBrokers->CompanyID, names, printFormat, OleVariant(), keyText, PrintProgram);
        std::string sizes, stream;
        CollectDocumentImages(names, sizes, true, stream);
        job.push_back(StreamToVariant(stream));
        job.push_back(OleVariant(sizes));
    }
    if (fieldMapped) {
        job.push_back(OleVariant(tableText));
        job.push_back(OleVariant(fieldMap));
    }
    if (!FBrokers->SendDocument(1, OleVariant::ArrayOf(job))) return;
    // The older build trusts the hand-over; the current one marks only what the queue holds.
    if (!BuildFeatures().WorkflowQueueLookup) {
        MarkWorkflowStatus("S");
        return;
    }

    // NOLOCK lets the lookup read past the locks of whoever is writing to the queue, so the screen
    // does not wait for them.
    const auto queued = SimpleRows("SELECT TOP 1 REC FROM $$OVJOBQUE WITH (NOLOCK) WHERE OV001=" + SqlLiteral(FBrokers->CompanyID) +
                                       " AND OV002=" + SqlLiteral(program) + " AND OV003=" + SqlLiteral(keyText),
                                   "REC", true);
    if (!queued.empty()) MarkWorkflowStatus("S");
}

// Writes a status into the current record and saves it at once. It returns true only when the
// server took the change; otherwise the record is put back. Cancelling discards the head's whole
// change log, so the head should hold no other unsaved edits when this is called.
bool TfrmDouble::MarkWorkflowStatus(const std::string& status) {
    TdmBase* dm = BaseModule();
    TField* workflow = CurrentWorkflowField();
    if (!dm || !workflow) return false;
    TDataSet* head = dm->cdsMain;
    auto* cds = dynamic_cast<TCustomClientDataSet*>(head);
    try {
        {
            // The inner block limits how long the events are off: they are back before
            // UpdateControls reads the new status.
            TDataSourceEventsOff events(dm->dsMain);
            dm->RefreshServerDate();
            head->Edit();
            workflow->SetAsString(status);
            // The head's events are off: the audit stamp and the server's FLAG lock are set here.
            if (head->FindField("FLAG")) dm->StampPendingAuditFields(head);
            head->Post();
        }
        UpdateControls();
        // A false result does not return here; it runs on into the same clean-up as an exception.
        if (dm->ApplyDataSet(head)) return true;
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        WriteAlertLog("DoubleFlow", std::string("status ") + status + ": " + e.what(), "D");
    }
    // Nothing of the mark stays behind to ride along with the next save.
    try {
        // Two steps are needed: Cancel drops an edit that is still open, CancelUpdates one that
        // was posted locally but not accepted by the server.
        if (head->State() == dsEdit || head->State() == dsInsert) head->Cancel();
        if (cds) cds->CancelUpdates();
    } catch (const std::exception&) {
        // Already as it was.
    }
    UpdateControls();
    return false;
}

// Prints the document into image files under the profile folder, one subfolder per company so that
// equal keys of two companies do not meet. Names returns the stem and the folder, and
// CollectDocumentImages must use the same extension and stem to find the files.
void TfrmDouble::RenderDocumentImages(const std::string& User, const std::string& Company, OleVariant& Names,
                                      const std::string& PrintFormat, const OleVariant& /*Reserved*/,
                                      const std::string& KeyText, const std::string& printProgram) {
    const std::string ext = DocumentImageExt();
    std::string root = ProfileFolder;
    if (!root.empty() && root.back() != '/') root += '/';
    const std::string folder = root + "c_temp", companyName = DocumentImageBaseName(Company);
    const std::string companyFolder = folder + "/" + (companyName.empty() ? std::string("_") : companyName);
    const std::string base = DocumentImageBase(KeyText);
    // Set before the early exit, so collecting still works for a document without a key: the empty
    // stem simply finds no files.
    Names = OleVariant::ArrayOf({OleVariant(base), OleVariant(companyFolder + "/")});
    // Without a key there is no document to name images after: nothing is rendered or removed.
    if (base.empty()) return;
    MakeFolder(folder);
    MakeFolder(companyFolder);
    // Old pages go first because a shorter print would not overwrite them all. If the last print
    // had five pages and this one has three, pages four and five would otherwise be sent along.
    for (const std::string& old : DocumentImageFiles(companyFolder, base, ext)) {
        std::error_code ec;
        fs::remove(old, ec);
    }
    std::vector<OleVariant> keyValues;
    for (const std::string& part : DocumentKeyValues(KeyText)) keyValues.emplace_back(part);
    OleVariant target = OleVariant::ArrayOf({OleVariant(User), OleVariant(Company), OleVariant(printProgram)});
    // The format code must agree with the extension, 1 for JPG and 2 for GIF. The path is passed
    // without an extension.
    OleVariant p = OleVariant::ArrayOf({OleVariant::ArrayOf(keyValues), OleVariant(ext == "JPG" ? 1 : 2),
                                        OleVariant(companyFolder + "/" + base), OleVariant(96), OleVariant(PrintFormat)});
    OleVariant options = OleVariant::ArrayOf({OleVariant(11), OleVariant(0), p});
    OleVariant answer;
    if (!FBrokers->WorkCenter.IsDispatch()) return;
    // Target, options and answer are passed by reference, so they have to be variables that live
    // until the call returns.
    FBrokers->WorkCenter.Invoke("ExecWork", {OleVariant::ByRef(&target), OleVariant(), OleVariant::ByRef(&options),
                                             OleVariant(0), OleVariant::ByRef(&answer)});
    // When the answer is an automation object it is told to quit, as nothing further is asked of
    // it here.
    if (answer.Deref().IsDispatch()) answer.Deref().Invoke("Quit");
}

void TfrmDouble::CollectDocumentImages(const OleVariant& Names, std::string& Sizes, bool Delete, std::string& Stream) {
    Sizes.clear();
    Stream.clear();
    const std::string ext = DocumentImageExt();
    const std::string base = ElementText(Names, 0);
    const std::vector<std::string> files = DocumentImageFiles(ElementText(Names, 1), base, ext);
    // Reading comes before deleting. If a file cannot be read or the images are too large, the
    // exception leaves the files in place, and the next rendering of the document removes them.
    ConcatFilesToStream(files, Sizes, Stream);
    if (Delete)
        for (const std::string& f : files) {
            std::error_code ec;
            fs::remove(f, ec);
        }
}

std::string TfrmDouble::DocumentImageExt() const {
    if (!BuildFeatures().WorkflowImagesByKeyText) return "GIF";
    // The section sign in the form program's setting selects JPG. Rendering and collecting both
    // ask this method, which keeps them on the same extension.
    return FBrokers->ProgramAttrs.WorkflowA.find("§") != std::string::npos ? "JPG" : "GIF";
}

std::vector<std::string> TfrmDouble::DocumentKeyValues(const std::string& KeyText) {
    std::vector<std::string> values;
    TdmBase* dm = BaseModule();
    const std::vector<std::string> keys = dm ? KeyNames(dm->KeyFields) : std::vector<std::string>();
    // Without a module the key list is empty, so the loop body, which uses dm, is not entered.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (BuildFeatures().WorkflowImagesByKeyText) {
            // Tokens count from 1 while the loop counts from 0: for "A1||0001" index 0 reads token
            // 1, "A1". In this branch the key text decides; the other one reads the current
            // record, which must then be the document meant.
            values.push_back(GetToken(KeyText, "||", static_cast<int>(i) + 1));
        } else {
            TField* f = dm->cdsMain->FindField(keys[i]);
            values.push_back(f ? f->AsString() : std::string());
        }
    }
    return values;
}

std::string TfrmDouble::DocumentImageBase(const std::string& KeyText) {
    if (BuildFeatures().WorkflowImagesByKeyText) return DocumentImageBaseName(KeyText);
    std::string joined;
    const std::vector<std::string> values = DocumentKeyValues(KeyText);
    // Joins the record's key values with hyphens, "A1" and "0001" giving "A1-0001", the same shape
    // DocumentImageBaseName makes from the key text.
    for (size_t i = 0; i < values.size(); ++i) joined += (i ? "-" : "") + values[i];
    return DocumentImageFileName(joined);
}

// Puts the files one behind the other in Stream and their lengths in Sizes, since the stream
// itself has no boundaries. Files of 1200 and 800 bytes give "1200;800" and 2000 bytes. No files
// give two empty texts.
void TfrmDouble::ConcatFilesToStream(const std::vector<std::string>& Files, std::string& Sizes, std::string& Stream) {
    Sizes.clear();
    Stream.clear();
    for (const std::string& f : Files) {
        std::error_code ec;
        const uintmax_t size = fs::file_size(f, ec);
        if (ec) throw Exception("Cannot read the image " + f + ": " + ec.message());
        // The total is checked before the file is read, so an oversized image is not loaded first.
        // The limit is 2 times 1048576 bytes.
        if (Stream.size() + size > kMaxImageBytes)
            throw Exception("The document's images are larger than " + IntToStr(static_cast<int>(kMaxImageBytes >> 20)) + " MiB");
        std::ifstream in(f, std::ios::binary);
        std::string bytes(static_cast<size_t>(size), '\0');
        // A file that has become shorter since its size was taken fails here, so Sizes and Stream
        // cannot drift apart.
        if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) throw Exception("Cannot read the image " + f);
        Sizes += (Sizes.empty() ? "" : ";") + IntToStr(static_cast<int64_t>(size));
        Stream += bytes;
    }
}

OleVariant TfrmDouble::StreamToVariant(const std::string& Stream) {
    // The upper bound is the last index, so an empty stream gives bounds 0 to -1, an array without
    // elements.
    OleVariant bytes = VarArrayCreate({0, static_cast<int>(Stream.size()) - 1}, varByte);
    for (size_t i = 0; i < Stream.size(); ++i)
        bytes.PutElement({static_cast<int>(i)}, OleVariant(static_cast<unsigned char>(Stream[i])));
    return bytes;
}

void TfrmDouble::ParseApprovalXml(const std::string& Xml, OleVariant& Rows) {
    // Rows stays empty on failure, which is how the caller knows that no window is to be opened.
    Rows = OleVariant();
    const TApprovalAnswer a = ReadApprovalXml(Xml);
    if (a.ErrNum != "0") {
        const std::string pattern = DataModule ? DataModule->LanguageText("TfrmDouble", "sOrvanErrorInfo",
                                                                          "取签核信息失败 !\n\r错误代号: %s\n\r错误消息: %s")
                                               : "取签核信息失败 !\n\r错误代号: %s\n\r错误消息: %s";
        MessageBox(ConvertText(Format(pattern, {a.ErrNum, a.ErrDis}), DisplayConvertMode()), Caption(), MB_OK | MB_ICONERROR);
        return;
    }
    std::vector<OleVariant> rows;
    for (const auto& row : a.Rows) {
        std::vector<OleVariant> cells(row.begin(), row.end());
        rows.push_back(OleVariant::ArrayOf(cells));
    }
    // One empty element closes the list, so the array is one longer than the rows. A successful
    // answer without records therefore still gives an array, and the window opens with nothing in
    // it.
    rows.emplace_back();
    Rows = OleVariant::ArrayOf(rows);
}

void TfrmDouble::ShowApprovalInfo(const OleVariant& Rows) {
    if (TSignOffWindowRunner runner = signOffWindowRunner.load()) runner(*this, Rows);
}

void TfrmDouble::miViewOrvantoClick(TObject*) {
    TdmSingle* dm = SingleModule();
    if (!dm || !FBrokers) return;
    TField* workflow = CurrentWorkflowField();
    const std::string status = workflow && dm->cdsMain->Active() ? workflow->AsString() : std::string();
    // These statuses are answered on the spot, without asking the server for a history.
    if (status == "0" || status == "S" || status == "N") {
        const std::string text = DataModule->LanguageText("TfrmDouble", "sNoOrvanInfo", "表单未送签或在传送中，无签核信息 !");
        MessageBox(ConvertText(text, DisplayConvertMode()), Caption(), MB_OK | MB_ICONERROR);
        return;
    }
    if (BuildFeatures().WebWorkflow && FBrokers->SysParam("SYS174") == "Y") {
        ShowApprovalWeb();
        return;
    }
    const std::vector<std::string> keys = KeyNames(dm->KeyFields);
    // The first key field holds the document type, by which the rule is found.
    TField* first = keys.empty() ? nullptr : dm->cdsMain->FindField(keys.front());
    std::string program, condition;
    GetProgramCode(program);
    OleVariant rule;
    if (!FBrokers->CheckValue("ADMMQ", "02",
                              OleVariant::ArrayOf({OleVariant(program), OleVariant(first ? first->AsString() : std::string())}),
                              rule) ||
        !dm->BuildKeyCondition(condition))
        return;
    OleVariant xml;
    FBrokers->GetCounter("GetOVApprove",
                         OleVariant::ArrayOf({OleVariant(FBrokers->UserID), NthElement(rule, 1),
                                              OleVariant(condition), OleVariant("936")}),
                         xml);
    OleVariant rows;
    ParseApprovalXml(TextOf(xml), rows);
    // An error has already been reported by ParseApprovalXml, so nothing more is shown in that
    // case.
    if (!rows.IsEmpty()) ShowApprovalInfo(rows);
}

void TfrmDouble::ShowApprovalWeb() {
    TdmSingle* dm = SingleModule();
    if (!dm || !FBrokers) return;
    const std::vector<std::string> keys = KeyNames(dm->KeyFields);
    // A key position beyond the list, or a key without a field, gives empty text, so documents
    // with fewer keys can fill the same five columns.
    auto value = [&](size_t i) {
        TField* f = i < keys.size() ? dm->cdsMain->FindField(keys[i]) : nullptr;
        return f ? f->AsString() : std::string();
    };
    // The table has five key columns, ME002 to ME006, and the last takes all that remain. With
    // keys A to F, k5 is "E||F"; with two keys, ME004 to ME006 are compared with empty text.
    std::string k5 = value(4);
    for (size_t i = 5; i < keys.size(); ++i) k5 += "||" + value(i);
    std::string program;
    GetProgramCode(program);
    const auto forms = SimpleRows("SELECT ME007 FROM $$OVSME AS OVSME WHERE ME001=" + SqlLiteral(program) +
                                      " AND ME002=" + SqlLiteral(value(0)) + " AND ME003=" + SqlLiteral(value(1)) +
                                      " AND ME004=" + SqlLiteral(value(2)) + " AND ME005=" + SqlLiteral(value(3)) +
                                      " AND ME006=" + SqlLiteral(k5),
                                  "ME007", true);
    const std::string formXml = forms.empty() || forms.front().empty() ? std::string() : forms.front().front();
    std::string formId, sheetNo;
    ReadXmlValue(formXml, "//Response/ResponseContent/ContentText/Form/TargetFormID", "", formId, "");
    ReadXmlValue(formXml, "//Response/ResponseContent/ContentText/Form/TargetSheetNo", "", sheetNo, "");
    const auto service = SimpleRows("SELECT MB008,MB009,MB010,MB011 FROM QWKMB WHERE MB001=" + SqlLiteral(FBrokers->CompanyID),
                                    "MB008,MB009,MB010,MB011", true);
    std::vector<std::string> mb = service.empty() ? std::vector<std::string>() : service.front();
    // Guarantees four elements, so the indexes below hold when the company has no row; the missing
    // settings are then empty.
    mb.resize(4);
    // The address this client gives as the sender: a setting of the client's configuration.
    const std::string sender = ClientIniFile.empty() ? std::string("127.0.0.1")
                                                     : TIniFile(ClientIniFile).ReadString("UserDefine", "OVSenderIP", "127.0.0.1");
    const std::string request = ApprovalRequestXml(sender, mb[3], mb[2], FBrokers->UserID, formId, sheetNo);
    OleVariant answer;
    FBrokers->GetCounter("CallWebService",
                         OleVariant::ArrayOf({OleVariant(mb[0]), OleVariant(mb[1]), OleVariant(request), OleVariant("N")}), answer);
    const std::string text = TextOf(answer);
    std::string url;
    // The declaration is put in front of the answer to tell the parser which encoding to assume.
    ReadXmlValue("<?xml version=\"1.0\" encoding=\"GB2312\"?>" + text, "//Response/ResponseContent/ContentText/URL", "", url, "");
    // Only a web address goes to the desktop: the answer comes from outside.
    url = Trim(url);
    if (!IsWebAddress(url)) {
        // An empty address ends quietly, while one of another kind is logged, so a misconfigured
        // service leaves a trace.
        if (!Trim(url).empty()) WriteAlertLog("DoubleFlow", "not a web address: " + url, "D");
        return;
    }
    ShellExecuteVerb("openurl", url);
}

void TfrmDouble::mUpdateConfirmClick(TObject*) {
    // Sets the workflow status back to "0", from which the rules allow a new send.
    if (CurrentWorkflowField()) MarkWorkflowStatus("0");
}

void TfrmDouble::mConfirmErpClick(TObject*) {
    TField* confirm = CurrentConfirmField();
    if (!confirm) return;
    ChangeConfirmState(confirm->AsString() != "Y" ? caConfirm : caUnconfirm, false);
}

void TfrmDouble::QWPagerClick(TObject*) {
    TdmSingle* dm = SingleModule();
    std::string condition;
    // Without a key condition there is no record to point the receiver at, so neither way of
    // sending is tried.
    if (!dm || !dm->BuildKeyCondition(condition)) return;
    // The older build has no message centre: the document goes to the pager's send dialog.
    if (!BuildFeatures().MessageCentre) {
        if (FBrokers) FBrokers->SendDocument(2, OleVariant::ArrayOf({OleVariant(condition)}));
        return;
    }
    SendToMessageCenter();
}

void TfrmDouble::BuildPagerMessage(std::string& Text) {
    // An empty Text is the result when there is no module, no broker or no key condition.
    Text.clear();
    TdmSingle* dm = SingleModule();
    std::string condition;
    if (!dm || !FBrokers || !dm->BuildKeyCondition(condition)) return;
    std::string program, title;
    GetProgramCode(program);
    FBrokers->GetProgramTitle(program, title);
    std::vector<TKeyLine> keys;
    // The lines follow the order of the key fields; a key without a field in the head is left out.
    for (const std::string& k : KeyNames(dm->KeyFields))
        if (TField* f = dm->cdsMain->FindField(k)) keys.push_back({f->DisplayLabel(), f->AsString()});
    Text = PagerMessageText(title, FBrokers->CompanyID, program, condition, keys);
}

void TfrmDouble::SendToMessageCenter() {
    std::string text;
    BuildPagerMessage(text);
    // The receiver reads a text with its terminating zero, as the window message carried it.
    const std::string buffer = text + '\0';
    const TCopyDataResult result = SendCopyData(kMessageCentreWindow, buffer);
    if (result == TCopyDataResult::NoWindow) ShowMessage(ConvertText("目标窗口没找到！", DisplayConvertMode()));
    // The window is minimised whatever the outcome, which is why the exception for a refusal is
    // raised after it.
    SetWindowState(wsMinimized);
    if (result == TCopyDataResult::Refused) throw Exception("The message centre did not take the message");
}
