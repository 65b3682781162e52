#include "mixerservice.h"

#include "cipci.h"
#include "kelvosound.h"
#include "device/devicelayer.h"
#include "mixperiod.h"
#include "pcmmixer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>

namespace {
const int kMasterChannel = 9, kRecordChannel = 8;
const int kSegmentOffsets[3] = {MXR_SEG1, MXR_SEG2, MXR_SEG3};
const int kSegmentKeyBase[3] = {15, 25, 35};

struct Stream {
    std::atomic<bool> used{false};
    uint8_t *rec = nullptr;   // its control record in the master channel
    int data = -1;            // CIPCI handle of its data channel
    int dataSegment = -1;     // the data channel's shared-memory segment
    int32_t handle = 0;
};

// A shared-memory segment of a channel (1, 2 and 3).
struct Segment {
    int id = -1;
    void *at = nullptr;
};

struct Service {
    int requestQueue = -1, replyQueue = -1, eventQueue = -1, semaphore = -1;
    pthread_t requestThread{};
    bool requestRunning = false;

    bool masterOpen = false;
    int master = -1;              // CIPCI handle of the master channel
    int masterSegment = -1;       // the master channel's shared-memory segment
    pid_t masterOwner = 0;        // the process that opened the master, 0 when not known
    pid_t requester = 0;          // the process of the request being served, 0 when not known
    uint8_t *mrec = nullptr;
    int32_t masterHandle = 0;
    int16_t *mix[2] = {nullptr, nullptr};
    Stream streams[9];
    Segment segments[10][3];
    uint32_t pauseWords[9] = {};
    int32_t handleSeq = 0;

    pthread_t playThread{}, recordThread{};
    bool playRunning = false, recordRunning = false;
    uint8_t *processing = nullptr;
    int16_t *recordBuffers[2] = {nullptr, nullptr};
    int16_t *secondRecord = nullptr;
    int16_t *scratch = nullptr;
    int readLength = 0;
    bool splitSetUp = false;
};
Service S;

uint8_t *recordOf(int channel) { return channel == kMasterChannel ? S.mrec : S.streams[channel].rec; }
int32_t flagsOf(uint8_t *rec) { return CIPCI_get32(rec, MXR_FLAGS); }
void setFlags(uint8_t *rec, int32_t set, int32_t clear)
{
    CIPCI_put32(rec, MXR_FLAGS, (CIPCI_get32(rec, MXR_FLAGS) | set) & ~clear);
}
bool stereoOf(const uint8_t *rec) { return CIPCI_get32(rec, MXR_STEREO) != 0; }
int unpaused() { return S.mrec ? std::min<int>(S.mrec[MXR_UNPAUSED], 8) : 0; }
void setUnpaused(int n) { S.mrec[MXR_UNPAUSED] = uint8_t(std::max(0, std::min(8, n))); }

int32_t newHandle(int channel)
{
    S.handleSeq = (S.handleSeq + 1) & 0x3fffff;
    return int32_t(0x40000000u | uint32_t(S.handleSeq) << 4 | uint32_t(channel));
}

// The channel of a handle handed out and still open, or -1.
int channelOfHandle(int32_t handle)
{
    if (!S.masterOpen)
        return -1;
    if (handle == S.masterHandle)
        return kMasterChannel;
    for (int n = 0; n < 9; ++n)
        if (S.streams[n].used && S.streams[n].handle == handle)
            return n;
    return -1;
}

// The first word stored in a channel's segment, 0 when it has none.
int32_t segmentWord(int channel, int which)
{
    const Segment &s = S.segments[channel][which];
    return s.at ? CIPCI_get32(static_cast<const uint8_t *>(s.at), 0) : 0;
}

void releaseSegment(int channel, int which)
{
    Segment &s = S.segments[channel][which];
    if (s.at) {
        shmdt(s.at);
        shmctl(s.id, IPC_RMID, nullptr);
    }
    s = Segment();
    if (uint8_t *rec = recordOf(channel)) {
        CIPCI_put32(rec, kSegmentOffsets[which], 0);
        CIPCI_put32(rec, kSegmentOffsets[which] + 4, 0);
    }
}

// The 40-byte status of a channel; bit 0x800 of its flags is cleared after they are read.
void statusOf(int channel, uint8_t out[MXR_STATUS_BYTES])
{
    uint8_t *rec = recordOf(channel);
    std::memset(out, 0, MXR_STATUS_BYTES);
    CIPCI_put16(out, 4, CIPCI_get16(rec, MXR_WORD24));
    CIPCI_put16(out, 6, CIPCI_get16(rec, MXR_RATE));
    CIPCI_put32(out, 8, CIPCI_get32(rec, MXR_STEREO));
    out[12] = rec[MXR_WIDTH];
    CIPCI_put16(out, 14, CIPCI_get16(S.mrec, MXR_WORD24));
    CIPCI_put16(out, 16, aNorm[unpaused()]);
    CIPCI_put16(out, 18, CIPCI_get16(S.mrec, MXR_RATE));
    CIPCI_put32(out, 20, flagsOf(rec));
    out[24] = S.mrec[MXR_PLAY_ROUTE];
    out[25] = S.mrec[MXR_RECORD_ROUTE];
    CIPCI_put32(out, 28, segmentWord(channel, 1));
    CIPCI_put32(out, 32, segmentWord(channel, 0));
    CIPCI_put32(out, 36, segmentWord(channel, 2));
    setFlags(rec, 0, MXF_STATUS_READ);
}

int rateOfStatus(const uint8_t *st) { return uint16_t(CIPCI_get16(st, 18)); }

// Whether a process runs: a zombie left for its parent to collect runs no more.
bool processRuns(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *f = std::fopen(path, "r");
    if (!f)
        return false;
    char line[512];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read)
        return true;
    const char *paren = std::strrchr(line, ')');
    return !paren || (paren[1] != ' ' || (paren[2] != 'Z' && paren[2] != 'X'));
}

