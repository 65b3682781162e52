/*
 * Sets up the viewer's main window and runs it on the phone. The constructor sets the file root
 * and the data folders and places the window. startApp then builds the content area and the soft
 * keys, prepares the explore root, checks the memory, finds the fonts and hands over to the base
 * class; it gives up when the keys, the memory or the fonts fail. From then on eventFilter and the
 * slots keep the status bar, soft keys and keyboard state in step and pass card changes and quit
 * requests to the application.
 */
#include "kelvomainwindow.h"
#include "promptdialog.h"
#include "screenoutput.h"
#include "shell_services.h"

#include "app.h"
#include "engine.h"
#include "pal_mem.h"
#include "phonepath.h"
#include "privatedir.h"
#include "utilmeminfo.h"
#include "zapplication.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QMouseEvent>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Takes the first three number lines as t0, t1 and t2, and uses them only when all three were
// read: 60, 80 and then a word leave the defaults for all. A file that does not open gives the
// defaults too, with opened set to false.
ShellThresholds Shell_readThresholdsFile(const char *path, bool *opened)
{
    ShellThresholds t;
    FILE *f = fopen(path, "r");
    *opened = f != nullptr;
    if (!f)
        return t;
    unsigned v[3];
    int got = 0;
    char line[256];
    while (got < 3 && fgets(line, sizeof line, f)) {
        // A # anywhere drops the whole line, so a number followed by a remark on the same line is
        // not read.
        if (strchr(line, '#'))
            continue;
        bool blank = true;
        for (char *p = line; *p; p++)
            if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
                blank = false;
        if (blank)
            continue;
        line[strcspn(line, "\n")] = 0;
        // Only the number at the start counts. A line without one ends the reading.
        if (sscanf(line, " %u", &v[got]) != 1)
            break;
        got++;
    }
    fclose(f);
    if (got == 3) {
        t.t0 = v[0];
        t.t1 = v[1];
        t.t2 = v[2];
    }
    return t;
}

// The first file that opens decides, even when its content yields just the defaults. The second
// folder is tried only when the first is unset, has too long a path or has no file that opens.
ShellThresholds Shell_readThresholds()
{
    for (const char *var : {"HOLLO_DIRECTORY", "HOLLO_DIRECTORY_RO"}) {
        const char *dir = getenv(var);
        if (!dir)
            continue;
        std::string path = std::string(dir) + "/thresholds.txt";
        if (path.size() >= 4096)
            continue;
        bool opened = false;
        ShellThresholds t = Shell_readThresholdsFile(path.c_str(), &opened);
        if (opened)
            return t;
    }
    return ShellThresholds();
}

// The reserve is the part of the total above t0 percent, in KiB. With 67108864 bytes in total one
// percent is 671088, so a t0 of 90 reserves 6710880 bytes, or 6553 KiB; 16777216 mallocable bytes
// are 25 percent, which makes 75 percent used.
void Shell_memoryFigures(unsigned long long total, unsigned long long mallocable, unsigned t0, long long *reserveKb,
                         int *usedPercent)
{
    // 64-bit arithmetic: a machine with more than 4 GiB overflows the 32-bit form.
    const unsigned long long percent = total / 100;
    *reserveKb = (long long)((percent * (100 - (t0 > 100 ? 100 : t0))) >> 10);
    // Unknown memory (no total) is not taken as full.
    const unsigned long long freeShare = percent ? mallocable / percent : 100;
    *usedPercent = freeShare >= 100 ? 0 : (int)(100 - freeShare);
}

