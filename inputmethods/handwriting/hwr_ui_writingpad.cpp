/*
 * Turns mouse events into strokes for the matcher and into ink on m_canvas. Events arrive directly
 * from Qt or through eventFilter(), which maps another widget's events to pad coordinates and
 * calls the same handlers. m_background holds only the frame and divider, so eraseAll() can drop
 * the ink by copying it to the canvas again. Erasing touches only the picture: the strokes held by
 * the matcher stay.
 */
#include "hwr_ui_writingpad.h"

#include "im_hwr_interface.h"
#include "zfontsize.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
const QColor kInk = QColor(Qt::black);
// A pen that came into the pad through the event filter, across all pads.
bool g_penDown = false;
// The first three are layout bits, DIGITS is a mode bit, and LANG_THAI is a whole language id
// compared for equality.
enum { ONE_BOX = 0x01, TWO_BOXES = 0x02, RIGHT_SIDE = 0x20, DIGITS = 0x40, LANG_THAI = 15 };
}  // namespace

// The matcher pointer is read once here, so a matcher set later is not picked up by an existing
// pad.
HWR_UI_WritingPad::HWR_UI_WritingPad(QWidget *parent, const char *name)
    : QWidget(parent), m_ink(kInk), m_matcher(IM_HWR_Interface::_matcher)
{
    setObjectName(QLatin1String(name));
    QFont f = font();
    f.setPixelSize(ZGlobal_getFontSize(KELVO_FONT_SIZE_NORMAL));
    setFont(f);
    resize(sizeHint());
    m_middle = width() / 2;
    // Qt holds back the resize event of a hidden widget, so the first background is built
    // explicitly.
    setBackground();
}

// Ends in eraseAll(), so a resize or a change of layout also wipes the ink.
void HWR_UI_WritingPad::setBackground()
{
    QPixmap pm(size());
    pm.fill(Qt::white);
    QPainter p(&pm);
    if (m_layout & TWO_BOXES) {
        m_middle = width() / 2;
        p.setPen(QPen(Qt::gray, 2));
        p.drawLine(m_middle, 1, m_middle, height() - 1);
    }
    p.setPen(QPen(Qt::gray, 1));
    p.drawRect(0, 0, width() - 1, height() - 1);
    m_background = pm;
    eraseAll();
}

void HWR_UI_WritingPad::eraseAll()
{
    m_canvas = m_background.toImage().convertToFormat(QImage::Format_RGB32);
    QPainter p(&m_canvas);
    if (m_punctuation)
        drawPuncRect(&p);
    drawWaterMark(p);
    update();
}

void HWR_UI_WritingPad::resizeEvent(QResizeEvent *)
{
    setBackground();
}

// Returns the lower outer corner of the pad, on the side given by RIGHT_SIDE. It spans half the
// width in the one-box layout and a quarter otherwise. For a 146x80 pad the top is 39; two boxes
// give x 108 to 145 on the right or 0 to 36 on the left.
QRect HWR_UI_WritingPad::getPuncRect() const
{
    QRect w = getWritingRect();
    int l = w.left(), t = w.top(), r = w.right(), b = w.bottom();
    t = (t + b) / 2;
    if (m_layout & ONE_BOX) {
        if (m_layout & RIGHT_SIDE)
            l = (l + r) / 2;
        else
            r = (l + r) / 2;
    } else if (m_layout & RIGHT_SIDE) {
        l = (l + 3 * r) / 4;
    } else {
        r = (l + r) / 4;
    }
    return QRect(QPoint(l, t), QPoint(r, b));
}

void HWR_UI_WritingPad::drawPuncRect(QPainter *p)
{
    const QRect r = getPuncRect();
    p->setPen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
    p->setBrush(Qt::NoBrush);
    p->drawRect(r);
    QFont f = font();
    f.setPixelSize(16);
    p->setFont(f);
    const QString text = QStringLiteral("*#+");
    const int tw = QFontMetrics(f).horizontalAdvance(text);
    p->drawText(r.left() + (r.width() - tw) / 2, r.top() + 3 * r.height() / 4, text);
    p->setFont(font());
}

