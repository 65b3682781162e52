#include "emailformhelpers.h"

#include "zmultilineedit.h"
#include "zscrollview.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>

int EMAIL_UI_rowWidth(const ZScrollView *view, int x, bool besideScrollBar)
{
    int w = view->rect().width() - 2 * x - 2 * view->frameWidth();
    const QScrollBar *bar = view->verticalScrollBar();
    if (besideScrollBar && bar && bar->isVisible())
        w -= bar->frameGeometry().width();
    // A margin wider than the view leaves no room rather than a negative size.
    return qMax(0, w);
}

void EMAIL_UI_addLabelAndEdit(ZScrollView *view, QLabel *label, ZMultiLineEdit *edit, int x, int y)
{
    const int labelWidth = label->text().isEmpty() ? 0 : QFontMetrics(label->font()).horizontalAdvance(label->text());
    label->setFixedSize(labelWidth, edit->getLineHeight());
    edit->setIndent(labelWidth);
    edit->setFixedWidth(EMAIL_UI_rowWidth(view, x, true));
    view->addChild(edit, x, y, true);
    view->addChild(label, x, y);
}

void EMAIL_UI_addStretchedChild(ZScrollView *view, QWidget *w, int x, int y, int h)
{
    w->setFixedSize(EMAIL_UI_rowWidth(view, x, false), h);
    view->addChild(w, x, y, true);
}

void EMAIL_UI_addStretchedChildBesideScrollBar(ZScrollView *view, QWidget *w, int x, int y)
{
    w->setFixedWidth(EMAIL_UI_rowWidth(view, x, true));
    view->addChild(w, x, y, true);
}

void EMAIL_UI_addWidthStretchedChild(ZScrollView *view, QWidget *w, int x, int y)
{
    w->setFixedWidth(EMAIL_UI_rowWidth(view, x, false));
    view->addChild(w, x, y, true);
}
