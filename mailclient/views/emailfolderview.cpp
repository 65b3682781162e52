/*
 * Shows the messages of one folder and runs the user's actions on them: open, delete, move, sort,
 * purge, receive and synchronise. The view keeps the account id, the folder id and the remembered
 * rows; the widget fills rows when the list asks for them and turns keys and menu items into
 * command objects. A base widget holds the shared flow, and its POP3 and IMAP subclasses choose
 * the menus, the middle key and the way of deleting, the POP3 one serving AirSync accounts too.
 * Positions are noted before an action and found again by message id when a command's end signal
 * reloads the list.
 */
#include "emailfolderview.h"

#include "emailaccountmanager.h"
#include "emailascmds.h"
#include "emailassyncsetup.h"
#include "emailcomposer.h"
#include "emailmeetingcomposer.h"
#include "emaildeletecmds.h"
#include "emailfoldersetup.h"
#include "emailhelpers.h"
#include "emaillisthelpers.h"
#include "emaillistmsgdlg.h"
#include "emailmsglistitem.h"
#include "emailmimemsg.h"
#include "emailsendcmds.h"
#include "emailsmtptask.h"
#include "emailmsgcmds.h"
#include "emailpickers.h"
#include "emailpop3cmds.h"
#include "emailstrerror.h"
#include "emailviewutil.h"
#include "qpopupmenu.h"
#include "res_icon_reader.h"
#include "utilcst.h"
#include "utillistboxclipper.h"
#include "zpushbutton.h"

#include "emailimapcmds.h"

#include <QApplication>
#include <QMouseEvent>
#include <cerrno>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

namespace {
// A row holds the sender (and date) over the subject, one line each: line breaks a header decoded
// to would push lines out of the row and make it taller than its neighbours.
QString oneLine(QString s)
{
    // Each break becomes one space, so "A\r\nB" turns into "A", two spaces and "B". The string is
    // a copy, the caller's text stays as it was.
    for (QChar &c : s)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return s;
}

// Both widgets' menus use these ids and slotMenuChosen acts on them, also for the middle key's
// delete. The row menu has its own numbers, which start at 0 as well; the two sets must stay on
// separate slots.
enum {
    MenuOpen = 0, MenuNew = 1, MenuDelete = 2, MenuMoveTo = 3, MenuSortBy = 4, MenuFolderSetup = 5, MenuDeleteFolder = 6,
    MenuMoveSelected = 7, MenuDeleteSelected = 8, MenuNewMeeting = 9, MenuPurge = 10
};
// The row menu of a press-and-hold.
enum { RowMoveTo = 0, RowDelete = 1, RowMarkUnseen = 2 };

// Null stands for a missing account as well as a missing folder. Callers that report 201 and 202
// apart look the account up themselves.
EMAIL_Folder *folderOf(UINT32 account, UINT32 folder)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(account);
    return a ? a->getFolderByID(folder) : nullptr;
}

// IMAP work on the server needs a usable data link; without one the user is told.
bool linkOrNotice(UINT32 account, UINT32 folder)
{
    if (EMAIL_linkUsable(account, folder))
        return true;
    EMAIL_StrError::showWarningDialog(EMAIL_tr("TXT_RID_LABEL_MLINE_NO_CONNECTION_TO_THE_INTERNET_IS_CURRENTLY_AVAILABLE",
                                               "No connection to the internet is currently available."));
    return false;
}
} // namespace

const char *EMAIL_rowStatusIcon(quint32 status, quint32 messageClass, bool imap)
{
    const bool read = status & EMAIL_STATUS_READ;
    // An IMAP message marked deleted stays listed until it is purged: it shows the mark whatever it is.
    if (imap && (status & EMAIL_STATUS_DELETED))
        return read ? "Email_Deleted_Msg_Read.gif" : "Email_Deleted_Msg_Unread.gif";
    // The first name of a pair is for an unread message, the second for a read one.
    static const char *const byClass[][2] = {
        {"Email_Meeting_Request.gif", "Email_Meeting_Request_Read.gif"},
        {"Email_Meeting_Cancel.gif", "Email_Meeting_Cancel_Open.gif"},
        {"Email_Response_Accept.gif", "Email_Response_Accept_Read.gif"},
        {"Email_Response_Tentative.gif", "Email_Response_Tentative_Read.gif"},
        {"Email_Response_Decline.gif", "Email_Response_Decline_Read.gif"},
    };
    // Classes 3 to 7 select pairs 0 to 4: an unread message of class 5 takes byClass[2][0],
    // Email_Response_Accept.gif. Other classes get the plain message icons. A pair added to the
    // table needs the upper bound raised with it.
    if (messageClass >= 3 && messageClass <= 7)
        return byClass[messageClass - 3][read ? 1 : 0];
    return read ? "Email_Message_Read.gif" : "Email_Message.gif";
}

// Priorities 1 and 5 have an icon. Null for the rest makes the caller set an empty pixmap.
const char *EMAIL_rowPriorityIcon(quint32 priority)
{
    if (priority == 1)
        return "Email_High_Priority.gif";
    if (priority == 5)
        return "Email_Low_Priority.gif";
    return nullptr;
}

EMAIL_FolderView::~EMAIL_FolderView() { delete m_widget; }

// Builds the widget on the first request through the subclass's createFolderWidget. The account
// and folder ids must be set by then, because the widget's constructor looks the folder up to
// choose its menus and keys.
QWidget *EMAIL_FolderView::getMyWidget()
{
    if (!m_widget)
        m_widget = createFolderWidget();
    return m_widget;
}

EMAIL_FolderWidget *EMAIL_POP3FolderView::createFolderWidget() { return new EMAIL_POP3FolderWidget(this); }

EMAIL_FolderWidget *EMAIL_IMAPFolderView::createFolderWidget() { return new EMAIL_IMAPFolderWidget(this); }

