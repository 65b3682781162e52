#pragma once
// The password screen of a carrier push account and of the SIM check: the mailbox name, the
// account's address as a read-only user name and a password. A push account is completed from a
// carrier setting message: the password is tried (over TLS only) on the servers the message names,
// which the screen shows; an existing account gets new servers only after the user saw the old
// and the new ones and agreed. In the SIM check the password is compared with the stored one.
#include "accountinfo.h"
#include "emailprototypes.h"
#include "emailscreen.h"
#include "msgctrview.h"

struct EMAIL_STRUCT_PROGRESS_DATA_T;
class QLabel;
class QLineEdit;
class EMAIL_PwdRequestWidget;

// Whether the password is the account's own (its protocol's stored password), compared in time
// that does not depend on where the two differ.
bool EMAIL_isAccountPassword(UINT32 accountId, const QString &password);
// Whether the account is tied to a SIM other than the one in the phone (accounts that never
// recorded a SIM are not tied).
bool EMAIL_isAccountOfOtherSim(UINT32 accountId);
// Ties the account to the SIM in the phone (after its password was given).
void EMAIL_tieAccountToSim(UINT32 accountId);

// The POP3 size limit of a push account from the push defaults' index (0 to 4; else 102400).
u32 EMAIL_pushMessageSizeLimit(int index);

class EMAIL_PwdRequestView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    EMAIL_PwdRequestView();
    explicit EMAIL_PwdRequestView(MSGCTR_UI_View *parent);
    ~EMAIL_PwdRequestView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;

    void setEmailAddress(const QString &address) { m_record.body.composing.EmailAddress = address; }
    void setMailboxName(const QString &name);
    // Prepares the account from the parsed setting message; true when the record is ready.
    bool setupFromPushSetting(const EMAIL_STRUCT_ACCOUNTINFO_S *setting);
    // SIM check of the account (its own protocol's stored password decides).
    void setupForSimCheck(UINT32 accountId);
    void setExitMode(bool on) { m_exitMode = on; }
    bool exitMode() const { return m_exitMode; }
    bool isFromPush() const { return m_fromPush; }
    bool isCreatedNew() const { return m_createdNew; }
    UINT32 accountId() const { return m_accountId; }
    const EMAIL_STRUCT_ACCOUNTINFO_S &record() const { return m_record; }
    // The servers the account had before the setting message re-pointed it; empty when new or
    // unchanged.
    QString oldServers() const { return m_oldServers; }
    QString newServers() const;

    void onPasswordEntered();
    void discardAndQuit();

public slots:
    void slotJobFinished();
    void slotJobCanceled() {}
    void slotCheckProgress(EMAIL_STRUCT_PROGRESS_DATA_T &data);

private:
    void init();
    bool checkStoredPassword(const QString &password);
    void startPasswordSync();
    void openMainScreen();

    EMAIL_PwdRequestWidget *m_widget = nullptr;
    bool m_fromPush = false;
    bool m_createdNew = false;
    bool m_simCheck = false;
    bool m_checkFailed = false;
    UINT32 m_accountId = 0;
    EMAIL_STRUCT_ACCOUNTINFO_S m_record;
    QString m_oldServers;
    bool m_exitMode = true;
};

class EMAIL_MainScreenView;
class EMAIL_AccountSwitchWidget;

// The password asked when the user picks, on the main screen, an account tied to another SIM.
class EMAIL_AccountSwitchView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_AccountSwitchView(EMAIL_MainScreenView *mainView);
    ~EMAIL_AccountSwitchView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override {}
    void setIndexes(u16 previous, u16 next)
    {
        m_previous = previous;
        m_next = next;
    }
    void setUserName(const QString &s) { m_userName = s; }
    void setMailboxName(const QString &s) { m_mailboxName = s; }
    void onPasswordEntered();
    bool checkStoredPassword(const QString &password);
    void restorePreviousAccount();

private:
    UINT32 accountAt(u16 index) const;
    EMAIL_AccountSwitchWidget *m_widget = nullptr;
    EMAIL_MainScreenView *m_main;
    u16 m_previous = 0, m_next = 0;
    QString m_userName, m_mailboxName;
};

class EMAIL_AccountSwitchWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_AccountSwitchWidget(EMAIL_AccountSwitchView *view, QWidget *parent = nullptr,
                                       const char *name = nullptr);
    void setMailboxName(const QString &s);
    void setUserName(const QString &s);
    void setPassword(const QString &s);
    void setUserNameReadOnly(bool on);
    QString password() const { return m_passwordText; }

protected slots:
    void okClicked();
    void backClicked();

private:
    EMAIL_AccountSwitchView *m_view;
    QLineEdit *m_mailboxName, *m_userName, *m_password;
    QString m_mailboxNameText, m_userNameText, m_passwordText;
};

// Opens the switch screen for a pick on the main screen when the picked account belongs to
// another SIM; true when it did (the main screen then keeps its account).
bool EMAIL_openAccountSwitch(EMAIL_MainScreenView *mainView, int previousIndex, int newIndex);

class EMAIL_PwdRequestWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    EMAIL_PwdRequestWidget(bool exitMode, EMAIL_PwdRequestView *view, QWidget *parent = nullptr,
                           const char *name = nullptr);
    void setMailboxName(const QString &name);
    void setUserName(const QString &name);
    void setPassword(const QString &password);
    void setUserNameReadOnly(bool on);
    void showReenterPassword(bool on);
    void setServers(const QString &text);
    QString mailboxName() const { return m_mailboxNameText; }
    QString userName() const { return m_userNameText; }
    QString password() const { return m_passwordText; }
    void clearPasswords();

private slots:
    void accept();
    void reject();

private:
    EMAIL_PwdRequestView *m_view;
    QLabel *m_reenterLabel, *m_servers;
    QLineEdit *m_mailboxName, *m_userName, *m_password, *m_reenter;
    QString m_mailboxNameText, m_userNameText, m_passwordText;
    bool m_exitMode;
};
