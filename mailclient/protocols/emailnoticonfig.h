#pragma once
// The new-mail notification registry "vpe_email_noti" (settings directory): for each account
// with a posted new-mail notice, the notice's item number. The application posts notices; the
// commands withdraw them when no unseen message is left.
#include "zconfig.h"

class EMAIL_NotiConfig {
public:
    static EMAIL_NotiConfig *instance();
    static void release();
    // The entry number n whose group "NOTI_n" holds the account under "ACCOUNTID"; 0 when none.
    unsigned findAccountItem(unsigned accountId);
    void removeAccountItem(unsigned accountId);
    // Removes the first entry, in list order, that names this mailbox: "EMAILADDR" equal to a
    // non-empty address ignoring case, or "USER" equal to a non-empty user and "HOST" to a
    // non-empty host ignoring case. The missed-event item recorded for that entry ("ITEMNO"), or
    // -1 when none matched or the entry recorded none.
    int removeItem(const QString &user, const QString &host, const QString &address);
    // The missed-event item number recorded for the account ("ITEMNO" of its entry); -1 when none.
    int noticeItem(unsigned accountId);
    // Records a notice (used by the application when it posts one).
    void addAccountItem(unsigned accountId, int noticeItem);
    static QString filePath();
    // The new-mail notice file "vpe_emn_noti.txt" in the user's private runtime folder; empty
    // when that folder cannot be made safe.
    static QString noticeFilePath();

private:
    EMAIL_NotiConfig();
    ZConfig m_config;
};

// Withdraws the account's new-mail notice: the missed-event item, the registry entry and, when
// withFile, the notice file.
void EMAIL_withdrawNewMailNotice(unsigned accountId, bool withFile);
