#pragma once
// The flip's state: 0 open, 1 closed. It starts as PHONE_FLIP_STATUS says (open when unset);
// UTIL_FlipStatusNotifier::setFlipStatus moves the flip and tells the listeners.
#include <QObject>

int UTIL_GetFlipStatus();

class UTIL_FlipStatusNotifier : public QObject {
    Q_OBJECT
public:
    static UTIL_FlipStatusNotifier *instance();
    static void setFlipStatus(int status);

signals:
    void flipStatusChanged(int status);

private:
    UTIL_FlipStatusNotifier() = default;
};
