/*
 * Builds the rows of the mail choosers from the account store and turns the tapped row back into
 * its value. A free function gathers texts, values and the initial choice before the dialog's base
 * is constructed, and the base dialog keeps the values in the same order as the texts, so a row
 * index finds its value. When data is missing the rows stay empty, and the choice falls back to
 * the initial value. The encoding chooser works from a fixed table and has no initial value.
 */
#include "emailpickers.h"

#include "emailaccountmanager.h"
#include "emailscreen.h"
#include "emailstrerror.h"
#include "emailutil.h"
#include "utillistbox.h"

QList<EMAIL_MoveFolder> EMAIL_moveTargets(const QList<EMAIL_MoveFolder> &folders, UINT32 ownFolder, int serverType,
                                          u32 status)
{
    QList<EMAIL_MoveFolder> all;
    // Points into the caller's list, which stays unchanged during the call.
    const EMAIL_MoveFolder *own = nullptr;
    for (const EMAIL_MoveFolder &f : folders) {
        if (f.id == ownFolder)
            own = &f;
        else if (f.type != EMAIL_FOLDER_OUTBOX)
            all.append(f);
    }
    if (serverType != EMAIL_SERVER_AIRSYNC)
        return all;
    // The own folder's type decides where an AirSync message may go, so without that folder
    // nothing is offered.
    if (!own)
        return {};
    if (status & 0x1) {
        QList<EMAIL_MoveFolder> out;
        for (const EMAIL_MoveFolder &f : all)
            if (f.type != EMAIL_FOLDER_DRAFTS)
                out.append(f);
        return out;
    }
    // From here on the message is not on the server and has one target at most. In the Inbox with
    // status 0 it may go to the Trash only; in the Trash with status 0x20, to Drafts only.
    u16 only = EMAIL_FOLDER_TRASH;
    if (own->type == EMAIL_FOLDER_TRASH)
        only = (status & 0x20) ? EMAIL_FOLDER_DRAFTS : EMAIL_FOLDER_SENT;
    for (const EMAIL_MoveFolder &f : folders)
        if (f.type == only && f.id != ownFolder)
            return {f};
    // No folder of the wanted type leaves the list empty, and getChosenFolderID() then gives 0.
    return {};
}

namespace {
QStringList textsOf(const QList<QPair<QString, UINT32>> &rows)
{
    QStringList t;
    for (const auto &r : rows)
        t << r.first;
    return t;
}

using Rows = EMAIL_PickerRows;

Rows folderRows(UINT32 account, UINT32 folder, UINT32 message)
{
    Rows r;
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(account);
    if (!a)
        return r;
    QList<EMAIL_MoveFolder> folders;
    for (EMAIL_Folder *f : a->folders())
        folders.append({f->getFolderID(), f->getFolderType(), f->getDisplayName()});
    EMAIL_Folder *own = a->getFolderByID(folder);
    // Without the folder there is no status to read, and 0 counts as not on the server.
    const u32 status = own ? own->getMessageStatus(message) : 0;
    for (const EMAIL_MoveFolder &f : EMAIL_moveTargets(folders, folder, a->getReceiveServerType(), status))
        r.rows.append({f.name, f.id});
    // Matches the row checked by default, so accepting without a tap takes the first folder.
    r.initial = r.rows.isEmpty() ? 0 : r.rows.first().second;
    return r;
}

Rows accountRows()
{
    Rows r;
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> list;
    u32 def = 0;
    m->getAccountNameIdList(list, def);
    // Set apart from the row: when no listed account has the default id, the first row is checked,
    // but accepting without a tap still gives this id back.
    r.initial = def;
    for (int i = 0; i < list.size(); ++i) {
        r.rows.append({list[i].name, list[i].id});
        if (list[i].id == def)
            r.initialRow = i;
    }
    return r;
}

Rows sortRows(UINT32 account, UINT32 folder)
{
    Rows r;
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(account);
    EMAIL_Folder *f = a ? a->getFolderByID(folder) : nullptr;
    if (!f) {
        // The code tells a missing folder (202) from a missing account (201); the chooser then
        // opens without rows.
        EMAIL_StrError::showDBErrorDialog(a ? 202 : 201, 2);
        return r;
    }
    const u16 type = f->getFolderType();
    // Sorting by name has its own value in the Outbox and Sent Items, 1 where the other folders
    // use 0.
    const UINT32 byName = (type == EMAIL_FOLDER_OUTBOX || type == EMAIL_FOLDER_SENT) ? 1 : 0;
    r.rows = {{EMAIL_tr("TXT_RID_LABEL19_NAME", "Name"), byName},
              {EMAIL_tr("TXT_RID_LABEL19_SUBJECT", "Subject"), 2},
              {EMAIL_tr("TXT_RID_LABEL19_TIME", "Time"), 3}};
    r.initial = f->getFolderSortType();
    // Sort type 2 checks the second row, 3 the third, and anything else the name row.
    r.initialRow = r.initial == 2 ? 1 : r.initial == 3 ? 2 : 0;
    return r;
}
} // namespace

