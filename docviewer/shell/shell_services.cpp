/*
 * Supplies localized texts, text measuring and drawing, hardware and mount probes, and calls that
 * reach the main window. A text goes from a number to a five-digit key, through the installed
 * translator, and for the application on to a newly allocated UTF-16 string. Loading a translation
 * replaces the one translator kept here together with its language code, so texts fetched earlier
 * keep the old language. Functions that look up the window instance do so at each call, and do
 * nothing or answer null or false while there is none.
 */
#include "shell_services.h"
#include "mainwindow.h"

#include "app.h"
#include "pal_mem.h"
#include "phonepath.h"
#include "zglobal.h"
#include "zlanguage.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTranslator>
#include <cstdio>
#include <cstring>
#include <mntent.h>

namespace {
QTranslator *g_translator = nullptr;
// Holds the system's code after Shell_readSystemLanguage, then the code of the loaded file; empty
// after a failed load.
QString g_language;
int g_hardwareType = 0;

// Keys have exactly five digits: 42 gives "00042", a negative id "00000", and 123456 is cut to
// "12345".
QString keyFor(int id)
{
    return QString::asprintf("%05d", id < 0 ? 0 : id).left(5);
}

QFont uiFont(int pixelSize)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize > 0 ? pixelSize : 12);
    return f;
}

char16_t *hostGetText(int id) { return Shell_getText(id); }

int hostAttachScreen(Engine_Context *engine) { return MainWindow::attachScreen(engine) ? 1 : 0; }

// Uses the same font as hostDraw, so the measured box fits what is drawn. The height is the font's
// line height, whatever the text; a null text has width 0.
int hostMeasure(const char16_t *text, int size, int *w, int *h)
{
    QFontMetrics fm(uiFont(size));
    const QString s = Shell_fromUtf16(text);
    *w = fm.horizontalAdvance(s);
    *h = fm.height();
    return 1;
}

int hostDraw(const char16_t *text, int size, uint32_t rgb, uint16_t *pixels, int stride, int width, int height,
             int x, int y)
{
    if (!text || width <= 0 || height <= 0)
        return 0;
    // Qt draws text into an image on any thread; the glyphs are then blended into the 16-bit pixels.
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; clearing them lets alpha 0 below mean "no glyph here".
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter p(&img);
        p.setFont(uiFont(size));
        p.setPen(QColor::fromRgb(rgb));
        // drawText takes the baseline, so adding the ascent makes y the top of the text.
        p.drawText(QPoint(x, y + QFontMetrics(p.font()).ascent()), Shell_fromUtf16(text));
    }
    for (int yy = 0; yy < height; yy++) {
        const QRgb *src = reinterpret_cast<const QRgb *>(img.constScanLine(yy));
        // stride counts 16-bit pixels, not bytes.
        uint16_t *dst = pixels + (long)yy * stride;
        for (int xx = 0; xx < width; xx++) {
            const int a = qAlpha(src[xx]);
            if (!a)
                continue;
            const uint16_t d = dst[xx];
            int dr = (d >> 11) << 3, dg = ((d >> 5) & 0x3f) << 2, db = (d & 0x1f) << 3;
            // The source is premultiplied, so only the old pixel is scaled, and no sum exceeds 255
            // to spill into the next colour field. Black at alpha 128 over white: 0 + 248 * 127 /
            // 255 = 123, stored as red 15 of 31.
            int r = qRed(src[xx]) + dr * (255 - a) / 255, g = qGreen(src[xx]) + dg * (255 - a) / 255,
                b = qBlue(src[xx]) + db * (255 - a) / 255;
            dst[xx] = (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        }
    }
    return 1;
}

// The entries are positional and must keep the field order of App_HostServices.
const App_HostServices kServices = {hostGetText, hostAttachScreen, hostMeasure, hostDraw};
} // namespace

const App_HostServices *Shell_hostServices() { return &kServices; }

void Shell_readSystemLanguage() { g_language = ZLanguage::getSystemLanguageCode(); }

// Only the first underscore changes and only a dot starts the cut, so "sr_RS@latin" becomes
// "sr-rs@latin".
QString Shell_normaliseLanguage(const QString &code)
{
    QString c = code;
    int dot = c.indexOf('.');
    if (dot > 0)
        c = c.left(dot);
    int us = c.indexOf('_');
    if (us > 0)
        c[us] = '-';
    return c.toLower();
}

