#pragma once
// The Pinyin soft keyboard: a candidate bar on top and four rows of keys below. Letters build a
// spelling whose Hanzi the bar offers; the letters that may follow are shown as magnified keys,
// and only they (with punctuation and the special keys) respond meanwhile. Every key acts once,
// on release over the key it went down on. What the panel shows is kept in a canvas that the
// drawing routines paint into, over the key picture "InputW_PinYin.gif".
#include "im_panel.h"
#include "im_softkeyboard.h"
#include "qptf.h"

#include <QFrame>
#include <QImage>
#include <QList>
#include <QPixmap>

class CandidatePicker;
class ZKbServiceInterface;

class IM_Pinyin_Widget : public QFrame, public QPTF, public IM_Panel {
    Q_OBJECT
public:
    enum { ROWS = 4, COLS = 12, WIDTH = 240, HEIGHT = 114, MOVE_CANCEL = 14, NO_PEN = -15 };

    IM_Pinyin_Widget(ZKbServiceInterface *service, QWidget *parent, const char *name, Qt::WindowFlags f);
    ~IM_Pinyin_Widget() override;

    QSize sizeHint() const override { return QSize(WIDTH, HEIGHT); }
    QWidget *panelWidget() override { return this; }
    void resetState() override;
    void receiveCompletionResults(const QString &text) override;
    void picked(ushort ch);
    void sendKey(ushort unicode, ushort keyCode);

    int sendPackage() override;
    virtual int sendPackageItem(const QString &text, int x, int y, int w, int h);
    virtual QRect globalRect(int x, int y, int w, int h);

    CandidatePicker *picker() const { return m_picker; }
    int pressedKey() const { return m_pressedKey; }
    const QList<_KEYINFO> &largeKeys() const { return m_largeKeys; }
    QImage *canvas() { return &m_canvas; }
    const QPixmap &backgroundPixmap() const { return m_background; }
    // Puts the key picture (or the plain background) back over r of the canvas.
    void eraseRect(const QRect &r);
    QRect CalcRect(int group, int index) const;

    static const _KEYINFO keyTable[ROWS][COLS];
    static QRect barRect() { return QRect(QPoint(5, 4), QPoint(234, 24)); }
    static QRect candidateRect() { return QRect(QPoint(26, 4), QPoint(213, 24)); }
    static QRect leftButtonRect() { return QRect(QPoint(4, 4), QPoint(24, 24)); }
    static QRect rightButtonRect() { return QRect(QPoint(215, 4), QPoint(235, 24)); }
    static QRect spellingRect() { return QRect(68, 24, 83, 19); }
    // The key picture drawn from keyTable, as the icon resource holds it.
    static QImage drawKeyPicture();

signals:
    void wordComplete(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    int getKeyCode(const QPoint &p, bool &onLargeKey) const;
    int LargeKeycode(const QPoint &p) const;
    int getLeftKeyColIndex(const QString &group) const;
    int getBottomKeyRowIndex(const QString &group) const;
    void drawKeyboard(int code, bool pressed);
    QPixmap getNormal(const _KEYINFO &key) const;
    void drawLargeKey(int code);
    void clearPreLargeKey();
    void drawInputBar();
    void redrawAll();
    static int isSpecialKey(int code, ushort *ch);

    CandidatePicker *m_picker;
    int m_pressedKey = -1;
    int m_followCount = 0;
    int m_lastX = NO_PEN;
    int m_lastY = NO_PEN;
    QList<_KEYINFO> m_largeKeys;
    ZKbServiceInterface *m_kbService;  // not owned; may be null
    QPixmap m_background;
    QImage m_canvas;
};
