// The process and formatting routines that the standard library would make unsafe: a program is
// run without a shell, and the array formatter never writes past its array.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

#include "pal_std.h"
#include "sandbox.h"

TEST(PalSystem, RunsTheProgramWithItsArgumentsAndNoShell)
{
    TestSandbox sandbox;
    const std::string marker = sandbox.root().toStdString() + "/made-by-a-shell";
    const std::string injected = "x; touch " + marker;
    const struct {
        const char *what;
        std::vector<const char *> argv;
        int exitStatus; /* -1: not started */
    } table[] = {
        {"a program that succeeds", {"true"}, 0},
        {"a program that fails", {"false"}, 1},
        {"its own exit status", {"sh", "-c", "exit 7"}, 7}, /* a shell only when asked for as the program */
        {"shell words are one argument", {"test", injected.c_str(), "=", injected.c_str()}, 0},
        {"a program that is not there", {"no-such-program-here"}, -1},
        {"an empty name", {""}, -1},
    };
    for (const auto &row : table) {
        std::vector<const char *> argv = row.argv;
        argv.push_back(nullptr);
        const int status = Pal_system(argv.data());
        if (row.exitStatus < 0) {
            EXPECT_EQ(status, -1) << row.what;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << row.what;
        EXPECT_EQ(WEXITSTATUS(status), row.exitStatus) << row.what;
    }
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a word of an argument ran as a command";
    EXPECT_EQ(Pal_system(nullptr), 1);
}

TEST(PalSprintf, FormatsIntoItsArrayAndCutsWhatDoesNotFit)
{
    char fits[32];
    EXPECT_EQ(Pal_sprintf(fits, "%s %d %05.1f", "page", 12, 3.25), 13);
    EXPECT_STREQ(fits, "page 12 003.2");
    char small[8];
    memset(small, 'z', sizeof small);
    EXPECT_EQ(Pal_sprintf(small, "%s", "a longer text"), 13) << "the whole result's length";
    EXPECT_STREQ(small, "a longe") << "cut to the array, ended with a NUL";
}
