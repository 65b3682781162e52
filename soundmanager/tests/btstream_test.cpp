// The Bluetooth stereo stream against a headset side played by the test: the control messages in
// their order and layout, the ring drained by another thread, the frames decoded by sbcdec back
// to the source PCM, and the refusals.
#include "bluetooth/btstream.h"
#include "mbtapi.h"
#include "device/devicelayer.h"
#include "sandbox.h"
#include "headset.h"
#include "sbcpeer.h"
#include "wait.h"

#include <QFile>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

class BtStream : public SandboxedTest {
protected:
    Headset headset;
    void SetUp() override
    {
        SandboxedTest::SetUp();
        MBTAPI_setPeer(&Headset::answer, &headset);
    }
    void TearDown() override
    {
        resetDeviceLayer();
        btStreamClose(0, 0);
        MBTAPI_setPeer(nullptr, nullptr);
        headset.dropRing();
        SandboxedTest::TearDown();
    }
    uint32_t openNegotiated(uint8_t bit)
    {
        uint32_t id = 0;
        EXPECT_EQ(0, btOutputOpen(&id));
        BtStreamConfig c{};
        EXPECT_EQ(0, btOutputControl(id, BT_GET_CAPABILITIES, &c));
        EXPECT_EQ(headset.supported, c.supportedBits);
        EXPECT_EQ(headset.bitpool, c.bitpool);
        c.frequencyBit = bit;
        EXPECT_EQ(0, btOutputControl(id, BT_SET_CONFIGURATION, &c));
        return id;
    }
};

// A sox-made 48 kHz stereo signal written in pieces that split frames into a ring smaller than
// one write, drained by another thread as a headset would: sbcdec's decoding of the drained bytes
// matches the source within 20 dB SNR, and the messages came in the stream's order.
TEST_F(BtStream, PcmWrittenThroughASmallRingDecodesBackBySbcdec)
{
    headset.capacity = 1000;
    const QString wav = sandbox.path("/src.wav");
    ASSERT_EQ(0, QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "0.5", "sine", "523",
                                          "sine", "1700", "vol", "0.5"}));
    QByteArray source = programOutput("sox", {wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"}, 60000);
    ASSERT_GT(source.size(), 48000);
    const uint32_t id = openNegotiated(0x10);
    ASSERT_EQ(77001u, id);

    std::atomic<bool> stop{false};
    QByteArray drained;
    struct Joined {
        std::atomic<bool> &stop;
        std::thread t;
        ~Joined() { stop = true; if (t.joinable()) t.join(); }
    } drain{stop, std::thread([&] {
        std::vector<char> buf(333);
        for (;;) {
            int n = BtRing_read(headset.ring, buf.data(), int(buf.size()));
            if (n > 0)
                drained.append(buf.data(), n);
            else if (stop)
                break;
            else
                std::this_thread::yield();
        }
    })};
    const int pieces[] = {6002, 300, 4096, 514, 2, 9000};
    int at = 0, taken = 0;
    for (int i = 0; at < source.size(); ++i) {
        int n = std::min(pieces[i % 6], source.size() - at);
        int r = btOutputWrite(id, source.constData() + at, uint32_t(n));
        ASSERT_EQ(n & ~1, r) << "a blocking write takes over all it is given";
        taken += r;
        at += n;
    }
    BtStreamConfig c{};
    // Everything written is either in the ring (queued) or drained; wait for the drain.
    int queried = 0;
    waitUntil([&] {
        queried = btOutputControl(id, BT_QUEUED_BYTES, &c);
        return queried != 0 || c.queuedBytes < 512;
    }, 60000, 1);
    ASSERT_EQ(0, queried);
    stop = true;
    drain.t.join();
    EXPECT_EQ(0, btOutputClose(id));
    EXPECT_EQ(taken, source.size());
    EXPECT_EQ(c.queuedBytes, source.size() % 512) << "only the staged tail is left";
    ASSERT_EQ(0, drained.size() % 119) << "whole joint-stereo frames at bitpool 53";
    EXPECT_EQ(source.size() / 512, drained.size() / 119);

    std::vector<uint16_t> expected = {5667, 5669, 5664, 5670, 5668};
    EXPECT_EQ(expected, headset.codes());
    const auto &open = headset.messages[0];
    ASSERT_EQ(12u, open.size());
    EXPECT_EQ(0u, get32(open.data() + 4));
    EXPECT_EQ(5000, open[8] | open[9] << 8);
    const auto &config = headset.messages[2];
    EXPECT_EQ(77001u, get32(config.data() + 4));
    EXPECT_EQ(0x10, config[8]);
    const auto &notice = headset.messages[3];
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 5670 & 0xff, 5670 >> 8, 1, 0, 0, 0}), notice);

    QByteArray decoded = decodeSbc(drained, sandbox.path(""), 48000);
    ASSERT_GT(decoded.size(), source.size() / 2);
    EXPECT_GT(bestSnr(source, decoded), 20.0);
}

