// The attachment store of the server: the files a client attaches to one record of a program, kept
// in the ATTACH table (content base64 in its Content column), always of the session's company. The
// client object "AnnexoC.Class1" reaches it through the session's named methods AttachList,
// AttachAdd, AttachGet and AttachRemove; every value is a bound parameter, never SQL text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "appserver/Database.h"
#include "appserver/Providers.h"
#include "platform/variant/OleVariant.h"

// Largest file the store takes, and attachments kept per record.
inline constexpr size_t kMaxAttachmentBytes = 4u << 20;
inline constexpr int kMaxAttachmentsPerRecord = 100;
// What the store keeps in all, per user and per company: files and their bytes.
inline constexpr int64_t kMaxAttachmentsPerUser = 2000;
inline constexpr int64_t kMaxAttachmentBytesPerUser = int64_t(256) << 20;
inline constexpr int64_t kMaxAttachmentsPerCompany = 20000;
inline constexpr int64_t kMaxAttachmentBytesPerCompany = int64_t(2) << 30;
// Attachments one client statement may remove at once (a record keeps at most 100).
inline constexpr int kMaxAttachmentsPerRemoval = 1000;

// Base64 of the content as it crosses the wire; decoding raises EAppServerError on a bad text or one
// whose content would exceed Limit bytes.
std::string AttachmentEncode(const std::string& bytes);
std::string AttachmentDecode(const std::string& text, size_t Limit);

// The bare file name of Name: the part after the last "/" or "\", without control characters; empty
// for "", "." and "..".
std::string AttachmentFileName(const std::string& Name);

// [program, key values] -> rows [DocID, FileName, size in bytes (from the base64 length, rounded up to 3), AddDate, UserID] in DocID order.
OleVariant AttachList(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params);
// Attachments follow the rights of their record, as the screens judge it (TUserRights, read from QWKMR
// at the call): the record is the row of the program's head table (its M11_TABLE and M11_KEY settings)
// that the key text names, judged by its CREATOR and USR_GROUP. Adding or removing a file changes the
// record, so it needs the right to modify it; a file whose record is not there (gone, or never found)
// counts as a record of whoever added it, and removing it needs the right to delete such a record.

// [program (one ADMMB has), key values, key fields, file name, base64 content as text] -> the new DocID.
OleVariant AttachAdd(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params);
// [DocID] -> [file name, base64 content]; raises for an attachment the company does not have.
OleVariant AttachGet(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params);
// [DocID] -> True when it was removed, False when the company has no such attachment; raises when the
// session may not remove it.
OleVariant AttachRemove(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params);
// Raises unless the session may remove every attachment that `fromWhere` ("FROM "ATTACH" WHERE ...",
// with its parameters) selects; a client's DELETE of ATTACH runs only after this passed.
void AttachCheckRemoval(TSqlDatabase& db, const TSessionIdentity& who, const std::string& fromWhere,
                        const std::vector<OleVariant>& params);
