// The storage scan over real media trees: what it records against what mutagen and an independent
// reader of the info file see, playlists found, stopping, a card taken out and a full info file.
#include "mediashelf_fixture.h"

#include "wait.h"
#include "zconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {
const QString kUnknown = QStringLiteral("<Unknown>");

// What exiftool reads from the files, by path.
QMap<QString, QJsonObject> exiftoolTags(const QStringList &paths)
{
    QMap<QString, QJsonObject> out;
    const QByteArray json = runProgram("exiftool", QStringList() << "-j" << "-charset" << "utf8" << "-Artist"
                                                                 << "-Album" << "-Genre" << paths);
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        out.insert(v.toObject()["SourceFile"].toString(), v.toObject());
    return out;
}

QString orUnknown(const QString &s) { return s.simplified().isEmpty() ? kUnknown : s.simplified(); }

// An engine that runs a hook before answering for one chosen file (counted from 1).
class HookedEngine : public MP_PlayerEngine {
public:
    int at = 0;
    std::function<void()> hook;
    std::atomic<int> kinds{0};
    bool getMediaKind(const char *path, unsigned char kind[2]) override
    {
        if (++kinds == at && hook)
            hook();
        return MP_PlayerEngine::getMediaKind(path, kind);
    }
};
} // namespace

class ScanTest : public MediaShelfTest {
protected:
    void makeTree()
    {
        QList<MediaSpec> files = {
            {phone("Music/a.mp3"), "mp3", "  Blue   Moon ", QString::fromUtf8("周杰伦"), QString::fromUtf8("叶惠美"), "Pop", {}},
            {phone("Music/sub/b.mp3"), "mp3", QString::fromUtf8("月亮代表我的心"), QString::fromUtf8("邓丽君"),
             QString::fromUtf8("邓丽君精选集"), {}, "v1-gbk"},
            {phone("Music/C.ogg"), "ogg", "Ogg", "Xiph", "Free", "Rock", {}},
            {phone("Music/d.wav"), "wav", {}, {}, {}, {}, {}},
            {phone("Music/e.amr"), "amr", {}, {}, {}, {}, {}},
            {phone("Video/f.3gp"), "3gp", {}, {}, {}, {}, {}},
            {phone("Music/latin.mp3"), "mp3", "Latin", "Xiph  ", "Caf\xc3\xa9", "Pop", "v2-latin1"},
            {card("Songs/g.mp3"), "mp3", "Card song", "Xiph", "Card", "Jazz", {}},
        };
        makeMedia(files);
        writeText(phone("Music/MIX.M3U"), "a.mp3\n");
        writeText(card("Songs/list.m3u"), "g.mp3\n");
        writeText(phone("Music/.hidden.mp3"), "");
        writeText(phone("Music/notes.txt"), "not media");
    }
};

TEST_F(ScanTest, RecordsWhatMutagenReadsAndListsPlaylistsCardsFirst)
{
    makeTree();
    makeLibrary();
    const QList<int> progress = scanAndWait();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    for (int i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1], progress[i]);

    // Files of a folder before its subfolders, names in order ignoring case; phone, then card.
    const QStringList expected = {phone("Music/a.mp3"), phone("Music/C.ogg"), phone("Music/d.wav"),
                                  phone("Music/e.amr"), phone("Music/latin.mp3"), phone("Music/sub/b.mp3"),
                                  phone("Video/f.3gp"), card("Songs/g.mp3")};
    EXPECT_EQ(lib->getAllMedia(), expected);
    EXPECT_EQ(MP_MyLibraryTestPeer::refreshedStorages(lib.get()), QStringList() << "Phone" << "Memory Card");

    const QList<QJsonArray> records = infoRecords(lib->infoFile());
    ASSERT_EQ(records.size(), expected.size());
    const QMap<QString, QJsonObject> tags = mutagenTags(expected);
    for (int i = 0; i < records.size(); ++i) {
        const QJsonArray r = records[i];
        const QString path = r[1].toString();
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(r[0].toInt(), i);
        EXPECT_EQ(path, expected[i]);
        const int type = path.endsWith(".3gp") ? 2 : 1;
        EXPECT_EQ(r[2].toInt(), type);
        const QJsonObject t = tags.value(path);
        EXPECT_EQ(r[3].toString(), orUnknown(t["artist"].toString()));
        EXPECT_EQ(r[4].toString(), orUnknown(t["album"].toString()));
        EXPECT_EQ(r[5].toString(), orUnknown(t["genre"].toString()));
    }

    // A second reader agrees on the files tagged in their own encodings (exiftool reads ID3v1
    // texts as Latin-1, so the GBK one is left to the check above).
    const QStringList tagged = {phone("Music/a.mp3"), phone("Music/C.ogg"), phone("Music/latin.mp3"),
                                card("Songs/g.mp3")};
    const QMap<QString, QJsonObject> exif = exiftoolTags(tagged);
    ASSERT_EQ(exif.size(), tagged.size());
    for (const QJsonArray &r : records)
        if (exif.contains(r[1].toString())) {
            const QJsonObject t = exif.value(r[1].toString());
            EXPECT_EQ(r[3].toString(), orUnknown(t["Artist"].toString())) << r[1].toString().toStdString();
            EXPECT_EQ(r[4].toString(), orUnknown(t["Album"].toString())) << r[1].toString().toStdString();
            EXPECT_EQ(r[5].toString(), orUnknown(t["Genre"].toString())) << r[1].toString().toStdString();
        }

    EXPECT_EQ(lib->getAllArtists(), QStringList() << QString::fromUtf8("周杰伦") << "Xiph" << kUnknown
                                                  << QString::fromUtf8("邓丽君"));
    EXPECT_EQ(lib->getItemListOfArtist("Xiph"),
              QStringList() << phone("Music/C.ogg") << phone("Music/latin.mp3") << card("Songs/g.mp3"));
    EXPECT_EQ(lib->getItemListOfArtist(kUnknown), QStringList() << phone("Music/d.wav") << phone("Music/e.amr"));
    EXPECT_EQ(lib->getAllVideo(), QStringList() << phone("Video/f.3gp"));
    EXPECT_EQ(lib->getItemListOfArtist("Nobody"), QStringList());
    EXPECT_EQ(lib->getAllPlayLists(), QStringList() << card("Songs/list.m3u") << phone("Music/MIX.M3U"));
    EXPECT_EQ(lib->getItemCountFromListFile("media"), 8);
    EXPECT_EQ(lib->getItemCountFromListFile("audio"), 7);
    EXPECT_EQ(lib->getItemCountFromListFile("video"), 1);
    EXPECT_EQ(lib->getItemCountFromListFile("Media"), 0);

    // The info file keeps the mode the user's umask gives: never writable by everybody.
    EXPECT_FALSE(QFileInfo(lib->infoFile()).permissions() & QFileDevice::WriteOther);
}

