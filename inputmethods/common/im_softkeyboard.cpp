/*
 * Looks up, hit-tests and draws keys held in a flat table of rows times cols records, and works
 * out page moves for a candidate bar. The functions keep no state: tables, paging flags and
 * painters belong to the caller.
 */
#include "im_softkeyboard.h"

#include <QPainter>

const _KEYINFO *IM_KeyTable_find(const _KEYINFO *table, int rows, int cols, int code, int *row, int *slot)
{
    for (int r = 0; r < rows; ++r)
        for (int s = 0; s < cols; ++s) {
            const _KEYINFO &k = table[r * cols + s];
            // EMPTY_KEY is 48, also the code of the character 0, so empty slots must be skipped or
            // a search for 0 could stop at one.
            if (!IM_Key_isEmpty(k) && k.code == code) {
                if (row)
                    *row = r;
                if (slot)
                    *slot = s;
                return &k;
            }
        }
    return nullptr;
}

int IM_KeyTable_hit(const _KEYINFO *table, int rows, int cols, const QPoint &p)
{
    for (int r = 0; r < rows; ++r)
        for (int s = 0; s < cols; ++s) {
            const _KEYINFO &k = table[r * cols + s];
            // A key at x 10 with width 20 covers pixels 10 to 29 and is hit from 9 to 30. Where
            // grown keys overlap, the earlier one in the table wins.
            const int left = k.x - KEY_HIT_MARGIN, top = k.y - KEY_HIT_MARGIN;
            if (p.x() >= left && p.x() <= k.x + k.width && p.y() >= top && p.y() <= k.y + k.height)
                return k.code;
        }
    return EMPTY_KEY;
}

void IM_ThreeDeffect(QPainter &p, const QRect &r, bool sunken)
{
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    p.setPen(sunken ? Qt::black : Qt::white);
    p.drawLine(x1, y1 + 1, x1, y2 - 1);
    p.drawLine(x1 + 1, y1 + 1, x1 + 1, y2 - 2);
    p.drawLine(x1 + 1, y1 + 1, x2, y1 + 1);
    p.drawLine(x1, y1, x2, y1);
    // The second colour comes last and so takes the shared top right corner.
    p.setPen(sunken ? Qt::white : Qt::black);
    p.drawLine(x2, y1, x2, y2 - 1);
    p.drawLine(x2 - 1, y2 - 1, x2 - 1, y1 + 1);
    p.drawLine(x2 - 1, y2 - 1, x1 + 1, y2 - 1);
}

QImage IM_drawKeyPicture(const _KEYINFO *table, int rows, int cols, const QSize &size, QString (*label)(int code))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(198, 206, 222));
    QPainter p(&img);
    QFont f = p.font();
    f.setPixelSize(12);
    p.setFont(f);
    for (int i = 0; i < rows * cols; ++i) {
        const _KEYINFO &k = table[i];
        if (IM_Key_isEmpty(k))
            continue;
        const QRect r = IM_Key_rect(k);
        p.fillRect(r, QColor(240, 240, 244));
        IM_ThreeDeffect(p, r, false);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, label(k.code));
    }
    return img;
}

bool IM_Paging_move(int count, int pageSize, bool forward, int &page, bool &canScrollLeft, bool &canScrollRight)
{
    // Rounds up, so 25 candidates at 10 a page make 3 pages; pageSize must not be 0. Going forward
    // from page 1 reaches page 2, the last, which clears canScrollRight and sets canScrollLeft.
    // With no candidates there are 0 pages and both directions are refused.
    const int pages = (count + pageSize - 1) / pageSize;
    if (forward) {
        canScrollRight = false;
        if (page >= pages - 1)
            return false;
        ++page;
        canScrollLeft = true;
        canScrollRight = page < pages - 1;
    } else {
        canScrollLeft = false;
        if (page <= 0)
            return false;
        --page;
        canScrollRight = true;
        canScrollLeft = page > 0;
    }
    return true;
}

QString IM_keyLabel(int code)
{
    switch (code) {
    case KEY_BACKSPACE:
        return QStringLiteral("\u2190");
    case KEY_RETURN:
        return QStringLiteral("\u21B5");
    case KEY_SPACE:
        return QStringLiteral("\u2423");
    case SYMBOL_KEY:
        return QStringLiteral("Sym");
    case SPELLING_KEY:
        // A null label leaves the key's face blank in the picture.
        return QString();
    default:
        return QString(QChar(ushort(code)));
    }
}
