/*
 * Turns a pick from a list of strings into a row index. The middle key takes the current row and
 * the list's selected() signal brings its own; both store it in m_chosen before done() ends the
 * dialog. exec() records the dialog, then tries a scripted answer, and opens a modal loop only
 * without one and when not headless.
 */
#include "utillistboxdlg.h"

#include "uiscript.h"
#include "utilcst.h"
#include "utillistbox.h"
#include "zglobal.h"
#include "zpushbutton.h"

UTIL_ListBoxDlg::UTIL_ListBoxDlg(const QString &title, const QStringList &items, QWidget *parent, const char *name)
    : UTIL_Dialog(0, true, parent, name), m_items(items)
{
    setDlgTitle(title);
    m_list = new UTIL_ListBox(QString(), this);
    for (const QString &s : items)
        m_list->addItem(s);
    if (!items.isEmpty())
        m_list->setCurrentRow(0);
    setDlgContent(m_list);
    UTIL_CST *cst = new UTIL_CST(this, ZPushButton::cstResourceText("CST_Select"), QString(), QStringLiteral("CST_Cancel"));
    setDlgCst(cst);
    connect(cst->getMidBtn(), &QPushButton::clicked, this, [this] {
        m_chosen = m_list->currentRow();
        // With no current row, as in an empty list, currentRow() is -1 and the key ends the dialog
        // like Cancel.
        done(m_chosen >= 0 ? 1 : 0);
    });
    connect(cst->getRightBtn(), &QPushButton::clicked, this, [this] { done(0); });
    connect(m_list, &UTIL_ListBox::selected, this, [this](int i) {
        m_chosen = i;
        done(1);
    });
    resize(ZGlobal::ScreenWidth, ZGlobal::ScreenHeight * 2 / 3);
}

void UTIL_ListBoxDlg::setCurrentIndex(int i) { m_list->setCurrentRow(i); }

QString UTIL_ListBoxDlg::describe() const
{
    return QStringLiteral("UTIL_ListBoxDlg: ") + dlgTitle() + QStringLiteral(": ") + m_items.join(QLatin1Char(';'));
}

int UTIL_ListBoxDlg::exec()
{
    UiScript::record(describe());
    int answer;
    if (UiScript::take(answer)) {
        // An answer outside the list also cancels: with 3 items, 2 picks the last row and 3 gives
        // -1.
        m_chosen = answer >= 0 && answer < m_items.size() ? answer : -1;
        return m_chosen >= 0 ? 1 : 0;
    }
    if (UiScript::headless())
        return 0;
    // Skips ZBaseDialog::exec(), which would record the dialog a second time.
    return QDialog::exec();
}
