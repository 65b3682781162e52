#include "setupsetmanager.h"

SETUP_SET_Manager::SETUP_SET_Manager(const QString &path, bool create) : ZConfig(path, create) {}

SETUP_SET_Manager::SETUP_SET_Manager(int appId, bool create) : ZConfig(pathForApp(appId), create) {}

SETUP_SET_Manager::~SETUP_SET_Manager() = default;

QString SETUP_SET_Manager::pathForApp(int appId)
{
    return getSettingDirectory() + QStringLiteral("sysset_%1.cfg").arg(appId);
}

void SETUP_SET_Manager::getSettingInfo(const QString &group, const QString &key, QString &value,
                                       const QString &def, bool) const
{
    value = readEntry(group, key, def);
}

void SETUP_SET_Manager::getSettingInfo(const QString &group, const QString &key, bool &value, bool def, bool) const
{
    value = readBoolEntry(group, key, def);
}

void SETUP_SET_Manager::getSettingInfo(const QString &group, const QString &key, int &value, int def, bool) const
{
    value = readNumEntry(group, key, def);
}

void SETUP_SET_Manager::getSettingInfo(const QString &group, const QString &key, unsigned &value, unsigned def,
                                       bool) const
{
    bool ok = false;
    unsigned v = readEntry(group, key).trimmed().toUInt(&ok, 10);
    value = ok ? v : def;
}

bool SETUP_SET_Manager::setSettingInfo(const QString &group, const QString &key, const QString &value, bool)
{
    return writeEntry(group, key, value);
}

bool SETUP_SET_Manager::setSettingInfo(const QString &group, const QString &key, const char *value, bool)
{
    return writeEntry(group, key, QString::fromUtf8(value));
}

bool SETUP_SET_Manager::setSettingInfo(const QString &group, const QString &key, bool value)
{
    return writeEntry(group, key, value);
}

bool SETUP_SET_Manager::setSettingInfo(const QString &group, const QString &key, int value)
{
    return writeEntry(group, key, value);
}

bool SETUP_SET_Manager::setSettingInfo(const QString &group, const QString &key, unsigned value)
{
    return writeEntry(group, key, QString::number(value));
}

QMap<QString, QString> SETUP_SET_Manager::getEntryKeyList(const QString &group) const
{
    return getGroupEntriesKeyList(group);
}
