#pragma once
// Small services of the window shell: translations and localized texts, device probes, and the
// host services the engine-side application uses (texts, screens, interface text).
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

struct AppContext;
struct App_HostServices;

/* ---- translations ---- */
void Shell_readSystemLanguage();
// Loads the translation for language from folder (HOLLO_DIRECTORY_RO or HOLLO_DIRECTORY when
// folder is empty) with the file-name prefix; false when no file matched.
bool Shell_loadTranslator(const QString &language, const QString &prefix, const QString &folder = QString());
void Shell_releaseTranslator();
QString Shell_language();
// The language code as the loader normalises it: en_GB.UTF-8 -> en-gb.
QString Shell_normaliseLanguage(const QString &code);
QString Shell_coreText(int id);
QString Shell_dialogText(int id);
char16_t *Shell_getText(int id);
char16_t *Shell_toUtf16(const QString &s);
QString Shell_fromUtf16(const char16_t *p);

/* ---- probes ---- */
// The hardware type 1 to 6 from the cpuinfo file (fixed path "/proc/cpuinfo"), probed once.
int Shell_hardwareType();
// The same probe over a given file, not remembered (tests).
int Shell_probeHardwareType(const char *cpuinfoPath);
bool Shell_isMounted(const QString &path);
bool Shell_isMountedIn(const char *mtabPath, const QString &path);
QRect Shell_desktopRect();
QFont Shell_appFont();
QPalette Shell_appPalette();
AppContext *Shell_application();
bool Shell_hasDocument();
void Shell_wakeGui();
void Shell_post(int type, void *data, bool wait);
void Shell_postScreenDirty();
void Shell_setKeyboard(bool show);

// The services the application gets from this shell.
const App_HostServices *Shell_hostServices();
