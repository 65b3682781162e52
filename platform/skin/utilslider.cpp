#include "utilslider.h"

#include "utilskin.h"

#include <QPainter>
#include <QStyle>

UTIL_Slider::UTIL_Slider(const QString &handle, const QString &handleDown, const QString &groove,
                         const QString &grooveDisabled, Qt::Orientation orientation, int width, int height,
                         QWidget *parent)
    : QSlider(orientation, parent), m_names{handle, handleDown, groove, grooveDisabled}
{
    // -1 leaves a side to the layout; the handle's picture sets the least room across.
    const QSize handleSize = UTIL_Skin::sizeOf(handle);
    if (orientation == Qt::Horizontal)
        setMinimumHeight(handleSize.height());
    else
        setMinimumWidth(handleSize.width());
    if (width > 0)
        setFixedWidth(width);
    if (height > 0)
        setFixedHeight(height);
}

void UTIL_Slider::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    const bool horizontal = orientation() == Qt::Horizontal;
    const QString grooveName = !isEnabled() && !m_names[3].isEmpty() ? m_names[3] : m_names[2];
    const QString handleName = isSliderDown() && !m_names[1].isEmpty() ? m_names[1] : m_names[0];
    const QPixmap handle = UTIL_Skin::get(handleName);
    const QPixmap groove = UTIL_Skin::get(grooveName);
    const int along = horizontal ? width() : height();
    const int handleAlong = handle.isNull() ? 0 : (horizontal ? handle.width() : handle.height());
    if (!groove.isNull()) {
        const int across = horizontal ? groove.height() : groove.width();
        const QRect r = horizontal ? QRect(handleAlong / 2, (height() - across) / 2, width() - handleAlong, across)
                                   : QRect((width() - across) / 2, handleAlong / 2, across, height() - handleAlong);
        g.drawPixmap(r, groove);
    }
    if (handle.isNull())
        return;
    const int pos = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), along - handleAlong,
                                                    horizontal ? false : true);
    if (horizontal)
        g.drawPixmap(pos, (height() - handle.height()) / 2, handle);
    else
        g.drawPixmap((width() - handle.width()) / 2, pos, handle);
}
