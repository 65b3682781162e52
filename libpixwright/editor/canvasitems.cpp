/*
 * Draws the frame, handles, dark mask and clipped text used to edit rectangles on the canvas. A
 * frame owns its handles, mask and stamp text and deletes them with itself, while handles and mask
 * point back to the frame and read its position from there. After a frame is moved or resized,
 * placeHandles has to be called to bring the handles along; the mask instead reads the frame's
 * place when it draws. Sizes count both edge pixels, so a side from 10 to 49 is 40 long.
 */
#include "canvasitems.h"

#include <QPainter>

#include "adapter.h"
#include "controller.h"

namespace {

// The limit is tested with greater-than, so handles start at a side of 40, the same minimum the
// canvas view uses.
enum { HANDLE_MIN = 39, STAMP_STATE = 8 };

} // namespace

BZ_ImageEditor_FocusFrame::BZ_ImageEditor_FocusFrame(BZ_ImageEditor_Controller *controller, QCanvas *canvas,
                                                     int left, int top, int right, int bottom)
    : QCanvasRectangle(canvas), m_controller(controller)
{
    setPen(QPen(Qt::black, 1, Qt::DashLine));
    setBrush(Qt::NoBrush);
    move(left, top);
    // Both corners belong to the frame: 0 to 39 is 40 wide and gets handles, 0 to -1 is an empty
    // frame without them.
    setSize(right - left + 1, bottom - top + 1);
    if (width() > HANDLE_MIN && height() > HANDLE_MIN)
        createHandles();
}

BZ_ImageEditor_FocusFrame::~BZ_ImageEditor_FocusFrame()
{
    qDeleteAll(m_handles);
    delete m_mask;
    delete m_stamp;
}

// Appends without clearing the list, so it has to start from an empty one, as ensureHandles makes
// sure.
void BZ_ImageEditor_FocusFrame::createHandles()
{
    for (int i = 0; i < 8; ++i) {
        auto *h = new BZ_ImageEditor_TinyRect(canvas(), this, i);
        h->show();
        m_handles.append(h);
    }
}

void BZ_ImageEditor_FocusFrame::placeHandles()
{
    for (BZ_ImageEditor_TinyRect *h : m_handles) {
        h->placeOnOwner();
        h->show();
    }
    if (canvas())
        canvas()->update();
}

// Hidden handles stay in the list and come back with placeHandles; deleted ones need
// ensureHandles.
void BZ_ImageEditor_FocusFrame::removeHandles(bool deleteThem)
{
    if (deleteThem) {
        qDeleteAll(m_handles);
        m_handles.clear();
    } else {
        for (BZ_ImageEditor_TinyRect *h : m_handles)
            h->hide();
    }
    if (canvas())
        canvas()->update();
}

void BZ_ImageEditor_FocusFrame::ensureHandles()
{
    if (m_handles.isEmpty())
        createHandles();
    placeHandles();
}

BZ_ImageEditor_TinyRect *BZ_ImageEditor_FocusFrame::handleAt(const QPoint &p) const
{
    for (BZ_ImageEditor_TinyRect *h : m_handles) {
        // Both ends count, so a handle of size 10 answers to 11 pixels per axis; where two
        // overlap, the lower index wins.
        int hx = int(h->x()), hy = int(h->y());
        if (p.x() >= hx && p.x() <= hx + BZ_ImageEditor_TinyRect::SIZE && p.y() >= hy &&
            p.y() <= hy + BZ_ImageEditor_TinyRect::SIZE)
            return h;
    }
    return nullptr;
}

void BZ_ImageEditor_FocusFrame::setTimeStampText(const QString *text, const QRect &placing)
{
    if (!text)
        return;
    removeHandles(true);
    delete m_stamp;
    m_stamp = new QCanvasText(*text, canvas());
    m_stamp->setColor(Qt::red);
    int zoom = m_controller && m_controller->adapter() ? m_controller->adapter()->getZoom(true) : 100;
    QFont f = m_stamp->font();
    // Whole points that follow the zoom: 37 at 100, 19 at 50. The added 1 keeps the size above
    // zero at tiny zooms.
    f.setPointSize(zoom * 36 / 100 + 1);
    m_stamp->setFont(f);
    m_stamp->show();
    QRect b = m_stamp->boundingRect();
    int tw = b.width(), th = b.height();
    // The left and top margins are applied again at the right and bottom: canvas 240 wide, margin
    // 20 and text 100 give x = 240 - 20 - 100 - 15 = 105.
    if (m_controller && m_controller->state() == STAMP_STATE && canvas())
        move(canvas()->width() - placing.left() - tw - 15, canvas()->height() - placing.top() - th - 5);
    m_stamp->move(x(), y());
    setSize(tw, th);
    if (canvas())
        canvas()->update();
}

