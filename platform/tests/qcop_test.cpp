/*
 * Checks QCop channels between processes and within one, and the folder their transport uses. The
 * first two tests run the QCOP_PEER program as listener and as sender; the later channel tests
 * make their channel objects here. A message reaches a receiver in this process only when the
 * event loop runs, so the tests spin the loop before they count signals. The folder tests change
 * the folder on disk and then ask for it again, as transportDir() checks it at each call.
 */
#include "qcopchannel.h"
#include "qcoptransport.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "wait.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class QCopTest : public SandboxedTest {};

TEST_F(QCopTest, MessageCrossesProcessesAndRegistrationDiesWithTheReceiver)
{
    ServerProcess peer;
    ASSERT_TRUE(peer.startUntilLine(QCOP_PEER, {"listen", "test/peer"}, "ready"));
    EXPECT_TRUE(QCopChannel::isRegistered("test/peer"));
    EXPECT_FALSE(QCopChannel::isRegistered("test/nobody"));

    // The literal is split because a hex escape takes in all hex digits after it, and "abc" are
    // such digits. The length 5 is given because the first byte is zero. The peer prints it as
    // 0001616263.
    const QByteArray payload("\x00\x01" "abc", 5);
    ASSERT_TRUE(QCopChannel::send("test/peer", "hello(QString)", payload));
    EXPECT_EQ(peer.readLine(), "got hello(QString) " + payload.toHex().toStdString());
    ASSERT_TRUE(QCopChannel::send("test/peer", "second"));
    EXPECT_EQ(peer.readLine(), "got second ");

    peer.kill();
    EXPECT_FALSE(QCopChannel::isRegistered("test/peer"));
    // Nobody listens any more: sending is no error and does not hang.
    EXPECT_TRUE(QCopChannel::send("test/peer", "hello"));
}

TEST_F(QCopTest, ReceivesFromAnotherProcessInOrder)
{
    QCopChannel ch("test/parent");
    QSignalSpy spy(&ch, &QCopChannel::received);
    // Each sender runs to its end before the next one starts, which fixes the order; the loop
    // meanwhile keeps this process's events going.
    for (const char *m : {"one", "two", "three"}) {
        ServerProcess sender;
        ASSERT_TRUE(sender.start(QCOP_PEER, {"send", "test/parent", m, "xyz"}));
        while (sender.running())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Waits for three or more and then asks for exactly three, so a duplicate that has arrived
    // shows as a wrong count.
    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 3; }));
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toByteArray(), QByteArray("one"));
    EXPECT_EQ(spy.at(2).at(0).toByteArray(), QByteArray("three"));
    EXPECT_EQ(spy.at(1).at(1).toByteArray(), QByteArray("xyz"));
}

TEST_F(QCopTest, OwnProcessGetsItsMessagesFromTheEventLoop)
{
    auto *a = new QCopChannel("test/self");
    QCopChannel b("test/self");
    QCopChannel other("test/other");
    QSignalSpy spyB(&b, &QCopChannel::received);
    QSignalSpy spyOther(&other, &QCopChannel::received);
    // A receiver deleting another receiver of the same message must not crash the delivery.
    QObject::connect(&b, &QCopChannel::received, [&a] {
        delete a;
        a = nullptr;
    });
    ASSERT_TRUE(QCopChannel::send("test/self", "ping", "data"));
    EXPECT_EQ(spyB.count(), 0); // never delivered from inside send
    ASSERT_TRUE(spyB.wait(SUITE_WAIT_MS));
    EXPECT_EQ(spyB.at(0).at(1).toByteArray(), QByteArray("data"));
    EXPECT_EQ(spyOther.count(), 0);
    // a was deleted during the delivery, but b still holds the name.
    EXPECT_TRUE(QCopChannel::isRegistered("test/self"));
    // Does nothing once the slot has run, since a is null by then.
    delete a;
}

TEST_F(QCopTest, RegistrationEndsWithTheLastChannelObject)
{
    {
        QCopChannel a("test/scoped");
        {
            QCopChannel b("test/scoped");
        }
        EXPECT_TRUE(QCopChannel::isRegistered("test/scoped"));
    }
    EXPECT_FALSE(QCopChannel::isRegistered("test/scoped"));
}

TEST_F(QCopTest, TransportFolderIsPrivateAndOversizedMessagesAreRefused)
{
    QByteArray dir = qcop::transportDir();
    ASSERT_FALSE(dir.isEmpty());
    struct stat st;
    ASSERT_EQ(stat(dir.constData(), &st), 0);
    // The mask drops the file type that stat() also puts into st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder left open to others is closed before use.
    chmod(dir.constData(), 0777);
    ASSERT_FALSE(qcop::transportDir().isEmpty());
    ASSERT_EQ(stat(dir.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_FALSE(QCopChannel::send("", "msg"));
    EXPECT_FALSE(QCopChannel::send("test/x", "msg", QByteArray(qcop::kMaxDataBytes + 1, 'x')));
}

TEST_F(QCopTest, ASymlinkInPlaceOfTheFolderIsNotFollowed)
{
    QByteArray dir = qcop::transportDir();
    ASSERT_FALSE(dir.isEmpty());
    // The folder has to go first, as symlink() fails on a name that is taken. The target is a real
    // folder with mode 0700, so the link alone can be the reason for the empty answer.
    QDir(QFile::decodeName(dir)).removeRecursively();
    QByteArray target = QFile::encodeName(sandbox.path("/elsewhere"));
    ASSERT_EQ(mkdir(target.constData(), 0700), 0);
    ASSERT_EQ(symlink(target.constData(), dir.constData()), 0);
    EXPECT_TRUE(qcop::transportDir().isEmpty());
}

} // namespace
