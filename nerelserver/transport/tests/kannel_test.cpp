// The stack's bearer manager, WDP and WTP against a real Kannel gateway (bearerbox and wapbox)
// fetching from a local HTTP server, with the tests' hand-written WSP PDUs on top. A loss relay
// between the stack and Kannel drops chosen datagrams, and tshark reads the relay's capture.
#include "peerskip.h"
#include "stackharness.h"
#include "udppeer.h"
#include "wsppdu.h"

#include "kannelgateway.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
const int kWapPort = 9201;

struct Gateway {
    KannelGateway kannel;
    std::string skip; // why the gateway could not be had
    std::string deck, big;
};
Gateway *g_gw = nullptr;

class KannelEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_gw = new Gateway;
        Gateway &g = *g_gw;
        g.deck = "<?xml version=\"1.0\"?><wml><card id=\"c\"><p>" + KannelGateway::makeBytes(2000, 7) +
                 "</p></card></wml>";
        g.big = KannelGateway::makeBytes(40000, 11);
        if (!g.kannel.start()) {
            g.skip = g.kannel.skip();
            return;
        }
        g.kannel.put("deck.txt", g.deck);
        g.kannel.put("big.txt", g.big);
    }
    void TearDown() override
    {
        delete g_gw;
        g_gw = nullptr;
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new KannelEnv);

class KannelTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!g_gw->skip.empty())
            GTEST_SKIP() << g_gw->skip;
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        wtp_config cfg;
        wtp_get_configParams(&cfg);
        cfg.retry_interval = {2, 0};
        cfg.class2_wait = {1, 0};
        cfg.ack_interval = {1, 0};
        cfg.long_wait = {longWait, 0};
        std::string err = stack.start(&cfg, 4);
        ASSERT_EQ("", err);
    }
    void TearDown() override
    {
        if (stack.bmUser >= 0)
            stack.run([this] { bm_deActivate_dataService(stack.bmUser, stack.dcb); });
        stack.stop();
    }
    std::string url(const char *path) const
    {
        return g_gw->kannel.url(path);
    }
    // One class 2 transaction to port; the joined result, or "" after an abort or time-out.
    std::string transact(int16_t tcb, const std::string &pdu, int port = kWapPort)
    {
        size_t before = stack.records().size();
        EXPECT_EQ(WTP_OK, stack.invoke(tcb, pdu, (uint16_t)port));
        bool done = waitUntil([&] {
            auto r = stack.records();
            for (size_t i = before; i < r.size(); ++i)
                if (r[i].tcb == tcb && (r[i].kind == WTP_IND_ABORT || (r[i].kind == WTP_IND_RESULT && r[i].b)))
                    return true;
            return false;
        });
        EXPECT_TRUE(done);
        std::string joined;
        auto r = stack.records();
        for (size_t i = before; i < r.size(); ++i)
            if (r[i].tcb == tcb && r[i].kind == WTP_IND_RESULT)
                joined += r[i].data;
        return joined;
    }
    uint32_t connect(int16_t tcb, int port = kWapPort)
    {
        WspReply r = wspParseReply(transact(tcb, wspConnect(), port));
        EXPECT_EQ(0x02, r.type);
        return r.session;
    }
    WapStack stack;
    // Kannel acknowledges an invoke whose page is slow to come (hold-on), and the result may then
    // take as long as the origin needs on a loaded machine: WTP waits for it this long.
    int longWait = 60;
};

// The same wait also ends a segmented reception that has gaps with a Nack: tests of that repair
// keep it short.
class KannelRepairTest : public KannelTest {
protected:
    KannelRepairTest() { longWait = 3; }
};

TEST_F(KannelTest, ConnectAndGetDeckAndLargeObjectOverClassTwo)
{
    connect(stack.tcbs[0]);
    struct Case {
        const char *path;
        int status;
        const std::string *body;
    } cases[] = {
        {"/deck.txt", 0x20, &g_gw->deck},
        {"/big.txt", 0x20, &g_gw->big},
        {"/missing.txt", 0x44, nullptr}, // 404
    };
    int i = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        int16_t tcb = stack.tcbs[(size_t)(i++ % 4)];
        WspReply r = wspParseReply(transact(tcb, wspGet(url(c.path))));
        EXPECT_EQ(0x04, r.type);
        EXPECT_EQ(c.status, r.status);
        if (c.body) {
            EXPECT_TRUE(r.body == *c.body) << "got " << r.body.size() << " bytes of " << c.body->size();
        }
        // The result was acknowledged: the transaction waits out retransmissions, then ends.
        EXPECT_EQ(WTP_IND_DONE, stack.waitFor(WTP_IND_DONE, tcb).kind);
    }
    // The segmented result arrived in several indications, the last one complete.
    int parts = 0;
    for (const WtpRecord &r : stack.records())
        if (r.kind == WTP_IND_RESULT && r.tcb == stack.tcbs[2])
            ++parts;
    EXPECT_GT(parts, 1);
}

