#include "viewer.h"

#include "adapter.h"
#include "canvasitems.h"
#include "controller.h"
#include "sessionengine.h"
#include "zdirectpixmap.h"

#include <QKeyEvent>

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
    BZ_ImageEditor_CanvasView::keyPressEvent(e);
}

void BZ_ImageEditor_Viewer::slotEnterState(int state) { enterState(state); }

void BZ_ImageEditor_Viewer::slotExitState(int state) { exitState(state); }

void BZ_ImageEditor_Viewer::slotToolbarEvent(int event, int value)
{
    // The crop button enters the crop mode; zoom was set by the toolbar itself.
    switch (event) {
    case 2: m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdCrop); break;
    case 23: setTextStyle((value >> 24) & 255, unsigned(value) & 0xFFFFFF); break;
    case 25: setDrawTool(value); break;
    default: break;
    }
}
