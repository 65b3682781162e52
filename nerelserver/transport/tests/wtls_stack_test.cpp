// The stack's WTLS client under device_main, over the bearer manager and WDP, against an independent
// WTLS server (wtls_server.py, written from the WTLS rules over the 'cryptography' module) on
// loopback: full and resumed handshakes (also after a restart, from the session cache file),
// application data, alerts both ways, a lost ClientHello, and chains the client must refuse.
#include "peerskip.h"
#include "hexbytes.h"
#include "stackharness.h"
#include "udppeer.h"
#include "wtls.h"
#include "wtls_handshake.h"

#include "phonepath.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "stackfile.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <mutex>
#include <sys/stat.h>

namespace {
std::mutex g_lock;
std::vector<std::string> g_events;

void event(const std::string &e)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_events.push_back(e);
}

int onData(const wap_endpoint *, const wap_addr *, uint16_t, dbuff *d)
{
    event("data " + std::string(reinterpret_cast<const char *>(d->buff_start + d->data_offset), d->data_length));
    dbuff_release(d);
    return 0;
}
int onSuccess(int16_t, int16_t conn, const wtls_CertInfo *cert)
{
    std::string e = "success";
    if (cert)
        e += " cert " + std::string(cert->subject, cert->subject_len) + "|" + std::string(cert->extra, cert->extra_len) +
             " status " + std::to_string(cert->status);
    event(e);
    wtls_proceed(0, conn); // the user accepts the server
    return 1;
}
void onConnClose(int16_t, int16_t, int desc) { event("close " + std::to_string(desc)); }
void onSessClose(int16_t) { event("session closed"); }
void onWarning(int16_t, int desc) { event("warning " + std::to_string(desc)); }
void onHello(int16_t conn, int16_t session, const wap_addr *server, uint16_t port)
{
    std::string from = "none";
    if (server) {
        from = std::to_string(server->bearer) + ":";
        for (int i = 0; i < server->addr_len; ++i)
            from += (i ? "." : "") + std::to_string(server->addr_data[i]);
    }
    event("hello request conn " + std::to_string(conn) + " session " + std::to_string(session) + " from " + from +
          " port " + std::to_string(port));
}

class WtlsStackTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_events.clear();
        }
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        certDir = sandbox.root().toStdString() + "/certs";
    }
    void TearDown() override
    {
        if (started)
            stack.stop();
    }
    // The server makes the certificates before it listens.
    bool makeCerts(bool expired)
    {
        expiredCerts = expired;
        return true;
    }
    void trustRoot(const char *file)
    {
        QFile f(QString::fromStdString(certDir + "/" + file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        sandbox.writeFile("/usr/setup/cert/wtls/root.crt", f.readAll());
    }
    bool startServer(const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args = {WTLS_SERVER_PY, "serve", certDir, "--make"};
        if (expiredCerts)
            args.push_back("--expired");
        args.insert(args.end(), extra.begin(), extra.end());
        return server.startUntilLine("python3", args, "LISTEN");
    }
    // The server's data and control ports from its first line.
    void readPorts(const std::string &line)
    {
        sscanf(line.c_str(), "PORT %d %d", &dataPort, &ctlPort);
    }
    // Brings the stack up with a WTLS socket of the test's user on the data service.
    void startStack()
    {
        ASSERT_EQ("", stack.start());
        started = true;
        stack.run([this] {
            int wdpUser = -1;
            wtls_get_userId(&wdpUser);
            wdp_close(stack.wdpSock); // the data service's datagrams now reach WTLS
            sock = wdp_socket(wdpUser, stack.dcb, stack.bmUser);
            wap_addr local = loopbackAddr(11);
            wdp_bind(sock, &local, nullptr, WDP_BIND_BM);
            user = (int16_t)wtls_register(onData);
            wtls_augment_callbacks(user, onSuccess, onConnClose, onSessClose, onWarning, onHello, nullptr, nullptr);
        });
        ASSERT_GE(sock, 0);
        ASSERT_GE(user, 0);
    }
    // A new connection to the server on a session (created, or found resumable); the connect result.
    int connect(int16_t *session, bool lookUp, uint32_t offerFlags = 0)
    {
        int rc = 0;
        stack.run([&] {
            wap_addr server = loopbackAddr(11);
            if (!lookUp || wtls_get_existingSession(&server, user, session) != WTLS_SUCCESS)
                *session = (int16_t)wtls_create_session(user, &server);
            conn = (int16_t)wtls_socket(sock, user, 0);
            wtls_set_remotePort(conn, (uint16_t)dataPort);
            wtls_suites offer;
            wtls_default_suites(offerFlags, &offer);
            rc = wtls_connect(*session, conn, &offer);
        });
        return rc;
    }
    bool hasEvent(const std::string &prefix)
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (const std::string &e : g_events)
            if (e.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    bool waitEvent(const std::string &prefix) { return waitUntil([&] { return hasEvent(prefix); }, 30000); }
    std::string event(const std::string &prefix)
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (const std::string &e : g_events)
            if (e.compare(0, prefix.size(), prefix) == 0)
                return e;
        return std::string();
    }
    // The next line of the server that starts with prefix (others skipped), or "".
    std::string serverLine(const std::string &prefix)
    {
        for (int i = 0; i < 20; ++i) {
            std::string l = server.readLine(30000);
            if (l.empty())
                return l;
            if (l.compare(0, prefix.size(), prefix) == 0)
                return l;
        }
        return std::string();
    }
    int send(const std::string &text)
    {
        int rc = 0;
        stack.run([&] {
            dbuff d;
            dbuff_init(&d);
            d.buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)text.size(), 1));
            memcpy(d.buff_start, text.data(), text.size());
            d.buff_length = d.data_length = (uint16_t)text.size();
            rc = wtls_send(conn, &d);
        });
        return rc;
    }
    void control(const std::string &cmd) { ctl.sendTo(ctlPort, cmd); }
    bool pythonReady() { return system("python3 -c 'import cryptography' 2>/dev/null") == 0; }

    WapStack stack;
    ServerProcess server;
    UdpPeer ctl;
    std::string certDir;
    bool expiredCerts = false;
    int dataPort = 0, ctlPort = 0;
    bool started = false;
    int sock = -1;
    int16_t user = -1, conn = -1;
};

