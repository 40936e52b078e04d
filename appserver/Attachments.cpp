// The server's attachment store over ATTACH (see Attachments.h).
#include "appserver/Attachments.h"

#include <mutex>

#include "appserver/HostServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Rtl.h"

namespace {

constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Column sizes of ATTACH (Schema.cpp): longer values are refused rather than cut.
constexpr size_t kMaxProgram = 20, kMaxKeyText = 255, kMaxFileName = 255;

// A missing element, an empty or null value and an array all read as "", so a parameter list that
// is too short meets the same checks as one with blank values.
std::string Text(const std::vector<OleVariant>& p, size_t i) {
    if (i >= p.size()) return {};
    const OleVariant& v = p[i].Deref();
    return v.IsEmpty() || v.IsNull() || v.IsArray() ? std::string() : v.AsString();
}

// Upper-cased and trimmed here for both AttachList and AttachAdd, so that "orders " and "ORDERS"
// lead to the same attachments.
std::string Program(const std::vector<OleVariant>& p) {
    std::string program = UpperCase(Trim(Text(p, 0)));
    if (program.empty() || program.size() > kMaxProgram) throw EAppServerError("invalid attachment program");
    return program;
}

// Unlike the program, the key is not trimmed: leading and trailing blanks are part of what
// identifies the record.
std::string KeyText(const std::vector<OleVariant>& p, size_t i) {
    std::string key = Text(p, i);
    if (key.empty() || key.size() > kMaxKeyText) throw EAppServerError("invalid attachment key values");
    return key;
}

std::string DocId(const std::vector<OleVariant>& p) {
    std::string id = Trim(Text(p, 0));
    if (id.empty() || id.size() > 40) throw EAppServerError("invalid attachment id");
    return id;
}

// The inverse of kAlphabet: "A" is 0, "a" 26, "0" 52. Everything else gives -1, also "=", which
// the decoder has to handle before it calls this.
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
    // Every begun group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Packs three bytes into 24 bits, with zero for those past the end. The casts keep bytes
        // from 0x80 up from being sign-extended over their neighbours. For "M" (0x4D) n is
        // 0x4D0000, whose upper two groups are 19 and 16, so the result is "TQ==".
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

std::string AttachmentDecode(const std::string& text, size_t Limit) {
    if (text.size() % 4 != 0) throw EAppServerError("attachment content is not base64");
    // A cheap bound before anything is allocated. The two extra bytes allow for padding not yet
    // looked at: with a Limit of 4, eight characters may stand for 4 bytes and have to pass.
    if (text.size() / 4 * 3 > Limit + 2) throw EAppServerError("attachment larger than " + IntToStr(static_cast<int>(Limit)) + " bytes");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only as the third or fourth character of the last group; anywhere
            // else "=" falls through to the check below and is refused.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // Once a "=" was seen no further digit may follow, so "TQ=A" is refused.
            if (pad || (v[k] = Decoded(c)) < 0) throw EAppServerError("attachment content is not base64");
        }
        const unsigned n = static_cast<unsigned>(v[0]) << 18 | static_cast<unsigned>(v[1]) << 12 |
                           static_cast<unsigned>(v[2]) << 6 | static_cast<unsigned>(v[3]);
        out += static_cast<char>(n >> 16 & 255);
        // One "=" leaves two bytes of the group and two leave one, so "TQ==" gives back the single
        // byte "M".
        if (pad < 2) out += static_cast<char>(n >> 8 & 255);
        if (pad < 1) out += static_cast<char>(n & 255);
    }
    // The exact check: with a Limit of 4, eight characters without padding pass the first bound
    // but decode to 6 bytes.
    if (out.size() > Limit) throw EAppServerError("attachment larger than " + IntToStr(static_cast<int>(Limit)) + " bytes");
    return out;
}

std::string AttachmentFileName(const std::string& Name) {
    // Both separators count whatever system the server runs on, so "C:\docs\a.txt" becomes
    // "a.txt".
    const size_t slash = Name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? Name : Name.substr(slash + 1);
    std::string out;
    // Bytes from 0x80 up are kept, so UTF-8 names stay whole.
    for (unsigned char c : base)
        if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
    out = Trim(out);
    // Tested after trimming, so that " .. " is caught as well.
    if (out == "." || out == "..") return {};
    return out;
}

