#include "emailmainscreen.h"
#include "emailascmds.h"

#include "emailaccountmanager.h"
#include "emailfoldersetup.h"
#include "emailcomposer.h"
#include "emailmeetingcomposer.h"
#include "emailfolderview.h"
#include "accountfile.h"
#include "emailfilelock.h"
#include "emailimapcmds.h"
#include "emailimaptask.h"
#include "emailpop3cmds.h"
#include "emailstrerror.h"
#include "qpopupmenu.h"
#include "res_icon_reader.h"
#include "utillistbox.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {
enum { MenuNewEmail = 0, MenuAddFolder = 1, MenuNewMeeting = 2, MenuMailboxSetup = 3, MenuSuspend = 5, MenuResume = 6 };
void (*g_setupOpener)(MSGCTR_UI_View *) = nullptr;
bool (*g_switchOpener)(EMAIL_MainScreenView *, int, int) = nullptr;

QString pad(unsigned v, int digits) { return QString::number(v).rightJustified(digits, QLatin1Char(' ')); }
int digitsOf(const QList<unsigned> &values)
{
    unsigned m = 0;
    for (unsigned v : values)
        m = qMax(m, v);
    return QString::number(m).size();
}
} // namespace

EMAIL_MainScreenView::~EMAIL_MainScreenView() { delete m_widget; }

QWidget *EMAIL_MainScreenView::getMyWidget()
{
    if (!m_widget) {
        m_widget = new EMAIL_MainScreen(this);
        connect(EMAIL_AccountManager::getAccountManager(), &EMAIL_AccountManager::signalRefresh, m_widget,
                &EMAIL_MainScreen::slotRefreshComboBox);
    }
    return m_widget;
}

void EMAIL_MainScreenView::deleteMyWidget()
{
    if (m_widget)
        setCurrentAccount(m_widget->getChosenAccountID());
    delete m_widget;
    m_widget = nullptr;
}

void EMAIL_MainScreenView::setSetupOpener(void (*open)(MSGCTR_UI_View *)) { g_setupOpener = open; }

void EMAIL_MainScreenView::setAccountSwitchOpener(bool (*open)(EMAIL_MainScreenView *, int, int))
{
    g_switchOpener = open;
}
void EMAIL_MainScreenView::openSetup(MSGCTR_UI_View *from)
{
    if (g_setupOpener)
        g_setupOpener(from);
}

int EMAIL_MainScreenView::getStartAccountID(UINT32 &id)
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> list;
    u32 def = 0;
    m->getAccountNameIdList(list, def);
    if (list.isEmpty())
        return 201;
    id = (!m_firstLoading && m->isAccountExist(m_current)) ? m_current : def;
    return 0;
}

void EMAIL_MainScreenView::mergeCount(const EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &c)
{
    for (auto &e : m_counts) {
        if (e.folderId == c.folderId) {
            e.unseenCount = c.unseenCount;
            e.totalCount = c.totalCount;
            return;
        }
    }
    m_counts.append(c);
}

int EMAIL_MainScreenView::startSendReceive(UINT32 id, QObject *receiver)
{
    if (!EMAIL_AccountManager::getAccountManager()->isAccountExist(id))
        return 201;
    EMAIL_Account *acc = EMAIL_AccountManager::getAccountManager()->getAccountByID(id);
    if (acc && acc->getReceiveServerType() == EMAIL_SERVER_AIRSYNC) {
        // AirSync accounts are served by the sync manager, told where sent messages are kept.
        EMAIL_Folder *sent = acc->getFolderByType(EMAIL_FOLDER_SENT);
        auto *as = new EMAIL_AS_SendRcvCmd(sent ? sent->getFolderID() : 0, sent && sent->isSyncable());
        connect(as, SIGNAL(emailRefreshFolder()), receiver, SLOT(slotRefreshFolderList()));
        connect(as, SIGNAL(emailRefreshMessage()), receiver, SLOT(slotRefreshFolderList()));
        connect(as, SIGNAL(jobFinished()), receiver, SLOT(slotRefreshFolderList()));
        connect(as, SIGNAL(jobCanceled()), receiver, SLOT(slotRefreshFolderList()));
        as->start();
        return 0;
    }
    auto *cmd = new EMAIL_SendRcvCmd(id);
    connect(cmd, SIGNAL(jobFinished()), receiver, SLOT(slotRefreshFolderList()));
    connect(cmd, SIGNAL(jobCanceled()), receiver, SLOT(slotRefreshFolderList()));
    connect(cmd, SIGNAL(unseenAndMessages(EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &)), receiver,
            SLOT(slotUnseenAndMessages(EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &)));
    cmd->exec();
    return 0;
}

