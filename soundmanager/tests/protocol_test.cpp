// The command server against a running daemon: several clients at once, each on its own thread
// and connection, the teardowns, bounded client sizes, refused peers and the bounded relay wait.
#include "soundclient.h"

#include "relay.h"
#include "soundmanager.h"
#include "audiomixer.h"
#include "coeffsfile.h"

#include "cipci.h"
#include "pcmmixer.h"
#include "zconfig.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <grp.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>


#include <sys/ipc.h>
#include <sys/msg.h>
#include <algorithm>
#include <thread>
#include <vector>

namespace {
struct Step {
    int command;
    std::string payload;
    int replyType;          // -1: no reply expected
};

// Runs steps on one connection; the first mismatch, or an empty string.
std::string runSteps(SoundClient &c, const std::vector<Step> &steps)
{
    for (const Step &s : steps) {
        c.send(s.command, s.payload);
        if (s.replyType < 0)
            continue;
        Reply r = c.read();
        if (!r.got || r.type != s.replyType)
            return "command " + std::to_string(s.command) + " answered " + (r.got ? std::to_string(r.type) : "nothing")
                   + ", expected " + std::to_string(s.replyType);
    }
    return std::string();
}
} // namespace

class Protocol : public SandboxedTest {
protected:
    void SetUp() override
    {
        // With the coefficient file the stream's effects really load into the mixer.
        const std::vector<uint8_t> coeffs = makeEffectsFile();
        sandbox.writeFile("/kelvolocal/apm_flex.cfg", QByteArray(reinterpret_cast<const char *>(coeffs.data()), int(coeffs.size())));
        ASSERT_TRUE(startDaemon(daemon));
    }
    ServerProcess daemon;
};

TEST_F(Protocol, ClientsOnTheirOwnThreadsRunTheCommandCodesAtOnce)
{
    const std::vector<std::vector<Step>> scripts = {
        // a stream: open, checks, effects, volume, play position, close; of type 0, which plays
        // both outside and inside the call the control channel below enters meanwhile
        {{100, streamRecord(22050, 0, 0), 0}, {158, "", 159}, {155, "", 156}, {227, std::string(1, '\1'), 228},
         {229, "", 230}, {231, words({1}), 232}, {233, "", 234}, {237, words({3, 4}), 238}, {241, "", 242},
         {235, std::string(1, '\1'), 236}, {239, "", 240}, {243, std::string(1, '\0'), 244}, {247, "", 248},
         {245, words({1, 2}), 246}, {249, "", 250}, {251, words({2}), 252}, {253, "", 254},
         {258, words({1024}), 259}, {213, "", 214}, {164, "", 165}, {166, streamRecord(44100, 1, 0), 167},
         {103, "", -1}, {102, "", 151}},
        // a control channel: routes, call mode, in-call volume
        {{104, "", 114}, {116, words({129, 1}), 117}, {116, words({129, 1}), 117}, {116, words({999, 1}), 0},
         {108, "", 0}, {107, "", 110}, {120, words({6}), 121}, {118, words({1}), 119}, {268, words({1}), 269},
         {106, "", 111}, {268, words({1}), 0}, {105, "", 115}},
        // settings
        {{180, "", 181}, {184, words({168, 4}), 185}, {184, words({170, 0}), 185}, {184, words({172, 10}), 0},
         {184, words({176, 1}), 185}, {184, words({178, 0}), 185}, {184, words({999, 0}), 0}, {182, "", 183}},
        // vibrator
        {{205, "", 206}, {209, "", 210}, {211, "", 212}, {217, "", 218}, {209, "", 0}, {219, "", 220},
         {207, "", 208}},
    };
    std::vector<std::string> failures(scripts.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < scripts.size(); ++i) {
        threads.emplace_back([&, i] {
            SoundClient c;
            failures[i] = c.connected() ? runSteps(c, scripts[i]) : "no connection";
        });
    }
    for (auto &t : threads)
        t.join();
    for (size_t i = 0; i < scripts.size(); ++i)
        EXPECT_EQ("", failures[i]) << "client " << i;
    // A call being set up holds every stream back while it lasts (the stream script above would see
    // it at random), so that pair runs once the others are done.
    SoundClient control;
    EXPECT_EQ("", runSteps(control, {{104, "", 114}, {221, "", 222}, {223, "", 224}, {105, "", 115}}));
}

