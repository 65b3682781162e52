#include "cipci.h"

#include "phonepath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const uint32_t kMagic = 0x43495043;   // "CIPC"
const auto kPeriod = std::chrono::milliseconds(20);
const int kDrainLimitMs = 10000;

// The head of every segment; the ring or the control records follow it. Another process shares
// it, so nothing in it is trusted beyond what the lock needs: sizes come from this side's open.
struct Shared {
    uint32_t magic;
    uint32_t size;
    uint32_t paused;
    uint32_t closed;
    uint32_t wakes;
    uint64_t readPos, writePos;
    pthread_mutex_t lock;
    pthread_cond_t changed;
};
const size_t kHead = (sizeof(Shared) + 15) & ~size_t(15);

// The pacing of the mixer service's two threads (0 record, 1 playback), kept by the master handle.
struct Pace {
    std::mutex m;
    std::condition_variable cv;
    bool inPeriod[2] = {false, false};
    int hold[2] = {0, 0};
    bool stop[2] = {false, false};
    std::chrono::steady_clock::time_point next[2];
};

struct Handle {
    int shmId = -1;
    bool creator = false;
    bool master = false;
    uint32_t size = 0;
    Shared *sh = nullptr;
    uint8_t *data = nullptr;
    int convert = 0;
    Pace pace;
    ~Handle()
    {
        if (sh)
            shmdt(sh);
    }
};

std::mutex g_table;
std::map<int, std::shared_ptr<Handle>> g_handles;
int g_nextHandle = 1;

std::shared_ptr<Handle> find(int handle)
{
    std::lock_guard<std::mutex> lock(g_table);
    auto it = g_handles.find(handle);
    return it == g_handles.end() ? nullptr : it->second;
}

// Holds the segment's lock; a holder that died leaves it consistent again (the ring indices are
// only ever moved as a whole).
struct SharedLock {
    Shared *sh;
    explicit SharedLock(Shared *s) : sh(s)
    {
        if (pthread_mutex_lock(&sh->lock) == EOWNERDEAD)
            pthread_mutex_consistent(&sh->lock);
    }
    ~SharedLock() { pthread_mutex_unlock(&sh->lock); }
    // Waits for a change, at most ms; the lock is held again on return.
    void wait(int ms)
    {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_nsec += long(ms) * 1000000L;
        ts.tv_sec += ts.tv_nsec / 1000000000L;
        ts.tv_nsec %= 1000000000L;
        if (pthread_cond_timedwait(&sh->changed, &sh->lock, &ts) == EOWNERDEAD)
            pthread_mutex_consistent(&sh->lock);
    }
};

// Bytes in the ring, within what this side knows the ring holds.
uint32_t readyLocked(const Handle &h)
{
    uint64_t n = h.sh->writePos - h.sh->readPos;
    return n > h.size ? h.size : uint32_t(n);
}

