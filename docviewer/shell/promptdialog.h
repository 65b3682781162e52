#pragma once
// The application's questions (host callback 7) and the sign-in request (host callback 6).
// KelvoPromptInfoDlg: a message (OK) or a yes/no question (OK and Cancel), a small dialog centred
// on the screen and as high as its text needs; also run modally by other shell code (exec()
// answers 1 when accepted). KelvoPromptDlg: a line of text, the proposal replaced by the typed
// text on OK. KelvoPromptSelectDlg: a choice among the request's comma-separated entries, the
// chosen one's index + 1 in the answer cell. Each writes its answer into the request before it
// tells done(bool).
#include "dialoglogic.h"
#include "kelvobasedialog.h"
#include "zbasedialog.h"

struct PromptRequest;
class QLabel;
class QLineEdit;
class QListBox;

class KelvoPromptInfoDlg : public ZBaseDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoPromptInfoDlg(const QString &caption, const QString &text, bool withCancel, QWidget *parent);
    QWidget *widget() override { return this; }
    void setCaption(const QString &text) override;
    void addButtonRow(QLayout *, QWidget *, int, int, int, int, int) override {}
    QLabel *textLabel() const { return m_text; }
    ZPushButton *okKey() const { return m_ok; }
    ZPushButton *cancelKey() const { return m_cancel; }
    // The text's box: as wide as fits in width w (narrowing it until the text is at most w - 2
    // wide), at most h high.
    static QRect fitText(const QFontMetrics &fm, const QString &text, int w, int h);

signals:
    void done(bool accepted);

public slots:
    void accept() override;
    void reject() override;

protected:
    void done(int r) override;
    // A message is told by its text as much as by its title (which may be empty).
    QString describe() const override;

private:
    QLabel *m_title;
    QLabel *m_text;
    ZPushButton *m_ok;
    ZPushButton *m_cancel = nullptr;
};

class KelvoPromptDlg : public KelvoBaseDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoPromptDlg(PromptRequest *request, QWidget *parent);
    ~KelvoPromptDlg() override;
    QWidget *widget() override { return this; }
    DialogLogic *logic() override { return this; }
    void setCaption(const QString &text) override { KelvoBaseDialog::setCaption(text); }
    void addButtonRow(QLayout *, QWidget *, int, int, int, int, int) override {}
    QLineEdit *edit() const { return m_edit; }

public slots:
    void accept() override;

private:
    PromptRequest *m_request; // not owned
    QLineEdit *m_edit;
};

class KelvoPromptSelectDlg : public KelvoBaseDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoPromptSelectDlg(PromptRequest *request, QWidget *parent);
    QWidget *widget() override { return this; }
    DialogLogic *logic() override { return this; }
    void setCaption(const QString &text) override { KelvoBaseDialog::setCaption(text); }
    void addButtonRow(QLayout *, QWidget *, int, int, int, int, int) override {}
    bool answerStored() const override { return true; }
    QListBox *list() const { return m_list; }

public slots:
    void accept() override;

private:
    PromptRequest *m_request; // not owned
    QListBox *m_list;
};

// The dialog for a request of host callback 7 by its kind (0 to 3); none for another kind.
DialogLogic *createPromptDialog(PromptRequest *request, QWidget *parent);
// A copy of an application text with its white space simplified.
QString Shell_simplifiedText(const char16_t *text);
