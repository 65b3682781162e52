#pragma once
// The prompt dialog for a message of the application (host callback 7): a title, the text and
// one button (information) or two (question). Its answer goes to the window's answer cell.
#include "dialoglogic.h"

#include <QDialog>

struct App_Message;

class KelvoPromptDlg : public QDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoPromptDlg(App_Message *message, QWidget *parent);
    QWidget *widget() override { return this; }
signals:
    void done(bool accepted);
protected:
    void done(int r) override;
};
