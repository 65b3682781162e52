// Titles and kinds of entries, item flags, check marks, and the streaming data link against the
// platform's scripted data-session manager.
#include "testfiles.h"
#include "mediashelf_fixture.h"

#include "datalinkdevice.h"
#include "wait.h"
#include "zconfig.h"
#include "zdatasessionmanager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {
// Checks what the library reports about its entries, and how it brings up a data link, with the
// engine and the data-session manager replaced by scripted ones. The entry tests compare titles,
// kinds, flags and check marks as the list or the search changes. The link tests write a settings
// file, make the library, script the manager's answer and call setupConnection, then compare its
// result, the signalled statuses and the link file. The manager's script and device name are
// static state shared by the tests, so they are set afresh before each one.
class BothKindsEngine : public MP_PlayerEngine {
public:
    bool getMediaKind(const char *, unsigned char kind[2]) override
    {
        kind[0] = kind[1] = 1;
        return true;
    }
};

// Swallows the data-session manager's answers: a link request that is never answered.
class Silence : public QObject {
public:
    // Installed on the application object, the filter sees events for other objects before they
    // do, so it must be removed again when the test ends.
    Silence() { qApp->installEventFilter(this); }
    ~Silence() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Queued calls arrive as MetaCall events, and returning true drops them. Only those
        // addressed to the manager are dropped; timers and calls to other objects still run, which
        // a timeout needs.
        return e->type() == QEvent::MetaCall && qobject_cast<ZDataSessionManager *>(o);
    }
};
} // namespace

TEST_F(MediaShelfTest, TitlesAndKindsOfEntries)
{
    // The spaces in the first title are expected to shrink to "Blue Moon". The second file has no
    // title and falls back to its file name.
    makeMedia({{phone("a.mp3"), "mp3", "  Blue   Moon ", "x", "y", "z", {}},
               {phone("untitled.mp3"), "mp3", {}, "x", {}, {}, {}},
               {phone("v.3gp"), "3gp", {}, {}, {}, {}, {}}});
    MP_MyLibrary *l = makeLibrary();
    // Kind 1 is expected for the mp3 entries, 2 for the 3gp ones and 0 where none is known. A
    // stream is judged by its last path segment, ignoring case, so the dot in "a.b" is no
    // extension and a trailing slash leaves an empty title. A missing local file gets 0 in spite
    // of its .mp3 name.
    struct Case {
        QString entry, title;
        int kind;
    } cases[] = {
        {"HTTP://host/dir/song.MP3", "song.MP3", 1},
        {"rtsp://host/live", "live", 0},
        {"rtsp://a.b/live", "live", 0},
        {"http://host/clip.3gp", "clip.3gp", 2},
        {"http://host/dir/", "", 0},
        {phone("missing/x.mp3"), "x.mp3", 0},
        {phone("a.mp3"), "Blue Moon", 1},
        {phone("untitled.mp3"), "untitled.mp3", 1},
        {phone("v.3gp"), "v.3gp", 2},
    };
    for (const Case &c : cases) {
        QString entry = c.entry;
        MP_MediaInfo info;
        const int before = engine.queryCount();
        EXPECT_TRUE(l->getMediaInfo(entry, info));
        EXPECT_EQ(info.title, c.title) << c.entry.toStdString();
        EXPECT_EQ(info.mediaType, c.kind) << c.entry.toStdString();
        // Only a local file that exists may cost an engine query; streams and missing files must
        // be answered without one.
        if (!c.entry.startsWith('/') || !QFileInfo::exists(c.entry)) {
            EXPECT_EQ(engine.queryCount(), before) << "the engine was asked about " << c.entry.toStdString();
        }
    }
    QStringList entries;
    for (const Case &c : cases)
        entries << c.entry;
    QStringList titles;
    QList<quint8> kinds;
    for (const Case &c : cases) {
        titles << c.title;
        kinds << quint8(c.kind);
    }
    // The list calls must agree with the single calls, entry by entry and in the same order.
    EXPECT_EQ(l->getMediaListTitles(entries), titles);
    EXPECT_EQ(l->getMediaListTypes(entries), kinds);
    QStringList none;
    EXPECT_TRUE(l->getMediaListTitles(none).isEmpty());

    BothKindsEngine both;
    MP_MyLibrary withBoth(&both);
    QString a = phone("a.mp3");
    MP_MediaInfo info;
    withBoth.getMediaInfo(a, info);
    // When the engine reports both kinds for one file, 2 wins over 1.
    EXPECT_EQ(info.mediaType, 2);
}

TEST_F(MediaShelfTest, KindBytesFollowTheFilteredItemView)
{
    makeMedia({{phone("a.mp3"), "mp3", "A", "x", "y", "z", {}}, {phone("b.3gp"), "3gp", {}, {}, {}, {}, {}},
               {phone("c.amr"), "amr", {}, {}, {}, {}, {}}});
    makeLibrary();
    scanAndWait();
    EXPECT_EQ(lib->getAllMedia().size(), 3);
    EXPECT_EQ(lib->getMediaListTypes(0, 3), (QList<quint8>{1, 2, 1}));
    QString media = "media";
    lib->searchBy("b", media);
    // The search leaves only b.3gp, so row 0 is now that file and the answer has one byte,
    // although three rows were asked for.
    EXPECT_EQ(lib->getMediaListTypes(0, 3), (QList<quint8>{2}));
    EXPECT_TRUE(lib->getMediaListTypes(5, 3).isEmpty());
    EXPECT_TRUE(lib->getMediaListTypes(-1, 3).isEmpty());
}

