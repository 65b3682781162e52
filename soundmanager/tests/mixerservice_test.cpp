// The PCM mixer service in this process, its clients on their own reply types and CIPCI channels:
// sox-made streams mixed into "/dev/dsp" exactly as a saturating mix with channel adaptation says,
// the refusals of the request protocol, drain and pause, notifications and one recorded channel.
#include "testfiles.h"
#include "cipci.h"
#include "device/devicelayer.h"
#include "mixerservice/mixerservice.h"
#include "pcmmixer.h"
#include "sandbox.h"
#include "shellcommand.h"
#include "soundclient.h"
#include "sounddev.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <memory>
#include <thread>
#include <vector>

namespace {
QByteArray soxRaw(const QString &wav, int channels = 0)
{
    QStringList args = {wav, "-t", "raw", "-e", "signed", "-b", "16", "-L"};
    if (channels)
        args << "-c" << QString::number(channels);
    args << "-";
    return programOutput("sox", args, 60000);
}

// A WAV made by sox: two tones loud enough that mixing several saturates.
QByteArray makeStream(const QString &path, int rate, int channels, double seconds, int freq)
{
    QStringList make = {"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16", path,
                        "synth", QString::number(seconds), "sine", QString::number(freq), "square",
                        QString::number(freq * 3 / 2), "vol", "0.7"};
    if (QProcess::execute("sox", make) != 0)
        return QByteArray();
    return soxRaw(path);
}

std::vector<int16_t> samples(const QByteArray &b)
{
    std::vector<int16_t> s(size_t(b.size()) / 2);
    if (!s.empty())
        std::memcpy(s.data(), b.constData(), s.size() * 2);
    return s;
}

int16_t sat(int32_t v) { return int16_t(std::max(-32768, std::min(32767, v))); }

struct Client {
    SOUNDM_PcmMixerClient c;
    explicit Client(long type) { EXPECT_EQ(0, SOUNDM_PcmMixer_connect(&c, type)); }
    SOUNDM_PcmMixerOpenReply open(int flags) { return SOUNDM_PcmMixer_open(&c, flags); }
    int32_t close(int32_t h) { return SOUNDM_PcmMixer_close(&c, h); }
    int32_t control(int32_t m, int32_t s, int32_t cmd, int len, int ch)
    {
        return SOUNDM_PcmMixer_control(&c, m, s, cmd, SOUNDM_PcmMixer_argument(len, ch));
    }
};
} // namespace

class MixerService : public SandboxedTest {
protected:
    void SetUp() override
    {
        resetDeviceLayer();
        ASSERT_EQ(0, pcmMixerService());
        masterJoin = -1;
    }
    void TearDown() override
    {
        if (masterJoin > 0)
            CIPCI_Close(masterJoin, 0);
        pcmMixerServiceStop();
        resetDeviceLayer();
    }
    uint8_t *record(int channel)
    {
        if (masterJoin <= 0)
            masterJoin = SOUNDM_PcmMixer_joinMaster();
        return get_control_buffer_ptr(masterJoin, channel);
    }
    int masterJoin = -1;
};

