// The fetch agent in this process, with the real stack under it, as a user that takes certificate
// prompts: a secure gateway (the WTLS relay in front of a real Kannel) whose certificate names
// another server is put to the user, and only the user's answer decides.
#include "fastack.h"
#include "kannelgateway.h"
#include "sm_api.h"

#include "sandbox.h"
#include "serverprocess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {
enum { kSecurePort = 9203 };

// Kannel, the WTLS relay with a certificate named "wap.example.com", and the stack with the agent.
struct World {
    TestSandbox sandbox;
    KannelGateway kannel;
    ServerProcess relay;
    std::string skip, page;
};
World *g_world = nullptr;
bool makeCerts(const std::string &dir, const QStringList &options);
bool startRelay(const std::string &dir, const std::vector<std::string> &extra = {});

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
        w.page = "Secure page\n" + KannelGateway::makeBytes(5000, 3);
        w.kannel.put("page.txt", w.page);
        ASSERT_TRUE(makeCerts("/wtls-certs", {}));
        w.sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        ASSERT_TRUE(startRelay("/wtls-certs"));
        // The user takes certificate prompts (second value non-zero).
        ASSERT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));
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

// A chain and its root made fresh into the sandbox folder dir, with the further options of the
// WTLS test server's "certs" command.
bool makeCerts(const std::string &dir, const QStringList &options)
{
    QProcess make;
    make.start("python3", QStringList{WTLS_SERVER_PY, "certs", g_world->sandbox.path(QString::fromStdString(dir))} +
                              options);
    return make.waitForFinished(120000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
}

// The relay serves the chain of the sandbox folder dir, whose root becomes the phone's one trusted
// root (read at the stack's start).
bool startRelay(const std::string &dir, const std::vector<std::string> &extra)
{
    World &w = *g_world;
    w.relay.stop();
    std::string certs = w.sandbox.path(QString::fromStdString(dir)).toStdString();
    QFile root(QString::fromStdString(certs + "/root.crt"));
    if (!root.open(QIODevice::ReadOnly))
        return false;
    w.sandbox.writeFile("/usr/setup/cert/wtls/root.crt", root.readAll());
    std::vector<std::string> args = {WTLS_RELAY_PY, WTLS_SERVER_PY, certs, std::to_string(kSecurePort),
                                     std::to_string(KannelGateway::ConnectionPort)};
    args.insert(args.end(), extra.begin(), extra.end());
    return w.relay.startUntilLine("python3", args, "LISTEN");
}

class CertificatePrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_world->skip.empty())
            GTEST_SKIP() << g_world->skip;
        std::lock_guard<std::mutex> hold(g_fa.lock);
        g_fa.prompts = 0;
        g_fa.promptType = g_fa.promptReq = -1;
        g_fa.replyReq = -1;
        g_fa.replyType = -1;
        g_fa.status = 0;
        g_fa.body.clear();
        g_fa.ended = false;
        g_fa.takePrompts = 1;
    }
    // A gateway box that died is told, and started again with the stack for the tests that follow.
    void TearDown() override
    {
        if (!g_world->skip.empty() || g_world->kannel.alive())
            return;
        ADD_FAILURE() << "gateway died during the test: " << g_world->kannel.deathNote();
        ASSERT_TRUE(g_world->kannel.restart());
        FaStack_stop();
        ASSERT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));
    }
    bool get(int16_t req) { return FaStack_get(req, g_world->kannel.url("/page.txt")); }
    bool prompted(int n) { return FaStack_prompted(n); }
    bool ended() { return FaStack_ended(60000); }
    static void answer(int16_t req, uint32_t a)
    {
        uint32_t resp[2] = {a, 0};
        ASSERT_NE(0, wapFA_resp_methPrompt(g_fa.userId, req, FA_PROMPT_CERTIFICATE, resp));
    }
};

