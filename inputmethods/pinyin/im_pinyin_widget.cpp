/*
 * Turns pen events into spelling letters, special keys and picked Hanzi, and paints the panel's
 * canvas. A press is handled as a first move, moves shift the key held in m_pressedKey, and the
 * release acts on that key and hands letters to the picker. The picker holds the spelling and
 * neighborGroups; drawLargeKey builds m_largeKeys from those groups, and that list then serves
 * painting and hit testing alike. Erasing the keyboard also wipes what was painted over it, so a
 * full redraw starts with the keyboard.
 */
#include "im_pinyin_widget.h"

#include "candidatepicker.h"
#include "pyfreq.h"
#include "zkbservice.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// Leaves y at 0 for row() to fill in, so a K used without row() would land at the top of the
// panel.
#define K(x, w, code) {x, 0, w, 20, code, 0}
#define E {0, 0, 0, 0, EMPTY_KEY, 0}

const char kBackground[] = "InputW_PinYin.gif";
const ushort kFullStop = 0x3002, kFullComma = 0xFF0C;
const QColor kLargeFace(220, 220, 224), kLargePressed(146, 146, 0);

struct SpecialKey {
    int code;
    // Goes out through sendKey together with the key code; 0 where the key stands for no
    // character.
    ushort ch;
};
const SpecialKey kSpecialKeys[] = {{KEY_BACKSPACE, 8}, {KEY_RETURN, 13}, {KEY_SPACE, 32}, {SYMBOL_KEY, 0}, {SPELLING_KEY, 0}};

bool isPunctuation(int code)
{
    static const QString punct = QStringLiteral(":()?!") + QChar(kFullStop) + QChar(kFullComma);
    // The upper bound has to hold before the cast: 0x1003A would be cut to 0x003A and pass for
    // ':'.
    return code > 0 && code <= 0xFFFF && punct.contains(QChar(ushort(code)));
}
}  // namespace

// Rows lie at y 26, 47, 68 and 89; keys are 20 high, 20 wide unless given.
static _KEYINFO row(uint16_t y, _KEYINFO k)
{
    k.y = y;
    return k;
}

// Rows are filled up with E because the lookups take the table as one flat array. The position
// within a row matters too: CalcRect spreads magnified keys by column index, so 'z' standing at
// index 1, after the full stop, decides where its magnified key lands.
const _KEYINFO IM_Pinyin_Widget::keyTable[ROWS][COLS] = {
    {row(26, K(4, 21, ':')), row(26, K(26, 20, '(')), row(26, K(47, 20, ')')), row(26, K(68, 80, SPELLING_KEY)),
     row(26, K(152, 20, '?')), row(26, K(173, 20, '!')), row(26, K(194, 42, KEY_BACKSPACE)), E, E, E, E, E},
    {row(47, K(4, 21, 'q')), row(47, K(26, 20, 'w')), row(47, K(47, 20, 'e')), row(47, K(68, 20, 'r')),
     row(47, K(89, 20, 't')), row(47, K(110, 20, 'y')), row(47, K(131, 20, 'u')), row(47, K(152, 20, 'i')),
     row(47, K(173, 20, 'o')), row(47, K(194, 20, 'p')), row(47, K(215, 22, KEY_RETURN)), E},
    {row(68, K(4, 21, 'a')), row(68, K(26, 20, 's')), row(68, K(47, 20, 'd')), row(68, K(68, 20, 'f')),
     row(68, K(89, 20, 'g')), row(68, K(110, 20, 'h')), row(68, K(131, 20, 'j')), row(68, K(152, 20, 'k')),
     row(68, K(173, 20, 'l')), row(68, K(194, 42, KEY_SPACE)), E, E},
    {row(89, K(4, 21, kFullStop)), row(89, K(26, 20, 'z')), row(89, K(47, 20, 'x')), row(89, K(68, 20, 'c')),
     row(89, K(89, 20, 'v')), row(89, K(110, 20, 'b')), row(89, K(131, 20, 'n')), row(89, K(152, 20, 'm')),
     row(89, K(173, 20, kFullComma)), row(89, K(194, 42, SYMBOL_KEY)), E, E},
};

