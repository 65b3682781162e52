// The library object: storage roots, work directory with its pre-sized files, space check and the
// player settings file.
#include "testfiles.h"
#include "mediashelf_fixture.h"

#include "phonepath.h"
#include "zconfig.h"
#include "zdatasessionmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace {
void writeConfig(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}
} // namespace

TEST_F(MediaShelfTest, ConstructionFindsRootsAndMakesPresizedLibraryFiles)
{
    MP_MyLibrary *l = makeLibrary();
    EXPECT_EQ(l->getWorkDirectory(), appWrite());
    EXPECT_EQ(l->configFile(), appWrite("setup/kelvo_tunewell.cfg"));
    const QByteArray list = readFileBytes(appWrite(".tunewell.list"));
    const QByteArray info = readFileBytes(appWrite(".tunewell.info"));
    EXPECT_EQ(list, QByteArray(80000, '\0'));
    EXPECT_EQ(info, QByteArray(200000, '\0'));
}

TEST_F(MediaShelfTest, SettingsPathFollowsTheApplicationRoot)
{
    const QString app = appWrite();
    struct Case {
        const char *value;   // nullptr: unset
        QString expected;
    } cases[] = {
        {"/data/app/", "/data/app/setup/kelvo_tunewell.cfg"},
        {"/data/app", "/data/app/setup/kelvo_tunewell.cfg"},
        {nullptr, "/setup/kelvo_tunewell.cfg"},
    };
    for (const Case &c : cases) {
        if (c.value)
            setenv("KELVO_APP_WRITE_PATH", c.value, 1);
        else
            unsetenv("KELVO_APP_WRITE_PATH");
        MP_MyLibrary l(&engine);
        EXPECT_EQ(l.configFile(), c.expected) << (c.value ? c.value : "(unset)");
    }
    setenv("KELVO_APP_WRITE_PATH", app.toLocal8Bit().constData(), 1);
}

TEST_F(MediaShelfTest, WorkDirectoryKeepsExistingFilesAndRefusesBadFolders)
{
    MP_MyLibrary *l = makeLibrary();
    const QString dir = card("lib");
    QDir().mkpath(dir);
    ASSERT_TRUE(l->setWorkDirectory(dir + "/"));
    EXPECT_EQ(l->listFile(), dir + "/.tunewell.list");
    EXPECT_EQ(QFileInfo(dir + "/.tunewell.info").size(), 200000);
    writeText(dir + "/.tunewell.list", "[history]\ncounter = 0\n");
    ASSERT_TRUE(l->setWorkDirectory(dir));
    EXPECT_EQ(readFileBytes(dir + "/.tunewell.list"), QByteArray("[history]\ncounter = 0\n"));

    for (const QString &bad : {QString(), card("missing")}) {
        EXPECT_FALSE(l->setWorkDirectory(bad));
        EXPECT_EQ(l->getWorkDirectory(), dir);
        EXPECT_EQ(l->listFile(), dir + "/.tunewell.list");
    }
}

TEST_F(MediaShelfTest, SpaceCheckNeverTouchesAUserFile)
{
    MP_MyLibrary *l = makeLibrary();
    const QString dir = card("music");
    writeText(dir + "/haha", "my own notes");
    EXPECT_TRUE(l->hasEnoughSpace(dir));
    EXPECT_EQ(readFileBytes(dir + "/haha"), QByteArray("my own notes"));
    EXPECT_FALSE(l->hasEnoughSpace(QString()));
    EXPECT_FALSE(l->hasEnoughSpace(card("nowhere")));
    // Both files in place: enough, whatever the file system says.
    EXPECT_TRUE(l->hasEnoughSpace(appWrite()));
}

TEST_F(MediaShelfTest, AvailableDirectoriesAreTheUsableCardPartitions)
{
    MP_MyLibrary *l = makeLibrary();
    EXPECT_TRUE(l->getAvailableDirectory().contains(Plat_fixedPath(QStringLiteral("/mmc/mmca1"))));
    QDir(Plat_fixedPath(QStringLiteral("/mmc/mmca1"))).removeRecursively();
    QDir(Plat_fixedPath(QStringLiteral("/mmc/mmca2"))).removeRecursively();
    QDir().mkpath(Plat_fixedPath(QStringLiteral("/sd/sda2")));
    EXPECT_EQ(l->getAvailableDirectory(), QStringList() << Plat_fixedPath(QStringLiteral("/sd/sda2")));
}

TEST_F(MediaShelfTest, MissingSettingsGiveTheDefaults)
{
    MP_MyLibrary *l = makeLibrary();
    EXPECT_EQ(l->getVolume(), 10);
    EXPECT_EQ(l->getVideoMode(), 1);
    EXPECT_EQ(l->getCodecForClip(), QStringLiteral("GBK"));
    EXPECT_EQ(l->getProxyPort(), 8080);
    EXPECT_TRUE(l->showPromptBeforeRefreshing());
    EXPECT_FALSE(l->getMute());
    EXPECT_FALSE(l->getShuffle());
    EXPECT_EQ(l->getRefreshFlag(), QStringList() << "Phone" << "Memory Card");
    EXPECT_EQ(MP_MyLibrary::EqSetting, 0x3A003u);
    EXPECT_EQ(l->getEqualizerSetting(7), 0);
}

