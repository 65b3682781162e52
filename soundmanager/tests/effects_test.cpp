// Stream effects on the mixer: the blocks built from a coefficient file made here reach the mixer
// library with their load and switch commands, in the order the rules give; refusals, streams held
// back, effects that do not apply on a path, mixer failures, the mode change and the device format.
#include "audiomixer.h"
#include "coeffsfile.h"
#include "device/devicelayer.h"
#include "manager.h"
#include "policy/effects.h"
#include "sandbox.h"
#include "testfiles.h"

#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>

#undef slots   // the stream table's member, not the toolkit's keyword

namespace {
class Effects : public SandboxedTest {
protected:
    void SetUp() override
    {
        const std::vector<uint8_t> file = makeEffectsFile();
        ASSERT_EQ(0, am_coeffs_init(sandbox.writeFile("/kelvolocal/apm_flex.cfg",
                                                      QByteArray(reinterpret_cast<const char *>(file.data()), int(file.size())))
                                        .toLocal8Bit()
                                        .constData()));
        managerSettings = ManagerSettings();
        setManagerMixer(nullptr);
        audio_mixer_close(mixer);
        mixer = audio_mixer_open("/dev/mixerdev0", 64);
        setManagerMixer(mixer);
        resetDeviceLayer();
        StreamSlot &s = managerSettings.slots[0];
        s.state = 2;
        s.rate = 44100;
        s.kind = 1;
        s.level = 2;
        s.pcmChannel = 3;
        s.mixerChannel = 5;
        s.baseWanted = 1;
        clearLog();
    }
    void TearDown() override
    {
        setManagerMixer(nullptr);
        audio_mixer_close(mixer);
        mixer = nullptr;
        resetDeviceLayer();
        for (int c : {13, 15, 26, 29, 31, 46, 47, 48})
            AudioMixer_setFailing(c, false);
        freeCoeffs();
    }
    QString logPath() const { return QString::fromStdString(AudioMixer_logPath("/dev/mixerdev0")); }
    void clearLog() { QFile::remove(logPath()); }
    // The commands logged since the last clear, as "cmd word" or "cmd block:size".
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const QByteArray &line : readFileBytes(logPath()).split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            if (w.size() < 3 || w[0] != "cmd")
                continue;
            if (w[2] == "block")
                out.push_back(w[1].toStdString() + " block:" + std::to_string(w[3].toUInt(nullptr, 16) & 0xffff)
                              + "@" + std::to_string(w[3].toUInt(nullptr, 16) >> 16));
            else
                out.push_back(w[1].toStdString() + " " + w[2].toStdString());
        }
        return out;
    }
    StreamSlot &slot() { return managerSettings.slots[0]; }
    AudioMixer *mixer = nullptr;
};

TEST_F(Effects, EachEffectLoadsItsBlockAndSwitchesOnThenTheBaseFollows)
{
    managerSettings.outputPath = 1;   // loudspeaker path 1: effect 2 applies, effect 3 does not
    const int ri = rateIndex(44100);
    ASSERT_GE(ri, 0);
    ASSERT_EQ(0, switchEffect(1, 0, true));
    const std::string d = "48 block:" + std::to_string(filterTableLength(0, ri) + 24) + "@3";
    // The base effect on pcmChannel (kind 1): off, then its 120-byte block P and on when it has flags.
    std::vector<std::string> expected = {d, "46 0x00030000", "14 0x00030000"};
    std::vector<std::string> got = commands();
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(got.begin(), got.begin() + 3));
    if (got.size() > 3) {
        EXPECT_EQ((std::vector<std::string>{"15 block:120@3", "13 0x00030000"}), std::vector<std::string>(got.begin() + 3, got.end()));
    }
    EXPECT_EQ(1, slot().effectActive[0]);
    EXPECT_EQ(1, slot().effectWanted[0]);

    clearLog();
    ASSERT_EQ(0, switchEffect(2, 0, true));
    got = commands();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ("31 block:" + std::to_string(commonEntrySize(ri) + 20) + "@3", got[0]);
    EXPECT_EQ("29 0x00030000", got[1]);

    // Effect 3 needs a headset-like path and level 2: on path 1 it answers 0 and loads nothing.
    clearLog();
    EXPECT_EQ(0, switchEffect(3, 0, true));
    EXPECT_EQ(0, slot().effectActive[2]);
    for (const std::string &c : commands())
        EXPECT_TRUE(c.rfind("28 ", 0) != 0 && c.rfind("26 ", 0) != 0) << c;
    managerSettings.outputPath = 11;
    clearLog();
    ASSERT_EQ(0, buildEffect(3, 0));
    got = commands();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ("28 block:" + std::to_string(pathEntrySize(0, ri) + 20) + "@3", got[0]);
    EXPECT_EQ("26 0x00030000", got[1]);

    // Off: the off command, then the base again.
    clearLog();
    ASSERT_EQ(0, switchEffect(1, 0, false));
    got = commands();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ("47 0x00030000", got[0]);
    EXPECT_EQ(0, slot().effectActive[0]);
    EXPECT_EQ(0, slot().effectWanted[0]);
}

