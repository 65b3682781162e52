// The session manager's start and stop through its own entry points, with the fetch agent and the
// real stack over it and a real Kannel behind: the stack starts the session manager with the
// configuration given to it (a copy, taken when the start message is handled), and it answers only
// the users that configuration allows; a start without a callback is refused. Also the agent's
// certificate list before any secure session.
#include "fastack.h"
#include "kannelgateway.h"

#include "sandbox.h"
#include "sm_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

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
        FaStack_stop();
        FaStack_setSessionManagerStart(nullptr);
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
} // namespace
