// End to end: the nerelserver program, started by the test in its own phone root, fetches pages
// for a Rondel test client through a real Kannel gateway (bearerbox and wapbox) in front of a
// small Python origin on loopback.
#include "kannelgateway.h"
#include "wsp_codec.h"
#include "rondeltestclient.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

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
    void TearDown() override
    {
        unsetenv("RONDEL_LOG_FILE");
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

namespace {
std::string lowered(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// What Kannel makes of the origin's redirect, multipart reply, cookie and challenge reaches the
// browser as HTTP text again.
TEST_F(NerelOverKannel, RedirectMultipartCookieAndChallenge)
{
    RondelTestClient::Reply r = fetch(1, "/redirect");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(302, r.status);
    EXPECT_NE(std::string::npos, lowered(r.headers).find("location: " + url("/page.txt"))) << r.headers;

    // Kannel turns no HTTP multipart into WSP's (it refuses multipart/mixed with 406 unless the
    // phone accepts it as it is): the origin serves a WSP multipart body, which must come through
    // octet for octet and decode into its parts.
    std::string wspParts = std::string("\x02\x03\x0A\x83\x8D\x8A", 6) + "first part" +
                           std::string("\x01\x06\x9D", 3) + "GIF89a";
    g_gw->kannel.put("parts.wmpc", wspParts);
    r = fetch(2, "/parts.wmpc", "Accept: application/vnd.wap.multipart.mixed\r\n");
    EXPECT_TRUE(r.body == wspParts);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    EXPECT_NE(std::string::npos, r.headers.find("application/vnd.wap.multipart.mixed")) << r.headers;
    std::vector<wsp_Part> parts;
    ASSERT_EQ(WSP_CODEC_OK,
              wsp_dec_multipart(reinterpret_cast<const uint8_t *>(r.body.data()), r.body.size(), &parts));
    ASSERT_EQ(2u, parts.size());
    EXPECT_EQ("text/plain", parts[0].content_type);
    EXPECT_EQ("first part", parts[0].data);
    EXPECT_EQ("image/gif", parts[1].content_type);
    EXPECT_EQ("GIF89a", parts[1].data);

    r = fetch(3, "/cookie");
    EXPECT_EQ(200, r.status);
    EXPECT_NE(std::string::npos, lowered(r.headers).find("cache-control: no-cache")) << r.headers;

    r = fetch(4, "/auth");
    EXPECT_EQ(401, r.status);
    EXPECT_NE(std::string::npos, lowered(r.headers).find("www-authenticate: basic realm")) << r.headers;
}

// Port 9200 is Kannel's connectionless WSP: each method one datagram, matched by its identifier.
TEST_F(NerelOverKannel, ConnectionlessOnPort9200)
{
    ASSERT_TRUE(client.SetProxy("127.0.0.1", KannelGateway::ConnectionlessPort, false));
    // The server asks for byte ranges over connectionless WSP; Kannel drops the Content-Range of a
    // partial answer, so the origin answers in full.
    RondelTestClient::Reply r = fetch(1, "/page.txt?whole");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    EXPECT_TRUE(r.body == g_gw->page) << r.body.size();
    r = fetch(2, "/missing.txt");
    EXPECT_EQ(404, r.status);
}

// A gateway that answers the Connect with a Redirect: the session goes where it says.
TEST_F(NerelOverKannel, SessionRedirectedToTheGateway)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_in me;
    memset(&me, 0, sizeof me);
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof me;
    ASSERT_EQ(0, bind(fd, reinterpret_cast<struct sockaddr *>(&me), sizeof me));
    ASSERT_EQ(0, getsockname(fd, reinterpret_cast<struct sockaddr *>(&me), &len));
    struct timeval tv = {0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::atomic<bool> stop{false};
    std::atomic<int> redirected{0};
    std::thread peer([&] {
        while (!stop) {
            char buf[4096];
            struct sockaddr_in from;
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<struct sockaddr *>(&from), &fl);
            // A class 2 invoke (type 1) carrying a Connect: answer with a Result holding a Redirect
            // to Kannel's connection port; acknowledgements of that Result are taken silently.
            if (n < 5 || (((uint8_t)buf[0] >> 3) & 0x0F) != 1)
                continue;
            ssize_t at = 4; // past the invoke's header and its transport information items
            for (bool more = (uint8_t)buf[0] & 0x80; more && at < n;) {
                uint8_t t = (uint8_t)buf[at];
                more = t & 0x80;
                at += (t & 0x04) ? (at + 1 < n ? 2 + (uint8_t)buf[at + 1] : n) : 1 + (t & 0x03);
            }
            if (at >= n || (uint8_t)buf[at] != WSP_PDU_CONNECT)
                continue;
            uint16_t tid = (uint16_t)((((uint8_t)buf[1] << 8) | (uint8_t)buf[2]) ^ 0x8000);
            const char res[] = {0x16, (char)(tid >> 8), (char)tid, 0x03, 0x00, 0x44, (char)0x23, (char)0xF1,
                                127, 0, 0, 1};
            sendto(fd, res, sizeof res, 0, reinterpret_cast<struct sockaddr *>(&from), fl);
            ++redirected;
        }
    });
    ASSERT_TRUE(client.SetProxy("127.0.0.1", ntohs(me.sin_port), false));
    RondelTestClient::Reply r = fetch(1, "/page.txt");
    stop = true;
    peer.join();
    close(fd);
    EXPECT_GE(redirected.load(), 1);
    EXPECT_EQ(200, r.status);
    EXPECT_TRUE(r.body == g_gw->page) << r.body.size();
}
} // namespace
