#pragma once
// UTIL_ListBoxDlg: a modal dialog with a title, a list of one-line choices and "Select"/"Cancel"
// keys. exec() returns 1 when a row was chosen (chosenIndex() tells which), 0 when cancelled.
// A scripted answer (UiScript) is the index of the row to choose; a negative one cancels.
#include "zbasedialog.h"

#include <QStringList>

class UTIL_ListBox;

class UTIL_ListBoxDlg : public UTIL_Dialog {
    Q_OBJECT
public:
    UTIL_ListBoxDlg(const QString &title, const QStringList &items, QWidget *parent = nullptr,
                    const char *name = nullptr);
    UTIL_ListBox *listBox() const { return m_list; }
    void setCurrentIndex(int i);
    int chosenIndex() const { return m_chosen; }
    int exec() override;

protected:
    QString describe() const override;

private:
    UTIL_ListBox *m_list;
    QStringList m_items;
    int m_chosen = -1;
};
