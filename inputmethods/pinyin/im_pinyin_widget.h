#pragma once
// The Pinyin soft keyboard: a candidate bar on top and four rows of keys below. Letters build a
// spelling whose Hanzi the bar offers; the letters that may follow are shown as magnified keys,
// and only they (with punctuation and the special keys) respond meanwhile. Every key acts once,
// on release over the key it went down on. Its key picture is "InputW_PinYin.gif".
#include "im_softkeyboardwidget.h"

#include <QList>

class CandidatePicker;
class ZKbServiceInterface;

class IM_Pinyin_Widget : public IM_SoftKeyboardWidget {
    Q_OBJECT
public:
    enum { MOVE_CANCEL = 14, NO_PEN = -15 };

    IM_Pinyin_Widget(ZKbServiceInterface *service, QWidget *parent, const char *name, Qt::WindowFlags f);
    ~IM_Pinyin_Widget() override;

    void resetState() override;
    void receiveCompletionResults(const QString &text) override;
    void picked(ushort ch);

    int sendPackage() override;

    CandidatePicker *picker() const { return m_picker; }
    int pressedKey() const { return m_pressedKey; }
    const QList<_KEYINFO> &largeKeys() const { return m_largeKeys; }
    QRect CalcRect(int group, int index) const;

    static const _KEYINFO keyTable[ROWS][COLS];
    static QRect barRect() { return QRect(QPoint(5, 4), QPoint(234, 24)); }
    static QRect candidateRect() { return QRect(QPoint(26, 4), QPoint(213, 24)); }
    static QRect leftButtonRect() { return QRect(QPoint(4, 4), QPoint(24, 24)); }
    static QRect rightButtonRect() { return QRect(QPoint(215, 4), QPoint(235, 24)); }
    static QRect spellingRect() { return QRect(68, 24, 83, 19); }
    // The key picture drawn from keyTable, as the icon resource holds it.
    static QImage drawKeyPicture();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    int getKeyCode(const QPoint &p, bool &onLargeKey) const;
    int LargeKeycode(const QPoint &p) const;
    int getLeftKeyColIndex(const QString &group) const;
    int getBottomKeyRowIndex(const QString &group) const;
    void drawKeyboard(int code, bool pressed);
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
};
