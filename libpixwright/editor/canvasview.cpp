/*
 * Turns pointer, key and menu input into edits of one frame, a rubber band or typed text, and
 * passes the results to the controller and the engine in picture pixels. The controller's state
 * number picks the behaviour: 1 crops, 3 draws, cuts and pastes, 6 shows the page counter, 7
 * places an overlay, 8 a time stamp and 9 text. A press records the pointer and what it grabbed,
 * moves go through drag, and the release settles the result. Items live in view coordinates, so
 * after a zoom they are placed again from stored picture coordinates. enterState and exitState
 * bracket a mode and create or remove its items.
 */
#include "canvasview.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "adapter.h"
#include "canvasitems.h"
#include "controller.h"
#include "menumodel.h"
#include "qpopupmenu.h"
#include "zapplication.h"
#include "zdirectpixmap.h"

namespace {

const char kContext[] = "BZ_ImageEditor_CanvasView";
// Frames get handles, and bands become frames, only from this size on.
const int kMinFrame = 40;
// Values of m_grabbed below the handle indices 0 to 7, so a test for >= 0 means that a handle is
// held.
const int kNothing = -2, kFrameItself = -1;

QString text(const char *resourceId, const char *english) { return editorText(kContext, resourceId, english); }

QRect fromCorners(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); }

} // namespace

// ---- the canvas ----

void BZ_ImageEditor_Canvas::setDisplayPixmap(const ZDirectPixmap *pixmap, const QRect &rect)
{
    // The pointer is kept, not the picture, so the pixmap has to stay alive until another one, or
    // null, is set here.
    m_pixmap = pixmap;
    m_rect = rect;
    setAllChanged();
}

void BZ_ImageEditor_Canvas::drawBackground(QPainter &painter, const QRect &area)
{
    // Nothing but the engine's picture lies under the items.
    if (m_pixmap && !m_pixmap->isNull())
        painter.drawImage(m_rect.topLeft(), m_pixmap->image(), area.translated(-m_rect.topLeft()));
}

// ---- the view ----

using V = BZ_ImageEditor_CanvasView;

// The menu and the blink timer are children of the view, so Qt deletes them with it. The timer is
// only connected here; textPress starts it.
V::BZ_ImageEditor_CanvasView(BZ_ImageEditor_Controller *controller, QCanvas *canvas, QWidget *parent,
                             const char *name, Qt::WindowFlags flags)
    : QCanvasView(canvas, parent, name, flags), m_controller(controller), m_menu(new QPopupMenu(this)),
      m_blink(new QTimer(this)), m_textFont(QApplication::font())
{
    connect(m_blink, &QTimer::timeout, this, &V::slotTextOverlayCursorBlink);
    m_menu->insertItem(text("TXT_RID_MENU_CUT", "Cut"), this, SLOT(slotCut()), MenuCut);
    m_menu->insertItem(text("TXT_RID_MENU_COPY", "Copy"), this, SLOT(slotCopy()), MenuCopy);
    m_menu->insertItem(text("TXT_RID_MENU_PASTE", "Paste"), this, SLOT(slotPaste()), MenuPaste);
    m_menu->insertItem(text("TXT_RID_MENU_SELECT_ALL", "Select All"), this, SLOT(slotSelectAll()), MenuSelectAll);
}

V::~BZ_ImageEditor_CanvasView() { deleteAllItems(); }

void V::deleteAllItems()
{
    // Every item on the canvas goes with the view: frames first, as they take their handles,
    // mask and time stamp with them.
    m_blink->stop();
    // The view's own pointers are dropped before the items are deleted, so none of them is left
    // pointing at a deleted item.
    m_texts.clear();
    m_frame = nullptr;
    m_band = nullptr;
    m_counter = nullptr;
    m_cursor = nullptr;
    QCanvas *c = canvas();
    if (!c)
        return;
    // Deleting a frame also deletes its handles, mask and stamp, which may be further along in the
    // list being walked. The walk therefore starts again with a fresh list after each frame.
    for (bool again = true; again;) {
        again = false;
        for (QCanvasItem *item : c->allItems())
            if (item->rtti() == BZ_ImageEditor_FocusFrame::RTTI) {
                delete item;
                again = true;
                break;
            }
    }
    while (!c->allItems().isEmpty())
        delete c->allItems().first();
}

BZ_ImageEditor_EngineAdapter *V::engine() const { return m_controller->adapter(); }
int V::state() const { return m_controller->state(); }

int V::zoom()
{
    const int z = engine()->getZoom(true);
    // The coordinate conversions divide by this value, so a zoom of zero or less is replaced by
    // 100.
    return z > 0 ? z : 100;
}

// Moves the frame one view pixel per arrow key and then reports its place as a drag would. A step
// that would leave the displayed picture is refused as a whole, not shortened. Other keys leave
// the offset null, so the frame stays put but the reports below still run.
void V::moveItemByKey(QKeyEvent *e)
{
    setFocus();
    if (!m_frame)
        return;
    const int s = state();
    if (s == 1 || s == 3 || s == 7 || s == 8) {
        QPoint d;
        switch (e->key()) {
        case Qt::Key_Left: d = QPoint(-1, 0); break;
        case Qt::Key_Right: d = QPoint(1, 0); break;
        case Qt::Key_Up: d = QPoint(0, -1); break;
        case Qt::Key_Down: d = QPoint(0, 1); break;
        default: break;
        }
        const QRect moved = m_frame->rect().translated(d);
        if (!d.isNull() && displayRect().contains(moved))
            m_frame->moveBy(d.x(), d.y());
        if (s != 8)
            m_frame->placeHandles();
    }
    if (s == 1)
        reportCrop();
    else if (s == 3 && m_pasteFloating)
        engine()->movePiece(viewRectToImage(m_frame->rect()));
    else if (s == 7)
        engine()->setOverlayRect(viewRectToImage(m_frame->rect()));
    else if (s == 8 && m_frame->timeStampText())
        m_frame->timeStampText()->move(m_frame->x(), m_frame->y());
    if (canvas())
        canvas()->update();
}

