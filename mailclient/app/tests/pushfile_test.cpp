// Carrier push files: e-mail notifications made by xml2wbxml, setting and removal messages built
// here from their byte tables, damaged files of every kind, MD5 against Python's hashlib, the
// notice file's private creation and the rule of which notifications start a receive.
#include "emailapplication.h"
#include "emailfilelock.h"
#include "emailpushfile.h"
#include "emailpwdrequestview.h"
#include "pushfixtures.h"
#include "sandbox.h"
#include "shellcommand.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An e-mail notification document in WBXML, made by xml2wbxml without a string table.
class PushFile : public SandboxedTest {
protected:
    // Calls that keep the default name all use the same path, so a test holds one push file at a
    // time and has to parse it before writing the next.
    QString write(const QByteArray &bytes, const QString &name = "push.wbx")
    {
        return sandbox.writeFile("/tmp/" + name, bytes);
    }
    // Both results are reset before the file is read, so a value checked after a second parse in
    // the same test cannot be left over from the first. The return value is the kind of message,
    // or EMAIL_PUSH_NONE for a refusal.
    int parse(const QByteArray &bytes)
    {
        EMAIL_ACCOUNT_initAccountInfo(record);
        removal = EMAIL_PushRemoval();
        return EMAIL_PushFile_parse(write(bytes), record, removal);
    }
    // Filled by the last parse. Tests read them directly, so checks belong before the next call.
    EMAIL_STRUCT_ACCOUNTINFO_S record;
    EMAIL_PushRemoval removal;
};

TEST_F(PushFile, NotificationFromXml2wbxmlNamesTheMailbox)
{
    const QByteArray body = emnBody(sandbox.root(), "mailat:alice@example.org");
    // Pins the encoder's layout that later tests count on: the address text starts at index 7
    // (0x61 is its first letter), and index 3 already holds a 0 byte.
    ASSERT_EQ(body.left(8).toHex(), QByteArray("030d6a0085070361"));
    ASSERT_EQ(EMAIL_PUSH_NOTIFICATION, parse(pdu(kEmn, body)));
    EXPECT_EQ(record.body.composing.EmailAddress, "alice@example.org");
    EXPECT_EQ(record.body.pop3.UserName, "alice");
    EXPECT_EQ(record.body.pop3.ReceiveServerName, "example.org");
    // Host endings the encoder writes as tokens, and hosts without one, read back whole.
    for (const char *mailbox : {"bob@mail.example.com", "eve@uni.example.edu", "dan@example.net", "kim@host.test",
                                "x@a.org.example.org"}) {
        // The address must come back exactly as written. The last one has a host ending in the
        // middle as well as at the end, so an ending may not be taken as the end of the address.
        ASSERT_EQ(EMAIL_PUSH_NOTIFICATION, parse(pdu(kEmn, emnBody(sandbox.root(), QString("mailat:") + mailbox))))
            << mailbox;
        EXPECT_EQ(record.body.composing.EmailAddress, mailbox);
    }
}

