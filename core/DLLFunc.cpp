// The export GetController.
#include "core/DLLFunc.h"

#include "platform/rtl/Exceptions.h"

// Null is a constant initialiser, set before any unit's dynamic initialisers, so it cannot wipe
// out an earlier registration.
TDLLControllerClass DLLControllerClass = nullptr;

extern "C" TDLLBaseController* GetController() {
    if (!DLLControllerClass) throw Exception("QWK DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible");
    return DLLControllerClass();
}
