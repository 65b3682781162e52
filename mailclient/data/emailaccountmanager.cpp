#include "emailaccountmanager.h"

#include "accountfile.h"
#include "dirutility.h"
#include "setupsetmanager.h"

#include <QCoreApplication>

#include <cstring>

namespace {
EMAIL_AccountManager *g_manager = nullptr;
}

EMAIL_AccountManager *EMAIL_AccountManager::getAccountManager()
{
    if (!g_manager)
        g_manager = new EMAIL_AccountManager;
    return g_manager;
}

void EMAIL_AccountManager::deleteAccountManager()
{
    delete g_manager;
    g_manager = nullptr;
}

EMAIL_AccountManager::~EMAIL_AccountManager() { qDeleteAll(m_accounts); }

EMAIL_Account *EMAIL_AccountManager::makeAccount(u16 type)
{
    switch (type) {
    case EMAIL_SERVER_POP3: return new EMAIL_POP3Account;
    case EMAIL_SERVER_IMAP: return new EMAIL_IMAPAccount;
    case EMAIL_SERVER_AIRSYNC: return new EMAIL_AirSyncAccount;
    default: return nullptr;
    }
}

void EMAIL_AccountManager::dropAccount(int index) { m_accounts.takeAt(index)->deleteLater(); }

int EMAIL_AccountManager::createAccountList()
{
    if (m_loaded)
        return 0;
    QList<EMAIL_STRUCT_ACCOUNTHEAD_S> heads;
    if (int rc = EMAIL_DB_getAccountList(heads))
        return rc;
    // An account added before the list was read (an account message from another process, a
    // set-up finished early) is already held: keep that object, in the store's order, instead of
    // holding the account twice.
    QList<EMAIL_Account *> loaded;
    for (const auto &h : heads) {
        EMAIL_Account *a = getAccountByID(h.id);
        if (a) {
            m_accounts.removeOne(a);
        } else {
            a = makeAccount(h.ReceiveServerType);
            if (!a) {
                m_accounts = loaded + m_accounts;
                return -1;
            }
            a->setHead(h);
            a->loadFolderList(false);
        }
        loaded.append(a);
    }
    m_accounts = loaded + m_accounts;
    m_loaded = true;
    return 0;
}

EMAIL_Account *EMAIL_AccountManager::getAccountByID(u32 id) const
{
    for (EMAIL_Account *a : m_accounts)
        if (a->getAccountID() == id)
            return a;
    return nullptr;
}

bool EMAIL_AccountManager::getAccountIDByIndex(u16 index, u32 &id) const
{
    if (index >= m_accounts.size())
        return false;
    id = m_accounts[index]->getAccountID();
    return true;
}

bool EMAIL_AccountManager::getAccountIndex(u16 &index, u32 id) const
{
    for (int i = 0; i < m_accounts.size(); ++i)
        if (m_accounts[i]->getAccountID() == id) {
            index = static_cast<u16>(i);
            return true;
        }
    index = static_cast<u16>(m_accounts.size());
    return false;
}

int EMAIL_AccountManager::getDefaultAccountID(u32 &id) const
{
    if (m_accounts.isEmpty())
        return -1;
    for (EMAIL_Account *a : m_accounts)
        if (a->head().IsDefaultAccount == 1) {
            id = a->getAccountID();
            return 0;
        }
    id = m_accounts.first()->getAccountID();
    return 0;
}

void EMAIL_AccountManager::getAccountNameIdList(QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> &list, u32 &defaultId) const
{
    list.clear();
    bool found = false;
    for (EMAIL_Account *a : m_accounts) {
        QString name;
        EMAIL_UnicodeUtility::toString(name, a->head().AccountName);
        list.append({a->getAccountID(), name, a->getReceiveServerType()});
        if (a->head().IsDefaultAccount) {
            defaultId = a->getAccountID();
            found = true;
        }
    }
    if (!found && !m_accounts.isEmpty())
        defaultId = m_accounts.first()->getAccountID();
}

int EMAIL_AccountManager::position(u32 id, int &pos) const
{
    u32 before = id;
    if (int rc = EMAIL_DB_locateAccountPosition(before))
        return rc;
    pos = 0;
    if (before == id)
        return 0;
    for (int i = 0; i < m_accounts.size(); ++i)
        if (m_accounts[i]->getAccountID() == before)
            pos = i + 1;
    return 0;
}

int EMAIL_AccountManager::addAccountRecord(EMAIL_STRUCT_ACCOUNTINFO_S &info)
{
    if (int rc = EMAIL_DirUtility::checkPath())
        return rc;
    return EMAIL_DB_addAccount(info);
}

int EMAIL_AccountManager::addAccount(EMAIL_STRUCT_ACCOUNTINFO_S &info)
{
    if (getAccountByID(info.head.id))
        return 0;   // told twice about one account
    int pos = 0;
    if (int rc = position(info.head.id, pos))
        return rc;
    EMAIL_Account *a = makeAccount(info.head.ReceiveServerType);
    if (!a)
        return 0;
    a->setHead(info.head);
    a->loadFolderList(false);
    m_accounts.insert(std::min(pos, int(m_accounts.size())), a);
    return 0;
}

