/*
 * Holds the state the screens share and the functions they use to switch between each other, read
 * and save packages, and show messages. A switch creates the target screen if needed, posts it an
 * event and records it as current, so the work itself starts when the event loop delivers that
 * event. Saving goes from ZovPrepareSave(), which settles the folder, through
 * ZovPackageFileName(), which finds a free name, to ZovPackageWriteFile(). The save folder and the
 * flags for a removed card and an open message box live in one state object that the main widget
 * also reads and changes.
 */
#include "zovnavigation.h"

#include "atomicfile.h"
#include "phonepath.h"
#include "zovhost.h"
#include "zovdownloadscreen.h"
#include "zovlistscreen.h"
#include "zovmainwidget.h"
#include "zovplaymainwidget.h"

#include "zmessagebox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>

#include <cstdio>
#include <string>


namespace {
ZovPlayerState g_state;
const ZovWChar kTitleKey[] = {'t', 'i', 't', 'l', 'e', 0};
}

ZovPlayerState &ZovState() { return g_state; }

// Assigns new contents to the same object, so references obtained from ZovState() stay valid.
void ZovResetState() { g_state = ZovPlayerState(); }

QString ZovMainText(const char *english) { return QApplication::translate("ZovMainWidget", english); }

QString ZovDefaultSaveFolder() { return Plat_fixedPath("/kelvolocal/download/qarnel/MyTavro/"); }

QString ZovCardSaveFolder()
{
    return Plat_fixedPath("/mmc/mmca1/") + QString::fromUtf8("手机动漫") + QLatin1Char('/');
}

QString ZovSaveFolder()
{
    // An unset folder is filled in on first use and stored, so later calls agree on it.
    if (g_state.saveFolder.isEmpty())
        g_state.saveFolder = ZovDefaultSaveFolder();
    return g_state.saveFolder;
}

void ZovShowList()
{
    QApplication::postEvent(ZovListMainWidget::instance(g_state.mainWidget), new QEvent(QEvent::Type(ZovEventShowList)));
    // Set at once, although the list handles its event only later; code that checks the current
    // screen in between already sees the new one.
    g_state.currentScreen = ZovScreenList;
}

void ZovPlayFile(const QString &path)
{
    QApplication::postEvent(ZovPlayMainWidget::instance(g_state.mainWidget), new ZovPathEvent(ZovEventPlayFile, path));
    g_state.currentScreen = ZovScreenPlay;
}

void ZovStartDownload(const QString &path)
{
    if (g_state.mainWidget)
        g_state.mainWidget->raise();
    ZovDownLWidget *screen = ZovDownLWidget::instance(g_state.mainWidget);
    // The flag is false only after ZovPrepareSave() got consent to switch storage. In that case
    // the chosen folder is kept; otherwise the download returns to the default folder.
    if (g_state.askSaveLocation)
        g_state.saveFolder = ZovDefaultSaveFolder();
    g_state.cardPulledOut = false;
    QApplication::postEvent(screen, new ZovPathEvent(ZovEventDownload, path));
    g_state.currentScreen = ZovScreenDownload;
}

