#pragma once
// The Pinyin candidate bar: turns the typed spelling into Hanzi candidates (learned ones first),
// shows them nine to a page, pages and picks with the pen, and works out the letters that may
// follow the spelling, grouped by keyboard neighbourhood for the magnified keys.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

class QMouseEvent;
class IM_Pinyin_Widget;

class CandidatePicker {
public:
    enum { PAGE_SIZE = 9, CELL_X = 26, CELL_W = 21, BAR_TOP = 4, BAR_BOTTOM = 24, FOLLOW_MAX = 9 };
    enum { DRAW_CANDIDATES = 1, DRAW_HIGHLIGHT = 2, DRAW_FLASH_LEFT = 3, DRAW_FLASH_RIGHT = 4 };

    explicit CandidatePicker(IM_Pinyin_Widget *owner);

    void pinyinAdd(const QString &s);
    int followCharCount() const;
    void setPickingWords(const QString &text);
    void resetState();
    QString getDispString() const;
    bool moveList(bool forward);
    void drawPicksBar(int type);
    void checkScrollButtonStatus();
    int processMouseEvent(QMouseEvent *e, bool down);
    int pickedItem(const QPoint &p) const;
    QRect boundRect() const;

    void FindIndex_Pinyin(const QString &spelling, int *first, int *last, char *follow, int &count);
    int adjustPinyinPos(QString &spelling, int *first, int *last);
    void GetNeighbor_set(const QString &follow);
    static int IndexToPinyinI(int index);

    QList<QString> neighborGroups;  // the follow letters, grouped
    int selected = -1;              // highlighted cell of the page, -1 none
    QString candidates;
    QString spelling;               // the typed letters, lower case
    int editPos = 0;                // kept for the keyboard's Backspace
    int page = 0;                   // of PAGE_SIZE
    bool canScrollLeft = false;
    bool canScrollRight = false;
    QString syllable;               // the syllable the spelling stands for

private:
    static int nextFirst(int entry, int first);

    IM_Pinyin_Widget *m_owner;  // not owned; painted on
};
