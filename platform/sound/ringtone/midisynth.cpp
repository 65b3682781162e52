/*
 * Turns a Standard MIDI File into a timed list of note events, then renders that list as stereo
 * samples. Midi_parse walks the chunks and has parseTrack append each track's notes and tempo
 * changes to one raw list, which it sorts by tick and converts to sample frames. MidiRenderer
 * reads the resulting song through a pointer, so the song must outlive it and stay unchanged while
 * it plays. Its event index, frame counter and voices persist between render calls, so chunk size
 * does not alter the sound.
 */
#include "midisynth.h"

#include <algorithm>
#include <cstring>

namespace {
// 13,230,000 frames, which leaves ample room in 32 bits for the extra second render adds to the
// length.
const uint32_t kMaxFrames = 10u * 60u * MidiRate;
const size_t kMaxEvents = 200000;

struct RawEvent {
    uint64_t tick;
    // One counter runs across the tracks, so events on the same tick keep file order after
    // sorting.
    uint32_t order;
    uint8_t kind;   // 0 note off, 1 note on, 2 tempo
    uint8_t channel, note, velocity;
    uint32_t tempo;
};

// Bounds-checked cursor. A failed read yields 0 and clears ok for good, so callers may do several
// reads and test ok once.
struct Reader {
    const uint8_t *p, *end;
    bool ok = true;
    uint32_t byte()
    {
        if (p >= end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
    // Seven bits per byte, high bit set while more follow: 0x81 0x48 gives (1 << 7) | 0x48 = 200.
    uint32_t varlen()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t b = byte();
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80))
                return v;
        }
        ok = false;   // more than four bytes: not a MIDI number
        return 0;
    }
    void skip(uint32_t n)
    {
        if (uint64_t(end - p) < n) {
            ok = false;
            p = end;
        } else {
            p += n;
        }
    }
};

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Appends one track's events with absolute ticks. Bytes after the end marker are ignored, and
// events past kMaxEvents are dropped without failing the file.
bool parseTrack(const uint8_t *data, size_t size, std::vector<RawEvent> &out, uint32_t &order)
{
    Reader r{data, data + size};
    uint64_t tick = 0;
    uint32_t status = 0;
    while (r.ok && r.p < r.end) {
        tick += r.varlen();
        uint32_t b = r.byte();
        if (!r.ok)
            return false;
        if (b < 0x80) {
            // Running status: this byte is the first data byte of the last channel message.
            if (!status)
                return false;
            // Puts the byte back so that it is read again below as d1.
            --r.p;
            b = status;
        }
        if (b == 0xFF) {
            const uint32_t type = r.byte();
            const uint32_t len = r.varlen();
            if (!r.ok)
                return false;
            if (type == 0x2F)
                return true;
            // Peeks at the three tempo bytes without consuming them, because the skip below steps
            // over the payload of every meta event. A zero tempo is dropped.
            if (type == 0x51 && len == 3 && uint64_t(r.end - r.p) >= 3) {
                RawEvent e{tick, order++, 2, 0, 0, 0, uint32_t(r.p[0]) << 16 | uint32_t(r.p[1]) << 8 | r.p[2]};
                if (e.tempo && out.size() < kMaxEvents)
                    out.push_back(e);
            }
            r.skip(len);
            continue;
        }
        if (b == 0xF0 || b == 0xF7) {
            r.skip(r.varlen());
            continue;
        }
        if (b >= 0xF0)
            return false;   // system common messages do not belong in a file
        status = b;
        const uint32_t kind = b & 0xF0, channel = b & 0x0F;
        const uint32_t d1 = r.byte();
        // Program change and channel pressure carry one data byte; reading a second would swallow
        // the next delta time.
        const uint32_t d2 = (kind == 0xC0 || kind == 0xD0) ? 0 : r.byte();
        if (!r.ok || (d1 | d2) & 0x80)
            return false;
        if ((kind == 0x90 || kind == 0x80) && out.size() < kMaxEvents) {
            // A note-on with velocity 0 counts as a note-off.
            const uint8_t on = kind == 0x90 && d2 > 0;
            out.push_back(RawEvent{tick, order++, on, uint8_t(channel), uint8_t(d1), uint8_t(d2), 0});
        }
    }
    // A track without its end marker still counts when its events were whole.
    return r.ok;
}

