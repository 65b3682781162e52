// PCM from a WAV made by sox reaches "/dev/dsp"'s file as sox's own conversion to the device's
// stereo says it should, with the device set up by its request sequence.
#include "testfiles.h"
#include "device/devicelayer.h"
#include "sandbox.h"
#include "shellcommand.h"
#include "sounddev.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

class Pcm : public SandboxedTest {
protected:
    void TearDown() override { resetDeviceLayer(); }
};

TEST_F(Pcm, WavReachesTheDeviceFileAsSoxConvertsIt)
{
    struct Case { int rate; int channels; } cases[] = {{8000, 1}, {22050, 2}, {44100, 1}};
    for (const Case &c : cases) {
        resetDeviceLayer();
        QFile::remove(sandbox.path("/dev/dsp"));
        const QString wav = sandbox.path("/tone.wav");
        QStringList make = {"-n", "-r", QString::number(c.rate), "-c", QString::number(c.channels), "-b", "16",
                            wav, "synth", "0.25", "sine", "440", "sine", "660", "vol", "0.5"};
        ASSERT_TRUE(QProcess::execute("sox", make) == 0);
        // The stream's PCM as the mixer hands it on, and what the stereo device must receive.
        QByteArray pcm = programOutput("sox", {wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"}, 60000);
        QByteArray expected =
            programOutput("sox", {wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-c", "2", "-"}, 60000);
        ASSERT_FALSE(pcm.isEmpty());

        ASSERT_EQ(0, setPlaybackChannels(c.channels));
        ASSERT_EQ(0, setPlaybackRate(c.rate));
        ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
        for (int off = 0; off < pcm.size(); off += 4096)
            ASSERT_EQ(0, writePcm(pcm.constData() + off, size_t(std::min(4096, pcm.size() - off))));
        EXPECT_EQ(expected, readFileBytes(sandbox.path("/dev/dsp"))) << c.rate;
        QByteArray log = readFileBytes(sandbox.path("/dev/dsp.log"));
        EXPECT_TRUE(log.contains("SPEED " + QByteArray::number(c.rate))) << log.constData();
        EXPECT_TRUE(log.contains("CHANNELS " + QByteArray::number(c.channels)));
    }
}

TEST_F(Pcm, WritesWithoutAnOpenOutputFail)
{
    char block[4] = {1, 2, 3, 4};
    EXPECT_EQ(-801, writePcm(nullptr, 4));
    EXPECT_EQ(-801, writePcm(block, 0));
    EXPECT_EQ(-802, writePcm(block, 4));
    setDeviceSet(DEV_CALL);
    EXPECT_EQ(-802, writePcm(block, 4)) << "call mode alone plays nothing";
}

TEST_F(Pcm, FragmentSettingFollowsTheRate)
{
    struct Case { int rate; int fragment; } cases[] = {{8000, 0x200009}, {16000, 0x20000a}, {32000, 0x20000b}, {44100, 0x30000b}};
    for (const Case &c : cases)
        EXPECT_EQ(c.fragment, dspFragmentForRate(c.rate)) << c.rate;
}

// The per-stream counts of bytes queued in the device: a period added never leaves a stream's count
// below what it just wrote nor above the total queued; reset and query by stream.
TEST_F(Pcm, PlayedCountersStayBetweenTheWrittenAndTheQueued)
{
    int32_t sizes[9] = {100, 0, 300, 0, 0, 0, 0, 0, 400};
    EXPECT_EQ(-1, updatePlayedCounters(0, -1, sizes)) << "no output to measure";
    EXPECT_EQ(100, getOutputLatency());
    EXPECT_EQ(-401, drainOutputs());
    ASSERT_EQ(0, setPlaybackChannels(1));
    ASSERT_EQ(0, setDeviceSet(DEV_DSP_PLAY));
    EXPECT_EQ(-1, updatePlayedCounters(0, -1, nullptr));
    EXPECT_EQ(-1, updatePlayedCounters(3, -1, sizes));
    // The device file plays everything at once, so what was queued is played by the next look.
    ASSERT_EQ(0, updatePlayedCounters(0, -1, sizes));
    ASSERT_EQ(0, updatePlayedCounters(0, -1, sizes));
    for (int i = 0; i < 8; ++i) {
        int c = updatePlayedCounters(2, i, nullptr);
        EXPECT_GE(c, 0) << i;
        EXPECT_LE(c, 800) << i;
    }
    ASSERT_EQ(0, updatePlayedCounters(1, 2, nullptr));
    EXPECT_EQ(0, updatePlayedCounters(2, 2, nullptr));
    EXPECT_EQ(-1, updatePlayedCounters(2, 8, nullptr));
    EXPECT_EQ(0, getOutputLatency()) << "the device file takes everything at once";
    EXPECT_EQ(0, drainOutputs());
    EXPECT_TRUE(readFileBytes(sandbox.path("/dev/dsp.log")).contains("SYNC"));
}
