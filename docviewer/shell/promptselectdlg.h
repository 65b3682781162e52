#pragma once
// KelvoPromptSelectDlg: a choice prompt (message kind 3): the choices are the request's value,
// separated by commas. OK stores the chosen entry's index + 1 in the answer cell, Cancel 0.
#include "dialoglogic.h"

#include <QDialog>

struct App_Message;
class QListWidget;

class KelvoPromptSelectDlg : public QDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoPromptSelectDlg(App_Message *request, QWidget *parent);
    QWidget *widget() override { return this; }
    bool answerStored() const override { return true; }
    QListWidget *list() const { return m_list; }
signals:
    void done(bool accepted);
protected:
    void done(int r) override;
private:
    App_Message *m_request; // not owned
    QListWidget *m_list;
};