// Two to four clients at 8 to 48 kHz, mono and stereo, on mono and stereo masters: the device
// gets whole periods of the saturating mix in channel order, a mono master's mix doubled into
// the device's pairs.
TEST_F(MixerService, StreamsReachTheDeviceAsTheirSaturatedMix)
{
    struct Stream { int channels; double seconds; int freq; };
    struct Case { int rate; int periodSamples; bool stereo; std::vector<Stream> streams; };
    const Case cases[] = {
        {8000, 400, false, {{1, 0.3, 440}, {1, 0.21, 660}}},
        {11025, 550, true, {{1, 0.2, 300}, {2, 0.15, 500}, {1, 0.1, 700}}},
        {22050, 1100, false, {{2, 0.2, 350}, {1, 0.2, 1000}, {2, 0.05, 200}}},
        {44100, 2200, true, {{2, 0.1, 440}, {1, 0.08, 550}, {2, 0.1, 660}, {1, 0.05, 880}}},
        {48000, 2400, true, {{2, 0.09, 1000}, {2, 0.07, 1500}}},
    };
    const QString dsp = sandbox.path("/dev/dsp");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        resetDeviceLayer();
        QFile::remove(dsp);
        ASSERT_EQ(0, setPlaybackRate(c.rate));
        ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));

        Client owner(1000);
        auto m = owner.open(SOUNDM_PCMMIXER_OPEN_MASTER);
        ASSERT_EQ(0, m.result);
        ASSERT_EQ(9, m.channel);
        uint8_t *mrec = record(9);
        ASSERT_NE(nullptr, mrec);
        EXPECT_EQ(8000, CIPCI_get16(mrec, MXR_RATE));
        EXPECT_EQ(9600, CIPCI_get32(mrec, MXR_PERIOD));
        CIPCI_put16(mrec, MXR_RATE, int16_t(c.rate));
        CIPCI_put32(mrec, MXR_STEREO, c.stereo ? 2 : 0);
        CIPCI_put32(mrec, MXR_FLAGS, MXF_RECOMPUTE);
        const int period = c.periodSamples * (c.stereo ? 4 : 2);

        // Each client writes its whole stream before the route lets the mixer play.
        std::vector<std::vector<int16_t>> adapted;
        std::vector<int32_t> handles;
        std::vector<std::thread> writers;
        std::vector<int> joins;
        for (size_t i = 0; i < c.streams.size(); ++i) {
            const Stream &s = c.streams[i];
            Client cl(long(2000 + i));
            auto r = cl.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK);
            ASSERT_EQ(0, r.result);
            ASSERT_EQ(int(i), r.channel);
            handles.push_back(r.handle);
            CIPCI_put32(record(r.channel), MXR_STEREO, s.channels == 2 ? 2 : 0);
            QByteArray pcm = makeStream(sandbox.path(QString("/s%1.wav").arg(i)), c.rate, s.channels, s.seconds, s.freq);
            ASSERT_FALSE(pcm.isEmpty());
            ASSERT_LE(pcm.size(), 19200);
            std::vector<int16_t> in = samples(pcm), out;
            if (s.channels == 1 && c.stereo)
                for (int16_t v : in) { out.push_back(v); out.push_back(v); }
            else if (s.channels == 2 && !c.stereo)
                for (size_t k = 0; k + 1 < in.size(); k += 2) out.push_back(int16_t((int32_t(in[k]) + in[k + 1]) / 2));
            else
                out = in;
            adapted.push_back(out);
            int data = SOUNDM_PcmMixer_joinStream(r.channel);
            ASSERT_GT(data, 0);
            joins.push_back(data);
            writers.emplace_back([data, pcm] { EXPECT_EQ(pcm.size(), CIPCI_Write(data, 0, pcm.constData(), pcm.size())); });
        }
        for (std::thread &t : writers)
            t.join();

        size_t longest = 0;
        for (auto &a : adapted)
            longest = std::max(longest, a.size() * 2);
        const size_t total = (longest + size_t(period) - 1) / size_t(period) * size_t(period);
        std::vector<int16_t> mix(total / 2, 0);
        for (auto &a : adapted)
            for (size_t k = 0; k < a.size(); ++k)
                mix[k] = sat(int32_t(mix[k]) + a[k]);
        QByteArray expected;
        for (int16_t v : mix) {
            expected.append(reinterpret_cast<const char *>(&v), 2);
            if (!c.stereo)
                expected.append(reinterpret_cast<const char *>(&v), 2);
        }

        // Position notices of the first stream every 20 ms, selected by its word 1.
        uint8_t *first = record(0);
        CIPCI_put32(first, MXR_NOTIFY_WORD1, 77);
        CIPCI_put32(first, MXR_NOTIFY_INTERVAL, 20);
        first[MXR_NOTIFY_ON] = 1;

        mrec[MXR_PLAY_ROUTE] = 1;
        ASSERT_TRUE(waitUntil([&] { return QFile(dsp).size() >= expected.size(); }));
        ASSERT_TRUE(waitUntil([&] {
            int32_t ready = 0;
            for (int d : joins) { int32_t r = 0; CIPCI_GetAttr(d, CIPCI_ATTR_READY, &r); ready += r; }
            return ready == 0;
        }));
        EXPECT_TRUE(readFileBytes(dsp) == expected) << readFileBytes(dsp).size() << " bytes, expected " << expected.size();
        EXPECT_EQ(period, CIPCI_get32(mrec, MXR_PERIOD));

        struct { long type; int32_t words[3]; } ev;
        int evq = msgget(CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, SOUNDM_PCMMIXER_EVENT_ID), 0);
        ASSERT_TRUE(waitUntil([&] { return msgrcv(evq, &ev, sizeof ev.words, 77, IPC_NOWAIT) > 0; }));
        EXPECT_GE(ev.words[2], 20);
        while (msgrcv(evq, &ev, sizeof ev.words, 0, IPC_NOWAIT) > 0) {
        }

        for (int d : joins)
            CIPCI_Close(d, 0);
        for (int32_t h : handles)
            EXPECT_EQ(0, owner.close(h));
        EXPECT_EQ(0, owner.close(m.handle));
        CIPCI_Close(masterJoin, 0);
        masterJoin = -1;
    }
}