int EMAIL_AccountManager::addAccountByID(u32 id)
{
    EMAIL_STRUCT_ACCOUNTINFO_S info;
    EMAIL_ACCOUNT_initAccountInfo(info);
    info.head.id = id;
    if (int rc = EMAIL_DB_getAccountByID(info))
        return rc;
    return addAccount(info);
}

int EMAIL_AccountManager::updateAccount(u32 id, EMAIL_STRUCT_ACCOUNTINFO_S &info)
{
    EMAIL_Account *a = getAccountByID(id);
    if (!a)
        return EMAIL_DB_NO_ACCOUNT;
    u16 oldType = a->head().ReceiveServerType;
    if (info.head.ReceiveServerType == oldType) {
        if (oldType == EMAIL_SERVER_POP3)
            return EMAIL_DB_updateAccount(info);
        if (oldType == EMAIL_SERVER_AIRSYNC)
            return 0;
        if (int rc = a->loadMessageLists())
            return rc;
        if (auto *imap = dynamic_cast<EMAIL_IMAPAccount *>(a))
            if (int rc = imap->clearSpecialFolderMessages(info))
                return rc;
    } else {
        if (int rc = a->loadMessageLists())
            return rc;
        if (int rc = a->deleteAllFoldersData())
            return rc;
    }
    QList<EMAIL_STRUCT_FOLDERIDTYPE_S> folders;
    a->getFolderIDTypeList(folders);
    return EMAIL_DB_updateAccount(a->head(), info, folders);
}

int EMAIL_AccountManager::updateAccountObject(u32 id, EMAIL_STRUCT_ACCOUNTINFO_S &info)
{
    int index = -1;
    for (int i = 0; i < m_accounts.size(); ++i)
        if (m_accounts[i]->getAccountID() == id)
            index = i;
    if (index < 0)
        return EMAIL_DB_NO_ACCOUNT;
    EMAIL_Account *a = m_accounts.takeAt(index);
    int pos = 0;
    if (a->head().ReceiveServerType == info.head.ReceiveServerType) {
        a->setHead(info.head);
        if (int rc = position(id, pos)) {
            m_accounts.insert(index, a);   // keep the object rather than lose it
            return rc;
        }
        m_accounts.insert(std::min(pos, int(m_accounts.size())), a);
        if (a->getReceiveServerType() == EMAIL_SERVER_IMAP)
            a->loadFolderList(false);
        return 0;
    }
    EMAIL_Account *fresh = makeAccount(info.head.ReceiveServerType);
    if (!fresh) {
        m_accounts.insert(index, a);
        return 0;
    }
    fresh->setHead(info.head);
    if (int rc = position(id, pos)) {
        delete fresh;
        m_accounts.insert(index, a);
        return rc;
    }
    m_accounts.insert(std::min(pos, int(m_accounts.size())), fresh);
    a->deleteLater();
    fresh->loadFolderList(false);
    return 0;
}

int EMAIL_AccountManager::deleteAccount(u32 id)
{
    EMAIL_Account *a = getAccountByID(id);
    if (!a)
        return 0;
    if (int rc = a->loadMessageLists())
        return rc;
    if (int rc = a->deleteAllFoldersData())
        return rc;
    QList<u32> ids;
    a->getFolderIDList(ids);
    return EMAIL_DB_deleteAccount(id, ids);
}

bool EMAIL_AccountManager::removeAccountFromList(u32 id)
{
    for (int i = 0; i < m_accounts.size(); ++i)
        if (m_accounts[i]->getAccountID() == id) {
            dropAccount(i);
            return true;
        }
    return false;
}

int EMAIL_AccountManager::setDefaultAccount(u32 id)
{
    EMAIL_Account *a = getAccountByID(id);
    if (!a || a->head().IsDefaultAccount == 1)
        return 0;
    for (EMAIL_Account *old : m_accounts) {
        if (old->head().IsDefaultAccount != 1)
            continue;
        if (int rc = EMAIL_DB_setDefaultAccountByID(old->getAccountID(), id))
            return rc;
        old->head().IsDefaultAccount = 0;
        a->head().IsDefaultAccount = 1;
        return 0;
    }
    int rc = EMAIL_DB_updateAccountIsDefaultByID(id, 1, true);
    if (rc == 0)
        a->head().IsDefaultAccount = 1;
    return rc;
}

EMAIL_STRUCT_ACCOUNTINFO_S EMAIL_AccountManager::getAccountInfo(u32 id) const
{
    EMAIL_STRUCT_ACCOUNTINFO_S info;
    EMAIL_ACCOUNT_initAccountInfo(info);
    if (EMAIL_Account *a = getAccountByID(id)) {
        info.body = EMAIL_AccountInfoFileAccess().getAccountBody(id, a->head().ReceiveServerType);
        info.head = a->head();
    }
    return info;
}

