// .m3u playlists: reading the encodings phones and computers write, writing UTF-8 that Python reads
// back, renaming, and the library's named and stored playlists with hostile names.
#include "testfiles.h"
#include "mediashelf_fixture.h"

#include "phonepath.h"
#include "zconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

namespace {
QByteArray iconv(const QByteArray &utf8, const char *to)
{
    int status = 0;
    const QByteArray out = runProgram("iconv", QStringList() << "-f" << "UTF-8" << "-t" << to, &status, utf8);
    EXPECT_EQ(status, 0) << to;
    return out;
}

// Python's own reading of a UTF-8 playlist: its lines without the mark.
QStringList pythonLines(const QString &path)
{
    const QString code = "import sys\nwith open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                         "    sys.stdout.buffer.write(f.read().encode('utf-8'))\n";
    QTemporaryFile script;
    if (!script.open())
        return {};
    script.write(code.toUtf8());
    script.flush();
    const QByteArray out = runProgram(QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                                      QStringList() << script.fileName() << path);
    QStringList lines = QString::fromUtf8(out).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

TEST_F(MediaShelfTest, PlaylistReadsEveryEncodingAlike)
{
    const QByteArray text = QByteArray("#EXTM3U\r\n# a comment\r\n\r\n") +
                            QString::fromUtf8("鄧麗君\\月亮代表我的心.mp3\r\n").toUtf8() +
                            QString::fromUtf8("  /歌曲/甜蜜蜜.mp3\r\n").toUtf8() +
                            QString::fromUtf8("HTTP://電台.example/直播\r\n").toUtf8() +
                            QString::fromUtf8("小城故事.amr\r\n").toUtf8();
    const QString dir = phone("lists");
    const QStringList want = {dir + QString::fromUtf8("/鄧麗君/月亮代表我的心.mp3"), QString::fromUtf8("/歌曲/甜蜜蜜.mp3"),
                              QString::fromUtf8("HTTP://電台.example/直播"), dir + QString::fromUtf8("/小城故事.amr")};
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"utf16le", QByteArray("\xFF\xFE") + iconv(text, "UTF-16LE")},
        {"utf16be", QByteArray("\xFE\xFF") + iconv(text, "UTF-16BE")},
        {"utf8bom", QByteArray("\xEF\xBB\xBF") + text},
        {"utf8", text},
        {"gbk", iconv(text, "GBK")},
        {"big5", iconv(text, "BIG5")},
    };
    for (const Case &c : cases) {
        MP_PlayList list;
        list.m_fileName = writeText(dir + "/" + c.name + ".m3u", c.bytes);
        ASSERT_TRUE(list.load()) << c.name;
        EXPECT_EQ(list.m_items, want) << c.name;
    }
}

TEST_F(MediaShelfTest, PlaylistSaveWritesUtf8ThatPythonReadsBack)
{
    MP_PlayList list;
    list.m_fileName = phone("MyPlaylist/new/p.m3u");
    QDir().mkpath(phone("MyPlaylist"));
    list.m_items = QStringList() << QString::fromUtf8("/歌/一.mp3") << "rtsp://host/live";
    ASSERT_TRUE(list.save());
    EXPECT_EQ(readFileBytes(list.m_fileName), QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("/歌/一.mp3\n").toUtf8() +
                                            "rtsp://host/live\n");
    EXPECT_EQ(pythonLines(list.m_fileName), list.m_items);
    MP_PlayList back;
    back.m_fileName = list.m_fileName;
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.m_items, list.m_items);

    list.m_items.clear();
    ASSERT_TRUE(list.save());
    EXPECT_EQ(QFileInfo(list.m_fileName).size(), 0);
    // A file of only the mark is empty text: the items stay as they were.
    back.m_items = QStringList() << "kept";
    writeText(back.m_fileName, "\xEF\xBB\xBF");
    EXPECT_TRUE(back.load());
    EXPECT_EQ(back.m_items, QStringList() << "kept");
    // Missing or empty files are empty playlists; no name is no playlist.
    back.m_fileName = phone("none.m3u");
    EXPECT_TRUE(back.load());
    EXPECT_TRUE(back.m_items.isEmpty());
    MP_PlayList unnamed;
    EXPECT_FALSE(unnamed.load());
    EXPECT_FALSE(unnamed.save());
    EXPECT_FALSE(unnamed.rename("x"));
    EXPECT_FALSE(unnamed.isSynced());
}

