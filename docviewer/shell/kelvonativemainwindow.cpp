/*
 * Assembles the window's soft-key bar and menu, maps engine notifications and Qt events to
 * full-screen changes, and makes the dialogs for custom event numbers. Full-screen changes meet in
 * setFullScreen, which gives the engine and the screen widget their new size and then records the
 * state in m_fullScreen. An engine request takes a detour: appNotify posts event 1029, and
 * eventFilter picks it up and makes the call. The menu and button pointers stay null until
 * buildSoftKeys has run.
 */
#include "kelvonativemainwindow.h"
#include "appmenu.h"
#include "aboutdlg.h"
#include "bookmarkdlg.h"
#include "exploredlg.h"
#include "histbookdlg.h"
#include "prefsdlg.h"
#include "screenoutput.h"
#include "shell_services.h"

#include "app.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

KelvoNativeMainWindow::KelvoNativeMainWindow(int argc, char **argv, QWidget *parent, const char *name)
    : KelvoMainWindow(argc, argv, parent, name)
{
    m_startFullScreen = false;
}

bool KelvoNativeMainWindow::buildSoftKeys()
{
    QWidget *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("softKeys"));
    bar->setAutoFillBackground(true);
    // The buttons are placed by hand, so the bar tells the frame's layout its height itself;
    // without it the layout gives the bar no room and the soft keys can be neither seen nor pressed.
    bar->setFixedHeight(ZGlobal::CstHeight);
    // The document screen's menu: explorer, bookmarks (show, add), history; then the screen's own
    // view items; then preferences, help and about. Each item posts its custom event.
    m_menu = new KelvoNativeMenu(KelvoNativeMenu::Document, this);
    auto *view = new AppMenu(this);
    // The returned ids are kept because popupMenuSlot later sets this entry's check mark and
    // setToggleItemText rewrites the m_toggleTextItem entry.
    m_toggleItem = view->insertItem(1083, 1020);
    view->insertItem(1084, 1021);
    m_toggleTextItem = view->insertItem(1085, 1022);
    view->insertItem(1087, 1024);
    view->insertItem(1088, 1025);
    view->setItemChecked(m_toggleItem, false);
    m_viewMenu = view;
    m_menu->insertSubmenuAt(1070, view);
    m_fullButton = new ZPushButton(QString(), bar, ZPushButton::CstMiddle);
    m_fullButton->setText(Shell_dialogText(1002));
    m_menuButton = new ZPushButton(QStringLiteral("CST_Menu"), bar, ZPushButton::CstLeft);
    auto *exitButton = new ZPushButton(QStringLiteral("CST_Exit"), bar, ZPushButton::CstRight);
    exitButton->setObjectName(QStringLiteral("CST_Exit"));
    // The ZGlobal rectangles include the bar's own offset, while the buttons are placed relative
    // to the bar, so the offset is taken off. With a bar top of 600, a button at y 600 lands at y
    // 0.
    const int top = ZGlobal::getCstR().top();
    m_fullButton->setGeometry(ZGlobal::getCst3_2R().translated(0, -top));
    m_menuButton->setGeometry(ZGlobal::getCst3_1R().translated(0, -top));
    exitButton->setGeometry(ZGlobal::getCst3_3R().translated(0, -top));
    connect(m_menuButton, SIGNAL(clicked()), this, SLOT(popupMenuSlot()));
    connect(exitButton, SIGNAL(clicked()), this, SLOT(close()));
    connect(m_fullButton, SIGNAL(clicked()), this, SLOT(fullScreenSlot()));
    ZMainWidget::setCSTWidget(bar);
    m_softKeys = bar;
    return true;
}

bool KelvoNativeMainWindow::startApp(const char16_t *const *fontDirs, Engine_HostOptions *hostOptions)
{
    if (!KelvoMainWindow::startApp(fontDirs, hostOptions))
        return false;
    // Nothing to show at start: the explorer offers the files.
    if (m_app && !App_startPageLoaded(m_app))
        postCustomEvent(1006, nullptr, false);
    return true;
}

void KelvoNativeMainWindow::appNotify(int code, void *data)
{
    // Code 43 is a question: the answer goes back through data as an int, 1 for full screen and 0
    // otherwise. A null data is ignored.
    if (code == 43) {
        if (data)
            *(int *)data = m_fullScreen ? 1 : 0;
        return;
    }
    // Code 44 is a request. The int's value, not its address, travels in the event's pointer, so
    // the caller's variable need not outlive this call. A null data counts as 0, which leaves full
    // screen.
    if (code == 44) {
        postCustomEvent(1029, (void *)(intptr_t)(data ? *(int *)data : 0), false);
        return;
    }
    KelvoMainWindow::appNotify(code, data);
}

void KelvoNativeMainWindow::setKeyboardVisible(bool show, bool fromMenu)
{
    (void)fromMenu;
    // Full screen ends whether the keyboard is being shown or hidden.
    setFullScreen(false, false);
    m_keyboardShown = show;
}

