/*
 * Reads and writes mail account settings, one config group per account id, and seals the passwords
 * among them with AES-256-GCM. Each setting has a small accessor, generated by macro, that gets,
 * sets or removes one key through a shared helper for text, secrets, flags or numbers. The get and
 * add methods for the account's parts are built from these accessors, and the whole-body methods
 * pick the parts that fit the server type. Everything goes through the one m_config, and
 * whole-body changes end in flush(). The sealing key lives in its own file next to the settings,
 * so sealed passwords can be opened only while that file is kept.
 */
#include "accountfile.h"

#include "dirutility.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks a stored value as sealed. openPassword() decides by this prefix alone, so changing it
// would make existing sealed values pass for clear text.
const char kSealPrefix[] = "sealed1:";
// Sizes in bytes for AES-256-GCM: a 256-bit key, the cipher's default 96-bit IV and the full
// 128-bit tag. Stored values are cut apart by the last two, so they are part of the file format.
enum { KEY_LEN = 32, IV_LEN = 12, TAG_LEN = 16 };

// The installation's password key: random bytes made on first use, kept owner-only beside the
// settings file. False when there is none and none could be made.
bool passwordKey(unsigned char key[KEY_LEN], bool create)
{
    // The key is looked up under the same base directory as account.cfg. Settings moved without
    // account.key keep their sealed passwords, but these then open as empty.
    QByteArray path = QFile::encodeName(EMAIL_DirUtility::baseLocation() + "/account.key");
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // A key file that opens but holds fewer than 32 bytes ends the call with false, even with
        // create set. It is not replaced, since a new key could not open what was sealed before.
        ssize_t n = ::read(fd, key, KEY_LEN);
        ::close(fd);
        return n == KEY_LEN;
    }
    // Readers pass create as false: a key made now could not open a value that is already sealed.
    if (!create)
        return false;
    // The directory may not exist yet on first use, and the key file is made before anything else
    // here would need it.
    EMAIL_DirUtility::findOrCreateDir(EMAIL_DirUtility::baseLocation());
    if (RAND_bytes(key, KEY_LEN) != 1)
        return false;
    // The key is written under a temporary name and linked into place only when complete, so
    // another process never reads half a key. A leftover from an interrupted run is removed first,
    // as O_EXCL would otherwise refuse to create the file.
    QByteArray tmp = path + ".new";
    ::unlink(tmp.constData());
    // Mode 0600 applies from the moment the file is created, so there is no time at which other
    // users could open it.
    fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The fsync comes before link(), so the final name is not given to a file whose bytes may not
    // have reached the disk.
    bool ok = ::write(fd, key, KEY_LEN) == KEY_LEN && ::fsync(fd) == 0;
    // close() stands first in the expression so that the descriptor is closed even when the write
    // failed.
    ok = (::close(fd) == 0) && ok;
    // link() refuses to replace a key another process made meanwhile; then that key is used.
    if (ok && ::link(tmp.constData(), path.constData()) != 0) {
        ::unlink(tmp.constData());
        // Reads the other process's key over the bytes generated here. With create false the call
        // cannot recurse again.
        return passwordKey(key, false);
    }
    ::unlink(tmp.constData());
    // On success key holds the new bytes, which are also in the file now; the temporary name is
    // gone, and the link keeps the data.
    return ok;
}

} // namespace

// Turns a clear password into prefix plus base64 of IV, ciphertext and tag. An empty result for a
// non-empty password means failure, and callers must check for that before storing it.
QString EMAIL_AccountInfoFileAccess::sealPassword(const QString &clear)
{
    // An empty password stays empty and makes no key file.
    if (clear.isEmpty())
        return clear;
    unsigned char key[KEY_LEN];
    unsigned char iv[IV_LEN];
    // The IV must be fresh for each call, because GCM loses its protection when an IV is used
    // twice with one key. It also means that sealing the same password twice gives different text.
    if (!passwordKey(key, true) || RAND_bytes(iv, IV_LEN) != 1)
        return QString();   // never fall back to storing the password in the clear
    QByteArray plain = clear.toUtf8();
    // GCM adds no padding, so the ciphertext is as long as the UTF-8 text. For "secret" that is 12
    // + 6 + 16 = 34 bytes, which become 48 base64 characters, or 56 with the prefix.
    QByteArray out(IV_LEN + plain.size() + TAG_LEN, '\0');
    memcpy(out.data(), iv, IV_LEN);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0, fin = 0;
    // The chain stops at the first step that fails. The tag can be fetched only after
    // EncryptFinal, and it goes right behind the ciphertext, where openPassword() looks for it.
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv) == 1
           && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()) + IV_LEN, &len,
                                reinterpret_cast<const unsigned char *>(plain.constData()), plain.size()) == 1
           && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + IV_LEN + len, &fin) == 1
           && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TAG_LEN,
                                  out.data() + IV_LEN + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // Wipes the key from the stack; a plain memset before return could be optimised away.
    OPENSSL_cleanse(key, sizeof key);
    return ok ? QString(kSealPrefix) + QString::fromLatin1(out.toBase64()) : QString();
}

