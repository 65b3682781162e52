/*
 * Keeps one display image in process memory, shared by painters and readers under a single mutex.
 * A painter holds that mutex from construction to destruction, then asks the widget's window to
 * repaint what was marked as changed. displayImage and clearDisplay take the same mutex, which is
 * not recursive, so a thread must not call them, or build a second painter, while it has a painter
 * alive.
 */
#include "qdirectpainter.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QWidget>

namespace {
const int kWidth = 240;
const int kHeight = 320;
const int kBytes = 3;

// One display per process, as on the phone. Painters run on the GUI thread only; the lock keeps a
// paint from reading a half-written copy when a test drives the display from elsewhere.
QMutex &displayLock()
{
    static QMutex m;
    return m;
}

std::vector<uchar> &displayMemory()
{
    static std::vector<uchar> mem = [] {
        std::vector<uchar> m(size_t(kWidth) * kHeight * kBytes, 0);
        for (size_t i = 2; i < m.size(); i += kBytes)
            m[i] = 0xfc; /* black, with the unused top bits set as the panel keeps them */
        return m;
    }();
    return mem;
}

inline QRgb toRgb(const uchar *p)
{
    const uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    // Six bits widen to eight by repeating the top two at the bottom, so 63 becomes 255 and 32
    // becomes 130.
    const uint32_t b6 = w & 0x3f, g6 = (w >> 6) & 0x3f, r6 = (w >> 12) & 0x3f;
    return qRgb(int(r6 << 2 | r6 >> 4), int(g6 << 2 | g6 >> 4), int(b6 << 2 | b6 >> 4));
}
} // namespace

QDirectPainter::QDirectPainter(QWidget *widget) : m_widget(widget)
{
    displayLock().lock();
    // Offsets are taken within the window, so the window's top-left corner is the display's
    // origin.
    if (widget)
        m_offset = widget->window() == widget ? QPoint(0, 0) : widget->mapTo(widget->window(), QPoint(0, 0));
    setClipRegion(widget ? QRegion(widget->rect()) : QRegion(0, 0, kWidth, kHeight));
}

static bool g_repaintOnChange = true;

void QDirectPainter::setRepaintOnChange(bool on) { g_repaintOnChange = on; }

QDirectPainter::~QDirectPainter()
{
    // Unlocked before the repaint is requested, since painting takes the lock again through
    // displayImage.
    displayLock().unlock();
    if (g_repaintOnChange && m_widget && !m_changed.isEmpty()) {
        QWidget *top = m_widget->window();
        // The rectangles are in display coordinates, which match the top window's own.
        for (const QRect &r : m_changed)
            top->update(r);
    }
}

void QDirectPainter::setClipRegion(const QRegion &region)
{
    m_rects.clear();
    // A widget 100 wide at x = 200 keeps only its first 40 columns, as the display ends at 240.
    const QRegion display = (region.translated(m_offset)) & QRegion(0, 0, kWidth, kHeight);
    for (const QRect &r : display)
        m_rects.push_back(r);
}

uchar *QDirectPainter::frameBuffer() { return displayMemory().data(); }
int QDirectPainter::lineStep() const { return kWidth * kBytes; }
int QDirectPainter::width() const { return kWidth; }
int QDirectPainter::height() const { return kHeight; }
QSize QDirectPainter::displaySize() { return QSize(kWidth, kHeight); }

void QDirectPainter::setAreaChanged(const QRect &displayRect)
{
    m_changed += displayRect & QRect(0, 0, kWidth, kHeight);
}

QImage QDirectPainter::displayImage(const QRect &displayRect)
{
    const QRect r = (displayRect.isNull() ? QRect(0, 0, kWidth, kHeight) : displayRect) & QRect(0, 0, kWidth, kHeight);
    QImage img(r.size().isEmpty() ? QSize(1, 1) : r.size(), QImage::Format_RGB32);
    if (r.isEmpty())
        return img;
    QMutexLocker hold(&displayLock());
    const std::vector<uchar> &mem = displayMemory();
    for (int y = 0; y < r.height(); y++) {
        // Pixel (10, 2) starts at byte (2 * 240 + 10) * 3 = 1470.
        const uchar *src = mem.data() + (size_t(r.y() + y) * kWidth + r.x()) * kBytes;
        QRgb *dst = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < r.width(); x++, src += kBytes)
            dst[x] = toRgb(src);
    }
    return img;
}

void QDirectPainter::paintDisplay(QWidget *w, QPainter &painter)
{
    const QPoint at = w->window() == w ? QPoint(0, 0) : w->mapTo(w->window(), QPoint(0, 0));
    painter.drawImage(QPoint(0, 0), displayImage(QRect(at, w->size())));
}

void QDirectPainter::clearDisplay()
{
    QMutexLocker hold(&displayLock());
    std::vector<uchar> &m = displayMemory();
    // The third byte of a pixel keeps its top six bits set, so black here matches the initial
    // contents.
    for (size_t i = 0; i < m.size(); i++)
        m[i] = (i % kBytes == 2) ? 0xfc : 0;
}
