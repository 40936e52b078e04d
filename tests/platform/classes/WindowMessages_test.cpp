// Window classes over local sockets: delivery, refusals, stale and live socket files, peers that stall,
// and the checks of the runtime folder and of the peer's user.
#include "platform/classes/WindowMessages.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Runs a message channel between processes in which a window class name stands for a Unix socket
// file in a runtime folder. The fixture points QW_RUNTIME_DIR at a fresh folder for each test. A
// test starts a listener there through Listen, sends with SendCopyData, and compares the result
// code with what the handler recorded in received_. Raw connections and hand-built frames play
// peers that break the protocol, and forked children play peers of another user. The test body and
// the handler share received_, which lock_ guards.
const std::string kClass = "QW_TestWindow";

class WindowMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables are saved because the test of the folder's origin changes the second one
        // as well. A variable that was unset is kept as nullopt, so TearDown can unset it again
        // instead of leaving it set to an empty text.
        for (const char* name : {"QW_RUNTIME_DIR", "XDG_RUNTIME_DIR"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            else saved_.emplace_back(name, std::nullopt);
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array. The folder comes out with mode 0700, and the short path leaves room for the class
        // name in sun_path, which holds about a hundred bytes.
        char pattern[] = "/tmp/qw-wm-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("QW_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        for (auto& [name, value] : saved_)
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        ::chmod(root_.c_str(), 0700);
        // A symbolic link is removed as a link and not followed, so the link one test leaves in
        // root_ goes away together with the numbered folders beside it.
        std::filesystem::remove_all(root_);
    }

    // A listener that records what it was handed and answers Answer.
    std::unique_ptr<TCopyDataListener> Listen(const std::string& name = kClass,
                                              std::function<bool(const std::string&)> answer = nullptr) {
        // The handler captures this and may run on a thread other than the test's, hence the lock.
        // Tests keep the listener in a local pointer, so it is destroyed before the fixture
        // members that the handler uses.
        return std::make_unique<TCopyDataListener>(name, [this, answer](const std::string& data) {
            std::lock_guard<std::mutex> guard(lock_);
            // Recorded before the answer is worked out, so a message that is refused, or whose
            // answer throws, still counts as handled. RefusedMessages relies on this when it
            // expects one entry for both cases.
            received_.push_back(data);
            // The answer function runs with lock_ held. It must not call Received(), which would
            // lock the same non-recursive mutex again.
            return answer ? answer(data) : true;
        });
    }
    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }

    std::string root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::mutex lock_;
    std::vector<std::string> received_;
};

// The path must fit into sun_path together with its terminating null, which is why one byte more
// than its size is copied.
sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

