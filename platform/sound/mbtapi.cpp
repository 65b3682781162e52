/*
 * Joins the daemon to the Bluetooth side in two ways. Control messages go to one registered
 * callback, called under g_peerMutex. Audio passes through a byte ring in shared memory, described
 * by an array of words holding the segment, capacity, free-space semaphore and access semaphore at
 * 0, 1, 3 and 5. BtRing_create fills that array, the daemon attaches before it writes, BtRing_read
 * attaches for the length of a call, and BtRing_destroy comes last.
 */
#include "mbtapi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <time.h>

namespace {
std::mutex g_peerMutex;
MbtPeerFn g_peer = nullptr;
void *g_peerContext = nullptr;

// The head of the segment: one writer (the daemon) and one reader (the Bluetooth side) move their
// own position only, so neither needs a lock to copy bytes.
struct RingHead {
    std::atomic<uint32_t> readPos;
    std::atomic<uint32_t> writePos;
    uint32_t capacity;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "positions are shared between processes");

std::mutex g_attachMutex;
std::map<uint32_t, RingHead *> g_attached;   // the daemon's attachments by segment id

// The lock covers the lookup alone; the pointer stays usable only until the segment is detached.
RingHead *attached(const uint32_t *d)
{
    if (!d)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_attachMutex);
    auto it = g_attached.find(d[0]);
    return it == g_attached.end() ? nullptr : it->second;
}

uint8_t *dataOf(RingHead *h) { return reinterpret_cast<uint8_t *>(h + 1); }

// Positions count bytes and are reduced to an index only on access, so equal positions mean an
// empty ring and a difference of capacity means a full one.
uint32_t queued(RingHead *h) { return h->writePos.load() - h->readPos.load(); }

int semaphoreOp(uint32_t semaphore, short op, short flags, const timespec *timeout)
{
    sembuf b{0, op, flags};
    for (;;) {
        int r = timeout ? semtimedop(int(semaphore), &b, 1, timeout) : semop(int(semaphore), &b, 1);
        if (r == 0)
            return 0;
        if (errno == EAGAIN)
            return -11;
        // A signal is reported rather than retried, so the caller decides whether to go on
        // waiting.
        if (errno == EINTR)
            return -4;
        return -22;
    }
}

// Binary: a post leaves the value at 1 however often it is posted.
int postBinary(uint32_t semaphore)
{
    return semctl(int(semaphore), 0, SETVAL, 1) == 0 ? 0 : -22;
}
} // namespace

// The peer is called under this same lock, so once this returns the former callback is no longer
// running. A callback must not call functions here that take the lock, or it would deadlock.
void MBTAPI_setPeer(MbtPeerFn fn, void *context)
{
    std::lock_guard<std::mutex> lock(g_peerMutex);
    g_peer = fn;
    g_peerContext = context;
}

int MBTAPI_Connect(int, int, int)
{
    std::lock_guard<std::mutex> lock(g_peerMutex);
    return g_peer ? 0 : -1;
}

// MBTAPI_Connect keeps no state, so there is nothing to undo.
void MBTAPI_Disconnect() {}

int MBTAPI_SendSyncMsg(const void *message, int length, void **reply)
{
    if (reply)
        *reply = nullptr;
    if (!message || length < 4 || !reply)
        return -1;
    std::lock_guard<std::mutex> lock(g_peerMutex);
    if (!g_peer)
        return -1;
    uint8_t *answer = nullptr;
    int answerLength = 0;
    // The answer is released with free, so the peer has to allocate it with malloc or its kin. The
    // padded reply comes from calloc and is the caller's to free.
    if (g_peer(g_peerContext, static_cast<const uint8_t *>(message), length, &answer, &answerLength) != 0 || !answer) {
        std::free(answer);
        return -1;
    }
    // Replies reach the caller zero-padded to a size that covers every field a reply code has, so
    // a short answer reads as zeros rather than past its end.
    uint8_t *padded = static_cast<uint8_t *>(std::calloc(1, size_t(std::max(answerLength, int(MBT_REPLY_MIN)))));
    if (padded && answerLength > 0)
        std::memcpy(padded, answer, size_t(answerLength));
    std::free(answer);
    *reply = padded;
    return padded ? 0 : -1;
}

