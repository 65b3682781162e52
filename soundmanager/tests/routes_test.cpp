// Route and call commands of clients against the running daemon reach the devices: output routes
// move a playing stream between "/dev/dsp" and "/dev/audio" and set the mixer's sources, a call
// opens "/dev/phone" on the earpiece, the phone device is released and taken back, route requests
// drive the vibrator and answer the phone level, and leaving the call returns to the loudspeaker.
#include "soundclient.h"

#include "device/devicelayer.h"
#include "devicefiles.h"
#include "headset.h"
#include "mixerservice/mixerservice.h"
#include "soundmanager.h"
#include "touchsound.h"
#include "sounddev.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <sys/un.h>
#include "phonepath.h"
#include <sys/ipc.h>
#include <sys/msg.h>
#include <memory>
#include <sys/socket.h>
#include <thread>

namespace {
int lines(const char *device, const QByteArray &line) { return logOf(device).count(line + "\n"); }

// The 40-byte device command record of request 162: the code, then the four argument bytes.
std::string deviceRecord(int32_t code, uint8_t b1, uint8_t b2, uint8_t b3 = 0, uint8_t b4 = 0)
{
    std::string r(40, '\0');
    SOUNDM_putLe32(&r[0], code);
    r[4] = char(b1), r[5] = char(b2), r[6] = char(b3), r[7] = char(b4);
    return r;
}
} // namespace

class Routes : public SandboxedTest {
protected:
    void SetUp() override { ASSERT_TRUE(startDaemon(daemon)); }
    ServerProcess daemon;
};

TEST_F(Routes, ClientCommandsReachTheDevices)
{
    SoundClient stream, control;
    ASSERT_EQ(0, stream.ask(100, streamRecord(44100, 1, 0)).type);
    ASSERT_TRUE(waitUntil([] { return lines("/dev/dsp", "open w") == 1; })) << logOf("/dev/dsp").constData();
    ASSERT_EQ(114, control.ask(104).type);

    // The car kit (output 3 with its input 0): the mixer's output source 3, record source 0.
    ASSERT_EQ(117, control.ask(116, words({132, 0})).type);
    EXPECT_TRUE(logOf("/dev/mixer").contains("ioctl 0xc0044dfa 3\nioctl 0xc0044dff 0\n")) << logOf("/dev/mixer").constData();
    // Output 5 plays the stream on "/dev/audio" at 8 kHz mono instead of "/dev/dsp".
    ASSERT_EQ(117, control.ask(116, words({133, 1})).type);
    EXPECT_EQ(1, lines("/dev/dsp", "close"));
    EXPECT_EQ(1, lines("/dev/audio", "open rw"));
    EXPECT_EQ(1, lines("/dev/audio", "SPEED 8000"));
    // 124 leaves output 5 for the loudspeaker, where "/dev/dsp" plays again; asked again it is refused.
    ASSERT_EQ(117, control.ask(116, words({124, 1})).type);
    EXPECT_EQ(2, lines("/dev/dsp", "open w"));
    EXPECT_EQ(1, lines("/dev/audio", "close"));
    EXPECT_EQ(0, control.ask(116, words({124, 1})).type);

    // The call: "/dev/phone" opens, the loudspeaker gives way to the earpiece.
    ASSERT_EQ(110, control.ask(107).type);
    EXPECT_EQ(1, lines("/dev/phone", "open r"));
    EXPECT_TRUE(logOf("/dev/mixer").endsWith("ioctl 0xc0044dfa 2\nioctl 0xc0044dff 1\nclose\n")) << logOf("/dev/mixer").constData();
    ASSERT_EQ(119, control.ask(118, words({1})).type);
    EXPECT_EQ(1, lines("/dev/phone", "close"));
    ASSERT_EQ(119, control.ask(118, words({0})).type);
    EXPECT_EQ(2, lines("/dev/phone", "open r"));
    EXPECT_EQ(269, control.ask(268, words({1})).type);

    // Route requests, one connection each: the vibrator on, and the phone level read into byte 2.
    {
        SoundClient once;
        Reply r = once.ask(162, deviceRecord(0xA003, 0, 1));
        ASSERT_EQ(163, r.type);
        EXPECT_EQ(0, wordAt(r.payload, 0));
        EXPECT_EQ(1, lines("/dev/vibrator", "ioctl 0x4004bb01 2"));
    }
    {
        SoundClient once;
        Reply r = once.ask(162, deviceRecord(0xA005, 1, 0));
        ASSERT_EQ(163, r.type);
        EXPECT_EQ(0, wordAt(r.payload, 0));
        EXPECT_EQ(9, uint8_t(r.payload[5])) << "the in-call step";
    }
    {
        SoundClient once;
        Reply r = once.ask(162, deviceRecord(0xA003, 1, 1));
        ASSERT_EQ(163, r.type);
        EXPECT_EQ(-1, wordAt(r.payload, 0)) << "selector 1 is refused";
    }

    // Leaving the call closes "/dev/phone" and returns to the loudspeaker.
    ASSERT_EQ(111, control.ask(106).type);
    EXPECT_EQ(2, lines("/dev/phone", "close"));
    EXPECT_TRUE(logOf("/dev/mixer").endsWith("ioctl 0xc0044dfa 1\nioctl 0xc0044dff 1\nclose\n")) << logOf("/dev/mixer").constData();
    EXPECT_EQ(0, control.ask(268, words({1})).type) << "no override outside a call";
    EXPECT_EQ(0, control.ask(118, words({1})).type);
    EXPECT_EQ(151, stream.ask(102).type);
}

