// The shell command runner: every byte of a long output, the exit status as the shell gives it; the
// program runner: the output of a clean exit only, its standard input fed and closed; its whole
// answer, with the caller's events left waiting.
#include "shellcommand.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/wait.h>

TEST(ShellOutput, GivesEveryByteAndTheStatus)
{
    // The 200000 bytes are more than a pipe usually holds (64 KiB), so the runner has to read
    // while the command still writes.
    struct {
        const char *command;
        // Built with an explicit length where a zero byte is inside; from the plain literal the
        // string would end after "a".
        std::string out;
        int exitCode;
    } cases[] = {
        {"printf 'a\\000b\\n'", std::string("a\0b\n", 4), 0},
        {"printf partial; exit 3", "partial", 3},
        {"echo on-error >&2", "", 0},
        {"head -c 200000 /dev/zero", std::string(200000, '\0'), 0},
    };
    for (const auto &c : cases) {
        // A status the runner never sets fails WIFEXITED below: the low seven bits of -1 are all
        // set, which no normal exit has.
        int status = -1;
        EXPECT_EQ(c.out, shellOutput(c.command, &status)) << c.command;
        ASSERT_TRUE(WIFEXITED(status)) << c.command;
        // The status has the form waitpid gives: exit 3 arrives as 768, which WEXITSTATUS turns
        // back into 3.
        EXPECT_EQ(c.exitCode, WEXITSTATUS(status)) << c.command;
    }
    EXPECT_EQ("x", shellOutput("printf x"));
}

TEST(ProgramOutput, GivesTheOutputOfACleanExitOnly)
{
    // The failing runs that do start print "partial" first, so an empty result shows that their
    // output is dropped.
    struct {
        const char *why;
        QString program;
        QStringList args;
        int timeoutMs;
        QByteArray out;
        // cat ends only when its input does, so "end" in the result shows that the runner closed
        // it; otherwise the run would not finish by itself.
        QByteArray input;
    } cases[] = {
        {"arguments as they are, no shell", "printf", {"%s|%s", "a b", "$HOME"}, 30000, "a b|$HOME", {}},
        {"binary output", "head", {"-c", "70000", "/dev/zero"}, 30000, QByteArray(70000, '\0'), {}},
        {"a failed run", "sh", {"-c", "printf partial; exit 3"}, 30000, "", {}},
        {"a crash", "sh", {"-c", "printf partial; kill -SEGV $$"}, 30000, "", {}},
        {"no such program", "/nonexistent/program", {}, 30000, "", {}},
        {"still running at the deadline", "sh", {"-c", "printf partial; exec sleep 30"}, 200, "", {}},
        {"its input, every byte, then its end", "sh", {"-c", "cat; printf end"}, 30000,
         QByteArray("fed\0in", 6) + "end", QByteArray("fed\0in", 6)},
        {"no input: its standard input ends at once", "sh", {"-c", "cat; printf end"}, 30000, "end", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out, programOutput(c.program, c.args, c.timeoutMs, c.input)) << c.why;
}

TEST(ProgramResult, GivesStatusBothOutputsAndLeavesTheCallersEventsWaiting)
{
    struct {
        const char *why;
        QStringList args;
        int timeoutMs;
        bool finished, crashed;
        // -1 is expected where there is no exit status; after a crash the field is not compared.
        int status;
        QByteArray out, err;
    } cases[] = {
        {"a clean run", {"-c", "printf out; printf err >&2"}, 30000, true, false, 0, "out", "err"},
        {"a failed run keeps both outputs", {"-c", "printf partial; printf why >&2; exit 3"}, 30000, true, false, 3, "partial", "why"},
        {"a crash", {"-c", "kill -SEGV $$"}, 30000, true, true, -1, "", ""},
        {"still running at the deadline", {"-c", "exec sleep 30"}, 200, false, false, -1, "", ""},
    };
    for (const auto &c : cases) {
        const ProgramAnswer a = programResult("sh", c.args, c.timeoutMs);
        EXPECT_TRUE(a.started) << c.why;
        EXPECT_EQ(c.finished, a.finished) << c.why;
        EXPECT_EQ(c.crashed, a.crashed) << c.why;
        if (!c.crashed) {
            EXPECT_EQ(c.status, a.status) << c.why;
        }
        EXPECT_EQ(c.out, a.out) << c.why;
        EXPECT_EQ(c.err, a.err) << c.why;
    }
    EXPECT_FALSE(programResult("/nonexistent/program", {}, 30000).started);
    EXPECT_EQ("fed", programResult("cat", {}, 30000, "fed").out);

    // A timer due at once has not fired when the run returns: no event loop ran meanwhile.
    char name[] = "shellcommand_test";
    // argc and what argv points to must live as long as app, which goes on using them.
    char *argv[] = {name, nullptr};
    int argc = 1;
    QCoreApplication app(argc, argv);
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    // The 0.1 s pause would give a nested event loop time to fire the timer.
    EXPECT_EQ(0, programResult("sh", {"-c", "sleep 0.1"}, 30000).status);
    EXPECT_FALSE(fired);
    // Shows that the timer was waiting, not lost.
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
}