TEST_F(PushFile, DamagedOrForeignFilesAreRefused)
{
    const QByteArray good = emnBody(sandbox.root(), "mailat:alice@example.org");
    const QByteArray popScheme = emnBody(sandbox.root(), "pop://alice@example.org");
    ASSERT_FALSE(popScheme.isEmpty());
    // The search starts at index 7 because the 0 byte at index 3 would otherwise be found first.
    // The cut drops the terminator and all that follows, so the text runs into the end of the
    // file.
    QByteArray unterminated = pdu(kEmn, good.left(good.indexOf('\0', 7)));
    QByteArray extraHeader = pdu(kEmn, good);
    // Raises the third byte by one without adding anything behind it, so the header part claims
    // more than it has.
    extraHeader[2] = char(extraHeader[2] + 1);
    QByteArray wrongId = pdu(kEmn, good);
    // Three leading bytes, the content type and its 0 byte fill the indexes up to kEmn.size() + 3.
    // Index kEmn.size() + 5 is therefore the second byte after the content type.
    wrongId[kEmn.size() + 5] = char(0x8A);
    QByteArray longFile = pdu(kEmn, good);
    // The padding follows a complete, valid document, so only the size of 1024 can be the cause of
    // the refusal. FileOf1023BytesIsRead checks the other side of the limit.
    longFile += QByteArray(1024 - longFile.size(), 'x');
    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"pop scheme", pdu(kEmn, popScheme)},
        {"address without at sign", pdu(kEmn, emnBody(sandbox.root(), "mailat:alice.example.org"))},
        {"address starting with at sign", pdu(kEmn, emnBody(sandbox.root(), "mailat:@example.org"))},
        {"address without its 0 byte", unterminated},
        {"content type without its 0 byte", QByteArray("\x01\x06\x20", 3) + kEmn},
        {"one more header", extraHeader},
        {"other application id", wrongId},
        {"transaction id 2", QByteArray(1, 0x02) + pdu(kEmn, good).mid(1)},
        {"not a push PDU", QByteArray("\x01\x07", 2) + pdu(kEmn, good).mid(2)},
        {"unknown content type", pdu("application/vnd.wap.sic", good)},
        {"1024 bytes", longFile},
        {"setting of another kind", pdu(kSetting, QByteArray(40, '\x07'))},
        {"setting cut before its address", pdu(kSetting, settingBody(QByteArray("\x7f\0\0\x01", 4), 25, QByteArray("\x7f\0\0\x01", 4), 110, "a@b").left(23))},
        {"removal cut inside its check text", pdu(kRemoval, removalBody(QByteArray(16, 'd'), "check", "a@b").left(30))},
        {"removal address without its 0 byte", pdu(kRemoval, removalBody(QByteArray(16, 'd'), "check", "a@b").chopped(1))},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label tells
    // which one failed.
    for (const Case &c : cases)
        EXPECT_EQ(EMAIL_PUSH_NONE, parse(c.bytes)) << c.what;

    // Every cut of every kind of message ends in a refusal or the whole message's meaning.
    const QByteArray messages[] = {pdu(kEmn, good),
                                   pdu(kSetting, settingBody(QByteArray("\x7f\0\0\x01", 4), 25, QByteArray("\x7f\0\0\x01", 4), 110, "a@b")),
                                   pdu(kRemoval, removalBody(QByteArray(16, 'd'), "check", "a@b"))};
    // Runs parallel to messages: entry k is the kind that message k must give once enough of it is
    // there.
    const int kinds[] = {EMAIL_PUSH_NOTIFICATION, EMAIL_PUSH_SETTING, EMAIL_PUSH_REMOVAL};
    for (int k = 0; k < 3; ++k) {
        const QByteArray &m = messages[k];
        // The notification's address ends before the rest of its document, which is not read.
        const int addressEnd = k == 0 ? m.size() - good.size() + good.indexOf('\0', 7) : m.size() - 1;
        // A cut of n bytes holds indexes 0 to n - 1, so the 0 byte at addressEnd is included only
        // when n > addressEnd. For the setting and the removal addressEnd is m.size() - 1, which n
        // never exceeds, so each of their cuts must be refused.
        for (int n = 0; n < m.size(); ++n)
            EXPECT_EQ(n > addressEnd ? kinds[k] : int(EMAIL_PUSH_NONE), parse(m.left(n)))
                << n << " bytes of " << m.toHex().constData();
    }
}

TEST_F(PushFile, FileOf1023BytesIsRead)
{
    QByteArray bytes = pdu(kEmn, emnBody(sandbox.root(), "mailat:alice@example.org"));
    // The filler lies behind the document, where the parser no longer reads, so it changes the
    // size and nothing else.
    bytes += QByteArray(1023 - bytes.size(), 'x');
    EXPECT_EQ(EMAIL_PUSH_NOTIFICATION, parse(bytes));
}

