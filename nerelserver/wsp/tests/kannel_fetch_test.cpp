// End to end: the nerelserver program, started by the test in its own phone root, fetches pages
// for a Rondel test client through a real Kannel gateway (bearerbox and wapbox) in front of a
// small Python origin on loopback (the fixture of nerelkannel.h).
#include "nerelkannel.h"
#include "wsp_codec.h"
#include "rondelclientconnection.h"
#include "rondelserver.h"
#include "rondeltestclient.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "udppeer.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <set>
#include <vector>
#include <thread>

namespace {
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

// The launcher's push daemon as the stack sees it: its socket, recording each push handed over.
class PushDaemonStandIn : public RondelServer {
public:
    struct Push {
        std::string pdu, sender;
    };
    explicit PushDaemonStandIn(const std::string &name)
    {
        m_listen = Initialize(name.c_str());
        if (m_listen >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~PushDaemonStandIn() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (Conn *c : m_conns)
            delete c;
    }
    bool listening() const { return m_listen >= 0; }
    std::vector<Push> pushes()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_pushes;
    }

private:
    class Conn : public RondelClientConnectionListener, public RondelClientConnection {
    public:
        explicit Conn(PushDaemonStandIn *d) : RondelClientConnection(this), m_d(d) {}
        void ConnectionReady() override {}
        void LostConnection() override { m_d->m_lost.insert(this); }
        void WatchSocket(int, bool, bool) override {}
        void SetProxy(const char *, uint16_t, bool) override {}
        void SetNetworkLinkNames(const char *, uint32_t) override {}
        void SetPushWhitelist(int, const char *) override {}
        int SetSessionHeaders(const char *) override { return 14; }
        void SetIntegerParameter(int, int) override {}
        UrlRequest *CreateUrlRequest(const char *, uint8_t, const char *, const char *, uint32_t, int *r) override
        {
            *r = 14;
            return nullptr;
        }
        PushApp *CreatePushApplication() override { return nullptr; }
        int GetWtlsCertificates(RondelCertEntry **, int *) override { return 14; }
        void DeliverPush(const char *pdu, size_t n, const char *sender) override
        {
            std::lock_guard<std::mutex> g(m_d->m_lock);
            m_d->m_pushes.push_back({std::string(pdu, n), sender});
        }

    private:
        PushDaemonStandIn *m_d;
    };
    RondelClientConnection *NewConnection() override
    {
        Conn *c = new Conn(this);
        m_conns.insert(c);
        return c;
    }
    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            std::vector<Conn *> order(m_conns.begin(), m_conns.end());
            for (Conn *c : order)
                fds.push_back({c->Socket(), POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents)
                ReadReady();
            for (size_t i = 0; i < order.size(); ++i)
                if (fds[i + 1].revents)
                    order[i]->ReadReady();
            for (Conn *c : m_lost) {
                m_conns.erase(c);
                delete c;
            }
            m_lost.clear();
        }
    }
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<Push> m_pushes;
    std::set<Conn *> m_conns, m_lost;
};

