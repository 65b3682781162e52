#include "emaillistmsgdlg.h"

#include "emaillisthelpers.h"
#include "emailscreen.h"
#include "res_icon_reader.h"
#include "uiscript.h"
#include "utillistboxclipper.h"
#include "zglobal.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

QString EMAIL_listMsgStateIcon(u32 status, u32 messageClass)
{
    const bool read = status & 0x2;
    if (status & 0x10)
        return read ? QStringLiteral("Email_Deleted_Msg_Read.gif") : QStringLiteral("Email_Deleted_Msg_Unread.gif");
    switch (messageClass) {
    case 3: return read ? QStringLiteral("Email_Meeting_Request_Read.gif") : QStringLiteral("Email_Meeting_Request.gif");
    case 4: return read ? QStringLiteral("Email_Meeting_Cancel_Open.gif") : QStringLiteral("Email_Meeting_Cancel.gif");
    case 5: return read ? QStringLiteral("Email_Response_Accept_Read.gif") : QStringLiteral("Email_Response_Accept.gif");
    case 6:
        return read ? QStringLiteral("Email_Response_Tentative_Read.gif") : QStringLiteral("Email_Response_Tentative.gif");
    case 7: return read ? QStringLiteral("Email_Response_Decline_Read.gif") : QStringLiteral("Email_Response_Decline.gif");
    default: return read ? QStringLiteral("Email_Message_Read.gif") : QStringLiteral("Email_Message.gif");
    }
}

EMAIL_ListMsgDlg::EMAIL_ListMsgDlg(const QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &messages, const QString &title,
                                   QWidget *parent, const char *name)
    : UTIL_Dialog(0, true, parent, name), m_title(title)
{
    for (const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &m : messages)
        m_rows.append({m.id, m.status, false});
    setDlgTitle(title);
    // The tick, then the columns of the message lists.
    QWidget *page = EMAIL_makeTickPage(this, QStringLiteral("%C20%I40%A10%B10%T"), "messages", m_all, m_list, true);
    setDlgContent(page);
    UTIL_CST *cst = getDlgCst();
    Q_UNUSED(cst);
    connect(m_list, &UTIL_ListBoxClipper::requestRows, this, &EMAIL_ListMsgDlg::slotOnRequestListItems);
    connect(m_list, &UTIL_ListBox::clicked, this, &EMAIL_ListMsgDlg::slotMouseButtonClicked);
    connect(m_all, &QCheckBox::clicked, this, &EMAIL_ListMsgDlg::slotSelectAll);
}

QString EMAIL_ListMsgDlg::describe() const
{
    return QStringLiteral("EMAIL_ListMsgDlg: %1 (%2)").arg(m_title).arg(m_rows.size());
}

void EMAIL_ListMsgDlg::setInitialView(int count, int top, int current)
{
    const int page = m_list->numItemsPerPage();
    if (top + page > count)
        top = 0;
    count = qMin(count, m_rows.size());
    m_list->setRowCount(count);
    for (int i = 0; i < count; ++i)
        if (UTIL_ListBoxItem *it = m_list->rowAt(i))
            it->setCheckState(m_rows[i].checked ? Qt::Checked : Qt::Unchecked);
    if (count > 0) {
        if (UTIL_ListBoxItem *it = m_list->rowAt(qBound(0, top, count - 1)))
            m_list->scrollToItem(it, QAbstractItemView::PositionAtTop);
        m_list->setCurrentRow(qBound(0, current, count - 1));
    }
}