// A client reaches its stream by joining the channel's segment. A client that dies, however it
// dies, is detached from it by the system: a segment that only the service holds, last joined or
// left by a process that no longer runs, belongs to a client that is gone, and its channel and
// the samples it left in it are the service's to release. A client that never joined is not known
// yet, and one that still runs may come back to close its stream itself.
bool clientGone(const Stream &s)
{
    if (!s.used || s.dataSegment < 0)
        return false;
    struct shmid_ds ds;
    if (shmctl(s.dataSegment, IPC_STAT, &ds) != 0)
        return false;
    return ds.shm_nattch <= 1 && ds.shm_lpid > 0 && ds.shm_lpid != getpid() && !processRuns(ds.shm_lpid);
}

// The master's owner is gone when the process that opened it no longer runs. When the service
// could not tell who asked for it, the owner is known only by its segment as a client's channel
// is: joined by no one but the service, last joined or left by a process that no longer runs.
bool masterOwnerGone()
{
    if (!S.masterOpen)
        return false;
    if (S.masterOwner > 0)
        return S.masterOwner != getpid() && !processRuns(S.masterOwner);
    struct shmid_ds ds;
    if (S.masterSegment < 0 || shmctl(S.masterSegment, IPC_STAT, &ds) != 0)
        return false;
    return ds.shm_nattch <= 1 && ds.shm_lpid > 0 && ds.shm_lpid != getpid() && !processRuns(ds.shm_lpid);
}

void *threadRun(void *(*body)(void *), pthread_t *thread, bool realtime, bool *running)
{
    if (pthread_create(thread, nullptr, body, nullptr) != 0)
        return nullptr;
    if (realtime) {
        // Real-time scheduling where the daemon may have it; without the right the thread
        // simply runs at the default policy.
        struct sched_param sp;
        sp.sched_priority = 4;
        pthread_setschedparam(*thread, SCHED_FIFO, &sp);
    }
    *running = true;
    return thread;
}

// The device layer keeps a playback output while a playback stream is registered and not paused
// by request: what the service accepted plays out also when no stream of the audio manager's holds
// the output (the manager has fewer slots than the service has channels).
void holdOutputForStreams()
{
    bool any = false;
    for (int n = 0; n < 8; ++n)
        any = any || (S.streams[n].used && !(S.pauseWords[n] & 1));
    holdPlaybackOutput(any);
}

void stopRecordThread()
{
    if (!S.recordRunning)
        return;
    CIPCI_Control(S.master, 12, 0);
    pthread_join(S.recordThread, nullptr);
    CIPCI_Control(S.master, 13, 0);
    S.recordRunning = false;
    CIPCI_put32(S.mrec, MXR_RECORD_THREAD, 0);
}

void stopPlayThread()
{
    if (!S.playRunning)
        return;
    CIPCI_Control(S.master, 14, 0);
    pthread_join(S.playThread, nullptr);
    CIPCI_Control(S.master, 15, 0);
    S.playRunning = false;
    CIPCI_put32(S.mrec, MXR_PLAY_THREAD, 0);
}

// --- playback ---------------------------------------------------------------------------------

// Mode 2 of the record processing plays the mix at its state's gain. Nothing but the processing
// itself sets the state pointer, so an area in mode 2 without one leaves the mix as it is.
void applyProcessingGain(int16_t *buffer, int period)
{
    if (S.processing[MXP_MODE] != 2)
        return;
    const uint8_t *state = nullptr;
    std::memcpy(&state, S.processing, sizeof state);
    if (!state)
        return;
    const int32_t gain = CIPCI_get16(state, MXP_STATE_GAIN);
    for (int i = 0; i < period / 2; ++i)
        buffer[i] = int16_t(std::max(-32768, std::min(32767, (int32_t(buffer[i]) * gain) >> 15)));
}

