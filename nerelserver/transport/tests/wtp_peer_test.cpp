// WTP against a scripted UDP peer on loopback: the peer plays the gateway (or the initiator) PDU
// by PDU, so retransmission, hold-on, aborts, TID verification, concatenation, segmentation and
// the invoke checks are each seen on the wire.
#include "stackharness.h"
#include "udppeer.h"

#include "sandbox.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// The wire's own numbers, written out here rather than taken from the layer under test.
enum { PDU_INVOKE = 1, PDU_RESULT = 2, PDU_ACK = 3, PDU_ABORT = 4, PDU_SEG_INVOKE = 5, PDU_NACK = 7 };
enum { WTP_GTR = 0x04, WTP_TTR = 0x02, WTP_RID = 0x01 };

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s += (char)v;
    return s;
}
int pduType(const std::string &p) { return p.empty() ? -1 : ((uint8_t)p[0] >> 3) & 0x0F; }
uint16_t tidOf(const std::string &p) { return (uint16_t)(((uint8_t)p[1] << 8) | (uint8_t)p[2]); }
// A PDU header whose TID answers the given one (bit 15 flipped).
std::string hdr(int octet1, uint16_t tid)
{
    uint16_t t = (uint16_t)(tid ^ 0x8000);
    return bytes({octet1, t >> 8, t & 0xFF});
}
std::string result(uint16_t tid, const std::string &data) { return hdr(0x16, tid) + data; }

class WtpPeerTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        wtp_config cfg;
        wtp_get_configParams(&cfg);
        cfg.retry_interval = {1, 0};
        cfg.class2_wait = {class2WaitSeconds, 0};
        cfg.ack_interval = {1, 0};
        cfg.long_wait = {longWaitSeconds, 0};
        ASSERT_EQ("", stack.start(&cfg, 4));
        ASSERT_TRUE(peer.ok());
    }
    void TearDown() override
    {
        stack.run([this] { bm_deActivate_dataService(stack.bmUser, stack.dcb); });
        stack.stop();
    }
    // Next PDU from the stack of the given type (others skipped), or "".
    std::string expectPdu(int type, int timeoutMs = 15000)
    {
        std::string d;
        while (peer.recv(d, timeoutMs))
            if (pduType(d) == type)
                return d;
        return std::string();
    }
    int state(int16_t tcb)
    {
        int s = -1;
        stack.run([&] { s = wtp_get_tcbState(tcb); });
        return s;
    }
    WapStack stack;
    UdpPeer peer;
    int class2WaitSeconds = 1;
    int longWaitSeconds = 2;
};

// The initiator's wait after an acknowledged result lasts long enough here to invoke inside it.
class WtpLongWaitTest : public WtpPeerTest {
protected:
    WtpLongWaitTest() { class2WaitSeconds = 30; }
};

// The wait between packets of a segmented result outlasts the test: whatever the stack sends
// there, it sends on a packet received, not on that wait's end.
class WtpSarReceiveTest : public WtpPeerTest {
protected:
    WtpSarReceiveTest() { longWaitSeconds = 60; }
};

TEST_F(WtpPeerTest, LostInvokeIsRetransmittedAndAResultActsAsItsAcknowledgement)
{
    int16_t tcb = stack.tcbs[0];
    ASSERT_EQ(WTP_OK, stack.invoke(tcb, "GET", (uint16_t)peer.port()));
    std::string first = expectPdu(PDU_INVOKE);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(0, (uint8_t)first[0] & WTP_RID);
    std::string again = expectPdu(PDU_INVOKE);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(WTP_RID, (uint8_t)again[0] & WTP_RID);
    EXPECT_EQ(first.substr(1), again.substr(1));
    peer.reply(result(tidOf(first), "page"));
    EXPECT_EQ("page", stack.waitFor(WTP_IND_RESULT, tcb).data);
    // Confirmation first, then the result.
    auto recs = stack.records();
    ASSERT_GE(recs.size(), 2u);
    EXPECT_EQ(WTP_IND_INVOKE_CNF, recs[0].kind);
    EXPECT_EQ(WTP_IND_RESULT, recs[1].kind);
    std::string ack = expectPdu(PDU_ACK);
    ASSERT_FALSE(ack.empty());
    EXPECT_EQ(tidOf(first), tidOf(ack));
    // A retransmitted result is acknowledged again without a second indication.
    peer.reply(hdr(0x17, tidOf(first)) + "page");
    EXPECT_FALSE(expectPdu(PDU_ACK).empty());
    EXPECT_EQ(WTP_IND_DONE, stack.waitFor(WTP_IND_DONE, tcb).kind);
    int results = 0;
    for (const WtpRecord &r : stack.records())
        results += r.kind == WTP_IND_RESULT;
    EXPECT_EQ(1, results);
}