TEST_F(KannelTest, DisconnectGoesOutOnceAsClassZero)
{
    uint32_t session = connect(stack.tcbs[0]);
    int16_t tcb = stack.tcbs[1];
    EXPECT_EQ(WTP_OK, stack.invoke(tcb, wspDisconnect(session), kWapPort, 0));
    int state = -1;
    stack.run([&] { state = wtp_get_tcbState(tcb); });
    EXPECT_EQ(WTP_IDLE, state);
    // Kannel ended the session: a Get on it is refused (aborted), not answered.
    int16_t t2 = stack.tcbs[2];
    EXPECT_EQ(WTP_OK, stack.invoke(t2, wspGet(url("/deck.txt")), kWapPort));
    WtpRecord ab = stack.waitFor(WTP_IND_ABORT, t2);
    EXPECT_EQ(WTP_IND_ABORT, ab.kind);
}

// A session that negotiated resumption survives a Suspend: the Resume is answered with a Reply
// and the session serves methods again.
TEST_F(KannelTest, SuspendedSessionIsResumed)
{
    // Connect offering session resume (protocol options 0x20) besides the SDU sizes.
    std::string connect = wspConnect();
    std::string options = std::string("\x02\x82\x20", 3);
    std::string caps = connect.substr(4) + options; // the two SDU capabilities, then the options
    std::string withResume = std::string("\x01\x10", 2) + wspUintvar((uint32_t)caps.size()) + wspUintvar(0) + caps;
    WspReply c = wspParseReply(transact(stack.tcbs[0], withResume));
    ASSERT_EQ(0x02, c.type);
    std::string session = wspUintvar(c.session);
    // Suspend travels as class 0; Resume as class 2 on a fresh transaction, the same session id.
    EXPECT_EQ(WTP_OK, stack.invoke(stack.tcbs[1], "\x08" + session, kWapPort, 0));
    WspReply r = wspParseReply(transact(stack.tcbs[2], "\x09" + session + wspUintvar(0)));
    EXPECT_EQ(0x04, r.type);
    EXPECT_EQ(0x20, r.status);
    r = wspParseReply(transact(stack.tcbs[3], wspGet(url("/deck.txt"))));
    EXPECT_EQ(0x20, r.status);
    EXPECT_TRUE(r.body == g_gw->deck);
}

TEST_F(KannelRepairTest, LostInvokeIsRetransmittedAndLostSegmentRepairedByNack)
{
    std::string pcap = getenv("WAP_PCAP_KEEP") ? getenv("WAP_PCAP_KEEP") : sandbox.path("/relay.pcap").toStdString();
    int resultSegments = 0;
    bool invokeDropped = false, segmentDropped = false;
    LossRelay relay(kWapPort, pcap, [&](bool toStack, int, const std::string &pdu) {
        int type = ((uint8_t)pdu[0] >> 3) & 0x0F;
        if (!toStack && !invokeDropped && type == 1 && pdu.find("big.txt") != std::string::npos) {
            invokeDropped = true; // the first Get invoke never reaches Kannel
            return true;
        }
        if (toStack && (type == 6) && !segmentDropped && ++resultSegments == 1) {
            segmentDropped = true; // the first Segmented Result of the big object is lost once
            return true;
        }
        return false;
    });
    connect(stack.tcbs[0], relay.port());
    WspReply r = wspParseReply(transact(stack.tcbs[1], wspGet(url("/big.txt")), relay.port()));
    EXPECT_EQ(0x20, r.status);
    EXPECT_TRUE(r.body == g_gw->big) << r.body.size();
    EXPECT_TRUE(invokeDropped);
    EXPECT_TRUE(segmentDropped);

    // tshark takes UDP port 9201 for WTP with WSP on its own.
    std::string decoded = tsharkDecode(pcap, {"-T", "fields", "-e", "wtp.pdu_type", "-e", "wtp.RID"});
    if (decoded.empty())
        SUITE_SKIP_MISSING_PEER("tshark") << ": the capture was not decoded";
    // tshark sees the retransmitted invoke with RID set and the stack's Nack.
    EXPECT_NE(std::string::npos, decoded.find("0x01\t1\n")) << decoded;
    EXPECT_NE(std::string::npos, decoded.find("0x07\t")) << decoded;
}
} // namespace
