// Saved query schemes without a window: the VCONDITION text in which one page of the query dialog is
// kept (encoded and decoded here), and the scheme store, the root data module's cdsSaveCondition with
// the application server's four scheme calls. Leans on TdmRadical and the code converter.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/OleVariant.h"

class TCodeConverter;
class TClientDataSet;
class TdmRadical;

// Separators of the VCONDITION text.
inline constexpr char kSchemeTopRowEnd = '\x07';   // after the row-limit text
inline constexpr char kSchemeItemEnd = '\x08';     // after a grid row, after a sort item's text
inline constexpr char kSchemePieceEnd = '\x03';    // between the pieces of the advanced and body pages
inline constexpr char kSchemeFlagEnd = '\x09';     // after a sort item's flag

// A VCONDITION text that cannot be read back.
class ESchemeError : public Exception {
public:
    using Exception::Exception;
};

// A chosen sort field: its item text (padded label, tab, expression) and whether it sorts descending.
struct TSchemeSortItem {
    std::string Text;
    bool Descending = false;
    bool operator==(const TSchemeSortItem&) const = default;
};

// What one page of the query dialog keeps: page 0 the grid rows, pages 1 and 2 the advanced memo,
// the sort list, the body box and the body memo; every page the row limit.
struct TSchemePage {
    using TGridRow = std::array<std::string, 4>;   // field, operator, value, connector as displayed
    std::string TopRow;
    std::vector<TGridRow> Rows;
    std::string Memo;
    std::vector<TSchemeSortItem> SortItems;
    bool WithBody = false;
    std::string BodyMemo;
    bool operator==(const TSchemePage&) const = default;
};

// Longest text decoded and most grid rows or sort items read from one text; more is refused.
inline constexpr size_t kMaxSchemeTextBytes = 64 * 1024;
inline constexpr size_t kMaxSchemeItems = 2000;

// The VCONDITION text of a page. A grid row goes in only when its field or value cell is filled. A
// separator inside a text that would end its piece early is written as a blank, so what follows
// keeps its place.
std::string EncodeSchemeText(int Page, const TSchemePage& Data);
// The page back from a VCONDITION text; Convert (the data mode's conversion) is applied to each piece
// as it is read. Each cell of a grid row is trimmed by itself, so a row whose field cell is empty keeps
// its operator and value in their cells; rows with no text are dropped. Raises ESchemeError for a
// text without its row limit, a sort item without its flag, or one past the limits.
TSchemePage DecodeSchemeText(int Page, const std::string& Text,
                             const std::function<std::string(const std::string&)>& Convert = {});

// One scheme of the list: its name as stored and its creation date.
struct TSchemeEntry {
    std::string Name;
    TDateTime Created = 0;
};

// The schemes of one user and one program on the application server, through the data module's
// cdsSaveCondition and the server's LoadTable, InsertConTable, DeleteConTable and ChangeConName. Names
// and texts go to the server as values of the calls' arrays, never inside a statement. Names are
// given as displayed and reverted by the data mode here.
class TSchemeStore {
public:
    TSchemeStore(TdmRadical* Module, std::string UserID, std::string ProgramID, const TCodeConverter* Converter);

    TClientDataSet* DataSet() const;
    // LoadTable with [user, program] (Wide: each text as a wide string), then the data set reopened.
    void Load(bool Wide);
    // The records of the data set in order. A record whose creation date is not a real "yyyymmdd" date
    // is left out and logged (tag LogTag), so one bad record never hides the others.
    std::vector<TSchemeEntry> Entries() const;
    // The server's answers: empty on success, else the error.
    std::string Insert(const std::string& Name, const std::string& Text, int Page, bool Replace, TDateTime Today);
    std::string Delete(const std::string& Name);
    std::string Rename(const std::string& OldName, const std::string& NewName);
    // The data set's record of a name (as displayed) made current; false when there is none.
    bool Find(const std::string& Name) const;
    // After a rename the server has: the local record follows without a round trip.
    void RenameLocal(const std::string& OldName, const std::string& NewName);
    // Whether a scheme of the name (as displayed) exists on the server: the validator's DOCUS check
    // asks for the stored form of the name.
    std::string StoredName(const std::string& Name) const;
    std::string DisplayName(const std::string& Stored) const;

    const std::string& UserID() const { return user_; }
    const std::string& ProgramID() const { return program_; }
    static constexpr const char* LogTag = "QwQBE";

private:
    OleVariant Key(const std::string& Name, bool Wide) const;
    OleVariant Call(const std::string& Member, std::vector<OleVariant> Args) const;
    TdmRadical* module_;
    std::string user_, program_;
    const TCodeConverter* converter_;
};
