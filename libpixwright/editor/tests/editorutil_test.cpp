// The editor's helpers: free memory read by key, and temporary names made exclusively in a
// private folder that links planted at the names cannot redirect.
#include "editorutil.h"
#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class EditorUtilTest : public SandboxedTest {};

TEST_F(EditorUtilTest, FreeMemoryIsReadByKey)
{
    struct Case {
        const char *report;
        int kb;
    } cases[] = {
        // The older layout, with a line between MemFree and Buffers.
        {"MemTotal: 100000 kB\nX: 1 kB\nY: 2 kB\nZ: 3 kB\nMemFree: 20000 kB\nW: 4 kB\nBuffers: 1000 kB\nCached: 3000 kB\n",
         20000 + 1000 + 3000 - 8192},
        // The same values in another order are still found.
        {"Cached: 3000 kB\nBuffers: 1000 kB\nMemFree: 20000 kB\n", 20000 + 1000 + 3000 - 8192},
        // The kernel's own estimate wins when it is given.
        {"MemFree: 20000 kB\nMemAvailable: 50000 kB\nBuffers: 1000 kB\nCached: 3000 kB\n", 50000 - 8192},
        // A report without the values counts as plenty.
        {"MemTotal: 100000 kB\nnonsense\n", 25165824},
    };
    for (const Case &c : cases) {
        const QString path = sandbox.writeFile("/proc-meminfo", c.report);
        EXPECT_EQ(freeMemoryKbFrom(path), c.kb) << c.report;
    }
    EXPECT_EQ(freeMemoryKbFrom(sandbox.path("/missing")), 25165824);
    EXPECT_GT(freeMemoryKb(), 0);
}

TEST_F(EditorUtilTest, TemporaryNamesAreNewFilesInAPrivateFolder)
{
    const QString first = uniqueTempName("/a/b/photo.tar.jpg", "_tmp");
    const QString dir = sandbox.path("/tmp/brunzel");
    EXPECT_EQ(first, dir + "/photo_tmp.tar.jpg");
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(first).isFile());
    EXPECT_EQ(uniqueTempName("/a/b/photo.tar.jpg", "_tmp"), dir + "/photo_tmp0.tar.jpg");

    // A link planted at the next free name is skipped, and what it points at stays untouched.
    const QString victim = sandbox.writeFile("/victim", "keep");
    ASSERT_TRUE(QFile::link(victim, dir + "/photo_tmp1.tar.jpg"));
    EXPECT_EQ(uniqueTempName("photo.tar.jpg", "_tmp"), dir + "/photo_tmp2.tar.jpg");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), "keep");

    // All 101 names taken: no name.
    for (int n = 0; n < 100; ++n)
        uniqueTempName("full.jpg", "");
    EXPECT_EQ(uniqueTempName("full.jpg", ""), sandbox.path("/tmp/brunzel/full99.jpg"));
    EXPECT_EQ(uniqueTempName("full.jpg", ""), QString());
}

TEST_F(EditorUtilTest, AFolderThatIsALinkIsRefused)
{
    QDir().mkpath(sandbox.path("/elsewhere"));
    QDir().mkpath(sandbox.path("/tmp"));
    ASSERT_TRUE(QFile::link(sandbox.path("/elsewhere"), sandbox.path("/tmp/brunzel")));
    EXPECT_EQ(editorTempDir(), QString());
    EXPECT_EQ(uniqueTempName("photo.jpg", ""), QString());
    EXPECT_TRUE(QDir(sandbox.path("/elsewhere")).entryList(QDir::Files).isEmpty());
}

TEST_F(EditorUtilTest, FilesAreCopiedMovedAndRemovedWithoutAShell)
{
    // Names a shell would have read as options, commands or several words.
    for (const QString name : {"-rf", "$(touch pwned)", "it's a \"pic\".jpg", "b\xc3\xa4r.jpg"}) {
        const QString src = sandbox.writeFile("/src/" + name, "pixels");
        const QString dst = sandbox.path("/dst/") + name;
        QDir().mkpath(sandbox.path("/dst"));
        ASSERT_TRUE(copyFile(src, dst)) << name.toStdString();
        QFile f(dst);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "pixels");
        ASSERT_TRUE(moveFile(dst, dst + ".moved"));
        EXPECT_TRUE(QFile::exists(dst + ".moved"));
        EXPECT_TRUE(removeFile(dst + ".moved"));
        EXPECT_FALSE(QFile::exists(dst + ".moved"));
    }
    EXPECT_FALSE(QFile::exists("pwned"));
    EXPECT_FALSE(copyFile(sandbox.path("/none"), sandbox.path("/dst/x")));
    EXPECT_FALSE(moveFile(sandbox.path("/none"), sandbox.path("/dst/x")));
    EXPECT_TRUE(removeFile(sandbox.path("/none")));
}

TEST_F(EditorUtilTest, AFileBesideTheTargetKeepsItsExtension)
{
    const QString target = sandbox.writeFile("/pics/photo.jpg", "old");
    const QString beside = tempBesideTarget(target);
    EXPECT_TRUE(beside.startsWith(sandbox.path("/pics/.photo-"))) << beside.toStdString();
    EXPECT_TRUE(beside.endsWith(".jpg"));
    EXPECT_TRUE(QFileInfo(beside).isFile());
    EXPECT_NE(tempBesideTarget(target), beside);
}

} // namespace
