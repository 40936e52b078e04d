// The client's password for TCP: from a file only its user may read, else from the host's prompt, else
// refused; the file's owner, mode and kind are checked before it is read.
#include "platform/net/SocketClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "tests/support/TestIsolation.h"

namespace {

// Folds both outcomes into one text, so a table row needs just one substring: a password comes
// back as "password secret", a refusal as the message of the EOleError.
std::string Refusal(const TSocketClientOptions& options) {
    try {
        return "password " + ClientPassword("server.example", "acct", options);
    } catch (const EOleError& e) {
        return e.Message();
    }
}

// The old file is unlinked first because O_EXCL fails on an existing name. The mode is set by
// fchmod after the write, since the umask cuts the mode given to open: under umask 077, 0604 would
// end up as 0600 and the "world" row would test nothing.
std::string NewFile(const std::string& name, const std::string& text, mode_t mode) {
    std::string path = TestProcessFolder() + "/" + name;
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::fchmod(fd, mode);
    ::close(fd);
    return path;
}

TEST(ClientPassword, TakenOnlyFromAFileOfTheUsersOwnClosedToOthers) {
    const std::string link = TestProcessFolder() + "/link";
    ::unlink(link.c_str());
    // The target by itself meets every condition, with the user's own account and mode 0600, so
    // the refusal can only come from the link.
    ASSERT_EQ(::symlink(NewFile("target", "secret\n", 0600).c_str(), link.c_str()), 0);
    struct Case {
        std::string path, expected;
    } cases[] = {
        {NewFile("own", "secret\n", 0600), "password secret"},
        {NewFile("readonly", "secret", 0400), "password secret"},
        {NewFile("group", "secret", 0640), "may be read by others"},
        {NewFile("world", "secret", 0604), "may be read by others"},
        {link, "is a link"},
        {TestProcessFolder(), "no regular file"},
        {TestProcessFolder() + "/missing", "cannot be read"},
        {NewFile("empty", "\n", 0600), "holds no password"},
    };
    for (const Case& c : cases) {
        TSocketClientOptions options;
        options.passwordFile = c.path;
        EXPECT_NE(Refusal(options).find(c.expected), std::string::npos) << c.path << ": " << Refusal(options);
    }
    // Another account's file, where this process may give one away.
    if (::geteuid() == 0) {
        std::string other = NewFile("other", "secret", 0600);
        // The mode stays 0600 after the change of owner, which leaves the owner as the one ground
        // for refusal.
        ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
        TSocketClientOptions options;
        options.passwordFile = other;
        EXPECT_NE(Refusal(options).find("belongs to another account"), std::string::npos);
    }
}

TEST(ClientPassword, WithoutAFileThePromptAsksElseTcpIsRefused) {
    TSocketClientOptions options;
    // Holds only while no prompt is set, so this check must come before the first
    // SetPasswordPrompt.
    EXPECT_NE(Refusal(options).find("configure a password file"), std::string::npos);
    std::string asked;
    SetPasswordPrompt([&](const std::string& host, const std::string& account, std::string& password) {
        asked = account + "@" + host;
        password = "typed";
        return true;
    });
    EXPECT_EQ(Refusal(options), "password typed");
    EXPECT_EQ(asked, "acct@server.example");
    // A prompt that returns false has its own message, distinct from having no prompt.
    SetPasswordPrompt([](const std::string&, const std::string&, std::string&) { return false; });
    EXPECT_NE(Refusal(options).find("No password was given"), std::string::npos);
    // The prompt stays set between calls, so it is cleared for tests that run later in this
    // process.
    SetPasswordPrompt({});
}

}  // namespace
