// What the host's validator and counter services need of the server: validator checks and queries,
// the next document number, system parameters, user settings and the SQL-carrying counter actions
// "SimpleSQL" (read-only) and "TransactionSQL". Their statements are compiled by the server's own
// grammar (ConditionCompiler.h) with every literal bound, limited to the session's company, run under
// an SQLite authorizer and bounded in value length, memory and time. All of it is scoped to the
// session's own identity.
#pragma once
#include <string>

#include "appserver/ConditionCompiler.h"
#include "appserver/Database.h"
#include "appserver/Providers.h"

class THostServices {
public:
    THostServices(TSqlDatabase& db, const TSessionIdentity& who) : db_(db), who_(who) {}

    // Validator: true when found; `result` receives the check's answer array. An unknown check raises.
    bool CheckValue(const std::string& table, const std::string& kind, const std::string& database,
                    const OleVariant& keys, OleVariant& result);
    bool QueryData(const std::string& table, const std::string& kind, const std::string& database,
                   const OleVariant& keys, OleVariant& result);
    // Next number of the last key field among rows matching the other key values, zero-padded.
    bool QueryMaxSeq(const std::string& table, const std::string& keyFields, const OleVariant& keyValues,
                     const std::string& date, const std::string& program, const std::string& database, std::string& seq);
    // System parameters of the session's company: a 2-dimensional array [0..1, 0..n-1] of names and values.
    OleVariant GetSysInfo(const std::string& company);
    // Named counter actions with their context [company, database].
    OleVariant Counter(const std::string& name, const OleVariant& params, const OleVariant& context);

    OleVariant SimpleSql(const OleVariant& params);
    OleVariant TransactionSql(const OleVariant& params);
    OleVariant GetUserDefine(const OleVariant& params);
    OleVariant SetUserDefine(const OleVariant& params);
    // The sign-off history of a document of the session's program: [user, workflow form, key condition,
    // code page] -> the workflow server's XML answer (RetVal/ApproveInfo with RetInfo and PassNoInfoList).
    OleVariant GetOVApprove(const OleVariant& params);
    // [formula, '', database, flag, [source values]]: the formula's value as [[value]].
    OleVariant QueryUdfData(const OleVariant& params);
    // The workflow job queue: [J] (12 elements, or 14 with the images and their sizes) -> 0 queued
    // (OVJOBQUE and OVJOB in one transaction), 1 refused, 2 the document is queued already.
    OleVariant InsertOvJob(const OleVariant& params);

private:
    void CheckDatabase(const std::string& database) const;
    void CheckCompany(const std::string& company) const;
    void CheckUser(const std::string& user) const;
    TStatementScope Scope() const;
    // The document type whose sign rule applies: the type's own row of ADMMQ, else "****".
    std::string SignRuleType(const std::string& program, const std::string& type) const;

    TSqlDatabase& db_;
    const TSessionIdentity& who_;
};

// A job's images: at most this many bytes in all, in at most this many files.
inline constexpr size_t kMaxJobImageBytes = 2u << 20;
inline constexpr size_t kMaxJobImageFiles = 100;
// Whether `sizes` (byte counts joined by ";", "" for none) describes `bytes` bytes within those limits.
bool JobImageSizesFit(const std::string& sizes, size_t bytes);

// Raises unless ADMMB has the program (upper case): the stores keep nothing under a program the
// server does not know.
void RequireKnownProgram(TSqlDatabase& db, const std::string& program);

// Raises unless every text in the value (at any depth of its arrays) is valid UTF-8: a length bound
// counts characters, and invalid bytes would count as none.
void RequireUtf8Texts(const OleVariant& v);

// Elements of a one-dimensional variant array (Unassigned/Null give none; a scalar gives itself).
std::vector<OleVariant> ArrayElements(const OleVariant& v);
