// The server's attachment store over ATTACH (see Attachments.h).
#include "appserver/Attachments.h"

#include <mutex>
#include <optional>

#include "appserver/HostServices.h"
#include "appserver/Rights.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Rtl.h"

namespace {

// Stores files as base64 text in ATTACH and lists, adds, fetches and removes them within the
// session's company. Each request arrives as one array of arguments, which the small readers at
// the top check before the database's lock is taken. Adding and removing also weigh the user's
// rights, where possible against the owner of the record the file hangs on, found through the
// program's settings. Their checks and the write share one transaction under that lock, so what
// was checked still holds when the row changes.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Column sizes of ATTACH (Schema.cpp): longer values are refused rather than cut.
constexpr size_t kMaxProgram = 20, kMaxKeyText = 255, kMaxFileName = 255;

// A missing, empty, null or array argument reads as "", so the readers built on this need just one
// test for absence.
std::string Text(const std::vector<OleVariant>& p, size_t i) {
    if (i >= p.size()) return {};
    const OleVariant& v = p[i].Deref();
    return v.IsEmpty() || v.IsNull() || v.IsArray() ? std::string() : v.AsString();
}

std::string Program(const std::vector<OleVariant>& p) {
    // Upper-cased because the Parent column is compared exactly. AttachCheckRemoval upper-cases
    // the stored value in the same way before it asks for rights.
    std::string program = UpperCase(Trim(Text(p, 0)));
    if (program.empty() || program.size() > kMaxProgram) throw EAppServerError("invalid attachment program");
    return program;
}

std::string KeyText(const std::vector<OleVariant>& p, size_t i) {
    // Not trimmed, unlike the program and the id: the key is stored and compared exactly as sent,
    // so blanks in it count.
    std::string key = Text(p, i);
    if (key.empty() || key.size() > kMaxKeyText) throw EAppServerError("invalid attachment key values");
    return key;
}

std::string DocId(const std::vector<OleVariant>& p) {
    std::string id = Trim(Text(p, 0));
    if (id.empty() || id.size() > 40) throw EAppServerError("invalid attachment id");
    return id;
}

// The content as sent: a base64 text; anything else (an array, a number) is no file.
std::string Content(const std::vector<OleVariant>& p, size_t i) {
    const OleVariant& v = i < p.size() ? p[i].Deref() : OleVariant();
    if (!v.IsText()) throw EAppServerError("attachment content must be the file as a base64 text");
    return v.AsString();
}

// Works out the file size without decoding: each four characters stand for three bytes, less one
// per trailing "=". "QUI=" gives 3 - 1 = 2. It relies on text that AttachmentDecode has accepted.
size_t DecodedSize(const std::string& text) {
    size_t n = text.size() / 4 * 3;
    if (!text.empty() && text.back() == '=') --n;
    if (text.size() > 1 && text[text.size() - 2] == '=') --n;
    return n;
}

TUserRights RightsNow(TSqlDatabase& db, const TSessionIdentity& who, const std::string& program) {
    // Rights are read from the database for each check and not kept in the session, so a changed
    // right counts from the next request.
    const TStoredRights stored = ReadStoredRights(db, who.company, who.user, program);
    return TUserRights::Parse(stored.powerData, stored.groupList);
}

std::string UserGroup(TSqlDatabase& db, const std::string& company, const std::string& user) {
    TSqlStatement st(db, "SELECT MA003 FROM QWKMA WHERE MA004 = ? AND MA001 = ?");
    st.BindAll({company, user});
    return st.Step() ? st.ColumnText(0) : std::string();
}

std::string ProgramSetting(TSqlDatabase& db, const std::string& program, const char* name) {
    TSqlStatement st(db, "SELECT MC003 FROM ADMMC WHERE MC001 = ? AND MC002 = ?");
    st.BindAll({program, name});
    return st.Step() ? st.ColumnText(0) : std::string();
}

// Always returns at least one part: "" gives one empty string, and "A||" split at "||" gives "A"
// and "". RecordOwner counts on this when it compares the number of fields and values.
std::vector<std::string> Split(const std::string& s, const std::string& separator) {
    std::vector<std::string> out;
    for (size_t b = 0;;) {
        const size_t e = s.find(separator, b);
        out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) return out;
        b = e + separator.size();
    }
}

