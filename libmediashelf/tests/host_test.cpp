// The host program as a user runs it: a scan of a generated tree, search, playlists in and out as
// .m3u files, the library on the screen, and its answers to a wrong command line.
#include "mediashelf_fixture.h"
#include "programdriver.h"
#include "shellcommand.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>
#include <gtest/gtest.h>

namespace {

class HostTest : public MediaShelfTest {
protected:
    QString host() const { return QString::fromUtf8(MEDIASHELF_HOST); }
    QStringList lines(const QStringList &args, int *status)
    {
        return QString::fromUtf8(runProgram(host(), args, status)).split('\n', Qt::SkipEmptyParts);
    }
    // One run: its status, standard output and standard error.
    struct Run {
        int status = -1;
        QString out, err;
    };
    Run run(const QStringList &args)
    {
        const ProgramAnswer a = programResult(host(), args, 180000);
        Run r;
        if (!a.finished)
            return r;
        r.status = a.crashed ? -1 : a.status;
        r.out = QString::fromUtf8(a.out);
        r.err = QString::fromUtf8(a.err);
        return r;
    }
    QByteArray readAll(const QString &path) { return readFileBytes(path, "(unreadable)"); }
};

TEST_F(HostTest, ScansSearchesAndMovesPlaylists)
{
    makeMedia({{phone("Music/apple.mp3"), "mp3", "Apple", "x", "y", "z", {}},
               {phone("Music/berry.ogg"), "ogg", "Berry", "x", "y", "z", {}}});
    int status = -1;
    const QStringList scanned = lines({"scan"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(scanned, QStringList() << phone("Music/apple.mp3") << phone("Music/berry.ogg"));
    EXPECT_EQ(lines({"list"}, &status), scanned) << "the scan is kept for the next start";
    EXPECT_EQ(lines({"search", "b"}, &status), QStringList() << phone("Music/berry.ogg"));

    const QString m3u = writeText(sandbox.path("/in.m3u"), "#EXTM3U\n" + phone("Music/berry.ogg").toUtf8() + "\n" +
                                                               phone("Music/apple.mp3").toUtf8() + "\n");
    EXPECT_EQ(lines({"import", m3u, "Party"}, &status), QStringList() << "2 items");
    EXPECT_EQ(status, 0);
    const QStringList lists = lines({"playlists"}, &status);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(lists[0].endsWith("Party.m3u")) << lists[0].toStdString();
    const QString out = sandbox.path("/out.m3u");
    EXPECT_EQ(lines({"export", "Party", out}, &status), QStringList() << "2 items");
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "#EXTM3U\n" + phone("Music/berry.ogg").toUtf8() + "\n" + phone("Music/apple.mp3").toUtf8() + "\n");

    // Editing the stored list: an item added at the end, the first one removed.
    EXPECT_EQ(lines({"add", "Party", phone("Music/apple.mp3")}, &status), QStringList() << "3 items");
    EXPECT_EQ(lines({"remove", "Party", "1"}, &status), QStringList() << "2 items");
    lines({"remove", "Party", "7"}, &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(lines({"export", "Party", out}, &status), QStringList() << "2 items");
    QFile edited(out);
    ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
    EXPECT_EQ(edited.readAll(), "#EXTM3U\n" + phone("Music/apple.mp3").toUtf8() + "\n" + phone("Music/apple.mp3").toUtf8() + "\n");

    // A name that is not one file name is refused and nothing is stored.
    lines({"import", m3u, "../escape"}, &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(lines({"playlists"}, &status).size(), 1);
    lines({"export", "Nothing", out}, &status);
    EXPECT_NE(status, 0);
}

TEST_F(HostTest, ShowsTheLibraryAndNarrowsItAsTheUserTypes)
{
    makeMedia({{phone("Music/apple.mp3"), "mp3", "Apple", "x", "y", "z", {}},
               {phone("Music/berry.ogg"), "ogg", "Berry", "x", "y", "z", {}}});
    ProgramDriver drv("mediashelf-host", host(), sandbox.root());
    ASSERT_TRUE(drv.start()) << drv.log().toStdString();
    ASSERT_TRUE(drv.waitForText("library", "2 media")) << drv.log().toStdString();
    EXPECT_TRUE(ProgramDriver::notBlank(drv.lastShot()));
    EXPECT_TRUE(drv.shot("library").contains("berry.ogg"));
    ASSERT_EQ("ok", drv.set("search", "b").toStdString());
    EXPECT_TRUE(drv.waitForText("search", "1 media"));
    EXPECT_FALSE(drv.shot("search").contains("apple.mp3"));
}

// The info file has a fixed size: files that do not fit are counted and the user is told how many,
// on standard error after a scan and on the screen.
TEST_F(HostTest, FilesThatDoNotFitTheLibraryAreCounted)
{
    enum { kFiles = 2000 };
    // Empty files are enough: every file of a media type gets a record, whatever its content.
    for (int i = 0; i < kFiles; ++i) {
        const QString path = phone(QString("Music/album%1/track-with-a-long-name-%2.mp3").arg(i % 40).arg(i, 5, 10, QChar('0')));
        QDir().mkpath(path.section('/', 0, -2));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // On the screen: a first start scans, and says how many did not fit.
    QString shown;
    {
        ProgramDriver drv("mediashelf-host", host(), sandbox.root());
        ASSERT_TRUE(drv.start()) << drv.log().toStdString();
        ASSERT_TRUE(drv.waitForText("full", "media files were left out", 180000)) << drv.log().toStdString();
        shown = drv.shot("full");
    }
    const Run scan = run({"scan"});
    EXPECT_EQ(scan.status, 0) << scan.err.toStdString();
    const int listed = scan.out.split('\n', Qt::SkipEmptyParts).size();
    ASSERT_GT(listed, 0);
    ASSERT_LT(listed, int(kFiles)) << "the fixture no longer fills the info file";
    const QString note = QString("%1 of %2 media files were left out").arg(kFiles - listed).arg(int(kFiles));
    EXPECT_TRUE(scan.err.contains(note)) << scan.err.toStdString();
    EXPECT_TRUE(shown.contains(note)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString("%1 media").arg(listed))) << shown.toStdString();

    // A later start opens the stored library without a scan, and says the same of it.
    ProgramDriver again("mediashelf-host", host(), sandbox.root());
    ASSERT_TRUE(again.start()) << again.log().toStdString();
    ASSERT_TRUE(again.waitForText("stored", QString("%1 media").arg(listed), 180000)) << again.log().toStdString();
    const QString reopened = again.shot("stored");
    EXPECT_TRUE(reopened.contains(note)) << reopened.toStdString();
}

// A stored playlist that cannot be read is never exported as empty nor replaced by an edit; the
// reads of good playlists say nothing on standard error.
TEST_F(HostTest, AnUnreadableStoredPlaylistIsRefusedAndKept)
{
    const QString m3u = writeText(sandbox.path("/in.m3u"), "#EXTM3U\n" + phone("a.mp3").toUtf8() + "\n" +
                                                               phone("b.mp3").toUtf8() + "\n");
    Run r = run({"import", m3u, "Party"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString out = sandbox.path("/out.m3u");
    r = run({"export", "Party", out});
    EXPECT_EQ(r.out.trimmed(), "2 items");
    EXPECT_EQ(r.err, QString()) << "a load prints nothing";
    const QString stored = run({"playlists"}).out.trimmed();
    ASSERT_TRUE(stored.endsWith("Party.m3u")) << stored.toStdString();
    const QByteArray kept = readAll(stored);

    // Unreadable to the user (not to root), or a folder where the file was (unreadable to all).
    const bool root = geteuid() == 0;
    if (!root)
        ASSERT_TRUE(QFile::setPermissions(stored, QFileDevice::Permissions()));
    else {
        ASSERT_TRUE(QFile::rename(stored, stored + ".kept"));
        ASSERT_TRUE(QDir().mkpath(stored));
    }
    writeText(out, "old export\n");
    for (const QStringList &args : {QStringList{"export", "Party", out}, QStringList{"add", "Party", phone("c.mp3")},
                                    QStringList{"remove", "Party", "1"}}) {
        r = run(args);
        EXPECT_NE(r.status, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("Party") && r.err.contains("cannot be read")) << r.err.toStdString();
    }
    EXPECT_EQ(readAll(out), QByteArray("old export\n"));
    if (!root) {
        ASSERT_TRUE(QFile::setPermissions(stored, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    } else {
        EXPECT_TRUE(QFileInfo(stored).isDir());
        ASSERT_TRUE(QDir(stored).removeRecursively());
        ASSERT_TRUE(QFile::rename(stored + ".kept", stored));
    }
    EXPECT_EQ(readAll(stored), kept);
    // An import file that cannot be read is refused too, and nothing is stored under its name.
    r = run({"import", sandbox.path("/"), "Folder"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(run({"playlists"}).out.trimmed(), stored);
}

// An imported playlist keeps streams and media on the phone's storages; other entries are left out
// and counted on standard error.
TEST_F(HostTest, ImportLeavesOutEntriesOutsideTheStorages)
{
    const QString m3u = writeText(sandbox.path("/in.m3u"), "#EXTM3U\n/etc/shadow\n" + phone("a.mp3").toUtf8() + "\n" +
                                                               phone("../../etc/passwd").toUtf8() +
                                                               "\nhttp://radio.example/live\n");
    const Run r = run({"import", m3u, "Mixed"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.trimmed(), "2 items");
    EXPECT_TRUE(r.err.contains("2 entries")) << r.err.toStdString();
    const QString out = sandbox.path("/out.m3u");
    ASSERT_EQ(run({"export", "Mixed", out}).status, 0);
    EXPECT_EQ(readAll(out), "#EXTM3U\n" + phone("a.mp3").toUtf8() + "\nhttp://radio.example/live\n");
}

// A line longer than a path can be names no file: it is left out at once, not walked up folder by
// folder (a line of 656 folders kept the import busy for minutes).
TEST_F(HostTest, ImportRefusesALineLongerThanAPath)
{
    QByteArray deep = phone().toUtf8();
    for (int i = 0; i < 656; ++i)
        deep += "/" + QByteArray(49, 'f');
    deep += "/a.mp3";
    ASSERT_GT(deep.size(), 32768);
    const QString m3u = writeText(sandbox.path("/deep.m3u"), "#EXTM3U\n" + deep + "\n" + phone("a.mp3").toUtf8() + "\n");
    const ProgramAnswer a = programResult(host(), {"import", m3u, "Deep"}, 60000);
    ASSERT_TRUE(a.finished) << "the import of one over-long line did not end within a minute";
    EXPECT_EQ(a.status, 0) << a.err.constData();
    EXPECT_EQ(QString::fromUtf8(a.out).trimmed(), "1 items");
    EXPECT_TRUE(a.err.contains("1 entries")) << a.err.constData();
}

TEST_F(HostTest, WrongCommandLinesGetTheUsage)
{
    for (const QStringList &args : {QStringList{"frobnicate"}, QStringList{"search"}, QStringList{"--bogus"}}) {
        int status = -1;
        runProgram(host(), args, &status);
        EXPECT_EQ(status, 2) << args.join(' ').toStdString();
    }
    int status = -1;
    const QByteArray help = runProgram(host(), {"--help"}, &status);
    EXPECT_TRUE(help.contains("usage: mediashelf-host"));
    EXPECT_EQ(status, 0);
    // The search matches names and their Pinyin spelling; it promises nothing else.
    EXPECT_FALSE(help.contains("initials"));
}

} // namespace
