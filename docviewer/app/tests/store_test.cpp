// The bookmark and history store: its text and old binary files made here from their layouts,
// round trips, the lines a load must skip, a writer killed between its steps, thumbnails checked
// with ImageMagick and PIL, trims on a fixed clock, and the back and forward trail over it.
#include "app_internal.h"
#include "bookmarks.h"
#include "ui/navtrail.h"

#include "bitmap.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "url.h"
#include "ustring.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The time the store sees while a Store test runs. It moves when a test assigns to it, so entry
// dates can be compared exactly.
int64_t g_now = 1700000000;
int64_t fixedClock() { return g_now; }

std::u16string str(const char16_t *p) { return p ? std::u16string(p) : std::u16string(u"<null>"); }
// For strings the callee allocated: the text is copied into a std::u16string first and the buffer
// freed after, so call it once per pointer. A null pointer comes back as "<null>" and fails a
// comparison readably.
std::u16string take(char16_t *p)
{
    std::u16string s = str(p);
    Pal_Mem_free(p);
    return s;
}

// A UTF-16LE text list file: the byte-order mark, then the lines, each ended by a line feed.
QByteArray textFile(const std::vector<std::u16string> &lines, bool lastFeed = true)
{
    // The length is given, as in the other byte literals here, because data with zero bytes in it
    // would otherwise end at the first one.
    QByteArray b("\xFF\xFE", 2);
    for (size_t i = 0; i < lines.size(); i++) {
        std::u16string l = lines[i];
        // With lastFeed false the last line loses its line feed, which is how a file whose end was
        // cut off looks.
        if (lastFeed || i + 1 < lines.size())
            l += u'\n';
        for (char16_t u : l) {
            b.append(char(u & 0xff));
            b.append(char(u >> 8));
        }
    }
    return b;
}

void put32(QByteArray &b, uint32_t v)
{
    // Low byte first, so version 3 becomes the bytes 03 00 00 00.
    for (int i = 0; i < 4; i++)
        b.append(char((v >> (8 * i)) & 0xff));
}

void putText(QByteArray &b, uint8_t type, const std::u16string &s)
{
    // A text field is its type byte, the UTF-16LE units and a zero unit as the end mark. "ab" as
    // type 0 gives 00 61 00 62 00 00 00.
    b.append(char(type));
    for (char16_t u : s) {
        b.append(char(u & 0xff));
        b.append(char(u >> 8));
    }
    b.append(2, '\0');
}

// A number field is its type byte, four value bytes and zero padding whose length depends on the
// type: six bytes after types 4 and 5, two after the others. Type 2 thus takes 7 bytes and type 4
// takes 11. A wrong padding would shift the fields that follow.
void putWord(QByteArray &b, uint8_t type, uint32_t v)
{
    b.append(char(type));
    put32(b, v);
    b.append(type == 4 || type == 5 ? 6 : 2, '\0');
}

// Fixture for the list file "bm-store" and its companions in a sandbox. It owns the list under
// test. Tests that destroy the list themselves must set the pointer to null or assign a new list,
// since reopen() and TearDown() destroy whatever it holds.
class Store : public SandboxedTest {
protected:
    void SetUp() override
    {
        // The store finds its folder through this variable, so it has to be set before a list is
        // created. It makes "hollo_dir/..." in make() and the path from file() name the same
        // place.
        setenv("HOLLO_DIRECTORY", sandbox.root().toLocal8Bit().constData(), 1);
        g_now = 1700000000;
        Bookmark_setClock(fixedClock);
    }
    void TearDown() override
    {
        BookmarkList_destroy(list);
        // The clock hook is global to the program, so it is taken out again and does not carry
        // over into tests outside this fixture.
        Bookmark_setClock(nullptr);
    }
    // Creates a list without reading the disk; a test that wants the file's contents goes through
    // reopen(). The order is set here because opening may replace it with the one in the file.
    BookmarkList *make(int version = 4, int order = BOOKMARK_SORT_LABEL)
    {
        BookmarkList *l = BookmarkList_create(nullptr, u"hollo_dir/bookmarks/bm", version);
        if (l)
            l->sortOrder = order;
        return l;
    }
    // Drops the list in memory and loads a new one, so what a test sees afterwards came from disk.
    // The expected return code is a parameter because some files are meant to be refused. A failed
    // ASSERT leaves this helper but not the test that called it.
    void reopen(int version = 4, int order = BOOKMARK_SORT_LABEL, int expect = 0)
    {
        BookmarkList_destroy(list);
        list = make(version, order);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(BookmarkList_open(list, 1), expect);
    }
    QString file(const char *suffix) const { return sandbox.path("hollo_dir/bookmarks/bm") + suffix; }
    // The new entry takes its date from g_now and the next free id, starting at 1 in a new list.
    // The caller still owns its Url after the add and destroys it here.
    void add(const char16_t *url, const char16_t *title, int32_t category = 0, Bitmap *image = nullptr)
    {
        Url *u = Url_fromString(url);
        ASSERT_EQ(BookmarkList_add(list, nullptr, u, title, image, category), 0);
        Url_destroy(u);
    }
    // Titles in the list's current order. entryAt hands out a reference, which is given back once
    // the title has been copied.
    std::vector<std::u16string> titles()
    {
        std::vector<std::u16string> t;
        for (int i = 0; i < BookmarkList_count(list); i++) {
            BookmarkEntry *e = BookmarkList_entryAt(list, i);
            t.push_back(str(e->title));
            BookmarkEntry_release(e);
        }
        return t;
    }
    BookmarkList *list = nullptr;
};

} // namespace