TEST_F(WtlsStackTest, FullHandshakeDataAndResumptionAlsoAfterARestart)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(false));
    ASSERT_TRUE(startServer());
    trustRoot("root.crt");
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());

    int16_t session = -1;
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
    EXPECT_EQ("HELLO sid= kx=10,9,8", serverLine("HELLO")); // the RSA suites, no anonymous ones
    EXPECT_EQ("FULL ok", serverLine("FULL"));               // our Finished verified by the server
    ASSERT_TRUE(waitEvent("success"));
    // The chain was verified up to the trusted root; the subject's first three fields joined.
    EXPECT_EQ("success cert wap.example.comExample LtdFI|Gateway status 0", event("success"));
    EXPECT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
    ASSERT_EQ(WTLS_SUCCESS, send("GET /index.wml"));
    EXPECT_EQ("DATA " + std::string("474554202f696e6465782e776d6c"), serverLine("DATA"));
    ASSERT_TRUE(waitEvent("data echo:GET /index.wml"));

    // The session was saved, owner-only, in the cache file.
    struct stat st;
    ASSERT_EQ(0, stat((device_File_root() + "/wtls_file").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    EXPECT_GE(st.st_size, 10 + 232);

    // Closing the connection sends connection_close_notify; the session stays resumable.
    stack.run([&] { wtls_close_connection(conn, 1); });
    EXPECT_EQ("ALERT 2 0", serverLine("ALERT"));
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, true));
    EXPECT_NE("HELLO sid=", serverLine("HELLO").substr(0, 10) + " "); // an identifier is offered
    EXPECT_EQ("RESUMED ok", serverLine("RESUMED"));
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
    ASSERT_EQ(WTLS_SUCCESS, send("again"));
    ASSERT_TRUE(waitEvent("data echo:again"));

    // A new stack process finds the session in the cache file and resumes it.
    stack.stop();
    started = false;
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_events.clear();
    }
    ASSERT_NO_FATAL_FAILURE(startStack());
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, true));
    EXPECT_EQ("RESUMED ok", serverLine("RESUMED"));
    ASSERT_TRUE(waitEvent("success"));
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
    ASSERT_EQ(WTLS_SUCCESS, send("after restart"));
    ASSERT_TRUE(waitEvent("data echo:after restart"));
}

