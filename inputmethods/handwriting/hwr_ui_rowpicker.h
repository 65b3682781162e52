/*
 * The widget keeps the full candidate list and the part shown from the current page on, and cell
 * numbers refer to the latter. The layout should be set before the words, since setWords() reads
 * it to decide on the case twin and the release handler reads it to pick the signal.
 */
#pragma once
// A one-row strip of five cells: the recogniser's alternative letters in the two-box layout, word
// completion characters (paged by the panel's arrows) in the one-box layout.
#include <QFrame>
#include <QPixmap>
#include <QStringList>

class HWR_UI_RowPicker : public QFrame {
    Q_OBJECT
public:
    enum { CELLS = 5, TWO_BOXES = 0x02 };

    HWR_UI_RowPicker(QWidget *parent, const char *name);

    void setCurrentLayout(int layout)
    {
        // Only stores the value: words already set are neither filtered again nor repainted.
        m_layout = layout;
        cells = CELLS;
    }
    void setWords(const QString &chars);
    void clear();
    bool moveList(bool left);
    int onWord(const QPoint &p) const;
    const QStringList &items() const { return m_items; }
    const QStringList &shownItems() const { return m_shown; }

    int cells = CELLS;
    bool leftToRight = true;

signals:
    void recognizedWordClicked(const QString &word);
    void completionWordClicked(const QString &word);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    int cellWidth() const { return width() / cells; }
    // The mirroring is its own inverse, so it also turns an item number into its cell.
    int itemOfCell(int c) const { return leftToRight ? c : cells - 1 - c; }

    QStringList m_items;
    int m_highlighted = -1;
    // Index in m_items of the first shown item, or -1 after clear().
    int m_offset = -1;
    int m_remaining = -1;
    QStringList m_shown;
    // The initial value has the TWO_BOXES bit set.
    int m_layout = 0x12;
    QPixmap m_background;
};