int MBTAPI_SendMsg(const void *message, int length)
{
    if (!message || length < 4)
        return -1;
    std::lock_guard<std::mutex> lock(g_peerMutex);
    if (!g_peer)
        return -1;
    // The peer gets null for both reply pointers here, so it has to check them before storing an
    // answer.
    return g_peer(g_peerContext, static_cast<const uint8_t *>(message), length, nullptr, nullptr) == 0 ? 0 : -1;
}

int ClientAttachToSharedMemory(uint32_t *descriptor)
{
    if (!descriptor)
        return -1;
    std::lock_guard<std::mutex> lock(g_attachMutex);
    // One attachment per segment: a second would replace the map entry and lose the first address.
    if (g_attached.count(descriptor[0]))
        return -1;
    shmid_ds info;
    // The size is compared with the head first, because the unsigned subtraction would wrap for a
    // smaller segment.
    if (shmctl(int(descriptor[0]), IPC_STAT, &info) != 0 || info.shm_segsz < sizeof(RingHead) ||
        info.shm_segsz - sizeof(RingHead) < descriptor[1])
        return -1;
    void *at = shmat(int(descriptor[0]), nullptr, 0);
    if (at == reinterpret_cast<void *>(-1))
        return -1;
    RingHead *h = static_cast<RingHead *>(at);
    // The capacity the descriptor gives must be the segment's: it bounds every copy.
    if (h->capacity != descriptor[1] || h->capacity == 0) {
        shmdt(at);
        return -1;
    }
    g_attached[descriptor[0]] = h;
    return 0;
}

int ClientDetachFromSharedMemory(uint32_t *descriptor, int)
{
    if (!descriptor)
        return -1;
    std::lock_guard<std::mutex> lock(g_attachMutex);
    auto it = g_attached.find(descriptor[0]);
    if (it == g_attached.end())
        return -1;
    shmdt(it->second);
    g_attached.erase(it);
    return 0;
}

// Writes what fits without waiting and returns that count, which is 0 for a full ring.
int ClientWriteSharedMemory(uint32_t *descriptor, const void *data, int length)
{
    RingHead *h = attached(descriptor);
    if (!h || length < 0 || (!data && length))
        return -1;
    const uint32_t used = queued(h);
    const uint32_t space = used >= h->capacity ? 0 : h->capacity - used;
    const uint32_t n = std::min<uint32_t>(space, uint32_t(length));
    const uint32_t w = h->writePos.load();
    const uint8_t *in = static_cast<const uint8_t *>(data);
    // With capacity 8, readPos 3 and writePos 6, 5 bytes are free. A write of 4 fills indexes 6,
    // 7, 0 and 1, moves writePos to 10 and, as 4 < 5, posts the semaphore.
    for (uint32_t i = 0; i < n; ++i)
        dataOf(h)[(w + i) % h->capacity] = in[i];
    // Stored after the copy, or the reader could take bytes not yet written.
    h->writePos.store(w + n);
    // The free-space semaphore stands for "there is room": a write that leaves room keeps it up.
    if (n < space)
        postBinary(descriptor[3]);
    return int(n);
}

int SizeofShmSpace(uint32_t *descriptor)
{
    RingHead *h = attached(descriptor);
    if (!h)
        return -1;
    const uint32_t used = queued(h);
    return used >= h->capacity ? 0 : int(h->capacity - used);
}

int SizeofShmData(uint32_t *descriptor)
{
    RingHead *h = attached(descriptor);
    if (!h)
        return -1;
    return int(std::min(queued(h), h->capacity));
}