TEST_F(Effects, RefusalsAndFailuresAsTheRulesSay)
{
    managerSettings.outputPath = 1;
    struct Case {
        const char *what;
        std::function<void(StreamSlot &)> setUp;
        int which, result;
        int failing;
    } cases[] = {
        {"effect 1 parameter 18", [](StreamSlot &s) { s.effect1Param = 18; }, 1, -1, 0},
        {"no pcmChannel", [](StreamSlot &s) { s.pcmChannel = -1; }, 1, -5, 0},
        {"kind on the mixer channel", [](StreamSlot &s) { s.kind = 20; }, 2, -1, 0},
        {"muted stream", [](StreamSlot &s) { s.state = 3; }, 1, 0, 0},
        {"effect mode 1", [](StreamSlot &s) { s.effectMode = 1; }, 2, 0, 0},
        {"level 1 for effect 3", [](StreamSlot &s) { s.level = 1; }, 3, 0, 0},
        {"rate the tables lack", [](StreamSlot &s) { s.rate = 12345; }, 1, -1, 0},
        {"load fails", [](StreamSlot &) {}, 2, -1, 31},
        {"on fails", [](StreamSlot &) {}, 1, -2, 46},
    };
    for (const Case &c : cases) {
        SetUp();
        c.setUp(slot());
        if (c.failing)
            AudioMixer_setFailing(c.failing, true);
        EXPECT_EQ(c.result, buildEffect(c.which, 0)) << c.what;
        EXPECT_EQ(0, slot().effectActive[c.which - 1]) << c.what;
        if (c.failing)
            AudioMixer_setFailing(c.failing, false);
        TearDown();
    }
    // A failing switch keeps it wanted, so it comes back when it can.
    SetUp();
    AudioMixer_setFailing(48, true);
    EXPECT_EQ(-1, switchEffect(1, 0, true));
    EXPECT_EQ(1, slot().effectWanted[0]);
    EXPECT_EQ(0, slot().effectActive[0]);
    AudioMixer_setFailing(48, false);
    // The mode change rebuilds what is wanted.
    clearLog();
    slot().effectMode = 1;
    setEffectMode(0, 2);
    EXPECT_EQ(1, slot().effectActive[0]);
    const std::vector<std::string> got = commands();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ("48", got[0].substr(0, 2));
}

TEST_F(Effects, BaseEffectPathCodesAndTheDeviceFormat)
{
    const struct { int path, code; } codes[] = {{0, 2}, {1, 3}, {2, 0}, {3, 5}, {4, 1}, {5, 6}, {6, 7}, {7, -1},
                                                {9, 4}, {10, 10}, {11, 2}, {12, 2}, {13, -1}};
    for (const auto &c : codes)
        EXPECT_EQ(c.code, outputPathEffectCode(c.path)) << c.path;
    // A stream of kind 16..47 takes its base effect on mixerChannel; a path without a code is refused.
    slot().kind = 20;
    managerSettings.outputPath = 7;
    EXPECT_EQ(-1, buildBaseEffect(0));
    EXPECT_EQ((std::vector<std::string>{"14 0x00050000"}), commands());
    slot().mixerChannel = -1;
    EXPECT_EQ(-5, buildBaseEffect(0));

    clearLog();
    ASSERT_EQ(0, writeDeviceFormat(1, 22050, 2));
    EXPECT_EQ((std::vector<std::string>{"65 0x00000000", "63 0x00000000", "3 0x00015622",
                                        "5 0x00010000", "7 0x00010002", "66 0x00000000", "64 0x00000000"}),
              commands());
}

// A path change tells the mixer the new path (22 on the master, plus 2 for outputs with the
// loudspeaker) and then rebuilds what the top stream wants for the new path; with no top stream
// only the mixer hears of it.
TEST_F(Effects, APathChangeTellsTheMixerAndRebuildsTheTopStreamsEffects)
{
    auto path22 = [](int plus) {
        char w[32];
        std::snprintf(w, sizeof w, "22 0x%08x", unsigned(AUDIO_MIXER_MASTER << 16 | plus));
        return std::string(w);
    };
    const struct { int output, plus; } outputs[] = {{1, 2}, {14, 2}, {4, 0}, {0, 0}};
    for (const auto &o : outputs) {
        for (bool top : {true, false}) {
            SetUp();
            slot().effectWanted[0] = 1;   // effect 1 (the filter) is wanted by the stream
            managerSettings.topSlot = top ? 0 : -1;
            ASSERT_EQ(0, applyPaths(1, o.output, 0)) << o.output;
            const std::vector<std::string> got = commands();
            const auto at = [&](const std::string &prefix) {
                for (size_t i = 0; i < got.size(); ++i)
                    if (got[i].rfind(prefix, 0) == 0)
                        return int(i);
                return -1;
            };
            const int told = at(path22(o.plus));
            EXPECT_GE(told, 0) << o.output << " top " << top;
            EXPECT_EQ(told, at("22 ")) << "one path command";
            if (top) {
                EXPECT_GT(at("48 block:"), told) << o.output << ": effect 1 loaded for the new path";
                EXPECT_EQ(1, slot().effectActive[0]) << o.output;
                EXPECT_GT(at("14 0x00030000"), told) << o.output << ": the base effect rebuilt";
            } else {
                EXPECT_EQ(-1, at("48 ")) << o.output;
                EXPECT_EQ(-1, at("14 ")) << o.output;
            }
            TearDown();
        }
    }
    SetUp();
}
} // namespace

