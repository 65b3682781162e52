// The SMTP client against OpenSMTPD (over TLS through a terminator in front of it) and against a
// scripted server for authentication and the negative replies.
#include "emailsmtpclient.h"
#include "mailpeers.h"
#include "shellcommand.h"
#include "scriptedserver.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

namespace {

// Plays both sides the client needs from its owner: answers its requests for recipients, forward
// UID and text, and keeps what it reports. A test fills recipients and texts, calls attach()
// before setMailList(), then waits on done().
struct SmtpRecorder {
    // Keyed by message id. The map's ascending order matters where a test takes its id list from
    // keys(): ids 4 and 5 go out as 4, then 5, whatever order they were filled in.
    QMap<unsigned, QList<QCString>> recipients;
    QMap<unsigned, QByteArray> texts;
    // Upper limit in bytes for the text handed over per dataReq. A text of 2500 bytes goes out as
    // 1000, 1000 and 500, then an empty chunk if the client asks again.
    int chunkSize = 1000;
    QList<unsigned> sent;
    QList<int> fails;
    // -1 stands for "none reported"; done() and the tests compare against it, so a reported code
    // must differ from -1.
    int sslError = -1;
    bool connectedSeen = false, authenticatingSeen = false, disconnected = false;
    unsigned currentId = 0;
    int offset = 0;
    QByteArray smartForward;

    void attach(EMAIL_SMTPClient &c)
    {
        QObject::connect(&c, &EMAIL_SMTPClient::getRecip,
                         [this](int &result, UINT32 id, QValueList<QCString> &list) {
                             // The request for recipients opens each message, so this is where the
                             // text position is reset. Without the reset the second message would
                             // be read from the offset where the first one stopped.
                             currentId = id;
                             offset = 0;
                             list = recipients.value(id);
                             // An id without recipients, or one not in the map, gives an empty
                             // list and is answered with -1. The client then leaves the message
                             // out instead of starting a transaction.
                             result = list.isEmpty() ? -1 : 0;
                         });
        QObject::connect(&c, &EMAIL_SMTPClient::getSmartForwardUID, [this](int &result, QCString &uid) {
            // With no UID set, result and uid are left as the client initialised them, so the
            // message takes the ordinary DATA way.
            if (!smartForward.isEmpty()) {
                uid = smartForward;
                result = 1;
            }
        });
        QObject::connect(&c, &EMAIL_SMTPClient::dataReq, [this](int &result, QByteArray &chunk) {
            const QByteArray &t = texts[currentId];
            // mid() shortens the last chunk and gives an empty one at or past the end. The
            // position advances by the real chunk size, so it stops exactly at the text's length,
            // and the empty chunk with result 0 tells that nothing is left.
            chunk = t.mid(offset, chunkSize);
            offset += chunk.size();
            result = 0;
        });
        QObject::connect(&c, &EMAIL_SMTPClient::mailSent, [this](int, unsigned id, int) { sent << id; });
        QObject::connect(&c, &EMAIL_SMTPClient::sendFail, [this](int code) { fails << code; });
        QObject::connect(&c, &EMAIL_SMTPClient::sslError, [this](int code) { sslError = code; });
        QObject::connect(&c, &EMAIL_SMTPClient::connected, [this] { connectedSeen = true; });
        QObject::connect(&c, &EMAIL_SMTPClient::authenticating, [this] { authenticatingSeen = true; });
        QObject::connect(&c, &EMAIL_SMTPClient::disConnected, [this] { disconnected = true; });
    }
    // A sent message does not count as the end, since more may follow in the same session. A TLS
    // error is tested separately because it is reported through its own signal and not through
    // sendFail.
    bool done() const { return disconnected || !fails.isEmpty() || sslError != -1; }
};

// Collects what transfer could damage: lines that begin with one or two dots, a line that is just
// a dot, and binary data.
QByteArray attachmentMessage()
{
    QByteArray payload;
    // 7 and 256 have no common factor, so the bytes run through all 256 values before they repeat:
    // 0, 7, 14 and so on, with i = 37 giving 259 % 256 = 3. The 5000 bytes become one base64 line
    // of 6668 characters, which spans several chunks of 1000.
    for (int i = 0; i < 5000; ++i)
        payload += char(i * 7 % 256);
    return "From: sender@example.org\r\nTo: carol@example.net\r\nSubject: with attachment\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain\r\n\r\n.a line with a dot\r\n.\r\n..two dots\r\n"
           "--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           payload.toBase64() + "\r\n--b1--\r\n";
}

// Works on its own copy, taken by value. SMTP text has CR LF line ends while a delivered copy may
// be stored with bare line feeds, so both sides are brought to one form before they are compared.
QByteArray lf(QByteArray s) { return s.replace("\r\n", "\n"); }

// The server adds its trace fields (and a Date and Message-ID where missing) to the header; the
// message arrived intact when its body is identical and every header line it had is still there.
bool arrivedIntact(const QByteArray &delivered, const QByteArray &sent)
{
    QByteArray d = lf(delivered), s = lf(sent);
    // The first empty line ends the header. For "A: 1\n\nbody" the position is 4, and mid(4) is
    // "\n\nbody", so the body comparison includes the separator. A text without an empty line
    // counts as damaged.
    int dh = d.indexOf("\n\n"), sh = s.indexOf("\n\n");
    if (dh < 0 || sh < 0 || d.mid(dh) != s.mid(sh))
        return false;
    // The extra character keeps the line feed after the last header line, so that line can be
    // found between two line feeds like the others. The first line has none before it, hence the
    // startsWith test below.
    const QByteArray headers = d.left(dh + 1);
    // Checks presence and not order, so added fields may stand anywhere in the header. A folded
    // continuation line is looked up as a line of its own.
    for (const QByteArray &line : s.left(sh).split('\n'))
        if (!headers.contains("\n" + line + "\n") && !headers.startsWith(line + "\n"))
            return false;
    return true;
}

// Gives each test its own directory, certificates and running server. A failed assertion or a skip
// in SetUp() keeps the test body from running, so the bodies may use smtp without a check.
class SmtpOpenSmtpdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.reset(new PeerDir());
        pki.reset(new TestPki(*dir));
        ASSERT_TRUE(pki->ok);
        // Changes the environment of the whole process, so it has to be set before a client
        // verifies a certificate. Tests that make their own TestPki set it again to their own CA.
        qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
        if (!SmtpPeer::canRun())
            GTEST_SKIP() << SMTP_PEER_SKIP_LINE;
        smtp.reset(new SmtpPeer(*dir, *pki));
        ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    }
    // The order is deliberate for destruction, which runs backwards: the server goes first, then
    // the certificates, and the directory both were built on goes last.
    std::unique_ptr<PeerDir> dir;
    std::unique_ptr<TestPki> pki;
    std::unique_ptr<SmtpPeer> smtp;
};

