#pragma once
// QPopupMenu with Qt 2's shape: items carry integer ids; exec() returns the chosen id or -1.
#include <QMap>
#include <QMenu>
#include <QPixmap>
#include <QPoint>

class QPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit QPopupMenu(QWidget *parent = nullptr, const char *name = nullptr);

    // Returns the item's id (id < 0: the next free id).
    int insertItem(const QString &text, int id = -1, int index = -1);
    int insertItem(const QString &text, QPopupMenu *submenu, int id = -1, int index = -1);
    // An item that shows a picture instead of a text.
    int insertItem(const QPixmap &pixmap, int id = -1, int index = -1);
    int insertItem(const QString &text, const QObject *receiver, const char *member, int id = -1);
    int insertSeparator(int index = -1);
    void removeItem(int id);
    void clear();
    void setItemEnabled(int id, bool enable);
    bool isItemEnabled(int id) const;
    void setItemChecked(int id, bool check);
    bool isItemChecked(int id) const;
    void changeItem(int id, const QString &text);
    QString text(int id) const;
    QPixmap pixmap(int id) const;
    // A number of the owner's kept with an item (0 until set).
    void setItemParameter(int id, int parameter);
    int itemParameter(int id) const;
    // Choosing the item calls the receiver's member (a SLOT() name) as well.
    bool connectItem(int id, const QObject *receiver, const char *member);
    int count() const;
    int idAt(int index) const;
    int indexOf(int id) const;

    // Modal: the id of the chosen item, -1 when dismissed. Scripted answers (UiScript) are ids.
    int exec(const QPoint &pos = QPoint(), int indexAtPoint = 0);
    void popup(const QPoint &pos, int indexAtPoint = -1);

signals:
    void activated(int id);
    void highlighted(int id);

private:
    QAction *actionFor(int id) const;
    QMap<int, QAction *> m_items;
    int m_nextId = 0;
};
