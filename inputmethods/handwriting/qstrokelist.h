#pragma once
// The ink of one handwritten character: strokes of pen points kept in one flat array, so each
// stroke can be handed to the recogniser as a contiguous run. Items are two 16-bit values: a point
// (x, y), or a stroke header (STROKE_MARK, point count); unused items read (-1, -1), so the item
// after the last point of the last stroke always ends the run.
#include <QPoint>
#include <QRect>
#include <cstdint>

struct QStrokeItem {
    int16_t x;
    int16_t y;
};

class QStrokeList {
public:
    enum { STROKE_MARK = -69, MAX_POINTS = 1000, COPY_STEP = 64, SPARE_ITEMS = 2 };

    explicit QStrokeList(int initial);
    QStrokeList(const QStrokeList &other);
    QStrokeList &operator=(const QStrokeList &other);
    ~QStrokeList();

    bool beginStroke(const QPoint &p);
    bool addPoint(const QPoint &p, bool flag = false);
    // The first point of stroke i, null when there is none.
    const QStrokeItem *getStroke(int i) const;
    int strokeLength(int i) const;
    QRect strokeBounding(int i) const;
    QRect boundingRect() const;
    void clear();

    int strokeCount() const { return m_strokes; }
    int used() const { return m_used; }
    int capacity() const { return m_capacity; }
    const QStrokeItem *items() const { return m_items; }

private:
    bool checkBuff();
    bool internalAddPoint(const QPoint &p);
    void copyFrom(const QStrokeList &other, int step);
    void release();

    QStrokeItem *m_items = nullptr;
    int32_t m_used = 0;
    int32_t m_capacity = 0;
    int32_t m_step;
    int32_t m_current = -1;  // first point of the last stroke
    int32_t m_strokes = 0;
};
