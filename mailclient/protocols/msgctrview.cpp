/*
 * Keeps shown views on one shared stack: going to a view appends it and shows its widget, going
 * back removes the last and deletes its widget.
 */
#include "msgctrview.h"

QList<MSGCTR_UI_View *> &MSGCTR_UI_ViewStack()
{
    static QList<MSGCTR_UI_View *> stack;
    return stack;
}

void MSGCTR_UI_ViewMngrFn_GoToView(MSGCTR_UI_View *view, QWidget *)
{
    if (!view)
        return;
    MSGCTR_UI_ViewStack().append(view);
    if (QWidget *w = view->getWidget())
        w->show();
}

void MSGCTR_UI_ViewMngrFn_BackView()
{
    if (MSGCTR_UI_ViewStack().isEmpty())
        return;
    MSGCTR_UI_View *view = MSGCTR_UI_ViewStack().takeLast();
    view->deleteWidget();
}