struct TRecordOwner {
    std::string creator, group;
};

// CREATOR and USR_GROUP of the program's head row that the key text ("||" between the values of
// M11_KEY's fields) names; none when the program's settings name no such table or the row is not there.
std::optional<TRecordOwner> RecordOwner(TSqlDatabase& db, const TSessionIdentity& who, const std::string& program,
                                        const std::string& keyText) {
    const TTableDef* table = FindTableDef(ProgramSetting(db, program, "M11_TABLE"));
    // Without both owner columns the table cannot say whose record it is, and the callers fall
    // back on their own rule for a record without an owner.
    if (!table || !table->Find("CREATOR") || !table->Find("USR_GROUP")) return std::nullopt;
    std::vector<std::string> fields;
    for (std::string f : Split(ProgramSetting(db, program, "M11_KEY"), ",")) {
        f = Trim(f);
        // Reduces an entry to the bare column name by dropping what follows the first blank and
        // what precedes the last dot: " M.TA001 DESC" becomes "TA001". An empty setting yields one
        // empty field, which the table lookup below then turns away.
        if (size_t blank = f.find(' '); blank != std::string::npos) f = f.substr(0, blank);
        if (size_t dot = f.rfind('.'); dot != std::string::npos) f = f.substr(dot + 1);
        if (!table->Find(f)) return std::nullopt;
        // The name is taken from the table definition, not from the setting, so only known columns
        // get into the SQL text.
        fields.push_back(table->Find(f)->name);
    }
    const std::vector<std::string> values = Split(keyText, "||");
    // Each key field needs its value: with two fields, "A||7" fits but "A" names no record. A
    // value that itself contains "||" also breaks the count.
    if (fields.empty() || fields.size() != values.size()) return std::nullopt;
    std::string sql = "SELECT \"CREATOR\", \"USR_GROUP\" FROM " + QuoteIdent(table->name) + " WHERE ";
    std::vector<OleVariant> params;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Column names cannot be bound and are therefore quoted into the text, while the values
        // from the client go in as parameters. Two fields give `"TA001" = ? AND "TA002" = ?`, with
        // params in the same order.
        sql += (i ? " AND " : "") + QuoteIdent(fields[i]) + " = ?";
        params.emplace_back(values[i]);
    }
    if (table->Find("COMPANY")) {
        // Key values may repeat between companies, so a table with this column is narrowed to the
        // session's company. The parameter is added last, to match its place in the SQL.
        sql += " AND \"COMPANY\" = ?";
        params.emplace_back(who.company);
    }
    TSqlStatement st(db, sql);
    st.BindAll(params);
    if (!st.Step()) return std::nullopt;
    return TRecordOwner{st.ColumnText(0), st.ColumnText(1)};
}

// Whether the session may remove an attachment of `uploader` from the record the key text names.
bool MayRemove(TSqlDatabase& db, const TSessionIdentity& who, const std::string& program, const std::string& keyText,
               const std::string& uploader) {
    const TUserRights rights = RightsNow(db, who, program);
    // When the record is found, removing one of its files counts as changing the record, so the
    // right to modify it decides and the uploader plays no part.
    if (std::optional<TRecordOwner> owner = RecordOwner(db, who, program, keyText))
        return rights.CanModify(owner->creator, owner->group, who.user);
    // With no record to judge by, the uploader is treated as the owner, together with the group
    // that user has now, and the right to delete decides.
    return rights.CanDelete(uploader, UserGroup(db, who.company, uploader), who.user);
}

