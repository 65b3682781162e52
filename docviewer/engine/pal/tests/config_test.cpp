// The settings store: the "zqk" file (byte-order marks, comments, continuations, repeated
// sections, bad lines), defaults, watchers, the choices file and crash-safe saving.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "atomicfile.h"
#include "config.h"
#include "event.h"
#include "pal_engine_fixture.h"
#include "pal_mem.h"
#include "pal_url.h"
#include "sandbox.h"
#include "ustring.h"
#include "testfiles.h"

namespace {

// Turns each UTF-16 unit into two bytes in the chosen order: 'K' (0x004B) becomes 00 4B big-endian
// and 4B 00 little-endian. With bom false the text starts at byte 0, which the test of the missing
// mark relies on.
std::string utf16File(const std::u16string &text, bool bigEndian, bool bom = true)
{
    std::string out;
    if (bom)
        out += bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (char16_t c : text) {
        char hi = (char)(c >> 8), lo = (char)(c & 0xFF);
        // The braces build the string from a list of two chars, so the zero high byte of an ASCII
        // character is kept; built from a C string, the text would end at that zero.
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// Decodes little-endian and takes the first two bytes for the mark without looking at them, so it
// suits what a save writes and the little-endian fixtures, not a big-endian file.
std::u16string readUtf16(const std::string &path)
{
    const std::string bytes = readFileString(path);
    std::u16string text;
    // Testing i + 1 against the size drops an odd last byte and gives an empty text for fewer than
    // four bytes. The uint8_t casts keep a byte such as 0xE9 from being sign-extended into the
    // high half.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back((char16_t)((uint8_t)bytes[i] | (uint8_t)bytes[i + 1] << 8));
    return text;
}

// Each test runs in its own folder: the store's file lives in the current directory.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(P("/").c_str()), 0);
    }
    // Destroying the store may save it into the current directory, so this has to happen before
    // the chdir back; otherwise "zqk" would land in the folder the tests were started from. The
    // watchers are released here even for tests that never set them up.
    void TearDown() override
    {
        Config_destroy(&ctx, store);
        Config_finalWatchers(&ctx);
        ASSERT_EQ(chdir(oldCwd), 0);
    }
    // Replaces the settings file and leaves the store null, so a test has to call open() before it
    // reads anything. Entries of an earlier store can't leak into the next case.
    void write(const std::string &bytes)
    {
        Config_destroy(&ctx, store); /* its save would overwrite the fixture */
        store = nullptr;
        // The stream is a temporary and closes at the end of the statement, so the bytes are on
        // disk before open() reads them. Binary mode keeps the line ends as given.
        std::ofstream(P("/zqk"), std::ios::binary) << bytes;
    }
    // Works as save and reload: the old store is destroyed first, which writes its unsaved
    // persistent values, and the new one then reads the file. On the first call the old store is
    // null.
    Config_Store *open()
    {
        Config_destroy(&ctx, store);
        store = Config_create(&ctx, u"ZQK");
        return store;
    }
    std::u16string get(const char16_t *section, const char16_t *key)
    {
        char16_t *v = Config_getString(&ctx, store, section, key, u"<none>");
        std::u16string r = v ? v : u"<null>";
        Pal_Mem_free(v);
        return r;
    }

    // Gives the real path behind a path inside the sandbox; plain system calls such as stat, mkdir
    // and unlink need that one.
    std::string P(const char *phonePath) { return sandbox.path(phonePath).toStdString(); }
    TestSandbox sandbox;
    char oldCwd[PATH_MAX];
    Engine_Context ctx{};
    Config_Store *store = nullptr;
};

} // namespace