// Route requests drive the call: code 2 enters it and asks the phone for call audio (229 := 1),
// 0xA006 switches the phone paths to the headset microphone and the earpiece, 0xA045 sets up the
// accessory's fixed gains, 0xA000 ends the call and puts the recorded paths back.
TEST_F(Routes, RouteRequestsDriveTheCall)
{
    auto request = [](int32_t code, uint8_t b1, uint8_t b2) {
        SoundClient once;
        Reply r = once.ask(162, deviceRecord(code, b1, b2));
        EXPECT_EQ(163, r.type) << code;
        return r.payload.size() >= 4 ? wordAt(r.payload, 0) : -999;
    };
    EXPECT_EQ(0, request(2, 0, 0));
    EXPECT_EQ(1, lines("/dev/phone", "open r"));
    EXPECT_EQ(1, lines("/dev/phone", "ioctl 0xc0044de5 1"));
    EXPECT_EQ(0, request(0xA006, 4, 2));
    EXPECT_EQ(1, lines("/dev/phone", "ioctl 0xc0044de9 0"));
    EXPECT_EQ(1, lines("/dev/phone", "ioctl 0xc0044de8 0"));
    EXPECT_EQ(1, lines("/dev/mixer", "ioctl 0xc0044d0c 93")) << logOf("/dev/mixer").constData();
    EXPECT_EQ(-161, request(0xA006, 9, 0));
    EXPECT_EQ(0, request(0xA004, 0, 1));
    EXPECT_EQ(1, lines("/dev/phone", "ioctl 0xc0044dea 1"));
    EXPECT_EQ(0, request(0xA045, 0, 0));
    QByteArray mixer = logOf("/dev/mixer");
    EXPECT_TRUE(mixer.contains("ioctl 0xc0044de2 0\n")) << mixer.constData();
    EXPECT_TRUE(mixer.contains("ioctl 0xc0044d0d 70\n"));
    EXPECT_EQ(2, lines("/dev/phone", "ioctl 0xc0044dea 1"));
    EXPECT_EQ(0, request(0xA000, 0, 0));
    EXPECT_EQ(1, lines("/dev/phone", "close"));
    EXPECT_EQ(0, request(0x1234, 0, 0)) << "other codes do nothing";
}

// A mixer that does not open fails the call's routes but not the call: the phone device is open
// and the manager is in the call (its level override is taken, the phone device is released).
TEST_F(Routes, CallWithoutTheMixer)
{
    daemon.stop();
    const QString mixer = QString::fromStdString(SoundDev_dataPath("/dev/mixer"));
    QFile::remove(mixer);
    ASSERT_TRUE(QDir().mkpath(mixer));
    ASSERT_TRUE(startDaemon(daemon));
    SoundClient control;
    ASSERT_EQ(114, control.ask(104).type);
    ASSERT_EQ(110, control.ask(107).type);
    EXPECT_EQ(1, lines("/dev/phone", "open r"));
    EXPECT_EQ(269, control.ask(268, words({1})).type) << "the manager is in the call";
    control.ask(118, words({1}));   // answered as failed: the devices reopened without their routes
    EXPECT_EQ(1, lines("/dev/phone", "close")) << "but released";
    ASSERT_EQ(111, control.ask(106).type);
}