TEST_F(SmtpOpenSmtpdTest, SendsTwoMessagesOverTlsThatArriveIntact)
{
    EMAIL_SMTPClient client;
    SmtpRecorder r;
    r.recipients[7] = {"carol@example.net"};
    r.recipients[8] = {"carol@example.net", "dave@example.net"};
    r.texts[7] = attachmentMessage();
    // The body starts with a lone dot, which must not end the message early, and the text stops
    // without a line end, so the client has to supply one before the final dot.
    r.texts[8] = "From: sender@example.org\r\nSubject: second\r\n\r\n.\r\nno final line end";
    r.attach(client);
    client.setAcc("localhost", "sender@example.org", "", "", "sender", "secret", true, smtp->tlsPort, true);
    QValueList<unsigned> ids{7, 8};
    client.setMailList(ids, true);
    ASSERT_TRUE(waitFor([&] { return r.done(); }));
    EXPECT_TRUE(r.fails.isEmpty()) << r.fails.value(0) << smtp->log().toStdString();
    EXPECT_EQ(r.sslError, -1);
    EXPECT_EQ(r.sent, (QList<unsigned>{7, 8}));
    // Message 7 has one recipient and message 8 has two, and each recipient gets a separate copy:
    // 1 + 2 = 3. Copies are counted by content below, so their order of arrival does not matter.
    ASSERT_TRUE(smtp->waitDelivered(3)) << smtp->log().toStdString();
    QList<QByteArray> got = smtp->delivered();
    int withAttachment = 0, second = 0;
    for (const QByteArray &m : got) {
        // The server puts its own trace fields on top; the message itself follows unchanged.
        if (arrivedIntact(m, r.texts[7]))
            ++withAttachment;
        if (arrivedIntact(m, r.texts[8] + "\r\n")) // the end line needs a line end before it
            ++second;
    }
    EXPECT_EQ(withAttachment, 1);
    EXPECT_EQ(second, 2); // one copy per recipient
}