// Reverses sealPassword(). A sealed value that is damaged, or was sealed with a different key,
// gives an empty string rather than wrong text.
QString EMAIL_AccountInfoFileAccess::openPassword(const QString &stored)
{
    if (!stored.startsWith(kSealPrefix))
        return stored;
    // sizeof counts the terminating zero, so 9 - 1 = 8 characters of prefix are skipped.
    QByteArray raw = QByteArray::fromBase64(stored.mid(int(sizeof kSealPrefix) - 1).toLatin1());
    unsigned char key[KEY_LEN];
    // Anything under 28 bytes cannot hold both IV and tag. The size test comes first and keeps
    // plainLen below from going negative.
    if (raw.size() < IV_LEN + TAG_LEN || !passwordKey(key, false))
        return QString();
    int plainLen = raw.size() - IV_LEN - TAG_LEN;
    QByteArray plain(plainLen, '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0, fin = 0;
    // DecryptUpdate already fills plain, but only DecryptFinal compares the tag, so the text may
    // be used only if the whole chain succeeded. The tag has to be set before that last call.
    bool ok = ctx
           && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key,
                                 reinterpret_cast<const unsigned char *>(raw.constData())) == 1
           && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(plain.data()), &len,
                                reinterpret_cast<const unsigned char *>(raw.constData()) + IV_LEN, plainLen) == 1
           && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TAG_LEN,
                                  const_cast<char *>(raw.constData()) + IV_LEN + plainLen) == 1
           && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(plain.data()) + len, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof key);
    return ok ? QString::fromUtf8(plain) : QString();
}

QString EMAIL_AccountInfoFileAccess::filePath() { return EMAIL_DirUtility::baseLocation() + "/account.cfg"; }

EMAIL_AccountInfoFileAccess::EMAIL_AccountInfoFileAccess() { m_config.setName(filePath(), false); }

EMAIL_AccountInfoFileAccess::~EMAIL_AccountInfoFileAccess() = default;

// Only a stored 1 counts as true; a missing key gives def. So a 2 in the file reads as off here,
// while flag() hands it on as 2.
bool EMAIL_AccountInfoFileAccess::flagIsOne(unsigned id, const char *key, unsigned def)
{
    return m_config.readUIntEntry(getGroupName(id), key, def) == 1;
}

// Backs the plain text accessors. value is the output for MANI_GET and the input for MANI_SET, and
// MANI_REMOVE leaves it alone. A get reports true for a missing key too, with an empty value.
bool EMAIL_AccountInfoFileAccess::text(unsigned id, const char *key, EMAIL_ENUM_ACCOUNT_MANI_S op, QString &value)
{
    switch (op) {
    case MANI_GET:
        value = m_config.readEntry(getGroupName(id), key, "");
        return true;
    case MANI_SET:
        return m_config.writeEntry(getGroupName(id), key, value);
    case MANI_REMOVE:
        return m_config.removeEntry(getGroupName(id), key);
    }
    // Reached only with an op outside the enum.
    return false;
}

// Same contract as text(), but value is in the clear on the caller's side and sealed in the file.
bool EMAIL_AccountInfoFileAccess::secret(unsigned id, const char *key, EMAIL_ENUM_ACCOUNT_MANI_S op, QString &value)
{
    if (op == MANI_GET) {
        QString stored;
        text(id, key, op, stored);
        // Clear text from an older file passes through unchanged here and is sealed the next time
        // the account is saved.
        value = openPassword(stored);
        return true;
    }
    if (op == MANI_SET) {
        QString sealed = sealPassword(value);
        // sealPassword() returns empty both for an empty password and on failure. Testing value as
        // well tells them apart, so a failed seal writes nothing instead of an empty password.
        if (!value.isEmpty() && sealed.isEmpty())
            return false;
        return m_config.writeEntry(getGroupName(id), key, sealed);
    }
    return text(id, key, op, value);
}

