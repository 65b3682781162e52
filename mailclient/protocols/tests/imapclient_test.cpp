// The IMAP client against Dovecot over TLS: login, folders, status, flags, fetch, copy, expunge,
// append; modified UTF-7 names checked against doveadm; and request formatting on a scripted
// server.
#include "emailimapclient.h"
#include "emailimaputf7.h"
#include "mailpeers.h"
#include "scriptedserver.h"
#include "shellcommand.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

// Turns the client's signals into lists that a test can inspect after a request. Apart from the
// current body, nothing is reset here: entries pile up over the whole session, so a test clears a
// list before a request or looks at its last entry.
struct ImapRecorder {
    // Request kind first, result second. Growth of this list is also how the fixture's request()
    // notices that a request has ended.
    QList<QPair<UINT16, UINT16>> results;
    QList<EMAIL_STRUCT_FOLDER_ATTR_T> folders;
    QList<EMAIL_STRUCT_FOLDER_STATUS_T> statuses;
    QList<QPair<QString, UINT32>> infos, sizes;
    QList<QPair<UINT32, UINT32>> finished;
    QList<QByteArray> bodies;
    // The message now arriving: emptied at its start, extended by each piece, and copied to bodies
    // at its finish. That keeps bodies and finished in step as long as neither is cleared alone.
    QByteArray body;
    int begins = 0;
    bool connected = false, serverError = false;
    // -1 stands for no TLS error reported, which lets the waits end on either a connection or an
    // error.
    int sslError = -1;
    // Upload pieces, handed out one per request for data; once they run out the client is given an
    // empty chunk.
    QList<QByteArray> appendChunks;

    void attach(EMAIL_IMAPClient &c)
    {
        QObject::connect(&c, &EMAIL_IMAPClient::connected, [this] { connected = true; });
        QObject::connect(&c, &EMAIL_IMAPClient::resultOfIMAPRequest,
                         [this](UINT16 k, UINT16 r) { results << qMakePair(k, r); });
        QObject::connect(&c, &EMAIL_IMAPClient::listFolder, [this](EMAIL_STRUCT_FOLDER_ATTR_T &a) { folders << a; });
        QObject::connect(&c, &EMAIL_IMAPClient::folderStatus,
                         [this](EMAIL_STRUCT_FOLDER_STATUS_T &s) { statuses << s; });
        QObject::connect(&c, &EMAIL_IMAPClient::messageInfo,
                         [this](QString &uid, UINT32 f) { infos << qMakePair(uid, f); });
        QObject::connect(&c, &EMAIL_IMAPClient::messageSize,
                         [this](QString &uid, UINT32 s) { sizes << qMakePair(uid, s); });
        QObject::connect(&c, &EMAIL_IMAPClient::beginReceiveMessage, [this] {
            ++begins;
            body.clear();
        });
        // The result is returned by writing through the reference, which works because the lambda
        // runs directly inside the emit. The size check applies to each piece: the 56927-byte
        // message used below needs at least 14 pieces of up to 4095 bytes.
        QObject::connect(&c, &EMAIL_IMAPClient::data, [this](int &r, const QByteArray &d) {
            EXPECT_LE(d.size(), 4095);
            body += d;
            r = 0;
        });
        QObject::connect(&c, &EMAIL_IMAPClient::finish, [this](UINT32 uid, UINT32 flags) {
            finished << qMakePair(uid, flags);
            bodies << body;
        });
        QObject::connect(&c, &EMAIL_IMAPClient::dataReq, [this](int &r, QByteArray &chunk) {
            chunk = appendChunks.isEmpty() ? QByteArray() : appendChunks.takeFirst();
            r = 0;
        });
        QObject::connect(&c, &EMAIL_IMAPClient::errorOfIMAPServer, [this] { serverError = true; });
        QObject::connect(&c, &EMAIL_IMAPClient::errorOfSSL, [this](int code) { sslError = code; });
    }
};