// Anything that is not IMAP gets the POP3 view: POP3 and AirSync accounts, and also an id with no
// account behind it.
EMAIL_FolderView *EMAIL_newFolderView(UINT32 account, MSGCTR_UI_View *parent)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(account);
    if (a && a->getReceiveServerType() == EMAIL_SERVER_IMAP)
        return parent ? new EMAIL_IMAPFolderView(parent) : new EMAIL_IMAPFolderView();
    return parent ? new EMAIL_POP3FolderView(parent) : new EMAIL_POP3FolderView();
}

// The remembered rows belong to the view, so a widget built later opens at the same place.
void EMAIL_FolderView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

// Returns 201 without an account and 202 without a folder; folder is null in both cases.
int EMAIL_FolderView::getFolder(EMAIL_Folder *&folder) const
{
    folder = nullptr;
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account);
    if (!a)
        return 201;
    folder = a->getFolderByID(m_folder);
    return folder ? 0 : 202;
}

// A return of 0 means the folder was there, not that the index had a message: callers must test
// found as well. id is 0 whenever found is false.
int EMAIL_FolderView::getMessageIDAt(int index, UINT32 &id, bool &found) const
{
    id = 0;
    found = false;
    EMAIL_Folder *f = nullptr;
    if (int rc = getFolder(f))
        return rc;
    u32 at = 0;
    found = f->getMessageIDAt(index, at);
    id = found ? at : 0;
    return 0;
}

// Searches the folder's current id list, so the index is the row the message has now. When the
// message is gone, total is still filled and index is -1: in a list of 7, 9, 12, id 12 gives index
// 2 and id 8 gives -1, both with total 3.
int EMAIL_FolderView::locateMessage(int &index, int &total, UINT32 id, bool &found) const
{
    index = -1;
    total = 0;
    found = false;
    EMAIL_Folder *f = nullptr;
    if (int rc = getFolder(f))
        return rc;
    QList<u32> ids;
    f->getMessageIDList(ids);
    total = ids.size();
    index = ids.indexOf(id);
    found = index >= 0;
    return 0;
}

// Stores the row together with the message's id, so that the message can be found after rows have
// shifted. A row without a message, as when nothing is highlighted, clears the memory.
void EMAIL_FolderView::rememberCurrentRow(int index)
{
    UINT32 id = 0;
    bool found = false;
    if (getMessageIDAt(index, id, found) == 0 && found)
        m_currentRow.remember(index, id);
    else
        m_currentRow.forget();
}

// Unlike the current row, a top row without a message leaves the earlier memory in place.
void EMAIL_FolderView::rememberTopRow(int index)
{
    UINT32 id = 0;
    bool found = false;
    if (getMessageIDAt(index, id, found) == 0 && found)
        m_topRow.remember(index, id);
}

// Hands the memory a lookup that turns a message id into its present row. The error code of
// locateMessage can be dropped, because found is false on an error. Row 0 is the answer unless
// resolve sets another.
int EMAIL_FolderView::restore(const EMAIL_RowMemory &memory) const
{
    int row = 0;
    memory.resolve(
        [this](UINT32 id, int &index, int &total) {
            bool found = false;
            locateMessage(index, total, id, found);
            return found;
        },
        row);
    return row;
}

int EMAIL_FolderView::restoreCurrentRow() const { return restore(m_currentRow); }

int EMAIL_FolderView::restoreTopRow() const { return restore(m_topRow); }

EMAIL_FolderWidget::EMAIL_FolderWidget(EMAIL_FolderView *view, QWidget *parent)
    : EMAIL_Screen(QString(), EMAIL_tr("TXT_RID_CBUTTON_OPEN", "Open"), QStringLiteral("CST_Back"), parent), m_view(view)
{
    // The status icon, then the priority icon over the attachment icon in one narrow column,
    // then the sender and date over the subject.
    m_list = new VPEMAIL_UI_WIDGET_ListBoxClipper(QStringLiteral("%I40%A10%B10%T"), this, "messages");
    m_list->setLinesPerRow(2);
    setContentWidget(m_list);
    connect(m_list, &UTIL_ListBoxClipper::requestRows, this, &EMAIL_FolderWidget::slotRequestRows);
    connect(m_list, &UTIL_ListBox::clicked, this, &EMAIL_FolderWidget::slotItemClicked);
    // Whatever the user highlights or scrolls to is the place the next reload keeps, also when
    // the reload comes from mail received in the background.
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { rememberPositions(); });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { rememberPositions(); });
    // The flags are read at the click, not here, since the subclass constructors set them after
    // this one has run. At most one is set; with none set the key opens the highlighted message.
    connect(middleKey(), &QPushButton::clicked, this, [this] {
        if (m_syncKey) {
            slotSyncClicked();
            return;
        }
        if (m_deleteKey) {
            slotMenuChosen(MenuDeleteSelected);
            return;
        }
        if (m_receiveKey) {
            rememberPositions();
            receiveMessages();
            return;
        }
        if (auto *it = m_list->rowAt(m_list->currentRow()))
            slotItemClicked(it);
    });
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_FolderWidget::slotBack);
    connect(menu(), &QPopupMenu::activated, this, &EMAIL_FolderWidget::slotMenuChosen);
    // Mouse presses on the rows arrive at the list's viewport, not at the list itself, so the
    // filter has to sit there.
    m_list->viewport()->installEventFilter(this);
    if (EMAIL_Folder *f = folderOf(view->accountId(), view->folderId())) {
        connect(f, &EMAIL_Folder::signalRefresh, this, &EMAIL_FolderWidget::slotRefresh);
        const u16 t = f->getFolderType();
        // In these folders the rows name the recipient instead of the sender.
        m_sentKind = t == EMAIL_FOLDER_SENT || t == EMAIL_FOLDER_OUTBOX || t == EMAIL_FOLDER_DRAFTS;
    }
}

