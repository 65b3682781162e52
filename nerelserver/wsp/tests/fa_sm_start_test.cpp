// The session manager's start and stop through its own entry points, with the fetch agent and the
// real stack over it and a real Kannel behind: the stack starts the session manager with the
// configuration given to it (a copy, taken when the start message is handled), and it answers only
// the users that configuration allows; a start without a callback is refused. Start-up opens the
// data services of the bearer rows before it registers with the connection database, gives the WTLS
// users its callbacks and opens the push listener; sessions run over those data services. Also the
// agent's certificate list before any secure session.
#include "fastack.h"
#include "kannelgateway.h"

#include "bm_internal.h"
#include "sandbox.h"
#include "sm_api.h"
#include "wait.h"
#include "wsp_layer.h"
#include "wtls_internal.h"
#include "wtp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {
sm_config g_given;
std::atomic<int> g_told{-1};
int (*g_stackDone)(uint8_t) = nullptr;

int toldDone(uint8_t status)
{
    g_told = status;
    return g_stackDone(status);
}
// The stack's own start, with a configuration of the test's.
int startWithGiven(uint32_t, int (*done)(uint8_t))
{
    g_stackDone = done;
    sm_config local = g_given;
    const int rc = wapSM_initialize(&local, toldDone);
    // The copy was taken at the call: what the caller does to its record later changes nothing.
    local.user_count = 2;
    return rc;
}

class SessionManagerStart : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!kannel.start())
            GTEST_SKIP() << kannel.skip();
        page = "Session manager page\n" + KannelGateway::makeBytes(1800, 11);
        kannel.put("page.txt", page);
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        g_told = -1;
    }
    void TearDown() override
    {
        wapFA_set_pushHandler(nullptr);
        FaStack_stop();
        FaStack_setSessionManagerStart(nullptr);
        FaStack_setBearerSockets(-1);
    }
    FaOutcome fetch(int16_t req)
    {
        EXPECT_TRUE(FaStack_get(req, kannel.url("/page.txt")));
        EXPECT_TRUE(FaStack_waitEnded(g_fa.userId, req));
        return FaStack_outcome(g_fa.userId, req);
    }
    KannelGateway kannel;
    std::string page;
};

TEST(SessionManagerEntry, AStartWithoutACallbackIsRefused)
{
    sm_config c;
    ASSERT_EQ(1, wapSM_get_configParams(&c));
    EXPECT_EQ(0, wapSM_initialize(&c, nullptr));
    EXPECT_EQ(0, wapSM_initialize(nullptr, nullptr));
}

// No secure session has run in this program: the agent lists no server certificate.
TEST(FetchAgentCertificates, NoneBeforeASecureSession)
{
    int count = -1;
    ASSERT_EQ(1, wapFA_get_NoOfCerts(&count));
    EXPECT_EQ(0, count);
    wtls_ServerCertInfo info;
    EXPECT_EQ(0, wapFA_get_ServerCertInfo(1, &info));
}

// The configuration given to the start decides: with no users allowed, the agent's request is
// refused at the session manager (an internal error, the page never asked for); with the stored
// configuration, started again after a stop, the same request brings the page.
TEST_F(SessionManagerStart, TheConfigurationGivenDecidesWhomItServes)
{
    ASSERT_EQ(1, wapSM_get_configParams(&g_given));
    g_given.user_count = 0;
    FaStack_setSessionManagerStart(startWithGiven);
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    EXPECT_EQ(1, g_told.load()) << "the start's callback hears it ready";
    FaOutcome refused = fetch(1);
    EXPECT_EQ(FA_REPLY_INT_ERR, refused.replyType) << refused.detail;
    EXPECT_TRUE(refused.body.empty());
    FaStack_stop();

    FaStack_setSessionManagerStart(nullptr);
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    FaOutcome served = fetch(2);
    EXPECT_EQ(FA_REPLY_OK, served.replyType) << served.detail;
    EXPECT_EQ(200, served.status);
    EXPECT_TRUE(served.body == page) << served.body.size();
}
// The session manager registers with the bearer manager when it starts, not at its first call: a
// bearer manager with no room for a user fails the stack's start (the fetch agent is never ready),
// where before the stack came up and only a request found out. Started again with room, the stack
// serves the page.
TEST_F(SessionManagerStart, NoRoomAtTheBearerManagerFailsTheStart)
{
    FaStack_setBearerUsers(0);
    const std::string failed = FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0);
    FaStack_setBearerUsers(-1);
    EXPECT_EQ("stack start-up failed", failed);
    FaStack_stop();

    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    FaOutcome served = fetch(3);
    EXPECT_EQ(FA_REPLY_OK, served.replyType) << served.detail;
    EXPECT_TRUE(served.body == page) << served.body.size();
}

