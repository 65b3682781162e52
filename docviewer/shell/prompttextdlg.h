#pragma once
// KelvoPromptTextDlg: a text prompt (message kind 2): the request's value is proposed in a line
// edit and, on OK, replaced by the typed text (a new text the application frees).
#include "dialoglogic.h"

#include <QDialog>

struct App_Message;
class QLineEdit;

class KelvoPromptTextDlg : public QDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoPromptTextDlg(App_Message *request, QWidget *parent);
    QWidget *widget() override { return this; }
    QLineEdit *edit() const { return m_edit; }
signals:
    void done(bool accepted);
protected:
    void done(int r) override;
private:
    App_Message *m_request; // not owned
    QLineEdit *m_edit;
};
