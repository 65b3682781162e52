// The explorer's folder listing against find on a generated tree, its orders as a table, the
// walk up and down, and the archive rule with a loader double.
#include "explore.h"

#include "pal_mem.h"
#include "sandbox.h"
#include "ustring.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string narrow(const char16_t *s)
{
    std::string out;
    for (; s && *s; s++)
        out.push_back((char)*s);
    return out;
}

std::u16string take(char16_t *p)
{
    std::u16string s = p ? std::u16string(p) : std::u16string(u"<null>");
    Pal_Mem_free(p);
    return s;
}

class Explore : public SandboxedTest {
protected:
    void SetUp() override
    {
        home = sandbox.root() + "/home";
        QDir().mkpath(home);
        setenv("HOLLO_FSROOT", home.toLocal8Bit().constData(), 1);
        ASSERT_EQ(ExploreRoots_create(&roots, u"file://home/", 0), 0);
    }
    void TearDown() override { ExploreRoots_destroy(roots); }
    std::vector<std::string> list(int *rc = nullptr)
    {
        ExploreEntry *e = nullptr;
        int n = 0, isHome = 0;
        int r = ExploreRoots_listFolder(nullptr, roots, &e, &n, &isHome);
        if (rc)
            *rc = r;
        std::vector<std::string> names;
        for (int i = 0; i < n; i++)
            names.push_back(narrow(e[i].name) + ((e[i].flags & EXPLORE_FOLDER) ? "/" : ""));
        App_freeFolderList(&e, &n);
        std::sort(names.begin(), names.end());
        return names;
    }
    QString home;
    ExploreRoots *roots = nullptr;
};

// Whether this user can open the folder and read its names: root can whatever its mode, anyone
// else only with the permission bits (asked of the system, not guessed from the user id: a root
// without the capability to override them exists too).
bool canOpen(const QString &folder)
{
    return access(folder.toLocal8Bit().constData(), R_OK | X_OK) == 0;
}

// A folder made with mode 000 for as long as it lives, opened again after (a failed check too).
struct LockedFolder {
    explicit LockedFolder(const QString &path) : path(path)
    {
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::Permissions());
    }
    ~LockedFolder() { QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }
    QString path;
};

ExploreEntry entry(const char16_t *name, bool folder, uint32_t size, int64_t modified)
{
    ExploreEntry e;
    e.name = const_cast<char16_t *>(name);
    e.flags = folder ? EXPLORE_FOLDER : 0;
    e.size[0] = size;
    e.size[1] = 0;
    e.modified = modified;
    return e;
}

} // namespace

