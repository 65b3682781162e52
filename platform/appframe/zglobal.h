#pragma once
// ZGlobal: the phone's fixed screen geometry: a 240x320 screen with a status bar on top and the
// soft-key bar (three soft keys) at the bottom; the content area lies between them.
#include <QRect>

class QWidget;

class ZGlobal {
public:
    enum { ScreenWidth = 240, ScreenHeight = 320, StatusBarHeight = 24, CstHeight = 30, SoftKeyCount = 3 };

    static QRect getScreenR() { return QRect(0, 0, ScreenWidth, ScreenHeight); }
    static QRect getDesktopRect() { return getScreenR(); }
    static QRect getStatusBarR() { return QRect(0, 0, ScreenWidth, StatusBarHeight); }
    // The soft-key bar ("CST").
    static QRect getCstR() { return QRect(0, ScreenHeight - CstHeight, ScreenWidth, CstHeight); }
    static QRect getCSTRect() { return getCstR(); }
    // The area a main widget draws in, between status bar and soft keys.
    static QRect getContentR()
    {
        return QRect(0, StatusBarHeight, ScreenWidth, ScreenHeight - StatusBarHeight - CstHeight);
    }
    // One soft key's rectangle: 0 left, 1 middle, 2 right. Invalid for any other index.
    static QRect getSoftKeyR(int index);
    // r moved from global (screen) coordinates into w's coordinates.
    static QRect mapFromGlobalR(const QWidget *w, const QRect &r);
};
