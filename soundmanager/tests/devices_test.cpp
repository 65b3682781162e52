// The device layer's configurations, read back from the device stand-in's request logs: which
// devices a set opens for each output device, their fragments, call mode and its recording, the
// mixer's output and record sources and their cache, the phone paths, the vibrator and the in-call
// level override.
#include "device/devicelayer.h"
#include "devicefiles.h"
#include "manager.h"
#include "policy/volumetable.h"
#include "sandbox.h"
#include "sounddev.h"
#include "telephonyscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

void clearLogs()
{
    for (const char *d : {"/dev/dsp", "/dev/dsp16", "/dev/audio", "/dev/phone", "/dev/mixer", "/dev/vibrator", "/dev/fmradio"})
        QFile::remove(QString::fromStdString(SoundDev_logPath(d)));
}

int count(const QByteArray &log, const QByteArray &line) { return log.count(line + "\n"); }
} // namespace

class Devices : public SandboxedTest {
protected:
    void SetUp() override
    {
        resetDeviceLayer();
        managerSettings = ManagerSettings();
        resetVolumeTable();
        clearLogs();
    }
    void TearDown() override
    {
        resetDeviceLayer();
        managerSettings = ManagerSettings();
    }
};

// Each output device reads a playback request its own way; recording on "/dev/dsp16" outside calls
// goes with "/dev/audio" for the accessory outputs 5 and 14.
TEST_F(Devices, OutputDevicesOpenTheirDevices)
{
    struct Case {
        int output;
        int request;
        int set;
        bool dsp, dsp16, audio;
    } cases[] = {
        {1, DEV_DSP_PLAY, DEV_DSP_PLAY, true, false, false},
        {1, DEV_DSP16_PLAY, DEV_DSP_PLAY, true, false, false},          // 0x4 asks for "/dev/dsp"
        {5, DEV_DSP_PLAY, DEV_AUDIO, false, false, true},
        {14, DEV_DSP_PLAY, DEV_AUDIO | DEV_DSP_PLAY, true, false, true},
        {2, DEV_AUDIO, DEV_DSP_PLAY, true, false, false},
        {1, DEV_DSP16_RECORD, DEV_DSP16_RECORD, false, true, false},
        {1, DEV_DSP_PLAY | DEV_DSP16_RECORD, DEV_DSP_PLAY | DEV_DSP16_RECORD, true, true, false},
        {1, DEV_PHONE_RECORD, 0, false, false, false},                  // the call's recording needs a call
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "output " << c.output << " request " << c.request);
        resetDeviceLayer();
        ASSERT_EQ(0, setOutputDevice(c.output));
        EXPECT_EQ(0, setDeviceSet(c.request));
        EXPECT_EQ(c.set, currentDeviceSet());
        AudioDeviceState s = deviceStateSnapshot();
        EXPECT_EQ(c.dsp, s.dspFd >= 0);
        EXPECT_EQ(c.dsp16, s.dsp16Fd >= 0);
        EXPECT_EQ(c.audio, s.audioFd >= 0);
        EXPECT_EQ(0, setDeviceSet(0));
        s = deviceStateSnapshot();
        EXPECT_EQ(0, currentDeviceSet());
        EXPECT_TRUE(s.dspFd < 0 && s.dsp16Fd < 0 && s.audioFd < 0);
    }
    // "/dev/audio" is set up for 8 kHz mono.
    QByteArray audio = logOf("/dev/audio");
    EXPECT_TRUE(audio.contains("open rw\nGETBLKSIZE\nSETFRAGMENT 0x20000a\nGETBLKSIZE\nSETFMT 16\nSPEED 8000\nCHANNELS 1\n"))
        << audio.constData();
}