int mixPlaybackPeriod()
{
    uint8_t *m = S.mrec;
    const bool masterStereo = stereoOf(m);
    const int masterRate = uint16_t(CIPCI_get16(m, MXR_RATE));
    if (flagsOf(m) & MXF_RECOMPUTE) {
        CIPCI_put32(m, MXR_PERIOD, mixPeriodBytes(masterRate, masterStereo ? 2 : 1));
        setFlags(m, 0, MXF_RECOMPUTE);
    }
    // The record is shared with clients: a period that does not fit the mix buffer is not mixed.
    const int period = CIPCI_get32(m, MXR_PERIOD) & ~1;
    if (period <= 0 || period > MXR_MIX_BYTES || masterRate < 1000)
        return -1;

    // A gone client's samples are never mixed into what the others play.
    bool gone[8] = {};
    for (int n = 0; n < 8; ++n)
        gone[n] = clientGone(S.streams[n]);
    bool any = false, allReady = true;
    for (int n = 0; n < 8; ++n) {
        Stream &s = S.streams[n];
        if (!s.used || gone[n])
            continue;
        any = true;
        int32_t ready = 0;
        CIPCI_GetAttr(s.data, CIPCI_ATTR_READY, &ready);
        if ((flagsOf(s.rec) & (MXF_NOT_MIXED | MXF_DRAINING | MXF_PAUSED)) && ready > 0)
            ready = 38401;
        const bool stereo = stereoOf(s.rec);
        if (!stereo && masterStereo)
            ready *= 2;
        else if (stereo && !masterStereo)
            ready /= 2;
        if (ready < period)
            allReady = false;
    }
    if (!any)
        return -1;
    if (!allReady && getOutputLatency() >= 200)
        return -1;

    const int fill = m[MXR_FILL] & 1;
    int16_t *buffer = S.mix[fill];
    int32_t counts[9] = {};
    counts[8] = period;
    bool first = true, anyRead = false;
    setPlaybackChannels(masterStereo ? 2 : 1);
    const int frameBytes = masterStereo ? 4 : 2;
    for (int n = 0; n < 8; ++n) {
        Stream &s = S.streams[n];
        if (!s.used || gone[n] || (flagsOf(s.rec) & MXF_NOT_MIXED))
            continue;
        int code = mixConversionCode(stereoOf(s.rec), masterStereo);
        if (!first)
            code |= MIX_ADD;
        CIPCI_SetAttr(s.data, CIPCI_ATTR_CONVERT, code);
        int got = CIPCI_Read(s.data, 1, buffer, period);
        if (got > 0) {
            anyRead = true;
            counts[n] = got;
            CIPCI_put32(s.rec, MXR_MS_PLAYED, CIPCI_get32(s.rec, MXR_MS_PLAYED) + got / frameBytes / (masterRate / 1000));
        }
        // The first stream copies into the buffer: what it did not fill must not keep old bytes.
        if (first && std::max(got, 0) < period)
            std::memset(reinterpret_cast<char *>(buffer) + std::max(got, 0), 0, size_t(period - std::max(got, 0)));
        first = false;
    }
    updatePlayedCounters(0, -1, counts);
    if (!anyRead) {
        std::memset(buffer, 0, size_t(period));
        return -1;
    }
    const int32_t flags = flagsOf(m);
    if ((flags & MXF_FEED_RECORD) && S.streams[kRecordChannel].used && S.processing) {
        if (period > MXR_RECORD_BYTES)
            return -1;
        std::memcpy(S.processing + MXP_MIX, buffer, size_t(period));
        applyProcessingGain(buffer, period);
    }
    if ((flags & MXF_MONITOR) && S.recordBuffers[0]) {
        if (flags & MXF_MONITOR_SYNC) {
            setFlags(m, 0, MXF_MONITOR_SYNC);
            m[MXR_MONITOR_INDEX] = m[MXR_RECORD_WRITE] & 1;
        }
        const int16_t *mon = S.recordBuffers[m[MXR_MONITOR_INDEX] & 1];
        const int32_t gain = CIPCI_get16(m, MXR_MONITOR_GAIN);
        const int samples = std::min<int>(period, MXR_RECORD_BYTES) / 2;
        for (int i = 0; i < samples; ++i) {
            int32_t v = buffer[i] + ((int32_t(mon[i]) * gain) >> 11);
            buffer[i] = int16_t(std::max(-32768, std::min(32767, v)));
        }
        m[MXR_MONITOR_INDEX] ^= 1;
    }
    m[MXR_FILL] = uint8_t(fill ^ 1);
    return 0;
}

void notifyPositions()
{
    for (int n = 0; n < 8; ++n) {
        Stream &s = S.streams[n];
        if (!s.used || !s.rec[MXR_NOTIFY_ON])
            continue;
        const int64_t interval = CIPCI_get32(s.rec, MXR_NOTIFY_INTERVAL);
        if (interval <= 0)
            continue;
        const int64_t played = CIPCI_get32(s.rec, MXR_MS_PLAYED);
        const int64_t reported = CIPCI_get32(s.rec, MXR_INTERVALS);
        if (played - interval * reported < interval)
            continue;
        CIPCI_put32(s.rec, MXR_INTERVALS, int32_t(played / interval));
        struct {
            long type;
            int32_t words[3];
        } ev;
        ev.words[0] = CIPCI_get32(s.rec, MXR_NOTIFY_WORD1);
        ev.words[1] = CIPCI_get32(s.rec, MXR_NOTIFY_WORD2);
        ev.words[2] = int32_t(played);
        ev.type = ev.words[0] > 0 ? ev.words[0] : 1;   // receivers select on their word 1
        msgsnd(S.eventQueue, &ev, sizeof ev.words, IPC_NOWAIT);
    }
}

