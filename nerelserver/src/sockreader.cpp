/* One thread watches every data-path socket; a readable socket yields one ADAPT_DATA_READ and is
 * not watched again until the dispatcher's read re-arms it. */
#include "datapath.h"

#include "stackmsg.h"
#include "zelq.h"

#include <errno.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/select.h>
#include <unistd.h>
#include <vector>

namespace {
struct Entry {
    bool armed;
    device_SockReader_cb cb;
};

struct SockReader {
    std::mutex lock;
    std::map<int, Entry> watched;
    int pipeFd[2] = {-1, -1};

    SockReader()
    {
        if (pipe2(pipeFd, O_CLOEXEC) == 0)
            fcntl(pipeFd[1], F_SETFL, O_NONBLOCK);
    }
    /* Called with the lock held: makes the reader rebuild its set. */
    void wake()
    {
        static const char zeros[20] = {0};
        ssize_t n = write(pipeFd[1], zeros, sizeof zeros);
        (void)n;
    }
};

SockReader &reader()
{
    static SockReader *r = new SockReader; /* one per process, lives until the process ends */
    return *r;
}

void dispatchReadable(const fd_set &rs)
{
    std::vector<std::pair<int, device_SockReader_cb>> ready;
    {
        std::lock_guard<std::mutex> g(reader().lock);
        for (auto &e : reader().watched)
            if (e.second.armed && FD_ISSET(e.first, &rs)) {
                e.second.armed = false;
                ready.emplace_back(e.first, e.second.cb);
            }
    }
    for (auto &r : ready)
        if (r.second)
            r.second(r.first);
}

void dropInvalid()
{
    std::vector<int> fds;
    {
        std::lock_guard<std::mutex> g(reader().lock);
        for (auto &e : reader().watched)
            fds.push_back(e.first);
    }
    for (int fd : fds) {
        if (fcntl(fd, F_GETFD) != -1 || (errno != EBADF && errno != EPIPE))
            continue;
        {
            // Only the pass that takes the descriptor out reports it, so it is reported once.
            std::lock_guard<std::mutex> g(reader().lock);
            if (reader().watched.erase(fd) == 0)
                continue;
            reader().wake();
        }
        /* The bearer manager hears of it on the dispatcher thread. */
        int32_t d = fd;
        wap_post_message("device_port", ADAPT_SOCKET_INVALID, &d, sizeof d);
    }
}

void *readerThread(void *)
{
    device_SockReader_run();
    return nullptr;
}
} // namespace

void device_SockReader_watch(int fd, device_SockReader_cb cb)
{
    std::lock_guard<std::mutex> g(reader().lock);
    reader().watched[fd] = {true, cb};
    reader().wake();
}

void device_SockReader_unwatch(int fd)
{
    std::lock_guard<std::mutex> g(reader().lock);
    reader().watched.erase(fd);
    reader().wake();
}

void device_SockReader_rearm(int fd)
{
    std::lock_guard<std::mutex> g(reader().lock);
    auto it = reader().watched.find(fd);
    if (it != reader().watched.end())
        it->second.armed = true;
    reader().wake();
}

void device_SockReader_disarm(int fd)
{
    std::lock_guard<std::mutex> g(reader().lock);
    auto it = reader().watched.find(fd);
    if (it != reader().watched.end())
        it->second.armed = false;
    reader().wake();
}

void device_SockReader_onReadable(int fd)
{
    if (fd == -1)
        return;
    int32_t d = fd;
    wap_post_message("device_port", ADAPT_DATA_READ, &d, sizeof d);
}

void device_SockReader_run(void)
{
    for (;;) {
        // A descriptor closed behind the reader's back is found on the next pass, armed or not.
        dropInvalid();
        fd_set rs;
        FD_ZERO(&rs);
        int maxFd;
        {
            std::lock_guard<std::mutex> g(reader().lock);
            FD_SET(reader().pipeFd[0], &rs);
            maxFd = reader().pipeFd[0];
            for (auto &e : reader().watched)
                if (e.second.armed && e.first < FD_SETSIZE) {
                    FD_SET(e.first, &rs);
                    if (e.first > maxFd)
                        maxFd = e.first;
                }
        }
        int rc = select(maxFd + 1, &rs, nullptr, nullptr, nullptr);
        if (rc < 0)
            continue; // an interrupted wait, or a descriptor that the next pass drops
        if (FD_ISSET(reader().pipeFd[0], &rs)) {
            char rec[20];
            ssize_t n = read(reader().pipeFd[0], rec, sizeof rec);
            (void)n;
        }
        dispatchReadable(rs);
    }
}

int device_SockReader_startThread(void)
{
    // One reader per process: a second one would hand out the same readiness twice.
    static std::mutex startLock;
    static bool started = false;
    std::lock_guard<std::mutex> g(startLock);
    if (started)
        return 1;
    pthread_t t;
    if (pthread_create(&t, nullptr, readerThread, nullptr) != 0)
        return 0;
    pthread_detach(t);
    started = true;
    return 1;
}
