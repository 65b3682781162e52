#include "q3listview.h"

#include <QHeaderView>

Q3ListViewItem::Q3ListViewItem(Q3ListView *parent) : QTreeWidgetItem(QTreeWidgetItem::UserType)
{
    if (parent)
        parent->insertTopLevelItem(0, this);
}

Q3ListViewItem::Q3ListViewItem(Q3ListView *parent, const QString &label) : Q3ListViewItem(parent)
{
    setText(0, label);
}

Q3ListViewItem::~Q3ListViewItem() = default;

Q3ListView *Q3ListViewItem::listView() const
{
    return static_cast<Q3ListView *>(treeWidget());
}

Q3ListViewItem *Q3ListViewItem::nextSibling() const
{
    QTreeWidget *view = treeWidget();
    if (!view)
        return nullptr;
    const int i = view->indexOfTopLevelItem(const_cast<Q3ListViewItem *>(this));
    return i < 0 ? nullptr : dynamic_cast<Q3ListViewItem *>(view->topLevelItem(i + 1));
}

void Q3ListViewItem::moveItem(Q3ListViewItem *after)
{
    QTreeWidget *view = treeWidget();
    if (!view || after == this || (after && after->treeWidget() != view))
        return;
    view->takeTopLevelItem(view->indexOfTopLevelItem(this));
    view->insertTopLevelItem(after ? view->indexOfTopLevelItem(after) + 1 : 0, this);
}

Q3CheckListItem::Q3CheckListItem(Q3ListView *parent, const QString &text, Type type)
    : Q3ListViewItem(parent, text), m_type(type)
{
    if (type != Controller)
        setCheckState(0, Qt::Unchecked);
}

void Q3CheckListItem::setOn(bool on)
{
    m_on = on;
    if (m_type != Controller)
        setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

void Q3CheckListItem::activate()
{
    if (m_type == RadioButton)
        setOn(true);
    else if (m_type == CheckBox)
        setOn(!m_on);
}

Q3ListView::Q3ListView(QWidget *parent, const char *name) : QTreeWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setColumnCount(0);
    setRootIsDecorated(false);
    connect(this, &QTreeWidget::itemClicked, this, &Q3ListView::slotItemClicked);
}

int Q3ListView::addColumn(const QString &label, int width)
{
    const int col = columnCount();
    setColumnCount(col + 1);
    headerItem()->setText(col, label);
    if (width >= 0)
        setColumnWidth(col, width);
    else
        header()->setSectionResizeMode(col, QHeaderView::Stretch);
    return col;
}

void Q3ListView::setHScrollBarMode(ScrollBarMode mode)
{
    setHorizontalScrollBarPolicy(mode == AlwaysOff  ? Qt::ScrollBarAlwaysOff
                                 : mode == AlwaysOn ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAsNeeded);
}

void Q3ListView::setSelectionMode(SelectionMode mode)
{
    static const QAbstractItemView::SelectionMode modes[] = {
        QAbstractItemView::SingleSelection, QAbstractItemView::MultiSelection,
        QAbstractItemView::ExtendedSelection, QAbstractItemView::NoSelection};
    QTreeWidget::setSelectionMode(modes[mode >= Single && mode <= NoSelection ? mode : Single]);
}

void Q3ListView::setSorting(int column, bool ascending)
{
    if (column < 0) {
        setSortingEnabled(false);
        return;
    }
    setSortingEnabled(true);
    sortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

Q3ListViewItem *Q3ListView::firstChild() const
{
    return dynamic_cast<Q3ListViewItem *>(topLevelItem(0));
}

void Q3ListView::clickItem(Q3ListViewItem *item)
{
    if (auto *check = dynamic_cast<Q3CheckListItem *>(item))
        check->activate();
    emit clicked(item);
}

void Q3ListView::slotItemClicked(QTreeWidgetItem *item, int)
{
    clickItem(dynamic_cast<Q3ListViewItem *>(item));
}