void V::panByDrag(int, int) {}
void V::forwardKey(QKeyEvent *) {}

// ---- coordinates ----

QPoint V::viewToImage(int x, int y)
{
    // An axis that scrolls starts at content position 0, so scaling is enough there: at zoom 50,
    // view 30 is picture 60. On an axis that fits, the picture may sit at an offset, so the engine
    // converts. Each axis is decided by itself.
    const int Z = zoom();
    const bool sx = visibleWidth() < contentsWidth(), sy = visibleHeight() < contentsHeight();
    QPoint p = (sx && sy) ? QPoint() : engine()->displayToImage(QPoint(x, y));
    if (sx)
        p.setX(x * 100 / Z);
    if (sy)
        p.setY(y * 100 / Z);
    return p;
}

QPoint V::imageToView(int x, int y)
{
    // The reverse of viewToImage, with the same choice per axis. Whole-number division makes the
    // round trip lossy: at zoom 33, picture 10 becomes view 3, which converts back to 9.
    const int Z = zoom();
    const bool sx = visibleWidth() < contentsWidth(), sy = visibleHeight() < contentsHeight();
    QPoint p = (sx && sy) ? QPoint() : engine()->imageToDisplay(QPoint(x, y));
    if (sx)
        p.setX(x * Z / 100);
    if (sy)
        p.setY(y * Z / 100);
    return p;
}

// The exclusive corner of view pixel (x, y): where the next pixel starts, so a rectangle keeps
// every picture pixel it reaches into.
QPoint V::viewToImageEnd(int x, int y) { return viewToImage(x + 1, y + 1); }

QRect V::viewRectToImage(const QRect &r)
{
    // The last pixel is found as the start of the next one minus 1. At zoom 50 on a scrolling
    // axis, view 10 to 19 becomes picture 20 to 39; converting 19 directly would give 38 and lose
    // a pixel column.
    return QRect(viewToImage(r.left(), r.top()), viewToImageEnd(r.right(), r.bottom()) - QPoint(1, 1));
}

QRect V::imageRectToView(const QRect &r)
{
    // Uses the same exclusive end as viewRectToImage: at zoom 50, picture 20 to 39 ends at 40 * 50
    // / 100 - 1 = 19, so the view rectangle is 10 to 19 again.
    return QRect(imageToView(r.left(), r.top()), imageToView(r.right() + 1, r.bottom() + 1) - QPoint(1, 1));
}

bool V::isOutsideImage(int x, int y)
{
    // Negative positions have to be caught before the conversion, because division rounds towards
    // zero: at zoom 200, view -1 would become picture 0 and count as inside.
    if (x < 0 || y < 0)
        return true;
    int W = 0, H = 0;
    engine()->getImageSize(&W, &H);
    return !QRect(0, 0, W, H).contains(viewToImage(x, y));
}

// The area the picture covers in content coordinates. On an axis with a visible scroll bar this is
// the whole scrolled length and not just the part in sight, so frames may reach beyond the window.
QRect V::displayRect()
{
    QRect d = engine()->getViewRect(true);
    if (horizontalScrollBar()->isVisible()) {
        d.setLeft(0);
        d.setWidth(contentsWidth());
    }
    if (verticalScrollBar()->isVisible()) {
        d.setTop(0);
        d.setHeight(contentsHeight());
    }
    return d;
}

QPoint V::clampToDisplay(int x, int y)
{
    const QRect d = displayRect();
    // The right and bottom edges are inclusive. If the rectangle were empty, the outer qMax would
    // let the left and top edges win.
    return QPoint(qMax(d.left(), qMin(x, d.right())), qMax(d.top(), qMin(y, d.bottom())));
}

// Brings a rectangle back onto the picture. With keepSize the whole rectangle is shifted, as for a
// move; without it one corner is clamped and the size changes, as for a resize. A rectangle with
// both corners inside is returned untouched.
QRect V::clampRectToDisplay(const QRect &r, bool keepSize)
{
    QPoint a = r.topLeft(), b = r.bottomRight();
    const bool outA = isOutsideImage(a.x(), a.y()), outB = isOutsideImage(b.x(), b.y());
    if (!outA && !outB)
        return r;
    if (keepSize) {
        if (outA) {
            const QPoint c = clampToDisplay(a.x(), a.y());
            // The opposite corner takes the same shift: -10 to 29 against a left edge of 0 becomes
            // 0 to 39, still 40 wide.
            b += c - a;
            a = c;
        }
        // Tested again and not taken from outB, since the shift above may have pushed this corner
        // out or brought it in.
        if (isOutsideImage(b.x(), b.y())) {
            const QPoint c = clampToDisplay(b.x(), b.y());
            a += c - b;
            b = c;
        }
    } else if (outA) {
        a = clampToDisplay(a.x(), a.y());
    } else {
        b = clampToDisplay(b.x(), b.y());
    }
    return QRect(a, b);
}

// ---- frames ----

BZ_ImageEditor_FocusFrame *V::newFrame(const QRect &r)
{
    auto *f = new BZ_ImageEditor_FocusFrame(m_controller, canvas(), r.left(), r.top(), r.right(), r.bottom());
    f->show();
    return f;
}

// Places an existing frame and its handles but neither creates nor deletes handles; placeFrame
// does that when a size may cross the limit of 40.
void V::setFrameRect(const QRect &r)
{
    if (!m_frame)
        return;
    m_frame->move(r.left(), r.top());
    m_frame->setSize(r.right() - r.left() + 1, r.bottom() - r.top() + 1);
    m_frame->placeHandles();
}