TEST_F(MediaShelfTest, PlaylistRemoveAndRenameReportWhatHappened)
{
    MP_PlayList list;
    list.m_fileName = writeText(phone("a/b/old.m3u"), "x.mp3\n");
    writeText(phone("a/b/Taken.m3u"), "mine.mp3\n");
    EXPECT_TRUE(list.rename("Road"));
    EXPECT_TRUE(QFileInfo::exists(phone("a/b/Road.m3u")));
    EXPECT_EQ(list.m_fileName, phone("a/b/old.m3u"));
    list.m_fileName = phone("a/b/Road.m3u");
    // Another playlist is never overwritten; names stay in their folder.
    EXPECT_FALSE(list.rename("Taken"));
    EXPECT_EQ(readFileBytes(phone("a/b/Taken.m3u")), QByteArray("mine.mp3\n"));
    for (const QString &bad : {QString("../x"), QString("/etc/passwd"), QString("a/b"), QString(""), QString(".."),
                               QString("a\\b"), QString("tab\there"), QString(252, QChar('n'))}) {
        EXPECT_FALSE(list.rename(bad)) << bad.toStdString();
        EXPECT_TRUE(QFileInfo::exists(list.m_fileName)) << bad.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(phone("a/x.m3u")));
    EXPECT_TRUE(list.remove());
    EXPECT_FALSE(QFileInfo::exists(list.m_fileName));
    EXPECT_TRUE(list.remove());   // already gone: nothing left to remove
    list.m_fileName = phone("a");   // a folder cannot be unlinked
    EXPECT_FALSE(list.remove());
}

TEST_F(MediaShelfTest, PlaylistOnTheCardNamesFilesFromTheCardRoot)
{
    const QString cardRoot = Plat_fixedPath(QStringLiteral("/mmc/mmca1"));
    writeText(cardRoot + "/Music/b.mp3", "x");
    MP_PlayList onCard;
    onCard.m_fileName = writeText(cardRoot + "/myMedia/p.m3u", "/Music/b.mp3\n/Music/../Music/c.mp3\n");
    ASSERT_TRUE(onCard.load());
    EXPECT_EQ(onCard.m_items, QStringList() << cardRoot + "/Music/b.mp3" << cardRoot + "/Music/c.mp3");
    EXPECT_TRUE(onCard.isSynced());
    MP_PlayList elsewhere;
    elsewhere.m_fileName = writeText(phone("p.m3u"), "/Music/b.mp3\n");
    ASSERT_TRUE(elsewhere.load());
    EXPECT_EQ(elsewhere.m_items, QStringList() << "/Music/b.mp3");
    EXPECT_FALSE(elsewhere.isSynced());
}

// Loading says nothing on standard error: it happens on every start, and the items may be stream
// addresses carrying a user's password.
TEST_F(MediaShelfTest, PlaylistLoadPrintsNothing)
{
    MP_PlayList list;
    list.m_fileName = writeText(phone("p.m3u"), "rtsp://user:secret@radio.example/live\n");
    QTemporaryFile err;
    ASSERT_TRUE(err.open());
    fflush(stderr);
    const int saved = dup(2);
    dup2(err.handle(), 2);
    const bool ok = list.load();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_TRUE(ok);
    const QByteArray said = readFileBytes(err.fileName());
    EXPECT_EQ(list.m_items.size(), 1);
    EXPECT_EQ(said, QByteArray()) << said.constData();
}

class PlaylistsTest : public MediaShelfTest {
protected:
    QString listed(const QString &name) { return QDir::cleanPath(phone("MyPlaylist/" + name + ".m3u")); }
    QStringList entries()
    {
        ZConfig cfg(lib->listFile());
        QStringList out;
        for (int i = 1; i <= cfg.readNumEntry("allplaylist", "counter"); ++i)
            out << cfg.readEntry("allplaylist", QString::number(i));
        return out;
    }
    void list(const QStringList &paths)
    {
        ZConfig cfg(lib->listFile());
        cfg.clearGroup("allplaylist");
        cfg.writeEntry("allplaylist", "counter", int(paths.size()));
        for (int i = 0; i < paths.size(); ++i)
            cfg.writeEntry("allplaylist", QString::number(i + 1), paths[i]);
        ASSERT_TRUE(cfg.flush());
    }
};

