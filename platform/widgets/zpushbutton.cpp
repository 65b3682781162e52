/*
 * Builds push buttons that carry plain text, a frame resource's text or a set of pictures. A soft
 * key passes its resource id through cstResourceText before the base button is constructed, and
 * the utility button first turns its own kind into a frame kind, so both share one constructor for
 * style, focus and position. Picture buttons are painted here, the others by the base class. A
 * menu set on a button opens from its clicked signal.
 */
#include "zpushbutton.h"

#include "qpopupmenu.h"

#include <QPainter>

ZPushButton::ZPushButton(QWidget *parent, const char *name) : QPushButton(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

ZPushButton::ZPushButton(const QString &text, QWidget *parent, const char *name) : QPushButton(text, parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

namespace {
struct CstResource {
    const char *id;
    const char *text;
};
// The frame's soft-key texts; they go through the text look-up like every "TXT_RID_" text.
const CstResource kCstResources[] = {
    {"CST_Menu", "Menu"}, {"CST_Exit", "Exit"},     {"CST_Back", "Back"},     {"CST_Ok", "OK"},
    {"CST_Cancel", "Cancel"}, {"CST_Select", "Select"}, {"CST_Options", "Options"}, {"CST_Done", "Done"},
};
} // namespace

QString ZPushButton::cstResourceText(const QString &resourceId)
{
    // tr() hands back its source text when it finds no translation, so getting the id back means
    // the built-in English word is used: "CST_Ok" without a translation shows "OK".
    for (const CstResource &r : kCstResources)
        if (resourceId == QLatin1String(r.id))
            return QObject::tr(r.id, r.text) == QLatin1String(r.id) ? QString::fromLatin1(r.text)
                                                                   : QObject::tr(r.id, r.text);
    return resourceId;
}

ZPushButton::ZPushButton(const QString &resourceId, QWidget *bar, int kind, int x, int y)
    : QPushButton(cstResourceText(resourceId), bar), m_kind(kind), m_resourceId(resourceId)
{
    // A key with an empty id still gets a name to be found by, such as "CST_key5" for the right
    // key.
    setObjectName(resourceId.isEmpty() ? QStringLiteral("CST_key%1").arg(kind) : resourceId);
    setFocusPolicy(Qt::NoFocus);
    setFlat(kind >= CstPlain && kind <= CstMiddle);
    if (kind == CstLeft || kind == CstRight || kind == CstMiddle) {
        // The left key reads from the left edge, the right key from the right, the middle centred.
        const char *align = kind == CstLeft ? "left" : kind == CstRight ? "right" : "center";
        setStyleSheet(QStringLiteral("text-align: %1; padding: 2px 4px;").arg(QLatin1String(align)));
    }
    // One negative coordinate is enough to leave the key unmoved.
    if (x >= 0 && y >= 0)
        move(x, y);
}

void ZPushButton::setResourceID(const QString &resourceId)
{
    m_resourceId = resourceId;
    setText(cstResourceText(resourceId));
}

// Static, because it runs in the initializer list before the base exists. Kinds 1, 2 and 3 become
// 5, 6 and 7; 0 and the frame's own 4 to 7 pass unchanged.
int UTIL_PushButton::frameKind(int kind)
{
    switch (kind) {
    case UtilRight:
        return CstRight;
    case UtilLeft:
        return CstLeft;
    case UtilMiddle:
        return CstMiddle;
    default:
        return kind;
    }
}

UTIL_PushButton::UTIL_PushButton(const QString &iconName, QWidget *parent, int kind, int x, int y)
    : ZPushButton(iconName, parent, frameKind(kind), x, y), m_utilKind(kind)
{
}

UTIL_PushButton::UTIL_PushButton(const QString &iconName, const QString &text, QWidget *parent, int kind, int x,
                                 int y)
    : UTIL_PushButton(iconName, parent, kind, x, y)
{
    if (iconName.isEmpty())
        setText(text);
}

void UTIL_PushButton::setFlags(int flags)
{
    m_flags = flags;
    // Leaving the flag out in a later call does not bring an earlier focus policy back.
    if (flags & NoFocus)
        setFocusPolicy(Qt::NoFocus);
}

UTIL_PushButton::UTIL_PushButton(const QPixmap &normal, const QPixmap &picture1, const QPixmap &active,
                                 const QPixmap &picture3, const QPixmap &picture4, const QPixmap &picture5,
                                 QWidget *parent, int kind, int x, int y)
    : ZPushButton(QString(), parent, frameKind(kind), x, y), m_utilKind(kind), m_pictured(true),
      m_pictures{normal, picture1, active, picture3, picture4, picture5}
{
    if (!normal.isNull())
        setFixedSize(normal.size());
}

QPixmap UTIL_PushButton::picture(int index) const
{
    return index >= 0 && index < 6 ? m_pictures[index] : QPixmap();
}

void UTIL_PushButton::setOverlays(const QPixmap &normal, const QPixmap &active)
{
    m_overlay = normal;
    m_activeOverlay = active;
    update();
}

void UTIL_PushButton::setPopup(QPopupMenu *popup)
{
    // The unique connection keeps a second setPopup from opening the menu twice per click. Setting
    // null leaves it connected, and openPopup then does nothing.
    if (popup)
        connect(this, &QAbstractButton::clicked, this, &UTIL_PushButton::openPopup, Qt::UniqueConnection);
    m_popup = popup;
}

QPopupMenu *UTIL_PushButton::popup() const { return m_popup; }

void UTIL_PushButton::openPopup()
{
    if (m_popup)
        m_popup->exec(mapToGlobal(QPoint(0, height())));
}

void UTIL_PushButton::paintEvent(QPaintEvent *e)
{
    if (!m_pictured) {
        ZPushButton::paintEvent(e);
        return;
    }
    QPainter p(this);
    const bool down = isDown() || isChecked();
    // Without picture 2 a pressed button falls back to picture 0. The overlay has no such
    // fallback: a null active overlay draws nothing while the button is down.
    const QPixmap &face = down && !m_pictures[2].isNull() ? m_pictures[2] : m_pictures[0];
    p.drawPixmap(0, 0, face);
    const QPixmap &over = down ? m_activeOverlay : m_overlay;
    if (!over.isNull())
        p.drawPixmap((width() - over.width()) / 2, (height() - over.height()) / 2, over);
    // A disabled button is its pictures washed pale, as the skin has no picture of its own for it.
    if (!isEnabled())
        p.fillRect(rect(), QColor(255, 255, 255, 140));
}
