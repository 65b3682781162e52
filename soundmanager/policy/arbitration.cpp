/*
 * Decides which streams may sound together and what rates, level and device bits that leaves for
 * the mix. classifyStream has to set a slot's class first, because the conflict tables and the
 * call policy work on classes. arbitrateStreams takes the given primary or elects one, settles
 * other streams against it pair by pair, and ends with computeMixConfig summing up the live slots.
 * State 0 is a free slot, 1 a suspended stream and 2 a playing one; 3 and 4 are live but held
 * back.
 */
#include "arbitration.h"

namespace {
// [existing class][primary class]
const uint8_t kIdle[9][9] = {
    {1, 0, 1, 0, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 1, 1, 0, 1, 1}, {1, 0, 1, 1, 2, 1, 0, 2, 2},
    {1, 0, 0, 0, 1, 1, 0, 1, 1}, {1, 0, 1, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 1, 1, 1, 1, 0, 1, 1}, {1, 0, 1, 0, 0, 1, 0, 2, 0}, {1, 0, 1, 0, 0, 1, 0, 0, 1}};
// In a call the outcome depends on the primary's class alone, except at primary class 3, the one
// column where the three rows differ.
const uint8_t kCallRow[9] = {1, 2, 1, 2, 1, 1, 1, 1, 1};
const uint8_t kCallRow26[9] = {1, 2, 1, 0, 1, 1, 1, 1, 1};
const uint8_t kCallRow3[9] = {1, 2, 1, 1, 1, 1, 1, 1, 1};

bool live(const StreamSlot &s) { return s.state >= 2; }
// Brings a suspended stream back to playing but leaves states 3 and 4 as they are.
void raise(StreamSlot &s)
{
    if (s.state < 2)
        s.state = 2;
}

// Overrides the table outcomes by class: any class other than 1, 3 and 5 ends suspended, even the
// primary. It can run several times in one arbitration, so callStarting is used up by the first
// live class 1 stream it suspends.
void applyCallPolicy(StreamSlot *slots, int count, MixConfig *config, int flags)
{
    const bool inCall = (flags & ARB_CALL_FLAG) != 0;
    bool firstClass3 = true;
    for (int i = 0; i < count; ++i) {
        StreamSlot &s = slots[i];
        if (s.state == 0)
            continue;
        switch (s.streamClass) {
        case 1:
            if (!live(s))
                break;
            if (!inCall) {
                s.state = 2;
            } else if (config->callStarting) {
                config->callStarting = 0;
                s.state = 1;
            } else {
                s.state = 4;
            }
            break;
        case 3:
            // Only the first class 3 stream in slot order plays, and none does while callPending
            // is 1.
            s.state = firstClass3 ? 2 : 1;
            firstClass3 = false;
            if (config->callPending == 1)
                s.state = 1;
            break;
        case 5:
            if (live(s))
                s.state = inCall ? 2 : 1;
            break;
        default:
            s.state = 1;
            break;
        }
    }
}

void resolveStreamPair(StreamSlot *slots, int count, MixConfig *config, StreamSlot &e, StreamSlot &p, int flags)
{
    const bool inCall = (flags & ARB_CALL_FLAG) != 0;
    switch (streamConflict(e.streamClass, p.streamClass, inCall)) {
    case 0: e.state = 1; raise(p); break;
    case 1: raise(e); p.state = 1; break;
    case 2: raise(e); raise(p); break;
    case 3: e.state = 4; raise(p); break;
    case 4: raise(e); p.state = 4; break;
    case 5: e.state = 3; raise(p); break;
    case 6: raise(e); p.state = 3; break;
    default: break;
    }
    if (inCall)
        applyCallPolicy(slots, count, config, flags);
}

bool later(const timeval &a, const timeval &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec > b.tv_usec);
}

void electPrimaryStream(StreamSlot *slots, int count, MixConfig *config, int flags)
{
    int primary = -1;
    // The newest live stream wins; on equal open times the lower index stays.
    for (int i = 0; i < count; ++i)
        if (live(slots[i]) && (primary < 0 || later(slots[i].openTime, slots[primary].openTime)))
            primary = i;
    if (primary < 0)
        return;
    slots[primary].state = 2;
    for (int i = 0; i < count; ++i)
        if (i != primary && live(slots[i]))
            resolveStreamPair(slots, count, config, slots[i], slots[primary], flags);
}
} // namespace