TEST_F(Store, TextRoundTripInBothVersions)
{
    for (int version : {4, 5}) {
        SCOPED_TRACE(version);
        // The first pass moved the clock on by ten seconds; without the reset the date expected
        // below would be wrong for version 5.
        g_now = 1700000000;
        BookmarkList_destroy(list);
        QFile::remove(file("-store"));
        list = make(version);
        add(u"http://b.example/x?q=1#f", u"beta", 3);
        g_now += 10;
        add(u"file://home/a.txt", u"Alpha");
        // In label order "Alpha" comes first although it was added second, so index 0 is the entry
        // with id 2 and the later date. The negative pan checks that the sign survives the text
        // form.
        BookmarkEntry *e = BookmarkList_entryAt(list, 0);
        BookmarkEntry_setViewState(e, -5, 7, 0x18000);
        BookmarkEntry_release(e);
        ASSERT_EQ(BookmarkList_storeLocked(list), 0);
        reopen(version);
        ASSERT_EQ(titles(), (std::vector<std::u16string>{u"Alpha", u"beta"}));
        BookmarkEntry *a = BookmarkList_entryAt(list, 0), *b = BookmarkList_entryAt(list, 1);
        EXPECT_EQ(take(BookmarkEntry_urlText(a)), u"file://home/a.txt");
        EXPECT_EQ(take(BookmarkEntry_urlText(b)), u"http://b.example/x?q=1#f");
        EXPECT_EQ(a->date, 1700000010);
        EXPECT_EQ(a->id, 2u);
        EXPECT_EQ(a->panX, -5);
        EXPECT_EQ(a->panY, 7);
        EXPECT_EQ(a->zoom, 0x18000);
        // Version 4 has no category field: everything reads back as category 0.
        EXPECT_EQ(b->category, version == 5 ? 3 : 0);
        // The file has no line for the next id; it follows from the highest id read, here 2 + 1.
        EXPECT_EQ(BookmarkList_nextId(list), 3u);
        BookmarkEntry_release(a);
        BookmarkEntry_release(b);
    }
}

