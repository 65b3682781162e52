// The fetch agent in this process, with the real stack under it, through a secure gateway (the WTLS
// relay in front of a real Kannel) whose certificate names the gateway rightly: the WTLS session
// negotiated for the first page is found again for later ones, so that only the first runs a full
// handshake; the indications WTLS may send later reach the session manager, which takes only those
// it waits for.
#include "cdbsettings.h"
#include "fastack.h"
#include "kannelgateway.h"
#include "wtls.h"
#include "wtls_internal.h"
#include "wsp_layer.h"
#include "wtp.h"

#include "sandbox.h"
#include "stackfile.h"
#include "serverprocess.h"
#include "wait.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <QFile>
#include <QProcess>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
enum { kSecurePort = 9203 };

struct World {
    TestSandbox sandbox;
    KannelGateway kannel;
    ServerProcess relay;
    std::string skip, page;
};
World *g_world = nullptr;

// The stack with the agent, and the browser's user on the same web session taking status codes:
// it is the one told when the call is lost.
int16_t g_browser = -1;
std::string start()
{
    std::string failed = FaStack_start(20, 0, 0, "127.0.0.1", kSecurePort, nullptr, 0);
    if (!failed.empty())
        return failed;
    g_browser = FaStack_addUser("WYVO2.0", g_fa.userId);
    if (g_browser < 0 || !wapFA_set_userOptions(g_browser, FA_OPTION_STATUS, 1))
        return "browser user";
    return std::string();
}

int bearerLosses()
{
    std::vector<int> told = FaStack_outcome(g_browser, 0).statuses;
    return (int)std::count(told.begin(), told.end(), (int)FA_STATUS_BEARER_LOST);
}

// The network drops the call, and the agent has heard of it: the next request needs a new session.
bool dropCall()
{
    const int before = bearerLosses();
    FaStack_dropCall();
    return waitUntil([before] { return bearerLosses() > before; }, 60000);
}

class StackEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_world = new World;
        World &w = *g_world;
        if (system("python3 -c 'import cryptography' 2>/dev/null") != 0) {
            w.skip = "python3 with the cryptography module is not installed";
            return;
        }
        if (!w.kannel.start()) {
            w.skip = w.kannel.skip();
            return;
        }
        w.page = "Secure page\n" + KannelGateway::makeBytes(3000, 5);
        w.kannel.put("page.txt", w.page);
        // A chain whose server certificate names the gateway as the connection database gives it.
        QProcess make;
        std::string certs = w.sandbox.path("/wtls-certs").toStdString();
        make.start("python3", QStringList{WTLS_SERVER_PY, "certs", QString::fromStdString(certs), "--name", "127.0.0.1"});
        ASSERT_TRUE(make.waitForFinished(120000) && make.exitCode() == 0);
        QFile root(QString::fromStdString(certs + "/root.crt"));
        ASSERT_TRUE(root.open(QIODevice::ReadOnly));
        w.sandbox.writeFile("/usr/setup/cert/wtls/root.crt", root.readAll());
        w.sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        ASSERT_TRUE(w.relay.startUntilLine("python3",
                                           {WTLS_RELAY_PY, WTLS_SERVER_PY, certs, std::to_string(kSecurePort),
                                            std::to_string(KannelGateway::ConnectionPort)},
                                           "LISTEN"));
        ASSERT_EQ("", start());
        FaStack_watchGateway([] { return g_world->kannel.alive(); });
    }
    void TearDown() override
    {
        FaStack_watchGateway(nullptr);
        FaStack_stop();
        delete g_world;
        g_world = nullptr;
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new StackEnv);

