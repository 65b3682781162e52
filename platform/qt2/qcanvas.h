// The Qt 2 canvas as applications written for it call it: a canvas of a fixed size holding
// items, rectangles and texts that draw themselves with a QPainter. Only what the editor's
// items use is here; the canvas paints its visible items in the order they were added when
// asked to draw an area.
#ifndef PLATFORM_QT2_QCANVAS_H
#define PLATFORM_QT2_QCANVAS_H

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPen>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;
class QCanvas;

class QCanvasItem {
public:
    explicit QCanvasItem(QCanvas *canvas);
    virtual ~QCanvasItem();

    double x() const { return m_x; }
    double y() const { return m_y; }
    double z() const { return m_z; }
    void move(double x, double y);
    void moveBy(double dx, double dy) { move(m_x + dx, m_y + dy); }
    void setZ(double z) { m_z = z; }
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    virtual void setVisible(bool yes);
    bool isVisible() const { return m_visible; }
    QCanvas *canvas() const { return m_canvas; }
    virtual int rtti() const { return 0; }
    virtual QRect boundingRect() const = 0;
    virtual void draw(QPainter &painter) = 0;

protected:
    void changed();

private:
    friend class QCanvas;
    QCanvas *m_canvas;
    double m_x = 0, m_y = 0, m_z = 0;
    bool m_visible = false;
};

class QCanvasPolygonalItem : public QCanvasItem {
public:
    explicit QCanvasPolygonalItem(QCanvas *canvas) : QCanvasItem(canvas) {}
    void setPen(const QPen &pen) { m_pen = pen; changed(); }
    void setBrush(const QBrush &brush) { m_brush = brush; changed(); }
    QPen pen() const { return m_pen; }
    QBrush brush() const { return m_brush; }
    void draw(QPainter &painter) override;

protected:
    virtual void drawShape(QPainter &painter) = 0;

private:
    QPen m_pen;
    QBrush m_brush;
};

class QCanvasRectangle : public QCanvasPolygonalItem {
public:
    explicit QCanvasRectangle(QCanvas *canvas) : QCanvasPolygonalItem(canvas) {}
    QCanvasRectangle(const QRect &r, QCanvas *canvas);
    QCanvasRectangle(int x, int y, int width, int height, QCanvas *canvas);
    int width() const { return m_w; }
    int height() const { return m_h; }
    void setSize(int width, int height);
    QSize size() const { return QSize(m_w, m_h); }
    QRect rect() const { return QRect(int(x()), int(y()), m_w, m_h); }
    int rtti() const override { return 5; }
    QRect boundingRect() const override { return rect(); }

protected:
    void drawShape(QPainter &painter) override;

private:
    int m_w = 32, m_h = 32;
};

class QCanvasText : public QCanvasItem {
public:
    explicit QCanvasText(QCanvas *canvas) : QCanvasItem(canvas) {}
    QCanvasText(const QString &text, QCanvas *canvas) : QCanvasItem(canvas), m_text(text) {}
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; changed(); }
    QFont font() const { return m_font; }
    void setFont(const QFont &font) { m_font = font; changed(); }
    QColor color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; changed(); }
    int textFlags() const { return m_flags; }
    void setTextFlags(int flags) { m_flags = flags; changed(); }
    int rtti() const override { return 3; }
    QRect boundingRect() const override;
    void draw(QPainter &painter) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color = Qt::black;
    int m_flags = 0;
};

class QCanvasLine : public QCanvasPolygonalItem {
public:
    explicit QCanvasLine(QCanvas *canvas) : QCanvasPolygonalItem(canvas) {}
    // The end points are relative to the item's position, as in Qt 2.
    void setPoints(int x1, int y1, int x2, int y2);
    QPoint startPoint() const { return m_a; }
    QPoint endPoint() const { return m_b; }
    int rtti() const override { return 7; }
    QRect boundingRect() const override;

protected:
    void drawShape(QPainter &painter) override;

private:
    QPoint m_a, m_b;
};

// Plain QObject (no meta-object of its own): views register with the canvas and are repainted by
// update().
class QCanvas : public QObject {
public:
    QCanvas(int width, int height, QObject *parent = nullptr);
    ~QCanvas() override;
    int width() const { return m_w; }
    int height() const { return m_h; }
    QSize size() const { return QSize(m_w, m_h); }
    void resize(int width, int height);
    void setBackgroundColor(const QColor &c) { m_background = c; setAllChanged(); }
    QColor backgroundColor() const { return m_background; }
    const QList<QCanvasItem *> &allItems() const { return m_items; }
    void setAllChanged() { m_changed = true; }
    bool hasChanged() const { return m_changed; }
    // Draws the background and the visible items that meet the area, lowest z first.
    void drawArea(const QRect &area, QPainter *painter);
    // The visible items whose bounding rectangle holds the point, topmost first.
    QList<QCanvasItem *> collisions(const QPoint &p) const;
    // Marks the items' changes as shown and repaints the views when anything changed.
    void update();

protected:
    // What lies under every item; the background colour unless a subclass draws more.
    virtual void drawBackground(QPainter &painter, const QRect &area);

private:
    friend class QCanvasItem;
    friend class QCanvasView;
    QList<QWidget *> m_views;
    int m_w, m_h;
    QColor m_background = Qt::white;
    QList<QCanvasItem *> m_items;
    bool m_changed = false;
};

#endif
