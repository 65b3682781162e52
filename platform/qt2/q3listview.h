#pragma once
// Q3ListView, Q3ListViewItem, Q3CheckListItem: Qt 2's QListView family (a multi-column list of
// items, check and radio items among them), built on QTreeWidget. Named after Qt's compatibility
// layer because Qt 5 has a QListView of another kind. As in Qt 2, a new item goes to the top.
#include <QTreeWidget>

class Q3ListView;

class Q3ListViewItem : public QTreeWidgetItem {
public:
    explicit Q3ListViewItem(Q3ListView *parent);
    Q3ListViewItem(Q3ListView *parent, const QString &label);
    ~Q3ListViewItem() override;

    Q3ListView *listView() const;
    // The item below this one (null for the last).
    Q3ListViewItem *nextSibling() const;
    // Puts this item directly below after.
    void moveItem(Q3ListViewItem *after);
};

class Q3CheckListItem : public Q3ListViewItem {
public:
    enum Type { RadioButton = 0, CheckBox = 1, Controller = 2 };
    Q3CheckListItem(Q3ListView *parent, const QString &text, Type type = Controller);

    Type checkType() const { return m_type; }
    void setOn(bool on);
    bool isOn() const { return m_on; }
    // What a click does: a radio button turns on, a check box toggles.
    virtual void activate();

private:
    Type m_type;
    bool m_on = false;
};

class Q3ListView : public QTreeWidget {
    Q_OBJECT
public:
    enum SelectionMode { Single = 0, Multi = 1, Extended = 2, NoSelection = 3 };
    enum ScrollBarMode { Auto = 0, AlwaysOff = 1, AlwaysOn = 2 };

    explicit Q3ListView(QWidget *parent = nullptr, const char *name = nullptr);

    int addColumn(const QString &label, int width = -1);
    void setAllColumnsShowFocus(bool on) { setAllColumnsShowFocus_(on); }
    void setHScrollBarMode(ScrollBarMode mode);
    void setSelectionMode(SelectionMode mode);
    // Column -1: no sorting, items stay where they were put.
    void setSorting(int column, bool ascending = true);
    Q3ListViewItem *firstChild() const;
    int childCount() const { return topLevelItemCount(); }
    // Tests and keyboard handling: a click on the item (null: on empty space).
    void clickItem(Q3ListViewItem *item);
    // The rows are repainted at the next paint.
    void triggerUpdate() { viewport()->update(); }

signals:
    void clicked(Q3ListViewItem *item);

private:
    void setAllColumnsShowFocus_(bool on) { QTreeWidget::setAllColumnsShowFocus(on); }
    void slotItemClicked(QTreeWidgetItem *item, int column);
};
