// The real mailclient program's answers to its command line: it takes no arguments of its own, so
// anything but the GUI toolkit's options gets what is wrong and the usage text on standard error
// with status 2, before the program touches the phone's files; --help prints the usage and ends 0.
#include "programrun.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDirIterator>

namespace {

// Both tests run the built program once per table row and compare its exit status, its two output
// streams and a listing of the sandbox with what the row expects. The listing to compare with is
// taken once, before the first run, and all rows of a test share that one sandbox.
const QString kProgram = QString::fromUtf8(MAILCLIENT_BIN);

// Every file and folder below the sandbox's root, to see that a refused start left nothing behind.
QStringList sandboxContents(const TestSandbox &sandbox)
{
    QStringList names;
    // Hidden and System bring in dot files and, on Unix, sockets and dangling links, which a plain
    // listing would leave out.
    QDirIterator it(sandbox.root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next();
    // QDirIterator promises no order, so two listings of the same tree compare equal only once
    // sorted. Only paths are compared, so changed contents of an existing file go unnoticed.
    names.sort();
    return names;
}

TEST(MailClientCommandLine, WrongArgumentsGetTheUsageTextAndStatus2)
{
    TestSandbox sandbox;
    const QString empty = sandbox.writeFile("/empty.eml", QByteArray());
    // The length is given because the second byte is zero: without it the array would end after
    // \x8f.
    const QString random = sandbox.writeFile("/random.eml", QByteArray("\x8f\x00\xff\x13\x7e\xc4\x01", 7));
    const QString missing = sandbox.path("/missing.eml");
    // Taken after the two files above are written, so they don't count as left behind.
    const QStringList before = sandboxContents(sandbox);

    struct Case { QStringList args; QByteArray err; const char *why; } cases[] = {
        {{"--bogus"}, "unknown argument '--bogus'", "unknown long option"},
        {{"-x"}, "unknown argument '-x'", "unknown short option"},
        {{"inbox"}, "unknown argument 'inbox'", "a stray word"},
        {{""}, "unknown argument ''", "an empty argument"},
        {{missing}, "unknown argument '" + missing.toLocal8Bit() + "'", "a file that does not exist"},
        {{empty}, "unknown argument '" + empty.toLocal8Bit() + "'", "an empty file"},
        {{random}, "unknown argument '" + random.toLocal8Bit() + "'", "a file of random bytes"},
        {{"-style", "fusion", "extra"}, "unknown argument 'extra'", "a stray word after a toolkit option"},
        {{"-platform"}, "option -platform needs a value", "a toolkit option without its value"},
        {{"-reverse", "-nograb", "--"}, "unknown argument '--'", "a stray -- after toolkit options"},
    };
    for (const Case &c : cases) {
        const ProgramAnswer a = runProgram(kProgram, c.args, QByteArray());
        // ASSERT ends the whole test when the program can't start, while a failed EXPECT below
        // lets the remaining rows run.
        ASSERT_TRUE(a.started) << c.why;
        EXPECT_TRUE(a.finished) << c.why;
        EXPECT_FALSE(a.crashed) << c.why << ": " << a.err.toStdString();
        EXPECT_EQ(2, a.status) << c.why;
        // The closing newline pins the whole first line: "-style fusion extra" must give exactly
        // "mailclient: unknown argument 'extra'", with nothing after it.
        EXPECT_TRUE(a.err.startsWith("mailclient: " + c.err + "\n")) << c.why << ": " << a.err.toStdString();
        EXPECT_TRUE(a.err.contains("\nusage: mailclient\n")) << c.why << ": " << a.err.toStdString();
        EXPECT_TRUE(a.out.isEmpty()) << c.why << ": an error goes to standard error only: " << a.out.toStdString();
        // A file left by one row stays for the later ones, so the first row reported is the one
        // that made it.
        EXPECT_EQ(before, sandboxContents(sandbox)) << c.why << ": a refused start makes no phone files";
    }
}

TEST(MailClientCommandLine, HelpPrintsTheUsageOnStandardOutputAndEnds0)
{
    TestSandbox sandbox;
    const QStringList before = sandboxContents(sandbox);
    struct Case { QStringList args; const char *why; } cases[] = {
        {{"--help"}, "--help"},
        {{"-h"}, "-h"},
        {{"--bogus", "--help"}, "help wins over a wrong argument"},
        {{"-style", "fusion", "-h"}, "help after a toolkit option"},
    };
    for (const Case &c : cases) {
        const ProgramAnswer a = runProgram(kProgram, c.args, QByteArray());
        ASSERT_TRUE(a.started) << c.why;
        EXPECT_TRUE(a.finished) << c.why;
        EXPECT_FALSE(a.crashed) << c.why << ": " << a.err.toStdString();
        EXPECT_EQ(0, a.status) << c.why;
        EXPECT_TRUE(a.out.startsWith("usage: mailclient\n")) << c.why << ": " << a.out.toStdString();
        EXPECT_TRUE(a.out.contains("-h, --help")) << c.why << ": " << a.out.toStdString();
        // Any toolkit warning on standard error fails the row too.
        EXPECT_TRUE(a.err.isEmpty()) << c.why << ": " << a.err.toStdString();
        EXPECT_EQ(before, sandboxContents(sandbox)) << c.why << ": help makes no phone files";
    }
}

} // namespace