QImage IM_Pinyin_Widget::drawKeyPicture()
{
    QImage img = IM_drawKeyPicture(&keyTable[0][0], ROWS, COLS, QSize(WIDTH, HEIGHT), IM_keyLabel);
    // The candidate bar's two scroll buttons are part of the picture.
    QPainter p(&img);
    for (const QRect &r : {leftButtonRect(), rightButtonRect()}) {
        p.fillRect(r, QColor(240, 240, 244));
        IM_ThreeDeffect(p, r, false);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, r == leftButtonRect() ? QStringLiteral("\u25C0") : QStringLiteral("\u25B6"));
    }
    p.fillRect(candidateRect(), Qt::white);
    return img;
}

IM_Pinyin_Widget::IM_Pinyin_Widget(ZKbServiceInterface *service, QWidget *parent, const char *name, Qt::WindowFlags f)
    : IM_SoftKeyboardWidget(service, &keyTable[0][0], kBackground, parent, name, f)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // redrawAll draws through the picker, so the picker has to exist first.
    m_picker = new CandidatePicker(this);
    redrawAll();
}

IM_Pinyin_Widget::~IM_Pinyin_Widget() { delete m_picker; }

void IM_Pinyin_Widget::redrawAll()
{
    // Has to come first, as -1 erases the whole panel, the spelling and the candidate bar
    // included.
    drawKeyboard(-1, false);
    drawLargeKey(-1);
    drawInputBar();
    m_picker->drawPicksBar(CandidatePicker::DRAW_CANDIDATES);
}

void IM_Pinyin_Widget::resetState()
{
    m_followCount = 0;
    // Reset before the redraw, because drawLargeKey(-1) rebuilds m_largeKeys from the picker's
    // groups.
    m_picker->resetState();
    redrawAll();
}

void IM_Pinyin_Widget::receiveCompletionResults(const QString &text)
{
    // An empty result leaves the current spelling and candidates as they are.
    if (text.isEmpty())
        return;
    // Magnified keys belong to a spelling in progress, which the new words end. They are taken out
    // of the hit list and erased before the words are shown.
    if (m_followCount != 0) {
        m_followCount = 0;
        m_largeKeys.clear();
        m_picker->resetState();
        drawKeyboard(-1, false);
    }
    m_picker->setPickingWords(text);
}

// Called on release when the picker reports a chosen character. With magnified keys up, the whole
// spelling state is dropped; otherwise only the spelling line is repainted. The character is sent
// last, when the panel's state is settled.
void IM_Pinyin_Widget::picked(ushort ch)
{
    if (m_followCount != 0) {
        m_followCount = 0;
        m_largeKeys.clear();
        m_picker->resetState();
        drawKeyboard(-1, false);
    } else {
        drawInputBar();
    }
    sendKey(ch, 0);
}

// Returns the code of a special key and 0 for other keys, and sets *ch either way: 13 for
// KEY_RETURN, 0 for SYMBOL_KEY, and the code itself for a plain key such as 'a'.
int IM_Pinyin_Widget::isSpecialKey(int code, ushort *ch)
{
    if (code > 0)
        for (const SpecialKey &s : kSpecialKeys)
            if (s.code == code) {
                *ch = s.ch;
                return s.code;
            }
    *ch = ushort(code);
    return 0;
}

// Returns 0 when no magnified key is hit. Characters from 256 up are stored with code 0 as well,
// so they are drawn but never count as a hit.
int IM_Pinyin_Widget::LargeKeycode(const QPoint &p) const
{
    if (m_picker->followCharCount() == 0 || m_largeKeys.isEmpty())
        return 0;
    for (const _KEYINFO &k : m_largeKeys)
        if (IM_Key_rect(k).contains(p))
            return k.code;
    return 0;
}

// Magnified keys are tested first because they lie over ordinary ones. A result of -1 marks a key
// that does not respond, such as the spelling field; callers treat anything below 1 as no key.
int IM_Pinyin_Widget::getKeyCode(const QPoint &p, bool &onLargeKey) const
{
    const int large = LargeKeycode(p);
    if (large != 0) {
        onLargeKey = true;
        return large;
    }
    onLargeKey = false;
    const int code = IM_KeyTable_hit(&keyTable[0][0], ROWS, COLS, p);
    if (code == SPELLING_KEY)
        return -1;
    if (m_largeKeys.isEmpty())
        return code;
    ushort ch;
    // While magnified keys are shown the ordinary letters do not respond.
    if (isPunctuation(code) || isSpecialKey(code, &ch))
        return code;
    return -1;
}

