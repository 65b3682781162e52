#include "promptdialog.h"
#include "shell_services.h"

#include "app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KelvoPromptDlg::KelvoPromptDlg(App_Message *m, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("KelvoPromptDlg"));
    setWindowTitle(m ? Shell_fromUtf16(m->title) : QString());
    auto *box = new QVBoxLayout(this);
    auto *title = new QLabel(windowTitle(), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *text = new QLabel(m ? Shell_fromUtf16(m->text) : QString(), this);
    text->setObjectName(QStringLiteral("promptText"));
    text->setWordWrap(true);
    box->addWidget(title);
    box->addWidget(text, 1);
    auto *keys = new QHBoxLayout;
    auto *ok = new QPushButton(Shell_dialogText(1000 + 1), this);
    ok->setObjectName(QStringLiteral("promptOk"));
    ok->setDefault(true);
    keys->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    if (m && m->kind != 0) {
        auto *no = new QPushButton(Shell_dialogText(1000 + 3), this);
        no->setObjectName(QStringLiteral("promptNo"));
        keys->addWidget(no);
        connect(no, &QPushButton::clicked, this, &QDialog::reject);
    }
    box->addLayout(keys);
    setModal(true);
    const QRect d = Shell_desktopRect();
    setGeometry(d.x() + 10, d.y() + d.height() / 4, d.width() - 20, d.height() / 2);
}

void KelvoPromptDlg::done(int r)
{
    QDialog::done(r);
    emit done(r == QDialog::Accepted);
}
