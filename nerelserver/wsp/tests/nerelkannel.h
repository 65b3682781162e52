#pragma once
// The nerelserver program, started by a test in its own phone root, fetching pages for a Rondel
// test client through a real Kannel gateway (bearerbox and wapbox) in front of the small Python
// origin on loopback. One gateway per test program (Kannel's WAP ports are fixed); each test gets a
// fresh phone root and a fresh server.
#include "accesssettings.h"
#include "kannelgateway.h"
#include "nerellogs.h"
#include "rondeltestclient.h"
#include "sandbox.h"
#include "serverprocess.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

const int kWapPort = 9201;

struct Gateway {
    KannelGateway kannel;
    std::string skip;
    std::string page, picture;
};
inline Gateway *g_gw = nullptr;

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
inline const auto *g_kannelEnv = ::testing::AddGlobalTestEnvironment(new KannelEnv);

class NerelOverKannel : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!g_gw->skip.empty())
            GTEST_SKIP() << g_gw->skip;
        logPath = sandbox.path("/nerel.log").toStdString();
        NerelTest_keepLogs(sandbox, logPath);
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        ASSERT_NO_FATAL_FAILURE(beforeServer());
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_TRUE(client.Connect(sandbox.path("/tmp/rondel-nerel").toStdString()));
        ASSERT_TRUE(client.SetLinkNames({"wap"}, 0));
        ASSERT_TRUE(client.SetProxy("127.0.0.1", kWapPort, false));
    }
    void TearDown() override
    {
        unsetenv("RONDEL_LOG_FILE");
        if (HasFailure())
            NerelTest_printLogTails(sandbox, logPath);
        if (HasFailure() && getenv("NEREL_KEEP_LOG"))
            system(("cp " + logPath + " /tmp/nerel_failed.log; cp " + sandbox.path("/tmp").toStdString() +
                    "/nerelserver-*/wyvo_datalogger.log /tmp/nerel_stack.log").c_str());
    }
    std::string url(const char *path) const
    {
        return g_gw->kannel.url(path);
    }
    RondelTestClient::Reply fetch(uint32_t tag, const char *path, const char *headers = "Accept: */*\r\n")
    {
        EXPECT_TRUE(client.CreateRequest(tag, url(path), 0x40, headers));
        RondelEvent e = client.Await(RONDEL_CREATE_RESULT, tag);
        EXPECT_EQ(RONDEL_CREATE_RESULT, e.type);
        EXPECT_EQ(0, e.result);
        return client.Collect(tag, 60000);
    }
    // What a fixture needs in the phone root before the program starts.
    virtual void beforeServer() {}
    // The program in the phone root with the access settings the phone ships with, until it
    // says it listens.
    virtual void startServer()
    {
        ASSERT_TRUE(NerelTest_shipAccessSettings());
        ASSERT_TRUE(server.startUntilLine(NERELSERVER_BIN, {}, "NERELSERVER_RUNNING"));
    }
    std::string logPath;
    ServerProcess server;
    RondelTestClient client;
};