void EMAIL_ListMsgDlg::slotOnRequestListItems(int start, int count)
{
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T> entries;
    for (int i = start; i >= 0 && i < start + count && i < m_rows.size(); ++i) {
        EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T e;
        e.id = m_rows[i].id;
        e.status = m_rows[i].status;
        entries.append(e);
    }
    if (entries.isEmpty())
        return;
    int changed = 0;
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> folder;
    emit signalRequestListItems(entries, changed, folder);
    if (changed) {
        // Messages the folder no longer has leave the list; the rest keep their ticks.
        QList<Row> kept;
        for (const Row &r : m_rows) {
            for (const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &m : folder)
                if (m.id == r.id) {
                    kept.append(r);
                    break;
                }
        }
        m_rows = kept;
        for (int i = m_tickOrder.size() - 1; i >= 0; --i)
            if (indexOf(m_tickOrder[i]) < 0)
                m_tickOrder.removeAt(i);
        QTimer::singleShot(0, this, &EMAIL_ListMsgDlg::slotTimeOut);
        return;
    }
    for (int k = 0; k < entries.size(); ++k) {
        const EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T &e = entries[k];
        const int row = start + k;
        UTIL_ListBoxItem *it = m_list->rowAt(row);
        if (!it)
            break;
        m_list->setRowTexts(row, {QString(), QString(), QString(), QString(), e.text.isEmpty() ? e.subject : e.text}, e.id,
                            !(e.status & 0x2));
        it->setColumnPixmap(1, RES_ICON_Reader::getIcon(EMAIL_listMsgStateIcon(e.status, e.messageClass)));
        if (e.priority == 1)
            it->setColumnPixmap(2, RES_ICON_Reader::getIcon(QStringLiteral("Email_High_Priority.gif")));
        else if (e.priority == 5)
            it->setColumnPixmap(2, RES_ICON_Reader::getIcon(QStringLiteral("Email_Low_Priority.gif")));
        if (e.status & 0x80)
            it->setColumnPixmap(3, RES_ICON_Reader::getIcon(QStringLiteral("MessCe_Msg_Attach.gif")));
        it->setCheckState(m_rows.value(row).checked ? Qt::Checked : Qt::Unchecked);
    }
}

int EMAIL_ListMsgDlg::indexOf(UINT32 id) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return i;
    return -1;
}

void EMAIL_ListMsgDlg::slotTimeOut()
{
    UINT32 topId = 0, currentId = 0;
    bool haveTop = false, haveCurrent = false;
    const QModelIndex topIndex = m_list->indexAt(QPoint(1, 1));
    // A row that was ever loaded carries its message's id.
    if (UTIL_ListBoxItem *t = m_list->rowAt(topIndex.isValid() ? topIndex.row() : 0)) {
        topId = t->getReservedData();
        haveTop = topId != 0;
    }
    if (UTIL_ListBoxItem *c = m_list->rowAt(m_list->currentRow())) {
        currentId = c->getReservedData();
        haveCurrent = currentId != 0;
    }
    const int top = haveTop ? qMax(0, indexOf(topId)) : 0;
    const int current = haveCurrent ? qMax(0, indexOf(currentId)) : 0;
    setInitialView(m_rows.size(), top, current);
    updateAllBox();
}

void EMAIL_ListMsgDlg::toggleRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row &r = m_rows[row];
    r.checked = !r.checked;
    if (r.checked)
        m_tickOrder.append(r.id);
    else
        m_tickOrder.removeAll(r.id);
    if (UTIL_ListBoxItem *it = m_list->rowAt(row))
        it->setCheckState(r.checked ? Qt::Checked : Qt::Unchecked);
}

void EMAIL_ListMsgDlg::updateAllBox()
{
    bool all = true;
    for (const Row &r : m_rows)
        all = all && r.checked;
    m_allChecked = all;
    m_all->setChecked(all && !m_rows.isEmpty());
}

void EMAIL_ListMsgDlg::slotSelectAll()
{
    m_allChecked = !m_allChecked;
    m_tickOrder.clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows[i].checked = m_allChecked;
        if (m_allChecked)
            m_tickOrder.append(m_rows[i].id);
        if (UTIL_ListBoxItem *it = m_list->rowAt(i))
            it->setCheckState(m_allChecked ? Qt::Checked : Qt::Unchecked);
    }
    m_all->setChecked(m_allChecked);
}

void EMAIL_ListMsgDlg::slotMouseButtonClicked(UTIL_ListBoxItem *item)
{
    toggleRow(item ? m_list->row(item) : m_list->currentRow());
    updateAllBox();
}

void EMAIL_ListMsgDlg::getSelectedMessageIds(QList<UINT32> &out) const
{
    for (UINT32 id : m_tickOrder) {
        const int i = indexOf(id);
        if (i >= 0 && m_rows[i].checked)
            out.append(id);
    }
}

int EMAIL_ListMsgDlg::exec()
{
    UiScript::record(describe());
    int answer;
    if (UiScript::take(answer)) {
        if (answer == -2) {
            slotSelectAll();
        } else if (answer < 0) {
            done(Rejected);
            return Rejected;
        } else {
            for (int i = 0; i < 31 && i < m_rows.size(); ++i)
                if (answer & (1 << i)) {
                    toggleRow(i);
                    updateAllBox();
                }
        }
        done(Accepted);
        return Accepted;
    }
    if (UiScript::headless()) {
        done(Rejected);
        return Rejected;
    }
    return QDialog::exec();
}