// Like text(), for on/off settings. The key's default takes effect on a get when the key is
// missing, so it decides how an account saved without that key behaves.
bool EMAIL_AccountInfoFileAccess::flag(unsigned id, const char *key, unsigned def, EMAIL_ENUM_ACCOUNT_MANI_S op,
                                       unsigned short &value)
{
    switch (op) {
    case MANI_GET:
        value = static_cast<unsigned short>(m_config.readUIntEntry(getGroupName(id), key, def));
        return true;
    case MANI_SET:
        return m_config.writeEntry(getGroupName(id), key, static_cast<int>(value));
    case MANI_REMOVE:
        return m_config.removeEntry(getGroupName(id), key);
    }
    return false;
}

// Like flag(), but keeps the full unsigned range, which ports and sizes need.
bool EMAIL_AccountInfoFileAccess::number(unsigned id, const char *key, unsigned def, EMAIL_ENUM_ACCOUNT_MANI_S op,
                                         unsigned int &value)
{
    switch (op) {
    case MANI_GET:
        value = m_config.readUIntEntry(getGroupName(id), key, def);
        return true;
    case MANI_SET:
        return m_config.writeEntry(getGroupName(id), key, value);
    case MANI_REMOVE:
        return m_config.removeEntry(getGroupName(id), key);
    }
    return false;
}

// Each line of the table below becomes one accessor. Key forms the method name and Name is the key
// in the file; they need not match, as StrIMSI and "strIMSI" show.
#define EMAIL_MANI_TEXT(Key, Name) \
    bool EMAIL_AccountInfoFileAccess::mani##Key(unsigned id, EMAIL_ENUM_ACCOUNT_MANI_S op, QString &v) { return text(id, Name, op, v); }
// Has the same signature as the text form, so the header declares both alike. Only the choice of
// macro here decides whether a value is sealed.
#define EMAIL_MANI_SECRET(Key, Name) \
    bool EMAIL_AccountInfoFileAccess::mani##Key(unsigned id, EMAIL_ENUM_ACCOUNT_MANI_S op, QString &v) { return secret(id, Name, op, v); }
#define EMAIL_MANI_FLAG(Key, Name, Def) \
    bool EMAIL_AccountInfoFileAccess::mani##Key(unsigned id, EMAIL_ENUM_ACCOUNT_MANI_S op, unsigned short &v) { return flag(id, Name, Def, op, v); }
#define EMAIL_MANI_NUM(Key, Name, Def) \
    bool EMAIL_AccountInfoFileAccess::mani##Key(unsigned id, EMAIL_ENUM_ACCOUNT_MANI_S op, unsigned int &v) { return number(id, Name, Def, op, v); }