// Kannel's push proxy gateway takes a PAP push for 127.0.0.1 and sends it to the phone's push port;
// the stack hands it to the push daemon. A datagram on that port from anyone but the gateway is not.
// The port is open from the start, before any page: a push the gateway sends then is not lost, and
// the port stays open through a call and after it.
TEST_F(NerelOverKannel, PushThroughKannelsPushProxyReachesThePushDaemon)
{
    PushDaemonStandIn daemon(sandbox.path("/tmp/rondel-push").toStdString());
    ASSERT_TRUE(daemon.listening());
    auto pushPortTaken = [] {
        int probe = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(2948);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool taken = bind(probe, (sockaddr *)&a, sizeof a) != 0 && errno == EADDRINUSE;
        close(probe);
        return taken;
    };
    ASSERT_TRUE(waitUntil(pushPortTaken)) << "the stack did not open its push port at start-up";

    // A stranger's push: same bytes a gateway would send, from another port.
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(udp, 0);
    sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(2948);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string forged("\x01\x06\x02\xAE\x80" "forged", 11);
    ASSERT_EQ((ssize_t)forged.size(), sendto(udp, forged.data(), forged.size(), 0, (sockaddr *)&to, sizeof to));
    close(udp);

    const std::string href = "http://ppg.example/news";
    auto papPush = [&](const char *id) {
        QProcess pap;
        pap.start("python3", {KANNEL_PAP_PUSH_PY, QString::number(g_gw->kannel.ppgPort()), "127.0.0.1",
                              QString::fromStdString(href), id});
        EXPECT_TRUE(pap.waitForFinished(60000)) << id;
        const QByteArray answer = pap.readAllStandardOutput();
        EXPECT_TRUE(answer.contains("code =\"1001\"") || answer.contains("code=\"1001\"")) << answer.toStdString();
    };
    // Before any page: no call, no session.
    papPush("push-1@nerel.test");
    ASSERT_TRUE(waitUntil([&] { return !daemon.pushes().empty(); }, 60000)) << "a push before the first page was lost";
    // After a page, whose call brings up the data services: the same port takes the next one.
    RondelTestClient::Reply r = fetch(1, "/page.txt");
    ASSERT_TRUE(r.complete);
    papPush("push-2@nerel.test");
    ASSERT_TRUE(waitUntil([&] { return daemon.pushes().size() >= 2; }, 60000)) << "a push after a page was lost";
    const std::vector<PushDaemonStandIn::Push> got = daemon.pushes();
    ASSERT_EQ(2u, got.size());
    EXPECT_NE(std::string::npos, got[0].pdu.find("push-1@nerel.test"));
    EXPECT_NE(std::string::npos, got[1].pdu.find("push-2@nerel.test"));
    EXPECT_EQ("127.0.0.1:9200", got[1].sender);
    EXPECT_EQ("127.0.0.1:9200", got[0].sender);
    // A Push PDU after its transaction id, its content type the tokenised SI, carrying the href.
    const std::string &pdu = got[0].pdu;
    ASSERT_GE(pdu.size(), 4u);
    EXPECT_EQ(0x06, (uint8_t)pdu[1]);
    wsp_Reply push;
    ASSERT_EQ(WSP_CODEC_OK, wsp_parse_push(reinterpret_cast<const uint8_t *>(pdu.data()) + 1, pdu.size() - 1, &push));
    EXPECT_EQ("application/vnd.wap.sic", push.content_type);
    // The SI's href is tokenised: "http://" becomes a token and the rest stays text.
    EXPECT_NE(std::string::npos, pdu.find("ppg.example/news")) << push.headers;
}
} // namespace

