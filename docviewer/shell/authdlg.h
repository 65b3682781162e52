#pragma once
// KelvoUserAuthenticateDlg: the user name and password dialog (host callback 6). By the request's
// mode it asks for the password only (1), the user name only (2) or both; OK stores what was
// typed into the request, Cancel stores nothing.
#include "kelvobasedialog.h"

struct AuthRequest;
class QLabel;
class QLineEdit;

class KelvoUserAuthenticateDlg : public KelvoBaseDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoUserAuthenticateDlg(AuthRequest *request, QWidget *parent);
    ~KelvoUserAuthenticateDlg() override;
    QWidget *widget() override { return this; }
    DialogLogic *logic() override { return this; }
    void setCaption(const QString &text) override { KelvoBaseDialog::setCaption(text); }
    void addButtonRow(QLayout *, QWidget *, int, int, int, int, int) override {}
    QLineEdit *userEdit() const { return m_user; }         /* null in mode 1 */
    QLineEdit *passwordEdit() const { return m_password; } /* null in mode 2 */
    // The grid row of each field, -1 when absent.
    int userRow() const { return m_userRow; }
    int passwordRow() const { return m_passwordRow; }

public slots:
    void accept() override;

private:
    AuthRequest *m_request; // not owned
    QLineEdit *m_user = nullptr, *m_password = nullptr;
    QLabel *m_userLabel = nullptr, *m_passwordLabel = nullptr;
    int m_userRow = -1, m_passwordRow = -1;
};
