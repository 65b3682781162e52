// Push by SMS: senders taken from SMS made by a 3GPP TS 23.040 SMS-DELIVER generator, the
// whitelist, and the push box from SMS to WDP to WSP with concatenated datagrams.
#include "am_global.h"
#include "pushbox.h"
#include "pushwhitelist.h"
#include "swphandler.h"
#include "smsdeliver.h"
#include "wbxmltool.h"
#include "wmlpushapp.h"

#include <QDir>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

void senders(const SmsDeliver &sms, SmsAddress &smsc, SmsAddress &orig)
{
    int s = 0;
    const QByteArray bytes = sms.bytes(s);
    QByteArray meta, tpdu;
    ASSERT_TRUE(Swp_buildMeta(bytes, s, meta, tpdu));
    EXPECT_EQ(uint8_t(tpdu[0]) & 0x03, 0);  // an SMS-DELIVER
    Swp_metaAddresses(meta, smsc, orig);
}

TEST(PushWhitelist, SendersComeOutOfTheSms)
{
    SmsAddress smsc, orig;
    SmsDeliver sms;
    sms.concatRef = 7;
    sms.concatTotal = 2;
    sms.concatSeq = 1;
    senders(sms, smsc, orig);
    EXPECT_EQ(smsc.text, QByteArray("+491710760000"));
    EXPECT_EQ(orig.text, QByteArray("+4915112345"));
    EXPECT_EQ(orig.type, 0x91);

    // No service-centre part: S is 255 and the originator is still found.
    sms.smsc.clear();
    int s = 0;
    QByteArray meta, tpdu;
    const QByteArray bytes = sms.bytes(s);
    ASSERT_TRUE(Swp_buildMeta(bytes, s, meta, tpdu));
    EXPECT_EQ(uint8_t(meta[0]), 255);
    Swp_metaAddresses(meta, smsc, orig);
    EXPECT_FALSE(smsc.present);
    EXPECT_EQ(orig.text, QByteArray("+4915112345"));

    // An originator claiming 23 digits has none; an alphanumeric one cannot be read.
    sms.claimedDigits = 23;
    senders(sms, smsc, orig);
    EXPECT_FALSE(orig.present);
    sms.claimedDigits = -1;
    sms.originatorType = 0xD0;
    senders(sms, smsc, orig);
    EXPECT_FALSE(orig.present);

    // A service-centre part whose length octet disagrees is refused.
    QByteArray bad = SmsDeliver().bytes(s);
    bad[0] = char(bad[0] + 1);
    EXPECT_FALSE(Swp_buildMeta(bad, s, meta, tpdu));
    EXPECT_FALSE(Swp_buildMeta(bad.left(3), s, meta, tpdu));
}