int BinarySemaphoreWait(uint32_t semaphore, int blocking)
{
    // Takes the value from 1 to 0. Without blocking, a value of 0 gives -11 at once.
    return semaphoreOp(semaphore, -1, blocking ? 0 : IPC_NOWAIT, nullptr);
}

int BinarySemaphorePost(uint32_t semaphore)
{
    return postBinary(semaphore);
}

int BinarySemaphoreWaitSpace(uint32_t semaphore, int)
{
    // Bounded, so a Bluetooth side that has gone quiet is looked at again rather than waited on for ever.
    const timespec second{1, 0};
    int r = semaphoreOp(semaphore, -1, 0, &second);
    // A time-out gets the code of an interrupted wait, so the caller can handle both alike.
    return r == -11 ? -4 : r;
}

int BtRing_create(uint32_t capacity, uint32_t descriptor[BT_RING_WORDS])
{
    if (!descriptor || capacity == 0 || capacity > (1u << 24))
        return -1;
    std::memset(descriptor, 0, sizeof(uint32_t) * BT_RING_WORDS);
    int shm = shmget(IPC_PRIVATE, sizeof(RingHead) + capacity, IPC_CREAT | IPC_EXCL | 0600);
    if (shm < 0)
        return -1;
    int space = semget(IPC_PRIVATE, 1, IPC_CREAT | IPC_EXCL | 0600);
    int access = semget(IPC_PRIVATE, 1, IPC_CREAT | IPC_EXCL | 0600);
    void *at = shmat(shm, nullptr, 0);
    if (space < 0 || access < 0 || at == reinterpret_cast<void *>(-1)) {
        shmctl(shm, IPC_RMID, nullptr);
        if (space >= 0)
            semctl(space, 0, IPC_RMID);
        if (access >= 0)
            semctl(access, 0, IPC_RMID);
        return -1;
    }
    // The head is complete before the descriptor is filled, because ClientAttachToSharedMemory
    // compares the capacity stored in it.
    RingHead *h = new (at) RingHead;
    h->readPos.store(0);
    h->writePos.store(0);
    h->capacity = capacity;
    // The segment outlives this detach and stays until BtRing_destroy removes it.
    shmdt(at);
    semctl(space, 0, SETVAL, 1);    // an empty ring has space
    semctl(access, 0, SETVAL, 1);
    descriptor[0] = uint32_t(shm);
    descriptor[1] = capacity;
    descriptor[3] = uint32_t(space);
    descriptor[5] = uint32_t(access);
    return 0;
}

int BtRing_read(const uint32_t descriptor[BT_RING_WORDS], void *buffer, int size)
{
    if (!descriptor || !buffer || size < 0)
        return -1;
    void *at = shmat(int(descriptor[0]), nullptr, 0);
    if (at == reinterpret_cast<void *>(-1))
        return -1;
    RingHead *h = static_cast<RingHead *>(at);
    const uint32_t r = h->readPos.load();
    const uint32_t n = std::min<uint32_t>(std::min(queued(h), h->capacity), uint32_t(size));
    uint8_t *out = static_cast<uint8_t *>(buffer);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = dataOf(h)[(r + i) % h->capacity];
    // Moved after the copy, since the writer may reuse the space as soon as it sees the new
    // position.
    h->readPos.store(r + n);
    shmdt(at);
    if (n > 0)
        postBinary(descriptor[3]);
    return int(n);
}

// A segment still attached somewhere lives on until its last detach, whereas the semaphores go at
// once and a waiter on them gets -22.
void BtRing_destroy(const uint32_t descriptor[BT_RING_WORDS])
{
    if (!descriptor)
        return;
    shmctl(int(descriptor[0]), IPC_RMID, nullptr);
    semctl(int(descriptor[3]), 0, IPC_RMID);
    semctl(int(descriptor[5]), 0, IPC_RMID);
}
