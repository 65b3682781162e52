// The POP3 client against Dovecot over TLS and plain TCP, and against a scripted server for the
// carrier's extensions.
#include "emailpop3client.h"
#include "mailpeers.h"
#include "scriptedserver.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <QStringList>

namespace {

// The body goes after the blank line unchanged, so it has to bring its own closing CRLF: the tests
// compare what was received with this text byte for byte. makeMessage(1, "small\r\n") is 101 bytes
// of headers and 7 of body, 108 in all.
QByteArray makeMessage(int n, const QByteArray &body)
{
    return "From: sender@example.org\r\nTo: alice@example.org\r\nSubject: message " + QByteArray::number(n) +
           "\r\nMessage-ID: <m" + QByteArray::number(n) + "@example.org>\r\n\r\n" + body;
}

// What a job would see of one connection.
struct Pop3Recorder {
    // Codes of the one-argument receiveProgress in order of arrival; the three-argument overload
    // goes into skipped instead, so last() and indexOf() speak of one sequence.
    QList<int> codes;
    QList<QByteArray> messages;
    QStringList uids;
    QList<UINT32> flags;
    QStringList stored;
    QByteArray current;
    // -1 stands for "no such error was signalled", here and in socketError.
    int sslError = -1;
    int socketError = -1;
    UINT32 skipped = 0;
    bool finished = false;
    int durableStatus = 0;   // what the store answers before deletions
    // Equals the index the next code will get: asked after four codes it is 4, so a value not
    // above codes.indexOf(25) means the question came before code 25. -1 means the store was not
    // asked.
    int durableAtCode = -1;  // how many progress codes had come when it was asked

    // The lambdas hold this, so the recorder must stay in place while the client can still emit.
    // They run directly inside the emit, which is how the client reads back the status and list
    // they fill in. Nothing is disconnected: a second recorder on the same client joins the first,
    // and both see the later run.
    void attach(EMAIL_POP3Client &c)
    {
        QObject::connect(&c, &EMAIL_POP3Client::makeDurable, [this](int &status) {
            durableAtCode = codes.size();
            status = durableStatus;
        });
        QObject::connect(&c, QOverload<UINT16>::of(&EMAIL_POP3Client::receiveProgress), [this](UINT16 code) {
            codes << code;
            // These codes end a run. The tests see 29 last after a run that went through and 5
            // last after a refused password. A code missing here would leave run() waiting until
            // its time is up.
            if (code == 29 || code == 30 || code == 31 || code == 2 || code == 5 || code == 11 || code == 15 ||
                code == 18)
                finished = true;
        });
        QObject::connect(&c, QOverload<UINT16, UINT32, UINT32>::of(&EMAIL_POP3Client::receiveProgress),
                         [this](UINT16 code, UINT32 a, UINT32) {
                             if (code == EMAIL_POP3Client::CodeSkipped)
                                 skipped = a;
                         });
        // Starts a message: clearing the buffer here ties the blocks that follow to this UID, and
        // finish then files them as one message. uids, flags and messages therefore share an index
        // as long as each message is finished.
        QObject::connect(&c, &EMAIL_POP3Client::messageInfo, [this](QString &uid, UINT32 flag) {
            uids << uid;
            flags << flag;
            current.clear();
        });
        QObject::connect(&c, &EMAIL_POP3Client::data, [this](int &status, const QByteArray &block) {
            current += block;
            status = 0;
        });
        QObject::connect(&c, &EMAIL_POP3Client::finish, [this](int &status) {
            messages << current;
            status = 0;
        });
        // Plays the store's part: the client learns from this list which UIDs it need not fetch
        // again. With two recorders attached, the one attached last has the final word, as slots
        // run in the order of connection.
        QObject::connect(&c, &EMAIL_POP3Client::getDownloadUidList, [this](int &status, QStringList &list) {
            list = stored;
            status = 0;
        });
        // An error ends the run as well, so a test fails on its own checks at once rather than on
        // a time-out.
        QObject::connect(&c, &EMAIL_POP3Client::errorOfSSL, [this](int code) {
            sslError = code;
            finished = true;
        });
        QObject::connect(&c, &EMAIL_POP3Client::errorOfSocket, [this](int code) {
            socketError = code;
            finished = true;
        });
    }
};

// The folder and the certificates are made once for the suite, while each test starts a Dovecot of
// its own, with alice as the one user.
class Pop3DovecotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new PeerDir();
        pki = new TestPki(*dir);
        // Set before any test of the suite connects, and it stays in the environment of the
        // process afterwards.
        qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the certificates were made in the folder that PeerDir
        // removes.
        delete pki;
        delete dir;
        pki = nullptr;
        dir = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests may take dovecot
        // as started.
        ASSERT_TRUE(pki->ok) << "openssl could not make the test certificates";
        dovecot.reset(new DovecotPeer(*dir, *pki, {{"alice", "secret"}}));
        ASSERT_TRUE(dovecot->start()) << dovecot->log().toStdString();
    }
    // The server goes before the suite's folder does, because DovecotPeer keeps a reference to
    // that PeerDir.
    void TearDown() override { dovecot.reset(); }

    // Runs one whole session and returns when the recorder has seen its end. plainRetrieve true
    // fetches with RETR, false tries ERET first. The ASSERT leaves this helper but not the calling
    // test, so callers still check the codes or messages themselves.
    void run(EMAIL_POP3Client &c, Pop3Recorder &r, bool tls, bool plainRetrieve = true)
    {
        r.attach(c);
        // "localhost" is one of the names in the server certificate, which the TLS runs need for
        // the host name check.
        c.connectServer("localhost", tls ? dovecot->pop3sPort : dovecot->pop3Port, tls, plainRetrieve);
        ASSERT_TRUE(waitFor([&] { return r.finished; })) << "codes so far: " << r.codes.size();
    }

    static PeerDir *dir;
    static TestPki *pki;
    std::unique_ptr<DovecotPeer> dovecot;
};
PeerDir *Pop3DovecotTest::dir = nullptr;
TestPki *Pop3DovecotTest::pki = nullptr;