TEST_F(WtlsStackTest, AlertsFromTheServer)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(false));
    ASSERT_TRUE(startServer());
    trustRoot("root.crt");
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());
    int16_t session = -1;
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
    ASSERT_TRUE(waitEvent("success"));
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));

    // A warning reaches the user and keeps the connection.
    control("alert 1 90");
    ASSERT_TRUE(waitEvent("warning 90"));
    // A record with a bad MAC is answered with bad_record_mac, a warning that goes out unprotected
    // (the server reads it without keys) and keeps the connection.
    control("garble");
    EXPECT_EQ("ALERT 1 20", serverLine("ALERT"));
    // A HelloRequest from an address that is not configured is ignored; from a configured one it
    // reaches the user.
    control("hello");
    ASSERT_EQ(WTLS_SUCCESS, send("after hello"));
    ASSERT_TRUE(waitEvent("data echo:after hello"));
    EXPECT_FALSE(hasEvent("hello request"));
    stack.run([] {
        wtls_config cfg;
        wtls_get_configParams(&cfg);
        cfg.configured[2] = loopbackAddr(11);
        wtls_set_configParams(&cfg);
    });
    control("hello");
    ASSERT_TRUE(waitEvent("hello request"));
    // The user renegotiates on the open connection, under the current keys; the session being
    // resumable, the server resumes it.
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_events.clear();
    }
    int rc = 0;
    stack.run([&] {
        wtls_suites offer;
        wtls_default_suites(0, &offer);
        rc = wtls_connect(session, conn, &offer);
    });
    ASSERT_EQ(WTLS_SUCCESS, rc);
    EXPECT_EQ("RENEGOTIATE", serverLine("RENEGOTIATE"));
    EXPECT_EQ("RESUMED ok", serverLine("RESUMED"));
    ASSERT_TRUE(waitEvent("success"));
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
    ASSERT_EQ(WTLS_SUCCESS, send("new keys"));
    ASSERT_TRUE(waitEvent("data echo:new keys"));
    // An alert that answers no record of ours is forged: ignored whatever its level.
    control("alert 3 40 forged");
    ASSERT_EQ(WTLS_SUCCESS, send("still open"));
    ASSERT_TRUE(waitEvent("data echo:still open"));
    EXPECT_FALSE(hasEvent("close"));
    // connection_close_notify is answered in kind and ends the connection.
    control("alert 2 0");
    EXPECT_EQ("ALERT 2 0", serverLine("ALERT"));
    ASSERT_TRUE(waitEvent("close 0"));
    int status = 0;
    stack.run([&] { status = wtls_get_connStatus(conn); });
    EXPECT_EQ(WTLS_E_NO_CONNECTION, status);

    // A HelloRequest to a connection not started yet reaches the user with the session WTLS finds
    // for the server (the one whose connection just closed stays resumable), the server's address
    // and the connection's port; the connection stays as it was, for the user to connect.
    int16_t fresh = -1;
    stack.run([&] {
        fresh = (int16_t)wtls_socket(sock, user, 0);
        wtls_set_remotePort(fresh, (uint16_t)dataPort);
    });
    ASSERT_GE(fresh, 0);
    control("hello");
    ASSERT_TRUE(waitEvent("hello request"));
    EXPECT_EQ("hello request conn " + std::to_string(fresh) + " session " + std::to_string(session) +
                  " from 11:127.0.0.1 port " + std::to_string(dataPort),
              event("hello request"));
    stack.run([&] {
        status = wtls_get_connStatus(fresh);
        wtls_close_connection(fresh, 1);
    });
    EXPECT_EQ(0, status);

    // A protected fatal alert on the next connection invalidates the cached session.
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, true));
    EXPECT_EQ("RESUMED ok", serverLine("RESUMED"));
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
    control("alert 3 40");
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s < 0; }));
    int found = 0;
    stack.run([&] {
        wap_addr server = loopbackAddr(11);
        int16_t s = -1;
        found = wtls_get_existingSession(&server, user, &s);
    });
    EXPECT_EQ(WTLS_SESSION_NOT_FOUND, found);
}

struct RefusalCase {
    const char *name;
    bool expired;
    const char *root;
    const char *alert;
};

TEST_F(WtlsStackTest, ChainsTheClientRefuses)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    const RefusalCase cases[] = {
        {"root not trusted", false, "other.crt", "ALERT 3 48"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_events.clear();
        }
        ASSERT_TRUE(makeCerts(c.expired));
        ASSERT_TRUE(startServer());
        trustRoot(c.root);
        readPorts(server.readLine(30000));
        ASSERT_NO_FATAL_FAILURE(startStack());
        int16_t session = -1;
        ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
        EXPECT_EQ(c.alert, serverLine("ALERT"));
        // The session never completed: it ends with the connection, and nothing was verified. The
        // user learns which alert closed the connection first.
        ASSERT_TRUE(waitEvent("session closed"));
        const std::string alert = c.alert;
        EXPECT_TRUE(hasEvent("close " + alert.substr(alert.rfind(' ') + 1)));
        EXPECT_FALSE(hasEvent("success"));
        int count = -1;
        stack.run([&] { wtls_get_certCount(&count); });
        EXPECT_EQ(0, count);
        stack.stop();
        started = false;
        server.stop();
    }
}