bool Shell_loadTranslator(const QString &language, const QString &prefix, const QString &folderIn)
{
    QString folder = folderIn;
    if (folder.isEmpty()) {
        folder = Plat_env("HOLLO_DIRECTORY_RO");
        if (folder.isEmpty())
            folder = Plat_env("HOLLO_DIRECTORY");
    }
    const QString code = Shell_normaliseLanguage(language);
    // The old translation goes before the search, so a failed load leaves none installed.
    Shell_releaseTranslator();
    g_language = QString();
    int dash = code.indexOf('-');
    const QString shortCode = dash > 0 ? code.left(dash) : code;
    QTranslator *t = new QTranslator;
    // From closest to loosest: for "en-us" the exact file, then "en", any "en-*", "en-gb", and
    // finally any file with the prefix. A file that fails to load just passes the turn to the
    // next.
    const QStringList patterns = {prefix + code + ".qm", prefix + shortCode + ".qm", prefix + shortCode + "-*.qm",
                                  prefix + "en-gb.qm", prefix + "*.qm"};
    QDir dir(folder);
    for (const QString &pattern : patterns) {
        const QStringList files =
            dir.entryList(QStringList(pattern), QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        for (const QString &f : files) {
            if (t->load(f, folder, QString(), QString())) {
                QCoreApplication::installTranslator(t);
                g_translator = t;
                // Records the language found, not the one asked for: with prefix "app_",
                // "app_en-gb.qm" gives 12 - 4 - 3 = 5 characters, "en-gb".
                g_language = f.mid(prefix.size(), f.size() - prefix.size() - 3);
                return true;
            }
        }
    }
    delete t;
    return false;
}

void Shell_releaseTranslator()
{
    if (!g_translator)
        return;
    QCoreApplication::removeTranslator(g_translator);
    delete g_translator;
    g_translator = nullptr;
}

QString Shell_language() { return g_language; }
// Without a translation, translate returns the key itself, so a missing text shows as its digits.
QString Shell_coreText(int id) { return QCoreApplication::translate("CoreApp", keyFor(id).toLatin1().constData()); }
// Dialog ids start at 1000: 1061 looks up "00061", and ids below 1000 all fall to "00000".
QString Shell_dialogText(int id)
{
    return QCoreApplication::translate("Dialog", keyFor(id - 1000).toLatin1().constData());
}
char16_t *Shell_getText(int id) { return Shell_toUtf16(Shell_coreText(id)); }

// The caller frees the result with Pal_Mem_free. A null string gives null, but an empty one gives
// an allocated, terminated empty text; null also means that the allocation failed.
char16_t *Shell_toUtf16(const QString &s)
{
    if (s.isNull())
        return nullptr;
    char16_t *p = (char16_t *)Pal_Mem_malloc(((size_t)s.size() + 1) * sizeof(char16_t));
    if (!p)
        return nullptr;
    memcpy(p, s.utf16(), (size_t)s.size() * sizeof(char16_t));
    p[s.size()] = 0;
    return p;
}

QString Shell_fromUtf16(const char16_t *p)
{
    if (!p)
        return QString();
    return QString::fromUtf16(p);
}

// The first line starting with "Hardware" decides. An unreadable file, no such line or no known
// name gives 6.
int Shell_probeHardwareType(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return 6;
    char line[32];
    int type = 6;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "Hardware", 8) != 0)
            continue;
        static const struct {
            const char *name;
            int type;
        } kHits[] = {{"Sharp-Collie", 1}, {"Sharp-Poodle", 1}, {"Cotulla", 2},     {"SHARP Corgi", 3},
                     {"SHARP Shepherd", 3}, {"SHARP Husky", 3}, {"SHARP Boxer", 3}, {"SHARP Akita", 3},
                     {"SHARP Spitz", 3},  {"SHARP Borzoi", 3}, {"Intel DBPXA250", 4}};
        for (const auto &h : kHits)
            if (strstr(line, h.name)) {
                type = h.type;
                break;
            }
        break;
    }
    fclose(f);
    return type;
}

int Shell_hardwareType()
{
    // 0 means not probed yet; the probe never returns 0, so its answer sticks.
    if (g_hardwareType)
        return g_hardwareType;
    g_hardwareType = 6;
    g_hardwareType = Shell_probeHardwareType(Plat_fixedPath(std::string("/proc/cpuinfo")).c_str());
    return g_hardwareType;
}

bool Shell_isMountedIn(const char *mtab, const QString &pathIn)
{
    FILE *f = setmntent(mtab, "r");
    if (!f)
        return false;
    QByteArray path = pathIn.toLocal8Bit();
    int len = path.size();
    if (len == 0) {
        endmntent(f);
        return false;
    }
    // One closing slash is dropped, so "/mnt/card/" compares as 9 characters; "/" itself stays.
    if (len > 1 && path.endsWith('/'))
        len--;
    bool found = false;
    while (struct mntent *m = getmntent(f)) {
        // The terminator check demands the whole name: "/mnt/card" does not match a mount at
        // "/mnt/card2". Equal prefixes guarantee that index len lies within the string.
        if (strncmp(m->mnt_dir, path.constData(), (size_t)len) == 0 && m->mnt_dir[len] == 0) {
            found = true;
            break;
        }
    }
    endmntent(f);
    return found;
}

bool Shell_isMounted(const QString &path)
{
    return Shell_isMountedIn(Plat_fixedPath(std::string("/etc/mtab")).c_str(), path);
}

QRect Shell_desktopRect() { return ZGlobal::getDesktopRect(); }
QFont Shell_appFont() { return QApplication::font(); }
QPalette Shell_appPalette() { return QApplication::palette(); }

AppContext *Shell_application()
{
    MainWindow *w = MainWindow::instance();
    return w ? w->application() : nullptr;
}

bool Shell_hasDocument()
{
    AppContext *a = Shell_application();
    if (!a)
        return false;
    char16_t *u = App_currentUrl(a);
    Pal_Mem_free(u);
    return u != nullptr;
}

// Makes the GUI thread's event loop return from waiting without posting an event; wakeUp may be
// called from any thread.
void Shell_wakeGui()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->thread()->eventDispatcher()->wakeUp();
}

// With no window nothing is posted, and data is left untouched.
void Shell_post(int type, void *data, bool wait)
{
    if (MainWindow *w = MainWindow::instance())
        w->postCustomEvent(type, data, wait);
}

void Shell_postScreenDirty() { Shell_post(1015, nullptr, false); }

void Shell_setKeyboard(bool show)
{
    MainWindow *w = MainWindow::instance();
    if (w && !w->isClosing())
        w->setKeyboardVisible(show, false);
}
