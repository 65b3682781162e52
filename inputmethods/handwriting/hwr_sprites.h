#pragma once
// The handwriting panel's button pictures, drawn here in the layout its sprites have: each button
// image at its place in its sprite. What the platform's icon resources would hold.
#include <QImage>
#include <QStringList>

QStringList HWR_spriteNames();
// The sprite of that file name; a null image for a name the panel does not use.
QImage HWR_drawSprite(const QString &name);
