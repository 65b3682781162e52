#include "idle_setup.h"

#include "atomicfile.h"
#include "phonepath.h"
#include "setup_utility.h"
#include "setupsetmanager.h"
#include "tapi.h"
#include "zconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const char kFactoryIdle[] = "/usr/setup/kelvo_idle.cfg";
const char kFactoryTicker[] = "/usr/setup/kelvo_vexilo.cfg";
const char kPublic[] = "ConnectPublicInfo";
const char kNoProfileYet[] = "68227C27-55BE-42AB-B6AB-29BB9178DFC4";
const char kFallbackProfile[] = "GroupNameAutoSelectionFailed";
const char *const kShortcutDefaults[] = {"{af8770bf-b66d-4b29-a70b-9de205add992}",
                                         "{95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40}",
                                         "{ba63e2ca-089c-4a95-8e13-81522eed47a0}",
                                         "{ce59717d-fb23-4b7c-8800-25ce613f4042}"};

QString s(const char *t)
{
    return QString::fromLatin1(t);
}

bool itemKey(set_item_t item, QString &group, QString &key)
{
    switch (item) {
    case SET_ITEM_DYNAMIC_IDLE:
        group = s("dynamic");
        key = s("dynamicIdle");
        return true;
    case SET_ITEM_NEXT_EVENT:
        group = s("static");
        key = s("nextEvent");
        return true;
    case SET_ITEM_SHORTCUTS:
        group = s("static");
        key = s("shortcuts");
        return true;
    }
    return false;
}

QString currentProfile(SETUP_SET_Manager &mgr)
{
    QString p;
    mgr.getSettingInfo(s(kPublic), s("CurrentConnectProfileName"), p, QLatin1String(""), false);
    return p;
}
}  // namespace

QString Idle_Setup::idleFilePath()
{
    // The phone's variable ends with "/"; one that does not still names the same folder.
    QString base = Plat_env("KELVO_APP_WRITE_PATH");
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + s("setup/kelvo_idle.cfg");
}

QString Idle_Setup::tickerFilePath()
{
    return QStringLiteral("%1%2").arg(Plat_env("KELVO_APP_WRITE_PATH"), s("/setup/kelvo_vexilo.cfg"));
}

QString Idle_Setup::newsReaderFilePath()
{
    return QStringLiteral("%1%2").arg(Plat_env("KELVO_LOCAL_APP_WRITE_PATH"), s("/dynamicidle/newsreaderaddress.cfg"));
}

Idle_Setup::Idle_Setup() : m_mgr(new SETUP_SET_Manager(idleFilePath(), false)) {}

Idle_Setup::~Idle_Setup()
{
    delete m_mgr;
}

bool Idle_Setup::setItemAvailable(set_item_t item, bool available)
{
    QString group, key;
    return itemKey(item, group, key) && m_mgr->setSettingInfo(group, key, available);
}

bool Idle_Setup::isItemAvailable(set_item_t item)
{
    QString group, key;
    if (!itemKey(item, group, key))
        return false;
    bool v = true;
    m_mgr->getSettingInfo(group, key, v, true);
    return v;
}

bool Idle_Setup::setShortcut(int index, const QString &uuid)
{
    if (index < 0 || index > 3)
        return false;
    return m_mgr->setSettingInfo(s("static"), QStringLiteral("shortcut_%1").arg(index + 1), uuid, false);
}

QString Idle_Setup::getShortcut(int index)
{
    return getShortcutItem(*m_mgr, index);
}

QString Idle_Setup::getDefaultShortcut(int index)
{
    SETUP_SET_Manager factory(Plat_fixedPath(kFactoryIdle), false);
    return getShortcutItem(factory, index);
}

QString Idle_Setup::getShortcutItem(SETUP_SET_Manager &mgr, int index)
{
    if (index < 0 || index > 3)
        return QString();
    QString v;
    mgr.getSettingInfo(s("static"), QStringLiteral("shortcut_%1").arg(index + 1), v, s(kShortcutDefaults[index]),
                       false);
    return v;
}

bool Idle_Setup::setShortcutFreeze(int index, bool frozen)
{
    if (index < 1 || index > 4)
        return false;
    return m_mgr->setSettingInfo(s("static"), QStringLiteral("shortcut_%1_freeze").arg(index), frozen);
}

bool Idle_Setup::isShortcutFreeze(int index)
{
    if (index < 1 || index > 4)
        return false;
    bool v = false;
    m_mgr->getSettingInfo(s("static"), QStringLiteral("shortcut_%1_freeze").arg(index), v, false);
    return v;
}

bool Idle_Setup::flush()
{
    return m_mgr->flush();
}

// ---- content ticker

bool Idle_Setup::getVXInfo(bool &defaultMode, bool &enabledByDefault)
{
    SETUP_SET_Manager mgr(tickerFilePath(), false);
    const QString profile = currentProfile(mgr);
    if (profile.isEmpty())
        return false;
    mgr.getSettingInfo(profile, s("EnableVXFeatureByDefault"), enabledByDefault, true);
    mgr.getSettingInfo(profile, s("VXDefaultMode"), defaultMode, false);
    return true;
}

bool Idle_Setup::setVXInfo(bool defaultMode, bool enabledByDefault)
{
    SETUP_SET_Manager mgr(tickerFilePath(), false);
    const QString profile = currentProfile(mgr);
    if (profile.isEmpty())
        return false;
    if (!mgr.setSettingInfo(profile, s("EnableVXFeatureByDefault"), enabledByDefault))
        return false;
    const bool ok = mgr.setSettingInfo(profile, s("VXDefaultMode"), defaultMode);
    return mgr.flush() && ok;
}

