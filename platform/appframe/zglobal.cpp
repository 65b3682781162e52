#include "zglobal.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

QRect ZGlobal::getSoftKeyR(int index)
{
    if (index < 0 || index >= SoftKeyCount)
        return QRect();
    const QRect cst = getCstR();
    const int w = cst.width() / SoftKeyCount;
    const int x = cst.x() + index * w;
    const int width = index == SoftKeyCount - 1 ? cst.width() - x : w;
    return QRect(x, cst.y(), width, cst.height());
}

QRect ZGlobal::mapFromGlobalR(const QWidget *w, const QRect &r)
{
    if (!w)
        return r;
    return QRect(w->mapFromGlobal(r.topLeft()), r.size());
}

QRect ZGlobal::getCst4a_2R()
{
    // Four keys: a narrow left and right key and two in the middle; the second is the one asked for.
    const QRect cst = getCstR();
    const int side = cst.width() / 5;
    const int middle = (cst.width() - 2 * side) / 2;
    return QRect(cst.x() + side, cst.y(), middle, cst.height());
}

QPoint ZGlobal::getPopupMenuTopLeft(const QWidget *button, const QWidget *menu)
{
    QPoint at = button ? button->mapToGlobal(QPoint(0, 0)) : getCstR().topLeft();
    const QSize size = menu ? menu->sizeHint() : QSize();
    int x = qBound(0, at.x(), ScreenWidth - qMax(0, size.width()));
    int y = qMax(0, at.y() - size.height());
    return QPoint(x, y);
}

int ZGlobal::getLineHeight() { return QFontMetrics(QApplication::font()).lineSpacing(); }
