#include "qbitblt.h"

#include <QBitmap>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

namespace {

QPainter::CompositionMode modeOf(RasterOp rop)
{
    switch (rop) {
    case OrROP: return QPainter::RasterOp_SourceOrDestination;
    case XorROP: return QPainter::RasterOp_SourceXorDestination;
    case NotAndROP: return QPainter::RasterOp_NotSourceAndDestination;
    case NotCopyROP: return QPainter::RasterOp_NotSource;
    case NotOrROP: return QPainter::RasterOp_NotSourceOrDestination;
    case NotXorROP: return QPainter::RasterOp_NotSourceXorDestination;
    case AndROP: return QPainter::RasterOp_SourceAndDestination;
    case NotROP: return QPainter::RasterOp_NotDestination;
    case ClearROP: return QPainter::RasterOp_ClearDestination;
    case SetROP: return QPainter::RasterOp_SetDestination;
    case AndNotROP: return QPainter::RasterOp_SourceAndNotDestination;
    case OrNotROP: return QPainter::RasterOp_SourceOrNotDestination;
    case NandROP: return QPainter::RasterOp_NotSourceOrNotDestination;
    case NorROP: return QPainter::RasterOp_NotSourceAndNotDestination;
    default: return QPainter::CompositionMode_Source;
    }
}

// The source as a pixmap (a copy where it has to be read first).
QPixmap sourcePixmap(const QPaintDevice *src, const QRect &r)
{
    switch (src->devType()) {
    case QInternal::Pixmap:
        return static_cast<const QPixmap *>(src)->copy(r);
    case QInternal::Image:
        return QPixmap::fromImage(static_cast<const QImage *>(src)->copy(r));
    case QInternal::Widget:
        return const_cast<QWidget *>(static_cast<const QWidget *>(src))->grab(r);
    default:
        return QPixmap();
    }
}

} // namespace

void bitBlt(QPaintDevice *dst, int dx, int dy, const QPaintDevice *src, int sx, int sy, int sw, int sh,
            RasterOp rop, bool ignoreMask)
{
    if (!dst || !src || rop == NopROP || (dst->paintingActive() && dst->devType() != QInternal::Widget))
        return;
    if (dst->devType() == QInternal::Widget &&
        !static_cast<QWidget *>(dst)->testAttribute(Qt::WA_WState_InPaintEvent))
        return;
    if (sw < 0)
        sw = src->width() - sx;
    if (sh < 0)
        sh = src->height() - sy;
    const QRect from = QRect(sx, sy, sw, sh) & QRect(0, 0, src->width(), src->height());
    if (from.isEmpty())
        return;
    // A copy of the rectangle first: the source may be the destination itself.
    const QPixmap piece = sourcePixmap(src, from);
    if (piece.isNull())
        return;
    const QPoint at(dx + from.x() - sx, dy + from.y() - sy);
    QPainter p(dst);
    if (!p.isActive())
        return;
    if (rop == CopyROP) {
        // Copying over: the mask (or alpha) decides what is drawn unless it is to be ignored.
        p.setCompositionMode(ignoreMask ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
    } else {
        p.setCompositionMode(modeOf(rop));
        if (!ignoreMask && piece.hasAlpha())
            p.setClipRegion(QRegion(piece.mask()).translated(at));
    }
    p.drawPixmap(at, piece);
}
