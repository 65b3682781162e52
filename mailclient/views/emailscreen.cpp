#include "emailscreen.h"

#include "emailstrerror.h"
#include "qpopupmenu.h"
#include "res_icon_reader.h"
#include "utilcst.h"
#include "zmessagebox.h"
#include "zpushbutton.h"

#include <QLabel>
#include <QTimer>

QString EMAIL_tr(const char *id, const char *english) { return EMAIL_StrError::text(id, english); }

void EMAIL_notice(QWidget *parent, const QString &text)
{
    ZMessageBox::information(parent, RES_ICON_Reader().getIcon("Dialog_Exclamatory_Mark.gif"), text,
                             EMAIL_tr("TXT_RID_D1BUTTON_OK", "OK"));
}

bool EMAIL_ask(QWidget *parent, const QString &text, const char *okText)
{
    return ZMessageBox::information(parent, RES_ICON_Reader().getIcon("Dialog_Question_Mark.gif"), text,
                                    EMAIL_tr("TXT_RID_D2BUTTON_OK", okText),
                                    EMAIL_tr("TXT_RID_D2BUTTON_CANCEL", "Cancel")) == 0;
}

int EMAIL_timerQuestion(const char *icon, const QString &text, int seconds, const QString &button0,
                        const QString &button1)
{
    ZMessageBox box(nullptr, RES_ICON_Reader().getIcon(icon), text, button0, button1);
    QTimer::singleShot(seconds * 1000, &box, [&box] { box.done(-1); });
    return box.exec();
}

EMAIL_Screen::EMAIL_Screen(const QString &title, const QString &middleText, const QString &rightKey, QWidget *parent,
                           const char *name)
    : ZMainWidget(parent, name)
{
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setMargin(3);
    QFont f = m_title->font();
    f.setBold(true);
    m_title->setFont(f);
    setTitleBarWidget(m_title);
    m_cst = new UTIL_CST(this, middleText, QStringLiteral("CST_Menu"), rightKey);
    setCSTWidget(m_cst);
    setWindowTitle(title);
}

EMAIL_Screen::EMAIL_Screen(const QString &title, bool editorMode, QWidget *parent) : ZMainWidget(editorMode, parent)
{
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setMargin(3);
    QFont f = m_title->font();
    f.setBold(true);
    m_title->setFont(f);
    setTitleBarWidget(m_title);
    setWindowTitle(title);
}

QString EMAIL_Screen::title() const { return m_title->text(); }

void EMAIL_Screen::setTitle(const QString &title)
{
    m_title->setText(title);
    setWindowTitle(title);
}

ZPushButton *EMAIL_Screen::leftKey() const { return m_cst ? m_cst->getLeftBtn() : nullptr; }
ZPushButton *EMAIL_Screen::middleKey() const { return m_cst ? m_cst->getMidBtn() : nullptr; }
ZPushButton *EMAIL_Screen::rightKey() const { return m_cst ? m_cst->getRightBtn() : nullptr; }

QPopupMenu *EMAIL_Screen::menu()
{
    if (!m_menu) {
        m_menu = new QPopupMenu(this);
        if (m_cst)
            m_cst->setMenu(m_menu);
    }
    return m_menu;
}