// Frequency steps: the top octave's notes in milli-hertz; lower notes halve per octave.
const uint32_t kTopOctaveMilliHz[12] = {6644875, 7040000, 7458620, 7902133, 8372018, 8869844,
                                        9397273, 9956063, 10548082, 11175303, 11839822, 12543854};

// Phase advance per sample, where 2^32 is one full wave. Note 69 gives idx 1 and octavesDown (116
// + 1 - 69) / 12 = 4, so 7040 Hz is halved four times to 440 Hz.
uint32_t stepOf(int note)
{
    const int idx = (note - 116) % 12 < 0 ? (note - 116) % 12 + 12 : (note - 116) % 12;
    const int octavesDown = (116 + idx - note) / 12;
    const uint64_t step = (uint64_t(kTopOctaveMilliHz[idx]) << 32) / (uint64_t(MidiRate) * 1000u);
    return uint32_t(step >> octavesDown);
}
} // namespace

bool Midi_parse(const uint8_t *data, size_t size, MidiSong *song)
{
    if (!data || !song || size < 14 || std::memcmp(data, "MThd", 4) != 0)
        return false;
    const uint32_t hlen = be32(data + 4);
    if (hlen < 6 || hlen > size - 8)
        return false;
    const uint32_t format = uint32_t(data[8]) << 8 | data[9];
    const uint32_t division = uint32_t(data[12]) << 8 | data[13];
    if (format > 2 || division == 0)
        return false;
    // Ticks per second for time-code division; otherwise ticks per quarter note under a tempo.
    uint64_t smpteTicksPerSecond = 0;
    if (division & 0x8000) {
        // The high byte is a negative frame rate: 0xE728 means 25 frames of 40 ticks, or 1000
        // ticks per second.
        const int fps = -int(int8_t(division >> 8));
        smpteTicksPerSecond = uint64_t(fps > 0 ? fps : 0) * (division & 0xFF);
        if (!smpteTicksPerSecond)
            return false;
    }
    std::vector<RawEvent> raw;
    uint32_t order = 0;
    size_t pos = 8 + hlen;
    int tracks = 0;
    while (size - pos >= 8) {
        const uint32_t len = be32(data + pos + 4);
        const size_t body = pos + 8;
        // Clamping to what is left keeps pos <= size, without which the unsigned size - pos in the
        // loop test would wrap.
        const size_t take = len > size - body ? size - body : len;
        if (!std::memcmp(data + pos, "MTrk", 4)) {
            if (!parseTrack(data + body, take, raw, order))
                return false;
            ++tracks;
        }
        pos = body + take;
    }
    if (!tracks)
        return false;
    std::stable_sort(raw.begin(), raw.end(), [](const RawEvent &a, const RawEvent &b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });

    // Reached after all tracks have parsed, so a rejected file leaves song untouched.
    song->events.clear();
    song->lengthFrames = 0;
    uint64_t baseTick = 0, baseFrame = 0;
    uint32_t tempo = 500000;   // microseconds per quarter note until a tempo event says otherwise
    for (const RawEvent &e : raw) {
        // Time runs from the last tempo change. With division 480 and tempo 500000, 960 ticks give
        // 22050 frames, one second. The product can exceed 64 bits, hence the wider type.
        const unsigned __int128 dt = e.tick - baseTick;
        const unsigned __int128 f = smpteTicksPerSecond
                                        ? dt * MidiRate / smpteTicksPerSecond
                                        : dt * tempo * MidiRate / (unsigned __int128)(uint64_t(division) * 1000000u);
        if (baseFrame + f > kMaxFrames)
            break;
        const uint32_t frame = uint32_t(baseFrame + uint64_t(f));
        if (e.kind == 2) {
            baseTick = e.tick;
            baseFrame = frame;
            tempo = e.tempo;
            continue;
        }
        song->events.push_back(MidiNoteEvent{frame, e.kind, e.channel, e.note, e.velocity});
        song->lengthFrames = frame;
    }
    return true;
}