// Partial frames are staged and counted as taken; a non-blocking write into a full ring takes
// nothing and stages nothing; queued bytes count the ring's frames as PCM.
TEST_F(BtStream, StagingFullRingAndQueuedBytes)
{
    headset.capacity = 2 * 119;   // two frames
    const uint32_t id = openNegotiated(0x20);
    std::vector<char> pcm(4096, 5);
    EXPECT_EQ(400, btStreamWrite(id, 1, pcm.data(), 400));
    EXPECT_EQ(100, btStreamWrite(id, 1, pcm.data(), 100));
    BtStreamConfig c{};
    ASSERT_EQ(0, btStreamControl(id, BT_QUEUED_BYTES, &c));
    EXPECT_EQ(500, c.queuedBytes) << "staged, nothing in the ring";
    EXPECT_EQ(12, btStreamWrite(id, 1, pcm.data(), 12));
    ASSERT_EQ(0, btStreamControl(id, BT_QUEUED_BYTES, &c));
    EXPECT_EQ(512, c.queuedBytes) << "one frame in the ring, nothing staged";
    EXPECT_EQ(512, btStreamWrite(id, 0, pcm.data(), 512));
    ASSERT_EQ(0, btStreamControl(id, BT_QUEUED_BYTES, &c));
    EXPECT_EQ(1024, c.queuedBytes);
    EXPECT_EQ(0, btStreamWrite(id, 0, pcm.data(), 300)) << "a full ring";
    ASSERT_EQ(0, btStreamControl(id, BT_QUEUED_BYTES, &c));
    EXPECT_EQ(1024, c.queuedBytes) << "and nothing staged by it";
    // A new configuration drops what was staged.
    EXPECT_EQ(0, BtRing_read(headset.ring, pcm.data(), 4096) - 2 * 119);
    EXPECT_EQ(300, btStreamWrite(id, 0, pcm.data(), 300));
    c.frequencyBit = 0x10;
    ASSERT_EQ(0, btStreamControl(id, BT_SET_CONFIGURATION, &c));
    ASSERT_EQ(0, btStreamControl(id, BT_QUEUED_BYTES, &c));
    EXPECT_EQ(0, c.queuedBytes);
}

TEST_F(BtStream, Refusals)
{
    uint32_t id = 0;
    BtStreamConfig c{};
    EXPECT_EQ(-1, btStreamControl(0, BT_QUEUED_BYTES, &c)) << "no stream";
    EXPECT_EQ(-1, btStreamWrite(0, 1, "ab", 2)) << "no stream";

    // A refused open leaves nothing behind, and a later open works.
    headset.openStatus = 3;
    EXPECT_EQ(-1, btOutputOpen(&id));
    EXPECT_EQ(-1, btStreamControl(0, BT_QUEUED_BYTES, &c));
    headset.openStatus = 0;
    ASSERT_EQ(0, btOutputOpen(&id));
    EXPECT_EQ(-1, btOutputOpen(&id)) << "one stream at a time";

    const size_t before = headset.messages.size();
    c.frequencyBit = 0x08;
    EXPECT_EQ(-1, btStreamControl(id, BT_SET_CONFIGURATION, &c));
    EXPECT_EQ(before, headset.messages.size()) << "refused without a message";
    EXPECT_EQ(-1, btStreamControl(id, BT_SET_CONFIGURATION, nullptr));
    EXPECT_EQ(-1, btStreamControl(id, 7, &c));
    headset.configStatus = 1;
    c.frequencyBit = 0x10;
    EXPECT_EQ(-1, btStreamControl(id, BT_SET_CONFIGURATION, &c)) << "the headset's refusal";
    headset.configStatus = 0;
    headset.bitpool = 0;
    EXPECT_EQ(-1, btStreamControl(id, BT_GET_CAPABILITIES, &c)) << "no bitpool";
    headset.bitpool = 32;
    ASSERT_EQ(0, btStreamControl(id, BT_GET_CAPABILITIES, &c));

    char pcm[8] = {};
    EXPECT_EQ(-1, btStreamWrite(id, 1, pcm, 8)) << "no frequency configured yet";
    ASSERT_EQ(0, btStreamControl(id, BT_SET_CONFIGURATION, &c));
    EXPECT_EQ(-1, btStreamWrite(id + 1, 1, pcm, 8)) << "another stream";
    EXPECT_EQ(-1, btStreamWrite(id, 1, nullptr, 8));
    EXPECT_EQ(-1, btStreamWrite(id, 1, pcm, 0));
    EXPECT_EQ(-1, btStreamWrite(id, 1, pcm, 0x10000)) << "taken as 16 bits: 0";
    EXPECT_EQ(-1, btStreamWrite(id, 2, pcm, 8)) << "no such mode";
    EXPECT_EQ(8, btStreamWrite(id, 1, pcm, 8));
    EXPECT_EQ(0, btStreamFlush(id));

    EXPECT_EQ(0, btOutputClose(id));
    EXPECT_EQ(5668, code(headset.messages.back().data()));
    EXPECT_EQ(-1, btStreamWrite(id, 1, pcm, 8)) << "closed";
    MBTAPI_setPeer(nullptr, nullptr);
    EXPECT_EQ(-1, btOutputOpen(&id)) << "no Bluetooth side";
}

