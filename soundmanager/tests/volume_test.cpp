// Volume steps to gains: the built-in table, the file's format and its damaged lines, the path
// rules, and a volume set by a client reaching "/dev/mixer" as the gain the table gives.
#include "testfiles.h"
#include "soundclient.h"

#include "device/devicelayer.h"
#include "policy/volumetable.h"
#include "sounddev.h"

#include <QFile>
#include <cstring>

namespace {
VolumeTable parsed(const std::string &text)
{
    VolumeTable t;
    volumeTableDefaults(&t);
    volumeTableParse(&t, text.data(), text.size());
    return t;
}

} // namespace

class Volume : public SandboxedTest {
protected:
    void TearDown() override
    {
        resetVolumeTable();
        resetDeviceLayer();
    }
};

TEST_F(Volume, FileSectionsAndTheirDamagedLines)
{
    VolumeTable builtIn;
    volumeTableDefaults(&builtIn);
    struct Case {
        const char *what;
        std::string text;
        int section;
        std::vector<int> expected;   // steps 0.. of the section
    } cases[] = {
        {"a full line", "[pcap_headset_stero]\n1,2,3,4,5,6,7,8,9,10;\n[pcap_loudspk_hfree]\n", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"braces, CR, comments, blanks; the last data line counts",
         "; comment\r\n{pcap_headset_stero}\r\n0,0,\r\n\r\n; x\r\n \t-3,\t-6;\r\n[next]\r\n", 1,
         {-3, -6, -21, -18, -18, -15, -12, -12, -9, -6}},
        {"no separator after the last field", "[pcap_headset_stero]\n3, 6, 9\n[x]\n", 1,
         {-24, -21, -21, -18, -18, -15, -12, -12, -9, -6}},
        {"ended by a comma: steps 0..2 only", "[pcap_headset_stero]\n3, 6, 9,\n[x]\n", 1,
         {3, 6, 9, -18, -18, -15, -12, -12, -9, -6}},
        {"an empty field", "[pcap_headset_stero]\n3,,9,\n[x]\n", 1, {-24, -21, -21, -18, -18, -15, -12, -12, -9, -6}},
        {"a field longer than 9", "[pcap_headset_stero]\n3,0000000001,\n[x]\n", 1,
         {-24, -21, -21, -18, -18, -15, -12, -12, -9, -6}},
        {"the last section has no header after it", "[pcap_headset_stero]\n1,2,3,\n", 1,
         {-24, -21, -21, -18, -18, -15, -12, -12, -9, -6}},
        {"a short line ends the search", "ab\n[pcap_headset_stero]\n1,2,3,\n[x]\n", 1,
         {-24, -21, -21, -18, -18, -15, -12, -12, -9, -6}},
        {"output values clamp to -24..21", "[pcap_loudspk_music]\n40,-30,20,21,256,200,\n[x]\n", 0,
         {21, -24, 20, 21, 0, -24, -3, 0, 3, 6}},
        {"input values clamp to 0..31", "[pcap_mic_handsfree]\n-30,40,31,\n[x]\n", 9, {0, 31, 31, 74, 74, 74, 74, 74, 74, 74}},
    };
    for (const Case &c : cases) {
        VolumeTable t = parsed(c.text);
        for (int s = 0; s < VT_STEPS; ++s)
            EXPECT_EQ(c.expected[size_t(s)], t.values[c.section][s]) << c.what << ", step " << s;
        for (int other = 0; other < VT_SECTIONS; ++other) {
            if (other == c.section)
                continue;
            EXPECT_EQ(0, std::memcmp(builtIn.values[other], t.values[other], VT_STEPS)) << c.what << " " << other;
        }
    }
}

TEST_F(Volume, FixedInputGainsComeFromStepNineAfterARead)
{
    VolumeTable t;
    volumeTableDefaults(&t);
    EXPECT_EQ(74, t.handsFreeInput);
    EXPECT_EQ(93, t.headsetMicCallInput);
    t = parsed("[pcap_mic_voicecall]\n1,1,1,1,1,1,1,1,1,15,\n[x]\n");
    EXPECT_EQ(15 * 100 / 31 + 1, t.handsetCallInput);
    // Built-in 74 read back clamps to 31: 100 percent.
    EXPECT_EQ(100, t.handsFreeInput);
    EXPECT_EQ(6 * 100 / 31 + 1, t.carKitInput);
}