// Names and defaults of the stored settings. Renaming a key string makes values saved under the
// old one unreachable. The defaults of IsEnable, IsSaveMailToPhone and IsNeedAskSendReceipt are
// repeated in the header's is...() methods and have to agree with these. The port default of 110
// applies to the receiving server whatever the protocol.
EMAIL_MANI_TEXT(NetworkProfile, "NetworkProfile")
EMAIL_MANI_FLAG(IsEnable, "IsEnable", 1)
EMAIL_MANI_TEXT(RingToneFile, "RingToneFile")
EMAIL_MANI_FLAG(IsSaveMailToPhone, "IsSaveMailToPhone", 1)
EMAIL_MANI_FLAG(AutoRetrieveAttach, "AutoRetrieveAttach", 0)
EMAIL_MANI_FLAG(IsNeedAskSendReceipt, "IsNeedAskSendReceipt", 1)
EMAIL_MANI_TEXT(StrIMSI, "strIMSI")
EMAIL_MANI_FLAG(AutoRetrieve, "AutoRetrieve", 0)
EMAIL_MANI_TEXT(SmtpServerName, "SmtpServerName")
EMAIL_MANI_NUM(SmtpServerPort, "SmtpServerPort", 25)
EMAIL_MANI_FLAG(IsSendAuth, "IsSendAuth", 1)
EMAIL_MANI_FLAG(IsSameAsReceive, "IsSameAsReceive", 1)
EMAIL_MANI_TEXT(SendAuthUserName, "SendAuthUserName")
EMAIL_MANI_SECRET(SendAuthPassword, "SendAuthPassword")
EMAIL_MANI_FLAG(IsSendUseSSL, "IsSendUseSSL", 0)
EMAIL_MANI_TEXT(ReceiveServerName, "ReceiveServerName")
EMAIL_MANI_NUM(ReceiveServerPort, "ReceiveServerPort", 110)
EMAIL_MANI_TEXT(UserName, "UserName")
EMAIL_MANI_SECRET(Password, "Password")
EMAIL_MANI_FLAG(IsReceiveUseSSL, "IsReceiveUseSSL", 0)
EMAIL_MANI_NUM(MessageSize, "MessageSize", 0)
EMAIL_MANI_FLAG(IsKeptOnServer, "IsKeptOnServer", 0)
EMAIL_MANI_TEXT(ImapRootPath, "ImapRootPath")
EMAIL_MANI_FLAG(IsStoredToSpecialFolders, "IsStoredToSpecialFolders", 0)
EMAIL_MANI_TEXT(ImapSentItemsPath, "ImapSentItemsPath")
EMAIL_MANI_TEXT(ImapDraftsPath, "ImapDraftsPath")
EMAIL_MANI_FLAG(IsAllFoldersChecked, "IsAllFoldersChecked", 0)
EMAIL_MANI_TEXT(EmailAddress, "EmailAddress")
EMAIL_MANI_TEXT(NickName, "NickName")
EMAIL_MANI_FLAG(IsSignatureAdded, "IsSignatureAdded", 0)
EMAIL_MANI_TEXT(Signature, "Signature")

#undef EMAIL_MANI_TEXT
#undef EMAIL_MANI_SECRET
#undef EMAIL_MANI_FLAG
#undef EMAIL_MANI_NUM

// The keys the POP3 and IMAP parts share: an account has one of the two in its group.
template <typename Part>
void EMAIL_AccountInfoFileAccess::receiveKeys(unsigned id, EMAIL_ENUM_ACCOUNT_MANI_S op, Part &p)
{
    // op sets the direction: MANI_GET fills p from the file, MANI_SET writes p out. Part may be
    // any struct with these field names. The template can stay in this file because both of its
    // uses are below.
    maniReceiveServerName(id, op, p.ReceiveServerName);
    maniReceiveServerPort(id, op, p.ReceiveServerPort);
    maniUserName(id, op, p.UserName);
    maniPassword(id, op, p.Password);
    maniIsReceiveUseSSL(id, op, p.IsReceiveUseSSL);
    maniMessageSize(id, op, p.MessageSize);
}

// Starts from an initialised body and overwrites the fields with what the file holds or with the
// key's default. b refers into the local d, but the return by value copies it out. The SMTP, POP3
// and IMAP readers work the same way.
EMAIL_STRUCT_ACCOUNT_BASE_S EMAIL_AccountInfoFileAccess::getAccountBase(unsigned id)
{
    EMAIL_STRUCT_ACCOUNTBODY_S d;
    EMAIL_ACCOUNT_initAccountBody(d);
    EMAIL_STRUCT_ACCOUNT_BASE_S &b = d.base;
    maniNetworkProfile(id, MANI_GET, b.NetworkProfile);
    maniIsEnable(id, MANI_GET, b.IsEnable);
    maniRingToneFile(id, MANI_GET, b.RingToneFile);
    maniIsSaveMailToPhone(id, MANI_GET, b.IsSaveMailToPhone);
    maniAutoRetrieveAttach(id, MANI_GET, b.AutoRetrieveAttach);
    maniIsNeedAskSendReceipt(id, MANI_GET, b.IsNeedAskSendReceipt);
    maniStrIMSI(id, MANI_GET, b.strIMSI);
    maniAutoRetrieve(id, MANI_GET, b.AutoRetrieve);
    return b;
}