EMAIL_POP3FolderWidget::EMAIL_POP3FolderWidget(EMAIL_FolderView *view, QWidget *parent)
    : EMAIL_FolderWidget(view, parent)
{
    EMAIL_Folder *f = folderOf(view->accountId(), view->folderId());
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(view->accountId());
    const u16 t = f ? f->getFolderType() : 0;
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_OPEN", "Open"), MenuOpen);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_NEW_EMAIL", "New email"), MenuNew);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_NEW_MEETING_REQUEST", "New meeting request"), MenuNewMeeting);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE", "Delete"), MenuDelete);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_MOVE_TO_FOLDER", "Move to Folder"), MenuMoveTo);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SORT_BY", "Sort By"), MenuSortBy);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_MOVE_TO", "Move to"), MenuMoveSelected);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE_MESSAGES", "Delete messages"), MenuDeleteSelected);
    // Without the folder or the account the middle key keeps the base class's "Open", and the
    // items for personal folders are left out.
    if (f && a) {
        const bool airSync = a->getReceiveServerType() == EMAIL_SERVER_AIRSYNC;
        if (t == EMAIL_FOLDER_PERSONAL) {
            // The folder of an AirSync account gets no delete item, just its setup.
            if (!airSync) {
                menu()->insertSeparator();
                menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE_FOLDER", "Delete folder"), MenuDeleteFolder);
            }
            menu()->insertSeparator();
            menu()->insertItem(EMAIL_tr("TXT_RID_MENU_FOLDER_SETUP", "Folder setup"), MenuFolderSetup);
        }
        // The sync manager keeps an AirSync account's Inbox, Sent Items and personal folders; the
        // latter two only while the folder is set to be synchronised.
        if (airSync && (t == EMAIL_FOLDER_INBOX || t == EMAIL_FOLDER_SENT || t == EMAIL_FOLDER_PERSONAL)) {
            m_syncKey = true;
            cst()->setMidText(EMAIL_tr("TXT_RID_CBUTTON_SYNCHRONIZE", "Synchronize"));
            // Uses the same condition as syncFolder, so that the key is dead exactly when a press
            // would do nothing. Keep the two in step.
            middleKey()->setEnabled(t == EMAIL_FOLDER_INBOX || f->isSyncable());
        } else if (t == EMAIL_FOLDER_INBOX) {
            m_receiveKey = true;
            cst()->setMidText(EMAIL_tr("TXT_RID_CBUTTON_RECEIVE", "Receive"));
        } else {
            // Reached by the folders that neither synchronise nor receive, such as Trash or a POP3
            // personal folder. The flag also lets afterRefresh disable the key while the list is
            // empty.
            m_deleteKey = true;
            cst()->setMidText(EMAIL_tr("TXT_RID_CBUTTON_DELETE", "Delete"));
        }
    }
    slotRefresh();
}

void EMAIL_POP3FolderWidget::receiveMessages()
{
    auto *cmd = new EMAIL_POPRcvMsgCmd(m_view->accountId(), m_view->folderId(), false);
    // Signals and slots named as strings are matched at run time: renaming slotRefresh still
    // compiles but breaks the connection. A cancelled receive reloads the list as well.
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotRefresh()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotRefresh()));
    cmd->exec();
}

EMAIL_IMAPFolderWidget::EMAIL_IMAPFolderWidget(EMAIL_FolderView *view, QWidget *parent)
    : EMAIL_FolderWidget(view, parent)
{
    EMAIL_Folder *f = folderOf(view->accountId(), view->folderId());
    const u16 t = f ? f->getFolderType() : 0;
    // An IMAP folder keeps deleted messages listed, marked, until they are purged from the
    // server; the row menu deletes, undeletes and moves one message.
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_VIEW_BY", "View By"), MenuSortBy);
    if (t == EMAIL_FOLDER_INBOX || t == EMAIL_FOLDER_PERSONAL) {
        menu()->insertItem(EMAIL_tr("TXT_RID_MENU_NEW_EMAIL", "New email"), MenuNew);
        menu()->insertSeparator();
        menu()->insertItem(EMAIL_tr("TXT_RID_MENU_NEW_MEETING_REQUEST", "New meeting request"), MenuNewMeeting);
    }
    // The Outbox gets neither item. Its middle key opens the same choice of messages to delete.
    if (t != EMAIL_FOLDER_OUTBOX) {
        menu()->insertItem(EMAIL_tr("TXT_RID_MENU_PURGE_MESSAGES", "Purge messages"), MenuPurge);
        menu()->insertSeparator();
        menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE_MESSAGES", "Delete messages"), MenuDeleteSelected);
    }
    if (t == EMAIL_FOLDER_PERSONAL)
        menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE_FOLDER", "Delete folder"), MenuDeleteFolder);
    if (t == EMAIL_FOLDER_INBOX || t == EMAIL_FOLDER_PERSONAL) {
        menu()->insertSeparator();
        menu()->insertItem(EMAIL_tr("TXT_RID_MENU_FOLDER_SETUP", "Folder setup"), MenuFolderSetup);
    }
    // The middle key synchronises the folder with the server; in the Outbox, which the server
    // does not hold, it deletes chosen messages.
    if (t == EMAIL_FOLDER_OUTBOX) {
        m_deleteKey = true;
        cst()->setMidText(EMAIL_tr("TXT_RID_CBUTTON_DELETE", "Delete"));
    } else {
        m_syncKey = true;
        cst()->setMidText(EMAIL_tr("TXT_RID_CBUTTON_SYNCHRONIZE", "Synchronize"));
        // Opening the folder with a usable link brings it up to date at once. Whether the link
        // is usable is asked once, by the sync itself: the question about a link running on
        // another profile must not come twice.
        QTimer::singleShot(0, this, [this] { syncImap(false); });
    }
    // Called here and not by the base constructor, because virtual calls do not reach this class
    // while the base is being built: the afterRefresh below would be skipped. The menu items it
    // enables must also be in place first.
    slotRefresh();
}

// The list is read again on each showing, as messages may have been opened, moved or deleted while
// another view was in front.
void EMAIL_FolderWidget::showEvent(QShowEvent *e)
{
    EMAIL_Screen::showEvent(e);
    slotRefresh();
}