// Raises when one more file of `bytes` would pass a total of the user's or the company's.
void CheckTotals(TSqlDatabase& db, const TSessionIdentity& who, size_t bytes) {
    // Pairs each query with its parameters and its limits, so the user's and the company's totals
    // go through the same checks below.
    struct Total {
        const char* whose;
        std::string sql;
        std::vector<OleVariant> params;
        int64_t files, bytes;
    } totals[] = {
        {"user", "SELECT COUNT(*), COALESCE(SUM(FileSize), 0) FROM ATTACH WHERE CompanyID = ? AND UserID = ?",
         {who.company, who.user}, kMaxAttachmentsPerUser, kMaxAttachmentBytesPerUser},
        {"company", "SELECT COUNT(*), COALESCE(SUM(FileSize), 0) FROM ATTACH WHERE CompanyID = ?", {who.company},
         kMaxAttachmentsPerCompany, kMaxAttachmentBytesPerCompany},
    };
    for (const Total& t : totals) {
        TSqlStatement st(db, t.sql);
        st.BindAll(t.params);
        // An aggregate without GROUP BY gives exactly one row even when nothing matches, and
        // COALESCE turns the null sum of that case into 0.
        st.Step();
        // The count uses >= because the new file is not in it yet, while the byte test below adds
        // the new size first. A total that lands exactly on the byte limit is still accepted.
        if (st.ColumnInt64(0) >= t.files)
            throw EAppServerError("no more than " + IntToStr(t.files) + " attachments per " + t.whose);
        if (st.ColumnInt64(1) + static_cast<int64_t>(bytes) > t.bytes)
            throw EAppServerError("the attachments of a " + std::string(t.whose) + " may not pass " + IntToStr(t.bytes) + " bytes");
    }
}