TEST_F(PlaylistsTest, SaveLoadAndDeleteNamedPlaylists)
{
    MP_MyLibrary *l = makeLibrary();
    QStringList items = {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};
    l->addItemsToPlayList(items);
    EXPECT_EQ(l->savePlayList(QString("Party")), 0);
    EXPECT_EQ(entries(), QStringList() << listed("Party"));
    EXPECT_EQ(pythonLines(listed("Party")), items);
    EXPECT_TRUE(l->hasPlayList("Party"));
    QStringList more = {"/m/d.mp3"};
    l->addItemsToPlayList(more);
    EXPECT_EQ(l->savePlayList(QString("Party")), 0);
    EXPECT_EQ(entries().size(), 1);
    EXPECT_EQ(pythonLines(listed("Party")).size(), 4);
    EXPECT_EQ(l->savePlayList(QString()), 3);

    // A card playlist of the same name is replaced by the phone's.
    list(QStringList() << card("x/Road.m3u") << listed("Party"));
    EXPECT_EQ(l->savePlayList(QString("Road")), 0);
    EXPECT_EQ(entries(), QStringList() << listed("Road") << listed("Party"));

    // Loading passes over entries whose file is gone.
    writeText(card("y/Mix.m3u"), "/m/y1.mp3\n/m/y2.mp3\n");
    list(QStringList() << card("gone/Mix.m3u") << card("y/Mix.m3u") << listed("Party"));
    l->setShuffle(false);
    EXPECT_EQ(l->loadPlayList("Mix"), QStringList() << "/m/y1.mp3" << "/m/y2.mp3");
    EXPECT_EQ(l->getIndexOfActiveItem(), 0);
    EXPECT_EQ(l->getMediaListByRange(0, 10), QStringList() << "/m/y1.mp3" << "/m/y2.mp3");
    EXPECT_TRUE(l->loadPlayList("Nothing").isEmpty());
    EXPECT_EQ(l->getCurrentPlayingListNumber(), 2);

    EXPECT_FALSE(l->deletePlayList("Mix"));
    EXPECT_TRUE(l->deletePlayList(card("y/Mix.m3u")));
    EXPECT_FALSE(QFileInfo::exists(card("y/Mix.m3u")));
    EXPECT_EQ(entries(), QStringList() << card("gone/Mix.m3u") << listed("Party"));
    EXPECT_EQ(l->getAllPlayLists(), entries());

    // Default names skip the files that exist.
    EXPECT_EQ(l->getDefaultPlayListName(), listed("playlist1"));
    writeText(listed("playlist1"), "");
    writeText(listed("playlist2"), "");
    EXPECT_EQ(l->getDefaultPlayListName(), listed("playlist3"));

    EXPECT_TRUE(l->deleteAllPlayLists());
    EXPECT_FALSE(QFileInfo::exists(listed("Party")));
    EXPECT_FALSE(ZConfig(l->listFile()).hasEntry("allplaylist", "counter"));
    EXPECT_TRUE(l->getAllPlayLists().isEmpty());
}