// The directory and the certificates are shared by the suite, while server, client and recorder
// are new for each test. A test therefore has to start its own server before it sends requests.
class ImapDovecotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new PeerDir();
        pki = new TestPki(*dir);
    }
    // The certificates were built on the directory, so they are deleted before it.
    static void TearDownTestSuite()
    {
        delete pki;
        delete dir;
    }
    // A failed ASSERT leaves only this helper, not the test that called it. Callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE so that they stop too.
    void startServer(const QString &extra = QString())
    {
        ASSERT_TRUE(pki->ok);
        // Set before the client connects, so that the test's own CA is in place when the server's
        // certificate is checked.
        qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
        dovecot.reset(new DovecotPeer(*dir, *pki, {{"alice", "sec\"ret"}}, extra));
        ASSERT_TRUE(dovecot->start()) << dovecot->log().toStdString();
        // Attached before connecting, so neither the connected signal nor an early TLS error can
        // be missed.
        rec.attach(client);
        client.connectToServer("localhost", dovecot->imapsPort, true);
        ASSERT_TRUE(waitFor([&] { return rec.connected || rec.sslError != -1; }));
        ASSERT_EQ(rec.sslError, -1);
        // The quote inside the password makes each login here exercise the escaping of arguments
        // as well.
        ASSERT_EQ(request([&] { client.login("alice", "sec\"ret"); }), 0);
        EXPECT_EQ(client.sessionState(), 3u);
    }
    // Runs one request and returns its result (0 OK, 1 BAD, 2 NO, -1 none).
    int request(const std::function<void()> &send)
    {
        // Counted before sending, so a result that arrives while send() is still running is
        // noticed too. With 3 results so far, the wait ends at the fourth.
        int before = rec.results.size();
        send();
        if (!waitFor([&] { return rec.results.size() > before; }, 15000))
            return -1;
        return rec.results.last().second;
    }
    // Names exactly as the client reported them, still encoded, in order of arrival and with
    // repeats kept.
    QStringList folderNames() const
    {
        QStringList names;
        for (const auto &f : rec.folders)
            names << f.name;
        return names;
    }
    static PeerDir *dir;
    static TestPki *pki;
    std::unique_ptr<DovecotPeer> dovecot;
    EMAIL_IMAPClient client;
    ImapRecorder rec;
};
PeerDir *ImapDovecotTest::dir = nullptr;
TestPki *ImapDovecotTest::pki = nullptr;

// Takes a copy, so the caller's message stays as it was; both sides of a comparison have to go
// through it.
QByteArray lf(QByteArray s) { return s.replace("\r\n", "\n"); }

// Trimming removes the newline that ends the program's output. It would also strip outer blanks,
// so the names compared must not start or end with a space.
QString doveadmMutf7(const QString &name)
{
    return QString::fromUtf8(programOutput(QString::fromStdString(ServerProcess::resolve("doveadm")), {"mailbox", "mutf7", name},
                                           SUITE_WAIT_MS))
        .trimmed();
}

TEST(ImapUtf7, MatchesDoveadmBothWays)
{
    ASSERT_TRUE(ServerProcess::available("doveadm"));
    // Covers letters outside ASCII, the escape character itself and a character beyond 16 bits.
    // For example, ü is 00FC, whose bits give APw in base64, so Entwürfe becomes Entw&APw-rfe,
    // while A&B becomes A&-B.
    const QStringList names = {"Entwürfe", QString::fromUtf8("中文"), "A&B", "Été", "plain", "a~b&c-d",
                               QString::fromUtf8("😀 smile"), "Ünïcødé/ünd&mehr"};
    for (const QString &n : names) {
        QString encoded = EMAIL_IMAP_utf7Encode(n);
        EXPECT_EQ(encoded, doveadmMutf7(n)) << n.toStdString();
        EXPECT_EQ(EMAIL_IMAP_utf7Decode(encoded), n) << n.toStdString();
    }
    // With its closing hyphen the run AMk would decode to É; without it the run yields nothing and
    // only abc remains.
    EXPECT_EQ(EMAIL_IMAP_utf7Decode("abc&AMk"), QString("abc")); // an unclosed run is dropped
    EXPECT_EQ(EMAIL_IMAP_utf7Decode("x&"), QString("x"));
}