TEST(PushWhitelist, MatchAddress)
{
    struct Case {
        const char *address, *pattern;
        bool match;
    } cases[] = {
        {"123", "12*", true}, {"123", "1\\*3", false}, {"1*3", "1\\*3", true}, {"123", "12", false},
        {"", "*", true},      {"123", "123\\", false}, {"123", "*2*", true},   {"123", "*4*", false},
        {"12", "12**", true}, {"123", "1*3", true},    {"1233", "1*3", true},  {"1232", "1*3", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchAddress(c.address, c.pattern), c.match) << c.address << " ~ " << c.pattern;

    // A pattern full of stars against a long address that nearly matches takes no time at all.
    const QByteArray address(4000, '1');
    QByteArray pattern;
    for (int i = 0; i < 200; ++i)
        pattern += "*1";
    pattern += "2";
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(MatchAddress(address, pattern));
    EXPECT_LT(t.elapsed(), 5000);
}

SmsAddress addr(const char *text)
{
    SmsAddress a;
    a.present = true;
    a.type = 0x91;
    a.text = text;
    return a;
}

TEST(PushWhitelist, EntriesAndContentTypes)
{
    PushWhitelist w;
    w.ChangeActiveWhitelist(PushWhitelist::FromText(ByteString("+12*,+34*")));
    const ByteString si("application/vnd.wap.sic"), other("application/vnd.wap.mms-message");
    EXPECT_TRUE(w.VerifyWhitelists(addr("+129"), addr("+345"), si));
    EXPECT_FALSE(w.VerifyWhitelists(addr("+129"), addr("+356"), si));
    EXPECT_TRUE(w.VerifyWhitelists(addr("+129"), addr("345"), si));
    // The list holds for every content type handed on, not only the phone's own documents.
    EXPECT_FALSE(w.VerifyWhitelists(addr("+129"), addr("+356"), other));
    // An unreadable sender is refused under a real list, and passes only under "*".
    EXPECT_FALSE(w.VerifyWhitelists(addr("+129"), SmsAddress(), si));
    w.ChangeActiveWhitelist(PushWhitelist::FromText(ByteString("*")));
    EXPECT_TRUE(w.VerifyWhitelists(SmsAddress(), SmsAddress(), si));

    // Stored text with two spaces: an empty entry in the middle; entries tried in order.
    w.ChangeActiveWhitelist(PushWhitelist::FromText(ByteString("a  +99*")));
    ASSERT_EQ(w.Entries().Count(), 3);
    EXPECT_TRUE(w.Entries().At(1).IsEmpty());
    EXPECT_TRUE(w.VerifyWhitelists(addr("+991"), addr("+1"), si));
    EXPECT_FALSE(w.VerifyWhitelists(addr("+981"), addr("+1"), si));
    EXPECT_EQ(w.Text().Data(), QByteArray("a  +99*"));

    // A list that is all stars still checks that the sender could be read.
    w.ChangeActiveWhitelist(PushWhitelist::FromText(ByteString("* * *")));
    EXPECT_TRUE(w.VerifyWhitelists(addr("+1"), addr("+2"), si));
    EXPECT_FALSE(w.VerifyWhitelists(SmsAddress(), addr("+2"), si));
    w.ChangeActiveWhitelist(ByteStringList());
    EXPECT_FALSE(w.VerifyWhitelists(addr("+1"), addr("+2"), si));
}

class SmsPushTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        dir = sandbox.path("/pushbox");
        ASSERT_TRUE(QDir().mkpath(dir));
        ::chmod(QFile::encodeName(dir).constData(), 0700);
        handler.RegisterPushApp(ByteString("application/vnd.wap.sic"), ByteString("*"), &wml);
        swp.Whitelist().ChangeActiveWhitelist(PushWhitelist::FromText(ByteString("*")));
    }
    QStringList files() const { return QDir(dir).entryList(QDir::Files | QDir::System, QDir::Name); }
    // The datagram cut into parts of at most `size` bytes, each sent as its own SMS.
    void send(const QByteArray &pdu, int size, int reference, int only = -1)
    {
        const QList<SmsDeliver> parts = smsParts(pdu, size, reference);
        for (int i = 0; i < parts.size(); ++i) {
            if (only >= 0 && i != only)
                continue;
            int s = 0;
            const QByteArray bytes = parts[i].bytes(s);
            ASSERT_TRUE(swp.handleSWP(bytes, s));
        }
    }

    QString dir;
    PushHandler handler;
    WmlPushApplication wml;
    SwpHandler swp{ByteString(QFile::encodeName(sandbox.path("/pushbox/")))};
};

TEST_F(SmsPushTest, ChecksumNamesTheFiles)
{
    // Leading zero octets leave this CRC unchanged, so the datagram 00 'abc' sums like "abc".
    WdpPushMessage wdp{ByteBuffer(QByteArray("\x00" "abc", 4))};
    ASSERT_TRUE(wdp.IsValid());
    EXPECT_EQ(wdp.ChecksumName().Data(), QByteArray("45e95e7b"));
    EXPECT_EQ(wdp.DataLength(), 4);
    EXPECT_EQ(wdp.BodyLength(), 3);
    const PushMessage &base = wdp;
    EXPECT_EQ(base.Size(), 4);
    EXPECT_EQ(base.BodySize(), 3);
    const struct {
        const char *dir, *name;
    } names[] = {{"", "0_0_0_45e95e7b.wdp"}, {"/x/pushbox", "/x/pushbox/0_0_0_45e95e7b.wdp"},
                 {"/x/pushbox/", "/x/pushbox/0_0_0_45e95e7b.wdp"}};
    for (const auto &n : names)
        EXPECT_EQ(wdp.FileName(ByteString(n.dir)).Data(), QByteArray(n.name)) << n.dir;

    WdpPushMessage bad{ByteBuffer(QByteArray("\x09" "abc", 4))};
    EXPECT_EQ(bad.ChecksumName().Data(), QByteArray("_invalid"));
    EXPECT_EQ(bad.FileName(ByteString("/x")).Data(), QByteArray("/x/invalid.wdp"));

    // The SMS base name: originator type, its semi-octets as written (filler 'f'), checksum.
    SmsDeliver d;
    d.originator = "12345";
    d.originatorType = 0x91;
    d.smsc.clear();
    int s = 0;
    SmsPushMessage sms{ByteBuffer(d.bytes(s))};
    ASSERT_TRUE(sms.IsValid());
    EXPECT_EQ(sms.OriginatorType().Data(), QByteArray("91"));
    EXPECT_EQ(sms.OriginatorDigits().Data(), QByteArray("12345f"));
    EXPECT_TRUE(sms.FileName(ByteString()).Data().startsWith("91_12345f_" + sms.ChecksumName().Data()));
    EXPECT_EQ(SmsPushMessage(ByteBuffer(QByteArray(5, 0))).OriginatorDigits().Data(), QByteArray("unknown"));
}

