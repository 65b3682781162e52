#include "zbasedialog.h"

#include "uiscript.h"
#include "utilcst.h"

#include <QLabel>
#include <QVBoxLayout>

ZBaseDialog::ZBaseDialog(QWidget *parent, const char *name, bool modal, Qt::WindowFlags f) : QDialog(parent, f)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
}

QString ZBaseDialog::describe() const
{
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral(": ") + windowTitle();
}

int ZBaseDialog::exec()
{
    UiScript::record(describe());
    int answer;
    if (UiScript::take(answer)) {
        done(answer);
        return answer;
    }
    if (UiScript::headless()) {
        done(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

UTIL_Dialog::UTIL_Dialog(int type, bool modal, QWidget *parent, const char *name, Qt::WindowFlags f)
    : ZBaseDialog(parent, name, modal, f), m_type(type)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_title = new QLabel(this);
    m_title->hide();
    m_layout->addWidget(m_title);
}

void UTIL_Dialog::setDlgTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    setWindowTitle(title);
}

QString UTIL_Dialog::dlgTitle() const { return m_title->text(); }

void UTIL_Dialog::setDlgContent(QWidget *content)
{
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        m_layout->insertWidget(1, content, 1);
        content->show();
    }
}

UTIL_CST *UTIL_Dialog::getDlgCst()
{
    if (!m_cst)
        setDlgCst(new UTIL_CST(this, QString(), QStringLiteral("CST_Ok"), QStringLiteral("CST_Cancel")));
    return m_cst;
}

void UTIL_Dialog::setDlgCst(UTIL_CST *cst)
{
    if (m_cst == cst)
        return;
    delete m_cst;
    m_cst = cst;
    if (cst) {
        cst->setParent(this);
        m_layout->addWidget(cst);
        cst->show();
    }
}

QString UTIL_Dialog::describe() const { return QStringLiteral("UTIL_Dialog: ") + m_title->text(); }