// A stream of type 250 or 255 lets the outputs play out when it opens and when it closes.
TEST_F(Routes, AlertStreamsDrainTheOutputs)
{
    SoundClient music, alert;
    ASSERT_EQ(0, music.ask(100, streamRecord(22050, 1, 0)).type);
    const int before = lines("/dev/dsp", "SYNC");
    ASSERT_EQ(0, alert.ask(100, streamRecord(22050, 250, 0)).type);
    EXPECT_EQ(before + 1, lines("/dev/dsp", "SYNC"));
    ASSERT_EQ(151, alert.ask(102).type);
    EXPECT_EQ(before + 2, lines("/dev/dsp", "SYNC"));
    ASSERT_EQ(151, music.ask(102).type);
    EXPECT_EQ(before + 2, lines("/dev/dsp", "SYNC")) << "an ordinary stream does not";
}

// An FM radio stream that plays lets the outputs play out at the reroute its open makes (the music
// it suspends has its last bytes played); one that waits behind another stream does not.
TEST_F(Routes, PlayingFmRadioDrainsTheOutputs)
{
    SoundClient music, fm;
    ASSERT_EQ(0, music.ask(100, streamRecord(22050, 1, 0)).type);
    const int before = lines("/dev/dsp", "SYNC");
    // At the music's rate, so that no rate change syncs the device too.
    ASSERT_EQ(0, fm.ask(100, streamRecord(22050, 35, 0x80)).type);
    EXPECT_EQ(before + 1, lines("/dev/dsp", "SYNC"));
    ASSERT_EQ(151, fm.ask(102).type);
    ASSERT_EQ(151, music.ask(102).type);
    EXPECT_EQ(before + 1, lines("/dev/dsp", "SYNC")) << "no FM stream, no drain";
}

// The daemon's manager and command threads in the test's process, so that the Bluetooth headset
// side the test plays is the daemon's: a client's route command to output 6 moves its playing
// stream to the headset, and the loudspeaker route brings it back to "/dev/dsp".
class HeadsetRoutes : public SandboxedTest {
protected:
    void SetUp() override
    {
        MBTAPI_setPeer(&Headset::answer, &headset);
        sandbox.writeFile("/tmp/msg_temp_sm", QByteArray());
        ASSERT_EQ(0, SOUNDM_SM_GetAudioManageIPCKey(&key));
        queue = SOUNDM_MSGget(key, IPC_CREAT | 0600);
        ASSERT_GE(queue, 0);
        sem_init(&managerStartGate, 0, 0);
        manager = std::thread(audioManagerThread, reinterpret_cast<void *>(intptr_t(queue)));
        while (sem_wait(&managerStartGate) != 0) {
        }
    }
    void TearDown() override
    {
        for (auto &c : clients)
            c->drop();
        for (auto &t : threads)
            t.join();
        if (queue >= 0)
            SOUNDM_MSGdelete(queue, 0, nullptr);
        if (manager.joinable())
            manager.join();
        pcmMixerServiceStop();
        SOUNDM_SM_ReleaseAudioManagerIPCKey(key);
        resetDeviceLayer();
        MBTAPI_setPeer(nullptr, nullptr);
        headset.dropRing();
    }
    // A connection served by the daemon's command thread.
    SoundClient &connect()
    {
        int sv[2];
        EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
        threads.emplace_back(clientCommandThread, reinterpret_cast<void *>(intptr_t(sv[1])));
        clients.emplace_back(new SoundClient(sv[0]));
        return *clients.back();
    }
    bool sawMessage(uint16_t c) const
    {
        for (const auto &m : headset.messages)
            if (code(m.data()) == c)
                return true;
        return false;
    }
    Headset headset;
    key_t key = -1;
    int queue = -1;
    std::thread manager;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<SoundClient>> clients;
};

