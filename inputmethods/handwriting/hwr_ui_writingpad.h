#pragma once
// The ink surface of the handwriting panel: captures strokes into the recogniser adapter's list,
// draws the ink, shows a watermark and the punctuation area while empty, and tells the panel and
// the adapter when a stroke begins and ends and in which writing box.
#include "hwr_engine_matcher.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

typedef int ZKbLanguageId;

class HWR_UI_WritingPad : public QWidget {
    Q_OBJECT
public:
    enum { MAX_DOTS = 1000, MAX_LINE_DOTS = 128, PEN_LIMIT_X = 239, PEN_LIMIT_Y = 319 };

    HWR_UI_WritingPad(QWidget *parent, const char *name);

    void setLayoutMode(int layout, int mode);
    void clear();
    QRect getWritingRect() const { return QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1)); }
    QRect getPuncRect() const;
    void setBackground();
    QSize sizeHint() const override { return QSize(146, 80); }
    bool eventFilter(QObject *o, QEvent *e) override;

    int drawnDots() const { return m_dots; }
    int layout() const { return m_layout; }

    bool watermark = true;         // cleared by the first pen-down
    bool watermarkEnabled = true;  // from the panel's options

public slots:
    void removeStrokes() { clear(); }
    void slotInputModeChanged(ZKbLanguageId language) { m_language = language; }

signals:
    void beginStroke();
    void strokeCompleted(WRITEPAD_PENPOS pos);
    void penPosChanged(WRITEPAD_PENPOS pos);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void drawPuncRect(QPainter *p);
    void drawWaterMark(QPainter &p);
    void plot(const QPoint &p);
    void eraseAll();

    int m_lastX = 0;
    int m_lastY = 0;
    QColor m_ink;
    int m_dots = 0;
    WRITEPAD_PENPOS m_box = WRITEPAD_LEFT;
    int m_previousBox = -1;
    int m_middle;
    int m_layout = 0x22;
    int m_mode = 16;
    ZKbLanguageId m_language = 0;
    bool m_punctuation = true;
    HWR_ENGINE_Matcher *m_matcher;  // not owned; may be null
    QPixmap m_background;
    QImage m_canvas;  // what the pad shows: background, ink and the empty state's drawings
};