TEST_F(Protocol, RepliesCarryTheirValues)
{
    SoundClient settings;
    ASSERT_EQ(181, settings.ask(180).type);
    Reply r = settings.ask(184, words({172, 12}));
    EXPECT_EQ(0, r.type);
    EXPECT_EQ(words({172, 12}), r.payload);
    ASSERT_EQ(185, settings.ask(184, words({168, 7})).type);
    r = settings.ask(184, words({170, 0}));
    EXPECT_EQ(words({170, 7}), r.payload);

    SoundClient stream;
    r = stream.ask(100, streamRecord(8000, 1, 0));
    ASSERT_EQ(0, r.type);
    ASSERT_EQ(108u, r.payload.size());
    EXPECT_EQ(8192, uint8_t(r.payload[30]) | uint8_t(r.payload[31]) << 8);
    ASSERT_EQ(232, stream.ask(231, words({9})).type);
    r = stream.ask(233);
    EXPECT_EQ(234, r.type);
    EXPECT_EQ(words({9}), r.payload);
}

// A stream of kind 0x21 with both channels: its mixer channel opens with it, its volume goes to
// its pcmChannel (limited to 2048), and the close suspends the device and closes the channel.
TEST_F(Protocol, StreamChannelsOpenAndCloseOnTheMixer)
{
    SoundClient stream;
    std::string record = streamRecord(22050, 0, 0x21);
    SOUNDM_putLe32(&record[100], 4);
    ASSERT_EQ(0, stream.ask(100, record).type);
    ASSERT_EQ(259, stream.ask(258, words({5000})).type);
    ASSERT_EQ(151, stream.ask(102).type);
    QFile mixer(QString::fromStdString(AudioMixer_logPath("/dev/mixerdev0")));
    ASSERT_TRUE(mixer.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = mixer.readAll().split('\n');
    auto at = [&](const QByteArray &line) { return lines.indexOf(line); };
    EXPECT_EQ(0, at("open 64"));
    EXPECT_EQ(1, at("cmd 0 0x00000000")) << "the master channel read first";
    EXPECT_GT(at("cmd 71 0x00040000"), 1);
    EXPECT_GT(at("cmd 1 0x00030800"), at("cmd 71 0x00040000")) << "volume 5000 limited to 2048";
    EXPECT_GT(at("cmd 72 0x00040000"), at("cmd 1 0x00030800"));
    ASSERT_GT(at("cmd 72 0x00040000"), 0);
    EXPECT_EQ("cmd 65 0x00000000", lines[at("cmd 72 0x00040000") - 1]) << "suspended before its channel closes";
    // Each reroute: the master at full level, the device format for the music rate, the live
    // stream's channels released.
    const QByteArray master = "cmd 1 0x000" + QByteArray::number(AUDIO_MIXER_MASTER) + "0800";
    EXPECT_GT(at(master), 1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QByteArray &l) { return l.startsWith("cmd 3 0x0001"); }));
    EXPECT_GT(at("cmd 58 0x00030000"), 1);
    EXPECT_GT(at("cmd 58 0x00040000"), 1);
}

namespace {
QList<QByteArray> mixerLog()
{
    return readFileBytes(QString::fromStdString(AudioMixer_logPath("/dev/mixerdev0"))).split('\n');
}
} // namespace

