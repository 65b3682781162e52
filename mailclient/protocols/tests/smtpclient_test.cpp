// The SMTP client against OpenSMTPD (over TLS through a terminator in front of it) and against a
// scripted server for authentication and the negative replies.
#include "emailsmtpclient.h"
#include "mailpeers.h"
#include "scriptedserver.h"

#include <gtest/gtest.h>

namespace {

struct SmtpRecorder {
    QMap<unsigned, QList<QCString>> recipients;
    QMap<unsigned, QByteArray> texts;
    int chunkSize = 1000;
    QList<unsigned> sent;
    QList<int> fails;
    int sslError = -1;
    bool connectedSeen = false, authenticatingSeen = false, disconnected = false;
    unsigned currentId = 0;
    int offset = 0;
    QByteArray smartForward;

    void attach(EMAIL_SMTPClient &c)
    {
        QObject::connect(&c, &EMAIL_SMTPClient::getRecip,
                         [this](int &result, UINT32 id, QValueList<QCString> &list) {
                             currentId = id;
                             offset = 0;
                             list = recipients.value(id);
                             result = list.isEmpty() ? -1 : 0;
                         });
        QObject::connect(&c, &EMAIL_SMTPClient::getSmartForwardUID, [this](int &result, QCString &uid) {
            if (!smartForward.isEmpty()) {
                uid = smartForward;
                result = 1;
            }
        });
        QObject::connect(&c, &EMAIL_SMTPClient::dataReq, [this](int &result, QByteArray &chunk) {
            const QByteArray &t = texts[currentId];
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
    bool done() const { return disconnected || !fails.isEmpty() || sslError != -1; }
};

QByteArray attachmentMessage()
{
    QByteArray payload;
    for (int i = 0; i < 5000; ++i)
        payload += char(i * 7 % 256);
    return "From: sender@example.org\r\nTo: carol@example.net\r\nSubject: with attachment\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain\r\n\r\n.a line with a dot\r\n.\r\n..two dots\r\n"
           "--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           payload.toBase64() + "\r\n--b1--\r\n";
}

QByteArray lf(QByteArray s) { return s.replace("\r\n", "\n"); }

// The server adds its trace fields (and a Date and Message-ID where missing) to the header; the
// message arrived intact when its body is identical and every header line it had is still there.
bool arrivedIntact(const QByteArray &delivered, const QByteArray &sent)
{
    QByteArray d = lf(delivered), s = lf(sent);
    int dh = d.indexOf("\n\n"), sh = s.indexOf("\n\n");
    if (dh < 0 || sh < 0 || d.mid(dh) != s.mid(sh))
        return false;
    const QByteArray headers = d.left(dh + 1);
    for (const QByteArray &line : s.left(sh).split('\n'))
        if (!headers.contains("\n" + line + "\n") && !headers.startsWith(line + "\n"))
            return false;
    return true;
}

class SmtpOpenSmtpdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.reset(new PeerDir());
        pki.reset(new TestPki(*dir));
        ASSERT_TRUE(pki->ok);
        qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
        smtp.reset(new SmtpPeer(*dir, *pki));
        ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
    }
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
    r.texts[8] = "From: sender@example.org\r\nSubject: second\r\n\r\n.\r\nno final line end";
    r.attach(client);
    client.setAcc("localhost", "sender@example.org", "", "", "sender", "secret", true, smtp->tlsPort, true);
    QValueList<unsigned> ids{7, 8};
    client.setMailList(ids, true);
    ASSERT_TRUE(waitFor([&] { return r.done(); }));
    EXPECT_TRUE(r.fails.isEmpty()) << r.fails.value(0) << smtp->log().toStdString();
    EXPECT_EQ(r.sslError, -1);
    EXPECT_EQ(r.sent, (QList<unsigned>{7, 8}));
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

TEST_F(SmtpOpenSmtpdTest, RefusedConnectionAndTimeoutCodes)
{
    EMAIL_SMTPClient client;
    SmtpRecorder r;
    r.recipients[1] = {"carol@example.net"};
    r.attach(client);
    client.setAcc("127.0.0.1", "sender@example.org", "", "", "", "", false, ServerProcess::freeLoopbackPort(), false);
    QValueList<unsigned> ids{1};
    client.setMailList(ids, true);
    ASSERT_TRUE(waitFor([&] { return r.done(); }));
    EXPECT_EQ(r.fails, (QList<int>{2}));

    EMAIL_SMTPClient noServer;
    noServer.setAcc("", "a@b", "", "", "", "", false, 25, false);
    EXPECT_EQ(noServer.connect(), 6);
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

QByteArray standardAnswer(const QByteArray &line, bool &inData, const QByteArray &authReply,
                          const QByteArray &rcptReply = "250 ok\r\n", const QByteArray &ehloReply = "")
{
    if (inData) {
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
    void send(ScriptedServer &server, SmtpRecorder &r, bool auth, const QString &user = "user",
              const QString &password = "password")
    {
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
        return ++authStep == 1 ? "334 UGFzc3dvcmQ6\r\n" : "235 ok\r\n";
    });
    SmtpRecorder r;
    const QString longUser = QString(60, 'u') + "@example.org";
    r.recipients[3] = {"x@example.net"};
    r.texts[3] = ".first\r\nmiddle\r\n.";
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
            return ++authStep < 2 ? QByteArray("334 next\r\n") : c.authReply;
        });
        SmtpRecorder r;
        r.recipients[1] = {"x@example.net"};
        r.texts[1] = "body\r\n";
        send(server, r, true);
        EXPECT_EQ(r.fails, (QList<int>{c.expected}));
        EXPECT_TRUE(r.sent.isEmpty());
        if (c.expected == 13) {
            EXPECT_TRUE(server.lines.contains("QUIT"));
        }
    }
}

TEST_F(SmtpScriptedTest, EhloRefusedFallsBackToHeloAndNoRecipientsQuits)
{
    bool inData = false;
    ScriptedServer server("220 scripted\r\n", [&](const QByteArray &line) -> QByteArray {
        return standardAnswer(line, inData, "500 what\r\n", "250 ok\r\n", "502 no ehlo\r\n");
    });
    SmtpRecorder r;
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

} // namespace
