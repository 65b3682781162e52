/*
 * Checks that settings written through ZConfig come back unchanged and that a failed or
 * interrupted write does not damage what was on disk. The usual path is to write entries, call
 * flush(), then read the result through a second ZConfig on the same path, or as raw bytes where
 * the exact layout matters. The crash tests fork a child that dies inside the atomic write, and
 * the parent then inspects the folder. SETUP_SET_Manager and the path helpers are tested in the
 * same sandbox folders.
 */
#include "testfiles.h"
#include "atomicfile.h"
#include "phonepath.h"
#include "sandbox.h"
#include "setupsetmanager.h"
#include "zconfig.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Adds nothing of its own: it names the suite, while the sandbox member the tests use comes from
// SandboxedTest.
class ZConfigTest : public SandboxedTest {};

TEST_F(ZConfigTest, EveryEntryTypeRoundTrips)
{
    const QString path = sandbox.path("/usr/setup/round.cfg");
    {
        ZConfig c(path);
        EXPECT_TRUE(c.writeEntry("G", "text", QString::fromUtf8("h\xc3\xa9llo = world")));
        EXPECT_TRUE(c.writeEntry("G", "plain", "chars"));
        EXPECT_TRUE(c.writeEntry("G", "num", -42));
        EXPECT_TRUE(c.writeEntry("G", "yes", true));
        EXPECT_TRUE(c.writeEntry("G", "no", false));
        // The empty last element is deliberate: a reader that dropped trailing empty parts would
        // return two items instead of three.
        EXPECT_TRUE(c.writeEntry("G", "list", QStringList{"a", "b c", ""}, QChar(';')));
        // A real line break and a backslash in one value: entries take one line each in the file,
        // so both must be encoded on writing and restored on reading.
        EXPECT_TRUE(c.writeEntry("G", "multi", QString("line1\nline2\\end")));
        EXPECT_TRUE(c.writeEntry("H", "empty", QString()));
        EXPECT_TRUE(c.flush());
    }
    // A second object on the same path, so the values below come from the file and not from the
    // writer's memory.
    ZConfig r(path);
    EXPECT_EQ(r.readEntry("G", "text"), QString::fromUtf8("h\xc3\xa9llo = world"));
    EXPECT_EQ(r.readEntry("G", "plain"), "chars");
    EXPECT_EQ(r.readNumEntry("G", "num"), -42);
    EXPECT_TRUE(r.readBoolEntry("G", "yes"));
    // The default is the opposite of the stored value, so falling back to it would fail the test.
    EXPECT_FALSE(r.readBoolEntry("G", "no", true));
    EXPECT_EQ(r.readListEntry("G", "list", QChar(';')), (QStringList{"a", "b c", ""}));
    EXPECT_EQ(r.readEntry("G", "multi"), "line1\nline2\\end");
    EXPECT_TRUE(r.hasEntry("H", "empty"));
    // An entry that exists but is empty reads as "", and the default is left for absent keys.
    EXPECT_EQ(r.readEntry("H", "empty", "def"), "");
    QStringList groups;
    r.getGroupsKeyList(groups);
    EXPECT_EQ(groups, (QStringList{"G", "H"}));
    // The keys are expected in sorted order, not in the order written: "text" was written first
    // but comes sixth.
    EXPECT_EQ(r.getGroupEntriesKeyList("G").keys(),
              (QStringList{"list", "multi", "no", "num", "plain", "text", "yes"}));
}

TEST_F(ZConfigTest, DefaultsForMissingOrMalformedEntries)
{
    const QString path = sandbox.writeFile("/usr/setup/bad.cfg", "[G]\nnum = 12abc\nflag = maybe\n");
    ZConfig c(path);
    struct Case {
        const char *key;
        int defNum;
        int wantNum;
        bool defBool;
        bool wantBool;
    } cases[] = {
        {"num", 7, 7, true, true},     // not a number
        {"flag", 3, 3, false, false},  // not a flag
        {"absent", 5, 5, true, true},  // missing key
    };
    // Each key is read both as a number and as a flag. For "num", the text 12abc must give the
    // default 7 and not its leading 12, and as a flag it must give the default true.
    for (const auto &tc : cases) {
        EXPECT_EQ(c.readNumEntry("G", tc.key, tc.defNum), tc.wantNum) << tc.key;
        EXPECT_EQ(c.readBoolEntry("G", tc.key, tc.defBool), tc.wantBool) << tc.key;
    }
    EXPECT_EQ(c.readEntry("Nope", "k", "dflt"), "dflt");
    EXPECT_TRUE(c.getGroupEntriesKeyList("Nope").isEmpty());
    ZConfig missing(sandbox.path("/usr/setup/none.cfg"));
    QStringList groups;
    missing.getGroupsKeyList(groups);
    EXPECT_TRUE(groups.isEmpty());
}