void V::placeFrame(const QRect &r)
{
    // Frames keep handles only while both sides are 40 or more.
    if (!m_frame) {
        m_frame = newFrame(r);
        return;
    }
    m_frame->move(r.left(), r.top());
    m_frame->setSize(r.width(), r.height());
    if (r.width() >= kMinFrame && r.height() >= kMinFrame)
        m_frame->ensureHandles();
    else
        m_frame->removeHandles(true);
}

// Also forgets what was grabbed. Code that wants a new frame to be held therefore has to set
// m_grabbed after calling this.
void V::deleteCurrentFrame()
{
    delete m_frame;
    m_frame = nullptr;
    m_grabbed = kNothing;
}

void V::deleteBand()
{
    delete m_band;
    m_band = nullptr;
}

// Decides what a press holds: a handle if one lies under the point, otherwise the frame itself.
// Handles found among the collisions are skipped by their type, since handleAt looks them up
// through the frame.
void V::grab(const QPoint &p)
{
    m_grabbed = kNothing;
    if (!m_frame || !canvas())
        return;
    for (QCanvasItem *item : canvas()->collisions(p))
        if (item->rtti() == BZ_ImageEditor_FocusFrame::RTTI) {
            m_frame = static_cast<BZ_ImageEditor_FocusFrame *>(item);
            BZ_ImageEditor_TinyRect *h = m_frame->handleAt(p);
            m_grabbed = h ? h->index() : kFrameItself;
            return;
        }
}

// Remembers the press as the fixed corner and makes a band of one pixel. It isn't shown yet; the
// first move does that, so a plain click draws nothing.
void V::startBand(const QPoint &p)
{
    if (isOutsideImage(p.x(), p.y()))
        return;
    m_bandOrigin = p;
    deleteBand();
    m_band = new QCanvasRectangle(p.x(), p.y(), 1, 1, canvas());
    m_band->setPen(QPen(Qt::black, 1, Qt::DotLine));
    m_band->setBrush(Qt::NoBrush);
}

void V::updateBand(QPoint p, bool release)
{
    if (!m_band)
        return;
    if (release || isOutsideImage(p.x(), p.y()))
        p = clampToDisplay(p.x(), p.y());
    m_band->move(qMin(m_bandOrigin.x(), p.x()), qMin(m_bandOrigin.y(), p.y()));
    // The distance is taken without its sign and both ends count, so dragging from 10 to 49 or
    // from 49 to 10 gives the same 40 pixel band starting at 10.
    m_band->setSize(qAbs(p.x() - m_bandOrigin.x()) + 1, qAbs(p.y() - m_bandOrigin.y()) + 1);
}

// Moves or resizes the frame by the pointer's way since m_last, which the press must have set.
// Returns true only if the frame changed, so callers can spare the engine an update.
bool V::drag(int x, int y, bool hideWhileMoving)
{
    const QRect D = displayRect();
    int dx = x - m_last.x(), dy = y - m_last.y();
    // While the previous pointer position lay off the picture, its movement on that axis doesn't
    // count, so a frame held at the edge doesn't start moving until the pointer has returned.
    if (m_last.x() < D.left() || m_last.x() > D.right())
        dx = 0;
    if (m_last.y() < D.top() || m_last.y() > D.bottom())
        dy = 0;
    bool changed = false;
    if (m_frame && m_grabbed == kFrameItself) {
        const QRect f = m_frame->rect();
        const QRect moved = clampRectToDisplay(f.translated(dx, dy), true);
        if (moved != f) {
            if (hideWhileMoving) {
                m_frame->hide();
                // The handles are hidden, not deleted, so the caller's show and placeHandles can
                // bring them back after the move.
                m_frame->removeHandles(false);
            }
            m_frame->moveBy(moved.left() - f.left(), moved.top() - f.top());
            if (!hideWhileMoving)
                m_frame->placeHandles();
            changed = true;
        }
    } else if (m_frame && m_grabbed >= 0) {
        const int s = state();
        if (s == 1 || s == 3 || s == 7 || s == 8)
            changed = resizeByHandle(m_grabbed, x, y);
    }
    // Has to come last, because resizeByHandle still compares the new position with the previous
    // one.
    m_last = QPoint(x, y);
    return changed;
}

// Moves the one or two edges that belong to a handle. Indices run along the rows: 0 to 2 at the
// top, 3 and 4 at the left and right, 5 to 7 at the bottom. A corner such as 0 therefore moves
// both the left and the top edge.
bool V::resizeByHandle(int index, int x, int y)
{
    const QRect D = displayRect();
    const QRect f = m_frame->rect();
    int L = f.left(), T = f.top(), R = f.right(), B = f.bottom();
    const int w = R - L + 1, h = B - T + 1, dx = x - m_last.x(), dy = y - m_last.y();
    const int lx = m_last.x(), ly = m_last.y();
    const bool left = index == 0 || index == 3 || index == 5, right = index == 2 || index == 4 || index == 7;
    const bool top = index <= 2, bottom = index >= 5;
    // An edge the pointer ran past (closer than 30 to the opposite edge) waits for the pointer to
    // come back more than 40 away; the frame never gets narrower than 40.
    if (left) {
        if (w - dx < 40 || x > D.right())
            L = R - 40;
        else if (x >= R - 30)
            ;
        else if (lx < R - 30)
            L += dx;
        else if (x < R - 40)
            L = x;
    }
    if (top) {
        if (h - dy < 40 || y > D.bottom())
            T = B - 40;
        else if (y >= B - 30)
            ;
        else if (ly < B - 30)
            T += dy;
        else if (y < B - 40)
            T = y;
    }
    // For a frame from 0 to 99 whose right handle is dragged from 95 to 60, dx is -35 and the edge
    // goes to 64. Dragged from 95 to 20 at once, 100 - 75 is under 40, so the edge stops at 40.
    // The other three sides mirror this.
    if (right) {
        if (w + dx < 40 || x < D.left())
            R = L + 40;
        else if (x <= L + 30)
            ;
        else if (lx > L + 30)
            R += dx;
        else if (x > L + 40)
            R = x;
    }
    if (bottom) {
        if (h + dy < 40 || y < D.top())
            B = T + 40;
        else if (y <= T + 30)
            ;
        else if (ly > T + 30)
            B += dy;
        else if (y > T + 40)
            B = y;
    }
    QRect n = fromCorners(L, T, R, B);
    if (isOutsideImage(L, T) || isOutsideImage(R, B))
        n = clampRectToDisplay(n, false);
    // Reporting no change lets the caller leave the engine's overlay rectangle alone.
    if (n == f)
        return false;
    m_frame->move(n.left(), n.top());
    m_frame->setSize(n.width(), n.height());
    m_frame->placeHandles();
    return true;
}

