#pragma once
// The message centre's view stack (platform interface): a program's screens are views kept on one
// stack; the view on top lends its widget to the screen. A view pushed with GoToView belongs to the
// stack from then on and is deleted when it leaves it.
//
// Stand-in: one stack, widgets shown as full-screen top-level windows; the views below the top keep
// their widgets, hidden, and show them again when the top goes.
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

class MSGCTR_UI_View : public QObject {
    Q_OBJECT
public:
    MSGCTR_UI_View() = default;
    explicit MSGCTR_UI_View(MSGCTR_UI_View *parent) : m_parentView(parent) {}
    ~MSGCTR_UI_View() override;
    MSGCTR_UI_View *getParentView() const { return m_parentView; }
    MSGCTR_UI_View *parentView() const { return m_parentView; }

    // A check that the object is a live view (the platform's guard against stale pointers).
    virtual bool isValidByChk() const { return m_magic == Magic; }
    // One line naming the view and its state, for logs.
    virtual QString dumpObj() const;
    // Reloading: a view whose data changed underneath is marked; the mark is acted on when the
    // view is on top (at once if it is, else when it comes back to the top), by
    // simplyReloadMyData, after which the mark is cleared. The two hooks follow the mark's changes.
    virtual void rightAfterSetFlagNeedReloadData() {}
    virtual void rightAfterClearMyFlagNeedReloadData() {}
    virtual void simplyReloadMyData() {}
    // Asked before the stack discards the view other than by going back; false keeps it and the
    // reason is the text for the user.
    virtual bool canBeDeletedNow(QString &reason)
    {
        reason.clear();
        return true;
    }
    virtual bool canBeDeletedNowForPowerOff(QString &reason) { return canBeDeletedNow(reason); }
    virtual void onPoppedOutFromViewStack() {}
    // The stack no longer needs the widget; a view that deletes it builds it again when asked.
    virtual void deleteMyWidget() = 0;
    // The view's widget, made on first call; the stack calls it to show the view.
    virtual QWidget *getMyWidget() = 0;
    // Reloads from the event loop (several requests in one turn reload once).
    virtual void deferredReloadData();
    // Reloads now when the view is marked.
    virtual void synchronousReloadData();
    // False once the view has left the stack.
    virtual bool isStillAvailable() const { return !m_poppedOut; }

    void setFlagNeedReloadData();
    void clearMyFlagNeedReloadData();
    bool isFlagNeedReloadData() const { return m_needReload; }

    QWidget *getWidget() { return getMyWidget(); }

public slots:
    // The view leaves the stack and is deleted; called right after pushing its replacement.
    void slotofviewSuicide();

private:
    friend class MSGCTR_UI_ViewMngr;
    enum : unsigned { Magic = 0x56494557u };
    MSGCTR_UI_View *m_parentView = nullptr;
    unsigned m_magic = Magic;
    bool m_needReload = false;
    bool m_reloadQueued = false;
    bool m_poppedOut = false;
};

class MSGCTR_UI_ViewMngr : public QObject {
    Q_OBJECT
public:
    static MSGCTR_UI_ViewMngr *obj();
    void setMaxNumberOfViewStackSInViewManager(int n) { m_maxStacks = n; }
    int maxNumberOfViewStacks() const { return m_maxStacks; }
    // A program started hidden pushes its views without showing them.
    void enableShow(bool on);
    bool showEnabled() const { return m_show; }
    void raiseAppWindows();

    void push(MSGCTR_UI_View *view);
    // Removes view from the stack (it is deleted at the next event-loop turn) and shows the top.
    void remove(MSGCTR_UI_View *view);
    MSGCTR_UI_View *top() const { return m_stack.isEmpty() ? nullptr : m_stack.last(); }
    const QList<MSGCTR_UI_View *> &stack() const { return m_stack; }
    // Deletes every view (at program end).
    void clear();

signals:
    // The stack became empty by going back from its last view.
    void stackEmptied();

private:
    void showTop();
    QList<MSGCTR_UI_View *> m_stack;
    int m_maxStacks = 1;
    bool m_show = true;
};

MSGCTR_UI_ViewMngr *MSGCTR_UI_ViewMngrFn_GetViewMngrObj();
// Pushes the view and shows its widget; from is the widget of the asking view (or null).
void MSGCTR_UI_ViewMngrFn_GoToView(MSGCTR_UI_View *view, QWidget *from = nullptr);
// Removes the view whose widget is current (or the top view) and shows the one below.
void MSGCTR_UI_ViewMngrFn_GoToPreviousView(QWidget *current = nullptr);
void MSGCTR_UI_ViewMngrFn_BackView();
QList<MSGCTR_UI_View *> &MSGCTR_UI_ViewStack();

// A view that shows a widget made elsewhere.
class MSGCTR_UI_ViewForFreeWidget : public MSGCTR_UI_View {
    Q_OBJECT
public:
    typedef void (*DeleteCallback)(QWidget *);
    static MSGCTR_UI_ViewForFreeWidget *createInstance(QWidget *widget, MSGCTR_UI_View *parent = nullptr,
                                                       DeleteCallback cb = nullptr);
    void setFlagCanBeDeletedNow(bool can, const QString &reason)
    {
        m_can = can;
        m_reason = reason;
    }
    QWidget *getMyWidget() override { return m_widget; }
    void deleteMyWidget() override;
    bool canBeDeletedNow(QString &reason) override
    {
        reason = m_reason;
        return m_can;
    }

private:
    MSGCTR_UI_ViewForFreeWidget(QWidget *w, MSGCTR_UI_View *parent, DeleteCallback cb)
        : MSGCTR_UI_View(parent), m_widget(w), m_cb(cb)
    {
    }
    QWidget *m_widget;
    DeleteCallback m_cb;
    bool m_can = true;
    QString m_reason;
};