TEST_F(ScanTest, SearchOrderDecidesWhatIsHandled)
{
    makeTree();
    struct Case {
        QStringList order;
        int records;
        QStringList done;
    } cases[] = {
        {{"Memory Card"}, 1, {"Memory Card"}},
        {{"Disk", "Phone"}, 0, {}},
        {{"Phone"}, 7, {"Phone"}},
    };
    for (const Case &c : cases) {
        makeLibrary()->setRefreshFlag(c.order);
        const QList<int> progress = scanAndWait();
        EXPECT_EQ(infoRecords(lib->infoFile()).size(), c.records) << c.order.join(",").toStdString();
        EXPECT_EQ(MP_MyLibraryTestPeer::refreshedStorages(lib.get()), c.done);
        // Every playlist is listed, whichever storages were handled.
        EXPECT_EQ(lib->getAllPlayLists().size(), 2);
        if (c.order == QStringList{"Memory Card"}) {
            EXPECT_LT(progress[progress.size() - 2], 100);
        }
    }
}

TEST_F(ScanTest, EmptyStoragesGiveAnEmptyConsistentLibrary)
{
    makeLibrary();
    const QList<int> progress = scanAndWait();
    EXPECT_EQ(progress, QList<int>() << 0 << 100);
    EXPECT_TRUE(infoRecords(lib->infoFile()).isEmpty());
    EXPECT_TRUE(lib->getAllArtists().isEmpty());
    EXPECT_TRUE(lib->getAllMedia().isEmpty());
    ZConfig cfg(lib->listFile());
    EXPECT_EQ(cfg.readEntry("artistlist", "counter"), QStringLiteral("0"));
    EXPECT_EQ(cfg.readEntry("allmedias", "counter"), QStringLiteral("0"));
}

TEST_F(ScanTest, StopMidScanLeavesASmallerConsistentLibrary)
{
    QList<MediaSpec> files;
    for (int i = 0; i < 12; ++i)
        files << MediaSpec{phone(QString("Music/s%1.mp3").arg(i, 2, 10, QChar('0'))), "mp3", "T", QString("Artist %1").arg(i),
                           "A", "G", {}};
    makeMedia(files);
    HookedEngine gated;
    std::atomic<bool> reached{false};
    gated.at = 4;
    MP_MyLibrary *l = nullptr;
    // Holds the fourth file until the player's stop request has landed.
    gated.hook = [&] {
        reached = true;
        waitUntil([&] { return MP_MyLibraryTestPeer::stopRequested(l); });
    };
    lib = std::make_unique<MP_MyLibrary>(&gated);
    l = lib.get();
    QList<int> got;
    QObject::connect(l, &MP_MyLibrary::refreshContinue, [&](UINT8 p) { got << p; });
    l->refreshMyLibrary();
    ASSERT_TRUE(waitUntil([&] { return reached.load(); }));
    // A second start while one runs does nothing.
    l->refreshMyLibrary();
    EXPECT_TRUE(l->isMyLibraryRefreshing());
    const QStringList done = l->cancelRefreshMyLibrary();
    EXPECT_TRUE(done.isEmpty());
    EXPECT_FALSE(l->isMyLibraryRefreshing());
    ASSERT_TRUE(waitUntil([&] { return !got.isEmpty() && got.last() == 100; }));
    EXPECT_EQ(got.count(0), 1);

    const QList<QJsonArray> records = infoRecords(l->infoFile());
    EXPECT_EQ(records.size(), 4);
    EXPECT_EQ(l->getAllMedia().size(), 4);
    EXPECT_EQ(l->getAllArtists(), QStringList() << "Artist 0" << "Artist 1" << "Artist 2" << "Artist 3");

    // The next scan starts afresh and handles everything.
    gated.at = 0;
    got.clear();
    l->refreshMyLibrary();
    ASSERT_TRUE(waitUntil([&] { return !got.isEmpty() && got.last() == 100 && !l->isMyLibraryRefreshing(); }));
    EXPECT_EQ(l->getAllMedia().size(), 12);
}

