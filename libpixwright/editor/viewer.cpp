#include "viewer.h"

#include "adapter.h"
#include "controller.h"
#include "sessionengine.h"
#include "zdirectpixmap.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// Frames smaller than this on either side are not made.
const int kMinFrame = 40;
} // namespace

BZ_ImageEditor_Viewer::BZ_ImageEditor_Viewer(BZ_ImageEditor_EngineAdapter *engine, QWidget *parent)
    : QWidget(parent), m_engine(engine)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(engine, &BZ_ImageEditor_EngineAdapter::sigUpdateDisplay, this, [this] { update(); });
}

BZ_ImageEditor_Viewer::~BZ_ImageEditor_Viewer() = default;

QRect BZ_ImageEditor_Viewer::displayRect() const
{
    int W = 0, H = 0;
    m_engine->getImageSize(&W, &H);
    const QPoint a = m_engine->imageToDisplay(QPoint(0, 0)), b = m_engine->imageToDisplay(QPoint(W, H));
    return QRect(a, b - QPoint(1, 1)).intersected(rect());
}

void BZ_ImageEditor_Viewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_pixmap)
        p.drawImage(0, 0, m_pixmap->image());
    else
        p.fillRect(rect(), QColor(0x30, 0x30, 0x30));
    if (m_state != 1)
        return;
    if (!m_frame.isNull()) {
        // The part of the picture the crop drops is dimmed.
        QRegion outside = QRegion(displayRect()).subtracted(QRegion(m_frame));
        for (const QRect &r : outside)
            p.fillRect(r, QColor(0, 0, 0, 128));
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(m_frame.adjusted(0, 0, -1, -1));
    } else if (m_banding) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(m_band.adjusted(0, 0, -1, -1));
    }
}

void BZ_ImageEditor_Viewer::resizeEvent(QResizeEvent *)
{
    if (width() <= 0 || height() <= 0 || (m_pixmap && m_pixmap->width() == width() && m_pixmap->height() == height()))
        return;
    // The engine takes the new pixmap before the old one goes.
    std::unique_ptr<ZDirectPixmap> next(new ZDirectPixmap(width(), height()));
    m_engine->setDisplayTarget(next.get(), true);
    // A fitted picture is fitted again to the new size.
    if (m_engine->engine() && m_engine->engine()->isFitted())
        m_engine->setZoom(0, false);
    m_pixmap.swap(next);
    update();
}

void BZ_ImageEditor_Viewer::slotEnterState(int state)
{
    m_state = state;
    m_frame = m_band = QRect();
    m_banding = m_grabbed = false;
    update();
}

void BZ_ImageEditor_Viewer::slotToolbarEvent(int event, int)
{
    // The crop button enters the crop mode; zoom was set by the toolbar itself.
    if (event == 2 && m_controller)
        m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdCrop);
}

QPoint BZ_ImageEditor_Viewer::clampToDisplay(const QPoint &p) const
{
    const QRect d = displayRect();
    return QPoint(qBound(d.left(), p.x(), d.right()), qBound(d.top(), p.y(), d.bottom()));
}

void BZ_ImageEditor_Viewer::mousePressEvent(QMouseEvent *e)
{
    if (m_state != 1 || !m_controller)
        return;
    const QPoint p = e->pos();
    if (!m_frame.isNull() && !m_frame.contains(p)) {
        // A press outside the frame only removes it.
        m_frame = QRect();
        m_controller->cropRect = QRect(QPoint(0, 0), QPoint(-2, -2));
        emit m_controller->sigCropRectChanged(0, 0);
        emit m_controller->sigEnableApply(false);
    } else if (!m_frame.isNull()) {
        m_grabbed = true;
        m_last = p;
    } else if (displayRect().contains(p)) {
        m_banding = true;
        m_origin = p;
        m_band = QRect(p, QSize(1, 1));
    }
    update();
}

void BZ_ImageEditor_Viewer::mouseMoveEvent(QMouseEvent *e)
{
    if (m_state != 1)
        return;
    const QPoint p = clampToDisplay(e->pos());
    if (m_banding) {
        m_band = QRect(m_origin, p).normalized();
    } else if (m_grabbed) {
        // The frame moves with the pointer but never leaves the picture.
        const QRect d = displayRect();
        QRect f = m_frame.translated(p - m_last);
        f.moveLeft(qBound(d.left(), f.left(), d.right() - f.width() + 1));
        f.moveTop(qBound(d.top(), f.top(), d.bottom() - f.height() + 1));
        m_frame = f;
        m_last = p;
        reportCrop();
    }
    update();
}

void BZ_ImageEditor_Viewer::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_state != 1)
        return;
    if (m_banding) {
        m_band = QRect(m_origin, clampToDisplay(e->pos())).normalized();
        if (m_band.width() >= kMinFrame && m_band.height() >= kMinFrame) {
            m_frame = m_band;
            reportCrop();
        }
        m_banding = false;
        m_band = QRect();
    }
    m_grabbed = false;
    update();
}

void BZ_ImageEditor_Viewer::reportCrop()
{
    if (!m_controller)
        return;
    int W = 0, H = 0;
    m_engine->getImageSize(&W, &H);
    const QPoint a = m_engine->displayToImage(m_frame.topLeft());
    const QPoint b = m_engine->displayToImage(m_frame.bottomRight() + QPoint(1, 1));
    const QRect r = QRect(a, b - QPoint(1, 1)).intersected(QRect(0, 0, W, H));
    m_controller->cropRect = r;
    if (r.width() >= 1 && r.height() >= 1) {
        emit m_controller->sigCropRectChanged(qMin(r.width(), W), qMin(r.height(), H));
        emit m_controller->sigEnableApply(true);
    } else {
        emit m_controller->sigCropRectChanged(0, 0);
        emit m_controller->sigEnableApply(false);
    }
}