// The user is asked with the certificate and the gateway's name; refusing fails the request with a
// gateway error; the next request asks again, and accepting brings the page whole; the session then
// serves a further request without asking.
TEST_F(CertificatePrompt, TheUsersAnswerDecides)
{
    ASSERT_TRUE(get(1));
    ASSERT_TRUE(prompted(1));
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(FA_PROMPT_CERTIFICATE, g_fa.promptType);
        EXPECT_EQ(1, g_fa.promptReq);
        EXPECT_EQ(FA_CERT_NAME, g_fa.prompt.status);
        EXPECT_EQ(1, g_fa.prompt.cert_present);
        EXPECT_EQ("wap.example.comExample LtdFI", std::string(g_fa.prompt.subject, g_fa.prompt.subject_len));
        EXPECT_STREQ("127.0.0.1", g_fa.prompt.gateway);
        EXPECT_FALSE(g_fa.ended); // nothing goes on until the user answers
    }
    answer(1, 1);
    ASSERT_TRUE(ended());
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(1, g_fa.replyReq);
        EXPECT_EQ(FA_REPLY_GW_ERR, g_fa.replyType);
        g_fa.ended = false;
    }
    EXPECT_EQ(3u, FaStack_outcome(g_fa.userId, 1).detail); // the certificate was refused

    // A request stopped while its user is being asked: the session is given up, not left waiting,
    // and no answer comes for the stopped request.
    ASSERT_TRUE(get(2));
    ASSERT_TRUE(prompted(2));
    ASSERT_NE(0, wapFA_stop_URL(g_fa.userId, 2));

    ASSERT_TRUE(get(3));
    ASSERT_TRUE(prompted(3));
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(3, g_fa.promptReq);
        EXPECT_EQ(1, g_fa.replyReq); // nothing came for request 2
    }
    answer(3, 0);
    ASSERT_TRUE(ended());
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(3, g_fa.replyReq);
        EXPECT_EQ(FA_REPLY_OK, g_fa.replyType);
        EXPECT_EQ(200, g_fa.status);
        EXPECT_TRUE(g_fa.body == g_world->page) << g_fa.body.size();
        g_fa.ended = false;
        g_fa.body.clear();
    }
    // The accepted certificate is the one the agent's interface lists; a null out or a zero flag
    // gets nothing.
    int certs = -1;
    EXPECT_EQ(0, wapFA_get_NoOfCerts(nullptr));
    ASSERT_EQ(1, wapFA_get_NoOfCerts(&certs));
    EXPECT_EQ(1, certs);
    wtls_ServerCertInfo info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(0, wapFA_get_ServerCertInfo(0, &info));
    EXPECT_EQ(0u, info.subject_len);
    EXPECT_EQ(0, wapFA_get_ServerCertInfo(1, nullptr));
    ASSERT_EQ(1, wapFA_get_ServerCertInfo(1, &info));
    EXPECT_EQ("wap.example.com", std::string(info.subject, info.subject_len).substr(0, 15));
    EXPECT_GT(info.issuer_len, 0u);
    EXPECT_LT(info.not_before, info.not_after);
    // A cache reset is taken and changes nothing: the session serves on without asking again.
    EXPECT_EQ(1, wapFA_resetCache());

    ASSERT_TRUE(get(4));
    ASSERT_TRUE(ended());
    std::lock_guard<std::mutex> hold(g_fa.lock);
    EXPECT_EQ(4, g_fa.replyReq);
    EXPECT_EQ(FA_REPLY_OK, g_fa.replyType);
    EXPECT_TRUE(g_fa.body == g_world->page);
    EXPECT_EQ(3, g_fa.prompts);
}

