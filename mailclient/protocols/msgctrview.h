#pragma once
// The message centre's view stack (platform interface): a view owns the widget the view manager
// asks it for, and the manager shows one view on top of another.
//
// Stand-in: the least the mail views need of it. GoToView records the view it was asked to show
// and BackView pops it, so tests can follow the navigation.
#include <QList>
#include <QObject>
#include <QWidget>

class MSGCTR_UI_View : public QObject {
    Q_OBJECT
public:
    explicit MSGCTR_UI_View(MSGCTR_UI_View *parent = nullptr) : m_parentView(parent) {}
    MSGCTR_UI_View *parentView() const { return m_parentView; }
    virtual QWidget *getWidget() = 0;
    virtual void deleteWidget() = 0;

private:
    MSGCTR_UI_View *m_parentView;
};

void MSGCTR_UI_ViewMngrFn_GoToView(MSGCTR_UI_View *view, QWidget *from = nullptr);
void MSGCTR_UI_ViewMngrFn_BackView();
QList<MSGCTR_UI_View *> &MSGCTR_UI_ViewStack();
