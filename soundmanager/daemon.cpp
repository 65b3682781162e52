// The daemon's start in its fixed order, the heartbeat thread and the accept loop.
#include "kelvosound.h"
#include "mixerservice/mixerservice.h"
#include "touchsound.h"
#include "phonepath.h"
#include "relay.h"
#include "soundmanager.h"
#include "sounddev.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

sem_t managerStartGate;
std::mutex relayMutex;
std::mutex managerStateMutex;
int managerQueueId = -1;
int watchdogSocket = -1;
int SoundManager_relayWaitMs = 10000;
long SoundManager_allowedUid = -1;

size_t SoundManager_threadStack()
{
#if defined(__SANITIZE_ADDRESS__)
    return 1024 * 1024;
#else
    size_t s = SM_THREAD_STACK;
    return s < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : s;
#endif
}

bool SoundManager_startDetached(void *(*body)(void *), void *arg)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setstacksize(&attr, SoundManager_threadStack());
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    bool ok = pthread_create(&t, &attr, body, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

void *managerTickThread(void *)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(relayMutex);
            heartbeatRelay();
        }
        sleep(SM_HEARTBEAT_SECONDS);
    }
    return nullptr;
}

namespace {
const unsigned char fmRadioStartupBytes[2][7] = {
    {0x00, 0x00, 0x00, 0x08, 0x02, 0x08, 0x00},
    {0x00, 0x2A, 0x48, 0x0B, 0x82, 0x08, 0x00},
};

bool fillAddress(const std::string &path, sockaddr_un &sa)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path)
        return false;
    std::memcpy(sa.sun_path, path.c_str(), path.size());
    return true;
}

// The manager's queues and the mixer service's queues, semaphore and segments.
void removeDaemonIpc()
{
    SOUNDM_removeOwnQueues();
    pcmMixerServiceRemoveIpc();
}

// A stopped daemon takes its queues with it; System V queues would otherwise outlive it.
void onTerminate(int sig)
{
    removeDaemonIpc();
    signal(sig, SIG_DFL);
    raise(sig);
}

int touchSoundKeyValue = -1;   // the click child's queue key, for its signal handler

void onTouchTerminate(int)
{
    const int key = touchSoundKeyValue;
    if (key != -1) {
        int q = msgget(key, 0);
        if (q >= 0)
            msgctl(q, IPC_RMID, nullptr);
    }
    _exit(0);
}

void registerWithWatchdog()
{
    watchdogSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (watchdogSocket < 0) {
        watchdogSocket = -1;
        return;
    }
    sockaddr_un sa;
    if (!fillAddress(Plat_fixedPath(std::string("/tmp/wins-watcher")), sa)
        || ::connect(watchdogSocket, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(watchdogSocket);
        watchdogSocket = -1;
        return;
    }
    char payload[8];
    SOUNDM_putLe32(payload, int32_t(::getpid()));
    SOUNDM_putLe32(payload + 4, 5);
    SOUNDM_AUDIO_SOUND_COMMAND reg;
    reg.type = 0;
    reg.length = 8;
    reg.payload = payload;
    if (SOUNDM_Audio_WriteCommand(watchdogSocket, &reg) == -1) {
        ::close(watchdogSocket);
        watchdogSocket = -1;
        return;
    }
    if (!SoundManager_startDetached(managerTickThread, nullptr)) {
        ::close(watchdogSocket);
        watchdogSocket = -1;
    }
}
} // namespace