// The lines of a version-4 file that a load keeps or skips, with the title each kept line gives.
TEST_F(Store, EdgeLinesOfTheTextFormat)
{
    std::u16string longTitle(3000, u'x');
    // A line has seven fields parted by tabs: title, URL, date, id and three numbers of the view
    // state. Some skipped lines carry ids above 9, up to 13, so the next id checked below also
    // shows that a skipped line's id does not count.
    struct Case {
        const char *what;
        std::u16string line;
        bool kept;
    } cases[] = {
        {"plain", u"one\tfile://home/1.txt\t100\t5\t0\t0\t65536", true},
        {"six fields", u"two\tfile://home/2.txt\t100\t6\t0\t0", false},
        {"letters after the date", u"three\tfile://home/3.txt\t100x\t7\t0\t0\t65536", false},
        {"empty date reads as 0", u"four\tfile://home/4.txt\t\t9\t0\t0\t65536", true},
        {"a tab in the last field", u"five\tfile://home/5.txt\t100\t10\t0\t0\t1\t2", false},
        {"a line of 3000 characters", longTitle + u"\tfile://home/6.txt\t1\t11\t0\t0\t0", false},
        {"an empty URL", u"eight\t\t1\t13\t0\t0\t0", false},
        {"after the long line", u"nine\tfile://home/9.txt\t1\t3\t0\t0\t0", true},
    };
    // Two header lines come before the entries: the format version and the sort order in words.
    std::vector<std::u16string> lines = {u"4", u"Sort by label"};
    std::vector<std::u16string> expect;
    for (const Case &c : cases) {
        lines.push_back(c.line);
        if (c.kept)
            expect.push_back(c.line.substr(0, c.line.find(u'\t')));
    }
    sandbox.writeFile("hollo_dir/bookmarks/bm-store", textFile(lines));
    reopen();
    // The file lists the kept titles as one, four, nine; a list sorted by label returns four,
    // nine, one, so the expectation is sorted as well.
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(titles(), expect);
    // Ids 5, 9 and 3 were read: the next new entry gets 10.
    EXPECT_EQ(BookmarkList_nextId(list), 10u);
    BookmarkEntry *four = BookmarkList_entryAt(list, 0);
    EXPECT_EQ(str(four->title), u"four");
    EXPECT_EQ(four->date, 0);
    BookmarkEntry_release(four);
    // The load wrote the file back without the skipped lines; it loads again the same.
    reopen();
    EXPECT_EQ(titles(), expect);
}

TEST_F(Store, HeaderCasesOfTheTextFormat)
{
    // Return codes fall in three groups: 0 for a readable text header, BOOKMARK_ERR_FORMAT for a
    // version or beginning that is not accepted, and 1 for a first word of 0 or a binary header
    // that ends early. The last case has the version word and two of the next four bytes. Its
    // neighbour splits the literal after \xFE because a hex escape would otherwise swallow the
    // "4".
    struct Case {
        const char *what;
        QByteArray bytes;
        int rc;
        int order;
    } cases[] = {
        {"only the header", textFile({u"4", u"Sort by date"}), 0, BOOKMARK_SORT_DATE},
        {"sort text in other case", textFile({u"4", u"sort by date"}), 0, BOOKMARK_SORT_URL},
        {"version 3 in text", textFile({u"3", u"Sort by date"}), BOOKMARK_ERR_FORMAT, BOOKMARK_SORT_URL},
        {"version 6 in text", textFile({u"6", u"Sort by date"}), BOOKMARK_ERR_FORMAT, BOOKMARK_SORT_URL},
        {"no byte-order mark", QByteArray("4\0\n\0", 4) + QByteArray(8, 'a'), BOOKMARK_ERR_FORMAT, BOOKMARK_SORT_URL},
        {"three bytes", QByteArray("\xFF\xFE" "4", 3), BOOKMARK_ERR_FORMAT, BOOKMARK_SORT_URL},
        {"first word 0", QByteArray(16, '\0'), 1, BOOKMARK_SORT_URL},
        {"binary header cut short", QByteArray("\x03\0\0\0\x01\0", 6), 1, BOOKMARK_SORT_URL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox.writeFile("hollo_dir/bookmarks/bm-store", c.bytes);
        // The list is opened with URL order, which no file here names. Where that order is still
        // set afterwards, the file's sort line had no effect, as with "sort by date" in lower
        // case.
        reopen(4, BOOKMARK_SORT_URL, c.rc);
        EXPECT_EQ(BookmarkList_count(list), 0);
        EXPECT_EQ(list->sortOrder, c.order);
    }
}

TEST_F(Store, TitleWithTabAndLineFeedIsWrittenAsSpaces)
{
    list = make();
    // A tab separates fields and a line feed ends an entry, so either one written raw would break
    // this line on loading. The second entry shows that the line after it is still read properly.
    add(u"file://home/a.txt", u"a\tb\nc");
    add(u"file://home/b.txt", u"later");
    ASSERT_EQ(BookmarkList_storeLocked(list), 0);
    reopen();
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"a b c", u"later"}));
}