TEST_F(MediaShelfTest, ItemFlagsBelongToTheFirstOccurrence)
{
    MP_MyLibrary *l = makeLibrary();
    // The same path stands at positions 0 and 2, to show which of the two carries the flag.
    QStringList items = {"/m/a.mp3", "/m/b.mp3", "/m/a.mp3"};
    l->addItemsToPlayList(items);
    l->setItemFlag("/m/a.mp3", 7);
    l->setItemFlag("/m/none.mp3", 9);
    EXPECT_EQ(l->getItemFlag("/m/a.mp3"), 7);
    EXPECT_EQ(l->getItemFlag("/m/none.mp3"), 0);
    l->removeItemFromPlayList(0);
    // Removing position 0 takes the flag 7 with it; the second a.mp3 is still in the list but
    // never had one.
    EXPECT_EQ(l->getItemFlag("/m/a.mp3"), 0);
}

TEST_F(MediaShelfTest, CheckMarksAreItemsReportedAtTheirVisiblePositions)
{
    MP_MyLibrary *l = makeLibrary();
    l->setPossibleItemList(QStringList() << "/m/a1" << "/m/b1" << "/m/a2" << "/m/b2" << "/m/a3" << "/m/c1");
    l->check(3);
    l->check(1);
    l->check(3);
    l->check(60);   // outside the view: ignored
    // Marks come back in the order they were set, and checking 3 again neither repeats nor clears
    // it.
    EXPECT_EQ(l->getCheckedList(), (QList<unsigned short>{3, 1}));
    QString media = "media";
    l->searchBy("a", media);
    // The marked items b2 and b1 are hidden by this search, so nothing is reported, but their
    // marks survive.
    EXPECT_TRUE(l->getCheckedList().isEmpty());
    l->searchBy("b", media);
    // The view is now b1, b2. b2 was marked first and sits at row 1, b1 at row 0, hence {1, 0}.
    EXPECT_EQ(l->getCheckedList(), (QList<unsigned short>{1, 0}));
    l->uncheck(0);
    l->uncheck(40);
    EXPECT_EQ(l->getCheckedList(), (QList<unsigned short>{1}));
    l->searchBy("a", media);
    l->checkAll();
    l->searchBy(QString(), media);
    // checkAll replaced the marks with the visible a1, a2 and a3: b2, still marked before it,
    // would otherwise show up here as 3.
    EXPECT_EQ(l->getCheckedList(), (QList<unsigned short>{0, 2, 4}));
    QList<unsigned short> checked = l->getCheckedList();
    l->clearCurrentPlayingList();
    // The positions are resolved through the current view, which shows all six items again, so 0,
    // 2 and 4 name a1, a2 and a3.
    EXPECT_TRUE(l->addItemsToPlayList(checked));
    EXPECT_EQ(l->getCurrentPlayingList(), QStringList() << "/m/a1" << "/m/a2" << "/m/a3");
    l->uncheckAll();
    EXPECT_TRUE(l->getCheckedList().isEmpty());
}