// A scan killed half way (the process ends, as a power cut or a kill ends it) leaves the library of
// the scan before it whole: the records and the lists of names, not an empty library.
TEST_F(ScanTest, ScanKilledHalfWayLeavesTheOldLibraryWhole)
{
    QList<MediaSpec> files;
    for (int i = 0; i < 6; ++i)
        files << MediaSpec{phone(QString("Music/k%1.mp3").arg(i)), "mp3", "T", QString("Artist %1").arg(i), "A", "G", {}};
    makeMedia(files);
    makeLibrary();
    scanAndWait();
    ASSERT_EQ(lib->getAllMedia().size(), 6);
    const QStringList artists = lib->getAllArtists();
    const QString infoFile = lib->infoFile();
    lib.reset();
    makeMedia({{phone("Music/new.mp3"), "mp3", "T", "Newcomer", "A", "G", {}}});

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HookedEngine killed;
        killed.at = 4;
        killed.hook = [] { _exit(9); };
        MP_MyLibrary l(&killed);
        l.refreshMyLibrary();
        for (;;)
            ::pause();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the scan ended before the kill";

    makeLibrary();
    EXPECT_EQ(lib->getAllMedia().size(), 6) << "the old library is whole after the kill";
    EXPECT_EQ(lib->getAllArtists(), artists);
    EXPECT_EQ(infoRecords(infoFile).size(), 6);
    // The next scan replaces it whole, and leaves nothing of the killed one beside it.
    scanAndWait();
    EXPECT_EQ(lib->getAllMedia().size(), 7);
    EXPECT_FALSE(QFileInfo::exists(infoFile + ".scan"));
}

TEST_F(ScanTest, CardTakenOutMidScanIsRecordedAsUnknown)
{
    QList<MediaSpec> files;
    for (int i = 0; i < 4; ++i)
        files << MediaSpec{card(QString("m%1.mp3").arg(i)), "mp3", "T", "On card", "A", "G", {}};
    makeMedia(files);
    HookedEngine removing;
    removing.at = 2;
    removing.hook = [this] { QDir(card()).removeRecursively(); };
    lib = std::make_unique<MP_MyLibrary>(&removing);
    scanAndWait();
    const QList<QJsonArray> records = infoRecords(lib->infoFile());
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0][3].toString(), QStringLiteral("On card"));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(records[i][2].toInt(), 0) << i;
        EXPECT_EQ(records[i][3].toString(), kUnknown) << i;
    }
    EXPECT_EQ(lib->getAllArtists(), QStringList() << "On card");
}

TEST_F(ScanTest, FullInfoFileEndsTheStorageButKeepsEveryRecordReadable)
{
    // Long names fill the 200,000-byte info file after a few hundred records.
    const QString dir = phone(QString("Long/") + QString(200, QChar('d')));
    QDir().mkpath(dir);
    for (int i = 0; i < 450; ++i)
        writeText(dir + QString("/%1%2.amr").arg(QString(40, QChar('n'))).arg(i, 3, 10, QChar('0')), "#!AMR\n");
    makeLibrary();
    scanAndWait();
    const QList<QJsonArray> records = infoRecords(lib->infoFile());
    EXPECT_GT(records.size(), 100);
    EXPECT_LT(records.size(), 450);
    EXPECT_EQ(lib->getAllMedia().size(), records.size());
    EXPECT_TRUE(MP_MyLibraryTestPeer::refreshedStorages(lib.get()).isEmpty());
    EXPECT_EQ(QFileInfo(lib->infoFile()).size(), 200000);
    EXPECT_EQ(lib->getItemCountFromListFile("media"), records.size() + 1);
}

TEST_F(ScanTest, DeepFoldersAreSkipped)
{
    QString deep = phone();
    for (int i = 0; i < 34; ++i)
        deep += "/d";
    writeText(deep + "/too-deep.amr", "#!AMR\n");
    writeText(phone("d/d/shallow.amr"), "#!AMR\n");
    makeLibrary();
    scanAndWait();
    EXPECT_EQ(lib->getAllMedia(), QStringList() << phone("d/d/shallow.amr"));
}