TEST_F(MixerService, RequestsAreRefusedAsTheProtocolSays)
{
    Client c(3000);
    EXPECT_EQ(-19, c.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK).result) << "no master";
    EXPECT_EQ(-1, c.close(12345));
    EXPECT_EQ(-19, c.control(1, 0, 57, 0, 9));
    int32_t args[4] = {0, 0, 0, 0};
    int32_t reply[2] = {};
    EXPECT_EQ(-22, SOUNDM_PcmMixer_request(&c.c, 99, args, reply, 2)) << "an unknown request is answered";
    EXPECT_EQ(99, reply[0] == -22 ? 99 : reply[0]);

    auto m = c.open(SOUNDM_PCMMIXER_OPEN_MASTER);
    ASSERT_EQ(0, m.result);
    EXPECT_EQ(-1, m.channelAttribute);
    EXPECT_EQ(-16, c.open(SOUNDM_PCMMIXER_OPEN_MASTER).result);
    std::vector<int32_t> streams;
    for (int i = 0; i < 8; ++i) {
        auto r = c.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK);
        ASSERT_EQ(0, r.result);
        EXPECT_EQ(i, r.channel);
        EXPECT_EQ(m.masterAttribute, r.masterAttribute);
        streams.push_back(r.handle);
    }
    EXPECT_EQ(8, record(9)[MXR_UNPAUSED]);
    EXPECT_EQ(-16, c.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK).result) << "a ninth playback stream";
    auto rec = c.open(0);
    ASSERT_EQ(0, rec.result);
    EXPECT_EQ(8, rec.channel);
    EXPECT_EQ(-16, c.open(0).result) << "a second record stream";

    EXPECT_EQ(-19, c.control(m.handle + 1, 0, 57, 0, 0)) << "not the master handed out";
    EXPECT_EQ(-22, c.control(m.handle, 0, 57, 0, 10));
    EXPECT_EQ(-22, c.control(m.handle, 0, 41, 0, 8)) << "drain of the record stream";
    EXPECT_EQ(-22, c.control(m.handle, 0, 0x7777, 0, 3)) << "left to the library's shared commands";
    // The status command answers only its result, and marks the channel's status as read.
    EXPECT_EQ(0x1800, CIPCI_get32(record(2), MXR_FLAGS));
    EXPECT_EQ(0, c.control(m.handle, streams[2], 39, 0, 0));
    EXPECT_EQ(0x1000, CIPCI_get32(record(2), MXR_FLAGS));
    EXPECT_EQ(-19, c.control(m.handle, 4242, 39, 0, 0));

    // Segments: no length, then one of 4 KiB that is the daemon user's own and zeroed.
    EXPECT_EQ(-14, c.control(m.handle, 0, 28, 0, 3));
    EXPECT_EQ(0, c.control(m.handle, 0, 31, 4096, 3));
    struct shmid_ds ds;
    ASSERT_EQ(0, shmctl(CIPCI_get32(record(3), MXR_SEG2 + 4), IPC_STAT, &ds));
    EXPECT_EQ(4096u, ds.shm_segsz);
    EXPECT_EQ(0600u, ds.shm_perm.mode & 0777u);
    EXPECT_EQ(0, c.control(m.handle, 0, 51, 0xffff, 9)) << "the largest a request can name";

    // The master stays while a stream plays or records; paused streams it takes with it.
    EXPECT_EQ(-16, c.close(m.handle));
    EXPECT_EQ(0, c.close(rec.handle));
    for (size_t i = 1; i < streams.size(); ++i)
        EXPECT_EQ(0, c.close(streams[i]));
    EXPECT_EQ(1, record(9)[MXR_UNPAUSED]);
    EXPECT_EQ(0, c.close(999)) << "an unknown handle is ignored";
    EXPECT_EQ(-16, c.close(m.handle)) << "one unpaused playback stream";
    EXPECT_EQ(0, c.control(m.handle, 0, 57, 0, 0));
    EXPECT_EQ(0, record(9)[MXR_UNPAUSED]);
    EXPECT_EQ(MXF_PAUSED, CIPCI_get32(record(0), MXR_FLAGS) & MXF_PAUSED);
    EXPECT_EQ(0, c.control(m.handle, 0, 58, 0, 0));
    EXPECT_EQ(1, record(9)[MXR_UNPAUSED]);
    EXPECT_EQ(0, c.control(m.handle, 0, 57, 0, 9)) << "the master pauses every stream";
    EXPECT_EQ(0, c.close(m.handle));
    EXPECT_EQ(0, c.open(SOUNDM_PCMMIXER_OPEN_MASTER).result) << "and opens again";
}