TEST_F(SmsPushTest, ExpireRemovesOnlyFilesOlderThanTheLimit)
{
    PushBox box(ByteString(QFile::encodeName(dir + "/")));
    const QByteArray bdir = QFile::encodeName(dir);
    const time_t now = ::time(nullptr);
    const struct {
        const char *name;
        time_t age;  // seconds before now
        bool kept;
    } cases[] = {{"1_aa.wsp", 100, true}, {"2_bb.wdp", 7776000 - 60, true}, {"3_cc.sms", 7776000 + 60, false},
                 {"4_dd.wsp", 7776000 * 2, false}, {"9.raw", 7776000 * 2, true}};
    for (const auto &c : cases) {
        for (const QByteArray &name : {QByteArray(c.name), QByteArray(c.name) + ".meta"}) {
            ASSERT_TRUE(PushBox_writeFile(bdir + "/" + name, "x"));
            const struct timeval t[2] = {{now - c.age, 0}, {now - c.age, 0}};
            ASSERT_EQ(::utimes((bdir + "/" + name).constData(), t), 0);
        }
    }
    box.Expire(0);
    for (const auto &c : cases) {
        EXPECT_EQ(QFile::exists(dir + "/" + c.name), c.kept) << c.name;
        EXPECT_EQ(QFile::exists(dir + "/" + c.name + ".meta"), c.kept) << c.name;
    }

    // A bare name is taken inside the box, a full path as it is; a missing file reports false.
    EXPECT_TRUE(box.RemoveFile(ByteString("1_aa.wsp")));
    EXPECT_TRUE(box.RemoveFile(ByteString(bdir + "/2_bb.wdp")));
    EXPECT_FALSE(box.RemoveFile(ByteString("1_aa.wsp")));
    EXPECT_FALSE(QFile::exists(dir + "/2_bb.wdp"));
}

TEST_F(SmsPushTest, ConcatenatedSiReachesTheMessagingCentre)
{
    const QByteArray pdu = siPdu(sandbox, "http://www.example.com/news");
    send(pdu, 20, 17, 0);
    // The first part waits in the box, private to this user.
    QStringList waiting = files();
    ASSERT_EQ(waiting.size(), 2) << waiting.join(' ').toStdString();  // part and its meta
    EXPECT_TRUE(waiting[0].startsWith("17_" + QString::number((pdu.size() + 19) / 20) + "_1_"));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(dir + "/" + waiting[0]).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(swp.lastAck, 1);

    for (int i = 1; i < (pdu.size() + 19) / 20; ++i)
        send(pdu, 20, 17, i);
    EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
    const QByteArray rec = AM_Global::lastWapPushRecord();
    ASSERT_EQ(rec.size(), WAP_PUSH_RECORD_SIZE);
    EXPECT_STREQ(rec.constData(), "+4915112345");
    EXPECT_STREQ(rec.constData() + 121, "http://www.example.com/news");
    EXPECT_STREQ(rec.constData() + 222, "News");
}

