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
