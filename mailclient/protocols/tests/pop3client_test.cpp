// The POP3 client against Dovecot over TLS and plain TCP, and against a scripted server for the
// carrier's extensions.
#include "emailpop3client.h"
#include "mailpeers.h"
#include "scriptedserver.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

namespace {

QByteArray makeMessage(int n, const QByteArray &body)
{
    return "From: sender@example.org\r\nTo: alice@example.org\r\nSubject: message " + QByteArray::number(n) +
           "\r\nMessage-ID: <m" + QByteArray::number(n) + "@example.org>\r\n\r\n" + body;
}

// What a job would see of one connection.
struct Pop3Recorder {
    QList<int> codes;
    QList<QByteArray> messages;
    QStringList uids;
    QList<UINT32> flags;
    QStringList stored;
    QByteArray current;
    int sslError = -1;
    int socketError = -1;
    UINT32 skipped = 0;
    bool finished = false;

    void attach(EMAIL_POP3Client &c)
    {
        QObject::connect(&c, QOverload<UINT16>::of(&EMAIL_POP3Client::receiveProgress), [this](UINT16 code) {
            codes << code;
            if (code == 29 || code == 30 || code == 31 || code == 2 || code == 5 || code == 11 || code == 15 ||
                code == 18)
                finished = true;
        });
        QObject::connect(&c, QOverload<UINT16, UINT32, UINT32>::of(&EMAIL_POP3Client::receiveProgress),
                         [this](UINT16 code, UINT32 a, UINT32) {
                             if (code == EMAIL_POP3Client::CodeSkipped)
                                 skipped = a;
                         });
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
        QObject::connect(&c, &EMAIL_POP3Client::getDownloadUidList, [this](int &status, QStringList &list) {
            list = stored;
            status = 0;
        });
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

class Pop3DovecotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new PeerDir();
        pki = new TestPki(*dir);
        qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        delete pki;
        delete dir;
        pki = nullptr;
        dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(pki->ok) << "openssl could not make the test certificates";
        dovecot.reset(new DovecotPeer(*dir, *pki, {{"alice", "secret"}}));
        ASSERT_TRUE(dovecot->start()) << dovecot->log().toStdString();
    }
    void TearDown() override { dovecot.reset(); }

    void run(EMAIL_POP3Client &c, Pop3Recorder &r, bool tls, bool plainRetrieve = true)
    {
        r.attach(c);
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
    EXPECT_EQ(r.flags, (QList<UINT32>{1, 1, 1}));
    EXPECT_EQ(dovecot->messages("alice").size(), 3); // kept on the server

    // Second run: two UIDs already stored, only the third comes again.
    Pop3Recorder again;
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
    waitFor([&] { return dovecot->messages("alice").size() == 1; }, 3000);
    EXPECT_EQ(dovecot->messages("alice").size(), 1); // the header-only one stays
}

TEST_F(Pop3DovecotTest, SizeLimitZeroMeansNoLimit)
{
    ASSERT_TRUE(dovecot->deliver("alice", makeMessage(1, QByteArray(3000, 'z') + "\r\n")));
    EMAIL_POP3Client client;
    client.setLogin("alice", "secret");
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
    Pop3Recorder good;
    run(client, good, true);
    EXPECT_TRUE(good.codes.contains(4));
    EXPECT_FALSE(good.codes.contains(16)); // no listing
    EXPECT_EQ(good.codes.last(), 29);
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
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(r.codes.last(), 29);
}

} // namespace
