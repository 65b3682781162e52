// The Qt 2 canvas view: a scroll view whose contents are a QCanvas. Contents coordinates are the
// canvas's; the pointer reaches subclasses through the contentsMouse* handlers in contents
// coordinates, as Qt 2's QScrollView delivered it.
#ifndef PLATFORM_QT2_QCANVASVIEW_H
#define PLATFORM_QT2_QCANVASVIEW_H

#include <QAbstractScrollArea>
#include <QPointer>

#include "qcanvas.h"

class QCanvasView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit QCanvasView(QCanvas *canvas, QWidget *parent = nullptr, const char *name = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~QCanvasView() override;

    QCanvas *canvas() const { return m_canvas; }
    void setCanvas(QCanvas *canvas);

    int contentsX() const;
    int contentsY() const;
    int contentsWidth() const { return m_canvas ? m_canvas->width() : 0; }
    int contentsHeight() const { return m_canvas ? m_canvas->height() : 0; }
    int visibleWidth() const { return viewport()->width(); }
    int visibleHeight() const { return viewport()->height(); }
    QPoint viewportToContents(const QPoint &p) const { return p + QPoint(contentsX(), contentsY()); }
    QPoint contentsToViewport(const QPoint &p) const { return p - QPoint(contentsX(), contentsY()); }
    void setContentsPos(int x, int y);
    // Scrolls so that (x, y) lies in the middle of the view, as far as the contents allow.
    void center(int x, int y, float xmargin = 0.5f, float ymargin = 0.5f);
    // Takes the canvas's new size into the scroll bars' ranges.
    void updateContentsSize();

protected:
    virtual void contentsMousePressEvent(QMouseEvent *) {}
    virtual void contentsMouseMoveEvent(QMouseEvent *) {}
    virtual void contentsMouseReleaseEvent(QMouseEvent *) {}

    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QMouseEvent contentsEvent(QMouseEvent *e) const;

    QPointer<QCanvas> m_canvas;
};

#endif
