#include "zglobal.h"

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
