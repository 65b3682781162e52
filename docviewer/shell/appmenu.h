#pragma once
// AppMenu: the shell's option menu. Each item shows a dialog text and carries a parameter: the
// custom event that choosing it posts to the main window, with the item's id as data.
// KelvoNativeMenu: the standard menu of the viewer's screens (document, explorer, history list,
// bookmark list): the screen's navigation items, the screen's own items inserted after the
// separator, then preferences, help and about.
#include "qpopupmenu.h"

class AppMenu : public QPopupMenu {
    Q_OBJECT
public:
    explicit AppMenu(QWidget *parent = nullptr, const char *name = nullptr);
    using QPopupMenu::insertItem;
    int insertItem(int textId, int parameter, int index = -1);
    int insertSubmenu(int textId, AppMenu *submenu, int index = -1);
    int insertItem(int textId, const QObject *receiver, const char *member, int index);
    using QPopupMenu::changeItem;
    void changeItem(int id, int textId, int parameter);
    // The last item with the parameter, -1 when none.
    int findItemByParameter(int parameter) const;
    // One item at most shows a check mark; -1 changes nothing.
    void setCheckedItem(int id);
    int checkedItem() const { return m_checked; }
    int submenuOffset() const { return m_submenuOffset; }
    bool isSubmenu() const { return m_submenuOf != nullptr; }

public slots:
    // A submenu that would open at or left of its owner's place opens a little to the right of
    // it, kept on the desktop.
    void move(int x, int y);

private slots:
    void activatedSlot(int id);

protected:
    void showEvent(QShowEvent *e) override;

private:
    int m_submenuOffset = 0;
    int m_checked = -1;
    AppMenu *m_submenuOf = nullptr;
};

class KelvoNativeMenu : public AppMenu {
    Q_OBJECT
public:
    enum Mode { Document = 0, Explorer = 1, History = 2, Bookmarks = 3 };
    KelvoNativeMenu(int mode, QWidget *parent = nullptr, const char *name = nullptr);
    int insertItemAt(int textId, int parameter);
    int insertSubmenuAt(int textId, AppMenu *submenu);
    int insertItemAt(int textId, const QObject *receiver, const char *member);
    void insertSeparatorAt();
    int insertPoint() const { return m_insertPoint; }
    // The bookmarks submenu (none in the bookmark list's menu).
    AppMenu *bookmarkMenu() const { return m_bookmarks; }

private:
    int m_insertPoint = 0;
    AppMenu *m_bookmarks = nullptr;
};
