/*
 * Shows a canvas in a scroll area by registering the viewport with the canvas and painting the
 * exposed part through drawArea. The scroll bar values hold the offset; painting, pointer
 * translation and centering derive from them. Their ranges depend on both canvas and viewport
 * size, so updateContentsSize has to run after either changes.
 */
#include "qcanvasview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

QCanvasView::QCanvasView(QCanvas *canvas, QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QAbstractScrollArea(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    if (flags)
        setWindowFlags(flags);
    setFrameStyle(QFrame::NoFrame);
    // Qt no longer erases the background with this set, so paintEvent must fill the exposed area
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setCanvas(canvas);
}

QCanvasView::~QCanvasView()
{
    if (m_canvas)
        m_canvas->m_views.removeAll(viewport());
}

void QCanvasView::setCanvas(QCanvas *canvas)
{
    // The old canvas must drop this viewport before m_canvas changes, or it would go on holding
    // it. A canvas already deleted reads as null through the QPointer.
    if (m_canvas)
        m_canvas->m_views.removeAll(viewport());
    m_canvas = canvas;
    if (m_canvas)
        m_canvas->m_views.append(viewport());
    updateContentsSize();
    viewport()->update();
}

int QCanvasView::contentsX() const { return horizontalScrollBar()->value(); }
int QCanvasView::contentsY() const { return verticalScrollBar()->value(); }

void QCanvasView::setContentsPos(int x, int y)
{
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

void QCanvasView::center(int x, int y, float, float)
{
    // Margins of 1.0, the only ones used, put the point in the middle.
    setContentsPos(x - visibleWidth() / 2, y - visibleHeight() / 2);
}

void QCanvasView::updateContentsSize()
{
    const int w = contentsWidth(), h = contentsHeight();
    // A canvas 300 wide in a viewport 200 wide gives 0 to 100; one that fits gives 0 to 0, which
    // pins the offset at 0.
    horizontalScrollBar()->setRange(0, qMax(0, w - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, qMax(0, h - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void QCanvasView::paintEvent(QPaintEvent *e)
{
    QPainter p(viewport());
    const QRect area = e->rect();
    p.fillRect(area, palette().color(QPalette::Window));
    if (!m_canvas)
        return;
    p.translate(-contentsX(), -contentsY());
    // With the view scrolled to x = 50, viewport x = 10 becomes contents x = 60. Parts beyond the
    // canvas keep the background fill.
    const QRect contents =
        area.translated(contentsX(), contentsY()).intersected(QRect(0, 0, contentsWidth(), contentsHeight()));
    if (!contents.isEmpty())
        m_canvas->drawArea(contents, &p);
}

void QCanvasView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateContentsSize();
}

void QCanvasView::scrollContentsBy(int, int) { viewport()->update(); }

QMouseEvent QCanvasView::contentsEvent(QMouseEvent *e) const
{
    const QPoint c = viewportToContents(e->pos());
    return QMouseEvent(e->type(), c, e->windowPos(), e->screenPos(), e->button(), e->buttons(), e->modifiers());
}

void QCanvasView::mousePressEvent(QMouseEvent *e)
{
    QMouseEvent c = contentsEvent(e);
    contentsMousePressEvent(&c);
}

void QCanvasView::mouseMoveEvent(QMouseEvent *e)
{
    QMouseEvent c = contentsEvent(e);
    contentsMouseMoveEvent(&c);
}

void QCanvasView::mouseReleaseEvent(QMouseEvent *e)
{
    QMouseEvent c = contentsEvent(e);
    contentsMouseReleaseEvent(&c);
}