bool Idle_Setup::setVXBaseURL(const QString &url)
{
    SETUP_SET_Manager mgr(tickerFilePath(), true);
    const QString profile = currentProfile(mgr);
    if (profile.isEmpty())
        return false;
    return mgr.setSettingInfo(profile, s("MGURL"), url, false) && mgr.flush();
}

bool Idle_Setup::setVXAddNewURL(const QString &url)
{
    SETUP_SET_Manager mgr(tickerFilePath(), true);
    const QString profile = currentProfile(mgr);
    if (profile.isEmpty())
        return false;
    return mgr.setSettingInfo(profile, s("AddNewChannelURL"), url, false) && mgr.flush();
}

bool Idle_Setup::setEnableVXFeature(bool enabled)
{
    SETUP_SET_Manager mgr(tickerFilePath(), true);
    return mgr.setSettingInfo(currentProfile(mgr), s("EnableVXFeatureByDefault"), enabled) && mgr.flush();
}

bool Idle_Setup::getHideVXWhenAutoSelectFail()
{
    SETUP_SET_Manager mgr(tickerFilePath(), true);
    bool v = false;
    mgr.getSettingInfo(s(kPublic), s("HideVXWhenAutoSelectFail"), v, false);
    return v;
}

bool Idle_Setup::getOTAEnabled()
{
    SETUP_SET_Manager mgr(tickerFilePath(), false);
    bool v = false;
    mgr.getSettingInfo(currentProfile(mgr), s("OTAEnabled"), v, false);
    return v;
}

bool Idle_Setup::getIgnoreOTAUrlUpdate()
{
    SETUP_SET_Manager mgr(tickerFilePath(), false);
    bool v = true;
    mgr.getSettingInfo(currentProfile(mgr), s("OTAEnabled"), v, true);
    return v;
}

bool Idle_Setup::getVXKillStatus()
{
    SETUP_SET_Manager mgr(tickerFilePath(), false);
    bool v = false;
    mgr.getSettingInfo(s(kPublic), s("VXKillStatus"), v, false);
    return v;
}

void Idle_Setup::setVXKillStatus(bool killed)
{
    SETUP_SET_Manager mgr(tickerFilePath(), false);
    if (mgr.setSettingInfo(s(kPublic), s("VXKillStatus"), killed))
        mgr.flush();
}

void Idle_Setup::setDisableEnableStatus(bool enabled)
{
    QDir().mkpath(QFileInfo(newsReaderFilePath()).absolutePath());
    ZConfig cfg(newsReaderFilePath(), false);
    if (cfg.writeEntry(s("MCMRGroup"), s("DisableEnableValue"), enabled))
        cfg.flush();
}

void Idle_Setup::doAutoSelection(bool &autoSelection, bool &found, bool force)
{
    SETUP_Utility utility;
    const bool simChanged = utility.getImsiChangedFlag();
    if (simChanged) {
        // A new SIM starts from the factory settings; a failed copy keeps the old file.
        QFile factory(Plat_fixedPath(kFactoryTicker));
        if (factory.open(QIODevice::ReadOnly))
            Plat_writeFileAtomically(tickerFilePath(), factory.readAll());
    }

    SETUP_SET_Manager mgr(tickerFilePath(), false);
    mgr.getSettingInfo(s(kPublic), s("AutoSelection"), autoSelection, true);
    bool previous = false;
    mgr.getSettingInfo(s(kPublic), s("AutoSelectResult"), previous, false);
    QString current;
    mgr.getSettingInfo(s(kPublic), s("CurrentConnectProfileName"), current, s(kNoProfileYet), false);

    QString chosen = current;
    if (autoSelection) {
        if (simChanged || force || current == QLatin1String(kNoProfileYet)) {
            found = false;
            TAPI_IMSI_EXT_S imsi{};
            TAPI_SIM_GetImsiExt(&imsi);
            imsi.mcc[sizeof imsi.mcc - 1] = '\0';
            imsi.mnc[sizeof imsi.mnc - 1] = '\0';
            const QString code = QString::fromLatin1(imsi.mcc) + QLatin1Char('-') + QString::fromLatin1(imsi.mnc);
            const QMap<QString, QString> items = mgr.getEntryKeyList(s("VXConnectionItem"));
            for (auto it = items.cbegin(); it != items.cend(); ++it)
                if (it.value() == code) {
                    chosen = it.key();
                    found = true;
                    break;
                }
            if (!found) {
                chosen = s(kFallbackProfile);
                bool hide = false;
                mgr.getSettingInfo(s(kPublic), s("HideVXWhenAutoSelectFail"), hide, false);
                mgr.setSettingInfo(chosen, s("VXDefaultMode"), hide);
                mgr.setSettingInfo(chosen, s("EnableVXFeatureByDefault"), false);
            }
            if (found != previous)
                mgr.setSettingInfo(s(kPublic), s("AutoSelectResult"), found);
        }
    } else if (current == QLatin1String(kNoProfileYet)) {
        mgr.getSettingInfo(s(kPublic), s("DefaultProfile"), chosen, s(kFallbackProfile), false);
    }
    if (chosen != current)
        mgr.setSettingInfo(s(kPublic), s("CurrentConnectProfileName"), chosen, false);
    if (mgr.isDirty())
        mgr.flush();
}