// A cancel that another user of the session manager sends, whatever request id it names, leaves
// the agent's request waiting on its certificate prompt: only the user's own answer decides.
TEST_F(CertificatePrompt, AnotherUsersCancelLeavesThePromptWaiting)
{
    // A stack of its own: no secure session is up yet, so the certificate is put to the user again.
    FaStack_stop();
    ASSERT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));
    ASSERT_TRUE(get(5));
    ASSERT_TRUE(prompted(1));
    for (int16_t id = 0; id < 300; ++id)
        ASSERT_EQ(1, wapSM_cancel(1, id));
    answer(5, 0);
    ASSERT_TRUE(ended());
    std::lock_guard<std::mutex> hold(g_fa.lock);
    EXPECT_EQ(5, g_fa.replyReq);
    EXPECT_EQ(FA_REPLY_OK, g_fa.replyType);
    EXPECT_TRUE(g_fa.body == g_world->page) << g_fa.body.size();
    EXPECT_EQ(1, g_fa.prompts);
}

// A stack stopped while its user is still being asked leaves no session behind that a restarted
// one would take as checked: the next start asks about the certificate again.
TEST_F(CertificatePrompt, AQuestionLeftOpenByAStopIsAskedAgainAfterTheRestart)
{
    FaStack_stop();
    ASSERT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));
    ASSERT_TRUE(get(7));
    ASSERT_TRUE(prompted(1));
    FaStack_stop();
    ASSERT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));
    ASSERT_TRUE(get(8));
    ASSERT_TRUE(prompted(2));
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(8, g_fa.promptReq);
        EXPECT_EQ(FA_CERT_NAME, g_fa.prompt.status);
    }
    answer(8, 0);
    ASSERT_TRUE(ended());
    std::lock_guard<std::mutex> hold(g_fa.lock);
    EXPECT_EQ(8, g_fa.replyReq);
    EXPECT_EQ(FA_REPLY_OK, g_fa.replyType);
}

// Answers the agent cannot take are refused at the call: a certificate answer above 1, a prompt
// type nobody asks, no answer words.
TEST_F(CertificatePrompt, BadAnswersAreRefused)
{
    uint32_t two[2] = {2, 0}, one[2] = {1, 0};
    EXPECT_EQ(0, wapFA_resp_methPrompt(g_fa.userId, 1, FA_PROMPT_CERTIFICATE, two));
    EXPECT_EQ(0, wapFA_resp_methPrompt(g_fa.userId, 1, 3, one));
    EXPECT_EQ(0, wapFA_resp_methPrompt(g_fa.userId, 1, FA_PROMPT_CERTIFICATE, nullptr));
}
} // namespace

namespace {
// A gateway whose chain leads to the trusted root and names it rightly, but whose own certificate
// has expired: WTLS completes the handshake and reports the expiry, and the user is asked. Refusing
// fails the request with a gateway error; accepting brings the page.
TEST_F(CertificatePrompt, AnExpiredCertificateIsPutToTheUser)
{
    // The gateway of the other tests comes back whatever happens here.
    struct Restore {
        ~Restore()
        {
            FaStack_stop();
            EXPECT_TRUE(startRelay("/wtls-certs"));
            EXPECT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));
        }
    } restore;
    FaStack_stop();
    ASSERT_TRUE(makeCerts("/wtls-expired", {"--expired", "--name", "127.0.0.1"}));
    ASSERT_TRUE(startRelay("/wtls-expired"));
    ASSERT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));

    ASSERT_TRUE(get(6));
    ASSERT_TRUE(prompted(1));
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(FA_PROMPT_CERTIFICATE, g_fa.promptType);
        EXPECT_EQ(6, g_fa.promptReq);
        EXPECT_EQ(FA_CERT_EXPIRED, g_fa.prompt.status);
        EXPECT_EQ(1, g_fa.prompt.cert_present);
        EXPECT_EQ("127.0.0.1Example LtdFI", std::string(g_fa.prompt.subject, g_fa.prompt.subject_len));
        EXPECT_FALSE(g_fa.ended);
    }
    answer(6, 1);
    ASSERT_TRUE(ended());
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(6, g_fa.replyReq);
        EXPECT_EQ(FA_REPLY_GW_ERR, g_fa.replyType);
        EXPECT_TRUE(g_fa.body.empty());
        g_fa.ended = false;
    }

    ASSERT_TRUE(get(7));
    ASSERT_TRUE(prompted(2));
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(7, g_fa.promptReq);
        EXPECT_EQ(FA_CERT_EXPIRED, g_fa.prompt.status);
    }
    answer(7, 0);
    ASSERT_TRUE(ended());
    std::lock_guard<std::mutex> hold(g_fa.lock);
    EXPECT_EQ(7, g_fa.replyReq);
    EXPECT_EQ(FA_REPLY_OK, g_fa.replyType);
    EXPECT_EQ(200, g_fa.status);
    EXPECT_TRUE(g_fa.body == g_world->page) << g_fa.body.size();
}
} // namespace

