// The library's one export, GetController, and the class variable naming the controller class it
// makes. Everything else in the library is hidden (core/DLLExports.map); exceptions that reach the
// host derive from Exception of platform/rtl, which the host links too and catches by that type.
#pragma once
#include "core/DLLBaseCtrller.h"

// A class reference: makes a new controller of the concrete class.
using TDLLControllerClass = TDLLBaseController* (*)();

// Set once by the controller unit's initialisation (TDLLMTCtrller); read by GetController.
extern TDLLControllerClass DLLControllerClass;

// A new controller for every call; the library keeps no reference to it, the host frees it.
// Raises Exception "QWK DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible" when unset.
extern "C" __attribute__((visibility("default"))) TDLLBaseController* GetController();