TEST_F(PushFile, SettingGivesServersAndIsKeptPrivately)
{
    // The sending server comes first in the body and the receiving one second. Address bytes
    // become decimal parts in order, 0xc0 giving 192, and port 0x006E reads back as 110.
    const QByteArray file = pdu(kSetting, settingBody(QByteArray("\x0a\x00\x00\x07", 4), 465, QByteArray("\xc0\xa8\x01\x02", 4), 0x006E,
                                                      "carol@example.org"));
    ASSERT_EQ(EMAIL_PUSH_SETTING, parse(file));
    EXPECT_EQ(record.body.pop3.ReceiveServerName, "192.168.1.2");
    EXPECT_EQ(record.body.pop3.ReceiveServerPort, 110u);
    EXPECT_EQ(record.body.smtp.SmtpServerName, "10.0.0.7");
    EXPECT_EQ(record.body.smtp.SmtpServerPort, 465u);
    EXPECT_EQ(record.body.composing.EmailAddress, "carol@example.org");
    // No size is passed to settingBody, so this value comes from the program: 512 * 1024, which is
    // none of the limits listed in MessageSizeLimits.
    EXPECT_EQ(record.body.pop3.MessageSize, 524288u);

    // Parsing a setting has a side effect: the whole file is stored byte for byte under this path,
    // readable by its owner alone and in a directory closed to others.
    const QString kept = EMAIL_PushFile_keptCopyPath();
    QFile copy(kept);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), file);
    struct stat st;
    ASSERT_EQ(0, ::stat(QFile::encodeName(kept).constData(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(0, ::stat(QFile::encodeName(QFileInfo(kept).absolutePath()).constData(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The kept copy is read in place, without copying it onto itself.
    EMAIL_ACCOUNT_initAccountInfo(record);
    // Calls the parser directly because the parse helper would first write the bytes to another
    // file, and source and kept copy would then differ.
    ASSERT_EQ(EMAIL_PUSH_SETTING, EMAIL_PushFile_parse(kept, record, removal));
    EXPECT_EQ(record.body.composing.EmailAddress, "carol@example.org");
    QFile again(kept);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), file);
}

TEST_F(PushFile, RemovalCarriesDigestCheckTextAndAddress)
{
    // Sixteen different bytes reveal a shift or swap, and the leading 0 byte shows that the digest
    // is handled as raw bytes and not as a string.
    const QByteArray digest = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    ASSERT_EQ(EMAIL_PUSH_REMOVAL, parse(pdu(kRemoval, removalBody(digest, "nonce-1", "dave@example.org"))));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(removal.digest), 16), digest);
    EXPECT_EQ(removal.checkText, "nonce-1");
    EXPECT_EQ(record.body.composing.EmailAddress, "dave@example.org");

    // A check text of all 20 bytes ends there.
    ASSERT_EQ(EMAIL_PUSH_REMOVAL, parse(pdu(kRemoval, removalBody(digest, "ABCDEFGHIJKLMNOPQRST", "d@e"))));
    EXPECT_EQ(removal.checkText, "ABCDEFGHIJKLMNOPQRST");

    // A length one too small is refused, though the digest was taken.
    EXPECT_EQ(EMAIL_PUSH_NONE, parse(pdu(kRemoval, removalBody(digest, "nonce-2", "dave@example.org", -1))));
    // The parse helper cleared removal beforehand, so these bytes come from the refused message.
    // Callers must go by the return value and not by whether removal is filled.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(removal.digest), 16), digest);
}

TEST(PushDigest, Md5AgreesWithHashlib)
{
    // The lengths surround MD5's 64-byte block: 55 bytes plus one padding byte and the 8-byte
    // length just fill it, while 56 need a second block. The accented text gives another digest if
    // it is hashed as UTF-8 instead of Latin-1.
    QStringList texts = {"", "abc", "message digest", QString(55, 'a'), QString(56, 'b'), QString(63, 'c'),
                         QString(64, 'd'), QString(65, 'e'), QString(1000, 'f'), QString::fromUtf8("Grüße ÿ")};
    QByteArray input;
    // One line of hex for each text keeps the empty one as an empty line, so the digests come back
    // in the same order.
    for (const QString &t : texts)
        input += t.toLatin1().toHex() + "\n";
    const QList<QByteArray> expected =
        programOutput("python3", {"-c", "import hashlib,sys\nfor l in sys.stdin: print(hashlib.md5(bytes.fromhex(l.strip())).hexdigest())"},
                      60000, input)
            .split('\n');
    // Protects the indexing below. The output ends in a line break, so split yields one empty
    // entry more than there are texts.
    ASSERT_GE(expected.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        uint8_t out[16];
        EMAIL_md5OfLatin1(texts[i], out);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out), 16).toHex(), expected[i]) << texts[i].size();
    }
    // Fed in pieces, the digest is the same.
    EMAIL_MD5_CTX ctx;
    EMAIL_md5Init(&ctx);
    const QByteArray whole(1000, 'f');
    // Pieces of 7 do not divide 64, so some straddle a block border. The last one has 6 bytes, as
    // 1000 = 142 * 7 + 6.
    for (int i = 0; i < whole.size(); i += 7)
        EMAIL_md5Update(&ctx, reinterpret_cast<const uint8_t *>(whole.constData()) + i, size_t(qMin(7, whole.size() - i)));
    uint8_t pieces[16], once[16];
    EMAIL_md5Final(pieces, &ctx);
    EMAIL_md5OfLatin1(QString(1000, 'f'), once);
    EXPECT_TRUE(EMAIL_equalConstantTime(pieces, once, 16));
    // Nothing is compared here; the call just has to return when there is no place for the digest.
    EMAIL_md5OfLatin1("x", nullptr);
}

