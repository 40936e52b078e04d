// Temporary folders, scoped environment variables and the temporary registry file of the in-process tests.
#include "tests/platform/com/support/ComTestSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/rtl/Exceptions.h"

// mkdtemp overwrites the trailing XXXXXX in the buffer itself, so the pattern must be a writable
// string, and path_ takes it only once the folder exists.
TTempFolder::TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qwcom-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;  // a test that failed half-way may leave odd rights behind; nothing to report
    std::filesystem::remove_all(path_, ignored);
}

TScopedEnv::TScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // unset variable leaves old_ empty, so the destructor unsets it instead of setting it to "".
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
}

TScopedEnv::~TScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
}

// Members are built in declaration order, folder, file name, variable, and destroyed in reverse,
// so the variable is restored before the folder goes.
TTempRegistry::TTempRegistry() : file_(folder_.Path() + "/registry"), env_("QW_REGISTRY_FILE", file_) {}

std::string TTempRegistry::Text() const {
    std::ifstream in(file_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string OleErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EOleError& e) {
        return e.Message();
    }
    return "";
}

void CopyFileWithMode(const std::string& from, const std::string& to, unsigned mode) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    // chmod sets the exact mode, because the umask does not apply to it.
    if (chmod(to.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + to);
}