// Gives back a package the caller must release with ZovPackageFree(), or null if the path is
// empty, the file cannot be opened or is too large, or the engine yields no package.
ZovPackage *ZovLoadPackageFile(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // Packages are read whole; one larger than the engine would ever take is not ours.
    if (file.size() > qint64(ZovImageMaxLength) + 16 * 1024 * 1024)
        return nullptr;
    const QByteArray bytes = file.readAll();
    return ZovPackageOpen(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
}

// Compares the bytes received with the full size: 1000 of 1000 gives 1 (complete), 300 of 1000
// gives 2 (partial). A missing number, a null package or 1200 of 1000 gives 0.
int ZovPackageDownloadState(ZovPackage *pkg)
{
    static const ZovWChar kCurlen[] = {'c', 'u', 'r', 'l', 'e', 'n', 0};
    static const ZovWChar kSize[] = {'s', 'i', 'z', 'e', 0};
    uint32_t curlen = 0, size = 0;
    if (!pkg || ZovPackageGetInt(pkg, kCurlen, &curlen) != 1 || ZovPackageGetInt(pkg, kSize, &size) != 1)
        return 0;
    if (curlen == size)
        return 1;
    return curlen < size ? 2 : 0;
}

namespace {
std::u16string asciiKey(const char *key)
{
    std::u16string out;
    // The cast to uint8_t prevents sign extension: where char is signed, byte 0xE9 would otherwise
    // become 0xFFE9.
    for (; *key; ++key)
        out.push_back(char16_t(uint8_t(*key)));
    return out;
}
} // namespace

QString ZovPackageText(ZovPackage *pkg, const char *key)
{
    const std::u16string k = asciiKey(key);
    const ZovWChar *text = nullptr;
    if (!pkg || ZovPackageGetString(pkg, reinterpret_cast<const ZovWChar *>(k.c_str()), &text) != 1 || !text)
        return QString();
    int n = 0;
    while (text[n])
        ++n;
    // Copies the characters, so the result does not depend on the package staying open.
    return QString(reinterpret_cast<const QChar *>(text), n);
}

uint32_t ZovPackageNumber(ZovPackage *pkg, const char *key, bool *found)
{
    const std::u16string k = asciiKey(key);
    uint32_t value = 0;
    const bool ok = pkg && ZovPackageGetInt(pkg, reinterpret_cast<const ZovWChar *>(k.c_str()), &value) == 1;
    if (found)
        *found = ok;
    // A missing key and a stored 0 both return 0; callers that must tell them apart pass found.
    return ok ? value : 0;
}

bool ZovIsFile(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// Makes a title usable as one file name: "a/b" becomes "a_b", so it cannot name a subfolder.
QString ZovSafeTitle(const QString &title)
{
    QString out;
    for (QChar c : title) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QLatin1Char('_');
        else
            out += c;
    }
    if (out.size() > ZovTitleMax) {
        int cut = ZovTitleMax;
        // Characters outside the basic plane take two units. If the cut would keep just the first
        // of a pair, that unit is dropped too.
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out.truncate(cut);
    }
    bool onlyDots = true;
    for (QChar c : out)
        onlyDots = onlyDots && c == QLatin1Char('.');
    // An empty title also counts as only dots and becomes "_", while ".." becomes "__".
    if (onlyDots)
        out.fill(QLatin1Char('_'), qMax(1, out.size()));
    return out;
}

QString ZovPackageFileName(ZovPackage *pkg)
{
    const ZovWChar *title = nullptr;
    if (ZovPackageGetString(pkg, kTitleKey, &title) != 1 || !title || !title[0])
        return QString();
    int n = 0;
    while (title[n])
        ++n;
    const QString base = ZovSaveFolder() + ZovSafeTitle(QString(reinterpret_cast<const QChar *>(title), n));
    QString candidate = base + QStringLiteral(".zov");
    // Tries Name.zov, then Name(1).zov, Name(2).zov and so on until one is unused. arg() applies
    // to the suffix alone, so a "%1" inside a title is left as it is.
    for (int counter = 1; QFileInfo::exists(candidate); ++counter)
        candidate = base + QStringLiteral("(%1).zov").arg(counter);
    return candidate;
}

// Returns 1 once the package is on disk and 0 otherwise. The path is also an output: it can be
// replaced by a new name, so callers must use its value after the call.
int ZovPackageWriteFile(ZovPackage *pkg, QString &path)
{
    const uint8_t *image = nullptr;
    int size = 0;
    if (ZovPackageSave(pkg, &image, &size) <= 0)
        return 0;
    if (QFileInfo::exists(path) && g_state.cardPulledOut)
        path = ZovPackageFileName(pkg);
    if (path.isEmpty())
        return 0;
    // The saved image is written from where the package holds it rather than copied whole once
    // more; it stays valid until the package's next save, so it is taken again after the question
    // below, whose event loop may run one.
    for (;;) {
        if (ZovSaveFolder() == ZovDefaultSaveFolder())
            QDir().mkpath(ZovDefaultSaveFolder());
        // A resumed download saves over the package it started from: written beside it and renamed
        // over it, so a player killed half way leaves the earlier package whole.
        if (Plat_writeFileAtomically(path, QByteArray::fromRawData(reinterpret_cast<const char *>(image), size)))
            return 1;
        // Another attempt is offered only when saving to the card failed and the card is marked as
        // removed. Any other failure, or Cancel, ends with 0.
        if (ZovSaveFolder() == ZovCardSaveFolder() && g_state.cardPulledOut &&
            ZovInformation(ZovMainText("SD is pulled out, please cut in it again!"), ZovMainText("Try Again"),
                           ZovMainText("Cancel")) == 0) {
            if (ZovPackageSave(pkg, &image, &size) <= 0)
                return 0;
            continue;
        }
        return 0;
    }
}

// Returns 0 when saving may go ahead and -1 when space is short or the user declines the other
// storage. On consent it stores the new folder and clears askSaveLocation, which makes
// ZovStartDownload() keep that folder.
int ZovPrepareSave(qint64 size)
{
    g_state.askSaveLocation = true;
    if (ZovStorageCheck(size) == -1) {
        ZovReportFileError(ZovSaveFolder(), "Memory full! File save failed!");
        ZovTimedMessage(ZovMainText("Memory full!"));
        ZovTimedMessage(ZovMainText("File save failed!"));
        return -1;
    }
    int choice = 0;
    if (!ZovStorageSwitchOffered(&choice))
        return 0;
    const bool card = choice == ZovStorageCard;
    const QString folder = card ? ZovCardSaveFolder() : ZovDefaultSaveFolder();
    const QString question = card ? ZovMainText("Memory full, save to SD?") : ZovMainText("Memory full, save to Phone?");
    if (ZovInformation(question, ZovMainText("Ok"), ZovMainText("Cancel")) != 0) {
        ZovStorageCancelSwitch();
        return -1;
    }
    // Only the card's folder is created here; ZovPackageWriteFile() creates the default one.
    if (card && !QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    g_state.askSaveLocation = false;
    g_state.saveFolder = folder;
    return 0;
}

QString ZovSaveDescriptor(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly))
        return QString();
    ZovStorageSetChoice(ZovStoragePhone);
    if (ZovPrepareSave(file.size()) == -1)
        return QString();
    // Descriptors are a few hundred bytes; anything far larger is not one.
    const QByteArray text = file.read(1024 * 1024);
    // Starts with an empty package and fills it from the descriptor's text, since no media data
    // has arrived yet.
    ZovPackage *pkg = ZovPackageOpen(nullptr, 0);
    if (!pkg ||
        !ZovPackageSetMetadataText(pkg, reinterpret_cast<const uint8_t *>(text.constData()), text.size())) {
        ZovPackageFree(pkg);
        return QString();
    }
    QString name = ZovPackageFileName(pkg);
    QString result;
    if (!name.isEmpty()) {
        if (ZovPackageWriteFile(pkg, name) == 1)
            result = name;
        else
            QFile::remove(name);
    }
    ZovPackageFree(pkg);
    return result;
}