TEST_F(SmsPushTest, UntakenPushesStayUntilTaken)
{
    // The whitelist refuses the sender: the push stays as its ".wsp" file.
    swp.Whitelist().ChangeActiveWhitelist(PushWhitelist::FromText(ByteString("+1*")));
    send(siPdu(sandbox, "http://a.example/"), 140, 0);
    QStringList kept = files();
    ASSERT_EQ(kept.filter(".wsp").size(), 2) << kept.join(' ').toStdString();
    EXPECT_TRUE(kept.filter(".wsp").first().startsWith("0_"));
    EXPECT_NE(QByteArray(AM_Global::lastWapPushRecord().constData() + 121), QByteArray("http://a.example/"));

    // A handler that holds pushes does not make them vanish either.
    swp.Whitelist().ChangeActiveWhitelist(PushWhitelist::FromText(ByteString("*")));
    {
        PushHandler holding(true);
        holding.RegisterPushApp(ByteString("application/vnd.wap.sic"), ByteString("*"), &wml);
        swp.Redeliver();
        EXPECT_EQ(files().filter(".wsp").size(), 2);
    }
    // Back to the test's handler: the hold of the SMS path ends and the push is taken.
    swp.SetHold(true);
    int s = 0;
    const QByteArray refused = SmsDeliver().bytes(s);
    EXPECT_FALSE(swp.handleSWP(refused, s));
    EXPECT_EQ(swp.lastAck, 0);
    PushHandler again;
    again.RegisterPushApp(ByteString("application/vnd.wap.sic"), ByteString("*"), &wml);
    swp.SetHold(false);
    EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
    EXPECT_STREQ(AM_Global::lastWapPushRecord().constData() + 121, "http://a.example/");
}

TEST_F(SmsPushTest, HostileInputIsRefused)
{
    // A TPDU too short to be one is kept raw, unchanged, and not acknowledged as stored.
    ASSERT_TRUE(swp.handleSWP(QByteArray("\x00\x01\x02\x03\x04", 5), 0));
    EXPECT_EQ(swp.lastAck, 0);
    ASSERT_EQ(files().filter(".raw").size(), 1);
    QFile raw(dir + "/" + files().filter(".raw").first());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), QByteArray("\x00\x01\x02\x03\x04", 5));
    raw.close();
    ASSERT_TRUE(QFile::remove(raw.fileName()));

    // A 7-bit SMS, a datagram with a bad element, a cut PDU: each stops at its stage.
    SmsDeliver sms;
    sms.userData = QByteArray("\x00\x06\x09\xAE", 4);  // HeadersLen beyond the data
    int s = 0;
    const QByteArray bytes = sms.bytes(s);
    ASSERT_TRUE(swp.handleSWP(bytes, s));
    EXPECT_TRUE(files().filter(".wsp").isEmpty());
    EXPECT_EQ(files().filter(".wdp").size(), 2) << files().join(' ').toStdString();

    // Forged files in the box: a link to a file elsewhere, an oversized file and a broken PDU are
    // offered to nobody and the launcher goes on.
    const QByteArray target = QFile::encodeName(sandbox.path("/elsewhere.wsp"));
    QFile t(QFile::decodeName(target));
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(siPdu(sandbox, "http://forged.example/"));
    t.close();
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(dir + "/1_link.wsp").constData()), 0);
    QFile big(dir + "/2_big.wsp");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray("\x00\x06\x01\xAE") + QByteArray(200000, 'x'));
    big.close();
    QFile cut(dir + "/3_cut.wsp");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(QByteArray("\x00\x06\x09\xAE", 4));
    cut.close();
    swp.Redeliver();
    EXPECT_NE(QByteArray(AM_Global::lastWapPushRecord().constData() + 121), QByteArray("http://forged.example/"));
    EXPECT_TRUE(QFile::exists(dir + "/3_cut.wsp"));

    // A stored message never writes through a link planted under its name.
    const QByteArray pdu = siPdu(sandbox, "http://x.example/");
    WspPushMessage m{ByteBuffer(pdu)};
    const QString name = dir + "/" + QString::fromLatin1(m.FileName(ByteString()).Data());
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(name).constData()), 0);
    PushBox box(ByteString(QFile::encodeName(dir)));
    EXPECT_FALSE(box.Store(m));
    QFile check(QFile::decodeName(target));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_TRUE(check.readAll().contains("forged"));
}

}  // namespace