TEST_F(ImapDovecotTest, FoldersCreateRenameSubscribeDeleteWithEncodedNames)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    // The client takes and reports names in encoded form, so the encoded string is used for
    // requests and comparisons alike.
    const QString work = EMAIL_IMAP_utf7Encode("Entwürfe");
    EXPECT_EQ(request([&] { client.createMailbox(work); }), 0);
    EXPECT_EQ(request([&] { client.createMailbox("Two Words"); }), 0);
    EXPECT_EQ(request([&] { client.subscribe(work); }), 0);
    // Folders from earlier listings would otherwise count as part of this one.
    rec.folders.clear();
    EXPECT_EQ(request([&] { client.listAll(); }), 0);
    EXPECT_TRUE(folderNames().contains(work)) << folderNames().join(",").toStdString();
    EXPECT_TRUE(folderNames().contains("Two Words"));
    EXPECT_TRUE(folderNames().contains("INBOX"));
    rec.folders.clear();
    EXPECT_EQ(request([&] { client.lsubAll(); }), 0);
    EXPECT_EQ(folderNames(), QStringList{work});

    EXPECT_EQ(request([&] { client.renameMailbox(work, "Renamed"); }), 0);
    // The old name is intended: a subscription belongs to a name, not to the mailbox, so renaming
    // leaves it behind.
    EXPECT_EQ(request([&] { client.unsubscribe(work); }), 0);
    EXPECT_EQ(request([&] { client.deleteMailbox("Two Words"); }), 0);
    EXPECT_EQ(request([&] { client.deleteMailbox("Missing"); }), 2); // NO
    rec.folders.clear();
    EXPECT_EQ(request([&] { client.list("*"); }), 0);
    QStringList names = folderNames();
    // The order of a listing is up to the server, so it is sorted before the exact comparison.
    names.sort();
    EXPECT_EQ(names, (QStringList{"INBOX", "Renamed"}));
    EXPECT_FALSE(rec.serverError);
}

TEST_F(ImapDovecotTest, MessagesFlagsFetchCopyExpungeAndAppend)
{
    const QByteArray m1 = "From: a@example.org\r\nSubject: one\r\n\r\nfirst body\r\n";
    QByteArray big = "From: a@example.org\r\nSubject: two\r\n\r\n";
    for (int i = 0; i < 2000; ++i)
        big += "line " + QByteArray::number(i) + " of a long message\r\n";
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_TRUE(dovecot->deliver("alice", m1));
    ASSERT_TRUE(dovecot->deliver("alice", big));

    EXPECT_EQ(request([&] { client.status("INBOX"); }), 0);
    ASSERT_EQ(rec.statuses.size(), 1);
    EXPECT_EQ(rec.statuses[0].messages, 2u);
    EXPECT_EQ(rec.statuses[0].mask, 31u);
    EXPECT_NE(rec.statuses[0].uidValidity, 0u);

    EXPECT_EQ(request([&] { client.selectMailbox("INBOX"); }), 0);
    EXPECT_EQ(client.sessionState(), 4u);
    EXPECT_EQ(request([&] { client.store("1", "(\\Seen \\Answered)", true, true); }), 0);
    EXPECT_EQ(request([&] { client.fetchFlags("1:*"); }), 0);
    ASSERT_EQ(rec.infos.size(), 2);
    // Both flags stored above show up as two bits, 2 + 4 = 6, and the untouched second message
    // stays at 0.
    EXPECT_EQ(rec.infos[0], qMakePair(QString("1"), UINT32(0x06)));
    EXPECT_EQ(rec.infos[1].second, 0u);

    EXPECT_EQ(request([&] { client.fetchSize("1:*"); }), 0);
    ASSERT_EQ(rec.sizes.size(), 2);
    EXPECT_EQ(rec.sizes[1].second, UINT32(big.size()));

    // One request covers two messages, so begin and finish come twice but the result once. The
    // bodies must match byte for byte, line ends included.
    EXPECT_EQ(request([&] { client.fetchBody("1:2", false); }), 0);
    ASSERT_EQ(rec.bodies.size(), 2);
    EXPECT_EQ(rec.begins, 2);
    EXPECT_EQ(rec.bodies[0], m1);
    EXPECT_EQ(rec.bodies[1], big);
    EXPECT_EQ(rec.finished[0], qMakePair(UINT32(1), UINT32(0x06)));
    EXPECT_EQ(rec.finished[1].first, 2u);

    rec.bodies.clear();
    // With true only the header comes back, including the blank line that ends it.
    EXPECT_EQ(request([&] { client.fetchBody("2", true); }), 0);
    ASSERT_EQ(rec.bodies.size(), 1);
    EXPECT_EQ(rec.bodies[0], "From: a@example.org\r\nSubject: two\r\n\r\n");

    EXPECT_EQ(request([&] { client.createMailbox("Archive"); }), 0);
    // The copy has to come before the delete: expunge removes message 2 from INBOX, and the
    // Archive copy is then the only one left to compare.
    EXPECT_EQ(request([&] { client.copy("2", "Archive", true); }), 0);
    EXPECT_EQ(request([&] { client.store("2", "(\\Deleted)", true, true); }), 0);
    EXPECT_EQ(request([&] { client.expunge(); }), 0);
    EXPECT_EQ(dovecot->messages("alice").size(), 1);
    EXPECT_EQ(lf(dovecot->messages("alice", "Archive").value(0)), lf(big));

    // Upload in chunks; the announced size is exactly what is sent.
    const QByteArray up = "From: me@example.org\r\nSubject: sent\r\n\r\nuploaded\r\n";
    // The 49 bytes are split into 10 and 39. The size given to append is announced to the server
    // ahead of the data, so the pieces must add up to it.
    rec.appendChunks = {up.left(10), up.mid(10)};
    EXPECT_EQ(request([&] { client.append("Archive", "(\\Seen)", up.size()); }), 0);
    // Dovecot may keep maildir files with bare line feeds.
    QList<QByteArray> archive;
    for (const QByteArray &m : dovecot->messages("alice", "Archive"))
        archive << lf(m);
    EXPECT_TRUE(archive.contains(lf(up)));

    EXPECT_EQ(request([&] { client.logout(); }), 0);
    EXPECT_FALSE(rec.serverError);
}

