/*
 * Builds the full-screen dialog frame and turns its keys and events into one result, the done
 * signal. Showing the dialog makes a new soft-key bar through the virtual setCSTWidget, where a
 * derived dialog can change the keys. The middle and right keys, Escape and the posted accept
 * event lead to accept or reject, which emit done and then close; exec waits for that signal in
 * its own loop. The scroll view keeps its pane fitted to the viewport and to the pane's layout.
 */
#include "kelvobasedialog.h"
#include "shell_services.h"

#include "qpopupmenu.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QEventLoop>
#include <QLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>

FixedCSTWidget::FixedCSTWidget(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FixedCSTWidget"));
    // The keys are placed by hand without a layout, so the bar has to state its height itself.
    setFixedHeight(ZGlobal::CstHeight);
}

FixedScrollView::FixedScrollView(QWidget *parent, const char *name) : ZScrollView(parent, name)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void FixedScrollView::setContentsPos(int, int y) { ZScrollView::setContentsPos(0, y); }

// Made on first use. The event filter lets fitPane follow later changes in the pane's layout.
QWidget *FixedScrollView::pane()
{
    if (!m_pane) {
        m_pane = new QWidget;
        m_pane->setObjectName(QStringLiteral("dialogPane"));
        addChild(m_pane, 0, 0);
        m_pane->installEventFilter(this);
        fitPane();
    }
    return m_pane;
}

// A viewport of 240 by 200 and a layout that needs a height of 260 give a pane of 240 by 260,
// which scrolls by 60; a layout that needs 90 gives 240 by 200 and nothing to scroll.
void FixedScrollView::fitPane()
{
    if (!m_pane)
        return;
    const QSize view = viewport()->size();
    const int h = qMax(view.height(), m_pane->layout() ? m_pane->layout()->minimumSize().height() : 0);
    m_pane->resize(view.width(), h);
    resizeContents(view.width(), h);
}

bool FixedScrollView::eventFilter(QObject *o, QEvent *e)
{
    // Qt sends LayoutRequest when the layout's needs change, as when a control is added or hidden.
    // The event still goes on, so the layout does its own work.
    if (o == m_pane && e->type() == QEvent::LayoutRequest)
        fitPane();
    return ZScrollView::eventFilter(o, e);
}

void FixedScrollView::resizeEvent(QResizeEvent *e)
{
    ZScrollView::resizeEvent(e);
    fitPane();
}

KelvoBaseDialog::KelvoBaseDialog(bool showInputWidget, bool hasMenu, QWidget *parent)
    : ZMainWidget(true, parent, nullptr, Qt::Window), m_contentRect(ZGlobal::getScreenR()),
      m_showInputWidget(showInputWidget), m_hasMenu(hasMenu)
{
    setWindowModality(Qt::ApplicationModal);
    // The whole screen below the status bar.
    const QRect screen = ZGlobal::getScreenR();
    const int bar = ZGlobal::getGnbR().height();
    // The qualified call is needed, because the dialog's own setGeometry does nothing.
    QWidget::setGeometry(QRect(screen.x(), screen.y() + bar, screen.width(), screen.height() - bar));
    // Creates m_title, whose height is needed below. Inside this constructor the call stays in
    // this class, even when a derived dialog overrides it.
    setCaption(Shell_coreText(0));
    m_scroll = new FixedScrollView(this);
    setContentWidget(m_scroll);
    const int title = m_title->sizeHint().height();
    // In the dialog's own coordinates: a 240 by 320 screen with a status bar of 20, soft keys of
    // 30 and a title of 18 leaves a height of 252 from y 18.
    m_contentRect = QRect(0, title, screen.width(), screen.height() - bar - ZGlobal::getCstR().height() - title);
}

void KelvoBaseDialog::setCaption(const QString &text)
{
    setWindowTitle(text);
    if (m_title) {
        m_title->setText(text);
        m_title->raise();
        return;
    }
    m_title = new QLabel(text, this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    QFont bold = QApplication::font();
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, p.color(QPalette::Active, QPalette::Button));
    p.setColor(QPalette::WindowText, p.color(QPalette::Active, QPalette::ButtonText));
    m_title->setPalette(p);
    m_title->setAutoFillBackground(true);
    m_title->setAlignment(Qt::AlignCenter);
    // A caption that looks like markup is shown as it is written.
    m_title->setTextFormat(Qt::PlainText);
    setTitleBarWidget(m_title);
}

