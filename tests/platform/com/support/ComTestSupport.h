// Test support for in-process servers: a throw-away folder, environment variables set for one scope, and a
// registry file of the test's own (QW_REGISTRY_FILE) so that registrations never touch the user's.
#pragma once
#include <functional>
#include <optional>
#include <string>

class TTempFolder {
public:
    TTempFolder();   // user-only, under the temporary folder
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::string& Path() const { return path_; }  // without the trailing separator

private:
    std::string path_;
};

class TScopedEnv {
public:
    TScopedEnv(std::string name, const std::string& value);
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A temporary registry file in use while the object lives.
class TTempRegistry {
public:
    TTempRegistry();
    const std::string& File() const { return file_; }
    std::string Text() const;   // the file as it is now ("" when not written yet)

private:
    TTempFolder folder_;
    std::string file_;
    TScopedEnv env_;
};

// The message of the EOleError fn raises; "" when it raises none.
std::string OleErrorOf(const std::function<void()>& fn);
// Copies a file, giving the copy that mode.
void CopyFileWithMode(const std::string& from, const std::string& to, unsigned mode);
