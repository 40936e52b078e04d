// The attachment store of the server: the files a client attaches to one record of a program, kept
// in the ATTACH table (content base64 in its Content column), always of the session's company. The
// client object "AnnexoC.Class1" reaches it through the session's named methods AttachList,
// AttachAdd, AttachGet and AttachRemove; every value is a bound parameter, never SQL text.
#pragma once
#include <string>
#include <vector>

#include "appserver/Database.h"
#include "appserver/Providers.h"
#include "platform/variant/OleVariant.h"

// Largest file the store takes, and attachments kept per record.
inline constexpr size_t kMaxAttachmentBytes = 4u << 20;
inline constexpr int kMaxAttachmentsPerRecord = 100;

// Base64 of the content as it crosses the wire; decoding raises EAppServerError on a bad text or one
// whose content would exceed Limit bytes.
std::string AttachmentEncode(const std::string& bytes);
std::string AttachmentDecode(const std::string& text, size_t Limit);

// The bare file name of Name: the part after the last "/" or "\", without control characters; empty
// for "", "." and "..".
std::string AttachmentFileName(const std::string& Name);

// [program, key values] -> rows [DocID, FileName, size in bytes (from the base64 length, rounded up to 3), AddDate, UserID] in DocID order.
OleVariant AttachList(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params);
// [program, key values, key fields, file name, base64 content] -> the new DocID.
OleVariant AttachAdd(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params);
// [DocID] -> [file name, base64 content]; raises for an attachment the company does not have.
OleVariant AttachGet(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params);
// [DocID] -> True when it was removed.
OleVariant AttachRemove(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params);
