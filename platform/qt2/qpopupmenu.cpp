/*
 * Keeps integer ids on top of QMenu's actions. An item's id is stored both as the action's data,
 * which the signals, idAt() and exec() read, and as the key in m_items, which the lookups use.
 * Insertions of items go through the first insertItem(), so the two stay in step. Calls that read
 * or change an item find it through actionFor(), submenus included. exec() takes a scripted answer
 * before it would open a real menu.
 */
#include "qpopupmenu.h"

#include "uiscript.h"

QPopupMenu::QPopupMenu(QWidget *parent, const char *name) : QMenu(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // Separators carry no data, so they have no id to report.
    connect(this, &QMenu::triggered, this, [this](QAction *a) {
        if (a->data().isValid())
            emit activated(a->data().toInt());
    });
    connect(this, &QMenu::hovered, this, [this](QAction *a) {
        if (a->data().isValid())
            emit highlighted(a->data().toInt());
    });
}

int QPopupMenu::insertItem(const QString &text, int id, int index)
{
    if (id < 0)
        id = m_nextId;
    // A reused id replaces the old item, whose action and connections go with it; index then
    // counts the entries that are left.
    if (m_items.contains(id))
        removeItem(id);
    // New ids stay above the highest one used: after 0, 1 and 10 the next is 11, even if 10 has
    // been removed.
    m_nextId = qMax(m_nextId, id + 1);
    auto *a = new QAction(text, this);
    a->setData(id);
    QList<QAction *> all = actions();
    if (index >= 0 && index < all.size())
        insertAction(all.at(index), a);
    else
        addAction(a);
    m_items.insert(id, a);
    return id;
}

int QPopupMenu::insertItem(const QString &text, QPopupMenu *submenu, int id, int index)
{
    id = insertItem(text, id, index);
    m_items.value(id)->setMenu(submenu);
    return id;
}

int QPopupMenu::insertItem(const QPixmap &pixmap, int id, int index)
{
    id = insertItem(QString(), id, index);
    m_items.value(id)->setIcon(QIcon(pixmap));
    return id;
}

int QPopupMenu::insertItem(const QString &text, const QObject *receiver, const char *member, int id)
{
    id = insertItem(text, id);
    if (receiver && member)
        connect(m_items.value(id), SIGNAL(triggered()), receiver, member);
    return id;
}

// A separator has no id and is not in m_items, so removeItem() cannot reach it; clear() can.
int QPopupMenu::insertSeparator(int index)
{
    QList<QAction *> all = actions();
    QAction *sep = (index >= 0 && index < all.size()) ? QMenu::insertSeparator(all.at(index)) : addSeparator();
    Q_UNUSED(sep);
    return -1;
}

void QPopupMenu::removeItem(int id)
{
    // Looks in this menu alone, unlike the calls that use actionFor().
    if (QAction *a = m_items.take(id)) {
        removeAction(a);
        delete a;
    }
}

void QPopupMenu::clear()
{
    // QMenu::clear() deletes the actions this menu owns, so the map must be emptied too or it
    // would hold dead pointers. Ids start again at 0.
    QMenu::clear();
    m_items.clear();
    m_nextId = 0;
}

// As Qt 2's menu data, an id not among this menu's own items is looked for in its submenus.
QAction *QPopupMenu::actionFor(int id) const
{
    // Own items win: menus number from 0 by default, so a submenu's item 0 stays hidden behind an
    // item 0 here.
    if (QAction *a = m_items.value(id, nullptr))
        return a;
    for (QAction *item : m_items)
        if (auto *sub = qobject_cast<QPopupMenu *>(item->menu()))
            if (QAction *a = sub->actionFor(id))
                return a;
    return nullptr;
}

void QPopupMenu::setItemEnabled(int id, bool enable)
{
    if (QAction *a = actionFor(id))
        a->setEnabled(enable);
}

bool QPopupMenu::isItemEnabled(int id) const
{
    QAction *a = actionFor(id);
    return a && a->isEnabled();
}

void QPopupMenu::setItemChecked(int id, bool check)
{
    if (QAction *a = actionFor(id)) {
        // Without this, setChecked() would have no effect.
        a->setCheckable(true);
        a->setChecked(check);
    }
}

bool QPopupMenu::isItemChecked(int id) const
{
    QAction *a = actionFor(id);
    return a && a->isChecked();
}

void QPopupMenu::changeItem(int id, const QString &text)
{
    if (QAction *a = actionFor(id))
        a->setText(text);
}

QString QPopupMenu::text(int id) const
{
    QAction *a = actionFor(id);
    return a ? a->text() : QString();
}

QPixmap QPopupMenu::pixmap(int id) const
{
    QAction *a = actionFor(id);
    return a && !a->icon().isNull() ? a->icon().pixmap(a->icon().availableSizes().value(0)) : QPixmap();
}

// Every entry, separators included, as idAt numbers them.
int QPopupMenu::count() const { return actions().size(); }

int QPopupMenu::idAt(int index) const
{
    QList<QAction *> all = actions();
    if (index < 0 || index >= all.size() || !all.at(index)->data().isValid())
        return -1;
    return all.at(index)->data().toInt();
}

int QPopupMenu::indexOf(int id) const
{
    QAction *a = actionFor(id);
    // An item found in a submenu is not among this menu's own actions, so it gives -1.
    return a ? actions().indexOf(a) : -1;
}

int QPopupMenu::exec(const QPoint &pos, int)
{
    QStringList items;
    for (QAction *a : actions())
        if (a->data().isValid())
            items << a->text();
    UiScript::record(QStringLiteral("QPopupMenu: ") + items.join(QLatin1Char(';')));
    int answer;
    // An answer is used up even when it names no enabled item. trigger() raises activated() as a
    // real choice would.
    if (UiScript::take(answer)) {
        QAction *a = actionFor(answer);
        if (!a || !a->isEnabled())
            return -1;
        a->trigger();
        return answer;
    }
    if (UiScript::headless())
        return -1;
    QAction *chosen = QMenu::exec(pos);
    return chosen && chosen->data().isValid() ? chosen->data().toInt() : -1;
}

void QPopupMenu::popup(const QPoint &pos, int) { QMenu::popup(pos); }

void QPopupMenu::setItemParameter(int id, int parameter)
{
    if (QAction *a = actionFor(id))
        a->setProperty("qpopupItemParameter", parameter);
}

int QPopupMenu::itemParameter(int id) const
{
    QAction *a = actionFor(id);
    return a ? a->property("qpopupItemParameter").toInt() : 0;
}

bool QPopupMenu::connectItem(int id, const QObject *receiver, const char *member)
{
    QAction *a = actionFor(id);
    return a && receiver && member && connect(a, SIGNAL(triggered()), receiver, member);
}