TEST_F(HeadsetRoutes, RouteCommandMovesTheStreamToTheHeadsetAndBack)
{
    headset.capacity = 1 << 16;
    headset.supported = 0x20;
    SoundClient &stream = connect();
    SoundClient &control = connect();
    ASSERT_EQ(0, stream.ask(100, streamRecord(44100, 1, 0)).type);
    ASSERT_EQ(DEV_DSP_PLAY, currentDeviceSet());
    ASSERT_EQ(114, control.ask(104).type);

    ASSERT_EQ(117, control.ask(116, words({134, 1})).type);
    EXPECT_EQ(6, getOutputDevice());
    EXPECT_EQ(DEV_BLUETOOTH, currentDeviceSet());
    EXPECT_TRUE(sawMessage(5667) && sawMessage(5669) && sawMessage(5664)) << "opened, asked and configured";
    ASSERT_FALSE(headset.messages.empty());
    EXPECT_EQ(1, lines("/dev/dsp", "close"));
    // PCM handed to the device layer now reaches the headset's ring as SBC frames at 44.1 kHz.
    std::vector<int16_t> pcm(4410 * 2, 1000);
    ASSERT_EQ(0, writePcm(pcm.data(), pcm.size() * 2));
    char frame[64];
    ASSERT_GT(BtRing_read(headset.ring, frame, sizeof frame), 0);
    EXPECT_EQ(0x9c, uint8_t(frame[0]));
    EXPECT_EQ(0x80, frame[1] & 0xc0);

    // Back to the loudspeaker: the stream closes and "/dev/dsp" plays again.
    ASSERT_EQ(117, control.ask(116, words({128, 1})).type);
    EXPECT_EQ(1, getOutputDevice());
    EXPECT_EQ(DEV_DSP_PLAY, currentDeviceSet());
    EXPECT_TRUE(sawMessage(5668));
    EXPECT_EQ(2, lines("/dev/dsp", "open w"));

    // A headset without the stream's rate refuses the route, which leaves the loudspeaker.
    headset.supported = 0x10;
    EXPECT_EQ(0, control.ask(116, words({134, 1})).type);
    EXPECT_EQ(1, getOutputDevice());
    EXPECT_EQ(DEV_DSP_PLAY, currentDeviceSet());
    EXPECT_EQ(151, stream.ask(102).type);
}