// The fragment tables at their rate bounds.
TEST_F(Devices, FragmentsFollowTheRate)
{
    struct Case { int rate; const char *dsp; const char *dsp16; } cases[] = {
        {8000, "0x200009", "0x20000a"}, {16000, "0x20000a", "0x20000b"}, {32000, "0x20000b", "0x20000c"},
        {44100, "0x30000b", "0x28000b"}, {48000, "0x30000b", "0x28000b"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        resetDeviceLayer();
        clearLogs();
        ASSERT_EQ(0, setPlaybackRate(c.rate));
        ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY | DEV_DSP16_RECORD));
        EXPECT_EQ(0, setVoiceRate(c.rate));
        EXPECT_EQ(c.rate, getVoiceRate());
        EXPECT_EQ(1, count(logOf("/dev/dsp"), QByteArray("SETFRAGMENT ") + c.dsp)) << logOf("/dev/dsp").constData();
        // The voice rate's fragments follow when it changes on the open device.
        if (c.rate != 8000) {
            EXPECT_EQ(1, count(logOf("/dev/dsp16"), QByteArray("SETFRAGMENT ") + c.dsp16)) << logOf("/dev/dsp16").constData();
        }
    }
    // A voice rate asked for with "/dev/dsp16" closed changes nothing.
    resetDeviceLayer();
    EXPECT_EQ(0, setVoiceRate(16000));
    EXPECT_EQ(8000, getVoiceRate());
}

// Entering a call from the loudspeaker moves to the earpiece with "/dev/phone" open and the set
// reopened; a headset request plays on "/dev/dsp"; "/dev/audio" goes through the phone; recording
// both the call and "/dev/dsp16" records only the call; leaving returns to the loudspeaker.
TEST_F(Devices, CallModeReopensTheSetOnThePhone)
{
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    ASSERT_EQ(0, enterCallMode());
    EXPECT_EQ(2, getOutputDevice());
    EXPECT_EQ(1, getInputDevice());
    EXPECT_EQ(DEV_CALL | DEV_DSP_PLAY, currentDeviceSet());
    EXPECT_GE(getPhoneFd(), 0);
    EXPECT_EQ(2, count(logOf("/dev/dsp"), "open w")) << "closed and reopened for the call";
    // Earpiece in a call: output source 2 (the call's code), microphone 1.
    QByteArray mixer = logOf("/dev/mixer");
    EXPECT_TRUE(mixer.contains("ioctl 0xc0044dfa 2\nioctl 0xc0044dff 1\n")) << mixer.constData();

    // Call recording: telephony is asked first (as a client for that request), then the driver.
    TelephonyScript::clearClientCalls();
    EXPECT_EQ(0, setDeviceSet(DEV_DSP_PLAY | DEV_PHONE_RECORD | DEV_DSP16_RECORD | DEV_CALL));
    EXPECT_EQ(DEV_CALL | DEV_DSP_PLAY | DEV_PHONE_RECORD, currentDeviceSet());
    EXPECT_EQ(1, count(logOf("/dev/phone"), "ioctl 0x501a"));
    EXPECT_EQ(TelephonyScript::clientCalls(), QStringList({"Init 0", "VoiceStartRecordAudio", "Fini"}));
    EXPECT_EQ(1, TelephonyScript::number("VoiceRecording", -1));
    EXPECT_LT(deviceStateSnapshot().dsp16Fd, 0);
    EXPECT_EQ(0, setDeviceSet(DEV_DSP_PLAY | DEV_CALL));
    EXPECT_EQ(1, count(logOf("/dev/phone"), "ioctl 0x501b"));
    EXPECT_EQ(TelephonyScript::clientCalls().mid(3), QStringList({"Init 0", "VoiceStopRecordAudio", "Fini"}));
    EXPECT_EQ(0, TelephonyScript::number("VoiceRecording", -1));

    // Output 14 in a call: "/dev/audio" becomes the phone's PCM route, "/dev/dsp" plays.
    ASSERT_EQ(0, setOutputDevice(14));
    EXPECT_EQ(DEV_CALL | DEV_DSP_PLAY | DEV_AUDIO_CALL, currentDeviceSet());
    EXPECT_EQ(1, count(logOf("/dev/phone"), "ioctl 0x5018"));
    EXPECT_LT(deviceStateSnapshot().audioFd, 0);
    ASSERT_EQ(0, setOutputDevice(2));
    EXPECT_EQ(1, count(logOf("/dev/phone"), "ioctl 0x5019"));

    ASSERT_EQ(0, leaveCallMode());
    EXPECT_EQ(1, getOutputDevice());
    EXPECT_EQ(DEV_DSP_PLAY, currentDeviceSet());
    EXPECT_LT(getPhoneFd(), 0);
    EXPECT_EQ(1, count(logOf("/dev/phone"), "close"));
    EXPECT_EQ(0, writePcm("abcd", 4));

    // Outputs keep their accessory in a call and take its microphone.
    struct Case { int output, callOutput, callInput; } cases[] = {{0, 0, 2}, {3, 3, 0}, {4, 4, 2}, {10, 10, 6},
                                                                  {11, 11, 7}, {6, 2, 1}, {15, 2, 1}, {5, 5, 1}};
    for (const Case &c : cases) {
        resetDeviceLayer();
        setOutputDevice(c.output);
        ASSERT_EQ(0, enterCallMode()) << c.output;
        EXPECT_EQ(c.callOutput, getOutputDevice()) << c.output;
        EXPECT_EQ(c.callInput, getInputDevice()) << c.output;
    }
}

