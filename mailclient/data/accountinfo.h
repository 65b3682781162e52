#pragma once
// The record that carries every setting of a mail account: a head (the account's row) and a
// body of seven parts (what the account settings file keeps).
#include <QString>

#include <cstdint>

typedef uint16_t u16;
typedef uint32_t u32;

enum { EMAIL_SERVER_POP3 = 0, EMAIL_SERVER_IMAP = 1, EMAIL_SERVER_AIRSYNC = 2 };
enum { EMAIL_ACCOUNT_NAME_LEN = 13 };

struct EMAIL_STRUCT_ACCOUNTHEAD_S {
    u32 id;                                   // row id of "vpeacc"; 0 until stored
    u16 AccountName[EMAIL_ACCOUNT_NAME_LEN];  // UCS-2, zero-terminated
    u16 ReceiveServerType;
    u16 IsDefaultAccount;
};

struct EMAIL_STRUCT_ACCOUNT_BASE_S {
    QString NetworkProfile;
    u16 IsEnable;
    QString RingToneFile;
    u16 IsSaveMailToPhone;
    u16 AutoRetrieveAttach;
    u16 IsNeedAskSendReceipt;
    QString strIMSI;
    u16 AutoRetrieve;
};

struct EMAIL_STRUCT_ACCOUNT_SMTP_S {
    QString SmtpServerName;
    u32 SmtpServerPort;
    u16 IsSendAuth;
    u16 IsSendUseSSL;
    u16 IsSameAsReceive;
    QString SendAuthUserName;
    QString SendAuthPassword;
};

struct EMAIL_STRUCT_ACCOUNT_POP3_S {
    QString ReceiveServerName;
    u32 ReceiveServerPort;
    QString UserName;
    QString Password;
    u16 IsReceiveUseSSL;
    u32 MessageSize;
    u16 IsKeptOnServer;
};

struct EMAIL_STRUCT_ACCOUNT_IMAP_S {
    QString ReceiveServerName;
    u32 ReceiveServerPort;
    QString UserName;
    QString Password;
    u16 IsReceiveUseSSL;
    u32 MessageSize;
    QString ImapRootPath;
    u16 IsStoredToSpecialFolders;
    QString ImapSentItemsPath;
    QString ImapDraftsPath;
    u16 IsAllFoldersChecked;
};

struct EMAIL_STRUCT_ACCOUNT_EXCHANGE_S {
    u32 reserved;
};

struct EMAIL_STRUCT_ACCOUNT_COMPOSING_S {
    QString EmailAddress;
    QString NickName;
    u16 IsSignatureAdded;
};

struct EMAIL_STRUCT_ACCOUNT_SIGNATURES_S {
    QString Signature;
};

struct EMAIL_STRUCT_ACCOUNTBODY_S {
    EMAIL_STRUCT_ACCOUNT_BASE_S base;
    EMAIL_STRUCT_ACCOUNT_SMTP_S smtp;
    EMAIL_STRUCT_ACCOUNT_POP3_S pop3;
    EMAIL_STRUCT_ACCOUNT_IMAP_S imap;
    EMAIL_STRUCT_ACCOUNT_EXCHANGE_S exchange;
    EMAIL_STRUCT_ACCOUNT_COMPOSING_S composing;
    EMAIL_STRUCT_ACCOUNT_SIGNATURES_S signatures;
};

struct EMAIL_STRUCT_ACCOUNTINFO_S {
    EMAIL_STRUCT_ACCOUNTHEAD_S head;
    EMAIL_STRUCT_ACCOUNTBODY_S body;
};

bool EMAIL_ACCOUNT_initAccountInfo(EMAIL_STRUCT_ACCOUNTINFO_S &info);
bool EMAIL_ACCOUNT_initAccountBody(EMAIL_STRUCT_ACCOUNTBODY_S &body);

bool operator==(const EMAIL_STRUCT_ACCOUNT_BASE_S &a, const EMAIL_STRUCT_ACCOUNT_BASE_S &b);
bool operator==(const EMAIL_STRUCT_ACCOUNT_SMTP_S &a, const EMAIL_STRUCT_ACCOUNT_SMTP_S &b);
bool operator==(const EMAIL_STRUCT_ACCOUNT_POP3_S &a, const EMAIL_STRUCT_ACCOUNT_POP3_S &b);
bool operator==(const EMAIL_STRUCT_ACCOUNT_IMAP_S &a, const EMAIL_STRUCT_ACCOUNT_IMAP_S &b);
bool operator==(const EMAIL_STRUCT_ACCOUNT_EXCHANGE_S &a, const EMAIL_STRUCT_ACCOUNT_EXCHANGE_S &b);
bool operator==(const EMAIL_STRUCT_ACCOUNT_COMPOSING_S &a, const EMAIL_STRUCT_ACCOUNT_COMPOSING_S &b);
bool operator==(const EMAIL_STRUCT_ACCOUNT_SIGNATURES_S &a, const EMAIL_STRUCT_ACCOUNT_SIGNATURES_S &b);
bool operator==(const EMAIL_STRUCT_ACCOUNTINFO_S &a, const EMAIL_STRUCT_ACCOUNTINFO_S &b);