void EMAIL_FolderWidget::slotRefresh()
{
    EMAIL_Folder *f = folderOf(m_view->accountId(), m_view->folderId());
    if (!f) {
        setTitle(QString());
        m_list->setRowCount(0);
        return;
    }
    QList<u32> ids;
    f->getMessageIDList(ids);
    u16 unseen = 0, counted = 0;
    f->getUnseenAndTotal(unseen, counted);
    // A folder displayed as "Work" with 2 unseen of 15 messages gives "Work (2/15)".
    setTitle(QStringLiteral("%1 (%2/%3)").arg(f->getDisplayName()).arg(unseen).arg(counted));
    // The remembered messages are found again in the list as it is now: a row number alone
    // would land on another message once mail arrived or left above it.
    const int total = ids.size();
    const int top = m_view->restoreTopRow();
    m_currentIndex = m_view->restoreCurrentRow();
    // Refilling and scrolling the list fires the signals that call rememberPositions. With the
    // flag set that method returns at once; otherwise the rows passed through on the way would
    // replace the remembered ones.
    m_restoring = true;
    m_list->setRowCount(total);
    if (total) {
        // A remembered top too near the end to fill a page starts the list at its beginning.
        const int start = top + m_list->numItemsPerPage() > total ? 0 : top;
        // With 6 rows to a page and 20 messages, a top of 14 is kept, since 14 + 6 is not above
        // 20, while a top of 15 starts the list at row 0.
        m_list->scrollToItem(m_list->item(start), QAbstractItemView::PositionAtTop);
        m_list->setCurrentRow(m_currentIndex);
    }
    m_restoring = false;
    afterRefresh(total);
}

void EMAIL_FolderWidget::rememberPositions()
{
    // An empty list has no place to note, so the earlier memory survives a reload that finds no
    // messages.
    if (m_restoring || m_list->count() == 0)
        return;
    // A point just inside the corner hits the topmost visible row, also one that is partly
    // scrolled out. indexAt gives -1 when no row is there, which becomes 0 below.
    const int first = m_list->indexAt(QPoint(1, 1)).row();
    m_view->rememberTopRow(qMax(0, first));
    m_view->rememberCurrentRow(m_list->currentRow());
}

void EMAIL_FolderWidget::afterRefresh(int total)
{
    if (m_deleteKey)
        middleKey()->setEnabled(total > 0);
}

// The base call comes first because the Outbox still needs its Delete key switched. The cast gives
// null for a missing folder too.
void EMAIL_IMAPFolderWidget::afterRefresh(int total)
{
    EMAIL_FolderWidget::afterRefresh(total);
    auto *imap = dynamic_cast<EMAIL_IMAPFolder *>(folderOf(m_view->accountId(), m_view->folderId()));
    if (!imap || imap->getFolderType() == EMAIL_FOLDER_OUTBOX)
        return;
    // Deleting needs a message still unmarked, purging one already marked.
    menu()->setItemEnabled(MenuDeleteSelected, total > 0 && !imap->areAllMessagesDeleted());
    // With 2 of 5 messages marked both items are enabled. With all 5 marked only purging is left,
    // and with none marked only deleting.
    menu()->setItemEnabled(MenuPurge, total > 0 && !imap->isNoMessageDeleted());
}

// Answers the list's request for a range of rows, so texts and icons are read for those rows and
// not for the whole folder. The loop follows what the folder returned, which may be fewer than
// count.
void EMAIL_FolderWidget::slotRequestRows(int first, int count)
{
    EMAIL_Folder *f = folderOf(m_view->accountId(), m_view->folderId());
    if (!f)
        return;
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T> rows;
    f->getMessageRows(first, count, rows, true);
    RES_ICON_Reader icons;
    const bool imap = isImap();
    for (int i = 0; i < rows.size(); ++i) {
        const auto &r = rows[i];
        // A missing sender is shown as "Anonymous", while a missing recipient, normal in a draft,
        // stays blank.
        QString who = m_sentKind ? r.to : r.from;
        if (who.isEmpty())
            who = m_sentKind ? QString() : EMAIL_tr("TXT_RID_LABEL1_ANONYMOUS", "Anonymous");
        const QString subject = r.subject.isEmpty() ? EMAIL_tr("TXT_RID_LABEL1_NO_SUBJECT", "(No subject)") : r.subject;
        // Takes five characters from position 6 of the formatted date, so the row depends on the
        // layout formatDateTime produces: a change there shows up here. The newline parts the
        // row's two lines, which is why both texts go through oneLine.
        QString line = oneLine(who) + QStringLiteral("  ") + EMAIL_Folder::formatDateTime(r.date).mid(6, 5) +
                       QLatin1Char('\n') + oneLine(subject);
        if (r.status & EMAIL_STATUS_ATTACHMENT)
            line += QStringLiteral("  [") + EMAIL_formatSize(r.size) + QStringLiteral("]");
        // The three empty texts belong to the icon columns. The message id goes along with the
        // row, where currentMessage reads it back, and the last value is true for an unread
        // message.
        m_list->setRowTexts(first + i, {QString(), QString(), QString(), line}, r.id, !(r.status & EMAIL_STATUS_READ));
        if (UTIL_ListBoxItem *it = m_list->rowAt(first + i)) {
            it->setColumnPixmap(0, icons.getIcon(EMAIL_rowStatusIcon(r.status, r.messageClass, imap)));
            const char *priority = EMAIL_rowPriorityIcon(r.priority);
            // An empty pixmap is set when there is no icon, so that a row filled again does not
            // keep the icon of the message it showed before.
            it->setColumnPixmap(1, priority ? icons.getIcon(priority) : QPixmap());
            it->setColumnPixmap(2, (r.status & EMAIL_STATUS_ATTACHMENT) ? icons.getIcon("MessCe_Msg_Attach.gif") : QPixmap());
        }
    }
}

// 0 means that no row is highlighted, and callers treat it as no message.
UINT32 EMAIL_FolderWidget::currentMessage() const
{
    UTIL_ListBoxItem *it = m_list->rowAt(m_list->currentRow());
    return it ? it->getReservedData() : 0;
}

