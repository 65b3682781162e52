/*
 * Keeps the program's views on one stack and shows the widget of the top one. Pushing hides the
 * widget below; removing takes the view off at once but deletes it from the event loop, then shows
 * the new top. A view whose data changed is marked, and the reload is queued when the view is on
 * top or when it is shown there again. The free functions at the end forward to the single
 * manager.
 */
#include "msgctrview.h"

#include "zglobal.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

MSGCTR_UI_View::~MSGCTR_UI_View()
{
    // isValidByChk compares against this value, so clearing it makes the check fail from here on.
    m_magic = 0;
    // Covers a view deleted directly; remove and clear have already taken theirs off the stack.
    if (MSGCTR_UI_ViewMngr::obj()->stack().contains(this))
        MSGCTR_UI_ViewStack().removeAll(this);
}

void MSGCTR_UI_View::slotofviewSuicide() { MSGCTR_UI_ViewMngr::obj()->remove(this); }

MSGCTR_UI_ViewMngr *MSGCTR_UI_ViewMngr::obj()
{
    // Created on first use and never destroyed, so a view destructor that runs late can still
    // reach it.
    static MSGCTR_UI_ViewMngr *mngr = new MSGCTR_UI_ViewMngr;
    return mngr;
}

MSGCTR_UI_ViewMngr *MSGCTR_UI_ViewMngrFn_GetViewMngrObj() { return MSGCTR_UI_ViewMngr::obj(); }

// Hands out the manager's own list for changing; edits made through it skip the hiding, showing
// and signal of push and remove.
QList<MSGCTR_UI_View *> &MSGCTR_UI_ViewStack() { return const_cast<QList<MSGCTR_UI_View *> &>(MSGCTR_UI_ViewMngr::obj()->stack()); }

void MSGCTR_UI_ViewMngr::enableShow(bool on)
{
    m_show = on;
    if (on)
        showTop();
}

void MSGCTR_UI_ViewMngr::raiseAppWindows()
{
    if (MSGCTR_UI_View *v = top()) {
        if (QWidget *w = v->getMyWidget()) {
            w->raise();
            w->activateWindow();
        }
    }
}

QString MSGCTR_UI_View::dumpObj() const
{
    return QStringLiteral("%1 reload=%2 onStack=%3")
        .arg(QString::fromLatin1(metaObject()->className()))
        .arg(m_needReload ? 1 : 0)
        .arg(m_poppedOut ? 0 : 1);
}

void MSGCTR_UI_View::setFlagNeedReloadData()
{
    // The mark is set before the hook and the reload, because synchronousReloadData does nothing
    // for an unmarked view. A covered view just keeps the mark until showTop finds it.
    m_needReload = true;
    rightAfterSetFlagNeedReloadData();
    if (MSGCTR_UI_ViewMngr::obj()->top() == this)
        deferredReloadData();
}

void MSGCTR_UI_View::clearMyFlagNeedReloadData()
{
    if (!m_needReload)
        return;
    m_needReload = false;
    rightAfterClearMyFlagNeedReloadData();
}

void MSGCTR_UI_View::deferredReloadData()
{
    if (m_reloadQueued)
        return;
    // Set until the queued call runs, so three requests in one turn give one reload.
    m_reloadQueued = true;
    QPointer<MSGCTR_UI_View> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_reloadQueued = false;
        // The view may have left the stack since the request and be waiting for deletion; it is
        // not reloaded then.
        if (self->isStillAvailable())
            self->synchronousReloadData();
    });
}

void MSGCTR_UI_View::synchronousReloadData()
{
    if (!m_needReload)
        return;
    // The mark is still set during the reload; the cleared hook runs once the data is in place.
    simplyReloadMyData();
    clearMyFlagNeedReloadData();
}

void MSGCTR_UI_ViewMngr::showTop()
{
    MSGCTR_UI_View *v = top();
    if (!v || !m_show)
        return;
    QWidget *w = v->getMyWidget();
    if (!w)
        return;
    // Only a top-level widget is stretched to the screen; one with a parent keeps its geometry.
    if (!w->parentWidget()) {
        w->setGeometry(ZGlobal::getScreenR());
        w->setFixedSize(ZGlobal::getScreenR().size());
    }
    w->show();
    w->raise();
    w->activateWindow();
    // A view marked while it was covered reloads now that it shows again.
    if (v->isFlagNeedReloadData())
        v->deferredReloadData();
}

void MSGCTR_UI_ViewMngr::push(MSGCTR_UI_View *view)
{
    if (!view || m_stack.contains(view))
        return;
    // Done before the append, while top() is still the old view. The covered widget is hidden even
    // when showing is disabled.
    if (MSGCTR_UI_View *below = top()) {
        if (QWidget *w = below->getMyWidget())
            w->hide();
    }
    m_stack.append(view);
    showTop();
}

void MSGCTR_UI_ViewMngr::remove(MSGCTR_UI_View *view)
{
    if (!view || !m_stack.contains(view))
        return;
    // Taken before the removal. A view that leaves from under its replacement was not the top, so
    // nothing is shown again.
    const bool wasTop = top() == view;
    m_stack.removeAll(view);
    view->m_poppedOut = true;
    view->onPoppedOutFromViewStack();
    // The call may come from a slot of the view's own widget: hide now, delete after it returns.
    QPointer<MSGCTR_UI_View> gone(view);
    if (QWidget *w = view->getMyWidget())
        w->hide();
    QTimer::singleShot(0, [gone] {
        if (gone) {
            gone->deleteMyWidget();
            delete gone.data();
        }
    });
    if (wasTop)
        showTop();
    if (m_stack.isEmpty())
        emit stackEmptied();
}

void MSGCTR_UI_ViewMngr::clear()
{
    while (!m_stack.isEmpty()) {
        // Taken off before deletion, from the top down. Unlike remove, this deletes at once, calls
        // no popped-out hook and emits no signal.
        MSGCTR_UI_View *v = m_stack.takeLast();
        v->deleteMyWidget();
        delete v;
    }
}

void MSGCTR_UI_ViewMngrFn_GoToView(MSGCTR_UI_View *view, QWidget *) { MSGCTR_UI_ViewMngr::obj()->push(view); }

void MSGCTR_UI_ViewMngrFn_GoToPreviousView(QWidget *current)
{
    MSGCTR_UI_ViewMngr *m = MSGCTR_UI_ViewMngr::obj();
    MSGCTR_UI_View *view = m->top();
    // A widget that belongs to no view leaves the top view selected; with an empty stack that is
    // null, which remove ignores.
    if (current) {
        for (MSGCTR_UI_View *v : m->stack()) {
            if (v->getMyWidget() == current)
                view = v;
        }
    }
    m->remove(view);
}

void MSGCTR_UI_ViewMngrFn_BackView() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr); }

MSGCTR_UI_ViewForFreeWidget *MSGCTR_UI_ViewForFreeWidget::createInstance(QWidget *widget, MSGCTR_UI_View *parent,
                                                                         DeleteCallback cb)
{
    return new MSGCTR_UI_ViewForFreeWidget(widget, parent, cb);
}

void MSGCTR_UI_ViewForFreeWidget::deleteMyWidget()
{
    // With a callback, the widget's disposal is left to it. The pointer is then cleared, so
    // getMyWidget returns null, which the manager checks for.
    if (m_cb)
        m_cb(m_widget);
    else
        delete m_widget;
    m_widget = nullptr;
}