TEST_F(WtpPeerTest, HoldOnAckThenSilenceAbortsWithNoResponse)
{
    int16_t tcb = stack.tcbs[0];
    ASSERT_EQ(WTP_OK, stack.invoke(tcb, "GET", (uint16_t)peer.port()));
    std::string inv = expectPdu(PDU_INVOKE);
    ASSERT_FALSE(inv.empty());
    peer.reply(hdr(0x18, tidOf(inv)));
    EXPECT_EQ(WTP_IND_INVOKE_CNF, stack.waitFor(WTP_IND_INVOKE_CNF, tcb).kind);
    // No retransmission after the hold-on: the next PDU is the abort after the long wait.
    std::string next;
    ASSERT_TRUE(peer.recv(next, 15000));
    EXPECT_EQ(PDU_ABORT, pduType(next));
    ASSERT_EQ(4u, next.size());
    EXPECT_EQ(WTP_AR_NORESPONSE, (uint8_t)next[3]);
    WtpRecord ab = stack.waitFor(WTP_IND_ABORT, tcb);
    EXPECT_EQ(WTP_IND_ABORT, ab.kind);
    EXPECT_EQ(WTP_AR_NORESPONSE, ab.b);
    EXPECT_EQ(WTP_IDLE, state(tcb));
}

TEST_F(WtpPeerTest, PeerAbortsReachTheUserWithTypeAndReason)
{
    struct Case {
        std::string tail;
        int type, reason;
    } cases[] = {
        {bytes({0x21}), 1, 0x42}, // user abort with its own reason
        {bytes({0x20}), 0, WTP_AR_CAPTEMPEXCEEDED},
        {bytes({0x20}), 0, WTP_AR_NOTIMPLEMENTEDSAR}, // reported as reason 254
    };
    for (const Case &c : cases) {
        stack.clearRecords();
        int16_t tcb = stack.tcbs[1];
        ASSERT_EQ(WTP_OK, stack.invoke(tcb, "X", (uint16_t)peer.port()));
        std::string inv = expectPdu(PDU_INVOKE);
        ASSERT_FALSE(inv.empty());
        uint16_t t = (uint16_t)(tidOf(inv) ^ 0x8000);
        peer.reply(bytes({(uint8_t)c.tail[0], t >> 8, t & 0xFF, c.reason}));
        WtpRecord ab = stack.waitFor(WTP_IND_ABORT, tcb);
        EXPECT_EQ(c.type, ab.a);
        EXPECT_EQ(c.reason == WTP_AR_NOTIMPLEMENTEDSAR ? 254 : c.reason, ab.b);
        stack.run([&] { wtp_reset_tcb(tcb); });
    }
}

TEST_F(WtpPeerTest, TidVerificationAndTidNew)
{
    int16_t tcb = stack.tcbs[0];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(WTP_OK, stack.invoke(tcb, "V", (uint16_t)peer.port()));
        std::string inv = expectPdu(PDU_INVOKE);
        ASSERT_FALSE(inv.empty());
        EXPECT_EQ(0, (uint8_t)inv[3] & 0x20);
        peer.reply(hdr(0x1C, tidOf(inv))); // Ack with Tve
        std::string tok = expectPdu(PDU_ACK);
        ASSERT_EQ(3u, tok.size());
        EXPECT_EQ(0x1C, (uint8_t)tok[0]); // answered with Tok
        stack.run([&] { wtp_reset_tcb(tcb); });
    }
    // After three verifications the next invoke carries TIDnew, and more are refused until the peer
    // has answered.
    ASSERT_EQ(WTP_OK, stack.invoke(tcb, "N", (uint16_t)peer.port()));
    std::string inv = expectPdu(PDU_INVOKE);
    ASSERT_FALSE(inv.empty());
    EXPECT_EQ(0x20, (uint8_t)inv[3] & 0x20);
    EXPECT_EQ(WTP_ERR_RESOURCE, stack.invoke(stack.tcbs[1], "M", (uint16_t)peer.port()));
    peer.reply(result(tidOf(inv), "ok"));
    EXPECT_EQ("ok", stack.waitFor(WTP_IND_RESULT, tcb).data);
    EXPECT_EQ(WTP_OK, stack.invoke(stack.tcbs[1], "M", (uint16_t)peer.port()));
    // An Ack with Tve for a transaction nobody holds is answered with Abort reason 2.
    peer.reply(bytes({0x1C, 0x81, 0x23}));
    std::string ab = expectPdu(PDU_ABORT);
    ASSERT_EQ(4u, ab.size());
    EXPECT_EQ(WTP_AR_INVALIDTID, (uint8_t)ab[3]);
}