EMAIL_FolderListDlg::EMAIL_FolderListDlg(UINT32 account, UINT32 folder, UINT32 message, QWidget *parent)
    : EMAIL_PickerDlg(EMAIL_tr("TXT_RID_DTITLE_MOVE_TO", "Move to"), folderRows(account, folder, message), parent)
{
}

EMAIL_AccountListDlg::EMAIL_AccountListDlg(QWidget *parent)
    : EMAIL_PickerDlg(EMAIL_tr("TXT_RID_DTITLE_SELECT_DEFAULT_MAILBOX", "Select default mailbox"), accountRows(), parent)
{
}

EMAIL_MessageViewItemDlg::EMAIL_MessageViewItemDlg(UINT32 account, UINT32 folder, QWidget *parent)
    : EMAIL_PickerDlg(EMAIL_tr("TXT_RID_DTITLE_VIEW_BY", "View By"), sortRows(account, folder), parent)
{
}

EMAIL_PickerDlg::EMAIL_PickerDlg(const QString &title, const EMAIL_PickerRows &rows, QWidget *parent)
    : UTIL_ListBoxDlg(title, textsOf(rows.rows), parent), m_initial(rows.initial)
{
    // Filled in the order of the texts; chosen() relies on both lists having the same indices.
    for (const auto &r : rows.rows)
        m_values << r.second;
    // Also keeps an empty list without a current row.
    if (rows.initialRow >= 0 && rows.initialRow < rows.rows.size())
        setCurrentIndex(rows.initialRow);
}

UINT32 EMAIL_PickerDlg::chosen() const
{
    const int i = chosenIndex();
    // An index outside the values, as when no row was tapped, gives the initial value.
    return i >= 0 && i < m_values.size() ? m_values[i] : m_initial;
}

namespace {
// The order here is the order of the rows: encodingTexts() and getCharset() both go by it, so a
// new entry needs no other change.
const struct {
    const char *id, *text;
    int charset;
} kEncodings[] = {{"TXT_RID_CONTENT_SLINE_ISO8859_1", "ISO8859-1", EMAIL_CHARSET_ISO8859_1},
                  {"TXT_RID_CONTENT_SLINE_GB2312", "GB2312", EMAIL_CHARSET_GB2312},
                  {"TXT_RID_CONTENT_SLINE_BIG5", "BIG5", EMAIL_CHARSET_BIG5},
                  {"TXT_RID_CONTENT_SLINE_UTF7", "UTF7", EMAIL_CHARSET_UTF7},
                  {"TXT_RID_CONTENT_SLINE_UTF8", "UTF8", EMAIL_CHARSET_UTF8}};

QStringList encodingTexts()
{
    QStringList t;
    for (const auto &e : kEncodings)
        t << EMAIL_tr(e.id, e.text);
    return t;
}
} // namespace

EMAIL_EncodingListDlg::EMAIL_EncodingListDlg(QWidget *parent)
    : UTIL_ListBoxDlg(EMAIL_tr("TXT_RID_DTITLE_SELECT_ENCODING", "Select Encoding"), encodingTexts(), parent)
{
    // No row is chosen when the dialog opens.
    setCurrentIndex(-1);
}

int EMAIL_EncodingListDlg::getCharset() const
{
    const int i = chosenIndex();
    // The row count comes from the table itself; an index outside it gives 0, which callers take
    // as no change.
    return i >= 0 && i < int(sizeof kEncodings / sizeof kEncodings[0]) ? kEncodings[i].charset : 0;
}
