#include "bookmarkdlg.h"
#include "shell_services.h"

#include "app_internal.h"
#include "pal_mem.h"
#include "zpushbutton.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

KelvoBookmarkDlg::KelvoBookmarkDlg(App_BookmarkRequest *request, const QString &title, bool rename, QWidget *parent)
    : KelvoBaseDialog(true, false, parent), m_request(request), m_rename(rename)
{
    setObjectName(QStringLiteral("KelvoBookmarkDlg"));
    setCaption(Shell_dialogText(rename ? 1063 : 1061));
    setLayoutMetrics(8, 6, 0);
    QWidget *pane = scrollView()->pane();
    auto *box = new QVBoxLayout(pane);
    box->setContentsMargins(margin(), margin(), margin(), margin());
    box->setSpacing(spacing());
    box->addWidget(new QLabel(Shell_dialogText(1062), pane));
    m_edit = new QLineEdit(title, pane);
    m_edit->setObjectName(QStringLiteral("bookmarkTitle"));
    m_edit->selectAll();
    box->addWidget(m_edit);
    box->addStretch(1);
    connect(m_edit, &QLineEdit::returnPressed, this, &KelvoBookmarkDlg::editEnterHandler);
    setFocusProxy(m_edit);
}

QString KelvoBookmarkDlg::text() const { return m_edit->text(); }

void KelvoBookmarkDlg::setCSTWidget(QWidget *w)
{
    KelvoBaseDialog::setCSTWidget(w);
    if (rightKey())
        rightKey()->setResourceID(QStringLiteral("CST_Back"));
}

// The answer is in the record before anyone hears of the end.
void KelvoBookmarkDlg::accepted()
{
    if (!m_request)
        return;
    Pal_Mem_free(m_request->text);
    m_request->text = Shell_toUtf16(m_edit->text());
    m_request = nullptr;
}

void KelvoBookmarkDlg::rejected()
{
    if (!m_request)
        return;
    Pal_Mem_free(m_request->text);
    m_request->text = nullptr;
    m_request = nullptr;
}

void KelvoBookmarkDlg::accept()
{
    accepted();
    KelvoBaseDialog::accept();
}

void KelvoBookmarkDlg::reject()
{
    rejected();
    KelvoBaseDialog::reject();
}
