#include "utilskin.h"

#include "phonepath.h"

#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>

namespace {

bool pressedName(const QString &name) { return name.endsWith(QLatin1String("_A")); }

QString baseName(const QString &name) { return pressedName(name) ? name.left(name.size() - 2) : name; }

bool isHandle(const QString &base)
{
    return base.endsWith(QLatin1String("_S_Dot")) || base.endsWith(QLatin1String("_S_Do_Dt"));
}

bool isGroove(const QString &base)
{
    return base.endsWith(QLatin1String("_S_Slot")) || base.endsWith(QLatin1String("_S_Slot_D"));
}

QColor colourOf(const QString &base)
{
    if (base.contains(QLatin1String("Red")))
        return QColor(220, 40, 40);
    if (base.contains(QLatin1String("Green")))
        return QColor(40, 170, 60);
    if (base.contains(QLatin1String("Blue")))
        return QColor(40, 80, 220);
    // Other pictures get a muted colour of their own, stable across runs.
    const uint h = qHash(base, 0x5eed);
    return QColor::fromHsv(int(h % 360), 90, 150);
}

// Up to three letters telling the picture apart: the capitals of its last words.
QString mark(const QString &base)
{
    QString words = base;
    if (words.startsWith(QLatin1String("Brunzel_")))
        words = words.mid(8);
    QString m;
    for (const QString &w : words.split(QLatin1Char('_'), Qt::SkipEmptyParts))
        if (m.size() < 3)
            m += w.at(0);
    return m;
}

// A button that opens a menu of tool pictures: the chosen picture is drawn over it, so it is
// larger than a tool picture and marks the menu with an arrow instead of letters.
bool isMenuButton(const QString &base) { return base.endsWith(QLatin1String("_Tool_Button")); }

// A picture a program drew at build time into the phone's skin folder ("<name>.gif"); only plain
// names are looked up, so a name cannot reach outside the folder.
QString skinFile(const QString &name)
{
    if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return QString();
    const QString path = Plat_fixedPath("/usr/res/skin") + QLatin1Char('/') + name + QLatin1String(".gif");
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

QSize UTIL_Skin::sizeOf(const QString &name)
{
    const QString file = skinFile(name);
    if (!file.isEmpty()) {
        const QSize drawn = QImage(file).size();
        if (!drawn.isEmpty())
            return drawn;
    }
    const QString base = baseName(name);
    if (isHandle(base))
        return QSize(12, 16);
    if (isGroove(base))
        return QSize(160, 6);
    if (isMenuButton(base))
        return QSize(38, 30);
    return QSize(24, 24);
}

QPixmap UTIL_Skin::get(const QString &name)
{
    if (name.isEmpty())
        return QPixmap();
    const QString file = skinFile(name);
    if (!file.isEmpty()) {
        QPixmap drawn(file);
        if (!drawn.isNull())
            return drawn;
    }
    const QString base = baseName(name);
    const bool pressed = pressedName(name);
    QColor c = colourOf(base);
    if (base.endsWith(QLatin1String("_S_Do_Dt")) || base.endsWith(QLatin1String("_S_Slot_D")))
        c = QColor(140, 140, 140); // the pressed handle and the disabled groove are grey
    if (pressed)
        c = c.darker(160);
    QPixmap p(sizeOf(name));
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(p.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isHandle(base)) {
        g.setPen(Qt::black);
        g.setBrush(c);
        g.drawRoundedRect(r, 3, 3);
    } else if (isGroove(base)) {
        g.setPen(Qt::NoPen);
        g.setBrush(c.lighter(130));
        g.drawRoundedRect(r, 3, 3);
    } else if (isMenuButton(base)) {
        g.setPen(QPen(pressed ? Qt::white : Qt::black, 1));
        g.setBrush(c.lighter(140));
        g.drawRoundedRect(r, 4, 4);
        const QPointF arrow[3] = {{32.0, 24.0}, {37.0, 24.0}, {34.5, 27.0}};
        g.setBrush(Qt::black);
        g.setPen(Qt::NoPen);
        g.drawPolygon(arrow, 3);
    } else {
        g.setPen(QPen(pressed ? Qt::white : Qt::black, 1));
        g.setBrush(c);
        g.drawRoundedRect(r, 4, 4);
        QFont f = g.font();
        f.setPixelSize(9);
        f.setBold(true);
        g.setFont(f);
        g.setPen(Qt::white);
        g.drawText(p.rect(), Qt::AlignCenter, mark(base));
    }
    return p;
}
