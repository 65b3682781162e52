/*
 * Shows progress that the working code reports through setProgress(). Cancelling does not stop the
 * work: cancel() sets a flag and emits cancelled(), and the worker has to heed one of them. With
 * auto-close on, both cancelling and reaching the total hide the dialog.
 */
#include "utilprogressdialog.h"

#include "zpushbutton.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

UTIL_ProgressDialog::UTIL_ProgressDialog(QWidget *parent, const char *name, bool modal)
    : ZBaseDialog(parent, name, modal)
{
    auto *lay = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_bar = new QProgressBar(this);
    auto *cancelBtn = new ZPushButton(QObject::tr("TXT_RID_D2BUTTON_CANCEL", "Cancel"), this);
    lay->addWidget(m_label);
    lay->addWidget(m_bar);
    lay->addWidget(cancelBtn);
    connect(cancelBtn, &QPushButton::clicked, this, &UTIL_ProgressDialog::cancel);
}

void UTIL_ProgressDialog::setLabelText(const QString &text) { m_label->setText(text); }
QString UTIL_ProgressDialog::labelText() const { return m_label->text(); }
void UTIL_ProgressDialog::setTotalSteps(int steps) { m_bar->setMaximum(steps); }
int UTIL_ProgressDialog::totalSteps() const { return m_bar->maximum(); }
int UTIL_ProgressDialog::progress() const { return m_bar->value(); }

void UTIL_ProgressDialog::setProgress(int progress)
{
    m_bar->setValue(progress);
    // A total of 0 never counts as finished; with a total of 20, 19 goes on and 20 ends the run.
    if (progress >= m_bar->maximum() && m_bar->maximum() > 0) {
        if (m_autoClose)
            hide();
        if (m_autoReset)
            reset();
    }
}

void UTIL_ProgressDialog::cancel()
{
    // Set before the signal, so a slot already sees wasCancelled() true.
    m_cancelled = true;
    emit cancelled();
    if (m_autoClose)
        hide();
}

void UTIL_ProgressDialog::reset()
{
    m_bar->reset();
    // With auto-reset on, reaching the total comes here too and clears an earlier cancel.
    m_cancelled = false;
}
