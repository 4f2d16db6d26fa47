// main of every test binary: runs a child role when asked to, else the tests.
#include <gtest/gtest.h>

#include "tests/common/child_process.h"

int main(int argc, char** argv) {
    bool ranRole = false;
    int code = testsupport::runChildRoleIfRequested(argc, argv, &ranRole);
    if (ranRole) return code;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
