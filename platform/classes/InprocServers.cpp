// The in-process server registrations kept in the registry stand-in, and the class resolver over them that
// loads a registered server library on demand. Leans on Registry.h and platform/variant/ComServer.h.
#include "platform/classes/InprocServers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/classes/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/variant/ComServer.h"

bool IsValidProgId(const std::string& progId) {
    if (progId.empty() || progId.size() > 39 || !std::isalpha(static_cast<unsigned char>(progId[0]))) return false;
    for (char c : progId)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') return false;
    return true;
}

void RegisterInprocServer(const std::string& progId, const std::string& path) {
    if (!IsValidProgId(progId)) throw EOleError("Invalid class string");
    CheckComServerFile(path);  // a path that could never be loaded is refused now, not at the first use
    TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    reg.OpenKey(progId, true);
    reg.WriteString(kInprocServerValue, path);
}

bool UnregisterInprocServer(const std::string& progId) {
    if (!IsValidProgId(progId)) return false;
    TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    if (!reg.OpenKey(progId, false)) return false;
    return reg.DeleteValue(kInprocServerValue);
}

std::string InprocServerPath(const std::string& progId) {
    if (!IsValidProgId(progId)) return {};
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_CLASSES_ROOT);
        if (!reg.OpenKeyReadOnly(progId)) return {};
        return reg.ReadString(kInprocServerValue);
    } catch (const ERegistryException& e) {
        throw EOleError("Cannot read the registration of " + progId + ": " + e.Message());
    }
}

namespace {

// A registration anyone else could have written names code this process would run.
void CheckRegistrationFile(const std::string& progId) {
    std::string file = RegistryFilePath();
    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0) return;  // no file: the registration came from a test hive
    bool unsafe = (st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_uid != 0 && st.st_uid != geteuid());
    // Whoever may write any folder above it may put another file (or folder) in its place.
    char resolved[PATH_MAX];
    unsafe = unsafe || !realpath(file.c_str(), resolved) || !UntrustedFolderAbove(resolved).empty();
    if (unsafe)
        throw EOleError("The class registrations in " + file + " can be changed by other users; " + progId +
                        " is not loaded");
}

}  // namespace

TComFactory ResolveInprocServer(const std::string& progId) {
    std::string path = InprocServerPath(progId);
    if (path.empty()) return {};
    CheckRegistrationFile(progId);
    return [progId, path]() -> IDispatchPtr {
        IDispatchPtr object = LoadComServerLibrary(path)->CreateObject(progId);
        if (!object) throw EOleError("Class not registered: " + progId + " (" + path + " does not serve it)");
        return object;
    };
}

// The platform_classes target links every program with --undefined=QwInprocServersLinked, so this unit, and
// the resolver it installs, is part of every image that uses the class library, the module included.
extern "C" void QwInprocServersLinked() {}

namespace {
const bool resolverInstalled = (SetComClassResolver(ResolveInprocServer), true);
}  // namespace