void *playbackThread(void *)
{
    int lastRate = -1, lastWidth = -1, lastStereo = -1, lastRoute = -1, writeLength = 0;
    uint8_t st[MXR_STATUS_BYTES];
    for (;;) {
        if (CIPCI_Control(S.master, 4, 0) != 0) {
            CIPCI_Control(S.master, 5, 0);
            return nullptr;
        }
        statusOf(kMasterChannel, st);
        const int rate = rateOfStatus(st), width = st[12], stereo = CIPCI_get32(st, 8), route = st[24];
        if (!(rate == lastRate && width == lastWidth && stereo == lastStereo && route == lastRoute && route != 0)) {
            lastRate = rate, lastWidth = width, lastStereo = stereo, lastRoute = route;
            const int bit = (route & 1) ? 0 : (route & 2) ? 1 : (route & 4) ? 2 : -1;
            writeLength = mixPeriodBytes(rate, stereo ? 2 : 1);
            if (bit < 0 || CIPCI_get32(S.mrec, MXR_PLAY_ROUTE_WORDS + 4 * bit) == -1 || writeLength < 0) {
                lastRoute = -1;   // looked at again next period
                CIPCI_Control(S.master, 5, 0);
                continue;
            }
        }
        if (mixPlaybackPeriod() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            CIPCI_Control(S.master, 5, 0);
            continue;
        }
        const int played = S.mrec[MXR_PLAYED_INDEX] & 1;
        int w = writePcm(S.mix[played], size_t(std::min(writeLength, int(MXR_MIX_BYTES))));
        notifyPositions();
        S.mrec[MXR_PLAYED_INDEX] = uint8_t(played ^ 1);
        CIPCI_Control(S.master, 5, 0);
        if (w < 0)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// --- record -----------------------------------------------------------------------------------

void freeSplit()
{
    std::free(S.scratch);
    std::free(S.secondRecord);
    S.scratch = S.secondRecord = nullptr;
    S.splitSetUp = false;
}

void writeRecordPeriod()
{
    Stream &s = S.streams[kRecordChannel];
    uint8_t *m = S.mrec;
    const int index = m[MXR_RECORD_WRITE] & 1;
    int16_t *buffer = S.recordBuffers[index];
    int length = std::min<int>(CIPCI_get32(m, MXR_RECORD_PERIOD), MXR_RECORD_BYTES) & ~1;
    if (length <= 0)
        return;
    if (S.splitSetUp)
        for (int i = 0; i < length / 2; ++i)
            buffer[i] = int16_t(buffer[i] / 2 + S.secondRecord[i] / 2);
    if (!stereoOf(s.rec))
        length /= 2;
    CIPCI_Write(s.data, 1, buffer, length);
    m[MXR_RECORD_WRITE] = uint8_t(index ^ 1);
}

void *recordThread(void *)
{
    int lastRate = -1, lastStereo = -1, lastRoute = -1;
    uint8_t st[MXR_STATUS_BYTES];
    for (;;) {
        if (CIPCI_Control(S.master, 0, 0) != 0) {
            freeSplit();
            CIPCI_Control(S.master, 1, 0);
            return nullptr;
        }
        statusOf(kRecordChannel, st);
        const int rate = uint16_t(CIPCI_get16(st, 6)), stereo = CIPCI_get32(st, 8), route = st[25];
        if (!(rate == lastRate && stereo == lastStereo && route == lastRoute && (route & 0x38))) {
            lastRate = rate, lastStereo = stereo, lastRoute = route;
            const int bit = (route & 0x8) ? 0 : (route & 0x10) ? 1 : (route & 0x20) ? 2 : -1;
            if (bit < 0 || CIPCI_get32(S.mrec, MXR_RECORD_ROUTE_WORDS + 4 * bit) == -1) {
                lastRoute = -1;
                CIPCI_Control(S.master, 1, 0);
                continue;
            }
            S.readLength = stereo ? 1600 : 800;
        }
        const bool split = (flagsOf(S.mrec) & MXF_SPLIT_STEREO) != 0;
        if (split && !S.splitSetUp) {
            S.scratch = static_cast<int16_t *>(std::calloc(2, size_t(S.readLength)));
            S.secondRecord = static_cast<int16_t *>(std::calloc(1, MXR_RECORD_BYTES));
            S.splitSetUp = S.scratch && S.secondRecord;
            if (!S.splitSetUp)
                freeSplit();
        } else if (!split && S.splitSetUp) {
            freeSplit();
        }
        const int index = S.mrec[MXR_RECORD_READ] & 1;
        int16_t *target = S.recordBuffers[index];
        int r;
        if (S.splitSetUp) {
            r = readPcm(S.scratch, size_t(2 * S.readLength));
            for (int i = 0; i < S.readLength / 2; ++i) {
                target[i] = S.scratch[2 * i];
                S.secondRecord[i] = S.scratch[2 * i + 1];
            }
        } else {
            r = readPcm(target, size_t(S.readLength));
        }
        if (S.streams[kRecordChannel].used) {
            S.mrec[MXR_RECORD_READ] = uint8_t(index ^ 1);
            writeRecordPeriod();
        }
        CIPCI_Control(S.master, 1, 0);
        if (r < 0)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// --- requests ---------------------------------------------------------------------------------

void freeRecordArea()
{
    std::free(S.processing);
    std::free(S.recordBuffers[0]);
    std::free(S.recordBuffers[1]);
    S.processing = nullptr;
    S.recordBuffers[0] = S.recordBuffers[1] = nullptr;
    if (S.mrec)
        CIPCI_put32(S.mrec, 280, 0);
}

int32_t openMaster(int32_t reply[4])
{
    if (S.masterOpen)
        return -16;
    CIPCI_OpenParams p;
    p.key = CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, SOUNDM_PCMMIXER_MASTER_ID);
    p.size = CIPCI_MASTER_SIZE;
    if (p.key == -1)
        return -12;
    int master = CIPCI_Open(CIPCI_OPEN_MASTER, &p);
    if (master < 0)
        return -12;
    uint8_t *m = get_control_buffer_ptr(master, kMasterChannel);
    std::memset(m, 0, CIPCI_MASTER_RECORD);
    CIPCI_put32(m, MXR_MASTER_CIPCI, master);
    CIPCI_put32(m, MXR_MINUS_ONE, -1);
    int32_t attr = 0;
    if (CIPCI_GetAttr(master, CIPCI_ATTR_ID, &attr) != 0 || !SOUNDM_shareIpc(SOUNDM_IPC_SEGMENT, attr)) {
        CIPCI_Close(master, 1);
        return -12;
    }
    m[MXR_CHANNEL] = kMasterChannel;
    CIPCI_put32(m, MXR_PERIOD, MXR_MIX_BYTES);
    CIPCI_put16(m, MXR_WORD24, 2048);
    m[MXR_WIDTH] = 2;
    CIPCI_put32(m, MXR_RECORD_PERIOD, MXR_RECORD_BYTES);
    CIPCI_put16(m, MXR_RATE, 8000);
    CIPCI_put32(m, MXR_STEREO, 2);
    S.mix[0] = static_cast<int16_t *>(std::calloc(1, MXR_MIX_BYTES));
    S.mix[1] = static_cast<int16_t *>(std::calloc(1, MXR_MIX_BYTES));
    if (!S.mix[0] || !S.mix[1]) {
        std::free(S.mix[0]);
        std::free(S.mix[1]);
        S.mix[0] = S.mix[1] = nullptr;
        CIPCI_Close(master, 1);
        return -12;
    }
    S.master = master;
    S.masterSegment = attr;
    S.masterOwner = S.requester;
    S.mrec = m;
    S.masterOpen = true;
    S.masterHandle = newHandle(kMasterChannel);
    CIPCI_put32(m, MXR_HANDLE, S.masterHandle);
    reply[0] = S.masterHandle;
    reply[1] = -1;
    reply[2] = attr;
    reply[3] = kMasterChannel;
    // The thread's first period waits until the master is in place.
    CIPCI_Control(master, 6, 0);
    if (threadRun(playbackThread, &S.playThread, true, &S.playRunning))
        CIPCI_put32(m, MXR_PLAY_THREAD, 1);
    CIPCI_Control(master, 7, 0);
    return 0;
}

int32_t openStream(int32_t flags, int32_t reply[4])
{
    if (!S.masterOpen)
        return -19;
    int n = -1;
    if (flags & SOUNDM_PCMMIXER_OPEN_PLAYBACK) {
        for (int i = 0; i < 8 && n < 0; ++i)
            if (!S.streams[i].used)
                n = i;
        if (n < 0)
            return -16;
    } else {
        if (S.streams[kRecordChannel].used)
            return -16;
        n = kRecordChannel;
    }
    uint8_t *rec = get_control_buffer_ptr(S.master, n);
    if (!rec)
        return -12;
    uint8_t *m = S.mrec;
    std::memset(rec, 0, CIPCI_STREAM_RECORD);
    rec[MXR_CHANNEL] = uint8_t(n);
    CIPCI_put32(rec, MXR_STEREO, CIPCI_get32(m, MXR_STEREO));
    CIPCI_put16(rec, MXR_WORD24, CIPCI_get16(m, MXR_WORD24));
    CIPCI_put16(rec, MXR_RATE, CIPCI_get16(m, MXR_RATE));
    rec[MXR_WIDTH] = m[MXR_WIDTH];
    CIPCI_put32(rec, MXR_PERIOD, 19200);
    CIPCI_put32(rec, MXR_FLAGS, 0x1800);
    for (int segment = 0; segment < 3; ++segment)
        releaseSegment(n, segment);   // a segment left behind by the channel's last user
    CIPCI_OpenParams p;
    p.key = CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, SOUNDM_PCMMIXER_STREAM_ID + n);
    if (p.key == -1)
        return -2;
    p.size = 19200;
    p.master = CIPCI_get32(m, MXR_MINUS_ONE);
    int data = CIPCI_Open(CIPCI_OPEN_STREAM, &p);
    if (data < 0)
        return -12;
    int32_t attr = 0, masterAttr = 0;
    if (CIPCI_GetAttr(data, CIPCI_ATTR_ID, &attr) != 0 || CIPCI_GetAttr(S.master, CIPCI_ATTR_ID, &masterAttr) != 0
        || !SOUNDM_shareIpc(SOUNDM_IPC_SEGMENT, attr)) {
        CIPCI_Close(data, 1);
        return -12;
    }
    Stream &s = S.streams[n];
    s.rec = rec;
    s.data = data;
    s.dataSegment = attr;
    CIPCI_put32(rec, MXR_DATA, data);
    if (n == kRecordChannel) {
        const size_t period = size_t(std::min<int>(CIPCI_get32(m, MXR_RECORD_PERIOD), MXR_RECORD_BYTES));
        S.processing = static_cast<uint8_t *>(std::calloc(1, MXR_PROCESSING_BYTES));
        S.recordBuffers[0] = static_cast<int16_t *>(std::calloc(1, std::max<size_t>(period, MXR_RECORD_BYTES)));
        S.recordBuffers[1] = static_cast<int16_t *>(std::calloc(1, std::max<size_t>(period, MXR_RECORD_BYTES)));
        if (!S.processing || !S.recordBuffers[0] || !S.recordBuffers[1]) {
            freeRecordArea();
            CIPCI_Close(data, 1);
            return -12;
        }
        CIPCI_put32(m, 280, 1);
    }
    s.handle = newHandle(n);
    CIPCI_put32(rec, MXR_HANDLE, s.handle);
    CIPCI_put32(m, MXR_STREAMS + 4 * n, s.handle);
    s.used = true;
    if (n == kRecordChannel) {
        if (threadRun(recordThread, &S.recordThread, false, &S.recordRunning))
            CIPCI_put32(m, MXR_RECORD_THREAD, 1);
    } else {
        setUnpaused(unpaused() + 1);
    }
    S.pauseWords[n] = 0;
    holdOutputForStreams();
    reply[0] = s.handle;
    reply[1] = attr;
    reply[2] = masterAttr;
    reply[3] = n;
    return 0;
}

int32_t closeStream(int n)
{
    Stream &s = S.streams[n];
    const bool record = n == kRecordChannel;
    CIPCI_Control(S.master, record ? 2 : 6, 0);
    if (record) {
        stopRecordThread();
        freeRecordArea();
    } else if (!(S.pauseWords[n] & 1)) {
        setUnpaused(unpaused() - 1);
    }
    s.used = false;
    CIPCI_put32(S.mrec, MXR_STREAMS + 4 * n, 0);
    for (int segment = 0; segment < 3; ++segment)
        releaseSegment(n, segment);
    CIPCI_Close(s.data, 1);
    s.data = -1;
    s.dataSegment = -1;
    s.rec = nullptr;
    s.handle = 0;
    S.pauseWords[n] = 0;
    holdOutputForStreams();
    CIPCI_Control(S.master, record ? 3 : 7, 0);
    return 0;
}

void pauseChannel(int n)
{
    Stream &s = S.streams[n];
    if (!s.used)
        return;
    if (S.pauseWords[n] == 0) {
        CIPCI_Control(s.data, 21, 0);
        if (n == kRecordChannel) {
            CIPCI_Control(s.data, 12, 0);
        } else {
            CIPCI_Control(s.data, 14, 0);
            setUnpaused(unpaused() - 1);
        }
    }
    S.pauseWords[n] |= 1;
    setFlags(s.rec, MXF_PAUSED, 0);
    holdOutputForStreams();
}

void resumeChannel(int n)
{
    Stream &s = S.streams[n];
    if (!s.used)
        return;
    const uint32_t word = S.pauseWords[n];
    if (n != kRecordChannel && (word & 1))
        setUnpaused(unpaused() + 1);
    S.pauseWords[n] &= ~1u;
    if (word == 1)
        CIPCI_Control(s.data, n == kRecordChannel ? 13 : 15, 0);
    setFlags(s.rec, 0, MXF_PAUSED);
    holdOutputForStreams();
}

// The service's threads are between periods while a request changes what they read.
struct QuietThreads {
    int master;
    explicit QuietThreads(int m) : master(m)
    {
        if (master >= 0) {
            CIPCI_Control(master, 6, 0);
            CIPCI_Control(master, 2, 0);
        }
    }
    void release()
    {
        if (master >= 0) {
            CIPCI_Control(master, 3, 0);
            CIPCI_Control(master, 7, 0);
        }
        master = -1;
    }
    ~QuietThreads() { release(); }
};

int32_t createSegment(int n, int which, int length)
{
    const int key = kSegmentKeyBase[which] + n;
    key_t k = CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, key);
    releaseSegment(n, which);
    if (length <= 0 || k == -1)
        return -14;
    int id = shmget(k, size_t(length), IPC_CREAT | IPC_EXCL | SOUNDM_ipcMode());
    if (id < 0 && errno == EEXIST) {
        int old = shmget(k, 0, 0);
        struct shmid_ds ds;
        if (old >= 0 && shmctl(old, IPC_STAT, &ds) == 0 && ds.shm_perm.uid == geteuid())
            shmctl(old, IPC_RMID, nullptr);
        id = shmget(k, size_t(length), IPC_CREAT | IPC_EXCL | SOUNDM_ipcMode());
    }
    if (id < 0)
        return -12;
    if (!SOUNDM_shareIpc(SOUNDM_IPC_SEGMENT, id)) {
        shmctl(id, IPC_RMID, nullptr);
        return -12;
    }
    void *at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return -12;
    }
    std::memset(at, 0, size_t(length));
    S.segments[n][which].id = id;
    S.segments[n][which].at = at;
    uint8_t *rec = recordOf(n);
    CIPCI_put32(rec, kSegmentOffsets[which], 0);   // an address means nothing in another process
    CIPCI_put32(rec, kSegmentOffsets[which] + 4, id);
    return 0;
}

