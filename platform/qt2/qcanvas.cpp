#include "qcanvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>

QCanvasItem::QCanvasItem(QCanvas *canvas) : m_canvas(canvas)
{
    if (m_canvas)
        m_canvas->m_items.append(this);
}

QCanvasItem::~QCanvasItem()
{
    if (m_canvas) {
        m_canvas->m_items.removeAll(this);
        m_canvas->setAllChanged();
    }
}

void QCanvasItem::move(double x, double y)
{
    m_x = x;
    m_y = y;
    changed();
}

void QCanvasItem::setVisible(bool yes)
{
    m_visible = yes;
    changed();
}

void QCanvasItem::changed()
{
    if (m_canvas)
        m_canvas->setAllChanged();
}

void QCanvasPolygonalItem::draw(QPainter &painter)
{
    painter.setPen(m_pen);
    painter.setBrush(m_brush);
    drawShape(painter);
}

QCanvasRectangle::QCanvasRectangle(const QRect &r, QCanvas *canvas) : QCanvasPolygonalItem(canvas)
{
    move(r.x(), r.y());
    setSize(r.width(), r.height());
}

QCanvasRectangle::QCanvasRectangle(int x, int y, int width, int height, QCanvas *canvas)
    : QCanvasPolygonalItem(canvas)
{
    move(x, y);
    setSize(width, height);
}

void QCanvasRectangle::setSize(int width, int height)
{
    m_w = width;
    m_h = height;
    changed();
}

void QCanvasRectangle::drawShape(QPainter &painter)
{
    // the Qt 2 rectangle covers width x height pixels, its outline inside them
    QPen p = painter.pen();
    if (p.style() == Qt::NoPen) {
        painter.fillRect(QRect(int(x()), int(y()), m_w, m_h), painter.brush());
        return;
    }
    painter.drawRect(QRect(int(x()), int(y()), m_w - 1, m_h - 1));
}

QRect QCanvasText::boundingRect() const
{
    QFontMetrics fm(m_font);
    QRect r = fm.boundingRect(QRect(0, 0, 100000, 100000), m_flags | Qt::AlignLeft | Qt::AlignTop, m_text);
    return QRect(int(x()), int(y()), r.width(), r.height());
}

void QCanvasText::draw(QPainter &painter)
{
    painter.setPen(m_color);
    painter.setFont(m_font);
    QRect r = boundingRect();
    painter.drawText(r, m_flags | Qt::AlignLeft | Qt::AlignTop, m_text);
}

QCanvas::QCanvas(int width, int height, QObject *parent) : QObject(parent), m_w(width), m_h(height) {}

QCanvas::~QCanvas()
{
    // items outliving their canvas must not reach back into it
    for (QCanvasItem *item : m_items)
        item->m_canvas = nullptr;
}

void QCanvas::resize(int width, int height)
{
    m_w = width;
    m_h = height;
    setAllChanged();
}

void QCanvas::drawArea(const QRect &area, QPainter *painter)
{
    painter->save();
    painter->setClipRect(area);
    drawBackground(*painter, area);
    QList<QCanvasItem *> items = m_items;
    std::stable_sort(items.begin(), items.end(), [](QCanvasItem *a, QCanvasItem *b) { return a->z() < b->z(); });
    for (QCanvasItem *item : items)
        if (item->isVisible() && item->boundingRect().intersects(area)) {
            painter->save();
            item->draw(*painter);
            painter->restore();
        }
    painter->restore();
}

void QCanvas::drawBackground(QPainter &painter, const QRect &area) { painter.fillRect(area, m_background); }

QList<QCanvasItem *> QCanvas::collisions(const QPoint &p) const
{
    QList<QCanvasItem *> items = m_items;
    // later items of the same height lie on top
    std::reverse(items.begin(), items.end());
    std::stable_sort(items.begin(), items.end(), [](QCanvasItem *a, QCanvasItem *b) { return a->z() > b->z(); });
    QList<QCanvasItem *> hits;
    for (QCanvasItem *item : items)
        if (item->isVisible() && item->boundingRect().contains(p))
            hits.append(item);
    return hits;
}

void QCanvas::update()
{
    if (m_changed)
        for (QWidget *view : m_views)
            view->update();
    m_changed = false;
}

void QCanvasLine::setPoints(int x1, int y1, int x2, int y2)
{
    m_a = QPoint(x1, y1);
    m_b = QPoint(x2, y2);
    changed();
}

QRect QCanvasLine::boundingRect() const
{
    const QPoint o{int(x()), int(y())};
    return QRect(m_a + o, m_b + o).normalized().adjusted(-1, -1, 1, 1);
}

void QCanvasLine::drawShape(QPainter &painter)
{
    const QPoint o{int(x()), int(y())};
    painter.drawLine(m_a + o, m_b + o);
}