TEST_F(ImapDovecotTest, NamespaceWithInboxPrefixAndUidValidityChange)
{
    // Puts personal folders under INBOX. with a dot as separator, so both the names and the
    // reported delimiter differ from the other tests.
    ASSERT_NO_FATAL_FAILURE(startServer("namespace inbox {\n  inbox = yes\n  prefix = INBOX.\n  separator = .\n}\n"));
    EXPECT_EQ(request([&] { client.createMailbox("INBOX.Work"); }), 0);
    rec.folders.clear();
    EXPECT_EQ(request([&] { client.list("INBOX.*"); }), 0);
    ASSERT_FALSE(rec.folders.isEmpty());
    EXPECT_EQ(rec.folders[0].delimiter, QString("."));
    EXPECT_TRUE(folderNames().contains("INBOX.Work"));

    EXPECT_EQ(request([&] { client.status("INBOX.Work"); }), 0);
    // Read with last() because statuses accumulate; the second status request below adds another
    // entry.
    UINT32 before = rec.statuses.last().uidValidity;
    // Same name, new mailbox: a changed UIDVALIDITY is what tells a client that the UIDs it
    // remembers no longer apply.
    EXPECT_EQ(request([&] { client.deleteMailbox("INBOX.Work"); }), 0);
    QThread::msleep(1100); // Dovecot derives UIDVALIDITY from the clock
    EXPECT_EQ(request([&] { client.createMailbox("INBOX.Work"); }), 0);
    EXPECT_EQ(request([&] { client.status("INBOX.Work"); }), 0);
    EXPECT_NE(rec.statuses.last().uidValidity, before);
}

// A plain account talking to a server away from the loopback: STARTTLS after the greeting, the
// usual certificate checks, and only then the session and LOGIN.
TEST_F(ImapDovecotTest, PlainAccountAwayFromLoopbackSwitchesToTlsBeforeLogin)
{
    // Stays in scope for the whole test, so that the loopback server counts as remote from before
    // the connection to the end.
    TreatLoopbackAsRemote remote;
    ASSERT_TRUE(pki->ok);
    qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
    // The server is set up by hand because startServer() connects to the TLS port, while this test
    // needs the plain one.
    dovecot.reset(new DovecotPeer(*dir, *pki, {{"alice", "sec\"ret"}}));
    ASSERT_TRUE(dovecot->start()) << dovecot->log().toStdString();
    int upgrades = 0;
    QObject::connect(client.socket(), &EMAIL_SSLSocket_Cal::SSLConnected, [&] { ++upgrades; });
    rec.attach(client);
    client.connectToServer("localhost", dovecot->imapPort, false);
    ASSERT_TRUE(waitFor([&] { return rec.connected || rec.sslError != -1; }));
    ASSERT_EQ(rec.sslError, -1);
    // Exactly one handshake is expected, and it is complete before the login below is sent.
    EXPECT_EQ(upgrades, 1);
    EXPECT_TRUE(client.socket()->SSL_established());
    ASSERT_EQ(request([&] { client.login("alice", "sec\"ret"); }), 0) << dovecot->log().toStdString();
    EXPECT_EQ(client.sessionState(), 3u);
    ASSERT_EQ(request([&] { client.selectMailbox("INBOX"); }), 0);
}

