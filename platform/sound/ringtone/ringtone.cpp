// The ring-tone playback library: a player that opens a "file://" URL of a MIDI or AMR file and
// decodes it on a thread of its own into 16-bit stereo PCM for the caller's audio sink. MIDI is
// played by the library's small synthesiser at 22,050 Hz; AMR (narrow band, the "#!AMR\n" file
// form) is decoded by opencore-amrnb at 8,000 Hz, each sample given to both channels.
#include "mp_ringtone.h"

#include "midisynth.h"

#include <opencore-amrnb/interf_dec.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {
const size_t kMaxFile = 4u << 20;
const int kChunkFrames = 1024;
const char kAmrMagic[] = "#!AMR\n";
// Bytes of each AMR frame after its header byte, by frame type (0-7 speech, 8 comfort noise,
// 15 no data; the rest carry nothing this decoder can use).
const int kAmrFrameBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, -1, -1, -1, -1, -1, -1, 0};

enum class Kind { None, Midi, Amr };

struct Player : MP_Player {
    MP_AudioSink *sink = nullptr;
    MP_Listener *listener = nullptr;
    Kind kind = Kind::None;
    std::vector<uint8_t> file;
    MidiSong song;

    std::mutex mutex;
    std::condition_variable cond;
    std::thread thread;
    bool running = false;   // the thread is between start and end of a pass
    bool paused = false;
    bool stopping = false;
};

Player *self(MP_Player *p) { return static_cast<Player *>(p); }

// Waits while paused; false when the pass must end.
bool waitWhilePaused(Player *p)
{
    std::unique_lock<std::mutex> l(p->mutex);
    p->cond.wait(l, [p] { return !p->paused || p->stopping; });
    return !p->stopping;
}

// Hands one chunk to the sink; a sink that refuses it (not configured, no device) still takes the
// chunk's playing time, so the stream keeps its pace and ends when it would have.
bool deliver(Player *p, const int16_t *pcm, int frames, int rate, int64_t &framesDone)
{
    if (!waitWhilePaused(p))
        return false;
    framesDone += frames;
    const int64_t stamp = framesDone * 1000 / rate;
    const int r = p->sink->table->write(p->sink, pcm, frames * 4, stamp);
    if (r != 0) {
        std::unique_lock<std::mutex> l(p->mutex);
        p->cond.wait_for(l, std::chrono::milliseconds(int64_t(frames) * 1000 / rate), [p] { return p->stopping; });
        return !p->stopping;
    }
    return true;
}

bool playMidi(Player *p, int64_t &framesDone)
{
    MidiRenderer r(&p->song);
    int16_t buf[kChunkFrames * 2];
    for (;;) {
        const int n = r.render(buf, kChunkFrames);
        if (n <= 0)
            return true;
        if (!deliver(p, buf, n, MidiRate, framesDone))
            return false;
    }
}

bool playAmr(Player *p, int64_t &framesDone)
{
    void *dec = Decoder_Interface_init();
    if (!dec)
        return true;
    const uint8_t *q = p->file.data() + sizeof kAmrMagic - 1, *end = p->file.data() + p->file.size();
    int16_t mono[160];
    int16_t stereo[160 * 8 * 2];
    int frames = 0;
    bool go = true;
    while (go && q < end) {
        const int bytes = kAmrFrameBytes[(*q >> 3) & 0x0F];
        if (bytes < 0 || end - q < 1 + bytes)
            break;   // a frame of no known size, or cut short: the stream ends here
        Decoder_Interface_Decode(dec, q, mono, 0);
        q += 1 + bytes;
        for (int i = 0; i < 160; ++i)
            stereo[2 * (frames + i)] = stereo[2 * (frames + i) + 1] = mono[i];
        frames += 160;
        if (frames == 160 * 8) {
            go = deliver(p, stereo, frames, 8000, framesDone);
            frames = 0;
        }
    }
    if (go && frames)
        go = deliver(p, stereo, frames, 8000, framesDone);
    Decoder_Interface_exit(dec);
    return go;
}

