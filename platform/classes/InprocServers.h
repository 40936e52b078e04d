// The registration store of in-process automation servers, standing in for system-wide COM class
// registration: HKEY_CLASSES_ROOT\<ProgID> holds InprocServer32 = the server library's absolute path, in the
// registry stand-in (Registry.h). CreateOleObject asks this store for a ProgID no factory of its image serves.
#pragma once
#include <string>

#include "platform/variant/Automation.h"

// File form:
//   [HKEY_CLASSES_ROOT\DEZID01I.Class1]
//   InprocServer32=/opt/velmora/Bin/DEZID01I.so
inline constexpr const char* kInprocServerValue = "InprocServer32";

// A ProgID as COM accepts one: a letter, then letters, digits and periods, at most 39 characters.
// (So no ProgID can name another key of the registry.)
bool IsValidProgId(const std::string& progId);

// Writes the registration into the registry file (or the test override). Raises EOleError "Invalid class
// string" for a ProgID that is not valid, and EOleError with the reason for a path that could not be loaded
// (CheckComServerFile); ERegistryException when the file cannot be written.
void RegisterInprocServer(const std::string& progId, const std::string& path);
// False when the ProgID had no registration.
bool UnregisterInprocServer(const std::string& progId);
// The registered path; "" when the ProgID is not registered (or not valid). EOleError when the registration
// cannot be read.
std::string InprocServerPath(const std::string& progId);

// The class resolver CreateOleObject uses (installed when this unit is linked, which every program that
// links platform_classes does): an empty factory for an unregistered ProgID, else one that loads the library
// (LoadComServerLibrary) and asks it for the object.
TComFactory ResolveInprocServer(const std::string& progId);