// Smallest column index of the group's keys, taken over all rows: 1 for "sz", since both letters
// stand at index 1. EMPTY_KEY comes back when no key matches.
int IM_Pinyin_Widget::getLeftKeyColIndex(const QString &group) const
{
    int left = EMPTY_KEY;
    for (int r = 0; r < ROWS; ++r)
        for (int s = 0; s < COLS; ++s) {
            const _KEYINFO &k = keyTable[r][s];
            if (!IM_Key_isEmpty(k) && group.contains(QChar(k.code), Qt::CaseInsensitive))
                left = qMin(left, s);
        }
    return left;
}

// Largest row index of the group's keys: 3 for "sz". A result of 0 can also mean that no key
// matches.
int IM_Pinyin_Widget::getBottomKeyRowIndex(const QString &group) const
{
    int bottom = 0;
    for (int r = 0; r < ROWS; ++r)
        for (int s = 0; s < COLS; ++s) {
            const _KEYINFO &k = keyTable[r][s];
            if (!IM_Key_isEmpty(k) && group.contains(QChar(k.code), Qt::CaseInsensitive))
                bottom = qMax(bottom, r);
        }
    return bottom;
}

// Gives the place of one magnified key. A group or index out of range, or a character without a
// key, gives an invalid rectangle, which callers must test with isValid(). drawLargeKey and
// sendPackage both ask here, so the picture and the package agree.
QRect IM_Pinyin_Widget::CalcRect(int group, int index) const
{
    const QRect none(QPoint(0, 0), QPoint(-1, -1));
    if (m_picker->followCharCount() == 0 || group < 0 || group >= m_picker->neighborGroups.size())
        return none;
    const QString g = m_picker->neighborGroups.at(group);
    if (g.isEmpty() || index < 0 || index >= g.length())
        return none;
    const int left = getLeftKeyColIndex(g), bottom = getBottomKeyRowIndex(g);
    int r = 0, s = 0;
    const _KEYINFO *k = IM_KeyTable_find(&keyTable[0][0], ROWS, COLS, g.at(index).unicode(), &r, &s);
    if (!k)
        return none;
    int x = k->x, y = k->y;
    // Keys of one cluster spread apart so each magnified key stays reachable.
    if (r == 3) {
        // For "zxc" left is 1, so the shifts are -5, 0 and 5 and the keys start at x 21, 47 and
        // 73. At 25 wide they no longer overlap, which they would at the ordinary spacing of 21.
        x += 5 * (s - left - 1);
        y -= 5;
    } else if (r == 2) {
        if (bottom == 2) {
            x += left == 0 ? 1 : -5;
            y -= 5;
        } else {
            x -= 5;
            // Row 3 keys rise by 5 themselves, so a row 2 key above them needs 10. In "sz" the 's'
            // covers y 58 to 82 and 'z' starts at 84; with a rise of 5 the 's' would reach 87.
            y -= 10;
        }
    } else {
        x += 5 * (s - left - 1);
    }
    return QRect(x, y, 25, 25);
}

// A code below 1 rebuilds m_largeKeys from the picker's groups and paints them raised; a code from
// 1 up paints the matching key as pressed and leaves the list alone. Rebuilding does not erase the
// keys shown before, so that has to be done first when the groups have changed.
void IM_Pinyin_Widget::drawLargeKey(int code)
{
    QPainter p(canvas());
    QFont f = font();
    f.setPixelSize(16);  // the phone's font sizes are pixels
    p.setFont(f);
    if (code < 1) {
        m_largeKeys.clear();
        for (int g = 0; g < m_picker->neighborGroups.size(); ++g) {
            const QString text = m_picker->neighborGroups.at(g);
            for (int i = 0; i < text.length(); ++i) {
                const QRect r = CalcRect(g, i);
                if (!r.isValid())
                    continue;
                const ushort c = text.at(i).unicode() < 256 ? text.at(i).unicode() : 0;
                m_largeKeys.append(_KEYINFO{uint16_t(r.x()), uint16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()), c, 0});
                p.setClipRect(r);
                p.setBrush(kLargeFace);
                p.setPen(Qt::black);
                // drawRect puts its outline one pixel beyond the given width and height, so the
                // size is cut by one to stay inside r.
                p.drawRect(r.adjusted(0, 0, -1, -1));
                p.drawText(r, Qt::AlignCenter, QString(text.at(i)));
                IM_ThreeDeffect(p, r, false);
                update(r);
            }
        }
        return;
    }
    for (const _KEYINFO &k : m_largeKeys) {
        if (k.code != code)
            continue;
        const QRect r = IM_Key_rect(k);
        p.setClipRect(r);
        p.setBrush(kLargePressed);
        p.setPen(Qt::white);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(QColor(255, 255, 255));
        p.drawText(r, Qt::AlignCenter, QString(QChar(k.code)));
        IM_ThreeDeffect(p, r, true);
        update(r);
    }
}

