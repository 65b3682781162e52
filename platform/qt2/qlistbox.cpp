/*
 * Maps Qt 2's index-based list calls and signals onto QListWidget, whose item signals the
 * constructor turns into row numbers.
 */
#include "qlistbox.h"

QListBox::QListBox(QWidget *parent, const char *name) : QListWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { emit selected(row(item)); });
    connect(this, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0)
            emit highlighted(r);
    });
}

void QListBox::insertItem(const QString &text, int index)
{
    if (index < 0 || index > count())
        index = count();
    QListWidget::insertItem(index, text);
}

void QListBox::insertStringList(const QStringList &list, int index)
{
    // A given index moves on with the texts, so B and C put in at 1 land at 1 and 2, in order; -1
    // stays as it is and appends.
    for (const QString &t : list) {
        insertItem(t, index);
        if (index >= 0)
            index++;
    }
}

void QListBox::removeItem(int index)
{
    // takeItem() hands over ownership, so the item must be deleted here.
    if (index >= 0 && index < count())
        delete takeItem(index);
}

QString QListBox::text(int index) const
{
    const QListWidgetItem *i = index >= 0 ? item(index) : nullptr;
    return i ? i->text() : QString();
}

void QListBox::changeItem(const QString &text, int index)
{
    if (QListWidgetItem *i = index >= 0 ? item(index) : nullptr)
        i->setText(text);
}