// An alert (type 250) in a call plays ducked: both its channels are read, saved and halved; a new
// volume meanwhile is kept and halved; after the call both saved volumes come back. A connection
// that then ends without its close restores the channels its open named (73), and its close
// relayed for it releases them (53).
TEST_F(Protocol, StreamsDuckInACallAndGetTheirVolumesBack)
{
    SoundClient control;
    ASSERT_EQ(114, control.ask(104).type);
    ASSERT_EQ(110, control.ask(107).type);
    SoundClient alert;
    std::string record = streamRecord(22050, 250, 0x21, 1, 1);
    SOUNDM_putLe32(&record[100], 4);
    ASSERT_EQ(0, alert.ask(100, record).type);
    QList<QByteArray> lines = mixerLog();
    auto at = [&](const QByteArray &line) { return lines.indexOf(line); };
    ASSERT_GT(at("cmd 2 0x00040000"), 0) << "the mixer channel's volume read";
    EXPECT_GT(at("cmd 2 0x00030000"), at("cmd 2 0x00040000")) << "then the pcm channel's";
    EXPECT_GT(at("cmd 1 0x00040400"), at("cmd 2 0x00040000")) << "full volume 2048 halved";
    EXPECT_GT(at("cmd 1 0x00030400"), at("cmd 2 0x00030000"));

    ASSERT_EQ(259, alert.ask(258, words({1000})).type);
    lines = mixerLog();
    EXPECT_GT(at("cmd 1 0x000301f4"), 0) << "1000 plays at 500 while ducked";
    EXPECT_EQ(-1, at("cmd 1 0x000303e8"));

    ASSERT_EQ(111, control.ask(106).type);
    lines = mixerLog();
    EXPECT_GT(at("cmd 1 0x00040800"), at("cmd 1 0x000301f4")) << "the saved 2048 back after the call";
    EXPECT_GT(at("cmd 1 0x000303e8"), at("cmd 1 0x000301f4")) << "the volume set while ducked back";
    EXPECT_EQ(1, int(std::count(lines.begin(), lines.end(), QByteArray("cmd 2 0x00040000")))) << "read once";
    EXPECT_EQ(-1, at("cmd 73 0x00040000"));

    alert.drop();
    ASSERT_TRUE(waitUntil([&] { lines = mixerLog(); return at("cmd 53 0x00030000") > 0; }));
    EXPECT_GT(at("cmd 73 0x00040000"), 0);
    EXPECT_GT(at("cmd 73 0x00030000"), at("cmd 73 0x00040000"));
    EXPECT_GT(at("cmd 72 0x00040000"), at("cmd 73 0x00030000")) << "restored before the relayed close";
    EXPECT_GT(at("cmd 53 0x00040000"), at("cmd 72 0x00040000"));
    EXPECT_GT(at("cmd 53 0x00030000"), at("cmd 53 0x00040000"));
}

// A stream whose open names no channels to restore: its close and its end send neither 53 nor 73.
TEST_F(Protocol, StreamsWithoutRestoreWordsLeaveTheirChannels)
{
    SoundClient stream;
    std::string record = streamRecord(22050, 0, 0x21);
    SOUNDM_putLe32(&record[100], 4);
    ASSERT_EQ(0, stream.ask(100, record).type);
    stream.drop();
    QList<QByteArray> lines;
    ASSERT_TRUE(waitUntil([&] { lines = mixerLog(); return lines.contains("cmd 72 0x00040000"); }));
    for (const QByteArray &l : lines)
        EXPECT_FALSE(l.startsWith("cmd 73 ") || l.startsWith("cmd 53 ")) << l.constData();
}

TEST_F(Protocol, ConnectionsEndAsTheirCommandsSay)
{
    struct Case { const char *what; std::vector<Step> steps; } cases[] = {
        {"needs an open connection", {{106, "", -1}}},
        {"104 twice", {{104, "", 114}, {104, "", -1}}},
        {"a stream record one byte short", {{100, std::string(107, '\0'), -1}}},
        {"a second 180", {{180, "", 181}, {180, "", 0}}},
        {"207 ends the vibrator channel", {{207, "", 0}}},
        {"162 is one request", {{162, std::string(40, '\0'), 163}}},
    };
    for (const Case &c : cases) {
        SoundClient client;
        ASSERT_TRUE(client.connected());
        EXPECT_EQ("", runSteps(client, c.steps)) << c.what;
        EXPECT_TRUE(client.closedByDaemon()) << c.what;
    }
}

TEST_F(Protocol, ClientChosenSizesAreBounded)
{
    SoundClient c;
    ASSERT_EQ(114, c.ask(104).type);
    struct Case { int command; std::string payload; int replyType; int32_t result; } cases[] = {
        {262, words({0x7ffffffb}), 263, -1},
        {262, words({-5}), 263, -1},
        {260, words({0x7fffffff}) + "ab", 261, -1},
        {264, words({100000}), 265, -1},
        {264, words({-1}), 265, -1},
        {262, words({16}), 263, -1},     // in range, but no FM radio stream is playing
    };
    for (const Case &k : cases) {
        Reply r = c.ask(k.command, k.payload);
        ASSERT_TRUE(r.got) << k.command;
        EXPECT_EQ(k.replyType, r.type) << k.command;
        ASSERT_EQ(4u, r.payload.size()) << k.command;
        EXPECT_EQ(k.result, wordAt(r.payload, 0)) << k.command;
    }
    // The connection still serves after them.
    EXPECT_EQ(117, c.ask(116, words({128, 1})).type);
}