// A peer that verifies TIDs is filed in the endpoint's TID cache. Once the endpoint's last control
// block is released and its entry is taken again (as for the next session on the same socket), the
// cache's hold on the peer's address is given back (before, each such session kept one more
// reference for good, and with several peers the address table would fill).
TEST_F(WtpPeerTest, AReleasedEndpointGivesBackItsTidCacheAddresses)
{
    wap_addr peerAddr = loopbackAddr(11);
    for (int round = 0; round < 3; ++round) {
        int16_t tcb = stack.tcbs[0];
        ASSERT_EQ(WTP_OK, stack.invoke(tcb, "V", (uint16_t)peer.port()));
        std::string inv = expectPdu(PDU_INVOKE);
        ASSERT_FALSE(inv.empty());
        peer.reply(hdr(0x1C, tidOf(inv))); // Ack with Tve
        ASSERT_FALSE(expectPdu(PDU_ACK).empty());
        int held = -1, after = -1;
        stack.run([&] {
            held = wtpAddressRefs(peerAddr, (uint16_t)peer.port());
            wap_endpoint ep = {WAP_ENDPOINT_WDP, (uint16_t)stack.wdpSock};
            wtp_release_tcbs((int)stack.tcbs.size(), stack.tcbs.data());
            ASSERT_EQ((int)stack.tcbs.size(),
                      wtp_alloc_tcbs(stack.wtpUser, 0, &ep, 0, (int)stack.tcbs.size(), stack.tcbs.data()));
            after = wtpAddressRefs(peerAddr, (uint16_t)peer.port());
        });
        EXPECT_GE(held, 2) << "round " << round; // the transaction's binding and the TID cache
        EXPECT_EQ(0, after) << "round " << round;
    }
}

TEST_F(WtpPeerTest, ConcatenatedResultsAreEachProcessed)
{
    int16_t a = stack.tcbs[0], b = stack.tcbs[1];
    ASSERT_EQ(WTP_OK, stack.invoke(a, "A", (uint16_t)peer.port()));
    std::string ia = expectPdu(PDU_INVOKE);
    ASSERT_EQ(WTP_OK, stack.invoke(b, "B", (uint16_t)peer.port()));
    std::string ib = expectPdu(PDU_INVOKE);
    std::string ra = result(tidOf(ia), "short");
    std::string rb = result(tidOf(ib), std::string(200, 'b'));
    std::string cat = std::string(1, '\0') + (char)ra.size() + ra + (char)(0x80 | (rb.size() >> 8)) +
                      (char)(rb.size() & 0xFF) + rb + bytes({0x30}); // a length past the end stops the walk
    peer.reply(cat);
    EXPECT_EQ("short", stack.waitFor(WTP_IND_RESULT, a).data);
    EXPECT_EQ(std::string(200, 'b'), stack.waitFor(WTP_IND_RESULT, b).data);
}

TEST_F(WtpPeerTest, UnknownTpiComesBackAsErrorTpiInTheAck)
{
    int16_t tcb = stack.tcbs[0];
    ASSERT_EQ(WTP_OK, stack.invoke(tcb, "T", (uint16_t)peer.port()));
    std::string inv = expectPdu(PDU_INVOKE);
    // Result with CON and a TPI of identity 5 (length 1).
    peer.reply(hdr(0x96, tidOf(inv)) + bytes({0x29, 0x00}) + "data");
    EXPECT_EQ("data", stack.waitFor(WTP_IND_RESULT, tcb).data);
    std::string ack = expectPdu(PDU_ACK);
    ASSERT_GE(ack.size(), 5u);
    EXPECT_EQ(0x80, (uint8_t)ack[0] & 0x80);
    EXPECT_NE(std::string::npos, ack.find(bytes({0x01, 0x15})));
}

