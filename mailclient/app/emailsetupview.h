#pragma once
// The account setup of one POP3 or IMAP mailbox: the setup view holds the record being built or
// edited; its menu screen opens the send, receive, compose, connection and storage screens, which
// read and write that record only through the view. Nothing reaches the store before the menu's
// "Ok".
#include "accountinfo.h"
#include "emailprototypes.h"
#include "emailscreen.h"
#include "msgctrview.h"

#include <QPair>

class QLabel;
class QTimer;
class UTIL_Label;
class UTIL_TransitionDialog;
class ZMultiLineEdit;
class ZScrollView;

// What the outgoing-server screen exchanges with the view.
struct EMAIL_STRUCT_SEND_SETUP_S {
    QString serverName;
    QString emailAddress;
    QString nickName;
    u32 port = 0;
    u16 auth = 0;
    u32 sameAsReceive = 0;
    QString userName;
    QString password;
    u16 ssl = 0;
};

// What the incoming-server screen exchanges with the view.
struct EMAIL_STRUCT_RECEIVE_SETUP_S {
    QString serverName;
    u32 port = 0;
    u16 serverType = 0;
    u16 storeToSpecialFolders = 0;
    QString rootPath;
    QString sentItemsPath;
    QString draftsPath;
    u16 checkAllFolders = 0;
    QString userName;
    QString password;
    u16 keepOnServer = 0;
    u32 sizeLimit = 0;
    u16 autoRetrieve = 0;
    u16 autoRetrieveAttach = 0;
    u16 ssl = 0;
};

class EMAIL_SetupWidget;

class EMAIL_SetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    EMAIL_SetupView();
    explicit EMAIL_SetupView(MSGCTR_UI_View *parent);
    ~EMAIL_SetupView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;

    enum { ModeEdit = 0, ModeNew = 1 };
    void setMode(int mode) { m_mode = u16(mode); }
    int getMode() const { return m_mode; }
    void setFirstView() { m_firstView = true; }
    bool isFirstView() const { return m_firstView; }
    void setOpenMainScreenWhenDone() { m_openMain = true; }
    bool isOpenMainScreenWhenDone() const { return m_openMain; }
    void setAccountListLoaded() { m_listLoaded = true; }
    bool isAccountListLoaded() const { return m_listLoaded; }
    void loadAccount(unsigned id);
    UINT32 accountId() const { return m_id; }
    void setAccountName(const QString &name) { m_name = name; }
    QString getAccountName() const { return m_name; }
    void storeAccountName(const QString &name);

    bool isSendSetupDone() const { return m_sendDone; }
    bool isReceiveSetupDone() const { return m_receiveDone; }
    void setSendSetup(const EMAIL_STRUCT_SEND_SETUP_S &s);
    bool getSendSetup(EMAIL_STRUCT_SEND_SETUP_S &s) const;
    void setReceiveSetup(const EMAIL_STRUCT_RECEIVE_SETUP_S &r);
    bool getReceiveSetup(EMAIL_STRUCT_RECEIVE_SETUP_S &r) const;

    EMAIL_STRUCT_ACCOUNTINFO_S &accountInfo() { return m_info; }
    EMAIL_STRUCT_ACCOUNTINFO_S &info() { return m_info; }
    // The signature pair the signature screen edits: the text and whether it is added (1).
    void getSignature(QString &text, unsigned short &added) const
    {
        text = m_info.body.signatures.Signature;
        added = m_info.body.composing.IsSignatureAdded;
    }
    void setSignature(const QString &text, unsigned short added)
    {
        m_info.body.signatures.Signature = text.isEmpty() ? QString("") : text;
        m_info.body.composing.IsSignatureAdded = added;
    }
    void setSaveMailToPhone(bool on) { m_info.body.base.IsSaveMailToPhone = on ? 1 : 0; }
    bool isSaveMailToPhone() const { return m_info.body.base.IsSaveMailToPhone == 1; }
    void setNetworkProfile(const QString &p) { m_info.body.base.NetworkProfile = p.isEmpty() ? QString("") : p; }
    QString getNetworkProfile() const { return m_info.body.base.NetworkProfile; }
    void clearImapPaths();
    // A new mailbox starts on the phone's first connection profile ("internet" when it lists none),
    // so that it can connect without the user choosing one first.
    void useDefaultNetworkProfile();

    // True when the stored account equals the edited one; otherwise warning names what storing
    // the change will delete (or stays empty).
    bool isUnchanged(QString &warning) const;
    int saveNewAccount();
    int saveChangedAccount();
    int removeAccount();

signals:
    void signalDone();

private:
    EMAIL_SetupWidget *m_widget = nullptr;
    bool m_firstView = false;
    bool m_listLoaded = false;
    bool m_sendDone = false;
    bool m_receiveDone = false;
    bool m_openMain = false;
    u16 m_mode = ModeEdit;
    UINT32 m_id = 0;
    QString m_name;
    EMAIL_STRUCT_ACCOUNTINFO_S m_info;
};

// The mailbox setup menu: the name and five rows opening the account's screens.
class EMAIL_SetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_SetupWidget(EMAIL_SetupView *view, QWidget *parent = nullptr, const char *name = nullptr);

private slots:
    void slotReceiveSetup();
    void slotSendSetup();
    void slotSignatureSetup();
    void slotMenuChosen(int id);
    void accept();
    void reject();
    void slotTimeOut();
    void slotShowDialog();
    void slotHideDialog();
    void slotNetworkSetup();
    void slotAdventagedSetup();

private:
    void keepAccountName();
    void open(MSGCTR_UI_View *view);
    void fail(const QString &text);
    ZMultiLineEdit *m_name;
    EMAIL_SetupView *m_view;
    UTIL_TransitionDialog *m_dialog = nullptr;
    u16 m_dialogMode = 0;
    bool m_busy = false;
};

// After the first account was stored: the composer when a send request waits for it, else the
// main screen. False when the program is to end.
bool EMAIL_openAfterFirstAccount(QWidget *from, UINT32 account);

// Loads the account list for a setup screen that is the program's first, under the wait cursor.
// On a store error the error is shown and the program ends: false.
bool EMAIL_loadAccountListAtStart();
