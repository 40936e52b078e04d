// Folders of their own for every test process (see TestIsolation.h).
#include "tests/support/TestIsolation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string folder;
pid_t owner = 0;
bool keep = false;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "test isolation: %s: %s\n", what.c_str(), std::strerror(errno));
    std::_Exit(2);
}

void RemoveFolder() {
    // Children forked by a test (a daemon, a helper process) must not take the folder from the parent.
    if (::getpid() != owner || keep || folder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace

const std::string& TestProcessFolder() { return folder; }

void IsolateTestProcess() {
    if (!folder.empty()) return;
    keep = [] {
        const char* v = std::getenv("QW_TEST_KEEP_FOLDERS");
        return v && std::strcmp(v, "1") == 0;
    }();
    // Settings of the user's own session must not reach the programs under test.
    std::vector<std::string> inherited;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QW_", 3) == 0) inherited.emplace_back(*e, std::strchr(*e, '=') - *e);
    for (const std::string& name : inherited) ::unsetenv(name.c_str());

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/qwtest-XXXXXX";
    if (!::mkdtemp(pattern.data())) Fail("cannot make " + pattern);
    folder = pattern;
    owner = ::getpid();
    std::atexit(RemoveFolder);

    const struct {
        const char* variable;
        const char* sub;
    } places[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "run"},
        {"QW_RUNTIME_DIR", "run"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& p : places) {
        const std::string path = folder + "/" + p.sub;
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) Fail("cannot make " + path);
        // The runtime folder must be closed to others, or the socket layer refuses it.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        ::setenv(p.variable, path.c_str(), 1);
    }
}