EMAIL_STRUCT_ACCOUNT_BASE_S EMAIL_AccountInfoFileAccess::getAccountBase(unsigned id, unsigned short serverType)
{
    // AirSync accounts have no base keys in their group, so the initial values are returned
    // without reading the file.
    if (serverType == EMAIL_SERVER_AIRSYNC) {
        EMAIL_STRUCT_ACCOUNTBODY_S d;
        EMAIL_ACCOUNT_initAccountBody(d);
        return d.base;
    }
    return getAccountBase(id);
}

// Sets the keys in m_config and leaves flush() to the caller, as the other part writers do.
// addAccountBody() flushes once after the last part.
bool EMAIL_AccountInfoFileAccess::addAccountBase(unsigned id, EMAIL_STRUCT_ACCOUNT_BASE_S &b)
{
    maniNetworkProfile(id, MANI_SET, b.NetworkProfile);
    maniIsEnable(id, MANI_SET, b.IsEnable);
    maniRingToneFile(id, MANI_SET, b.RingToneFile);
    maniIsSaveMailToPhone(id, MANI_SET, b.IsSaveMailToPhone);
    maniAutoRetrieveAttach(id, MANI_SET, b.AutoRetrieveAttach);
    maniIsNeedAskSendReceipt(id, MANI_SET, b.IsNeedAskSendReceipt);
    maniStrIMSI(id, MANI_SET, b.strIMSI);
    maniAutoRetrieve(id, MANI_SET, b.AutoRetrieve);
    return true;
}

// For AirSync nothing is written and the call still counts as done.
bool EMAIL_AccountInfoFileAccess::addAccountBase(unsigned id, EMAIL_STRUCT_ACCOUNT_BASE_S &b, unsigned short serverType)
{
    return serverType == EMAIL_SERVER_AIRSYNC ? true : addAccountBase(id, b);
}

EMAIL_STRUCT_ACCOUNT_SMTP_S EMAIL_AccountInfoFileAccess::getAccountSmtp(unsigned id)
{
    EMAIL_STRUCT_ACCOUNTBODY_S d;
    EMAIL_ACCOUNT_initAccountBody(d);
    EMAIL_STRUCT_ACCOUNT_SMTP_S &s = d.smtp;
    maniSmtpServerName(id, MANI_GET, s.SmtpServerName);
    maniSmtpServerPort(id, MANI_GET, s.SmtpServerPort);
    maniIsSendAuth(id, MANI_GET, s.IsSendAuth);
    // Passed on as stored: the separate sending name and password are read whatever this flag
    // says, and choosing between them and the receiving ones is left to the caller.
    maniIsSameAsReceive(id, MANI_GET, s.IsSameAsReceive);
    maniSendAuthUserName(id, MANI_GET, s.SendAuthUserName);
    maniSendAuthPassword(id, MANI_GET, s.SendAuthPassword);
    maniIsSendUseSSL(id, MANI_GET, s.IsSendUseSSL);
    return s;
}

bool EMAIL_AccountInfoFileAccess::addAccountSmtp(unsigned id, EMAIL_STRUCT_ACCOUNT_SMTP_S &s)
{
    maniSmtpServerName(id, MANI_SET, s.SmtpServerName);
    maniSmtpServerPort(id, MANI_SET, s.SmtpServerPort);
    maniIsSendAuth(id, MANI_SET, s.IsSendAuth);
    maniIsSameAsReceive(id, MANI_SET, s.IsSameAsReceive);
    maniSendAuthUserName(id, MANI_SET, s.SendAuthUserName);
    // s holds the password in the clear; it is sealed on the way into m_config.
    maniSendAuthPassword(id, MANI_SET, s.SendAuthPassword);
    maniIsSendUseSSL(id, MANI_SET, s.IsSendUseSSL);
    return true;
}

EMAIL_STRUCT_ACCOUNT_POP3_S EMAIL_AccountInfoFileAccess::getAccountPop3(unsigned id)
{
    EMAIL_STRUCT_ACCOUNTBODY_S d;
    EMAIL_ACCOUNT_initAccountBody(d);
    EMAIL_STRUCT_ACCOUNT_POP3_S &p = d.pop3;
    // Covers the server, port, login, SSL and size keys, and opens the password; only the
    // POP3-specific key is left to read.
    receiveKeys(id, MANI_GET, p);
    maniIsKeptOnServer(id, MANI_GET, p.IsKeptOnServer);
    return p;
}

