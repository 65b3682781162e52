#pragma once
// The Zhuyin soft keyboard: the pick bar on top and four rows of bopomofo letters and tone marks.
// Letters and a tone (space for the first tone) make a syllable whose traditional Hanzi the bar
// offers ten to a page; Return, and Backspace and space with no spelling pending, go to the
// application. Its key picture is "InputW_ZhuYin.gif".
#include "im_softkeyboardwidget.h"
#include "pickbar.h"

class IM_Zhuyin_Widget : public IM_SoftKeyboardWidget {
    Q_OBJECT
public:
    enum { MOVE_CANCEL = 14, NO_PEN = -15 };

    IM_Zhuyin_Widget(ZKbServiceInterface *service, QWidget *parent, const char *name, Qt::WindowFlags f);

    void resetState() override;
    void receiveCompletionResults(const QString &text) override;
    void processKeyCode(int code);
    QPoint calculateKeyboardCoord(const QPoint &p) const;
    int sendPackage() override;

    PickBar *pickBar() { return &m_bar; }
    int pressedKey() const { return m_pressedKey; }

    static const _KEYINFO keyTable[ROWS][COLS];
    static QImage drawKeyPicture();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    int keyCodeAt(const QPoint &p) const;
    void drawKeyboard(int code, bool pressed);
    void redrawAll();
    static int isSpecialKey(int code, ushort *ch);

    PickBar m_bar;
    int m_pressedKey = -1;
    int m_lastX = NO_PEN;
    int m_lastY = NO_PEN;
};