// Without "/dev/phone" the call does not open and the set stays empty; releasing and taking back
// the phone device works only in the manager's call.
TEST_F(Devices, PhoneDeviceReleaseAndRetake)
{
    deviceNoteManagerState(false, 0);
    EXPECT_EQ(-1, phoneDeviceRequest(1));
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    ASSERT_EQ(0, enterCallMode());
    deviceNoteManagerState(true, 0);
    EXPECT_EQ(0, phoneDeviceRequest(0)) << "already held";
    EXPECT_EQ(0, phoneDeviceRequest(1));
    EXPECT_LT(getPhoneFd(), 0);
    EXPECT_EQ(DEV_CALL | DEV_DSP_PLAY, currentDeviceSet());
    EXPECT_EQ(0, phoneDeviceRequest(1)) << "already released";
    EXPECT_EQ(0, phoneDeviceRequest(0));
    EXPECT_GE(getPhoneFd(), 0);
    EXPECT_EQ(2, count(logOf("/dev/phone"), "open r"));

    resetDeviceLayer();
    const QString phone = QString::fromStdString(SoundDev_dataPath("/dev/phone"));
    QFile::remove(phone);
    ASSERT_TRUE(QDir().mkpath(phone));   // a folder where the device should be does not open
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    EXPECT_EQ(-801, enterCallMode());
    EXPECT_EQ(0, currentDeviceSet());
}

// The mixer's sources are written on the first open and on device changes, and not again while
// they stay the same, except the microphone in a call; outputs 5 and 6 write none.
TEST_F(Devices, MixerRoutesAreWrittenWhenTheyChange)
{
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    EXPECT_EQ("open rw\nioctl 0xc0044dfa 1\nioctl 0xc0044dff 1\nclose\n", logOf("/dev/mixer"));
    clearLogs();
    ASSERT_EQ(0, setDeviceSet(0));
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    EXPECT_EQ("", logOf("/dev/mixer")) << "same sources";
    struct Case { int output, input; const char *written; } cases[] = {
        {12, 1, "ioctl 0xc0044dfa 9\nioctl 0xc0044dff 1\n"},   // the input is unchanged: one write
        {12, 7, "ioctl 0xc0044dfa 9\nioctl 0xc0044dff 4\n"},
        {9, 6, "ioctl 0xc0044dfa 6\nioctl 0xc0044dff 4\nioctl 0xc0044dfa 6\nioctl 0xc0044dff 3\n"},
        {14, 6, "ioctl 0xc0044dfa 1\nioctl 0xc0044dff 1\n"},   // "/dev/audio" plus "/dev/dsp": loudspeaker codes
        {5, 6, ""},
        {7, 3, "ioctl 0xc0044dfa -1\nioctl 0xc0044dff 3\nioctl 0xc0044dfa -1\nioctl 0xc0044dff 255\n"},
    };
    for (const Case &c : cases) {
        clearLogs();
        setOutputDevice(c.output);
        setInputDevice(c.input);
        QByteArray log = logOf("/dev/mixer");
        log.replace("open rw\n", "").replace("close\n", "");
        EXPECT_EQ(c.written, log) << c.output << " " << c.input;
    }
    // A mixer that does not open fails the move, which is rolled back.
    resetDeviceLayer();
    clearLogs();
    const QString mixer = QString::fromStdString(SoundDev_dataPath("/dev/mixer"));
    QFile::remove(mixer);
    ASSERT_TRUE(QDir().mkpath(mixer));
    EXPECT_EQ(-101, setDeviceSet(DEV_DSP_PLAY));
    EXPECT_EQ(-101, setOutputDevice(2));
    EXPECT_EQ(1, getOutputDevice());
}