// ---- pointer ----

void V::contentsMousePressEvent(QMouseEvent *e)
{
    // Set before the mode is looked at, because the first move of a drag measures its distance
    // from here.
    m_last = e->pos();
    switch (state()) {
    case 1: cropPress(e); break;
    case 3: drawingEvent(e, 0); break;
    case 7: grab(e->pos()); break;
    // The time stamp's frame has no handles, so grab can only take hold of the frame as a whole
    // and a stamp is moved, not resized.
    case 8:
        grab(e->pos());
        if (m_frame)
            m_frame->removeHandles(true);
        break;
    case 9: textPress(e); break;
    default: return;
    }
    if (canvas())
        canvas()->update();
}

void V::contentsMouseMoveEvent(QMouseEvent *e)
{
    const int x = e->pos().x(), y = e->pos().y();
    switch (state()) {
    case 0: panByDrag(x, y); return;
    case 1: cropMove(e); break;
    case 3: drawingEvent(e, 1); break;
    case 7:
        if (m_frame && m_grabbed != kNothing) {
            // The overlay's frame is hidden while it is moved, and the engine gets the new place
            // if there is one. Showing the frame and its handles afterwards is needed even when
            // nothing changed.
            if (drag(x, y, true))
                engine()->setOverlayRect(viewRectToImage(m_frame->rect()));
            m_frame->show();
            m_frame->placeHandles();
        }
        break;
    case 8:
        if (m_frame && m_grabbed != kNothing) {
            drag(x, y, false);
            // The stamp text is an item of its own on the canvas and doesn't follow the frame by
            // itself.
            if (QCanvasText *t = m_frame->timeStampText()) {
                t->move(m_frame->x(), m_frame->y());
                t->show();
            }
        }
        break;
    default: return;
    }
    if (canvas())
        canvas()->update();
}

void V::contentsMouseReleaseEvent(QMouseEvent *e)
{
    switch (state()) {
    case 1: cropRelease(e); break;
    case 3: drawingEvent(e, 2); break;
    case 7:
        if (m_frame && m_grabbed != kNothing) {
            engine()->setOverlayRect(viewRectToImage(m_frame->rect()));
            if (m_grabbed >= 0) {
                // the engine may correct the size it was given
                const QRect r = engine()->getOverlayRect();
                if (r.isValid())
                    setFrameRect(imageRectToView(r));
            }
            m_frame->placeHandles();
        }
        break;
    case 8:
        if (m_frame && m_frame->timeStampText() && !m_controller->textOverlays.isEmpty()) {
            const int x = int(m_frame->x()), y = int(m_frame->y());
            m_frame->timeStampText()->move(x, y);
            const QRect D = displayRect();
            // A frame touching the right or bottom edge is stored one view pixel further in;
            // elsewhere its corner is stored as it is.
            const int x2 = m_frame->rect().right() >= D.right() ? x - 1 : x;
            const int y2 = m_frame->rect().bottom() >= D.bottom() ? y - 1 : y;
            m_controller->textOverlays.last().position = viewToImage(x2, y2);
        }
        break;
    default: return;
    }
    if (canvas())
        canvas()->update();
}

// ---- crop mode ----

void V::reportCrop()
{
    if (!m_frame)
        return;
    int W = 0, H = 0;
    engine()->getImageSize(&W, &H);
    const QRect r = viewRectToImage(m_frame->rect());
    // Stored before the signals go out, so a slot that reads the controller's rectangle finds the
    // new one. The reported size is capped at the picture's size, the stored rectangle isn't.
    m_controller->cropRect = r;
    if (r.width() >= 1 && r.height() >= 1) {
        emit m_controller->sigCropRectChanged(qMin(r.width(), W), qMin(r.height(), H));
        emit m_controller->sigEnableApply(true);
    } else {
        emit m_controller->sigCropRectChanged(0, 0);
        emit m_controller->sigEnableApply(false);
    }
}

void V::cropPress(QMouseEvent *e)
{
    const QPoint p = e->pos();
    if (m_frame && !m_frame->rect().contains(p)) {
        // A press beside the frame only takes it away.
        deleteCurrentFrame();
        // Corners 0 and -2 give a width and height of -1, an invalid rectangle that stands for no
        // crop.
        m_controller->cropRect = fromCorners(0, 0, -2, -2);
        emit m_controller->sigCropRectChanged(0, 0);
        emit m_controller->sigEnableApply(false);
        return;
    }
    if (m_frame)
        grab(p);
    else
        startBand(p);
}

