/*
 * Declares the access class for the account settings file, which offers the same data at three
 * levels: single keys, parts of an account, and the whole body. All levels work on one config
 * object, so a change made through one is seen through the others. Single-key and part writes need
 * a flush() afterwards, while the whole-body writers call it themselves.
 */
#pragma once
// "account.cfg": one group "MailAccount<id>" per account holding its body. Passwords are kept
// sealed with a key of this installation (never one compiled into the program).
#include "accountinfo.h"
#include "emailconfig.h"

class EMAIL_AccountInfoFileAccess {
public:
    // Selects what an accessor does with its value argument: fill it, store it, or ignore it and
    // delete the key.
    enum EMAIL_ENUM_ACCOUNT_MANI_S { MANI_GET = 0, MANI_SET = 1, MANI_REMOVE = 2 };

    EMAIL_AccountInfoFileAccess();
    virtual ~EMAIL_AccountInfoFileAccess();
    EMAIL_AccountInfoFileAccess(const EMAIL_AccountInfoFileAccess &) = delete;
    EMAIL_AccountInfoFileAccess &operator=(const EMAIL_AccountInfoFileAccess &) = delete;

    static QString filePath();
    // Call after using the setters, the mani accessors or the add methods for single parts.
    bool flush() { return m_config.flush(); }
    int getGroupCount(int &count) { return m_config.getGroupCount(count); }
    // Maps an id to its group, for example 3 to "MailAccount3". Every access by id goes through
    // this, so a change here would cut off the accounts already saved.
    static QString getGroupName(unsigned id) { return "MailAccount" + QString::number(id); }

// These macros only declare, by value type. The key strings and defaults are in the .cpp file,
// whose list must define each accessor with the same type. Both passwords are declared as text
// here because sealing does not change the signature.
#define EMAIL_MANI_TEXT(Key) bool mani##Key(unsigned id, EMAIL_ENUM_ACCOUNT_MANI_S op, QString &value);
#define EMAIL_MANI_FLAG(Key) bool mani##Key(unsigned id, EMAIL_ENUM_ACCOUNT_MANI_S op, unsigned short &value);
#define EMAIL_MANI_NUM(Key) bool mani##Key(unsigned id, EMAIL_ENUM_ACCOUNT_MANI_S op, unsigned int &value);
    EMAIL_MANI_TEXT(NetworkProfile) EMAIL_MANI_FLAG(IsEnable) EMAIL_MANI_TEXT(RingToneFile)
    EMAIL_MANI_FLAG(IsSaveMailToPhone) EMAIL_MANI_FLAG(AutoRetrieveAttach) EMAIL_MANI_FLAG(IsNeedAskSendReceipt)
    EMAIL_MANI_TEXT(StrIMSI) EMAIL_MANI_FLAG(AutoRetrieve) EMAIL_MANI_TEXT(SmtpServerName)
    EMAIL_MANI_NUM(SmtpServerPort) EMAIL_MANI_FLAG(IsSendAuth) EMAIL_MANI_FLAG(IsSameAsReceive)
    EMAIL_MANI_TEXT(SendAuthUserName) EMAIL_MANI_TEXT(SendAuthPassword) EMAIL_MANI_FLAG(IsSendUseSSL)
    EMAIL_MANI_TEXT(ReceiveServerName) EMAIL_MANI_NUM(ReceiveServerPort) EMAIL_MANI_TEXT(UserName)
    EMAIL_MANI_TEXT(Password) EMAIL_MANI_FLAG(IsReceiveUseSSL) EMAIL_MANI_NUM(MessageSize)
    EMAIL_MANI_FLAG(IsKeptOnServer) EMAIL_MANI_TEXT(ImapRootPath) EMAIL_MANI_FLAG(IsStoredToSpecialFolders)
    EMAIL_MANI_TEXT(ImapSentItemsPath) EMAIL_MANI_TEXT(ImapDraftsPath) EMAIL_MANI_FLAG(IsAllFoldersChecked)
    EMAIL_MANI_TEXT(EmailAddress) EMAIL_MANI_TEXT(NickName) EMAIL_MANI_FLAG(IsSignatureAdded)
    EMAIL_MANI_TEXT(Signature)
#undef EMAIL_MANI_TEXT
#undef EMAIL_MANI_FLAG
#undef EMAIL_MANI_NUM