void EMAIL_FolderWidget::slotItemClicked(UTIL_ListBoxItem *item)
{
    if (!item)
        return;
    // Noted before the message opens, so that coming back finds the list at this place.
    rememberPositions();
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    EMAIL_Folder *f = a ? a->getFolderByID(m_view->folderId()) : nullptr;
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(a ? 202 : 201, 2);
        return;
    }
    // The folder's list is what the row stands for: a row left over from a list that shrank
    // underneath (the message deleted or moved elsewhere) has no message behind it.
    u32 id = 0;
    if (!f->getMessageIDAt(m_list->row(item), id) || !id) {
        EMAIL_StrError::showErrorDialog(EMAIL_tr("TXT_RID_LABEL_MLINE_MESSAGE_NOT_FOUND", "Message not found."));
        return;
    }
    openMessage(id);
}

// Turns a right press on a row into the press-and-hold. The row is highlighted first because
// slotOnMsgListPH works on the current row. A right press is swallowed on the empty area too and
// never reaches the list.
bool EMAIL_FolderWidget::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_list->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() == Qt::RightButton) {
            if (QListWidgetItem *it = m_list->itemAt(me->pos())) {
                m_list->setCurrentItem(it);
                slotOnMsgListPH(2, me->globalPos());
            }
            return true;
        }
    }
    return EMAIL_Screen::eventFilter(o, e);
}

void EMAIL_FolderWidget::slotOnMsgListPH(int button, const QPoint &globalPos)
{
    // Button 2 is the platform's press-and-hold.
    if (button != 2)
        return;
    rememberPositions();
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    EMAIL_Folder *f = a ? a->getFolderByID(m_view->folderId()) : nullptr;
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(a ? 202 : 201, 2);
        return;
    }
    u32 id = 0;
    if (!f->getMessageIDAt(m_list->currentRow(), id) || !id)
        return;
    // The id is fixed before the menu opens. The list can reload while the menu is up, and the
    // chosen item must act on the message that was pressed, not on whatever the current row holds
    // by then.
    m_held = id;
    const u32 status = f->getMessageStatus(id);
    // The menu is created and connected once, then emptied and filled again for each message. A
    // connection made on every call would run the chosen action several times.
    if (!m_phMenu) {
        m_phMenu = new QPopupMenu(this, "rowmenu");
        connect(m_phMenu, &QPopupMenu::activated, this, &EMAIL_FolderWidget::slotOnPHMenuItemActived);
    }
    m_phMenu->clear();
    fillRowMenu(m_phMenu, f, status);
    m_phMenu->exec(globalPos);
}

void EMAIL_POP3FolderWidget::fillRowMenu(QPopupMenu *menu, EMAIL_Folder *, quint32 status)
{
    menu->insertItem(EMAIL_tr("TXT_RID_MENU_MOVE_TO_FOLDER", "Move to Folder"), RowMoveTo);
    menu->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE", "Delete"), RowDelete);
    // An unread message has no read mark to take off, so the item is left out.
    if (status & EMAIL_STATUS_READ)
        menu->insertItem(EMAIL_tr("TXT_RID_MENU_MARK_UNSEEN", "Mark Unseen"), RowMarkUnseen);
}

void EMAIL_IMAPFolderWidget::fillRowMenu(QPopupMenu *menu, EMAIL_Folder *f, quint32 status)
{
    // A marked message can only have its mark taken off until the folder is purged.
    if (f->getFolderType() != EMAIL_FOLDER_OUTBOX)
        menu->insertItem(EMAIL_tr("TXT_RID_MENU_MOVE_TO_FOLDER", "Move to Folder"), RowMoveTo);
    // One id serves both labels; rowDeleteMarks decides from the message's status which way it
    // works.
    menu->insertItem((status & EMAIL_STATUS_DELETED) ? EMAIL_tr("TXT_RID_MENU_UNDELETE", "Undelete")
                                                     : EMAIL_tr("TXT_RID_MENU_DELETE", "Delete"),
                     RowDelete);
}

// Tells whether the row menu's delete item sets the mark. Without an undelete item, as in the base
// class, it always does.
bool EMAIL_FolderWidget::rowDeleteMarks(EMAIL_Folder *, UINT32) const { return true; }

bool EMAIL_IMAPFolderWidget::rowDeleteMarks(EMAIL_Folder *f, UINT32 message) const
{
    // The same item marks or unmarks, by the message's mark.
    return !(f->getMessageStatus(message) & EMAIL_STATUS_DELETED);
}

void EMAIL_FolderWidget::slotOnPHMenuItemActived(int id)
{
    const UINT32 msg = m_held;
    if (!msg)
        return;
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    EMAIL_Folder *f = a ? a->getFolderByID(m_view->folderId()) : nullptr;
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(a ? 202 : 201, 2);
        return;
    }
    if (id == RowMoveTo) {
        auto *cmd = new EMAIL_MoveMsgCmd(m_view->accountId(), m_view->folderId(), msg);
        connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotRefresh()));
        cmd->start();
    } else if (id == RowDelete) {
        // Asked when the item is chosen, so the message's mark at that moment decides: true
        // deletes, false takes the mark off.
        const bool mark = rowDeleteMarks(f, msg);
        auto *cmd = new EMAIL_DeleteMsgCmd(m_view->accountId(), m_view->folderId(), msg, mark);
        connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotRefresh()));
        connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotRefresh()));
        cmd->start();
    } else if (id == RowMarkUnseen) {
        const u32 status = f->getMessageStatus(msg);
        // The status is read again, since the message may have lost its read mark while the menu
        // was open. Nothing is written then.
        if (!(status & EMAIL_STATUS_READ))
            return;
        // Clears the read bit alone; attachment and other status bits keep their values.
        const int r = f->setMessageStatus(msg, status & ~u32(EMAIL_STATUS_READ));
        if (r != 0) {
            EMAIL_StrError::showDBErrorDialog(r, 2);
            return;
        }
        // The messages and their number are the same as before, so the rows are declared stale to
        // have the unread look drawn.
        m_list->invalidateRows();
        slotRefresh();
    }
}