QList<QStringList> EMAIL_MainScreen::folderRows(const QList<QString> &names, const QList<unsigned> &totals,
                                                const QList<unsigned> &unseen)
{
    const int td = digitsOf(totals), ud = digitsOf(unseen);
    QList<QStringList> rows;
    for (int i = 0; i < names.size(); ++i)
        rows << QStringList{QString(), names[i], pad(totals.value(i), td),
                            QStringLiteral("(") + pad(unseen.value(i), ud) + QStringLiteral(")")};
    return rows;
}

EMAIL_MainScreen::EMAIL_MainScreen(EMAIL_MainScreenView *view, QWidget *parent, const char *name)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_EMAIL", "Email"), EMAIL_tr("TXT_RID_CBUTTON_SEND_SLASH_REC", "Send/Rec."),
                   QStringLiteral("CST_Exit"), parent, name),
      m_view(view)
{
    auto *content = new QWidget(this);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    m_label = new QLabel(EMAIL_tr("TXT_RID_LABEL12_MAILBOX_COLON", "Mailbox:"), content);
    m_box = new QComboBox(content);
    m_box->setObjectName(QStringLiteral("accounts"));
    row->addWidget(m_label);
    row->addWidget(m_box, 1);
    v->addLayout(row);
    m_list = new UTIL_ListBox(QStringLiteral("%T5%T120%T50%T240"), content, "folders");
    m_list->setFrameShape(QFrame::NoFrame);
    v->addWidget(m_list, 1);
    setContentWidget(content);
    connect(m_box, QOverload<int>::of(&QComboBox::activated), this, &EMAIL_MainScreen::slotActivated);
    connect(m_list, &UTIL_ListBox::clicked, this, &EMAIL_MainScreen::slotItemClicked);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_MainScreen::slotSendAndReceiveButtonClicked);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_MainScreen::slotQuitButtonClicked);
    connect(menu(), &QPopupMenu::activated, this, &EMAIL_MainScreen::slotMenuChosen);
    m_busy = true;
    QTimer::singleShot(0, this, &EMAIL_MainScreen::slotTimeOut);
}

namespace {
// An AirSync account the sync process holds cannot be opened here: the user is told and false
// comes back; else this program holds it (once) and true comes back. Other accounts: true.
bool takeAirSyncAccount(u32 id)
{
    EMAIL_Account *acc = EMAIL_AccountManager::getAccountManager()->getAccountByID(id);
    if (!acc || acc->getReceiveServerType() != EMAIL_SERVER_AIRSYNC)
        return true;
    {
        // The file stays locked only for the check and the change, never while the box is up.
        EMAIL_FileLock lock(true);
        if (!lock.isAccountLocked(EMAIL_PROC_AIRSYNC, id)) {
            if (!lock.isAccountLocked(EMAIL_PROC_EMAIL, id))
                lock.lockAccount(EMAIL_PROC_EMAIL, id);
            return true;
        }
    }
    EMAIL_notice(nullptr, EMAIL_tr("TXT_RID_CONTENT_ICON_CAN_NOT_ACCESS_THE_ACCOUNT_NOW", "Can not access the account now."));
    return false;
}

// The account shown before is left to the sync process again.
void releaseAirSyncAccount(u32 id)
{
    EMAIL_Account *acc = EMAIL_AccountManager::getAccountManager()->getAccountByID(id);
    if (acc && acc->getReceiveServerType() == EMAIL_SERVER_AIRSYNC)
        EMAIL_FileLock(true).unlockAccount(EMAIL_PROC_EMAIL, id);
}
} // namespace

void EMAIL_MainScreen::slotTimeOut()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (int rc = m->createAccountList()) {
        EMAIL_StrError::showDBErrorDialog(rc, 2);
        QApplication::quit();
        return;
    }
    fillAccountComboBox();
    refreshScreen();
    m_view->clearFirstLoading();
    m_busy = false;
    if (m_account)
        takeAirSyncAccount(m_account);
}

void EMAIL_MainScreen::showEvent(QShowEvent *e)
{
    EMAIL_Screen::showEvent(e);
    // Back from a folder or the composer: the counts may have changed.
    if (!m_busy && !m_view->isFirstLoading()) {
        // Back from the account switch: the view may now name another account.
        if (m_view->currentAccount() && m_view->currentAccount() != m_account) {
            m_view->serverCounts().clear();
            fillAccountComboBox();
        }
        refreshScreen();
    }
}

