// The host program as a user runs it: a scan of a generated tree, search, playlists in and out as
// .m3u files, the library on the screen, and its answers to a wrong command line.
#include "mediashelf_fixture.h"
#include "programdriver.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class HostTest : public MediaShelfTest {
protected:
    QString host() const { return QStringLiteral(MEDIASHELF_HOST); }
    QStringList lines(const QStringList &args, int *status)
    {
        return QString::fromUtf8(runProgram(host(), args, status)).split('\n', Qt::SkipEmptyParts);
    }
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

TEST_F(HostTest, WrongCommandLinesGetTheUsage)
{
    for (const QStringList &args : {QStringList{"frobnicate"}, QStringList{"search"}, QStringList{"--bogus"}}) {
        int status = -1;
        runProgram(host(), args, &status);
        EXPECT_EQ(status, 2) << args.join(' ').toStdString();
    }
    int status = -1;
    EXPECT_TRUE(runProgram(host(), {"--help"}, &status).contains("usage: mediashelf-host"));
    EXPECT_EQ(status, 0);
}

} // namespace