TEST_F(WtpPeerTest, BadInvokesAreAbortedAndStartNothing)
{
    struct Case {
        int octet4;
        uint16_t tid;
        int reason;
    } cases[] = {
        {0x42, 0x0010, WTP_AR_WTPVERSIONONE}, // version 1
        {0x03, 0x0011, WTP_AR_PROTOERR},      // class 3
        {0x0A, 0x0012, WTP_AR_PROTOERR},      // reserved bits
        {0x02, 0x8013, WTP_AR_PROTOERR},      // TID bit 15 set by an initiator
    };
    for (const Case &c : cases) {
        peer.sendTo(stack.localUdpPort, bytes({0x0E, c.tid >> 8, c.tid & 0xFF, c.octet4, 'x'}));
        std::string ab = expectPdu(PDU_ABORT);
        ASSERT_EQ(4u, ab.size()) << c.octet4;
        EXPECT_EQ(c.reason, (uint8_t)ab[3]);
    }
    for (const WtpRecord &r : stack.records())
        EXPECT_NE(WTP_IND_INVOKE, r.kind);
}

TEST_F(WtpPeerTest, SegmentedInvokeGoesOutInGroupsAndANackResendsOnlyWhatItLists)
{
    std::string msg;
    for (int i = 0; i < 3000; ++i)
        msg += (char)('a' + i % 26);
    int16_t tcb = stack.tcbs[0];
    ASSERT_EQ(WTP_OK, stack.invoke(tcb, msg, (uint16_t)peer.port()));
    // First group: the Invoke (no TTR, no GTR) and Segmented Invoke PSN 1 with GTR.
    std::string p0 = expectPdu(PDU_INVOKE), p1 = expectPdu(PDU_SEG_INVOKE);
    ASSERT_FALSE(p0.empty());
    ASSERT_FALSE(p1.empty());
    EXPECT_EQ(0, (uint8_t)p0[0] & (WTP_GTR | WTP_TTR));
    EXPECT_EQ(WTP_GTR, (uint8_t)p1[0] & (WTP_GTR | WTP_TTR));
    EXPECT_EQ(1, (uint8_t)p1[3]);
    uint16_t tid = tidOf(p0);
    // The Option TPI (maximum group size 8192) sits in the first packet.
    EXPECT_EQ(bytes({0x13, 0x04, 0x20, 0x00}), p0.substr(4, 4));
    std::string got = p0.substr(8) + p1.substr(4);
    peer.reply(hdr(0x98, tid) + bytes({0x19, 1})); // Ack with PSN TPI 1
    std::string p2 = expectPdu(PDU_SEG_INVOKE);
    ASSERT_FALSE(p2.empty());
    EXPECT_EQ(2, (uint8_t)p2[3]);
    EXPECT_EQ(WTP_TTR, (uint8_t)p2[0] & WTP_TTR);
    got += p2.substr(4);
    EXPECT_EQ(msg, got);
    peer.reply(hdr(0x38, tid) + bytes({1, 2})); // Nack listing PSN 2
    std::string re = expectPdu(PDU_SEG_INVOKE);
    ASSERT_FALSE(re.empty());
    EXPECT_EQ(2, (uint8_t)re[3]);
    EXPECT_EQ(WTP_RID, (uint8_t)re[0] & WTP_RID);
    peer.reply(hdr(0x98, tid) + bytes({0x19, 2}));
    EXPECT_EQ(WTP_IND_INVOKE_CNF, stack.waitFor(WTP_IND_INVOKE_CNF, tcb).kind);
    peer.reply(result(tid, "done"));
    EXPECT_EQ("done", stack.waitFor(WTP_IND_RESULT, tcb).data);
}