TEST_F(ConfigTest, ParsesTheFileInEitherByteOrder)
{
    // Runs of blanks in section names and keys shrink to one, while values are trimmed only at the
    // ends. The line without '=' and the one holding a lone backslash do not stop the load, since
    // the keys after them are still found.
    const std::u16string text =
        u"# comment\n"
        u"; another\n"
        u"[Core]\n"
        u"Width = 12 \r\n"
        u"  Long   Key  Name =  a  b  \n"
        u"Empty=\n"
        u"NoEquals line\n"
        u"[ My   Section ]  trailing ignored\n"
        u"Path=C:\\temp\\x-\n"
        u"y\n"
        u"\\\n"
        u"K=v\n";
    for (bool bigEndian : {true, false}) {
        write(utf16File(text, bigEndian));
        open();
        EXPECT_EQ(Config_getInt(&ctx, store, u"Core", u"Width", 0), 12);
        EXPECT_EQ(get(u"Core", u"Long Key Name"), u"a  b") << "inner spaces of a value stay";
        EXPECT_EQ(get(u"Core", u"Empty"), u"<null>") << "an empty value is null";
        EXPECT_EQ(get(u"My Section", u"Path"), u"C:\\temp\\xy") << "a trailing '-' joins the next line";
        EXPECT_EQ(get(u"My Section", u"K"), u"v");
    }
}

TEST_F(ConfigTest, ByteOrderMarkAlwaysTakesTwoBytes)
{
    // Without a mark the first character is lost and the rest is read big-endian.
    std::string bytes = utf16File(u"X[S]\nk=1\n", true, false);
    // X takes the bytes 00 58, which are consumed as if they were the mark; the next pair, 00 5B,
    // is then read as '[' and the section parses normally.
    write(bytes);
    open();
    EXPECT_EQ(Config_getInt(&ctx, store, u"S", u"k", 0), 1);
}

// Four kinds of line end the load at once. What was read before stays and what follows is never
// reached, so a later, well-formed section is missing too.
TEST_F(ConfigTest, BadLinesStopTheLoadKeepingWhatCameBefore)
{
    write(utf16File(u"[A]\na=1\n[]\n[B]\nb=2\n", false));
    open();
    EXPECT_EQ(Config_getInt(&ctx, store, u"A", u"a", 0), 1);
    EXPECT_EQ(Config_getInt(&ctx, store, u"B", u"b", 0), 0) << "an empty header is an error";

    // Here nothing precedes the bad line, so even the correct [A] after it yields the default.
    write(utf16File(u"early=1\n[A]\na=1\n", false));
    open();
    EXPECT_EQ(Config_getInt(&ctx, store, u"A", u"a", 0), 0) << "a key line before any header stops the load";

    // An empty key is treated more strictly than a line with no '=' at all, which is passed over.
    write(utf16File(u"[A]\na=1\n=2\nb=3\n", false));
    open();
    EXPECT_EQ(Config_getInt(&ctx, store, u"A", u"a", 0), 1);
    EXPECT_EQ(Config_getInt(&ctx, store, u"A", u"b", 0), 0) << "an empty key is an error";

    // The lookup uses "A b" to show that the line feed is not folded into a blank the way runs of
    // spaces are.
    write(utf16File(u"[A\nb]\nx=1\n", false));
    open();
    EXPECT_EQ(Config_getInt(&ctx, store, u"A b", u"x", 0), 0) << "a line feed inside a header";
}

// The second [S] discards a and b from the first and keeps just c. It does not merge, and [T] in
// between is untouched.
TEST_F(ConfigTest, RepeatedSectionStartsAfresh)
{
    write(utf16File(u"[S]\na=1\nb=2\n[T]\nt=1\n[S]\nc=3\n", false));
    open();
    EXPECT_EQ(get(u"S", u"a"), u"<none>");
    EXPECT_EQ(Config_getInt(&ctx, store, u"S", u"c", 0), 3);
    EXPECT_EQ(Config_getInt(&ctx, store, u"T", u"t", 0), 1);
}