namespace {
// A secure gateway: the transport tests' WTLS server as a relay on port 9203 in front of Kannel's
// connection-oriented port (Debian's Kannel has no WTLS of its own). Its certificates are made
// fresh for the run and its root is the phone's one trusted root. The gateway's certificate is
// named as the connection database names the gateway (its address) unless a fixture says otherwise.
class NerelOverSecureKannel : public NerelOverKannel {
protected:
    enum { kSecurePort = 9203 };
    void beforeServer() override
    {
        if (system("python3 -c 'import cryptography' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3 with the cryptography module is not installed";
        certDir = sandbox.path("/wtls-certs").toStdString();
        QProcess make;
        make.start("python3", {WTLS_SERVER_PY, "certs", QString::fromStdString(certDir), "--name",
                               QString::fromStdString(certName)});
        ASSERT_TRUE(make.waitForFinished(120000));
        ASSERT_EQ(0, make.exitCode());
        QFile root(QString::fromStdString(certDir + "/" + trustedRoot));
        ASSERT_TRUE(root.open(QIODevice::ReadOnly));
        sandbox.writeFile("/usr/setup/cert/wtls/root.crt", root.readAll());
        std::vector<std::string> args = {WTLS_RELAY_PY, WTLS_SERVER_PY, certDir, std::to_string(relayPort),
                                         std::to_string(relayTarget)};
        args.insert(args.end(), relayExtra.begin(), relayExtra.end());
        ASSERT_TRUE(relay.startUntilLine("python3", args, "LISTEN"));
    }
    void TearDown() override
    {
        // What the relay saw tells a failed handshake from a gateway that did not answer.
        if (HasFailure())
            for (std::string l = relay.readLine(2000); !l.empty(); l = relay.readLine(2000))
                printf("relay: %s\n", l.c_str());
        NerelOverKannel::TearDown();
    }
    // The next relay line starting with prefix (others skipped), or "".
    std::string relayLine(const std::string &prefix)
    {
        for (int i = 0; i < 200; ++i) {
            std::string l = relay.readLine(60000);
            if (l.empty() || l.compare(0, prefix.size(), prefix) == 0)
                return l;
        }
        return std::string();
    }
    std::string certDir;
    std::string trustedRoot = "root.crt";
    std::string certName = "127.0.0.1";
    std::vector<std::string> relayExtra;
    // Where the relay listens and the Kannel port it passes the decrypted datagrams to.
    uint16_t relayPort = kSecurePort;
    uint16_t relayTarget = KannelGateway::ConnectionPort;
    ServerProcess relay;
};

// The phone trusts only an unrelated root.
class NerelOverUntrustedWtls : public NerelOverSecureKannel {
protected:
    NerelOverUntrustedWtls() { trustedRoot = "other.crt"; }
};

// The session opens over WTLS (full handshake, the gateway's chain verified against the trusted
// root), the pages come back whole through it, and the browser's certificate list then names the
// gateway's certificate.
TEST_F(NerelOverSecureKannel, PagesFetchedOverWtlsAndTheGatewayCertificateListed)
{
    ASSERT_TRUE(client.SetProxy("127.0.0.1", kSecurePort, false));
    RondelTestClient::Reply r = fetch(1, "/page.txt");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    EXPECT_TRUE(r.body == g_gw->page) << r.body.size();
    EXPECT_EQ("FULL ok", relayLine("FULL"));
    EXPECT_NE("", relayLine("DOWN")); // Kannel's answers went back through the relay

    r = fetch(2, "/picture.png");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    EXPECT_TRUE(r.body == g_gw->picture) << r.body.size();

    ASSERT_TRUE(client.GetWtlsCerts());
    RondelEvent e = client.Await(RONDEL_WTLS_CERTS, 0);
    ASSERT_EQ(RONDEL_WTLS_CERTS, e.type);
    EXPECT_EQ(0, e.result);
    ASSERT_EQ(3u, e.certTexts.size());
    // WTLS gives the name's fields run together and its last field as the extra text.
    EXPECT_EQ("127.0.0.1Example LtdFI", e.certTexts[0]);
    EXPECT_EQ("Test IntermediateExampleFI", e.certTexts[1]);
    EXPECT_EQ("Gateway", e.certTexts[2]);
}

// The secure gateway answers the Connect with a Redirect to a second secure gateway (another relay in
// front of Kannel, same certificates).
class NerelOverRedirectingWtls : public NerelOverSecureKannel {
protected:
    enum { kTargetPort = 9213 };
    NerelOverRedirectingWtls() { relayExtra = {"redirect=" + std::to_string(kTargetPort)}; }
    void beforeServer() override
    {
        NerelOverSecureKannel::beforeServer();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(target.startUntilLine("python3",
                                          {WTLS_RELAY_PY, WTLS_SERVER_PY, certDir, std::to_string(kTargetPort),
                                           std::to_string(KannelGateway::ConnectionPort)},
                                          "LISTEN"));
    }
    ServerProcess target;
};

// The session goes where the Redirect says over a WTLS connection of its own: the new gateway's
// handshake and certificate are checked, and the page comes back through it.
TEST_F(NerelOverRedirectingWtls, SecureSessionRedirectedOpensANewWtlsConnection)
{
    ASSERT_TRUE(client.SetProxy("127.0.0.1", kSecurePort, false));
    RondelTestClient::Reply r = fetch(1, "/page.txt");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    EXPECT_TRUE(r.body == g_gw->page) << r.body.size();
    EXPECT_EQ("REDIRECT", relayLine("REDIRECT"));
    std::string handshake;
    for (int i = 0; i < 200 && handshake.empty(); ++i) {
        std::string l = target.readLine(60000);
        if (l.empty())
            break;
        if (l.compare(0, 4, "FULL") == 0 || l.compare(0, 7, "RESUMED") == 0)
            handshake = l;
    }
    EXPECT_NE("", handshake) << "no handshake with the gateway redirected to";
}

// A refused certificate fails the request only after several handshakes; under the sanitizers on
// a loaded machine two of them took over a minute, so the failure is awaited that much longer (the
// wait ends as soon as it comes).
const int kHandshakesWait = 240000;

// A gateway whose chain leads to no trusted root: the handshake fails and so does the request;
// nothing goes to Kannel in clear.
TEST_F(NerelOverUntrustedWtls, UntrustedGatewayFailsTheRequest)
{
    ASSERT_TRUE(client.SetProxy("127.0.0.1", kSecurePort, false));
    EXPECT_TRUE(client.CreateRequest(1, url("/page.txt"), 0x40, "Accept: */*\r\n"));
    RondelTestClient::Reply r = client.Collect(1, kHandshakesWait, true);
    EXPECT_FALSE(r.complete);
    EXPECT_NE(0, r.error);
    EXPECT_EQ(0, r.responses);
}
} // namespace

namespace {
// Connectionless WSP over WTLS: the relay on the secure connectionless port 9202 in front of
// Kannel's connectionless port, so each decrypted record is one unit method for Kannel.
class NerelOverSecureConnectionlessKannel : public NerelOverSecureKannel {
protected:
    enum { kSecureConnectionlessPort = 9202 };
    NerelOverSecureConnectionlessKannel()
    {
        relayPort = kSecureConnectionlessPort;
        relayTarget = KannelGateway::ConnectionlessPort;
    }
};

// The unit methods (a Get, then a Post) go out inside the WTLS connection and their Replies come
// back through it.
TEST_F(NerelOverSecureConnectionlessKannel, GetAndPostOverWtls)
{
    ASSERT_TRUE(client.SetProxy("127.0.0.1", kSecureConnectionlessPort, false));
    // Kannel drops the Content-Range of a partial answer on its connectionless port, so the
    // origin answers in full.
    RondelTestClient::Reply r = fetch(1, "/page.txt?whole");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    EXPECT_TRUE(r.body == g_gw->page) << r.body.size();
    EXPECT_EQ("FULL ok", relayLine("FULL"));
    EXPECT_NE("", relayLine("DOWN"));

    // One datagram carries the whole Post: the body stays within one WTLS record.
    const std::string body = KannelGateway::makeBytes(1200, 17);
    ASSERT_TRUE(client.CreateRequest(2, url("/echo.txt"), 0x60, "Accept: */*\r\n", "text/plain",
                                     (uint32_t)body.size()));
    RondelEvent e = client.Await(RONDEL_CREATE_RESULT, 2);
    EXPECT_EQ(0, e.result);
    ASSERT_TRUE(client.PostBody(2, body));
    r = client.Collect(2, 60000);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    EXPECT_TRUE(r.body == body) << "got " << r.body.size() << " bytes of " << body.size();
}
} // namespace

namespace {
// A certificate that names another server than the gateway fails the request: the browser side of
// the program takes no certificate prompts, and the fetch agent never accepts such a certificate
// for it. Neither a name that merely begins with the gateway's (127.0.0.10) nor an unrelated one
// passes. The handshake itself succeeded, so this is the name check at work. The refused session
// is not kept: the next request runs a full handshake again (resuming it would skip the
// certificate) and fails the same way.
class NerelOverMisnamedWtlsTable : public NerelOverSecureKannel, public ::testing::WithParamInterface<const char *> {
protected:
    NerelOverMisnamedWtlsTable() { certName = GetParam(); }
};

TEST_P(NerelOverMisnamedWtlsTable, MisnamedGatewayCertificateFailsTheRequest)
{
    ASSERT_TRUE(client.SetProxy("127.0.0.1", kSecurePort, false));
    EXPECT_TRUE(client.CreateRequest(1, url("/page.txt"), 0x40, "Accept: */*\r\n"));
    RondelTestClient::Reply r = client.Collect(1, kHandshakesWait, true);
    EXPECT_FALSE(r.complete);
    EXPECT_NE(0, r.error);
    EXPECT_EQ(0, r.responses);
    EXPECT_EQ("FULL ok", relayLine("FULL"));

    EXPECT_TRUE(client.CreateRequest(2, url("/page.txt"), 0x40, "Accept: */*\r\n"));
    r = client.Collect(2, kHandshakesWait, true);
    EXPECT_FALSE(r.complete);
    EXPECT_NE(0, r.error);
    EXPECT_EQ(0, r.responses);
    EXPECT_EQ("HELLO sid= ", relayLine("HELLO").substr(0, 11)); // no session offered for resuming
    EXPECT_EQ("FULL ok", relayLine("FULL"));
}
INSTANTIATE_TEST_SUITE_P(Names, NerelOverMisnamedWtlsTable, ::testing::Values("wap.example.com", "127.0.0.10"));

// The browser's session headers go with the Connect, and the gateway applies them to the session's
// requests.
TEST_F(NerelOverKannel, SessionHeadersReachTheOrigin)
{
    ASSERT_TRUE(client.SetSessionHeaders("Accept-Language: fi\r\nAccept-Charset: iso-8859-5\r\n"));
    RondelTestClient::Reply r = fetch(1, "/headers");
    EXPECT_EQ(200, r.status);
    EXPECT_NE(std::string::npos, r.body.find("accept-language: fi")) << r.body;
    EXPECT_NE(std::string::npos, r.body.find("iso-8859-5")) << r.body;
}
} // namespace

namespace {
// A body larger than the server hands over at once goes to the stack in chunks, each after the
// stack said it may send the next (once the gateway confirmed the chunk before); Kannel takes the
// POST in those parts and the origin gets, and echoes, the body whole.
TEST_F(NerelOverKannel, APostBodyInSeveralChunksReachesTheOriginWhole)
{
    const std::string body = KannelGateway::makeBytes(12000, 21);
    ASSERT_TRUE(client.CreateRequest(1, url("/echo.txt"), 0x60, "Accept: */*\r\n", "text/plain",
                                     (uint32_t)body.size()));
    RondelEvent e = client.Await(RONDEL_CREATE_RESULT, 1);
    EXPECT_EQ(0, e.result);
    ASSERT_TRUE(client.PostBody(1, body));
    RondelTestClient::Reply r = client.Collect(1, 60000);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    EXPECT_EQ(12000u, r.sentBytes);
    EXPECT_TRUE(r.body == body) << "got " << r.body.size() << " bytes of " << body.size();
}

// An https origin serving Kannel's files: the gateway fetches https URLs from it.
struct TlsOrigin {
    ServerProcess process;
    int port = 0;
    bool start(const std::string &certDir)
    {
        port = ServerProcess::freeLoopbackPort();
        return process.startUntilLine("python3", {TLS_ORIGIN_PY, g_gw->kannel.folder() + "/www", certDir,
                                                  std::to_string(port)},
                                      "LISTEN");
    }
    std::string url(const char *path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
};

// A page is shown as secure only when its URL is https and its session ran over WTLS: an http page
// on the same WTLS session is not, nor an https page on a plain session (the gateway's own https
// fetch is not the phone's). Before, no reply was marked, so WTLS pages showed as not secure.
TEST_F(NerelOverSecureKannel, OnlyHttpsPagesOverWtlsAreMarkedSecure)
{
    TlsOrigin origin;
    ASSERT_TRUE(origin.start(sandbox.path("/origin-certs").toStdString()));
    const struct {
        uint16_t port; // the gateway: the WTLS relay or Kannel's plain port
        bool https;    // the URL's scheme
        bool secure;   // the response's secure mark
    } rows[] = {
        {kSecurePort, true, true},
        {kSecurePort, false, false},
        {KannelGateway::ConnectionPort, true, false},
        {KannelGateway::ConnectionPort, false, false},
    };
    uint32_t tag = 1;
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.port) + (row.https ? " https" : " http"));
        ASSERT_TRUE(client.SetProxy("127.0.0.1", row.port, false));
        const std::string u = row.https ? origin.url("/page.txt") : url("/page.txt");
        ASSERT_TRUE(client.CreateRequest(tag, u, 0x40, "Accept: */*\r\n"));
        RondelTestClient::Reply r = client.Collect(tag++, kHandshakesWait);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(200, r.status);
        EXPECT_TRUE(r.body == g_gw->page) << r.body.size();
        EXPECT_EQ(row.secure ? 1 : 0, r.secure);
    }
}
} // namespace