TEST_F(Store, OldBinaryFilesConvertToText)
{
    for (uint32_t version : {2u, 3u}) {
        SCOPED_TRACE(version);
        QByteArray b;
        // The binary header is three 32-bit words: version, sort order and next id. The records
        // follow without a count.
        put32(b, version);
        put32(b, BOOKMARK_SORT_LABEL);
        put32(b, 9); /* next id */
        auto record = [&](const std::u16string &title, const std::u16string &url, uint32_t date, uint32_t id) {
            b.append(char(7)); /* a byte above 6 where a type is expected is skipped */
            putText(b, 0, title);
            putText(b, 1, url);
            putWord(b, 2, date);
            putWord(b, 3, id);
            // Version 2 records stop after the id. Version 3 adds the view state as types 4 to 6,
            // and therefore the pan reads back as 0 for version 2 and as 11 and 22 for version 3.
            if (version == 3) {
                putWord(b, 4, 11);
                putWord(b, 5, 22);
                putWord(b, 6, 0x10000);
            }
        };
        record(u"zeta", u"file://home/z.txt", 500, 4);
        record(u"alpha", u"http://a.example/", 600, 2);
        // An id must be at least 1 and below the header's next id. With 9 in the header, id 9 is
        // dropped here and id 0 on the next line.
        record(u"id too high", u"file://home/h.txt", 1, 9);
        record(u"no id", u"file://home/n.txt", 1, 0);
        b.append(char(0)); /* a record the end of the file cuts short */
        // One whole character and half of the next, without the end mark; this unfinished title
        // must not become an entry.
        b.append("\x41\0\x42", 3);
        sandbox.writeFile("hollo_dir/bookmarks/bm-store", b);
        reopen();
        EXPECT_EQ(titles(), (std::vector<std::u16string>{u"alpha", u"zeta"}));
        BookmarkEntry *z = BookmarkList_entryAt(list, 1);
        EXPECT_EQ(z->date, 500);
        EXPECT_EQ(z->panX, version == 3 ? 11 : 0);
        EXPECT_EQ(z->panY, version == 3 ? 22 : 0);
        BookmarkEntry_release(z);
        // The header's value is kept: the highest id among the loaded entries is 4, which alone
        // would give 5.
        EXPECT_EQ(BookmarkList_nextId(list), 9u);
        // The list file is now a version-4 text file with the same entries.
        QFile f(file("-store"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().startsWith(QByteArray("\xFF\xFE" "4\0\n\0", 6)));
        reopen();
        EXPECT_EQ(titles(), (std::vector<std::u16string>{u"alpha", u"zeta"}));
    }
}

// A load writes the list back only where the file is not what a save writes: a list that is
// already so is left alone (the start waits on no disk for it).
TEST_F(Store, ALoadRewritesOnlyAFileThatIsNotWhatASaveWrites)
{
    // Tells a rewrite from a file left alone: a save puts a new file in place of the old one, and
    // that one has another inode number. Comparing contents would miss a save that wrote the same
    // bytes. A file that cannot be examined gives 0.
    auto inode = [&] {
        struct stat st {};
        return stat(file("-store").toLocal8Bit().constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    // Both lines are in the form a save gives them and a sorts before b, so each case below
    // differs from a saved file in one respect.
    const std::u16string a = u"a\tfile://home/a.txt\t100\t1\t0\t0\t65536",
                         b = u"b\tfile://home/b.txt\t200\t2\t0\t0\t65536";
    struct Case {
        const char *what;
        QByteArray bytes;
        int version;
        bool rewrites;
    } cases[] = {
        {"as a save writes it", textFile({u"4", u"Sort by label", a, b}), 4, false},
        {"an unreadable line", textFile({u"4", u"Sort by label", a, u"junk", b}), 4, true},
        {"another order", textFile({u"4", u"Sort by label", b, a}), 4, true},
        {"a last line cut short", textFile({u"4", u"Sort by label", a, b}, false), 4, true},
        {"an older version", textFile({u"4", u"Sort by label", a, b}), 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BookmarkList_destroy(list);
        // reopen() destroys the list again, so the pointer to the one just destroyed must be
        // cleared.
        list = nullptr;
        sandbox.writeFile("hollo_dir/bookmarks/bm-store", c.bytes);
        // Taken after the test wrote the file and before the load, so that a change can come from
        // the load alone.
        const ino_t before = inode();
        reopen(c.version);
        EXPECT_EQ(inode() != before, c.rewrites);
        EXPECT_FALSE(QFile::exists(file("-temp")));
        // What the load wrote back loads again without a write.
        const ino_t written = inode();
        reopen(c.version);
        EXPECT_EQ(inode(), written);
        // One entry is enough here, because the case with the cut last line does not fix whether
        // that line is kept.
        EXPECT_GE(BookmarkList_count(list), 1);
    }
}

TEST_F(Store, LoadFallsBackToTheTemporaryFile)
{
    list = make();
    add(u"file://home/a.txt", u"kept");
    ASSERT_EQ(BookmarkList_storeLocked(list), 0);
    // Leaves the state of a save that stopped with its temporary file written and no list file in
    // place. The load has to read the temporary file and end with a proper list file again.
    ASSERT_TRUE(QFile::rename(file("-store"), file("-temp")));
    reopen();
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"kept"}));
    EXPECT_TRUE(QFile::exists(file("-store")));
}

// A writer killed at any moment leaves a list file that loads whole: the old list or the new one.
TEST_F(Store, WriterKilledBetweenItsStepsLeavesAWholeFile)
{
    // Forty entries are stored first, so there is a complete file to find even if the child is
    // killed before its first save.
    list = make();
    for (int i = 0; i < 40; i++)
        add(u"file://home/old.txt", u"old");
    ASSERT_EQ(BookmarkList_storeLocked(list), 0);
    BookmarkList_destroy(list);
    list = nullptr;
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BookmarkList *l = make();
            BookmarkList_open(l, 1);
            // The child loops until the signal ends it and so never returns into the test
            // framework. Pass n gives all entries a title of fifteen equal letters, "aaa..." for 0
            // and "bbb..." for 1, starting over after 26.
            for (int n = 0;; n++) {
                char16_t title[16];
                for (int k = 0; k < 15; k++)
                    title[k] = u'a' + (n % 26);
                title[15] = 0;
                // The entries are changed directly, so the lock is held from the first title to
                // the end of the save. BookmarkList_store is called with the lock in hand, while
                // the tests call BookmarkList_storeLocked without it.
                BookmarkList_lock(l);
                for (int i = 0; i < l->count; i++)
                    BookmarkEntry_setTitle(l->entries[i], title);
                BookmarkList_store(l);
                BookmarkList_unlock(l);
            }
        }
        // The wait grows from 2 ms in round 0 to 18.5 ms in round 11, so the kill falls at
        // different points of the child's work.
        usleep(2000 + round * 1500);
        kill(child, SIGKILL);
        // The child must be gone before the file is read; otherwise the load below could run
        // beside a writer that is still alive.
        waitpid(child, nullptr, 0);
        reopen();
        ASSERT_EQ(BookmarkList_count(list), 40);
        // Every entry of one file carries the same title: no mix of two writes.
        std::vector<std::u16string> t = titles();
        for (const std::u16string &s : t)
            EXPECT_EQ(s, t[0]);
        BookmarkList_destroy(list);
        list = nullptr;
    }
}

