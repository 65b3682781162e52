// Network links, session headers, retries, the activation queue between connections, and the
// process's log switch, against a running nerelserver.
#include "nerelserverapp.h"
#include "qcopchannel.h"
#include "rondeltestclient.h"
#include "serverprocess.h"
#include "testfiles.h"
#include "wait.h"
#include "stackfile.h"

#include "sandbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>
#include <thread>

namespace {
const uint8_t GET = 0x40;

class NerelLinks : public SandboxedTest {
protected:
    void SetUp() override
    {
        logPath = sandbox.path("/nerel.log").toStdString();
        setenv("RONDEL_LOG_FILE", logPath.c_str(), 1);
        socketName = sandbox.path("/tmp/rondel-nerel").toStdString();
        sandbox.writeFile("/usr/setup/napi_links.ini",
                          "[up]\nresult=up\n[later]\nresult=delayed\n[bad]\nresult=fail\n[never]\nresult=refuse\n");
    }
    void TearDown() override { unsetenv("RONDEL_LOG_FILE"); }
    bool start() { return server.startUntilLine(NERELSERVER_BIN, {}, "NERELSERVER_RUNNING"); }
    std::string log() { return readFileString(logPath); }
    size_t count(const std::string &what)
    {
        std::string l = log();
        size_t n = 0;
        for (size_t p = l.find(what); p != std::string::npos; p = l.find(what, p + 1))
            ++n;
        return n;
    }
    std::unique_ptr<RondelTestClient> client()
    {
        auto c = std::make_unique<RondelTestClient>();
        EXPECT_TRUE(c->Connect(socketName));
        return c;
    }
    void create(RondelTestClient &c, uint32_t tag, const std::string &url, const std::string &headers = "")
    {
        ASSERT_TRUE(c.CreateRequest(tag, url, GET, headers));
        // An earlier request's reply may come first; it waits for Collect.
        RondelEvent e = c.Await(RONDEL_CREATE_RESULT, tag);
        ASSERT_EQ(RONDEL_CREATE_RESULT, e.type);
        ASSERT_EQ(0, e.result);
    }
    // QUIT, then wait for the process to end by itself.
    void quit()
    {
        ASSERT_TRUE(QCopChannel::send("tamsa/nerelserver", "QUIT"));
        EXPECT_TRUE(waitUntil([&] { return !server.running(); }));
        server.stop();
    }
    ServerProcess server;
    std::string logPath, socketName;
};

TEST_F(NerelLinks, RequestsWaitForTheLinkAndFallBackToTheNextName)
{
    ASSERT_TRUE(start());
    auto c = client();
    // The first name fails once its event arrives, the second comes up later.
    ASSERT_TRUE(c->SetLinkNames({"bad", "later"}, 0));
    create(*c, 1, "http://host/size/100");
    create(*c, 2, "http://host/size/50");
    RondelTestClient::Reply r1 = c->Collect(1);
    RondelTestClient::Reply r2 = c->Collect(2);
    EXPECT_TRUE(r1.complete);
    EXPECT_TRUE(r2.complete);
    EXPECT_EQ(100u, r1.body.size());
    std::string l = log();
    EXPECT_NE(std::string::npos, l.find("Network link on its way up"));
    EXPECT_NE(std::string::npos, l.find("Could not connect to network link bad"));
    EXPECT_NE(std::string::npos, l.find("Successfully connected to network link later"));
    EXPECT_EQ(std::string::npos, l.find("No alternative network links left to try"));
    EXPECT_NE(std::string::npos, l.find("device_set_callID("));
}

TEST_F(NerelLinks, AnIdleConnectionGivesUpItsLink)
{
    std::string journal = sandbox.path("/napi.journal").toStdString();
    setenv("NAPI_JOURNAL", journal.c_str(), 1);
    ASSERT_TRUE(start());
    unsetenv("NAPI_JOURNAL");
    auto c = client();
    ASSERT_TRUE(c->SetLinkNames({"up"}, 1));
    create(*c, 1, "http://host/size/10");
    EXPECT_TRUE(c->Collect(1).complete);
    // The server logs the timeout before it closes the link, so wait for the close itself.
    auto journalCalls = [&] { return readFileBytes(QString::fromStdString(journal)); };
    waitUntil([&] { return journalCalls().contains("NAPI_CloseLink"); });
    EXPECT_NE(std::string::npos, log().find("Idle timer activated: 1 seconds"));
    EXPECT_NE(std::string::npos, log().find("Idle timeout. Take down network link"));
    QByteArray calls = journalCalls();
    EXPECT_TRUE(calls.contains("NAPI_OpenLink up -> up"));
    EXPECT_TRUE(calls.contains("NAPI_CloseLink"));
    // The next request brings the link up again.
    create(*c, 2, "http://host/size/10");
    EXPECT_TRUE(c->Collect(2).complete);
    EXPECT_EQ(2u, count("Try to bring up network link up"));
}

TEST_F(NerelLinks, AllLinksFailingEndsTheRequestsWithError4)
{
    ASSERT_TRUE(start());
    auto c = client();
    ASSERT_TRUE(c->SetLinkNames({"never", "bad"}, 0));
    // Both requests in one write, so both wait on the same attempt at the links.
    ASSERT_TRUE(c->SendRaw(RondelWriter(RONDEL_CREATE_REQUEST).u32(1).str("http://host/size/100").u8(GET).str("")
                               .str("").u32(0).frame() +
                           RondelWriter(RONDEL_CREATE_REQUEST).u32(2).str("http://host/size/100").u8(GET).str("")
                               .str("").u32(0).frame()));
    for (uint32_t tag : {1u, 2u}) {
        RondelTestClient::Reply r = c->Collect(tag);
        EXPECT_EQ(4, r.error) << tag;
        EXPECT_TRUE(r.complete) << tag;
    }
    EXPECT_EQ(1u, count("No alternative network links left to try"));
}

TEST_F(NerelLinks, SessionHeadersArePushedOnlyWhenNothingIsOngoing)
{
    ASSERT_TRUE(start());
    auto c = client();
    create(*c, 1, "http://host/size/10", "User-Agent: Browser/2\r\n");
    EXPECT_TRUE(c->Collect(1).complete);
    EXPECT_EQ(1u, count("device_set_sessionHeaders() returned 1"));
    EXPECT_NE(std::string::npos, log().find("User-Agent: Browser/2"));

    create(*c, 2, "http://host/hold");
    ASSERT_TRUE(c->SetSessionHeaders("Accept: text/plain\r\nUser-Agent: Other/3\r\n"));
    create(*c, 3, "http://host/size/10");
    EXPECT_FALSE(c->Collect(3, 800).complete); // waits: a request is still ongoing
    EXPECT_NE(std::string::npos,
              log().find("Pending session header change. Cannot issue a request before all the ongoing requests"));
    ASSERT_TRUE(c->Cancel(2));
    EXPECT_TRUE(c->Collect(3).complete);
    EXPECT_EQ(2u, count("device_set_sessionHeaders() returned 1"));
}

TEST_F(NerelLinks, OnlyTheActiveConnectionIssues)
{
    ASSERT_TRUE(start());
    auto a = client();
    auto b = client();
    // a's turn comes first only when the server has taken both connections in their order.
    ASSERT_TRUE(waitUntil([&] { return count("ConnectionReady") >= 2; }));
    create(*a, 1, "http://host/hold");
    create(*b, 1, "http://host/size/10");
    EXPECT_FALSE(b->Collect(1, 800).complete);
    EXPECT_NE(std::string::npos, log().find("Not the active NEREL stack user - must wait for turn"));
    ASSERT_TRUE(a->Cancel(1)); // a goes idle and hands over its turn
    RondelTestClient::Reply r = b->Collect(1);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(10u, r.body.size());
    // A connection closed while active hands its turn on too.
    create(*b, 2, "http://host/hold");
    create(*a, 2, "http://host/size/20");
    b->Close();
    EXPECT_EQ(20u, a->Collect(2).body.size());
}

TEST_F(NerelLinks, InternalErrorsAreRetriedAfterFiveSeconds)
{
    ASSERT_TRUE(start());
    auto c = client();
    create(*c, 1, "http://host/size/10");
    EXPECT_TRUE(c->Collect(1).complete); // the session has worked
    QElapsedTimer t;
    t.start();
    create(*c, 2, "http://host/flaky/1/300");
    RondelTestClient::Reply r = c->Collect(2);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(300u, r.body.size());
    EXPECT_GE(t.elapsed(), 4500);
    EXPECT_NE(std::string::npos, log().find("Retry in 5 seconds"));
}

TEST_F(NerelLinks, LogSwitchFollowsTheMarkerFile)
{
    std::string stackLog = device_Log_path();
    ASSERT_FALSE(stackLog.empty());
    unlink(stackLog.c_str());
    ASSERT_TRUE(start());
    auto c = client();
    quit();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(stackLog))); // off: nothing is written

    sandbox.writeFile("/kelvolocal/download/browser/tamsa/wyvo_datalogger", "");
    ASSERT_TRUE(start());
    c = client();
    create(*c, 1, "http://host/size/10");
    EXPECT_TRUE(c->Collect(1).complete);
    quit();
    struct stat st;
    ASSERT_EQ(0, lstat(stackLog.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    QFile f(QString::fromStdString(stackLog));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("FA_GET_URL"));
}

TEST(NerelProcess, SmsRegistrationsAreRefusedInsideTheProcess)
{
    EXPECT_EQ(812, TAPI_SMS_RegisterPortNumber(2948, nullptr));
    EXPECT_EQ(815, TAPI_SMS_RegisterKeyWord("kw"));
}
} // namespace