int soundManagerMain()
{
    errno = 0;
    if (nice(-19) == -1 && errno != 0) {
        // Only a privileged daemon may raise its priority; an ordinary user's runs as it is.
    }
    // Members of a configured client group share the socket and IPC objects with this user.
    const long clientGroup = SOUNDM_configuredClientGroup();
    if (clientGroup == SOUNDM_BAD_GROUP) {
        std::fprintf(stderr, "soundmanager: the client group set in soundmanager.cfg is not a group of this system\n");
        return -2;
    }
    SOUNDM_setClientGroup(clientGroup);
    sem_init(&managerStartGate, 0, 0);
    signal(SIGTERM, onTerminate);
    signal(SIGINT, onTerminate);

    int fm = SoundDev_open("/dev/fmradio", O_RDWR);
    if (fm >= 0) {
        SoundDev_write(fm, fmRadioStartupBytes[0], 7);
        SoundDev_write(fm, fmRadioStartupBytes[1], 7);
        SoundDev_close(fm);
    }

    // The socket lives in a folder of this user's only; a restart finds its socket there.
    if (!SOUNDM_ensureSocketDir()) {
        std::perror("could not make the socket folder");
        return -2;
    }
    const std::string sockPath = SOUNDM_socketPath();
    usleep(5);

    // The click player runs in a child of its own, unless a daemon already serves (its socket is
    // there); it ends with the daemon that started it, taking its queue along.
    struct stat sockStat;
    if (::stat(sockPath.c_str(), &sockStat) != 0) {
        const pid_t parent = getpid();
        pid_t child = fork();
        if (child == 0) {
            touchSoundKeyValue = touchSoundKey();
            signal(SIGTERM, onTouchTerminate);
            signal(SIGINT, SIG_DFL);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                onTouchTerminate(SIGTERM);
            touchSoundProcess();
        }
    }

    const std::string keyFile = Plat_fixedPath(std::string("/tmp/msg_temp_sm"));
    int kf = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The manager's queue key comes from this file: one left by someone else is not used.
    const bool keyShared = kf >= 0 && SOUNDM_shareFile(kf);
    if (kf >= 0)
        ::close(kf);
    if (!keyShared) {
        std::fprintf(stderr, "soundmanager: the key file /tmp/msg_temp_sm is not this user's own or cannot be shared\n");
        std::exit(SM_EXIT_QUEUE);
    }

    key_t key;
    int queue = -1;
    if (SOUNDM_SM_GetAudioManageIPCKey(&key) >= 0)
        queue = SOUNDM_MSGget(key, IPC_CREAT | 0600);
    if (queue < 0)
        std::exit(SM_EXIT_QUEUE);
    if (!SoundManager_startDetached(audioManagerThread, reinterpret_cast<void *>(intptr_t(queue))))
        std::exit(SM_EXIT_THREAD);
    while (sem_wait(&managerStartGate) != 0) {
    }

    int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    registerWithWatchdog();
    signal(SIGPIPE, SIG_IGN);

    sockaddr_un sa;
    if (listenFd < 0 || !fillAddress(sockPath, sa)) {
        std::fprintf(stderr, "soundmanager: cannot make the socket %s\n", sockPath.c_str());
        return -1;
    }
    socklen_t saLen = socklen_t(offsetof(sockaddr_un, sun_path) + sockPath.size());
    if (::bind(listenFd, reinterpret_cast<sockaddr *>(&sa), saLen) != 0) {
        std::perror("could not bind to file");
        if (::connect(listenFd, reinterpret_cast<sockaddr *>(&sa), saLen) == 0) {
            ::close(listenFd);
            removeDaemonIpc();
            std::exit(SM_EXIT_ALREADY_SERVING);
        }
        std::perror("could not connect with it ");
        if (::unlink(sockPath.c_str()) != 0) {
            std::perror("remove error:");
            removeDaemonIpc();
            std::exit(SM_EXIT_STALE_SOCKET);
        }
        // A socket that failed to connect cannot be bound again: start from a fresh one.
        ::close(listenFd);
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr *>(&sa), saLen) != 0) {
            std::perror("bin 2 fail");
            removeDaemonIpc();
            return -1;
        }
    }
    // Reachable only through the socket's folder, which no one else can write to; the file itself
    // is the owner's alone, or the owner's and the client group's.
    if ((clientGroup >= 0 && ::lchown(sockPath.c_str(), uid_t(-1), gid_t(clientGroup)) != 0)
        || ::chmod(sockPath.c_str(), mode_t(SOUNDM_ipcMode())) != 0) {
        ::close(listenFd);
        removeDaemonIpc();
        return -2;
    }
    if (::listen(listenFd, 10) != 0) {
        ::close(listenFd);
        removeDaemonIpc();
        return -3;
    }
    std::fprintf(stderr, "soundmanager: serving on %s\n", sockPath.c_str());
    for (;;) {
        int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (!SoundManager_startDetached(clientCommandThread, reinterpret_cast<void *>(intptr_t(client))))
            ::close(client);
    }
}