TEST_F(Store, ThumbnailIsA24BitBmpAndComesBack)
{
    list = make();
    Bitmap *b = nullptr;
    ASSERT_EQ(Bitmap_create(&b, 40, 32, 2, 0), 0);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 40; x++)
            ((uint16_t *)(b->pixels + y * b->stride))[x] = y < 16 ? 0xF800 : 0x001F; /* red over blue */
    add(u"file://home/a.txt", u"with picture", 0, b);
    ASSERT_EQ(BookmarkList_storeLocked(list), 0);
    // The thumbnail's file name carries the entry's id, which is 1 for the first entry of a new
    // list.
    const QString bmp = file("-1.bmp");
    ASSERT_TRUE(QFile::exists(bmp));
    if (!QStandardPaths::findExecutable("identify").isEmpty()) {
        QProcess p;
        p.start("identify", {"-format", "%m %w %h %z", bmp});
        ASSERT_TRUE(p.waitForFinished(30000));
        // ImageMagick names the Windows 3 layout BMP3; 8 bits a channel is 24 bits a pixel.
        EXPECT_EQ(QString(p.readAllStandardOutput()).trimmed(), "BMP3 40 32 8");
    }
    QProcess py;
    // Row 2 lies in the red half and row 30 in the blue one, so a picture stored upside down would
    // swap the two answers. The interpreter itself must be there, as the wait is asserted; a
    // script that fails, for instance without PIL, just skips the colour check.
    py.start("/usr/bin/python3", {"-c", "import sys; from PIL import Image; i = Image.open(sys.argv[1]).convert('RGB');"
                                        " print(i.getpixel((5, 2)), i.getpixel((5, 30)))",
                                  bmp});
    ASSERT_TRUE(py.waitForFinished(30000));
    if (py.exitCode() == 0) {
        EXPECT_EQ(QString(py.readAllStandardOutput()).trimmed(), "(255, 0, 0) (0, 0, 255)");
    }
    reopen();
    BookmarkEntry *e = BookmarkList_entryAt(list, 0);
    ASSERT_NE(e->image, nullptr);
    EXPECT_EQ(e->image->width, 40);
    // Pure red and pure blue survive the way from 16 bits to 24 and back without loss, so exact
    // values can be compared. Row 31 is reached through the stride because a row may be longer
    // than its pixels.
    EXPECT_EQ(((uint16_t *)e->image->pixels)[0], 0xF800);
    EXPECT_EQ(((uint16_t *)(e->image->pixels + 31 * e->image->stride))[0], 0x001F);
    BookmarkEntry_release(e);
    // A broken thumbnail gives way to the default picture and is deleted; the entry stays.
    QFile f(bmp);
    // Opening for writing empties the file first. What remains starts with the BMP signature but
    // has no valid header behind it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BM broken");
    f.close();
    reopen();
    ASSERT_EQ(BookmarkList_count(list), 1);
    e = BookmarkList_entryAt(list, 0);
    EXPECT_EQ(e->image, nullptr);
    BookmarkEntry_release(e);
    EXPECT_FALSE(QFile::exists(bmp));
}

