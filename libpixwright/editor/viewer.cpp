#include "viewer.h"

#include "adapter.h"
#include "canvasitems.h"
#include "controller.h"
#include "sessionengine.h"
#include "zdirectpixmap.h"

#include <QKeyEvent>
#include <QPixmap>

BZ_ImageEditor_FSLabel::BZ_ImageEditor_FSLabel(QWidget *parent) : QLabel(parent)
{
    setFocusPolicy(Qt::StrongFocus);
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
    connect(controller->adapter(), &BZ_ImageEditor_EngineAdapter::sigUpdateDisplay, this, [this] {
        m_canvas->setAllChanged();
        m_canvas->update();
    });
}

BZ_ImageEditor_Viewer::~BZ_ImageEditor_Viewer()
{
    // The engine must not keep drawing into the full-screen pixmap once it is gone.
    if (m_fsLabel)
        m_controller->adapter()->setDisplayTarget(m_pixmap.get(), false);
    // The items go while the canvas they stand on still exists.
    deleteAllItems();
}

QRect BZ_ImageEditor_Viewer::cropFrame() const
{
    return m_controller->state() == 1 && currentFrame() ? currentFrame()->rect() : QRect();
}

void BZ_ImageEditor_Viewer::resizeEvent(QResizeEvent *e)
{
    BZ_ImageEditor_CanvasView::resizeEvent(e);
    const int w = viewport()->width(), h = viewport()->height();
    if (w <= 0 || h <= 0 || (m_pixmap && m_pixmap->width() == w && m_pixmap->height() == h))
        return;
    // The engine takes the new pixmap before the old one goes.
    std::unique_ptr<ZDirectPixmap> next(new ZDirectPixmap(w, h));
    BZ_ImageEditor_EngineAdapter *engine = m_controller->adapter();
    engine->setDisplayTarget(next.get(), true);
    // A fitted picture is fitted again to the new size.
    if (engine->engine() && engine->engine()->isFitted())
        engine->setZoom(0, false);
    m_pixmap.swap(next);
    m_canvas->resize(w, h);
    m_canvas->setDisplayPixmap(m_pixmap.get(), QRect(0, 0, w, h));
    updateContentsSize();
    m_canvas->update();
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
    // Without a frame the arrow keys pan a picture larger than the view, a line at a time.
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

void BZ_ImageEditor_Viewer::slotEnterState(int state) { enterState(state); }

void BZ_ImageEditor_Viewer::slotExitState(int state) { exitState(state); }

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
    int w = 0, h = 0;
    engine->getImageSize(&w, &h);
    const bool turned = h < w && (h > 320 || w > 240);
    std::unique_ptr<ZDirectPixmap> screen(new ZDirectPixmap(turned ? 320 : 240, turned ? 240 : 320));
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
    m_fsLabel->setGeometry(0, 0, 240, 320);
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
    const QPoint last = m_last;
    m_last = QPoint(x, y);
    panBy(last.x() - x, last.y() - y);
}