// A forward with attachments names the original by its server UID ("EFWD"); OpenSMTPD does not
// know the command, so the same text goes out with DATA and arrives with its attachment whole.
TEST_F(SmtpOpenSmtpdTest, ForwardRefusedByAStandardServerGoesOutWithData)
{
    EMAIL_SMTPClient client;
    SmtpRecorder r;
    r.recipients[5] = {"carol@example.net"};
    r.texts[5] = attachmentMessage();
    r.smartForward = "UID55";
    r.attach(client);
    client.setAcc("127.0.0.1", "sender@example.org", "", "", "", "", false, smtp->plainPort, false);
    QValueList<unsigned> ids{5};
    client.setMailList(ids, true);
    ASSERT_TRUE(waitFor([&] { return r.done(); }));
    EXPECT_TRUE(r.fails.isEmpty()) << r.fails.value(0) << smtp->log().toStdString();
    EXPECT_EQ(r.sent, (QList<unsigned>{5}));
    ASSERT_TRUE(smtp->waitDelivered(1)) << smtp->log().toStdString();
    const QList<QByteArray> got = smtp->delivered();
    ASSERT_EQ(got.size(), 1);
    // Python's email reads both: the same parts, the attachment's bytes equal.
    auto parts = [&](const QByteArray &text) {
        // Both calls write to the same path, so Truncate is needed to drop the longer text's
        // remainder. The file is closed before Python starts, which flushes the buffered bytes to
        // disk.
        const QString file = dir->path() + "/forward.eml";
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        f.close();
        const ProgramAnswer py = programResult("/usr/bin/python3", {"-c",
            "import sys, email\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
            "for p in m.walk():\n"
            "    if not p.is_multipart():\n"
            "        print(p.get_content_type(), p.get_payload(decode=True).hex())\n",
            file}, 60000);
        // Error output is added to the result, so a Python traceback shows up in the failed
        // comparison instead of an empty string.
        return py.out + py.err;
    };
    const QByteArray sent = parts(r.texts[5]), delivered = parts(got.first());
    // Needed besides the comparison: if Python failed the same way for both texts, the two results
    // would be equal. The trailing space is the one print() puts between the content type and the
    // hex bytes.
    EXPECT_TRUE(sent.contains("application/octet-stream ")) << sent.constData();
    EXPECT_EQ(delivered, sent);
}

TEST_F(SmtpOpenSmtpdTest, RefusedConnectionAndTimeoutCodes)
{
    EMAIL_SMTPClient client;
    SmtpRecorder r;
    r.recipients[1] = {"carol@example.net"};
    r.attach(client);
    ClosedPort closed;
    client.setAcc("127.0.0.1", "sender@example.org", "", "", "", "", false, closed.port(), false);
    QValueList<unsigned> ids{1};
    client.setMailList(ids, true);
    ASSERT_TRUE(waitFor([&] { return r.done(); }));
    // A refused connection is reported as code 2, and exactly once, since the whole list is
    // compared.
    EXPECT_EQ(r.fails, (QList<int>{2}));

    EMAIL_SMTPClient noServer;
    noServer.setAcc("", "a@b", "", "", "", "", false, 25, false);
    EXPECT_EQ(noServer.connect(), 6);
    // Started without a server, the session fails at once as a host that cannot be found.
    SmtpRecorder n;
    n.attach(noServer);
    noServer.setMailList(ids, true);
    // There is no wait before this check: the failure has to be reported from within setMailList()
    // itself.
    EXPECT_EQ(n.fails, (QList<int>{3}));
}

