// Loading in-process server libraries: the ownership and rights checks that come before any code of the
// file runs, dlopen with local binding, and the process-wide table of loaded servers.
#include "platform/variant/ComServer.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/rtl/Exceptions.h"

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
    throw EOleError("Cannot load the in-process server " + path + ": " + reason);
}

bool TrustedOwner(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

// Why the folder is not to be trusted, or "".
std::string FolderDistrust(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return "folder " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (!TrustedOwner(st)) return "folder " + folder + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) return "folder " + folder + " is writable by group or others";
    return "";
}

struct TDlCloser {
    void operator()(void* handle) const {
        if (handle) dlclose(handle);
    }
};
using TDlHandle = std::unique_ptr<void, TDlCloser>;

std::string DlError() {
    const char* why = dlerror();
    return why ? why : "unknown error";
}

}  // namespace

std::string CheckComServerFile(const std::string& path) {
    if (path.empty()) Refuse("\"\"", "no library named");
    if (path.find('\0') != std::string::npos) Refuse(path.c_str(), "the name holds a NUL character");
    // A bare name or relative path would be resolved against a search path or the current folder,
    // either of which someone else may control.
    if (path[0] != '/') Refuse(path, "not an absolute path");
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        if (errno == ENOENT || errno == ENOTDIR) Refuse(path, "no such file");
        Refuse(path, std::strerror(errno));
    }
    std::string canonical = resolved;
    struct stat st {};
    if (stat(canonical.c_str(), &st) != 0) Refuse(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) Refuse(path, "not a regular file");
    if (!TrustedOwner(st)) Refuse(path, "the file belongs to another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH)) Refuse(path, "the file is writable by group or others");
    if (std::string why = UntrustedFolderAbove(canonical); !why.empty()) Refuse(path, why);
    return canonical;
}

std::string UntrustedFolderAbove(const std::string& canonicalPath) {
    // Whoever may write a folder above the file may put another file (or folder) in its place.
    for (size_t slash = canonicalPath.rfind('/'); slash != std::string::npos && slash > 0;
         slash = canonicalPath.rfind('/', slash - 1))
        if (std::string why = FolderDistrust(canonicalPath.substr(0, slash)); !why.empty()) return why;
    return FolderDistrust("/");
}

TComServerLibrary::TComServerLibrary(const std::string& path) : path_(CheckComServerFile(path)) {
    // Local binding: the server keeps its own copy of the platform code and never lends it to others.
    TDlHandle handle(dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) Refuse(path, DlError());
    auto abi = reinterpret_cast<TComServerAbiEntry>(dlsym(handle.get(), kComServerAbiEntry));
    auto create = reinterpret_cast<TComCreateObjectEntry>(dlsym(handle.get(), kComCreateObjectEntry));
    if (!abi || !create) Refuse(path, "not an in-process server (it lacks QwComServerAbi or QwComCreateObject)");
    const char* tag = abi();
    if (!tag || ComServerAbiTag() != tag)
        Refuse(path, "built for another layout (" + std::string(tag ? tag : "none") + ", this program has " +
                         ComServerAbiTag() + ")");
    handle_ = handle.release();
    create_ = create;
}

TComServerLibrary::~TComServerLibrary() {
    if (handle_) dlclose(handle_);
}

IDispatchPtr TComServerLibrary::CreateObject(const std::string& progId) const {
    IDispatchPtr object;
    if (!create_(progId.c_str(), &object)) return nullptr;
    return object;
}

std::shared_ptr<const TComServerLibrary> LoadComServerLibrary(const std::string& path) {
    // Never destroyed: an object of a server may be released by another static's destructor at exit,
    // and its code has to be there then.
    static std::mutex& lock = *new std::mutex;
    static auto& loaded = *new std::map<std::string, std::shared_ptr<const TComServerLibrary>>;
    std::string canonical = CheckComServerFile(path);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto it = loaded.find(canonical); it != loaded.end()) return it->second;
    }
    // Loaded outside the lock: the library's initialisers may create classes of their own. If two threads
    // race, both handles name the same mapped library, and the loser's is closed again.
    auto library = std::make_shared<const TComServerLibrary>(canonical);
    std::lock_guard<std::mutex> guard(lock);
    auto [it, inserted] = loaded.emplace(canonical, std::move(library));
    return it->second;
}