// The FM radio through the running daemon: an FM stream opens "/dev/fmradio" (seven zero bytes
// first), bytes a client writes reach it and bytes it holds come back, and request 264 connects
// the FM radio client's socket, reads and sets the radio's volume step, routes it (refusing the
// arguments without a route) and reads whether it plays; a call silences it, which the FM radio
// client is told.
TEST_F(Routes, FmRadioControlAndItsDevice)
{
    daemon.stop();
    sandbox.writeFile("/dev/fmradio", QByteArray());
    ASSERT_TRUE(startDaemon(daemon));
    const std::string fmPath = Plat_fixedPath(std::string("/tmp/SOUNDM_FMRadio"));
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, fmPath.c_str(), fmPath.size());
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    ASSERT_EQ(0, listen(listener, 1));

    SoundClient fm;
    ASSERT_EQ(0, fm.ask(100, streamRecord(32000, 35, 0x80)).type);
    EXPECT_EQ(2, lines("/dev/fmradio", "open rw")) << "at start, then for the stream";
    const QByteArray startRecords = dataOf("/dev/fmradio");
    EXPECT_EQ(21, startRecords.size()) << "two start-up records, then seven zero bytes on the open";
    EXPECT_EQ(QByteArray(7, '\0'), startRecords.right(7));

    auto control = [&](int op, int argument, int32_t *value = nullptr) {
        Reply r = fm.ask(264, words({op, argument}));
        EXPECT_EQ(265, r.type);
        if (value && r.payload.size() >= 8)
            *value = wordAt(r.payload, 1);
        return r.payload.size() >= 4 ? wordAt(r.payload, 0) : -999;
    };
    ASSERT_EQ(0, control(4, 0));
    int client = accept(listener, nullptr, nullptr);
    ASSERT_GE(client, 0);
    int32_t value = -1;
    EXPECT_EQ(0, control(0, 0, &value));
    EXPECT_EQ(9, value);
    EXPECT_EQ(0, control(1, 4));
    EXPECT_EQ(0, control(0, 0, &value));
    EXPECT_EQ(4, value);
    EXPECT_EQ(-1, control(2, 11)) << "sub-code 123 routes nothing";
    EXPECT_EQ(-1, control(2, 132)) << "sub-code 125 is the call's";
    EXPECT_EQ(0, control(2, 22));
    EXPECT_TRUE(logOf("/dev/mixer").contains("ioctl 0xc0044dfa 2\n")) << "the radio on the earpiece";
    EXPECT_EQ(0, control(3, 0, &value));
    EXPECT_EQ(1, value);
    EXPECT_EQ(-1, control(9, 0));

    // Bytes to and from the radio.
    Reply w = fm.ask(260, words({3}) + "abc");
    ASSERT_EQ(261, w.type);
    EXPECT_EQ(3, wordAt(w.payload, 0));
    EXPECT_TRUE(dataOf("/dev/fmradio").endsWith("abc"));
    sandbox.writeFile("/dev/fmradio.in", QByteArray("tuned"));
    Reply rd = fm.ask(262, words({5}));
    ASSERT_EQ(263, rd.type);
    EXPECT_EQ(5, wordAt(rd.payload, 0));
    EXPECT_EQ("tuned", rd.payload.substr(4));

    // A call silences the radio: its client hears type 0, and type 1 once the call ends.
    SoundClient call;
    ASSERT_EQ(114, call.ask(104).type);
    ASSERT_EQ(110, call.ask(107).type);
    SoundClient heard(client);
    Reply off = heard.read();
    ASSERT_TRUE(off.got);
    EXPECT_EQ(0, off.type);
    ASSERT_EQ(111, call.ask(106).type);
    Reply on = heard.read();
    ASSERT_TRUE(on.got);
    EXPECT_EQ(1, on.type);
    w = fm.ask(260, words({3}) + "xyz");
    ASSERT_EQ(261, w.type);
    EXPECT_EQ(3, wordAt(w.payload, 0)) << "the radio plays again after the call";
    EXPECT_TRUE(dataOf("/dev/fmradio").endsWith("xyz"));

    // Closing the stream closes the device (its third close: after the start-up records and in the call).
    EXPECT_EQ(151, fm.ask(102).type);
    EXPECT_TRUE(waitUntil([] { return lines("/dev/fmradio", "close") == 3; })) << logOf("/dev/fmradio").constData();
    close(listener);
}

// The touch-click process hears from the manager: clicks on while nothing or a class-5 stream is on
// top, off under a playing stream, blocked for a call and unblocked after it.
TEST_F(HeadsetRoutes, TouchClicksFollowTheStreamsAndTheCall)
{
    const int key = touchSoundKey();
    ASSERT_NE(-1, key);
    const int clicks = msgget(key, IPC_CREAT | 0600);
    ASSERT_GE(clicks, 0);
    auto options = [&] {
        std::vector<int> got;
        TouchSoundMessage m;
        while (msgrcv(clicks, &m, TOUCH_TEXT, 0, IPC_NOWAIT) >= 0) {
            EXPECT_EQ(TOUCH_SWITCH, m.type);
            got.push_back(m.option);
        }
        return got;
    };
    SoundClient &stream = connect();
    SoundClient &control = connect();
    ASSERT_EQ(0, stream.ask(100, streamRecord(22050, 1, 0)).type);
    EXPECT_EQ(std::vector<int>({0}), options()) << "a playing type-1 stream on top";
    ASSERT_EQ(114, control.ask(104).type);
    ASSERT_EQ(110, control.ask(107).type);
    std::vector<int> call = options();
    ASSERT_FALSE(call.empty());
    EXPECT_EQ(17, call.back());
    ASSERT_EQ(111, control.ask(106).type);
    std::vector<int> after = options();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(16, after.back());
    EXPECT_EQ(151, stream.ask(102).type);
    EXPECT_EQ(std::vector<int>({1}), options()) << "nothing on top";
    msgctl(clicks, IPC_RMID, nullptr);
}
