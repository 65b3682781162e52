#pragma once
// What both soft keyboards are built on: a frame carrying the platform base QPTF, a canvas that
// every drawing routine paints into over the key picture, pressed keys drawn as the picture's
// colour negative, keys sent to the keyboard manager, and the screen description items.
#include "im_panel.h"
#include "im_softkeyboard.h"
#include "qptf.h"

#include <QFrame>
#include <QImage>
#include <QPixmap>

class ZKbServiceInterface;

class IM_SoftKeyboardWidget : public QFrame, public QPTF, public IM_Panel {
    Q_OBJECT
public:
    enum { WIDTH = 240, HEIGHT = 114, ROWS = 4, COLS = 12 };

    // keys: the ROWS x COLS key table; background: the key picture's icon name.
    IM_SoftKeyboardWidget(ZKbServiceInterface *service, const _KEYINFO *keys, const char *background, QWidget *parent,
                          const char *name, Qt::WindowFlags f);

    QSize sizeHint() const override { return QSize(WIDTH, HEIGHT); }
    QWidget *panelWidget() override { return this; }

    // Sends a key to the application through the keyboard manager, then announces the character.
    void sendKey(ushort unicode, ushort keyCode);
    virtual int sendPackageItem(const QString &text, int x, int y, int w, int h);
    virtual QRect globalRect(int x, int y, int w, int h);

    QImage *canvas() { return &m_canvas; }
    const QPixmap &backgroundPixmap() const { return m_background; }
    // Puts the key picture (or the plain background) back over r of the canvas.
    void eraseRect(const QRect &r);

signals:
    void wordComplete(const QString &text);

protected:
    // The whole-panel package; -1 when it cannot be built or there is no pipe.
    int sendPanelPackage();
    // Draws the key of that code pressed (the picture's negative) or released (the picture).
    void drawKey(int code, bool pressed);
    QPixmap getNormal(const _KEYINFO &key) const;
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;

    ZKbServiceInterface *m_kbService;  // not owned; may be null
    const _KEYINFO *m_keys;

private:
    QPixmap m_background;
    QImage m_canvas;
};
