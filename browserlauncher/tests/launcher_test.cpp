// The launcher run as a user runs it, in a sandbox of its own, with the stand-in browser and the
// real stack server beside it; and the profile socket's transport against hostile peers.
#include "testfiles.h"
#include "am_global.h"
#include "ipcasync.h"
#include "dmtree.h"
#include "ipcbpserver.h"
#include "kannelgateway.h"
#include "phonepath.h"
#include "qcopchannel.h"
#include "rondeltestclient.h"
#include "programrun.h"
#include "sandbox.h"
#include "wait.h"
#include "wmlpushapp.h"
#include "zapplication.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One launcher in a folder of its own beside a browser and a stack server of the test's choice.
class LauncherTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        bin = sandbox.path("/opt/launcher");
        QDir().mkpath(bin);
        link(LAUNCHER_BIN, "browserlauncher");
        link(TAMSA_BIN, "tamsa");
        record = sandbox.path("/tamsa-record.txt");
        log = sandbox.path("/launcher.log");
        qputenv("TAMSA_RECORD_FILE", QFile::encodeName(record));
    }
    void TearDown() override
    {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.terminate();
            launcher.waitForFinished(SUITE_WAIT_MS);
        }
        qunsetenv("TAMSA_RECORD_FILE");
    }
    void link(const QString &target, const QString &name)
    {
        QFile::remove(bin + "/" + name);
        ASSERT_TRUE(QFile::link(target, bin + "/" + name)) << name.toStdString();
    }
    void start(const QStringList &args = {})
    {
        launcher.setStandardOutputFile(log);
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        launcher.start(bin + "/browserlauncher", args);
        ASSERT_TRUE(launcher.waitForStarted(SUITE_WAIT_MS));
        ASSERT_TRUE(logHas("Launcher entering message loop")) << readFileBytes(log).toStdString();
    }
    bool logHas(const QByteArray &text, int times = 1)
    {
        return waitUntil([&] { return readFileBytes(log).count(text) >= times; });
    }
    bool recordHas(const QByteArray &text)
    {
        return waitUntil([&] { return readFileBytes(record).contains(text); });
    }
    // Ends the launcher as a user would and gives its exit status.
    int stop()
    {
        launcher.terminate();
        EXPECT_TRUE(launcher.waitForFinished(SUITE_WAIT_MS));
        EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit) << readFileBytes(log).toStdString();
        return launcher.exitCode();
    }
    int browserPid()
    {
        QByteArray r = readFileBytes(record);
        int at = r.indexOf("PID ");
        return at < 0 ? -1 : r.mid(at + 4, r.indexOf('\n', at) - at - 4).toInt();
    }

    QString bin, record, log;
    QProcess launcher;
};

