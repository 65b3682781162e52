/*
 * Turns a mouse release or a press of Select, Return or Enter on a text label into clicked().
 */
#include "utillabel.h"

#include <QKeyEvent>
#include <QMouseEvent>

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

void UTIL_Label::mouseReleaseEvent(QMouseEvent *e)
{
    QLabel::mouseReleaseEvent(e);
    // The label still gets the release after the pointer was dragged off it; that one does not
    // count as a tap.
    if (rect().contains(e->pos()))
        emit clicked();
}

void UTIL_Label::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Select || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(e);
}
