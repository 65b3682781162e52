#pragma once
// bitBlt: Qt 2's free function that copies a rectangle of one paint device onto another with a
// raster operation, over QPainter.
//
// Sources: pixmaps (bitmaps too), images and widgets (what the widget shows). Destinations:
// pixmaps and images at any time; a widget only while it paints itself (Qt 5 draws widgets in
// their paint event and nowhere else), at other times nothing is drawn. A source's mask or alpha
// limits what is drawn unless ignoreMask is set.
#include <QPoint>
#include <QRect>

class QPaintDevice;

// Qt 2's raster operations: how a source pixel s and the destination pixel d combine.
enum RasterOp {
    CopyROP,      // s
    OrROP,        // s | d
    XorROP,       // s ^ d
    NotAndROP,    // ~s & d
    EraseROP = NotAndROP,
    NotCopyROP,   // ~s
    NotOrROP,     // ~s | d
    NotXorROP,    // ~s ^ d
    AndROP,       // s & d
    NotEraseROP = AndROP,
    NotROP,       // ~d
    ClearROP,     // 0
    SetROP,       // 1
    NopROP,       // d
    AndNotROP,    // s & ~d
    OrNotROP,     // s | ~d
    NandROP,      // ~(s & d)
    NorROP,       // ~(s | d)
    LastROP = NorROP
};

// sw or sh of -1 reach to the source's right or bottom edge.
void bitBlt(QPaintDevice *dst, int dx, int dy, const QPaintDevice *src, int sx = 0, int sy = 0, int sw = -1,
            int sh = -1, RasterOp rop = CopyROP, bool ignoreMask = false);

inline void bitBlt(QPaintDevice *dst, const QPoint &dp, const QPaintDevice *src,
                   const QRect &sr = QRect(0, 0, -1, -1), RasterOp rop = CopyROP, bool ignoreMask = false)
{
    bitBlt(dst, dp.x(), dp.y(), src, sr.x(), sr.y(), sr.width(), sr.height(), rop, ignoreMask);
}