// With one stream paused and another playing, draining the playing one waits until the mixer has
// taken it and then drains the device.
TEST_F(MixerService, DrainOfTheOnePlayingStreamDrainsTheDevice)
{
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    Client c(4000);
    auto m = c.open(SOUNDM_PCMMIXER_OPEN_MASTER);
    ASSERT_EQ(0, m.result);
    auto a = c.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK), b = c.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK);
    ASSERT_EQ(0, a.result);
    ASSERT_EQ(0, b.result);
    EXPECT_EQ(0, c.control(m.handle, 0, 57, 0, b.channel));
    int data = SOUNDM_PcmMixer_joinStream(a.channel);
    std::vector<char> pcm(16000, 1);
    ASSERT_EQ(16000, CIPCI_Write(data, 0, pcm.data(), 16000));
    record(9)[MXR_PLAY_ROUTE] = 2;
    EXPECT_EQ(0, c.control(m.handle, 0, 41, 0, a.channel));
    int32_t ready = -1;
    CIPCI_GetAttr(data, CIPCI_ATTR_READY, &ready);
    EXPECT_EQ(0, ready);
    EXPECT_TRUE(readFileBytes(sandbox.path("/dev/dsp.log")).contains("SYNC"));
    EXPECT_EQ(0, CIPCI_get32(record(a.channel), MXR_FLAGS) & MXF_DRAINING);
    // A cut drain returns at once.
    EXPECT_EQ(0, c.control(m.handle, 0, 45, 0, a.channel));
    EXPECT_EQ(0, c.control(m.handle, 0, 41, 0, a.channel));
    CIPCI_Close(data, 0);
}

