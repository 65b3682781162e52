#pragma once
// QDirectPainter: Qt/Embedded's direct access to the display memory. The desktop has no display
// memory of its own, so this stand-in keeps one off screen, shaped as the phone's panel: 240x320
// pixels of 3 bytes (18-bit colour: bits 0-5 blue, 6-11 green, 12-17 red, bits 18-23 set), rows
// of width x 3 bytes. A program copies into it between construction and destruction of a painter;
// the window that shows the display paints it from its paint event with paintDisplay.
#include <QImage>
#include <QRect>
#include <QRegion>
#include <vector>

class QWidget;
class QPainter;

class QDirectPainter {
public:
    explicit QDirectPainter(QWidget *widget);
    // Asks the widgets under the changed areas to repaint.
    ~QDirectPainter();
    QDirectPainter(const QDirectPainter &) = delete;
    QDirectPainter &operator=(const QDirectPainter &) = delete;

    uchar *frameBuffer();
    int lineStep() const;
    int depth() const { return 18; }
    // 0: the panel is mounted upright (the stand-in panel always is).
    int transformOrientation() const { return 0; }
    // The display's size.
    int width() const;
    int height() const;
    // The widget's top-left on the display.
    int xOffset() const { return m_offset.x(); }
    int yOffset() const { return m_offset.y(); }
    // The visible parts of the widget, in display coordinates, clipped by setClipRegion.
    int numRects() const { return int(m_rects.size()); }
    const QRect &rect(int i) const { return m_rects[size_t(i)]; }
    // The clip in widget coordinates.
    void setClipRegion(const QRegion &region);
    // Marks a display rectangle as written.
    void setAreaChanged(const QRect &displayRect);

    // The display memory as an RGB32 image (the whole display, or one rectangle of it).
    static QImage displayImage(const QRect &displayRect = QRect());
    // Paints the part of the display under widget w; called from w's paint event.
    static void paintDisplay(QWidget *w, QPainter &painter);
    // The display's size in pixels (the phone's panel).
    static QSize displaySize();
    // Blanks the display memory (all pixels black).
    static void clearDisplay();
    // Off while a window paints the display itself, so a copy made then asks for no new paint.
    static void setRepaintOnChange(bool on);

private:
    QWidget *m_widget;
    QPoint m_offset;
    std::vector<QRect> m_rects;
    QRegion m_changed;
};
