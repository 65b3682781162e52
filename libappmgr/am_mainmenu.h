#pragma once
// Glue for programs that manage applications: asking the main menu to come to the front, the
// library's OK/Cancel dialog frame, and the list that chooses a folder.
#include "am_appobject.h"
#include "q3listview.h"
#include "q3ptrlist.h"

#include <QDialog>

class QHBoxLayout;
class QVBoxLayout;
class UTIL_PushButton;

class AM_MainMenuInterface {
public:
    AM_MainMenuInterface();
    ~AM_MainMenuInterface();
    // Sends "SHOWMAINMENU" on "AM_MainMenuChannel" when the main menu listens; false otherwise.
    bool ShowMainMenu();
};

class AM_StandardDlg : public QDialog {
    Q_OBJECT
public:
    explicit AM_StandardDlg(QWidget *parent = nullptr, const char *name = nullptr);
    ~AM_StandardDlg() override;

    void preInit();
    QVBoxLayout *getMainLayout() { return m_mainLayout; }
    virtual void init();
    void postInit();
    // 1 after OK, 0 after Cancel (and before either).
    int getSelect() const { return m_select; }

    UTIL_PushButton *okButton() const { return m_ok; }
    UTIL_PushButton *cancelButton() const { return m_cancel; }

protected slots:
    virtual void slotOk();
    virtual void slotCancel();

private:
    QVBoxLayout *m_topLayout = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    UTIL_PushButton *m_ok = nullptr;
    UTIL_PushButton *m_cancel = nullptr;
    int m_select = 0;
};

class AM_GroupListScrollViewItem : public Q3CheckListItem {
public:
    AM_GroupListScrollViewItem(const QString &uuid, Q3ListView *parent, const QString &text, Type type);
    QString uuid() const { return m_uuid; }

private:
    QString m_uuid;
};

class AM_GroupListScrollView : public Q3ListView {
    Q_OBJECT
public:
    AM_GroupListScrollView(Q3PtrList<AM_Folder> folders, const QString &selected, QWidget *parent = nullptr);
    // The uuid text of the topmost chosen folder; the null string when none is chosen.
    QString getSelectedGroup() const;

protected slots:
    void slotClicked(Q3ListViewItem *item);
};
