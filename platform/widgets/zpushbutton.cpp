#include "zpushbutton.h"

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
    for (const CstResource &r : kCstResources)
        if (resourceId == QLatin1String(r.id))
            return QObject::tr(r.id, r.text) == QLatin1String(r.id) ? QString::fromLatin1(r.text)
                                                                   : QObject::tr(r.id, r.text);
    return resourceId;
}

ZPushButton::ZPushButton(const QString &resourceId, QWidget *bar, int kind, int x, int y)
    : QPushButton(cstResourceText(resourceId), bar), m_kind(kind), m_resourceId(resourceId)
{
    setObjectName(resourceId.isEmpty() ? QStringLiteral("CST_key%1").arg(kind) : resourceId);
    setFocusPolicy(Qt::NoFocus);
    setFlat(kind >= CstPlain && kind <= CstMiddle);
    if (kind == CstLeft || kind == CstRight || kind == CstMiddle) {
        // The left key reads from the left edge, the right key from the right, the middle centred.
        const char *align = kind == CstLeft ? "left" : kind == CstRight ? "right" : "center";
        setStyleSheet(QStringLiteral("text-align: %1; padding: 2px 4px;").arg(QLatin1String(align)));
    }
    if (x >= 0 && y >= 0)
        move(x, y);
}

void ZPushButton::setResourceID(const QString &resourceId)
{
    m_resourceId = resourceId;
    setText(cstResourceText(resourceId));
}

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

void UTIL_PushButton::setFlags(int flags)
{
    m_flags = flags;
    if (flags & NoFocus)
        setFocusPolicy(Qt::NoFocus);
}
