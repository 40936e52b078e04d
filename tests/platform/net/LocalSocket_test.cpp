// The application server's local socket: named by its port in the runtime folder, a free port picked for
// port 0, a stale file replaced but a live one or another file never, its own file removed, a runtime
// folder others could reach refused at both ends, and the peer's account read from the socket.
#include "platform/net/LocalSocket.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

class LocalSocketTest : public ::testing::Test {
protected:
    std::string Runtime() const { return std::getenv("QW_RUNTIME_DIR"); }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
    static std::string ConnectError(const std::string& address, int port) {
        try {
            ::close(ConnectLocalSocket(address, port, 1000));
            return "(connected)";
        } catch (const EOleError& e) {
            return e.Message();
        }
    }
};

TEST_F(LocalSocketTest, AddressesOfTheLocalSocket) {
    struct Case {
        const char* address;
        bool local;
    } cases[] = {{"localhost", true}, {"/run/velmora", true}, {"127.0.0.1", false}, {"db.example", false},
                 {"", false}, {"run/velmora", false}, {"LOCALHOST", false}};
    for (const Case& c : cases) EXPECT_EQ(IsLocalSocketAddress(c.address), c.local) << c.address;
    EXPECT_EQ(LocalSocketPath("/run/velmora", 211), "/run/velmora/appserver.211.sock");
    EXPECT_EQ(LocalSocketPath("/run/velmora/", 211), "/run/velmora/appserver.211.sock");
    EXPECT_EQ(LocalSocketFolder("localhost"), Runtime());
    EXPECT_EQ(LocalSocketFolder("/run/velmora"), "/run/velmora");
}

TEST_F(LocalSocketTest, APortNamesTheSocketInTheRuntimeFolderAndItsFileGoesWithIt) {
    TLocalListener first = ListenLocalSocket("", 0, 8);
    TLocalListener second = ListenLocalSocket("", 0, 8);
    EXPECT_EQ(first.path, LocalSocketPath(Runtime(), first.port));
    EXPECT_NE(first.port, second.port);
    int fd = ConnectLocalSocket("localhost", second.port, 1000);
    EXPECT_GE(fd, 0);
    ::close(fd);
    // The same port again while it listens is somebody else's.
    EXPECT_THROW(ListenLocalSocket("", first.port, 8), EOleError);
    std::string path = first.path;
    CloseLocalListener(first);
    EXPECT_FALSE(Exists(path));
    const int gone = second.port;
    CloseLocalListener(second);
    EXPECT_EQ(ConnectError("localhost", gone).rfind("cannot connect to the application server localhost:" +
                                                    std::to_string(gone) + ": No such file or directory", 0),
              0u);
}

TEST_F(LocalSocketTest, AStaleFileIsReplacedAnotherFileNever) {
    // A killed server leaves its socket file: nobody answers on it.
    const int port = 40001;
    const std::string path = LocalSocketPath(Runtime(), port);
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    ASSERT_TRUE(Exists(path));
    TLocalListener l = ListenLocalSocket("", port, 8);
    EXPECT_EQ(l.path, path);
    ::close(ConnectLocalSocket("localhost", port, 1000));
    CloseLocalListener(l);
    // A file that is no socket stays as it is.
    std::ofstream(path) << "mine";
    EXPECT_THROW(ListenLocalSocket("", port, 8), EOleError);
    EXPECT_TRUE(Exists(path));
    std::filesystem::remove(path);
}

TEST_F(LocalSocketTest, AFolderGivenIsTakenAsItIs) {
    std::string folder = Runtime() + "/shared";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    TLocalListener l = ListenLocalSocket(folder, 0, 8);
    EXPECT_EQ(l.path, LocalSocketPath(folder, l.port));
    ::close(ConnectLocalSocket(folder, l.port, 1000));
    EXPECT_NE(ConnectError("localhost", l.port), "(connected)");
    CloseLocalListener(l);
}

// Where others may reach the runtime folder, another user could put a server where the clients look: both
// ends go to the user's private stand-in instead (platform/rtl/RuntimeFolder.h), which the server makes.
TEST_F(LocalSocketTest, ARuntimeFolderOthersCanReachIsNotUsedAtEitherEnd) {
    const std::string runtime = Runtime();
    ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
    EXPECT_NE(ConnectError("localhost", 211).find("is open to other users"), std::string::npos);
    TLocalListener l = ListenLocalSocket("", 0, 8);
    EXPECT_EQ(l.path.rfind(std::string(std::getenv("HOME")) + "/.qw-runtime/appserver.", 0), 0u) << l.path;
    ::close(ConnectLocalSocket("localhost", l.port, 1000));
    CloseLocalListener(l);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    ::setenv("QW_RUNTIME_DIR", (runtime + "/missing").c_str(), 1);
    EXPECT_NE(ConnectError("localhost", 211).find("runtime folder " + runtime + "/missing"), std::string::npos);
    ::setenv("QW_RUNTIME_DIR", runtime.c_str(), 1);
}

TEST_F(LocalSocketTest, ThePeersAccountComesFromTheSocket) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TPeerCredentials c = LocalPeerCredentials(pair[0]);
    EXPECT_TRUE(c.known);
    EXPECT_EQ(c.uid, ::geteuid());
    EXPECT_EQ(c.pid, ::getpid());
    ::close(pair[0]);
    ::close(pair[1]);
    if (const passwd* pw = ::getpwuid(::geteuid())) {
        EXPECT_EQ(LoginNameOf(::geteuid()), pw->pw_name);
    }
    uid_t unknown = 3999999999u;
    while (::getpwuid(unknown)) --unknown;
    EXPECT_EQ(LoginNameOf(unknown), "");
}

}  // namespace
