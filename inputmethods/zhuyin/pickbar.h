#pragma once
// The Zhuyin keyboard's pick bar: keeps the typed bopomofo spelling, looks it up once a tone ends
// it, shows the traditional Hanzi ten to a page with two scroll buttons, and reports the pick.
#include <QPoint>
#include <QRect>
#include <QString>

class QMouseEvent;
class IM_Zhuyin_Widget;

class PickBar {
public:
    enum { PAGE_SIZE = 10, CELL_X = 25, CELL_W = 19, SPELLING_MAX = 5 };
    enum { MODE_CANDIDATES = 0, MODE_SPELLING = 1, MODE_COMPLETION = 2 };
    enum { DRAW_BAR = 1, DRAW_HIGHLIGHT = 2, DRAW_FLASH_LEFT = 3, DRAW_FLASH_RIGHT = 4 };

    explicit PickBar(IM_Zhuyin_Widget *owner);

    void Add_BoPoMoFo(const QString &letter, bool noLookup);
    void setCompletionWords(const QString &words);
    void resetState();
    QString getDispString() const;
    bool moveList(bool forward);
    int pickedItem(const QPoint &p) const;
    int mouseEventProcess(QMouseEvent *e, bool pressOrMove);
    void drawPicksBar(int type);
    void checkScrollButtonStatus();

    static QRect barRect() { return QRect(QPoint(5, 4), QPoint(234, 24)); }
    static QRect candidateRect() { return QRect(QPoint(25, 4), QPoint(214, 24)); }
    static QRect leftButtonRect() { return QRect(QPoint(4, 4), QPoint(23, 24)); }
    static QRect rightButtonRect() { return QRect(QPoint(215, 4), QPoint(234, 24)); }

    int selected = -1;
    int mode = MODE_SPELLING;
    QString spelling;
    QString candidates;
    int page = 0;
    int editPos = 0;
    bool canScrollLeft = false;
    bool canScrollRight = false;

private:
    void drawPage(class QPainter &p);

    IM_Zhuyin_Widget *m_owner;  // not owned; drawn on
};