// The inverse of kAlphabet, so the two must change together. The padding sign "=" gives -1 as
// well; AttachmentDecode handles it before asking here.
int Decoded(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string AttachmentEncode(const std::string& bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Packs up to three bytes into 24 bits, with zeros for those missing at the end. "AB"
        // makes 0x414200, whose six-bit parts 16, 20 and 8 give "QUI", and the missing third byte
        // gives "=". The casts stop bytes above 127 from spreading their sign over the other bits.
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                           (i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// Strict on purpose: line breaks, blanks and a missing "=" are refused, as the length must be a
// multiple of four and each character must belong to the alphabet. Empty text decodes to an empty
// file.
std::string AttachmentDecode(const std::string& text, size_t Limit) {
    if (text.size() % 4 != 0) throw EAppServerError("attachment content is not base64");
    // Refuses oversized text before any memory is reserved. Padding can take off up to two bytes,
    // hence the + 2: with a limit of 4, eight characters estimate 6 bytes and go on, since
    // "QUJDRA==" really holds 4. The exact test follows at the end.
    if (text.size() / 4 * 3 > Limit + 2) throw EAppServerError("attachment larger than " + IntToStr(static_cast<int>(Limit)) + " bytes");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last two places of the last group; anywhere else "="
            // falls through to Decoded and is refused.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // Once a "=" was seen nothing but another may follow, so "QU=I" is refused.
            if (pad || (v[k] = Decoded(c)) < 0) throw EAppServerError("attachment content is not base64");
        }
        const unsigned n = static_cast<unsigned>(v[0]) << 18 | static_cast<unsigned>(v[1]) << 12 |
                           static_cast<unsigned>(v[2]) << 6 | static_cast<unsigned>(v[3]);
        out += static_cast<char>(n >> 16 & 255);
        // One "=" means the group holds two bytes and two mean one, so the filler zeros are not
        // written out as data.
        if (pad < 2) out += static_cast<char>(n >> 8 & 255);
        if (pad < 1) out += static_cast<char>(n & 255);
    }
    // Catches what the estimate let through: with a limit of 4, "QUJDREVG" passes the first test
    // but decodes to 6 bytes.
    if (out.size() > Limit) throw EAppServerError("attachment larger than " + IntToStr(static_cast<int>(Limit)) + " bytes");
    return out;
}

// Keeps the last path component, whichever slash the client's system uses: "C:\docs\a.txt" gives
// "a.txt". A name ending in a slash gives "", which AttachAdd refuses.
std::string AttachmentFileName(const std::string& Name) {
    const size_t slash = Name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? Name : Name.substr(slash + 1);
    std::string out;
    // As unsigned values, bytes above 127 pass the test below, so UTF-8 names survive; as signed
    // ones they would be negative and dropped with the control characters.
    for (unsigned char c : base)
        if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
    out = Trim(out);
    // Tested after the control characters and outer blanks are gone, so that " .. " is caught too.
    if (out == "." || out == "..") return {};
    return out;
}

OleVariant AttachList(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params) {
    const std::vector<OleVariant> p = ArrayElements(params);
    const std::string program = Program(p), key = KeyText(p, 1);
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    // Ids are sorted as numbers first, because as text "10" would come before "9". Only the length
    // of the content is fetched, so a listing does not load the files.
    TSqlStatement st(db, "SELECT DocID, FileName, LENGTH(Content), AddDate, UserID FROM ATTACH "
                         "WHERE CompanyID = ? AND Parent = ? AND KeyValues = ? ORDER BY CAST(DocID AS INTEGER), DocID");
    st.BindAll({who.company, program, key});
    std::vector<OleVariant> rows;
    while (st.Step() && rows.size() < static_cast<size_t>(kMaxAttachmentsPerRecord)) {
        const long long encoded = st.ColumnInt64(2);
        rows.push_back(OleVariant::ArrayOf({OleVariant(st.ColumnText(0)), OleVariant(st.ColumnText(1)),
                                            OleVariant(encoded / 4 * 3), OleVariant(st.ColumnText(3)),
                                            OleVariant(st.ColumnText(4))}));
    }
    return OleVariant::ArrayOf(std::move(rows));
}

// Returns the new id as text. Tests that need only the arguments run before the lock, so a
// malformed request or the decoding of a large file does not hold up other users of the database.
OleVariant AttachAdd(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params) {
    const std::vector<OleVariant> p = ArrayElements(params);
    const std::string program = Program(p), key = KeyText(p, 1), fields = Text(p, 2);
    const std::string name = AttachmentFileName(Text(p, 3));
    if (name.empty() || name.size() > kMaxFileName) throw EAppServerError("invalid attachment file name");
    if (fields.size() > kMaxKeyText) throw EAppServerError("invalid attachment key fields");
    const std::string content = Content(p, 4);
    // The decoded bytes are dropped, since the text itself is stored; the call matters for what it
    // throws. DecodedSize below depends on this check having passed.
    AttachmentDecode(content, kMaxAttachmentBytes);   // refuses what is not base64 or too large
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    RequireKnownProgram(db, program);
    {
        const std::optional<TRecordOwner> owner = RecordOwner(db, who, program, key);
        // Without a record owner the session's own user and group stand in, so the user is judged
        // as if the record were their own.
        if (!RightsNow(db, who, program).CanModify(owner ? owner->creator : who.user, owner ? owner->group : who.userGroup, who.user))
            throw EAppServerError("no right to attach files to this record of " + program);
    }
    // Opened before the totals are counted, so that the counts, the new id and the insert belong
    // to one unit and no other writer's row comes between them.
    TSqlTransaction tx(db);
    CheckTotals(db, who, DecodedSize(content));
    {
        TSqlStatement count(db, "SELECT COUNT(*) FROM ATTACH WHERE CompanyID = ? AND Parent = ? AND KeyValues = ?");
        count.BindAll({who.company, program, key});
        if (count.Step() && count.ColumnInt64(0) >= kMaxAttachmentsPerRecord)
            throw EAppServerError("no more than " + IntToStr(kMaxAttachmentsPerRecord) + " attachments per record");
    }
    // Ids are numbers over all companies: DocID is the table's key.
    std::string id;
    {
        // The cast makes MAX compare numbers: with ids "9" and "10" it finds 10 and the next is
        // 11, where text order would pick "9". An empty table starts at 1.
        TSqlStatement next(db, "SELECT COALESCE(MAX(CAST(DocID AS INTEGER)), 0) + 1 FROM ATTACH");
        next.Step();
        id = IntToStr(static_cast<int>(next.ColumnInt64(0)));
    }
    const TDateTime now = Now();
    TSqlStatement put(db, "INSERT INTO ATTACH (DocID, ProgramID, CompanyID, UserID, KeyValues, KeyFields, Parent, "
                          "FileName, DocName, AddDate, AddTime, Status, Content, FileSize) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The content is kept as base64, as it was sent, while FileSize holds the decoded size that
    // CheckTotals sums up. Program goes into both ProgramID and Parent; Parent is the one that
    // listing and rights checks read.
    put.BindAll({id, program, who.company, who.user, key, fields, program, name, name, FormatDateTime("yyyymmdd", now),
                 FormatDateTime("hh:nn:ss", now), "1", content, OleVariant(static_cast<long long>(DecodedSize(content)))});
    put.Step();
    tx.Commit();
    return OleVariant(id);
}

OleVariant AttachGet(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params) {
    const std::vector<OleVariant> p = ArrayElements(params);
    const std::string id = DocId(p);
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    TSqlStatement st(db, "SELECT FileName, Content FROM ATTACH WHERE CompanyID = ? AND DocID = ?");
    st.BindAll({who.company, id});
    // An id that belongs to another company gives the same error as one that does not exist.
    if (!st.Step()) throw EAppServerError("no attachment " + id);
    return OleVariant::ArrayOf({OleVariant(st.ColumnText(0)), OleVariant(st.ColumnText(1))});
}

OleVariant AttachRemove(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params) {
    const std::vector<OleVariant> p = ArrayElements(params);
    const std::string id = DocId(p);
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    TSqlTransaction tx(db);
    // Uses the same condition as the DELETE below and runs inside the same transaction, so the
    // rows that were judged are the rows that go. An unknown id passes with no rows, and the call
    // then returns false.
    AttachCheckRemoval(db, who, "FROM ATTACH WHERE CompanyID = ? AND DocID = ?", {who.company, id});
    TSqlStatement del(db, "DELETE FROM ATTACH WHERE CompanyID = ? AND DocID = ?");
    del.BindAll({who.company, id});
    del.Step();
    tx.Commit();
    return OleVariant(del.Changes() > 0);
}

// Lets a caller check a whole set of attachments before deleting them. fromWhere becomes part of
// the SQL as it stands, so it must be the caller's own fixed text, with "?" for each value and the
// values in params.
void AttachCheckRemoval(TSqlDatabase& db, const TSessionIdentity& who, const std::string& fromWhere,
                        const std::vector<OleVariant>& params) {
    // AttachRemove already holds this lock when it calls here, which works because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    struct Row {
        std::string id, program, key, uploader;
    };
    // Rows are collected first and judged after the query is finished, because MayRemove runs
    // several queries of its own on the same database.
    std::vector<Row> rows;
    {
        TSqlStatement st(db, "SELECT DocID, Parent, KeyValues, UserID " + fromWhere);
        st.BindAll(params);
        while (st.Step()) {
            // Tested before a row is added, so exactly the maximum still passes and one more
            // raises an error; the set is never cut short silently.
            if (static_cast<int>(rows.size()) >= kMaxAttachmentsPerRemoval)
                throw EAppServerError("no more than " + IntToStr(kMaxAttachmentsPerRemoval) + " attachments are removed at once");
            rows.push_back({st.ColumnText(0), UpperCase(st.ColumnText(1)), st.ColumnText(2), st.ColumnText(3)});
        }
    }
    // The first refused row raises an error, so a removal goes through for all the selected files
    // or for none.
    for (const Row& r : rows)
        if (!MayRemove(db, who, r.program, r.key, r.uploader))
            throw EAppServerError("no right to remove attachment " + r.id + " of " + r.program);
}