// Builds a complete receipt mail as bytes: to is the one who asked, from the account's own
// address, which the body names as well. Empty values leave their header unset here.
QByteArray EMAIL_composeReceipt(const QString &to, const QString &subject, const QString &from)
{
    EMAIL_MIME m;
    // The requester's text came with the message: no line break may start a header of its own.
    auto oneLine = [](QString t) {
        // Replaces all control characters, more than the file's own oneLine does. The subject
        // "Hi\r\nBcc: x" becomes "Hi  Bcc: x" and stays within the Subject header.
        for (QChar &c : t)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = QLatin1Char(' ');
        return t.trimmed();
    };
    if (!to.isEmpty())
        m.setTo(oneLine(to));
    if (!from.isEmpty())
        m.setFrom(from);
    if (!subject.isEmpty())
        m.setSubject(EMAIL_tr("TXT_RID_RECEIPT_SUBJECT_PREFIX", "Return Receipt - ") + oneLine(subject));
    m.setDefaultFileds();
    m.setBody(EMAIL_tr("TXT_RID_RECEIPT_BODY", "This is a Return Receipt for the mail that you sent to ") + from, true);
    const QCString &bytes = m.assemble();
    // Copies the bytes, because the assembled text belongs to m and ends with this function.
    return QByteArray(bytes.constData(), bytes.size());
}

void EMAIL_FolderWidget::openMessage(UINT32 id) { startOpen(id); }

// Asks about a requested receipt before opening. All paths lead to startOpen, either at once or,
// when a receipt is being sent, from slotReceiptFinished.
void EMAIL_POP3FolderWidget::openMessage(UINT32 id)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    EMAIL_Folder *f = folderOf(m_view->accountId(), m_view->folderId());
    if (!a || !f || !a->isNeedAskSendReceipt())
        return startOpen(id);
    QString requester, subject;
    f->takeReceiptRequest(id, requester, subject);
    // No requester means that the message asks for no receipt.
    if (requester.trimmed().isEmpty())
        return startOpen(id);
    // The answers are copied out of the inner block so that the dialog is gone before the receipt
    // command runs.
    int answer;
    bool dontAsk;
    {
        EMAIL_ReceiptConfirmDlg dlg(requester, this);
        answer = dlg.exec();
        dontAsk = dlg.dontAskAgain();
    }
    // Stored whatever the answer was. Once the user ticks "don't ask again", the test above opens
    // later messages directly, without a question and without sending a receipt.
    a->setNeedAskSendReceipt(!dontAsk);
    if (answer != 1)
        return startOpen(id);
    QString own;
    a->getEmailAddress(own);
    // The receipt is written first and the command started after it. If writing fails the user
    // sees the I/O error, EIO standing in when errno is 0, and the message opens all the same.
    if (!EMAIL_SMTPTask::writeReceipt(EMAIL_composeReceipt(EMAIL_getAddressPart(requester), subject, own))) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(errno ? errno : EIO));
        return startOpen(id);
    }
    // The command's signals carry no message id, so it waits here for slotReceiptFinished. It must
    // be set before exec(), during which the signal may already come.
    m_receiptMessage = id;
    auto *cmd = new EMAIL_SendReceiptCmd(m_view->accountId());
    // The message opens however the receipt ends: sent, failed or cancelled.
    connect(cmd, SIGNAL(jobReceiptFinished()), this, SLOT(slotReceiptFinished()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotReceiptFinished()));
    cmd->exec();
}

void EMAIL_POP3FolderWidget::slotReceiptFinished()
{
    const UINT32 id = m_receiptMessage;
    // Cleared before opening, so that a second end signal from the command finds 0 and does not
    // open the message twice.
    m_receiptMessage = 0;
    if (id)
        startOpen(id);
}

// Starts the open command without any question, which is why slotReceiptFinished comes here and
// not to openMessage: that would ask about the receipt again.
void EMAIL_FolderWidget::startOpen(UINT32 id)
{
    auto *cmd = new EMAIL_OpenMsgCmd(m_view->accountId(), m_view->folderId(), id, this, m_view, true);
    cmd->start();
}

void EMAIL_FolderWidget::slotMenuChosen(int id)
{
    rememberPositions();
    if (id == MenuOpen) {
        // Takes the same way as a click, including the check that the row still has a message.
        // Without a highlighted row the slot gets null and returns.
        slotItemClicked(m_list->rowAt(m_list->currentRow()));
    } else if (id == MenuNew || id == MenuNewMeeting) {
        EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
        // A new message is set up in the account's Drafts folder whichever folder is listed, so
        // without one the composer is not opened.
        EMAIL_Folder *drafts = a ? a->getDraftsFolder() : nullptr;
        if (!drafts) {
            EMAIL_StrError::showDBErrorDialog(a ? 202 : 201, 2);
            return;
        }
        EMAIL_MessageView *view = nullptr;
        if (id == MenuNewMeeting)
            view = new EMAIL_MeetingRequestComposerView();
        else
            view = new EMAIL_ComposerView();
        view->setMessage(m_view->accountId(), drafts->getFolderID(), 0, nullptr);
        MSGCTR_UI_ViewMngrFn_GoToView(view, this);
    } else if (id == MenuFolderSetup) {
        openFolderSetup();
    } else if (id == MenuDeleteFolder) {
        // The list of a deleted folder has nothing left to show.
        QPointer<EMAIL_FolderWidget> self(this);
        // The callback runs when the delete command ends, which can be after this method has
        // returned. self becomes null if the widget was destroyed in the meantime.
        EMAIL_FolderSetupView::deleteFolder(m_view->accountId(), m_view->folderId(), this, [self] {
            if (self)
                MSGCTR_UI_ViewMngrFn_GoToPreviousView(self);
        });
    } else if (id == MenuMoveTo) {
        // The command asks for the target folder and moves the message there.
        const UINT32 msg = currentMessage();
        if (!msg)
            return;
        auto *cmd = new EMAIL_MoveMsgCmd(m_view->accountId(), m_view->folderId(), msg);
        connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotRefresh()));
        cmd->start();
    } else if (id == MenuMoveSelected || id == MenuDeleteSelected) {
        QList<UINT32> ids;
        // Stops on a cancelled dialog and also on one confirmed with nothing selected, so the
        // methods below get at least one id.
        if (!chooseMessages(ids) || ids.isEmpty())
            return;
        if (id == MenuMoveSelected)
            moveMessages(ids);
        else
            deleteMessages(ids);
    } else if (id == MenuSortBy) {
        showViewByDialog();
    } else if (id == MenuPurge) {
        purgeMessages();
    } else if (id == MenuDelete) {
        const UINT32 msg = currentMessage();
        if (!msg)
            return;
        // This item exists in the POP3 widget's menu alone, where nothing is undeleted, so the
        // mark is a plain true.
        auto *cmd = new EMAIL_DeleteMsgCmd(m_view->accountId(), m_view->folderId(), msg, true);
        connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotRefresh()));
        cmd->start();
    }
}