// OpenSMTPD's own TLS listener with its credentials table: the Debian 12 build fails every TLS
// handshake ("EVP lib" in its key process under OpenSSL 3), so this stays off until it works.
TEST_F(SmtpOpenSmtpdTest, DISABLED_AuthenticatesAgainstOpenSmtpdOwnTls)
{
    EMAIL_SMTPClient client;
    SmtpRecorder r;
    r.recipients[1] = {"carol@example.net"};
    r.texts[1] = "Subject: auth\r\n\r\nbody\r\n";
    r.attach(client);
    client.setAcc("localhost", "sender@example.org", "", "", "sender", "secret", true, smtp->smtpsPort, true);
    QValueList<unsigned> ids{1};
    client.setMailList(ids, true);
    ASSERT_TRUE(waitFor([&] { return r.done(); }));
    EXPECT_TRUE(r.connectedSeen);
    EXPECT_EQ(r.sent, (QList<unsigned>{1}));
}

// ---- scripted server --------------------------------------------------------------------------

struct Exchange {
    QByteArray (*answer)(const QByteArray &line, bool &inData);
};

// Answers as a plain, cooperative server would. Lines that are no known command, such as the
// base64 user name and password, get authReply; a caller that passes "" there supplies those
// answers itself. inData belongs to the caller and must live as long as the server, since it
// carries the state from line to line.
QByteArray standardAnswer(const QByteArray &line, bool &inData, const QByteArray &authReply,
                          const QByteArray &rcptReply = "250 ok\r\n", const QByteArray &ehloReply = "")
{
    // Must come before the command tests: otherwise a message line reading "QUIT" or "DATA" would
    // be answered as a command.
    if (inData) {
        // Only a dot alone on its line ends the text. A text line of one dot arrives doubled as
        // ".." and so does not match.
        if (line == ".") {
            inData = false;
            return "250 queued\r\n";
        }
        return "";
    }
    if (line.startsWith("EHLO"))
        return ehloReply.isEmpty() ? QByteArray("250-test\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n") : ehloReply;
    if (line.startsWith("HELO"))
        return "250 hello\r\n";
    if (line == "AUTH LOGIN")
        return "334 VXNlcm5hbWU6\r\n";
    if (line.startsWith("MAIL FROM"))
        return "250 ok\r\n";
    if (line.startsWith("RCPT TO"))
        return rcptReply;
    // The comma expression sets data mode first and then yields the 354 reply as the return value.
    // EFWD is followed by the message text just as DATA is, so both switch the mode.
    if (line == "DATA" || line.startsWith("EFWD "))
        return inData = true, "354 go\r\n";
    if (line == "RSET")
        return "250 reset\r\n";
    if (line == "QUIT")
        return "221 bye\r\n";
    return authReply;
}

class SmtpScriptedTest : public ::testing::Test {
protected:
    // Returns void because ASSERT_TRUE needs that. A timeout therefore leaves only this helper,
    // and the calling test goes on to its own checks.
    void send(ScriptedServer &server, SmtpRecorder &r, bool auth, const QString &user = "user",
              const QString &password = "password")
    {
        // The client is kept in the fixture so that it outlives this call: a test can still wait
        // for what it sends after the first result, such as the QUIT that follows a failure.
        client.reset(new EMAIL_SMTPClient());
        r.attach(*client);
        client->setAcc("127.0.0.1", "sender@example.org", "", "", user, password, auth, server.port(), false);
        QValueList<unsigned> ids = r.recipients.keys();
        client->setMailList(ids, true);
        ASSERT_TRUE(waitFor([&] { return r.done(); }, 10000));
    }
    std::unique_ptr<EMAIL_SMTPClient> client;
};