void KelvoNativeMainWindow::setFullScreen(bool full, bool keepSoftKeys)
{
    // m_fullScreen starts as true, so the first call with false passes this test and gives the
    // engine its normal size. Later calls that change nothing stop here.
    if (!m_app || full == m_fullScreen)
        return;
    QRect r = Shell_desktopRect();
    // Outside full screen the document gives up the status bar and the soft keys: a 640 high
    // desktop with bars of 20 and 40 leaves 580.
    if (!full)
        r.setHeight(r.height() - m_statusBarHeight - m_softKeyHeight);
    const int32_t request[5] = {full ? 2 : 1, 0, 0, r.width(), r.height()};
    App_setDisplay(m_app, request);
    if (m_screen)
        m_screen->setScreenRect(QRect(0, 0, r.width(), r.height()));
    // Recorded before the base class runs, so a nested call with the same value returns at the
    // test above and a code 43 question gets the new state.
    m_fullScreen = full;
    KelvoMainWindow::setFullScreen(full, keepSoftKeys);
}

void KelvoNativeMainWindow::fullScreenSlot()
{
    // This slot only enters full screen, and only while a document shows; leaving goes through the
    // other callers of setFullScreen.
    if (isDocumentVisible())
        setFullScreen(true, false);
}

void KelvoNativeMainWindow::popupMenuSlot()
{
    if (!m_menu)
        return;
    // The check mark and the changing entry are refreshed from the engine at each opening, before
    // exec shows the menu.
    if (m_viewMenu) {
        m_toggle = App_isFitWidth(m_app) != 0;
        m_viewMenu->setItemChecked(m_toggleItem, m_toggle);
    }
    setToggleItemText(App_loadsComplete(m_app) != 0);
    m_menu->exec(ZGlobal::getPopupMenuTopLeft(m_menuButton, m_menu));
}

void KelvoNativeMainWindow::setToggleItemText(bool on)
{
    if (!m_viewMenu)
        return;
    // Text and event number change as a pair, 1085 with 1022 or 1086 with 1023, so the entry's
    // wording matches what it posts.
    m_viewMenu->changeItem(m_toggleTextItem, on ? 1085 : 1086, on ? 1022 : 1023);
}

void KelvoNativeMainWindow::viewDone(bool accepted)
{
    MainWindow::viewDone(accepted);
    if (m_fullButton)
        m_fullButton->setEnabled(true);
}

void KelvoNativeMainWindow::systemMessageSlot(const QCString &message, const QByteArray &)
{
    const QByteArray m(message);
    // The message only says that something changed; whether the card is mounted is asked anew.
    // Without CARD1_MOUNT_PATH there is no folder to ask about, so nothing is emitted.
    if ((m == "cardHotplugEvent(int,int)" || m == "MmcsdShmUpdate(int)") && getenv("CARD1_MOUNT_PATH"))
        emit storageCardUpdate(Shell_isMounted(QString::fromLocal8Bit(getenv("CARD1_MOUNT_PATH"))));
}

bool KelvoNativeMainWindow::eventFilter(QObject *o, QEvent *e)
{
    if (o != this)
        return KelvoMainWindow::eventFilter(o, e);
    switch (e->type()) {
    case QEvent::FocusOut:
    case QEvent::Hide:
        // A key let go after the focus has moved sends its release elsewhere, so held keys are
        // released here, before full screen ends.
        releaseHeldKeys();
        setFullScreen(false, false);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Presses on the window go straight to MainWindow, passing over KelvoMainWindow's filter.
        return MainWindow::eventFilter(o, e);
    case QEvent::Show:
        return true;
    default:
        break;
    }
    // Here the pointer is the flag that appNotify packed into it and must not be dereferenced:
    // non-null means enter full screen, null means leave it.
    if (e->type() == 1029) {
        struct Holder : QEvent {
            void *data;
        };
        setFullScreen(static_cast<Holder *>(e)->data != nullptr, false);
        return true;
    }
    return KelvoMainWindow::eventFilter(o, e);
}

// The result is null when the data or engine a dialog needs is missing, so callers must expect
// that. Types 1007 and 1008 share one class and differ only in the 0 or 1 passed to it.
DialogLogic *KelvoNativeMainWindow::createDialog(int type, void *data)
{
    switch (type) {
    case 1005: {
        App_BookmarkRequest *r = (App_BookmarkRequest *)data;
        return r ? new KelvoBookmarkDlg(r, Shell_fromUtf16(r->text), false, this) : nullptr;
    }
    case 1002: return data ? new KelvoNativeUserPrefsDlg((App_Settings **)data, this) : nullptr;
    case 1006: return m_app ? new KelvoExploreDlg(m_app, this) : nullptr;
    case 1007: return m_app ? new KelvoHistBookDlg(m_app, 0, this) : nullptr;
    case 1008: return m_app ? new KelvoHistBookDlg(m_app, 1, this) : nullptr;
    case 1009: return new KelvoAboutDlg(false, this);
    default: return KelvoMainWindow::createDialog(type, data);
    }
}

void KelvoNativeMainWindow::keyPressEvent(QKeyEvent *e)
{
    // The browser keys (and their usual Alt+arrow shortcuts) walk the trail of visited pages.
    const bool back = e->key() == Qt::Key_Back || e->matches(QKeySequence::Back);
    const bool forward = e->key() == Qt::Key_Forward || e->matches(QKeySequence::Forward);
    if (back || forward) {
        if (m_app && isDocumentVisible()) {
            const int mode = App_mode(m_app);
            if (back && (mode == APP_MODE_BOOKMARKS || mode == APP_MODE_HISTORY))
                App_showList(m_app, APP_MODE_DOCUMENT); /* back from a list to the page */
            else if (back)
                App_goBack(m_app);
            else
                App_goForward(m_app);
        }
        // These keys end here even when no document shows, so the base class never sees them.
        return;
    }
    KelvoMainWindow::keyPressEvent(e);
}