// The device layer's Bluetooth output: the output device decides whether the headset, "/dev/dsp"
// or both play; a call gives the headset's playback to "/dev/dsp"; a device change that fails is
// rolled back.
TEST_F(BtStream, OutputDeviceChoosesTheHeadset)
{
    headset.capacity = 1 << 16;
    headset.supported = 0xf0;
    const QString dsp = sandbox.path("/dev/dsp");
    struct Case { int output; int open; } cases[] = {{6, DEV_BLUETOOTH}, {15, DEV_BLUETOOTH | DEV_DSP_PLAY}, {1, DEV_DSP_PLAY}};
    for (const Case &c : cases) {
        resetDeviceLayer();
        ASSERT_EQ(0, setOutputDevice(c.output));
        EXPECT_EQ(0, setDeviceSet(DEV_DSP_PLAY)) << c.output;
        EXPECT_EQ(c.open, currentDeviceSet()) << c.output;
        EXPECT_EQ(c.open & DEV_DSP_PLAY ? 0 : -1, deviceStateSnapshot().dspFd < 0 ? -1 : 0) << c.output;
    }
    // In a call a headset request plays on "/dev/dsp" and the stream is closed.
    resetDeviceLayer();
    ASSERT_EQ(0, setOutputDevice(6));
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    ASSERT_EQ(DEV_BLUETOOTH, currentDeviceSet());
    ASSERT_EQ(0, enterCallMode());
    EXPECT_EQ(DEV_DSP_PLAY | DEV_CALL, currentDeviceSet());
    EXPECT_EQ(2, getOutputDevice()) << "the call plays on the earpiece";
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY | DEV_CALL));
    EXPECT_EQ(DEV_DSP_PLAY | DEV_CALL, currentDeviceSet());
    EXPECT_EQ(5668, code(headset.messages.back().data()));

    // Without a headset the move to it fails and the loudspeaker stays.
    resetDeviceLayer();
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    MBTAPI_setPeer(nullptr, nullptr);
    EXPECT_EQ(-1, setOutputDevice(6));
    EXPECT_EQ(1, getOutputDevice());
    EXPECT_EQ(DEV_DSP_PLAY, currentDeviceSet());
    // A headset without the playback rate's frequency keeps its stream but is refused.
    MBTAPI_setPeer(&Headset::answer, &headset);
    headset.supported = 0x10;
    ASSERT_EQ(0, setPlaybackRate(44100));
    EXPECT_EQ(-1, setOutputDevice(6));
    EXPECT_EQ(1, getOutputDevice());
}

// Mono 22.05 kHz PCM handed to the device layer with the headset at 44.1 kHz: doubled to stereo,
// converted, encoded; sbcdec's decoding matches sox's own conversion of the source.
TEST_F(BtStream, MonoPcmReachesTheHeadsetConverted)
{
    headset.capacity = 1 << 20;
    headset.supported = 0x20;
    const QString wav = sandbox.path("/mono.wav");
    ASSERT_EQ(0, QProcess::execute("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", wav, "synth", "0.6", "sine", "440",
                                          "sine", "900", "vol", "0.5"}));
    QByteArray pcm = programOutput("sox", {wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"}, 60000);
    QByteArray expected =
        programOutput("sox", {wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-c", "2", "-r", "44100", "-"}, 60000);
    ASSERT_FALSE(pcm.isEmpty());
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_EQ(0, setPlaybackChannels(1));
    ASSERT_EQ(0, setPlaybackRate(22050));
    ASSERT_EQ(0, setOutputDevice(6));
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    ASSERT_EQ(DEV_BLUETOOTH, currentDeviceSet());
    EXPECT_EQ(0x20, headset.messages[2][8]) << "22050 Hz goes to the headset at 44.1 kHz";
    for (int off = 0; off < pcm.size(); off += 2206)
        ASSERT_EQ(0, writePcm(pcm.constData() + off, size_t(std::min(2206, pcm.size() - off))));
    EXPECT_GT(getOutputLatency(), 0);
    QByteArray drained(1 << 20, 0);
    drained.resize(BtRing_read(headset.ring, drained.data(), drained.size()));
    ASSERT_GT(drained.size(), 0);
    EXPECT_EQ(0x80, drained[1] & 0xc0) << "frames marked 44.1 kHz";
    EXPECT_EQ(0, drainOutputs());
    QByteArray decoded = decodeSbc(drained, sandbox.path(""), 44100);
    ASSERT_GT(decoded.size(), expected.size() / 2);
    EXPECT_GT(bestSnr(expected, decoded, 2000), 15.0);
}