TEST_F(Protocol, ClientLeavingMidStreamEndsOnlyItsOwnThread)
{
    SoundClient stay;
    ASSERT_EQ(0, stay.ask(100, streamRecord(44100, 1, 0)).type);
    {
        SoundClient leave;
        ASSERT_EQ(0, leave.ask(100, streamRecord(44100, 1, 0)).type);
        ASSERT_EQ(159, leave.ask(158).type);
        leave.send(227, std::string(1, '\1'));   // gone before its reply
        leave.drop();
    }
    // The stream slot of the client that left is free again: four more streams fit beside "stay".
    // They are of a type that arbitration suspends beside "stay", so "stay" keeps playing.
    std::vector<std::unique_ptr<SoundClient>> more;
    for (int i = 0; i < 3; ++i) {
        more.emplace_back(new SoundClient);
        EXPECT_TRUE(waitUntil([&] {
            Reply r = more.back()->ask(100, streamRecord(8000, 5, 0));
            if (r.got)
                return true;
            more.back().reset(new SoundClient);
            return false;
        })) << i;
    }
    SoundClient full;
    full.send(100, streamRecord(8000, 5, 0));
    EXPECT_TRUE(full.closedByDaemon()) << "a fifth stream of an even kind has no slot";
    EXPECT_EQ(159, stay.ask(158).type);
}

TEST_F(Protocol, ClientOfAnotherUserIsRefused)
{
    ServerProcess other;
    daemon.stop();
    // The daemon serves one user: here it is told to serve a user the test is not.
    ASSERT_TRUE(other.start("/usr/bin/env", {"SOUNDMANAGER_TEST_ALLOWED_UID=" + std::to_string(geteuid() + 1), SOUNDMANAGER_BIN}));
    ASSERT_TRUE(waitUntil([] { SoundClient c; return c.connected(); }));
    SoundClient c;
    c.send(180);
    EXPECT_TRUE(c.closedByDaemon());
}

// The peer check over a real connection: the allowed user, or a member of the client group by
// the peer's primary or supplementary groups.
TEST(PeerCheck, AcceptsTheUserAndTheGroupsMembers)
{
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    const long me = long(geteuid()), other = me + 1, primary = long(getegid());
    std::vector<gid_t> groups(size_t(std::max(getgroups(0, nullptr), 0)));
    groups.resize(size_t(std::max(getgroups(int(groups.size()), groups.data()), 0)));
    long foreign = primary + 4242;   // a group this process is not in
    while (std::find(groups.begin(), groups.end(), gid_t(foreign)) != groups.end())
        ++foreign;
    struct Case { long uid, group; bool allowed; const char *what; };
    std::vector<Case> cases = {
        {-1, SOUNDM_NO_GROUP, true, "the daemon's own user"},
        {me, foreign, true, "the allowed user, whatever the group"},
        {other, SOUNDM_NO_GROUP, false, "another user without a group"},
        {other, primary, true, "another user, the peer's primary group"},
        {other, foreign, false, "another user, a group the peer is not in"},
    };
    for (gid_t g : groups)
        if (long(g) != primary)
            cases.push_back({other, long(g), true, "another user, a supplementary group of the peer"});
    for (const Case &c : cases)
        EXPECT_EQ(c.allowed, SOUNDM_peerAllowed(pair[0], c.uid, c.group)) << c.what;
    close(pair[0]);
    close(pair[1]);
}

class ClientGroup : public SandboxedTest {
protected:
    void setGroup(const QString &value)
    {
        ASSERT_TRUE(QDir().mkpath(ZConfig::getSettingDirectory()));
        ZConfig config(ZConfig::getSettingDirectory() + "soundmanager.cfg", true);
        config.writeEntry("Clients", "Group", value);
        ASSERT_TRUE(config.flush());
    }
    // Mode bits and group of a file under the phone root (or a real path), or -1, -1.
    std::pair<int, long> fileAccess(const std::string &real)
    {
        struct stat st;
        if (lstat(real.c_str(), &st) != 0)
            return {-1, -1};
        return {int(st.st_mode & 07777), long(st.st_gid)};
    }
    std::pair<int, long> phoneFile(const char *phonePath)
    {
        return fileAccess(sandbox.path(phonePath).toStdString());
    }
    std::pair<int, long> queue(key_t key)
    {
        msqid_ds ds;
        int q = msgget(key, 0);
        if (q < 0 || msgctl(q, IPC_STAT, &ds) != 0)
            return {-1, -1};
        return {int(ds.msg_perm.mode & 0777), long(ds.msg_perm.gid)};
    }
};

