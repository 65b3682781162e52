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