// The record source's PCM reaches the record channel period by period, mono.
TEST_F(MixerService, OneChannelIsRecorded)
{
    QByteArray source = makeStream(sandbox.path("/mic.wav"), 8000, 1, 0.25, 300);
    ASSERT_FALSE(source.isEmpty());
    QFile in(QString::fromStdString(SoundDev_dataPath("/dev/phone") + ".in"));
    QDir().mkpath(QFileInfo(in).path());
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(source);
    in.close();
    // The call is recorded from "/dev/phone".
    ASSERT_EQ(0, enterCallMode());
    ASSERT_EQ(0, setDeviceSet(DEV_PHONE_RECORD));
    ASSERT_EQ(DEV_PHONE_RECORD | DEV_CALL, currentDeviceSet());
    Client c(5000);
    auto m = c.open(SOUNDM_PCMMIXER_OPEN_MASTER);
    ASSERT_EQ(0, m.result);
    auto r = c.open(0);
    ASSERT_EQ(0, r.result);
    CIPCI_put32(record(8), MXR_STEREO, 0);
    int data = SOUNDM_PcmMixer_joinStream(8);
    ASSERT_GT(data, 0);
    record(9)[MXR_RECORD_ROUTE] = 0x8;
    QByteArray got;
    ASSERT_TRUE(waitUntil([&] {
        char buf[4096];
        int n = CIPCI_Read(data, 1, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
        return got.size() >= source.size();
    }));
    EXPECT_TRUE(got.left(source.size()) == source);
    CIPCI_Close(data, 0);
    EXPECT_EQ(-16, c.close(m.handle));
    EXPECT_EQ(0, c.close(r.handle));
    EXPECT_EQ(0, c.close(m.handle));
}

// With a record stream open and the master feeding the record processing, each period's mix is
// copied into the processing area, and in the processing's mode 2 it plays at the gain of the
// state record the area points to; without a state record, or in another mode, it plays as mixed.
TEST_F(MixerService, RecordProcessingGainScalesThePlayedMix)
{
    std::vector<int16_t> pcm(1200);   // three 8 kHz mono periods, the extremes included
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(int32_t(i * 2741 % 60001) - 30000);
    pcm[7] = -32768;
    pcm[8] = 32767;
    std::vector<uint8_t> state(MXP_STATE_GAIN + 2, 0);
    const struct { const char *what; int mode; bool withState; int16_t gain; } cases[] = {
        {"half", 2, true, 0x4000},
        {"inverted, clamped", 2, true, -32768},
        {"no state record", 2, false, 0x4000},
        {"another mode", 1, true, 0x4000},
    };
    const QString dsp = sandbox.path("/dev/dsp");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetDeviceLayer();
        QFile::remove(dsp);
        ASSERT_EQ(0, setPlaybackRate(8000));
        ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
        Client cl(7000);
        auto m = cl.open(SOUNDM_PCMMIXER_OPEN_MASTER);
        ASSERT_EQ(0, m.result);
        uint8_t *mrec = record(9);
        CIPCI_put32(mrec, MXR_STEREO, 0);
        CIPCI_put32(mrec, MXR_FLAGS, MXF_RECOMPUTE | MXF_FEED_RECORD);
        EXPECT_EQ(nullptr, pcmMixerProcessingArea());
        auto r = cl.open(0);
        ASSERT_EQ(0, r.result);
        uint8_t *area = pcmMixerProcessingArea();
        ASSERT_NE(nullptr, area);
        EXPECT_EQ(1, CIPCI_get32(mrec, 280));
        CIPCI_put16(state.data(), MXP_STATE_GAIN, c.gain);
        const uint8_t *statePtr = c.withState ? state.data() : nullptr;
        std::memcpy(area, &statePtr, sizeof statePtr);
        area[MXP_MODE] = uint8_t(c.mode);

        auto p = cl.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK);
        ASSERT_EQ(0, p.result);
        CIPCI_put32(record(p.channel), MXR_STEREO, 0);
        int data = SOUNDM_PcmMixer_joinStream(p.channel);
        ASSERT_GT(data, 0);
        const int bytes = int(pcm.size() * 2);
        ASSERT_EQ(bytes, CIPCI_Write(data, 0, pcm.data(), bytes));

        const bool scaled = c.mode == 2 && c.withState;
        QByteArray expected;
        for (int16_t v : pcm) {
            const int16_t out = scaled ? sat((int32_t(v) * c.gain) >> 15) : v;
            expected.append(reinterpret_cast<const char *>(&out), 2);
            expected.append(reinterpret_cast<const char *>(&out), 2);   // a mono master plays in pairs
        }
        mrec[MXR_PLAY_ROUTE] = 1;
        ASSERT_TRUE(waitUntil([&] { return QFile(dsp).size() >= expected.size(); }));
        EXPECT_TRUE(readFileBytes(dsp).left(expected.size()) == expected);
        // The processing got the last period as mixed, before any gain.
        EXPECT_EQ(0, std::memcmp(area + MXP_MIX, pcm.data() + 800, 800));

        mrec[MXR_PLAY_ROUTE] = 0;
        CIPCI_Close(data, 0);
        EXPECT_EQ(0, cl.close(p.handle));
        EXPECT_EQ(0, cl.close(r.handle));
        EXPECT_EQ(nullptr, pcmMixerProcessingArea());
        EXPECT_EQ(0, cl.close(m.handle));
        CIPCI_Close(masterJoin, 0);
        masterJoin = -1;
    }
}

