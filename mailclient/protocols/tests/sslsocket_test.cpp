// The mail socket's TLS: certificate checks against openssl s_server with good and bad
// certificates, and the receive ring buffer.
#include "emailsslsocket.h"
#include "mailpeers.h"

#include <gtest/gtest.h>

namespace {

// The suite shares one directory and one set of test certificates, while each test starts its own
// server on a loopback port and drives a real socket against it.
class TlsPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The certificates are built on the directory, so it is made first and deleted last.
        dir = new PeerDir();
        pki = new TestPki(*dir);
    }
    static void TearDownTestSuite()
    {
        delete pki;
        delete dir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(pki->ok);
        // Set again before each test, because SystemRootsDoNotTrustTheTestCa removes the variable
        // and would otherwise change the tests that run after it.
        qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
    }
    // Starts s_server with the certificate; "-rev" answers every line reversed.
    bool serve(ServerProcess &p, const QString &cert, const QString &key, int &port)
    {
        port = ServerProcess::freeLoopbackPort();
        return p.start("openssl",
                       {"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert.toStdString(), "-key",
                        key.toStdString(), "-rev", "-quiet"},
                       port, 10000, (dir->path() + "/s_server.log").toStdString());
    }
    struct Outcome {
        bool connected = false;
        // -1 stands for "no failure signalled"; any other value is the code that SSLOpenFailed
        // carried.
        int failed = -1;
        QString reply;
    };
    // Connects in the clear first, starts TLS from the connected signal, and sends the data once
    // SSLConnected arrives. The handlers are attached before connect(), so an early signal is not
    // missed. If nothing happens within the wait, the outcome keeps its defaults, not connected
    // and -1, which fails the callers' checks.
    Outcome handshake(const char *host, int port, const QByteArray &send = QByteArray())
    {
        EMAIL_SSLSocket_Cal s;
        Outcome o;
        s.enableSSL(true);
        QObject::connect(&s, &QSocket::connected, [&] { s.openSSL(); });
        QObject::connect(&s, &EMAIL_SSLSocket_Cal::SSLConnected, [&] {
            o.connected = true;
            if (!send.isEmpty())
                s.writeBlock(send.constData(), unsigned(send.size()));
        });
        QObject::connect(&s, &EMAIL_SSLSocket_Cal::SSLOpenFailed, [&](int code) { o.failed = code; });
        QObject::connect(&s, &QSocket::readyRead, [&] {
            while (s.canReadLine())
                o.reply += s.readLine();
        });
        EXPECT_EQ(s.connect(host, (unsigned short)port, true), 0);
        // A refusal ends the wait at once. A success ends it right away when nothing was sent,
        // otherwise only when part of a reply has been read.
        waitFor([&] { return o.failed != -1 || (o.connected && (send.isEmpty() || !o.reply.isEmpty())); }, 15000);
        if (o.failed != -1) {
            // Fails closed: nothing can be read or written on the refused connection.
            EXPECT_FALSE(s.SSL_established());
            EXPECT_EQ(s.writeBlock("x", 1), -1);
        }
        return o;
    }
    static PeerDir *dir;
    static TestPki *pki;
};
PeerDir *TlsPeerTest::dir = nullptr;
TestPki *TlsPeerTest::pki = nullptr;

TEST_F(TlsPeerTest, TrustedCertificateCarriesDataBothWays)
{
    ServerProcess p;
    int port = 0;
    ASSERT_TRUE(serve(p, pki->serverCert, pki->serverKey, port));
    Outcome o = handshake("localhost", port, "hello tls\n");
    EXPECT_TRUE(o.connected);
    EXPECT_EQ(o.failed, -1);
    // The server reverses the line, so "hello tls" comes back as "slt olleh"; trimmed() takes off
    // the line end.
    EXPECT_EQ(o.reply.trimmed(), QString("slt olleh"));
}

TEST_F(TlsPeerTest, BadCertificatesAreRefusedWithTheirCodes)
{
    struct Case {
        const char *name;
        QString cert, key;
        const char *host;
        int code;
    } cases[] = {
        {"expired", pki->expiredCert, pki->expiredKey, "localhost", 7},
        {"wrong host name", pki->wrongHostCert, pki->wrongHostKey, "localhost", 4},
        {"unknown CA", pki->strangerCert, pki->strangerKey, "localhost", 5},
    };
    for (const Case &c : cases) {
        // All cases run through the same assertions, so the trace tells which one failed.
        SCOPED_TRACE(c.name);
        ServerProcess p;
        int port = 0;
        ASSERT_TRUE(serve(p, c.cert, c.key, port));
        Outcome o = handshake(c.host, port);
        EXPECT_FALSE(o.connected);
        EXPECT_EQ(o.failed, c.code);
    }
}

TEST_F(TlsPeerTest, SystemRootsDoNotTrustTheTestCa)
{
    ServerProcess p;
    int port = 0;
    ASSERT_TRUE(serve(p, pki->serverCert, pki->serverKey, port));
    // The server shows the same certificate that the first test accepts. Only the CA setting
    // differs, so the refusal must come from the missing root, with the code of the "unknown CA"
    // case.
    qunsetenv("KELVO_TLS_CA_FILE");
    Outcome o = handshake("localhost", port);
    EXPECT_FALSE(o.connected);
    EXPECT_EQ(o.failed, 5);
}

TEST_F(TlsPeerTest, OpenSslWithoutConnectionDoesNotStart)
{
    EMAIL_SSLSocket_Cal s;
    s.enableSSL(true);
    bool signalled = false;
    QObject::connect(&s, &EMAIL_SSLSocket_Cal::SSLOpenFailed, [&](int) { signalled = true; });
    QObject::connect(&s, &EMAIL_SSLSocket_Cal::SSLConnected, [&] { signalled = true; });
    // A true result therefore does not mean that a handshake began; the signals report that.
    EXPECT_TRUE(s.openSSL());
    EXPECT_FALSE(signalled);
    s.close(); // never connected: nothing happens
}

TEST(RingBuffer, WrapsFillsAndReadsLines)
{
    EMAIL_RingBuffer b(8);
    EXPECT_EQ(b.usedSpace(), 0);
    EXPECT_EQ(b.writeBlock("abc\ndefgh", 9), 8); // fills up
    EXPECT_EQ(b.freeSpace(), 0);
    EXPECT_EQ(b.usedSpace(), 8);
    EXPECT_TRUE(b.canReadLine());
    EXPECT_EQ(b.readLine(), QString("abc\n"));
    EXPECT_EQ(b.writeBlock("i\nj", 3), 3); // wraps around
    // The position counts from the oldest unread byte: d, e, f, g and i come before the line end,
    // wherever the buffer stores them.
    EXPECT_EQ(b.find('\n'), 5);
    EXPECT_EQ(b.readLine(), QString("defgi\n")); // the "h" did not fit
    EXPECT_FALSE(b.canReadLine());
    EXPECT_TRUE(b.readLine().isNull()); // an incomplete line stays
    char c[4] = {};
    // Four bytes are asked for, but one is left, and a short read returns what there is.
    EXPECT_EQ(b.readBlock(c, 4), 1);
    EXPECT_EQ(c[0], 'j');
    EXPECT_EQ(b.writeBlock(nullptr, 1), -1);
    EXPECT_EQ(b.readBlock(nullptr, 1), -1);
    b.writeBlock("xy", 2);
    b.clear();
    EXPECT_EQ(b.usedSpace(), 0);
}

} // namespace
