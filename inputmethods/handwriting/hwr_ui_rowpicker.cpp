/*
 * Shows single-character candidates in a strip and reports the one tapped. setWords() filters the
 * string into m_items, and m_shown is the part of it from the current page to the end. Painting
 * and the mouse handlers share the same cell-to-item mapping, which is mirrored when leftToRight
 * is off. moveList() changes the page, in the one-box layout only.
 */
#include "hwr_ui_rowpicker.h"

#include "hwr_specialkeys.h"
#include "zfontsize.h"

#include <QMouseEvent>
#include <QPainter>

HWR_UI_RowPicker::HWR_UI_RowPicker(QWidget *parent, const char *name) : QFrame(parent)
{
    setObjectName(QLatin1String(name));
    QFont f = font();
    f.setPixelSize(ZGlobal_getFontSize(KELVO_FONT_SIZE_NORMAL) - 2);
    setFont(f);
    resize(116, 22);
}

void HWR_UI_RowPicker::setWords(const QString &chars)
{
    // Setting the characters already held returns early, which keeps the current page and
    // highlight.
    if (chars == m_items.join(QString()))
        return;
    m_items.clear();
    m_shown.clear();
    for (int i = 0; i < chars.length(); ++i) {
        const ushort c = chars.at(i).unicode();
        // A special first character leaves the strip empty, while a later one is just skipped. In
        // the two-box layout "a b" gives a, A, b.
        if (HWR_isSpecialCandidate(c)) {
            if (i == 0)
                break;
            continue;
        }
        m_items << QString(chars.at(i));
        // In the two-box layout the first letter is offered in both cases.
        if (i == 0 && (m_layout & TWO_BOXES)) {
            // The case twin is made by the ASCII distance of 32, so accented letters get none.
            if (c >= 'a' && c <= 'z')
                m_items << QString(QChar(ushort(c - 32)));
            else if (c >= 'A' && c <= 'Z')
                m_items << QString(QChar(ushort(c + 32)));
        }
    }
    m_shown = m_items;
    // From here on m_offset + m_remaining equals the number of items, and moveList() relies on
    // that sum.
    m_offset = 0;
    m_remaining = m_shown.size();
    m_highlighted = -1;
    update();
}

void HWR_UI_RowPicker::clear()
{
    m_items.clear();
    m_shown.clear();
    m_highlighted = m_offset = m_remaining = -1;
    update();
}

void HWR_UI_RowPicker::resizeEvent(QResizeEvent *e)
{
    QPixmap pm(size());
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setPen(Qt::gray);
    for (int k = 1; k < cells; ++k)
        p.drawLine(k * cellWidth(), 1, k * cellWidth(), height() - 2);
    p.drawRect(0, 0, width() - 1, height() - 1);
    m_background = pm;
    QFrame::resizeEvent(e);
}

void HWR_UI_RowPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_background);
    const QFontMetrics fm(font());
    p.setPen(Qt::black);
    const int cw = cellWidth();
    for (int k = 0; k < cells && k < m_shown.size(); ++k) {
        // Right to left, item 0 goes into the last cell.
        const int c = leftToRight ? k : cells - 1 - k;
        const int tw = fm.horizontalAdvance(m_shown.at(k));
        p.drawText(c * cw + qMax(1, (cw - tw) / 2 + 1), fm.ascent() + 1, m_shown.at(k));
    }
    if (m_highlighted >= 0 && m_highlighted < cells && itemOfCell(m_highlighted) < m_shown.size()) {
        const int c = m_highlighted;
        // The last cell also takes the pixels lost in the division: at width 116 the cells are 23
        // wide and the last is 24.
        const int w = c == cells - 1 ? width() - c * cw : cw;
        // XOR with yellow turns the white ground blue and black text yellow, so the letter stays
        // readable under the highlight.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(QRect(c * cw, 1, w, height() - 2), Qt::yellow);
    }
}

int HWR_UI_RowPicker::onWord(const QPoint &p) const
{
    int c = 0;
    // Positions beyond either end are clamped to the first or last cell, so the result is a valid
    // cell number even for an empty strip.
    while (c < cells - 1 && p.x() >= (c + 1) * cellWidth())
        ++c;
    return c;
}

void HWR_UI_RowPicker::mousePressEvent(QMouseEvent *e)
{
    if (!rect().contains(e->pos()))
        return;
    m_highlighted = onWord(e->pos());
    update();
}

void HWR_UI_RowPicker::mouseMoveEvent(QMouseEvent *e)
{
    if (!rect().contains(e->pos()))
        return;
    const int c = onWord(e->pos());
    if (c != m_highlighted) {
        m_highlighted = c;
        update();
    }
}

void HWR_UI_RowPicker::mouseReleaseEvent(QMouseEvent *e)
{
    if (rect().contains(e->pos())) {
        const int c = onWord(e->pos());
        // The tap counts only if the pen lifts in the highlighted cell.
        if (c == m_highlighted && c >= 0) {
            const int i = itemOfCell(c);
            if (i >= 0 && i < m_shown.size()) {
                // The item is copied and the highlight cleared before the signal, because a
                // connected slot may replace the list.
                const QString item = m_shown.at(i);
                m_highlighted = -1;
                update();
                if (m_layout & TWO_BOXES)
                    emit recognizedWordClicked(item);
                else
                    emit completionWordClicked(item);
                return;
            }
        }
    }
    m_highlighted = -1;
    update();
}

// Moves by one page of cells and returns whether another page follows in the same direction. With
// 12 items, offset and remaining go from 0 and 12 to 5 and 7, returning true, then to 10 and 2,
// returning false. False therefore also comes back from a successful move onto the last page.
bool HWR_UI_RowPicker::moveList(bool left)
{
    if (m_layout & TWO_BOXES)
        return false;
    const bool toStart = leftToRight ? left : !left;
    if (toStart) {
        // The -1 left by clear() is refused here, and the forward branch refuses it too.
        if (m_remaining < 0 || m_remaining + cells > m_items.size())
            return false;
        m_remaining += cells;
        m_offset -= cells;
    } else {
        if (m_remaining - cells <= 0)
            return false;
        m_remaining -= cells;
        m_offset += cells;
    }
    m_highlighted = -1;
    m_shown = m_items.mid(m_offset);
    update();
    return toStart ? m_offset > 0 : m_shown.size() > cells;
}
