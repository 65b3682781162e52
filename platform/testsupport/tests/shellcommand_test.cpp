// The shell command runner: every byte of a long output, the exit status as the shell gives it; the
// program runner: the output of a clean exit only.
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

TEST(ProgramOutput, GivesTheOutputOfACleanExitOnly)
{
    struct {
        const char *why;
        QString program;
        QStringList args;
        int timeoutMs;
        QByteArray out;
    } cases[] = {
        {"arguments as they are, no shell", "printf", {"%s|%s", "a b", "$HOME"}, 30000, "a b|$HOME"},
        {"binary output", "head", {"-c", "70000", "/dev/zero"}, 30000, QByteArray(70000, '\0')},
        {"a failed run", "sh", {"-c", "printf partial; exit 3"}, 30000, ""},
        {"a crash", "sh", {"-c", "printf partial; kill -SEGV $$"}, 30000, ""},
        {"no such program", "/nonexistent/program", {}, 30000, ""},
        {"still running at the deadline", "sh", {"-c", "printf partial; exec sleep 30"}, 200, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out, programOutput(c.program, c.args, c.timeoutMs)) << c.why;
}
