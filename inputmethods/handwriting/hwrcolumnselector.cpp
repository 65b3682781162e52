/*
 * Lays candidates out in a grid, column by column, and reports the one tapped. setWords() filters
 * the list into m_full; m_shown runs from the current page to the end of it, and painting stops
 * after one page. cellRect() and onWord() are the two directions of the same index mapping and
 * must change together, including the right-to-left mirroring. setLayout() drops the words, so
 * setWords() has to follow it.
 */
#include "hwrcolumnselector.h"

#include "hwr_specialkeys.h"
#include "zfontsize.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
enum { SMALLER_FOR_ONE_COLUMN = 3 };
}

// Rows and columns are clamped because the boundary arrays have a fixed size, and to at least 1
// because they are used as divisors.
HWRColumnSelector::HWRColumnSelector(QWidget *parent, bool leftToRight, const char *name, int rows, int columns)
    : QWidget(parent), m_columns(qBound(1, columns, int(MAX_COLUMNS))), m_rows(qBound(1, rows, int(MAX_ROWS))),
      m_leftToRight(leftToRight)
{
    if (name)
        setObjectName(QLatin1String(name));
    QFont f = font();
    f.setPixelSize(ZGlobal_getFontSize(KELVO_FONT_SIZE_NORMAL));
    setFont(f);
    resize(sizeHint());
    computeBoundaries();
}

void HWRColumnSelector::computeBoundaries()
{
    const int w = width(), h = height();
    // Edges come from the full width, so rounding does not add up: 47 pixels in 4 columns give 0,
    // 11, 23, 35, 47. The background lines are drawn from the same edges.
    for (int i = 0; i <= m_columns; ++i)
        m_colBounds[i] = int16_t(i == m_columns ? w : i * w / m_columns);
    for (int i = 0; i <= m_rows; ++i)
        m_rowBounds[i] = int16_t(i == m_rows ? h : i * h / m_rows);
    QPixmap pm(size());
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setPen(Qt::gray);
    p.drawRect(0, 0, w - 1, h - 1);
    for (int i = 1; i < m_columns; ++i)
        p.drawLine(m_colBounds[i], 0, m_colBounds[i], h - 1);
    for (int i = 1; i < m_rows; ++i)
        p.drawLine(0, m_rowBounds[i], w - 1, m_rowBounds[i]);
    m_background = pm;
}

void HWRColumnSelector::resizeEvent(QResizeEvent *)
{
    computeBoundaries();
    update();
}

void HWRColumnSelector::setLayout(int rows, int columns)
{
    m_full.clear();
    m_shown.clear();
    // A page is rows times columns, so the old paging position means nothing in the new grid.
    m_highlighted = m_remaining = m_offset = -1;
    m_rows = qBound(1, rows, int(MAX_ROWS));
    m_columns = qBound(1, columns, int(MAX_COLUMNS));
    computeBoundaries();
    QFont f = font();
    f.setPixelSize(ZGlobal_getFontSize(KELVO_FONT_SIZE_NORMAL) - (m_columns == 1 ? SMALLER_FOR_ONE_COLUMN : 0));
    setFont(f);
}

void HWRColumnSelector::setWords(const QStringList &words)
{
    QStringList kept;
    for (int i = 0; i < words.size(); ++i) {
        const QString &w = words.at(i);
        // Only one-character words are tested. A special one in first place empties the list, and
        // later ones are skipped.
        if (w.length() == 1 && HWR_isSpecialCandidate(w.at(0).unicode())) {
            if (i == 0)
                break;
            continue;
        }
        kept << w;
    }
    m_full = m_shown = kept;
    m_offset = 0;
    m_remaining = kept.size();
    m_highlighted = -1;
    update();
}

void HWRColumnSelector::clear()
{
    m_full.clear();
    m_shown.clear();
    m_highlighted = m_remaining = m_offset = -1;
    update();
}

// With 4 rows and 2 columns, index 5 is row 1 of the second column, or of the first when running
// right to left. The right and bottom edges stop one pixel short of the next cell.
QRect HWRColumnSelector::cellRect(int i) const
{
    const int r = i % m_rows;
    const int c = m_leftToRight ? i / m_rows : m_columns - 1 - i / m_rows;
    return QRect(QPoint(m_colBounds[c], m_rowBounds[r]), QPoint(m_colBounds[c + 1] - 1, m_rowBounds[r + 1] - 1));
}

void HWRColumnSelector::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_background);
    p.setPen(Qt::black);
    for (int i = 0; i < m_shown.size() && i < m_rows * m_columns; ++i) {
        const QRect c = cellRect(i);
        p.drawText(QRect(c.left(), c.top(), c.width() + 1, c.height() + 1), Qt::AlignCenter, m_shown.at(i));
    }
    if (m_highlighted >= 0 && m_highlighted < m_shown.size()) {
        // XOR with white inverts the cell, so its text shows white on black.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(cellRect(m_highlighted), Qt::white);
    }
}

void HWRColumnSelector::highlight(int index)
{
    m_highlighted = index;
    update();
}

int HWRColumnSelector::onWord(const QPoint &pt) const
{
    int r = 0, c = 0;
    while (r < m_rows && pt.y() >= m_rowBounds[r + 1])
        ++r;
    while (c < m_columns && pt.x() >= m_colBounds[c + 1])
        ++c;
    int index = r + m_rows * c;
    if (!m_leftToRight)
        index = (index % m_rows) + m_rows * (m_columns - 1 - index / m_rows);
    // A cell without a candidate gives -1, so it is never highlighted.
    if (index < 0 || index > m_rows * m_columns || index >= m_shown.size())
        return -1;
    return index;
}

void HWRColumnSelector::mousePressEvent(QMouseEvent *e)
{
    m_highlighted = -1;
    mouseMoveEvent(e);
}

void HWRColumnSelector::mouseMoveEvent(QMouseEvent *e)
{
    const int i = onWord(e->pos());
    if (i != m_highlighted)
        highlight(i);
}

void HWRColumnSelector::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_highlighted < 0)
        return;
    const int i = onWord(e->pos());
    // Saved first, because highlight(-1) overwrites the member that the comparison needs.
    const int was = m_highlighted;
    highlight(-1);
    if (i == was && i < m_shown.size())
        emit wordClicked(m_shown.at(i));
}

// Moves one page and returns whether another lies in the same direction; first receives the word
// now leading the grid. With 20 words and pages of 8, offset and remaining go 0 and 20, 8 and 12,
// 16 and 4, and a further step down is refused. A refused move leaves first untouched.
bool HWRColumnSelector::moveList(bool up, QString &first)
{
    const int page = m_rows * m_columns;
    if (up) {
        if (m_remaining < 0 || m_remaining + page > m_full.size())
            return false;
        m_remaining += page;
        m_offset -= page;
    } else {
        if (m_remaining - page <= 0)
            return false;
        m_remaining -= page;
        m_offset += page;
    }
    m_highlighted = -1;
    // Equals m_offset, since offset and remaining add up to the size of the full list.
    const int from = m_full.size() - m_remaining;
    m_shown = m_full.mid(from);
    first = m_remaining > 0 ? m_full.at(from) : QString();
    update();
    return up ? m_offset > 0 : m_shown.size() > page;
}