// The bearer manager's data services, as the dispatcher left them: those open and those active.
struct DataServices {
    std::set<int> open, active;
};
DataServices dataServices()
{
    DataServices d;
    for (int i = 0; bmcb.dcbs && i < bmcb.num_socks; ++i) {
        if (bmcb.dcbs[i].flags & BM_DCB_IN_USE_FLAG)
            d.open.insert(i);
        if (bmcb.dcbs[i].flags & BM_DATAPATH_ACTIVATED_FLAG)
            d.active.insert(i);
    }
    return d;
}

bool bmUserRegistered()
{
    for (int16_t u = 0; u < BM_MAX_USERS; ++u)
        if (bm_is_valid_user(u))
            return true;
    return false;
}

int wspUsersInUse()
{
    int n = 0;
    for (int16_t u = 0; u < WSP_USERS; ++u)
        n += wsp_user_at(u) && wsp_user_at(u)->in_use ? 1 : 0;
    return n;
}

int clSessionsOpen()
{
    int n = 0;
    for (int16_t c = 0; c < WSP_CL_SESSIONS; ++c)
        n += wsp_cl_session_at(c) && wsp_cl_session_at(c)->user != WSP_FREE ? 1 : 0;
    return n;
}

// Whether a UDP port of the loopback is taken (a bind there fails for being in use).
bool udpPortTaken(uint16_t port)
{
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = bind(probe, (sockaddr *)&a, sizeof a) != 0 && errno == EADDRINUSE;
    close(probe);
    return taken;
}