TEST_F(Store, TrimsByAgeAndCountOnAFixedClock)
{
    list = make(4, BOOKMARK_SORT_LABEL);
    const int64_t day = 86400;
    // Titles name their age in days.
    const struct {
        const char16_t *title;
        int age;
    } ages[] = {{u"d0", 0}, {u"d3", 3}, {u"d7", 7}, {u"d8", 8}, {u"d1", 1}};
    const int64_t now = 1700000000;
    for (const auto &a : ages) {
        // An entry is dated by the clock at the moment it is added, so the clock is set back
        // before each add. The ages are not in order, and the trims cannot rely on the order of
        // adding.
        g_now = now - a.age * day;
        add(u"file://home/x.txt", a.title);
    }
    g_now = now;
    // Exactly seven days old is removed by a seven-day limit; thumbnails older than two days go.
    BookmarkList_trimByAge(list, now - 7 * day, now - 2 * day);
    // The limits are points in time, not lengths: d7 lies exactly on the first one and goes
    // together with d8. d3 is past the second limit, which concerns thumbnails, and so it stays.
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"d0", u"d1", u"d3"}));
    EXPECT_EQ(list->sortOrder, BOOKMARK_SORT_LABEL);
    BookmarkList_trimToCount(list, 2, 2);
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"d0", u"d1"}));
    // With 0 days even the entry just visited goes.
    BookmarkList_trimByAge(list, now, now);
    EXPECT_EQ(BookmarkList_count(list), 0);
    reopen();
    EXPECT_EQ(BookmarkList_count(list), 0);
}