TEST_F(SmtpScriptedTest, AuthLoginSendsCredentialsAsSingleBase64Lines)
{
    bool inData = false;
    int authStep = 0;
    ScriptedServer server("220 scripted\r\n", [&](const QByteArray &line) -> QByteArray {
        QByteArray a = standardAnswer(line, inData, "");
        if (!a.isEmpty())
            return a;
        // The user name is the first line without a standard answer and gets the second 334
        // prompt; the password is the next one and gets 235.
        return ++authStep == 1 ? "334 UGFzc3dvcmQ6\r\n" : "235 ok\r\n";
    });
    SmtpRecorder r;
    // 60 + 12 = 72 bytes make 96 base64 characters, beyond the 76 at which MIME encoders usually
    // break the line. A break would split the user name into two received lines.
    const QString longUser = QString(60, 'u') + "@example.org";
    r.recipients[3] = {"x@example.net"};
    r.texts[3] = ".first\r\nmiddle\r\n.";
    // CR and LF also arrive in separate chunks, so the client has to remember across chunks
    // whether it stands at the start of a line.
    r.chunkSize = 1; // every dot arrives at the start of a chunk
    send(server, r, true, longUser, "pässword");
    EXPECT_TRUE(r.authenticatingSeen);
    EXPECT_TRUE(r.connectedSeen);
    EXPECT_TRUE(r.fails.isEmpty());
    int auth = server.lines.indexOf("AUTH LOGIN");
    ASSERT_GE(auth, 0);
    EXPECT_EQ(server.lines.value(auth + 1), longUser.toUtf8().toBase64());
    EXPECT_EQ(server.lines.value(auth + 2), QString("pässword").toUtf8().toBase64());
    int data = server.lines.indexOf("DATA");
    ASSERT_GE(data, 0);
    // Leading dots are doubled, and the last text line, which had no line end, gets one, so the
    // closing dot stands on its own.
    EXPECT_EQ(server.lines.mid(data + 1, 4), (QList<QByteArray>{"..first", "middle", "..", "."}));
}

TEST_F(SmtpScriptedTest, NegativeRepliesEndWithTheirCodes)
{
    struct Case {
        const char *name;
        QByteArray authReply, rcptReply, ehloReply;
        int expected;
    } cases[] = {
        {"password refused", "535 no\r\n", "250 ok\r\n", "", 8},
        {"recipient refused", "235 ok\r\n", "550 no such user\r\n", "", 9},
        {"251 is not in the list", "235 ok\r\n", "251 forwarded\r\n", "", 9},
        {"452 quits", "235 ok\r\n", "452 full\r\n", "", 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool inData = false;
        int authStep = 0;
        ScriptedServer server("220 scripted\r\n", [&](const QByteArray &line) -> QByteArray {
            QByteArray a = standardAnswer(line, inData, "", c.rcptReply, c.ehloReply);
            if (!a.isEmpty())
                return a;
            // The user name always gets a 334, so the case's own reply answers the password. That
            // is why "535 no" ends with code 8 before any recipient is named.
            return ++authStep < 2 ? QByteArray("334 next\r\n") : c.authReply;
        });
        SmtpRecorder r;
        r.recipients[1] = {"x@example.net"};
        r.texts[1] = "body\r\n";
        send(server, r, true);
        EXPECT_EQ(r.fails, (QList<int>{c.expected}));
        EXPECT_TRUE(r.sent.isEmpty());
        if (c.expected == 13) {
            // The failure is reported before the QUIT reaches the server.
            EXPECT_TRUE(waitUntil([&] { return server.lines.contains("QUIT"); }, 60000));
        }
    }
}

TEST_F(SmtpScriptedTest, EhloRefusedFallsBackToHeloAndNoRecipientsQuits)
{
    bool inData = false;
    ScriptedServer server("220 scripted\r\n", [&](const QByteArray &line) -> QByteArray {
        // EHLO gets the 502 while HELO is still accepted. The HELO reply lists no AUTH, so the
        // client must not try to log in although the account asks for it.
        return standardAnswer(line, inData, "500 what\r\n", "250 ok\r\n", "502 no ehlo\r\n");
    });
    SmtpRecorder r;
    // The empty list makes the recorder answer -1. The session then ends with QUIT, and neither a
    // sent message nor a failure is reported.
    r.recipients[1] = {}; // a message with no recipients
    send(server, r, true);
    EXPECT_TRUE(server.lines.contains("HELO Brix-Z7T1"));
    EXPECT_FALSE(server.lines.contains("AUTH LOGIN"));
    EXPECT_TRUE(server.lines.contains("QUIT"));
    EXPECT_FALSE(server.lines.contains("DATA"));
    EXPECT_TRUE(r.fails.isEmpty());
    EXPECT_TRUE(r.sent.isEmpty());
}

TEST_F(SmtpScriptedTest, SmartForwardUsesEfwdAndTheServerClosingAfterTheLastMessageIsNoFailure)
{
    bool inData = false;
    ScriptedServer server("220 scripted\r\n", [&](const QByteArray &line) -> QByteArray {
        QByteArray a = standardAnswer(line, inData, "");
        // Replaces the standard 221 with the word that makes ScriptedServer drop the connection,
        // so the client sees a close where it waits for a reply.
        if (line == "QUIT")
            return "<close>";
        return a;
    });
    SmtpRecorder r;
    r.recipients[4] = {"x@example.net"};
    r.texts[4] = "forwarded text\r\n";
    r.smartForward = "UID123";
    send(server, r, false);
    EXPECT_TRUE(server.lines.contains("EFWD UID123"));
    EXPECT_EQ(r.sent, (QList<unsigned>{4}));
    EXPECT_TRUE(r.fails.isEmpty());
    // The text ended with its own line end: the end line follows it directly.
    int efwd = server.lines.indexOf("EFWD UID123");
    EXPECT_EQ(server.lines.mid(efwd + 1, 2), (QList<QByteArray>{"forwarded text", "."}));
}

TEST_F(SmtpScriptedTest, EfwdNotKnownByTheServerFallsBackToDataInTheSameTransaction)
{
    struct Case {
        QByteArray reply;
        bool fallsBack;
    } cases[] = {{"500 unknown command\r\n", true}, {"502 not implemented\r\n", true},
                 {"504 not implemented for that parameter\r\n", true}, {"554 refused\r\n", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.constData());
        bool inData = false;
        ScriptedServer server("220 scripted\r\n", [&](const QByteArray &line) -> QByteArray {
            // Must be caught before standardAnswer(), which would switch to data mode. The DATA
            // that follows a refusal would then be swallowed as a line of text and get no answer.
            if (line.startsWith("EFWD "))
                return c.reply;
            return standardAnswer(line, inData, "");
        });
        SmtpRecorder r;
        r.recipients[4] = {"x@example.net"};
        r.recipients[5] = {"y@example.net"};
        r.texts[4] = "forwarded text\r\n";
        r.texts[5] = "next\r\n";
        r.smartForward = "UID123";
        send(server, r, false);
        const int efwd = server.lines.indexOf("EFWD UID123");
        ASSERT_GE(efwd, 0);
        if (c.fallsBack) {
            EXPECT_TRUE(r.fails.isEmpty()) << r.fails.value(0);
            EXPECT_EQ(r.sent, (QList<unsigned>{4, 5}));
            // No new MAIL FROM: DATA follows in the transaction the refused command left open.
            EXPECT_EQ(server.lines.mid(efwd + 1, 3), (QList<QByteArray>{"DATA", "forwarded text", "."}));
            // The next message asks again.
            EXPECT_EQ(server.lines.lastIndexOf("EFWD UID123"), server.lines.indexOf("RCPT TO:<y@example.net>") + 1);
        } else {
            // Unlike the three replies above, 554 is taken as a real refusal: it ends the whole
            // session, so message 5 is not sent either.
            EXPECT_EQ(r.fails, (QList<int>{13}));
            EXPECT_TRUE(r.sent.isEmpty());
            EXPECT_FALSE(server.lines.contains("DATA"));
        }
    }
}

} // namespace

