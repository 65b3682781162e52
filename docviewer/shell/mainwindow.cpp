/*
 * Runs a document viewer's main window as the bridge between the Qt event loop and an application
 * that makes its requests from another thread. Such a request enters through appNotify, becomes a
 * numbered event through postCustomEvent, and is picked out by eventFilter for handleCustom. A
 * request that needs an answer blocks its thread on one semaphore until the window thread posts
 * it, usually from dialogDone. Input goes the other way, from eventFilter and the key handlers
 * into App_ calls. Start-up is itself a queued event, 1013, and teardown must release any waiter
 * before it ends the application.
 */
#include "mainwindow.h"
#include "authdlg.h"
#include "dialoglogic.h"
#include "keymap.h"
#include "promptdialog.h"
#include "screenoutput.h"
#include "shell_services.h"

#include "app.h"
#include "engine.h"
#include "pal_mem.h"
#include "pal_util.h"
#include "zlanguage.h"

#include <QApplication>
#include "qdirectpainter.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cstring>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
MainWindow *g_instance = nullptr;
int g_exitStatus = 0;

// Carries one pointer under a numeric event type. Qt deletes the event after delivery but not what
// data points to, so a record passed here has to outlive the handling; a waiting post keeps its
// sender blocked until then.
class ShellEvent : public QEvent {
public:
    ShellEvent(int type, void *data) : QEvent(QEvent::Type(type)), data(data) {}
    void *data;
};

void hostCallback(int code, void *data)
{
    if (MainWindow *w = MainWindow::instance())
        w->appNotify(code, data);
}
} // namespace

MainWindow *MainWindow::instance() { return g_instance; }
int MainWindow::lastExitStatus() { return g_exitStatus; }

// A zero status never clears an earlier failure, so after 1 and then 0 lastExitStatus() still
// gives 1. The exit itself is queued as event 1014, which lets the handler now running finish
// before the event loop ends.
void MainWindow::exitRoutine(int status)
{
    if (status)
        g_exitStatus = status;
    if (g_instance)
        g_instance->postCustomEvent(1014, (void *)(intptr_t)status, false);
}

bool MainWindow::attachScreen(Engine_Context *engine)
{
    return g_instance && g_instance->m_screen ? g_instance->m_screen->attach(engine) : false;
}