TEST_F(Store, DeletingACategoryRenumbersTheLaterOnes)
{
    list = make(5);
    // Categories are numbered from 1 in the order they are added, so these become 1, 2 and 3. A
    // category is itself an entry of the list with its name as the title, and that is why c1 and
    // c3 show up in titles().
    int32_t n1 = 0, n2 = 0, n3 = 0;
    ASSERT_EQ(BookmarkList_addCategory(list, nullptr, u"c1", &n1), 0);
    ASSERT_EQ(BookmarkList_addCategory(list, nullptr, u"c2", &n2), 0);
    ASSERT_EQ(BookmarkList_addCategory(list, nullptr, u"c3", &n3), 0);
    add(u"file://home/a.txt", u"in2", n2);
    add(u"file://home/b.txt", u"in3", n3);
    EXPECT_EQ(str(BookmarkList_categoryName(list, 2)), u"c2");
    BookmarkEntry *c2 = nullptr;
    // The reference to the match is kept and the others are given back; it is released after the
    // deletion, which needs the id.
    for (int i = 0; i < BookmarkList_count(list) && !c2; i++) {
        BookmarkEntry *e = BookmarkList_entryAt(list, i);
        if (str(e->title) == u"c2")
            c2 = e;
        else
            BookmarkEntry_release(e);
    }
    ASSERT_NE(c2, nullptr);
    // Stands for the category on display, c3. Deleting category 2 removes c2 and its entry "in2",
    // c3 moves down to 2, and this variable must follow from 3 to 2.
    int32_t current = 3;
    ASSERT_EQ(BookmarkList_delete(list, c2->id, &current), 0);
    BookmarkEntry_release(c2);
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"c1", u"c3", u"in3"}));
    EXPECT_EQ(str(BookmarkList_categoryName(list, 2)), u"c3");
    EXPECT_EQ(list->nextCategory, 3);
    EXPECT_EQ(current, 2);
    reopen(5);
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"c1", u"c3", u"in3"}));
    EXPECT_EQ(list->nextCategory, 3);
}

TEST_F(Store, RenameIsStoredAtOnce)
{
    list = make();
    add(u"file://home/a.txt", u"before");
    ASSERT_EQ(BookmarkList_storeLocked(list), 0);
    // No store call follows the rename, so the new title can be found after the reopen only if the
    // rename itself wrote the file.
    ASSERT_EQ(BookmarkList_renameById(list, 1, u"after"), 0);
    reopen();
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"after"}));
}

TEST_F(Store, SortMenuAndInsertionOrder)
{
    list = make(4, BOOKMARK_SORT_DATE);
    add(u"http://b/", u"b");
    g_now += 5;
    add(u"http://a/", u"c");
    g_now += 5;
    add(u"http://c/", u"a");
    // Date order puts the newest first, so each add above went in at the front. Titles and URLs
    // are paired crosswise to give every sort order its own sequence.
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"a", u"c", u"b"}));
    EXPECT_EQ(BookmarkList_sortMenuItem(list), 2);
    BookmarkList_sortByMenuItem(list, 4);
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"c", u"b", u"a"}));
    // An item number the menu does not have falls back to sorting by label, which is item 1.
    BookmarkList_sortByMenuItem(list, 9);
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(BookmarkList_sortMenuItem(list), 1);
}

// The trail of visits: back, forward and the cut of what lay ahead.
TEST_F(Store, BackAndForwardTrail)
{
    list = make(4, BOOKMARK_SORT_DATE);
    BookmarkEntry *p, *q, *r, *s;
    Url *u = Url_fromString(u"http://x/");
    // This form of the add also hands out a reference to the new entry. The four references are
    // held to the end of the test, so p stays valid after it has been removed from the list.
    ASSERT_EQ(BookmarkList_add(list, &p, u, u"P", nullptr, 0), 0);
    ASSERT_EQ(BookmarkList_add(list, &q, u, u"Q", nullptr, 0), 0);
    ASSERT_EQ(BookmarkList_add(list, &r, u, u"R", nullptr, 0), 0);
    ASSERT_EQ(BookmarkList_add(list, &s, u, u"S", nullptr, 0), 0);
    Url_destroy(u);
    NavTrail *t = nullptr;
    ASSERT_EQ(NavTrail_create(&t, list), 0);
    // The trail's answers are references too; the title is copied before the reference is given
    // back.
    auto title = [](BookmarkEntry *e) {
        std::u16string s = e ? str(e->title) : u"<none>";
        BookmarkEntry_release(e);
        return s;
    };
    NavTrail_visit(t, p);
    NavTrail_visit(t, q);
    NavTrail_visit(t, q); /* visiting the current entry again adds nothing */
    NavTrail_visit(t, r);
    EXPECT_EQ(t->count, 3);
    // Asking for the previous or next entry does not move the position: the trail still stands on
    // R, and the step of -2 below goes from R to P.
    EXPECT_EQ(title(NavTrail_previous(t)), u"Q");
    EXPECT_EQ(title(NavTrail_next(t)), u"<none>");
    EXPECT_EQ(title(NavTrail_step(t, -2)), u"P");
    EXPECT_EQ(title(NavTrail_step(t, 3)), u"P"); /* past the end: stays */
    EXPECT_EQ(title(NavTrail_step(t, 1)), u"Q");
    EXPECT_EQ(title(NavTrail_step(t, -1)), u"P");
    // The trail was P, Q, R with the position on P. A visit drops what lies ahead, so Q and R go
    // and P, S remain.
    NavTrail_visit(t, s);
    EXPECT_EQ(t->count, 2);
    EXPECT_EQ(title(NavTrail_next(t)), u"<none>");
    EXPECT_EQ(title(NavTrail_previous(t)), u"P");
    // An entry gone from the history drops out of the trail's answers.
    ASSERT_EQ(BookmarkList_removeByIdLocked(list, p->id), 0);
    EXPECT_EQ(title(NavTrail_previous(t)), u"<none>");
    NavTrail_forget(t, s);
    // P has left the list but still holds its place in the trail, so forgetting S takes the count
    // from 2 to 1 and not to 0.
    EXPECT_EQ(t->count, 1);
    NavTrail_destroy(&t);
    EXPECT_EQ(t, nullptr);
    for (BookmarkEntry *e : {p, q, r, s})
        BookmarkEntry_release(e);
}

