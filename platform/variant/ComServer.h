// In-process automation servers: the entry points a server library exports, and the loader that maps
// one by absolute path (dlopen) once nobody but its owner can have changed it. Leans on Automation.h
// for the dispatch objects that cross the library boundary.
#pragma once
#include <memory>
#include <string>

#include "platform/variant/Automation.h"

// Dispatch objects, variants and exceptions cross the boundary as C++ objects, so a server must be built
// by the same compiler from the same sources as its callers. The tag says what it was built with; a
// library whose tag differs from the caller's is refused instead of being called.
inline std::string ComServerAbiTag() {
    return std::string("QWCOM/1 g++ ") + __VERSION__ + " abi" + std::to_string(_GLIBCXX_USE_CXX11_ABI) + " variant" +
           std::to_string(sizeof(OleVariant)) + " string" + std::to_string(sizeof(std::string)) + " dispatch" +
           std::to_string(sizeof(IDispatchPtr));
}

// The entry points, looked up by these names:
//   const char* QwComServerAbi();        the library's ComServerAbiTag()
//   int QwComCreateObject(const char* progId, IDispatchPtr* object);
//       1 with *object set, 0 when the library serves no such class. Exceptions of the server
//       (Exception and its descendants, EAbort) pass to the caller.
// An object made by the server is destroyed through its virtual destructor, i.e. by the server's code.
inline constexpr const char* kComServerAbiEntry = "QwComServerAbi";
inline constexpr const char* kComCreateObjectEntry = "QwComCreateObject";
using TComServerAbiEntry = const char* (*)();
using TComCreateObjectEntry = int (*)(const char* progId, IDispatchPtr* object);

// In a server library: QW_COM_SERVER(MakeObject), MakeObject being IDispatchPtr(const std::string& progId)
// that answers nullptr for a ProgID it does not serve. Exports the two entry points (also when the library
// is built with hidden visibility).
#define QW_COM_SERVER(makeObject)                                                                         \
    extern "C" __attribute__((visibility("default"))) const char* QwComServerAbi() {                    \
        static const std::string tag = ComServerAbiTag();                                                \
        return tag.c_str();                                                                              \
    }                                                                                                    \
    extern "C" __attribute__((visibility("default"))) int QwComCreateObject(const char* progId,         \
                                                                           IDispatchPtr* object) {      \
        if (!progId || !object) return 0;                                                                \
        *object = makeObject(std::string(progId));                                                       \
        return *object ? 1 : 0;                                                                          \
    }

// Canonical path of a server library that may be loaded, else EOleError with the reason. The path must be
// absolute (no search path, no bare name); the file a regular file owned by the user or root and writable
// by nobody else; every folder above it owned by the user or root and writable by nobody else, unless it
// has the sticky bit (which keeps others from replacing a file they do not own, as in /tmp).
std::string CheckComServerFile(const std::string& path);
// The first folder above the canonical path that is not to be trusted by those rules, with the reason;
// "" when every folder up to "/" is.
std::string UntrustedFolderAbove(const std::string& canonicalPath);

// A loaded server library. Refuses (EOleError naming the path) a file CheckComServerFile refuses, one that
// cannot be loaded, one without the entry points and one built for another layout.
class TComServerLibrary {
public:
    explicit TComServerLibrary(const std::string& path);
    ~TComServerLibrary();
    TComServerLibrary(const TComServerLibrary&) = delete;
    TComServerLibrary& operator=(const TComServerLibrary&) = delete;

    const std::string& Path() const { return path_; }  // canonical
    // nullptr when the library does not serve that ProgID; the server's exceptions pass.
    IDispatchPtr CreateObject(const std::string& progId) const;

private:
    std::string path_;
    void* handle_ = nullptr;
    TComCreateObjectEntry create_ = nullptr;
};

// The server library at that path, loaded on first use and then kept loaded for the life of the process:
// objects it made may be held until the very end, and their code must stay mapped.
std::shared_ptr<const TComServerLibrary> LoadComServerLibrary(const std::string& path);