namespace {
// A page long enough to come in many segmented result packets.
const std::string &longPage()
{
    static const std::string page = KannelGateway::makeBytes(150000, 71);
    return page;
}
bool segmentedResult(const std::string &pdu)
{
    return !pdu.empty() && (((uint8_t)pdu[0] >> 3) & 0x0F) == 6;
}

// What rondel-fetch said and how it ended.
struct FetchRun {
    int status = -1;
    QByteArray out, err;
};
FetchRun runFetch(const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(RONDEL_FETCH_BIN, args);
    FetchRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

class NerelOverKannelRelayed : public NerelOverKannel {
protected:
    void beforeServer() override { g_gw->kannel.put("long.txt", longPage()); }
    QString socketPath() const { return sandbox.path("/tmp/rondel-nerel"); }
};
} // namespace

// One datagram from the gateway's address that carries the transfer's id and claims to be the last
// packet (here a real packet of the transfer with its end bit set on the way) ends the message
// early at the transport; the body is then shorter than the Content-Length the reply states, and
// the browser gets an error, never a complete page. A packet lost on the way is asked for again
// and the page comes whole: the end of a group the gateway sends again itself; one inside a
// group the phone names in a Nack as soon as the gateway repeats the group's end, which the
// gateway would otherwise repeat until it gives up (eight times, 7 s apart, then error 4).
TEST_F(NerelOverKannelRelayed, AForgedLastPacketFailsTheFetchAndALostOneIsRepaired)
{
    enum Drop { Twentieth, InsideAGroup };
    struct Case {
        const char *what;
        Drop drop;
        bool forge;
        bool complete;
        bool nack;
    } cases[] = {
        {"a forged last packet", Twentieth, true, false, false},
        {"a packet lost once", Twentieth, false, true, false},
        {"a packet inside a group lost once", InsideAGroup, false, true, true},
    };
    uint32_t tag = 1;
    for (const Case &c : cases) {
        int seen = 0;
        bool done = false;
        std::atomic<int> nacks{0};
        LossRelay relay(kWapPort, (getenv("WAP_PCAP_KEEP") ? std::string(getenv("WAP_PCAP_KEEP")) : sandbox.path("/relay").toStdString()) + std::to_string(tag) + ".pcap",
                        [&](bool toStack, int, std::string &pdu) {
                            if (!toStack && !pdu.empty() && (((uint8_t)pdu[0] >> 3) & 0x0F) == 7)
                                ++nacks;
                            if (!toStack || !segmentedResult(pdu) || done || ++seen < 20)
                                return false;
                            // Neither the end of a group (GTR) nor of the message (TTR): a later
                            // packet of its group comes after it.
                            if (c.drop == InsideAGroup && ((uint8_t)pdu[0] & 0x06) != 0)
                                return false;
                            done = true;
                            if (!c.forge)
                                return true;
                            pdu[0] = (char)(((uint8_t)pdu[0] & ~0x07) | 0x02); // TTR, no GTR, no RID
                            return false;
                        });
        ASSERT_TRUE(client.SetProxy("127.0.0.1", (uint16_t)relay.port(), false));
        const auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(client.CreateRequest(tag, url("/long.txt"), 0x40, "Accept: */*\r\n"));
        RondelTestClient::Reply r = client.Collect(tag++, 120000, true);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - before).count();
        EXPECT_TRUE(done) << c.what;
        EXPECT_EQ(c.complete, r.complete) << c.what;
        if (c.complete) {
            EXPECT_EQ(200, r.status) << c.what;
            EXPECT_TRUE(r.body == longPage()) << c.what << ": " << r.body.size();
            // One repetition of the gateway's (7 s) and the repair, well before it gives up.
            EXPECT_LT(seconds, 40) << c.what;
        } else {
            EXPECT_EQ(RONDEL_ERR_OTHER, r.error) << c.what;
            EXPECT_LT(r.body.size(), longPage().size()) << c.what;
        }
        if (c.nack) {
            EXPECT_GE(nacks.load(), 1) << c.what;
        }
    }
}

