#include "im_zhuyin_widget.h"

#include "zkbservice.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
const char kBackground[] = "InputW_ZhuYin.gif";
const ushort kFirstToneLetter = 0x3127;  // ㄧ, also the table's first-tone mark

struct SpecialKey {
    int code;
    ushort ch;
};
const SpecialKey kSpecialKeys[] = {{KEY_BACKSPACE, 8}, {KEY_RETURN, 13}, {KEY_SPACE, 32}, {SYMBOL_KEY, 0}};

constexpr _KEYINFO key(uint16_t x, uint16_t y, uint16_t w, uint16_t code) { return _KEYINFO{x, y, w, 21, code, 0}; }
constexpr _KEYINFO none() { return _KEYINFO{0, 0, 0, 0, EMPTY_KEY, 0}; }
}  // namespace

// Rows at y 25, 46, 67 and 88; keys 21 high, 19 wide unless given. The fourth key of the last row
// starts two pixels further right than the others.
const _KEYINFO IM_Zhuyin_Widget::keyTable[ROWS][COLS] = {
    {key(4, 25, 21, 0x3105), key(24, 25, 19, 0x3109), key(43, 25, 19, 0x02C7), key(62, 25, 19, 0x02CB),
     key(81, 25, 19, 0x3113), key(100, 25, 19, 0x02CA), key(119, 25, 19, 0x02D9), key(138, 25, 19, 0x311A),
     key(157, 25, 19, 0x311E), key(176, 25, 19, 0x3122), key(195, 25, 19, 0x3126), key(215, 25, 21, KEY_RETURN)},
    {key(4, 46, 21, 0x3106), key(24, 46, 19, 0x310A), key(43, 46, 19, 0x310D), key(62, 46, 19, 0x3110),
     key(81, 46, 19, 0x3114), key(100, 46, 19, 0x3117), key(119, 46, 19, 0x3127), key(138, 46, 19, 0x311B),
     key(157, 46, 19, 0x311F), key(176, 46, 19, 0x3123), key(196, 46, 40, KEY_BACKSPACE), none()},
    {key(4, 67, 21, 0x3107), key(24, 67, 19, 0x310B), key(43, 67, 19, 0x310E), key(62, 67, 19, 0x3111),
     key(81, 67, 19, 0x3115), key(100, 67, 19, 0x3118), key(119, 67, 19, 0x3128), key(138, 67, 19, 0x311C),
     key(157, 67, 19, 0x3120), key(176, 67, 19, 0x3124), key(196, 67, 40, KEY_SPACE), none()},
    {key(4, 88, 21, 0x3108), key(24, 88, 19, 0x310C), key(43, 88, 19, 0x310F), key(64, 88, 19, 0x3112),
     key(81, 88, 19, 0x3116), key(100, 88, 19, 0x3119), key(119, 88, 19, 0x3129), key(138, 88, 19, 0x311D),
     key(157, 88, 19, 0x3121), key(176, 88, 19, 0x3125), key(196, 88, 40, SYMBOL_KEY), none()},
};

QImage IM_Zhuyin_Widget::drawKeyPicture()
{
    QImage img = IM_drawKeyPicture(&keyTable[0][0], ROWS, COLS, QSize(WIDTH, HEIGHT), IM_keyLabel);
    QPainter p(&img);
    for (const QRect &r : {PickBar::leftButtonRect(), PickBar::rightButtonRect()}) {
        p.fillRect(r, QColor(240, 240, 244));
        IM_ThreeDeffect(p, r, false);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, r == PickBar::leftButtonRect() ? QStringLiteral("\u25C0") : QStringLiteral("\u25B6"));
    }
    p.fillRect(PickBar::candidateRect(), Qt::white);
    return img;
}

IM_Zhuyin_Widget::IM_Zhuyin_Widget(ZKbServiceInterface *service, QWidget *parent, const char *name, Qt::WindowFlags f)
    : IM_SoftKeyboardWidget(service, &keyTable[0][0], kBackground, parent, name, f), m_bar(this)
{
    setFrameStyle(QFrame::NoFrame);
    redrawAll();
}

void IM_Zhuyin_Widget::redrawAll()
{
    drawKeyboard(-1, false);
    m_bar.drawPicksBar(PickBar::DRAW_BAR);
}

void IM_Zhuyin_Widget::showEvent(QShowEvent *e)
{
    IM_SoftKeyboardWidget::showEvent(e);
    redrawAll();
}

void IM_Zhuyin_Widget::resetState()
{
    m_bar.resetState();
    redrawAll();
}

void IM_Zhuyin_Widget::receiveCompletionResults(const QString &text)
{
    if (!text.isEmpty())
        m_bar.setCompletionWords(text);
}

