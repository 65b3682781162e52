#include "pcmmixer.h"

#include "cipci.h"
#include "kelvosound.h"
#include "phonepath.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

const int16_t aNorm[9] = {32767, 32767, 23170, 18919, 16384, 14654, 13377, 12385, 11585};

int mixer_common_ioctl(int32_t, int32_t, int32_t, int32_t) { return -22; }

namespace {
// The daemon shares its key file with the configured client group; a file shared with any other
// group of this user's is not the daemon's and gives no key.
key_t mixerKey(int id)
{
    CIPCI_setKeyGroup(SOUNDM_configuredClientGroup());
    return CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, id);
}

// The user who owns the key file (opened without following a link), or -1.
long keyFileOwner()
{
    const std::string path = Plat_fixedPath(std::string(SOUNDM_PCMMIXER_KEYFILE));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    const bool ok = fstat(fd, &st) == 0;
    ::close(fd);
    return ok ? long(st.st_uid) : -1;
}

// The service makes its queues itself, as the user who owns the key file. A queue under the key
// made or owned by anyone else is another local process posing as the service (it would read the
// requests and answer them): its creator and its owner must both be the key file's owner.
bool queueOfKeyOwner(int queue, long owner)
{
    struct msqid_ds ds;
    return queue >= 0 && owner >= 0 && msgctl(queue, IPC_STAT, &ds) == 0 && long(ds.msg_perm.uid) == owner
           && long(ds.msg_perm.cuid) == owner;
}

struct Request {
    long type;
    int32_t words[5];
};
struct Reply {
    long type;
    int32_t words[6];
};
} // namespace

int SOUNDM_PcmMixer_connect(SOUNDM_PcmMixerClient *client, long type)
{
    if (!client)
        return -1;
    key_t rq = mixerKey(SOUNDM_PCMMIXER_REQUEST_ID);
    key_t rp = mixerKey(SOUNDM_PCMMIXER_REPLY_ID);
    if (rq == -1 || rp == -1)
        return -1;
    client->requestQueue = msgget(rq, 0);
    client->replyQueue = msgget(rp, 0);
    client->type = type > 0 ? type : long(syscall(SYS_gettid));
    if (client->requestQueue < 0 || client->replyQueue < 0)
        return -1;
    const long owner = keyFileOwner();
    if (!queueOfKeyOwner(client->requestQueue, owner) || !queueOfKeyOwner(client->replyQueue, owner)) {
        std::fprintf(stderr, "sound library: the mixer's queues under %s are not its owner's: refused\n",
                     SOUNDM_PCMMIXER_KEYFILE);
        client->requestQueue = client->replyQueue = -1;
        return -1;
    }
    return 0;
}

int32_t SOUNDM_PcmMixer_request(const SOUNDM_PcmMixerClient *c, int32_t code, const int32_t args[4], int32_t *reply,
                                int words)
{
    if (!c || c->requestQueue < 0)
        return SOUNDM_PCMMIXER_NO_REPLY;
    Request rq;
    rq.type = c->type;
    rq.words[0] = code;
    for (int i = 0; i < 4; ++i)
        rq.words[1 + i] = args ? args[i] : 0;
    if (msgsnd(c->requestQueue, &rq, sizeof rq.words, 0) != 0)
        return SOUNDM_PCMMIXER_NO_REPLY;
    if (code == 4)
        return 0;   // a stop request has no answer
    Reply rp;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(c->timeoutMs);
    for (;;) {
        ssize_t n = msgrcv(c->replyQueue, &rp, sizeof rp.words, c->type, IPC_NOWAIT | MSG_NOERROR);
        if (n >= 8)
            break;
        if ((n < 0 && errno != ENOMSG) || std::chrono::steady_clock::now() >= deadline)
            return SOUNDM_PCMMIXER_NO_REPLY;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < words && i < 5; ++i)
        reply[i] = rp.words[1 + i];
    return rp.words[1];
}

SOUNDM_PcmMixerOpenReply SOUNDM_PcmMixer_open(const SOUNDM_PcmMixerClient *client, int32_t flags)
{
    SOUNDM_PcmMixerOpenReply r;
    int32_t args[4] = {flags, 0, 0, 0};
    int32_t w[5] = {SOUNDM_PCMMIXER_NO_REPLY, 0, -1, -1, -1};
    SOUNDM_PcmMixer_request(client, 1, args, w, 5);
    r.result = w[0];
    r.handle = w[1];
    r.channelAttribute = w[2];
    r.masterAttribute = w[3];
    r.channel = w[4] & 0xff;
    return r;
}

int32_t SOUNDM_PcmMixer_close(const SOUNDM_PcmMixerClient *client, int32_t handle)
{
    int32_t args[4] = {handle, 0, 0, 0};
    int32_t result = SOUNDM_PCMMIXER_NO_REPLY;
    SOUNDM_PcmMixer_request(client, 2, args, &result, 1);
    return result;
}

int32_t SOUNDM_PcmMixer_argument(int length, int channel)
{
    return int32_t(uint32_t(length & 0xffff) | uint32_t(channel & 0xff) << 16);
}

int32_t SOUNDM_PcmMixer_control(const SOUNDM_PcmMixerClient *client, int32_t master, int32_t second,
                                int32_t command, int32_t argument)
{
    int32_t args[4] = {master, second, command, argument};
    int32_t result = SOUNDM_PCMMIXER_NO_REPLY;
    SOUNDM_PcmMixer_request(client, 3, args, &result, 1);
    return result;
}

namespace {
int join(int id, int size)
{
    CIPCI_OpenParams p;
    p.key = mixerKey(id);
    p.size = size;
    return CIPCI_Open(CIPCI_OPEN_JOIN, &p);
}
} // namespace

int SOUNDM_PcmMixer_joinMaster() { return join(SOUNDM_PCMMIXER_MASTER_ID, CIPCI_MASTER_SIZE); }

int SOUNDM_PcmMixer_joinStream(int channel)
{
    return channel < 0 || channel > 8 ? -1 : join(SOUNDM_PCMMIXER_STREAM_ID + channel, 0);
}