TEST(ImapScripted, NoLoginInClearToRemoteServerWithoutStarttls)
{
    // Refusal by BAD and refusal by NO must both end the connection attempt with the same error.
    const QByteArray answers[] = {"BAD unknown command", "NO not now"};
    for (const QByteArray &answer : answers) {
        SCOPED_TRACE(answer.constData());
        TreatLoopbackAsRemote remote;
        ScriptedServer server("* OK ready\r\n", [&](const QByteArray &line) -> QByteArray {
            // The reply repeats the tag of the request, as IMAP requires: A0000001 STARTTLS is
            // answered with A0000001 BAD unknown command.
            if (line.endsWith(" STARTTLS"))
                return line.left(line.indexOf(' ')) + " " + answer + "\r\n";
            return line.left(line.indexOf(' ')) + " OK\r\n";
        });
        EMAIL_IMAPClient client;
        ImapRecorder rec;
        rec.attach(client);
        client.connectToServer("127.0.0.1", server.port(), false);
        ASSERT_TRUE(waitFor([&] { return rec.sslError != -1; }, 5000));
        EXPECT_EQ(rec.sslError, int(EMAIL_SSLSocket_Cal::ErrorTlsNotOffered));
        EXPECT_FALSE(rec.connected);
        client.login("user", "secret"); // the session is closed: nothing goes out
        // The condition is never true, so this simply lets events run for 300 ms. A login sent by
        // mistake would have time to reach the server and be counted below.
        waitFor([] { return false; }, 300);
        ASSERT_EQ(server.lines.size(), 1);
        EXPECT_TRUE(server.lines[0].endsWith(" STARTTLS"));
    }
}

TEST(ImapScripted, TagsQuotingAndLiterals)
{
    QList<QByteArray> sent;
    // A line ending in a brace announces a literal, and the client may send its bytes only after
    // the continuation reply that starts with a plus.
    ScriptedServer server("* OK ready\r\n", [&](const QByteArray &line) -> QByteArray {
        if (line.endsWith("}"))
            return "+ go\r\n";
        if (line.contains(" LOGIN ") || line.startsWith("secret"))
            return QByteArray();
        return "";
    });
    EMAIL_IMAPClient client;
    // The number the dropped login will use. If lastTag() is 0, that login takes 1 and the first
    // one to reach the server carries A0000002, hence first + 1 below.
    UINT32 first = client.lastTag() + 1;
    client.login("early", "dropped"); // no session yet: dropped, but the tag number is used
    ImapRecorder rec;
    rec.attach(client);
    client.connectToServer("127.0.0.1", server.port(), false);
    ASSERT_TRUE(waitFor([&] { return rec.connected; }, 5000));
    // The quote in the password makes the client send it as a literal: {5} announces its five
    // characters, which follow on a line of their own.
    client.login("user", "pa\"ss");
    ASSERT_TRUE(waitFor([&] { return server.lines.size() >= 2; }, 5000));
    EXPECT_EQ(server.lines[0], QString::asprintf("A%07u LOGIN user {5}", first + 1).toLatin1());
    EXPECT_EQ(server.lines[1], "pa\"ss");
    client.list("");
    client.selectMailbox("INBOX");
    client.createMailbox("with space");
    client.listAll();
    // Two lines from the login plus one for each of the four commands makes six, in the order they
    // were issued.
    ASSERT_TRUE(waitFor([&] { return server.lines.size() >= 6; }, 5000));
    EXPECT_TRUE(server.lines[2].endsWith("LIST \"\" \"\""));
    EXPECT_TRUE(server.lines[3].endsWith("SELECT INBOX"));
    // The space forces quotes here, whereas INBOX above and the wildcard below go out bare.
    EXPECT_TRUE(server.lines[4].endsWith("CREATE \"with space\""));
    EXPECT_TRUE(server.lines[5].endsWith("LIST \"\" *"));
}

} // namespace