namespace {

// An SMTP server on loopback that offers STARTTLS and really switches to TLS (Qt over OpenSSL,
// with the test CA's localhost certificate); OpenSMTPD's own TLS does not work on this system.
// Each received line is recorded with whether it arrived encrypted.
class StarttlsServer : public QTcpServer {
public:
    StarttlsServer(const QString &certFile, const QString &keyFile)
    {
        QFile c(certFile), k(keyFile);
        if (c.open(QIODevice::ReadOnly))
            m_cert = QSslCertificate(c.readAll());
        if (k.open(QIODevice::ReadOnly))
            m_key = QSslKey(k.readAll(), QSsl::Rsa);
        listen(QHostAddress::LocalHost, 0);
    }
    QList<QPair<QByteArray, bool>> lines;

protected:
    // Replaces the default handling, which would create a plain QTcpSocket and announce it through
    // newConnection. The socket has to be a QSslSocket from the start, because the same connection
    // later changes to TLS.
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setLocalCertificate(m_cert);
        s->setPrivateKey(m_key);
        s->setProtocol(QSsl::TlsV1_2OrLater);
        QObject::connect(s, &QSslSocket::readyRead, this, [this, s] {
            while (s->canReadLine()) {
                QByteArray line = s->readLine().trimmed();
                // Recorded before the line is answered, so the flag shows the state in which it
                // arrived; isEncrypted() turns true once the handshake is complete.
                lines << qMakePair(line, s->isEncrypted());
                if (m_inData) {
                    if (line == ".") {
                        m_inData = false;
                        s->write("250 queued\r\n");
                    }
                } else if (line.startsWith("EHLO")) {
                    // STARTTLS is offered only in clear and AUTH only under TLS, so a client
                    // learns about the login only if it sends EHLO again after the switch.
                    s->write(s->isEncrypted() ? "250-tls\r\n250 AUTH LOGIN\r\n" : "250-plain\r\n250 STARTTLS\r\n");
                } else if (line == "STARTTLS") {
                    // The reply has to be written before encryption starts, because the client
                    // waits for it in clear before it begins the handshake.
                    s->write("220 go ahead\r\n");
                    s->startServerEncryption();
                } else if (line == "AUTH LOGIN") {
                    s->write("334 VXNlcm5hbWU6\r\n");
                } else if (line == "DATA") {
                    m_inData = true;
                    s->write("354 go\r\n");
                } else if (line == "QUIT") {
                    // QUIT is answered but the connection is left open; closing it is up to the
                    // client.
                    s->write("221 bye\r\n");
                } else if (++m_step == 2) {
                    s->write("235 ok\r\n");
                } else {
                    // The step counter is raised by each line that reaches the test above: user
                    // name 1 gets 334, password 2 gets 235, MAIL 3 and RCPT 4 get 250. It is not
                    // reset, so one server object serves one session that logs in.
                    s->write(m_step == 1 ? "334 UGFzc3dvcmQ6\r\n" : "250 ok\r\n");
                }
            }
        });
        s->write("220 starttls test\r\n");
    }

private:
    QSslCertificate m_cert;
    QSslKey m_key;
    bool m_inData = false;
    int m_step = 0;
};

