// Start and recovery of the daemon as a real process: stale sockets, a second daemon, the
// watchdog and its heartbeats, the FM radio's start-up records, the command line.
#include "soundclient.h"

#include "phonepath.h"
#include "sounddev.h"

#include <QDir>
#include <QFile>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {
sockaddr_un addressOf(const std::string &path)
{
    sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    memcpy(sa.sun_path, path.c_str(), path.size());
    return sa;
}

// The platform watchdog: takes one registration and counts the heartbeats after it.
struct Watchdog {
    int listenFd = -1, conn = -1;
    Watchdog()
    {
        std::string path = Plat_fixedPath(std::string("/tmp/wins-watcher"));
        sockaddr_un sa = addressOf(path);
        listenFd = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(0, bind(listenFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
        EXPECT_EQ(0, listen(listenFd, 1));
    }
    ~Watchdog() { if (conn >= 0) close(conn); close(listenFd); }
    bool accept()
    {
        if (SOUNDM_Audio_WaitDataComing(listenFd, SUITE_WAIT_MS) != 1)
            return false;
        conn = ::accept(listenFd, nullptr, nullptr);
        return conn >= 0;
    }
};

enum Start { FRESH, STALE_SOCKET, WITH_WATCHDOG, WITH_FM_RADIO };
} // namespace

class DaemonStart : public SandboxedTest, public ::testing::WithParamInterface<Start> {};

TEST_P(DaemonStart, ServesClientsAfterEachKindOfStart)
{
    const Start kind = GetParam();
    ASSERT_TRUE(SOUNDM_ensureSocketDir());
    if (kind == STALE_SOCKET) {
        // A socket file that nobody accepts on, as a crashed daemon leaves it.
        sockaddr_un sa = addressOf(SOUNDM_socketPath());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
        close(fd);
    }
    if (kind == WITH_FM_RADIO)
        sandbox.writeFile("/dev/fmradio", QByteArray());
    std::unique_ptr<Watchdog> watchdog;
    if (kind == WITH_WATCHDOG)
        watchdog.reset(new Watchdog);

    ServerProcess daemon;
    ASSERT_TRUE(startDaemon(daemon));
    SoundClient client;
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(181, client.ask(180).type);

    struct stat st;
    ASSERT_EQ(0, stat(SOUNDM_socketPath().c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 0077u) << "the socket is its owner's alone";
    ASSERT_EQ(0, stat(Plat_fixedPath(std::string("/tmp/msg_temp_sm")).c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 0077u);

    if (kind == WITH_WATCHDOG) {
        ASSERT_TRUE(watchdog->accept());
        SOUNDM_AUDIO_SOUND_COMMAND *reg = SOUNDM_Audio_ReadCommand(watchdog->conn);
        ASSERT_NE(nullptr, reg);
        EXPECT_EQ(0, reg->type);
        ASSERT_EQ(8, reg->length);
        EXPECT_EQ(daemon.pid(), SOUNDM_getLe32(reg->payload));
        EXPECT_EQ(5, SOUNDM_getLe32(reg->payload + 4));
        SOUNDM_Audio_FreeCommand(reg);
        // The first heartbeat follows the registration at once.
        char beat[4];
        ASSERT_EQ(1, SOUNDM_Audio_WaitDataComing(watchdog->conn, SUITE_WAIT_MS));
        ASSERT_EQ(4, recv(watchdog->conn, beat, 4, MSG_WAITALL));
        EXPECT_EQ(3, SOUNDM_getLe32(beat));
    }
    if (kind == WITH_FM_RADIO) {
        QFile fm(sandbox.path("/dev/fmradio"));
        ASSERT_TRUE(fm.open(QIODevice::ReadOnly));
        EXPECT_EQ(QByteArray("00000008020800002a480b820800"), fm.readAll().toHex());
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, DaemonStart, ::testing::Values(FRESH, STALE_SOCKET, WITH_WATCHDOG, WITH_FM_RADIO));

class DaemonProcess : public SandboxedTest {};

TEST_F(DaemonProcess, SecondDaemonEndsWith123AndTheFirstGoesOn)
{
    ServerProcess first;
    ASSERT_TRUE(startDaemon(first));
    ProgramAnswer second = runProgram(SOUNDMANAGER_BIN, {}, QByteArray());
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(123, second.status);
    SoundClient client;
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(181, client.ask(180).type);
}

TEST_F(DaemonProcess, UnknownArgumentGetsTheUsageText)
{
    ProgramAnswer a = runProgram(SOUNDMANAGER_BIN, {"--bogus"}, QByteArray());
    ASSERT_TRUE(a.finished);
    EXPECT_NE(0, a.status);
    EXPECT_TRUE(a.err.contains("usage: soundmanager")) << a.err.constData();
}

// "/dev/dsp" that cannot be opened: a device folder the daemon cannot write to, or something that
// is no device where it should be. The daemon says so once on standard error however often
// clients try, and every stream open is refused (the client's connection closed) instead of
// playing into nothing at the pace of failing writes. Other requests are still served.
TEST_F(DaemonProcess, AnUnopenablePlaybackDeviceIsSaidOnceAndStreamsAreRefused)
{
    const struct {
        const char *what;
        bool readOnlyFolder;
    } cases[] = {{"a read-only device folder", true}, {"a folder in the device's place", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.readOnlyFolder && geteuid() == 0)
            continue;   // the superuser writes into a read-only folder
        const QString dev = sandbox.path("/dev");
        QDir(dev).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(c.readOnlyFolder ? dev : dev + "/dsp"));
        if (c.readOnlyFolder) {
            ASSERT_EQ(0, chmod(QFile::encodeName(dev).constData(), 0555));
        }
        const std::string log = QFile::encodeName(sandbox.path("/daemon.log")).toStdString();
        ServerProcess daemon;
        ASSERT_TRUE(daemon.start(SOUNDMANAGER_BIN, {}, 0, 30000, log));
        ASSERT_TRUE(waitUntil([] { SoundClient client; return client.connected(); }));
        for (int attempt = 0; attempt < 3; ++attempt) {
            SoundClient stream;
            ASSERT_TRUE(stream.connected());
            ASSERT_TRUE(stream.send(100, streamRecord(22050, 0, 0)));
            EXPECT_TRUE(stream.closedByDaemon()) << "attempt " << attempt << ": the open is refused";
        }
        SoundClient settings;
        EXPECT_EQ(181, settings.ask(180).type);
        daemon.stop();
        chmod(QFile::encodeName(dev).constData(), 0755);
        QFile f(QString::fromStdString(log));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray said = f.readAll();
        EXPECT_EQ(1, said.count("/dev/dsp: the playback device cannot be opened")) << said.constData();
    }
}