// Lets the user tick messages in a dialog and returns their ids; false when it was cancelled or
// the folder is gone. The dialog starts from a snapshot of the list and asks for row texts by
// signal as it needs them.
bool EMAIL_FolderWidget::chooseMessages(QList<UINT32> &ids)
{
    EMAIL_Folder *f = folderOf(m_view->accountId(), m_view->folderId());
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(202, 2);
        return false;
    }
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> snapshot;
    f->getMessageList(snapshot);
    EMAIL_ListMsgDlg dlg(snapshot, title(), this);
    const UINT32 account = m_view->accountId(), folder = m_view->folderId();
    // The lambda changes snapshot by reference, which works because snapshot is declared before
    // the dialog and outlives it. The folder is looked up by id on each request, since it can
    // disappear while the dialog is open.
    connect(&dlg, &EMAIL_ListMsgDlg::signalRequestListItems, this,
            [account, folder, &snapshot](QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T> &entries, int &changed,
                                         QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &now) {
                EMAIL_Folder *f = folderOf(account, folder);
                if (!f) {
                    changed = 1;
                    return;
                }
                QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> current;
                f->getMessageList(current);
                // Compares ids in their order and not the status, so a message that was merely
                // read is no change. A snapshot of 7, 9, 12 against a current 7, 12 already
                // differs in size.
                bool same = current.size() == snapshot.size();
                for (int i = 0; same && i < current.size(); ++i)
                    same = current[i].id == snapshot[i].id;
                if (!same) {
                    // The dialog gets the new list instead of row texts. The snapshot moves along
                    // with it, so that the next request compares as equal and is given its texts;
                    // otherwise each request would report a change again.
                    changed = 1;
                    now = current;
                    snapshot = current;
                    return;
                }
                f->fillMessageRows(entries, false);
                for (auto &e : entries) {
                    const QString subject =
                        e.subject.isEmpty() ? EMAIL_tr("TXT_RID_LABEL1_NO_SUBJECT", "(No subject)") : e.subject;
                    // Chosen per message and not by folder kind: the recipient is shown where the
                    // sender is empty.
                    e.text = oneLine(e.from.isEmpty() ? e.to : e.from) + QLatin1Char('\n') + oneLine(subject);
                }
            });
    // Opens the dialog at the top row and the highlight of the list behind it. qMax turns the -1
    // of a missing row into 0.
    dlg.setInitialView(snapshot.size(), qMax(0, m_list->indexAt(QPoint(1, 1)).row()), qMax(0, m_list->currentRow()));
    if (dlg.exec() != 1)
        return false;
    rememberPositions();
    dlg.getSelectedMessageIds(ids);
    return true;
}

void EMAIL_FolderWidget::moveMessages(const QList<UINT32> &ids)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    // Moving several at once is a local store operation: POP3 mailboxes only.
    if (!a || a->getReceiveServerType() != EMAIL_SERVER_POP3)
        return;
    EMAIL_FolderListDlg dlg(m_view->accountId(), m_view->folderId(), 0, this);
    // A chosen id of 0 means no folder was picked.
    if (dlg.exec() != 1 || !dlg.getChosenFolderID())
        return;
    // Both folders are looked up after the dialog has closed, as either may have gone while it was
    // open.
    EMAIL_Folder *source = a->getFolderByID(m_view->folderId());
    EMAIL_Folder *target = a->getFolderByID(dlg.getChosenFolderID());
    if (!source || !target)
        return;
    for (UINT32 id : ids)
        source->moveMessage(id, target);
    // One reload after the loop covers all the moved messages.
    m_list->invalidateRows();
    slotRefresh();
}

void EMAIL_IMAPFolderWidget::deleteMessages(const QList<UINT32> &ids)
{
    EMAIL_Folder *f = folderOf(m_view->accountId(), m_view->folderId());
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(202, 2);
        return;
    }
    {
        // The server marks them; the Outbox is the phone's own and needs no link.
        const bool outbox = f->getFolderType() == EMAIL_FOLDER_OUTBOX;
        // The link is checked before the question, so that the user does not confirm something
        // that cannot be done.
        if (!outbox && !linkOrNotice(m_view->accountId(), m_view->folderId()))
            return;
        if (!EMAIL_ask(this, outbox ? EMAIL_tr("TXT_RID_CONTENT_ICON_REMOVE_MESSAGES_PERMENENTLY", "Remove Messages permenently?")
                                    : EMAIL_tr("TXT_RID_CONTENT_ICON_DELETE_SELECTED_MESSAGES", "Delete selected messages?")))
            return;
        // The two commands are different classes, and the conditional operator needs a common
        // type: the cast of one branch to the base class provides it.
        EMAIL_Command *cmd = outbox ? static_cast<EMAIL_Command *>(new EMAIL_IMAPDelAllInOBCmd(m_view->accountId(), m_view->folderId(), ids))
                                    : new EMAIL_IMAPDelAllMsgCmd(m_view->accountId(), m_view->folderId(), ids);
        connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotRefresh()));
        connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotRefresh()));
        cmd->exec();
    }
}

