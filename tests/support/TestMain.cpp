// The main of every test binary without windows: the process's own folders first, then the tests.
#include <gtest/gtest.h>

#include "tests/support/TestIsolation.h"

int main(int argc, char** argv) {
    IsolateTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