namespace {
// The gateway warns (alert 150) while the secure connection is being set up: a user that asked for
// status codes hears it between the connecting and the method, and the page still comes.
TEST_F(CertificatePrompt, AWarningDuringTheHandshakeIsToldAsProgress)
{
    struct Restore {
        ~Restore()
        {
            FaStack_stop();
            EXPECT_TRUE(startRelay("/wtls-certs"));
            EXPECT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));
        }
    } restore;
    FaStack_stop();
    ASSERT_TRUE(startRelay("/wtls-certs", {"warn=150"}));
    ASSERT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));
    ASSERT_TRUE(wapFA_set_userOptions(g_fa.userId, FA_OPTION_STATUS, 1));

    ASSERT_TRUE(get(8));
    ASSERT_TRUE(prompted(1)); // the certificate names another server
    EXPECT_EQ("WARNED", g_world->relay.readLine(60000));
    answer(8, 0);
    ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, 8));
    const FaOutcome o = FaStack_outcome(g_fa.userId, 8);
    EXPECT_EQ(FA_REPLY_OK, o.replyType);
    EXPECT_TRUE(o.body == g_world->page) << o.body.size();
    const std::vector<int> told = {FA_STATUS_CONNECTING, FA_STATUS_WTLS_WARNING, FA_STATUS_METHOD_SENDING,
                                   FA_STATUS_METHOD_SENT, FA_STATUS_RESULT};
    std::vector<int> got = o.statuses;
    got.erase(got.begin(), std::find(got.begin(), got.end(), (int)FA_STATUS_CONNECTING));
    EXPECT_EQ(told, got);
}
} // namespace

namespace {
// Connectionless WSP over WTLS (the relay on port 9202 in front of Kannel's connectionless port):
// a certificate that names another server is put to the user just as on a connection-oriented
// secure gateway, and once the user accepts it the unit method brings the page. When the stack
// stops, the connectionless session's close ends the WTLS connection: the gateway hears its
// close_notify.
TEST_F(CertificatePrompt, ConnectionlessOverWtlsPutsTheCertificateToTheUser)
{
    enum { kSecureConnectionlessPort = 9202 };
    struct Restore {
        ~Restore()
        {
            FaStack_stop();
            EXPECT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));
        }
    } restore;
    ServerProcess relay;
    ASSERT_TRUE(relay.startUntilLine("python3",
                                     {WTLS_RELAY_PY, WTLS_SERVER_PY,
                                      g_world->sandbox.path("/wtls-certs").toStdString(),
                                      std::to_string(kSecureConnectionlessPort),
                                      std::to_string(KannelGateway::ConnectionlessPort)},
                                     "LISTEN"));
    FaStack_stop();
    ASSERT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecureConnectionlessPort, nullptr, 0));

    ASSERT_TRUE(get(9));
    ASSERT_TRUE(prompted(1));
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(FA_PROMPT_CERTIFICATE, g_fa.promptType);
        EXPECT_EQ(9, g_fa.promptReq);
        EXPECT_EQ(FA_CERT_NAME, g_fa.prompt.status);
        EXPECT_EQ(1, g_fa.prompt.cert_present);
        EXPECT_EQ("wap.example.comExample LtdFI", std::string(g_fa.prompt.subject, g_fa.prompt.subject_len));
        EXPECT_STREQ("127.0.0.1", g_fa.prompt.gateway);
        EXPECT_FALSE(g_fa.ended);
    }
    answer(9, 0);
    ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, 9));
    const FaOutcome o = FaStack_outcome(g_fa.userId, 9);
    EXPECT_EQ(FA_REPLY_OK, o.replyType);
    EXPECT_EQ(200, o.status);
    EXPECT_TRUE(o.body == g_world->page) << o.body.size();

    FaStack_stop();
    std::string alert;
    for (int i = 0; i < 200 && alert.empty(); ++i) {
        std::string l = relay.readLine(60000);
        if (l.empty())
            break;
        if (l.compare(0, 6, "ALERT ") == 0)
            alert = l;
    }
    EXPECT_EQ("0", alert.substr(alert.rfind(' ') + 1)) << "no close_notify, but: " << alert;
}

