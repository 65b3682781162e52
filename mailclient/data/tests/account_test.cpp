/*
 * Checks the account record in memory and then its trip through the settings file. The record
 * tests start from the initialiser's defaults and change one field at a time. The file tests write
 * or read the raw text beside the access object, so they see what is really on disk. That object
 * may hold changes until it is destroyed, which is why writers live in inner blocks that end
 * before the text is read or a second object is opened.
 */
#include "accountfile.h"
#include "storefixture.h"

#include <QFile>

#include <sys/stat.h>

namespace {

TEST(AccountRecord, InitGivesDefaults)
{
    EMAIL_STRUCT_ACCOUNTINFO_S a;
    // Filling the head with 0xAB first proves that the zeros checked below come from the
    // initialiser and not from memory that happened to be clear.
    std::memset(&a.head, 0xAB, sizeof a.head);
    ASSERT_TRUE(EMAIL_ACCOUNT_initAccountInfo(a));
    EXPECT_EQ(0u, a.head.id);
    EXPECT_EQ(0, a.head.AccountName[0]);
    EXPECT_EQ(0, a.head.ReceiveServerType);
    EXPECT_EQ(1, a.body.base.IsEnable);
    EXPECT_EQ(25u, a.body.smtp.SmtpServerPort);
    EXPECT_EQ(110u, a.body.pop3.ReceiveServerPort);
    EXPECT_EQ(143u, a.body.imap.ReceiveServerPort);
}

// The server type decides which parts count. Under type 0 a changed POP3 user name makes the
// records differ while an IMAP one does not; under type 1 it is the other way round. Types 2 and 3
// ignore the receiving settings changed here, but SMTP (type 2) and signatures (type 3) still
// count. Id, default mark and account name do not take part.
TEST(AccountRecord, EqualityLooksAtThePartsOfTheServerType)
{
    EMAIL_STRUCT_ACCOUNTINFO_S a, b;
    EMAIL_ACCOUNT_initAccountInfo(a);
    EMAIL_ACCOUNT_initAccountInfo(b);
    struct Case {
        u16 type;
        void (*change)(EMAIL_STRUCT_ACCOUNTINFO_S &);
        bool equal;
    } cases[] = {
        {0, [](EMAIL_STRUCT_ACCOUNTINFO_S &x) { x.head.id = 9; x.head.IsDefaultAccount = 1; x.head.AccountName[0] = 'x'; }, true},
        {0, [](EMAIL_STRUCT_ACCOUNTINFO_S &x) { x.body.imap.UserName = "u"; }, true},
        {0, [](EMAIL_STRUCT_ACCOUNTINFO_S &x) { x.body.pop3.UserName = "u"; }, false},
        {1, [](EMAIL_STRUCT_ACCOUNTINFO_S &x) { x.body.pop3.UserName = "u"; }, true},
        {1, [](EMAIL_STRUCT_ACCOUNTINFO_S &x) { x.body.imap.ImapDraftsPath = "D"; }, false},
        {2, [](EMAIL_STRUCT_ACCOUNTINFO_S &x) { x.body.pop3.Password = "p"; x.body.imap.Password = "q"; }, true},
        {2, [](EMAIL_STRUCT_ACCOUNTINFO_S &x) { x.body.smtp.SmtpServerPort = 587; }, false},
        {3, [](EMAIL_STRUCT_ACCOUNTINFO_S &x) { x.body.pop3.UserName = "u"; }, true},
        {3, [](EMAIL_STRUCT_ACCOUNTINFO_S &x) { x.body.signatures.Signature = "s"; }, false},
    };
    // Both records are reset in each round, so a change from an earlier case cannot leak into the
    // next. The type is set after the reset because the initialiser puts it back to 0.
    for (const Case &c : cases) {
        EMAIL_ACCOUNT_initAccountInfo(a);
        EMAIL_ACCOUNT_initAccountInfo(b);
        a.head.ReceiveServerType = b.head.ReceiveServerType = c.type;
        c.change(b);
        EXPECT_EQ(c.equal, a == b) << "type " << c.type;
    }
}

class AccountFileTest : public SandboxedTest {
protected:
    // The folders must exist before a test can write the settings file into them.
    void SetUp() override { ASSERT_EQ(0, EMAIL_DirUtility::checkPath()); }
    QByteArray fileText()
    {
        QFile f(EMAIL_AccountInfoFileAccess::filePath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    void writeFile(const QByteArray &text)
    {
        QFile f(EMAIL_AccountInfoFileAccess::filePath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }
};

TEST_F(AccountFileTest, MissingKeysReadAsDefaults)
{
    // Four situations are told apart: a key missing from its group, a value that is not a number,
    // a key with nothing after the equals sign, and (group 6) no group at all. Text such as "abc"
    // reads as 0, while the empty value and the missing group give the default port 25.
    writeFile("[MailAccount3]\nIsEnable=0\n[MailAccount4]\nIsEnable=2\nSmtpServerPort=abc\n[MailAccount5]\nSmtpServerPort=\n");
    EMAIL_AccountInfoFileAccess f;
    EXPECT_FALSE(f.isEnable(3));
    EXPECT_TRUE(f.isSaveMailToPhone(3));
    unsigned short flag = 0;
    // The raw getter hands back the stored 2 unchanged, yet isEnable treats that same 2 as not
    // enabled.
    f.maniIsEnable(4, EMAIL_AccountInfoFileAccess::MANI_GET, flag);
    EXPECT_EQ(2, flag);
    EXPECT_FALSE(f.isEnable(4));
    EXPECT_EQ(0u, f.getAccountSmtp(4).SmtpServerPort);
    EXPECT_EQ(25u, f.getAccountSmtp(5).SmtpServerPort);
    EXPECT_EQ(25u, f.getAccountSmtp(6).SmtpServerPort);
    EXPECT_EQ(110u, f.getAccountImap(6).ReceiveServerPort);
}

TEST_F(AccountFileTest, BodiesByServerType)
{
    EMAIL_STRUCT_ACCOUNTINFO_S a;
    EMAIL_ACCOUNT_initAccountInfo(a);
    a.body.pop3.IsKeptOnServer = 1;
    a.body.composing.IsSignatureAdded = 1;
    a.body.signatures.Signature = "Best,\r\nMe";
    {
        EMAIL_AccountInfoFileAccess f;
        ASSERT_TRUE(f.addAccountBody(7, EMAIL_SERVER_AIRSYNC, a.body));
    }
    // The whole text is compared, so a stray key would fail the test: the POP3 flag set above must
    // not appear for this server type. A line break inside a value is kept by starting the
    // continuation line with a blank, which the reader takes off again.
    EXPECT_EQ("[MailAccount7]\nIsSignatureAdded=1\nSignature=Best,\r\n Me\n", fileText());
    {
        EMAIL_AccountInfoFileAccess f;
        EMAIL_STRUCT_ACCOUNTBODY_S back = f.getAccountBody(7, EMAIL_SERVER_AIRSYNC);
        EXPECT_EQ(1, back.composing.IsSignatureAdded);
        EXPECT_EQ("Best,\r\nMe", back.signatures.Signature);
        ASSERT_TRUE(f.addAccountBody(8, EMAIL_SERVER_POP3, a.body));
        // Group 8 is first written as POP3, then updated as IMAP. The update has to drop the keys
        // of the old type, or IsKeptOnServer would remain in the file.
        ASSERT_TRUE(f.updateAccountBody(8, EMAIL_SERVER_IMAP, a.body));
    }
    EXPECT_FALSE(fileText().contains("IsKeptOnServer"));
    {
        EMAIL_AccountInfoFileAccess f;
        // Removing a group that does not exist counts as success.
        ASSERT_TRUE(f.removeAccountBody(99));
        int n = 0;
        f.getGroupCount(n);
        EXPECT_EQ(3, n);
    }
    struct stat st;
    ASSERT_EQ(0, stat(QFile::encodeName(EMAIL_AccountInfoFileAccess::filePath()).constData(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(AccountFileTest, PasswordsAreSealed)
{
    EMAIL_STRUCT_ACCOUNTINFO_S a;
    EMAIL_ACCOUNT_initAccountInfo(a);
    // The non-ASCII letter checks that sealing and opening keep the text encoding intact.
    a.body.pop3.Password = "s3cret-pässword";
    a.body.smtp.SendAuthPassword = "smtp-secret";
    {
        EMAIL_AccountInfoFileAccess f;
        ASSERT_TRUE(f.addAccountBody(1, EMAIL_SERVER_POP3, a.body));
    }
    QByteArray text = fileText();
    EXPECT_FALSE(text.contains("s3cret")) << text.constData();
    EXPECT_FALSE(text.contains("smtp-secret"));
    {
        EMAIL_AccountInfoFileAccess f;
        EXPECT_EQ("s3cret-pässword", f.getAccountPop3(1).Password);
        EXPECT_EQ("smtp-secret", f.getAccountSmtp(1).SendAuthPassword);
    }
    // A password an older file holds in the clear still reads.
    writeFile("[MailAccount2]\nPassword=plain\n");
    EMAIL_AccountInfoFileAccess f;
    EXPECT_EQ("plain", f.getAccountPop3(2).Password);
    // The same password sealed twice differs: nothing about it can be read from the file.
    EXPECT_NE(EMAIL_AccountInfoFileAccess::sealPassword("x"), EMAIL_AccountInfoFileAccess::sealPassword("x"));
}

TEST_F(AccountFileTest, SetterWithoutFlushReachesFileOnDestruction)
{
    {
        // Nothing is saved explicitly here; the end of the block destroys the object, and that
        // writes the change.
        EMAIL_AccountInfoFileAccess f;
        f.setEnable(4, false);
    }
    EXPECT_TRUE(fileText().contains("IsEnable=0"));
}

} // namespace