// A message whose end comes in a later invoke goes out in segments however short its first part
// (a whole Invoke would tell the gateway it has everything); the acknowledgement of a part's last
// group is confirmed to the user as more data, the next part continues the same transaction, and a
// Result the gateway sends at once acknowledges the last group. Before, the short first part went
// as a whole Invoke, and a Result answering a segmented invoke without an Ack first was ignored.
TEST_F(WtpPeerTest, AMessageInPartsContinuesItsTransactionAndTheResultAcknowledgesItsLastGroup)
{
    int16_t tcb = stack.tcbs[0];
    ASSERT_EQ(WTP_OK, stack.invoke(tcb, "first", (uint16_t)peer.port(), 2, 0, 1, 1));
    std::string p0 = expectPdu(PDU_INVOKE);
    ASSERT_GE(p0.size(), 8u);
    EXPECT_EQ(WTP_GTR, (uint8_t)p0[0] & (WTP_GTR | WTP_TTR));
    EXPECT_EQ("first", p0.substr(8));
    const uint16_t tid = tidOf(p0);
    peer.reply(hdr(0x98, tid) + bytes({0x19, 0}));
    EXPECT_EQ(WTP_IND_MORE_DATA, stack.waitFor(WTP_IND_MORE_DATA, tcb).kind);
    ASSERT_EQ(WTP_OK, stack.invoke(tcb, "second", (uint16_t)peer.port(), 2, 0, 1, 0));
    std::string p1 = expectPdu(PDU_SEG_INVOKE);
    ASSERT_GE(p1.size(), 4u);
    EXPECT_EQ(tid, tidOf(p1));
    EXPECT_EQ(1, (uint8_t)p1[3]);
    EXPECT_EQ(WTP_TTR, (uint8_t)p1[0] & (WTP_GTR | WTP_TTR));
    EXPECT_EQ("second", p1.substr(4));
    peer.reply(result(tid, "done"));
    EXPECT_EQ(WTP_IND_INVOKE_CNF, stack.waitFor(WTP_IND_INVOKE_CNF, tcb).kind);
    EXPECT_EQ("done", stack.waitFor(WTP_IND_RESULT, tcb).data);
}

TEST_F(WtpPeerTest, SegmentedResultWithAGapIsRepairedByNack)
{
    int16_t tcb = stack.tcbs[0];
    ASSERT_EQ(WTP_OK, stack.invoke(tcb, "GET", (uint16_t)peer.port()));
    std::string inv = expectPdu(PDU_INVOKE);
    uint16_t tid = tidOf(inv);
    std::string a(1000, 'a'), b(1000, 'b'), c(500, 'c');
    peer.reply(hdr(0x10, tid) + a);                        // Result, first packet
    peer.reply(hdr(0x34, tid) + bytes({2}) + c);           // PSN 2 with GTR: PSN 1 is missing
    peer.reply(hdr(0x34, tid) + bytes({2}) + c);           // a duplicate changes nothing
    // After the long wait the stack asks for the missing packet only.
    std::string nack = expectPdu(PDU_NACK);
    ASSERT_EQ(5u, nack.size());
    EXPECT_EQ(1, (uint8_t)nack[3]);
    EXPECT_EQ(1, (uint8_t)nack[4]);
    peer.reply(hdr(0x31, tid) + bytes({1}) + b);           // PSN 1 with RID
    WtpRecord part = stack.waitFor(WTP_IND_RESULT, tcb);
    EXPECT_EQ(a + b + c, part.data);
    EXPECT_EQ(0, part.b); // not the whole message yet
    std::string ack = expectPdu(PDU_ACK);
    EXPECT_NE(std::string::npos, ack.find(bytes({0x19, 2}))); // group acknowledged by its last PSN
    peer.reply(hdr(0x32, tid) + bytes({3}) + "end");      // PSN 3 with TTR
    stack.waitFor(WTP_IND_DONE, tcb);
    EXPECT_EQ(a + b + c + "end", stack.resultData(tcb));
    auto recs = stack.records();
    EXPECT_EQ(1, recs.back().kind == WTP_IND_DONE ? 1 : 0);
}