class LinkTest : public MediaShelfTest {
protected:
    void SetUp() override
    {
        MediaShelfTest::SetUp();
        ZDataSessionManager::resetScript();
        ZDataSession_scriptDeviceName("ppp0");
    }
    void TearDown() override
    {
        ZDataSession_scriptDeviceName("ppp0");
        MediaShelfTest::TearDown();
    }
    // The settings are on disk before the library is made, so it cannot start with those of an
    // earlier case. Every status it signals is appended to statuses.
    MP_MyLibrary *linked(const QByteArray &proxySettings)
    {
        QFile f(appWrite("setup/kelvo_tunewell.cfg"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[MediaProxyItem]\n" + proxySettings);
        f.close();
        MP_MyLibrary *l = makeLibrary();
        QObject::connect(l, &MP_MyLibrary::dataConnectionStatus, [this](int s) { statuses << s; });
        return l;
    }
    QList<int> statuses;
};

TEST_F(LinkTest, LinkComesUpAndNamesItsInterface)
{
    MP_MyLibrary *l = linked("ProfileName = Carrier WAP\n");
    EXPECT_EQ(l->setupConnection(), 1);
    // Status 3 alone marks an attempt that succeeded; a failed one adds 2 after it.
    EXPECT_EQ(statuses, QList<int>() << 3);
    EXPECT_EQ(readFileBytes(l->linkFile()), QByteArray("MyInterface=ppp0"));
    EXPECT_FALSE(QFileInfo(l->linkFile()).absolutePath().startsWith(QStringLiteral("/tmp/Tunewell")));
    EXPECT_FALSE(QFileInfo(QFileInfo(l->linkFile()).absolutePath()).permissions() & QFileDevice::ReadOther);
    EXPECT_TRUE(ZDataSessionManager::journal().contains("open Carrier WAP"));
    // Held: answered at once, nothing signalled.
    EXPECT_EQ(l->setupConnection(), 1);
    EXPECT_EQ(statuses.size(), 1);
    // Broken once: 4 once.
    ZDataSessionManager::breakLink();
    ZDataSessionManager::breakLink();
    // The second break finds the link already down and must not signal another 4.
    EXPECT_EQ(statuses, QList<int>() << 3 << 4);
}

TEST_F(LinkTest, OutcomesAndTheirStatuses)
{
    // A failure signals 3 and then 2, while a refusal or a declined profile choice signals
    // nothing. A link without a device name still succeeds and writes "No Interface". The
    // 300-character name is cut to 69: at two UTF-8 bytes each they make 138, and with the 12 of
    // "MyInterface=" the file holds 150 bytes, with no character split.
    struct Case {
        QByteArray settings;
        std::function<void()> script;
        int result;
        QList<int> statuses;
        QByteArray file;
    } cases[] = {
        {"ProfileName = P\n", [] { ZDataSessionManager::scriptOutcome(ZDataSessionManager::Failed, 5); }, 0, {3, 2}, {}},
        {"ProfileName = P\n", [] { ZDataSessionManager::scriptOutcome(ZDataSessionManager::Refused); }, 0, {}, {}},
        {"", [] { ZDataSessionManager::scriptProfileChoice(1, QString()); }, 0, {}, {}},
        {"", [] { ZDataSessionManager::scriptProfileChoice(0, "Picked"); }, 1, {3}, "MyInterface=ppp0"},
        {"ProfileName = P\n", [] { ZDataSession_scriptDeviceName(QString()); }, 1, {3}, "No Interface"},
        {"ProfileName = P\n", [] { ZDataSession_scriptDeviceName(QString(300, QChar(0x00E9))); }, 1, {3},
         "MyInterface=" + QString(69, QChar(0x00E9)).toUtf8()},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(i++);
        // SetUp runs once for the whole table, so each case has to clear the script, the device
        // name and the statuses itself.
        ZDataSessionManager::resetScript();
        ZDataSession_scriptDeviceName("ppp0");
        statuses.clear();
        MP_MyLibrary *l = linked(c.settings);
        // A link file left by an earlier case would hide that a failing case writes none.
        QFile::remove(l->linkFile());
        c.script();
        EXPECT_EQ(l->setupConnection(), c.result);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(readFileBytes(l->linkFile()), c.file);
    }
}

TEST_F(LinkTest, PickedProfileIsKeptAndAFailedLinkIsTriedAgain)
{
    MP_MyLibrary *l = linked("");
    ZDataSessionManager::scriptProfileChoice(0, "Picked");
    ZDataSessionManager::scriptOutcome(ZDataSessionManager::Failed, 1);
    EXPECT_EQ(l->setupConnection(), 0);
    EXPECT_EQ(l->getProfileName(), QStringLiteral("Picked"));
    // The scripted failure covers one attempt only. The second call must open the link anew rather
    // than repeat the stored 0.
    EXPECT_EQ(l->setupConnection(), 1);
    EXPECT_EQ(statuses, QList<int>() << 3 << 2 << 3);
}

TEST_F(LinkTest, NoAnswerTimesOutAsAFailureAndNestedCallsAnswerZero)
{
    MP_MyLibrary *l = linked("ProfileName = P\nLinkTimeout = 400\n");
    Silence silence;
    // Starting at -1 tells a nested call that never ran from one that answered 0.
    int nested = -1;
    QObject::connect(l, &MP_MyLibrary::dataConnectionStatus, [&](int s) {
        // The zero timer fires while the outer setupConnection is still waiting, so the second
        // call really runs inside the first.
        if (s == 3)
            QTimer::singleShot(0, [&] { nested = l->setupConnection(); });
    });
    EXPECT_EQ(l->setupConnection(), 0);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(statuses, QList<int>() << 3 << 2);
    // The timed-out session is closed exactly once, and the nested call adds no close of its own.
    EXPECT_TRUE(ZDataSessionManager::journal().filter("close").size() == 1);
    EXPECT_FALSE(QFileInfo::exists(l->linkFile()));
}

TEST_F(LinkTest, LinkFileFollowsItsSettingAndDestructionClosesTheLink)
{
    const QString path = sandbox.path("/kelvo/appwrite/link.txt");
    MP_MyLibrary *l = linked("ProfileName = P\nLinkFile = " + path.toUtf8() + "\n");
    EXPECT_EQ(l->linkFile(), path);
    EXPECT_EQ(l->setupConnection(), 1);
    EXPECT_EQ(readFileBytes(path), QByteArray("MyInterface=ppp0"));
    // Destroys the library while its link is up, which must close the session; l dangles from here
    // on.
    lib.reset();
    EXPECT_EQ(ZDataSessionManager::journal().filter("close").size(), 1);
}
