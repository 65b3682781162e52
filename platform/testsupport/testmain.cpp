/*
 * Enters the private working folder, then runs the linked gtest tests.
 */
#include "testcwd.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    TestWorkingFolder work(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