int EMAIL_AccountManager::getPresetAccountList(QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> &list) const
{
    list.clear();
    SETUP_SET_Manager set(64, false);
    int count = 0;
    set.getSettingInfo("Email_Account_Number", "account_number", count, 0);
    for (int n = 1; n <= count; ++n) {
        QString g = "email_account" + QString::number(n);
        QString name;
        set.getSettingInfo(g, "accountName", name, tr("TXT_RID_LABEL19_MAILBOX", "MailBox") + QString::number(n));
        int type = 0;
        set.getSettingInfo(g, "receiveServerType", type, 0);
        list.append({static_cast<u32>(n), name, static_cast<u16>(type)});
    }
    return 0;
}

int EMAIL_AccountManager::getPresetAccountInfo(EMAIL_STRUCT_ACCOUNTINFO_S &info, int presetNo) const
{
    EMAIL_ACCOUNT_initAccountInfo(info);
    SETUP_SET_Manager set(64, false);
    QString g = "email_account" + QString::number(presetNo);
    auto text = [&](const char *key, const QString &def = QString()) {
        QString v;
        set.getSettingInfo(g, key, v, def);
        return v;
    };
    auto num = [&](const char *key, int def) {
        int v = def;
        set.getSettingInfo(g, key, v, def);
        return v;
    };
    QString name = text("accountName", tr("TXT_RID_LABEL19_MAILBOX", "MailBox") + QString::number(presetNo));
    EMAIL_UnicodeUtility::toUnicode(info.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, name);
    info.body.smtp.SmtpServerName = text("smtpServerName");
    if (info.body.smtp.SmtpServerName.isEmpty())
        return -1;
    info.body.smtp.SmtpServerPort = static_cast<u32>(num("smtpServerPort", 25));
    QString domain = text("emailAddress");
    if (domain.isEmpty())
        return -1;
    info.body.composing.EmailAddress = "@" + domain;
    info.body.smtp.IsSendAuth = static_cast<u16>(num("isSendAuth", 0));
    if (info.body.smtp.IsSendAuth == 1)
        info.body.smtp.IsSameAsReceive = 1;
    QString server = text("receiveServerName");
    if (server.isEmpty())
        return -1;
    info.body.pop3.ReceiveServerName = info.body.imap.ReceiveServerName = server;
    info.head.ReceiveServerType = static_cast<u16>(num("receiveServerType", 0));
    bool pop = info.head.ReceiveServerType == 0;
    u32 port = static_cast<u32>(num("receiveServerPort", pop ? 110 : 143));
    if (pop) {
        info.body.pop3.ReceiveServerPort = port;
        info.body.pop3.IsKeptOnServer = static_cast<u16>(num("isKeptOnServer", 1));
    } else {
        info.body.imap.ReceiveServerPort = port;
        info.body.imap.IsAllFoldersChecked = static_cast<u16>(num("isAllFoldersChecked", 1));
        info.body.imap.ImapRootPath = text("imapRootPath");
        info.body.imap.IsStoredToSpecialFolders = static_cast<u16>(num("isStoredToSpecialFolders", 1));
        if (info.body.imap.IsStoredToSpecialFolders == 1) {
            info.body.imap.ImapSentItemsPath = text("imapSentItemsPath");
            info.body.imap.ImapDraftsPath = text("imapDraftsPath");
        }
    }
    info.body.pop3.MessageSize = info.body.imap.MessageSize = static_cast<u32>(num("messageSize", 65536));
    info.body.base.NetworkProfile = text("networkProfile");
    info.body.base.RingToneFile = "";
    info.body.base.IsSaveMailToPhone = 1;
    info.body.base.strIMSI = "";
    return 0;
}

int EMAIL_AccountManager::findPop3Account(u32 &id, const QString &address, const QString &serverName,
                                          const QString &userName) const
{
    for (int i = 0; i < m_accounts.size(); ++i) {
        u32 candidate = m_accounts[i]->getAccountID();
        EMAIL_STRUCT_ACCOUNTINFO_S info = getAccountInfo(candidate);
        bool match = !address.isEmpty()
            ? (info.body.composing.EmailAddress.toLower() == address.toLower() && info.head.ReceiveServerType == 0)
            : (info.body.pop3.ReceiveServerName.toLower() == serverName.toLower() && info.body.pop3.UserName == userName);
        if (match) {
            id = candidate;
            return 0;
        }
    }
    return -1;
}

int EMAIL_AccountManager::refreshAccount(u32 id)
{
    EMAIL_Account *a = getAccountByID(id);
    if (!a)
        return -1;
    if (a->hasLoadedPersonalFolder()) {
        a->setFolderListRefreshPending();
        return 0;
    }
    if (int rc = a->reloadFolderList())
        return rc;
    a->loadFolders();
    return 0;
}
