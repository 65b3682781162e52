// The stack's bearer manager, WDP and WTP against a real Kannel gateway (bearerbox and wapbox)
// fetching from a local HTTP server, with the tests' hand-written WSP PDUs on top. A loss relay
// between the stack and Kannel drops chosen datagrams, and tshark reads the relay's capture.
#include "stackharness.h"
#include "udppeer.h"
#include "wsppdu.h"

#include "sandbox.h"
#include "serverprocess.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {
const int kWapPort = 9201;

struct Gateway {
    QTemporaryDir dir;
    ServerProcess http, bearerbox, wapbox;
    int httpPort = 0;
    std::string skip; // why the gateway could not be had
    std::string deck, big;
};
Gateway *g_gw = nullptr;

std::string makeBytes(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = (char)('A' + (seed >> 16) % 26);
    }
    return s;
}

bool writeFile(const QString &path, const std::string &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data.data(), (qint64)data.size()) == (qint64)data.size();
}

// Kannel answers a WTP Connect on 9201 once both boxes are up.
bool gatewayAnswers()
{
    UdpPeer probe;
    std::string connect = wspConnect();
    std::string inv = std::string("\x0E\x00\x01\x12", 4) + connect;
    for (int i = 0; i < 30; ++i) {
        probe.sendTo(kWapPort, inv);
        std::string r;
        if (probe.recv(r, 1000) && r.size() > 3) {
            std::string abort = std::string("\x21\x00\x01\x00", 4); // user abort of the probe
            probe.sendTo(kWapPort, abort);
            return true;
        }
    }
    return false;
}

class KannelEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_gw = new Gateway;
        Gateway &g = *g_gw;
        if (!ServerProcess::available("bearerbox") && !ServerProcess::available("/usr/sbin/bearerbox")) {
            g.skip = "Kannel (bearerbox) is not installed";
            return;
        }
        QString root = g.dir.path();
        QDir().mkpath(root + "/www");
        g.deck = "<?xml version=\"1.0\"?><wml><card id=\"c\"><p>" + makeBytes(2000, 7) + "</p></card></wml>";
        g.big = makeBytes(40000, 11);
        writeFile(root + "/www/deck.txt", g.deck);
        writeFile(root + "/www/big.txt", g.big);
        g.httpPort = ServerProcess::freeLoopbackPort();
        if (!g.http.start("python3", {"-m", "http.server", "{port}", "--bind", "127.0.0.1", "-d",
                                      (root + "/www").toStdString()},
                          g.httpPort, 30000, (root + "/http.log").toStdString())) {
            g.skip = "python3 -m http.server did not start";
            return;
        }
        int admin = ServerProcess::freeLoopbackPort();
        int boxPort = ServerProcess::freeLoopbackPort();
        while (boxPort == admin)
            boxPort = ServerProcess::freeLoopbackPort();
        std::string conf = "group = core\nadmin-port = " + std::to_string(admin) +
                           "\nadmin-password = " + makeBytes(12, (uint32_t)admin) +
                           "\nwapbox-port = " + std::to_string(boxPort) +
                           "\nwdp-interface-name = \"127.0.0.1\"\nlog-file = \"" + root.toStdString() +
                           "/bearerbox.log\"\nlog-level = 1\nbox-allow-ip = \"127.0.0.1\"\n"
                           "udp-allow-ip = \"127.0.0.1\"\n\ngroup = wapbox\nbearerbox-host = 127.0.0.1\n"
                           "log-file = \"" + root.toStdString() + "/wapbox.log\"\nlog-level = 1\nsyslog-level = none\n";
        QString confPath = root + "/kannel.conf";
        writeFile(confPath, conf);
        std::string bb = ServerProcess::available("bearerbox") ? "bearerbox" : "/usr/sbin/bearerbox";
        std::string wb = ServerProcess::available("wapbox") ? "wapbox" : "/usr/sbin/wapbox";
        if (!g.bearerbox.start(bb, {confPath.toStdString()}, admin, 30000, (root + "/bb.out").toStdString())) {
            g.skip = "bearerbox did not start for this user (see its log)";
            return;
        }
        if (!g.wapbox.start(wb, {confPath.toStdString()}, 0, 30000, (root + "/wb.out").toStdString()) ||
            !gatewayAnswers())
            g.skip = "Kannel's wapbox did not answer on UDP 9201";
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
        cfg.long_wait = {3, 0};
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
        return "http://127.0.0.1:" + std::to_string(g_gw->httpPort) + path;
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

TEST_F(KannelTest, LostInvokeIsRetransmittedAndLostSegmentRepairedByNack)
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
        GTEST_SKIP() << "tshark is not installed: the capture was not decoded";
    // tshark sees the retransmitted invoke with RID set and the stack's Nack.
    EXPECT_NE(std::string::npos, decoded.find("0x01\t1\n")) << decoded;
    EXPECT_NE(std::string::npos, decoded.find("0x07\t")) << decoded;
}
} // namespace
