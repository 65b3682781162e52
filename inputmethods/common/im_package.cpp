/*
 * Lays out a screen rectangle, a time stamp, flags and two texts as one byte package, and writes
 * it to the panel's pipe in a single call. The sender relies on the builder for all size and
 * rectangle checks, so nothing is written when one fails.
 */
#include "im_package.h"

#include "qptf.h"

#include <sys/time.h>
#include <unistd.h>

namespace {
void put16(QByteArray &b, int at, uint32_t v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}
void put32(QByteArray &b, int at, uint32_t v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}
QByteArray text(const QString &t)
{
    // Null and empty differ: a null text takes one zero byte, an empty one takes none.
    if (t.isNull())
        return QByteArray(1, '\0');
    QByteArray b;
    for (QChar c : t) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}
}  // namespace

int IM_Package_build(const QPTF &panel, const QRect &r, const QString &first, const QString &second, int flags,
                     bool focus, QByteArray *out)
{
    struct timeval tv;
    if (::gettimeofday(&tv, nullptr) != 0)
        return -1;
    // An empty QRect has its right edge left of its left edge, so a fully clipped item is refused
    // here.
    if (r.left() > r.right() || r.top() > r.bottom())
        return -1;
    const QByteArray t1 = text(first), t2 = text(second);
    // Byte 28 holds the second text's offset in one byte; the whole package fits the buffer.
    if (IM_PACKAGE_TEXT_AT + t1.size() > 255
        || IM_PACKAGE_TEXT_AT + t1.size() + t2.size() + IM_PACKAGE_TRAILER > IM_PACKAGE_MAX)
        return -1;
    const int size = IM_PACKAGE_TEXT_AT + t1.size() + t2.size() + IM_PACKAGE_TRAILER;
    QByteArray b(size, '\0');
    b[0] = 3;
    b[1] = 0;
    // The length leaves out the first four bytes: two null texts give size 29 + 1 + 1 + 6 = 37 and
    // a length of 33.
    put16(b, 2, uint32_t(size - 4));
    put16(b, 4, uint32_t(panel.getPacketId()));
    b[6] = char(panel.getTotalRectangle() & 0xFF);
    b[7] = 1;
    put32(b, 8, uint32_t(tv.tv_sec));
    put32(b, 12, uint32_t(tv.tv_usec));
    put16(b, 16, uint32_t(r.left()));
    put16(b, 18, uint32_t(r.top()));
    // QRect's right and bottom are inclusive; adding 1 stores the edge just past the rectangle, so
    // x 10 with width 30 gives 40.
    put16(b, 20, uint32_t(r.right() + 1));
    put16(b, 22, uint32_t(r.bottom() + 1));
    b[24] = char(200);
    b[25] = focus ? 2 : 0;
    b[26] = char(flags);
    b[27] = IM_PACKAGE_TEXT_AT;
    b[28] = char(IM_PACKAGE_TEXT_AT + t1.size());
    b.replace(IM_PACKAGE_TEXT_AT, t1.size(), t1);
    b.replace(IM_PACKAGE_TEXT_AT + t1.size(), t2.size(), t2);
    *out = b;
    return 0;
}

int IM_Package_send(const QPTF &panel, const QRect &r, const QString &first, const QString &second, int flags,
                    bool focus)
{
    QByteArray b;
    if (IM_Package_build(panel, r, first, second, flags, focus, &b) != 0)
        return -1;
    const int fd = panel.getWritePipe();
    if (fd < 0)
        return -1;
    // A partial write counts as a failure too.
    return ::write(fd, b.constData(), size_t(b.size())) == b.size() ? 0 : -1;
}
