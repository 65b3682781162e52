// Push senders taken from SMS made by a 3GPP TS 23.040 SMS-DELIVER generator, and the whitelist.
#include "pushwhitelist.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// An address field: type-of-address octet and swapped semi-octet digits, 0xF filling an odd one.
QByteArray semiOctets(const QByteArray &digits)
{
    QByteArray out;
    for (int i = 0; i < digits.size(); i += 2) {
        const int lo = digits[i] - '0';
        const int hi = i + 1 < digits.size() ? digits[i + 1] - '0' : 0xF;
        out += char(lo | hi << 4);
    }
    return out;
}

struct SmsDeliver {
    QByteArray smsc = "+491710760000";  // empty: no service-centre part
    QByteArray originator = "+4915112345";
    uint8_t originatorType = 0;         // 0: from the leading '+'
    int claimedDigits = -1;             // -1: the real count
    uint16_t destPort = 2948, srcPort = 9200;
    int concatRef = -1, concatTotal = 0, concatSeq = 0;
    QByteArray userData = QByteArray("\x01\x06\x01\xAE", 4);

    // The SMS as the telephony layer hands it over, and the length of its service-centre part.
    QByteArray bytes(int &scPart) const
    {
        QByteArray sc;
        if (!smsc.isEmpty()) {
            const bool intl = smsc.startsWith('+');
            QByteArray addr = char(intl ? 0x91 : 0x81) + semiOctets(intl ? smsc.mid(1) : smsc);
            sc = char(addr.size()) + addr;
        }
        scPart = sc.size();
        const bool intl = originator.startsWith('+');
        const QByteArray digits = intl ? originator.mid(1) : originator;
        QByteArray tpdu;
        tpdu += char(0x40 | 0x04);  // SMS-DELIVER, user data header present, no more messages
        tpdu += char(claimedDigits >= 0 ? claimedDigits : digits.size());
        tpdu += char(originatorType ? originatorType : (intl ? 0x91 : 0x81));
        tpdu += semiOctets(digits);
        tpdu += char(0x00);                      // protocol identifier
        tpdu += char(0x04);                      // 8-bit data
        tpdu += QByteArray("\x62\x10\x31\x21\x43\x05\x80", 7);  // time stamp
        QByteArray udh;
        udh += QByteArray("\x05\x04", 2);
        udh += char(destPort >> 8) + QByteArray(1, char(destPort & 0xFF)) + char(srcPort >> 8) +
               QByteArray(1, char(srcPort & 0xFF));
        if (concatRef >= 0)
            udh += QByteArray("\x00\x03", 2) + char(concatRef) + char(concatTotal) + char(concatSeq);
        const QByteArray ud = char(udh.size()) + udh + userData;
        tpdu += char(ud.size());
        tpdu += ud;
        return sc + tpdu;
    }
};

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
    ASSERT_TRUE(Swp_buildMeta(sms.bytes(s), s, meta, tpdu));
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
        EXPECT_EQ(Swp_matchAddress(c.address, c.pattern), c.match) << c.address << " ~ " << c.pattern;

    // A pattern full of stars against a long address that nearly matches takes no time at all.
    const QByteArray address(4000, '1');
    QByteArray pattern;
    for (int i = 0; i < 200; ++i)
        pattern += "*1";
    pattern += "2";
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Swp_matchAddress(address, pattern));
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
    w.SetEntries(PushWhitelist::FromText(ByteString("+12*,+34*")));
    const ByteString si("application/vnd.wap.sic"), other("application/vnd.wap.mms-message");
    EXPECT_TRUE(w.Verify(addr("+129"), addr("+345"), si));
    EXPECT_FALSE(w.Verify(addr("+129"), addr("+356"), si));
    EXPECT_TRUE(w.Verify(addr("+129"), addr("345"), si));
    // The list holds for every content type handed on, not only the phone's own documents.
    EXPECT_FALSE(w.Verify(addr("+129"), addr("+356"), other));
    // An unreadable sender is refused under a real list, and passes only under "*".
    EXPECT_FALSE(w.Verify(addr("+129"), SmsAddress(), si));
    w.SetEntries(PushWhitelist::FromText(ByteString("*")));
    EXPECT_TRUE(w.Verify(SmsAddress(), SmsAddress(), si));

    // Stored text with two spaces: an empty entry in the middle; entries tried in order.
    w.SetEntries(PushWhitelist::FromText(ByteString("a  +99*")));
    ASSERT_EQ(w.Entries().Count(), 3);
    EXPECT_TRUE(w.Entries().At(1).IsEmpty());
    EXPECT_TRUE(w.Verify(addr("+991"), addr("+1"), si));
    EXPECT_FALSE(w.Verify(addr("+981"), addr("+1"), si));
    EXPECT_EQ(w.Text().Data(), QByteArray("a  +99*"));

    // A list that is all stars still checks that the sender could be read.
    w.SetEntries(PushWhitelist::FromText(ByteString("* * *")));
    EXPECT_TRUE(w.Verify(addr("+1"), addr("+2"), si));
    EXPECT_FALSE(w.Verify(SmsAddress(), addr("+2"), si));
    w.SetEntries(ByteStringList());
    EXPECT_FALSE(w.Verify(addr("+1"), addr("+2"), si));
}

}  // namespace