void KelvoBaseDialog::setCSTWidget(QWidget *w)
{
    // The frame deletes the bar it replaces; any other widget given goes here.
    if (w && w != getCSTWidget())
        delete w;
    // The frame deletes the old bar at once, but one of its keys may be running its click
    // handler (a dialog shown again from it): the keys go once control is back in the event loop.
    if (QWidget *old = getCSTWidget()) {
        auto *keep = new QWidget(this);
        keep->hide();
        // Moving the keys to a hidden holder takes them out of the old bar before it is deleted;
        // deleteLater then removes the holder and the keys together.
        for (ZPushButton *k : old->findChildren<ZPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
            k->hide();
            k->setParent(keep);
        }
        keep->deleteLater();
    }
    auto *bar = new FixedCSTWidget(this);
    // The key pointers change here, so a key fetched before this call must not be kept.
    m_middle = new ZPushButton(QString(), bar, ZPushButton::CstMiddle);
    m_middle->setText(Shell_dialogText(kTextOk));
    m_right = new ZPushButton(QStringLiteral("CST_Exit"), bar, ZPushButton::CstRight);
    m_left = new ZPushButton(m_hasMenu ? QStringLiteral("CST_Menu") : QString(), bar, ZPushButton::CstLeft);
    m_left->setEnabled(m_hasMenu);
    const QRect keys[] = {ZGlobal::getCst3_1R(), ZGlobal::getCst3_2R(), ZGlobal::getCst3_3R()};
    ZPushButton *buttons[] = {m_left, m_middle, m_right};
    for (int i = 0; i < 3; i++) {
        // The rectangles are in screen coordinates but the bar is the parent, so the top is taken
        // off: y 290 becomes 0 and x stays.
        buttons[i]->setGeometry(keys[i].translated(0, -keys[i].top()));
        buttons[i]->setAutoDefault(false);
        buttons[i]->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_right, SIGNAL(clicked()), this, SLOT(reject()));
    connect(m_middle, SIGNAL(clicked()), this, SLOT(accept()));
    connect(m_left, SIGNAL(clicked()), this, SLOT(popupMenuSlot()));
    ZMainWidget::setCSTWidget(bar);
}

void KelvoBaseDialog::accept()
{
    // Sent before closing, so listeners still find the dialog, even one that is deleted on close.
    emit done(true);
    close();
}

void KelvoBaseDialog::reject()
{
    emit done(false);
    close();
}

bool KelvoBaseDialog::exec()
{
    bool result = false;
    QEventLoop loop;
    // The loop is the connection's context, so the connection ends with this call and the captured
    // locals are not touched afterwards.
    connect(this, &KelvoBaseDialog::done, &loop, [&](bool accepted) {
        result = accepted;
        loop.quit();
    });
    show();
    loop.exec();
    return result;
}

void KelvoBaseDialog::editEnterHandler()
{
    hideInputWidget();
    // The event comes back through event(), which accepts after the line edit's own handler has
    // returned.
    QApplication::postEvent(this, new QEvent(QEvent::Type(EventAccept)));
}

void KelvoBaseDialog::popupMenuSlot()
{
    if (m_menu)
        m_menu->exec(ZGlobal::getPopupMenuTopLeft(m_left, m_menu), 0);
}

void KelvoBaseDialog::handleKBMenu(int id)
{
    hideInputWidget();
    if (id != KbMenuClose)
        showInputWidget();
}

// The phone's input widget (its on-screen keyboard) has no stand-in: only whether it would show.
void KelvoBaseDialog::showInputWidget() { m_inputShown = true; }
void KelvoBaseDialog::hideInputWidget() { m_inputShown = false; }

bool KelvoBaseDialog::event(QEvent *e)
{
    if (e->type() == QEvent::Show) {
        // Done before the base class handles the event, so a derived showEvent finds the new keys
        // in place.
        setCSTWidget(nullptr);
        setFocus();
        if (m_showInputWidget)
            showInputWidget();
    } else if (e->type() == QEvent::Type(EventAccept)) {
        accept();
        return true;
    }
    return ZMainWidget::event(e);
}

void KelvoBaseDialog::keyPressEvent(QKeyEvent *e)
{
    // Escape leaves as the right soft key does.
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    ZMainWidget::keyPressEvent(e);
}