void EMAIL_MainScreen::fillAccountComboBox()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> list;
    u32 def = 0;
    m->getAccountNameIdList(list, def);
    m_box->clear();
    for (const auto &a : list) {
        // A suspended account is marked, so the user sees why nothing arrives for it.
        EMAIL_Account *acc = m->getAccountByID(a.id);
        if (acc && !acc->isEnable())
            m_box->addItem(QIcon(RES_ICON_Reader::getIcon(QStringLiteral("PushEmail_Pause.gif"))), a.name);
        else
            m_box->addItem(a.name);
    }
    UINT32 id = 0;
    if (m_view->getStartAccountID(id) == 0) {
        m_account = id;
        u16 idx = 0;
        m->getAccountIndex(idx, id);
        m_index = idx;
        m_box->setCurrentIndex(idx);
    } else {
        m_account = 0;
        m_index = -1;
    }
}

void EMAIL_MainScreen::refreshScreen()
{
    EMAIL_Account *acc = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account);
    m_list->clear();
    delete menu()->findChild<QPopupMenu *>(QStringLiteral("account"), Qt::FindDirectChildrenOnly);
    menu()->clear();
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_NEW_EMAIL", "New email"), MenuNewEmail);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_NEW_MEETING_REQUEST", "New meeting request"), MenuNewMeeting);
    menu()->insertSeparator();
    if (acc && acc->getReceiveServerType() != EMAIL_SERVER_AIRSYNC)
        menu()->insertItem(EMAIL_tr("TXT_RID_MENU_ADD_FOLDER", "Add Folder"), MenuAddFolder);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_MAILBOX_SETUP", "MailBox Setup"), MenuMailboxSetup);
    if (!acc)
        return;
    auto *accountMenu = new QPopupMenu(menu(), "account");
    if (acc->isEnable())
        accountMenu->insertItem(EMAIL_tr("TXT_RID_MENU_SUSPEND", "Suspend"), MenuSuspend);
    else
        accountMenu->insertItem(EMAIL_tr("TXT_RID_MENU_RESUME", "Resume"), MenuResume);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_ACCOUNT", "Account"), accountMenu);
    connect(accountMenu, &QPopupMenu::activated, this, &EMAIL_MainScreen::changeAccountStatus);
    QList<EMAIL_STRUCT_FOLDER_NAME_ID_UNSEEN_T> folders;
    if (int rc = acc->getFolderNameIdUnseenList(folders)) {
        EMAIL_StrError::showDBErrorDialog(rc, 2);
        return;
    }
    QList<QString> names;
    QList<unsigned> totals, unseen;
    for (auto &f : folders) {
        for (const auto &c : m_view->serverCounts()) {
            if (c.folderId == f.id) {
                f.unseen = u16(c.unseenCount);
                f.total = u16(c.totalCount);
                break;
            }
        }
        names << f.name;
        totals << f.total;
        unseen << f.unseen;
    }
    const QList<QStringList> rows = folderRows(names, totals, unseen);
    for (int i = 0; i < rows.size(); ++i)
        m_list->addRow(rows[i], folders[i].id);
    if (m_list->count())
        m_list->setCurrentRow(0);
    disconnect(acc, &EMAIL_Account::signalRefresh, this, nullptr);
    connect(acc, &EMAIL_Account::signalRefresh, this, &EMAIL_MainScreen::slotRefreshFolderList);
}

void EMAIL_MainScreen::slotUnseenAndMessages(EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &c) { m_view->mergeCount(c); }

void EMAIL_MainScreen::slotRefreshFolderList()
{
    if (!m_busy)
        refreshScreen();
}

void EMAIL_MainScreen::slotRefreshComboBox()
{
    m_view->setCurrentAccount(m_account);
    fillAccountComboBox();
    refreshScreen();
}

void EMAIL_MainScreen::slotSendAndReceiveButtonClicked()
{
    if (m_busy)
        return;
    m_view->setCurrentAccount(m_account);
    if (int rc = m_view->startSendReceive(m_account, this))
        EMAIL_StrError::showDBErrorDialog(rc, 2);
}

void EMAIL_MainScreen::slotQuitButtonClicked() { QApplication::quit(); }