// Opens a connection and sends nothing, which SendCopyData cannot be made to do. The caller owns
// the descriptor and must close it; on -1 nothing is left open.
int RawConnect(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = AddressOf(path);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Builds a message as it travels: four length bytes, lowest first, then the body. The announced
// length is separate from the body so that a test can make them disagree: Frame(10, "abc") gives
// 0A 00 00 00 and three bytes, seven short of what it promises.
std::string Frame(uint32_t announced, const std::string& body) {
    std::string f{char(announced & 0xFF), char((announced >> 8) & 0xFF), char((announced >> 16) & 0xFF),
                  char(announced >> 24)};
    return f + body;
}

// The byte the listener answered on fd, or -1 when it closed the connection without one (or after 5 s).
int AnswerOn(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return -1;
    char answer;
    // A closed connection also wakes poll, and recv then returns 0, so a dropped peer yields -1 at
    // once and does not sit out the five seconds.
    return ::recv(fd, &answer, 1, 0) == 1 ? answer : -1;
}

TEST_F(WindowMessagesTest, DeliversTheBytesExactly) {
    auto listener = Listen();
    ASSERT_TRUE(listener->Listening()) << listener->Error();
    EXPECT_TRUE(FindWindowByClass(kClass));
    // Exactly the limit, which still has to go through; RefusedMessages covers one byte more.
    std::string big(CopyDataMaxBytes, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 256 is 1792 + 1, which is 1 as a char. A lost or swapped block would therefore show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
    const std::vector<std::string> cases = {
        std::string("ZOMA:title$$<A href=\"zoma://Norvik/C01/PERI07/query/K\">") + '\0',
        "目标窗口没找到！" + std::string(1, '\0'),
        std::string("\xC4\xBF\xB1\xEA\xB4\xB0\xBF\xDA", 8) + '\0',  // GB bytes, not UTF-8
        std::string("a\0b", 3),
        "",
        big,
    };
    // Delivered depends on the handler's answer, so once the call returns the message is already
    // in received_ and no waiting is needed.
    for (const std::string& data : cases) EXPECT_EQ(SendCopyData(kClass, data, 10000), TCopyDataResult::Delivered);
    std::vector<std::string> got = Received();
    ASSERT_EQ(got.size(), cases.size());
    // Compared inside EXPECT_TRUE so that a mismatch prints the case number and not the whole of
    // the largest message.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(got[i] == cases[i]) << "case " << i;
}

TEST_F(WindowMessagesTest, WithoutListenerThereIsNoWindow) {
    EXPECT_FALSE(FindWindowByClass(kClass));
    EXPECT_EQ(SendCopyData(kClass, "x"), TCopyDataResult::NoWindow);
    {
        // The inner block ends the listener's life, and its destructor has to remove the socket
        // file, as the checks after the block show.
        auto listener = Listen();
        ASSERT_TRUE(listener->Listening());
        EXPECT_TRUE(std::filesystem::exists(CopyDataSocketPath(kClass)));
    }
    EXPECT_FALSE(std::filesystem::exists(CopyDataSocketPath(kClass)));
    EXPECT_FALSE(FindWindowByClass(kClass));
    EXPECT_EQ(SendCopyData(kClass, "x"), TCopyDataResult::NoWindow);
}

TEST_F(WindowMessagesTest, RefusedMessages) {
    struct Case {
        const char* name;
        bool listening;
        std::function<bool(const std::string&)> answer;
        std::string data;
        size_t handled;
    };
    const std::string tooBig(CopyDataMaxBytes + 1, 'x');
    // The second row has no listener and still expects Refused, not NoWindow, so the size must be
    // checked before any window is looked for. The last column counts the messages that reach the
    // handler: none when the size is wrong, one when the handler itself refuses or throws.
    const std::vector<Case> cases = {
        {"too large", true, nullptr, tooBig, 0},
        {"too large, no window looked for", false, nullptr, tooBig, 0},
        {"handler says no", true, [](const std::string&) { return false; }, "x", 1},
        {"handler fails", true, [](const std::string&) -> bool { throw std::runtime_error("no"); }, "x", 1},
    };
    for (const Case& c : cases) {
        received_.clear();
        auto listener = c.listening ? Listen(kClass, c.answer) : nullptr;
        EXPECT_EQ(SendCopyData(kClass, c.data), TCopyDataResult::Refused) << c.name;
        EXPECT_EQ(Received().size(), c.handled) << c.name;
    }
}

TEST_F(WindowMessagesTest, StaleSocketFileIsReplaced) {
    const std::string path = CopyDataSocketPath(kClass);
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = AddressOf(path);
        // Binding creates the file and closing the descriptor does not remove it, so a connection
        // to the path is refused afterwards. That is what a listener leaves behind when its
        // process dies.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        ::close(fd);  // the file stays, nobody accepts on it
    }
    // The file exists here, so the lookup cannot go by its existence; somebody has to be accepting
    // on it.
    EXPECT_FALSE(FindWindowByClass(kClass));
    auto listener = Listen();
    ASSERT_TRUE(listener->Listening()) << listener->Error();
    EXPECT_EQ(SendCopyData(kClass, "after"), TCopyDataResult::Delivered);
}

TEST_F(WindowMessagesTest, LiveListenerIsNotTakenOver) {
    auto first = Listen();
    ASSERT_TRUE(first->Listening());
    {
        // This handler answers false, so if the second listener had taken the name over, the send
        // below would come back as Refused.
        TCopyDataListener second(kClass, [](const std::string&) { return false; });
        EXPECT_FALSE(second.Listening());
        EXPECT_NE(second.Error().find("already listens"), std::string::npos) << second.Error();
    }
    EXPECT_EQ(SendCopyData(kClass, "still mine"), TCopyDataResult::Delivered);
    ASSERT_EQ(Received().size(), 1u);

    // A listener whose file was replaced leaves the new one's file alone.
    ASSERT_EQ(::unlink(CopyDataSocketPath(kClass).c_str()), 0);
    auto third = Listen();
    ASSERT_TRUE(third->Listening()) << third->Error();
    // The path now belongs to the third listener. If the first one removed the file by name on its
    // way out, the send that follows would find no window.
    first.reset();
    EXPECT_EQ(SendCopyData(kClass, "third"), TCopyDataResult::Delivered);
}

TEST_F(WindowMessagesTest, StallingPeersDoNotHoldTheListener) {
    struct Case {
        const char* name;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"sends nothing", ""},
        {"half a frame", Frame(10, "abc")},
        {"announces more than the limit", Frame(CopyDataMaxBytes + 1, std::string(CopyDataMaxBytes + 1, 'x'))},
    };
    // One listener serves all the cases, so each round also shows that the peer before it left the
    // listener in working order.
    auto listener = Listen();
    ASSERT_TRUE(listener->Listening());
    for (const Case& c : cases) {
        received_.clear();
        // The misbehaving peer connects before the real sender, so the listener meets it first.
        int peer = RawConnect(CopyDataSocketPath(kClass));
        ASSERT_GE(peer, 0) << c.name;
        // What does not fit the socket's buffer is cut short when the listener drops the peer.
        std::thread writer([&] { ::send(peer, c.sent.data(), c.sent.size(), MSG_NOSIGNAL); });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SendCopyData(kClass, "next", 10000), TCopyDataResult::Delivered) << c.name;
        // The sender may wait ten seconds but has to be through in eight, so the listener must
        // give up on a stalled peer before the sender's own limit runs out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.name;
        // Joined before the descriptor is closed, because the writer may still be inside send with
        // the oversized frame.
        writer.join();
        EXPECT_EQ(AnswerOn(peer), -1) << c.name;
        ::close(peer);
        EXPECT_EQ(Received(), std::vector<std::string>{"next"}) << c.name;
    }
}