int32_t controlRequest(int32_t command, int32_t argument, QuietThreads &quiet)
{
    // The argument's length is 16 bits wide: a segment is never larger than 64 KiB.
    const int length = int(uint32_t(argument) & 0xffff);
    const int n = int((uint32_t(argument) >> 16) & 0xff);
    if (n > 9)
        return -22;
    if (n != kMasterChannel && !S.streams[n].used)
        return -19;
    uint8_t *rec = recordOf(n);
    switch (command) {
    case 28: return createSegment(n, 0, length);
    case 31: return createSegment(n, 1, length);
    case 48:
    case 51: return createSegment(n, 2, length);
    case 41: {
        if (n >= 8)
            return -22;
        if (flagsOf(rec) & MXF_DRAIN_CUT)
            return 0;
        setFlags(rec, MXF_DRAINING, 0);
        const int data = S.streams[n].data;
        quiet.release();   // the playback thread must go on reading for the channel to drain
        int r = CIPCI_Control(data, 20, 0);
        QuietThreads again(S.master);
        if (!S.streams[n].used || S.streams[n].data != data)
            return 0;
        setFlags(rec, 0, MXF_DRAINING);
        if (r != 0)
            return -1;
        int playing = 0;
        for (int i = 0; i < 8; ++i)
            playing += S.streams[i].used && !(S.pauseWords[i] & 1);
        if (playing == 1)
            drainOutputs();
        return 0;
    }
    case 45:
        setFlags(rec, MXF_DRAIN_CUT, MXF_DRAINING);
        return 0;
    case 54:
        if (n != kMasterChannel)
            CIPCI_Control(S.streams[n].data, 21, 0);
        return 0;
    case 55:
    case 56:
        if (n != kMasterChannel)
            CIPCI_Control(S.streams[n].data, n == kRecordChannel ? (command == 55 ? 2 : 3) : (command == 55 ? 6 : 7), 0);
        return 0;
    case 57:
        if (n == kMasterChannel)
            for (int i = 0; i < 9; ++i)
                pauseChannel(i);
        else
            pauseChannel(n);
        return 0;
    case 58:
        if (n == kMasterChannel)
            for (int i = 0; i < 9; ++i)
                resumeChannel(i);
        else
            resumeChannel(n);
        return 0;
    case 59: case 60: case 61: case 62:
        return 0;
    default:
        return -1000;   // not the service's own
    }
}

