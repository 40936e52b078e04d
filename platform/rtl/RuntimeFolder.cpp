// The user's runtime folder and its private stand-in (see RuntimeFolder.h).
#include "platform/rtl/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The effective user id gives each user a separate default folder under the shared /tmp.
std::string DefaultFolder() { return "/tmp/qw-" + std::to_string(::geteuid()); }

// Why the folder cannot hold this user's sockets; "" when it can.
std::string Unfit(const std::string& folder) {
    struct stat st{};
    // lstat judges the entry itself, so a symbolic link fails the folder test below even when it
    // points to a folder.
    if (::lstat(folder.c_str(), &st) != 0) return "runtime folder " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "runtime folder " + folder + " is not a folder (a symbolic link is not taken)";
    if (st.st_uid != ::geteuid()) return "runtime folder " + folder + " belongs to another user";
    // Any group or other bit disqualifies: 0700 passes, 0750 does not.
    if (st.st_mode & 077) return "runtime folder " + folder + " is open to other users";
    return {};
}

// The home folder, when it is this user's and nobody else may change what is in it.
std::string OwnHome() {
    std::string home;
    // A relative or empty HOME is ignored, and the password database is asked instead.
    if (const char* v = std::getenv("HOME"); v && *v == '/') {
        home = v;
    } else {
        std::vector<char> buffer(16384);
        passwd pw{}, *found = nullptr;
        if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    struct stat st{};
    // Milder than Unfit: stat follows links, and only write access for others is refused, so a
    // home of 0755 passes and 0775 does not.
    if (home.empty() || ::stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 022))
        return {};
    return home;
}

}  // namespace

std::string RuntimeFolderName() {
    // A variable that is set but empty counts as unset.
    if (const char* v = std::getenv("QW_RUNTIME_DIR"); v && *v) return v;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v) return v;
    return DefaultFolder();
}

std::string RuntimeFolder(bool create, std::string& error, std::string* notice) {
    const std::string named = RuntimeFolderName();
    // Only the default folder is ever made here; one named by a variable must exist already.
    // EEXIST is let through because Unfit examines whatever is there.
    if (create && named == DefaultFolder() && ::mkdir(named.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make the runtime folder " + named + ": " + std::strerror(errno);
        return {};
    }
    struct stat st{};
    if (::lstat(named.c_str(), &st) != 0) {   // a folder that is not there was named wrongly: no stand-in
        error = "runtime folder " + named + ": " + std::strerror(errno);
        return {};
    }
    const std::string why = Unfit(named);
    if (why.empty()) return named;
    const std::string home = OwnHome();
    if (home.empty()) {
        error = why + ", and the home folder cannot hold a private one";
        return {};
    }
    const std::string own = home + "/.qw-runtime";
    if (create && ::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        error = why + "; cannot make " + own + ": " + std::strerror(errno);
        return {};
    }
    if (const std::string ownWhy = Unfit(own); !ownWhy.empty()) {
        error = why + "; " + ownWhy;
        return {};
    }
    // The caller gets a usable folder, so the reason goes to `notice` rather than `error`; an
    // empty return is what marks failure.
    if (notice) *notice = why + "; the private folder " + own + " is used instead";
    return own;
}
