// The header/body screen's workflow: the plain rules behind sending a document for sign-off (which rule
// applies, whether it sends an action), the texts it builds (the message-centre link, the web request)
// and the ones it reads (the sign-off history), and the names of a document's page images. TfrmDouble's
// workflow members (DoubleFlow.cpp) stand on these; they need no screen.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DataPacket.h"

class TStringList;

// Separates the nine flags of a sign rule.
inline constexpr char kSignRuleSeparator = '\x03';
// The rule of every document type without its own.
inline constexpr const char* kAllDocumentTypes = "****";
// The host's main-menu window that receives message-centre texts.
inline constexpr const char* kMessageCentreWindow = "QWK_Velmora_MainMenu";

// The rule for a document type in Keys (ordered by type): its own, else "****", else -1. With the web
// workflow of the sign-off system on (BothWeb), "****" wins whenever it exists.
int ChooseSignRule(const TStringList& Keys, const std::string& DocType, bool BothWeb);
// Whether the rule's flags send Action for a document of that workflow status and confirm value;
// Flag := flag 0 when a confirm is sent, else "".
bool SignRuleSendsAction(uint8_t Action, const std::vector<std::string>& Flags, const std::string& Status,
                         const std::string& Confirm, std::string& Flag);
// The workflow's action code: confirm "0", unconfirm "1", void "2", undo void "3", else "-1".
std::string WorkflowActionCode(uint8_t Action);
// "N" for smallint, integer and float fields, "C" for every other.
std::string WorkflowTypeLetter(TFieldType Type);

// Value := the text between the first "<Name>" and the first "</Name>" of Source (plain substring
// search; "" when either is missing); that element's first occurrence is then cut out of Source.
void ExtractXmlTag(const std::string& Name, std::string& Source, std::string& Value);
// The sign-off history in the workflow's answer: ErrNum and ErrDis of its RetInfo, and one row of ten
// texts per approval record (pass, branch, role, the two times, result, receiver id and name, approver
// id and name), entity references decoded. At most kMaxApprovalRows rows.
struct TApprovalAnswer {
    std::string ErrNum, ErrDis;
    std::vector<std::array<std::string, 10>> Rows;
};
inline constexpr size_t kMaxApprovalRows = 1000;
TApprovalAnswer ReadApprovalXml(std::string Xml);

// Markup-safe text for the message centre's HTML and the web request's XML.
std::string EscapeMarkup(std::string_view Text);
// Only web addresses are handed to the desktop.
bool IsWebAddress(const std::string& Url);
// The web service's request for a form's sign-off view; every value escaped.
std::string ApprovalRequestXml(const std::string& SenderIP, const std::string& ReceiverIP, const std::string& SiteName,
                               const std::string& User, const std::string& FormID, const std::string& SheetNo);
// The message-centre text: "ZOMA:" + title + "$$" + the link to the document's query with its key lines.
struct TKeyLine {
    std::string Label, Value;
};
std::string PagerMessageText(const std::string& Title, const std::string& Company, const std::string& Program,
                             const std::string& KeyCondition, const std::vector<TKeyLine>& Keys);

// The base name of a document's images: the key text with "||" as "-" and "*" as a blank, cleaned of
// folder separators, ".." and control characters so that it names a file inside the image folder.
std::string DocumentImageBaseName(const std::string& KeyText);
// A name cleaned of folder separators, ".." and control characters, nothing else replaced.
std::string DocumentImageFileName(std::string Name);
// The page of a file among a document's images: Base + Ext (page 0) or Base + "_" + digits + Ext, the
// extension compared ignoring case; -1 for any other file (another document's images included).
int DocumentImagePage(const std::string& FileName, const std::string& Base, const std::string& Ext);
// The image files of a document in Folder, in page order; at most kMaxDocumentImages.
inline constexpr size_t kMaxDocumentImages = 100;
std::vector<std::string> DocumentImageFiles(const std::string& Folder, const std::string& Base, const std::string& Ext);
