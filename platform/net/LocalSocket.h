// The application server's local socket: a Unix-domain stream socket "appserver.<port>.sock" in a folder
// of this machine, the way local clients reach the daemon (the port number names the socket, as it
// names the TCP port when the daemon also listens on one). By default the folder is $QW_APPSERVER_SOCKET_DIR,
// else the user's runtime folder (platform/rtl/RuntimeFolder.h: only a real folder of this user closed to
// everybody else, or the user's private stand-in). The daemon learns a peer's account from the socket
// itself (SO_PEERCRED). Failures are EOleError.
#pragma once
#include <sys/types.h>

#include <string>

// Addresses of the local socket: "localhost" (the default folder) or an absolute folder ("/run/velmora").
bool IsLocalSocketAddress(const std::string& address);
// The folder the address names; for "localhost" the default folder.
std::string LocalSocketFolder(const std::string& address);
// $QW_APPSERVER_SOCKET_DIR when set, else the user's runtime folder.
std::string DefaultLocalSocketFolder();
std::string LocalSocketPath(const std::string& folder, int port);

// Connects to the socket of the port in the folder of the address, waiting at most timeoutMs while the
// listener's queue is full. Raises EOleError naming "address:port" and why.
int ConnectLocalSocket(const std::string& address, int port, int timeoutMs);

// A listening socket bound in a folder. Port 0 takes the first number from 49152 whose socket is free.
// A socket file nobody answers on (left by a server that was killed) is replaced; a live one, or a file
// that is no socket, is never touched. The default folder is made (0700) when it is /tmp/qw-<uid> and
// missing, with the stand-in of an unfit one (RuntimeFolder.h). Raises EOleError.
struct TLocalListener {
    int fd = -1;
    int port = 0;
    std::string path;
    ino_t inode = 0;   // of the file bound, so that only this file is ever removed
};
TLocalListener ListenLocalSocket(const std::string& folder, int port, int backlog);
// Closes the socket and removes its file when it is still the one bound.
void CloseLocalListener(TLocalListener& listener);

// The account at the other end of a connected local socket.
struct TPeerCredentials {
    bool known = false;
    uid_t uid = 0;
    pid_t pid = 0;
};
TPeerCredentials LocalPeerCredentials(int fd);
// The login name of a user id; "" when the system knows none.
std::string LoginNameOf(uid_t uid);
