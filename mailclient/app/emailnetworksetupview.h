#pragma once
// The connection profile of one account: the field shows the profile the account's data link is
// opened with and the selector picks another from the phone's list. It edits the record of the
// account setup view it was opened from; the profile reaches the account when that view stores it.
#include "emailscreen.h"
#include "msgctrview.h"

class EMAIL_SetupView;
class QLineEdit;
class QPushButton;
class EMAIL_NetworkSetupWidget;

class EMAIL_NetworkSetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_NetworkSetupView(EMAIL_SetupView *parent);
    ~EMAIL_NetworkSetupView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    // The profile to show first: the account's; for a new account without one, the first
    // profile of the phone's list, written to the account record at once.
    QString initialProfile();
    void storeProfile(const QString &profile);

private:
    EMAIL_SetupView *m_setup;
    EMAIL_NetworkSetupWidget *m_widget = nullptr;
};

class EMAIL_NetworkSetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_NetworkSetupWidget(EMAIL_NetworkSetupView *view, QWidget *parent = nullptr);

private slots:
    void slotProfileSelectActived();
    void accept();
    void reject();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    EMAIL_NetworkSetupView *m_view;
    QLineEdit *m_profile;
    QPushButton *m_selector;
};
