// The transaction server's confirm and unconfirm of a document ("Tranzor.TxnManager"): the request the
// header/body screens send through the client object "TranzorC.Class1", checked against the session's
// identity and rights, and booked as one update of the document's status with FLAG as the lock.
// Table, keys and status columns are the transaction program's own settings (ADMMC), never the client's.
#pragma once
#include <string>

#include "appserver/Database.h"
#include "appserver/Providers.h"
#include "platform/variant/OleVariant.h"

// The one transaction class this server books for.
inline constexpr const char* kTxnManagerClass = "Tranzor.TxnManager";

// Program settings the transaction server reads besides M11_TABLE/M11_KEY (and D11_TABLE/D11_KEY).
inline constexpr const char* kTxnConfirmFieldSetting = "TXN_CONFIRM_FIELD";
inline constexpr const char* kTxnDateFieldSetting = "TXN_DATE_FIELD";
inline constexpr const char* kTxnBodyConfirmFieldSetting = "TXN_BODY_CONFIRM_FIELD";

// Failures the answer's ErrorCode names.
enum TTxnError : int {
    teRequest = 1,      // the request is not one this server reads
    teIdentity = 2,     // user or company other than the session's
    teProgram = 3,      // the transaction class or program is unknown or has no confirmation settings
    teRight = 4,        // the user may not confirm (or unconfirm) this document
    teNotFound = 5,     // no such document of the session's company
    teChanged = 6,      // FLAG differs: someone changed the document since it was read
    teStatus = 7,       // the status does not allow the action
    teDate = 8,         // the confirmation date is no date
};

// What DoIt2 reads afterwards: on success ReturnSeq; on failure ErrorCode, ResultDesc ([kind, message
// code, arguments]) and ErrorDescript.
struct TTxnAnswer {
    bool ok = false;
    std::string returnSeq;
    int errorCode = 0;
    OleVariant resultDesc;
    std::string errorDescript;
    // [ok, ReturnSeq, ErrorCode, ResultDesc, ErrorDescript]
    OleVariant ToVariant() const;
};

// Books the request (bounds 0..9, its detail array 0..n+6 as the screens build it) for the session.
// Never raises for a refused request: every refusal is an answer. Store failures raise.
TTxnAnswer TxnDoIt2(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params, const OleVariant& target);
// The same request checked only, nothing written; a check also takes action "" (void, undo void), for
// which the document must exist for the session's company with FLAG as sent.
TTxnAnswer TxnDoCheck(TSqlDatabase& db, const TSessionIdentity& who, const OleVariant& params, const OleVariant& target);