// The relay's next line that begins with prefix; empty when none came before the deadline.
std::string relayLine(const std::string &prefix, int timeoutMs = 60000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        const std::string line = g_world->relay.readLine((int)std::max<long long>(left, 1));
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
    }
    return std::string();
}

// The key exchanges a relay line ("... kx=10,9,8") says the ClientHello offered.
std::vector<int> offered(const std::string &line)
{
    std::vector<int> kx;
    const size_t at = line.find("kx=");
    if (at == std::string::npos)
        return kx;
    std::string list = line.substr(at + 3);
    list = list.substr(0, list.find(' '));
    for (size_t p = 0; p < list.size();) {
        const size_t comma = list.find(',', p);
        kx.push_back(atoi(list.substr(p, comma - p).c_str()));
        p = comma == std::string::npos ? list.size() : comma + 1;
    }
    return kx;
}

// The first n entries of the session manager's key-exchange list, as WTLS last filled it.
std::vector<int> configuredKx(size_t n)
{
    sm_config c;
    memset(&c, 0, sizeof c);
    if (wapSM_get_configParams(&c) != 1 || !c.kx)
        return {};
    return std::vector<int>(c.kx, c.kx + std::min<size_t>(n, c.kx_count));
}

// The cipher suites of the session manager's lists as WTLS last filled them, written as the relay
// prints a ClientHello's ("bulk.mac,..."): suite i is entry i of list B (bulk) and of list A (MAC).
std::string configuredSuites(size_t n)
{
    sm_config c;
    memset(&c, 0, sizeof c);
    if (wapSM_get_configParams(&c) != 1 || !c.cipher_a || !c.cipher_b)
        return std::string();
    std::string out;
    for (size_t i = 0; i < n && i < c.cipher_count; ++i)
        out += (i ? "," : "") + std::to_string(c.cipher_b[i]) + "." + std::to_string(c.cipher_a[i]);
    return out;
}

bool certifiedKeyExchange(int kx)
{
    return kx == 8 || kx == 9 || kx == 10; // RSA, with the server's certificate
}

void forgetSeen()
{
    std::lock_guard<std::mutex> hold(g_fa.lock);
    g_fa.prompts = 0;
    g_fa.promptType = g_fa.promptReq = -1;
    memset(&g_fa.prompt, 0, sizeof g_fa.prompt);
    g_fa.ended = false;
    g_fa.body.clear();
}

