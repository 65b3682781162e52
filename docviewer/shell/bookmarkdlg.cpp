#include "bookmarkdlg.h"
#include "shell_services.h"

#include "app_internal.h"
#include "pal_mem.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

KelvoBookmarkDlg::KelvoBookmarkDlg(App_BookmarkRequest *request, const QString &title, bool rename, QWidget *parent)
    : QDialog(parent), m_request(request)
{
    setObjectName(QStringLiteral("KelvoBookmarkDlg"));
    setWindowTitle(Shell_dialogText(rename ? 1063 : 1061));
    auto *box = new QVBoxLayout(this);
    box->addWidget(new QLabel(Shell_dialogText(1062), this));
    m_edit = new QLineEdit(title, this);
    m_edit->setObjectName(QStringLiteral("bookmarkTitle"));
    m_edit->selectAll();
    box->addWidget(m_edit);
    auto *keys = new QDialogButtonBox(this);
    QPushButton *ok = keys->addButton(Shell_dialogText(1001), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    keys->addButton(Shell_dialogText(1003), QDialogButtonBox::RejectRole);
    connect(keys, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(keys, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addStretch(1);
    box->addWidget(keys);
    setModal(true);
    const QRect d = Shell_desktopRect();
    setGeometry(d.x() + 10, d.y() + d.height() / 4, d.width() - 20, d.height() / 2);
}

QString KelvoBookmarkDlg::text() const { return m_edit->text(); }

void KelvoBookmarkDlg::done(int r)
{
    // The answer is in the record before anyone hears of the end.
    if (m_request) {
        Pal_Mem_free(m_request->text);
        m_request->text = r == QDialog::Accepted ? Shell_toUtf16(m_edit->text()) : nullptr;
        m_request = nullptr;
    }
    QDialog::done(r);
    emit done(r == QDialog::Accepted);
}