int16_t saturate(int32_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Segments this process created and has not removed, for CIPCI_removeOwnSegments (id + 1, 0 free).
std::atomic<int> g_ownSegments[64];

void rememberSegment(int id)
{
    for (auto &slot : g_ownSegments) {
        int expected = 0;
        if (slot.compare_exchange_strong(expected, id + 1))
            return;
    }
}

void forgetSegment(int id)
{
    for (auto &slot : g_ownSegments) {
        int expected = id + 1;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

int createSegment(key_t key, size_t bytes)
{
    int id = shmget(key, bytes, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0 && errno == EEXIST) {
        // A segment left by an earlier run of this user: removed and made anew.
        int old = shmget(key, 0, 0);
        struct shmid_ds ds;
        if (old >= 0 && shmctl(old, IPC_STAT, &ds) == 0 && ds.shm_perm.uid == geteuid())
            shmctl(old, IPC_RMID, nullptr);
        id = shmget(key, bytes, IPC_CREAT | IPC_EXCL | 0600);
    }
    return id;
}

void paceBegin(Pace &p, int k, int *result)
{
    std::unique_lock<std::mutex> lock(p.m);
    for (;;) {
        if (p.stop[k]) {
            *result = 1;
            return;
        }
        auto now = std::chrono::steady_clock::now();
        if (p.hold[k] == 0 && now >= p.next[k])
            break;
        if (p.hold[k])
            p.cv.wait(lock);
        else
            p.cv.wait_until(lock, p.next[k]);
    }
    auto now = std::chrono::steady_clock::now();
    if (p.next[k] + kPeriod < now)
        p.next[k] = now;   // a late period does not make the next ones rush
    p.next[k] += kPeriod;
    p.inPeriod[k] = true;
    *result = 0;
}

int masterControl(Handle &h, int code)
{
    Pace &p = h.pace;
    const int k = (code >= 4 && code <= 7) || code == 14 || code == 15 ? 1 : 0;
    int r = 0;
    switch (code) {
    case 0:
    case 4:
        paceBegin(p, k, &r);
        return r;
    case 1:
    case 5: {
        std::lock_guard<std::mutex> lock(p.m);
        p.inPeriod[k] = false;
        p.cv.notify_all();
        return 0;
    }
    case 2:
    case 6: {
        std::unique_lock<std::mutex> lock(p.m);
        ++p.hold[k];
        p.cv.wait(lock, [&] { return !p.inPeriod[k]; });
        return 0;
    }
    case 3:
    case 7: {
        std::lock_guard<std::mutex> lock(p.m);
        if (p.hold[k] > 0)
            --p.hold[k];
        p.cv.notify_all();
        return 0;
    }
    case 12:
    case 13:
    case 14:
    case 15: {
        std::lock_guard<std::mutex> lock(p.m);
        p.stop[k] = code == 12 || code == 14;
        p.cv.notify_all();
        return 0;
    }
    default:
        return -1;
    }
}

int dataControl(Handle &h, int code)
{
    switch (code) {
    case 2: case 3: case 6: case 7:
        return 0;
    case 12: case 13: case 14: case 15: {
        SharedLock lock(h.sh);
        h.sh->paused = (code == 12 || code == 14) ? 1 : 0;
        pthread_cond_broadcast(&h.sh->changed);
        return 0;
    }
    case 20: {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainLimitMs);
        SharedLock lock(h.sh);
        for (;;) {
            if (readyLocked(h) == 0)
                return 0;
            if (h.sh->paused || h.sh->closed || std::chrono::steady_clock::now() >= deadline)
                return 1;
            lock.wait(50);
        }
    }
    case 21: {
        SharedLock lock(h.sh);
        ++h.sh->wakes;
        pthread_cond_broadcast(&h.sh->changed);
        return 0;
    }
    default:
        return -1;
    }
}
} // namespace

int32_t CIPCI_get32(const uint8_t *r, int o)
{
    return int32_t(uint32_t(r[o]) | uint32_t(r[o + 1]) << 8 | uint32_t(r[o + 2]) << 16 | uint32_t(r[o + 3]) << 24);
}

void CIPCI_put32(uint8_t *r, int o, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[o + i] = uint8_t(uint32_t(v) >> (8 * i));
}

int16_t CIPCI_get16(const uint8_t *r, int o) { return int16_t(uint16_t(r[o] | r[o + 1] << 8)); }

void CIPCI_put16(uint8_t *r, int o, int16_t v)
{
    r[o] = uint8_t(uint16_t(v));
    r[o + 1] = uint8_t(uint16_t(v) >> 8);
}

namespace {
std::atomic<long> g_keyGroup{-1};

bool inOwnGroup(gid_t gid)
{
    if (gid == getegid())
        return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}
} // namespace

void CIPCI_setKeyGroup(long gid)
{
    g_keyGroup = gid >= 0 ? gid : -1;
}

key_t CIPCI_get_ipckey(const char *phonePath, int id)
{
    if (!phonePath || id <= 0 || id > 255)
        return -1;
    const std::string real = Plat_fixedPath(std::string(phonePath));
    int fd = ::open(real.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    // The file is this user's, or its owner shares it with the one group set for keys (and no one
    // else), which this user is in. Any other group would let whoever shares it with this user
    // plant the file first and pose as the service behind the key.
    const long keyGroup = g_keyGroup;
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                    && (st.st_uid == geteuid()
                        || ((st.st_mode & 0007) == 0 && keyGroup >= 0 && long(st.st_gid) == keyGroup
                            && inOwnGroup(st.st_gid)));
    ::close(fd);
    if (!ok)
        return -1;
    // ftok's own formula, taken from the file opened without following a link.
    return key_t(uint32_t(id & 0xff) << 24 | uint32_t(st.st_dev & 0xff) << 16 | uint32_t(st.st_ino & 0xffff));
}

int CIPCI_Open(int type, const CIPCI_OpenParams *p)
{
    if (!p || p->key == -1)
        return -1;
    auto h = std::make_shared<Handle>();
    if (type == CIPCI_OPEN_JOIN) {
        h->shmId = shmget(p->key, 0, 0);
        struct shmid_ds ds;
        if (h->shmId < 0 || shmctl(h->shmId, IPC_STAT, &ds) != 0 || ds.shm_segsz < kHead
            || ds.shm_segsz > kHead + CIPCI_MAX_SIZE)
            return -1;
        h->size = uint32_t(ds.shm_segsz - kHead);
    } else if (type == CIPCI_OPEN_STREAM || type == CIPCI_OPEN_MASTER) {
        if (p->size <= 0 || p->size > CIPCI_MAX_SIZE || (type == CIPCI_OPEN_MASTER && p->size < CIPCI_MASTER_SIZE))
            return -1;
        h->size = uint32_t(p->size);
        h->shmId = createSegment(p->key, kHead + h->size);
        if (h->shmId < 0)
            return -1;
        h->creator = true;
        rememberSegment(h->shmId);
    } else {
        return -1;
    }
    void *at = shmat(h->shmId, nullptr, 0);
    if (at == reinterpret_cast<void *>(-1)) {
        if (h->creator) {
            shmctl(h->shmId, IPC_RMID, nullptr);
            forgetSegment(h->shmId);
        }
        return -1;
    }
    h->sh = static_cast<Shared *>(at);
    h->data = static_cast<uint8_t *>(at) + kHead;
    if (h->creator) {
        std::memset(at, 0, kHead + h->size);
        pthread_mutexattr_t ma;
        pthread_mutexattr_init(&ma);
        pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&h->sh->lock, &ma);
        pthread_mutexattr_destroy(&ma);
        pthread_condattr_t ca;
        pthread_condattr_init(&ca);
        pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
        pthread_cond_init(&h->sh->changed, &ca);
        pthread_condattr_destroy(&ca);
        h->sh->size = h->size;
        h->sh->magic = kMagic;
    } else if (h->sh->magic != kMagic) {
        return -1;   // the handle's destructor detaches
    }
    h->master = h->size >= uint32_t(CIPCI_MASTER_SIZE) && type != CIPCI_OPEN_STREAM
                && (type == CIPCI_OPEN_MASTER || p->size == CIPCI_MASTER_SIZE);
    std::lock_guard<std::mutex> lock(g_table);
    int id = g_nextHandle++;
    if (g_nextHandle <= 0)
        g_nextHandle = 1;
    g_handles[id] = h;
    return id;
}

int CIPCI_Close(int handle, int how)
{
    std::shared_ptr<Handle> h;
    {
        std::lock_guard<std::mutex> lock(g_table);
        auto it = g_handles.find(handle);
        if (it == g_handles.end())
            return -1;
        h = it->second;
        g_handles.erase(it);
    }
    {
        SharedLock lock(h->sh);
        if (h->creator)
            h->sh->closed = 1;
        pthread_cond_broadcast(&h->sh->changed);
    }
    if (h->creator && (how & 1)) {
        shmctl(h->shmId, IPC_RMID, nullptr);
        forgetSegment(h->shmId);
    }
    return 0;   // detached when the last user of the handle lets it go
}

int CIPCI_Control(int handle, int code, int)
{
    auto h = find(handle);
    if (!h)
        return -1;
    return h->master ? masterControl(*h, code) : dataControl(*h, code);
}

int CIPCI_GetAttr(int handle, int attribute, int32_t *value)
{
    auto h = find(handle);
    if (!h || !value)
        return -1;
    if (attribute == CIPCI_ATTR_ID) {
        *value = h->shmId;
        return 0;
    }
    if (attribute == CIPCI_ATTR_READY && !h->master) {
        SharedLock lock(h->sh);
        *value = int32_t(readyLocked(*h));
        return 0;
    }
    return -1;
}

int CIPCI_SetAttr(int handle, int attribute, int32_t value)
{
    auto h = find(handle);
    if (!h || attribute != CIPCI_ATTR_CONVERT || ((value & ~0x8000) > 2) || value < 0)
        return -1;
    h->convert = value;
    return 0;
}

int CIPCI_Read(int handle, int mode, void *buffer, int length)
{
    auto h = find(handle);
    if (!h || h->master || !buffer || length < 0)
        return -1;
    const int code = h->convert & ~0x8000;
    const bool add = (h->convert & 0x8000) != 0;
    // Source bytes for the output asked for, whole frames of the conversion only.
    size_t want = code == 1 ? size_t(length / 4) * 2 : code == 2 ? size_t(length / 2) * 4 : size_t(length / 2) * 2;
    const size_t unit = code == 2 ? 4 : 2;
    std::vector<uint8_t> src;
    {
        SharedLock lock(h->sh);
        uint32_t wakes = h->sh->wakes;
        while (mode == 0 && readyLocked(*h) < want && !h->sh->paused && !h->sh->closed && h->sh->wakes == wakes)
            lock.wait(50);
        if (h->sh->paused)
            return 0;
        size_t n = std::min<size_t>(readyLocked(*h), want) / unit * unit;
        src.resize(n);
        uint64_t pos = h->sh->readPos;
        for (size_t i = 0; i < n;) {
            size_t at = size_t(pos % h->size);
            size_t run = std::min(n - i, size_t(h->size) - at);
            std::memcpy(&src[i], h->data + at, run);
            i += run;
            pos += run;
        }
        h->sh->readPos = pos;
        pthread_cond_broadcast(&h->sh->changed);
    }
    int16_t *out = static_cast<int16_t *>(buffer);
    size_t o = 0;
    auto put = [&](int32_t v) {
        int16_t cur;
        std::memcpy(&cur, &out[o], 2);
        int16_t s = add ? saturate(int32_t(cur) + v) : int16_t(v);
        std::memcpy(&out[o++], &s, 2);
    };
    const size_t samples = src.size() / 2;
    auto sample = [&](size_t i) { int16_t s; std::memcpy(&s, &src[2 * i], 2); return int32_t(s); };
    for (size_t i = 0; i < samples; ++i) {
        if (code == 1) {
            put(sample(i));
            put(sample(i));
        } else if (code == 2) {
            put((sample(i) + sample(i + 1)) / 2);
            ++i;
        } else {
            put(sample(i));
        }
    }
    return int(o * 2);
}

int CIPCI_Write(int handle, int mode, const void *buffer, int length)
{
    auto h = find(handle);
    if (!h || h->master || !buffer || length < 0)
        return -1;
    const uint8_t *in = static_cast<const uint8_t *>(buffer);
    size_t done = 0;
    SharedLock lock(h->sh);
    const uint32_t wakes = h->sh->wakes;
    while (done < size_t(length)) {
        if (h->sh->paused || h->sh->closed || h->sh->wakes != wakes)
            break;
        size_t room = h->size - readyLocked(*h);
        if (room == 0) {
            if (mode != 0)
                break;
            lock.wait(50);
            continue;
        }
        size_t n = std::min(room, size_t(length) - done);
        uint64_t pos = h->sh->writePos;
        for (size_t i = 0; i < n;) {
            size_t at = size_t(pos % h->size);
            size_t run = std::min(n - i, size_t(h->size) - at);
            std::memcpy(h->data + at, in + done + i, run);
            i += run;
            pos += run;
        }
        h->sh->writePos = pos;
        done += n;
        pthread_cond_broadcast(&h->sh->changed);
    }
    return int(done);
}

uint8_t *get_control_buffer_ptr(int masterHandle, int channel)
{
    auto h = find(masterHandle);
    if (!h || !h->master || channel < 0 || channel > 9)
        return nullptr;
    return channel == 9 ? h->data : h->data + CIPCI_MASTER_RECORD + channel * CIPCI_STREAM_RECORD;
}

void CIPCI_removeOwnSegments()
{
    for (auto &slot : g_ownSegments) {
        int entry = slot.exchange(0);
        if (entry > 0)
            shmctl(entry - 1, IPC_RMID, nullptr);
    }
}
