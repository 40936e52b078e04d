// A server library that says it was built for another layout, so it must be refused before any call.
#include "platform/variant/ComServer.h"

extern "C" __attribute__((visibility("default"))) const char* QwComServerAbi() { return "QWCOM/0 other"; }
extern "C" __attribute__((visibility("default"))) int QwComCreateObject(const char*, IDispatchPtr*) { return 0; }
