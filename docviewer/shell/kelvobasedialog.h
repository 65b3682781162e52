#pragma once
// KelvoBaseDialog: the shell's full-screen dialog: a frame main widget with a title, a content
// area that scrolls only up and down (FixedScrollView) and a bar of three soft keys
// (FixedCSTWidget): the middle key accepts, the right one rejects, the left one opens the
// dialog's menu when it has one. Each dialog pairs it with its DialogLogic.
#include "dialoglogic.h"

#include "zmainwidget.h"
#include "zscrollview.h"

#include <QFrame>
#include <QRect>

class QLabel;
class QPopupMenu;
class ZPushButton;

// The soft keys' container; its owner places it (a placement from outside changes nothing).
class FixedCSTWidget : public QFrame {
    Q_OBJECT
public:
    explicit FixedCSTWidget(QWidget *parent);
    void setGeometry(int, int, int, int) {}
};

// A dialog's content: it never scrolls sideways, and its owner places it.
class FixedScrollView : public ZScrollView {
    Q_OBJECT
public:
    explicit FixedScrollView(QWidget *parent = nullptr, const char *name = nullptr);
    void setGeometry(int, int, int, int) {}
    // A widget for the dialog's controls, as wide as the view and at least as high (it grows
    // with what it holds).
    QWidget *pane();
public slots:
    void setContentsPos(int x, int y);

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void fitPane();
    QWidget *m_pane = nullptr;
};

class KelvoBaseDialog : public ZMainWidget {
    Q_OBJECT
public:
    // The input-method key that closes the input widget for good.
    enum { KbMenuClose = 0x4321, EventAccept = 1033 };
    KelvoBaseDialog(bool showInputWidget, bool hasMenu, QWidget *parent);

    virtual QWidget *widget() { return this; }
    virtual DialogLogic *logic() = 0;
    // The first call makes the title; later ones change its text.
    virtual void setCaption(const QString &text);
    // Placement is the dialog's own.
    void setGeometry(const QRect &) {}

    QLabel *titleLabel() const { return m_title; }
    FixedScrollView *scrollView() const { return m_scroll; }
    ZPushButton *leftKey() const { return m_left; }
    ZPushButton *middleKey() const { return m_middle; }
    ZPushButton *rightKey() const { return m_right; }
    QRect contentRect() const { return m_contentRect; }
    void setMenu(QPopupMenu *menu) { m_menu = menu; }
    QPopupMenu *menu() const { return m_menu; }
    bool inputWidgetShown() const { return m_inputShown; }
    // Shows the dialog and waits until it is done: true when accepted.
    bool exec();

signals:
    void done(bool accepted);

public slots:
    // Builds a new soft-key bar in place of w (deleted when given).
    virtual void setCSTWidget(QWidget *w);
    virtual void accept();
    virtual void reject();
    // Enter in a line edit: the input widget closes first, the dialog accepts once that is done.
    virtual void editEnterHandler();
    virtual void popupMenuSlot();
    void handleKBMenu(int id);

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void showInputWidget();
    void hideInputWidget();

private:
    QRect m_contentRect;
    ZPushButton *m_left = nullptr, *m_middle = nullptr, *m_right = nullptr;
    QPopupMenu *m_menu = nullptr;
    QLabel *m_title = nullptr;
    FixedScrollView *m_scroll = nullptr;
    bool m_showInputWidget;
    bool m_hasMenu;
    bool m_inputShown = false;
};
