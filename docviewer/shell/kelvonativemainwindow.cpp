#include "kelvonativemainwindow.h"
#include "screenoutput.h"
#include "shell_services.h"

#include "app.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>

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
    m_menu = new QMenu(this);
    QMenu *sub = m_menu->addMenu(Shell_dialogText(1070));
    struct Item {
        int text, event;
    } items[] = {{1083, 1020}, {1084, 1021}, {1085, 1022}, {1087, 1024}, {1088, 1025}};
    for (const Item &it : items) {
        QAction *a = sub->addAction(Shell_dialogText(it.text));
        const int ev = it.event;
        connect(a, &QAction::triggered, this, [this, a, ev] { postCustomEvent(a->data().toInt() ? a->data().toInt() : ev, nullptr, false); });
        a->setData(ev);
        if (it.event == 1020) {
            a->setCheckable(true);
            m_toggleItem = a;
        }
        if (it.event == 1022)
            m_toggleTextItem = a;
    }
    m_fullButton = new ZPushButton(QString(), bar, ZPushButton::CstMiddle);
    m_fullButton->setText(Shell_dialogText(1002));
    m_menuButton = new ZPushButton(QStringLiteral("CST_Menu"), bar, ZPushButton::CstLeft);
    auto *exitButton = new ZPushButton(QStringLiteral("CST_Exit"), bar, ZPushButton::CstRight);
    exitButton->setObjectName(QStringLiteral("CST_Exit"));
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
    KelvoMainWindow::startApp(fontDirs, hostOptions);
    // The explorer view that offers itself when nothing was opened arrives with the dialogs.
    return true;
}

void KelvoNativeMainWindow::appNotify(int code, void *data)
{
    if (code == 43) {
        if (data)
            *(int *)data = m_fullScreen ? 1 : 0;
        return;
    }
    if (code == 44) {
        postCustomEvent(1029, (void *)(intptr_t)(data ? *(int *)data : 0), false);
        return;
    }
    KelvoMainWindow::appNotify(code, data);
}

void KelvoNativeMainWindow::setKeyboardVisible(bool show, bool fromMenu)
{
    (void)fromMenu;
    setFullScreen(false, false);
    m_keyboardShown = show;
}

void KelvoNativeMainWindow::setFullScreen(bool full, bool keepSoftKeys)
{
    if (!m_app || full == m_fullScreen)
        return;
    QRect r = Shell_desktopRect();
    if (!full)
        r.setHeight(r.height() - m_statusBarHeight - m_softKeyHeight);
    const int32_t request[5] = {full ? 2 : 1, 0, 0, r.width(), r.height()};
    App_setDisplay(m_app, request);
    if (m_screen)
        m_screen->setScreenRect(QRect(0, 0, r.width(), r.height()));
    m_fullScreen = full;
    KelvoMainWindow::setFullScreen(full, keepSoftKeys);
}

void KelvoNativeMainWindow::fullScreenSlot()
{
    if (isDocumentVisible())
        setFullScreen(true, false);
}

void KelvoNativeMainWindow::popupMenuSlot()
{
    if (!m_menu)
        return;
    if (m_toggleItem) {
        m_toggle = App_isFitWidth(m_app) != 0;
        m_toggleItem->setChecked(m_toggle);
    }
    setToggleItemText(App_loadsComplete(m_app) != 0);
    m_menu->exec(ZGlobal::getPopupMenuTopLeft(m_menuButton, m_menu));
}

void KelvoNativeMainWindow::setToggleItemText(bool on)
{
    if (!m_toggleTextItem)
        return;
    m_toggleTextItem->setText(Shell_dialogText(on ? 1085 : 1086));
    m_toggleTextItem->setData(on ? 1022 : 1023);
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
        setFullScreen(false, false);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return MainWindow::eventFilter(o, e);
    case QEvent::Show:
        return true;
    default:
        break;
    }
    if (e->type() == 1029) {
        struct Holder : QEvent {
            void *data;
        };
        setFullScreen(static_cast<Holder *>(e)->data != nullptr, false);
        return true;
    }
    return KelvoMainWindow::eventFilter(o, e);
}
