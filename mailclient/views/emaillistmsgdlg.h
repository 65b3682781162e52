#pragma once
// The dialog in which several messages of one folder are ticked at once (to delete or move them).
// It keeps only the ids, status bits and ticks; the text of each page of rows comes from its owner
// through signalRequestListItems, so it pages through large folders.
#include "emailfolder.h"
#include "emailprototypes.h"
#include "zbasedialog.h"

#include <QList>

class QCheckBox;
class UTIL_ListBoxClipper;
class UTIL_ListBoxItem;

// The state icon of a row: read or not, marked deleted, and the meeting class of the message.
QString EMAIL_listMsgStateIcon(u32 status, u32 messageClass);

class EMAIL_ListMsgDlg : public UTIL_Dialog {
    Q_OBJECT
public:
    EMAIL_ListMsgDlg(const QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &messages, const QString &title,
                     QWidget *parent = nullptr, const char *name = nullptr);
    // Opens on these rows; a top row whose page would pass the end starts the list at row 0.
    void setInitialView(int count, int top, int current);
    // The ticked messages, in the order they were ticked.
    void getSelectedMessageIds(QList<UINT32> &out) const;
    int rowCount() const { return m_rows.size(); }
    bool isAllChecked() const { return m_allChecked; }
    UTIL_ListBoxClipper *list() const { return m_list; }
    // A scripted answer ticks the rows whose bit it sets (rows 0 to 30) and then takes "Ok"; -2
    // presses "All" first; any other negative answer cancels.
    int exec() override;

signals:
    // The owner fills the entries; when the folder changed since the dialog was made it sets
    // changed and gives the folder's current list.
    void signalRequestListItems(QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T> &entries, int &changed,
                                QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &folder);

public slots:
    void slotOnRequestListItems(int start, int count);
    void slotSelectAll();
    void slotMouseButtonClicked(UTIL_ListBoxItem *item);
    void slotTimeOut();

protected:
    QString describe() const override;

private:
    struct Row {
        UINT32 id;
        u32 status;
        bool checked;
    };
    void toggleRow(int row);
    void updateAllBox();
    int indexOf(UINT32 id) const;
    UTIL_ListBoxClipper *m_list;
    QCheckBox *m_all;
    QString m_title;
    QList<Row> m_rows;
    QList<UINT32> m_tickOrder;   // ids in the order they were ticked
    bool m_allChecked = false;
};
