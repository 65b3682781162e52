#include "emaillistattsdlg.h"

#include "emaillisthelpers.h"
#include "emailscreen.h"
#include "emailviewutil.h"
#include "uiscript.h"
#include "utillistboxclipper.h"

#include <QCheckBox>
#include <QVBoxLayout>

EMAIL_ListAttsInfoDlg::EMAIL_ListAttsInfoDlg(const QList<EMAIL_STRUCT_ATT_INFO_T> &entries, const QString &title,
                                             QWidget *parent, const char *name)
    : UTIL_Dialog(0, true, parent, name), m_title(title), m_entries(entries)
{
    setDlgTitle(title);
    QWidget *page = EMAIL_makeTickPage(this, QStringLiteral("%T5%T200"), "attachments", m_all, m_list);
    setDlgContent(page);
    getDlgCst();
    connect(m_list, &UTIL_ListBoxClipper::requestRows, this, &EMAIL_ListAttsInfoDlg::slotOnRequestListItems);
    connect(m_list, &UTIL_ListBox::clicked, this, &EMAIL_ListAttsInfoDlg::slotMouseButtonClicked);
    connect(m_all, &QCheckBox::clicked, this, &EMAIL_ListAttsInfoDlg::slotSelectAll);
}

QString EMAIL_ListAttsInfoDlg::describe() const
{
    QStringList rows;
    for (const EMAIL_STRUCT_ATT_INFO_T &e : m_entries)
        rows << e.name + QLatin1Char('(') + EMAIL_formatSize(e.size) + QLatin1Char(')');
    return QStringLiteral("EMAIL_ListAttsInfoDlg: ") + m_title + QStringLiteral(": ") + rows.join(QLatin1Char(';'));
}

void EMAIL_ListAttsInfoDlg::setListState(int rowCount, int firstRow, int currentRow)
{
    m_rowCount = qBound(0, rowCount, m_entries.size());
    m_list->setRowCount(m_rowCount);
    if (m_rowCount > 0) {
        const int page = int(UTIL_ListBoxClipper::PageRows);
        const int first = m_rowCount < firstRow + page ? 0 : firstRow;
        if (UTIL_ListBoxItem *it = m_list->rowAt(first))
            m_list->scrollToItem(it, QAbstractItemView::PositionAtTop);
        m_list->setCurrentRow(qBound(0, currentRow, m_rowCount - 1));
    }
}

void EMAIL_ListAttsInfoDlg::slotOnRequestListItems(int start, int count)
{
    for (int i = start; i >= 0 && i < m_entries.size() && i < start + count && i < m_rowCount; ++i) {
        const EMAIL_STRUCT_ATT_INFO_T &e = m_entries[i];
        m_list->setRowTexts(i, {QString(), e.name + QLatin1Char('(') + EMAIL_formatSize(e.size) + QLatin1Char(')')},
                            e.number);
        if (UTIL_ListBoxItem *it = m_list->rowAt(i))
            it->setCheckState(e.checked ? Qt::Checked : Qt::Unchecked);
    }
}

void EMAIL_ListAttsInfoDlg::setChecked(int row, bool on)
{
    if (row < 0 || row >= m_rowCount)
        return;
    m_entries[row].checked = on;
    m_checkedRows.removeAll(row);
    if (on)
        m_checkedRows.append(row);
    if (UTIL_ListBoxItem *it = m_list->rowAt(row))
        it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void EMAIL_ListAttsInfoDlg::slotSelectAll()
{
    m_allChecked = !m_allChecked;
    for (int i = 0; i < m_rowCount; ++i)
        setChecked(i, m_allChecked);
    m_all->setChecked(m_allChecked);
}

void EMAIL_ListAttsInfoDlg::slotMouseButtonClicked(UTIL_ListBoxItem *item)
{
    const int row = item ? m_list->row(item) : m_list->currentRow();
    if (row >= 0 && row < m_rowCount)
        setChecked(row, !m_entries[row].checked);
    bool all = true;
    for (int i = 0; i < m_rowCount; ++i)
        all = all && m_entries[i].checked;
    m_allChecked = all;
    m_all->setChecked(all);
}

void EMAIL_ListAttsInfoDlg::getCheckedNumbers(QList<UINT32> &out) const
{
    for (int row : m_checkedRows)
        if (row < m_entries.size())
            out.append(m_entries[row].number);
}

int EMAIL_ListAttsInfoDlg::exec()
{
    UiScript::record(describe());
    int answer;
    if (UiScript::take(answer)) {
        if (answer < 0) {
            done(Rejected);
            return Rejected;
        }
        for (int i = 0; i < 31 && i < m_rowCount; ++i)
            if (answer & (1 << i))
                slotMouseButtonClicked(m_list->rowAt(i));
        done(Accepted);
        return Accepted;
    }
    if (UiScript::headless()) {
        done(Rejected);
        return Rejected;
    }
    return QDialog::exec();
}