class MixerServiceInDaemon : public SandboxedTest {};

// The daemon's audio manager starts the service: another process (this test) is answered on
// queues that are the daemon user's own, and a stopped daemon leaves none of its objects behind.
TEST_F(MixerServiceInDaemon, ServesOtherProcessesAndCleansUp)
{
    ServerProcess daemon;
    ASSERT_TRUE(startDaemon(daemon));
    Client c(6000);
    auto m = c.open(SOUNDM_PCMMIXER_OPEN_MASTER);
    ASSERT_EQ(0, m.result);
    auto a = c.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK), r = c.open(0);
    EXPECT_EQ(0, a.result);
    EXPECT_EQ(0, r.result);
    struct msqid_ds q;
    ASSERT_EQ(0, msgctl(c.c.requestQueue, IPC_STAT, &q));
    EXPECT_EQ(0600u, q.msg_perm.mode & 0777u);
    struct shmid_ds ds;
    ASSERT_EQ(0, shmctl(a.channelAttribute, IPC_STAT, &ds));
    EXPECT_EQ(0600u, ds.shm_perm.mode & 0777u);
    EXPECT_EQ(-16, c.close(m.handle));
    const key_t masterKey = CIPCI_get_ipckey(SOUNDM_PCMMIXER_KEYFILE, SOUNDM_PCMMIXER_MASTER_ID);
    daemon.stop();
    EXPECT_EQ(-1, msgctl(c.c.requestQueue, IPC_STAT, &q));
    EXPECT_EQ(-1, shmget(masterKey, 0, 0));
}

namespace {
// A mixer client in a process of its own that has written count samples of one value into its
// channel and waits there until it is killed.
struct ClientProcess {
    QProcess p;
    int channel = -1;
    int32_t master = 0;
    bool start(long type, int sample, int count)
    {
        return run({QString::number(type), QString::number(sample), QString::number(count)}, "channel ", &channel);
    }
    // A client that opens the master, joins it and waits there.
    bool startMaster(long type) { return run({QString::number(type), "master"}, "master ", &master); }
    bool run(const QStringList &args, const QByteArray &said, int32_t *value)
    {
        p.start(MIXER_CLIENT_BIN, args);
        if (!p.waitForStarted(SUITE_WAIT_MS))
            return false;
        QByteArray out;
        waitUntil([&] {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
            return out.contains('\n') || p.state() == QProcess::NotRunning;
        });
        if (!out.startsWith(said))
            return false;
        *value = out.mid(said.size()).trimmed().toInt();
        return true;
    }
    // Killed as a crash or the user kills it, and collected.
    void kill()
    {
        p.kill();
        p.waitForFinished(SUITE_WAIT_MS);
    }
    ~ClientProcess()
    {
        if (p.state() != QProcess::NotRunning)
            kill();
    }
};
} // namespace

