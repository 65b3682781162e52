#include "accountinfo.h"

#include <cstring>

bool EMAIL_ACCOUNT_initAccountInfo(EMAIL_STRUCT_ACCOUNTINFO_S &info)
{
    info.head.id = 0;
    std::memset(info.head.AccountName, 0, sizeof info.head.AccountName);
    info.head.ReceiveServerType = 0;
    info.head.IsDefaultAccount = 0;
    return EMAIL_ACCOUNT_initAccountBody(info.body);
}

bool EMAIL_ACCOUNT_initAccountBody(EMAIL_STRUCT_ACCOUNTBODY_S &b)
{
    b.base.NetworkProfile = "";
    b.base.IsEnable = 1;
    b.base.RingToneFile = "";
    b.base.IsSaveMailToPhone = 1;
    b.base.AutoRetrieveAttach = 0;
    b.base.IsNeedAskSendReceipt = 1;
    b.base.strIMSI = "";
    b.base.AutoRetrieve = 0;
    b.smtp.SmtpServerName = "";
    b.smtp.SmtpServerPort = 25;
    b.smtp.IsSendAuth = 1;
    b.smtp.IsSendUseSSL = 0;
    b.smtp.IsSameAsReceive = 1;
    b.smtp.SendAuthUserName = "";
    b.smtp.SendAuthPassword = "";
    b.pop3.ReceiveServerName = "";
    b.pop3.ReceiveServerPort = 110;
    b.pop3.UserName = "";
    b.pop3.Password = "";
    b.pop3.IsReceiveUseSSL = 0;
    b.pop3.MessageSize = 0;
    b.pop3.IsKeptOnServer = 0;
    b.imap.ReceiveServerName = "";
    b.imap.ReceiveServerPort = 143;
    b.imap.UserName = "";
    b.imap.Password = "";
    b.imap.IsReceiveUseSSL = 0;
    b.imap.MessageSize = 0;
    b.imap.ImapRootPath = "";
    b.imap.IsStoredToSpecialFolders = 0;
    b.imap.ImapSentItemsPath = "";
    b.imap.ImapDraftsPath = "";
    b.imap.IsAllFoldersChecked = 0;
    b.composing.EmailAddress = "";
    b.composing.NickName = "";
    b.composing.IsSignatureAdded = 0;
    b.signatures.Signature = "";
    return true;
}

bool operator==(const EMAIL_STRUCT_ACCOUNT_BASE_S &a, const EMAIL_STRUCT_ACCOUNT_BASE_S &b)
{
    return a.NetworkProfile == b.NetworkProfile && a.IsEnable == b.IsEnable && a.RingToneFile == b.RingToneFile
        && a.IsSaveMailToPhone == b.IsSaveMailToPhone && a.AutoRetrieveAttach == b.AutoRetrieveAttach
        && a.IsNeedAskSendReceipt == b.IsNeedAskSendReceipt && a.strIMSI == b.strIMSI && a.AutoRetrieve == b.AutoRetrieve;
}

bool operator==(const EMAIL_STRUCT_ACCOUNT_SMTP_S &a, const EMAIL_STRUCT_ACCOUNT_SMTP_S &b)
{
    return a.SmtpServerName == b.SmtpServerName && a.SmtpServerPort == b.SmtpServerPort && a.IsSendAuth == b.IsSendAuth
        && a.IsSendUseSSL == b.IsSendUseSSL && a.IsSameAsReceive == b.IsSameAsReceive
        && a.SendAuthUserName == b.SendAuthUserName && a.SendAuthPassword == b.SendAuthPassword;
}

bool operator==(const EMAIL_STRUCT_ACCOUNT_POP3_S &a, const EMAIL_STRUCT_ACCOUNT_POP3_S &b)
{
    return a.ReceiveServerName == b.ReceiveServerName && a.ReceiveServerPort == b.ReceiveServerPort
        && a.UserName == b.UserName && a.Password == b.Password && a.IsReceiveUseSSL == b.IsReceiveUseSSL
        && a.MessageSize == b.MessageSize && a.IsKeptOnServer == b.IsKeptOnServer;
}

bool operator==(const EMAIL_STRUCT_ACCOUNT_IMAP_S &a, const EMAIL_STRUCT_ACCOUNT_IMAP_S &b)
{
    return a.ReceiveServerName == b.ReceiveServerName && a.ReceiveServerPort == b.ReceiveServerPort
        && a.UserName == b.UserName && a.Password == b.Password && a.IsReceiveUseSSL == b.IsReceiveUseSSL
        && a.MessageSize == b.MessageSize && a.ImapRootPath == b.ImapRootPath
        && a.IsStoredToSpecialFolders == b.IsStoredToSpecialFolders && a.ImapSentItemsPath == b.ImapSentItemsPath
        && a.ImapDraftsPath == b.ImapDraftsPath && a.IsAllFoldersChecked == b.IsAllFoldersChecked;
}

bool operator==(const EMAIL_STRUCT_ACCOUNT_EXCHANGE_S &, const EMAIL_STRUCT_ACCOUNT_EXCHANGE_S &) { return true; }

bool operator==(const EMAIL_STRUCT_ACCOUNT_COMPOSING_S &a, const EMAIL_STRUCT_ACCOUNT_COMPOSING_S &b)
{
    return a.EmailAddress == b.EmailAddress && a.NickName == b.NickName && a.IsSignatureAdded == b.IsSignatureAdded;
}

bool operator==(const EMAIL_STRUCT_ACCOUNT_SIGNATURES_S &a, const EMAIL_STRUCT_ACCOUNT_SIGNATURES_S &b)
{
    return a.Signature == b.Signature;
}

bool operator==(const EMAIL_STRUCT_ACCOUNTINFO_S &a, const EMAIL_STRUCT_ACCOUNTINFO_S &b)
{
    if (a.head.ReceiveServerType != b.head.ReceiveServerType)
        return false;
    if (!(a.body.base == b.body.base) || !(a.body.smtp == b.body.smtp))
        return false;
    switch (a.head.ReceiveServerType) {
    case EMAIL_SERVER_POP3:
        if (!(a.body.pop3 == b.body.pop3))
            return false;
        break;
    case EMAIL_SERVER_IMAP:
        if (!(a.body.imap == b.body.imap))
            return false;
        break;
    default:
        break;   // the Exchange parts hold no setting
    }
    return a.body.composing == b.body.composing && a.body.signatures == b.body.signatures;
}