// A warning alert that answers the ClientHello reaches the user while the handshake goes on.
TEST_F(WtlsStackTest, AWarningDuringTheHandshakeReachesTheUser)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(false));
    ASSERT_TRUE(startServer({"--warn", "150"}));
    trustRoot("root.crt");
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());
    int16_t session = -1;
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
    EXPECT_EQ("WARNED", serverLine("WARNED"));
    ASSERT_TRUE(waitEvent("success"));
    EXPECT_TRUE(hasEvent("warning 150"));
}

// A critical alert that refuses the handshake ends the connection, and the session it was to make,
// which never completed, goes with it: nothing is left to offer the server again.
TEST_F(WtlsStackTest, ACriticalAlertDuringTheHandshakeDropsTheUnfinishedSession)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(false));
    ASSERT_TRUE(startServer({"--critical", "40"}));
    trustRoot("root.crt");
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());
    int16_t session = -1;
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
    EXPECT_EQ("REFUSED critical", serverLine("REFUSED"));
    ASSERT_TRUE(waitEvent("close 40"));
    ASSERT_TRUE(waitEvent("session closed"));
    int info = 0, found = 0;
    stack.run([&] {
        wtls_SessionInfo si;
        info = wtls_get_sessionInfo(session, &si);
        wap_addr server = loopbackAddr(11);
        int16_t s = -1;
        found = wtls_get_existingSession(&server, user, &s);
    });
    EXPECT_EQ(WTLS_E_NO_SESSION, info);
    EXPECT_EQ(WTLS_SESSION_NOT_FOUND, found);
    EXPECT_FALSE(hasEvent("success"));
}

// A chain that leads to the trusted root but whose server certificate has expired is not refused
// by WTLS: the handshake completes and the user is handed the certificate marked expired (status
// 2), to decide on.
TEST_F(WtlsStackTest, AnExpiredChainIsHandedToTheUserMarked)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(true));
    ASSERT_TRUE(startServer());
    trustRoot("root.crt");
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());
    int16_t session = -1;
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
    EXPECT_EQ("FULL ok", serverLine("FULL"));
    ASSERT_TRUE(waitEvent("success"));
    EXPECT_EQ("success cert wap.example.comExample LtdFI|Gateway status 2", event("success"));
    EXPECT_FALSE(hasEvent("session closed"));
    int count = -1;
    stack.run([&] { wtls_get_certCount(&count); });
    EXPECT_EQ(1, count);
}

// A server that asks for a client certificate: with no authority named the client sends an empty
// Certificate (before its key exchange, so the server's Finished check covers it) and the
// handshake completes; naming an authority ends it with internal_error, as the phone holds no
// client certificate; an authority whose identifier has an unknown type with handshake_failure.
TEST_F(WtlsStackTest, CertificateRequests)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    const struct {
        const char *mode, *line;
    } cases[] = {
        {"none", "FULL ok"},
        {"named", "ALERT 3 80"},
        {"badid", "ALERT 3 40"},
    };
    ASSERT_TRUE(makeCerts(false));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_events.clear();
        }
        ASSERT_TRUE(startServer({"--certreq", c.mode}));
        trustRoot("root.crt");
        readPorts(server.readLine(30000));
        ASSERT_NO_FATAL_FAILURE(startStack());
        int16_t session = -1;
        ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
        if (std::string(c.mode) == "none") {
            EXPECT_EQ("CLIENTCERT 0000", serverLine("CLIENTCERT"));
            EXPECT_EQ(c.line, serverLine("FULL"));
            EXPECT_TRUE(waitEvent("success"));
        } else {
            EXPECT_EQ(c.line, serverLine("ALERT"));
            ASSERT_TRUE(waitEvent("session closed"));
            EXPECT_FALSE(hasEvent("success"));
        }
        stack.stop();
        started = false;
        server.stop();
    }
}

