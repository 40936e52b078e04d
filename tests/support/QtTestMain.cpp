// The main of every test binary that needs windows: one QApplication for the binary, offscreen and in the
// Fusion style, so that fonts, sizes and colours do not depend on the desktop the tests run on; the
// process's own folders come first (tests/support/TestIsolation.h).
#include <QApplication>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include "tests/support/TestIsolation.h"

int main(int argc, char** argv) {
    IsolateTestProcess();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
