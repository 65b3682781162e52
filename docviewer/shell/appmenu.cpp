#include "appmenu.h"
#include "shell_services.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QShowEvent>

#include <algorithm>

namespace {
// Items of every menu get ids of their own across all menus, as the item a submenu reports must
// be found by its id in the menu that posts it.
int nextItemId()
{
    static int next = 1;
    return next++;
}
} // namespace

AppMenu::AppMenu(QWidget *parent, const char *name) : QPopupMenu(parent, name) {}

int AppMenu::insertItem(int textId, int parameter, int index)
{
    const int id = QPopupMenu::insertItem(Shell_dialogText(textId), nextItemId(), index);
    setItemParameter(id, parameter);
    return id;
}

int AppMenu::insertSubmenu(int textId, AppMenu *submenu, int index)
{
    connect(submenu, SIGNAL(activated(int)), this, SLOT(activatedSlot(int)));
    submenu->m_submenuOffset = 50;
    submenu->m_submenuOf = this;
    return QPopupMenu::insertItem(Shell_dialogText(textId), submenu, nextItemId(), index);
}

int AppMenu::insertItem(int textId, const QObject *receiver, const char *member, int index)
{
    const int id = QPopupMenu::insertItem(Shell_dialogText(textId), nextItemId(), index);
    connectItem(id, receiver, member);
    return id;
}

void AppMenu::changeItem(int id, int textId, int parameter)
{
    QPopupMenu::changeItem(id, Shell_dialogText(textId));
    setItemParameter(id, parameter);
}

void AppMenu::activatedSlot(int id)
{
    // A submenu's item is heard twice: from the submenu, and (Qt tells every menu on the way)
    // from this one; only the submenu's report counts.
    if (sender() == this && indexOf(id) < 0)
        return;
    const int event = itemParameter(id);
    if (event)
        Shell_post(event, (void *)(intptr_t)id, false);
}

int AppMenu::findItemByParameter(int parameter) const
{
    for (int i = count() - 1; i >= 0; i--) {
        const int id = idAt(i);
        if (id >= 0 && itemParameter(id) == parameter)
            return id;
    }
    return -1;
}

void AppMenu::setCheckedItem(int id)
{
    if (id == -1 || id == m_checked)
        return;
    if (m_checked != -1)
        setItemChecked(m_checked, false);
    setItemChecked(id, true);
    m_checked = id;
}

void AppMenu::move(int x, int y)
{
    QWidget *owner = parentWidget();
    if (m_submenuOf && owner) {
        const int ownerX = owner->mapToGlobal(QPoint(0, 0)).x();
        if (x <= ownerX)
            x = ownerX + m_submenuOffset;
    }
    // Every menu stays on the 240x320 screen: one that would run past an edge is pulled back in
    // (a submenu then covers part of its owner rather than hiding its own texts).
    const QRect desk = QApplication::desktop()->geometry();
    if (x + width() > desk.right() + 1)
        x = desk.right() + 1 - width();
    if (y + height() > desk.bottom() + 1)
        y = desk.bottom() + 1 - height();
    x = std::max(x, desk.left());
    y = std::max(y, desk.top());
    QWidget::move(x, y);
}

void AppMenu::showEvent(QShowEvent *e)
{
    // Qt places a submenu itself: the rule is applied to where it put it.
    if (m_submenuOf)
        move(x(), y());
    QPopupMenu::showEvent(e);
}

KelvoNativeMenu::KelvoNativeMenu(int mode, QWidget *parent, const char *name) : AppMenu(parent, name)
{
    if (mode != Explorer)
        insertItem(1068, 1006);
    if (mode != Document) {
        const int close = insertItem(1069, 1018);
        setItemEnabled(close, Shell_hasDocument());
    }
    if (mode != Bookmarks) {
        m_bookmarks = new AppMenu(parent);
        m_bookmarks->insertItem(1091, 1008);
        const int add = m_bookmarks->insertItem(1092, 1026);
        m_bookmarks->setItemEnabled(add, mode == Document);
        insertSubmenu(1090, m_bookmarks);
    }
    if (mode != History)
        insertItem(1093, 1007);
    insertSeparator();
    m_insertPoint = count();
    insertItem(1095, 1028);
    insertItem(1096, 1027);
    insertItem(1097, 1009);
    connect(this, SIGNAL(activated(int)), this, SLOT(activatedSlot(int)));
}

int KelvoNativeMenu::insertItemAt(int textId, int parameter) { return insertItem(textId, parameter, m_insertPoint++); }

int KelvoNativeMenu::insertSubmenuAt(int textId, AppMenu *submenu)
{
    return insertSubmenu(textId, submenu, m_insertPoint++);
}

int KelvoNativeMenu::insertItemAt(int textId, const QObject *receiver, const char *member)
{
    return AppMenu::insertItem(textId, receiver, member, m_insertPoint++);
}

void KelvoNativeMenu::insertSeparatorAt() { insertSeparator(m_insertPoint++); }
