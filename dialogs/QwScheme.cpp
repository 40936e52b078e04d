// The VCONDITION text of a saved query scheme, and the scheme store over cdsSaveCondition and the
// application server's scheme calls.
#include "dialogs/QwScheme.h"

#include "core/BuildVariant.h"
#include "core/CodeConverter.h"
#include "core/LibStrs.h"
#include "datamodules/RadicalCD.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/SysUtils.h"

namespace {

const std::string kCrLf = "\r\n";

// Separators a text cannot carry inside its piece become blanks: the text keeps its length and what
// follows it its place.
std::string Blanked(std::string text, std::string_view separators) {
    for (char& c : text)
        if (separators.find(c) != std::string_view::npos) c = ' ';
    return text;
}

std::string Converted(const std::function<std::string(const std::string&)>& convert, const std::string& text) {
    return convert ? convert(text) : text;
}

bool Filled(const std::string& cell) { return !Trim(cell).empty(); }

// The pieces between separators, at most `limit` of them; the last one holds the rest of the text.
std::vector<std::string> Cut(const std::string& text, char separator, size_t limit) {
    // There is at least one piece, even for an empty text. With a limit of 2, "a|b|c" cut at "|"
    // gives "a" and "b|c": the loop stops one short and the rest is added whole.
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() + 1 < limit) {
        size_t end = text.find(separator, at);
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    out.push_back(text.substr(at));
    return out;
}

}  // namespace

// Page 0 is written as the top row, its end mark, then one item per grid row with the cells parted
// by CR LF. Other pages follow the top row with four pieces: memo, sort items, body flag and body
// memo. DecodeSchemeText reads exactly this order, so both must change together, and texts already
// saved keep the old layout.
std::string EncodeSchemeText(int Page, const TSchemePage& Data) {
    const std::string controls = {kSchemeTopRowEnd, kSchemeItemEnd, kSchemePieceEnd, kSchemeFlagEnd, '\r', '\n'};
    std::string text = Blanked(Data.TopRow, controls) + kSchemeTopRowEnd;
    if (Page == 0) {
        // Cells end at CR LF and rows at #8: neither may stand inside a cell.
        const std::string cellStops = {kSchemeItemEnd, '\r', '\n'};
        for (const TSchemePage::TGridRow& row : Data.Rows) {
            // A row counts by its field or its value; one holding only an operator or connector is
            // not saved.
            if (!Filled(row[0]) && !Filled(row[2])) continue;
            for (size_t i = 0; i < row.size(); ++i) text += Blanked(row[i], cellStops) + (i + 1 < row.size() ? kCrLf : "");
            text += kSchemeItemEnd;
        }
        return text;
    }
    // Line breaks are ordinary content of a memo, so only the piece mark is blanked here.
    text += Blanked(Data.Memo, std::string(1, kSchemePieceEnd)) + kSchemePieceEnd;
    // A flag mark inside the text needs no blanking: the decoder looks for it only after the item
    // mark.
    for (const TSchemeSortItem& item : Data.SortItems)
        text += Blanked(item.Text, std::string{kSchemePieceEnd, kSchemeItemEnd}) + kSchemeItemEnd +
                (item.Descending ? "1" : "0") + kSchemeFlagEnd;
    text += kSchemePieceEnd;
    text += std::string(Data.WithBody ? "1" : "0") + kSchemePieceEnd;
    // The body memo is the last piece: it runs to the end of the text.
    return text + Data.BodyMemo;
}

