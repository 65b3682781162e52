#include "viewer.h"

#include "adapter.h"
#include "zdirectpixmap.h"

#include <QPainter>

BZ_ImageEditor_Viewer::BZ_ImageEditor_Viewer(BZ_ImageEditor_EngineAdapter *engine, QWidget *parent)
    : QWidget(parent), m_engine(engine)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(engine, &BZ_ImageEditor_EngineAdapter::sigUpdateDisplay, this, [this] { update(); });
}

BZ_ImageEditor_Viewer::~BZ_ImageEditor_Viewer() = default;

void BZ_ImageEditor_Viewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_pixmap)
        p.drawImage(0, 0, m_pixmap->image());
    else
        p.fillRect(rect(), QColor(0x30, 0x30, 0x30));
}

void BZ_ImageEditor_Viewer::resizeEvent(QResizeEvent *)
{
    if (width() <= 0 || height() <= 0 || (m_pixmap && m_pixmap->width() == width() && m_pixmap->height() == height()))
        return;
    // The engine takes the new pixmap before the old one goes.
    std::unique_ptr<ZDirectPixmap> next(new ZDirectPixmap(width(), height()));
    m_engine->setDisplayTarget(next.get(), true);
    m_pixmap.swap(next);
    update();
}