TEST_F(ConfigTest, DefaultsAreEnteredButNotSaved)
{
    open();
    EXPECT_EQ(Config_getInt(&ctx, store, nullptr, u"Missing", 42), 42);
    EXPECT_EQ(get(nullptr, u"Missing"), u"42") << "entered as text";
    // The last argument of the setters marks the value as persistent. "12a" is no whole number, so
    // an integer read answers its default but must not overwrite the text.
    Config_setString(&ctx, store, u"Core", u"Bad", u"12a", 1);
    EXPECT_EQ(Config_getInt(&ctx, store, u"Core", u"Bad", 5), 5);
    EXPECT_EQ(get(u"Core", u"Bad"), u"12a") << "left unchanged";
    Config_setInt(&ctx, store, u"Core", u"Kept", 7, 1);
    EXPECT_EQ(Config_save(store), 1);
    std::u16string saved = readUtf16(P("/zqk"));
    EXPECT_NE(saved.find(u"[Core]\n"), std::u16string::npos);
    EXPECT_NE(saved.find(u"Kept=7\n"), std::u16string::npos);
    EXPECT_EQ(saved.find(u"Missing"), std::u16string::npos) << "a default is not persistent";
    // A section holding nothing persistent gets no header either; "default" is the name a null
    // section is filed under.
    EXPECT_EQ(saved.find(u"[default]"), std::u16string::npos);
    open();
    EXPECT_EQ(Config_getInt(&ctx, store, u"Core", u"Kept", 0), 7);
}

TEST_F(ConfigTest, SavesOnlyWhenDirty)
{
    open();
    Config_setInt(&ctx, store, u"S", u"k", 1, 1);
    ASSERT_EQ(Config_save(store), 1);
    struct stat before;
    stat(P("/zqk").c_str(), &before);
    // With the file removed, a needless write would show itself by creating it again. The save
    // still has to report success.
    unlink(P("/zqk").c_str());
    EXPECT_EQ(Config_save(store), 1);
    EXPECT_NE(access(P("/zqk").c_str(), F_OK), 0) << "nothing to write, nothing written";
}

