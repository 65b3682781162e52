// End to end: the nerelserver program, started by the test in its own phone root, fetches pages
// for a Rondel test client through a real Kannel gateway (bearerbox and wapbox) in front of a
// small Python origin on loopback.
#include "rondeltestclient.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const int kWapPort = 9201;

std::string makeBytes(size_t n, uint32_t seed, bool binary)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = binary ? (char)(seed >> 16) : (char)('a' + (seed >> 16) % 26);
    }
    return s;
}

bool writeFile(const QString &path, const std::string &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data.data(), (qint64)data.size()) == (qint64)data.size();
}

// Kannel's wapbox answers a WTP invoke on 9201 once both boxes are up; the probe is then aborted.
bool gatewayAnswers()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(kWapPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Class 2 invoke, TID 1, carrying a WSP Connect without capabilities.
    const char invoke[] = {0x0E, 0x00, 0x01, 0x12, 0x01, 0x10, 0x00, 0x00};
    bool ok = false;
    for (int i = 0; i < 30 && !ok; ++i) {
        sendto(fd, invoke, sizeof invoke, 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to);
        struct timeval tv = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[2048];
        ok = recv(fd, buf, sizeof buf, 0) > 3;
    }
    if (ok) {
        const char abort[] = {0x21, 0x00, 0x01, 0x00};
        sendto(fd, abort, sizeof abort, 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to);
    }
    close(fd);
    return ok;
}

struct Gateway {
    QTemporaryDir dir;
    ServerProcess http, bearerbox, wapbox;
    int httpPort = 0;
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
        std::string bb = ServerProcess::available("bearerbox") ? "bearerbox" : "/usr/sbin/bearerbox";
        std::string wb = ServerProcess::available("wapbox") ? "wapbox" : "/usr/sbin/wapbox";
        if (!ServerProcess::available(bb)) {
            g.skip = "Kannel (bearerbox) is not installed";
            return;
        }
        QString root = g.dir.path();
        QDir().mkpath(root + "/www");
        g.page = "Plain text page\n" + makeBytes(3000, 5, false);
        g.picture = std::string("\x89PNG\r\n\x1a\n", 8) + makeBytes(40000, 9, true);
        writeFile(root + "/www/page.txt", g.page);
        writeFile(root + "/www/picture.png", g.picture);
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
        std::string r = root.toStdString();
        std::string conf = "group = core\nadmin-port = " + std::to_string(admin) + "\nadmin-password = " +
                           makeBytes(12, (uint32_t)admin, false) + "\nwapbox-port = " + std::to_string(boxPort) +
                           "\nwdp-interface-name = \"127.0.0.1\"\nlog-file = \"" + r +
                           "/bearerbox.log\"\nlog-level = 1\nbox-allow-ip = \"127.0.0.1\"\n"
                           "udp-allow-ip = \"127.0.0.1\"\n\ngroup = wapbox\nbearerbox-host = 127.0.0.1\n"
                           "log-file = \"" + r + "/wapbox.log\"\nlog-level = 1\nsyslog-level = none\n";
        QString confPath = root + "/kannel.conf";
        writeFile(confPath, conf);
        if (!g.bearerbox.start(bb, {confPath.toStdString()}, admin, 30000, r + "/bb.out")) {
            g.skip = "bearerbox did not start for this user (see its log)";
            return;
        }
        if (!g.wapbox.start(wb, {confPath.toStdString()}, 0, 30000, r + "/wb.out") || !gatewayAnswers())
            g.skip = "Kannel's wapbox did not answer on UDP 9201";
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
        return "http://127.0.0.1:" + std::to_string(g_gw->httpPort) + path;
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
