#pragma once
// Account setup: the welcome screen shown while no mailbox exists, the mailbox list (new, edit,
// delete, default) and the setup form of one account with its incoming (POP3 or IMAP) and
// outgoing (SMTP) servers. Nothing reaches the store before the form is saved.
#include "accountinfo.h"
#include "emailprototypes.h"
#include "emailscreen.h"
#include "msgctrview.h"

class QComboBox;
class QLineEdit;
class UTIL_ListBox;
class UTIL_ListBoxItem;

// The incoming-server defaults of a security choice: SSL "Yes" gives 995 (POP3) and 993 (IMAP),
// "No" 110 and 143; the outgoing server 465 or 25.
int EMAIL_defaultPort(int serverType, bool ssl, bool outgoing);
// Checks a filled record; 0 when it may be stored, else the field name at fault with its text.
QString EMAIL_checkAccountInfo(const EMAIL_STRUCT_ACCOUNTINFO_S &info, const char **field);

class EMAIL_SetupWidget;

class EMAIL_SetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    // id 0 creates an account; otherwise that account is edited.
    explicit EMAIL_SetupView(UINT32 id = 0, MSGCTR_UI_View *parent = nullptr);
    ~EMAIL_SetupView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    EMAIL_STRUCT_ACCOUNTINFO_S &info() { return m_info; }
    UINT32 accountId() const { return m_id; }
    // Stores the account: 0, or the database code.
    int store();
    // After the first account of the program was made, the main screen replaces the setup.
    void setFirstSetup(bool on) { m_first = on; }
    bool isFirstSetup() const { return m_first; }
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

private:
    EMAIL_SetupWidget *m_widget = nullptr;
    EMAIL_STRUCT_ACCOUNTINFO_S m_info;
    UINT32 m_id;
    bool m_first = false;
};

class EMAIL_SetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_SetupWidget(EMAIL_SetupView *view, QWidget *parent = nullptr);

private slots:
    void slotSave();
    void slotTypeChanged(int index);
    void slotInSslChanged(int index);
    void slotOutSslChanged(int index);

private:
    bool readForm();
    EMAIL_SetupView *m_view;
    QLineEdit *m_name, *m_address, *m_inServer, *m_inPort, *m_user, *m_password;
    QLineEdit *m_outServer, *m_outPort, *m_outUser, *m_outPassword;
    QComboBox *m_type, *m_inSsl, *m_outSsl, *m_auth, *m_keep;
};

class EMAIL_WelcomeView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    EMAIL_WelcomeView() = default;
    ~EMAIL_WelcomeView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;

private:
    EMAIL_Screen *m_widget = nullptr;
};

class EMAIL_InitialSetupWidget;

class EMAIL_InitialSetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_InitialSetupView(MSGCTR_UI_View *parent = nullptr) : MSGCTR_UI_View(parent) {}
    ~EMAIL_InitialSetupView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;

private:
    EMAIL_InitialSetupWidget *m_widget = nullptr;
};

class EMAIL_InitialSetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_InitialSetupWidget(EMAIL_InitialSetupView *view, QWidget *parent = nullptr);

public slots:
    void slotRefresh();

private slots:
    void slotMenuChosen(int id);
    void slotItemClicked(UTIL_ListBoxItem *item);

protected:
    void showEvent(QShowEvent *e) override;

private:
    EMAIL_InitialSetupView *m_view;
    UTIL_ListBox *m_list;
};

// Opens the mailbox list from the main screen.
void EMAIL_openMailboxList(MSGCTR_UI_View *from);
