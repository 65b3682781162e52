#pragma once
// A small deterministic MIDI synthesiser for the ring-tone library: Standard MIDI Files (formats
// 0 and 1) read into one list of note events in sample time, then played by triangle-wave voices
// (noise bursts on the drum channel) into 16-bit stereo PCM. Everything is integer arithmetic,
// so the same file gives the same bytes on every build.
#include <cstddef>
#include <cstdint>
#include <vector>

struct MidiNoteEvent {
    uint32_t frame;   // sample frame at which it happens
    uint8_t on;       // 1 note on, 0 note off
    uint8_t channel;
    uint8_t note;
    uint8_t velocity;
};

struct MidiSong {
    std::vector<MidiNoteEvent> events;   // in frame order
    uint32_t lengthFrames = 0;           // the last event's frame
};

enum { MidiRate = 22050 };

// Reads a Standard MIDI File; false when it is not one or is damaged. Songs are cut at ten
// minutes and at 200,000 note events.
bool Midi_parse(const uint8_t *data, size_t size, MidiSong *song);

struct MidiVoice {
    uint32_t phase = 0, step = 0;
    int32_t env = 0;        // 0..65535
    uint8_t channel = 0, note = 0, velocity = 0, held = 0;
    uint16_t attack = 0;    // frames of attack left
    uint16_t noise = 0;     // drum noise state (0: a tone)
};

class MidiRenderer {
public:
    explicit MidiRenderer(const MidiSong *song) : m_song(song) {}
    // Renders up to frames stereo frames into out (2 * frames samples); the count rendered, 0 at
    // the end (after the last event and the voices' release, at most one second).
    int render(int16_t *out, int frames);
    void rewind();

private:
    void startNote(const MidiNoteEvent &e);
    const MidiSong *m_song;
    size_t m_next = 0;
    uint32_t m_frame = 0;
    MidiVoice m_voices[24];
};