void V::cropMove(QMouseEvent *e)
{
    if (m_band && !m_frame) {
        updateBand(e->pos(), false);
        m_band->show();
    } else if (m_frame && m_grabbed != kNothing) {
        drag(e->pos().x(), e->pos().y(), false);
        reportCrop();
    }
}

void V::cropRelease(QMouseEvent *e)
{
    // Without a band this release ends a drag of an existing frame, which cropMove has already
    // reported.
    if (!m_band) {
        m_grabbed = kNothing;
        return;
    }
    updateBand(e->pos(), true);
    const QRect b = m_band->rect();
    // A band of 40 by 40 or more becomes the crop frame, just large enough for the frame's
    // constructor to add handles. A smaller one is dropped below without a report.
    if (b.width() > 39 && b.height() > 39) {
        deleteCurrentFrame();
        m_frame = newFrame(b);
        // The mask covers the picture, or the visible part of it on a scrolling axis.
        QRect m = displayRect();
        // The content position of the window's top left corner, which is where the mask starts on
        // an axis that is scrolled.
        const QPoint v = viewportToContents(QPoint(0, 0));
        if (horizontalScrollBar()->isVisible()) {
            m.setLeft(v.x());
            m.setWidth(visibleWidth());
        }
        if (verticalScrollBar()->isVisible()) {
            m.setTop(v.y());
            m.setHeight(visibleHeight());
        }
        m_frame->addDarkMask(m, true);
        m_frame->show();
        reportCrop();
        // Set after deleteCurrentFrame, which resets it.
        m_grabbed = kFrameItself;
    }
    deleteBand();
}

// ---- drawing mode ----

void V::setDrawTool(int tool)
{
    // Choosing the current tool again keeps the frame; a change of tool discards it.
    if (tool != m_drawTool)
        deleteCurrentFrame();
    m_drawTool = tool;
}

// The kind is 0 for a press, 1 for a move and 2 for a release. In all three a frame comes first,
// then the pen if a tool is set, and the rubber band is left for tool 0.
void V::drawingEvent(QMouseEvent *e, int kind)
{
    const QPoint p = e->pos();
    // A right press closes an open band as a release would, so the menu can act on the frame made
    // from it. The position is kept because slotPaste puts the block there.
    if (kind == 0 && e->button() == Qt::RightButton) {
        updateBand(p, false);
        drawingRelease(p);
        m_menuPos = p;
        openEditMenu();
        return;
    }
    if (kind == 0) {
        if (m_frame) {
            if (!m_frame->rect().contains(p)) {
                // A press beside the frame ends a floating paste and removes the frame, but starts
                // no new band; that takes another press.
                m_pasteFloating = false;
                deleteCurrentFrame();
                emit sigSetDrawTool();
            } else {
                grab(p);
            }
        } else if (m_drawTool != 0) {
            // The command receives the address of a local variable, so the point is valid only
            // during the call.
            QPoint q = viewToImage(p.x(), p.y());
            m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdPenDown, &q);
        } else {
            startBand(p);
        }
        return;
    }
    if (kind == 1) {
        if (m_frame) {
            drag(p.x(), p.y(), false);
            if (m_pasteFloating)
                engine()->movePiece(viewRectToImage(m_frame->rect()));
        } else if (m_drawTool != 0) {
            QPoint q = viewToImage(p.x(), p.y());
            m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdPenMove, &q);
        } else if (m_band) {
            updateBand(p, false);
            m_band->show();
        }
        return;
    }
    drawingRelease(p);
}

// Ends a drag, a pen stroke or a band. A band under 40 on either side is discarded and leaves the
// stored selection as it was.
void V::drawingRelease(const QPoint &p)
{
    if (m_frame) {
        if (m_pasteFloating)
            engine()->movePiece(viewRectToImage(m_frame->rect()));
    } else if (m_drawTool != 0) {
        QPoint q = viewToImage(p.x(), p.y());
        m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdPenUp, &q);
    } else if (m_band) {
        updateBand(p, true);
        const QRect b = m_band->rect();
        if (b.width() < kMinFrame || b.height() < kMinFrame) {
            deleteBand();
            return;
        }
        m_frame = newFrame(b);
        m_grabbed = kFrameItself;
        deleteBand();
    }
    // The selection is kept in picture pixels so that rezoomItems can place the frame again at
    // another zoom.
    if (m_frame)
        m_selection = viewRectToImage(m_frame->rect());
}

void V::openEditMenu()
{
    m_menu->setItemEnabled(MenuCut, m_frame != nullptr);
    m_menu->setItemEnabled(MenuCopy, m_frame != nullptr);
    m_menu->setItemEnabled(MenuPaste, engine()->hasClipboard());
    m_menu->setItemEnabled(MenuSelectAll, m_drawTool == 0);
    // The call returns once the menu is closed, and the chosen slot has run by then, so a leftover
    // band can go.
    m_menu->exec(QCursor::pos());
    deleteBand();
    if (canvas())
        canvas()->update();
}

void V::slotCut()
{
    if (!m_frame)
        return;
    // A floating piece isn't part of the picture yet, so cutting it drops the piece and leaves the
    // picture alone. Either way the frame goes last, because its rectangle is still needed here.
    if (m_pasteFloating) {
        engine()->dropPiece();
        m_pasteFloating = false;
    } else {
        engine()->cutSelection(viewRectToImage(m_frame->rect()));
    }
    deleteCurrentFrame();
}

void V::slotCopy()
{
    if (!m_frame)
        return;
    m_pasteFloating = false;
    engine()->copySelection(viewRectToImage(m_frame->rect()));
    deleteCurrentFrame();
}