// A stack of its own against the relay started with the further arguments, for a user whose
// certificate prompt option has the given second value; the usual gateway comes back afterwards.
class CertificateAlert : public CertificatePrompt {
protected:
    void TearDown() override
    {
        if (!g_world->skip.empty())
            return;
        FaStack_stop();
        EXPECT_TRUE(startRelay("/wtls-certs"));
        EXPECT_EQ("", FaStack_start(20, 0x00010100, 2, "127.0.0.1", kSecurePort, nullptr, 0));
        CertificatePrompt::TearDown();
    }
    static void restart(const std::vector<std::string> &extra, int promptValue2 = 2,
                        const std::string &certs = "/wtls-certs")
    {
        FaStack_stop();
        ASSERT_TRUE(startRelay(certs, extra));
        ASSERT_EQ("", FaStack_start(20, 0x00010100, promptValue2, "127.0.0.1", kSecurePort, nullptr, 0));
        forgetSeen();
    }
    // After the failed handshake was accepted: the one retry offers six key exchanges, none with a
    // certificate; its connection has none, which is put to the user too (status 4); accepting
    // that brings the page.
    static void goOnWithoutCertificate(int16_t req)
    {
        answer(req, 0);
        const std::string hello = relayLine("HELLO");
        const std::vector<int> retry = offered(hello);
        EXPECT_EQ(6u, retry.size()) << hello;
        EXPECT_TRUE(std::none_of(retry.begin(), retry.end(), certifiedKeyExchange)) << hello;
        EXPECT_EQ(retry, configuredKx(retry.size()));
        ASSERT_TRUE(FaStack_prompted(2));
        {
            std::lock_guard<std::mutex> hold(g_fa.lock);
            EXPECT_EQ(req, g_fa.promptReq);
            EXPECT_EQ(FA_CERT_NONE, g_fa.prompt.status);
            EXPECT_EQ(0, g_fa.prompt.cert_present);
        }
        answer(req, 0);
        ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, req));
        const FaOutcome o = FaStack_outcome(g_fa.userId, req);
        EXPECT_EQ(FA_REPLY_OK, o.replyType);
        EXPECT_EQ(200, o.status);
        EXPECT_TRUE(o.body == g_world->page) << o.body.size();
    }
    static void expectHandshakePrompt(int16_t req)
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(FA_PROMPT_CERTIFICATE, g_fa.promptType);
        EXPECT_EQ(req, g_fa.promptReq);
        EXPECT_EQ(FA_CERT_HANDSHAKE, g_fa.prompt.status);
        EXPECT_EQ(0, g_fa.prompt.cert_present);
        EXPECT_FALSE(g_fa.ended);
    }
};

// The handshake ends with a certificate alert (sent by the gateway, critical or fatal): the user is
// asked with certificate status 3 and nothing goes on until the answer. Accepting runs the
// handshake once more offering only the six anonymous key exchanges; that connection has no
// certificate, which is put to the user too (status 4), and accepting it brings the page.
TEST_F(CertificateAlert, TheUserMayGoOnWithoutTheCertificate)
{
    const struct {
        int level, desc;
    } alerts[] = {{2, 42}, {2, 43}, {3, 47}, {3, 48}};
    int16_t req = 20;
    for (const auto &a : alerts) {
        SCOPED_TRACE("alert " + std::to_string(a.desc));
        ASSERT_NO_FATAL_FAILURE(restart({"alert=" + std::to_string(a.level) + "." + std::to_string(a.desc)}));
        ASSERT_TRUE(get(++req));
        ASSERT_TRUE(prompted(1));
        const std::string offer = relayLine("SUITES ");
        ASSERT_FALSE(offer.empty());
        const std::string suites = offer.substr(7);
        EXPECT_EQ(suites, configuredSuites((size_t)std::count(suites.begin(), suites.end(), ',') + 1));
        const std::string alerted = relayLine("ALERTED");
        EXPECT_EQ(0u, alerted.find("ALERTED " + std::to_string(a.desc) + " ")) << alerted;
        const std::vector<int> first = offered(alerted);
        EXPECT_TRUE(std::any_of(first.begin(), first.end(), certifiedKeyExchange)) << alerted;
        // What was offered is the configuration's list as WTLS filled it before the handshake.
        EXPECT_EQ(first, configuredKx(first.size()));
        expectHandshakePrompt(req);
        goOnWithoutCertificate(req);
    }
}

