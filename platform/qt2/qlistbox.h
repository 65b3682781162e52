#pragma once
// QListBox with Qt 2's shape: a list of text items addressed by index, one current item.
#include <QListWidget>

class QListBox : public QListWidget {
    Q_OBJECT
public:
    explicit QListBox(QWidget *parent = nullptr, const char *name = nullptr);
    // index -1 appends.
    void insertItem(const QString &text, int index = -1);
    void insertStringList(const QStringList &list, int index = -1);
    void removeItem(int index);
    QString text(int index) const;
    void changeItem(const QString &text, int index);
    int currentItem() const { return currentRow(); }
    void setCurrentItem(int index) { setCurrentRow(index); }
    int numRows() const { return count(); }

signals:
    // The user chose an item (Return or a double click), with its index.
    void selected(int index);
    void highlighted(int index);
};