// Converts the clipboard's size to view pixels, shrinks it to fit, places it where the menu was
// opened and hands the engine the matching picture rectangle. From then on the piece floats and
// moves with its frame.
void V::slotPaste()
{
    int w = 0, h = 0;
    engine()->getClipboardSize(&w, &h);
    const QPoint P = viewToImage(m_menuPos.x(), m_menuPos.y());
    QRect r = imageRectToView(QRect(P, QSize(w, h)));
    const QRect D = displayRect();
    int rw = r.width(), rh = r.height();
    // A block larger than the visible picture is shown scaled down, its aspect kept.
    if (rw > D.width() && rw > 0) {
        // The height is worked out before the width is overwritten, since the ratio needs the old
        // width: 400 by 200 on a display 200 wide becomes 200 by 100.
        rh = rh * D.width() / rw;
        rw = D.width();
    }
    if (rh > D.height() && rh > 0) {
        rw = rw * D.height() / rh;
        rh = D.height();
    }
    r = QRect(m_menuPos, QSize(rw, rh));
    // A block that would stick out at the menu position goes to the picture's top left corner
    // instead.
    if (!D.contains(r))
        r.moveTopLeft(D.topLeft());
    r = clampRectToDisplay(r, true);
    m_pasteFloating = true;
    placeFrame(r);
    m_grabbed = kFrameItself;
    engine()->pasteInto(viewRectToImage(r));
    if (canvas())
        canvas()->update();
}

void V::slotSelectAll()
{
    // Creates the frame if there is none, so the frame can be used on the next line without a
    // test.
    placeFrame(displayRect());
    m_selection = viewRectToImage(m_frame->rect());
    if (canvas())
        canvas()->update();
}

// ---- overlay, time stamp and border modes ----

void V::enterOverlay()
{
    // The old frame goes first, so an engine without a valid overlay rectangle leaves the view
    // with no frame.
    deleteCurrentFrame();
    const QRect r = engine()->getOverlayRect();
    if (!r.isValid())
        return;
    m_frame = newFrame(imageRectToView(r));
}

// Builds the stamp's frame and registers the same text with the controller as a text entry. A null
// stamp ends it without either; an empty but non-null one goes on.
void V::enterTimeStamp()
{
    deleteCurrentFrame();
    const QString stamp = m_controller->timeStampText();
    if (stamp.isNull())
        return;
    // Corners 0 and -1 make an empty frame; setTimeStampText gives it the size of the text and, in
    // state 8, its place.
    m_frame = new BZ_ImageEditor_FocusFrame(m_controller, canvas(), 0, 0, -1, -1);
    m_frame->removeHandles(true);
    m_frame->hide();
    QPen pen = m_frame->pen();
    pen.setStyle(Qt::SolidLine);
    m_frame->setPen(pen);
    m_frame->setTimeStampText(&stamp, engine()->getViewRect(true));
    m_frame->show();
    // Has to precede last(), which needs an entry in the list to refer to.
    m_controller->beginTextEntry();
    BZ_ImageEditor_TextOverlay &entry = m_controller->textOverlays.last();
    entry.colour = Qt::red;
    // The size at 100 percent, the same 36 that the frame scales by the zoom for its own font.
    entry.size = 36;
    m_controller->setLastEntryText(stamp);
    const QPoint at(int(m_frame->timeStampText()->x()), int(m_frame->timeStampText()->y()));
    m_controller->textOverlays.last().position = viewToImage(at.x(), at.y());
    center(at.x(), at.y(), 1.0f, 1.0f);
}

// Expects a number counted from 1, which is why enterState adds 1 to the border index: index 2 of
// 12 shows as 3/12. The text item is made on first use and reused until state 6 is left.
void V::showPageCounter(int number, int count)
{
    if (!m_counter) {
        m_counter = new QCanvasText(canvas());
        m_counter->move(205, 40);
    }
    m_counter->setText(QString::asprintf("%d/%d", number, count));
    m_counter->show();
    if (canvas())
        canvas()->update();
}

// ---- state ----

void V::enterState(int s)
{
    switch (s) {
    case 1:
    case 3:
        deleteCurrentFrame();
        setFocus();
        break;
    case 4:
    case 5:
    case 11: setFocus(); break;
    case 6: showPageCounter(m_controller->currentBorder + 1, engine()->listBorders()); break;
    case 7:
        enterOverlay();
        setFocus();
        break;
    case 8:
        enterTimeStamp();
        setFocus();
        break;
    case 9:
        delete m_cursor;
        m_cursor = nullptr;
        // The connection is kept so that endTextOverlay can cut this one link when the mode ends.
        m_zoomConnection = connect(m_controller, &BZ_ImageEditor_Controller::sigZoomChanged, this,
                                   &V::slotTextOverlayZoomChanged);
        break;
    default: break;
    }
    if (canvas())
        canvas()->update();
}

// Takes the number of the state being left. Drawing shares the clean-up of the frame modes after
// ending a floating paste, and the whole canvas is then marked for repainting.
void V::exitState(int s)
{
    switch (s) {
    case 3:
        m_pasteFloating = false;
        // fall through
    case 1:
    case 7:
    case 8:
        deleteCurrentFrame();
        deleteBand();
        break;
    case 6:
        delete m_counter;
        m_counter = nullptr;
        break;
    case 9: endTextOverlay(); break;
    default: break;
    }
    if (canvas()) {
        canvas()->setAllChanged();
        canvas()->update();
    }
}