void HWR_UI_WritingPad::drawWaterMark(QPainter &p)
{
    if (!watermark || !watermarkEnabled)
        return;
    p.setPen(Qt::gray);
    QFont f = font();
    f.setPixelSize(40);
    f.setWeight(87);
    p.setFont(f);
    const QFontMetrics fm(f);
    const int halfW = width() / 2, halfH = height() / 2, fh = fm.height();
    // Centres a text box of two font heights plus 2 pixels vertically on the pad.
    const int y = halfH - (2 * fh + 2) / 2;
    if (m_layout & ONE_BOX) {
        const QString c(QChar(0x4E2D));
        const int tw = fm.horizontalAdvance(c);
        p.drawText(QRect(halfW - tw / 2, y, tw + 2, 2 * fh + 2), Qt::AlignCenter, c);
    } else {
        QString a = QStringLiteral("a"), b = QStringLiteral("b");
        // Digits take precedence over Thai, and Thai over capitals.
        if (m_mode & DIGITS) {
            a = QStringLiteral("1");
            b = QStringLiteral("2");
        } else if (m_language == LANG_THAI) {
            a = QString(QChar(0x0E01));
            b = QString(QChar(0x0E03));
        } else if (m_mode & 3) {
            a = QStringLiteral("A");
            b = QStringLiteral("B");
        }
        // The middle of each writing box: 36 and 109 for a width of 146.
        const int centres[2] = {halfW / 2, 3 * halfW / 2};
        const QString texts[2] = {a, b};
        for (int i = 0; i < 2; ++i) {
            const int tw = fm.horizontalAdvance(texts[i]);
            p.drawText(QRect(centres[i] - tw / 2, y, tw + 6, 2 * fh + 2), Qt::AlignCenter, texts[i]);
        }
    }
    p.setFont(font());
}

void HWR_UI_WritingPad::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_canvas);
}

void HWR_UI_WritingPad::clear()
{
    // Brings back the punctuation area but leaves the watermark flag alone, so a watermark already
    // dismissed does not return.
    m_punctuation = true;
    eraseAll();
}

// Rebuilds the picture only when something changed, but passes the rectangles to the matcher on
// every call. Within this class it is the only place that does so, so a new pad size reaches the
// matcher with the next call.
void HWR_UI_WritingPad::setLayoutMode(int layout, int mode)
{
    if (layout != m_layout || mode != m_mode) {
        m_layout = layout;
        m_mode = mode;
        setBackground();
    }
    m_box = WRITEPAD_LEFT;
    QRect pr = getPuncRect();
    // With the default layout on a 146x80 pad the area is 38x41, so the steps are 7 and 8 and its
    // corner moves from (108, 39) to (101, 31). Only the matcher gets the larger area; the dotted
    // frame keeps the smaller one.
    const int pw = pr.width() / 5, ph = pr.height() / 5;
    // The punctuation area takes strokes a fifth further toward the pad's inside and upward.
    if (pr.left() == 0) {
        pr.setTop(pr.top() - ph);
        pr.setRight(pr.right() + pw);
    } else {
        pr.setLeft(pr.left() - pw);
        pr.setTop(pr.top() - ph);
    }
    if (m_matcher) {
        const QRect w = getWritingRect();
        m_matcher->setActiveRect(HWR_RECT{w.left(), w.top(), w.right(), w.bottom()},
                                 HWR_RECT{pr.left(), pr.top(), pr.right(), pr.bottom()});
    }
}

// Inks a 3x3 dot around the point on the canvas, where it survives repaints, and repaints only
// that square.
void HWR_UI_WritingPad::plot(const QPoint &pt)
{
    QPainter p(&m_canvas);
    p.fillRect(QRect(pt.x() - 1, pt.y() - 1, 3, 3), m_ink);
    update(QRect(pt.x() - 1, pt.y() - 1, 3, 3));
}

