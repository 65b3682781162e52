/*
 * Paints a button from up to three images and makes up the pressed or disabled look when its image
 * is null. The size is taken from the first normal image only.
 */
#include "util_iconbutton.h"

#include <QPainter>

UTIL_IconButton::UTIL_IconButton(const QPixmap &normal, const QPixmap &pressed, QWidget *parent)
    : QPushButton(parent), m_normal(normal), m_pressed(pressed)
{
    resize(normal.size());
}

void UTIL_IconButton::setPixmaps(const QPixmap &normal, const QPixmap &pressed, const QPixmap &disabled)
{
    m_normal = normal;
    m_pressed = pressed;
    m_disabled = disabled;
    update();
}

void UTIL_IconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool down = isDown() || isChecked();
    // Disabled wins over down when it has an image.
    const QPixmap &pm = !isEnabled() && !m_disabled.isNull() ? m_disabled : down && !m_pressed.isNull() ? m_pressed : m_normal;
    p.drawPixmap(0, 0, pm);
    if (down && m_pressed.isNull()) {
        // The on state as the platform draws it without a second image: the image inverted.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // XOR with white flips each channel: 10 becomes 245.
        p.fillRect(rect(), Qt::white);
    }
    if (!isEnabled() && m_disabled.isNull())
        p.fillRect(rect(), QColor(255, 255, 255, 140));
}