void EMAIL_MainScreen::openComposer(int kind)
{
    EMAIL_Account *acc = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account);
    if (!acc) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return;
    }
    EMAIL_Folder *drafts = acc->getDraftsFolder();
    if (!drafts) {
        EMAIL_StrError::showDBErrorDialog(202, 2);
        return;
    }
    EMAIL_MessageView *view = nullptr;
    if (kind == MenuNewMeeting)
        view = new EMAIL_MeetingRequestComposerView();
    else
        view = new EMAIL_ComposerView();
    view->setMessage(m_account, drafts->getFolderID(), 0, nullptr);
    MSGCTR_UI_ViewMngrFn_GoToView(view, this);
}

void EMAIL_MainScreen::slotMenuChosen(int id)
{
    if (m_busy)
        return;
    m_view->setCurrentAccount(m_account);
    if (id == MenuNewEmail || id == MenuNewMeeting)
        openComposer(id);
    else if (id == MenuAddFolder)
        EMAIL_FolderSetupView::openNew(m_account, this);
    else if (id == MenuMailboxSetup) {
        // Changing accounts under a logged-in IMAP session would pull the ground from under it:
        // the user agrees to the session's end first.
        EMAIL_Account *acc = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account);
        if (acc && acc->getReceiveServerType() == EMAIL_SERVER_IMAP &&
            EMAIL_IMAPTask::getIMAPTask()->loginState(acc) == 1) {
            if (!EMAIL_ask(this,
                           EMAIL_tr("TXT_RID_CONTENT_ICON_IF_YOU_WILL_SETUP_ACCOUNTS_CURRENT_CONNECTION_WILL_BE_BROKEN",
                                    "If you will setup accounts , current connection will be broken"),
                           "Ok"))
                return;
            EMAIL_IMAPTask::getIMAPTask()->stop();
        }
        EMAIL_MainScreenView::openSetup(m_view);
    }
}

void EMAIL_MainScreen::changeAccountStatus(int id)
{
    if (m_busy || (id != MenuSuspend && id != MenuResume))
        return;
    m_view->setCurrentAccount(m_account);
    EMAIL_Account *acc = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account);
    if (!acc) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return;
    }
    QString address;
    acc->getEmailAddress(address);
    if (id == MenuSuspend &&
        !EMAIL_ask(this, EMAIL_tr("FMT_RID_CONTENT_MLINE_THE_EMAILS_WILL_NOT_BEEN_RECEIVED_ON_PHONE_DURING_SUSPENDED_TIMEDO_YOU_WANT_TO_SUSPEND_1_NOW",
                                  "The emails will not been received on phone during suspended time. Do you want to suspend %1 now?")
                          .arg(address)))
        return;
    EMAIL_AccountInfoFileAccess file;
    const EMAIL_STRUCT_ACCOUNT_POP3_S pop = file.getAccountPop3(m_account);
    auto *cmd = new EMAIL_POPChgAccountCmd(m_account, 0);
    cmd->setAccountData(address, pop.Password, pop.ReceiveServerName, int(pop.ReceiveServerPort), id == MenuResume ? 1 : 0,
                        pop.IsReceiveUseSSL != 0);
    connect(cmd, &EMAIL_Command::jobFinished, this, &EMAIL_MainScreen::slotRefreshFolderList);
    connect(cmd, &EMAIL_Command::jobFinished, this, &EMAIL_MainScreen::slotRefreshComboBox);
    connect(cmd, &EMAIL_Command::jobCanceled, this, &EMAIL_MainScreen::slotRefreshFolderList);
    connect(cmd, &EMAIL_Command::jobCanceled, this, &EMAIL_MainScreen::slotRefreshComboBox);
    cmd->exec();
}

void EMAIL_MainScreen::slotItemClicked(UTIL_ListBoxItem *item)
{
    if (m_busy || !item)
        return;
    m_view->setCurrentAccount(m_account);
    EMAIL_FolderView *view = EMAIL_newFolderView(m_account, m_view);
    view->setFolder(m_account, item->getReservedData());
    MSGCTR_UI_ViewMngrFn_GoToView(view, this);
}

void EMAIL_MainScreen::slotActivated(int index)
{
    if (index == m_index || index < 0)
        return;
    u32 id = 0;
    if (!EMAIL_AccountManager::getAccountManager()->getAccountIDByIndex(u16(index), id)) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return;
    }
    if (g_switchOpener && g_switchOpener(m_view, m_index, index)) {
        // The switch screen decides; until then the shown account stays.
        m_box->setCurrentIndex(m_index);
        return;
    }
    if (!takeAirSyncAccount(id)) {
        m_box->setCurrentIndex(m_index);
        return;
    }
    releaseAirSyncAccount(m_account);
    m_view->serverCounts().clear();
    m_index = index;
    m_account = id;
    m_view->setCurrentAccount(id);
    refreshScreen();
}