TEST(PushDigest, RemovalDigestIsTheCarriersRule)
{
    // The digest covers address, password, receiving port, sending port and check text in this
    // order, joined without separators and with the ports in decimal.
    EMAIL_STRUCT_ACCOUNTINFO_S a;
    EMAIL_ACCOUNT_initAccountInfo(a);
    a.body.composing.EmailAddress = "dave@example.org";
    a.body.pop3.Password = "s3cret";
    a.body.pop3.ReceiveServerPort = 995;
    a.body.smtp.SmtpServerPort = 465;
    uint8_t d[16];
    EMAIL_PushFile_removalDigest(a, "nonce-1", d);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(d), 16).toHex(),
              programOutput("python3", {"-c", "import hashlib;print(hashlib.md5(b'dave@example.orgs3cret995465nonce-1').hexdigest())"},
                            60000)
                  .trimmed());
    uint8_t other[16];
    std::memcpy(other, d, 16);
    // Only the lowest bit of the last byte differs, which a comparison that ended early would
    // miss.
    other[15] ^= 1;
    EXPECT_FALSE(EMAIL_equalConstantTime(d, other, 16));
    EXPECT_EQ(EMAIL_readBE32(nullptr), 0u);
    EXPECT_EQ(EMAIL_readBE16(nullptr), 0u);
    const uint8_t be[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(EMAIL_readBE32(be), 0x12345678u);
    EXPECT_EQ(EMAIL_readBE16(be), 0x1234u);
}

TEST(PushRemovalReplay, CarriedOutCheckTextsAreRemembered)
{
    TestSandbox sandbox;
    // The comma matters: if the stored texts were split at commas, "nonce" and "1" would wrongly
    // count as used and the whole text would not be found.
    EXPECT_FALSE(EMAIL_PushFile_isCheckTextUsed("nonce,1"));
    EMAIL_PushFile_rememberCheckText("nonce,1");
    EXPECT_TRUE(EMAIL_PushFile_isCheckTextUsed("nonce,1"));
    EXPECT_FALSE(EMAIL_PushFile_isCheckTextUsed("nonce"));
    EXPECT_FALSE(EMAIL_PushFile_isCheckTextUsed("1"));
}

TEST(PushNotification, DecisionTable)
{
    // Each of the first four rows differs from the last, which receives, in a single flag, so
    // every answer is tied to one cause.
    struct Case {
        bool found, enabled, autoRetrieve, queued;
        EMAIL_NotiDecision expected;
    } cases[] = {
        {false, true, true, false, EMAIL_NOTI_NO_ACCOUNT},
        // A notice never switches on an account the user switched off.
        {true, false, true, false, EMAIL_NOTI_DISABLED},
        {true, true, false, false, EMAIL_NOTI_NO_AUTO},
        {true, true, true, true, EMAIL_NOTI_QUEUED},
        {true, true, true, false, EMAIL_NOTI_RECEIVE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, EMAIL_decideNotification(c.found, c.enabled, c.autoRetrieve, c.queued));
}

TEST(PushDefaults, MessageSizeLimits)
{
    // Settings 0 to 4 have their own limits, from 10 * 1024 up to 1024 * 1024 bytes. Anything
    // outside, negative numbers included, gets the limit of setting 2.
    const std::pair<int, u32> cases[] = {{0, 10240}, {1, 51200}, {2, 102400}, {3, 512000}, {4, 1048576},
                                         {5, 102400}, {9, 102400}, {-1, 102400}};
    for (const auto &c : cases)
        EXPECT_EQ(c.second, EMAIL_pushMessageSizeLimit(c.first)) << c.first;
}

TEST(NewMailNoticeFile, PrivateAndNeverFollowsALink)
{
    TestSandbox sandbox;
    const QString path = EMAIL_newMailNoticePath();
    ASSERT_FALSE(path.isEmpty());
    const QString elsewhere = sandbox.writeFile("/victim.txt", "keep me");
    // Puts a link where the notice belongs. This needs the notice's directory to exist before any
    // notice has been written.
    ASSERT_EQ(0, ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()));
    ASSERT_TRUE(EMAIL_writeNewMailNotice("3,7,alice@example.org"));
    QFile victim(elsewhere);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "keep me");
    struct stat st;
    // lstat looks at the path itself; stat would follow a link left in place and report its target
    // as a regular file.
    ASSERT_EQ(0, ::lstat(QFile::encodeName(path).constData(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile notice(path);
    ASSERT_TRUE(notice.open(QIODevice::ReadOnly));
    // The push test with the real program splits this text at the commas into three fields and
    // sends the second back when the notice is opened.
    EXPECT_EQ(notice.readAll(), "3,7,alice@example.org");
    ASSERT_EQ(0, ::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