// Places the frame again after a zoom, since its view coordinates belong to the old scale. The
// picture coordinates come from the engine for an overlay or a floating piece, and from
// m_selection for a selection.
void V::rezoomItems(int oldZoom, int newZoom)
{
    if (oldZoom == newZoom || !m_frame)
        return;
    const int s = state();
    if (s == 3 || s == 7) {
        QRect r;
        if (s == 7)
            r = imageRectToView(engine()->getOverlayRect());
        else if (m_pasteFloating)
            r = imageRectToView(engine()->getPieceRect());
        else if (m_drawTool == 0)
            r = imageRectToView(m_selection);
        else
            return;
        placeFrame(r);
    } else if (s == 8 && m_frame->timeStampText() && !m_controller->textOverlays.isEmpty()) {
        // The font comes first, because it sets the frame's size and the clamping below depends on
        // that size.
        m_frame->fitTextFont(newZoom);
        const QPoint at = m_controller->textOverlays.last().position;
        const QRect r = clampRectToDisplay(QRect(imageToView(at.x(), at.y()), m_frame->rect().size()), true);
        m_frame->move(r.left(), r.top());
        m_frame->timeStampText()->move(r.left(), r.top());
        center(r.left(), r.top(), 1.0f, 1.0f);
        // Clamping may have shifted the stamp, so the entry is brought in line with where it now
        // stands.
        m_controller->textOverlays.last().position = viewToImage(r.left(), r.top());
    }
    if (canvas())
        canvas()->update();
}

void V::itemsScrolled()
{
    if (!m_frame)
        return;
    if (state() == 7)
        setFrameRect(imageRectToView(engine()->getOverlayRect()));
    else if (state() == 3 && m_pasteFloating)
        setFrameRect(imageRectToView(engine()->getPieceRect()));
}

// ---- text mode ----

void V::updateLineHeight()
{
    // A font set in points reports a pixel size of -1, so QFontInfo is asked for the real one.
    // Below 100 percent the height is rounded up: 15 pixels at zoom 50 give 8, not 7.
    const int Z = zoom(), p = m_textFont.pixelSize() > 0 ? m_textFont.pixelSize() : QFontInfo(m_textFont).pixelSize();
    m_lineHeight = Z > 99 ? Z * p / 100 : (Z * p + 99) / 100;
}

void V::setCursorLine(int x, int top, int bottom)
{
    m_cursor->setPoints(x, top, x, bottom);
}

void V::textPress(QMouseEvent *e)
{
    const QPoint q = e->pos();
    const QRect D = displayRect();
    // The on-screen keyboard comes up for taps on the picture only, and stays up while typing.
    ZApplication::setAutoInvokeKb(viewport(), D.contains(q));
    if (auto *app = qobject_cast<ZApplication *>(QCoreApplication::instance()))
        app->setAutoHideKb(false);
    if (!D.contains(q))
        return;
    delete m_cursor;
    m_cursor = new QCanvasLine(canvas());
    m_cursor->setPen(QPen(m_textColour.isValid() ? m_textColour : QColor(Qt::black)));
    updateLineHeight();
    // The cursor's foot is put one line below the tap: with a line height of 16, a tap at 50 gives
    // a foot at 66 and a top at 46. Near the bottom edge the foot is clamped and the top moves up
    // with it.
    const QPoint c = clampToDisplay(q.x(), q.y() + m_lineHeight);
    const int top = c.y() - m_lineHeight - 4;
    setCursorLine(c.x(), top, c.y());
    m_cursorPos = viewToImage(c.x(), top);
    m_cursor->show();
    // A system flash time of 0 would give a timer without a pause between ticks, hence the minimum
    // of 1.
    m_blink->start(qMax(1, QApplication::cursorFlashTime() / 2));
    // An entry that is still empty is moved to the new tap instead of leaving a blank one behind.
    // A new entry adds one item here and one to the controller, because slotTextOverlayZoomChanged
    // matches the two lists by index.
    if (m_texts.isEmpty() || !m_texts.last()->text().isEmpty()) {
        auto *item = new BZ_ImageEditor_TextItem(QString(), canvas(), D);
        item->setColor(m_textColour);
        QFont f = m_textFont;
        f.setPixelSize(qMax(1, m_lineHeight));
        item->setFont(f);
        m_controller->beginTextEntry();
        m_controller->textOverlays.last().colour = m_textColour;
        m_controller->textOverlays.last().size = m_textFont.pixelSize();
        m_texts.append(item);
    }
    BZ_ImageEditor_TextItem *item = m_texts.last();
    item->move(c.x(), top);
    if (!m_controller->textOverlays.isEmpty())
        m_controller->textOverlays.last().position = viewToImage(c.x(), top);
    item->show();
    if (canvas())
        canvas()->update();
}

void V::placeCursorAtTextEnd()
{
    if (!m_cursor || m_texts.isEmpty())
        return;
    BZ_ImageEditor_TextItem *item = m_texts.last();
    const QRect B = item->boundingRect();
    const QString t = item->text();
    // Without a line break lastIndexOf gives -1, so the whole text is the last line; a text ending
    // in a break gives an empty line and the cursor stands at the left edge.
    const QString lastLine = t.mid(t.lastIndexOf(QLatin1Char('\n')) + 1);
    int w = 0;
    if (!lastLine.isEmpty()) {
        const QRect m = QFontMetrics(item->font()).boundingRect(lastLine);
        w = m.right() - m.left() + 1;
    }
    setCursorLine(B.left() + w, B.bottom() - m_lineHeight, B.bottom());
    scrollToCursor();
    m_cursorPos = viewToImage(m_cursor->startPoint().x(), m_cursor->startPoint().y());
}

void V::scrollToCursor()
{
    if (!m_cursor)
        return;
    // Kept at 1 or more, since a step of 0 would never end the loops below.
    const int L = qMax(1, m_lineHeight);
    const QPoint v = viewportToContents(QPoint(0, 0));
    // The window less one line, so scrolling goes on until the cursor has some room after it. The
    // loops move right and down only, stop at the end of the bar and don't follow a hidden cursor.
    const QRect V(v, QSize(visibleWidth() - L, visibleHeight() - L));
    QScrollBar *hs = horizontalScrollBar(), *vs = verticalScrollBar();
    while (!V.translated(hs->value() - v.x(), 0).contains(m_cursor->startPoint()) && m_cursor->isVisible() &&
           hs->value() < hs->maximum())
        hs->setValue(hs->value() + L);
    while (!V.translated(0, vs->value() - v.y()).contains(m_cursor->endPoint()) && m_cursor->isVisible() &&
           vs->value() < vs->maximum())
        vs->setValue(vs->value() + L);
}

