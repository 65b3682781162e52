#pragma once
// Drives a program's screens from another process in headless runs. When the environment variable
// PHONE_UI_DRIVER is set, install() listens on the QCop channel "QPE/UiDriver/<program>" for
// commands; each command's payload starts with a sequence number, and every command is answered on
// "QPE/UiDriver/<program>/reply" with "done(int,QString)" (the number and "ok" or an error text).
//
//   "click(int,QString)"        press the button, choose the list row or combo-box entry showing the
//                               text in the front window (a row matches when it contains the text)
//   "set(int,QString,QString)"  put a text into the line edit, text edit or combo box of that name
//   "check(int,QString,int)"    check (1) or clear (0) the check box or radio button of that name
//   "key(int,int)"              a key press and release in the focused widget of the front window
//   "answer(int,int)"           queue an answer for the next modal dialog or menu (UiScript)
//   "shot(int,QString)"         save the front window as a PNG at the path, with path + ".txt"
//                               listing the texts it shows and path + ".shown" what the modal UI
//                               showed so far
//
// Nothing listens when the variable is unset.
#include <QObject>

class QWidget;

class UiDriver : public QObject {
    Q_OBJECT
public:
    static void install(const QByteArray &programName);
    // The window a user looks at: the active modal dialog, else the last shown visible window.
    static QWidget *frontWindow();
    // The texts a window shows (labels, buttons, edits, list rows, combo boxes), one per line.
    static QStringList visibleTexts(QWidget *window);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    explicit UiDriver(const QByteArray &programName);
    void handle(const QByteArray &msg, const QByteArray &data);
    QByteArray m_replyChannel;
};
