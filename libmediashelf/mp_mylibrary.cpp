#include "mp_mylibrary.h"

#include "phonepath.h"
#include "privatedir.h"
#include "qarn_partition.h"
#include "zconfig.h"
#include "zdatasessionmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>
#include <unistd.h>

const quint32 MP_MyLibrary::EqSetting = 0x3A003;

namespace {
enum : qint64 {
    kListFileSize = 80000,
    kInfoFileSize = 200000,
    kBothFilesSize = kListFileSize + kInfoFileSize,
};

const char kControl[] = "MediaControlItem";
const char kProxy[] = "MediaProxyItem";
const char kPrompt[] = "ShowPromptDlg";

QString withSlash(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// A new library file takes its full size at once, so a full card shows now and not mid-scan.
bool createPresized(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const bool ok = f.seek(size - 1) && f.write("\0", 1) == 1 && f.flush();
    f.close();
    if (!ok || f.error() != QFileDevice::NoError) {
        f.remove();
        return false;
    }
    return true;
}
} // namespace

QString MP_MyLibrary::phoneStorageName() { return tr("TXT_RID_DTITLE_PHONE", "Phone"); }

QString MP_MyLibrary::memoryCardName() { return tr("TXT_RID_DTITLE_MEMORY_CARD", "Memory Card"); }

MP_MyLibrary::MP_MyLibrary(MP_PlayerEngine *engine) : QObject(nullptr), m_engine(engine)
{
    m_phoneRoot = Plat_env("QARNEL_DATA_PATH");
    m_card1Root = Plat_env("CARD1_MOUNT_PATH");
    m_card2Root = Plat_env("CARD2_MOUNT_PATH");
    const QString base = Plat_env("KELVO_APP_WRITE_PATH");
    m_configFile = base + (base.endsWith(QLatin1Char('/')) ? QLatin1String("setup/kelvo_tunewell.cfg")
                                                          : QLatin1String("/setup/kelvo_tunewell.cfg"));
    restoreConfig();

    m_linkId = -1;
    m_sessionManager = new ZDataSessionManager(nullptr, nullptr);
    m_sessionManager->init(false);
    connect(m_sessionManager, &ZDataSessionManager::connected, this, &MP_MyLibrary::onSlotLinkConnected);
    connect(m_sessionManager, &ZDataSessionManager::openFailed, this, &MP_MyLibrary::onSlotLinkOpenFailed);
    connect(m_sessionManager, &ZDataSessionManager::broken, this, &MP_MyLibrary::onSlotLinkBroken);
}

MP_MyLibrary::~MP_MyLibrary()
{
    // A scan still running would go on using this object: stop it and wait.
    m_stopRefresh = true;
    if (m_scanThread.joinable())
        m_scanThread.join();
    if (m_linkId > 0)
        m_sessionManager->closeLink(m_linkId);
    delete m_sessionManager;
}

void MP_MyLibrary::storeMyLibrary()
{
    storeConfig();
    storeAllList();
}

bool MP_MyLibrary::setWorkDirectory(QString dir)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return false;
    const QString listPath = withSlash(dir) + QLatin1String(".tunewell.list");
    const QString infoPath = withSlash(dir) + QLatin1String(".tunewell.info");
    bool madeList = false;
    if (!QFileInfo::exists(listPath)) {
        if (!createPresized(listPath, kListFileSize))
            return false;
        madeList = true;
    }
    if (!QFileInfo::exists(infoPath) && !createPresized(infoPath, kInfoFileSize)) {
        if (madeList)
            QFile::remove(listPath);
        return false;
    }
    m_workDirectory = dir;
    m_listFile = listPath;
    m_infoFile = infoPath;
    return true;
}

bool MP_MyLibrary::hasEnoughSpace(QString dir)
{
    if (dir.isEmpty())
        return false;
    dir = withSlash(dir);
    if (!QFileInfo(dir).isDir())
        return false;
    qint64 need = kBothFilesSize;
    QFileInfo info(dir + QLatin1String(".tunewell.info"));
    if (info.exists())
        need = info.size() < kBothFilesSize ? kBothFilesSize - info.size() : kListFileSize;
    QFileInfo list(dir + QLatin1String(".tunewell.list"));
    if (list.exists()) {
        if (list.size() >= need)
            return true;
        need -= list.size();
    }
    // Asked of the file system: a probe file could meet a user's file of the same name.
    if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0)
        return false;
    struct statvfs vfs;
    if (::statvfs(QFile::encodeName(dir).constData(), &vfs) != 0)
        return false;
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize) >= need;
}

QStringList MP_MyLibrary::getAvailableDirectory()
{
    QStringList out;
    for (const QString &dir : QARN_Partition::cardMountPoints())
        if (hasEnoughSpace(dir))
            out << dir;
    return out;
}

void MP_MyLibrary::chooseWorkDirectoryAtStart(const QString &defaultDir)
{
    if (!defaultDir.isEmpty() && QFileInfo(defaultDir).isDir() && hasEnoughSpace(defaultDir) &&
        setWorkDirectory(defaultDir))
        restoreMyLibrary();
    if (m_workDirectory.isEmpty()) {
        const QString app = Plat_env("KELVO_APP_WRITE_PATH");
        if (!app.isEmpty() && QFileInfo(app).isDir() && hasEnoughSpace(app) && setWorkDirectory(app))
            restoreMyLibrary();
    }
}

