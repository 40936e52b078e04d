// What both child programs of the host benchmark share: a bound on the whole run, so a screen that never
// shows ends the child with an error instead of hanging the driver, and the "shown" line on the pipe the
// driver gave as descriptor argv[1].
#pragma once
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

inline constexpr unsigned kChildBoundSeconds = 30;

inline void OnChildBound(int) {
    static const char text[] = "bench child: not shown and closed within the bound\n";
    ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
    ::_exit(3);
}

// Arms the bound and answers the descriptor of the "shown" pipe; exits with 2 on a bad argument.
inline int StartChild(int argc, char** argv, int needed) {
    ::signal(SIGALRM, OnChildBound);
    ::alarm(kChildBoundSeconds);
    char* end = nullptr;
    long fd = argc > 1 ? std::strtol(argv[1], &end, 10) : -1;
    if (argc < needed || !end || *end || fd < 3 || fd > 1000) {
        std::fprintf(stderr, "%s: started by bench_host only (descriptor of the shown pipe expected)\n", argv[0]);
        std::exit(2);
    }
    return static_cast<int>(fd);
}

// One write of the whole line; false when the driver is gone.
inline bool ReportShown(int fd) {
    static const char line[] = "shown\n";
    ssize_t n;
    do n = ::write(fd, line, sizeof line - 1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof line - 1);
}
