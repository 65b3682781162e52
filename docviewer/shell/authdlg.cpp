/*
 * Asks for a user name, a password or both on behalf of a pending request and writes the answer
 * back into it. The constructor moves the proposed texts into the lines, frees them and leaves
 * null behind, so after a cancel the request no longer holds the proposals that were shown.
 * Accepting and rejecting both end in done(int), which stores the typed texts first and only then
 * reports the outcome as done(bool).
 */
#include "authdlg.h"
#include "shell_services.h"

#include "app.h"
#include "pal_mem.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// A line edit holding the proposal, which is freed once shown.
QLineEdit *fieldOf(QWidget *parent, char16_t **proposal)
{
    auto *edit = new QLineEdit(parent);
    if (*proposal) {
        edit->setText(Shell_fromUtf16(*proposal));
        Pal_Mem_free(*proposal);
        *proposal = nullptr;
    }
    return edit;
}
} // namespace

KelvoUserAuthenticateDlg::KelvoUserAuthenticateDlg(App_AuthRequest *r, QWidget *parent) : QDialog(parent), m_request(r)
{
    setObjectName(QStringLiteral("KelvoUserAuthenticateDlg"));
    setWindowTitle(Shell_dialogText(1005));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(0);
    auto *message = new QLabel(r ? Shell_fromUtf16(r->message).simplified() : QString(), this);
    message->setWordWrap(true);
    grid->addWidget(message, 0, 0, 1, 2, Qt::AlignVCenter);
    QFont bold = font();
    bold.setPointSize(14);
    bold.setBold(true);
    int row = 1;
    // Without a request the mode counts as 0, so both lines are shown, empty.
    const intptr_t mode = r ? r->mode : 0;
    // The rows come from one shared counter, so an absent field leaves no gap: with both fields
    // the name is in row 1, the password in row 2, the stretch in row 4 and the keys in row 5.
    auto addRow = [&](int text, QLineEdit *edit) {
        auto *label = new QLabel(Shell_dialogText(text), this);
        label->setFont(bold);
        edit->setFont(bold);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(edit, row, 1);
        connect(edit, &QLineEdit::returnPressed, this, &QDialog::accept);
        row++;
    };
    if (mode != 1) {
        char16_t *none = nullptr;
        m_user = fieldOf(this, r ? &r->userName : &none);
        m_user->setObjectName(QStringLiteral("userName"));
        addRow(1006, m_user);
    }
    if (mode != 2) {
        char16_t *none = nullptr;
        m_password = fieldOf(this, r ? &r->password : &none);
        m_password->setObjectName(QStringLiteral("password"));
        m_password->setEchoMode(QLineEdit::Password);
        addRow(1007, m_password);
    }
    grid->setRowMinimumHeight(row++, 1);
    grid->setRowStretch(row++, 1);
    auto *keys = new QDialogButtonBox(this);
    keys->addButton(Shell_dialogText(1001), QDialogButtonBox::AcceptRole)->setDefault(true);
    keys->addButton(Shell_dialogText(1003), QDialogButtonBox::RejectRole);
    connect(keys, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(keys, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(keys, row, 0, 1, 2);
    setModal(true);
    setGeometry(Shell_desktopRect());
}

void KelvoUserAuthenticateDlg::done(int r)
{
    // The answers are in the request before anyone hears of the end.
    if (m_request && r == QDialog::Accepted) {
        // A line the mode left out is null, and the request's text for it stays untouched.
        if (m_user)
            m_request->userName = Shell_toUtf16(m_user->text());
        if (m_password)
            m_request->password = Shell_toUtf16(m_password->text());
    }
    // With the request dropped, a later call cannot store again over the buffers just assigned.
    m_request = nullptr;
    QDialog::done(r);
    emit done(r == QDialog::Accepted);
}