// Works from the old m_largeKeys, so it has to run before drawLargeKey(-1) rebuilds the list.
void IM_Pinyin_Widget::clearPreLargeKey()
{
    for (const _KEYINFO &k : m_largeKeys)
        if (k.width > 0 && k.height > 0)
            eraseRect(IM_Key_rect(k));
}

// A code of -1 erases the whole panel and ignores pressed; any other code draws that one key.
void IM_Pinyin_Widget::drawKeyboard(int code, bool pressed)
{
    if (code == -1) {
        eraseRect(rect());
        m_picker->checkScrollButtonStatus();
        return;
    }
    drawKey(code, pressed);
}

void IM_Pinyin_Widget::drawInputBar()
{
    const QRect r = spellingRect();
    eraseRect(r);
    const QString sp = m_picker->spelling;
    if (sp.isEmpty())
        return;
    QPainter p(canvas());
    QFont f = font();
    f.setPixelSize(14);  // the phone's font sizes are pixels
    f.setWeight(75);
    p.setFont(f);
    QString shown = sp;
    QString full = m_picker->syllable;
    if (!full.isEmpty()) {
        // Two spaces stand in for each letter, so that both centred strings roughly line up. With
        // "zh" typed and "zhang" as the syllable, d is 3: the black text is "zh" and six spaces,
        // the grey one four spaces and "ang".
        const int d = full.length() - sp.length();
        for (int i = 0; i < d; ++i)
            shown += QLatin1String("  ");
        if (d > 0) {
            QString grey;
            for (int i = 0; i < full.length(); ++i)
                grey += i < sp.length() ? QStringLiteral("  ") : QString(full.at(i));
            full = grey;
        }
        p.setPen(palette().color(QPalette::Disabled, QPalette::Text).lighter(130));
        p.drawText(r, Qt::AlignCenter, full);
    }
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter, shown);
    update(r);
}

void IM_Pinyin_Widget::mousePressEvent(QMouseEvent *e)
{
    m_lastX = e->pos().x();
    m_lastY = e->pos().y();
    m_picker->processMouseEvent(e, true);
    if (barRect().contains(e->pos()))
        return;
    // With no key pressed and the last position equal to the pen's, mouseMoveEvent finds a
    // distance of 0 and presses the key under the pen.
    m_pressedKey = -1;
    mouseMoveEvent(e);
}

void IM_Pinyin_Widget::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->pos();
    // Measured from the last accepted position, not from where the pen went down. A step of 8
    // across and 7 down gives 15 and cancels the press; 14 is still accepted.
    const int d = qAbs(p.x() - m_lastX) + qAbs(p.y() - m_lastY);
    m_picker->processMouseEvent(e, true);
    if (barRect().contains(p) || d > MOVE_CANCEL || m_lastX < 0 || m_lastY < 0) {
        // Inside the bar the position is followed, so sliding down onto the keys counts as a small
        // step. After a jump elsewhere it stays, and keys respond again only near the old
        // position.
        if (barRect().contains(p)) {
            m_lastX = p.x();
            m_lastY = p.y();
        }
        if (m_pressedKey >= 1) {
            drawKeyboard(m_pressedKey, false);
            drawLargeKey(-1);
            m_pressedKey = -1;
        }
        return;
    }
    m_lastX = p.x();
    m_lastY = p.y();
    bool onLarge = false;
    const int code = getKeyCode(p, onLarge);
    // A slow slide moves the press to the next key. The magnified keys are painted again because
    // the key just redrawn may lie under them.
    if (code != m_pressedKey && m_pressedKey >= 1) {
        drawKeyboard(m_pressedKey, false);
        drawLargeKey(-1);
    }
    if (code == m_pressedKey)
        return;
    m_pressedKey = code;
    if (code <= 0)
        return;
    if (onLarge) {
        drawLargeKey(code);
    } else {
        drawKeyboard(code, true);
        if (code == KEY_SPACE)
            drawLargeKey(-1);  // the space key lies under magnified keys
    }
}