bool EMAIL_AccountInfoFileAccess::addAccountPop3(unsigned id, EMAIL_STRUCT_ACCOUNT_POP3_S &p)
{
    receiveKeys(id, MANI_SET, p);
    maniIsKeptOnServer(id, MANI_SET, p.IsKeptOnServer);
    return true;
}

EMAIL_STRUCT_ACCOUNT_IMAP_S EMAIL_AccountInfoFileAccess::getAccountImap(unsigned id)
{
    EMAIL_STRUCT_ACCOUNTBODY_S d;
    EMAIL_ACCOUNT_initAccountBody(d);
    EMAIL_STRUCT_ACCOUNT_IMAP_S &p = d.imap;
    receiveKeys(id, MANI_GET, p);
    maniImapRootPath(id, MANI_GET, p.ImapRootPath);
    maniIsStoredToSpecialFolders(id, MANI_GET, p.IsStoredToSpecialFolders);
    maniImapSentItemsPath(id, MANI_GET, p.ImapSentItemsPath);
    maniImapDraftsPath(id, MANI_GET, p.ImapDraftsPath);
    maniIsAllFoldersChecked(id, MANI_GET, p.IsAllFoldersChecked);
    return p;
}

bool EMAIL_AccountInfoFileAccess::addAccountImap(unsigned id, EMAIL_STRUCT_ACCOUNT_IMAP_S &p)
{
    // Writes to the same key names as a POP3 account, so one group can hold the receiving settings
    // of only one protocol.
    receiveKeys(id, MANI_SET, p);
    maniImapRootPath(id, MANI_SET, p.ImapRootPath);
    maniIsStoredToSpecialFolders(id, MANI_SET, p.IsStoredToSpecialFolders);
    maniImapSentItemsPath(id, MANI_SET, p.ImapSentItemsPath);
    maniImapDraftsPath(id, MANI_SET, p.ImapDraftsPath);
    maniIsAllFoldersChecked(id, MANI_SET, p.IsAllFoldersChecked);
    return true;
}

// No key is stored for this part, so the id is not needed and the result is constant.
EMAIL_STRUCT_ACCOUNT_EXCHANGE_S EMAIL_AccountInfoFileAccess::getAccountExchange(unsigned)
{
    return EMAIL_STRUCT_ACCOUNT_EXCHANGE_S{0};
}

bool EMAIL_AccountInfoFileAccess::addAccountExchange(unsigned, EMAIL_STRUCT_ACCOUNT_EXCHANGE_S &e)
{
    // Changes the caller's struct, not the file.
    e.reserved = 0;
    return true;
}

EMAIL_STRUCT_ACCOUNT_COMPOSING_S EMAIL_AccountInfoFileAccess::getAccountComposing(unsigned id)
{
    EMAIL_STRUCT_ACCOUNT_COMPOSING_S c{QString(""), QString(""), 0};
    maniEmailAddress(id, MANI_GET, c.EmailAddress);
    maniNickName(id, MANI_GET, c.NickName);
    maniIsSignatureAdded(id, MANI_GET, c.IsSignatureAdded);
    return c;
}

EMAIL_STRUCT_ACCOUNT_COMPOSING_S EMAIL_AccountInfoFileAccess::getAccountComposing(unsigned id, unsigned short serverType)
{
    if (serverType != EMAIL_SERVER_AIRSYNC)
        return getAccountComposing(id);
    // Address and nickname stay empty for AirSync; only the signature flag is kept in the file for
    // it.
    EMAIL_STRUCT_ACCOUNT_COMPOSING_S c{QString(""), QString(""), 0};
    maniIsSignatureAdded(id, MANI_GET, c.IsSignatureAdded);
    return c;
}

bool EMAIL_AccountInfoFileAccess::addAccountComposing(unsigned id, EMAIL_STRUCT_ACCOUNT_COMPOSING_S &c)
{
    maniEmailAddress(id, MANI_SET, c.EmailAddress);
    maniNickName(id, MANI_SET, c.NickName);
    maniIsSignatureAdded(id, MANI_SET, c.IsSignatureAdded);
    return true;
}