// What a start does to the store (read with defaults, set the values it holds again) leaves
// the file alone; a change of what a save writes replaces it.
TEST_F(ConfigTest, SavesOnlyWhatChangesTheFile)
{
    write(utf16File(u"[S]\nk=1\nempty=\n", false));
    // A save puts a new file in place by renaming, so a rewrite shows as a changed inode number
    // even if the contents were equal. Zero stands for a missing file.
    auto inode = [&] {
        struct stat st {};
        return stat(P("/zqk").c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    // The cases share one store and run in this order: the last one needs the key n that "a new
    // key" wrote, and clears its persistence without changing its value, 3. Reordering them
    // changes the expected results.
    struct Case {
        const char *what;
        std::function<void()> step;
        bool rewrites;
    } cases[] = {
        {"a default entered", [&] { Config_getInt(&ctx, store, u"S", u"missing", 4); }, false},
        {"a default in a new section", [&] { Config_getInt(&ctx, store, u"T", u"x", 4); }, false},
        {"the same value set again", [&] { Config_setInt(&ctx, store, u"S", u"k", 1, 1); }, false},
        {"an empty value set again", [&] { Config_setString(&ctx, store, u"S", u"empty", u"", 1); }, false},
        {"a value overridden for this run only", [&] { Config_setInt(&ctx, store, u"S", u"other", 9, 0); }, false},
        {"another value", [&] { Config_setInt(&ctx, store, u"S", u"k", 2, 1); }, true},
        {"a new key", [&] { Config_setInt(&ctx, store, u"S", u"n", 3, 1); }, true},
        {"a new persistent section", [&] { Config_setInt(&ctx, store, u"U", u"u", 1, 1); }, true},
        {"a saved value no longer saved", [&] { Config_setInt(&ctx, store, u"S", u"n", 3, 0); }, true},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ino_t before = inode();
        ASSERT_NE(before, ino_t(0));
        c.step();
        EXPECT_EQ(Config_save(store), 1);
        EXPECT_EQ(inode() != before, c.rewrites);
    }
    open();
    EXPECT_EQ(Config_getInt(&ctx, store, u"S", u"k", 0), 2);
    EXPECT_EQ(Config_getInt(&ctx, store, u"U", u"u", 0), 1);
    EXPECT_EQ(get(u"S", u"n"), u"<none>") << "left out once no longer saved";
}

// A file can't be renamed over a directory, so the first save fails. The change must survive that
// failure, and the second save runs without any value being set again.
TEST_F(ConfigTest, FailedSaveReportsFailureAndStaysDirty)
{
    open();
    Config_setInt(&ctx, store, u"S", u"k", 1, 1);
    ASSERT_EQ(mkdir(P("/zqk").c_str(), 0755), 0); /* the target can't be replaced */
    EXPECT_EQ(Config_save(store), 0);
    rmdir(P("/zqk").c_str());
    EXPECT_EQ(Config_save(store), 1) << "still dirty, written now";
}

TEST_F(ConfigTest, SaveInterruptedBeforeTheRenameLeavesTheOldFile)
{
    write(utf16File(u"[Old]\nkeep=1\n", false));
    open();
    Config_setInt(&ctx, store, u"New", u"k", 2, 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Plat_setAtomicWriteHook([](const char *) { _exit(3); });
            Config_save(store);
        },
        ::testing::ExitedWithCode(3), "");
    // A second store is opened beside the first because open() would destroy the first one, whose
    // save would write [New] and spoil the check.
    Config_Store *fresh = Config_create(&ctx, u"ZQK");
    EXPECT_EQ(Config_getInt(&ctx, fresh, u"Old", u"keep", 0), 1);
    EXPECT_EQ(Config_getInt(&ctx, fresh, u"New", u"k", 0), 0);
    std::u16string onDisk = readUtf16(P("/zqk"));
    EXPECT_EQ(onDisk, u"[Old]\nkeep=1\n");
    Config_destroy(&ctx, fresh);
}

TEST_F(ConfigTest, ValueEndingInDashJoinsTheNextLineWhenReadBack)
{
    // Kept as the file format has it: such a value does not survive a save and load.
    open();
    // Keys are written newest first, so b is set before a to get the lines "a=x-" and "b=y". On
    // reading, the dash pulls the second line into the first, giving a the value "xb=y".
    Config_setString(&ctx, store, u"S", u"b", u"y", 1);
    Config_setString(&ctx, store, u"S", u"a", u"x-", 1);
    Config_save(store);
    open();
    EXPECT_EQ(get(u"S", u"a"), u"xb=y") << "newest first: a is written before b";
}

namespace {
// The default of 1000 is far above the calls made here, so such a watcher never asks to be
// removed.
struct Seen {
    int calls = 0;
    int stopAfter = 1000;
};
// Returns non-zero, the request for removal, once the count reaches stopAfter; with stopAfter 1
// that is the very first call.
int watch(Engine_Context *, void *user)
{
    Seen *s = static_cast<Seen *>(user);
    return ++s->calls >= s->stopAfter;
}
} // namespace

TEST_F(ConfigTest, WatchersAreCalledOnWrite)
{
    open();
    ASSERT_EQ(Config_initWatchers(&ctx), 0);
    Seen always, once, now;
    once.stopAfter = 1;
    // The three watchers share name and function and differ in the user pointer, which is what
    // tells them apart when one is removed. The last argument asks for a call during registration.
    EXPECT_EQ(Config_addWatcher(&ctx, u"Core", u"Zoom", watch, &always, 0), 0);
    EXPECT_EQ(Config_addWatcher(&ctx, u"Core", u"Zoom", watch, &once, 0), 0);
    EXPECT_EQ(Config_addWatcher(&ctx, u"Core", u"Zoom", watch, &now, 1), 0);
    EXPECT_EQ(now.calls, 1) << "call-now";
    // Watchers run for values that are not persistent too, as the final 0 shows.
    Config_setInt(&ctx, store, u"Core", u"Zoom", 2, 0);
    Config_setInt(&ctx, store, u"Core", u"Zoom", 3, 0);
    EXPECT_EQ(always.calls, 2);
    EXPECT_EQ(once.calls, 1) << "removed after answering non-zero";
    Config_setInt(&ctx, store, u"Core", u"Other", 3, 0);
    EXPECT_EQ(always.calls, 2);
    EXPECT_EQ(Config_removeWatcher(&ctx, u"Core", u"Zoom", watch, &always), 0);
    Config_setInt(&ctx, store, u"Core", u"Zoom", 4, 0);
    EXPECT_EQ(always.calls, 2);
    std::u16string longKey(100, u'k');
    EXPECT_EQ(Config_addWatcher(&ctx, u"S", longKey.c_str(), watch, &always, 0), CONFIG_NAME_TOO_LONG);
    Seen plain;
    Config_addWatcher(&ctx, nullptr, u"K", watch, &plain, 0);
    Config_setInt(&ctx, store, nullptr, u"K", 1, 0);
    EXPECT_EQ(plain.calls, 1) << "a null section names the watcher '.K'";
}

TEST_F(ConfigTest, ChoicesOverrideForOneRun)
{
    write(utf16File(u"[Cache]\nSize=10\nName=old\n", false));
    open();
    // Numbers may carry a sign, a base prefix and a size suffix: 2M and 2MB are both 2 * 1048576 =
    // 2097152, 010 is octal 8, and "+ 7k" is 7 * 1024 = 7168 despite the blank. Lines without '='
    // are skipped.
    sandbox.writeFile("/app/choices.txt",
                      "# comment\n[Cache]\r\nSize=2M\nBytes=2MB\nName=abc\nHex=0x1F\nOct=010\nZero=0\nNeg=-5\n"
                      "Plus=+ 7k\nBad=08\nx\nNoSection\nLast=end");
    std::u16string dir = u16((P("/app") + "/").c_str());
    EXPECT_EQ(Choices_loadFromDir(&ctx, store, dir.c_str()), 0);
    const struct {
        const char16_t *key;
        int value;
    } ints[] = {{u"Size", 2097152}, {u"Bytes", 2097152}, {u"Hex", 31}, {u"Oct", 8}, {u"Zero", 0},
                {u"Neg", -5},       {u"Plus", 7168}};
    // The default is -1 so that a key that was not read can't pass for the stored 0 of Zero.
    for (const auto &c : ints)
        EXPECT_EQ(Config_getInt(&ctx, store, u"Cache", c.key, -1), c.value) << narrow(c.key);
    EXPECT_EQ(get(u"Cache", u"Name"), u"abc");
    EXPECT_EQ(get(u"Cache", u"Bad"), u"08") << "not a valid octal number: text";
    EXPECT_EQ(get(u"Cache", u"Last"), u"end") << "the last line needs no line end";
    Config_save(store);
    open();
    // The earlier Size=10 does not come back either: the choice replaced that entry with one that
    // is not persistent, so the save left the key out altogether.
    EXPECT_EQ(Config_getInt(&ctx, store, u"Cache", u"Size", 0), 0) << "a choice is not written back";
}

TEST_F(ConfigTest, ChoicesFixedCopyComesFirstAndBadSectionStops)
{
    open();
    sandbox.writeFile("/home/choices.txt", "[S]\nfrom=1\n[broken\nafter=1\n");
    sandbox.writeFile("/app/choices.txt", "[S]\nfrom=2\n");
    std::u16string dir = u16((P("/app") + "/").c_str());
    // The failure is reported, but the entries before the broken header stay in the store, as the
    // next check shows.
    EXPECT_EQ(Choices_loadFromDir(&ctx, store, dir.c_str()), 1) << "a '[' without ']'";
    EXPECT_EQ(Config_getInt(&ctx, store, u"S", u"from", 0), 1) << "only the first file found is read";
    EXPECT_EQ(get(u"S", u"after"), u"<none>");
    EXPECT_EQ(Choices_loadFromDir(&ctx, store, u"/nonexistent/"), 1);
}

TEST_F(ConfigTest, LongChoicesFileIsReadInPieces)
{
    open();
    // The text grows to 23784 bytes, so lines are likely to straddle the border between two
    // pieces. The first, a middle and the last key are then checked.
    std::string text = "[S]\n";
    for (int i = 0; i < 2000; i++)
        text += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    sandbox.writeFile("/app/choices.txt", QByteArray::fromStdString(text));
    std::u16string dir = u16((P("/app") + "/").c_str());
    EXPECT_EQ(Choices_loadFromDir(&ctx, store, dir.c_str()), 0);
    for (int i : {0, 500, 1999})
        EXPECT_EQ(Config_getInt(&ctx, store, u"S", u16(("key" + std::to_string(i)).c_str()).c_str(), -1), i);
}

// The fallback goes one way: the read-only name falls back to the write folder, while the write
// folder's own name gives null when unset. The variables are cleared at the start and end because
// the environment is shared by the whole process.
TEST(PalDirectoryEnv, ReadOnlyFallsBackToTheWriteFolder)
{
    unsetenv("HOLLO_DIRECTORY_RO");
    setenv("HOLLO_DIRECTORY", "/w", 1);
    EXPECT_STREQ(Pal_getDirectoryEnv("HOLLO_DIRECTORY_RO"), "/w");
    setenv("HOLLO_DIRECTORY_RO", "/r", 1);
    EXPECT_STREQ(Pal_getDirectoryEnv("HOLLO_DIRECTORY_RO"), "/r");
    unsetenv("HOLLO_DIRECTORY_RO");
    unsetenv("HOLLO_DIRECTORY");
    EXPECT_EQ(Pal_getDirectoryEnv("HOLLO_DIRECTORY"), nullptr);
}

// ---- the redirection question ---------------------------------------------------------
namespace {
struct Asked {
    // Atomic because the handler may run on a worker thread while the test reads the count.
    std::atomic<int> count{0};
    int answer = 1;
};
// The answer travels through the request's result pointer, which leads back to the caller waiting
// in Url_checkRedirection.
void askedHandler(Engine_Context *, Event *e, void *user, int *)
{
    Asked *a = static_cast<Asked *>(user);
    a->count++;
    *static_cast<Event_Request *>(e->payload)->result = a->answer;
}
} // namespace

TEST_F(PalEngineTest, RedirectionPolicyAsksOnlyFromSecureToInsecure)
{
    Asked asked;
    Event_addHandler(&ctx, proc(), EVENT_TYPE_REQUEST, askedHandler, &asked);
    const Pal_UrlServices *u = Pal_urlServices();
    Url *https1 = u->fromString(u"https://a/"), *https2 = u->fromString(u"https://b/"), *http = u->fromString(u"http://c/");
    EXPECT_EQ(Url_checkRedirection(&ctx, https1, https2, 0, 0), 1);
    EXPECT_EQ(asked.count.load(), 0) << "policy 2 by default: secure to secure needs no question";
    // Zero differs from the result of the first check, so the next result can only have come from
    // the handler.
    asked.answer = 0;
    EXPECT_EQ(Url_checkRedirection(&ctx, https1, http, 0, 0), 0);
    EXPECT_EQ(asked.count.load(), 1);
    asked.answer = 1;
    // Going from insecure to secure asks nothing by itself; the last argument forces the question.
    EXPECT_EQ(Url_checkRedirection(&ctx, http, https1, 0, 1), 1) << "forced";
    EXPECT_EQ(asked.count.load(), 2);
    u->destroy(https1);
    u->destroy(https2);
    u->destroy(http);
    // The handler holds a pointer to a local, so it has to be taken off before the test returns.
    Event_removeHandler(proc(), EVENT_TYPE_REQUEST, askedHandler, &asked);
}