// rondel-fetch ends every failed fetch with status 1 and the error's code and meaning; a 502
// without a body is the gateway's reply (status 0) but says it is the gateway's error; a gateway
// that answers nothing runs into rondel-fetch's own time limit.
TEST_F(NerelOverKannelRelayed, RondelFetchErrorsWithTheirTextsAndExitStatus)
{
    LossRelay forger(kWapPort, sandbox.path("/forger.pcap").toStdString(),
                     [seen = 0](bool toStack, int, std::string &pdu) mutable {
                         if (toStack && segmentedResult(pdu) && ++seen == 20)
                             pdu[0] = (char)(((uint8_t)pdu[0] & ~0x07) | 0x02);
                         return false;
                     });
    LossRelay silent(kWapPort, sandbox.path("/silent.pcap").toStdString(),
                     [](bool, int, std::string &) { return true; });
    const QString sock = socketPath(), page = QString::fromStdString(url("/page.txt"));
    const QString gw = "127.0.0.1:" + QString::number(kWapPort);
    struct Case {
        const char *what;
        QStringList args;
        int status;
        const char *err;
    } cases[] = {
        {"a page", {"--socket", sock, "--link", "wap", "--gateway", gw, page}, 0, ""},
        {"a 502 without a body", {"--socket", sock, "--link", "wap", "--gateway", gw, QString::fromStdString(url("/status/502"))}, 0,
         "status 502: gateway error"},
        {"a forged end", {"--socket", sock, "--link", "wap", "--gateway", "127.0.0.1:" + QString::number(forger.port()),
                          QString::fromStdString(url("/long.txt"))}, 1,
         "error 127 (the request failed in the WAP stack)"},
        {"a gateway that answers nothing", {"--socket", sock, "--link", "wap", "--wait", "4", "--gateway",
                                            "127.0.0.1:" + QString::number(silent.port()), page}, 1,
         "ran out of time: no reply in 4 s"},
        {"no server", {"--socket", sandbox.path("/tmp/none"), page}, 1, "no server listens on"},
        {"a wait of no time", {"--wait", "0", page}, 2, "the wait must be a number of seconds"},
    };
    for (const Case &c : cases) {
        const FetchRun r = runFetch(c.args);
        EXPECT_EQ(c.status, r.status) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.err)) << c.what << ": " << r.err.toStdString();
        if (c.status == 0) {
            EXPECT_TRUE(r.out.startsWith("Status: ")) << c.what;
        }
    }
}

