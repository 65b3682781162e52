// Stream arbitration: who plays, ducks, mutes or waits around a primary stream, outside and in
// calls, and the mix configuration the survivors give.
#include "policy/arbitration.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
// One row of a scenario, in the order the brace lists below use. The expectations show state 1 as
// suspended, 2 as playing and 4 as ducked.
struct Stream { uint8_t type; int state; long openedAt; uint8_t kind; int rate; uint8_t level; };

// Builds a full table of SM_SLOTS with the given streams in the first slots and the rest left as
// constructed. The list must not be longer than SM_SLOTS, as the index is not checked.
std::vector<StreamSlot> slotsOf(const std::vector<Stream> &streams)
{
    std::vector<StreamSlot> slots(SM_SLOTS);
    for (size_t i = 0; i < streams.size(); ++i) {
        slots[i].type = streams[i].type;
        slots[i].state = streams[i].state;
        slots[i].openTime.tv_sec = streams[i].openedAt;
        slots[i].kind = streams[i].kind;
        slots[i].rate = streams[i].rate;
        slots[i].level = streams[i].level;
        // Runs after the type is stored, because the class is derived from it and arbitration
        // depends on the class.
        classifyStream(slots.data(), int(i), SM_SLOTS);
    }
    return slots;
}
} // namespace

TEST(Arbitration, ClassesOfTypeBytes)
{
    // Pairs of type byte and expected class. Neighbouring values can differ: 250 is class 1, 251
    // class 0, 252 class 3 and 254 class 6.
    struct Case { uint8_t type; int cls; } cases[] = {{0, 5}, {1, 4}, {4, 4}, {128, 4}, {160, 4}, {19, 7}, {35, 8},
                                                      {129, 1}, {132, 1}, {250, 1}, {255, 1}, {252, 3}, {253, 3},
                                                      {254, 6}, {5, 0}, {133, 0}, {251, 0}};
    for (const Case &c : cases) {
        std::vector<StreamSlot> s = slotsOf({{c.type, 2, 0, 0, 8000, 0}});
        EXPECT_EQ(c.cls, s[0].streamClass) << int(c.type);
    }
    // With a count of 1 the only valid index is 0, so index 1 is refused, as is a null table.
    StreamSlot one[1];
    EXPECT_EQ(-1, classifyStream(one, 1, 1));
    EXPECT_EQ(-1, classifyStream(nullptr, 0, 1));
}

// Each row runs one arbitration on a fresh table and configuration, so rows cannot influence each
// other.
TEST(Arbitration, StatesAroundAPrimary)
{
    // primary and candidate are slot indices, -1 for none; flags 0x10 means in a call; states
    // lists the expected state per slot. Two rows differ only in callStarting and show its effect:
    // the class 1 stream ends ducked (4) without it and suspended (1) with it.
    struct Case {
        const char *what;
        std::vector<Stream> streams;
        int primary, candidate, flags, callPending, callStarting;
        std::vector<int> states;
    } cases[] = {
        {"class 4 over a playing class 0 suspends it", {{5, 2, 1, 0, 8000, 0}, {1, 2, 2, 0, 8000, 0}}, 1, -1, 0, 0, 0, {1, 2}},
        {"class 0 over a class 4 is itself suspended", {{1, 2, 1, 0, 8000, 0}, {5, 2, 2, 0, 8000, 0}}, 1, -1, 0, 0, 0, {2, 1}},
        {"class 5 is suspended by every primary", {{0, 2, 1, 0, 8000, 0}, {133, 2, 2, 0, 8000, 0}}, 1, -1, 0, 0, 0, {1, 2}},
        {"two class 7 both play", {{19, 2, 1, 0, 8000, 0}, {19, 2, 2, 0, 8000, 0}}, 1, -1, 0, 0, 0, {2, 2}},
        {"class 7 over class 1 is suspended", {{129, 2, 1, 0, 8000, 0}, {19, 2, 2, 0, 8000, 0}}, 1, -1, 0, 0, 0, {2, 1}},
        {"the candidate stands in for a missing primary", {{5, 2, 1, 0, 8000, 0}, {1, 1, 2, 0, 8000, 0}}, -1, 1, 0, 0, 0, {1, 2}},
        {"idle policy suspends type 253", {{253, 2, 1, 0, 8000, 0}, {252, 2, 2, 0, 8000, 0}}, 1, -1, 0, 0, 0, {1, 2}},
        // In a call: class 1 ducks (after the one-shot start suspends it), class 3 first wins, the rest wait.
        {"in a call class 1 plays ducked beside class 5", {{0, 2, 1, 0, 8000, 0}, {250, 2, 2, 0, 8000, 0}}, 1, -1, 0x10, 0, 0, {2, 4}},
        {"the first arbitration of a call suspends class 1", {{0, 2, 1, 0, 8000, 0}, {250, 2, 2, 0, 8000, 0}}, 1, -1, 0x10, 0, 1, {2, 1}},
        {"in a call a class 1 primary over class 5 is suspended", {{250, 2, 1, 0, 8000, 0}, {0, 2, 2, 0, 8000, 0}}, 1, -1, 0x10, 0, 0, {4, 1}},
        {"in a call a later class 3 waits", {{252, 2, 1, 0, 8000, 0}, {253, 2, 2, 0, 8000, 0}}, 1, -1, 0x10, 0, 0, {2, 1}},
        {"a pending call suspends class 3", {{252, 2, 1, 0, 8000, 0}, {5, 2, 2, 0, 8000, 0}}, 0, -1, 0, 1, 0, {1, 1}},
        {"in a call other classes wait", {{5, 2, 1, 0, 8000, 0}, {1, 2, 2, 0, 8000, 0}}, 1, -1, 0x10, 0, 0, {1, 1}},
    };
    for (const Case &c : cases) {
        std::vector<StreamSlot> slots = slotsOf(c.streams);
        MixConfig config;
        config.callPending = uint8_t(c.callPending);
        config.callStarting = uint8_t(c.callStarting);
        // The result is 0 even for the row with primary -1, because its candidate 1 names a valid
        // slot.
        EXPECT_EQ(0, arbitrateStreams(slots.data(), &config, c.primary, c.candidate, SM_SLOTS, &c.flags)) << c.what;
        for (size_t i = 0; i < c.states.size(); ++i)
            EXPECT_EQ(c.states[i], slots[i].state) << c.what << ", slot " << i;
        // Checked for every row, so a flag that was 0 from the start must also stay 0.
        EXPECT_EQ(0, config.callStarting) << c.what << ": the start flag is one-shot";
    }
}