int32_t controlLocked(int32_t master, int32_t second, int32_t command, int32_t argument, QuietThreads &quiet)
{
    if (!S.masterOpen || master != S.masterHandle)
        return -19;
    if (command == 39) {
        // The record is for the service's own threads; a client learns only whether it was made.
        int channel = channelOfHandle(second);
        if (channel < 0)
            return -19;
        uint8_t st[MXR_STATUS_BYTES];
        statusOf(channel, st);
        return 0;
    }
    int32_t r = controlRequest(command, argument, quiet);
    return r == -1000 ? mixer_common_ioctl(master, second, command, argument) : r;
}

// The process that sent the request just received: the queue's last sender, when nothing was
// sent after it (the queue is empty again; this thread alone takes from it). 0 when not known.
pid_t requesterOf(int queue)
{
    struct msqid_ds ds;
    if (msgctl(queue, IPC_STAT, &ds) != 0 || ds.msg_qnum != 0)
        return 0;
    return ds.msg_lspid;
}

void *requestThread(void *)
{
    struct {
        long type;
        int32_t words[5];
    } rq;
    for (;;) {
        std::memset(&rq, 0, sizeof rq);
        ssize_t n = msgrcv(S.requestQueue, &rq, sizeof rq.words, 0, MSG_NOERROR);
        if (n < 0) {
            if (errno == EIDRM || errno == EINVAL)
                return nullptr;   // the queue is gone
            continue;
        }
        const int32_t code = rq.words[0];
        if (code == 4)
            return nullptr;
        S.requester = requesterOf(S.requestQueue);
        struct {
            long type;
            int32_t words[6];
        } rp;
        std::memset(&rp, 0, sizeof rp);
        rp.type = rq.type;
        rp.words[0] = code;
        size_t words = 2;
        if (code == 1) {
            int32_t out[4] = {0, -1, -1, 0};
            rp.words[1] = mixerOpen(rq.words[1], out);
            std::memcpy(&rp.words[2], out, sizeof out);
            words = 6;
        } else if (code == 2) {
            rp.words[1] = mixerClose(rq.words[1]);
        } else if (code == 3) {
            rp.words[1] = mixerControl(rq.words[1], rq.words[2], rq.words[3], rq.words[4]);
            words = 4;
        } else {
            rp.words[1] = -22;   // not a request of the service: answered, and the service goes on
        }
        // A client that never collects its answers must not stop the service.
        msgsnd(S.replyQueue, &rp, words * 4, IPC_NOWAIT);
    }
}