// With a client group the daemon serves its members beside its own user (here it is told to serve
// another user, so only the group lets the test in), and every socket, key file and IPC object a
// client reaches is the group's and 0660; the socket's folder lets the group pass, nothing more.
TEST_F(ClientGroup, MembersAreServedAndShareTheDaemonsObjects)
{
    const long gid = long(getegid());
    const group *g = getgrgid(gid_t(gid));
    setGroup(g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid));
    ASSERT_EQ(gid, SOUNDM_configuredClientGroup());
    ServerProcess daemon;
    ASSERT_TRUE(daemon.start("/usr/bin/env", {"SOUNDMANAGER_TEST_ALLOWED_UID=" + std::to_string(geteuid() + 1), SOUNDMANAGER_BIN}));
    ASSERT_TRUE(waitUntil([] { SoundClient c; return c.connected(); }));
    SoundClient member;
    EXPECT_EQ(181, member.ask(180).type) << "a member of the group is served";
    EXPECT_EQ(114, member.ask(104).type) << "and gets its control queue";

    const std::string socket = SOUNDM_socketPath();
    EXPECT_NE(std::string::npos, socket.find("/soundm-g" + std::to_string(gid) + "/")) << socket;
    const std::pair<int, long> shared{0660, gid};
    EXPECT_EQ(std::make_pair(0710, gid), fileAccess(socket.substr(0, socket.rfind('/'))));
    EXPECT_EQ(shared, fileAccess(socket));
    EXPECT_EQ(shared, phoneFile("/tmp/msg_temp_sm"));
    EXPECT_EQ(shared, queue(ftok(sandbox.path("/tmp/msg_temp_sm").toLocal8Bit().constData(), 1))) << "the manager's queue";
    EXPECT_TRUE(waitUntil([&] { return phoneFile("/tmp/touch_sound_msg") == shared; }));
    EXPECT_TRUE(waitUntil([&] { return queue(CIPCI_get_ipckey("/tmp/touch_sound_msg", 123)) == shared; }))
        << "the click queue other processes send to";
    EXPECT_EQ(shared, phoneFile(SOUNDM_PCMMIXER_KEYFILE));
    EXPECT_EQ(shared, queue(CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, SOUNDM_PCMMIXER_REQUEST_ID)));
    EXPECT_EQ(shared, queue(CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, SOUNDM_PCMMIXER_REPLY_ID)));
    semid_ds sd;
    const int sem = semget(CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, SOUNDM_PCMMIXER_REPLY_ID), 1, 0);
    ASSERT_EQ(0, semctl(sem, 0, IPC_STAT, &sd));
    EXPECT_EQ(shared, std::make_pair(int(sd.sem_perm.mode & 0777), long(sd.sem_perm.gid)));
}

