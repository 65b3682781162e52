// The sound library's framing over a real socket pair and its queues' modes.
#include "cipci.h"
#include "kelvosound.h"
#include "pcmmixer.h"
#include "sandbox.h"
#include "zconfig.h"

#include <QDir>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct Pair {
    int fd[2] = {-1, -1};
    Pair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd)); }
    ~Pair() { close(fd[0]); if (fd[1] >= 0) close(fd[1]); }
};
} // namespace

TEST(KelvoSound, CommandsCrossTheSocketWhole)
{
    Pair p;
    char data[5] = {'h', 'e', 'l', 'l', 'o'};
    SOUNDM_AUDIO_SOUND_COMMAND out;
    out.type = 184;
    out.length = 5;
    out.payload = data;
    ASSERT_EQ(0, SOUNDM_Audio_WriteCommand(p.fd[0], &out));
    out.length = 0;
    out.type = 104;
    ASSERT_EQ(0, SOUNDM_Audio_WriteCommand(p.fd[0], &out));
    ASSERT_EQ(1, SOUNDM_Audio_WaitDataComing(p.fd[1], 5000));
    SOUNDM_AUDIO_SOUND_COMMAND *in = SOUNDM_Audio_ReadCommand(p.fd[1]);
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(184, in->type);
    EXPECT_EQ(std::string("hello"), std::string(in->payload, size_t(in->length)));
    SOUNDM_Audio_FreeCommand(in);
    in = SOUNDM_Audio_ReadCommand(p.fd[1]);
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(104, in->type);
    EXPECT_EQ(nullptr, in->payload);
    SOUNDM_Audio_FreeCommand(in);
}

TEST(KelvoSound, BrokenOrHugeFramesEndTheConnection)
{
    struct Case { const char *what; std::string bytes; } cases[] = {
        {"negative length", std::string("\x64\0\0\0\xff\xff\xff\xff", 8)},
        {"length past the limit", std::string("\x64\0\0\0\0\0\0\x7f", 8)},
        {"payload cut short", std::string("\x64\0\0\0\x10\0\0\0abc", 11)},
        {"header cut short", std::string("\x64\0\0", 3)},
    };
    for (const Case &c : cases) {
        Pair p;
        ASSERT_EQ(ssize_t(c.bytes.size()), write(p.fd[0], c.bytes.data(), c.bytes.size()));
        close(p.fd[0]);
        p.fd[0] = dup(p.fd[1]);   // keeps the destructor simple
        shutdown(p.fd[1], SHUT_WR);
        EXPECT_EQ(nullptr, SOUNDM_Audio_ReadCommand(p.fd[1])) << c.what;
    }
}

TEST(KelvoSound, PeerOfAnotherUserIsNotAllowed)
{
    Pair p;
    EXPECT_TRUE(SOUNDM_peerAllowed(p.fd[1]));
    EXPECT_FALSE(SOUNDM_peerAllowed(p.fd[1], long(geteuid()) + 1));
}

// A queue under key made by another user, as that user's process would make it (root only).
int queueMadeBy(uid_t uid, key_t key)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(setuid(uid) == 0 && msgget(key, IPC_CREAT | 0666) >= 0 ? 0 : 1);
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return msgget(key, 0);
}

class KelvoQueues : public SandboxedTest {};

TEST_F(KelvoQueues, QueuesAreTheOwnersOnlyAndShortMessagesRoundTrip)
{
    sandbox.writeFile("/tmp/msg_temp_sm", QByteArray());
    key_t key;
    ASSERT_EQ(0, SOUNDM_SM_GetAudioManageIPCKey(&key));
    key_t other;
    ASSERT_EQ(0, SOUNDM_SM_GetAudioManageIPCKey(&other));
    EXPECT_NE(key, other);
    int q = SOUNDM_MSGget(key, IPC_CREAT | 0666);
    ASSERT_GE(q, 0);
    msqid_ds ds;
    ASSERT_EQ(0, msgctl(q, IPC_STAT, &ds));
    EXPECT_EQ(0600u, ds.msg_perm.mode & 0777u);

    ManagerMessage m;
    m.code = 116;
    m.param1 = 128;
    m.param3 = 1;
    m.socket = 7;
    ASSERT_EQ(0, SOUNDM_SM_SendMessage(q, &m));
    ManagerMessage got;
    EXPECT_EQ(-1, SOUNDM_SM_ReceiveMessage(q, 117, &got, 20)) << "another type stays on the queue";
    ASSERT_EQ(0, SOUNDM_SM_ReceiveMessage(q, 116, &got, 5000));
    EXPECT_EQ(128, got.param1);
    EXPECT_EQ(1, got.param3);
    EXPECT_EQ(7, got.socket);
    EXPECT_EQ(0, SOUNDM_MSGdelete(q, 0, nullptr));
    SOUNDM_SM_ReleaseAudioManagerIPCKey(key);
    SOUNDM_SM_ReleaseAudioManagerIPCKey(other);
}

