#pragma once
#include <QPushButton>

// The frame's push button; UTIL_PushButton is the same button in the frame's utility style.
class ZPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit ZPushButton(QWidget *parent = nullptr, const char *name = nullptr);
    ZPushButton(const QString &text, QWidget *parent = nullptr, const char *name = nullptr);

    // Soft-key kinds of the frame's key bar: 4 a plain key, 5 the right key (leave, exit), 6 the left
    // key (menu, back), 7 the middle key. Other kinds are plain buttons.
    enum SoftKeyKind { CstPlain = 4, CstRight = 5, CstLeft = 6, CstMiddle = 7 };
    // A soft key whose text comes from a frame resource ("CST_Menu", "CST_Exit", "CST_Back", ...;
    // an empty id gives an empty key), placed at (x, y) in bar unless they are negative.
    ZPushButton(const QString &resourceId, QWidget *bar, int kind, int x = -1, int y = -1);
    int kind() const { return m_kind; }
    QString resourceId() const { return m_resourceId; }
    // Another resource on an existing key: its text follows.
    void setResourceID(const QString &resourceId);
    // The text a "CST_" resource shows; the id itself for an unknown one.
    static QString cstResourceText(const QString &resourceId);

private:
    int m_kind = 0;
    QString m_resourceId;
};

class UTIL_PushButton : public ZPushButton {
    Q_OBJECT
public:
    using ZPushButton::ZPushButton;
};
