#pragma once
#include <QPushButton>

// The frame's push button; UTIL_PushButton is the same button in the frame's utility style.
class ZPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit ZPushButton(QWidget *parent = nullptr, const char *name = nullptr);
    ZPushButton(const QString &text, QWidget *parent = nullptr, const char *name = nullptr);
};

class UTIL_PushButton : public ZPushButton {
    Q_OBJECT
public:
    using ZPushButton::ZPushButton;
};
