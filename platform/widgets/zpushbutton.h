#pragma once
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

class QPopupMenu;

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
    // The utility soft keys: 1 the right key (leave), 2 the left key (menu), 3 the middle key (a
    // text), 0 a plain button; the frame's kinds (4 to 7) stay as ZPushButton has them. The icon
    // name is a "CST_" resource, shown as its text (an empty one gives an empty key); the button
    // is moved to (x, y) in parent unless they are negative.
    enum UtilKind { UtilPlain = 0, UtilRight = 1, UtilLeft = 2, UtilMiddle = 3 };
    UTIL_PushButton(const QString &iconName, QWidget *parent, int kind, int x = -1, int y = -1);
    // The same key showing text; an icon name, when given, shows its resource's text instead.
    UTIL_PushButton(const QString &iconName, const QString &text, QWidget *parent, int kind, int x = -1,
                    int y = -1);
    // A picture button. The caller loads the six skin pictures (this library cannot reach the
    // skin); a null pixmap stands for a picture the skin does not name. Picture 0 is the button
    // at rest and picture 2 (the skin's "_A" picture) the button held down or switched on; the
    // other four are kept as given and not drawn. The button takes picture 0's size.
    UTIL_PushButton(const QPixmap &normal, const QPixmap &picture1, const QPixmap &active, const QPixmap &picture3,
                    const QPixmap &picture4, const QPixmap &picture5, QWidget *parent, int kind, int x = -1,
                    int y = -1);
    QPixmap picture(int index) const;
    // The pictures drawn centred over the button's own: one at rest, one while it is down. Null
    // pixmaps draw nothing.
    void setOverlays(const QPixmap &normal, const QPixmap &active);
    QPixmap overlay(bool active) const { return active ? m_activeOverlay : m_overlay; }
    // The menu a click opens below the button (not owned: a menu deleted first is forgotten); its
    // activated(id) carries the choice.
    void setPopup(QPopupMenu *popup);
    QPopupMenu *popup() const;
    int kind() const { return m_utilKind; }
    QString iconName() const { return resourceId(); }
    // Flag NoFocus (4): the key never takes the focus, which stays in the form it serves.
    enum Flag { NoFocus = 4 };
    void setFlags(int flags);
    int flags() const { return m_flags; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    static int frameKind(int kind);
    void openPopup();
    int m_utilKind;
    int m_flags = 0;
    bool m_pictured = false;
    QPixmap m_pictures[6];
    QPixmap m_overlay, m_activeOverlay;
    QPointer<QPopupMenu> m_popup;
};