// The rows of a segmented reception that answer a packet received: the sender repeats a group's
// (or the message's) end with RID while a packet of it is missing, and the stack names the
// missing packets in a Nack at once; a packet inside the group repeated is no reason for one; the
// end of a group already acknowledged repeated gets the acknowledgement again. Before, a repeated
// end with a gap was taken as a duplicate and answered with nothing: a sender that repeats only
// the end (Kannel) gave up after its retransmissions.
TEST_F(WtpSarReceiveTest, ARepeatedGroupEndIsAnsweredAtOnceByTheRowItsGroupsStateNames)
{
    struct Packet {
        int octet1, psn;
    };
    struct Case {
        const char *what;
        std::vector<Packet> packets; // after the first packet (PSN 0, no GTR/TTR)
        int type;                    // the PDU the stack sends then
        std::string tail;            // what follows its TID: the Nack's list, the Ack's PSN TPI
    } cases[] = {
        {"a group end with RID, PSN 1 missing", {{0x34, 2}, {0x35, 2}}, PDU_NACK, bytes({1, 1})},
        {"a message end with RID, PSN 1 missing", {{0x32, 2}, {0x33, 2}}, PDU_NACK, bytes({1, 1})},
        {"a group end with RID, PSNs 1 and 2 missing", {{0x34, 3}, {0x35, 3}}, PDU_NACK, bytes({2, 1, 2})},
        {"a middle packet with RID, then the end with RID", {{0x30, 1}, {0x34, 3}, {0x31, 1}, {0x35, 3}}, PDU_NACK,
         bytes({1, 2})},
        {"an acknowledged group end with RID", {{0x34, 1}, {0x35, 1}}, PDU_ACK, bytes({0x19, 1})},
    };
    int n = 0;
    for (const Case &c : cases) {
        stack.clearRecords();
        int16_t tcb = stack.tcbs[n++ % 2];
        ASSERT_EQ(WTP_OK, stack.invoke(tcb, "GET", (uint16_t)peer.port())) << c.what;
        std::string inv = expectPdu(PDU_INVOKE);
        ASSERT_FALSE(inv.empty()) << c.what;
        uint16_t tid = tidOf(inv);
        peer.reply(hdr(0x10, tid) + std::string(1000, 'a'));
        std::vector<std::string> sent;
        for (const Packet &p : c.packets) {
            peer.reply(hdr(p.octet1, tid) + bytes({p.psn}) + std::string(100, 'x'));
            // Nothing answers the packets before the last but, for an acknowledged group, its Ack.
            if (&p != &c.packets.back())
                for (const std::string &d : peer.drain(300))
                    if (c.type != PDU_ACK)
                        ADD_FAILURE() << c.what << ": PDU type " << pduType(d) << " before the last packet";
        }
        std::string got = expectPdu(c.type, 10000);
        ASSERT_FALSE(got.empty()) << c.what;
        EXPECT_EQ(c.tail, got.substr(3, c.tail.size())) << c.what;
        EXPECT_EQ(tid, tidOf(got)) << c.what;
        stack.run([&] { wtp_reset_tcb(tcb); });
        peer.drain(300);
    }
}