void V::textKeyPress(QKeyEvent *e)
{
    if (!m_cursor || m_texts.isEmpty())
        return;
    BZ_ImageEditor_TextItem *item = m_texts.last();
    // Text is edited at its end only, so both keys take away the last character. Item and
    // controller entry are changed together.
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) {
        QString t = item->text();
        if (!t.isEmpty()) {
            t.chop(1);
            item->setText(t);
            m_controller->setLastEntryText(t);
            placeCursorAtTextEnd();
            if (canvas())
                canvas()->update();
        }
        return;
    }
    // Return is turned into a line feed by hand, because the key's own text is a carriage return.
    // Keys without text, such as the arrows, are dropped just below.
    const QString typed =
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) ? QStringLiteral("\n") : e->text();
    if (typed.isEmpty())
        return;
    item->setText(item->text() + typed);
    m_controller->setLastEntryText(item->text());
    if (typed == QLatin1String("\n")) {
        const QRect B = item->boundingRect();
        const int p = item->font().pixelSize();
        setCursorLine(B.left(), B.bottom() - p, B.bottom());
        center(m_cursor->startPoint().x(), m_cursor->startPoint().y());
    } else {
        // The cursor moves on by the width of what was typed, without measuring the whole line
        // again.
        const QRect m = QFontMetrics(item->font()).boundingRect(typed);
        const int w = m.right() - m.left() + 1;
        const QPoint a = m_cursor->startPoint(), b = m_cursor->endPoint();
        setCursorLine(a.x() + w, b.y() - m_lineHeight - 4, b.y());
    }
    scrollToCursor();
    m_cursorPos = viewToImage(m_cursor->startPoint().x(), m_cursor->startPoint().y());
    if (canvas())
        canvas()->update();
}

void V::slotTextOverlayCursorBlink()
{
    if (!m_cursor)
        return;
    const QRect D = displayRect();
    const QPoint b = m_cursor->endPoint();
    // A cursor whose foot has passed the right or bottom edge of the picture stays hidden instead
    // of blinking.
    if (b.x() > D.right() || b.y() > D.bottom())
        m_cursor->hide();
    else
        m_cursor->setVisible(!m_cursor->isVisible());
    if (canvas())
        canvas()->update();
}

void V::setTextStyle(int pixelSize, unsigned rgb)
{
    if (m_cursor)
        m_cursor->hide();
    // Red is in the top byte of the three: 0xFF8000 gives 255, 128, 0.
    m_textColour = QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
    m_textFont.setPixelSize(qMax(1, pixelSize));
    updateLineHeight();
    if (!m_texts.isEmpty()) {
        BZ_ImageEditor_TextItem *item = m_texts.last();
        item->setColor(m_textColour);
        QFont f = m_textFont;
        // The item on screen gets the zoomed size while the controller's entry keeps the plain
        // one: 20 at zoom 50 is drawn at 10 and stored as 20.
        f.setPixelSize(qMax(1, zoom() * pixelSize / 100));
        item->setFont(f);
        placeCursorAtTextEnd();
        if (canvas())
            canvas()->update();
    }
    if (!m_controller->textOverlays.isEmpty()) {
        m_controller->textOverlays.last().colour = m_textColour;
        m_controller->textOverlays.last().size = pixelSize;
    }
}

void V::slotTextOverlayZoomChanged(int z)
{
    if (m_controller->textOverlays.isEmpty())
        return;
    // A zoom of 0 means the engine's current one is to be used.
    if (z == 0)
        z = zoom();
    if (m_cursor) {
        updateLineHeight();
        const QPoint c = imageToView(m_cursorPos.x(), m_cursorPos.y());
        setCursorLine(c.x(), c.y(), c.y() + m_lineHeight);
        m_cursor->hide();
    }
    const QRect D = displayRect();
    // Item and entry with the same index belong together, and the shorter list ends the walk. Size
    // and position are worked out from the entry's unscaled values, so rounding doesn't add up
    // over several zooms.
    for (int i = 0; i < m_texts.size() && i < m_controller->textOverlays.size(); ++i) {
        const BZ_ImageEditor_TextOverlay &entry = m_controller->textOverlays[i];
        BZ_ImageEditor_TextItem *item = m_texts[i];
        item->setClipRect(D);
        QFont f = m_textFont;
        f.setPixelSize(qMax(1, entry.size * z / 100));
        item->setFont(f);
        const QPoint at = imageToView(entry.position.x(), entry.position.y());
        item->move(at.x(), at.y());
    }
    // Needs the new font and position of the last item, so it follows the loop.
    placeCursorAtTextEnd();
    if (m_cursor)
        center(m_cursor->startPoint().x(), m_cursor->startPoint().y(), 1.0f, 1.0f);
    if (canvas())
        canvas()->update();
}

// Removes the cursor and the items from the canvas but leaves the controller's entries as they
// are. Cutting the zoom connection keeps later zooms from reaching this mode's slot.
void V::endTextOverlay()
{
    m_blink->stop();
    delete m_cursor;
    m_cursor = nullptr;
    ZApplication::setAutoInvokeKb(viewport(), false);
    qDeleteAll(m_texts);
    m_texts.clear();
    disconnect(m_zoomConnection);
    if (canvas())
        canvas()->update();
}
