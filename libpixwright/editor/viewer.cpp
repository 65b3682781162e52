#include "viewer.h"

#include "adapter.h"
#include "canvasitems.h"
#include "controller.h"
#include "sessionengine.h"
#include "utildirectpixmap.h"
#include "zapplication.h"
#include "zglobal.h"

#include <QKeyEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>

BZ_ImageEditor_FSLabel::BZ_ImageEditor_FSLabel(QWidget *parent) : QLabel(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The whole screen, over everything else, until a tap, a key or the loss of focus.
    setWindowModality(Qt::ApplicationModal);
    setAlignment(Qt::AlignCenter);
    move(0, 0);
    const QRect screen = ZGlobal::getScreenR();
    setFixedSize(screen.width(), screen.height());
}

void BZ_ImageEditor_FSLabel::mouseReleaseEvent(QMouseEvent *e)
{
    QLabel::mouseReleaseEvent(e);
    emit sigLabelClicked();
}

void BZ_ImageEditor_FSLabel::keyPressEvent(QKeyEvent *e)
{
    QLabel::keyPressEvent(e);
    emit sigLabelClicked();
}

void BZ_ImageEditor_FSLabel::focusOutEvent(QFocusEvent *e)
{
    QLabel::focusOutEvent(e);
    emit sigLabelClicked();
}

BZ_ImageEditor_Viewer::BZ_ImageEditor_Viewer(BZ_ImageEditor_Controller *controller, QWidget *parent)
    : BZ_ImageEditor_CanvasView(controller, nullptr, parent), m_canvas(new BZ_ImageEditor_Canvas(0, 0))
{
    setCanvas(m_canvas.get());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // a key pans a line of 20 pixels
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    connect(controller->adapter(), &BZ_ImageEditor_EngineAdapter::sigUpdateDisplay, this, [this] {
        m_canvas->setAllChanged();
        m_canvas->update();
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &BZ_ImageEditor_Viewer::slotHBarChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &BZ_ImageEditor_Viewer::slotVBarChanged);
    connect(controller, &BZ_ImageEditor_Controller::sigZoomChanged, this, &BZ_ImageEditor_Viewer::slotZoomImage);
    connect(controller, &BZ_ImageEditor_Controller::sigImgSizeChanged, this,
            &BZ_ImageEditor_Viewer::slotImgSizeChanged);
}

BZ_ImageEditor_Viewer::~BZ_ImageEditor_Viewer()
{
    horizontalScrollBar()->disconnect(this);
    verticalScrollBar()->disconnect(this);
    // The engine outlives the view: it must not keep drawing into the buffers that go with it.
    m_controller->adapter()->forgetDisplayTarget(m_pixmap.get());
    m_controller->adapter()->forgetDisplayTarget(m_fsPixmap.get());
    // The items go while the canvas they stand on still exists.
    deleteAllItems();
}

QRect BZ_ImageEditor_Viewer::cropFrame() const
{
    return m_controller->state() == 1 && currentFrame() ? currentFrame()->rect() : QRect();
}

void BZ_ImageEditor_Viewer::relayout()
{
    makeDisplayBuffer(viewport()->width(), viewport()->height());
    if (!m_pixmap)
        return;
    const QSize size = m_pixmap->image().size();
    m_canvas->resize(size.width(), size.height());
    m_canvas->setDisplayPixmap(m_pixmap.get(), QRect(viewportToContents(QPoint(0, 0)), size));
    updateContentsSize();
    m_canvas->setAllChanged();
    m_canvas->update();
}

void BZ_ImageEditor_Viewer::resizeEvent(QResizeEvent *e)
{
    BZ_ImageEditor_CanvasView::resizeEvent(e);
    // the viewport's own resizes while the bars come and go are the layout's business; in the
    // text mode the frame sizes the view for the keyboard and lays the zoom out again itself
    if (m_layingOut || m_controller->state() == 9)
        return;
    const int w = viewport()->width(), h = viewport()->height();
    if (w <= 0 || h <= 0 || (m_pixmap && m_pixmap->width() == w && m_pixmap->height() == h))
        return;
    relayout();
    BZ_ImageEditor_EngineAdapter *engine = m_controller->adapter();
    // A fitted picture is fitted again to the new size.
    if (engine->engine() && engine->engine()->isFitted())
        engine->setZoom(0, false);
    // a zoomed picture is laid out again for the new size
    if (m_currentZoom && !m_fsLabel)
        slotZoomImage(engine->getZoom(false));
}

void BZ_ImageEditor_Viewer::forwardKey(QKeyEvent *e) { emit sigKeyPressed(e); }

void BZ_ImageEditor_Viewer::keyPressEvent(QKeyEvent *e)
{
    const int state = m_controller->state();
    // The effect and colour sliders take the keys in their modes.
    if (state == 4 || state == 5 || state == 11) {
        forwardKey(e);
        return;
    }
    if (state == 9)
        textKeyPress(e);
    if (currentFrame()) {
        switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: moveItemByKey(e); return;
        default: break;
        }
    }
    // Without a frame the arrow keys move the scroll bars a line at a time, within their range.
    if (scrolls()) {
        QScrollBar *hb = horizontalScrollBar(), *vb = verticalScrollBar();
        int h = hb->value(), v = vb->value();
        switch (e->key()) {
        case Qt::Key_Up: v = qMax(0, v - vb->singleStep()); break;
        case Qt::Key_Down: v = qMin(vb->maximum(), v + vb->singleStep()); break;
        case Qt::Key_Left: h = qMax(0, h - hb->singleStep()); break;
        case Qt::Key_Right: h = qMin(hb->maximum(), h + hb->singleStep()); break;
        default: BZ_ImageEditor_CanvasView::keyPressEvent(e); return;
        }
        scrollContentsTo(h, v, true);
        return;
    }
    // A picture that fits pans inside the view's pixmap, a line at a time.
    const int line = 20;
    switch (e->key()) {
    case Qt::Key_Left: panBy(-line, 0); return;
    case Qt::Key_Right: panBy(line, 0); return;
    case Qt::Key_Up: panBy(0, -line); return;
    case Qt::Key_Down: panBy(0, line); return;
    default: break;
    }
    BZ_ImageEditor_CanvasView::keyPressEvent(e);
}