OleVariant AttachList(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params) {
    const std::vector<OleVariant> p = ArrayElements(params);
    const std::string program = Program(p), key = KeyText(p, 1);
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    // DocID is text, so it is cast for sorting; as text "10" would come before "9". The second
    // sort key settles ids of equal numeric value.
    TSqlStatement st(db, "SELECT DocID, FileName, LENGTH(Content), AddDate, UserID FROM ATTACH "
                         "WHERE CompanyID = ? AND Parent = ? AND KeyValues = ? ORDER BY CAST(DocID AS INTEGER), DocID");
    st.BindAll({who.company, program, key});
    std::vector<OleVariant> rows;
    while (st.Step() && rows.size() < static_cast<size_t>(kMaxAttachmentsPerRecord)) {
        // The size comes from the length of the base64 text, so no content is fetched for a list.
        // A file of 4 bytes has 8 characters and shows as 6.
        const long long encoded = st.ColumnInt64(2);
        rows.push_back(OleVariant::ArrayOf({OleVariant(st.ColumnText(0)), OleVariant(st.ColumnText(1)),
                                            OleVariant(encoded / 4 * 3), OleVariant(st.ColumnText(3)),
                                            OleVariant(st.ColumnText(4))}));
    }
    return OleVariant::ArrayOf(std::move(rows));
}

OleVariant AttachAdd(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params) {
    const std::vector<OleVariant> p = ArrayElements(params);
    const std::string program = Program(p), key = KeyText(p, 1), fields = Text(p, 2);
    const std::string name = AttachmentFileName(Text(p, 3));
    if (name.empty() || name.size() > kMaxFileName) throw EAppServerError("invalid attachment file name");
    if (fields.size() > kMaxKeyText) throw EAppServerError("invalid attachment key fields");
    const std::string content = Text(p, 4);
    // Called for its checks alone; the text is stored as it came. It runs before the lock is
    // taken, so decoding a large file does not hold up other users of the database.
    AttachmentDecode(content, kMaxAttachmentBytes);   // refuses what is not base64 or too large
    // Held from the count to the commit: otherwise two additions could both pass the limit or pick
    // the same id.
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    TSqlTransaction tx(db);
    {
        TSqlStatement count(db, "SELECT COUNT(*) FROM ATTACH WHERE CompanyID = ? AND Parent = ? AND KeyValues = ?");
        count.BindAll({who.company, program, key});
        if (count.Step() && count.ColumnInt64(0) >= kMaxAttachmentsPerRecord)
            throw EAppServerError("no more than " + IntToStr(kMaxAttachmentsPerRecord) + " attachments per record");
    }
    // Ids are numbers over all companies: DocID is the table's key.
    std::string id;
    {
        // Takes the maximum as a number, since as text "9" would stay above "10". COALESCE makes
        // the first id of an empty table 1.
        TSqlStatement next(db, "SELECT COALESCE(MAX(CAST(DocID AS INTEGER)), 0) + 1 FROM ATTACH");
        next.Step();
        id = IntToStr(static_cast<int>(next.ColumnInt64(0)));
    }
    const TDateTime now = Now();
    TSqlStatement put(db, "INSERT INTO ATTACH (DocID, ProgramID, CompanyID, UserID, KeyValues, KeyFields, Parent, "
                          "FileName, DocName, AddDate, AddTime, Status, Content) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The values follow the column list by position. Program fills both ProgramID and Parent, and
    // it is Parent that AttachList and the count above search by.
    put.BindAll({id, program, who.company, who.user, key, fields, program, name, name, FormatDateTime("yyyymmdd", now),
                 FormatDateTime("hh:nn:ss", now), "1", content});
    put.Step();
    tx.Commit();
    return OleVariant(id);
}

OleVariant AttachGet(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params) {
    const std::vector<OleVariant> p = ArrayElements(params);
    const std::string id = DocId(p);
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    // The company is part of the search, so another company's id gives the same error as one that
    // does not exist.
    TSqlStatement st(db, "SELECT FileName, Content FROM ATTACH WHERE CompanyID = ? AND DocID = ?");
    st.BindAll({who.company, id});
    if (!st.Step()) throw EAppServerError("no attachment " + id);
    return OleVariant::ArrayOf({OleVariant(st.ColumnText(0)), OleVariant(st.ColumnText(1))});
}

OleVariant AttachRemove(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params) {
    const std::vector<OleVariant> p = ArrayElements(params);
    const std::string id = DocId(p);
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    TSqlStatement del(db, "DELETE FROM ATTACH WHERE CompanyID = ? AND DocID = ?");
    del.BindAll({who.company, id});
    del.Step();
    // An id that is unknown or belongs to another company deletes nothing and gives False, not an
    // error.
    return OleVariant(del.Changes() > 0);
}