TEST_F(Pop3DovecotTest, ReceivesOverTlsKeepingMessagesAndSkipsStoredUids)
{
    QList<QByteArray> sent;
    // Three shapes of body: ordinary text, lines that begin with or consist of a dot, and one very
    // long line. toBase64 adds no line breaks, so the 200000 bytes become a single line of 266668
    // characters.
    sent << makeMessage(1, "plain line\r\n")
         << makeMessage(2, ".starts with a dot\r\n.\r\nend\r\n") // the server stuffs these dots
         << makeMessage(3, QByteArray("Content-Type: application/octet-stream\r\n\r\n") +
                               QByteArray(200000, 'x').toBase64() + "\r\n");
    for (const QByteArray &m : sent)
        ASSERT_TRUE(dovecot->deliver("alice", m));

    EMAIL_POP3Client client;
    client.setLogin("alice", "secret");
    Pop3Recorder r;
    run(client, r, true);
    EXPECT_EQ(r.sslError, -1);
    ASSERT_EQ(r.messages.size(), 3) << dovecot->log().toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.messages[i], sent[i]) << "message " << i;
    EXPECT_EQ(r.codes.last(), 29);
    EXPECT_TRUE(r.codes.contains(0) && r.codes.contains(4) && r.codes.contains(17) && r.codes.contains(14));
    // Flag 1 marks a message fetched whole; one cut down to its headers carries 0x10000.
    EXPECT_EQ(r.flags, (QList<UINT32>{1, 1, 1}));
    EXPECT_EQ(dovecot->messages("alice").size(), 3); // kept on the server

    // Second run: two UIDs already stored, only the third comes again.
    Pop3Recorder again;
    // r is still attached and offers its empty list first; this list then replaces it. The second
    // run also adds to r, so r's counts had to be checked before this point.
    again.stored = QStringList{r.uids[0], r.uids[1]};
    run(client, again, true);
    ASSERT_EQ(again.messages.size(), 1);
    EXPECT_EQ(again.messages[0], sent[2]);
}