// The vibrator opens once for two starts and closes on the stop.
TEST_F(Devices, VibratorOpensOnce)
{
    EXPECT_EQ(-1, controlVibrator(1, 1));
    EXPECT_EQ(0, controlVibrator(0, 1));
    EXPECT_EQ(0, controlVibrator(0, 1));
    EXPECT_EQ(-1, controlVibrator(0, 7));
    EXPECT_EQ(0, controlVibrator(0, 0));
    EXPECT_EQ(0, controlVibrator(0, 0));
    EXPECT_EQ("open w\nioctl 0x4004bb01 2\nioctl 0x4004bb01 2\nioctl 0xbb02\nclose\n", logOf("/dev/vibrator"));
}

// The phone paths: the switches on "/dev/phone", the microphone levels on the mixer, the input
// and output devices and the recorded paths they leave.
TEST_F(Devices, PhonePathsSwitchAndRecord)
{
    ASSERT_EQ(0, enterCallMode());
    deviceNoteManagerState(true, 0);
    managerSettings.callMode = true;
    const int fd = getPhoneFd();
    ASSERT_GE(fd, 0);
    struct Case {
        int input, output, result, inputDevice, outputDevice;
        const char *phone;   // requests to "/dev/phone", in order
    } cases[] = {
        {4, 2, 0, 2, 2, "ioctl 0xc0044de9 0\nioctl 0xc0044de8 0\n"},
        {3, 4, 0, 0, 3, "ioctl 0xc0044de9 0\nioctl 0xc0044de8 0\n"},
        {1, 1, 0, 0, 3, "ioctl 0xc0044de9 1\nioctl 0xc0044de8 1\n"},
        {6, 8, 0, 6, 10, "ioctl 0xc0044de9 0\nioctl 0xc0044de8 0\n"},
        // output 5 in a call routes "/dev/audio" through the phone, then the path asks for it too
        {0, 11, 0, 6, 5, "ioctl 0xc0044de9 0\nioctl 0x5018\nioctl 0x5018\n"},
        {9, 0, -161, 6, 5, ""},
        {0, 9, -108, 6, 5, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << c.output);
        clearLogs();
        EXPECT_EQ(c.result, setPhonePaths(fd, c.input, c.output));
        EXPECT_EQ(c.inputDevice, getInputDevice());
        EXPECT_EQ(c.outputDevice, getOutputDevice());
        QByteArray log = logOf("/dev/phone");
        EXPECT_EQ(c.phone, log);
    }
    EXPECT_EQ(10, managerSettings.outputPath);
    EXPECT_EQ(6, managerSettings.inputPath);
    // Input 4 sets the headset microphone's level, 93, after the fixed 54.
    clearLogs();
    setPhonePaths(fd, 4, 0);
    QByteArray mixer = logOf("/dev/mixer");
    EXPECT_TRUE(mixer.contains("ioctl 0xc0044d0c 54\n") && mixer.contains("ioctl 0xc0044d0c 93\n")) << mixer.constData();
    EXPECT_EQ(-100, setPhoneAuxSwitch(-1, 0, 1));
    EXPECT_EQ(-1, setPhoneAuxSwitch(fd, 1, 1));
}

// The override takes the call volume and the microphone from the table's fixed entries, only in
// the manager's call.
TEST_F(Devices, CallLevelOverride)
{
    EXPECT_EQ(-1, setCallLevelOverride(1));
    EXPECT_EQ(40, adjustCallLevel(40, 0xE001, 12));
    deviceNoteManagerState(true, 0);
    EXPECT_EQ(40, adjustCallLevel(40, 0xE001, 12)) << "override off";
    ASSERT_EQ(0, setCallLevelOverride(1));
    // Section 19 step 9 is -6: (-6 + 12) / 3 * 100 / 15 + 3 = 16; section 11 step 9 is 93, held at
    // 31, halved to 15: 15 * 100 / 31 + 1 = 49.
    struct Case { int which, route, input, expected; } cases[] = {
        {0xE001, 12, 1, 16}, {0xE001, 11, 1, 16}, {0xE001, 2, 1, 40},
        {0xE002, 12, 1, 49}, {0xE002, 2, 7, 49}, {0xE002, 2, 1, 40}, {0xE003, 12, 1, 40}};
    for (const Case &c : cases) {
        resetDeviceLayer();
        deviceNoteManagerState(true, 0);
        ASSERT_EQ(0, setCallLevelOverride(1));
        setInputDevice(c.input);
        EXPECT_EQ(c.expected, adjustCallLevel(40, c.which, c.route)) << c.which << " " << c.route;
    }
    // Applied to the output gain on the headset path in a call.
    resetDeviceLayer();
    deviceNoteManagerState(true, 0);
    ASSERT_EQ(0, setCallLevelOverride(1));
    ASSERT_EQ(0, setOutputVolumeStepOnPath(9, 12, DEV_CALL, false));
    EXPECT_EQ(16, deviceStateSnapshot().outputGain) << "43 without the override";
    ASSERT_EQ(0, setCallLevelOverride(0));
    ASSERT_EQ(0, setOutputVolumeStepOnPath(9, 12, DEV_CALL, false));
    EXPECT_EQ(43, deviceStateSnapshot().outputGain);
}

