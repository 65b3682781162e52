/*
 * Keeps the switches, the SIM flag and the sleep time in one settings file that each call opens
 * for itself, with no state in the object. Setters go through writeSetting, and their result tells
 * whether the value was stored.
 */
#include "setup_utility.h"

#include "phonepath.h"
#include "zconfig.h"

SETUP_Utility::SETUP_Utility() = default;
SETUP_Utility::~SETUP_Utility() = default;

QString SETUP_Utility::configPath()
{
    return Plat_fixedPath("/usr/setup/setup_utility.cfg");
}

bool SETUP_Utility::getFlexBit(SETUP_FLEX_ID_T id, bool &value)
{
    ZConfig cfg(configPath());
    const QString key = QString::number(id);
    // Tests for the key first, so that a switch set to 0 (returns true, value false) differs from
    // one that was not configured (returns false).
    if (!cfg.hasEntry(QStringLiteral("FlexBits"), key)) {
        value = false;
        return false;
    }
    value = cfg.readNumEntry(QStringLiteral("FlexBits"), key, 0) != 0;
    return true;
}

bool SETUP_Utility::getImsiChangedFlag()
{
    ZConfig cfg(configPath());
    return cfg.readNumEntry(QStringLiteral("Sim"), QStringLiteral("ImsiChanged"), 0) != 0;
}

bool SETUP_Utility::getLcdSleepTime(int &seconds)
{
    ZConfig cfg(configPath());
    bool ok = false;
    const int v = cfg.readNumEntry(QStringLiteral("Display"), QStringLiteral("LcdSleepTime"), 0, &ok);
    // Both checks come before the assignment, so a caller can preset its own default in seconds.
    if (!ok || !cfg.hasEntry(QStringLiteral("Display"), QStringLiteral("LcdSleepTime")))
        return false;
    seconds = v;
    return true;
}

static bool writeSetting(const QString &group, const QString &key, int value)
{
    ZConfig cfg(SETUP_Utility::configPath());
    // A failed writeEntry skips the flush and gives false.
    return cfg.writeEntry(group, key, value) && cfg.flush();
}

bool SETUP_Utility::configureFlexBit(SETUP_FLEX_ID_T id, bool value)
{
    return writeSetting(QStringLiteral("FlexBits"), QString::number(id), value ? 1 : 0);
}

bool SETUP_Utility::configureImsiChanged(bool changed)
{
    return writeSetting(QStringLiteral("Sim"), QStringLiteral("ImsiChanged"), changed ? 1 : 0);
}

bool SETUP_Utility::configureLcdSleepTime(int seconds)
{
    return writeSetting(QStringLiteral("Display"), QStringLiteral("LcdSleepTime"), seconds);
}