// Clients that die without closing their streams: their channels go back to the service, which
// then opens all eight for new clients, and what a dead client left in its channel is never mixed
// into another client's stream.
TEST_F(MixerService, ChannelsOfKilledClientsAreReleasedAndTheirSamplesDropped)
{
    const QString dsp = sandbox.path("/dev/dsp");
    ASSERT_EQ(0, setPlaybackRate(8000));
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    Client owner(1000);
    auto m = owner.open(SOUNDM_PCMMIXER_OPEN_MASTER);
    ASSERT_EQ(0, m.result);
    uint8_t *mrec = record(9);
    ASSERT_NE(nullptr, mrec);
    CIPCI_put32(mrec, MXR_STEREO, 0);
    CIPCI_put32(mrec, MXR_FLAGS, MXF_RECOMPUTE);

    // Eight clients take every channel, then are killed: the next eight opens all succeed.
    const int16_t kDead = 9000;
    {
        std::vector<std::unique_ptr<ClientProcess>> clients;
        for (int i = 0; i < 8; ++i) {
            clients.emplace_back(new ClientProcess);
            ASSERT_TRUE(clients.back()->start(4000 + i, kDead, 400)) << i;
        }
        Client late(3999);
        EXPECT_EQ(-16, late.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK).result) << "all eight channels are taken";
        for (auto &c : clients)
            c->kill();
    }
    std::vector<int32_t> handles;
    for (int i = 0; i < 8; ++i) {
        Client c(5000 + i);
        auto r = c.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK);
        ASSERT_EQ(0, r.result) << "open " << i << " after the killed clients";
        handles.push_back(r.handle);
    }
    for (int32_t h : handles)
        EXPECT_EQ(0, owner.close(h));

    // A client dies with its samples in the channel while another plays: only the living one's
    // samples reach the device.
    ClientProcess dying;
    ASSERT_TRUE(dying.start(6000, kDead, 800));
    Client living(6001);
    auto r = living.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK);
    ASSERT_EQ(0, r.result);
    ASSERT_NE(dying.channel, r.channel);
    CIPCI_put32(record(r.channel), MXR_STEREO, 0);
    const int data = SOUNDM_PcmMixer_joinStream(r.channel);
    ASSERT_GT(data, 0);
    std::vector<int16_t> tone(1200);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t((i % 40) * 100 - 2000);
    ASSERT_EQ(int(tone.size() * 2), CIPCI_Write(data, 1, tone.data(), int(tone.size() * 2)));
    dying.kill();
    mrec[MXR_PLAY_ROUTE] = 1;
    // A mono master's periods reach "/dev/dsp" doubled into pairs.
    ASSERT_TRUE(waitUntil([&] { return QFile(dsp).size() >= qint64(tone.size() * 4); }));
    const std::vector<int16_t> played = samples(readFileBytes(dsp));
    ASSERT_GE(played.size(), tone.size() * 2);
    for (size_t i = 0; i < tone.size(); ++i) {
        ASSERT_EQ(tone[i], played[2 * i]) << "sample " << i;
    }
    CIPCI_Close(data, 0);
    EXPECT_EQ(0, living.close(r.handle));
    EXPECT_EQ(0, owner.close(m.handle)) << "the dead client's stream is no longer counted";
}

namespace {
// One client of the daemon playing a stream: its mixer stream, a stream of the manager's naming
// that channel (when asked; refused beyond the manager's slots, which the client does not mind),
// every frame written, drained and closed.
struct Player {
    bool refused = false;
    int32_t drain = 1;
    std::string failure;
    void play(int index, int frames, int16_t value, int32_t master, bool managerStream)
    {
        Client c(7000 + index);
        auto r = c.open(SOUNDM_PCMMIXER_OPEN_PLAYBACK);
        if (r.result != 0) {
            refused = true;
            return;
        }
        SoundClient socket;
        if (managerStream) {
            std::string record = streamRecord(44100, 0, 0);
            SOUNDM_putLe32(&record[104], r.channel);
            socket.send(100, record);
        }
        const int data = SOUNDM_PcmMixer_joinStream(r.channel);
        std::vector<int16_t> pcm(size_t(frames) * 2, value);
        const int bytes = int(pcm.size() * 2);
        const int wrote = data > 0 ? CIPCI_Write(data, 0, pcm.data(), bytes) : -1;
        if (wrote != bytes)
            failure = "wrote " + std::to_string(wrote) + " of " + std::to_string(bytes) + " bytes";
        drain = c.control(master, 0, 41, 0, r.channel);
        if (data > 0)
            CIPCI_Close(data, 0);
        c.close(r.handle);
        if (managerStream && socket.read().got)
            socket.ask(102);
    }
};
} // namespace