TEST(Arbitration, ElectionAndOutOfRangeCalls)
{
    // No primary: the stream opened last is elected and the others resolved against it: a class-4
    // one over class 0 suspends it, a class-0 one over class 4 is itself suspended.
    std::vector<StreamSlot> slots = slotsOf({{5, 2, 5, 0, 8000, 0}, {1, 1, 9, 0, 8000, 0}, {5, 2, 7, 0, 8000, 0}});
    MixConfig config;
    int flags = 0;
    // Slot 1 was built suspended; it is set playing here so that the stream opened last, at 9,
    // enters the election live.
    slots[1].state = 2;
    // The -1 reports that neither index named a stream, yet the states are still resolved, as the
    // next checks show.
    EXPECT_EQ(-1, arbitrateStreams(slots.data(), &config, -1, -1, SM_SLOTS, &flags));
    EXPECT_EQ(2, slots[1].state);
    EXPECT_EQ(1, slots[0].state);
    EXPECT_EQ(1, slots[2].state);
    // Now the newest stream, opened at 9, is class 0. It is elected but loses to the older class 4
    // stream, so being elected does not guarantee playing.
    slots = slotsOf({{1, 2, 5, 0, 8000, 0}, {5, 2, 9, 0, 8000, 0}});
    EXPECT_EQ(-1, arbitrateStreams(slots.data(), &config, -1, -1, SM_SLOTS, &flags));
    EXPECT_EQ(2, slots[0].state);
    EXPECT_EQ(1, slots[1].state);
    // Indices past the table, or no flags: refused, the configuration still computed.
    MixConfig again;
    // SM_SLOTS is the first index past the table. The rate of 8000 comes from the playing slot 0;
    // an empty table would give 44100, so the configuration was really computed.
    EXPECT_EQ(-1, arbitrateStreams(slots.data(), &again, SM_SLOTS, -1, SM_SLOTS, &flags));
    EXPECT_EQ(8000, again.musicRate);
    EXPECT_EQ(-1, arbitrateStreams(slots.data(), &again, 0, -1, SM_SLOTS, nullptr));
    EXPECT_EQ(-1, arbitrateStreams(nullptr, &again, 0, -1, SM_SLOTS, &flags));
}

TEST(Arbitration, MixConfigurationOfTheLiveStreams)
{
    MixConfig config;
    std::vector<StreamSlot> none = slotsOf({});
    // Starts from 0x14 to show that the old device bit 0x4 is dropped while the call flag 0x10 is
    // kept.
    config.deviceBits = 0x10 | 0x4;
    ASSERT_EQ(0, computeMixConfig(none.data(), &config, SM_SLOTS));
    EXPECT_EQ(44100, config.musicRate);
    EXPECT_EQ(8000, config.voiceRate);
    EXPECT_EQ(2, config.channels);
    EXPECT_EQ(0x10, config.deviceBits) << "only the call flag survives";

    // Five streams are live, in states 2, 3 and 4. The suspended one has the highest rate, 48000,
    // and the highest level, 9, so counting it by mistake would show in both results.
    std::vector<StreamSlot> slots = slotsOf({{1, 2, 1, 0x00, 22050, 3}, {1, 2, 1, 0x10, 16000, 1},
                                             {1, 2, 1, 0x40, 32000, 2}, {1, 1, 1, 0x00, 48000, 9},
                                             {35, 4, 1, 0x80, 11025, 1}, {1, 3, 1, 0x20, 12000, 0}});
    MixConfig mix;
    ASSERT_EQ(0, computeMixConfig(slots.data(), &mix, SM_SLOTS));
    EXPECT_EQ(32000, mix.musicRate) << "the suspended 48 kHz stream does not count";
    // Only slot 2, of kind 0x40, runs at 32000, so it sets the voice rate as well as the music
    // rate.
    EXPECT_EQ(32000, mix.voiceRate);
    EXPECT_EQ(3, mix.topLevel);
    // The union is 0x10B; 0x9 repeats 0x1 and 0x8. Bit 0x10 is absent although slot 1 has kind
    // 0x10, so kind values are not copied straight into the device set.
    EXPECT_EQ(0x1 | 0x8 | 0x9 | 0x100 | 0x2, mix.deviceBits);
}