namespace {
// In a child that becomes user nobody with the given groups: connects to the socket by its name in
// the current folder and asks command 180. 0 when answered 181, 2 when the connect was refused,
// 3 when the daemon closed the connection unanswered, 1 for anything else.
int askAsOtherUser(gid_t gid, const std::vector<gid_t> &extra)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(extra.size(), extra.data()) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(1);
        sockaddr_un sa;
        memset(&sa, 0, sizeof sa);
        sa.sun_family = AF_UNIX;
        strcpy(sa.sun_path, "SOUNDM_SoundManager");
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            _exit(2);
        unsigned char ask[8] = {180, 0, 0, 0, 0, 0, 0, 0}, reply[8];
        if (send(fd, ask, 8, MSG_NOSIGNAL) != 8)
            _exit(3);
        ssize_t n = recv(fd, reply, 8, MSG_WAITALL);
        _exit(n <= 0 ? 3 : n == 8 && reply[0] == 181 ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// Real users of another uid (needs root to make them): a member by its primary or a supplementary
// group is served; a user outside the group cannot even open the socket.
TEST_F(ClientGroup, OtherUsersAreServedOnlyAsMembers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making processes of other users needs root";
    const gid_t members = 4242, outsiders = 65534;
    setGroup(QString::number(members));
    ServerProcess daemon;
    ASSERT_TRUE(startDaemon(daemon));
    const std::string socket = SOUNDM_socketPath();
    const std::string here = QDir::currentPath().toStdString();
    ASSERT_EQ(0, chdir(socket.substr(0, socket.rfind('/')).c_str()));
    EXPECT_EQ(0, askAsOtherUser(members, {})) << "primary group";
    EXPECT_EQ(0, askAsOtherUser(outsiders, {members})) << "supplementary group";
    EXPECT_EQ(2, askAsOtherUser(outsiders, {})) << "outside the group";
    // Each barrier holds on its own: the socket's mode with the folder open to everyone, then the
    // peer check with the socket open too (the outsider is closed on unanswered).
    ASSERT_EQ(0, chmod(socket.substr(0, socket.rfind('/')).c_str(), 0711));
    EXPECT_EQ(2, askAsOtherUser(outsiders, {}));
    ASSERT_EQ(0, chmod(socket.c_str(), 0666));
    EXPECT_EQ(3, askAsOtherUser(outsiders, {}));
    ASSERT_EQ(0, chdir(here.c_str()));
}

// Key files a member of the client group left before the daemon made them are not the daemon's:
// it neither shares nor uses them, and says so. The manager's own key file stops the start; the
// mixer's and the click player's keep those services from starting. Needs root for the other user.
TEST_F(ClientGroup, KeyFilesLeftByAMemberAreNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making files of other users needs root";
    const gid_t members = 4242;
    setGroup(QString::number(members));
    auto plant = [&](const char *phonePath) {
        const std::string real = sandbox.writeFile(phonePath, QByteArray()).toStdString();
        return chown(real.c_str(), 65534, members) == 0 && chmod(real.c_str(), 0660) == 0;
    };
    ASSERT_TRUE(plant(SOUNDM_PCMMIXER_KEYFILE));
    ASSERT_TRUE(plant("/tmp/touch_sound_msg"));
    const std::string log = sandbox.path("/daemon.log").toStdString();
    {
        ServerProcess daemon;
        ASSERT_TRUE(daemon.start(SOUNDMANAGER_BIN, {}, 0, 30000, log));
        ASSERT_TRUE(waitUntil([] { SoundClient c; return c.connected(); }));
        auto said = [&](const char *file) {
            return readFileBytes(QString::fromStdString(log))
                .contains(QByteArray("the key file ") + file + " is not this user's own");
        };
        EXPECT_TRUE(waitUntil([&] { return said(SOUNDM_PCMMIXER_KEYFILE); }));
        EXPECT_TRUE(waitUntil([&] { return said("/tmp/touch_sound_msg"); }));
    }
    const std::pair<int, long> planted{0660, long(members)};
    EXPECT_EQ(planted, phoneFile(SOUNDM_PCMMIXER_KEYFILE));
    EXPECT_EQ(planted, phoneFile("/tmp/touch_sound_msg"));
    struct stat st;
    ASSERT_EQ(0, stat(sandbox.path(SOUNDM_PCMMIXER_KEYFILE).toLocal8Bit().constData(), &st));
    EXPECT_EQ(65534u, st.st_uid);

    ASSERT_TRUE(plant("/tmp/msg_temp_sm"));
    ProgramAnswer a = runProgram(SOUNDMANAGER_BIN, {}, QByteArray());
    ASSERT_TRUE(a.finished);
    EXPECT_EQ(252, a.status) << "the manager's queue cannot be had";
    EXPECT_TRUE(a.err.contains("the key file /tmp/msg_temp_sm is not this user's own")) << a.err.constData();
}

// A client group the system does not know stops the start with a message; a number is taken as it is.
TEST_F(ClientGroup, UnknownGroupStopsTheStart)
{
    setGroup("no-such-group-of-this-system");
    EXPECT_EQ(long(SOUNDM_BAD_GROUP), SOUNDM_configuredClientGroup());
    ProgramAnswer a = runProgram(SOUNDMANAGER_BIN, {}, QByteArray());
    ASSERT_TRUE(a.finished);
    EXPECT_EQ(254, a.status);
    EXPECT_TRUE(a.err.contains("client group")) << a.err.constData();
    EXPECT_FALSE(QFile::exists(sandbox.path("/tmp/msg_temp_sm"))) << "nothing was made";
    setGroup("-3");
    EXPECT_EQ(long(SOUNDM_BAD_GROUP), SOUNDM_configuredClientGroup());
    setGroup(QString::number(getegid()));
    EXPECT_EQ(long(getegid()), SOUNDM_configuredClientGroup());
}

class Relay : public SandboxedTest {};

TEST_F(Relay, WaitForASilentManagerIsBounded)
{
    sandbox.writeFile("/tmp/msg_temp_sm", QByteArray());
    key_t k1, k2;
    ASSERT_EQ(0, SOUNDM_SM_GetAudioManageIPCKey(&k1));
    ASSERT_EQ(0, SOUNDM_SM_GetAudioManageIPCKey(&k2));
    int silentManager = SOUNDM_MSGget(k1, IPC_CREAT | 0600);
    int replies = SOUNDM_MSGget(k2, IPC_CREAT | 0600);
    ASSERT_GE(silentManager, 0);
    ASSERT_GE(replies, 0);
    const int savedQueue = managerQueueId, savedWait = SoundManager_relayWaitMs;
    managerQueueId = silentManager;
    SoundManager_relayWaitMs = 100;
    ManagerMessage m;
    m.code = 116;
    m.replyQueue = replies;
    ManagerReply r;
    EXPECT_FALSE(relayShort(m, 117, r));
    EXPECT_EQ(SM_RELAY_FAILED, relayResult(r));

    // A removed manager queue fails at once.
    SOUNDM_MSGdelete(silentManager, 0, nullptr);
    EXPECT_FALSE(relayShort(m, 117, r));
    EXPECT_EQ(SM_RELAY_FAILED, relayResult(r));
    char out[8];
    EXPECT_EQ(SM_RELAY_FAILED, dataRelay(262, replies, 3, nullptr, 0, 4, out, 8));

    managerQueueId = savedQueue;
    SoundManager_relayWaitMs = savedWait;
    SOUNDM_MSGdelete(replies, 0, nullptr);
    SOUNDM_SM_ReleaseAudioManagerIPCKey(k1);
    SOUNDM_SM_ReleaseAudioManagerIPCKey(k2);
}

// Two clients' streams meet in the arbitration: a type-1 stream plays over a type-5 one, which
// waits suspended until the first one closes and then plays again.
TEST_F(Protocol, ArbitrationSuspendsAndResumesAClientsStream)
{
    SoundClient waiting, playing;
    ASSERT_EQ(0, waiting.ask(100, streamRecord(22050, 5, 0)).type);
    ASSERT_EQ(159, waiting.ask(158).type);
    ASSERT_EQ(0, playing.ask(100, streamRecord(44100, 1, 0)).type);
    EXPECT_EQ(159, playing.ask(158).type);
    EXPECT_EQ(0, waiting.ask(158).type) << "suspended beside the type-1 stream";
    ASSERT_EQ(151, playing.ask(102).type);
    EXPECT_EQ(159, waiting.ask(158).type) << "plays again once alone";
}

// A close reroutes only when it changes what decides the paths; each reroute sets the master
// (mixer 1 on channel 1), so the master's lines count the reroutes. Closing a suspended stream
// under a playing one does not; closing the top stream, giving back the single kind 17, or
// closing beside a ducked top stream (an alert in a call) does.
TEST_F(Protocol, StreamClosesRerouteOnlyWhenTheTopMayChange)
{
    auto reroutes = [] {
        const QList<QByteArray> lines = mixerLog();
        return int(std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) {
            return l.startsWith("cmd 1 0x" + QByteArray::number(AUDIO_MIXER_MASTER, 16).rightJustified(4, '0'));
        }));
    };
    {
        SoundClient first, second;
        ASSERT_EQ(0, first.ask(100, streamRecord(22050, 1, 0)).type);
        ASSERT_EQ(0, second.ask(100, streamRecord(22050, 1, 0)).type);
        ASSERT_EQ(0, first.ask(158).type) << "suspended under the later stream";
        int before = reroutes();
        ASSERT_GT(before, 0);
        ASSERT_EQ(151, first.ask(102).type);
        EXPECT_EQ(before, reroutes()) << "the top stream plays on";
        ASSERT_EQ(151, second.ask(102).type);
        EXPECT_EQ(before + 1, reroutes()) << "the top stream closed";
    }
    {
        SoundClient single, top;
        ASSERT_EQ(0, single.ask(100, streamRecord(8000, 1, 17)).type);
        ASSERT_EQ(0, top.ask(100, streamRecord(8000, 1, 0x12)).type);
        ASSERT_EQ(0, single.ask(158).type) << "suspended under the higher kind";
        const int before = reroutes();
        ASSERT_EQ(151, single.ask(102).type);
        EXPECT_EQ(before + 1, reroutes()) << "kind 17 given back";
        SoundClient again;
        EXPECT_EQ(0, again.ask(100, streamRecord(8000, 1, 17)).type) << "kind 17 may open again";
        ASSERT_EQ(151, again.ask(102).type);
        ASSERT_EQ(151, top.ask(102).type);
    }
    {
        SoundClient control, beside, alert;
        ASSERT_EQ(114, control.ask(104).type);
        ASSERT_EQ(110, control.ask(107).type);
        ASSERT_EQ(0, beside.ask(100, streamRecord(22050, 0, 0)).type);
        ASSERT_EQ(0, alert.ask(100, streamRecord(22050, 250, 0)).type);
        const int before = reroutes();
        ASSERT_EQ(151, beside.ask(102).type);
        EXPECT_EQ(before + 1, reroutes()) << "the ducked alert on top";
        ASSERT_EQ(151, alert.ask(102).type);
        ASSERT_EQ(111, control.ask(106).type);
    }
}

