#pragma once
// The soft-keyboard machinery both keyboards share: key records in fixed tables, the hit test,
// the bevel of a raised or sunken key, and the key picture drawn from a table.
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>

class QPainter;

// One key of a key table: position and size in widget pixels and its code (a Unicode character or
// one of the key codes below).
struct _KEYINFO {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    uint16_t code;
    uint16_t spare;  // always 0
};

enum { EMPTY_KEY = 48, KEY_BACKSPACE = 0x1003, KEY_RETURN = 0x1004, SYMBOL_KEY = 131, SPELLING_KEY = 132,
       KEY_SPACE = 32, KEY_HIT_MARGIN = 1 };

inline bool IM_Key_isEmpty(const _KEYINFO &k)
{
    return k.x == 0 && k.y == 0 && k.width == 0 && k.height == 0 && k.code == EMPTY_KEY;
}

inline QRect IM_Key_rect(const _KEYINFO &k) { return QRect(k.x, k.y, k.width, k.height); }

// The first non-empty key with that code, scanning row by row; null when none. row and slot (when
// given) receive its place.
const _KEYINFO *IM_KeyTable_find(const _KEYINFO *table, int rows, int cols, int code, int *row = nullptr,
                                 int *slot = nullptr);
// The code of the first key whose rectangle, grown by one pixel on each side, holds p; EMPTY_KEY
// when none (empty slots match at the origin, as the table lays them out).
int IM_KeyTable_hit(const _KEYINFO *table, int rows, int cols, const QPoint &p);

// The bevel of a key: raised (white top-left, black bottom-right) or sunken (the reverse).
void IM_ThreeDeffect(QPainter &p, const QRect &r, bool sunken);

// Pages a candidate bar of count candidates, pageSize to a page, one page forward or back: false
// (and only the scroll state of that direction cleared) when there is no such page.
bool IM_Paging_move(int count, int pageSize, bool forward, int &page, bool &canScrollLeft, bool &canScrollRight);

// The label a key picture shows for a key code: the character, or a sign for the special keys.
QString IM_keyLabel(int code);

// A key picture for a table: every non-empty key drawn as a raised key with its label. label
// gives the text of a code ("" for none).
QImage IM_drawKeyPicture(const _KEYINFO *table, int rows, int cols, const QSize &size, QString (*label)(int code));