TEST_F(Volume, StepsToOutputGainsOnEachPath)
{
    struct Case { int step, path, bits; bool fm; int result, percent; } cases[] = {
        {9, 1, 0, false, 0, 69},              // section 0, value 6
        {0, 1, 0, false, 0, 9},               // value -21
        {9, 1, DEV_CALL, false, 0, 56},       // in a call: section 2, value 0
        {9, 0, 0, false, 0, 43},              // section 1, value -6
        {5, 3, 0, false, 0, 9},               // section 5, value -21
        {9, 7, 0, false, VT_NO_SECTION, -1},
        {10, 1, 0, false, VT_STEP_TOO_HIGH, -1},
        {9, 7, 0, true, 0, 43},               // FM radio on top: section 18 whatever the path
    };
    for (const Case &c : cases) {
        resetDeviceLayer();
        EXPECT_EQ(c.result, setOutputVolumeStepOnPath(c.step, c.path, c.bits, c.fm)) << c.step << " " << c.path;
        EXPECT_EQ(c.percent, deviceStateSnapshot().outputGain) << c.step << " " << c.path;
    }
    EXPECT_EQ(69, outputGainPercent(6));
    EXPECT_EQ(100, outputGainPercent(21));
    EXPECT_EQ(3, outputGainPercent(-24));
}

TEST_F(Volume, InputGainByPaths)
{
    struct Case { int out, in; bool call; int bits, mic, percent; } cases[] = {
        {1, 0, false, 0, 5, 6},                  // car kit input
        {1, 1, false, 0, 5, 74},                 // hands-free
        {1, 1, false, 0x8, 5, 19 * 100 / 31 + 1},// table gain: section 7, step 5
        {1, 1, true, 0, 5, 74},
        {12, 1, true, 0, 5, 74},                 // headset-stereo call input
        {2, 1, true, 0, 5, 54},                  // handset call
        {0, 2, true, 0, 5, 93},
        {10, 2, false, 0, 9, 27 * 100 / 31 + 1}, // output 10 always takes the table: section 7
        {0, 6, false, 0, 9, 100},                // section 10 step 9 = 31
        {0, 6, false, 0, 50, 1},                 // a step past the table: no entry
        {7, 6, false, 0, 5, 1},                  // a path with no section
        {2, 5, true, 0, 5, 54},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.percent, inputGainPercent(c.out, c.in, c.call, c.bits, c.mic)) << c.out << " " << c.in << " " << c.call;
    ASSERT_EQ(0, updateInputGain(1, 1, false, 0, 5));
    EXPECT_EQ(74, deviceStateSnapshot().inputGain);
    EXPECT_TRUE(readFileBytes(sandbox.path("/dev/mixer.log")).contains(" 74"));
}

TEST_F(Volume, ALoadedFileFirstFromTheLocalFolder)
{
    EXPECT_EQ(-1, loadVolumeTable());
    sandbox.writeFile("/usr/SYSqtapp/sound/kelvo_volumetable.cfg", "[pcap_loudspk_music]\n1,\n[x]\n");
    ASSERT_EQ(0, loadVolumeTable());
    int v = 0;
    ASSERT_EQ(0, volumeTableValue(0, 0, &v));
    EXPECT_EQ(1, v);
    sandbox.writeFile("/kelvolocal/kelvo_volumetable.cfg", "[pcap_loudspk_music]\n2,\n[x]\n");
    resetVolumeTable();
    ASSERT_EQ(0, loadVolumeTable());
    ASSERT_EQ(0, volumeTableValue(0, 0, &v));
    EXPECT_EQ(2, v);
    EXPECT_EQ(-1, volumeTableValue(21, 0, &v));
    EXPECT_EQ(-1, volumeTableValue(0, 10, &v));
}

// A client sets the volume over the socket; the daemon, which read its table from the file at start,
// writes the gain of that step on the loudspeaker path to the mixer.
TEST_F(Volume, AClientsVolumeReachesTheMixer)
{
    sandbox.writeFile("/kelvolocal/kelvo_volumetable.cfg", "[pcap_loudspk_music]\n-24,-21,-18,-15,-12,-9,-6,-3,0,21,\n[x]\n");
    ServerProcess daemon;
    ASSERT_TRUE(startDaemon(daemon));
    SoundClient c;
    ASSERT_TRUE(c.connected());
    ASSERT_EQ(181, c.ask(180).type);
    ASSERT_EQ(185, c.ask(184, words({168, 8})).type);
    ASSERT_EQ(185, c.ask(184, words({168, 9})).type);
    EXPECT_EQ(0, c.ask(184, words({168, 10})).type) << "step 10 sets no gain";
    c.send(182);
    c.read();
    const QString log = sandbox.path("/dev/mixer.log");
    QByteArray expect8 = " " + QByteArray::number(outputGainPercent(0));
    QByteArray expect9 = " " + QByteArray::number(outputGainPercent(21));
    ASSERT_TRUE(waitUntil([&] { return readFileBytes(log).contains(expect9); })) << readFileBytes(log).constData();
    QByteArray text = readFileBytes(log);
    EXPECT_LT(text.indexOf(expect8), text.indexOf(expect9));
}