// Two streams of type 19 play side by side; when the earlier one, not on top, closes, the device
// rate follows the one left playing (mixer 3 on the master carries the rate).
TEST_F(Protocol, ClosingAStreamPlayingBesideTheTopLeavesTheMixToTheRest)
{
    auto lastRate = [] {
        const QByteArray prefix = "cmd 3 0x" + QByteArray::number(AUDIO_MIXER_MASTER, 16).rightJustified(4, '0');
        QByteArray last;
        for (const QByteArray &l : mixerLog())
            if (l.startsWith(prefix))
                last = l.mid(prefix.size());
        return last.toInt(nullptr, 16);
    };
    SoundClient earlier, later;
    ASSERT_EQ(0, earlier.ask(100, streamRecord(44100, 19, 0)).type);
    ASSERT_EQ(0, later.ask(100, streamRecord(8000, 19, 0)).type);
    ASSERT_EQ(159, earlier.ask(158).type) << "plays beside the later stream";
    ASSERT_EQ(159, later.ask(158).type);
    EXPECT_EQ(44100, lastRate());
    ASSERT_EQ(151, earlier.ask(102).type);
    EXPECT_EQ(8000, lastRate()) << "the rate of the stream left playing";
    ASSERT_EQ(151, later.ask(102).type);
}

