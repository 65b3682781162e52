// The fetch agent in this process, with the real stack under it and WTP retransmitting every
// second: a primary gateway that does not answer gives way to the secondary one, a real Kannel.
#include "fastack.h"
#include "kannelgateway.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class GatewayFallback : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!kannel.start())
            GTEST_SKIP() << kannel.skip();
        page = "Fallback page\n" + KannelGateway::makeBytes(4000, 7);
        kannel.put("page.txt", page);
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
    }
    void TearDown() override { FaStack_stop(); }
    KannelGateway kannel;
    std::string page;
};

// Kannel listens on 127.0.0.1 only, so 127.0.0.2 never answers the Connect. Once WTP gives the
// Connect up, the session is set up again through the secondary gateway, which serves the page.
TEST_F(GatewayFallback, UnansweredPrimaryGivesWayToTheSecondary)
{
    ASSERT_EQ("", FaStack_start(1, 0, 0, "127.0.0.2", KannelGateway::ConnectionPort, "127.0.0.1",
                                KannelGateway::ConnectionPort));
    ASSERT_TRUE(FaStack_get(1, kannel.url("/page.txt")));
    ASSERT_TRUE(FaStack_ended(120000));
    std::lock_guard<std::mutex> hold(g_fa.lock);
    EXPECT_EQ(FA_REPLY_OK, g_fa.replyType);
    EXPECT_EQ(200, g_fa.status);
    EXPECT_TRUE(g_fa.body == page) << g_fa.body.size();
}
} // namespace

namespace {
// A gateway that never answers (127.0.0.2, where nothing listens) and none after it: once WTP has
// given the Connect up, the request fails as a gateway that never answered, not as one that
// refused the session (detail 2, which the server reported as the gateway's own error).
TEST_F(GatewayFallback, AnUnansweredGatewayWithNoneAfterItFailsAsUnanswered)
{
    ASSERT_EQ("", FaStack_start(1, 0, 0, "127.0.0.2", KannelGateway::ConnectionPort, nullptr, 0));
    ASSERT_TRUE(FaStack_get(1, kannel.url("/page.txt")));
    ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, 1));
    const FaOutcome o = FaStack_outcome(g_fa.userId, 1);
    EXPECT_EQ(FA_REPLY_GW_ERR, o.replyType);
    EXPECT_EQ((uint32_t)FA_GW_NO_ANSWER, o.detail);
}
} // namespace
