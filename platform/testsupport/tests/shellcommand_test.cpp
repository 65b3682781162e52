// The shell command runner: every byte of a long output, the exit status as the shell gives it.
#include "shellcommand.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

TEST(ShellOutput, GivesEveryByteAndTheStatus)
{
    struct {
        const char *command;
        std::string out;
        int exitCode;
    } cases[] = {
        {"printf 'a\\000b\\n'", std::string("a\0b\n", 4), 0},
        {"printf partial; exit 3", "partial", 3},
        {"echo on-error >&2", "", 0},
        {"head -c 200000 /dev/zero", std::string(200000, '\0'), 0},
    };
    for (const auto &c : cases) {
        int status = -1;
        EXPECT_EQ(c.out, shellOutput(c.command, &status)) << c.command;
        ASSERT_TRUE(WIFEXITED(status)) << c.command;
        EXPECT_EQ(c.exitCode, WEXITSTATUS(status)) << c.command;
    }
    EXPECT_EQ("x", shellOutput("printf x"));
}
