// Stand-in for finding a top-level window by class and handing it a block of bytes (WM_COPYDATA): a
// window class is a local stream socket in the user's runtime folder, and both ends check that the other
// side runs as the same user. Qt-free; the listener serves on a thread of its own.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

enum class TCopyDataResult { Delivered, NoWindow, Refused };

// The largest block one message carries.
constexpr size_t CopyDataMaxBytes = size_t(1) << 20;

// The socket a window class listens on: <runtime folder>/<ClassName>.sock. The runtime folder is
// $QW_RUNTIME_DIR when set, else $XDG_RUNTIME_DIR, else /tmp/qw-<uid> (made 0700); one that is not this
// user's own closed folder gives way to a private one (platform/rtl/RuntimeFolder.h), and a listener
// says so on stderr.
std::string CopyDataSocketPath(const std::string& ClassName);
// FindWindow by class: a listener of this user answers under ClassName.
bool FindWindowByClass(const std::string& ClassName);
// SendMessage(WM_COPYDATA): the bytes reach the listener's handler; waits at most TimeoutMs for its answer.
// Refused: more than CopyDataMaxBytes (before any window is looked for), the handler said no, or the
// window did not take the message in time.
TCopyDataResult SendCopyData(const std::string& ClassName, const std::string& Data, int TimeoutMs = 5000);

class TCopyDataListener {  // the receiving window: accepts on its own thread
public:
    using THandler = std::function<bool(const std::string& Data)>;  // runs on the listener's thread
    TCopyDataListener(const std::string& ClassName, THandler Handler);
    ~TCopyDataListener();  // stops the thread, removes its socket file
    TCopyDataListener(const TCopyDataListener&) = delete;
    TCopyDataListener& operator=(const TCopyDataListener&) = delete;

    bool Listening() const;
    const std::string& Error() const;  // why it does not listen

private:
    bool Listen(const std::string& ClassName);
    void Serve();

    THandler handler_;
    std::string path_;
    std::string error_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};  // the destructor writes to [1] to end the thread
    unsigned long inode_ = 0;     // of the socket file we bound, so we never remove another's
    std::thread thread_;
};