// Hostile clients: streams at rates no device plays, a frame cut short, a frame announcing a huge
// payload, a header of three bytes. Each ends in a refusal or a closed connection; the daemon goes
// on serving a well-behaved client, whose stream plays.
TEST_F(Protocol, HostileRequestsEndInAnErrorNeverACrash)
{
    const int rates[] = {-1, 0, 7, 48001, 0x7fffffff, int(0x80000000u)};
    for (int rate : rates) {
        SoundClient c;
        Reply r = c.ask(100, streamRecord(rate, 1, 0));
        ASSERT_TRUE(r.got || c.closedByDaemon()) << rate;
        c.send(102);
    }
    auto raw = [](const std::string &bytes, bool closeAfter) {
        SoundClient c;
        EXPECT_EQ(ssize_t(bytes.size()), ::write(c.fd(), bytes.data(), bytes.size()));
        if (closeAfter)
            ::shutdown(c.fd(), SHUT_WR);
        return c.closedByDaemon();
    };
    std::string header(8, '\0');
    SOUNDM_putLe32(&header[0], 100);
    SOUNDM_putLe32(&header[4], 108);
    EXPECT_TRUE(raw(header + std::string(10, 'x'), true)) << "truncated frame";
    SOUNDM_putLe32(&header[4], 0x7fffffff);
    EXPECT_TRUE(raw(header, false)) << "a huge payload is refused before it is read";
    SOUNDM_putLe32(&header[4], -8);
    EXPECT_TRUE(raw(header, false)) << "a negative length";
    EXPECT_TRUE(raw(std::string(3, '\x01'), true)) << "half a header";

    SoundClient good;
    ASSERT_EQ(0, good.ask(100, streamRecord(44100, 1, 0)).type);
    EXPECT_EQ(159, good.ask(158).type);
    EXPECT_EQ(151, good.ask(102).type);
}
