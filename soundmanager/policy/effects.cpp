/*
 * Builds coefficient blocks for a slot's stream and loads them into the mixer by numbered
 * commands. Each effect has a wanted flag, what was asked for, and an active flag, what was loaded
 * and switched on. A build may decline to load and leave the effect wanted, so that setEffectMode
 * or applyStreamEffects can bring it back when mode, path or state changes. The slots live in the
 * shared managerSettings, and setManagerMixer has to supply a mixer before anything is built.
 */
#include "effects.h"

#include "audiomixer.h"
#include "coeffs/coeffs.h"
#include "device/devicelayer.h"
#include "manager.h"

#include <cstdlib>
#include <memory>

namespace {
AudioMixer *g_mixer = nullptr;
int g_master = 0;   // the master channel, as command 0 reads it

ManagerSettings &S = managerSettings;

struct EffectCommands {
    int off, load, on;
};
// Effects 1, 2 and 3.
const EffectCommands kCommands[3] = {{47, 48, 46}, {30, 31, 29}, {27, 28, 26}};

// Packs the channel into the high half of the word and the value into the low half: channel 2 with
// value 5 gives 131077. Values are cut to 16 bits, which still holds a rate of 48000. g_mixer is
// not checked here; managerMixerCommand does that for outside callers.
int mixer(int command, int channel, int value = 0)
{
    int32_t word = int32_t(uint32_t(channel) << 16 | uint32_t(value & 0xffff));
    return audio_mixer_ioctl(g_mixer, command, &word);
}

bool usesMixerChannel(const StreamSlot &s) { return s.kind >= 16 && s.kind <= 47; }
bool heldBack(const StreamSlot &s) { return s.state == 3 || s.state == 4; }
} // namespace

AudioMixer *managerMixer() { return g_mixer; }
void setManagerMixer(AudioMixer *m)
{
    g_mixer = m;
    int32_t word = 0;
    // With no mixer or a failed read the master becomes 0 instead of keeping the previous mixer's
    // channel.
    g_master = m && audio_mixer_ioctl(m, 0, &word) == 0 ? word : 0;
}

int managerMixerCommand(int command, int channel, int value) { return g_mixer ? mixer(command, channel, value) : -1; }

int managerMixerMaster() { return g_master; }

uint32_t managerMixerActiveMask()
{
    int32_t word = 0;
    return g_mixer && audio_mixer_ioctl(g_mixer, 40, &word) == 0 ? uint32_t(word) : 0u;
}

bool startManagerMixer()
{
    AudioMixer *m = audio_mixer_open("/dev/mixerdev0", 64);
    if (!m)
        return false;
    // Has to come before the commands below, because mixer() sends them to g_mixer.
    setManagerMixer(m);
    uint8_t record[24] = {};
    record[4] = 1;
    record[5] = 8;
    record[8] = 1;
    record[20] = 1;
    audio_mixer_ioctl(m, 9, record);
    mixer(65, 0);
    mixer(63, 0);
    return true;
}

int outputPathEffectCode(int path)
{
    switch (path) {
    case 0: case 11: case 12: return 2;
    case 1: return 3;
    case 2: return 0;
    case 3: return 5;
    case 4: return 1;
    case 5: return 6;
    case 6: return 7;
    case 9: return 4;
    case 10: return 10;
    default: return -1;
    }
}

int buildBaseEffect(int slot)
{
    StreamSlot &s = S.slots[slot];
    const bool onMixer = usesMixerChannel(s);
    const int channel = onMixer ? s.mixerChannel : s.pcmChannel;
    if (channel == -1)
        return -5;
    // Sent ahead of the device and state checks, so a held-back stream still gets this command but
    // no new block.
    mixer(14, channel);
    if (getOutputDevice() < 0 || getInputDevice() < 0)
        return -2;
    if (heldBack(s))
        return 0;
    const int ri = rateIndex(s.rate & 0xffff);
    const int code = outputPathEffectCode(S.outputPath);
    if (ri < 0 || code < 0)
        return -1;
    uint8_t block[120] = {};
    // The first argument joins channel and block size: channel 3 gives 3 * 65536 + 120 = 196728. A
    // stream on pcmChannel passes 11 where one on mixerChannel passes the path's code.
    if (buildBlockP(uint32_t(channel) * 65536u + 120u, onMixer ? code : 11, code, s.effectMode, s.effectActive[0], 0, ri,
                    block) != 0)
        return -1;
    // Bytes 4 to 7 form a little-endian word; when it is zero nothing is loaded, and that counts
    // as success.
    const uint32_t second = uint32_t(block[4] | block[5] << 8 | block[6] << 16) | uint32_t(block[7]) << 24;
    if (second != 0 && (audio_mixer_ioctl(g_mixer, 15, block) != 0 || mixer(13, channel) != 0))
        return -2;
    return 0;
}