// A result has one last packet. A datagram that claims another end (a forgery carrying the
// transaction's id, or a peer at fault), or a packet beyond the end, ends the transaction with a
// protocol error: the message is never indicated whole.
TEST_F(WtpPeerTest, ConflictingLastPacketsAbortTheResult)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> packets; // (octet 1, PSN) after the first packet
    } cases[] = {
        {"a packet beyond the last", {{0x32, 2}, {0x30, 3}}},
        {"a second last packet with another number", {{0x32, 3}, {0x32, 2}}},
        {"a last packet over one already taken", {{0x30, 1}, {0x32, 1}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        stack.clearRecords();
        int16_t tcb = stack.tcbs[n++ % 2];
        ASSERT_EQ(WTP_OK, stack.invoke(tcb, "GET", (uint16_t)peer.port())) << c.what;
        std::string inv = expectPdu(PDU_INVOKE);
        ASSERT_FALSE(inv.empty()) << c.what;
        uint16_t tid = tidOf(inv);
        peer.reply(hdr(0x10, tid) + std::string(1000, 'a'));
        for (const auto &p : c.packets)
            peer.reply(hdr(p.first, tid) + bytes({p.second}) + std::string(100, 'x'));
        WtpRecord ab = stack.waitFor(WTP_IND_ABORT, tcb);
        EXPECT_EQ(WTP_AR_PROTOERR, ab.b) << c.what;
        for (const WtpRecord &r : stack.records())
            EXPECT_NE(WTP_IND_DONE, r.kind) << c.what;
        stack.run([&] { wtp_reset_tcb(tcb); });
    }
}

TEST_F(WtpPeerTest, SegmentedInvokeInTwoGroupsIsIndicatedOnceWhole)
{
    stack.setAutoResult("R");
    uint16_t tid = 0x0042;
    auto seg = [&](int octet1, int psn, const std::string &d) {
        std::string p = bytes({octet1, tid >> 8, tid & 0xFF});
        p += (char)psn;
        return p + d;
    };
    std::string g1a(700, '1'), g1b(700, '2'), g2a(700, '3'), g2b(10, '4');
    peer.sendTo(stack.localUdpPort, bytes({0x08, tid >> 8, tid & 0xFF, 0x02}) + g1a); // Invoke, no TTR
    peer.sendTo(stack.localUdpPort, seg(0x2C, 1, g1b));                               // PSN 1 GTR
    std::string ack = expectPdu(PDU_ACK);
    ASSERT_FALSE(ack.empty());
    EXPECT_NE(std::string::npos, ack.find(bytes({0x19, 1})));
    peer.sendTo(stack.localUdpPort, seg(0x28, 2, g2a));
    peer.sendTo(stack.localUdpPort, seg(0x2A, 3, g2b)); // PSN 3 TTR
    std::string res = expectPdu(PDU_RESULT);
    ASSERT_FALSE(res.empty());
    int invokes = 0;
    std::string data;
    for (const WtpRecord &r : stack.records())
        if (r.kind == WTP_IND_INVOKE) {
            ++invokes;
            data = r.data;
        }
    EXPECT_EQ(1, invokes);
    EXPECT_EQ(g1a + g1b + g2a + g2b, data);
}

TEST_F(WtpPeerTest, ConnectedSocketDropsDatagramsFromOtherSenders)
{
    UdpPeer stranger;
    int16_t tcb = stack.tcbs[0];
    wap_addr gw = loopbackAddr(11);
    int rc = -1;
    // Move WTP to the connection endpoint of the connected socket.
    stack.run([&] {
        wap_endpoint ep = {WAP_ENDPOINT_WDP, (uint16_t)stack.wdpSock};
        rc = wdp_connect(stack.wdpSock, &gw, (uint16_t)peer.port());
        wtp_set_tcbEndpoint(tcb, &ep, 1);
    });
    ASSERT_EQ(0, rc);
    dbuff d;
    stack.run([&] {
        dbuff_init(&d);
        d.buff_start = static_cast<uint8_t *>(device_Mem_calloc(2, 1));
        d.buff_length = d.data_length = 2;
        wtp_set_tcbClass(tcb, 2);
        rc = wtp_invoke(tcb, 2, 0, &d, 0, 0);
    });
    ASSERT_EQ(WTP_OK, rc);
    std::string inv = expectPdu(PDU_INVOKE);
    ASSERT_FALSE(inv.empty());
    stranger.sendTo(stack.localUdpPort, result(tidOf(inv), "forged"));
    peer.reply(result(tidOf(inv), "real"));
    EXPECT_EQ("real", stack.waitFor(WTP_IND_RESULT, tcb).data);
    for (const WtpRecord &r : stack.records())
        EXPECT_NE("forged", r.data);
}
} // namespace

// A TCB still waiting out its finished transaction, invoked again towards the gateway, starts a new
// transaction at once: the address bound for the new invoke is kept, and the invoke goes out with a
// new TID and gets its own result.
TEST_F(WtpLongWaitTest, InvokeOnATcbWaitingOutItsLastTransactionGoesOut)
{
    int16_t tcb = stack.tcbs[0];
    ASSERT_EQ(WTP_OK, stack.invoke(tcb, "GET", (uint16_t)peer.port()));
    std::string first = expectPdu(PDU_INVOKE);
    ASSERT_FALSE(first.empty());
    peer.reply(result(tidOf(first), "one"));
    EXPECT_EQ("one", stack.waitFor(WTP_IND_RESULT, tcb).data);
    ASSERT_FALSE(expectPdu(PDU_ACK).empty());
    ASSERT_EQ(WTP_INIT_WAIT_TIMEOUT, state(tcb));

    stack.clearRecords();
    ASSERT_EQ(WTP_OK, stack.invoke(tcb, "GET2", (uint16_t)peer.port()));
    std::string second = expectPdu(PDU_INVOKE);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(tidOf(first), tidOf(second));
    EXPECT_EQ("GET2", second.substr(second.size() - 4));
    peer.reply(result(tidOf(second), "two"));
    EXPECT_EQ("two", stack.waitFor(WTP_IND_RESULT, tcb).data);
    EXPECT_FALSE(expectPdu(PDU_ACK).empty());
}