QPoint IM_Zhuyin_Widget::calculateKeyboardCoord(const QPoint &p) const
{
    for (int r = 0; r < ROWS; ++r)
        for (int s = 0; s < COLS; ++s) {
            const _KEYINFO &k = keyTable[r][s];
            if (IM_Key_isEmpty(k))
                continue;
            if (p.x() >= k.x - 1 && p.x() <= k.x + k.width && p.y() >= k.y - 1 && p.y() <= k.y + k.height)
                return QPoint(s, r);
        }
    return QPoint(-1, -1);
}

int IM_Zhuyin_Widget::keyCodeAt(const QPoint &p) const
{
    const QPoint c = calculateKeyboardCoord(p);
    return c.x() < 0 ? 0 : keyTable[c.y()][c.x()].code;
}

int IM_Zhuyin_Widget::isSpecialKey(int code, ushort *ch)
{
    for (const SpecialKey &s : kSpecialKeys)
        if (s.code == code) {
            *ch = s.ch;
            return s.code;
        }
    *ch = ushort(code);
    return 0;
}

void IM_Zhuyin_Widget::drawKeyboard(int code, bool pressed)
{
    if (code == -1) {
        eraseRect(rect());
        return;
    }
    drawKey(code, pressed);
}

void IM_Zhuyin_Widget::mousePressEvent(QMouseEvent *e)
{
    m_lastX = m_lastY = NO_PEN;
    const QPoint p = e->pos();
    if (p.x() < 0 || p.x() > WIDTH || p.y() < 0 || p.y() > HEIGHT)
        return;
    m_lastX = p.x();
    m_lastY = p.y();
    m_pressedKey = -1;
    mouseMoveEvent(e);
}

void IM_Zhuyin_Widget::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->pos();
    if (p.x() < 0 || p.x() > WIDTH || p.y() < 0 || p.y() > HEIGHT)
        return;
    m_lastX = p.x();
    m_lastY = p.y();
    m_bar.mouseEventProcess(e, true);
    const int code = keyCodeAt(p);
    if (code == m_pressedKey && code > 0)
        return;
    if (m_pressedKey > 0)
        drawKeyboard(m_pressedKey, false);
    m_pressedKey = code;
    if (code > 0)
        drawKeyboard(code, true);
}

void IM_Zhuyin_Widget::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint p = e->pos();
    if (m_pressedKey > 0)
        drawKeyboard(m_pressedKey, false);
    const int r = m_bar.mouseEventProcess(e, false);
    if (r > 0)
        sendKey(ushort(r), 0);
    // The key acted on is the one under the last move; the release only has to come near it.
    if (PickBar::barRect().contains(p) || m_lastX < 0 || m_lastY < 0
        || qAbs(p.x() - m_lastX) + qAbs(p.y() - m_lastY) > MOVE_CANCEL)
        return;
    if (m_pressedKey > 0)
        processKeyCode(m_pressedKey);
}

void IM_Zhuyin_Widget::processKeyCode(int code)
{
    if (code <= 0)
        return;
    ushort ch = 0;
    const int k = isSpecialKey(code, &ch);
    switch (k) {
    case KEY_BACKSPACE:
        m_bar.editPos = qMin(int(m_bar.spelling.length()), int(PickBar::SPELLING_MAX));
        m_bar.Add_BoPoMoFo(QString(), false);
        if (--m_bar.editPos < 0) {
            m_bar.editPos = -1;
            sendKey(8, KEY_BACKSPACE);
            m_bar.resetState();
        }
        m_bar.drawPicksBar(PickBar::DRAW_BAR);
        break;
    case KEY_RETURN:
        m_bar.resetState();
        m_bar.drawPicksBar(PickBar::DRAW_BAR);
        sendKey(13, KEY_RETURN);
        break;
    case KEY_SPACE:
        if (m_bar.mode == PickBar::MODE_SPELLING && !m_bar.spelling.isEmpty()) {
            m_bar.Add_BoPoMoFo(QString(QChar(kFirstToneLetter)), false);
            m_bar.drawPicksBar(PickBar::DRAW_BAR);
        } else {
            m_bar.resetState();
            m_bar.drawPicksBar(PickBar::DRAW_BAR);
            sendKey(32, KEY_SPACE);
        }
        break;
    case SYMBOL_KEY:
        if (m_kbService) {
            ZKbCmd_EnterSymbol cmd;
            m_kbService->executeKbCmd(&cmd);
        }
        break;
    default:
        m_bar.Add_BoPoMoFo(QString(QChar(ch)), ch == kFirstToneLetter);
        m_bar.editPos = m_bar.spelling.length();
        m_bar.drawPicksBar(PickBar::DRAW_BAR);
        break;
    }
}

int IM_Zhuyin_Widget::sendPackage()
{
    if (sendPanelPackage() != 0)
        return -1;
    const QRect c = PickBar::candidateRect();
    for (QChar ch : m_bar.spelling)
        sendPackageItem(QString(ch), c.left() + 2, 4, 18, 21);
    return 0;
}
