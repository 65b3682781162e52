#pragma once
// The phone's settings and theme interface (language, alert style, ring tone). Nobody provides it
// on this system, so this small stand-in answers: values come from the settings file
// "/usr/setup/setup_api.cfg" (group "Setup": "Language", "AlertStyle"), and ring-tone requests
// are recorded for tests to read.
#include <QString>
#include <QStringList>

class SETUP_API {
public:
    // 0 and the language ("zh-cn", "zh-hk", "auto-lang", "en", ...); "en" when none is set.
    static int getLanguage(QString &language);
    // 0 and the alert style; styles 5 and 6 are the silent ones. 0 (ring) when none is set.
    static int getAlertStyle(int &style);

    static void configureLanguage(const QString &language);
    static void configureAlertStyle(int style);
    static QString configPath();
};

class SETUP_THEME_Dialog {
public:
    // True when the file exists and the configured answer is true (default true).
    static bool setAsRingTone(const QString &fileName);
    static void setRingToneResult(bool ok);
    static QStringList ringToneRequests();
};