TEST_F(PlaylistsTest, HostileNamesNeverChooseAPath)
{
    MP_MyLibrary *l = makeLibrary();
    const QString outside = writeText(sandbox.path("/outside/x.m3u"), "keep\n");
    QStringList items = {"/m/a.mp3"};
    struct Case {
        QString name;
        int result;
    } cases[] = {
        {"", 3},
        {"../x", 1},
        {"a/b", 1},
        {"..", 1},
        {"a\\b", 1},
        {QString("nl\nname"), 1},
        {QString(252, QChar('n')), 1},         // 255 bytes with ".m3u"
        {QString(241, QChar('n')), 1},
        {"/etc/passwd", 1},
        {outside, 1},                          // a path that is not listed
        {phone("MyPlaylist/unlisted.m3u"), 1},
        {QString(240, QChar('n')), 0},
        {QString::fromUtf8("我的歌"), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(l->savePlayList(items, c.name), c.result) << c.name.toStdString();
        EXPECT_EQ(l->savePlayList(c.name), c.result) << c.name.toStdString();
    }
    EXPECT_EQ(readFileBytes(outside), QByteArray("keep\n"));
    EXPECT_FALSE(QFileInfo::exists(phone("x.m3u")));
    EXPECT_EQ(QDir(phone("MyPlaylist")).entryList(QDir::Files).size(), 2);

    // An already listed playlist on a storage may be named by its path.
    const QString cardList = writeText(card("lists/fav.m3u"), "old\n");
    list(entries() << cardList << outside);
    EXPECT_EQ(l->savePlayList(items, cardList), 0);
    EXPECT_EQ(pythonLines(cardList), items);
    EXPECT_EQ(l->savePlayList(items, outside), 1);
    EXPECT_EQ(readFileBytes(outside), QByteArray("keep\n"));
    EXPECT_TRUE(l->playlistExist(cardList));
}

TEST_F(PlaylistsTest, DeletingListedPathsRemovesOnlyPlaylistFilesOnTheStorages)
{
    MP_MyLibrary *l = makeLibrary();
    const QString outside = writeText(sandbox.path("/outside/x.m3u"), "keep\n");
    const QString target = writeText(phone("real.m3u"), "keep\n");
    const QString link = phone("MyPlaylist/link.m3u");
    QDir().mkpath(phone("MyPlaylist"));
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(link).constData()), 0);
    const QString notList = writeText(phone("notes.txt"), "keep\n");
    const QString escaping = phone("../../outside/x.m3u");
    list(QStringList() << outside << link << notList << escaping << target);
    for (const QString &p : {outside, link, notList, escaping})
        EXPECT_TRUE(l->deletePlayList(p)) << p.toStdString();
    EXPECT_EQ(readFileBytes(outside), QByteArray("keep\n"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFileBytes(notList), QByteArray("keep\n"));
    EXPECT_EQ(entries(), QStringList() << target);
    list(QStringList() << outside << link << target);
    EXPECT_TRUE(l->deleteAllPlayLists());
    EXPECT_EQ(readFileBytes(outside), QByteArray("keep\n"));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(PlaylistsTest, FailedSaveLeavesNoListingAndNoHalfFile)
{
    MP_MyLibrary *l = makeLibrary();
    QStringList items = {"/m/a.mp3"};
    // The playlist folder is taken by a file: nothing can be written there.
    writeText(phone("MyPlaylist"), "not a folder");
    EXPECT_EQ(l->savePlayList(items, "New"), 1);
    EXPECT_EQ(l->savePlayList(QString("New")), 1);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_FALSE(l->playlistExist("New"));
}

TEST_F(PlaylistsTest, StoredPlaylistsEditedInTheItemView)
{
    MP_MyLibrary *l = makeLibrary();
    // The media sit on the phone's storage: a stored list read back keeps only such entries.
    const auto m = [this](const char *name) { return phone(QString("m/") + name); };
    QStringList items = {m("a.mp3"), m("b.mp3"), m("c.mp3"), m("d.mp3")};
    ASSERT_EQ(l->savePlayList(items, "Road"), 0);
    EXPECT_EQ(entries(), QStringList() << listed("Road"));
    ASSERT_EQ(l->savePlayList(items, "Road"), 0);
    EXPECT_EQ(entries().size(), 1);
    EXPECT_TRUE(l->playlistExist("Road"));
    EXPECT_FALSE(l->isPlaylistSynced("Road"));
    EXPECT_FALSE(l->isPlaylistSynced(listed("Road")));

    EXPECT_EQ(l->loadPlayListWithoutInterfere(listed("Road")), items);
    EXPECT_EQ(l->getCurrentPlayingListNumber(), 0);
    l->check(3);
    EXPECT_TRUE(l->playlistItemUp(3));
    EXPECT_EQ(l->getMediaListByRange(0, 4), QStringList() << m("a.mp3") << m("b.mp3") << m("d.mp3") << m("c.mp3"));
    EXPECT_EQ(l->getCheckedList(), QList<unsigned short>() << 2);
    EXPECT_TRUE(l->playlistItemUp(0));
    EXPECT_FALSE(l->playlistItemUp(4));
    EXPECT_TRUE(l->playlistItemDown(3));
    EXPECT_FALSE(l->playlistItemDown(4));
    // With a search active, the move swaps with the previous visible item.
    QString media = "media";
    l->searchBy("c", media);   // only c visible
    EXPECT_TRUE(l->playlistItemUp(0));
    l->setPossibleItemList(QStringList() << "/m/a.mp3" << "/m/x.mp3" << "/m/ab.mp3");
    l->searchBy("a", media);
    EXPECT_TRUE(l->playlistItemUp(1));
    l->searchBy(QString(), media);
    EXPECT_EQ(l->getMediaListByRange(0, 3), QStringList() << "/m/ab.mp3" << "/m/x.mp3" << "/m/a.mp3");
}

// A playlist read from outside names media on the phone's storages or streams; every other entry
// is dropped, judged by the file it would open: "../" resolved, links followed.
TEST_F(PlaylistsTest, ReadPlaylistsKeepOnlyEntriesOnTheStorages)
{
    MP_MyLibrary *l = makeLibrary();
    const QString secret = writeText(sandbox.path("/etc/secret"), "root:x\n");
    writeText(phone("Music/a.mp3"), "");
    ASSERT_TRUE(QDir().mkpath(phone("Music/links")));
    ASSERT_EQ(symlink(QFile::encodeName(sandbox.path("/etc")).constData(),
                      QFile::encodeName(phone("Music/links/etc")).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(secret).constData(), QFile::encodeName(phone("Music/links/b.mp3")).constData()), 0);
    struct Case {
        QString line;
        QString kept;   // null: dropped
    } cases[] = {
        {phone("Music/a.mp3"), phone("Music/a.mp3")},
        {"a.mp3", phone("Music/a.mp3")},                          // relative to the list's folder
        {phone("Music/new/later.mp3"), phone("Music/new/later.mp3")},  // a folder not made yet
        {card("x.ogg"), card("x.ogg")},
        {"http://radio.example/live.mp3", "http://radio.example/live.mp3"},
        {"RTSP://radio.example/s", "RTSP://radio.example/s"},
        {"/etc/shadow", QString()},
        {secret, QString()},
        {phone("../../etc/secret"), QString()},
        {"../../../../../../../../etc/shadow", QString()},
        {phone("Music/links/etc/secret"), QString()},               // a folder link out of the storage
        {phone("Music/links/b.mp3"), QString()},                    // a file link out of the storage
    };
    QByteArray text = "#EXTM3U\n";
    QStringList expected;
    int dropped = 0;
    for (const Case &c : cases) {
        text += c.line.toUtf8() + "\n";
        if (c.kept.isNull())
            ++dropped;
        else
            expected << c.kept;
    }
    const QString m3u = writeText(phone("Music/in.m3u"), text);
    EXPECT_EQ(l->loadPlayListWithoutInterfere(m3u), expected);
    EXPECT_EQ(l->lastEntriesOutsideStorages(), dropped);
}

// A listed playlist that cannot be read is told apart from an empty one, and the playing list
// keeps what it held.
TEST_F(PlaylistsTest, AnUnreadableStoredPlaylistIsReportedNotEmptied)
{
    MP_MyLibrary *l = makeLibrary();
    QStringList items = {phone("a.mp3"), phone("b.mp3")};
    ASSERT_EQ(l->savePlayList(items, "Road"), 0);
    ASSERT_EQ(l->loadPlayList("Road"), items);
    EXPECT_FALSE(l->lastPlayListUnreadable());
    // A folder in the file's place cannot be read by anyone, root included.
    ASSERT_TRUE(QFile::remove(listed("Road")));
    ASSERT_TRUE(QDir().mkpath(listed("Road")));
    EXPECT_TRUE(l->loadPlayList("Road").isEmpty());
    EXPECT_TRUE(l->lastPlayListUnreadable());
    EXPECT_EQ(l->getCurrentPlayingListNumber(), 2);
}
