#pragma once
// The outgoing-server ("Send Setup") and incoming-server ("Receive Setup") screens of the account
// setup. Each reads the setup view's record when it is built and hands its values back to the view
// on "Ok"; nothing is stored here.
#include "emailcommand.h"
#include "emailsetupview.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

// Whether a progress of the POP3 password check reports its failure (user name, password,
// time-out, socket or TLS, local error).
bool EMAIL_isPasswordCheckFailure(const EMAIL_STRUCT_PROGRESS_DATA_T &data);
// Keeps the characters matching rejected out of a one-line field as the user types.
void EMAIL_filterEdit(ZMultiLineEdit *edit, const QString &rejected);
// A text field one line high that does not wrap, holding at most maxLength characters and none
// matching rejected.
ZMultiLineEdit *EMAIL_oneLineField(QWidget *parent, const char *name, int maxLength, const QString &rejected);
// Whether the carrier allows the user to edit the servers of an account ("VPUSHEMAIL_ACCOUNT_EDITABLE"
// of the push settings; locked when it is 0 or missing).
bool EMAIL_isAccountSetupLocked();

class EMAIL_SendSetupWidget;
class EMAIL_ReceiveSetupWidget;

class EMAIL_SendSetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_SendSetupView(MSGCTR_UI_View *parent = nullptr) : MSGCTR_UI_View(parent) {}
    ~EMAIL_SendSetupView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    EMAIL_SetupView *setupView() const { return qobject_cast<EMAIL_SetupView *>(getParentView()); }

private:
    EMAIL_SendSetupWidget *m_widget = nullptr;
};

class EMAIL_ReceiveSetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_ReceiveSetupView(MSGCTR_UI_View *parent = nullptr) : MSGCTR_UI_View(parent) {}
    ~EMAIL_ReceiveSetupView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    EMAIL_SetupView *setupView() const { return qobject_cast<EMAIL_SetupView *>(getParentView()); }

private:
    EMAIL_ReceiveSetupWidget *m_widget = nullptr;
};

// A one-line password field whose text never shows (the platform's text field has no hidden echo).
QLineEdit *EMAIL_passwordField(QWidget *parent, const char *name);
// A password field's row at x 5: the label over the left end of the field, the way the text rows
// are laid out; the next row's y.
int EMAIL_addPasswordRow(ZScrollView *v, QLabel *l, QLineEdit *e, int y);

class EMAIL_SendSetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    EMAIL_SendSetupWidget(const QString &title, EMAIL_SendSetupView *view, QWidget *parent = nullptr,
                          const char *name = nullptr);
    // Checks the fields and hands them to the setup view; false (with the reason shown) when a
    // field is wrong.
    bool validateAndStore();

private slots:
    void accept();
    void reject();
    void slotOnClicked(int state);
    void slotOffClicked(int state);
    void slotCheckClicked(int state);
    void slotSslOnClicked(int) {}
    void slotSslOffClicked(int) {}

private:
    void showDefaults();
    void showSettings(const EMAIL_STRUCT_SEND_SETUP_S &s);
    void enableCredentials(bool on);
    ZMultiLineEdit *m_server, *m_email, *m_nick, *m_port, *m_user;
    QLabel *m_userLabel, *m_passwordLabel, *m_reenterLabel;
    QLineEdit *m_password, *m_reenter;
    QRadioButton *m_on, *m_off, *m_sslYes, *m_sslNo;
    QCheckBox *m_same;
    EMAIL_SendSetupView *m_view;
    bool m_locked;
};

class EMAIL_ReceiveSetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    EMAIL_ReceiveSetupWidget(const QString &title, EMAIL_ReceiveSetupView *view, QWidget *parent = nullptr,
                             const char *name = nullptr);
    bool validateAndStore();
    int shownType() const { return m_type; }

private slots:
    void slotActivated(int index);
    void accept();
    void reject();
    void slotCheckClicked(int state);
    void slotSslOnClicked(int) {}
    void slotSslOffClicked(int) {}
    void slotJobFinished();
    void slotCheckProgress(EMAIL_STRUCT_PROGRESS_DATA_T &data);
    void slotCheckFinished();
    void slotCheckCanceled();

private:
    void layOut();
    void showCommonDefaults(int port);
    void showPop3Defaults();
    void showImapDefaults();
    void showPop3Settings(const EMAIL_STRUCT_RECEIVE_SETUP_S &r);
    void showImapSettings(const EMAIL_STRUCT_RECEIVE_SETUP_S &r);
    void setSpecialEnabled(bool on);
    QComboBox *m_typeList;
    ZScrollView *m_scroll;
    QLabel *m_serverLabel, *m_portLabel, *m_userLabel, *m_passwordLabel, *m_reenterLabel, *m_sizeLabel, *m_sslLabel;
    ZMultiLineEdit *m_server, *m_port, *m_user;
    QLineEdit *m_password, *m_reenter;
    QCheckBox *m_shared;
    QComboBox *m_size;
    QRadioButton *m_sslYes, *m_sslNo;
    // IMAP only.
    QLabel *m_rootLabel = nullptr, *m_specialLabel = nullptr, *m_sentLabel = nullptr, *m_draftsLabel = nullptr;
    ZMultiLineEdit *m_root = nullptr, *m_sent = nullptr, *m_drafts = nullptr;
    QCheckBox *m_saveSpecial = nullptr;
    // POP3 only.
    QCheckBox *m_autoRetrieve = nullptr, *m_autoAttach = nullptr;
    int m_type = 0;
    EMAIL_ReceiveSetupView *m_view;
    EMAIL_STRUCT_RECEIVE_SETUP_S m_record;
    QString m_openedPassword;
    // The server's answer to a changed password: a failure and its text.
    bool m_checkFailed = false;
    QString m_checkText;
    bool m_locked;
};

// The size-limit list: its position for a stored size (sizes it does not list show as "100K") and
// the size of a position.
int EMAIL_sizeLimitIndex(u32 bytes);
u32 EMAIL_sizeLimitBytes(int index);