// The service's queues and semaphore for a removal from a signal handler.
std::atomic<int> g_ipcQueues[3];
std::atomic<int> g_ipcSemaphore{-1};

int freshQueue(key_t key)
{
    int q = msgget(key, SOUNDM_ipcMode());
    if (q >= 0)
        msgctl(q, IPC_RMID, nullptr);
    q = msgget(key, IPC_CREAT | SOUNDM_ipcMode());
    return q < 0 || SOUNDM_shareIpc(SOUNDM_IPC_QUEUE, q) ? q : -1;
}
} // namespace

namespace {
// Closes the streams of clients that are gone (see clientGone); the threads are quiet.
void releaseGoneClients()
{
    if (!S.masterOpen)
        return;
    for (int n = 0; n < 9; ++n)
        if (clientGone(S.streams[n]))
            closeStream(n);
}
} // namespace

namespace {
// Stops the threads and closes the master with the streams it still has (paused ones); the
// threads are not held.
void closeMaster()
{
    stopRecordThread();
    stopPlayThread();
    for (int i = 0; i < 8; ++i)
        if (S.streams[i].used)
            closeStream(i);   // paused streams the master takes with it
    for (int segment = 0; segment < 3; ++segment)
        releaseSegment(kMasterChannel, segment);
    std::free(S.mix[0]);
    std::free(S.mix[1]);
    S.mix[0] = S.mix[1] = nullptr;
    CIPCI_Close(S.master, 3);
    S.master = -1;
    S.masterSegment = -1;
    S.masterOwner = 0;
    S.mrec = nullptr;
    S.masterOpen = false;
    S.masterHandle = 0;
}

// A master whose owner is gone goes to the next client that asks for it: closed and opened anew
// when no stream is registered any more, else handed over as it is, so that the streams of the
// clients still playing are served on. The answer is the one of an open.
int32_t takeOverMaster(int32_t reply[4], QuietThreads &quiet)
{
    bool streams = false;
    for (const Stream &s : S.streams)
        streams = streams || s.used;
    if (!streams) {
        quiet.release();
        closeMaster();
        return openMaster(reply);
    }
    int32_t attr = 0;
    if (CIPCI_GetAttr(S.master, CIPCI_ATTR_ID, &attr) != 0)
        return -12;
    S.masterOwner = S.requester;
    reply[0] = S.masterHandle;
    reply[1] = -1;
    reply[2] = attr;
    reply[3] = kMasterChannel;
    return 0;
}
} // namespace

