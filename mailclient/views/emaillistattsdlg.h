#pragma once
// "Download": the attachments of a partly fetched message with a tick in front of each and an
// "All" box; gives back the numbers of the ticked ones.
#include "emailprototypes.h"
#include "zbasedialog.h"

#include <QList>

class QCheckBox;
class UTIL_ListBoxClipper;
class UTIL_ListBoxItem;

struct EMAIL_STRUCT_ATT_INFO_T {
    UINT32 number = 0;   // 1-based position in the message; what the dialog gives back
    unsigned char flag = 0;
    bool checked = false;
    QString name;
    UINT32 size = 0;
};

class EMAIL_ListAttsInfoDlg : public UTIL_Dialog {
    Q_OBJECT
public:
    EMAIL_ListAttsInfoDlg(const QList<EMAIL_STRUCT_ATT_INFO_T> &entries, const QString &title,
                          QWidget *parent = nullptr, const char *name = nullptr);
    void setListState(int rowCount, int firstRow, int currentRow);
    // The numbers of the ticked attachments, in the order they were ticked.
    void getCheckedNumbers(QList<UINT32> &out) const;
    const QList<EMAIL_STRUCT_ATT_INFO_T> &entries() const { return m_entries; }
    bool isAllChecked() const { return m_allChecked; }
    UTIL_ListBoxClipper *list() const { return m_list; }
    // A scripted answer ticks the rows whose bit it sets, then takes "Ok"; a negative one cancels.
    int exec() override;

public slots:
    void slotOnRequestListItems(int start, int count);
    void slotSelectAll();
    void slotMouseButtonClicked(UTIL_ListBoxItem *item);

protected:
    QString describe() const override;

private:
    void setChecked(int row, bool on);
    UTIL_ListBoxClipper *m_list;
    QCheckBox *m_all;
    QString m_title;
    int m_rowCount = 0;
    bool m_allChecked = false;
    QList<EMAIL_STRUCT_ATT_INFO_T> m_entries;
    QList<int> m_checkedRows;   // in the order they were ticked
};