TEST_F(Explore, ListingMatchesFind)
{
    sandbox.writeFile("home/a.txt", "aaaa");
    sandbox.writeFile("home/B.html", "<p>");
    sandbox.writeFile("home/.profile", "hidden");
    sandbox.writeFile("home/sub/inner.txt", "x");
    QDir().mkpath(home + "/.hiddendir");
    LockedFolder lockedFolder(home + "/locked");
    ASSERT_EQ(symlink("a.txt", (home + "/link.txt").toLocal8Bit().constData()), 0);
    ASSERT_EQ(symlink("sub", (home + "/linkdir").toLocal8Bit().constData()), 0);
    // find follows links (-L) as the listing does; %y is the kind of what a name leads to.
    QProcess find;
    find.start("find", {"-L", home, "-mindepth", "1", "-maxdepth", "1", "-not", "-name", ".*", "-printf", "%f%y\\n"});
    ASSERT_TRUE(find.waitForFinished(30000));
    std::vector<std::string> expect;
    for (const QString &line : QString(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        expect.push_back((line.left(line.size() - 1) + (line.endsWith('d') ? "/" : "")).toStdString());
    // What a mode-000 folder is depends on who looks: root opens it like any folder; anyone else
    // can open it neither as a folder nor as a file, so it is listed without the folder mark and
    // marked as a path that could not be examined (find still calls it a folder).
    const bool readable = canOpen(home + "/locked");
    if (!readable)
        std::replace(expect.begin(), expect.end(), std::string("locked/"), std::string("locked"));
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(list(), expect);
    EXPECT_EQ(expect.size(), 6u);
    EXPECT_NE(std::find(expect.begin(), expect.end(), readable ? "locked/" : "locked"), expect.end());
    // Sizes and times come along.
    ExploreEntry *e = nullptr;
    int n = 0, isHome = 0;
    ASSERT_EQ(ExploreRoots_listFolder(nullptr, roots, &e, &n, &isHome), 0);
    EXPECT_EQ(isHome, 1);
    Explore_sortEntries(e, n, EXPLORE_ORDER_NAME);
    ASSERT_GE(n, 1);
    uint32_t lockedFlags = ~0u;
    for (int i = 0; i < n; i++)
        if (narrow(e[i].name) == "locked")
            lockedFlags = e[i].flags;
    EXPECT_EQ(lockedFlags, readable ? uint32_t(EXPLORE_FOLDER) : uint32_t(EXPLORE_BAD_PATH)) << "uid " << geteuid();
    // Folders first, then a.txt.
    int firstFile = 0;
    while (firstFile < n && (e[firstFile].flags & EXPLORE_FOLDER))
        firstFile++;
    ASSERT_LT(firstFile, n);
    EXPECT_EQ(narrow(e[firstFile].name), "a.txt");
    EXPECT_EQ(e[firstFile].size[0], 4u);
    EXPECT_GT(e[firstFile].modified, 1000000000);
    App_freeFolderList(&e, &n);
}

TEST_F(Explore, UnreadableOrRemovedFolderFallsBackToTheStart)
{
    sandbox.writeFile("home/top.txt", "x");
    // A card that was pulled: the folder no longer exists.
    ASSERT_EQ(ExploreRoots_setFolder(roots, u"file://home/card/"), 0);
    EXPECT_EQ(list(), (std::vector<std::string>{"top.txt"}));
    EXPECT_EQ(take(Ustring_strdup(roots->folder)), u"file://home/");
    // A mode-000 folder: root reads it (empty, and it stays the folder); anyone else cannot, so the
    // start folder is listed instead, the locked folder in it unmarked as a folder.
    LockedFolder lockedFolder(home + "/locked");
    ASSERT_EQ(ExploreRoots_setFolder(roots, u"file://home/locked/"), 0);
    int lockedRc = -1;
    if (canOpen(home + "/locked")) {
        EXPECT_EQ(list(&lockedRc), std::vector<std::string>{}) << "uid " << geteuid();
        EXPECT_EQ(take(Ustring_strdup(roots->folder)), u"file://home/locked/");
    } else {
        EXPECT_EQ(list(&lockedRc), (std::vector<std::string>{"locked", "top.txt"})) << "uid " << geteuid();
        EXPECT_EQ(take(Ustring_strdup(roots->folder)), u"file://home/");
    }
    EXPECT_EQ(lockedRc, 0);
    // Inside an archive the failure is the answer.
    ASSERT_EQ(ExploreRoots_setFolder(roots, u"file://home/x.zip/"), 0);
    int rc = 0;
    EXPECT_TRUE(list(&rc).empty());
    EXPECT_NE(rc, 0);
}

TEST_F(Explore, UpAndDown)
{
    sandbox.writeFile("home/a/b/c.txt", "x");
    struct Case {
        const char16_t *from, *name, *to;
        int changed;
    } cases[] = {
        {u"file://home/a/b/", u"..", u"file://home/a/", 1},
        {u"file://home/a/", u"..", u"file://home/", 1},
        {u"file://home/", u"..", u"file://home/", 0},
        {u"file://root/", u"..", u"file://root/", 0},
        {u"file://home/", u"a", u"file://home/a/", 1},
        {u"file://home/a/", u"b", u"file://home/a/b/", 1},
        {u"file://home/a/b/", u"c.txt", u"file://home/a/b/", 0},
        {u"file://home/a/", u"missing", u"file://home/a/", 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(ExploreRoots_setFolder(roots, c.from), 0);
        int changed = -1;
        ASSERT_EQ(ExploreRoots_enter(nullptr, roots, c.name, &changed), 0);
        EXPECT_EQ(std::u16string(roots->folder), std::u16string(c.to)) << narrow(c.from) << " + " << narrow(c.name);
        EXPECT_EQ(changed, c.changed) << narrow(c.from) << " + " << narrow(c.name);
    }
}

// No loader of this build serves archives, so a double reports "x.zip/" as one: it is entered
// only when "AllowEnum" shares a bit with its kind flags.
uint32_t archiveDouble(Engine_Context *, const char16_t *path, uint64_t *size, int64_t *modified)
{
    *size = 0;
    *modified = 0;
    return Ustring_strstrAscii(path, ".zip/") ? EXPLORE_FOLDER | EXPLORE_ARCHIVE : EXPLORE_FOLDER;
}

TEST_F(Explore, ArchiveFoldersNeedAllowEnum)
{
    roots->stat = archiveDouble;
    for (int32_t allow : {0, 2, 0x20}) {
        ASSERT_EQ(ExploreRoots_setFolder(roots, u"file://home/"), 0);
        roots->allowEnum = allow;
        int changed = -1;
        ASSERT_EQ(ExploreRoots_enter(nullptr, roots, u"x.zip", &changed), 0);
        EXPECT_EQ(changed, allow ? 1 : 0) << allow;
        EXPECT_EQ(std::u16string(roots->folder), allow ? u"file://home/x.zip/" : u"file://home/") << allow;
    }
}

TEST(ExploreOrder, FileOrderTable)
{
    struct Case {
        int order;
        std::vector<ExploreEntry> in;
        std::vector<std::string> out;
    } cases[] = {
        {EXPLORE_ORDER_TYPE,
         {entry(u"d.txt", false, 1, 0), entry(u"c.doc", false, 1, 0), entry(u"b.TXT", false, 1, 0),
          entry(u"a", false, 1, 0)},
         {"a", "c.doc", "b.TXT", "d.txt"}},
        {EXPLORE_ORDER_SIZE, {entry(u"a", false, 0, 0), entry(u"z", true, 0, 0), entry(u"m", false, 5, 0)}, {"z", "a", "m"}},
        {EXPLORE_ORDER_DATE,
         {entry(u"new", false, 0, 300), entry(u"old", false, 0, 100), entry(u"dir", true, 0, 999), entry(u"b", false, 0, 100)},
         {"dir", "b", "old", "new"}},
        {EXPLORE_ORDER_NAME, {entry(u"b", false, 0, 0), entry(u"A", false, 0, 0), entry(u"z", true, 0, 0)}, {"z", "A", "b"}},
        {9, {entry(u"b", false, 0, 0), entry(u"a", false, 0, 0)}, {"a", "b"}},
    };
    for (Case &c : cases) {
        Explore_sortEntries(c.in.data(), (int)c.in.size(), c.order);
        std::vector<std::string> got;
        for (const ExploreEntry &e : c.in)
            got.push_back(narrow(e.name));
        EXPECT_EQ(got, c.out) << c.order;
    }
    const int items[][2] = {{5, 1}, {6, 2}, {7, 3}, {8, 5}, {9, 0}};
    for (const auto &p : items)
        EXPECT_EQ(Explore_sortItemOfOrder(p[0]), p[1]);
    const int back[][2] = {{2, 6}, {3, 7}, {5, 8}, {1, 5}, {0, 5}, {4, 5}};
    for (const auto &p : back)
        EXPECT_EQ(Explore_orderOfSortItem(p[0]), p[1]);
}

TEST_F(Explore, EntryUrlsAreEscaped)
{
    ExploreEntry a = entry(u"50%.pdf", false, 0, 0), b = entry(u"a#b?.txt", false, 0, 0);
    EXPECT_EQ(take(ExploreRoots_entryUrl(roots, &a)), u"file://home/50%25.pdf");
    EXPECT_EQ(take(ExploreRoots_entryUrl(roots, &b)), u"file://home/a%23b%3F.txt");
}