TEST_F(ZConfigTest, RewriteKeepsCommentsAndUnknownLines)
{
    // The uneven spacing, the trailing blank after "written" and the line without an equals sign
    // are the point here: a writer that rebuilt the file from parsed entries would lose them.
    const QByteArray original = "# written by hand\n"
                                "[Main]\n"
                                "; a comment\n"
                                "keep=as  written \n"
                                "odd line without equals\n"
                                "change = old\n"
                                "\n"
                                "[Other]\n"
                                "x = 1\n";
    const QString path = sandbox.writeFile("/usr/setup/keep.cfg", original);
    {
        ZConfig c(path);
        c.writeEntry("Main", "change", "new");
        c.writeEntry("Main", "added", 5);
        ASSERT_TRUE(c.flush());
    }
    // Only the "change" line differs, and "added" goes in after the last line of [Main], before
    // the blank line that separates it from [Other].
    EXPECT_EQ(readFileBytes(path), QByteArray("# written by hand\n"
                                        "[Main]\n"
                                        "; a comment\n"
                                        "keep=as  written \n"
                                        "odd line without equals\n"
                                        "change = new\n"
                                        "added = 5\n"
                                        "\n"
                                        "[Other]\n"
                                        "x = 1\n"));
}

TEST_F(ZConfigTest, RemoveAndClear)
{
    const QString path = sandbox.writeFile("/usr/setup/rm.cfg", "[A]\nk=1\nj=2\n[B]\nz=3\n");
    ZConfig c(path);
    EXPECT_TRUE(c.removeEntry("A", "k"));
    // The result tells whether something was removed, so a repeated call returns false.
    EXPECT_FALSE(c.removeEntry("A", "k"));
    EXPECT_TRUE(c.clearGroup("B"));
    EXPECT_FALSE(c.clearGroup("B"));
    ASSERT_TRUE(c.flush());
    // Clearing B takes its header away too, while "j=2" keeps its spelling without spaces.
    EXPECT_EQ(readFileBytes(path), QByteArray("[A]\nj=2\n"));
}

TEST_F(ZConfigTest, KeysThatWouldCorruptTheFileAreRefused)
{
    ZConfig c(sandbox.path("/usr/setup/keys.cfg"));
    // Written as they are, these would read back as something else: "a=b" would split at its first
    // equals sign, "#c" would become a comment, "[x" would look like a header and the line break
    // would make two lines.
    for (const char *key : {"", "a=b", "#c", "[x", "new\nline"})
        EXPECT_FALSE(c.writeEntry("G", key, "v")) << key;
    EXPECT_FALSE(c.writeEntry("bad]group", "k", "v"));
}

TEST_F(ZConfigTest, WriteInterruptedBeforeRenameLeavesOldFileWhole)
{
    const QByteArray old = "[G]\nk = old\n";
    const QString path = sandbox.writeFile("/usr/setup/crash.cfg", old);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Plat_setAtomicWriteHook([](const char *) { _exit(9); }); // dies as a power cut would
        ZConfig c(path);
        // Far longer than the old value, so even a partly overwritten file would differ from the
        // bytes compared below.
        c.writeEntry("G", "k", QString(5000, 'n'));
        c.flush();
        // Reached only if the hook never ran; status 0 then fails the check for 9. Using _exit
        // also keeps the child from running the parent's test cleanup.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(readFileBytes(path), old);
    ZConfig after(path);
    EXPECT_EQ(after.readEntry("G", "k"), "old");
}

