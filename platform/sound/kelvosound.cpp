/*
 * Carries sound manager traffic over two transports: length-framed commands on a UNIX stream
 * socket, and fixed-layout messages on System V queues. A process-wide client group decides the
 * mode and group given to files, IPC objects and the socket folder, so it has to be set before
 * those are made. For a queue, a key is reserved first, SOUNDM_MSGget then opens and records the
 * queue, and SOUNDM_MSGdelete or SOUNDM_removeOwnQueues drops the record again.
 */
#include "kelvosound.h"

#include "phonepath.h"
#include "privatedir.h"
#include "zconfig.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <vector>
#include <thread>
#include <unistd.h>

// Request and reply sizes of the hardware-device commands (FM tuner control records).
const SOUNDM_HWDEV_PARASIZE SOUNDM_HWDEV_CMD_PARASIZE[] = {
    {8, 8}, {8, 8}, {12, 8}, {8, 12}, {8, 8}, {16, 16}, {8, 40}, {8, 8},
};
const int SOUNDM_HWDEV_CMD_COUNT = int(sizeof SOUNDM_HWDEV_CMD_PARASIZE / sizeof SOUNDM_HWDEV_CMD_PARASIZE[0]);

namespace {
// HEADER is two 32-bit words, type and length. ftok uses only the low eight bits of its project id
// and 0 is left out, which leaves 1 to 255.
enum { HEADER = 8, KEY_IDS = 255, MAX_OWN_QUEUES = 512 };

std::mutex g_keyMutex;
bool g_keyUsed[KEY_IDS + 1];

// Queues created here (identifier + 1, 0 for an empty entry), so a daemon stopped by a signal
// leaves none behind.
std::atomic<int> g_ownQueues[MAX_OWN_QUEUES];

// Claims the first empty entry atomically, without a lock. With all 512 taken the queue is not
// recorded, so SOUNDM_removeOwnQueues does not cover it.
void rememberQueue(int id)
{
    for (auto &q : g_ownQueues) {
        // A failed exchange overwrites expected with the value it found, so it is set anew for
        // each entry. The + 1 keeps queue identifier 0, which is valid, apart from an empty entry.
        int expected = 0;
        if (q.compare_exchange_strong(expected, id + 1))
            return;
    }
}

void forgetQueue(int id)
{
    for (auto &q : g_ownQueues) {
        int expected = id + 1;
        if (q.compare_exchange_strong(expected, 0))
            return;
    }
}

bool readAll(int fd, void *buf, size_t len)
{
    char *p = static_cast<char *>(buf);
    while (len > 0) {
        ssize_t n = ::recv(fd, p, len, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the peer closed; even part way through a record this counts as failure.
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void *buf, size_t len)
{
    const char *p = static_cast<const char *>(buf);
    while (len > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error here instead of a SIGPIPE, which by
        // default ends the process.
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}
} // namespace

int32_t SOUNDM_getLe32(const void *p)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    // Assembled byte by byte, so the host's byte order does not matter: FE FF FF FF reads as -2.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void SOUNDM_putLe32(void *p, int32_t v)
{
    uint8_t *b = static_cast<uint8_t *>(p);
    uint32_t u = uint32_t(v);
    b[0] = uint8_t(u);
    b[1] = uint8_t(u >> 8);
    b[2] = uint8_t(u >> 16);
    b[3] = uint8_t(u >> 24);
}

namespace {
std::atomic<long> g_clientGroup{SOUNDM_NO_GROUP};
} // namespace

long SOUNDM_configuredClientGroup()
{
    const ZConfig config(ZConfig::getSettingDirectory() + QStringLiteral("soundmanager.cfg"));
    const QByteArray name = config.readEntry(QStringLiteral("Clients"), QStringLiteral("Group")).trimmed().toLocal8Bit();
    if (name.isEmpty())
        return SOUNDM_NO_GROUP;
    bool number = false;
    const long gid = name.toLong(&number);
    // 4294967295 is refused because as a gid_t it equals -1, which chown takes as "leave the group
    // alone".
    if (number)
        return gid >= 0 && gid < long(uint32_t(-1)) ? gid : long(SOUNDM_BAD_GROUP);
    group entry;
    group *found = nullptr;
    std::vector<char> buf(16384);
    if (::getgrnam_r(name.constData(), &entry, buf.data(), buf.size(), &found) != 0 || !found)
        return SOUNDM_BAD_GROUP;
    return long(found->gr_gid);
}

void SOUNDM_setClientGroup(long gid)
{
    // SOUNDM_BAD_GROUP is folded into SOUNDM_NO_GROUP, so a caller that must tell them apart has
    // to check before this call.
    g_clientGroup = gid >= 0 ? gid : long(SOUNDM_NO_GROUP);
}

long SOUNDM_clientGroup()
{
    return g_clientGroup;
}

int SOUNDM_ipcMode()
{
    return SOUNDM_clientGroup() >= 0 ? SOUNDM_IPC_GROUP_MODE : SOUNDM_IPC_MODE;
}

bool SOUNDM_shareFile(int fd)
{
    const long gid = SOUNDM_clientGroup();
    struct stat st;
    // Only a regular file of this user's own is shared: a privileged daemon could otherwise hand
    // its group a file someone else left in its place.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || (gid >= 0 && ::fchown(fd, uid_t(-1), gid_t(gid)) != 0))
        return false;
    // The mode comes last: widening to 0660 before the group is changed would open the file to its
    // previous group.
    return ::fchmod(fd, mode_t(SOUNDM_ipcMode())) == 0;
}

bool SOUNDM_sharePhoneFile(const char *phonePath)
{
    const std::string real = Plat_fixedPath(std::string(phonePath));
    // O_NONBLOCK keeps the open from hanging on a FIFO at this path; SOUNDM_shareFile then rejects
    // it as not a regular file.
    const int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = SOUNDM_shareFile(fd);
    ::close(fd);
    return ok;
}

// IPC_SET writes owner, group and mode together, so each branch reads the current record with
// IPC_STAT, alters it and writes it back. An unknown kind gives false.
bool SOUNDM_shareIpc(int kind, int id)
{
    const long gid = SOUNDM_clientGroup();
    const mode_t mode = mode_t(SOUNDM_ipcMode());
    // Only the owner's and the group's bits change; the object keeps its owner.
    auto adjust = [&](ipc_perm &perm) {
        if (gid >= 0)
            perm.gid = gid_t(gid);
        perm.mode = (perm.mode & ~0777u) | mode;
    };
    if (kind == SOUNDM_IPC_QUEUE) {
        msqid_ds ds;
        if (::msgctl(id, IPC_STAT, &ds) != 0)
            return false;
        adjust(ds.msg_perm);
        return ::msgctl(id, IPC_SET, &ds) == 0;
    }
    if (kind == SOUNDM_IPC_SEMAPHORE) {
        semid_ds ds;
        if (::semctl(id, 0, IPC_STAT, &ds) != 0)
            return false;
        adjust(ds.sem_perm);
        return ::semctl(id, 0, IPC_SET, &ds) == 0;
    }
    if (kind == SOUNDM_IPC_SEGMENT) {
        shmid_ds ds;
        if (::shmctl(id, IPC_STAT, &ds) != 0)
            return false;
        adjust(ds.shm_perm);
        return ::shmctl(id, IPC_SET, &ds) == 0;
    }
    return false;
}

std::string SOUNDM_socketPath()
{
    std::string phone = Plat_fixedPath(std::string("/tmp/SOUNDM_SoundManager"));
    size_t slash = phone.rfind('/');
    // Read from the setting, not from SOUNDM_clientGroup(), so a client that never set a group
    // still finds the folder. If the fixed path is /x/SOUNDM_SoundManager, group 1005 gives
    // /x/soundm-g1005/SOUNDM_SoundManager; an unset or bad group gives a folder named after the
    // effective user.
    const long group = SOUNDM_configuredClientGroup();
    const std::string folder = group >= 0 ? "/soundm-g" + std::to_string(group) : "/soundm-" + std::to_string(::geteuid());
    return phone.substr(0, slash) + folder + phone.substr(slash);
}

bool SOUNDM_ensureSocketDir()
{
    std::string path = SOUNDM_socketPath();
    path = path.substr(0, path.rfind('/'));
    const long gid = SOUNDM_clientGroup();
    if (gid < 0)
        return Plat_ensurePrivateDir(path.c_str());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // An existing folder was accepted above, so its owner is checked here. Going through one
    // descriptor makes the check and the changes concern the same folder even if the path is
    // replaced meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The group may pass through to the socket, never list or add anything.
    const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()
                    && ::fchown(fd, uid_t(-1), gid_t(gid)) == 0 && ::fchmod(fd, 0710) == 0;
    ::close(fd);
    return ok;
}

int SOUNDM_Audio_Connect()
{
    std::string path = SOUNDM_socketPath();
    sockaddr_un sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    // Equal length is refused too, since the terminating zero needs a byte.
    if (path.size() >= sizeof sa.sun_path)
        return -1;
    std::memcpy(sa.sun_path, path.c_str(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Tries the user first, then the primary group, then the supplementary groups, from credentials
// the kernel holds for the socket. A failed query refuses the peer.
bool SOUNDM_peerAllowed(int fd, long allowedUid, long group)
{
    ucred cred;
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    long want = allowedUid < 0 ? long(::geteuid()) : allowedUid;
    if (long(cred.uid) == want)
        return true;
    if (group < 0)
        return false;
    if (long(cred.gid) == group)
        return true;
    // The peer's supplementary groups as they were when it connected.
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t size = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
            groups.resize(size / sizeof(gid_t));
            break;
        }
        // On ERANGE the kernel reports the size it needs. 64 entries are 256 bytes, so a peer with
        // 100 groups asks for 400 and the next try has 100 entries. A size that is not larger ends
        // the loop, which could otherwise repeat without progress.
        if (errno != ERANGE || size <= groups.size() * sizeof(gid_t))
            return false;
        groups.resize(size / sizeof(gid_t));
    }
    for (gid_t g : groups)
        if (long(g) == group)
            return true;
    return false;
}

int SOUNDM_Audio_WaitDataComing(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        // A retry after a signal starts the full timeout again, so the wait can outlast timeoutMs.
        int r = ::poll(&p, 1, timeoutMs > 0 ? timeoutMs : -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            return 0;
        // Tested before any hang-up, so bytes sent just before a close are still read. A close
        // also makes the socket readable, so 1 may be followed by a null from
        // SOUNDM_Audio_ReadCommand.
        if (p.revents & POLLIN)
            return 1;
        return -1;
    }
}

SOUNDM_AUDIO_SOUND_COMMAND *SOUNDM_Audio_ReadCommand(int fd)
{
    uint8_t head[HEADER];
    if (!readAll(fd, head, HEADER))
        return nullptr;
    int32_t length = SOUNDM_getLe32(head + 4);
    // The length comes from the peer, so it is checked before allocating. After a refusal the
    // payload is still in the stream, and the next read would take it for a header.
    if (length < 0 || length > SOUNDM_MAX_PAYLOAD)
        return nullptr;
    auto *cmd = new SOUNDM_AUDIO_SOUND_COMMAND;
    cmd->type = SOUNDM_getLe32(head);
    cmd->length = length;
    if (length > 0) {
        cmd->payload = new char[size_t(length)];
        if (!readAll(fd, cmd->payload, size_t(length))) {
            SOUNDM_Audio_FreeCommand(cmd);
            return nullptr;
        }
    }
    return cmd;
}

int SOUNDM_Audio_WriteCommand(int fd, const SOUNDM_AUDIO_SOUND_COMMAND *cmd)
{
    if (!cmd || cmd->length < 0 || cmd->length > SOUNDM_MAX_PAYLOAD || (cmd->length > 0 && !cmd->payload))
        return -1;
    // One buffer, so a reply never reaches the peer as a header without its payload.
    std::string buf(HEADER + size_t(cmd->length), '\0');
    SOUNDM_putLe32(&buf[0], cmd->type);
    SOUNDM_putLe32(&buf[4], cmd->length);
    if (cmd->length > 0)
        std::memcpy(&buf[HEADER], cmd->payload, size_t(cmd->length));
    return writeAll(fd, buf.data(), buf.size()) ? 0 : -1;
}

int SOUNDM_Audio_MySocketWrite(int fd, const void *buf, size_t len)
{
    // On failure some bytes may already have gone out; their count is not reported.
    return writeAll(fd, buf, len) ? int(len) : -1;
}

void SOUNDM_Audio_FreeCommand(SOUNDM_AUDIO_SOUND_COMMAND *cmd)
{
    if (!cmd)
        return;
    delete[] cmd->payload;
    delete cmd;
}

int SOUNDM_SM_GetAudioManageIPCKey(key_t *key)
{
    if (!key)
        return -1;
    std::string file = Plat_fixedPath(std::string("/tmp/msg_temp_sm"));
    std::lock_guard<std::mutex> lock(g_keyMutex);
    // Takes the lowest free id. When ftok fails, as it does without the key file, the id stays
    // free.
    for (int id = 1; id <= KEY_IDS; ++id) {
        if (g_keyUsed[id])
            continue;
        key_t k = ::ftok(file.c_str(), id);
        if (k == key_t(-1)) {
            *key = -1;
            return -1;
        }
        g_keyUsed[id] = true;
        *key = k;
        return 0;
    }
    *key = -1;
    return -1;
}

// Key 0x05010203 gives id 5 and frees that entry. Its queue should be deleted first, or the next
// holder of the key would find it.
void SOUNDM_SM_ReleaseAudioManagerIPCKey(key_t key)
{
    if (key == key_t(-1))
        return;
    // ftok keeps the project id in the top byte.
    int id = int((uint32_t(key) >> 24) & 0xff);
    std::lock_guard<std::mutex> lock(g_keyMutex);
    if (id >= 1 && id <= KEY_IDS)
        g_keyUsed[id] = false;
}

int SOUNDM_MSGget(key_t key, int flags)
{
    const int mode = SOUNDM_ipcMode();
    int id = ::msgget(key, (flags & ~0777) | mode);
    if (id >= 0 && (flags & IPC_CREAT)) {
        // A queue left by an earlier run under the same key may hold old messages or another
        // owner's mode: it is only reused when it is this user's, and then it starts empty.
        msqid_ds ds;
        if (::msgctl(id, IPC_STAT, &ds) != 0 || ds.msg_perm.uid != ::geteuid() || (ds.msg_perm.mode & 0007) != 0)
            return -1;
        // Removing and recreating the queue drops all old messages at once, but an identifier
        // another process still holds becomes invalid.
        if (ds.msg_qnum > 0) {
            ::msgctl(id, IPC_RMID, nullptr);
            id = ::msgget(key, (flags & ~0777) | mode);
        }
        // msgget applies the mode only to a queue it creates, so an old empty queue gets its mode
        // and group here.
        if (id >= 0 && !SOUNDM_shareIpc(SOUNDM_IPC_QUEUE, id)) {
            ::msgctl(id, IPC_RMID, nullptr);
            return -1;
        }
        if (id >= 0)
            rememberQueue(id);
    }
    return id;
}

int SOUNDM_MSGsend(int queue, const SOUNDM_SM_SERVERMSG_T *msg, size_t size, int flags)
{
    if (!msg || size > SOUNDM_SERVERMSG_TEXT)
        return -1;
    return ::msgsnd(queue, msg, size, flags);
}

int SOUNDM_MSGreceive(int queue, SOUNDM_SM_SERVERMSG_T *msg, size_t size, long type, int flags)
{
    if (!msg || size > SOUNDM_SERVERMSG_TEXT)
        return -1;
    for (;;) {
        ssize_t n = ::msgrcv(queue, msg, size, type, flags);
        if (n < 0 && errno == EINTR)
            continue;
        return int(n);
    }
}

int SOUNDM_MSGdelete(int queue, int cmd, void *buf)
{
    (void)cmd;
    (void)buf;
    if (queue < 0)
        return -1;
    // Forgotten before removal: once the queue is gone its identifier could pass to another queue,
    // which SOUNDM_removeOwnQueues would then delete.
    forgetQueue(queue);
    return ::msgctl(queue, IPC_RMID, nullptr);
}

// The 28 text bytes are the four raw bytes of p and then six words at offsets 4 to 24.
// SOUNDM_SM_decodeShort reads the same offsets, so the two must change together. The code travels
// as the type word, not in the text.
void SOUNDM_SM_encodeShort(const ManagerMessage *msg, SOUNDM_SM_SERVERMSG_T *out)
{
    std::memset(out, 0, sizeof *out);
    out->type = msg->code;
    char *t = out->text;
    std::memcpy(t, msg->p, 4);
    SOUNDM_putLe32(t + 4, msg->param1);
    SOUNDM_putLe32(t + 8, msg->replyQueue);
    SOUNDM_putLe32(t + 12, msg->socket);
    SOUNDM_putLe32(t + 16, msg->param2);
    SOUNDM_putLe32(t + 20, msg->param3);
    SOUNDM_putLe32(t + 24, msg->reserved);
}

void SOUNDM_SM_decodeShort(const char *t, long type, ManagerMessage *msg)
{
    msg->code = int32_t(type);
    std::memcpy(msg->p, t, 4);
    msg->param1 = SOUNDM_getLe32(t + 4);
    msg->replyQueue = SOUNDM_getLe32(t + 8);
    msg->socket = SOUNDM_getLe32(t + 12);
    msg->param2 = SOUNDM_getLe32(t + 16);
    msg->param3 = SOUNDM_getLe32(t + 20);
    msg->reserved = SOUNDM_getLe32(t + 24);
}

int SOUNDM_SM_SendMessage(int queue, const ManagerMessage *msg)
{
    // The code becomes the message type, and msgsnd accepts only positive types.
    if (!msg || msg->code <= 0)
        return -1;
    SOUNDM_SM_SERVERMSG_T m;
    SOUNDM_SM_encodeShort(msg, &m);
    // With IPC_NOWAIT a full queue gives -1 at once instead of blocking the sender.
    return SOUNDM_MSGsend(queue, &m, SOUNDM_SHORT_TEXT, IPC_NOWAIT) == 0 ? 0 : -1;
}

int SOUNDM_SM_ReceiveMessage(int queue, long type, ManagerMessage *msg, int timeoutMs)
{
    if (!msg)
        return -1;
    SOUNDM_SM_SERVERMSG_T m;
    if (timeoutMs < 0) {
        // MSG_NOERROR cuts a longer message to 28 bytes; without it the call would fail and leave
        // the message on the queue.
        if (SOUNDM_MSGreceive(queue, &m, SOUNDM_SHORT_TEXT, type, MSG_NOERROR) < 0)
            return -1;
        SOUNDM_SM_decodeShort(m.text, m.type, msg);
        return 0;
    }
    // System V queues have no timed receive: poll without waiting, backing off up to a few ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int pauseUs = 50;
    for (;;) {
        if (SOUNDM_MSGreceive(queue, &m, SOUNDM_SHORT_TEXT, type, MSG_NOERROR | IPC_NOWAIT) >= 0) {
            SOUNDM_SM_decodeShort(m.text, m.type, msg);
            return 0;
        }
        // Only an empty queue is worth another try; a removed one ends the wait at once. The
        // deadline is tested after a receive, so a timeout of 0 still makes one attempt.
        if (errno != ENOMSG || std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        // The pauses double from 50 to 6400 microseconds, then stay at 4000.
        pauseUs = pauseUs < 4000 ? pauseUs * 2 : 4000;
    }
}

void SOUNDM_removeOwnQueues()
{
    for (auto &q : g_ownQueues) {
        // The entry is taken and cleared in one atomic step, so a second call does not remove the
        // same queue again.
        int entry = q.exchange(0);
        if (entry > 0)
            ::msgctl(entry - 1, IPC_RMID, nullptr);
    }
}