void MidiRenderer::rewind()
{
    m_next = 0;
    m_frame = 0;
    for (MidiVoice &v : m_voices)
        v = MidiVoice();
}

void MidiRenderer::startNote(const MidiNoteEvent &e)
{
    MidiVoice *pick = nullptr;
    // A voice is free only when all three are clear; a note just started still has env 0 but a
    // nonzero attack.
    for (MidiVoice &v : m_voices)
        if (!v.held && v.env == 0 && v.attack == 0) {
            pick = &v;
            break;
        }
    if (!pick) {
        // All voices sound: the quietest one gives way.
        pick = &m_voices[0];
        for (MidiVoice &v : m_voices)
            if (v.env < pick->env)
                pick = &v;
    }
    *pick = MidiVoice();
    pick->channel = e.channel;
    pick->note = e.note;
    pick->velocity = e.velocity;
    pick->held = 1;
    pick->attack = MidiRate / 200;   // 5 ms
    pick->step = stepOf(e.note);
    // Never 0 for a drum note, since the XOR leaves the high byte set; 0 would select the triangle
    // wave.
    pick->noise = e.channel == 9 ? uint16_t(0xACE1u ^ e.note) : 0;
}

int MidiRenderer::render(int16_t *out, int frames)
{
    if (!m_song || !out || frames <= 0)
        return 0;
    const auto &ev = m_song->events;
    int done = 0;
    for (; done < frames; ++done) {
        bool sounding = false;
        for (const MidiVoice &v : m_voices)
            if (v.held || v.env > 0 || v.attack > 0)
                sounding = true;
        // The one-second limit also ends a song whose last note is never released.
        if ((m_next >= ev.size() && !sounding) || m_frame >= m_song->lengthFrames + uint32_t(MidiRate))
            break;
        while (m_next < ev.size() && ev[m_next].frame <= m_frame) {
            const MidiNoteEvent &e = ev[m_next++];
            if (e.on) {
                startNote(e);
            } else {
                for (MidiVoice &v : m_voices)
                    if (v.held && v.channel == e.channel && v.note == e.note)
                        v.held = 0;
            }
        }
        int32_t mix = 0;
        for (MidiVoice &v : m_voices) {
            if (!v.held && v.env == 0 && v.attack == 0)
                continue;
            if (v.attack > 0) {
                // Dividing by the frames left gives an even rise that lands exactly on 65535 in
                // the last attack frame.
                v.env += (65535 - v.env) / v.attack;
                --v.attack;
            } else if (v.noise) {
                // The added 1 lets the level reach zero once the shift yields nothing; the fade
                // from full takes about an eighth of a second.
                v.env -= (v.env >> 9) + 1;   // drums die away on their own
            } else if (v.held) {
                // Below 8192 the shift gives 0, so a held tone settles at a constant level until
                // its note-off.
                v.env -= v.env >> 13;
            } else {
                v.env -= (v.env >> 9) + 1;
            }
            if (v.env <= 0) {
                v.env = 0;
                // Frees a drum voice that died away before its note-off arrived.
                v.held = 0;
                v.attack = 0;
                continue;
            }
            int32_t wave;
            if (v.noise) {
                // Shift register with feedback; a nonzero state never becomes 0, so the voice
                // stays a noise voice.
                v.noise = uint16_t((v.noise >> 1) ^ (-(v.noise & 1) & 0xB400u));
                wave = int32_t(v.noise) - 32768;
            } else {
                const int32_t p = int32_t(v.phase >> 16);
                // Rises from -32768 at p = 0 to 32767 at p = 32768, then falls back; phase wraps
                // by itself at the end of a period.
                wave = p < 32768 ? p * 2 - 32768 : 98303 - p * 2;
                v.phase += v.step;
            }
            int64_t s = int64_t(wave) * v.velocity >> 7;
            s = s * v.env >> 16;
            // Each voice gets a quarter of the range, at most about 8127, so four loud ones fit
            // and the clamp below catches more.
            mix += int32_t(s >> 2);
        }
        const int16_t sample = int16_t(std::clamp(mix, -32768, 32767));
        out[2 * done] = sample;
        out[2 * done + 1] = sample;
        ++m_frame;
    }
    return done;
}