// Four bearer rows (primary, partner, push, SMS) of six data services each, all opened before the
// connection database is registered: a bearer manager with one data service fewer refuses the last
// one, which fails the start and leaves nothing registered (no WSP, bearer-manager or data
// service left); with room for all, the start succeeds holding every one of them, and only the
// two push ports' are active.
TEST_F(SessionManagerStart, EveryDataServiceOfTheBearerRowsIsOpenedAtStart)
{
    FaStack_setBearerSockets(23);
    EXPECT_EQ("stack start-up failed",
              FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    EXPECT_FALSE(bmUserRegistered());
    EXPECT_EQ(0, wspUsersInUse());
    EXPECT_TRUE(dataServices().open.empty());
    FaStack_stop();

    FaStack_setBearerSockets(-1);
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    const DataServices d = dataServices();
    EXPECT_EQ(24u, d.open.size());
    EXPECT_EQ(2u, d.active.size()) << "the push ports' alone";
    EXPECT_TRUE(bmUserRegistered());
}

// Start-up asks WSP and WTP for their WTLS users and gives both the session manager's callbacks
// (a secure connection up, a connection closed, a session closed), before any secure session.
TEST_F(SessionManagerStart, BothWtlsUsersHaveTheSessionManagersCallbacks)
{
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    int wspWdp = -1, wspWtls = -1, wtpWdp = -1, wtpWtls = -1;
    ASSERT_EQ(WSP_OK, wsp_get_handles(&wspWdp, &wspWtls));
    ASSERT_EQ(1, wtp_get_userIds(&wtpWdp, &wtpWtls));
    for (int user : {wspWtls, wtpWtls}) {
        SCOPED_TRACE(user);
        ASSERT_GE(user, 0);
        ASSERT_LT((size_t)user, g_wtls.users.size());
        const WtlsUser &u = g_wtls.users[(size_t)user];
        EXPECT_TRUE(u.inUse);
        EXPECT_NE(nullptr, u.success);
        EXPECT_NE(nullptr, u.connClose);
        EXPECT_NE(nullptr, u.sessClose);
    }
}

std::mutex g_pushLock;
std::vector<std::pair<std::string, std::string>> g_pushes; // PDU, sender
void recordPush(const uint8_t *pdu, size_t length, const char *sender)
{
    std::lock_guard<std::mutex> hold(g_pushLock);
    g_pushes.emplace_back(std::string(reinterpret_cast<const char *>(pdu), length), sender ? sender : "");
}
std::vector<std::pair<std::string, std::string>> pushesSeen()
{
    std::lock_guard<std::mutex> hold(g_pushLock);
    return g_pushes;
}

// A UDP socket of the test on the loopback, as a gateway or a stranger; its port.
struct Peer {
    int fd = -1;
    uint16_t port = 0;
    Peer()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd >= 0 && bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~Peer()
    {
        if (fd >= 0)
            close(fd);
    }
    bool sendTo(uint16_t to, const std::string &d) const
    {
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(fd, d.data(), d.size(), 0, (sockaddr *)&a, sizeof a) == (ssize_t)d.size();
    }
};

// The push listeners are open from start-up on: on the SMS bearer's push port 2949 (a datagram of
// the SMS bearer carries one octet ahead of the WDP payload), and on the gateway's push port 2948
// (the gateway's own datagrams, as Kannel's push proxy sends them): a connectionless SI push from
// the gateway the browser set reaches the push handler before any page was fetched. A push from
// another port of the gateway's host, and a datagram that is no push, are dropped. Before, 2948
// opened only with the first page's call.
TEST_F(SessionManagerStart, ThePushListenerOpenAtStartHandsTheGatewaysPushOn)
{
    Peer gateway, stranger;
    ASSERT_NE(0, gateway.port);
    ASSERT_NE(0, stranger.port);
    {
        std::lock_guard<std::mutex> hold(g_pushLock);
        g_pushes.clear();
    }
    wapFA_set_pushHandler(recordPush);
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", gateway.port, nullptr, 0));
    ASSERT_TRUE(waitUntil([] { return udpPortTaken(2949); })) << "no push listener at start";
    ASSERT_TRUE(waitUntil([] { return udpPortTaken(2948); })) << "no gateway push port at start";
    EXPECT_EQ(1, clSessionsOpen()) << "the listener's connectionless session";

    // Headers of one octet (the tokenised SI content type), then the SI itself.
    const std::string si =
        std::string("\x01\xAE", 2) + std::string("\x02\x05\x6A\x00\x45\xC6\x0C\x03news\x00\x01\x01", 16);
    const std::string push = std::string("\x21\x06", 2) + si; // transaction id, Push
    const struct {
        const Peer &from;
        std::string datagram;
    } dropped[] = {
        {stranger, std::string(1, '\0') + std::string("\x22\x06", 2) + si},   // not the gateway
        {gateway, std::string(1, '\0') + std::string("\x23\x04\x20", 3) + si}, // a Reply, no push
    };
    for (const auto &d : dropped)
        ASSERT_TRUE(d.from.sendTo(2949, d.datagram));
    ASSERT_TRUE(gateway.sendTo(2949, std::string(1, '\0') + push));
    ASSERT_TRUE(waitUntil([] { return !pushesSeen().empty(); }, 60000));
    const auto seen = pushesSeen();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(push, seen[0].first);
    EXPECT_EQ("127.0.0.1:" + std::to_string(gateway.port), seen[0].second);

    // The gateway's push port: the same, without the SMS bearer's octet.
    ASSERT_TRUE(stranger.sendTo(2948, std::string("\x24\x06", 2) + si));
    ASSERT_TRUE(gateway.sendTo(2948, std::string("\x25\x04\x20", 3) + si));
    const std::string second = std::string("\x26\x06", 2) + si;
    ASSERT_TRUE(gateway.sendTo(2948, second));
    ASSERT_TRUE(waitUntil([] { return pushesSeen().size() >= 2; }, 60000));
    const auto both = pushesSeen();
    ASSERT_EQ(2u, both.size());
    EXPECT_EQ(second, both[1].first);
    EXPECT_EQ("127.0.0.1:" + std::to_string(gateway.port), both[1].second);

    FaStack_stop();
    EXPECT_FALSE(udpPortTaken(2949)) << "the listener closes with the stack";
    EXPECT_FALSE(udpPortTaken(2948)) << "the gateway's push port closes with the stack";
}

// With the push bearer type 255 start-up opens no push listener: the port stays free and no
// connectionless session (nor session row) is taken; pages are served all the same.
TEST_F(SessionManagerStart, WithPushBearerTypeNoneNoListenerIsOpened)
{
    ASSERT_EQ(1, wapSM_get_configParams(&g_given));
    g_given.push_bearer = SM_NO_BEARER;
    FaStack_setSessionManagerStart(startWithGiven);
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    EXPECT_EQ(1, g_told.load());
    EXPECT_FALSE(udpPortTaken(2949));
    EXPECT_FALSE(udpPortTaken(2948));
    EXPECT_EQ(0, clSessionsOpen());
    EXPECT_TRUE(dataServices().active.empty());
    FaOutcome served = fetch(4);
    EXPECT_EQ(FA_REPLY_OK, served.replyType) << served.detail;
    EXPECT_TRUE(served.body == page) << served.body.size();
}

// Sessions run over the data services opened at start: a page through Kannel activates one of them
// (the bearer manager, holding all of its data services already, could not open another), the halt
// that ends the session and its call deactivates it without closing it, and the next session, on a
// new call, activates the same one again.
TEST_F(SessionManagerStart, SessionsInARowReuseTheDataServicesOpenedAtStart)
{
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    const DataServices atStart = dataServices();
    ASSERT_EQ(24u, atStart.open.size());

    std::vector<std::set<int>> used;
    for (int16_t req : {5, 6}) {
        SCOPED_TRACE(req);
        FaOutcome served = fetch(req);
        EXPECT_EQ(FA_REPLY_OK, served.replyType) << served.detail;
        EXPECT_TRUE(served.body == page) << served.body.size();
        const DataServices during = dataServices();
        EXPECT_EQ(atStart.open, during.open);
        std::set<int> session;
        for (int dcb : during.active)
            if (!atStart.active.count(dcb))
                session.insert(dcb);
        EXPECT_EQ(1u, session.size());
        used.push_back(session);

        ASSERT_TRUE(wapFA_halt(g_fa.userId));
        ASSERT_TRUE(waitUntil([&] { return dataServices().active == atStart.active; }))
            << "the session's data service stays active after the halt";
        EXPECT_EQ(atStart.open, dataServices().open) << "deactivated, not closed";
    }
    EXPECT_EQ(used[0], used[1]);
}
} // namespace