// A gateway whose chain leads to a root the phone does not trust: WTLS itself ends the handshake
// with unknown_ca, and that is put to the user like a gateway's alert.
TEST_F(CertificateAlert, AnUnknownRootIsPutToTheUser)
{
    // The chain of /wtls-certs, but the phone trusts an unrelated root.
    ASSERT_TRUE(makeCerts("/wtls-unknown", {}));
    QFile other(g_world->sandbox.path("/wtls-unknown/other.crt"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    g_world->sandbox.writeFile("/wtls-unknown/root.crt", other.readAll());
    ASSERT_NO_FATAL_FAILURE(restart({}, 2, "/wtls-unknown"));
    ASSERT_TRUE(get(30));
    ASSERT_TRUE(prompted(1));
    EXPECT_EQ("ALERT 3 48", relayLine("ALERT "));
    expectHandshakePrompt(30);
    goOnWithoutCertificate(30);
}

// Every other way through ends the request with the gateway error the browser shows, and the
// handshake is run again at most once: refusing the failed handshake, a second alert after the
// retry (no second question), refusing the retry's missing certificate, and a user that takes no
// certificate prompts (failed at once, never retried on its behalf).
TEST_F(CertificateAlert, OtherwiseTheRequestFails)
{
    const struct {
        const char *name, *alert;
        int promptValue2;
        std::vector<uint32_t> answers; // to the prompts, in order
        int alerts, hellos;            // ClientHellos the relay alerted, and served
    } cases[] = {
        {"refused", "alert=3.48", 2, {1}, 1, 0},
        {"alert after the retry", "alert=2.42.2", 2, {0}, 2, 0},
        {"no certificate refused", "alert=3.47", 2, {0, 1}, 1, 1},
        {"user not asked", "alert=3.48", 0, {}, 1, 0},
    };
    int16_t req = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(restart({c.alert}, c.promptValue2));
        ASSERT_TRUE(get(++req));
        for (size_t i = 0; i < c.answers.size(); ++i) {
            ASSERT_TRUE(prompted((int)i + 1));
            answer(req, c.answers[i]);
        }
        ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, req));
        const FaOutcome o = FaStack_outcome(g_fa.userId, req);
        EXPECT_EQ(FA_REPLY_GW_ERR, o.replyType);
        EXPECT_TRUE(o.body.empty());
        int alerts = 0, hellos = 0;
        for (std::string line = g_world->relay.readLine(3000); !line.empty(); line = g_world->relay.readLine(3000)) {
            alerts += line.compare(0, 7, "ALERTED") == 0;
            hellos += line.compare(0, 5, "HELLO") == 0;
        }
        EXPECT_EQ(c.alerts, alerts);
        EXPECT_EQ(c.hellos, hellos);
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ((int)c.answers.size(), g_fa.prompts);
    }
}
} // namespace

namespace {
// A request stopped while its user is asked about a failed handshake: the question goes with it
// (no retry is made for nobody), and the next request starts afresh: its handshake is served and
// the certificate, named for another server, is asked about as usual.
TEST_F(CertificateAlert, AStoppedRequestTakesTheQuestionWithIt)
{
    ASSERT_NO_FATAL_FAILURE(restart({"alert=3.48"}));
    ASSERT_TRUE(get(60));
    ASSERT_TRUE(prompted(1));
    expectHandshakePrompt(60);
    ASSERT_NE(0, wapFA_stop_URL(g_fa.userId, 60));
    ASSERT_TRUE(get(61));
    ASSERT_TRUE(prompted(2));
    const std::vector<int> served = offered(relayLine("HELLO"));
    EXPECT_TRUE(std::any_of(served.begin(), served.end(), certifiedKeyExchange));
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        EXPECT_EQ(61, g_fa.promptReq);
        EXPECT_EQ(FA_CERT_NAME, g_fa.prompt.status);
    }
    answer(61, 0);
    ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, 61));
    const FaOutcome o = FaStack_outcome(g_fa.userId, 61);
    EXPECT_EQ(FA_REPLY_OK, o.replyType);
    EXPECT_TRUE(o.body == g_world->page) << o.body.size();
    EXPECT_FALSE(FaStack_outcome(g_fa.userId, 60).ended);
}
} // namespace
