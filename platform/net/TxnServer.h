// Stand-in for the maker's transaction server client, the automation object "TranzorC.Class1" that the
// header/body screens create for each confirm or unconfirm: DoIt2(var Params, Target) books through the
// application server the screen is connected to (its member TxnDoIt2), DoCheck(var Params, Target) only
// checks the same request (TxnDoCheck) before a workflow send, then ReturnSeq, ErrorCode,
// ResultDesc and ErrorDescript tell how it went and CloseCOM lets the server go. The one member of our
// own is the put-only property AppServer: the connected server object it books through.
#pragma once
#include "platform/variant/Automation.h"

inline constexpr const char* kTxnServerProgId = "TranzorC.Class1";
// The application server's member that answers DoIt2.
inline constexpr const char* kTxnServerMember = "TxnDoIt2";
inline constexpr const char* kTxnCheckMember = "TxnDoCheck";

class TTxnServerClient : public TDispatchObject {
public:
    TTxnServerClient();

private:
    bool Call(const char* member, OleVariant& params, const OleVariant& target);

    OleVariant appServer_;
    OleVariant returnSeq_, errorCode_, resultDesc_, errorDescript_;
};

// Registers "TranzorC.Class1" in this image unless a factory for it is there already (a test's fake).
void RegisterTxnServerClass();