void run(Player *p)
{
    const int rate = p->kind == Kind::Midi ? int(MidiRate) : 8000;
    MP_AudioSink *sink = p->sink;
    bool whole = false;
    if (sink && sink->table->checkFormat(sink, rate, 2, 16) == 0) {
        sink->table->configure(sink, rate, 2, 16);
        int64_t framesDone = 0;
        whole = p->kind == Kind::Midi ? playMidi(p, framesDone) : playAmr(p, framesDone);
    }
    if (whole && sink) {
        // The sink refuses the end while its owner holds it; that hold is short.
        for (int i = 0; i < 200 && sink->table->endOfStream(sink) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        std::lock_guard<std::mutex> l(p->mutex);
        p->running = false;
    }
    if (whole && p->listener)
        p->listener->table[MP_ListenerEndOfPlayback](p->listener, 0, 0);
}

// Ends the pass in progress, if any, and waits for its thread.
void halt(Player *p)
{
    {
        std::lock_guard<std::mutex> l(p->mutex);
        p->stopping = true;
    }
    p->cond.notify_all();
    if (p->thread.joinable())
        p->thread.join();
    std::lock_guard<std::mutex> l(p->mutex);
    p->stopping = false;
    p->paused = false;
    p->running = false;
}

int setAudioSink(MP_Player *mp, MP_AudioSink *sink)
{
    self(mp)->sink = sink;
    return 0;
}

int setListener(MP_Player *mp, MP_Listener *listener)
{
    self(mp)->listener = listener;
    return 0;
}

int unsupported(MP_Player *) { return -1; }
int nothing(MP_Player *) { return 0; }

int release(MP_Player *mp)
{
    halt(self(mp));
    return 0;
}

int openUrl(MP_Player *mp, const char *url)
{
    Player *p = self(mp);
    static const char scheme[] = "file://";
    if (!url || std::strncmp(url, scheme, sizeof scheme - 1) != 0)
        return -1;
    halt(p);
    p->kind = Kind::None;
    p->file.clear();
    FILE *f = std::fopen(url + sizeof scheme - 1, "rb");
    if (!f)
        return -1;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && p->file.size() + n <= kMaxFile)
        p->file.insert(p->file.end(), buf, buf + n);
    const bool tooBig = n > 0;
    std::fclose(f);
    if (tooBig)
        return -1;
    if (p->file.size() >= 4 && !std::memcmp(p->file.data(), "MThd", 4)) {
        if (!Midi_parse(p->file.data(), p->file.size(), &p->song))
            return -1;
        p->kind = Kind::Midi;
    } else if (p->file.size() >= sizeof kAmrMagic - 1 && !std::memcmp(p->file.data(), kAmrMagic, sizeof kAmrMagic - 1)) {
        p->kind = Kind::Amr;
    } else {
        return -1;
    }
    return 0;
}

int play(MP_Player *mp)
{
    Player *p = self(mp);
    if (p->kind == Kind::None || !p->sink)
        return -1;
    {
        std::lock_guard<std::mutex> l(p->mutex);
        if (p->running) {
            p->paused = false;
            p->cond.notify_all();
            return 0;
        }
    }
    // Not playing, or played to the end: from the start again.
    if (p->thread.joinable())
        p->thread.join();
    std::lock_guard<std::mutex> l(p->mutex);
    p->paused = false;
    p->running = true;
    try {
        p->thread = std::thread(run, p);
    } catch (...) {
        p->running = false;
        return -1;
    }
    return 0;
}

int pause(MP_Player *mp)
{
    Player *p = self(mp);
    if (p->kind == Kind::None)
        return -1;
    std::lock_guard<std::mutex> l(p->mutex);
    p->paused = true;
    return 0;
}

int stop(MP_Player *mp, int)
{
    Player *p = self(mp);
    if (p->kind == Kind::None)
        return -1;
    halt(p);
    return 0;
}

const MP_PlayerTable kTable = {
    setAudioSink, unsupported, unsupported, setListener, nothing,     release,
    unsupported,  unsupported, unsupported, unsupported, unsupported, openUrl,
    play,         pause,       unsupported, stop,        nothing,
};
} // namespace

extern "C" int MP_CreateInstance(MP_Player **player)
{
    if (!player)
        return -1;
    Player *p = new (std::nothrow) Player;
    if (!p)
        return -1;
    p->table = &kTable;
    *player = p;
    return 0;
}

extern "C" void MP_FreeInstance(MP_Player *player)
{
    if (!player)
        return;
    halt(self(player));
    delete self(player);
}