bool EMAIL_AccountInfoFileAccess::addAccountComposing(unsigned id, EMAIL_STRUCT_ACCOUNT_COMPOSING_S &c,
                                                      unsigned short serverType)
{
    if (serverType != EMAIL_SERVER_AIRSYNC)
        return addAccountComposing(id, c);
    // An address or nickname already in the group is left as it is. updateAccountBody() clears the
    // group beforehand, so after an update neither is there.
    maniIsSignatureAdded(id, MANI_SET, c.IsSignatureAdded);
    return true;
}

// The text is stored apart from the IsSignatureAdded flag, which belongs to the composing part, so
// it survives while the flag is off.
EMAIL_STRUCT_ACCOUNT_SIGNATURES_S EMAIL_AccountInfoFileAccess::getAccountSignatures(unsigned id)
{
    EMAIL_STRUCT_ACCOUNT_SIGNATURES_S s{QString("")};
    maniSignature(id, MANI_GET, s.Signature);
    return s;
}

bool EMAIL_AccountInfoFileAccess::addAccountSignatures(unsigned id, EMAIL_STRUCT_ACCOUNT_SIGNATURES_S &s)
{
    maniSignature(id, MANI_SET, s.Signature);
    return true;
}

// The group does not record the server type, so the caller must pass the one the account was saved
// with. An IMAP account read as POP3 would get its server and login in b.pop3, while b.imap kept
// its initial values.
EMAIL_STRUCT_ACCOUNTBODY_S EMAIL_AccountInfoFileAccess::getAccountBody(unsigned id, unsigned short type)
{
    EMAIL_STRUCT_ACCOUNTBODY_S b;
    EMAIL_ACCOUNT_initAccountBody(b);
    // Only the default branch assigns exchange, so for the other types the 0 comes from here.
    b.exchange.reserved = 0;
    switch (type) {
    case EMAIL_SERVER_POP3:
        b.base = getAccountBase(id);
        b.smtp = getAccountSmtp(id);
        b.pop3 = getAccountPop3(id);
        b.composing = getAccountComposing(id);
        break;
    case EMAIL_SERVER_IMAP:
        b.base = getAccountBase(id);
        b.smtp = getAccountSmtp(id);
        b.imap = getAccountImap(id);
        b.composing = getAccountComposing(id);
        break;
    case EMAIL_SERVER_AIRSYNC:
        b.composing = getAccountComposing(id, type);
        break;
    default:
        b.base = getAccountBase(id);
        b.smtp = getAccountSmtp(id);
        b.exchange = getAccountExchange(id);
        b.composing = getAccountComposing(id);
        break;
    }
    b.signatures = getAccountSignatures(id);
    return b;
}

// Writes the parts that getAccountBody() reads for the same type; the two switches have to stay in
// step. Keys already in the group but not written for this type remain, so use updateAccountBody()
// for an existing account.
bool EMAIL_AccountInfoFileAccess::addAccountBody(unsigned id, unsigned short type, EMAIL_STRUCT_ACCOUNTBODY_S &b)
{
    switch (type) {
    case EMAIL_SERVER_POP3:
        addAccountBase(id, b.base);
        addAccountSmtp(id, b.smtp);
        addAccountPop3(id, b.pop3);
        addAccountComposing(id, b.composing);
        break;
    case EMAIL_SERVER_IMAP:
        addAccountBase(id, b.base);
        addAccountSmtp(id, b.smtp);
        addAccountImap(id, b.imap);
        addAccountComposing(id, b.composing);
        break;
    case EMAIL_SERVER_AIRSYNC:
        addAccountComposing(id, b.composing, type);
        break;
    default:
        addAccountBase(id, b.base);
        addAccountSmtp(id, b.smtp);
        addAccountExchange(id, b.exchange);
        addAccountComposing(id, b.composing);
        break;
    }
    addAccountSignatures(id, b.signatures);
    return flush();
}

bool EMAIL_AccountInfoFileAccess::updateAccountBody(unsigned id, unsigned short type, EMAIL_STRUCT_ACCOUNTBODY_S &b)
{
    // Without this, an account changed from IMAP to POP3 would keep keys such as ImapRootPath. It
    // also drops everything b does not supply for its type.
    m_config.clearGroup(getGroupName(id));
    addAccountBody(id, type, b);
    return flush();
}

bool EMAIL_AccountInfoFileAccess::removeAccountBody(unsigned id)
{
    // Other accounts keep their ids, and the password key stays, since it is shared by all groups.
    m_config.clearGroup(getGroupName(id));
    return flush();
}