// A client of the profile socket, as the browser is.
class ProfileClient {
public:
    ProfileClient()
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        QByteArray path = QFile::encodeName(Plat_fixedPath("/tmp/.tamsa/brwconfig"));
        strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        timeval tv{SUITE_WAIT_MS / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~ProfileClient() { ::close(fd); }
    bool sendRaw(const QByteArray &bytes) { return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); }
    static QByteArray frame(uint32_t tag, const QByteArray &payload)
    {
        uint32_t head[2] = {uint32_t(payload.size()), tag};
        return QByteArray(reinterpret_cast<const char *>(head), 8) + payload;
    }
    static QByteArray request(uint32_t type, const QByteArray &data = QByteArray())
    {
        return QByteArray(reinterpret_cast<const char *>(&type), 4) + data;
    }
    // A reply's tag and payload; false when the launcher closed the connection instead.
    bool reply(uint32_t &tag, QByteArray &payload)
    {
        uint32_t head[2];
        if (!readFull(reinterpret_cast<char *>(head), 8))
            return false;
        tag = head[1];
        payload = QByteArray(int(head[0]), '\0');
        return readFull(payload.data(), size_t(head[0]));
    }
    bool closedByPeer()
    {
        // Unread bytes make the close a reset rather than an end of stream.
        char c;
        ssize_t got = ::recv(fd, &c, 1, 0);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    int fd = -1;
    bool connected = false;

private:
    bool readFull(char *p, size_t n)
    {
        while (n > 0) {
            ssize_t got = ::recv(fd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
};

uint32_t word(const QByteArray &b)
{
    uint32_t v = 0;
    memcpy(&v, b.constData(), b.size() >= 4 ? 4 : 0);
    return v;
}

bool processGone(int pid)
{
    return waitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; });
}

TEST_F(LauncherTest, SecondInvocationForwardsUrlAndTheEndStopsTheBrowser)
{
    start();
    // Files and sockets live in a folder closed to other users.
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(Plat_fixedPath("/tmp/.tamsa")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ProgramAnswer second = runProgram(bin + "/browserlauncher", {"-d", "http://example.test/page"}, QByteArray());
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains("Browser daemon/launcher already running."));

    ASSERT_TRUE(recordHas("MSG LOAD http://example.test/page")) << readFileBytes(log).toStdString();
    EXPECT_TRUE(readFileBytes(record).contains("ARGS -passive -showui"));
    int pid = browserPid();
    ASSERT_GT(pid, 0);
    QByteArray pidFile = QFile::encodeName(Plat_fixedPath("/tmp/.tamsa/tamsa_pid"));
    ASSERT_EQ(::lstat(pidFile.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFileBytes(QFile::decodeName(pidFile)), QByteArray::number(pid));

    // A second URL goes straight to the running browser.
    second = runProgram(bin + "/browserlauncher", {"-d", "http://example.test/two"}, QByteArray());
    EXPECT_EQ(second.status, 0);
    ASSERT_TRUE(recordHas("MSG LOAD http://example.test/two"));

    // Only the browser's known commands are relayed from other programs.
    ASSERT_TRUE(QCopChannel::send("tamsa/daemon", "TAMSAMSG QUIT"));
    ASSERT_TRUE(QCopChannel::send("tamsa/daemon", "TAMSAMSG SL_PUSH", QByteArray("si")));
    ASSERT_TRUE(recordHas("MSG SL_PUSH DATA 7369"));
    EXPECT_TRUE(readFileBytes(log).contains("Refused to relay QCop message to Tamsa: QUIT"));
    EXPECT_FALSE(readFileBytes(record).contains("MSG QUIT"));

    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(readFileBytes(record).contains("MSG QUIT"));
    QByteArray out = readFileBytes(log);
    EXPECT_TRUE(out.contains("Child process " + QByteArray::number(pid) + " exited")) << out.toStdString();
    EXPECT_TRUE(out.contains("Tamsa went down"));
    EXPECT_TRUE(processGone(pid));
}

// The frame's messages reach the launcher: its quit request and the language change are ignored
// (the launcher stays resident), raising and the bridge do nothing, and choosing the program's icon
// brings the browser up with its interface.
TEST_F(LauncherTest, FrameMessagesReachTheLauncher)
{
    start();
    const QCString app = ZApplication::appChannelNameFor("browserlauncher");
    ASSERT_TRUE(QCopChannel::send(app, "quit()"));
    ASSERT_TRUE(QCopChannel::send("QPE/System", "languageChanged()"));
    ASSERT_TRUE(QCopChannel::send(app, "raise()"));
    QByteArray request;
    {
        QDataStream out(&request, QIODevice::WriteOnly);
        out << QByteArray("LOAD") << QByteArray("http://bridge.example/");
    }
    ASSERT_TRUE(QCopChannel::send(app, "bridge(QCString,QByteArray)", request));
    ASSERT_TRUE(QCopChannel::send(app, "clickAppIcon()"));
    // Messages on one channel arrive in order: by the time the icon started the browser, the
    // quit request was handled and the launcher still runs.
    ASSERT_TRUE(recordHas("ARGS -passive -showui")) << readFileBytes(log).toStdString();
    EXPECT_EQ(launcher.state(), QProcess::Running);
    EXPECT_TRUE(QCopChannel::isRegistered("tamsa/daemon"));
    EXPECT_FALSE(readFileBytes(record).contains("bridge.example"));
    EXPECT_EQ(stop(), 0);
}

TEST_F(LauncherTest, ProfileSocketStartsStackServerAndBrowser)
{
    if (QByteArray(NERELSERVER_BIN).isEmpty())
        GTEST_SKIP() << "nerelserver is not part of this build";
    link(NERELSERVER_BIN, "nerelserver");
    start();
    ProfileClient client;
    ASSERT_TRUE(client.connected);
    ASSERT_TRUE(client.sendRaw(ProfileClient::frame(7, ProfileClient::request(IPCBP_LAUNCH_NERELSERVER))));
    ASSERT_TRUE(logHas("NERELSERVER_RUNNING")) << readFileBytes(log).toStdString();
    // A request while it runs starts nothing more.
    ASSERT_TRUE(client.sendRaw(ProfileClient::frame(8, ProfileClient::request(IPCBP_LAUNCH_NERELSERVER))));
    ASSERT_TRUE(logHas("nerelserver already running"));

    ASSERT_TRUE(client.sendRaw(ProfileClient::frame(9, ProfileClient::request(IPCBP_LAUNCH_TAMSA))));
    ASSERT_TRUE(logHas("Received QCop message: TAMSA_RUNNING")) << readFileBytes(log).toStdString();
    EXPECT_TRUE(readFileBytes(record).contains("ARGS -passive\n"));
    int pid = browserPid();

    // Data for the browser goes to it as it stands.
    ASSERT_TRUE(client.sendRaw(ProfileClient::frame(10, ProfileClient::request(IPCBP_SET_BOOKMARK, QByteArray("\x01\x00x", 3)))));
    ASSERT_TRUE(recordHas("MSG SET_BOOKMARK DATA 010078"));

    // The browser told to quit is reaped by the launcher, which goes on.
    ASSERT_TRUE(QCopChannel::send("tamsa/browser", "QUIT"));
    ASSERT_TRUE(logHas("Tamsa went down")) << readFileBytes(log).toStdString();
    EXPECT_TRUE(processGone(pid));

    EXPECT_EQ(stop(), 0);
    QByteArray out = readFileBytes(log);
    EXPECT_TRUE(out.contains("Instructing nerelserver to quit"));
    EXPECT_TRUE(out.contains("nerelserver went down")) << out.toStdString();
}

// A running launcher with its stack server started through the profile socket, and the browser
// connected to the stack with its gateway set but no page fetched yet: an SI pushed then through
// Kannel's push proxy gateway reaches the messaging centre. Before, the stack opened the gateway's
// push port only with the first page's call, and the push was lost.
TEST_F(LauncherTest, APushToARunningLauncherArrivesBeforeAnyPage)
{
    if (QByteArray(NERELSERVER_BIN).isEmpty())
        GTEST_SKIP() << "nerelserver is not part of this build";
    KannelGateway kannel;
    if (!kannel.start())
        GTEST_SKIP() << kannel.skip();
    sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
    sandbox.writeFile("/usr/setup/nerel_access.ini", "[packet]\napn=internet\nuser=\npassword=\n");
    link(NERELSERVER_BIN, "nerelserver");
    start();
    ProfileClient profile;
    ASSERT_TRUE(profile.connected);
    ASSERT_TRUE(profile.sendRaw(ProfileClient::frame(7, ProfileClient::request(IPCBP_LAUNCH_NERELSERVER))));
    ASSERT_TRUE(logHas("NERELSERVER_RUNNING")) << readFileBytes(log).toStdString();
    RondelTestClient browser;
    ASSERT_TRUE(browser.Connect(Plat_fixedPath(std::string("/tmp/rondel-nerel"))));
    ASSERT_TRUE(browser.SetLinkNames({"wap"}, 0));
    ASSERT_TRUE(browser.SetProxy("127.0.0.1", KannelGateway::ConnectionPort, false));

    const QString href = "http://ppg.example/launcher";
    QByteArray rec;
    // The gateway's push goes out once; a push sent before the stack has taken the browser's
    // gateway is dropped as a stranger's, so it is sent again until one arrives.
    ASSERT_TRUE(waitUntil(
        [&] {
            QProcess pap;
            pap.start("python3", {KANNEL_PAP_PUSH_PY, QString::number(kannel.ppgPort()), "127.0.0.1", href,
                                  "launcher-push@nerel.test"});
            pap.waitForFinished(60000);
            return waitUntil(
                [&] {
                    const QList<QByteArray> all = AM_Global::sharedWapPushRecords();
                    rec = all.isEmpty() ? QByteArray() : all.last();
                    return !rec.isEmpty();
                },
                5000);
        },
        60000))
        << readFileBytes(log).toStdString();
    ASSERT_EQ(rec.size(), WAP_PUSH_RECORD_SIZE);
    WapPushRecord r;
    memcpy(&r, rec.constData(), sizeof r);
    EXPECT_EQ(r.kind, WAP_PUSH_KIND_SI);
    EXPECT_STREQ(r.si.href, href.toUtf8().constData());
    EXPECT_STREQ(r.si.indication, "Pushed");
    browser.Close();
    EXPECT_EQ(stop(), 0);
}

// The browser's profile operations, driven by a Python client over the socket; the stand-in data
// links give the "wap" connection profile a gateway and "nogw" none.
TEST_F(LauncherTest, ProfilesThroughThePythonClient)
{
    const QString links = Plat_fixedPath("/usr/setup/napi_links.ini");
    QDir().mkpath(QFileInfo(links).path());
    QFile ini(links);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[wap]\ngateway=10.1.2.3\nport=9201\n[nogw]\ngateway=0.0.0.0\nport=0\n");
    ini.close();
    start();
    ProgramAnswer client = runProgram("python3",
                                      {PROFILE_CLIENT_PY, Plat_fixedPath("/tmp/.tamsa/brwconfig"),
                                       DmtTreeFactory::storagePath()},
                                      QByteArray());
    EXPECT_TRUE(client.finished);
    EXPECT_EQ(client.status, 0) << client.out.toStdString() << client.err.toStdString()
                                << readFileBytes(log).toStdString();
    EXPECT_TRUE(client.out.contains("all checks passed"));
    EXPECT_TRUE(readFileBytes(log).contains("Default profile renamed"));
    EXPECT_TRUE(readFileBytes(log).contains("Default profile deleted"));
    EXPECT_EQ(stop(), 0);
}

TEST_F(LauncherTest, StackServerDyingTooFastIsRefused)
{
    link("/bin/false", "nerelserver");
    start();
    ProfileClient client;
    ASSERT_TRUE(client.connected);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(client.sendRaw(ProfileClient::frame(i, ProfileClient::request(IPCBP_LAUNCH_NERELSERVER))));
        ASSERT_TRUE(logHas("nerelserver went down", i)) << readFileBytes(log).toStdString();
    }
    ASSERT_TRUE(client.sendRaw(ProfileClient::frame(5, ProfileClient::request(IPCBP_LAUNCH_NERELSERVER))));
    ASSERT_TRUE(logHas("nerelserver respawning too fast. Disabled for 2 minutes")) << readFileBytes(log).toStdString();
    ASSERT_TRUE(client.sendRaw(ProfileClient::frame(6, ProfileClient::request(IPCBP_LAUNCH_NERELSERVER))));
    ASSERT_TRUE(logHas("nerelserver launch temporarily refused"));
    EXPECT_EQ(readFileBytes(log).count("Launch nerelserver as:"), 4);
    EXPECT_EQ(stop(), 0);
}

TEST_F(LauncherTest, BadFramesAreRefusedAndTheLauncherGoesOn)
{
    start();
    struct Case {
        const char *what;
        QByteArray payload;
    } short_cases[] = {
        {"payload of two bytes", QByteArray("\x01\x00", 2)},
        {"empty payload", QByteArray()},
        {"unknown type", ProfileClient::request(50)},
    };
    ProfileClient client;
    ASSERT_TRUE(client.connected);
    uint32_t tag = 40;
    for (const Case &c : short_cases) {
        ASSERT_TRUE(client.sendRaw(ProfileClient::frame(tag, c.payload)));
        uint32_t gotTag = 0;
        QByteArray reply;
        ASSERT_TRUE(client.reply(gotTag, reply)) << c.what;
        EXPECT_EQ(gotTag, tag) << c.what;
        EXPECT_EQ(reply.size(), 4) << c.what;
        EXPECT_EQ(word(reply), uint32_t(IPCBP_RESULT_UNKNOWN)) << c.what;
        ++tag;
    }
    // A request arriving one byte at a time is answered once.
    QByteArray slow = ProfileClient::frame(77, ProfileClient::request(50));
    for (char c : slow)
        ASSERT_TRUE(client.sendRaw(QByteArray(1, c)));
    uint32_t gotTag = 0;
    QByteArray reply;
    ASSERT_TRUE(client.reply(gotTag, reply));
    EXPECT_EQ(gotTag, 77u);

    // Lengths near the 32-bit limit would wrap when the header is added; they end the connection.
    for (uint32_t huge : {0xFFFFFFFFu, 0xFFFFFFF8u, uint32_t(IPC_MAX_PAYLOAD) + 1}) {
        ProfileClient bad;
        uint32_t head[2] = {huge, 1};
        ASSERT_TRUE(bad.sendRaw(QByteArray(reinterpret_cast<const char *>(head), 8) + "abcd"));
        EXPECT_TRUE(bad.closedByPeer()) << huge;
    }
    EXPECT_TRUE(logHas("dropped connection: a request announces 4294967295 bytes"));
    // The first connection still works.
    ASSERT_TRUE(client.sendRaw(ProfileClient::frame(99, ProfileClient::request(50))));
    ASSERT_TRUE(client.reply(gotTag, reply));
    EXPECT_EQ(gotTag, 99u);
    EXPECT_EQ(stop(), 0);
}

TEST_F(LauncherTest, CommandLine)
{
    struct Case {
        QStringList args;
        int status;
        const char *err;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"-x"}, 2, "unknown option -x"},
        {{"stray"}, 2, "unexpected argument stray"},
        {{"-platform", "offscreen", "-q"}, 2, "unknown option -q"},
    };
    for (const Case &c : cases) {
        ProgramAnswer a = runProgram(bin + "/browserlauncher", c.args, QByteArray());
        EXPECT_TRUE(a.finished) << c.args.join(' ').toStdString();
        EXPECT_EQ(a.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(a.err.contains(c.err)) << a.err.toStdString();
        if (c.status != 0) {
            EXPECT_TRUE(a.err.contains("usage: browserlauncher"));
        }
    }
}

// No browser program to start: the launcher says so on standard error and fails, and tells no
// stack server to quit, as it started none. A launcher that started nothing stops nothing either.
TEST_F(LauncherTest, AMissingBrowserFailsTheLaunchAndOnlyWhatWasStartedIsStopped)
{
    QFile::remove(bin + "/tamsa");
    ProgramAnswer a = runProgram(bin + "/browserlauncher", {"-d", "http://example.com/"}, QByteArray());
    EXPECT_TRUE(a.finished);
    EXPECT_EQ(1, a.status) << a.err.toStdString();
    EXPECT_TRUE(a.err.contains("browserlauncher: cannot start the browser")) << a.err.toStdString();
    EXPECT_FALSE((a.out + a.err).contains("Instructing nerelserver to quit")) << a.out.toStdString();

    link(TAMSA_BIN, "tamsa");
    start();
    EXPECT_EQ(0, stop());
    EXPECT_FALSE(readFileBytes(log).contains("Instructing nerelserver to quit")) << readFileBytes(log).toStdString();
    EXPECT_FALSE(readFileBytes(log).contains("Instructing Tamsa to quit"));
}

// The transport alone: a peer of another user is refused before any request is read.
class RecordingServer : public IpcAsyncServer {
public:
    int created = 0;

protected:
    void WatchSocket(int, int) override {}
    IpcAsyncConnection *CreateConnection(int fd) override
    {
        ++created;
        ::close(fd);
        return nullptr;
    }
};

TEST_F(LauncherTest, PeerOfAnotherUserIsRefused)
{
    QByteArray path = QFile::encodeName(sandbox.path("/peer.sock"));
    for (bool sameUser : {true, false}) {
        RecordingServer server;
        ASSERT_EQ(server.Listen(path.constData()), 0);
        struct stat st;
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u);
        if (!sameUser)
            server.SetAllowedUid(::geteuid() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(waitUntil([&] {
            server.HandleAccept(IPC_WATCH_READ);
            return server.created > 0 || !sameUser;
        }));
        if (!sameUser) {
            char c;
            ASSERT_TRUE(waitUntil([&] {
                server.HandleAccept(IPC_WATCH_READ);
                return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
            }));
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(server.created, sameUser ? 1 : 0);
        EXPECT_EQ(err.find("refused connection from uid") != std::string::npos, !sameUser) << err;
        ::close(fd);
    }
}

} // namespace
