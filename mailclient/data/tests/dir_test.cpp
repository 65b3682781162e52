/*
 * Covers where the program's folders lie and how files in them are created, copied, moved and
 * synced. Locations are worked out from an environment variable and the card's mount folder, and
 * checkPath then creates the folders, so tests that touch files call it first. The later tests use
 * those folders for message files and temporary files. Moving a file also puts it on a list that
 * the next makeDurable call works through.
 */
#include "accountfile.h"
#include "dirutility.h"
#include "kelvodb.h"
#include "sandbox.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DirTest : public SandboxedTest {};

TEST_F(DirTest, LocationsFollowTheDataRoot)
{
    // Blanks around the value are trimmed; without that they would become part of each path built
    // from it.
    qputenv("KELVO_EXTRA_SYS_DATA_PATH", "  /data/  ");
    EXPECT_EQ("/data/vpe_email", EMAIL_DirUtility::baseLocation());
    EXPECT_EQ("/data/vpe_email/tmp", EMAIL_DirUtility::baseTmpLocation());
    EXPECT_EQ("/data/vpe_email/data", EMAIL_DirUtility::dataLocation(true));
    // For this number the call gives the bare data root, with no program folder added.
    EXPECT_EQ("/data", EMAIL_DirUtility::location(9, true));
    qunsetenv("KELVO_EXTRA_SYS_DATA_PATH");
    EXPECT_EQ("/vpe_email", EMAIL_DirUtility::baseLocation());
}

TEST_F(DirTest, CardFollowsTheMountFolder)
{
    // The mount folder alone decides whether a card counts as inserted, so removing and creating
    // it stands for pulling and inserting the card.
    QDir(sandbox.path("/mmc/mmca1")).removeRecursively();
    EXPECT_FALSE(EMAIL_DirUtility::isCardInserted());
    EXPECT_EQ("/vpe_email/data", EMAIL_DirUtility::dataLocation(false));
    QDir().mkpath(sandbox.path("/mmc/mmca1"));
    EXPECT_TRUE(EMAIL_DirUtility::isCardInserted());
    ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
    EXPECT_TRUE(QDir(sandbox.path("/mmc/mmca1/vpe_email/data")).exists());
}

TEST_F(DirTest, FoldersArePrivate)
{
    ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
    for (const QString &p : {EMAIL_DirUtility::baseLocation(), EMAIL_DirUtility::baseTmpLocation(),
                             EMAIL_DirUtility::dataLocation(true)}) {
        struct stat st;
        ASSERT_EQ(0, stat(QFile::encodeName(p).constData(), &st));
        // The owner has full access and nobody else has any, whatever the umask of the test run.
        EXPECT_EQ(0700u, st.st_mode & 0777) << p.toStdString();
    }
    // A name with shell characters is only ever a name.
    QString odd = EMAIL_DirUtility::baseTmpLocation() + "/a;touch x$(id)";
    EXPECT_EQ(0, EMAIL_DirUtility::findOrCreateDir(odd));
    EXPECT_TRUE(QDir(odd).exists());
    EXPECT_EQ(0, EMAIL_DirUtility::deleteDir(odd));
    EXPECT_FALSE(QDir(odd).exists());
}

TEST_F(DirTest, UnicodeArraysAreCut)
{
    unsigned short buf[40];
    // A 40-unit array takes 39 characters and the closing zero, so the other 11 of the 50 are
    // dropped.
    EMAIL_UnicodeUtility::toUnicode(buf, 40, QString(50, 'x'));
    QString back;
    EMAIL_UnicodeUtility::toString(back, buf);
    EXPECT_EQ(39, back.size());
    EMAIL_UnicodeUtility::toUnicode(buf, 40, "");
    EXPECT_EQ(0, buf[0]);
}

TEST_F(DirTest, MessageFolderSearchMovesOnWhenFull)
{
    ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
    QString out;
    ASSERT_EQ(0, EMAIL_DB_findMsgSaveFolder(4, out, true));
    EXPECT_EQ(EMAIL_DB_accountDir(4, true) + "/1", out);
    // Empty files are enough, since it is the number of files that makes a folder full. With 300
    // of them in folder 1, the next search must answer with folder 2.
    for (int i = 0; i < 300; ++i)
        QFile(out + QString("/%1.eml").arg(i)).open(QIODevice::WriteOnly);
    ASSERT_EQ(0, EMAIL_DirUtility::getMsgSaveFolder(4, out));
    EXPECT_EQ(EMAIL_DB_accountDir(4, true) + "/2", out);
}

TEST_F(DirTest, TempFiles)
{
    ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
    QString kept;
    {
        EMAIL_TempFile t;
        // Closing before anything was created is allowed and counts as success.
        EXPECT_EQ(0, t.close());
        ASSERT_TRUE(t.create());
        QFile *f = t.open();
        ASSERT_NE(nullptr, f);
        // Opening again returns the same handle, so a caller can ask for it repeatedly without
        // losing its write position.
        EXPECT_EQ(f, t.open());
        f->write("hello");
        EXPECT_EQ(0, t.close());
        kept = t.getName();
        EXPECT_TRUE(kept.startsWith(EMAIL_DirUtility::baseTmpLocation() + "/"));
    }
    // The file outlives its object unless setAutoDelete(true) was called, as the last block shows.
    // That lets a caller pass the name on.
    EXPECT_TRUE(QFile::exists(kept));
    QString copy;
    ASSERT_EQ(0, EMAIL_DB_copyToTempFile(kept, copy));
    QFile c(copy);
    c.open(QIODevice::ReadOnly);
    EXPECT_EQ("hello", c.readAll());
    EXPECT_EQ(7, EMAIL_DB_copyToTempFile(kept + "missing", copy));
    {
        EMAIL_TempFile t;
        t.create();
        t.setAutoDelete(true);
        kept = t.getName();
    }
    EXPECT_FALSE(QFile::exists(kept));
}

// Moved files are synced in one batch; a file that cannot be synced stays listed for the next
// batch and makes this one fail, while files that were removed since are simply done with.
TEST_F(DirTest, MovedFilesAreMadeDurableInBatches)
{
    ASSERT_EQ(0, EMAIL_DirUtility::checkPath());
    EXPECT_EQ(0, EMAIL_DB_makeDurable()) << "nothing moved yet";
    const QString box = sandbox.path("/store");
    QDir().mkpath(box);
    // Puts a file in place through the store's own move, which is what lists it for syncing;
    // writing into the folder directly would leave makeDurable nothing to do.
    auto moved = [&](const QString &name) {
        const QString from = sandbox.writeFile("/incoming/" + name, "message " + name.toLatin1());
        EXPECT_EQ(0, EMAIL_DB_moveFile(from, box + "/" + name));
        return box + "/" + name;
    };
    moved("1.eml");
    const QString gone = moved("2.eml");
    // The file disappears between its move and the sync, so the batch meets a listed name that no
    // longer exists and must still return 0.
    ASSERT_TRUE(QFile::remove(gone));
    EXPECT_EQ(0, EMAIL_DB_makeDurable());
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens an unreadable file all the same";
    const QString locked = moved("3.eml");
    // Without any permission the file cannot be opened, which makes the sync fail with EACCES.
    // Giving the rights back lets the next call succeed, with no second move.
    ASSERT_EQ(0, ::chmod(QFile::encodeName(locked).constData(), 0));
    EXPECT_EQ(EACCES, EMAIL_DB_makeDurable());
    ASSERT_EQ(0, ::chmod(QFile::encodeName(locked).constData(), 0600));
    EXPECT_EQ(0, EMAIL_DB_makeDurable()) << "the file left over is synced now";
}

} // namespace