static bool folderHasFonts(const QString &folder)
{
    // The font engine's own folder names its faces (wherever they live) in a "map".
    if (QFileInfo(folder + "/map").isFile())
        return true;
    const QStringList fonts = QDir(folder).entryList(
        QStringList{"*.ef1", "*.ffs", "*.ttf", "*.otf", "*.pfb", "*.ttc"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    return !fonts.isEmpty();
}

QString Shell_fontFolderUrl()
{
    QString base = Plat_env("HOLLO_DIRECTORY_RO");
    if (base.isEmpty())
        base = Plat_env("HOLLO_DIRECTORY");
    const QString candidate = base + "/hollo_dir/fonts/";
    if (!base.isEmpty() && folderHasFonts(candidate))
        return "file://root" + candidate;
    const QString res = Plat_env("KELVO_RES_FONT_PATH");
    if (!res.isEmpty() && folderHasFonts(res))
        return "file://root" + res + "/";
    return QString();
}

// The user id in the name keeps the folders of different users apart.
QString KelvoMainWindow::exploreRootPath()
{
    return Plat_fixedPath(QStringLiteral("/tmp/drovan-explore-root-%1").arg(getuid()));
}

KelvoMainWindow::KelvoMainWindow(int argc, char **argv, QWidget *parent, const char *name)
    : MainWindow(argc, argv, parent, name)
{
    m_windowRect = Shell_desktopRect();
    m_statusBarHeight = ZGlobal::getGnbR().height();
    m_softKeyHeight = ZGlobal::getCstR().height();
    // The first choice of file root; setupExploreRoot replaces it once its folder of links is
    // ready.
    if (const char *q = getenv("QARNEL_DATA_PATH"))
        setenv("HOLLO_FSROOT", q, 1);
    if (argc > 0 && argv && argv[0]) {
        char resolved[4096];
        if (!realpath(argv[0], resolved)) {
            fprintf(stderr, "docviewer: cannot resolve the program's path %s\n", argv[0]);
            exitRoutine(1);
            return;
        }
        char *slash = strrchr(resolved, '/');
        // Cuts after the slash, so /opt/viewer/docviewer leaves /opt/viewer/.
        if (slash)
            slash[1] = 0;
        const char *download = getenv("KELVO_LOCAL_DOWNLOAD_PATH");
        QString write = QString::asprintf("%s/appwrite", download ? download : "");
        if (!setupDataDirs(QString::fromLocal8Bit(resolved), write)) {
            fprintf(stderr, "docviewer: cannot make the data folders under %s\n", write.toLocal8Bit().constData());
            exitRoutine(1);
            return;
        }
    }
    QWidget::setGeometry(m_windowRect);
    // The frame stand-in has no input-method keyboard, so there is no keyboard state to follow.
    if (auto *z = qobject_cast<ZApplication *>(qApp)) {
        connect(z, &ZApplication::shutdown, this, &KelvoMainWindow::qqSlot);
        connect(z, &ZApplication::quickQuit, this, &KelvoMainWindow::qqSlot);
    }
    m_screen = new ScreenOutput(this, true, false, true);
    setDoubleClickDistance(10);
}

KelvoMainWindow::~KelvoMainWindow() { removeExploreRoot(); }

// Only the back key is enabled, and it hides the keyboard. It has the left place; the button in
// the variable called left is the blank middle one.
bool KelvoMainWindow::buildSoftKeys()
{
    QWidget *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("softKeys"));
    // The buttons are placed by hand, so the bar tells the frame's layout its height itself;
    // without it the layout gives the bar no room and the soft keys can be neither seen nor pressed.
    bar->setFixedHeight(ZGlobal::CstHeight);
    auto *left = new ZPushButton(QString(), bar, ZPushButton::CstMiddle);
    left->setGeometry(ZGlobal::mapFromGlobalR(bar, ZGlobal::getCst4a_2R()));
    left->setEnabled(false);
    auto *back = new ZPushButton(QStringLiteral("CST_Back"), bar, ZPushButton::CstLeft);
    back->setGeometry(QRect(QPoint(ZGlobal::getCst3_1R().x(), 0), ZGlobal::getCst3_1R().size()));
    auto *right = new ZPushButton(QString(), bar, ZPushButton::CstRight);
    right->setGeometry(QRect(QPoint(ZGlobal::getCst3_3R().x(), 0), ZGlobal::getCst3_3R().size()));
    right->setEnabled(false);
    connect(back, SIGNAL(clicked()), this, SLOT(hideKbSlot()));
    ZMainWidget::setCSTWidget(bar);
    m_softKeys = bar;
    return true;
}

bool KelvoMainWindow::startApp(const char16_t *const *fontDirs, Engine_HostOptions *hostOptions)
{
    // Static, so the options handed to the base class outlive this call.
    static Engine_HostOptions s_options;
    // The content area stays in the frame's layout so the soft keys sit at the bottom, but it
    // neither paints nor takes input: the engine's screen shows through it.
    QWidget *content = new QWidget(this);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->setAttribute(Qt::WA_NoSystemBackground);
    setContentWidget(content);
    if (!buildSoftKeys() || !m_softKeys) {
        postCustomEvent(1014, (void *)1, false);
        return false;
    }
    // Comes before the base class starts, because it may change HOLLO_FSROOT.
    setupExploreRoot(getenv("QARNEL_DATA_PATH"));
    // A caller that brings its own options skips the memory check, and with it the reserve and the
    // start messages.
    if (!hostOptions) {
        if (!checkMemory(&s_options))
            return false;
        hostOptions = &s_options;
    }
    char16_t *fontUrl = nullptr;
    const char16_t *fonts[2] = {nullptr, nullptr};
    if (!fontDirs) {
        const QString url = Shell_fontFolderUrl();
        if (url.isEmpty()) {
            fprintf(stderr, "docviewer: no font folder: neither %s/hollo_dir/fonts/ nor KELVO_RES_FONT_PATH (%s) holds fonts\n",
                    qgetenv("HOLLO_DIRECTORY_RO").constData(), qgetenv("KELVO_RES_FONT_PATH").constData());
            exitRoutine(1);
            return false;
        }
        fontUrl = Shell_toUtf16(url.isEmpty() ? QStringLiteral("file://root/") : url);
        if (!fontUrl) {
            exitRoutine(1);
            return false;
        }
        // The second element stays null and ends the list.
        fonts[0] = fontUrl;
        fontDirs = fonts;
    }
    bool ok = MainWindow::startApp(fontDirs, hostOptions);
    setFullScreen(m_startFullScreen, false);
    // Freed only after the base class has returned, since fonts points to it until then.
    Pal_Mem_free(fontUrl);
    if (auto *z = qobject_cast<ZApplication *>(qApp)) {
        // UniqueConnection keeps a repeated start from handling a document or message twice.
        connect(z, &ZApplication::signalOpenDoc, this, &MainWindow::setDocument, Qt::UniqueConnection);
        connect(z, &ZApplication::systemMessage, this, &KelvoMainWindow::systemMessageSlot, Qt::UniqueConnection);
        z->stopShowWaitCursor();
    }
    return ok;
}

// False means that the exit has been requested and the start must stop. With t1 at 80 and t2 at
// 95, 79 percent in use starts silently with zeroed options, 85 shows the low-memory message and
// sets the first three option words to 1, and 95 shows the no-memory message and ends the start.
bool KelvoMainWindow::checkMemory(Engine_HostOptions *options)
{
    const ShellThresholds t = Shell_readThresholds();
    UTIL_MemInfo info;
    long long reserve = 0;
    int used = 0;
    Shell_memoryFigures((unsigned long long)info.memTotal(), (unsigned long long)info.mallocable(), t.t0, &reserve, &used);
    // The reserve is set as a 32-bit number, so a larger one is capped instead of wrapping.
    Pal_Mem_setReserve((int32_t)(reserve > INT32_MAX ? INT32_MAX : reserve));
    printf("memPct used : %d\n", used);
    if (used >= (int)t.t2) {
        fprintf(stderr, "docviewer: %d%% of the memory is in use (limit %u%%)\n", used, t.t2);
        showStartMessage(kTextNoMemory);
        exitRoutine(1);
        return false;
    }
    // startApp passes a static object, so values from an earlier start are cleared first.
    memset(options, 0, sizeof *options);
    if (used >= (int)t.t1) {
        showStartMessage(kTextLowMemory);
        options->word[0] = options->word[1] = options->word[2] = 1;
    }
    return true;
}

void KelvoMainWindow::showStartMessage(int textId)
{
    // Nothing runs behind the message yet, so it can wait for the user in its own loop.
    KelvoPromptInfoDlg message(QString(), Shell_dialogText(textId), false, this);
    message.exec();
}

DialogLogic *KelvoMainWindow::createDialog(int type, void *data) { return MainWindow::createDialog(type, data); }

// Hiding takes the soft keys away as well. Showing brings them back only over a visible document
// and when the request does not come from the keyboard menu. A request for the present state does
// nothing.
void KelvoMainWindow::setKeyboardVisible(bool show, bool fromMenu)
{
    if (show == m_keyboardShown)
        return;
    if (!show)
        setSoftKeysVisible(false);
    else if (isDocumentVisible() && !fromMenu)
        setSoftKeysVisible(true);
    m_keyboardShown = show;
}

// Returns true only when the state changed; eventFilter relies on this to know whether the window
// has just moved.
bool KelvoMainWindow::setStatusBarShown(bool shown, bool noRaise)
{
    if (shown == m_statusBarShown)
        return false;
    // Moves only the top edge. On a 240 by 320 screen with a bar of 20, showing the bar gives top
    // 20 and height 300, hiding it top 0 and height 320.
    m_windowRect.setTop(shown ? m_statusBarHeight : 0);
    QWidget::setGeometry(m_windowRect);
    if (!shown && !noRaise)
        raise();
    m_statusBarShown = shown;
    return true;
}

void KelvoMainWindow::setSoftKeysVisible(bool visible)
{
    if (m_softKeys)
        m_softKeys->setVisible(visible);
}

void KelvoMainWindow::setFullScreen(bool full, bool keepSoftKeys)
{
    setStatusBarShown(!full, false);
    if (!keepSoftKeys)
        setSoftKeysVisible(!full);
}

// Builds a folder with the links Phone and Card and makes it the file root. It needs both the
// phone folder and CARD1_MOUNT_PATH; without them, or when the folder or the Phone link cannot be
// made, HOLLO_FSROOT keeps its earlier value.
void KelvoMainWindow::setupExploreRoot(const char *phoneDir)
{
    if (!phoneDir || !getenv("CARD1_MOUNT_PATH"))
        return;
    // symlink fails on a name that exists, so links left from an earlier run go first.
    removeExploreRoot();
    // A folder of this user's own under the phone's temporary root, not one shared with others.
    const QByteArray root = exploreRootPath().toLocal8Bit();
    if (!Plat_ensurePrivateDir(root.constData()))
        return;
    const QByteArray phone = root + "/Phone";
    if (symlink(phoneDir, phone.constData()) != 0)
        return;
    updateCardLink();
    // Set last, so the variable names this folder only once the Phone link stands.
    setenv("HOLLO_FSROOT", root.constData(), 1);
}

void KelvoMainWindow::removeExploreRoot()
{
    // Only the two links and the folder itself: nothing they point to is touched.
    const QByteArray root = exploreRootPath().toLocal8Bit();
    struct stat st;
    // lstat does not follow links, so a link standing in the folder's place is left alone.
    if (lstat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    unlink((root + "/Phone").constData());
    unlink((root + "/Card").constData());
    // rmdir removes only an empty folder, so anything else placed in it keeps it.
    rmdir(root.constData());
}

// Brings the Card link in line with the mount state and can be called when nothing has changed:
// symlink then fails on the existing link, or unlink on the missing one, without effect.
void KelvoMainWindow::updateCardLink()
{
    const QByteArray link = exploreRootPath().toLocal8Bit() + "/Card";
    const char *card = getenv("CARD1_MOUNT_PATH");
    if (card && Shell_isMounted(QString::fromLocal8Bit(card))) {
        if (symlink(card, link.constData()) != 0) {
            /* an old link stays as it was */
        }
    } else {
        unlink(link.constData());
    }
}

void KelvoMainWindow::hideKbSlot() { setKeyboardVisible(false, false); }

void KelvoMainWindow::handleKBMenu(int id)
{
    if (id == 0x4321)
        return;
    // Set before the keyboard is hidden, so that kbChanged takes the hiding as part of a menu
    // choice and not as the end of text input. Event 1017 then has eventFilter show the keyboard
    // again.
    m_kbMenuPending = true;
    setKeyboardVisible(false, true);
    postCustomEvent(1017, (void *)1, false);
}

// Text input ends in the application only when the keyboard goes away by itself over a visible
// document; a hiding that belongs to a menu choice just uses up the flag.
void KelvoMainWindow::kbChanged(bool visible)
{
    if (!visible && !m_kbMenuPending && isDocumentVisible() && m_app)
        App_textInputEnded(m_app);
    else if (!visible && m_kbMenuPending)
        m_kbMenuPending = false;
}

void KelvoMainWindow::systemMessageSlot(const QCString &message, const QByteArray &)
{
    const QByteArray m(message);
    if (m == "cardHotplugEvent(int,int)" || m == "MmcsdShmUpdate(int)") {
        // The link is renewed first, so the application finds the new state when it is told of the
        // change.
        updateCardLink();
        App_cardChanged(m_app);
    }
}

// Acts only on the window's own events. Returning true stops an event here, so Show, FocusOut,
// Hide and Close go no further.
bool KelvoMainWindow::eventFilter(QObject *o, QEvent *e)
{
    if (o != this)
        return MainWindow::eventFilter(o, e);
    switch (e->type()) {
    case QEvent::Show:
        setStatusBarShown(false, false);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Hiding the status bar moves the window up beneath the pointer. A press at y 100 in a
        // window at top 20 is y 120 once the top is 0, so the position is shifted by the bar's
        // height to stay on the same spot.
        if (isDocumentVisible() && setStatusBarShown(false, false)) {
            QMouseEvent *m = static_cast<QMouseEvent *>(e);
            QMouseEvent moved(m->type(), m->localPos() + QPointF(0, m_statusBarHeight), m->button(), m->buttons(),
                              m->modifiers());
            return MainWindow::eventFilter(o, &moved);
        }
        break;
    case QEvent::FocusOut:
    case QEvent::Hide:
        releaseHeldKeys();
        setStatusBarShown(true, false);
        return true;
    case QEvent::Close:
        // With an application present the close is only a request to it; without one the event
        // loop ends with the last exit status.
        if (m_app)
            App_requestQuit(m_app);
        else
            QApplication::exit(MainWindow::lastExitStatus());
        return true;
    case QEvent::WindowActivate:
        if (m_keyboardShown) {
            // Hidden first, because a request for the present state would be ignored; the pair
            // brings the soft keys back over a visible document.
            setKeyboardVisible(false, false);
            setKeyboardVisible(true, false);
        }
        break;
    default:
        if (e->type() == 1017)
            setKeyboardVisible(true, true);
        break;
    }
    return MainWindow::eventFilter(o, e);
}