    bool isEnable(unsigned id) { return flagIsOne(id, "IsEnable", 1); }
    // Writes 1 or 0, the two values the matching is...() method tells apart. Like the setters
    // below, it does not flush.
    void setEnable(unsigned id, bool on) { m_config.writeEntry(getGroupName(id), "IsEnable", on ? 1 : 0); }
    bool isSaveMailToPhone(unsigned id) { return flagIsOne(id, "IsSaveMailToPhone", 1); }
    void setSaveMailToPhone(unsigned id, bool on) { m_config.writeEntry(getGroupName(id), "IsSaveMailToPhone", on ? 1 : 0); }
    bool isNeedAskSendReceipt(unsigned id) { return flagIsOne(id, "IsNeedAskSendReceipt", 1); }
    void setNeedAskSendReceipt(unsigned id, bool on) { m_config.writeEntry(getGroupName(id), "IsNeedAskSendReceipt", on ? 1 : 0); }

    EMAIL_STRUCT_ACCOUNT_BASE_S getAccountBase(unsigned id);
    // The overloads with a server type differ from the plain ones only for AirSync, which keeps
    // fewer keys.
    EMAIL_STRUCT_ACCOUNT_BASE_S getAccountBase(unsigned id, unsigned short serverType);
    // The add methods take non-const references because the accessors beneath use one parameter
    // for reading and writing.
    bool addAccountBase(unsigned id, EMAIL_STRUCT_ACCOUNT_BASE_S &b);
    bool addAccountBase(unsigned id, EMAIL_STRUCT_ACCOUNT_BASE_S &b, unsigned short serverType);
    EMAIL_STRUCT_ACCOUNT_SMTP_S getAccountSmtp(unsigned id);
    bool addAccountSmtp(unsigned id, EMAIL_STRUCT_ACCOUNT_SMTP_S &s);
    EMAIL_STRUCT_ACCOUNT_POP3_S getAccountPop3(unsigned id);
    bool addAccountPop3(unsigned id, EMAIL_STRUCT_ACCOUNT_POP3_S &p);
    EMAIL_STRUCT_ACCOUNT_IMAP_S getAccountImap(unsigned id);
    bool addAccountImap(unsigned id, EMAIL_STRUCT_ACCOUNT_IMAP_S &p);
    EMAIL_STRUCT_ACCOUNT_EXCHANGE_S getAccountExchange(unsigned id);
    bool addAccountExchange(unsigned id, EMAIL_STRUCT_ACCOUNT_EXCHANGE_S &e);
    EMAIL_STRUCT_ACCOUNT_COMPOSING_S getAccountComposing(unsigned id);
    EMAIL_STRUCT_ACCOUNT_COMPOSING_S getAccountComposing(unsigned id, unsigned short serverType);
    bool addAccountComposing(unsigned id, EMAIL_STRUCT_ACCOUNT_COMPOSING_S &c);
    bool addAccountComposing(unsigned id, EMAIL_STRUCT_ACCOUNT_COMPOSING_S &c, unsigned short serverType);
    EMAIL_STRUCT_ACCOUNT_SIGNATURES_S getAccountSignatures(unsigned id);
    bool addAccountSignatures(unsigned id, EMAIL_STRUCT_ACCOUNT_SIGNATURES_S &s);

    // serverType decides which parts are filled; the rest keep their initial values. Signatures
    // are read for every type.
    EMAIL_STRUCT_ACCOUNTBODY_S getAccountBody(unsigned id, unsigned short serverType);
    bool addAccountBody(unsigned id, unsigned short serverType, EMAIL_STRUCT_ACCOUNTBODY_S &body);
    // Replaces the whole group, whereas addAccountBody() writes over what is there.
    bool updateAccountBody(unsigned id, unsigned short serverType, EMAIL_STRUCT_ACCOUNTBODY_S &body);
    bool removeAccountBody(unsigned id);

    // The sealed form of a password and back; a value without the sealed prefix is clear text
    // from an older file and is taken as it stands.
    static QString sealPassword(const QString &clear);
    // Returns an empty string if a sealed value cannot be opened, which looks the same as an empty
    // password.
    static QString openPassword(const QString &stored);

private:
    bool flagIsOne(unsigned id, const char *key, unsigned def);
    // Handles the receiving keys for either protocol struct; it is defined in the .cpp file and so
    // can be used only there.
    template <typename Part>
    void receiveKeys(unsigned id, EMAIL_ENUM_ACCOUNT_MANI_S op, Part &p);
    bool text(unsigned id, const char *key, EMAIL_ENUM_ACCOUNT_MANI_S op, QString &value);
    // The counterpart of text() for passwords: callers see clear text, the config only the sealed
    // form.
    bool secret(unsigned id, const char *key, EMAIL_ENUM_ACCOUNT_MANI_S op, QString &value);
    bool flag(unsigned id, const char *key, unsigned def, EMAIL_ENUM_ACCOUNT_MANI_S op, unsigned short &value);
    bool number(unsigned id, const char *key, unsigned def, EMAIL_ENUM_ACCOUNT_MANI_S op, unsigned int &value);
    EMAIL_Config m_config;
};