// The relay's handshake lines ("HELLO ...", "FULL ...", "RESUMED ...") up to and including the end
// of the next handshake (its FULL or RESUMED line); empty when none ends.
std::vector<std::string> handshakeLines()
{
    std::vector<std::string> seen;
    for (;;) {
        std::string line = g_world->relay.readLine(60000);
        if (line.empty())
            return {};
        if (line.rfind("HELLO", 0) == 0 || line.rfind("FULL", 0) == 0 || line.rfind("RESUMED", 0) == 0)
            seen.push_back(line);
        if (line.rfind("FULL", 0) == 0 || line.rfind("RESUMED", 0) == 0)
            return seen;
    }
}

int countPrefix(const std::vector<std::string> &lines, const std::string &prefix)
{
    int n = 0;
    for (const std::string &l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

class SecureReuse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_world->skip.empty())
            GTEST_SKIP() << g_world->skip;
    }
    void TearDown() override
    {
        if (!g_world->skip.empty() || g_world->kannel.alive())
            return;
        ADD_FAILURE() << "gateway died during the test: " << g_world->kannel.deathNote();
    }
    static void fetch(int16_t req)
    {
        ASSERT_TRUE(FaStack_get(req, g_world->kannel.url("/page.txt")));
        ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, req));
        const FaOutcome o = FaStack_outcome(g_fa.userId, req);
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << req << " detail " << o.detail;
        EXPECT_EQ(200, o.status) << req;
        EXPECT_TRUE(o.body == g_world->page) << req << ": " << o.body.size();
    }
    // The session manager's WTLS callbacks as WTLS holds them for WTP's user (connection-oriented)
    // and for connectionless WSP's.
    static WtlsUser smCallbacks(bool connectionless)
    {
        int wdpUser = -1, wtlsUser = -1;
        if (connectionless)
            wsp_get_handles(&wdpUser, &wtlsUser);
        else
            wtp_get_userIds(&wdpUser, &wtlsUser);
        return wtlsUser >= 0 ? g_wtls.users[(size_t)wtlsUser] : WtlsUser();
    }
};

// The first page runs the one full handshake. The second goes over the session still up, with no
// handshake at all. Once the call has dropped the session is set up anew, and WTLS finds the
// negotiated session: the relay sees the client offer its identifier and resumes it. After a
// restart of the stack the session comes from the session cache file and is resumed again.
TEST_F(SecureReuse, OnlyTheFirstPageRunsAFullHandshake)
{
    fetch(1);
    std::vector<std::string> first = handshakeLines();
    ASSERT_EQ(2u, first.size());
    EXPECT_EQ("HELLO sid= kx=10,9,8", first[0]); // a new session: no identifier offered
    EXPECT_EQ("FULL ok", first[1]);

    fetch(2);
    // The relay prints a handshake's lines before it passes on anything of the session, so every
    // line the second page could have caused is there once the page has come.
    std::vector<std::string> between;
    for (std::string line; !(line = g_world->relay.readLine(0)).empty();)
        between.push_back(line);
    EXPECT_EQ(0, countPrefix(between, "HELLO")) << "the page on the open session ran a handshake";
    ASSERT_TRUE(dropCall());
    fetch(3);
    std::vector<std::string> again = handshakeLines();
    ASSERT_EQ(2u, again.size()) << (again.empty() ? "" : again[0]);
    EXPECT_NE("HELLO sid= ", again[0].substr(0, 11)); // the negotiated session's identifier
    EXPECT_EQ("RESUMED ok", again[1]);

    // The certificate read back with the cached session has lost where its server name ends; the
    // session was accepted when it was negotiated, and the page comes.
    FaStack_stop();
    ASSERT_EQ("", start());
    fetch(4);
    std::vector<std::string> cached = handshakeLines();
    ASSERT_FALSE(cached.empty());
    EXPECT_EQ(0, countPrefix(cached, "FULL"));
    EXPECT_EQ(1, countPrefix(cached, "HELLO"));
    EXPECT_EQ("RESUMED ok", cached.back());
}