int deviceBitsForKind(uint8_t kind)
{
    switch (kind & 0xF0) {
    case 0x10: return 0x8;
    case 0x20: return 0x2;
    case 0x40: return 0x9;
    case 0x80: return ARB_FM_DEVICE;
    default: return 0x1;
    }
}

int classifyStream(StreamSlot *slots, int index, int count)
{
    if (!slots || index < 0 || index >= count)
        return -1;
    const uint8_t t = slots[index].type;
    int c = 0;
    if (t == 0)
        c = 5;
    else if ((t >= 1 && t <= 4) || t == 128 || t == 160)
        c = 4;
    else if (t == 19)
        c = 7;
    else if (t == 35)
        c = 8;
    else if ((t >= 129 && t <= 132) || t == 250 || t == 255)
        c = 1;
    else if (t == 252 || t == 253)
        c = 3;
    else if (t == 254)
        c = 6;
    // The class goes into the slot, not into the return value; a type without a branch above gets
    // class 0.
    slots[index].streamClass = c;
    return 0;
}

int streamConflict(int e, int p, bool inCall)
{
    if (e < 0 || e > 8 || p < 0 || p > 8)
        return -1;
    // Existing class 4 against primary class 1 gives kIdle[4][1] = 0, which suspends the existing
    // stream. With the roles swapped, kIdle[1][4] = 1 suspends the primary.
    if (!inCall)
        return kIdle[e][p];
    if (e == 2 || e == 6)
        return kCallRow26[p];
    if (e == 3)
        return kCallRow3[p];
    return kCallRow[p];
}

int computeMixConfig(const StreamSlot *slots, MixConfig *config, int count)
{
    if (!slots || !config)
        return -1;
    int music = 0, voice = 0, level = 0, bits = 0;
    for (int i = 0; i < count; ++i) {
        const StreamSlot &s = slots[i];
        if (!live(s))
            continue;
        const int nibble = s.kind & 0xF0;
        // Kind 0x40 counts towards both rates, 0x10 and 0x20 only towards voice, the rest only
        // towards music.
        if (nibble != 0x10 && nibble != 0x20 && s.rate > music)
            music = s.rate;
        if ((nibble == 0x10 || nibble == 0x20 || nibble == 0x40) && s.rate > voice)
            voice = s.rate;
        if (s.level > level)
            level = s.level;
        bits |= deviceBitsForKind(s.kind);
    }
    // The bits are rebuilt from the live streams, but no stream kind yields the call flag, so it
    // has to be carried over.
    config->deviceBits = bits | (config->deviceBits & ARB_CALL_FLAG);
    // A rate with no live stream behind it keeps its previous value.
    if (music != 0)
        config->musicRate = music;
    if (voice != 0)
        config->voiceRate = voice;
    if (config->musicRate == 0) {
        config->musicRate = 44100;
        config->voiceRate = 8000;
    }
    config->channels = 2;
    config->topLevel = level;
    return 0;
}

int arbitrateStreams(StreamSlot *slots, MixConfig *config, int primaryIndex, int candidateIndex, int count,
                     const int *flags)
{
    if (!slots || !config || !flags || primaryIndex > count || candidateIndex > count || primaryIndex >= count ||
        candidateIndex >= count) {
        if (slots && config && count > 0)
            computeMixConfig(slots, config, count);
        return -1;
    }
    if (primaryIndex < 0 && candidateIndex < 0) {
        electPrimaryStream(slots, count, config, *flags);
        computeMixConfig(slots, config, count);
        return -1;
    }
    const int primary = primaryIndex >= 0 ? primaryIndex : candidateIndex;
    // The primary is started even from suspension, yet a pair outcome or the call policy below can
    // still suspend it.
    slots[primary].state = 2;
    for (int i = 0; i < count; ++i)
        if (i != primary && slots[i].state != 0)
            resolveStreamPair(slots, count, config, slots[i], slots[primary], *flags);
    // Needed even after the pairs: a lone stream forms no pair, and outside a call a pending one
    // reaches the policy only here.
    if ((*flags & ARB_CALL_FLAG) || config->callPending == 1)
        applyCallPolicy(slots, count, config, *flags);
    else
        for (int i = 0; i < count; ++i)
            if (slots[i].state != 0 && slots[i].type == 253)
                slots[i].state = 1;
    computeMixConfig(slots, config, count);
    return 0;
}