TEST_F(Pop3DovecotTest, DeletesFetchedMessagesButNotHeaderOnlyOnes)
{
    ASSERT_TRUE(dovecot->deliver("alice", makeMessage(1, "small\r\n")));
    ASSERT_TRUE(dovecot->deliver("alice", makeMessage(2, QByteArray(5000, 'y') + "\r\n")));
    EMAIL_POP3Client client;
    client.setLogin("alice", "secret");
    // The limit lies between the two messages: the first has 108 bytes, the second 5103.
    client.setSizeLimit(1000);
    client.deleteMessagesAfterFetch();
    Pop3Recorder r;
    run(client, r, false);
    ASSERT_EQ(r.messages.size(), 2);
    EXPECT_EQ(r.flags, (QList<UINT32>{1, 0x10000}));
    EXPECT_EQ(r.messages[0], makeMessage(1, "small\r\n"));
    EXPECT_TRUE(r.messages[1].startsWith("From: sender@example.org"));
    EXPECT_FALSE(r.messages[1].contains("yyyy")); // headers only
    EXPECT_TRUE(r.codes.contains(25) && r.codes.contains(26));
    EXPECT_EQ(r.codes.last(), 29);
    // Checked first because -1 would also pass the comparison below. That code 25 came at all is
    // settled above, as indexOf would otherwise give -1.
    ASSERT_GE(r.durableAtCode, 0) << "the store is asked to make its copies durable";
    EXPECT_LE(r.durableAtCode, r.codes.indexOf(25)) << "before the first deletion";
    // A POP3 server removes deleted messages when the session closes with QUIT, and the files may
    // go slightly after the client reports its end. The result is left to the EXPECT below, which
    // shows the count on failure.
    waitFor([&] { return dovecot->messages("alice").size() == 1; }, 3000);
    EXPECT_EQ(dovecot->messages("alice").size(), 1); // the header-only one stays
}

// A store that cannot make its copies durable keeps every message on the server.
TEST_F(Pop3DovecotTest, NothingIsDeletedWhenTheStoreCannotSync)
{
    ASSERT_TRUE(dovecot->deliver("alice", makeMessage(1, "one\r\n")));
    ASSERT_TRUE(dovecot->deliver("alice", makeMessage(2, "two\r\n")));
    EMAIL_POP3Client client;
    client.setLogin("alice", "secret");
    client.deleteMessagesAfterFetch();
    Pop3Recorder r;
    // Any other answer than the 0 of the deletion test above would do for a failed sync; here it
    // is 5.
    r.durableStatus = 5;
    run(client, r, false);
    EXPECT_EQ(r.messages.size(), 2);
    EXPECT_GE(r.durableAtCode, 0);
    EXPECT_FALSE(r.codes.contains(25)) << "no deletion was started";
    EXPECT_EQ(dovecot->messages("alice").size(), 2);
}

TEST_F(Pop3DovecotTest, SizeLimitZeroMeansNoLimit)
{
    ASSERT_TRUE(dovecot->deliver("alice", makeMessage(1, QByteArray(3000, 'z') + "\r\n")));
    EMAIL_POP3Client client;
    client.setLogin("alice", "secret");
    // Were 0 taken as a limit of no bytes, the message would come as headers alone, with flag
    // 0x10000 and without its 3000 letters.
    client.setSizeLimit(0);
    Pop3Recorder r;
    run(client, r, true);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.flags.value(0), 1u);
    EXPECT_TRUE(r.messages[0].contains(QByteArray(3000, 'z')));
}

TEST_F(Pop3DovecotTest, WrongPasswordAndPasswordCheck)
{
    EMAIL_POP3Client client;
    client.setLogin("alice", "wrong");
    Pop3Recorder bad;
    run(client, bad, true);
    EXPECT_EQ(bad.codes.last(), 5);
    client.closeSession();

    client.setLogin("alice", "secret");
    client.setPasswordCheckOnly();
    // A recorder of its own, so that the absence of code 16 is judged on the password check alone
    // and not on the codes of the refused login.
    Pop3Recorder good;
    run(client, good, true);
    EXPECT_TRUE(good.codes.contains(4));
    EXPECT_FALSE(good.codes.contains(16)); // no listing
    EXPECT_EQ(good.codes.last(), 29);
}