void EMAIL_POP3FolderWidget::deleteMessages(const QList<UINT32> &ids)
{
    EMAIL_Folder *f = folderOf(m_view->accountId(), m_view->folderId());
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(202, 2);
        return;
    }
    // In Trash the messages are removed for good and the question says so. Elsewhere the ordinary
    // delete command runs.
    const bool inTrash = f->getFolderType() == EMAIL_FOLDER_TRASH;
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    const bool pop3 = a && a->getReceiveServerType() == EMAIL_SERVER_POP3;
    if (!EMAIL_ask(this, inTrash ? EMAIL_tr("TXT_RID_CONTENT_ICON_REMOVE_MESSAGES_PERMENENTLY", "Remove Messages permenently?")
                                 : EMAIL_tr("TXT_RID_CONTENT_ICON_DELETE_SELECTED_MESSAGES", "Delete selected messages?"),
                   pop3 ? "Ok" : "OK"))
        return;
    EMAIL_Command *cmd = inTrash ? static_cast<EMAIL_Command *>(new EMAIL_RemoveMsgListCmd(m_view->accountId(), m_view->folderId(), ids))
                                 : new EMAIL_DeleteMsgListCmd(m_view->accountId(), m_view->folderId(), ids);
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotRefresh()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotRefresh()));
    cmd->exec();
}

void EMAIL_FolderWidget::showViewByDialog()
{
    EMAIL_MessageViewItemDlg dlg(m_view->accountId(), m_view->folderId(), this);
    // A dialog without rows offers no sort type to read.
    if (dlg.exec() != 1 || !dlg.rowCount())
        return;
    rememberPositions();
    EMAIL_Folder *f = folderOf(m_view->accountId(), m_view->folderId());
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(202, 2);
        return;
    }
    const u16 chosen = u16(dlg.getChosenSortType());
    // Choosing the present order again costs no store change and no reload.
    if (f->isFolderSortType(chosen))
        return;
    const int r = f->setFolderSortType(chosen);
    if (r != 0) {
        EMAIL_StrError::showDBErrorDialog(r, 1);
        return;
    }
    // The rows hold texts of the old order. The highlighted message is found by id: if sorting
    // takes it from row 3 to row 17, the highlight goes to 17.
    m_list->invalidateRows();
    slotRefresh();
}

// Acts on the whole folder, so no messages are chosen and the command gets just the folder.
// afterRefresh keeps the menu item disabled while nothing is marked.
void EMAIL_IMAPFolderWidget::purgeMessages()
{
    if (!linkOrNotice(m_view->accountId(), m_view->folderId()))
        return;
    if (!EMAIL_ask(this, EMAIL_tr("TXT_RID_CONTENT_ICON_CLEAR_ALL_THE_DELETED_MESSAGES", "Clear All the Deleted Messages?")))
        return;
    auto *cmd = new EMAIL_IMAPPurgeMsgCmd(m_view->accountId(), m_view->folderId());
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotRefresh()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotRefresh()));
    cmd->exec();
}

// With tellNoLink false a missing link ends the call quietly, which suits the sync that starts by
// itself when the folder opens. Either way the link is asked about once per call.
void EMAIL_IMAPFolderWidget::syncImap(bool tellNoLink)
{
    if (tellNoLink ? !linkOrNotice(m_view->accountId(), m_view->folderId())
                   : !EMAIL_linkUsable(m_view->accountId(), m_view->folderId()))
        return;
    auto *cmd = new EMAIL_IMAPSyncMsgCmd(m_view->accountId(), m_view->folderId());
    // A sync changes the stored messages, so the folder's cached list must be read again and not
    // just redrawn. This holds for a cancelled sync too, which may have done part of its work.
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotReloadFolder()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotReloadFolder()));
    cmd->exec();
}

void EMAIL_FolderWidget::slotSyncClicked() { syncFolder(); }

void EMAIL_FolderWidget::openFolderSetup()
{
    EMAIL_FolderSetupView::openRename(m_view->accountId(), m_view->folderId(), m_view, this);
}

void EMAIL_POP3FolderWidget::openFolderSetup()
{
    // An AirSync folder's only setting is whether the sync manager keeps it.
    if (m_syncKey) {
        auto *view = new EMAIL_ASSyncSetupView(m_view);
        view->setFolder(m_view->accountId(), m_view->folderId());
        MSGCTR_UI_ViewMngrFn_GoToView(view, this);
        return;
    }
    // Without the sync key the folder is a POP3 one, and its setup is the rename screen.
    EMAIL_FolderWidget::openFolderSetup();
}

void EMAIL_POP3FolderWidget::syncFolder()
{
    EMAIL_Folder *f = folderOf(m_view->accountId(), m_view->folderId());
    // Checked again at the press, because the folder may have gone or its sync setting may have
    // changed since the key was enabled.
    if (!f || (f->getFolderType() != EMAIL_FOLDER_INBOX && !f->isSyncable()))
        return;
    auto *cmd = new EMAIL_AS_RcvFolderCmd(m_view->folderId());
    // These two signals report changed folders or messages and make the folder read its list
    // again. The end signals further down only redraw from the list it then has.
    connect(cmd, &EMAIL_ASCmd::emailRefreshFolder, this, &EMAIL_POP3FolderWidget::slotReloadFolder);
    connect(cmd, &EMAIL_ASCmd::emailRefreshMessage, this, &EMAIL_POP3FolderWidget::slotReloadFolder);
    connect(cmd, &EMAIL_ASCmd::jobFinished, this, &EMAIL_POP3FolderWidget::slotRefresh);
    connect(cmd, &EMAIL_ASCmd::jobCanceled, this, &EMAIL_POP3FolderWidget::slotRefresh);
    cmd->start();
}

void EMAIL_FolderWidget::slotReloadFolder()
{
    // The sync manager changed the store behind the folder's cached list.
    if (EMAIL_Folder *f = folderOf(m_view->accountId(), m_view->folderId()))
        f->refreshMessageList();
    // The order matters: the folder reads its list first, then the old rows are dropped, and
    // slotRefresh last takes count, title and positions from the new list. Refreshing earlier
    // would show the old messages again.
    m_list->invalidateRows();
    slotRefresh();
}

void EMAIL_FolderWidget::slotBack()
{
    // A view with this setting has nothing to go back to within the program, so Back ends the
    // application.
    if (m_view->quitOnBack()) {
        QApplication::quit();
        return;
    }
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}