void BZ_ImageEditor_Viewer::slotEnterState(int state)
{
    if (state == 3)
        // drawing: the pointer draws instead of panning
        ZApplication::setMouseMode(viewport(), 1);
    if (state == 6) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else if (m_currentZoom || m_controller->adapter()->getZoom(false)) {
        slotZoomImage(m_controller->adapter()->getZoom(false));
    }
    enterState(state);
}

void BZ_ImageEditor_Viewer::slotExitState(int state)
{
    if (state == 3)
        ZApplication::setMouseMode(viewport(), 0);
    if (state == 6) {
        // the border mode held the bars off; the next layout chooses them again
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    exitState(state);
}

bool BZ_ImageEditor_Viewer::scrolls() const
{
    // by the layout's choice, so a hidden view still knows it scrolls
    return horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn || verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

bool BZ_ImageEditor_Viewer::layoutForZoom(int zoom)
{
    BZ_ImageEditor_EngineAdapter *engine = m_controller->adapter();
    int W = 0, H = 0;
    engine->getImageSize(&W, &H);
    const int sw = zoom * W / 100, sh = zoom * H / 100;
    // Layout changes must not reach the engine as scrolling.
    const QSignalBlocker hb(horizontalScrollBar()), vb(verticalScrollBar());
    struct Guard {
        bool &flag;
        explicit Guard(bool &f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(m_layingOut);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QSize room = maximumViewportSize();
    int vw = room.width(), vh = room.height();
    bool scrolling = false;
    QSize contents(vw, vh);
    if (zoom != 0 && (sw > vw || sh > vh)) {
        // the room each bar takes from the view
        const int barH = horizontalScrollBar()->sizeHint().height(), barV = verticalScrollBar()->sizeHint().width();
        bool needH = vw < sw;
        if (needH)
            vh -= barH;
        const bool needV = vh < sh;
        if (needV)
            vw -= barV;
        if (needV && !needH && vw < sw) {
            needH = true;
            vh -= barH;
        }
        setHorizontalScrollBarPolicy(needH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(needV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        contents = QSize(qMax(vw, sw), qMax(vh, sh));
        scrolling = true;
    }
    m_canvas->resize(contents.width(), contents.height());
    updateContentsSize();
    if (!m_pixmap || visibleWidth() != m_pixmap->width() || visibleHeight() != m_pixmap->height())
        makeDisplayBuffer(visibleWidth(), visibleHeight());
    return scrolling;
}

void BZ_ImageEditor_Viewer::makeDisplayBuffer(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    std::unique_ptr<UTIL_DirectPixmap> next(new UTIL_DirectPixmap(w, h, 16, 0));
    if (m_controller->adapter()->setDisplayTarget(next.get(), true)) {
        m_controller->adapter()->setDisplayTarget(m_pixmap.get(), true);
        return;
    }
    m_pixmap.swap(next);
    m_canvas->setDisplayPixmap(m_pixmap.get(), QRect(viewportToContents(QPoint(0, 0)), QSize(w, h)));
}

void BZ_ImageEditor_Viewer::slotZoomImage(int zoom)
{
    if (m_fsLabel)
        return;
    BZ_ImageEditor_EngineAdapter *engine = m_controller->adapter();
    if (layoutForZoom(zoom)) {
        // the picture point at the engine's top-left stays at the view's top-left
        const QRect source = engine->getViewRect(false);
        const QPoint at = imageToView(source.left(), source.top());
        scrollContentsTo(at.x(), at.y(), false);
    } else {
        const QSize size = m_pixmap ? m_pixmap->image().size() : QSize();
        m_canvas->setDisplayPixmap(m_pixmap.get(), QRect(QPoint(0, 0), size));
    }
    if (zoom == 0)
        zoom = engine->getZoom(true);
    rezoomItems(m_currentZoom, zoom);
    m_currentZoom = zoom;
    m_canvas->setAllChanged();
    m_canvas->update();
    viewport()->update();
}

void BZ_ImageEditor_Viewer::slotImgSizeChanged(int, int)
{
    BZ_ImageEditor_EngineAdapter *engine = m_controller->adapter();
    engine->setZoom(engine->getZoom(false), true);
}

void BZ_ImageEditor_Viewer::scrollContentsTo(int x, int y, bool tellEngine)
{
    if (!scrolls())
        return;
    {
        const QSignalBlocker hb(horizontalScrollBar()), vb(verticalScrollBar());
        setContentsPos(x, y);
    }
    if (tellEngine) {
        const QPoint p = viewToImage(contentsX(), contentsY());
        if (m_controller->adapter()->scrollTo(qMax(0, p.x()), qMax(0, p.y())))
            return;
    }
    m_canvas->setDisplayPixmap(m_pixmap.get(),
                               QRect(viewportToContents(QPoint(0, 0)), QSize(visibleWidth(), visibleHeight())));
    if (m_controller->state() == 1 && currentFrame() && currentFrame()->darkMask()) {
        QRect d = displayRect();
        const QRect seen(viewportToContents(QPoint(0, 0)), QSize(visibleWidth(), visibleHeight()));
        if (horizontalScrollBar()->isVisible()) {
            d.setLeft(seen.left());
            d.setRight(seen.right());
        }
        if (verticalScrollBar()->isVisible()) {
            d.setTop(seen.top());
            d.setBottom(seen.bottom());
        }
        currentFrame()->updateDarkMask(d);
    }
    m_canvas->setAllChanged();
    m_canvas->update();
    viewport()->update();
}

void BZ_ImageEditor_Viewer::slotHBarChanged(int value)
{
    scrollContentsTo(value, verticalScrollBar()->value(), true);
    followFrame();
}

void BZ_ImageEditor_Viewer::slotVBarChanged(int value)
{
    scrollContentsTo(horizontalScrollBar()->value(), value, true);
    followFrame();
}

void BZ_ImageEditor_Viewer::followFrame()
{
    if (!currentFrame())
        return;
    const int s = m_controller->state();
    if (s == 7)
        setFrameRect(imageRectToView(m_controller->adapter()->getOverlayRect()));
    else if (s == 3 && pasteFloating())
        setFrameRect(imageRectToView(m_controller->adapter()->getPieceRect()));
}

void BZ_ImageEditor_Viewer::slotToolbarEvent(int event, int value)
{
    // The crop button enters the crop mode; zoom was set by the toolbar itself.
    switch (event) {
    case 2: m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdCrop); break;
    case 0: enterFullScreen(); break;
    case 23: setTextStyle((value >> 24) & 255, unsigned(value) & 0xFFFFFF); break;
    case 25: setDrawTool(value); break;
    default: break;
    }
}

QImage BZ_ImageEditor_Viewer::rotateQuarter(const QImage &image, bool clockwise)
{
    QTransform t;
    t.rotate(clockwise ? 90 : -90);
    return image.transformed(t);
}

void BZ_ImageEditor_Viewer::enterFullScreen()
{
    if (m_fsLabel)
        return;
    BZ_ImageEditor_EngineAdapter *engine = m_controller->adapter();
    m_keptZoom = engine->getZoom(false);
    m_savedScroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    int w = 0, h = 0;
    engine->getImageSize(&w, &h);
    const bool turned = h < w && (h > 320 || w > 240);
    std::unique_ptr<UTIL_DirectPixmap> screen(new UTIL_DirectPixmap(turned ? 320 : 240, turned ? 240 : 320, 16, 0));
    if (m_keptZoom)
        engine->setZoom(0, false);
    if (engine->setDisplayTarget(screen.get(), true)) {
        // Refused: the view goes on as it was.
        engine->setDisplayTarget(m_pixmap.get(), true);
        if (m_keptZoom)
            engine->setZoom(m_keptZoom, false);
        return;
    }
    m_fsPixmap = std::move(screen);
    m_fsLabel.reset(new BZ_ImageEditor_FSLabel);
    m_fsLabel->setObjectName(QStringLiteral("fullScreenLabel"));
    connect(m_fsLabel.get(), &BZ_ImageEditor_FSLabel::sigLabelClicked, this, &BZ_ImageEditor_Viewer::slotExitFullScreen,
            Qt::QueuedConnection);
    const QImage shown = m_fsPixmap->image();
    m_fsLabel->setPixmap(QPixmap::fromImage(turned ? rotateQuarter(shown, true) : shown));
    m_fsLabel->show();
    m_fsLabel->setFocus();
}

void BZ_ImageEditor_Viewer::slotExitFullScreen()
{
    if (!m_fsLabel)
        return;
    m_fsLabel->hide();
    // The view takes its own pixmap and zoom back whatever the label showed.
    BZ_ImageEditor_EngineAdapter *engine = m_controller->adapter();
    engine->setDisplayTarget(m_pixmap.get(), true);
    engine->setZoom(m_keptZoom, false);
    m_fsLabel.release()->deleteLater();
    m_fsPixmap.reset();
    // The zoom laid out again and the view scrolled back where it stood, the engine with it: the
    // fitted full-screen picture left the engine's view elsewhere.
    slotZoomImage(m_keptZoom);
    scrollContentsTo(m_savedScroll.x(), m_savedScroll.y(), true);
    m_canvas->setAllChanged();
    m_canvas->update();
}

void BZ_ImageEditor_Viewer::panBy(int dx, int dy)
{
    BZ_ImageEditor_EngineAdapter *engine = m_controller->adapter();
    const int zoom = engine->getZoom(true);
    if (zoom <= 0 || (!dx && !dy))
        return;
    // Display pixels to picture pixels at the zoom, rounded away from zero so a small move still moves.
    auto toPicture = [zoom](int d) { return d == 0 ? 0 : (d * 100 + (d > 0 ? zoom - 1 : 1 - zoom)) / zoom; };
    engine->scrollBy(toPicture(dx), toPicture(dy));
}

void BZ_ImageEditor_Viewer::panByDrag(int x, int y)
{
    if (scrolls()) {
        // the picture point under the finger stays under it: the press point (contents
        // coordinates, kept while the drag scrolls) against the finger's
        QScrollBar *hb = horizontalScrollBar(), *vb = verticalScrollBar();
        const int h = qBound(0, m_last.x() + hb->value() - x, hb->maximum());
        const int v = qBound(0, m_last.y() + vb->value() - y, vb->maximum());
        scrollContentsTo(h, v, true);
        return;
    }
    const QPoint last = m_last;
    m_last = QPoint(x, y);
    panBy(last.x() - x, last.y() - y);
}
