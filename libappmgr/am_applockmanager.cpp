#include "am_applockmanager.h"

#include "am_registry_internal.h"
#include "am_registrymanager.h"
#include "qcopchannel.h"
#include "zconfig.h"

#include <QDataStream>

AM_AppLockManager *AM_AppLockManager::pAppLockMgr = nullptr;

AM_AppLockManager *AM_AppLockManager::instance()
{
    if (!pAppLockMgr)
        pAppLockMgr = new AM_AppLockManager;
    return pAppLockMgr;
}

AM_AppLockManager::AM_AppLockManager(QObject *parent, const char *name)
    : QObject(parent), m_lockValues(100, 17, true, false), m_names(100, 17, true, false)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    m_lockValues.setAutoDelete(true);
    m_names.setAutoDelete(true);
    // Listens whatever else listens: every process must drop its stale answers.
    m_channel = new QCopChannel(QCString(AM_RegistryManager::channelName()));
    connect(m_channel, &QCopChannel::received, this, &AM_AppLockManager::slotChannelMessage);
}

AM_AppLockManager::~AM_AppLockManager()
{
    delete m_channel;
    delete m_userConfig;
    if (pAppLockMgr == this)
        pAppLockMgr = nullptr;
    m_lockValues.clear();
    m_names.clear();
}

int AM_AppLockManager::getAppLockValue(const QUuid &appId)
{
    const QString key = appId.toString();
    if (int *cached = m_lockValues.find(key))
        return *cached;
    const QString path = AM_RegistryManager::getConfigFileName(AM_RegistryManager::AppLockConfig);
    if (AM_Reg::fileUnreadable(path))
        return AM_Reg::LOCK_VALUE_UNREADABLE;
    ZConfig lock(path, false);
    const QString text = lock.readEntry(QStringLiteral("AppLockValue"), key, QString());
    if (text.isEmpty())
        return 0;
    int *v = new int(AM_regNumber(text));
    const int value = *v;
    if (!m_lockValues.insert(key, v, 1))
        delete v;
    return value;
}

void AM_AppLockManager::getAppName(const QUuid &appId, QString &name)
{
    name = QString();
    const QString key = appId.toString();
    if (QString *cached = m_names.find(key)) {
        name = *cached;
        return;
    }
    for (AM_RegistryManager::RegFileType f :
         {AM_RegistryManager::SysRegistry, AM_RegistryManager::InstalledDB, AM_RegistryManager::CardRegistry}) {
        if (lookUpAppName(AM_RegistryManager::getConfigFileName(f), appId, name)) {
            QString *copy = new QString(name);
            if (!m_names.insert(key, copy, 1))
                delete copy;
            return;
        }
    }
}

bool AM_AppLockManager::lookUpAppName(const QString &file, const QUuid &appId, QString &name)
{
    ZConfig reg(file, false);
    QStringList groups;
    reg.getGroupsKeyList(groups);
    const QString id = appId.toString();
    QString group;
    QMap<QString, QString> entries;
    for (const QString &g : qAsConst(groups)) {
        entries = reg.getGroupEntriesKeyList(g);
        if (entries.value(QStringLiteral("AppID"), QLatin1String("")) == id) {
            group = g;
            break;
        }
    }
    if (group.isNull())
        return false;
    if (!m_userConfig)
        m_userConfig = new ZConfig(AM_RegistryManager::getConfigFileName(AM_RegistryManager::UserConfig), false);
    if (m_userConfig->groupExists(group)) {
        const QString n = m_userConfig->readEntry(group, QStringLiteral("Name"), QString());
        if (!n.isEmpty())
            name = QString::fromUtf8(n.toUtf8());
    }
    if (name.isNull())
        name = entries.value(QStringLiteral("Name"));
    return true;
}

void AM_AppLockManager::slotReloadAppLockValue()
{
    m_lockValues.clear();
}

void AM_AppLockManager::slotReloadAppName(const QString &uuid)
{
    if (!uuid.isEmpty())
        m_names.remove(uuid);
    delete m_userConfig;
    m_userConfig = nullptr;
}

void AM_AppLockManager::slotChannelMessage(const QCString &msg, const QByteArray &data)
{
    if (msg == "AppLockValueChanged()") {
        slotReloadAppLockValue();
        emit appLockValueChanged();
    } else if (msg == "AppNameChanged(QString)") {
        QDataStream s(data);
        QString uuid;
        if (!s.atEnd())
            s >> uuid;
        slotReloadAppName(uuid);
        emit appNameChanged(uuid);
    }
}