// WTLS's later indications that nobody waits for change nothing: a session-resume or entry-creation
// status while no secure set-up waits, and a HelloRequest to WTP's user (the open session is the
// connection-oriented user's own) or to connectionless WSP's user, which has no socket of its own
// here to connect from. The open session serves on and the gateway sees no further handshake.
TEST_F(SecureReuse, IndicationsNobodyWaitsForChangeNothing)
{
    // A stack of its own without a session cache: a full handshake, then a resumed session.
    FaStack_stop();
    ::remove((device_File_root() + "/wtls_file").c_str());
    ASSERT_EQ("", start());
    fetch(9);
    ASSERT_TRUE(dropCall());
    fetch(10);
    std::vector<std::string> lines;
    do
        lines = handshakeLines();
    while (!lines.empty() && lines.back() != "RESUMED ok");
    ASSERT_FALSE(lines.empty());
    const WtlsUser co = smCallbacks(false), cl = smCallbacks(true);
    ASSERT_TRUE(co.resStatus && co.createStatus && co.hello);
    ASSERT_TRUE(cl.resStatus && cl.createStatus && cl.hello);
    EXPECT_NE(co.hello, cl.hello); // only connectionless WSP's user is connected on a HelloRequest
    wap_addr gw;
    memset(&gw, 0, sizeof gw);
    gw.bearer = 11;
    gw.addr_len = 4;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    memcpy(gw.addr_data, loopback, 4);
    // WTLS calls these on the dispatcher thread; they only post, so the test's thread does as well.
    co.resStatus(1, 0);
    co.resStatus(WTLS_SESSION_NOT_FOUND, -1);
    co.createStatus(1, 0);
    cl.resStatus(1, 0);
    co.hello(0, 0, &gw, kSecurePort);
    cl.hello(-1, WTLS_E_NO_SESSION, &gw, kSecurePort);
    cl.hello(-1, WTLS_E_NO_SESSION, nullptr, kSecurePort);
    fetch(11);
    fetch(12);
    // The next handshake the relay sees is the one the new session after a dropped call needs: the
    // stray indications started none, and the session they did not disturb is resumed.
    ASSERT_TRUE(dropCall());
    fetch(13);
    lines = handshakeLines();
    ASSERT_EQ(2u, lines.size()) << (lines.empty() ? "" : lines[0]);
    EXPECT_NE("HELLO sid= ", lines[0].substr(0, 11));
    EXPECT_EQ("RESUMED ok", lines[1]);
}

// A request of another web session, whose profile names the plain gateway, leaves the secure
// session aside, still connected over its WTLS connection; the next secure page takes it up again
// with no handshake at all.
TEST_F(SecureReuse, ASecureSessionKeptAsideIsTakenUpAgainWithoutAHandshake)
{
    fetch(20);
    device_GatewayRecord gw;
    memset(&gw, 0, sizeof gw);
    inet_pton(AF_INET, "127.0.0.1", gw.primary);
    gw.primaryPort = KannelGateway::ConnectionPort;
    ASSERT_EQ(1, device_set_internetaccess_profile(5, &gw));
    const int16_t plain = FaStack_addUser("plain", 5);
    ASSERT_GE(plain, 0);
    ASSERT_TRUE(FaStack_getAs(plain, 21, g_world->kannel.url("/page.txt")));
    ASSERT_TRUE(FaStack_waitEnded(plain, 21));
    EXPECT_TRUE(FaStack_outcome(plain, 21).body == g_world->page);

    // Whatever the relay printed up to now (the first page's handshake, if it ran one).
    while (!g_world->relay.readLine(0).empty()) {
    }
    fetch(22);
    std::vector<std::string> after;
    for (std::string line; !(line = g_world->relay.readLine(0)).empty();)
        after.push_back(line);
    EXPECT_EQ(0, countPrefix(after, "HELLO")) << "the kept secure session was not taken up again";
    ASSERT_TRUE(wapFA_halt(plain));
    ASSERT_TRUE(wapFA_deregister("plain", plain));
}
} // namespace