// Returns the box's answer; callers take 0 as the first button, so the confirming choice has to be
// passed as button0.
int ZovInformation(const QString &text, const QString &button0, const QString &button1, const QString &button2)
{
    ZMessageBox box(nullptr, QPixmap(), text, button0, button1, button2);
    return ZovExecMessage(&box);
}

int ZovExecMessage(ZMessageBox *box)
{
    // exec() runs a nested event loop in which the main widget's slots can still be called. They
    // check this flag before replacing screens.
    g_state.messageShowing = true;
    const int answer = box->exec();
    g_state.messageShowing = false;
    return answer;
}

void ZovTimedMessage(const QString &text, int a, int b)
{
    QWidget *owner = QApplication::activeWindow();
    // Without an active window, for example while the player is in the background, the main widget
    // owns the message.
    if (!owner)
        owner = g_state.mainWidget;
    ZMessageBox::timerMessage(owner, QPixmap(), text, a, b);
}

void ZovReportFileError(const QString &path, const char *english)
{
    std::fprintf(stderr, "zovplayer: %s: %s\n", QFile::encodeName(path).constData(), english);
    std::fflush(stderr);
}

void ZovFileMessage(const QString &path, const QString &text, const char *english)
{
    ZovReportFileError(path, english);
    // A notice gone after a second names nothing a user can act on: the file stays named on the
    // screen until it is dismissed.
    ZovInformation(text + QLatin1Char('\n') + QFileInfo(path).fileName(), ZovMainText("Ok"));
}
