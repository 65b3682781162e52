/*
 * Appends pen points to the flat ink array and finds strokes again by walking it. beginStroke
 * writes a header and a first point, addPoint extends the last stroke, and both pass through
 * checkBuff, which grows the array early enough that unused items remain behind the ink. m_current
 * ties the two together: it indexes the last stroke's first point, so that stroke's header sits at
 * m_current - 1. A failed growth drops all the ink and leaves an empty list that can be written to
 * again.
 */
#include "qstrokelist.h"

#include <cstdlib>
#include <cstring>

QStrokeList::QStrokeList(int initial) : m_step(initial)
{
    m_items = static_cast<QStrokeItem *>(std::malloc(size_t(initial) * sizeof(QStrokeItem)));
    if (m_items) {
        m_capacity = initial;
        // Filling with 0xFF bytes makes both 16-bit halves of an item read -1, the end mark.
        std::memset(m_items, 0xFF, size_t(initial) * sizeof(QStrokeItem));
    }
}

// A copy grows in steps of COPY_STEP whatever its source used, while an assignment takes over the
// source's step.
QStrokeList::QStrokeList(const QStrokeList &other) : m_step(COPY_STEP) { copyFrom(other, COPY_STEP); }

QStrokeList &QStrokeList::operator=(const QStrokeList &other)
{
    if (this != &other) {
        release();
        copyFrom(other, other.m_step);
    }
    return *this;
}

QStrokeList::~QStrokeList() { release(); }

void QStrokeList::release()
{
    std::free(m_items);
    m_items = nullptr;
    m_used = m_capacity = 0;
    m_current = -1;
    m_strokes = 0;
}

void QStrokeList::copyFrom(const QStrokeList &other, int step)
{
    m_step = step;
    // A list without strokes copies as an empty one with no array; an append allocates one.
    if (other.m_strokes == 0 || !other.m_items)
        return;
    m_items = static_cast<QStrokeItem *>(std::malloc(size_t(other.m_capacity) * sizeof(QStrokeItem)));
    if (!m_items)
        return;
    // The whole capacity is copied, not just the used part, so the (-1, -1) tail comes along.
    std::memcpy(m_items, other.m_items, size_t(other.m_capacity) * sizeof(QStrokeItem));
    m_used = other.m_used;
    m_capacity = other.m_capacity;
    m_current = other.m_current;
    m_strokes = other.m_strokes;
}

bool QStrokeList::checkBuff()
{
    // With capacity 128 the array grows once 126 items are used, so after a write at least two
    // unused items are left to end the last run.
    if (m_used < m_capacity - SPARE_ITEMS)
        return true;
    const int grown = m_capacity + m_step;
    auto *items = static_cast<QStrokeItem *>(std::realloc(m_items, size_t(grown) * sizeof(QStrokeItem)));
    if (!items) {
        release();
        return false;
    }
    const int from = m_capacity >= SPARE_ITEMS ? m_capacity - SPARE_ITEMS : 0;
    // The spare items of the old end may hold nothing yet, or (-1,-1): refilled either way, unless
    // they already hold points.
    const int keep = m_used > from ? m_used : from;
    std::memset(items + keep, 0xFF, size_t(grown - keep) * sizeof(QStrokeItem));
    m_items = items;
    m_capacity = grown;
    return true;
}

bool QStrokeList::beginStroke(const QPoint &p)
{
    if (!checkBuff())
        return false;
    m_items[m_used] = QStrokeItem{int16_t(STROKE_MARK), 0};
    m_current = m_used + 1;
    ++m_strokes;
    ++m_used;
    internalAddPoint(p);
    return true;
}

bool QStrokeList::addPoint(const QPoint &p, bool)
{
    // Without a stroke m_current is -1, and index m_current - 1 would lie before the array.
    if (m_current < 1 || !m_items || m_items[m_current - 1].x != STROKE_MARK)
        return false;
    // Negative coordinates are refused because readers take a negative x as the end of a stroke.
    if (m_items[m_current - 1].y >= MAX_POINTS || p.x() < 0 || p.y() < 0)
        return false;
    return internalAddPoint(p);
}

bool QStrokeList::internalAddPoint(const QPoint &p)
{
    // The room check comes before the header reference is taken, since growing may move the array
    // and leave the reference dangling.
    if (!checkBuff() || m_current < 1)
        return false;
    QStrokeItem &header = m_items[m_current - 1];
    if (header.x != STROKE_MARK || header.y < 0)
        return false;
    m_items[m_current + header.y] = QStrokeItem{int16_t(p.x()), int16_t(p.y())};
    ++header.y;
    ++m_used;
    return true;
}

const QStrokeItem *QStrokeList::getStroke(int i) const
{
    if (i < 0 || i >= m_strokes || !m_items)
        return nullptr;
    int at = 0;
    for (int s = 0; s < i; ++s) {
        if (at >= m_used || m_items[at].x != STROKE_MARK || m_items[at].y < 0)
            return nullptr;
        // A stroke takes its point count plus one item for the header: with strokes of 2 and 1
        // points the headers sit at 0 and 3, and stroke 1 starts at item 4.
        at += m_items[at].y + 1;
    }
    if (at >= m_used || m_items[at].x != STROKE_MARK || m_items[at].y < 0)
        return nullptr;
    // The pointer leads into the array itself, so a later append, clear or assignment can
    // invalidate it.
    return m_items + at + 1;
}

int QStrokeList::strokeLength(int i) const
{
    const QStrokeItem *s = getStroke(i);
    return s ? s[-1].y : 0;
}

QRect QStrokeList::strokeBounding(int i) const
{
    const QRect none(QPoint(0, 0), QPoint(-1, -1));
    const QStrokeItem *s = getStroke(i);
    const int n = s ? s[-1].y : 0;
    if (n <= 0)
        return none;
    int l = s[0].x, t = s[0].y, r = l, b = t;
    for (int k = 0; k < n; ++k) {
        if ((s[k].x < 0 || s[k].y < 0) && k < n - 1)
            return none;
        l = qMin<int>(l, s[k].x);
        r = qMax<int>(r, s[k].x);
        t = qMin<int>(t, s[k].y);
        b = qMax<int>(b, s[k].y);
    }
    return QRect(QPoint(l, t), QPoint(r, b));
}

QRect QStrokeList::boundingRect() const
{
    QRect r(QPoint(0, 0), QPoint(-1, -1));
    // Uniting with a null rectangle changes nothing, so strokes without bounds drop out.
    for (int i = 0; i < m_strokes; ++i)
        r |= strokeBounding(i);
    return r;
}

void QStrokeList::clear()
{
    m_strokes = 0;
    m_used = 0;
    m_current = -1;
    if (m_capacity > m_step) {
        auto *items = static_cast<QStrokeItem *>(std::realloc(m_items, size_t(m_step) * sizeof(QStrokeItem)));
        // If shrinking fails the larger array stays in use and is wiped below.
        if (items) {
            m_items = items;
            m_capacity = m_step;
        }
    }
    if (m_items)
        std::memset(m_items, 0xFF, size_t(m_capacity) * sizeof(QStrokeItem));
}
