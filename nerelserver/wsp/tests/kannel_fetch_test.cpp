// End to end: the nerelserver program, started by the test in its own phone root, fetches pages
// for a Rondel test client through a real Kannel gateway (bearerbox and wapbox) in front of a
// small Python origin on loopback.
#include "kannelgateway.h"
#include "rondeltestclient.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace {
const int kWapPort = 9201;

struct Gateway {
    KannelGateway kannel;
    std::string skip;
    std::string page, picture;
};
Gateway *g_gw = nullptr;

class KannelEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_gw = new Gateway;
        Gateway &g = *g_gw;
        if (!g.kannel.start()) {
            g.skip = g.kannel.skip();
            return;
        }
        g.page = "Plain text page\n" + KannelGateway::makeBytes(3000, 5);
        g.picture = std::string("\x89PNG\r\n\x1a\n", 8) + KannelGateway::makeBytes(40000, 9, true);
        g.kannel.put("page.txt", g.page);
        g.kannel.put("picture.png", g.picture);
    }
    void TearDown() override
    {
        delete g_gw;
        g_gw = nullptr;
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new KannelEnv);

class NerelOverKannel : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!g_gw->skip.empty())
            GTEST_SKIP() << g_gw->skip;
        logPath = sandbox.path("/nerel.log").toStdString();
        setenv("RONDEL_LOG_FILE", logPath.c_str(), 1);
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        ASSERT_TRUE(server.startUntilLine(NERELSERVER_BIN, {}, "NERELSERVER_RUNNING"));
        ASSERT_TRUE(client.Connect(sandbox.path("/tmp/rondel-nerel").toStdString()));
        ASSERT_TRUE(client.SetLinkNames({"wap"}, 0));
        ASSERT_TRUE(client.SetProxy("127.0.0.1", kWapPort, false));
    }
    void TearDown() override { unsetenv("RONDEL_LOG_FILE"); }
    std::string url(const char *path) const
    {
        return g_gw->kannel.url(path);
    }
    RondelTestClient::Reply fetch(uint32_t tag, const char *path)
    {
        EXPECT_TRUE(client.CreateRequest(tag, url(path), 0x40, "Accept: */*\r\n"));
        RondelEvent e = client.Await(RONDEL_CREATE_RESULT, tag);
        EXPECT_EQ(RONDEL_CREATE_RESULT, e.type);
        EXPECT_EQ(0, e.result);
        return client.Collect(tag, 60000);
    }
    std::string logPath;
    ServerProcess server;
    RondelTestClient client;
};

TEST_F(NerelOverKannel, TextPagePictureAndMissingPage)
{
    struct Case {
        const char *path;
        uint16_t status;
        const std::string *body;
        const char *type;
    } cases[] = {
        {"/page.txt", 200, &g_gw->page, "text/plain"},
        {"/picture.png", 200, &g_gw->picture, "image/png"},
        {"/missing.txt", 404, nullptr, nullptr},
    };
    uint32_t tag = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        RondelTestClient::Reply r = fetch(tag++, c.path);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(c.status, r.status);
        if (c.body) {
            EXPECT_TRUE(r.body == *c.body) << "got " << r.body.size() << " bytes of " << c.body->size();
        }
        if (c.type) {
            EXPECT_NE(std::string::npos, r.headers.find(c.type)) << r.headers;
        }
    }
}
} // namespace