// A password changed on the server is refused from the next login on, however soon it comes
// after the last one (Dovecot looks at its password file at most once a second): the tests that
// change a password between two logins depend on it.
TEST_F(Pop3DovecotTest, PasswordChangedOnTheServerIsRefusedAtOnce)
{
    // Both logins within one second of the server's clock, where a stale password file shows.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    // Waits for the next second to begin. Starting at 17.950 s, the second login could fall into
    // second 18, where the server looks at its file again anyway, and the test would prove
    // nothing; from 18.000 s on, nearly a whole second is left for both logins.
    ASSERT_TRUE(waitFor([&] { return QDateTime::currentMSecsSinceEpoch() / 1000 != second; }, 5000));
    EMAIL_POP3Client client;
    client.setLogin("alice", "secret");
    client.setPasswordCheckOnly();
    Pop3Recorder before;
    run(client, before, false);
    ASSERT_EQ(before.codes.last(), 29);
    client.closeSession();

    // The server keeps running: a restart would read the file afresh and hide a stale copy.
    ASSERT_TRUE(dovecot->setPassword("alice", "changed-later"));
    client.setLogin("alice", "secret");
    Pop3Recorder after;
    run(client, after, false);
    EXPECT_EQ(after.codes.last(), 5) << dovecot->log().toStdString();
    client.closeSession();

    client.setLogin("alice", "changed-later");
    Pop3Recorder renewed;
    run(client, renewed, false);
    EXPECT_EQ(renewed.codes.last(), 29);
}

TEST_F(Pop3DovecotTest, StandardServerWithoutEretFallsBackToRetr)
{
    ASSERT_TRUE(dovecot->deliver("alice", makeMessage(1, "one\r\n")));
    ASSERT_TRUE(dovecot->deliver("alice", makeMessage(2, "two\r\n")));
    EMAIL_POP3Client client;
    client.setLogin("alice", "secret");
    Pop3Recorder r;
    run(client, r, true, /*plainRetrieve=*/false);
    ASSERT_EQ(r.messages.size(), 2);
    EXPECT_EQ(r.messages[1], makeMessage(2, "two\r\n"));
    // The refused ERET must not count as a skipped message, since RETR then brought it.
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(r.codes.last(), 29);
}

} // namespace