TEST_F(MediaShelfTest, SearchOrderIsReadExactly)
{
    struct Case {
        QByteArray stored;
        QStringList expected;
    } cases[] = {
        {"Memory Card,Phone", {"Memory Card", "Phone"}},
        {"Memory Card", {"Memory Card"}},
        {"Phone,Phone", {"Phone", "Memory Card"}},
        {"Phone, Memory Card", {"Phone", "Memory Card"}},
        {"Disk", {"Phone", "Memory Card"}},
        {"", {"Phone", "Memory Card"}},
    };
    for (const Case &c : cases) {
        writeConfig(appWrite("setup/kelvo_tunewell.cfg"), "[MediaControlItem]\nSearchOrder = " + c.stored + "\n");
        EXPECT_EQ(makeLibrary()->getRefreshFlag(), c.expected) << c.stored.constData();
    }
}

TEST_F(MediaShelfTest, SettingsRoundTripAndLeaveForeignKeysAlone)
{
    writeConfig(appWrite("setup/kelvo_tunewell.cfg"),
                "[MediaControlItem]\nVolumeLevel = 300\nVideoMode = 3\nCodecName = BIG5\n"
                "MusicShopURL = http://shop.example/music?a=1\n[MediaProxyItem]\nProxyPort = 70000\n");
    MP_MyLibrary *l = makeLibrary();
    EXPECT_EQ(l->getVolume(), 44);               // low 8 bits of 300
    EXPECT_EQ(l->getProxyPort(), 70000 & 0xFFFF);
    EXPECT_EQ(l->getVideoMode(), 3);
    EXPECT_EQ(l->getMusicShopURL(), QStringLiteral("http://shop.example/music?a=1"));
    l->setVolume(200);
    l->setMute(true);
    l->setRepeat(true);
    l->setProxy(true);
    l->setProxyIp("10.0.0.1");
    l->setProfileName("Carrier WAP");
    l->setVideoMode(7);
    l->showPromptBeforeRefreshing(false);
    l->setRefreshFlag(QStringList() << "Memory Card");
    l->storeConfig();

    ZConfig cfg(appWrite("setup/kelvo_tunewell.cfg"));
    EXPECT_EQ(cfg.readEntry("MediaControlItem", "Mute"), QStringLiteral("1"));
    EXPECT_EQ(cfg.readEntry("MediaControlItem", "Shuffle"), QStringLiteral("0"));
    EXPECT_EQ(cfg.readEntry("MediaControlItem", "DefaultStorageDir"), appWrite());
    // Keys the library reads but never writes keep what the file was delivered with.
    EXPECT_EQ(cfg.readEntry("MediaControlItem", "VideoMode"), QStringLiteral("3"));
    EXPECT_EQ(cfg.readEntry("MediaControlItem", "CodecName"), QStringLiteral("BIG5"));
    EXPECT_EQ(cfg.readEntry("MediaControlItem", "MusicShopURL"), QStringLiteral("http://shop.example/music?a=1"));

    MP_MyLibrary *again = makeLibrary();
    EXPECT_EQ(again->getVolume(), 200);
    EXPECT_TRUE(again->getMute());
    EXPECT_TRUE(again->getRepeat());
    EXPECT_TRUE(again->getProxy());
    EXPECT_EQ(again->getProxyIp(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(again->getProfileName(), QStringLiteral("Carrier WAP"));
    EXPECT_EQ(again->getVideoMode(), 3);
    EXPECT_FALSE(again->showPromptBeforeRefreshing());
    EXPECT_EQ(again->getRefreshFlag(), QStringList() << "Memory Card");
}

TEST_F(MediaShelfTest, PreconfiguredAddressesRoundTrip)
{
    writeConfig(appWrite("setup/kelvo_tunewell.cfg"),
                "[MediaControlItem]\nPreConfigURL2 = rtsp://radio.example/live\n");
    MP_MyLibrary *l = makeLibrary();
    EXPECT_EQ(l->getItemListOfPreconfig(), QStringList() << "rtsp://radio.example/live");
    l->storeConfig();
    EXPECT_EQ(makeLibrary()->getItemListOfPreconfig(), QStringList() << "rtsp://radio.example/live");
}

TEST_F(MediaShelfTest, DefaultStorageDirChoosesTheWorkDirectory)
{
    const QString dir = card("mylib");
    QDir().mkpath(dir);
    writeConfig(appWrite("setup/kelvo_tunewell.cfg"), "[MediaControlItem]\nDefaultStorageDir = " + dir.toUtf8() + "\n");
    EXPECT_EQ(makeLibrary()->getWorkDirectory(), dir);
    // Gone (the card was taken out): back to the application folder.
    QDir(dir).removeRecursively();
    EXPECT_EQ(makeLibrary()->getWorkDirectory(), appWrite());
}

TEST_F(MediaShelfTest, NoWorkDirectoryMeansEmptyResultsAndAnImmediateEnd)
{
    const QString app = appWrite();
    setenv("KELVO_APP_WRITE_PATH", "", 1);
    MP_MyLibrary l(&engine);
    EXPECT_TRUE(l.getWorkDirectory().isEmpty());
    EXPECT_TRUE(l.getAllMedia().isEmpty());
    EXPECT_TRUE(l.getAllArtists().isEmpty());
    QList<int> got;
    QObject::connect(&l, &MP_MyLibrary::refreshContinue, [&](UINT8 p) { got << p; });
    l.refreshMyLibrary();
    EXPECT_EQ(got, QList<int>() << 100);
    EXPECT_FALSE(l.isMyLibraryRefreshing());
    setenv("KELVO_APP_WRITE_PATH", app.toLocal8Bit().constData(), 1);
}

TEST_F(MediaShelfTest, DestroyingWithoutALinkClosesNothing)
{
    ZDataSessionManager::resetScript();
    makeLibrary();
    lib.reset();
    EXPECT_EQ(ZDataSessionManager::journal(), QStringList() << "init 0");
}
