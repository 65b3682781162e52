#pragma once
// The first screen of the mail client: the accounts in a combo box and the chosen account's
// folders with their message counts; "Send/Rec." sends the Outbox and receives, the menu writes a
// new e-mail or opens the mailbox setup.
#include "emailimaptask.h"
#include "emailprototypes.h"
#include "emailscreen.h"
#include "msgctrview.h"

#include <QList>

class QComboBox;
class QLabel;
class UTIL_ListBox;
class UTIL_ListBoxItem;
class EMAIL_MainScreen;

class EMAIL_MainScreenView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    EMAIL_MainScreenView() = default;
    explicit EMAIL_MainScreenView(MSGCTR_UI_View *parent) : MSGCTR_UI_View(parent) {}
    ~EMAIL_MainScreenView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;

    bool isFirstLoading() const { return m_firstLoading; }
    void clearFirstLoading() { m_firstLoading = false; }
    void setCurrentAccount(UINT32 id)
    {
        m_current = id;
        m_firstLoading = false;
    }
    UINT32 currentAccount() const { return m_current; }
    int getStartAccountID(UINT32 &id);
    QList<EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T> &serverCounts() { return m_counts; }
    // The counts a send and receive reported: one element per folder, the newest kept.
    void mergeCount(const EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &c);
    int startSendReceive(UINT32 id, QObject *receiver);

    // Hook for opening the mailbox setup; the application installs it.
    static void setSetupOpener(void (*open)(MSGCTR_UI_View *from));
    // Hook for an account pick that needs the account's password first (an account tied to
    // another SIM); it answers true when it took over the pick. The application installs it.
    static void setAccountSwitchOpener(bool (*open)(EMAIL_MainScreenView *view, int previousIndex, int newIndex));
    static void openSetup(MSGCTR_UI_View *from);

private:
    EMAIL_MainScreen *m_widget = nullptr;
    UINT32 m_current = 0;
    bool m_firstLoading = true;
    QList<EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T> m_counts;
};

class EMAIL_MainScreen : public EMAIL_Screen {
    Q_OBJECT
public:
    EMAIL_MainScreen(EMAIL_MainScreenView *view, QWidget *parent = nullptr, const char *name = nullptr);
    UINT32 getChosenAccountID() const { return m_account; }
    UTIL_ListBox *folderList() const { return m_list; }
    QComboBox *accountBox() const { return m_box; }
    // Rows of the folder list: indent, name, total and "(unseen)", each number padded with blanks
    // to the digits of its column's largest value.
    static QList<QStringList> folderRows(const QList<QString> &names, const QList<unsigned> &totals,
                                         const QList<unsigned> &unseen);

public slots:
    void slotUnseenAndMessages(EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &c);
    void slotRefreshFolderList();
    void slotRefreshComboBox();

private slots:
    void slotSendAndReceiveButtonClicked();
    void slotMenuChosen(int id);
    // The Account submenu: Suspend (5) asks first, Resume (6) does not; the server is told and
    // the account's state follows its answer.
    void changeAccountStatus(int id);
    void slotQuitButtonClicked();
    void slotItemClicked(UTIL_ListBoxItem *item);
    void slotActivated(int index);
    void slotTimeOut();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void fillAccountComboBox();
    void refreshScreen();
    // A new mail (0) or meeting request (2) in the account's Drafts.
    void openComposer(int kind = 0);
    EMAIL_MainScreenView *m_view;
    QLabel *m_label;
    QComboBox *m_box;
    UTIL_ListBox *m_list;
    UINT32 m_account = 0;
    int m_index = -1;
    bool m_busy = false;
};