// Starts afresh each time: an active effect is switched off, then loaded again only if mode,
// state, path and level allow it. A result of 0 therefore does not mean the effect is on;
// effectActive tells that.
int buildEffect(int which, int slot)
{
    if (which < 1 || which > 3)
        return -1;
    StreamSlot &s = S.slots[slot];
    if (usesMixerChannel(s))
        return -1;
    if (s.pcmChannel == -1)
        return -5;
    const int e = which - 1;
    const EffectCommands &cmd = kCommands[e];
    if (s.effectActive[e]) {
        mixer(cmd.off, s.pcmChannel);
        if (getOutputDevice() < 0)
            return -2;
        s.effectActive[e] = 0;
    }
    // Ends with the effect off but effectWanted untouched, which lets a later build restore it.
    if ((s.effectMode != 2 && s.effectMode != 3) || heldBack(s))
        return 0;
    const int path = S.outputPath;
    // Effect 2 loads only on paths 1 and 2 and effect 3 only on certain other paths, so no path
    // carries both.
    if (which == 2 && path != 1 && path != 2)
        return 0;
    if (which == 3 && !((path == 0 || path == 6 || path == 10 || path == 11 || path == 12) && s.level == 2))
        return 0;
    const int ri = rateIndex(s.rate & 0xffff);
    if (ri < 0)
        return -1;
    // The size shares a word with the channel, so it must stay below 65536 or it would change the
    // channel bits.
    const uint32_t channelBits = uint32_t(s.pcmChannel) << 16;
    const int mode = s.level == 1 ? 2 : 0;
    int size, built;
    // Owns the block, so the early returns below free it as well.
    std::unique_ptr<uint8_t[]> block;
    if (which == 1) {
        if (s.effect1Param > 17)
            return -1;
        const int set = (path != 1 && path != 2) ? 1 : 0;
        const int table = filterTableLength(set, ri);
        if (table < 0)
            return -1;
        size = table + 24;
        block.reset(new uint8_t[size]());
        built = buildBlockD(uint32_t(size) | channelBits, mode, set, s.effect1Param, ri, block.get());
    } else if (which == 2) {
        const int entry = commonEntrySize(ri);
        if (entry < 0)
            return -1;
        size = entry + 20;
        block.reset(new uint8_t[size]());
        built = buildBlockA(uint32_t(size) | channelBits, mode, S.mix.topLevel == 1, 0, s.effect2Params[0], ri, block.get());
    } else {
        // Sized for the path block the builder writes (block 0 for level 2 and above, else 1);
        // the level byte itself names no block, and a size from another block would not fit.
        const int entry = pathEntrySize(s.level >= 2 ? 0 : 1, ri);
        if (entry < 0)
            return -1;
        size = entry + 20;
        block.reset(new uint8_t[size]());
        built = buildBlockB(uint32_t(size) | channelBits, 0, s.level, s.effect3Params[0], ri, block.get());
    }
    if (built != 0 || audio_mixer_ioctl(g_mixer, cmd.load, block.get()) != 0)
        return -1;
    if (mixer(cmd.on, s.pcmChannel) != 0)
        return -2;
    // Reached only after both the load and the switch-on succeeded; a failure in either leaves the
    // effect inactive.
    s.effectWanted[e] = s.effectActive[e] = 1;
    return 0;
}

// The caller must pass 1 to 3, since which indexes the flags before buildEffect can check it.
// Switching on an effect that is already active sends nothing.
int switchEffect(int which, int slot, bool on)
{
    StreamSlot &s = S.slots[slot];
    const int e = which - 1;
    if (on) {
        s.effectWanted[e] = 1;
        if (!s.effectActive[e]) {
            if (buildEffect(which, slot) != 0) {
                s.effectActive[e] = 0;
                return -1;
            }
            if (s.baseWanted && buildBaseEffect(slot) != 0)
                return -1;
        }
        return 0;
    }
    if (s.effectActive[e]) {
        if (mixer(kCommands[e].off, s.pcmChannel) != 0) {
            // The mixer did not switch the effect off, so only the request is withdrawn;
            // effectActive stays set and a later build sends the off command again.
            s.effectWanted[e] = 0;
            return -1;
        }
        s.effectWanted[e] = s.effectActive[e] = 0;
        if (s.baseWanted && buildBaseEffect(slot) != 0)
            return -1;
        return 0;
    }
    s.effectWanted[e] = 0;
    return 0;
}

int rebuildEffectParameters(int which, int slot)
{
    if (!S.slots[slot].effectActive[which - 1])
        return 0;
    return buildEffect(which, slot) == 0 ? 0 : -1;
}

void setEffectMode(int slot, int mode)
{
    StreamSlot &s = S.slots[slot];
    if (s.effectMode == mode)
        return;
    s.effectMode = mode;
    // The base effect follows this loop because its block is built from effectActive[0], which
    // rebuilding effect 1 can change.
    for (int which : {2, 3, 1})
        if (s.effectWanted[which - 1])
            buildEffect(which, slot);
    if (s.baseWanted)
        buildBaseEffect(slot);
}

// Build results are ignored, so a failure on one slot does not keep the others from being set up.
void applyStreamEffects()
{
    for (int i = 0; i < SM_SLOTS; ++i) {
        const StreamSlot &s = S.slots[i];
        if (s.state == 0)
            continue;
        if (s.effectWanted[1])
            buildEffect(2, i);
        if (s.effectWanted[2])
            buildEffect(3, i);
        if (s.baseWanted && !usesMixerChannel(s))
            buildBaseEffect(i);
        if (s.effectWanted[0])
            buildEffect(1, i);
        if (s.baseWanted && usesMixerChannel(s))
            buildBaseEffect(i);
    }
}

int writeDeviceFormat(int topLevel, int musicRate, int channels)
{
    // Results are collected instead of returned at once, so the closing commands 66 and 64 go out
    // even when a format command fails.
    int r = 0;
    r |= mixer(65, 0);
    r |= mixer(63, 0);
    r |= mixer(3, g_master, musicRate);
    r |= mixer(5, g_master, topLevel == 1 ? 0 : 2);
    r |= mixer(7, g_master, channels);
    r |= mixer(66, 0);
    r |= mixer(64, 0);
    return r ? -1 : 0;
}
