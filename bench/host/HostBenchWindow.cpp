// bench_host_window: the baseline of the host benchmark, a bare Qt window process. QApplication and one
// QMainWindow shown, events handled once (as the host's child does before it reports), "shown" on the
// pipe, then closed.
#include <QApplication>
#include <QMainWindow>

#include "HostBenchChild.h"

int main(int argc, char** argv) {
    const int shownFd = StartChild(argc, argv, 2);
    QApplication app(argc, argv);
    QMainWindow window;
    window.show();
    QApplication::processEvents();
    const bool reported = window.isVisible() && ReportShown(shownFd);
    window.close();
    return reported ? 0 : 1;
}