// The data paths of the other devices: "/dev/audio" takes the pair averages at its own rate,
// "/dev/dsp16" the voice stream's mono while "/dev/dsp" stands aside, a record source reads
// through "/dev/phone" in a call keeping every second sample, and a muted record is silence.
TEST_F(Devices, DataPathsOfTheOtherDevices)
{
    const int16_t stereo[8] = {100, 300, -50, -150, 7, 8, 32767, 32767};
    ASSERT_EQ(0, setPlaybackChannels(2));
    ASSERT_EQ(0, setOutputDevice(5));
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    ASSERT_EQ(DEV_AUDIO, currentDeviceSet());
    ASSERT_EQ(0, writePcm(stereo, sizeof stereo));
    const int16_t mono[4] = {200, -100, 7, 32767};
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(mono), sizeof mono), dataOf("/dev/audio"));
    EXPECT_EQ(0, drainOutputs());
    EXPECT_EQ(1, count(logOf("/dev/audio"), "SYNC"));
    // At 16 kHz the block is converted to "/dev/audio"'s 8 kHz: half as many samples, give or take
    // the converter's filter.
    std::vector<int16_t> block(3200, 1000);
    ASSERT_EQ(0, setPlaybackRate(16000));
    const int before = dataOf("/dev/audio").size();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(0, writePcm(block.data(), block.size() * 2));
    const int written = (dataOf("/dev/audio").size() - before) / 2;
    EXPECT_NEAR(3200, written, 200);

    // The voice stream plays its mono on "/dev/dsp16" and "/dev/dsp" closes for it.
    resetDeviceLayer();
    clearLogs();
    ASSERT_EQ(0, setPlaybackChannels(1));
    deviceNoteManagerState(false, 2);
    EXPECT_EQ(0, setDeviceSet(DEV_DSP_PLAY | DEV_DSP16_RECORD));
    EXPECT_LT(deviceStateSnapshot().dspFd, 0);
    ASSERT_GE(deviceStateSnapshot().dsp16Fd, 0);
    ASSERT_EQ(0, writePcm(mono, sizeof mono));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(mono), sizeof mono), dataOf("/dev/dsp16"));
    EXPECT_EQ(0, getOutputLatency()) << "measured on \"/dev/dsp16\"";
    EXPECT_EQ(0, drainOutputs());
    EXPECT_EQ(1, count(logOf("/dev/dsp16"), "SYNC"));
    deviceNoteManagerState(false, 0);
    EXPECT_EQ(0, reopenDsp());
    EXPECT_GE(deviceStateSnapshot().dspFd, 0);
    EXPECT_EQ(0, discardRecordBacklog());

    // Recording "/dev/dsp16" in a call reads pairs from "/dev/phone" and keeps the second samples.
    resetDeviceLayer();
    const int16_t pairs[6] = {1, 10, 2, 20, 3, 30};
    {
        QFile in(QString::fromStdString(SoundDev_dataPath("/dev/phone") + ".in"));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        in.write(reinterpret_cast<const char *>(pairs), sizeof pairs);
    }
    ASSERT_EQ(0, enterCallMode());
    ASSERT_EQ(0, setDeviceSet(DEV_DSP16_RECORD));
    int16_t got[3] = {-1, -1, -1};
    ASSERT_EQ(0, readPcm(got, sizeof got));
    EXPECT_EQ(10, got[0]);
    EXPECT_EQ(20, got[1]);
    EXPECT_EQ(30, got[2]);
    setRecordMute(1);
    got[0] = -1;
    ASSERT_EQ(0, readPcm(got, sizeof got));
    EXPECT_EQ(0, got[0]);
}