namespace {

// A carrier server: every extension answered, messages listed by UIDL and LIST.
QByteArray carrierAnswer(const QByteArray &line, const QList<QByteArray> &bodies, bool filterOk = true,
                         bool eretOk = true)
{
    // Commands are compared with their exact case, and whatever matches no branch ends in the -ERR
    // at the bottom. The function keeps no state, so DISC is acknowledged without taking a message
    // off the list.
    if (line.startsWith("USER"))
        return "+OK\r\n";
    if (line == "set filter new")
        return filterOk ? "+OK\r\n" : "-ERR unknown command\r\n";
    if (line.startsWith("PASS"))
        return "+OK logged in\r\n";
    if (line.startsWith("SET ACCOUNT"))
        return "+OK\r\n";
    // Numbers and UIDs count from 1: two bodies give "1 uid-1" and "2 uid-2".
    if (line == "UIDL") {
        QByteArray r = "+OK\r\n";
        for (int i = 0; i < bodies.size(); ++i)
            r += QByteArray::number(i + 1) + " uid-" + QByteArray::number(i + 1) + "\r\n";
        return r + ".\r\n";
    }
    if (line == "LIST") {
        QByteArray r = "+OK\r\n";
        for (int i = 0; i < bodies.size(); ++i)
            r += QByteArray::number(i + 1) + " " + QByteArray::number(bodies[i].size()) + "\r\n";
        return r + ".\r\n";
    }
    if (line.startsWith("ERET ")) {
        if (!eretOk)
            return "-ERR no such command\r\n";
        QList<QByteArray> a = line.split(' ');
        // Skips the four characters of "uid-": "ERET uid-2" gives n = 2 and so bodies[1].
        int n = a.value(1).mid(4).toInt();
        // A third word asks for a part: "ERET uid-1 3.2" is answered with the line "part 3.2 of
        // uid-1".
        if (a.size() > 2)
            return "+OK\r\npart " + a.value(2) + " of " + a.value(1) + "\r\n.\r\n";
        // Bodies are sent as they stand, so they must already be dot-stuffed and end in CRLF, or
        // the closing dot would not stand on its own line. value() gives an empty body for a
        // number out of range.
        return "+OK\r\n" + bodies.value(n - 1) + ".\r\n";
    }
    if (line.startsWith("RETR ")) {
        int n = line.mid(5).toInt();
        return "+OK\r\n" + bodies.value(n - 1) + ".\r\n";
    }
    if (line.startsWith("DISC"))
        return "+OK\r\n";
    if (line == "QUIT")
        return "+OK bye\r\n";
    return "-ERR\r\n";
}

// A plain account talking to a server away from the loopback switches to TLS with STLS before
// USER/PASS, with the same certificate checks as a TLS account, and then receives as usual.
TEST_F(Pop3DovecotTest, PlainAccountAwayFromLoopbackSwitchesToTlsBeforeLogin)
{
    // The rule is global to the socket class; the guard's destructor puts the default back even
    // when an ASSERT leaves the test early.
    TreatLoopbackAsRemote remote;
    const QByteArray sent = makeMessage(1, "over stls\r\n");
    ASSERT_TRUE(dovecot->deliver("alice", sent));
    EMAIL_POP3Client client;
    client.setLogin("alice", "secret");
    int upgrades = 0;
    QObject::connect(client.socket(), &EMAIL_SSLSocket_Cal::SSLConnected, [&] { ++upgrades; });
    Pop3Recorder r;
    // tls is false, so this is the plain port, and the one TLS start counted in upgrades can come
    // from STLS alone.
    run(client, r, false);
    EXPECT_EQ(r.sslError, -1);
    EXPECT_EQ(upgrades, 1);
    ASSERT_EQ(r.messages.size(), 1) << dovecot->log().toStdString();
    EXPECT_EQ(r.messages[0], sent);
    EXPECT_TRUE(r.codes.contains(4)); // logged in
    EXPECT_EQ(r.codes.last(), 29);
}

TEST(Pop3PlainLogin, NoPasswordInClearToRemoteServerWithoutStls)
{
    struct Case {
        const char *name;
        QByteArray stlsAnswer;
    };
    const Case cases[] = {{"refused", "-ERR unknown command\r\n"},
                          // "+OK" followed by plain text where the handshake should begin
                          {"fake ok", "+OK begin\r\n+OK not tls\r\n"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TreatLoopbackAsRemote remote;
        ScriptedServer server("+OK ready\r\n", [&](const QByteArray &line) -> QByteArray {
            if (line == "STLS")
                return k.stlsAnswer;
            // Everything but STLS is accepted, so a client that went on in clear would get through
            // its login and show up in server.lines.
            return "+OK\r\n";
        });
        EMAIL_POP3Client client;
        client.setLogin("alice", "secret");
        Pop3Recorder r;
        r.attach(client);
        client.connectServer("127.0.0.1", server.port(), false, true);
        ASSERT_TRUE(waitFor([&] { return r.finished; }));
        EXPECT_NE(r.sslError, -1);
        // The predicate never holds, so this just runs the event loop for 300 ms: a USER line sent
        // late must have time to arrive before its absence is checked.
        waitFor([] { return false; }, 300);
        for (const QByteArray &l : server.lines) {
            EXPECT_FALSE(l.startsWith("USER")) << l.constData();
            EXPECT_FALSE(l.contains("secret")) << l.constData();
        }
        EXPECT_FALSE(r.codes.contains(4));
    }
}

TEST(Pop3PlainLogin, LoopbackRule)
{
    const struct {
        const char *host;
        bool loopback;
    } cases[] = {{"127.0.0.1", true},    {"127.1.2.3", true},  {"::1", true},
                 {"localhost", true},    {"LocalHost", true},  {"128.0.0.1", false},
                 {"10.0.0.1", false},    {"::2", false},       {"mail.example.org", false},
                 {"localhost.evil.example", false}, {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(EMAIL_SSLSocket_Cal::isLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(Pop3Carrier, ExtensionsAcknowledgeAndFetchByUid)
{
    // Bodies in wire form: the doubled dot is what a server sends for a line ".stuffed". The
    // server's lambda refers to this list, which therefore has to outlive it.
    QList<QByteArray> bodies = {"Subject: a\r\n\r\n..stuffed\r\n", "Subject: b\r\n\r\nb\r\n"};
    ScriptedServer server("+OK carrier\r\n", [&](const QByteArray &l) { return carrierAnswer(l, bodies); });
    EMAIL_POP3Client client;
    client.setLogin("me@carrier", "pw");
    Pop3Recorder r;
    r.attach(client);
    client.connectServer("127.0.0.1", server.port(), false, /*plainRetrieve=*/false);
    ASSERT_TRUE(waitFor([&] { return r.finished; }, 10000));
    // The order counts: the filter is set between USER and PASS, before the login is complete.
    EXPECT_EQ(server.lines.mid(0, 3), (QList<QByteArray>{"USER me@carrier", "set filter new", "PASS pw"}));
    EXPECT_TRUE(server.lines.contains("ERET uid-1"));
    EXPECT_TRUE(server.lines.contains("DISC uid-1"));
    EXPECT_TRUE(server.lines.contains("DISC uid-2"));
    EXPECT_FALSE(server.lines.contains("RETR 1"));
    ASSERT_EQ(r.messages.size(), 2);
    EXPECT_EQ(r.messages[0], "Subject: a\r\n\r\n.stuffed\r\n"); // stored with one dot
    EXPECT_EQ(r.codes.last(), 29);
}

TEST(Pop3Carrier, StandardServerRefusingFilterAndEretStillReceives)
{
    QList<QByteArray> bodies = {"Subject: a\r\n\r\na\r\n", "Subject: b\r\n\r\nb\r\n"};
    // Both extensions are refused, while USER, PASS, UIDL, LIST and RETR work as before.
    ScriptedServer server("+OK standard\r\n",
                          [&](const QByteArray &l) { return carrierAnswer(l, bodies, false, false); });
    EMAIL_POP3Client client;
    client.setLogin("me", "pw");
    Pop3Recorder r;
    r.attach(client);
    client.connectServer("127.0.0.1", server.port(), false, false);
    ASSERT_TRUE(waitFor([&] { return r.finished; }, 10000));
    EXPECT_FALSE(r.codes.contains(2)); // the refused filter is no user-name error
    EXPECT_TRUE(server.lines.contains("RETR 1"));
    EXPECT_TRUE(server.lines.contains("RETR 2"));
    ASSERT_EQ(r.messages.size(), 2);
    EXPECT_EQ(r.messages[1], bodies[1]);
    EXPECT_EQ(r.codes.last(), 29);
}

TEST(Pop3Carrier, RefusedRetrievalIsReportedNotSilent)
{
    QList<QByteArray> bodies = {"Subject: a\r\n\r\na\r\n", "Subject: b\r\n\r\nb\r\n"};
    ScriptedServer server("+OK\r\n", [&](const QByteArray &l) -> QByteArray {
        // Only the second retrieval fails; the session must go on to its end with the first
        // message delivered and the second counted as skipped.
        if (l == "RETR 2")
            return "-ERR locked\r\n";
        return carrierAnswer(l, bodies);
    });
    EMAIL_POP3Client client;
    client.setLogin("me", "pw");
    Pop3Recorder r;
    r.attach(client);
    client.connectServer("127.0.0.1", server.port(), false, true);
    ASSERT_TRUE(waitFor([&] { return r.finished; }, 10000));
    EXPECT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.skipped, 1u);
    // DISC acknowledges a message as received, so it must not follow one that never arrived.
    EXPECT_FALSE(server.lines.contains("DISC uid-2"));
}

TEST(Pop3Carrier, PartsSuspensionAndUnsendableUids)
{
    QList<QByteArray> bodies;
    ScriptedServer server("+OK\r\n", [&](const QByteArray &l) { return carrierAnswer(l, bodies); });
    EMAIL_POP3Client client;
    client.setLogin("me", "pw");
    QValueList<EMAIL_STRUCT_POP3_FETCH_T> parts;
    EMAIL_STRUCT_POP3_FETCH_T p;
    // One record is reused for all three parts, so fields not set again carry over. subPartId 0
    // means the part itself, asked for as "3"; subPartId 2 makes it "3.2".
    p.messageId = 5, p.uid = "uid-1", p.partId = 3, p.subPartId = 0;
    parts << p;
    p.partId = 3, p.subPartId = 2;
    parts << p;
    // Sent as it stands, the line end in this UID would turn its rest into a command of its own,
    // "DELE 1".
    p.uid = "bad uid\r\nDELE 1", p.partId = 4;
    parts << p;
    client.setFetchList(parts);
    QList<QByteArray> partData;
    QByteArray current;
    QObject::connect(&client, &EMAIL_POP3Client::data, [&](int &s, const QByteArray &b) { current += b, s = 0; });
    // A part is closed by finishatt instead of finish, so the test gathers the blocks in its own
    // buffer rather than relying on the recorder's messages.
    QObject::connect(&client, &EMAIL_POP3Client::finishatt, [&](int &s, unsigned, unsigned, unsigned) {
        partData << current;
        current.clear();
        s = 0;
    });
    Pop3Recorder r;
    r.attach(client);
    client.connectServer("127.0.0.1", server.port(), false, true);
    ASSERT_TRUE(waitFor([&] { return r.finished; }, 10000));
    EXPECT_TRUE(server.lines.contains("ERET uid-1 3"));
    EXPECT_TRUE(server.lines.contains("ERET uid-1 3.2"));
    EXPECT_EQ(std::count_if(server.lines.begin(), server.lines.end(),
                            [](const QByteArray &l) { return l.startsWith("ERET"); }),
              2); // the UID with a space and line end is never sent
    EXPECT_EQ(partData, (QList<QByteArray>{"part 3 of uid-1\r\n", "part 3.2 of uid-1\r\n"}));

    ScriptedServer server2("+OK\r\n", [&](const QByteArray &l) { return carrierAnswer(l, bodies); });
    Pop3Recorder r2;
    EMAIL_POP3Client client2;
    client2.setLogin("me", "pw");
    // State 0 goes out as "SET ACCOUNT DISABLE".
    client2.setAccountStateRequest(0);
    // Starts at -1 so that the 0 expected below can only come from the signal.
    int accepted = -1;
    QObject::connect(&client2, &EMAIL_POP3Client::accChanged, [&](int s) { accepted = s; });
    r2.attach(client2);
    client2.connectServer("127.0.0.1", server2.port(), false, true);
    ASSERT_TRUE(waitFor([&] { return r2.finished; }, 10000));
    EXPECT_TRUE(server2.lines.contains("SET ACCOUNT DISABLE"));
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(r2.codes.contains(7));
}

TEST(DotStream, EndLineSplitAcrossBlocksAndStuffing)
{
    // A dot at the start of a line can't be judged until the next bytes are known: in {"a\r\n.",
    // "\r\n"} it proves to be the end line and is dropped. In {"a\r", "\n..", "\r\nb\r\n"} two
    // dots are a stuffed one, so "." remains as text and the stream has not ended. A dot later in
    // a line stays, as in "x.", and bytes after the end line are ignored.
    struct Case {
        QList<QByteArray> blocks;
        QByteArray expected;
        bool ended;
    } cases[] = {
        {{"a\r\n.", "\r\n"}, "a\r\n", true},
        {{"a\r\n", ".\r", "\n"}, "a\r\n", true},
        {{"..x\r\n.\r\n"}, ".x\r\n", true},
        {{".\r\n"}, "", true},
        {{"a\r", "\n..", "\r\nb\r\n"}, "a\r\n.\r\nb\r\n", false},
        {{"x.\r\n.\r\nafter"}, "x.\r\n", true},
    };
    for (const Case &c : cases) {
        // A new stream for each case, since it remembers its position in the line from one feed to
        // the next; out gathers the text of all blocks.
        EMAIL_DotStream s;
        QByteArray out;
        for (const QByteArray &b : c.blocks)
            s.feed(b.constData(), b.size(), out);
        EXPECT_EQ(out, c.expected) << c.blocks.join("|").constData();
        EXPECT_EQ(s.ended(), c.ended) << c.blocks.join("|").constData();
    }
    // True says the block begins a line, so its first dot is doubled. stuff leaves it false
    // because the block ends in "b": the next block would continue that line, and a dot at its
    // front needs no doubling.
    bool lineStart = true;
    EXPECT_EQ(EMAIL_DotStream::stuff(".a\r\n.b", 6, lineStart), "..a\r\n..b");
    EXPECT_FALSE(lineStart);
}

} // namespace