void IM_Pinyin_Widget::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint p = e->pos();
    // A negative position makes mouseMoveEvent turn away moves outside the bar until the next
    // press.
    m_lastX = m_lastY = NO_PEN;
    const int r = m_picker->processMouseEvent(e, false);
    if (r > 0)
        picked(ushort(r));
    if (barRect().contains(p) || m_pressedKey <= 0)
        return;
    bool onLarge = false;
    // A release over something other than the pressed key sends nothing.
    if (getKeyCode(p, onLarge) != m_pressedKey) {
        m_pressedKey = -1;
        return;
    }
    if (m_followCount != 0)
        clearPreLargeKey();
    drawKeyboard(m_pressedKey, false);
    ushort ch = 0;
    const int k = isSpecialKey(m_pressedKey, &ch);
    if (k == KEY_BACKSPACE) {
        // Backspace works on the spelling first. Only when editPos is below 0 after pinyinAdd does
        // a backspace go to the application, and setting it to -1 keeps repeated presses from
        // driving it lower.
        m_picker->editPos -= 1;
        m_picker->pinyinAdd(QString());
        if (m_picker->editPos < 0) {
            m_picker->editPos = -1;
            sendKey(8, KEY_BACKSPACE);
        }
        drawInputBar();
    } else if (k) {
        sendKey(ch, ushort(k));
        m_picker->resetState();
        drawInputBar();
    } else if (isPunctuation(m_pressedKey)) {
        sendKey(ch, 0);
        m_picker->resetState();
        drawInputBar();
    } else if (m_pressedKey >= 'a' && m_pressedKey <= 'z') {
        m_picker->pinyinAdd(QString(QChar(ushort(m_pressedKey))));
        // Read back from the picker instead of counted up, so it fits whatever pinyinAdd made of
        // the letter.
        m_picker->editPos = m_picker->spelling.length();
        drawInputBar();
    }
    // Kept for later events: a nonzero count tells picked, receiveCompletionResults and the next
    // release that there are magnified keys to clear.
    m_followCount = m_picker->followCharCount();
    drawLargeKey(-1);
    if (m_pressedKey == SYMBOL_KEY && m_kbService) {
        ZKbCmd_EnterSymbol cmd;
        m_kbService->executeKbCmd(&cmd);
    }
    m_pressedKey = -1;
}

void IM_Pinyin_Widget::showEvent(QShowEvent *e)
{
    QFrame::showEvent(e);
    redrawAll();
}

void IM_Pinyin_Widget::hideEvent(QHideEvent *e)
{
    QFrame::hideEvent(e);
    // Writes only when picks have changed the learned lists; the syllable counts are not saved
    // here.
    freqFileUpdate();
}

// Returns -1 when the base panel's package fails, and then adds nothing of its own. Otherwise the
// magnified keys, the spelling and the visible candidates follow, in that order.
int IM_Pinyin_Widget::sendPackage()
{
    if (sendPanelPackage() != 0)
        return -1;
    if (!m_largeKeys.isEmpty())
        for (int g = 0; g < m_picker->neighborGroups.size(); ++g) {
            const QString text = m_picker->neighborGroups.at(g);
            for (int i = 0; i < text.length(); ++i) {
                const QRect r = CalcRect(g, i);
                if (r.isValid())
                    sendPackageItem(QString(text.at(i)), r.x(), r.y(), r.width(), r.height());
            }
        }
    const QRect sp = spellingRect();
    sendPackageItem(m_picker->spelling, sp.x(), sp.y(), sp.width(), sp.height());
    const QString disp = m_picker->getDispString();
    // The first cell starts at x 28, which is 26 + 2, and a null character ends the page early.
    for (int k = 0; k < disp.length() && k < CandidatePicker::PAGE_SIZE && !disp.at(k).isNull(); ++k)
        sendPackageItem(QString(disp.at(k)), candidateRect().left() + 2 + CandidatePicker::CELL_W * k, 4, 20, 20);
    return 0;
}