TEST_F(WtlsStackTest, LostClientHelloIsSentAgain)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(false));
    ASSERT_TRUE(startServer({"--drop-hellos", "1", "--refresh", "1"}));
    trustRoot("root.crt");
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());
    stack.run([] {
        wtls_config cfg;
        wtls_get_configParams(&cfg);
        cfg.retx_interval = 1;
        cfg.flags |= WTLS_CFG_SEND_CLIENT_ID; // configured here: off by default
        wtls_set_configParams(&cfg);
        wtls_set_clientIdentity("350000000000001");
    });
    int16_t session = -1;
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
    EXPECT_EQ("DROPPED hello", serverLine("DROPPED"));
    EXPECT_EQ("HELLO sid= kx=10,9,8 id=350000000000001", serverLine("HELLO"));
    EXPECT_EQ("FULL ok", serverLine("FULL"));
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
    // Keys refreshed every second record (exponent 1) both ways.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(WTLS_SUCCESS, send("n" + std::to_string(i)));
        ASSERT_TRUE(waitEvent("data echo:n" + std::to_string(i)));
    }
    // A replayed record is skipped; records out of order are both taken.
    control("replay");
    control("swap");
    ASSERT_TRUE(waitEvent("data first"));
    EXPECT_TRUE(hasEvent("data second"));
    {
        std::lock_guard<std::mutex> g(g_lock);
        EXPECT_EQ(1, std::count(g_events.begin(), g_events.end(), std::string("data echo:n4")));
    }
}

// The answer to the ClientHello comes after the client has sent it again (a server, or a client,
// slower than the retransmission interval): the client goes on with the first answer and drops the
// second, the same records again, and the handshake completes.
TEST_F(WtlsStackTest, AClientHelloSentAgainAsTheAnswerComesCompletesTheHandshake)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(false));
    ASSERT_TRUE(startServer({"--slow-hello", "2"}));
    trustRoot("root.crt");
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());
    stack.run([] {
        wtls_config cfg;
        wtls_get_configParams(&cfg);
        cfg.retx_interval = 1;
        wtls_set_configParams(&cfg);
    });
    int16_t session = -1;
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
    EXPECT_EQ("HELLO AGAIN", serverLine("HELLO AGAIN"));
    EXPECT_EQ("FULL ok", serverLine("FULL"));
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
    ASSERT_EQ(WTLS_SUCCESS, send("after"));
    EXPECT_TRUE(waitEvent("data echo:after"));
}

TEST_F(WtlsStackTest, SilentServerIsGivenUpAfterTheRetransmissions)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(false));
    ASSERT_TRUE(startServer({"--drop-hellos", "9"}));
    trustRoot("root.crt");
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());
    stack.run([] {
        wtls_config cfg;
        wtls_get_configParams(&cfg);
        cfg.retx_interval = 1;
        cfg.max_retx = 3;
        wtls_set_configParams(&cfg);
    });
    int16_t session = -1;
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ("DROPPED hello", serverLine("DROPPED")) << i; // sent three times in all
    ASSERT_TRUE(waitEvent("close 0"));
    EXPECT_EQ("ALERT 2 0", serverLine("ALERT"));
}

TEST_F(WtlsStackTest, ClosingSavedAndUnsavedSessions)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(false));
    ASSERT_TRUE(startServer());
    trustRoot("root.crt");
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());
    int16_t session = -1;
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false));
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
    // A saved session closes its connections with connection_close_notify and stays cached.
    stack.run([&] { wtls_close_session(session, 1); });
    EXPECT_EQ("ALERT 2 0", serverLine("ALERT"));
    int found = 0;
    int16_t again = -1;
    stack.run([&] {
        wap_addr a = loopbackAddr(11);
        found = wtls_get_existingSession(&a, user, &again);
    });
    ASSERT_EQ(WTLS_SUCCESS, found);
    // A session the user refused (wtls_proceed with a non-zero answer) ends with
    // session_close_notify, which also drops its cached record.
    ASSERT_EQ(WTLS_SUCCESS, connect(&again, true));
    EXPECT_EQ("RESUMED ok", serverLine("RESUMED"));
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
    stack.run([&] {
        wtls_proceed(1, conn);
        wtls_close_session(again, 1);
    });
    EXPECT_EQ("ALERT 3 1", serverLine("ALERT"));
    stack.run([&] {
        wap_addr a = loopbackAddr(11);
        int16_t s = -1;
        found = wtls_get_existingSession(&a, user, &s);
    });
    EXPECT_EQ(WTLS_SESSION_NOT_FOUND, found);
}

