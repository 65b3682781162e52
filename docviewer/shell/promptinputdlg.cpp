// The two prompts that take an answer: a line of text (kind 2) and a choice from a list (kind 3).
#include "promptselectdlg.h"
#include "prompttextdlg.h"
#include "shell_services.h"

#include "app.h"
#include "pal_mem.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Title, text and OK/Cancel around the input widget.
void frame(QDialog *d, App_Message *m, QWidget *input)
{
    d->setWindowTitle(m ? Shell_fromUtf16(m->title).simplified() : QString());
    auto *box = new QVBoxLayout(d);
    auto *text = new QLabel(m ? Shell_fromUtf16(m->text).simplified() : QString(), d);
    text->setWordWrap(true);
    box->addWidget(text);
    box->addWidget(input, 1);
    auto *keys = new QDialogButtonBox(d);
    keys->addButton(Shell_dialogText(1001), QDialogButtonBox::AcceptRole)->setDefault(true);
    keys->addButton(Shell_dialogText(1003), QDialogButtonBox::RejectRole);
    QObject::connect(keys, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(keys, &QDialogButtonBox::rejected, d, &QDialog::reject);
    box->addWidget(keys);
    d->setModal(true);
    d->setGeometry(Shell_desktopRect());
}
} // namespace

KelvoPromptSelectDlg::KelvoPromptSelectDlg(App_Message *m, QWidget *parent) : QDialog(parent), m_request(m)
{
    setObjectName(QStringLiteral("KelvoPromptSelectDlg"));
    m_list = new QListWidget(this);
    const QString choices = m ? Shell_fromUtf16((const char16_t *)m->reserved) : QString();
    m_list->addItems(choices.split(QLatin1Char(','), Qt::SkipEmptyParts));
    if (m_list->count())
        m_list->setCurrentRow(0);
    connect(m_list, &QListWidget::itemActivated, this, [this] { accept(); });
    frame(this, m, m_list);
}

void KelvoPromptSelectDlg::done(int r)
{
    // The chosen entry counts from 1, so 0 can say that nothing was chosen.
    if (m_request)
        m_request->answer = r == QDialog::Accepted && m_list->currentRow() >= 0 ? m_list->currentRow() + 1 : 0;
    m_request = nullptr;
    QDialog::done(r);
    emit done(r == QDialog::Accepted);
}

KelvoPromptTextDlg::KelvoPromptTextDlg(App_Message *m, QWidget *parent) : QDialog(parent), m_request(m)
{
    setObjectName(QStringLiteral("KelvoPromptTextDlg"));
    m_edit = new QLineEdit(this);
    if (m && m->reserved) {
        m_edit->setText(Shell_fromUtf16((const char16_t *)m->reserved));
        Pal_Mem_free((void *)m->reserved);
        m->reserved = 0;
    }
    frame(this, m, m_edit);
}

void KelvoPromptTextDlg::done(int r)
{
    if (m_request && r == QDialog::Accepted)
        m_request->reserved = (intptr_t)Shell_toUtf16(m_edit->text());
    m_request = nullptr;
    QDialog::done(r);
    emit done(r == QDialog::Accepted);
}