// One message from a plain account that logs in as "sender"/"secret"; true once the session ended.
bool sendOneAsPlainAccount(EMAIL_SMTPClient &client, SmtpRecorder &r, const StarttlsServer &server)
{
    r.recipients[1] = {"carol@example.net"};
    r.texts[1] = "Subject: starttls\r\n\r\nbody\r\n";
    r.attach(client);
    // The host is given by name because the certificate is checked against it. The last argument,
    // false, makes this a plain account, so TLS can come only from STARTTLS.
    client.setAcc("localhost", "sender@example.org", "", "", "sender", "secret", true, server.serverPort(), false);
    QValueList<unsigned> ids{1};
    client.setMailList(ids, true);
    return waitFor([&] { return r.done(); });
}

} // namespace

// A plain account logging in to a server away from the loopback: EHLO, STARTTLS, the certificate
// checked as for a TLS account, EHLO again, and only then AUTH and the message.
TEST(SmtpStarttls, PlainAccountAwayFromLoopbackSwitchesToTlsBeforeAuth)
{
    PeerDir dir;
    TestPki pki(dir);
    ASSERT_TRUE(pki.ok);
    qputenv("KELVO_TLS_CA_FILE", pki.caFile.toLocal8Bit());
    // Makes the client treat the loopback server as a remote one. On an ordinary loopback
    // connection it logs in without TLS, as the AUTH LOGIN test with the scripted server shows.
    TreatLoopbackAsRemote remote;
    StarttlsServer server(pki.serverCert, pki.serverKey);
    ASSERT_TRUE(server.isListening());
    EMAIL_SMTPClient client;
    SmtpRecorder r;
    ASSERT_TRUE(sendOneAsPlainAccount(client, r, server));
    EXPECT_EQ(r.sslError, -1);
    EXPECT_TRUE(r.fails.isEmpty());
    EXPECT_EQ(r.sent, (QList<unsigned>{1}));
    QList<QByteArray> plain, secured;
    for (const auto &l : server.lines)
        (l.second ? secured : plain) << l.first;
    // Exactly two lines may arrive in clear. An exact count also catches a command that the client
    // sends too early, before the handshake.
    ASSERT_EQ(plain.size(), 2);
    EXPECT_TRUE(plain[0].startsWith("EHLO"));
    EXPECT_EQ(plain[1], "STARTTLS");
    ASSERT_GE(secured.size(), 4);
    EXPECT_TRUE(secured[0].startsWith("EHLO"));
    EXPECT_EQ(secured[1], "AUTH LOGIN");
    EXPECT_EQ(secured[2], QByteArray("sender").toBase64());
    EXPECT_EQ(secured[3], QByteArray("secret").toBase64());
}