// A connectionless request made the moment the server says it runs reaches the gateway: the
// request waits for the data link rather than going out before it.
TEST_F(NerelOverKannelRelayed, AConnectionlessRequestRightAfterTheStartIsServed)
{
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            client.Close();
            server.stop();
            ASSERT_NO_FATAL_FAILURE(startServer());
        }
        const FetchRun r = runFetch({"--socket", socketPath(), "--link", "wap", "--wait", "60", "--gateway",
                                     "127.0.0.1:" + QString::number(KannelGateway::ConnectionlessPort),
                                     QString::fromStdString(url("/page.txt?whole"))});
        EXPECT_EQ(0, r.status) << "round " << round << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith(QByteArray::fromStdString("\n\n" + g_gw->page))) << round;
    }
}

// Pages at the edge of the size the phone advertises (357000 octets a message) through Kannel:
// up to about 356950 octets they come whole; above, the gateway cannot number the packets the reply
// needs and aborts it, and the browser gets an error at once, never a page cut short; above the
// advertised size the gateway does not send the page at all but answers 502 without a body (its log
// says "too large"), which reaches the browser as that status, as the README says.
TEST_F(NerelOverKannelRelayed, PagesAtTheSizeLimitComeWholeOrFailAtOnce)
{
    enum Outcome { Whole, Failed, Refused };
    struct Case {
        size_t size;
        Outcome outcome;
    } cases[] = {{356000, Whole}, {356950, Whole}, {356980, Failed}, {357000, Failed}, {357001, Refused}, {400000, Refused}};
    uint32_t tag = 1;
    for (const Case &c : cases) {
        const std::string page = KannelGateway::makeBytes(c.size, (uint32_t)c.size);
        const std::string name = "edge" + std::to_string(c.size) + ".txt";
        g_gw->kannel.put(name, page);
        EXPECT_TRUE(client.CreateRequest(tag, url(("/" + name).c_str()), 0x40, "Accept: */*\r\n"));
        const auto before = std::chrono::steady_clock::now();
        RondelTestClient::Reply r = client.Collect(tag++, 120000, true);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
        EXPECT_EQ(c.outcome != Failed, r.complete) << c.size;
        if (c.outcome == Whole) {
            EXPECT_EQ(200, r.status) << c.size;
            EXPECT_TRUE(r.body == page) << c.size << ": " << r.body.size();
        } else if (c.outcome == Refused) {
            EXPECT_EQ(0, r.error) << c.size;
            EXPECT_EQ(502, r.status) << c.size;
            EXPECT_TRUE(r.body.empty()) << c.size;
            EXPECT_LT(ms, 30000) << c.size;
        } else {
            EXPECT_EQ(RONDEL_ERR_OTHER, r.error) << c.size;
            EXPECT_TRUE(r.body.empty()) << c.size;
            EXPECT_LT(ms, 30000) << c.size;
        }
    }
}