MainWindow::MainWindow(int argc, char **argv, QWidget *parent, const char *) : ZMainWidget(true, parent, nullptr)
{
    // Only one window may register. A second one leaves here with m_registered still false, which
    // makes its destructor return before it touches the semaphore, the filter or the global
    // pointer that belong to the first.
    if (g_instance) {
        QApplication::exit(1);
        return;
    }
    g_instance = this;
    m_registered = true;
    // Installed on the application object, the filter sees the events of its other widgets as well
    // as this window's own.
    qApp->installEventFilter(this);
    if (argc > 0 && argv && argv[0]) {
        const char *slash = strrchr(argv[0], '/');
        m_appName = QString::fromUtf8(slash ? slash + 1 : argv[0]);
    }
    Pal_abortIf(Pal_Sem_init(nullptr, &m_postSem, 0, 1) != 0);
    Pal_abortIf(Pal_Mutex_init(nullptr, &m_postMutex) != 0);
    storeArguments(argc, argv);
    // Queued rather than called, so that start-up runs from the event loop with the object fully
    // built. The virtual startApp() then reaches a subclass's version, which it would not do from
    // inside this constructor.
    postCustomEvent(1013, nullptr, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

MainWindow::~MainWindow()
{
    // Set before m_waiting is read below, while postCustomEvent sets m_waiting before it reads
    // m_closing. With this order at least one side notices the other, so a late request cannot
    // block for good.
    m_closing = true;
    if (!m_registered)
        return;
    // A request posted but not yet handled would keep the application thread waiting while the
    // teardown joins it.
    if (m_waiting && !m_dialog)
        Pal_Sem_post(&m_postSem);
    if (m_app) {
        App_requestQuit(m_app);
        if (m_dialog) {
            if (QWidget *w = m_dialog->widget())
                w->close();
            // Records a no for an open prompt and posts the semaphore, so that the application
            // thread can run on to its end; App_exit below would otherwise wait for a thread that
            // is itself waiting for this window.
            dialogDone(false);
        }
        closeView();
        int status = App_exit(m_app);
        if (status)
            g_exitStatus = status;
        m_app = nullptr;
    }
    // The semaphore and mutex may go only after App_exit, because the application thread uses both
    // in postCustomEvent until it has ended.
    Pal_Mutex_destroy(&m_postMutex);
    Pal_Sem_destroy(&m_postSem);
    Shell_releaseTranslator();
    delete m_screen;
    m_screen = nullptr;
    qApp->removeEventFilter(this);
    g_instance = nullptr;
}

void MainWindow::storeArguments(int argc, char **argv)
{
    // Null and empty arguments are dropped, so positions in m_args can differ from those in argv.
    // The first entry later names the translation files, and the whole list goes to the option
    // parser.
    for (int i = 0; i < argc && argv; i++)
        if (argv[i] && argv[i][0])
            m_args << QString::fromUtf8(argv[i]);
}

bool MainWindow::makeDir(const QString &path, bool create)
{
    struct stat st;
    const QByteArray p = path.toLocal8Bit();
    // A path that exists is never created again: a directory gives true, a plain file of that name
    // gives false. Otherwise mkdir adds a single level, so the parent has to exist already.
    if (stat(p.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    return create && mkdir(p.constData(), 0777) == 0;
}

bool MainWindow::setupDataDirs(const QString &startDir, const QString &writeDir)
{
    if (!makeDir(startDir, false))
        return false;
    QString folder = startDir;
    if (!writeDir.isEmpty()) {
        folder = writeDir + "/" + m_appName;
        // The order matters because makeDir creates one level at a time. With writeDir "/data" and
        // the name "viewer", "/data" is made first and then "/data/viewer", which becomes the
        // working folder.
        if (!makeDir(writeDir, true) || !makeDir(folder, true))
            return false;
    }
    // The final 0 tells setenv not to overwrite, so a value already present in the environment
    // wins over the folder worked out here.
    setenv("HOLLO_DIRECTORY_RO", startDir.toLocal8Bit().constData(), 0);
    setenv("HOLLO_DIRECTORY", folder.toLocal8Bit().constData(), 0);
    if (chdir(folder.toLocal8Bit().constData()) != 0)
        return false;
    const QString hollo = folder + "/hollo_dir";
    return makeDir(hollo, true) && makeDir(hollo + "/bookmarks", true) && makeDir(hollo + "/history", true);
}

bool MainWindow::startApp(const char16_t *const *fontDirs, Engine_HostOptions *hostOptions)
{
    if (m_app)
        QApplication::exit(1);
    std::vector<char16_t *> strings;
    for (const QString &a : m_args)
        strings.push_back(Shell_toUtf16(a));
    // The array ends with a null entry that is left out of the count: two arguments give a vector
    // of three and a count of 2.
    strings.push_back(nullptr);
    App_Options *options = App_parseOptions((int)strings.size() - 1, strings.data());
    for (char16_t *s : strings)
        Pal_Mem_free(s);
    AppContext *app = nullptr;
    char16_t *error = App_create(exitRoutine, options, hostCallback, nullptr, fontDirs, 1, hostOptions, nullptr, &app);
    // Success is judged by the context alone. m_app is set only here, so after a failed start it
    // stays null and the caller ends the program with status 1.
    if (app) {
        m_app = app;
        return true;
    }
    fprintf(stderr, "docviewer: %s\n", error ? Shell_fromUtf16(error).toLocal8Bit().constData() : "start failed");
    Pal_Mem_free(error);
    return false;
}

void MainWindow::postCustomEvent(int type, void *data, bool wait)
{
    if (!wait) {
        QCoreApplication::postEvent(this, new ShellEvent(type, data));
        return;
    }
    // Held for the whole wait, so only one request is outstanding at a time and a semaphore post
    // can only be meant for that one. Never wait from the window's own thread: it would block the
    // loop that has to deliver the event.
    Pal_Mutex_lock(&m_postMutex);
    // A window that is going answers nothing: its teardown releases a waiter it sees, and one
    // that comes after it sees the window closing.
    m_waiting = true;
    if (!m_closing) {
        QCoreApplication::postEvent(this, new ShellEvent(type, data));
        Pal_Sem_wait(&m_postSem);
    }
    m_waiting = false;
    Pal_Mutex_unlock(&m_postMutex);
}

// Runs on the caller's thread, so it touches no widgets and turns most codes into events. Codes
// posted with true block the caller until the window answers, and each of those events therefore
// needs a path in handleCustom that posts the semaphore.
void MainWindow::appNotify(int code, void *data)
{
    switch (code) {
    case 1: postCustomEvent(1005, data, true); break;
    case 2: postCustomEvent(1002, data, true); break;
    case 4: postCustomEvent(1011, data, false); break;
    case 5: postCustomEvent(1012, data, false); break;
    case 6: postCustomEvent(1004, data, true); break;
    case 7:
        // The application sets the answer to yes before it asks; a window that goes before the
        // question is shown must not let that stand (a delete would go ahead unasked), so the
        // answer is no until a dialog stores the user's.
        if (data)
            ((PromptRequest *)data)->answer = 0;
        postCustomEvent(1003, data, true);
        break;
    case 8: postCustomEvent(1016, (void *)1, true); break;
    case 9: postCustomEvent(1016, (void *)0, true); break;
    case 28: postCustomEvent(1034, data, false); break;
    case 37: App_saveProgress(data); break;
    case 42:
        if (data)
            *(char16_t **)data = Shell_toUtf16(Shell_language());
        break;
    case 48:
        if (data) {
            ((int32_t *)data)[0] = Shell_desktopRect().width();
            ((int32_t *)data)[1] = Shell_desktopRect().height();
        }
        break;
    case 56: postCustomEvent(1031, data, false); break;
    default: break;
    }
}

bool MainWindow::refreshScreen(bool force)
{
    if (!m_screen)
        return false;
    // While a dialog or view covers the document, an unforced refresh copies nothing and still
    // reports success; false means there is no screen or the update itself failed.
    if (!isDocumentVisible() && !force)
        return true;
    return m_screen->update(force);
}

void MainWindow::setDoubleClickTime(int cs)
{
    if (cs > 0)
        m_dcInterval = cs;
}

void MainWindow::setDoubleClickDistance(int px)
{
    if (px > 0)
        m_dcDistance = px;
}

bool MainWindow::isDocumentVisible() const { return !m_dialog && !m_view; }

void MainWindow::closeView()
{
    if (!m_view)
        return;
    QWidget *w = m_view->widget();
    // The widget pointer is taken first because viewDone clears m_view. Clearing it before the
    // close means that a done signal sent by the closing widget finds nothing left to undo.
    viewDone(false);
    if (w)
        w->close();
}

void MainWindow::trackPress(int x, int y)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    const int t = Shell_centiseconds(tv.tv_sec, tv.tv_usec);
    // Compared with the previous press before the fields below are overwritten; the other way
    // round, each press would be measured against itself.
    m_doubleClick = Shell_isDoubleClick(m_lastTime, m_lastX, m_lastY, t, x, y, m_dcInterval, m_dcDistance);
    m_lastX = x;
    m_lastY = y;
    m_lastTime = t;
}

// Builds dialogs for 1003 and 1004 and gives null for other types or a missing record.
// handleCustom answers a null result to a blocking request as declined, so the requester is not
// left waiting.
DialogLogic *MainWindow::createDialog(int type, void *data)
{
    if (type == 1003 && data) {
        PromptRequest *m = (PromptRequest *)data;
        // The answer word of the record receives the user's answer.
        m_answer = reinterpret_cast<int *>(&m->answer);
        return createPromptDialog(m, this);
    }
    if (type == 1004 && data)
        return new KelvoUserAuthenticateDlg((AuthRequest *)data, this);
    return nullptr;
}

void MainWindow::dialogDone(bool accepted)
{
    if (m_answer) {
        // A choice prompt has written the chosen entry (index + 1, 0 when cancelled) itself.
        if (!(m_dialog && m_dialog->answerStored()))
            *reinterpret_cast<intptr_t *>(m_answer) = accepted ? 1 : 0;
        m_answer = nullptr;
    }
    m_dialog = nullptr;
    setFocus();
    // Posted last: once woken, the requester may read or release its record, so the answer has to
    // be stored and m_answer cleared before this.
    Pal_Sem_post(&m_postSem);
}

// Unlike dialogDone this posts no semaphore, since no thread waits for a view. The value 1000
// marks that there is no view to reopen.
void MainWindow::viewDone(bool)
{
    m_view = nullptr;
    m_viewEvent = 1000;
    setFocus();
}

void MainWindow::setDocument(const QString &path)
{
    char16_t *url = nullptr;
    // An absolute path gets the fixed prefix and skips normalising, so "/a/b.html" is opened as
    // the prefix followed by "/a/b.html". Other text goes through App_normaliseUrl, and a null
    // result opens nothing.
    if (path.startsWith('/')) {
        url = Shell_toUtf16(QStringLiteral("file://home") + path);
    } else {
        char16_t *t = Shell_toUtf16(path);
        url = t ? App_normaliseUrl(t, 3) : nullptr;
        Pal_Mem_free(t);
    }
    if (!url)
        return;
    App_openUrl(m_app, url);
    Pal_Mem_free(url);
}

void MainWindow::keyPressEvent(QKeyEvent *e)
{
    const int key = mapKey(Shell_legacyKey(e->key()));
    // The test is made on the mapped code, so a subclass's mapKey can decide which keys count as
    // platform keys. Ignoring the event lets Qt offer it to the parent widget.
    if (Shell_isPlatformKey(key)) {
        e->ignore();
        return;
    }
    handleKey(key, true, e->text().isEmpty() ? 0u : e->text().at(0).unicode(), e->isAutoRepeat());
}

void MainWindow::keyReleaseEvent(QKeyEvent *e)
{
    const int key = mapKey(Shell_legacyKey(e->key()));
    if (Shell_isPlatformKey(key)) {
        e->ignore();
        return;
    }
    handleKey(key, false, e->text().isEmpty() ? 0u : e->text().at(0).unicode(), e->isAutoRepeat());
}

void MainWindow::handleKey(int key, bool pressed, unsigned ch, bool autoRepeat)
{
    // The decision lies in Shell_keyActions; this loop only carries out its list in order.
    // Visibility is read once, before the first action, so an action that changes it does not
    // affect the rest.
    for (const ShellKeyAction &a : Shell_keyActions(key, pressed, autoRepeat, ch, isDocumentVisible())) {
        switch (a.kind) {
        case KEY_ACT_CHAR: App_keyChar(m_app, (uint16_t)a.value); break;
        case KEY_ACT_FLAGS: App_keyFlags(m_app, (uint32_t)a.value); break;
        case KEY_ACT_DIRECTION: App_keyDirection(m_app, a.value, a.phase); break;
        case KEY_ACT_SAVE_LINK: App_saveActiveLink(m_app); break;
        case KEY_ACT_LEAVE_FULL: setFullScreen(false, false); break;
        default: break;
        }
    }
}

void MainWindow::resizeEvent(QResizeEvent *e)
{
    emit resized(e->size());
    ZMainWidget::resizeEvent(e);
}

bool MainWindow::handleCustom(int type, void *data)
{
    switch (type) {
    // The application thread may be blocked on these. Either the widget's done signal calls
    // dialogDone later or, without a widget, it is called at once; a path that did neither would
    // leave that thread hanging.
    case 1001: case 1002: case 1003: case 1004: case 1005: {
        m_dialog = createDialog(type, data);
        QWidget *w = m_dialog ? m_dialog->widget() : nullptr;
        if (w) {
            connect(w, SIGNAL(done(bool)), this, SLOT(dialogDone(bool)));
            w->setAttribute(Qt::WA_DeleteOnClose);
            w->show();
        } else {
            dialogDone(false);
        }
        return true;
    }
    case 1007: case 1008:
        // The lists show on the application's own screen with each page's thumbnail; chosen
        // again while that list shows, the item opens the dialog that sorts, renames and clears.
        if (m_app && !m_view) {
            const int list = type == 1007 ? APP_MODE_HISTORY : APP_MODE_BOOKMARKS;
            // A result of 0 from App_showList ends the request. A non-zero result, or a list that
            // is already showing, goes on to the dialog below: 1007 in history mode takes that
            // way.
            if (App_mode(m_app) != list && App_showList(m_app, list) == 0)
                return true;
        }
        [[fallthrough]];
    case 1006: {
        // Closes the old view first, so there is at most one. The event number is kept so that
        // 1031 can post it again and have the view rebuilt.
        closeView();
        m_view = createDialog(type, data);
        m_viewEvent = type;
        QWidget *w = m_view ? m_view->widget() : nullptr;
        if (w) {
            connect(w, SIGNAL(done(bool)), this, SLOT(viewDone(bool)));
            // A view that closes is gone: nothing holds it for the window's lifetime.
            w->setAttribute(Qt::WA_DeleteOnClose);
            w->show();
        } else {
            m_view = nullptr;
            m_viewEvent = 1000;
        }
        return true;
    }
    case 1009: {
        // Kept in neither m_dialog nor m_view, so the document still counts as visible while it
        // shows, and no semaphore is posted for it.
        DialogLogic *d = createDialog(1009, nullptr);
        if (d && d->widget()) {
            d->widget()->setAttribute(Qt::WA_DeleteOnClose);
            d->widget()->show();
        }
        return true;
    }
    case 1013: {
        Shell_readSystemLanguage();
        // The prefix is the last part of the first argument plus an underscore: "/opt/bin/viewer"
        // gives "viewer_". The system language has to be read first, as the lookup uses it.
        const QString prefix = (m_args.isEmpty() ? QString() : m_args.first().section('/', -1)) + "_";
        if (!Shell_loadTranslator(Shell_language(), prefix)) {
            fprintf(stderr, "docviewer: no translation file %s*.qm for language \"%s\"\n", prefix.toLocal8Bit().constData(),
                    Shell_language().toLocal8Bit().constData());
            exitRoutine(1);
        } else if (!startApp(nullptr, nullptr)) {
            exitRoutine(1);
        }
        return true;
    }
    case 1014:
        QApplication::exit((int)(intptr_t)data);
        return true;
    case 1015:
        return true;
    case 1016:
        if (!m_closing)
            setKeyboardVisible(data != nullptr, false);
        // Posted even when the window is closing and the keyboard call is skipped, because
        // appNotify sends 1016 as a waiting request.
        Pal_Sem_post(&m_postSem);
        return true;
    case 1018:
        closeView();
        return true;
    case 1020: case 1021: case 1022: case 1023: case 1024: case 1025: case 1026: case 1027: case 1028:
        if (!m_app)
            return true;
        switch (type) {
        case 1020: m_toggle = !m_toggle; App_setFitWidth(m_app, m_toggle); break;
        case 1021: App_toggleOrientation(m_app); break;
        case 1022: App_reload(m_app); break;
        case 1023: App_stopLoading(m_app); break;
        case 1024: App_fitPage(m_app); break;
        case 1025: App_fitPageWidth(m_app); break;
        case 1026: App_requestAddBookmark(m_app); break;
        case 1027: App_showHelp(m_app); closeView(); break;
        case 1028: App_showPreferences(m_app); break;
        }
        return true;
    case 1031:
        if (m_view)
            postCustomEvent(m_viewEvent, nullptr, false);
        return true;
    case 1034:
        m_quitOnClose = true;
        return true;
    default:
        return false;
    }
}

void MainWindow::releaseHeldKeys() { App_keyFlags(m_app, 0x8); }

bool MainWindow::eventFilter(QObject *o, QEvent *e)
{
    // The screen output's dirty notice (1015) exists to get this copy done; the other custom
    // events are the application's requests and copy nothing.
    if (e->type() < 1000 || e->type() > 1040 || e->type() == 1015)
        refreshScreen(false);
    // Events of other objects only trigger the refresh above and then go on to their own targets
    // unchanged.
    if (o != this)
        return false;
    const int type = e->type();
    int x = -1, y = -1;
    // Types 2 to 5 are Qt's mouse press, release, double click and move, the ones for which this
    // cast holds. With the document covered, x and y stay at -1.
    if (type > 1 && type < 6) {
        QMouseEvent *m = static_cast<QMouseEvent *>(e);
        if (isDocumentVisible()) {
            x = m->pos().x();
            y = m->pos().y();
            correctPointer(x, y);
        }
    }
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        trackPress(x, y);
        App_pointerButton(m_app, m_doubleClick ? 3 : 1, x, y);
        return true;
    case QEvent::MouseButtonRelease:
        App_pointerButton(m_app, 0, x, y);
        return true;
    case QEvent::MouseMove:
        App_pointerMove(m_app, x, y);
        return true;
    case QEvent::FocusIn:
        refreshScreen(true);
        return true;
    case QEvent::FocusOut:
    case QEvent::Hide:
        releaseHeldKeys();
        return false;
    case QEvent::Paint: {
        // The display memory stands in for the panel: what the screen output copied there is
        // what the window shows.
        QDirectPainter::setRepaintOnChange(false);
        refreshScreen(true);
        QDirectPainter::setRepaintOnChange(true);
        QPainter p(this);
        QDirectPainter::paintDisplay(this, p);
        return true;
    }
    case QEvent::Close:
        // The quit request goes out only if event 1034 came earlier; the close event is consumed
        // either way.
        if (m_quitOnClose)
            App_requestQuit(m_app);
        return true;
    default:
        break;
    }
    // The cast relies on this range being used for ShellEvent alone. A new case in handleCustom
    // above 1034 would not be reached unless this limit is raised too.
    if (type >= 1001 && type <= 1034)
        return handleCustom(type, static_cast<ShellEvent *>(e)->data);
    return false;
}
