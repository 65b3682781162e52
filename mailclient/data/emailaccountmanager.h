#pragma once
// The process-wide owner of the mail accounts: one object per account row, kept in account-name
// order. Accounts that leave the list are freed at the next event-loop turn (see EMAIL_Account).
#include "emailaccount.h"

#include <QList>
#include <QObject>

struct EMAIL_STRUCT_ACCOUNT_NAME_ID_T {
    u32 id;
    QString name;
    u16 type;
};

class EMAIL_AccountManager : public QObject {
    Q_OBJECT
public:
    enum { MAX_ACCOUNTS = 5 };
    static EMAIL_AccountManager *getAccountManager();
    static void deleteAccountManager();

    int createAccountList();
    u16 getCountOfAccounts() const { return static_cast<u16>(m_accounts.size()); }
    bool isAccountCountBelowLimit() const { return static_cast<unsigned>(m_accounts.size()) < MAX_ACCOUNTS; }
    EMAIL_Account *getAccountByID(u32 id) const;
    bool isAccountExist(u32 id) const { return getAccountByID(id) != nullptr; }
    bool getAccountIDByIndex(u16 index, u32 &id) const;
    bool getAccountIndex(u16 &index, u32 id) const;
    int getDefaultAccountID(u32 &id) const;
    void getAccountNameIdList(QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> &list, u32 &defaultId) const;

    int addAccountRecord(EMAIL_STRUCT_ACCOUNTINFO_S &info);
    int addAccount(EMAIL_STRUCT_ACCOUNTINFO_S &info);
    int addAccountByID(u32 id);
    int updateAccount(u32 id, EMAIL_STRUCT_ACCOUNTINFO_S &info);
    int updateAccountObject(u32 id, EMAIL_STRUCT_ACCOUNTINFO_S &info);
    int deleteAccount(u32 id);
    bool removeAccountFromList(u32 id);
    int setDefaultAccount(u32 id);
    void emitRefresh() { emit signalRefresh(); }

    EMAIL_STRUCT_ACCOUNTINFO_S getAccountInfo(u32 id) const;
    bool isAutoRetrieve(u32 id) const { return getAccountInfo(id).body.base.AutoRetrieve != 0; }
    bool isAutoRetrieveAttach(u32 id) const { return getAccountInfo(id).body.base.AutoRetrieveAttach != 0; }
    int getPresetAccountList(QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> &list) const;
    int getPresetAccountInfo(EMAIL_STRUCT_ACCOUNTINFO_S &info, int presetNo) const;
    int findPop3Account(u32 &id, const QString &address, const QString &serverName, const QString &userName) const;
    int refreshAccount(u32 id);

signals:
    void signalRefresh();

private:
    EMAIL_AccountManager() = default;
    ~EMAIL_AccountManager() override;
    static EMAIL_Account *makeAccount(u16 type);
    int position(u32 id, int &pos) const;
    void dropAccount(int index);
    bool m_loaded = false;
    QList<EMAIL_Account *> m_accounts;   // owned
};
