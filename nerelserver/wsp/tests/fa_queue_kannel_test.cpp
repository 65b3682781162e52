// The fetch agent's request queue in this process, with the real stack under it and a real Kannel:
// requests issued together are handed to the session set-up one at a time and all served; a user's
// method entries limit how many it may have at once; a second user joins only on the same web
// session; a stopped request ends silently while the others go on; a request whose session is lost
// under it is handed over once more, and fails the second time.
#include "fastack.h"
#include "kannelgateway.h"

#include "sandbox.h"
#include "wait.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace {
struct World {
    TestSandbox sandbox;
    KannelGateway kannel;
    std::string skip;
    std::vector<std::string> pages;
};
World *g_world = nullptr;

class StackEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_world = new World;
        World &w = *g_world;
        if (!w.kannel.start()) {
            w.skip = w.kannel.skip();
            return;
        }
        for (int i = 0; i < 6; ++i) {
            // Every page differs, and some take several result segments.
            w.pages.push_back("Page " + std::to_string(i) + "\n" +
                              KannelGateway::makeBytes(800 + (size_t)i * 1700, (uint32_t)(11 + i)));
            w.kannel.put("p" + std::to_string(i) + ".txt", w.pages.back());
        }
        w.sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    }
    void TearDown() override
    {
        FaStack_stop();
        delete g_world;
        g_world = nullptr;
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new StackEnv);

class RequestQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_world->skip.empty())
            GTEST_SKIP() << g_world->skip;
        user = g_fa.userId;
    }
    std::string url(int page) { return g_world->kannel.url("/p" + std::to_string(page) + ".txt"); }
    void expectPage(int16_t u, int16_t req, int page)
    {
        ASSERT_TRUE(FaStack_waitEnded(u, req)) << "request " << req;
        FaOutcome o = FaStack_outcome(u, req);
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << "request " << req << " detail " << o.detail;
        EXPECT_EQ(200, o.status) << "request " << req;
        EXPECT_TRUE(o.body == g_world->pages[(size_t)page]) << "request " << req << ": " << o.body.size() << " bytes";
    }
    int16_t user = -1;
};

// Six requests issued before any session exists: the first is set up, the others wait in the queue
// and are handed over one by one on the session it brought up; each gets its own page whole.
TEST_F(RequestQueue, RequestsIssuedTogetherAreAllServedWhole)
{
    for (int16_t i = 0; i < 6; ++i)
        ASSERT_TRUE(FaStack_get((int16_t)(100 + i), url(i)));
    for (int16_t i = 0; i < 6; ++i)
        expectPage(user, (int16_t)(100 + i), i);
}

// With two method entries per user, a third request while two are open is refused with "no free
// entry" at once; the two are served, and once they have ended a new request is taken again.
TEST_F(RequestQueue, MethodEntriesLimitTheRequestsAUserHasAtOnce)
{
    uint8_t saved[3], limits[3];
    ASSERT_EQ(1, wapFA_get_ConfigParams(saved));
    EXPECT_EQ(10, saved[1]);
    memcpy(limits, saved, 3);
    limits[1] = 2;
    ASSERT_EQ(1, wapFA_set_configParams(limits));
    for (int16_t i = 0; i < 3; ++i)
        ASSERT_TRUE(FaStack_get((int16_t)(200 + i), url(i)));
    ASSERT_TRUE(FaStack_waitEnded(user, 202));
    FaOutcome third = FaStack_outcome(user, 202);
    EXPECT_EQ(FA_REPLY_INT_ERR, third.replyType);
    EXPECT_EQ(1u, third.detail);
    expectPage(user, 200, 0);
    expectPage(user, 201, 1);
    ASSERT_TRUE(FaStack_get(203, url(2)));
    expectPage(user, 203, 2);
    ASSERT_EQ(1, wapFA_set_configParams(saved));
}

// While the first user has a request in progress, a second user on another web session is refused
// as busy; on the same web session its request joins the queue and is served too.
TEST_F(RequestQueue, ASecondUserJoinsOnlyOnTheSameWebSession)
{
    int16_t other = FaStack_addUser("other", 5);
    ASSERT_GE(other, 0);
    EXPECT_NE(user, other);
    ASSERT_TRUE(FaStack_get(300, url(3)));
    ASSERT_TRUE(FaStack_getAs(other, 301, url(4)));
    ASSERT_TRUE(FaStack_waitEnded(other, 301));
    FaOutcome busy = FaStack_outcome(other, 301);
    EXPECT_EQ(FA_REPLY_INT_ERR, busy.replyType);
    EXPECT_EQ(3u, busy.detail);
    expectPage(user, 300, 3);

    ASSERT_TRUE(wapFA_set_userOptions(other, FA_OPTION_WEB_SESSION, user));
    ASSERT_TRUE(FaStack_get(302, url(5)));
    ASSERT_TRUE(FaStack_getAs(other, 303, url(1)));
    expectPage(user, 302, 5);
    expectPage(other, 303, 1);
    ASSERT_TRUE(wapFA_deregister("other", other));
}

// A request stopped while it waits in the queue ends without any reply; those around it are served.
TEST_F(RequestQueue, AStoppedRequestEndsSilentlyAndTheOthersGoOn)
{
    for (int16_t i = 0; i < 3; ++i)
        ASSERT_TRUE(FaStack_get((int16_t)(400 + i), url(i)));
    ASSERT_TRUE(wapFA_stop_URL(user, 401));
    expectPage(user, 400, 0);
    expectPage(user, 402, 2);
    FaOutcome stopped = FaStack_outcome(user, 401);
    EXPECT_EQ(-1, stopped.replyType);
    EXPECT_TRUE(stopped.body.empty());
    // Nothing is left in the queue: a new request is served as usual.
    ASSERT_TRUE(FaStack_get(403, url(3)));
    expectPage(user, 403, 3);
}

// The origin's slow page counts its callers; this waits until it has had n.
bool slowHits(int n)
{
    std::string file = g_world->kannel.folder() + "/www/slow.hits";
    return waitUntil([&] {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= n;
    }, 60000);
}

// The call drops while the method waits at the gateway: the session is gone, so the request goes to
// the session set-up once more and, on a new call and session, gets its page. When the new session
// is lost too, the request ends with a gateway error rather than being sent a third time.
TEST_F(RequestQueue, ARequestWhoseSessionIsLostIsSentOnceMore)
{
    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    ASSERT_TRUE(FaStack_get(500, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(1));
    FaStack_dropCall();
    ASSERT_TRUE(FaStack_waitEnded(user, 500));
    FaOutcome o = FaStack_outcome(user, 500);
    EXPECT_EQ(FA_REPLY_OK, o.replyType) << o.detail;
    EXPECT_EQ("slow page\n", o.body);
    EXPECT_TRUE(slowHits(2));

    ASSERT_TRUE(FaStack_get(501, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(3));
    FaStack_dropCall();
    ASSERT_TRUE(slowHits(4));
    FaStack_dropCall();
    ASSERT_TRUE(FaStack_waitEnded(user, 501));
    FaOutcome lost = FaStack_outcome(user, 501);
    EXPECT_EQ(FA_REPLY_GW_ERR, lost.replyType);
    EXPECT_EQ(1u, lost.detail);
    // The stack recovers: the next request is served on a new session.
    ASSERT_TRUE(FaStack_get(502, url(0)));
    expectPage(user, 502, 0);
}
} // namespace
