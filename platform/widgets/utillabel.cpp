#include "utillabel.h"

UTIL_Label::UTIL_Label(QWidget *parent, const char *name) : QLabel(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

UTIL_Label::UTIL_Label(const QString &text, QWidget *parent, const char *name) : QLabel(text, parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}