int32_t mixerOpen(int32_t flags, int32_t reply[4])
{
    QuietThreads quiet(S.masterOpen ? S.master : -1);
    releaseGoneClients();
    if (!(flags & SOUNDM_PCMMIXER_OPEN_MASTER))
        return openStream(flags, reply);
    return masterOwnerGone() ? takeOverMaster(reply, quiet) : openMaster(reply);
}

int32_t mixerClose(int32_t handle)
{
    if (!S.masterOpen)
        return -1;
    QuietThreads quiet(S.master);
    releaseGoneClients();
    int n = channelOfHandle(handle);
    if (n < 0)
        return 0;
    if (n != kMasterChannel)
        return closeStream(n);
    if (unpaused() > 0 || S.streams[kRecordChannel].used)
        return -16;
    quiet.release();
    closeMaster();
    return 0;
}

int32_t mixerControl(int32_t master, int32_t second, int32_t command, int32_t argument)
{
    QuietThreads quiet(S.masterOpen ? S.master : -1);
    return controlLocked(master, second, command, argument, quiet);
}

int pcmMixerService()
{
    key_t requestKey = CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, SOUNDM_PCMMIXER_REQUEST_ID);
    key_t replyKey = CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, SOUNDM_PCMMIXER_REPLY_ID);
    key_t eventKey = CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, SOUNDM_PCMMIXER_EVENT_ID);
    // The client group makes its keys from the same file: it must be this user's own to share, or
    // whoever left it there would choose the keys the service is reached by.
    if (requestKey == -1 || replyKey == -1 || eventKey == -1 || !SOUNDM_sharePhoneFile(SOUNDM_PCMMIXER_KEYFILE)) {
        std::fprintf(stderr, "soundmanager: the key file %s is not this user's own or cannot be shared\n",
                     SOUNDM_PCMMIXER_KEYFILE);
        return -1;
    }
    S.requestQueue = freshQueue(requestKey);
    S.replyQueue = freshQueue(replyKey);
    if (S.requestQueue < 0 || S.replyQueue < 0)
        return -1;
    int sem = semget(replyKey, 1, SOUNDM_ipcMode());
    if (sem >= 0)
        semctl(sem, 0, IPC_RMID);
    sem = semget(replyKey, 1, IPC_CREAT | SOUNDM_ipcMode());
    if (sem < 0 || semctl(sem, 0, SETVAL, 1) != 0 || !SOUNDM_shareIpc(SOUNDM_IPC_SEMAPHORE, sem))
        return -1;
    S.semaphore = sem;
    S.eventQueue = msgget(eventKey, IPC_CREAT | SOUNDM_ipcMode());
    if (S.eventQueue < 0 || !SOUNDM_shareIpc(SOUNDM_IPC_QUEUE, S.eventQueue))
        return -1;
    g_ipcQueues[0] = S.requestQueue + 1;
    g_ipcQueues[1] = S.replyQueue + 1;
    g_ipcQueues[2] = S.eventQueue + 1;
    g_ipcSemaphore = S.semaphore;
    S.masterOpen = false;
    if (pthread_create(&S.requestThread, nullptr, requestThread, nullptr) != 0)
        return -1;
    S.requestRunning = true;
    return 0;
}

uint8_t *pcmMixerProcessingArea() { return S.processing; }

void pcmMixerServiceStop()
{
    if (S.requestRunning) {
        struct {
            long type;
            int32_t words[5];
        } rq = {1, {4, 0, 0, 0, 0}};
        msgsnd(S.requestQueue, &rq, sizeof rq.words, 0);
        pthread_join(S.requestThread, nullptr);
        S.requestRunning = false;
    }
    if (S.masterOpen) {
        for (int n = 0; n < 9; ++n)
            if (S.streams[n].used)
                closeStream(n);
        mixerClose(S.masterHandle);
    }
    pcmMixerServiceRemoveIpc();
    S.requestQueue = S.replyQueue = S.eventQueue = S.semaphore = -1;
}

void pcmMixerServiceRemoveIpc()
{
    for (auto &q : g_ipcQueues) {
        int entry = q.exchange(0);
        if (entry > 0)
            msgctl(entry - 1, IPC_RMID, nullptr);
    }
    int sem = g_ipcSemaphore.exchange(-1);
    if (sem >= 0)
        semctl(sem, 0, IPC_RMID);
    CIPCI_removeOwnSegments();
}