// The switch checks the server exactly as a TLS account does: a certificate for another host or
// from an unknown CA ends the session before any login.
TEST(SmtpStarttls, SwitchRefusesWrongHostAndUnknownCa)
{
    PeerDir dir;
    TestPki pki(dir);
    ASSERT_TRUE(pki.ok);
    qputenv("KELVO_TLS_CA_FILE", pki.caFile.toLocal8Bit());
    TreatLoopbackAsRemote remote;
    const struct {
        const char *name;
        QString cert, key;
        int error;
    } cases[] = {{"wrong host", pki.wrongHostCert, pki.wrongHostKey, TLS_CERT_NAME_MISMATCH},
                 {"unknown CA", pki.strangerCert, pki.strangerKey, TLS_CERT_UNKNOWN_ISSUER}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        StarttlsServer server(k.cert, k.key);
        EMAIL_SMTPClient client;
        SmtpRecorder r;
        ASSERT_TRUE(sendOneAsPlainAccount(client, r, server));
        EXPECT_EQ(r.sslError, k.error);
        EXPECT_TRUE(r.sent.isEmpty());
        // Looks at clear and encrypted lines alike: after a failed certificate check the login
        // must not go out even over TLS.
        for (const auto &l : server.lines)
            EXPECT_FALSE(l.first.startsWith("AUTH") || l.first == QByteArray("secret").toBase64()) << l.first.constData();
    }
}

// Without STARTTLS, the login does not go out in clear to a server away from the loopback.
TEST_F(SmtpScriptedTest, NoLoginInClearToRemoteServerWithoutStarttls)
{
    const struct {
        const char *name;
        QByteArray ehlo, starttls;
    } cases[] = {{"not offered", "250-test\r\n250 AUTH LOGIN\r\n", ""},
                 {"refused", "250-test\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n", "454 TLS not available\r\n"},
                 {"no tls after 220", "250-test\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n",
                  "220 go\r\n220 but plain text\r\n"},
                 {"ehlo refused", "500 what\r\n", ""}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        TreatLoopbackAsRemote remote;
        bool inData = false;
        ScriptedServer server("220 scripted\r\n", [&](const QByteArray &line) -> QByteArray {
            // standardAnswer() does not know STARTTLS and would reply "235 ok" to it, so the
            // case's reply is given here.
            if (line == "STARTTLS")
                return k.starttls;
            return standardAnswer(line, inData, "235 ok\r\n", "250 ok\r\n", k.ehlo);
        });
        SmtpRecorder r;
        r.recipients[1] = {"x@example.net"};
        r.texts[1] = "body\r\n";
        send(server, r, true, "user", "password");
        // Plain text where the handshake should start fails that handshake instead, when it
        // arrives after the switch.
        EXPECT_NE(r.sslError, -1);
        EXPECT_TRUE(r.sent.isEmpty());
        // The condition is never true, so this just lets 200 ms pass. Lines still on their way
        // reach the server before the loop below checks that no login was among them.
        waitFor([] { return false; }, 200);
        for (const QByteArray &l : server.lines) {
            // HELO is included for the case where EHLO is refused: the usual fallback would lead
            // to a session that cannot offer STARTTLS, so the client has to stop instead.
            EXPECT_FALSE(l.startsWith("AUTH") || l.startsWith("HELO") || l.startsWith("MAIL")) << l.constData();
            EXPECT_NE(l, QByteArray("password").toBase64());
        }
    }
    // An account that does not log in sends no credentials: it is not held back.
    TreatLoopbackAsRemote remote;
    bool inData = false;
    ScriptedServer server("220 scripted\r\n",
                          [&](const QByteArray &line) { return standardAnswer(line, inData, "235 ok\r\n"); });
    SmtpRecorder r;
    r.recipients[1] = {"x@example.net"};
    r.texts[1] = "body\r\n";
    send(server, r, false);
    EXPECT_EQ(r.sslError, -1);
    EXPECT_EQ(r.sent, (QList<unsigned>{1}));
}
