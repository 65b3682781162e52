/*
 * Places children at fixed coordinates on one content widget, which the scroll area moves behind
 * its viewport. Adding a child can only enlarge that widget, while updateContentSize and doLayout
 * refit its height to the shown children and can shrink it. Rows added with keepInView carry a
 * dynamic property and are watched by eventFilter, which scrolls to a row when it gains the focus.
 */
#include "zscrollview.h"

#include <QEvent>
#include <QScrollBar>
#include <QVariant>

ZScrollView::ZScrollView(QWidget *parent, const char *name, Qt::WindowFlags f) : QScrollArea(parent)
{
    setWindowFlags(windowFlags() | f);
    if (name)
        setObjectName(QString::fromLatin1(name));
    setFrameShape(QFrame::NoFrame);
    m_contents = new QWidget;
    setWidget(m_contents);
    setWidgetResizable(false);
}

void ZScrollView::addChild(QWidget *child, int x, int y)
{
    // setParent() hides the widget, hence the show() after the move.
    child->setParent(m_contents);
    child->move(x, y);
    child->show();
    // The union includes the present content, so nothing shrinks: a 50x20 child at (10, 90) turns
    // 100x100 into 100x110.
    const QRect need = child->geometry() | QRect(QPoint(0, 0), m_contents->size());
    if (need.size() != m_contents->size())
        m_contents->resize(need.size());
}

void ZScrollView::addChild(QWidget *child, int x, int y, bool keepInView)
{
    // A row is one already while it shows: a row that takes its height on showing (a wrapping
    // entry placed narrower than before) is asked to make room for it as such.
    child->setProperty("zKeepInView", keepInView);
    addChild(child, x, y);
    if (!keepInView)
        return;
    // The row is placed with a margin of x on either side.
    const int w = child->geometry().right() + 1 + qMax(0, x);
    // With x = 8 and a child 100 wide, right() is 107 and the row needs 116.
    if (w > m_contents->width())
        m_contents->resize(w, m_contents->height());
    child->installEventFilter(this);
}

bool ZScrollView::keepsInView(QWidget *child) const
{
    return child && child->parentWidget() == m_contents && child->property("zKeepInView").toBool();
}

bool ZScrollView::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::FocusIn) {
        auto *w = qobject_cast<QWidget *>(o);
        if (keepsInView(w))
            ensureWidgetVisible(w, 0, 0);
    }
    return QScrollArea::eventFilter(o, e);
}

void ZScrollView::removeChild(QWidget *child)
{
    if (!child || child->parentWidget() != m_contents)
        return;
    child->removeEventFilter(this);
    // An invalid QVariant removes the dynamic property altogether.
    child->setProperty("zKeepInView", QVariant());
}

QPoint ZScrollView::contentsToViewport(const QPoint &p) const { return p - QPoint(contentsX(), contentsY()); }

void ZScrollView::updateContentSize()
{
    int bottom = 0;
    // isHidden() rather than isVisible(): children count even while the view itself is not on
    // screen yet. With none shown the height becomes 0.
    for (QWidget *w : m_contents->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            bottom = qMax(bottom, w->geometry().bottom() + 1);
    m_contents->resize(m_contents->width(), bottom);
}

void ZScrollView::doLayout(QWidget *below, QSize size, QPoint, int open)
{
    if (!below || below->parentWidget() != m_contents || size.height() <= 0)
        return;
    // With below at y 40 and a height of 30, opening moves a child from 60 to 90 and closing
    // brings it back. Hidden children move as well and so keep their place among the rows; those
    // level with below stay.
    const int dy = open ? size.height() : -size.height();
    const int top = below->y();
    for (QWidget *w : m_contents->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w != below && w->y() > top)
            w->move(w->x(), w->y() + dy);
    updateContentSize();
}

void ZScrollView::moveChild(QWidget *child, int x, int y) { child->move(x, y); }
void ZScrollView::resizeContents(int w, int h) { m_contents->resize(w, h); }
int ZScrollView::contentsWidth() const { return m_contents->width(); }
int ZScrollView::contentsHeight() const { return m_contents->height(); }
int ZScrollView::contentsX() const { return horizontalScrollBar()->value(); }
int ZScrollView::contentsY() const { return verticalScrollBar()->value(); }

void ZScrollView::setContentsPos(int x, int y)
{
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

int ZScrollView::visibleWidth() const { return viewport()->width(); }
int ZScrollView::visibleHeight() const { return viewport()->height(); }