// Each peer has its own deadline: silent ones do not queue a well-behaved sender behind them.
TEST_F(WindowMessagesTest, SilentPeersDoNotDelayOthers) {
    auto listener = Listen();
    ASSERT_TRUE(listener->Listening());
    std::vector<int> silent;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(RawConnect(CopyDataSocketPath(kClass)));
        ASSERT_GE(silent.back(), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    // The sender's limit is one second with four silent connections ahead of it. Waiting for even
    // one of their deadlines in turn would use up that time if a deadline is of similar length.
    EXPECT_EQ(SendCopyData(kClass, "now", 1000), TCopyDataResult::Delivered);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    for (int fd : silent) ::close(fd);
    EXPECT_EQ(Received(), std::vector<std::string>{"now"});
}

// A folder that is not this user's own closed one (as when another account made it first) gives way
// to a private folder, and the listener says so; a missing folder or a bad class name is refused.
TEST_F(WindowMessagesTest, RuntimeFolderAndNamesAreChecked) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> spoil;  // after a listener started there
        std::string className;
        bool privateFolder = false;
    };
    const std::vector<Case> cases = {
        {"symbolic link", [this](const std::string& folder) {
             std::filesystem::create_directory_symlink(folder, root_ + "/link");
             ::setenv("QW_RUNTIME_DIR", (root_ + "/link").c_str(), 1);
         }, kClass, true},
        {"group-writable", [](const std::string& folder) { ::chmod(folder.c_str(), 0770); }, kClass, true},
        {"readable by others", [](const std::string& folder) { ::chmod(folder.c_str(), 0704); }, kClass, true},
        {"missing", [](const std::string& folder) { ::setenv("QW_RUNTIME_DIR", (folder + "/none").c_str(), 1); }, kClass},
        {"class name with a slash", nullptr, "../" + kClass},
        {"empty class name", nullptr, ""},
    };
    for (const Case& c : cases) {
        // The folder is named after the case's index, found by pointer distance. This works
        // because c is a reference into the vector; a copy would have an unrelated address.
        const std::string folder = root_ + "/" + std::to_string(&c - cases.data());
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ::setenv("QW_RUNTIME_DIR", folder.c_str(), 1);
        // Started before the folder is spoiled, so a live socket is there to be found. The
        // refusals below then come from the checks of folder and name, not from an absent
        // listener.
        auto good = Listen();
        ASSERT_TRUE(good->Listening()) << c.name << ": " << good->Error();
        if (c.spoil) c.spoil(folder);
        EXPECT_FALSE(FindWindowByClass(c.className)) << c.name;
        EXPECT_EQ(SendCopyData(c.className, "x"), TCopyDataResult::NoWindow) << c.name;
        ::testing::internal::CaptureStderr();
        // Constructed between the start and end of the capture, since the notice about the private
        // folder is written to stderr by the constructor.
        TCopyDataListener other(c.className, [](const std::string&) { return true; });
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (c.privateFolder) {
            const std::string own = std::string(std::getenv("HOME")) + "/.qw-runtime";
            ASSERT_TRUE(other.Listening()) << c.name << ": " << other.Error();
            EXPECT_NE(said.find("the private folder " + own + " is used instead"), std::string::npos) << c.name << ": " << said;
            EXPECT_EQ(CopyDataSocketPath(c.className), own + "/" + c.className + ".sock") << c.name;
            // lstat does not follow a symbolic link, so the mode checked is that of the entry
            // itself.
            struct stat st{};
            ASSERT_EQ(::lstat(own.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
            EXPECT_EQ(SendCopyData(c.className, "x"), TCopyDataResult::Delivered) << c.name;
        } else {
            EXPECT_FALSE(other.Listening()) << c.name;
            EXPECT_FALSE(other.Error().empty()) << c.name;
        }
        ::chmod(folder.c_str(), 0700);
    }
}

TEST_F(WindowMessagesTest, RuntimeFolderComesFromTheEnvironment) {
    struct Case {
        const char* qw;
        const char* xdg;
        std::string expected;
    };
    // QW_RUNTIME_DIR wins over XDG_RUNTIME_DIR, and both are used as they stand. With neither set,
    // the folder carries the effective user id: user 1000 gets /tmp/qw-1000/W.sock.
    const std::vector<Case> cases = {
        {"/run/qw", "/run/user/7", "/run/qw/W.sock"},
        {nullptr, "/run/user/7", "/run/user/7/W.sock"},
        {nullptr, nullptr, "/tmp/qw-" + std::to_string(::geteuid()) + "/W.sock"},
    };
    for (const Case& c : cases) {
        c.qw ? ::setenv("QW_RUNTIME_DIR", c.qw, 1) : ::unsetenv("QW_RUNTIME_DIR");
        c.xdg ? ::setenv("XDG_RUNTIME_DIR", c.xdg, 1) : ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(CopyDataSocketPath("W"), c.expected);
    }
}

// A peer of another user is dropped unread, even where the file permissions would let it in.
TEST_F(WindowMessagesTest, PeerOfAnotherUserIsDropped) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    auto listener = Listen();
    ASSERT_TRUE(listener->Listening());
    const std::string path = CopyDataSocketPath(kClass);   // before the folder is opened, which it then no longer names
    // Search permission on the folder and write permission on the socket file let the other user
    // connect. Without both, the child would stop at connect with status 2 and the check of the
    // peer's user would not be reached.
    ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // The address and the frame are built before the fork, so the child need not allocate memory
    // in a process copied while a listener was running.
    const sockaddr_un address = AddressOf(path);
    const std::string frame = Frame(2, "hi");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) ::_exit(2);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        ::_exit(AnswerOn(fd) == -1 ? 0 : 1);
    }
    int status = 0;
    pid_t done = 0;
    // waitpid returns 0 while the child runs, so this polls for up to 200 times 50 ms, or ten
    // seconds, twice what AnswerOn may take in the child.
    for (int i = 0; i < 200 && (done = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the other user's peer did not finish";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: could not change user";
    EXPECT_TRUE(Received().empty());
    // The folder is closed again before sending, since an open one would be passed over. The send
    // then shows that dropping the stranger did not stop the listener.
    ASSERT_EQ(::chmod(root_.c_str(), 0700), 0);
    EXPECT_EQ(SendCopyData(kClass, "mine"), TCopyDataResult::Delivered);
}

// A socket in our folder that another user listens on is no window of ours.
TEST_F(WindowMessagesTest, ListenerOfAnotherUserIsNoWindow) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
    ASSERT_EQ(::chmod(root_.c_str(), 0733), 0);  // lets the other user make its socket here
    const sockaddr_un address = AddressOf(CopyDataSocketPath(kClass));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::chmod(address.sun_path, 0666) != 0 || ::listen(fd, 8) != 0)
            ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        for (;;) {  // takes everything
            int c = ::accept(fd, nullptr, nullptr);
            char buffer[64];
            if (::recv(c, buffer, sizeof(buffer), 0) > 0) ::send(c, "\1", 1, MSG_NOSIGNAL);
            ::close(c);
        }
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    const bool listening = ::poll(&p, 1, 5000) == 1;
    ::close(ready[0]);
    ::chmod(root_.c_str(), 0700);
    if (listening) {
        EXPECT_FALSE(FindWindowByClass(kClass));
        EXPECT_EQ(SendCopyData(kClass, "x"), TCopyDataResult::NoWindow);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked last because a failed ASSERT leaves the test at once, and the child, which loops
    // without end, would be neither killed nor reaped.
    ASSERT_TRUE(listening) << "the other user's listener did not start";
}

}  // namespace
