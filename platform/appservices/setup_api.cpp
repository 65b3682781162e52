/*
 * Reads and writes the language and alert style through a ZConfig built for each call, so the
 * setters flush before they return to let later readers find the value. Ring-tone state is held in
 * process variables instead and does not reach the file.
 */
#include "setup_api.h"

#include "phonepath.h"
#include "zconfig.h"

#include <QFileInfo>

namespace {
bool g_ringToneResult = true;
QStringList g_ringToneRequests;
const char kGroup[] = "Setup";
}

QString SETUP_API::configPath() { return Plat_fixedPath("/usr/setup/setup_api.cfg"); }

int SETUP_API::getLanguage(QString &language)
{
    ZConfig cfg(configPath());
    language = cfg.readEntry(kGroup, "Language", QStringLiteral("en"));
    return 0;
}

int SETUP_API::getAlertStyle(int &style)
{
    ZConfig cfg(configPath());
    style = cfg.readNumEntry(kGroup, "AlertStyle", 0);
    return 0;
}

void SETUP_API::configureLanguage(const QString &language)
{
    ZConfig cfg(configPath(), true);
    cfg.writeEntry(kGroup, "Language", language);
    cfg.flush();
}

void SETUP_API::configureAlertStyle(int style)
{
    ZConfig cfg(configPath(), true);
    cfg.writeEntry(kGroup, "AlertStyle", style);
    cfg.flush();
}

bool SETUP_THEME_Dialog::setAsRingTone(const QString &fileName)
{
    // Recorded before the check, so refused requests are listed too; a directory is refused
    // because isFile() is false for it.
    g_ringToneRequests << fileName;
    return g_ringToneResult && QFileInfo(fileName).isFile();
}

void SETUP_THEME_Dialog::setRingToneResult(bool ok) { g_ringToneResult = ok; }

QStringList SETUP_THEME_Dialog::ringToneRequests() { return g_ringToneRequests; }