// A mixer client takes its keys from the daemon's key file when the daemon's user shares it with
// the configured client group, never when it is shared with another group of the client's (whoever
// shares that group could have left it to pose as the mixer). And the daemon shares only a key
// file of its own. Files of another user need root.
TEST_F(KelvoQueues, MixerKeysComeOnlyFromAFileSharedWithTheClientGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const gid_t clients = 4242, otherOfOurs = 4243;
    std::vector<gid_t> saved(size_t(getgroups(0, nullptr)));
    ASSERT_EQ(int(saved.size()), getgroups(int(saved.size()), saved.data()));
    int queues[2] = {-1, -1};
    struct Restore {
        std::vector<gid_t> &groups;
        int *queues;
        ~Restore()
        {
            for (int i = 0; i < 2; ++i)
                if (queues[i] >= 0)
                    msgctl(queues[i], IPC_RMID, nullptr);
            CIPCI_setKeyGroup(-1);
            SOUNDM_setClientGroup(SOUNDM_NO_GROUP);
            setgroups(groups.size(), groups.data());
        }
    } restore{saved, queues};
    const gid_t ours[] = {clients, otherOfOurs};
    ASSERT_EQ(0, setgroups(2, ours));
    auto configure = [](const QString &group) {
        QDir().mkpath(ZConfig::getSettingDirectory());
        ZConfig config(ZConfig::getSettingDirectory() + "soundmanager.cfg", true);
        config.writeEntry("Clients", "Group", group);
        return config.flush();
    };
    const std::string file = sandbox.writeFile(SOUNDM_PCMMIXER_KEYFILE, QByteArray()).toStdString();
    ASSERT_EQ(0, chown(file.c_str(), 65534, clients));
    ASSERT_EQ(0, chmod(file.c_str(), 0660));
    // The mixer's queues, as its service would have made them.
    CIPCI_setKeyGroup(clients);
    const int ids[2] = {SOUNDM_PCMMIXER_REQUEST_ID, SOUNDM_PCMMIXER_REPLY_ID};
    for (int i = 0; i < 2; ++i) {
        const key_t key = CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, ids[i]);
        ASSERT_NE(-1, key);
        queues[i] = queueMadeBy(65534, key);
        ASSERT_GE(queues[i], 0);
    }
    CIPCI_setKeyGroup(-1);

    struct Case { const char *configured; gid_t group; bool connects; const char *what; };
    const Case cases[] = {
        {"4242", clients, true, "shared with the client group"},
        {"4242", otherOfOurs, false, "shared with another group of ours"},
        {"", clients, false, "no client group configured"},
        {"4243", clients, false, "the configured group is another one"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(configure(QString::fromLatin1(c.configured)));
        ASSERT_EQ(0, chown(file.c_str(), 65534, c.group));
        SOUNDM_PcmMixerClient client;
        EXPECT_EQ(c.connects ? 0 : -1, SOUNDM_PcmMixer_connect(&client, 1)) << c.what;
    }

    // The daemon's side: a key file left by another user is never shared, its own is.
    SOUNDM_setClientGroup(clients);
    ASSERT_EQ(0, chown(file.c_str(), 65534, otherOfOurs));
    EXPECT_FALSE(SOUNDM_sharePhoneFile(SOUNDM_PCMMIXER_KEYFILE));
    struct stat st;
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(otherOfOurs, st.st_gid) << "left as it was";
    ASSERT_EQ(0, chown(file.c_str(), geteuid(), getegid()));
    EXPECT_TRUE(SOUNDM_sharePhoneFile(SOUNDM_PCMMIXER_KEYFILE));
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(clients, st.st_gid);
    EXPECT_EQ(0660u, st.st_mode & 0777u);
}

// The mixer's queues must be made and owned by the user who owns the key file: a queue under the
// key that anyone else made or owns is a local process posing as the service, and a client
// refuses it rather than send it its requests.
TEST_F(KelvoQueues, MixerQueuesAreTakenOnlyFromTheKeyFilesOwner)
{
    sandbox.writeFile(SOUNDM_PCMMIXER_KEYFILE, QByteArray());
    key_t keys[2];
    int queues[2] = {-1, -1};
    struct Remove {
        int *queues;
        ~Remove()
        {
            for (int i = 0; i < 2; ++i)
                if (queues[i] >= 0)
                    msgctl(queues[i], IPC_RMID, nullptr);
        }
    } remove{queues};
    const int ids[2] = {SOUNDM_PCMMIXER_REQUEST_ID, SOUNDM_PCMMIXER_REPLY_ID};
    for (int i = 0; i < 2; ++i) {
        keys[i] = CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, ids[i]);
        ASSERT_NE(-1, keys[i]);
        queues[i] = msgget(keys[i], IPC_CREAT | 0600);
        ASSERT_GE(queues[i], 0);
    }
    SOUNDM_PcmMixerClient client;
    EXPECT_EQ(0, SOUNDM_PcmMixer_connect(&client, 1)) << "queues the key file's owner made";

    // The reply queue handed to another owner (its creator may do that): refused.
    msqid_ds ds;
    ASSERT_EQ(0, msgctl(queues[1], IPC_STAT, &ds));
    ds.msg_perm.uid = geteuid() == 65534 ? 65533 : 65534;
    ASSERT_EQ(0, msgctl(queues[1], IPC_SET, &ds));
    SOUNDM_PcmMixerClient posed;
    EXPECT_EQ(-1, SOUNDM_PcmMixer_connect(&posed, 1)) << "a reply queue of another owner";
    EXPECT_EQ(-1, posed.requestQueue);

    // A request queue another user made, even one that then gave it to the key file's owner.
    if (geteuid() == 0) {
        for (int i = 0; i < 2; ++i) {
            msgctl(queues[i], IPC_RMID, nullptr);
            queues[i] = queueMadeBy(65534, keys[i]);
            ASSERT_GE(queues[i], 0);
            ASSERT_EQ(0, msgctl(queues[i], IPC_STAT, &ds));
            ds.msg_perm.uid = 0;
            ASSERT_EQ(0, msgctl(queues[i], IPC_SET, &ds));
        }
        EXPECT_EQ(-1, SOUNDM_PcmMixer_connect(&posed, 1)) << "queues another user made";
    }
}