void HWR_UI_WritingPad::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->pos();
    if (m_layout & TWO_BOXES) {
        m_box = p.x() >= m_middle ? WRITEPAD_RIGHT : WRITEPAD_LEFT;
        // Changing boxes while strokes are pending reports the box being left. This comes before
        // the new stroke begins, so a directly connected slot finds only the earlier strokes.
        if (m_box != m_previousBox) {
            const WRITEPAD_PENPOS old = m_previousBox == 0 ? WRITEPAD_LEFT : WRITEPAD_RIGHT;
            m_previousBox = m_box;
            if (m_matcher && m_matcher->strokes().strokeCount() >= 1)
                emit penPosChanged(old);
        }
    }
    // The empty-state drawings must go before the first dot is plotted, because eraseAll() would
    // wipe it.
    if (m_punctuation || watermark) {
        m_punctuation = false;
        watermark = false;
        eraseAll();
    }
    // These are fixed coordinate limits, independent of the pad's size.
    if (p.x() < 0 || p.x() > PEN_LIMIT_X || p.y() < 0 || p.y() > PEN_LIMIT_Y)
        return;
    m_lastX = p.x();
    m_lastY = p.y();
    // Emitted before the stroke is added, so a directly connected slot still sees the list without
    // it.
    emit beginStroke();
    if (m_matcher)
        m_matcher->strokes().beginStroke(p);
    m_dots = 1;
    plot(p);
}

void HWR_UI_WritingPad::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->pos();
    // The dot count is tested before a line is drawn, so a stroke can pass MAX_DOTS by one line,
    // up to 1128.
    if (p.x() < 0 || p.x() > PEN_LIMIT_X || p.y() < 0 || p.y() > PEN_LIMIT_Y || m_dots > MAX_DOTS)
        return;
    if (m_matcher) {
        // A point the stroke list refuses is not inked and leaves m_lastX and m_lastY alone, so
        // the next line starts at the last accepted point.
        if (m_matcher->strokes().strokeCount() == 0 || !m_matcher->strokes().addPoint(p, true))
            return;
    }
    const int dx = p.x() - m_lastX, dy = p.y() - m_lastY;
    if (qAbs(dx) > 1 || qAbs(dy) > 1) {
        // A Bresenham line from the last point, at most MAX_LINE_DOTS dots per event.
        const bool xMajor = qAbs(dx) >= qAbs(dy);
        const int major = xMajor ? qAbs(dx) : qAbs(dy), minor = xMajor ? qAbs(dy) : qAbs(dx);
        const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
        // Starting the error at minor spreads the side steps. For dx 4 and dy 2 the dots are
        // (1,0), (2,1), (3,1) and (4,2), relative to the last point.
        int x = m_lastX, y = m_lastY, err = minor, n = 0;
        for (int i = 0; i < major && n < MAX_LINE_DOTS; ++i, ++n) {
            if (xMajor)
                x += sx;
            else
                y += sy;
            err += minor;
            if (err > major) {
                if (xMajor)
                    y += sy;
                else
                    x += sx;
                err -= major;
            }
            plot(QPoint(x, y));
        }
        m_dots += n;
    } else {
        plot(p);
        m_dots += 1;
    }
    m_lastX = p.x();
    m_lastY = p.y();
}

void HWR_UI_WritingPad::mouseReleaseEvent(QMouseEvent *)
{
    m_dots = 0;
    // m_box was set at the press, so a stroke that crosses the middle line still belongs to the
    // box it started in.
    emit strokeCompleted(m_box);
}

// Feeds mouse events of watched objects to the pad. With no pen down, events outside the pad pass
// through; once it is down, events anywhere are taken until the release, so a stroke may leave the
// pad and return.
bool HWR_UI_WritingPad::eventFilter(QObject *o, QEvent *e)
{
    const QEvent::Type t = e->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseMove)
        return QObject::eventFilter(o, e);
    auto *me = static_cast<QMouseEvent *>(e);
    const QPoint p = mapFromGlobal(me->globalPos());
    if (!getWritingRect().contains(p) && !g_penDown)
        return false;
    QEvent::Type type = t;
    if (g_penDown) {
        if (t == QEvent::MouseButtonRelease)
            g_penDown = false;
    } else {
        g_penDown = true;
        // A move that enters the pad with no pen down becomes a press, so a drag begun elsewhere
        // starts a stroke here.
        type = QEvent::MouseButtonPress;
    }
    // The handlers read pos(), which in the original event is relative to the watched widget.
    QMouseEvent mapped(type, p, me->globalPos(), me->button(), me->buttons(), me->modifiers());
    if (type == QEvent::MouseButtonPress)
        mousePressEvent(&mapped);
    else if (type == QEvent::MouseMove)
        mouseMoveEvent(&mapped);
    else
        mouseReleaseEvent(&mapped);
    return true;
}