void BZ_ImageEditor_FocusFrame::fitTextFont(int zoom)
{
    if (!m_stamp)
        return;
    QFont f = m_stamp->font();
    f.setPointSizeF(zoom * 36.0f / 100.0f + 1.0f);
    m_stamp->setFont(f);
    QRect b = m_stamp->boundingRect();
    setSize(b.width(), b.height());
    if (canvas())
        canvas()->update();
}

void BZ_ImageEditor_FocusFrame::addDarkMask(const QRect &r, bool create)
{
    if (create) {
        delete m_mask;
        m_mask = new BZ_ImageEditor_CropDarkrect(canvas(), this, r.left(), r.top(), r.right(), r.bottom());
        m_mask->show();
    }
    if (canvas())
        canvas()->update();
}

void BZ_ImageEditor_FocusFrame::updateDarkMask(const QRect &r)
{
    if (m_mask)
        m_mask->setArea(r);
}

BZ_ImageEditor_TinyRect::BZ_ImageEditor_TinyRect(QCanvas *canvas, BZ_ImageEditor_FocusFrame *owner, int index)
    : QCanvasRectangle(canvas), m_index(index), m_owner(owner)
{
    setPen(QPen(Qt::black));
    setSize(SIZE, SIZE);
    placeOnOwner();
}

void BZ_ImageEditor_TinyRect::placeOnOwner()
{
    if (!m_owner)
        return;
    int x = int(m_owner->x()), y = int(m_owner->y()), w = m_owner->width(), h = m_owner->height();
    // The middle handle is centred by its own width: x 0 and w 100 give 45, which leaves 45 pixels
    // on either side; the last column starts at 90.
    int cx = x + 10 + (w - 30) / 2, cy = y + 10 + (h - 30) / 2, xr = x + w - 10, yb = y + h - 10;
    static const int across[8] = {0, 1, 2, 0, 2, 0, 1, 2}, down[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    const int xs[3] = {x, cx, xr}, ys[3] = {y, cy, yb};
    if (m_index >= 0 && m_index < 8)
        move(xs[across[m_index]], ys[down[m_index]]);
}

BZ_ImageEditor_CropDarkrect::BZ_ImageEditor_CropDarkrect(QCanvas *canvas, BZ_ImageEditor_FocusFrame *owner, int left,
                                                         int top, int right, int bottom)
    : QCanvasRectangle(canvas), m_owner(owner)
{
    setPen(QPen(Qt::gray, 0, Qt::NoPen));
    setBrush(QBrush(Qt::gray, Qt::Dense4Pattern));
    setArea(QRect(QPoint(left, top), QPoint(right, bottom)));
}

void BZ_ImageEditor_CropDarkrect::setArea(const QRect &r)
{
    move(r.left(), r.top());
    setSize(r.width(), r.height());
    // Worked out here and not when the frame moves; while it is false, drawShape fills the mask
    // without a hole.
    m_intersects = m_owner && m_owner->rect().intersects(rect());
}

void BZ_ImageEditor_CropDarkrect::drawShape(QPainter &painter)
{
    if (!m_intersects || !m_owner) {
        QCanvasRectangle::drawShape(painter);
        return;
    }
    // the frame's current place, so the hole follows it without the mask being moved
    int x = int(m_owner->x()), y = int(m_owner->y()), w = m_owner->width(), h = m_owner->height();
    const QRect area = rect();
    const int L = area.left(), T = area.top(), R = area.right(), B = area.bottom();
    // Eight blocks surround the frame. For an area of 0 to 99 and a frame at 20, 40 wide, the
    // columns are 20, 40 and 40 wide; a frame at the edge gives blocks of zero or negative size,
    // which are skipped.
    const QRect parts[8] = {
        QRect(L, T, x - L, y - T),         QRect(x, T, w, y - T),         QRect(x + w, T, R - x - w + 1, y - T),
        QRect(L, y, x - L, h),             QRect(x + w, y, R - x - w + 1, h),
        QRect(L, y + h, x - L, B - y - h + 1), QRect(x, y + h, w, B - y - h + 1),
        QRect(x + w, y + h, R - x - w + 1, B - y - h + 1),
    };
    for (const QRect &r : parts)
        if (r.width() > 0 && r.height() > 0)
            painter.fillRect(r, painter.brush());
}

BZ_ImageEditor_TextItem::BZ_ImageEditor_TextItem(const QString &text, QCanvas *canvas, const QRect &clip)
    : QCanvasText(text, canvas)
{
    setClipRect(clip);
}

void BZ_ImageEditor_TextItem::setClipRect(const QRect &r) { m_clip = r; }

void BZ_ImageEditor_TextItem::draw(QPainter &painter)
{
    painter.setPen(color());
    painter.setFont(font());
    int x = int(this->x()), y = int(this->y());
    // one call, no wrapping: lines are cut at the clip rectangle's right and bottom edges
    painter.save();
    const int w = m_clip.right() - x, h = m_clip.bottom() - y;
    painter.setClipRect(QRect(x, y, w, h), Qt::IntersectClip);
    painter.drawText(x, y, w, h, Qt::AlignLeft | Qt::AlignTop, text());
    painter.restore();
}