// Convert is applied to each part after cutting, so it never sees the separators between parts;
// without a function the text is taken as it is. Malformed or oversized text throws ESchemeError,
// and since the page is built locally the caller never gets a half-read one.
TSchemePage DecodeSchemeText(int Page, const std::string& Text,
                             const std::function<std::string(const std::string&)>& Convert) {
    if (Text.size() > kMaxSchemeTextBytes) throw ESchemeError("scheme text longer than " + IntToStr(kMaxSchemeTextBytes) + " bytes");
    const size_t topEnd = Text.find(kSchemeTopRowEnd);
    if (topEnd == std::string::npos) throw ESchemeError("scheme text without its row limit");
    TSchemePage page;
    page.TopRow = Trim(Text.substr(0, topEnd));
    const std::string rest = Text.substr(topEnd + 1);
    if (Page == 0) {
        // Every saved row ends with the mark, so the cut leaves an empty piece after the last one,
        // skipped below. The limit leaves room for that piece and for one row too many, which then
        // raises the error.
        for (const std::string& rowText : Cut(rest, kSchemeItemEnd, kMaxSchemeItems + 2)) {
            if (Trim(rowText).empty()) continue;
            if (page.Rows.size() >= kMaxSchemeItems) throw ESchemeError("scheme with more than " + IntToStr(kMaxSchemeItems) + " rows");
            // Lines first, then each cell by itself: trimming the whole row would move an operator into an
            // empty field cell.
            const std::string row = Converted(Convert, rowText);
            TSchemePage::TGridRow cells;
            size_t at = 0;
            for (size_t i = 0; i < cells.size(); ++i) {
                // The last cell takes everything that is left. A row with fewer lines leaves its
                // later cells empty: "QTY", CR LF, ">" fills only field and operator.
                size_t end = i + 1 < cells.size() ? row.find(kCrLf, at) : std::string::npos;
                cells[i] = row.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (end == std::string::npos) {
                    at = row.size();
                    break;
                }
                at = end + kCrLf.size();
            }
            // The value stays as shown (blanks of a mask included); field, operator and connector are words.
            cells[0] = Trim(cells[0]);
            cells[1] = Trim(cells[1]);
            cells[3] = Trim(cells[3]);
            page.Rows.push_back(cells);
        }
        return page;
    }
    // The limit of four keeps the body memo whole even when it contains piece marks itself.
    const std::vector<std::string> pieces = Cut(rest, kSchemePieceEnd, 4);
    // A text that ends early reads as empty pieces: no sort items, no body, an empty memo.
    auto piece = [&](size_t i) { return i < pieces.size() ? pieces[i] : std::string(); };
    page.Memo = Converted(Convert, piece(0));
    const std::string sort = piece(1);
    size_t at = 0;
    // Each pass takes a text up to the item mark and a flag up to the flag mark. For QTY with flag
    // 1 and DATE with flag 0, the second pass starts at 6 and the loop ends at 13, the end of the
    // piece. Trailing blanks end it too.
    while (!Trim(sort.substr(at)).empty()) {
        if (page.SortItems.size() >= kMaxSchemeItems) throw ESchemeError("scheme with more than " + IntToStr(kMaxSchemeItems) + " sort fields");
        const size_t textEnd = sort.find(kSchemeItemEnd, at);
        const size_t flagEnd = textEnd == std::string::npos ? std::string::npos : sort.find(kSchemeFlagEnd, textEnd + 1);
        if (flagEnd == std::string::npos) throw ESchemeError("scheme sort field without its flag");
        TSchemeSortItem item;
        item.Text = Trim(Converted(Convert, sort.substr(at, textEnd - at)));
        // Only "1" means descending; any other flag reads as ascending.
        item.Descending = Trim(sort.substr(textEnd + 1, flagEnd - textEnd - 1)) == "1";
        page.SortItems.push_back(item);
        at = flagEnd + 1;
    }
    page.WithBody = Trim(piece(2)) == "1";
    page.BodyMemo = Converted(Convert, piece(3));
    return page;
}

// ---- the store ------------------------------------------------------------------------------------------

TSchemeStore::TSchemeStore(TdmRadical* Module, std::string UserID, std::string ProgramID, const TCodeConverter* Converter)
    : module_(Module), user_(std::move(UserID)), program_(std::move(ProgramID)), converter_(Converter) {}

TClientDataSet* TSchemeStore::DataSet() const { return module_ ? module_->cdsSaveCondition : nullptr; }

// Names are sent and searched in stored form. Every operation taking a name converts it through
// here, so callers pass the displayed form.
std::string TSchemeStore::StoredName(const std::string& Name) const {
    return converter_ ? converter_->RevertByDataMode(OleVariant(Name)).AsString() : Name;
}

std::string TSchemeStore::DisplayName(const std::string& Stored) const {
    return converter_ ? converter_->ConvertByDisplayMode(OleVariant(Stored)).AsString() : Stored;
}

// Without a module this throws, whereas the methods that only read the data set return empty or
// false.
OleVariant TSchemeStore::Call(const std::string& Member, std::vector<OleVariant> Args) const {
    if (!module_) throw Exception("no data module for the saved schemes");
    return module_->AppServer.Invoke(Member, std::move(Args));
}