void MP_MyLibrary::restoreConfig()
{
    ZConfig cfg(m_configFile, false);
    m_mute = cfg.readBoolEntry(kControl, QStringLiteral("Mute"), false);
    m_volume = quint8(cfg.readNumEntry(kControl, QStringLiteral("VolumeLevel"), 10));
    m_shuffle = cfg.readBoolEntry(kControl, QStringLiteral("Shuffle"), false);
    m_repeat = cfg.readBoolEntry(kControl, QStringLiteral("Repeat"), false);
    m_videoMode = quint8(cfg.readNumEntry(kControl, QStringLiteral("VideoMode"), 1));
    m_codecForClip = cfg.readEntry(kControl, QStringLiteral("CodecName"), QStringLiteral("GBK"));
    m_proxy = cfg.readBoolEntry(kProxy, QStringLiteral("Proxy"), false);
    m_proxyIp = cfg.readEntry(kProxy, QStringLiteral("ProxyAddress"));
    m_proxyPort = quint16(cfg.readNumEntry(kProxy, QStringLiteral("ProxyPort"), 8080));
    m_profileName = cfg.readEntry(kProxy, QStringLiteral("ProfileName"));
    m_linkFileSetting = cfg.readEntry(kProxy, QStringLiteral("LinkFile"));
    m_linkTimeoutMs = cfg.readNumEntry(kProxy, QStringLiteral("LinkTimeout"), 60000);
    if (m_linkTimeoutMs <= 0)
        m_linkTimeoutMs = 60000;
    m_preConfigUrl1 = cfg.readEntry(kControl, QStringLiteral("PreConfigURL1"));
    m_preConfigUrl2 = cfg.readEntry(kControl, QStringLiteral("PreConfigURL2"));
    m_preConfigUrl3 = cfg.readEntry(kControl, QStringLiteral("PreConfigURL3"));
    m_musicShopUrl = cfg.readEntry(kControl, QStringLiteral("MusicShopURL"));

    m_maxLists = 65535;
    m_maxItems = 65535;
    m_maxBookmarks = 65535;
    m_maxHistory = 50;

    chooseWorkDirectoryAtStart(cfg.readEntry(kControl, QStringLiteral("DefaultStorageDir")));

    const QString phone = phoneStorageName();
    const QString card = memoryCardName();
    const QString order = cfg.readEntry(kControl, QStringLiteral("SearchOrder"));
    m_searchOrder.clear();
    bool valid = !order.isEmpty();
    if (valid) {
        for (const QString &name : order.split(QLatin1Char(','))) {
            if ((name != phone && name != card) || m_searchOrder.contains(name)) {
                valid = false;
                break;
            }
            m_searchOrder << name;
        }
    }
    if (!valid) {
        m_searchOrder.clear();
        m_searchOrder << phone << card;
    }

    m_equalizerProfile = quint32(cfg.readNumEntry(kControl, QStringLiteral("EqualizerProfile"), 0));
    m_equalizerMenu = quint32(cfg.readNumEntry(kControl, QStringLiteral("EqualizerMenu"), 0));
    m_showPrompt = cfg.readBoolEntry(kPrompt, QStringLiteral("prompt"), true);
}

void MP_MyLibrary::storeConfig()
{
    if (m_configFile.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_configFile).absolutePath());
    ZConfig cfg(m_configFile, false);
    auto flag = [](bool b) { return QString(b ? QLatin1String("1") : QLatin1String("0")); };
    cfg.writeEntry(kControl, QStringLiteral("Mute"), flag(m_mute));
    cfg.writeEntry(kControl, QStringLiteral("VolumeLevel"), int(m_volume));
    cfg.writeEntry(kControl, QStringLiteral("Shuffle"), flag(m_shuffle));
    cfg.writeEntry(kControl, QStringLiteral("Repeat"), flag(m_repeat));
    cfg.writeEntry(kProxy, QStringLiteral("Proxy"), flag(m_proxy));
    cfg.writeEntry(kControl, QStringLiteral("SearchOrder"), m_searchOrder.join(QLatin1Char(',')));
    cfg.writeEntry(kProxy, QStringLiteral("ProxyAddress"), m_proxyIp);
    cfg.writeEntry(kProxy, QStringLiteral("ProxyPort"), int(m_proxyPort));
    cfg.writeEntry(kProxy, QStringLiteral("ProfileName"), m_profileName);
    cfg.writeEntry(kControl, QStringLiteral("DefaultStorageDir"), m_workDirectory);
    cfg.writeEntry(kControl, QStringLiteral("PreConfigURL1"), m_preConfigUrl1);
    cfg.writeEntry(kControl, QStringLiteral("PreConfigURL2"), m_preConfigUrl2);
    cfg.writeEntry(kControl, QStringLiteral("PreConfigURL3"), m_preConfigUrl3);
    cfg.writeEntry(kControl, QStringLiteral("EqualizerProfile"), int(m_equalizerProfile));
    cfg.writeEntry(kControl, QStringLiteral("EqualizerMenu"), int(m_equalizerMenu));
    cfg.writeEntry(kPrompt, QStringLiteral("prompt"), m_showPrompt);
    cfg.flush();
}
