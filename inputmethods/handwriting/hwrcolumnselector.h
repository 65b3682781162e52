/*
 * The grid works with two lists: the full one and the part from the current page on, and cell
 * indices refer to the latter. The expected order is setLayout(), then setWords(), then paging
 * with moveList().
 */
#pragma once
// The handwriting candidates in a grid of cells beside the pad, paged by the panel's up and down
// buttons; a tapped candidate is reported with wordClicked.
#include <QPixmap>
#include <QStringList>
#include <QWidget>

class HWRColumnSelector : public QWidget {
    Q_OBJECT
public:
    enum { MAX_COLUMNS = 10, MAX_ROWS = 6 };

    HWRColumnSelector(QWidget *parent, bool leftToRight, const char *name, int rows, int columns);

    void setLayout(int rows, int columns);
    void setWords(const QStringList &words);
    void clear();
    bool moveList(bool up, QString &first);
    QSize sizeHint() const override { return QSize(47, 80); }
    // Does not repaint by itself; the new direction shows with the next paint.
    void setLeftToRight(bool on) { m_leftToRight = on; }

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    const QStringList &fullList() const { return m_full; }
    const QStringList &shownList() const { return m_shown; }
    // Index into shownList() of the candidate at that point, or -1 if there is none.
    int onWord(const QPoint &p) const;
    QRect cellRect(int shownIndex) const;

signals:
    void wordClicked(const QString &word);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void computeBoundaries();
    void highlight(int index);

    int m_columns;
    int m_rows;
    // One more entry than cells, because both outer edges are stored; cell i lies between entries
    // i and i + 1.
    int16_t m_colBounds[MAX_COLUMNS + 1] = {};
    int16_t m_rowBounds[MAX_ROWS + 1] = {};
    QStringList m_full;
    QStringList m_shown;
    // An index into m_shown, with -1 for none.
    int m_highlighted = -1;
    // Number of words from m_offset to the end of m_full; both are -1 while no words are set.
    int m_remaining = -1;
    int m_offset = -1;
    bool m_leftToRight;
    QPixmap m_background;
};