// The checks the preferences flow makes of the dialog's answer.
TEST(Preferences, HomePageAndHistoryLife)
{
    // Letters outside ASCII are refused in a host name, where the current page takes the place of
    // the typed text and a warning is due, but accepted in a file path. An empty text is kept as
    // it is, without a warning.
    const struct {
        const char16_t *typed;
        const char16_t *current;
        const char16_t *kept; /* null: the typed text's own full URL */
        int warn;
    } cases[] = {
        {u"http://example.com/start", u"file://home/now.html", nullptr, 0},
        {u"http://exämple.com/", u"file://home/now.html", u"file://home/now.html", 1},
        {u"file://home/bücher.html", u"file://home/now.html", nullptr, 0},
        {u"", u"file://home/now.html", u"", 0},
    };
    for (const auto &c : cases) {
        App_Settings *s = App_Settings_create();
        ASSERT_NE(s, nullptr);
        // The settings own this string, and the check may replace it, so it has to be an allocated
        // copy and not the literal.
        s->homeUrl = Ustring_strdup(c.typed);
        std::u16string expect = c.kept ? c.kept : u"";
        if (!c.kept) {
            Url *u = Url_fromUserInput(c.typed);
            expect = take(Url_toString(u, URL_ALL));
            Url_destroy(u);
        }
        EXPECT_EQ(App_validateHomePage(s, c.current), c.warn) << str(c.typed).size();
        EXPECT_EQ(str(s->homeUrl), expect);
        App_Settings_free(s);
    }
    // Pairs of input and result: values are held within 0 to 28 days, with both ends allowed.
    const int32_t life[][2] = {{40, 28}, {-1, 0}, {0, 0}, {7, 7}, {28, 28}};
    for (const auto &l : life)
        EXPECT_EQ(App_clampHistoryLife(l[0]), l[1]);
}

// The walk the shell's list dialog fills its rows with: every entry in the list's order with its
// index, under the list's own lock, and the count walked; nothing for no list or no routine.
TEST_F(Store, TheWalkHandsOutEveryEntryInOrderUnderTheLock)
{
    list = make(4, BOOKMARK_SORT_LABEL);
    add(u"http://b/", u"b");
    add(u"http://a/", u"a");
    add(u"http://c/", u"c");
    // The walk takes a plain function pointer, so the lambda below can capture nothing and reaches
    // its results through the void pointer. The titles are copied during the call and no entry is
    // kept past it.
    struct Seen {
        BookmarkList *list;
        std::vector<std::pair<int, std::u16string>> rows;
    } seen{list, {}};
    EXPECT_EQ(BookmarkList_walk(list, [](int i, const BookmarkEntry *e, void *arg) {
        static_cast<Seen *>(arg)->rows.push_back({i, str(e->title)});
    }, &seen), 3);
    EXPECT_EQ(seen.rows, (std::vector<std::pair<int, std::u16string>>{{0, u"a"}, {1, u"b"}, {2, u"c"}}));
    EXPECT_EQ(BookmarkList_walk(nullptr, [](int, const BookmarkEntry *, void *) {}, nullptr), 0);
    EXPECT_EQ(BookmarkList_walk(list, nullptr, nullptr), 0);
    // The lock is let go of: the list takes it again at once.
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
}