// The order name, user, program is positional. Wide turns the strings from code page 936 into wide
// ones.
OleVariant TSchemeStore::Key(const std::string& Name, bool Wide) const {
    OleVariant key = OleVariant::ArrayOf({OleVariant(StoredName(Name)), OleVariant(user_), OleVariant(program_)});
    if (!Wide) return key;
    OleVariant wide;
    VariantCodePageToWide(key, 936, wide);
    return wide;
}

void TSchemeStore::Load(bool Wide) {
    OleVariant args = OleVariant::ArrayOf({OleVariant(user_), OleVariant(program_)});
    if (Wide) {
        OleVariant wide;
        VariantCodePageToWide(args, 936, wide);
        args = wide;
    }
    // The braces make the user and program pair one array argument, not two. The call goes out
    // before the data set is reopened, so the rows fetched are those after it.
    Call("LoadTable", {args});
    TClientDataSet* ds = DataSet();
    if (!ds) return;
    // Opening a data set that is already open does nothing, so it has to be closed first to fetch
    // again.
    ds->Close();
    ds->Open();
    ds->First();
}

std::vector<TSchemeEntry> TSchemeStore::Entries() const {
    std::vector<TSchemeEntry> out;
    TClientDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return out;
    ds->First();
    // The server keeps at most 500 per user and program; the walk is bounded all the same.
    for (size_t n = 0; !ds->Eof() && n < kMaxSchemeItems; ++n, ds->Next()) {
        TSchemeEntry e;
        // The name stays in stored form here; DisplayName gives the one to show.
        e.Name = ds->FieldByName("NCONDITION")->AsString();
        const std::string date = Trim(ds->FieldByName("CREATE_DATE")->AsString());
        if (!IsValidYMD(date)) {
            WriteAlertLog(LogTag, "scheme \"" + e.Name + "\" left out of the list: creation date \"" + date + "\" is no date", "D");
            // The loop header still moves to the next record, and a skipped one counts towards the
            // limit.
            continue;
        }
        e.Created = YMDToDate(date);
        out.push_back(e);
    }
    ds->First();
    return out;
}

std::string TSchemeStore::Insert(const std::string& Name, const std::string& Text, int Page, bool Replace, TDateTime Today) {
    const std::string stored = converter_ ? converter_->RevertByDataMode(OleVariant(Text)).AsString() : Text;
    // The server reads this row by position; unlike in Key, the date stands between user and
    // program.
    OleVariant row = OleVariant::ArrayOf({OleVariant(StoredName(Name)), OleVariant(user_),
                                          OleVariant(DateToStrByKind(1, "", Today)), OleVariant(program_),
                                          OleVariant(stored), OleVariant(Page), OleVariant(Replace)});
    OleVariant wide;
    VariantCodePageToWide(row, 936, wide);
    const OleVariant answer = Call("InsertConTable", {wide});
    // No answer becomes an empty string and anything else is handed back as text, so the caller
    // has to look at the result. The local data set is untouched until the next Load.
    return answer.IsEmpty() || answer.IsNull() ? std::string() : answer.AsString();
}

std::string TSchemeStore::Delete(const std::string& Name) {
    const OleVariant answer = Call("DeleteConTable", {Key(Name, true)});
    return answer.IsEmpty() || answer.IsNull() ? std::string() : answer.AsString();
}

std::string TSchemeStore::Rename(const std::string& OldName, const std::string& NewName) {
    // Both keys take the same form, so the old and the new name reach the server encoded alike.
    const bool wide = !BuildFeatures().SchemeRenameKeysAsGiven;
    const OleVariant answer = Call("ChangeConName", {Key(OldName, wide), Key(NewName, wide)});
    return answer.IsEmpty() || answer.IsNull() ? std::string() : answer.AsString();
}

bool TSchemeStore::Find(const std::string& Name) const {
    TClientDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return false;
    // A hit also moves the cursor to the record, which RenameLocal relies on.
    return ds->Locate("NCONDITION;CREATOR;PROGRAMME",
                      OleVariant::ArrayOf({OleVariant(StoredName(Name)), OleVariant(user_), OleVariant(program_)}));
}

void TSchemeStore::RenameLocal(const std::string& OldName, const std::string& NewName) {
    TClientDataSet* ds = DataSet();
    // Find is false for a missing or closed data set too, so ds is not null past this line. Only
    // the local copy changes here; the server is told by Rename.
    if (!Find(OldName)) return;
    ds->Edit();
    ds->FieldByName("NCONDITION")->SetAsString(StoredName(NewName));
    ds->Post();
}
