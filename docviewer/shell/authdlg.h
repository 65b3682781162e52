#pragma once
// KelvoUserAuthenticateDlg: the user name and password dialog (host callback 6). By the request's
// mode it asks for the password only (1), the user name only (2) or both; OK stores what was
// typed into the request.
#include "dialoglogic.h"

#include <QDialog>

struct App_AuthRequest;
class QLineEdit;

class KelvoUserAuthenticateDlg : public QDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoUserAuthenticateDlg(App_AuthRequest *request, QWidget *parent);
    QWidget *widget() override { return this; }
    QLineEdit *userEdit() const { return m_user; }     /* null in mode 1 */
    QLineEdit *passwordEdit() const { return m_password; } /* null in mode 2 */
signals:
    void done(bool accepted);
protected:
    void done(int r) override;
private:
    App_AuthRequest *m_request; // not owned
    QLineEdit *m_user = nullptr, *m_password = nullptr;
};