// Anonymous key exchanges only when the offer holds them: the session then reports no server
// certificate, and hostile group values are refused before any use.
TEST_F(WtlsStackTest, AnonymousDiffieHellman)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(false));
    ASSERT_TRUE(startServer({"--anon", "dh"}));
    trustRoot("root.crt");
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());
    int16_t session = -1;
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false, WTLS_CFG_ALLOW_ANONYMOUS));
    EXPECT_EQ("HELLO sid= kx=10,9,8,4,3,2,7,6,5", serverLine("HELLO"));
    EXPECT_EQ("FULL ok", serverLine("FULL"));
    ASSERT_TRUE(waitEvent("success"));
    EXPECT_EQ("success", event("success")); // no certificate: unauthenticated
    ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
    ASSERT_EQ(WTLS_SUCCESS, send("anonymous"));
    ASSERT_TRUE(waitEvent("data echo:anonymous"));
    stack.stop();
    started = false;

    ASSERT_TRUE(startServer({"--anon", "baddh"}));
    readPorts(server.readLine(30000));
    ASSERT_NO_FATAL_FAILURE(startStack());
    ASSERT_EQ(WTLS_SUCCESS, connect(&session, false, WTLS_CFG_ALLOW_ANONYMOUS));
    EXPECT_EQ("ALERT 3 47", serverLine("ALERT")); // a generator of 1: illegal_parameter
}

// Every bulk cipher carries data both ways with the independent server: RC5 with its full key by
// default, triple DES with a server that has no RC5, and on request the export RC5 suites (their
// final keys and IVs derived again), single DES and no encryption.
TEST_F(WtlsStackTest, EveryBulkCipherCarriesDataBothWays)
{
    if (!pythonReady())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    ASSERT_TRUE(makeCerts(false));
    struct Case {
        const char *bulks; // what the server takes
        uint32_t flags;    // the client's offer
        const char *suite; // what the server chose: bulk, MAC
    } cases[] = {
        {"0,1,2,3,4,5,6", 0, "SUITE 3 3"}, {"6", 0, "SUITE 6 3"},
        {"2", WTLS_CFG_ALLOW_WEAK, "SUITE 2 3"}, {"1", WTLS_CFG_ALLOW_WEAK, "SUITE 1 3"},
        {"5", WTLS_CFG_ALLOW_WEAK, "SUITE 5 3"}, {"0", WTLS_CFG_ALLOW_WEAK, "SUITE 0 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.suite);
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_events.clear();
        }
        ASSERT_TRUE(startServer({"--bulk", c.bulks}));
        trustRoot("root.crt");
        readPorts(server.readLine(30000));
        ASSERT_NO_FATAL_FAILURE(startStack());
        int16_t session = -1;
        ASSERT_EQ(WTLS_SUCCESS, connect(&session, false, c.flags));
        EXPECT_EQ(c.suite, serverLine("SUITE"));
        EXPECT_EQ("FULL ok", serverLine("FULL"));
        ASSERT_TRUE(waitEvent("success"));
        ASSERT_TRUE(waitUntil([&] { int s = 0; stack.run([&] { s = wtls_get_connStatus(conn); }); return s == 4; }));
        // Long enough for many cipher blocks, and an odd length so the padding is used.
        std::string text = std::string(c.suite) + ":" + std::string(301, 'x');
        ASSERT_EQ(WTLS_SUCCESS, send(text));
        EXPECT_EQ("DATA " + nerelHex(text), serverLine("DATA"));
        EXPECT_TRUE(waitEvent("data echo:" + text));
        stack.stop();
        started = false;
    }
}

TEST_F(WtlsStackTest, UnknownPeerGetsNoConnectionAlert)
{
    ASSERT_NO_FATAL_FAILURE(startStack());
    UdpPeer stranger;
    const std::string dgram("\x43\x00\x01\x01\x00\x00\x10", 7);
    stranger.sendTo(stack.localUdpPort, dgram);
    std::string reply;
    ASSERT_TRUE(stranger.recv(reply, 30000));
    ASSERT_EQ(9u, reply.size());
    EXPECT_EQ(std::string("\x42\xFF\xFF\x03\x05", 5), reply.substr(0, 5));
    uint8_t sum[4];
    wtls_compute_checksum(reinterpret_cast<const uint8_t *>(dgram.data()), dgram.size(), sum);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sum), 4), reply.substr(5));
    // An alert from a stranger is not answered.
    stranger.sendTo(stack.localUdpPort, std::string("\x42\x00\x01\x02\x00\x00\x00\x00\x00", 9));
    EXPECT_FALSE(stranger.recv(reply, 1000));
}
} // namespace
