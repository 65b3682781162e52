#pragma once
// ZGlobal: the phone's fixed screen geometry: a 240x320 screen with a status bar on top and the
// soft-key bar (three soft keys) at the bottom; the content area lies between them.
#include <QPoint>
#include <QRect>

class QWidget;

class ZGlobal {
public:
    enum { ScreenWidth = 240, ScreenHeight = 320, StatusBarHeight = 24, CstHeight = 30, SoftKeyCount = 3 };

    static QRect getScreenR() { return QRect(0, 0, ScreenWidth, ScreenHeight); }
    static QRect getDesktopRect() { return getScreenR(); }
    static QRect getStatusBarR() { return QRect(0, 0, ScreenWidth, StatusBarHeight); }
    // The status bar under its frame name ("GNB").
    static QRect getGnbR() { return getStatusBarR(); }
    // The soft-key bar ("CST").
    static QRect getCstR() { return QRect(0, ScreenHeight - CstHeight, ScreenWidth, CstHeight); }
    static QRect getCSTRect() { return getCstR(); }
    // The area a main widget draws in, between status bar and soft keys.
    static QRect getContentR()
    {
        return QRect(0, StatusBarHeight, ScreenWidth, ScreenHeight - StatusBarHeight - CstHeight);
    }
    // The content area left above the on-screen keyboard while the keyboard is shown.
    enum { KbHeight = 100 };
    static QRect getSmallContentR()
    {
        return QRect(0, StatusBarHeight, ScreenWidth, ScreenHeight - StatusBarHeight - CstHeight - KbHeight);
    }
    // One soft key's rectangle: 0 left, 1 middle, 2 right. Invalid for any other index.
    static QRect getSoftKeyR(int index);
    // The bar split in three (getCst3_1R left, _2R middle, _3R right) and the middle key of the
    // four-key layout (getCst4a_2R), in screen coordinates.
    static QRect getCst3_1R() { return getSoftKeyR(0); }
    static QRect getCst3_2R() { return getSoftKeyR(1); }
    static QRect getCst3_3R() { return getSoftKeyR(2); }
    static QRect getCst4a_2R();
    // The two keys along a dialog's foot, in screen coordinates: the left half of the soft-key
    // bar (_1R, the accepting key) and the right half (_2R).
    static QRect getDlgA2a_1R()
    {
        const QRect cst = getCstR();
        return QRect(cst.x(), cst.y(), cst.width() / 2, cst.height());
    }
    static QRect getDlgA2a_2R()
    {
        const QRect cst = getCstR();
        return QRect(cst.x() + cst.width() / 2, cst.y(), cst.width() - cst.width() / 2, cst.height());
    }
    // Where a popup menu opened from a soft key goes: its bottom-left on the key's top-left,
    // kept on the screen.
    static QPoint getPopupMenuTopLeft(const QWidget *button, const QWidget *menu);
    // The height of one line of text in the application font.
    static int getLineHeight();
    // r moved from global (screen) coordinates into w's coordinates.
    static QRect mapFromGlobalR(const QWidget *w, const QRect &r);
    // inner placed relative to outer's top-left (a soft key's place inside the key bar).
    static QRect diffRect(const QRect &outer, const QRect &inner)
    {
        return QRect(inner.topLeft() - outer.topLeft(), inner.size());
    }
};
