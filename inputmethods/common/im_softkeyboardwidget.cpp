/*
 * Draws a keyboard on an off-screen canvas, from which paintEvent copies to the screen. Drawing
 * routines change the canvas and then call update for the same rectangle, so a pressed key stays
 * drawn until it is erased with the background picture. Keys go out through the service and a
 * signal, while the screen description goes to the platform's pipe, first the panel and then its
 * items.
 */
#include "im_softkeyboardwidget.h"

#include "im_package.h"
#include "res_icon_reader.h"
#include "util_graph.h"
#include "zkbservice.h"

#include <QEvent>
#include <QPainter>
#include <cstdio>
#include <unistd.h>

IM_SoftKeyboardWidget::IM_SoftKeyboardWidget(ZKbServiceInterface *service, const _KEYINFO *keys, const char *background,
                                             QWidget *parent, const char *name, Qt::WindowFlags f)
    : QFrame(parent, f), QPTF(this), m_kbService(service), m_keys(keys)
{
    setObjectName(QLatin1String(name));
    m_background = RES_ICON_Reader::getIcon(QLatin1String(background), true);
    setPtfPixmap(m_background);
    if (!m_background.isNull())
        setPtfText(QLatin1String(background));
    resize(WIDTH, HEIGHT);
    // A new QImage holds undefined pixels, so the whole canvas is erased before anything else is
    // drawn; the error text below has to come after that.
    m_canvas = QImage(WIDTH, HEIGHT, QImage::Format_RGB32);
    eraseRect(rect());
    if (m_background.isNull()) {
        // Without its picture the keyboard has no keys to show: say which file is missing rather
        // than show a blank panel.
        const QString path = RES_ICON_Reader::iconDir() + QLatin1Char('/') + QLatin1String(background);
        std::fprintf(stderr, "input method: cannot read the keyboard picture %s\n", qPrintable(path));
        QPainter p(&m_canvas);
        p.setPen(palette().windowText().color());
        p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWrapAnywhere,
                   QStringLiteral("Cannot read the keyboard picture %1").arg(path));
    }
}

void IM_SoftKeyboardWidget::eraseRect(const QRect &r)
{
    QPainter p(&m_canvas);
    if (!m_background.isNull())
        p.drawPixmap(r.topLeft(), m_background, r);
    else
        p.fillRect(r, palette().window());
    update(r);
}

void IM_SoftKeyboardWidget::sendKey(ushort unicode, ushort keyCode)
{
    if (m_kbService) {
        ZKbCmd_SendKeyEvent cmd(unicode, keyCode, ZKB_LANGUAGE_DEFAULT);
        m_kbService->executeKbCmd(&cmd);
    }
    // Emitted even when there is no service to take the key.
    emit wordComplete(QString(QChar(unicode)));
}

QPixmap IM_SoftKeyboardWidget::getNormal(const _KEYINFO &key) const
{
    if (IM_Key_isEmpty(key) || m_background.isNull())
        return QPixmap();
    return m_background.copy(IM_Key_rect(key));
}

void IM_SoftKeyboardWidget::drawKey(int code, bool pressed)
{
    // If several keys share a code, the first in the table is the one drawn.
    const _KEYINFO *k = IM_KeyTable_find(m_keys, ROWS, COLS, code);
    if (!k)
        return;
    if (!pressed) {
        eraseRect(IM_Key_rect(*k));
        return;
    }
    QPixmap pm = getNormal(*k);
    if (pm.isNull())
        return;
    // Works on the copy made by getNormal, so the background stays unchanged and can restore the
    // key on release.
    UTIL_Graph::drawNegativeColorPixmap(pm);
    QPainter p(&m_canvas);
    p.drawPixmap(k->x, k->y, pm);
    update(IM_Key_rect(*k));
}

void IM_SoftKeyboardWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_canvas);
    drawFrame(&p);
}

void IM_SoftKeyboardWidget::changeEvent(QEvent *e)
{
    // Being disabled changes nothing on a keyboard.
    if (e->type() == QEvent::EnabledChange)
        return;
    QFrame::changeEvent(e);
}

QRect IM_SoftKeyboardWidget::globalRect(int x, int y, int w, int h)
{
    // Moves the rectangle to screen coordinates and clips it to the panel's own. An item wholly
    // outside becomes empty, and sendPackageItem then returns -1.
    return QRect(x, y, w, h).translated(mapToGlobal(QPoint(0, 0))).intersected(QPTF::globalRect());
}

int IM_SoftKeyboardWidget::sendPackageItem(const QString &text, int x, int y, int w, int h)
{
    // A null text is sent with flags 0, while an empty but non-null one still carries the text
    // flag.
    return IM_Package_send(*this, globalRect(x, y, w, h), text, QString(), text.isNull() ? 0 : IM_PACKAGE_FLAG_TEXT,
                           ptf_getState() & 2);
}

int IM_SoftKeyboardWidget::sendPanelPackage()
{
    // The picture's name travels as the second text, the first being null. Without a picture both
    // texts are null and the pixmap flag is left out.
    const bool hasPicture = !m_background.isNull();
    QByteArray whole;
    if (IM_Package_build(*this, QPTF::globalRect(), QString(), hasPicture ? getPtfText() : QString(),
                         hasPicture ? IM_PACKAGE_FLAG_PIXMAP : 0, ptf_getState() & 2, &whole) != 0
        || getWritePipe() < 0)
        return -1;
    // The platform reads what it can; the items follow whatever this write did.
    if (::write(getWritePipe(), whole.constData(), size_t(whole.size())) < 0)
        return 0;
    return 0;
}