// Writers killed before their rename leave their temporary files; the next write of the same file
// (or the store's start) removes them, but never the file a running writer is still filling.
TEST_F(ZConfigTest, TemporaryFilesOfKilledWritersAreRemovedLater)
{
    const QString path = sandbox.writeFile("/usr/setup/kills.cfg", "[G]\nk = old\n");
    // Lists the folder anew on each call, so the same lambda serves before and after each cleanup.
    const auto temps = [&] {
        return QDir(sandbox.path("/usr/setup")).entryList({"kills.cfg.tmp.*"}, QDir::Files | QDir::Hidden);
    };
    for (int i = 0; i < 3; ++i) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Plat_setAtomicWriteHook([](const char *) { _exit(9); });
            Plat_writeFileAtomically(path, "[G]\nk = new\n");
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    }
    // The store's previous write left one, and each later one removed what the one before left.
    ASSERT_EQ(temps().size(), 1);

    const QString live = path + ".tmp.LIVE00";
    sandbox.writeFile("/usr/setup/kills.cfg.tmp.LIVE00", "half");
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    // Plays the running writer. An flock belongs to the open file description, so it also
    // conflicts with a separate open of the file within this same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // Two temporary files match at this point, the last killed child's and the locked one; only
    // the first may go.
    Plat_removeLeftAtomicTemps(path);
    EXPECT_EQ(temps(), QStringList{"kills.cfg.tmp.LIVE00"}) << "a running writer's file is kept";
    ASSERT_TRUE(Plat_writeFileAtomically(path, "[G]\nk = new\n"));
    EXPECT_EQ(temps(), QStringList{"kills.cfg.tmp.LIVE00"});
    EXPECT_EQ(readFileBytes(path), "[G]\nk = new\n");
    ::close(held);
    // Closing the descriptor released the lock, so this write now clears away LIVE00 as well.
    ASSERT_TRUE(Plat_writeFileAtomically(path, "[G]\nk = newer\n"));
    EXPECT_TRUE(temps().isEmpty());
}

TEST_F(ZConfigTest, FailedWriteReportsFalseAndKeepsChanges)
{
    // The parent folders do not exist, which makes the flush fail.
    ZConfig c(sandbox.path("/usr/setup/no/such/folder/x.cfg"));
    c.writeEntry("G", "k", "v");
    EXPECT_FALSE(c.flush());
    // The entry stays pending and readable after the failure, so the change is not lost.
    EXPECT_TRUE(c.isDirty());
    EXPECT_EQ(c.readEntry("G", "k"), "v");
}

TEST_F(ZConfigTest, SetupManagerStoresPerApplicationAndTypedSettings)
{
    {
        SETUP_SET_Manager m(77, false);
        EXPECT_TRUE(m.setSettingInfo("ALARMCLOCK", "snooze", 5u));
        EXPECT_TRUE(m.setSettingInfo("ALARMCLOCK", "power", true));
        EXPECT_TRUE(m.setSettingInfo("ALARMCLOCK", "name", "Wake", false));
        EXPECT_TRUE(m.flush());
    }
    SETUP_SET_Manager again(77, false);
    unsigned snooze = 0;
    bool power = false;
    QString name, missing;
    // The defaults passed here differ from the stored values (1 against 5, false against true, "x"
    // against "Wake"), so a failed lookup cannot pass as a success.
    again.getSettingInfo("ALARMCLOCK", "snooze", snooze, 1u);
    again.getSettingInfo("ALARMCLOCK", "power", power, false);
    again.getSettingInfo("ALARMCLOCK", "name", name, "x", false);
    again.getSettingInfo("ALARMCLOCK", "absent", missing, "fallback", false);
    EXPECT_EQ(snooze, 5u);
    EXPECT_TRUE(power);
    EXPECT_EQ(name, "Wake");
    EXPECT_EQ(missing, "fallback");
    EXPECT_EQ(again.getEntryKeyList("ALARMCLOCK").keys(), (QStringList{"name", "power", "snooze"}));
    EXPECT_TRUE(SETUP_SET_Manager::pathForApp(77).startsWith(sandbox.root()));
    // A different application number must not see the group stored under 77.
    SETUP_SET_Manager other(78, false);
    EXPECT_FALSE(other.groupExists("ALARMCLOCK"));
}

TEST_F(ZConfigTest, FixedPathsStayInsideTheSandbox)
{
    // An absolute path gains the sandbox root in front, while a relative one is returned as it is.
    EXPECT_EQ(Plat_fixedPath("/tmp/vpelockfile"), sandbox.root() + "/tmp/vpelockfile");
    EXPECT_EQ(Plat_fixedPath("relative/x"), "relative/x");
    EXPECT_TRUE(ZConfig::getSettingDirectory().startsWith(sandbox.root()));
    EXPECT_TRUE(ZConfig::getSettingDirectory().endsWith("/"));
    for (const char *var : {"KELVO_APP_WRITE_PATH", "QARNEL_DATA_PATH", "CARD1_MOUNT_PATH", "HOLLO_DIRECTORY"})
        EXPECT_TRUE(Plat_env(var).startsWith(sandbox.root())) << var;
    // Must come after the checks above, which rely on the root still being set. Without it the
    // absolute path comes back unchanged, so the variable's earlier value must not be remembered
    // between calls.
    unsetenv("PHONE_ROOT");
    EXPECT_EQ(Plat_fixedPath(std::string("/tmp/vpelockfile")), "/tmp/vpelockfile");
}

} // namespace