// Six and eight clients started 50 ms apart, each with 1.5 s of 44.1 kHz stereo in one bit of its
// own, with and without streams of the audio manager's (which has four for them): every stream
// the service accepts reaches "/dev/dsp" whole, also after the manager's streams have ended.
TEST_F(MixerServiceInDaemon, EveryAcceptedStreamIsPlayedWhole)
{
    const struct {
        int clients;
        bool managerStreams;
    } cases[] = {{6, true}, {8, true}, {6, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.clients) + (k.managerStreams ? " clients with manager streams" : " clients"));
        const QString dsp = sandbox.path("/dev/dsp");
        QFile::remove(dsp);
        ServerProcess daemon;
        ASSERT_TRUE(startDaemon(daemon));
        Client owner(6999);
        auto m = owner.open(SOUNDM_PCMMIXER_OPEN_MASTER);
        ASSERT_EQ(0, m.result);
        const int join = SOUNDM_PcmMixer_joinMaster();
        uint8_t *mrec = get_control_buffer_ptr(join, 9);
        ASSERT_NE(nullptr, mrec);
        CIPCI_put16(mrec, MXR_RATE, int16_t(44100));
        CIPCI_put32(mrec, MXR_FLAGS, MXF_RECOMPUTE);
        mrec[MXR_PLAY_ROUTE] = 1;
        const int frames = 66150;
        std::vector<Player> players(static_cast<size_t>(k.clients));
        std::vector<std::thread> threads;
        for (int i = 0; i < k.clients; ++i) {
            threads.emplace_back([&, i] { players[size_t(i)].play(i, frames, int16_t(1 << i), m.handle, k.managerStreams); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (auto &t : threads)
            t.join();
        const std::vector<int16_t> played = samples(readFileBytes(dsp));
        std::vector<long> got(static_cast<size_t>(k.clients));
        for (size_t f = 0; f + 1 < played.size(); f += 2)
            for (int i = 0; i < k.clients; ++i)
                got[size_t(i)] += (played[f] >> i) & 1;
        for (int i = 0; i < k.clients; ++i) {
            const Player &p = players[size_t(i)];
            EXPECT_FALSE(p.refused) << "stream " << i + 1;
            EXPECT_EQ("", p.failure) << "stream " << i + 1;
            EXPECT_EQ(0, p.drain) << "stream " << i + 1;
            EXPECT_EQ(frames, got[size_t(i)]) << "frames of stream " << i + 1 << " on the device";
        }
        CIPCI_Close(join, 0);
        EXPECT_EQ(0, owner.close(m.handle));
        daemon.stop();
    }
}

// A client that opened the master and was killed leaves it to the next client that asks: opened
// anew when no stream is left, handed over as it is while another client's stream plays (which
// keeps being served), and never taken from an owner that runs.
TEST_F(MixerServiceInDaemon, MasterOfAKilledClientGoesToTheNextClient)
{
    ServerProcess daemon;
    ASSERT_TRUE(startDaemon(daemon));
    Client next(8000);
    {
        ClientProcess owner;
        ASSERT_TRUE(owner.startMaster(8001));
        EXPECT_EQ(-16, next.open(SOUNDM_PCMMIXER_OPEN_MASTER).result) << "its owner runs";
        owner.kill();
    }
    for (int again = 0; again < 3; ++again) {
        auto m = next.open(SOUNDM_PCMMIXER_OPEN_MASTER);
        ASSERT_EQ(0, m.result) << "open " << again << " after the owner was killed";
        EXPECT_EQ(0, next.close(m.handle));
    }

    ClientProcess owner, player;
    ASSERT_TRUE(owner.startMaster(8002));
    ASSERT_TRUE(player.start(8003, 100, 800));
    owner.kill();
    auto m = next.open(SOUNDM_PCMMIXER_OPEN_MASTER);
    ASSERT_EQ(0, m.result);
    EXPECT_EQ(owner.master, m.handle) << "handed over with the stream it serves";
    const int join = SOUNDM_PcmMixer_joinMaster();
    ASSERT_GT(join, 0);
    EXPECT_NE(0, CIPCI_get32(get_control_buffer_ptr(join, 9), MXR_STREAMS + 4 * player.channel));
    CIPCI_Close(join, 0);
    EXPECT_EQ(-16, next.close(m.handle)) << "the player's stream is still registered";
    EXPECT_EQ(-16, Client(8004).open(SOUNDM_PCMMIXER_OPEN_MASTER).result) << "its new owner runs";
    player.kill();
    EXPECT_EQ(0, next.close(m.handle)) << "the killed player's stream released, the master closes";
}
