// Sound output: the ring-tone library decoding MIDI and AMR clips into a sink (AMR against sox's
// decode of a file sox made), and the player's sound object playing a clip through that library
// into the audio device stand-in: the device receives exactly the library's PCM, notifications
// reach the widget, loops, mute and levels, refused formats and a device held by another program.
#include "audionormaldev.h"
#include "fixtures.h"
#include "mp_ringtone.h"
#include "sandbox.h"
#include "setup_api.h"
#include "shellcommand.h"
#include "testfiles.h"
#include "sounddev.h"
#include "wait.h"
#include "zovaudiosink.h"
#include "zovhost.h"
#include "zovsound.h"
#include "zovtempfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Mono 16-bit samples given to both channels, as the library delivers AMR.
QByteArray doubled(const QByteArray &mono)
{
    QByteArray out;
    // Works on whole two-byte samples, so the bytes a b c d become a b a b c d c d, and an odd
    // byte at the end is dropped.
    for (int i = 0; i + 1 < mono.size(); i += 2)
        out += mono.mid(i, 2) + mono.mid(i, 2);
    return out;
}

// The library as any caller loads it, with a sink that keeps what it is given.
struct Library {
    // The handle must stay declared before the two function pointers, because members are
    // initialised in declaration order and both lookups read it. RTLD_NOW resolves every symbol at
    // load, so an unresolved function shows up here as a null handle, which then leaves both
    // pointers null. Callers test create before using it.
    void *handle = dlopen(ZovSound::LibraryName, RTLD_NOW);
    MP_CreateInstanceFunction create = handle ? reinterpret_cast<MP_CreateInstanceFunction>(dlsym(handle, "MP_CreateInstance")) : nullptr;
    MP_FreeInstanceFunction release = handle ? reinterpret_cast<MP_FreeInstanceFunction>(dlsym(handle, "MP_FreeInstance")) : nullptr;
    // Unloads the code that the instances run, so each player must be released before its Library
    // goes out of scope.
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
};

// One object serves as both the audio sink and the listener of a player. The mutex guards the
// recorded fields, since the library may call in from another thread while the test waits. The
// object must outlive the player it is attached to.
struct KeepingSink : MP_AudioSink, MP_Listener {
    std::mutex m;
    std::condition_variable cv;
    QByteArray pcm;
    int rate = 0, channels = 0, bits = 0, ends = 0, endsOfStream = 0;
    int64_t lastStamp = -1;

    // The static_cast also adjusts the pointer from the base part to the whole object, which
    // matters with two base classes; a reinterpret_cast would give a wrong address for the second
    // one.
    static KeepingSink *of(MP_AudioSink *s) { return static_cast<KeepingSink *>(s); }
    static int nothing(MP_AudioSink *) { return 0; }
    static int configure(MP_AudioSink *s, int r, int c, int b)
    {
        std::lock_guard<std::mutex> l(of(s)->m);
        of(s)->rate = r, of(s)->channels = c, of(s)->bits = b;
        return 0;
    }
    // Appends across calls, so pcm ends up as the whole clip in order, and the stamp of the last
    // block is the one that remains.
    static int write(MP_AudioSink *s, const void *p, int n, int64_t ms)
    {
        std::lock_guard<std::mutex> l(of(s)->m);
        of(s)->pcm.append(static_cast<const char *>(p), n);
        of(s)->lastStamp = ms;
        return 0;
    }
    static int eos(MP_AudioSink *s)
    {
        std::lock_guard<std::mutex> l(of(s)->m);
        ++of(s)->endsOfStream;
        return 0;
    }
    // Asks the player's own format check, so the library meets the same refusals here as with the
    // real sink.
    static int check(MP_AudioSink *, int r, int c, int b) { return ZovAudioSink::checkFormat(r, c, b); }
    static int pos(MP_AudioSink *, int64_t *ms) { return *ms = 0; }
    static void destroy(MP_AudioSink *) {}
    static int idle(MP_Listener *, int, int) { return 0; }
    // Counts ends instead of setting a flag, so an end that comes before anyone waits is not lost.
    static int ended(MP_Listener *l, int, int)
    {
        auto *k = static_cast<KeepingSink *>(l);
        std::lock_guard<std::mutex> g(k->m);
        ++k->ends;
        k->cv.notify_all();
        return 0;
    }
    KeepingSink()
    {
        // The entries are positional and must follow the slot order of the table type. The destroy
        // slots do nothing because the test owns the sink, usually on its stack.
        static const MP_AudioSinkTable t = {nothing, configure, nothing, write, eos, check, pos, destroy, destroy};
        // The end-of-clip callback sits at index 6; the other slots share a function that ignores
        // the call.
        static const MP_ListenerCallback cb[MP_ListenerCallbacks] = {idle, idle, idle, idle, idle, idle, ended,
                                                                     idle, idle, idle, idle, idle, idle};
        // Both bases have a member called table, so each assignment has to name its base.
        MP_AudioSink::table = &t;
        MP_Listener::table = cb;
    }
    // Returns at once if n ends have already been counted, and false after 30 seconds, so a stuck
    // decoder fails the test instead of hanging it.
    bool waitEnds(int n)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(30), [&] { return ends >= n; });
    }
};

// Decodes a file through the library into a keeping sink; empty when the player refuses it.
QByteArray decodeWithLibrary(const QString &path, KeepingSink &sink)
{
    Library lib;
    if (!lib.create)
        return QByteArray();
    MP_Player *p = nullptr;
    if (lib.create(&p) != 0)
        return QByteArray();
    // The sink and listener are attached before the file is opened and played, so no format call,
    // block or end notice can be missed.
    p->table->setAudioSink(p, &sink);
    p->table->setListener(p, &sink);
    p->table->init(p);
    const QByteArray url = "file://" + QFile::encodeName(path);
    QByteArray out;
    // The three steps run in order and stop at the first failure. A clip that never reports its
    // end also gives an empty result, after the wait runs out.
    if (p->table->openUrl(p, url.constData()) == 0 && p->table->play(p) == 0 && sink.waitEnds(1)) {
        std::lock_guard<std::mutex> l(sink.m);
        out = sink.pcm;
    }
    // The player is released first, then the instance is freed, and lib unloads the library on
    // return. By then the samples have been copied out of the sink.
    p->table->release(p);
    lib.release(p);
    return out;
}

// Positive-going zero crossings of the left channel per second over a stretch of frames.
double pitch(const QByteArray &pcm, int rate, int fromFrame, int toFrame)
{
    // Samples are interleaved, so frame i has its left sample at index 2 * i, and pcm.size() / 2
    // is the number of 16-bit samples that bounds it.
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    int crossings = 0;
    for (int i = fromFrame + 1; i < toFrame && 2 * i < pcm.size() / 2; ++i)
        if (s[2 * (i - 1)] < 0 && s[2 * i] >= 0)
            ++crossings;
    // One crossing is one period. Over 4500 frames at 22050 Hz, 90 crossings give 441 Hz and 89
    // give 436.1 Hz, so the result moves in steps of 4.9 Hz. The divisor is the range asked for,
    // so samples that end early lower the figure.
    return double(crossings) * rate / (toFrame - fromFrame);
}

// The play widget as the sound object sees it: it receives notifications and says whether it is
// suspended by a focus loss.
class Host : public QObject, public ZovHostTarget {
public:
    std::vector<uint32_t> codes;
    bool suspended = false;
    // Notices are recorded when Qt delivers them, not when they are posted, so a test must let
    // events run before it checks that a code is absent.
    bool event(QEvent *e) override
    {
        if (int(e->type()) != ZovSoundEvent::Type)
            return QObject::event(e);
        codes.push_back(static_cast<ZovSoundEvent *>(e)->code());
        return true;
    }
    int startPaintTimer(int) override { return 0; }
    void stopPaintTimer() override {}
    QImage *frameSurface() override { return nullptr; }
    ZovSound *sound() override { return nullptr; }
    // Read by the sound object to decide whether a replay may really start; tests set suspended
    // directly.
    bool pausedByFocusLoss() const override { return suspended; }
    bool has(uint32_t code) const { return std::count(codes.begin(), codes.end(), code) > 0; }
};

// The host is a member and the sound objects are created inside the test bodies, so the host
// outlives the objects that send it notices.
class ZovSoundTest : public SandboxedTest {
protected:
    // Removes the private clip folder after each test, so one test's files cannot show up in the
    // next one's checks.
    void TearDown() override { ZovRemovePrivateTempDir(); }
    // What the player writes to the device collects in this file, and the settings made on it are
    // listed in the log file below.
    QString device() const { return QString::fromStdString(SoundDev_dataPath("/dev/dsp16")); }
    QString deviceLog() const { return QString::fromStdString(SoundDev_logPath("/dev/dsp16")); }
    // Files the player has left in its private folder.
    QStringList privateFiles() const
    {
        const QString dir = ZovPrivateTempDir();
        return QDir(dir).entryList(QDir::Files);
    }
    Host host;
};

TEST(ZovRingTone, MidiNotesPlayAtTheirPitchAndLength)
{
    TestSandbox sandbox;
    // Each note is a key, a start tick and an end tick, at 192 ticks to the second: 48 ticks are a
    // quarter second, or about 5512 frames at 22050 Hz.
    const Bytes midi = midiFile({{69, 0, 48}, {81, 48, 96}});   // A4 for a quarter second, then A5
    const QString path = sandbox.writeFile(QStringLiteral("/clip.mid"), QByteArray(reinterpret_cast<const char *>(midi.data()), int(midi.size())));
    KeepingSink sink;
    const QByteArray pcm = decodeWithLibrary(path, sink);
    ASSERT_FALSE(pcm.isEmpty());
    EXPECT_EQ(sink.rate, 22050);
    EXPECT_EQ(sink.channels, 2);
    EXPECT_EQ(sink.bits, 16);
    EXPECT_EQ(sink.endsOfStream, 1);
    // A frame is 4 bytes, two channels of two bytes each.
    const int frames = pcm.size() / 4;
    // Half a second of notes and a release well under a second.
    EXPECT_GE(frames, 11025);
    // The lower bound is the half second of notes, 11025 frames; the upper one allows less than a
    // second more for the release.
    EXPECT_LT(frames, 11025 + 22050);
    // The last stamp must equal the clip's full length in milliseconds, so the stamp of a block
    // marks where the block ends.
    EXPECT_EQ(sink.lastStamp, int64_t(frames) * 1000 / 22050);
    // Frames 500 to 5000 lie inside the first note and 6000 to 10500 inside the second, clear of
    // the change near frame 5512. The 2 percent margin is 8.8 Hz here, wider than the 4.9 Hz step
    // of the measurement.
    EXPECT_NEAR(pitch(pcm, 22050, 500, 5000), 440.0, 440.0 * 0.02);
    EXPECT_NEAR(pitch(pcm, 22050, 6000, 10500), 880.0, 880.0 * 0.02);
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(s[2 * i], s[2 * i + 1]) << "both channels carry the same voice";

    // The same file gives the same bytes every time; drums are noise, not a tone.
    KeepingSink again;
    EXPECT_EQ(decodeWithLibrary(path, again), pcm);
    const Bytes drums = midiFile({{38, 0, 48}}, true);
    const QString drumPath = sandbox.writeFile(QStringLiteral("/drum.mid"), QByteArray(reinterpret_cast<const char *>(drums.data()), int(drums.size())));
    KeepingSink drumSink;
    const QByteArray noise = decodeWithLibrary(drumPath, drumSink);
    ASSERT_FALSE(noise.isEmpty());
    // Over 1990 frames this needs at least 181 upward crossings, far more than a note of that
    // length in the middle of the keyboard would give.
    EXPECT_GT(pitch(noise, 22050, 10, 2000), 2000.0);
}

TEST(ZovRingTone, AmrDecodesAsSoxDecodesIt)
{
    TestSandbox sandbox;
    const QString amr = sandbox.path(QStringLiteral("/tone.amr"));
    QProcess p;
    p.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                    QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("amr-nb"), amr, QStringLiteral("synth"),
                                    QStringLiteral("0.7"), QStringLiteral("sine"), QStringLiteral("300-900")});
    // The input file must be complete before it is decoded, and without it both decodes below
    // would be meaningless, so the test stops here.
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << "sox writes AMR";
    const QByteArray reference = programOutput(QStringLiteral("sox"),
                                               {QStringLiteral("-t"), QStringLiteral("amr-nb"), amr, QStringLiteral("-t"),
                                                QStringLiteral("s16"), QStringLiteral("-"), },
                                               60000);
    ASSERT_FALSE(reference.isEmpty());
    KeepingSink sink;
    const QByteArray pcm = decodeWithLibrary(amr, sink);
    EXPECT_EQ(sink.rate, 8000);
    EXPECT_EQ(sink.channels, 2);
    // The comparison is exact, byte for byte: the decoder has to give the same samples as sox,
    // with no rounding allowance.
    EXPECT_EQ(pcm, doubled(reference));
}

TEST(ZovRingTone, DamagedOrForeignFilesAreRefused)
{
    TestSandbox sandbox;
    Bytes cut = midiFile({{60, 0, 96}});
    cut.resize(cut.size() - 6);   // a note's bytes missing
    Bytes badHeader = midiFile({{60, 0, 96}});
    // In a MIDI file the header's division is the big-endian pair at offsets 12 and 13.
    badHeader[13] = 0;            // division 0
    Bytes hugeTrack = midiFile({{60, 0, 96}});
    // The first track starts at offset 14, so its four-byte length is at 18 to 21. Changing the
    // top byte to 0x7F claims more than two billion bytes.
    hugeTrack[18] = 0x7F;         // a track length past the end: read up to the end only
    // Lengths are given explicitly where the data contains zero bytes; without the 16, the RIFF
    // text would end at its first zero after 5 bytes.
    const struct {
        const char *name;
        QByteArray bytes;
        bool opens;
    } cases[] = {
        {"cut.mid", QByteArray(reinterpret_cast<const char *>(cut.data()), int(cut.size())), false},
        {"division.mid", QByteArray(reinterpret_cast<const char *>(badHeader.data()), int(badHeader.size())), false},
        {"long.mid", QByteArray(reinterpret_cast<const char *>(hugeTrack.data()), int(hugeTrack.size())), true},
        {"riff.wav", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16), false},
        {"empty.amr", QByteArray(), false},
        {"header.amr", QByteArray("#!AMR\n"), true},
    };
    Library lib;
    ASSERT_TRUE(lib.create);
    for (const auto &c : cases) {
        const QString path = sandbox.writeFile(QStringLiteral("/") + c.name, c.bytes);
        MP_Player *p = nullptr;
        ASSERT_EQ(lib.create(&p), 0);
        KeepingSink sink;
        p->table->setAudioSink(p, &sink);
        p->table->setListener(p, &sink);
        const QByteArray url = "file://" + QFile::encodeName(path);
        EXPECT_EQ(p->table->openUrl(p, url.constData()) == 0, c.opens) << c.name;
        // A file that opens must also play to its end, even one with nothing but the AMR header
        // and so no sound: the end notice still has to come.
        if (c.opens) {
            EXPECT_EQ(p->table->play(p), 0) << c.name;
            EXPECT_TRUE(sink.waitEnds(1)) << c.name;
        }
        // Tried on the same instance whether or not the file opened, so an address that is not a
        // local file is refused in either state.
        EXPECT_EQ(p->table->openUrl(p, "http://example.org/a.mid"), -1);
        // Freed while the sink is still in scope, because the player keeps a pointer to it.
        lib.release(p);
    }
}

TEST(ZovAudioSinkFormats, OnlySixteenBitStereoAtPhoneRates)
{
    // Each refused row differs from an accepted one in a single value: the channels, the bits or
    // the rate. The row with 44099 shows that rates are matched exactly, not rounded to the
    // nearest.
    const struct { int rate, channels, bits, result; } cases[] = {
        {44100, 2, 16, 0}, {8000, 2, 16, 0}, {22050, 2, 16, 0}, {48000, 2, 16, 0},
        {44100, 1, 16, 12}, {44100, 2, 8, 12}, {44099, 2, 16, 12}, {96000, 2, 16, 12},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZovAudioSink::checkFormat(c.rate, c.channels, c.bits), c.result) << c.rate << "/" << c.channels << "/" << c.bits;
}

TEST_F(ZovSoundTest, MidiClipReachesTheDeviceAsTheLibraryDecodedIt)
{
    const Bytes midi = midiFile({{64, 0, 24}, {67, 24, 48}, {72, 48, 72}});
    KeepingSink sink;
    const QString copy = sandbox.writeFile(QStringLiteral("/copy.mid"), QByteArray(reinterpret_cast<const char *>(midi.data()), int(midi.size())));
    // Decoded directly first, to give the bytes that the device must later receive through the
    // sound object.
    const QByteArray expected = decodeWithLibrary(copy, sink);
    ASSERT_FALSE(expected.isEmpty());

    ZovSound sound(&host);
    // The fourth value is 0 for a clip that plays once; the tests that expect a loop pass 1.
    ZovSoundRecord record{midi.data(), int(midi.size()), ZovSoundFormatMidi, 0, 0};
    ASSERT_EQ(sound.ZovSoundOpen(&record, 0), 0);
    EXPECT_EQ(record.handedOver, 1);
    EXPECT_FALSE(sound.isClosed());
    EXPECT_TRUE(sound.isActive());
    // The clip waits in a file of the player's private folder, not under a fixed name.
    const QString clip = sound.clipPath();
    EXPECT_TRUE(clip.startsWith(ZovPrivateTempDir() + QLatin1Char('/')));
    EXPECT_TRUE(clip.endsWith(QLatin1String(".mid")));
    EXPECT_EQ(readFileBytes(clip), QByteArray(reinterpret_cast<const char *>(midi.data()), int(midi.size())));
    EXPECT_FALSE(QFile::exists(sandbox.path(QStringLiteral("/tmp/zovsoud.mid"))));
    const uint8_t *data = nullptr;
    QString ext;
    EXPECT_EQ(sound.ZovSoundGetData(&data, &ext), int(midi.size()));
    EXPECT_EQ(ext, QStringLiteral(".mid"));

    // Waiting here checks the notice itself. Playing does not depend on it, as the AMR test plays
    // straight after opening.
    ASSERT_TRUE(waitUntil([&] { return host.has(ZovSoundLoaded); }));
    ASSERT_EQ(sound.ZovSoundPlay(false), 0);
    // Masking both bits checks that started is set and stopped is clear in one comparison.
    EXPECT_EQ(sound.state() & (ZovSound::StateStopped | ZovSound::StateStarted), int(ZovSound::StateStarted));
    // The end of a clip that does not loop clears the active bit and posts nothing.
    ASSERT_TRUE(waitUntil([&] { return !sound.isActive(); }));
    // Read after the active bit has cleared, since an earlier read would find part of the clip.
    EXPECT_EQ(readFileBytes(device()), expected);
    const QString log = QString::fromLatin1(readFileBytes(deviceLog()));
    EXPECT_TRUE(log.contains(QLatin1String("SPEED 22050"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("CHANNELS 2")));
    // Delivers anything already posted, so that the missing notice below means something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(host.has(ZovSoundFinished));

    // Closing without the stop flag after the end still removes the clip's file.
    EXPECT_EQ(sound.ZovSoundClose(false), 0);
    EXPECT_FALSE(QFile::exists(clip));
    EXPECT_TRUE(privateFiles().isEmpty());
    EXPECT_EQ(sound.ZovSoundGetData(&data, &ext), 0);
    EXPECT_EQ(sound.ZovSoundPlay(false), 0) << "nothing to play once the player is freed";
}

TEST_F(ZovSoundTest, AmrClipReachesTheDeviceAsSoxDecodesIt)
{
    const QString amr = sandbox.path(QStringLiteral("/tone.amr"));
    QProcess p;
    p.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                    QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("amr-nb"), amr, QStringLiteral("synth"),
                                    QStringLiteral("0.4"), QStringLiteral("square"), QStringLiteral("440")});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    const QByteArray bytes = readFileBytes(amr);
    const QByteArray reference = programOutput(QStringLiteral("sox"),
                                               {QStringLiteral("-t"), QStringLiteral("amr-nb"), amr, QStringLiteral("-t"),
                                                QStringLiteral("s16"), QStringLiteral("-")},
                                               60000);
    ASSERT_FALSE(reference.isEmpty());

    ZovSound sound(&host);
    ZovSoundRecord record{reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size(), ZovSoundFormatAmr, 1, 0};
    ASSERT_EQ(sound.ZovSoundOpen(&record, 0), 0);
    EXPECT_TRUE(sound.clipPath().endsWith(QLatin1String(".amr")));
    ASSERT_EQ(sound.ZovSoundPlay(false), 0);
    // A looping clip's end posts "finished", which also clears the active bit.
    ASSERT_TRUE(waitUntil([&] { return host.has(ZovSoundFinished); }));
    EXPECT_FALSE(sound.isActive());
    // The mono reference is doubled because the library hands AMR over as two channels.
    EXPECT_EQ(readFileBytes(device()), doubled(reference));
    EXPECT_TRUE(QString::fromLatin1(readFileBytes(deviceLog())).contains(QLatin1String("SPEED 8000")));

    // The loop's replay plays it again from the start; a widget suspended by a focus loss
    // only marks the sound active.
    ASSERT_EQ(sound.ZovSoundReplay(), 0);
    EXPECT_TRUE(sound.isActive());
    // The first notice is still recorded, so has() would be true at once; counting to two waits
    // for the second end.
    ASSERT_TRUE(waitUntil([&] { return std::count(host.codes.begin(), host.codes.end(), uint32_t(ZovSoundFinished)) == 2; }));
    // The device file grows from one play to the next, so a full replay leaves two copies in it.
    EXPECT_EQ(readFileBytes(device()), doubled(reference) + doubled(reference));
    host.suspended = true;
    // Cleared first, so that the active bit seen after the replay can have come from nothing else.
    sound.ZovSoundSetActive(false);
    ASSERT_EQ(sound.ZovSoundReplay(), 0);
    EXPECT_TRUE(sound.isActive());
    EXPECT_EQ(sound.ZovSoundClose(true), 0);
    QCoreApplication::processEvents();
    // The size is still that of two copies, which shows that the suspended replay wrote no sound.
    EXPECT_EQ(readFileBytes(device()).size(), 2 * doubled(reference).size());
    EXPECT_EQ(std::count(host.codes.begin(), host.codes.end(), uint32_t(ZovSoundFinished)), 2);
}

TEST_F(ZovSoundTest, FormatsOtherThanMidiAndAmrAreRefusedWithoutTouchingFiles)
{
    const QByteArray wav("RIFF\x24\0\0\0WAVEfmt ", 16);
    const QByteArray mp3("\xff\xfb\x90\x00\x00\x00", 6);
    // The last two rows use format numbers other than the named ones, paired with the same bytes.
    const struct { int format; const QByteArray *bytes; } cases[] = {
        {ZovSoundFormatWav, &wav}, {ZovSoundFormatMp3, &mp3}, {255, &wav}, {0, &mp3},
    };
    // Lists the whole sandbox, hidden entries and subfolders included, so a clip written anywhere
    // in it would change the list.
    auto files = [&] {
        QStringList all;
        QDirIterator it(sandbox.root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next();
        return all;
    };
    // Taken before the sound object exists, so files made by constructing it would count as well.
    const QStringList before = files();
    ZovSound sound(&host);
    for (const auto &c : cases) {
        // The same object takes every case in turn: a refused open must leave it closed and ready
        // for the next.
        ZovSoundRecord record{reinterpret_cast<const uint8_t *>(c.bytes->constData()), c.bytes->size(), c.format, 0, 0};
        EXPECT_EQ(sound.ZovSoundOpen(&record, 0), -1) << c.format;
        EXPECT_TRUE(sound.isClosed());
        EXPECT_EQ(record.handedOver, 0);
    }
    EXPECT_EQ(files(), before);
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.codes.empty());
}

TEST_F(ZovSoundTest, SilentAlertStyleMutesUntilUnmutedAndLevelsStayInRange)
{
    // Set before the sound object is built, because the mute is already expected right after
    // construction.
    SETUP_API::configureAlertStyle(5);
    const Bytes midi = midiFile({{60, 0, 12}});
    ZovSound sound(&host);
    EXPECT_TRUE(sound.isMuted());
    sound.ZovSoundSetLevel(8);
    EXPECT_EQ(sound.level(), int(ZovSound::LevelDefault)) << "ignored while closed";
    ZovSoundRecord record{midi.data(), int(midi.size()), ZovSoundFormatMidi, 0, 0};
    ASSERT_EQ(sound.ZovSoundOpen(&record, 0), 0);
    ASSERT_EQ(sound.ZovSoundPlay(false), 0);
    ASSERT_TRUE(waitUntil([&] { return !sound.isActive(); }));
    // Mute acts on the sink's volume, while the stored level keeps its default for the time it is
    // lifted.
    EXPECT_EQ(sound.sink()->volume(), 0) << "the first clip plays at volume 0";
    EXPECT_TRUE(QString::fromLatin1(readFileBytes(deviceLog())).contains(QRegularExpression(QStringLiteral("ioctl 0x[0-9a-f]+ 0\n"))));

    sound.ZovSoundSetLevel(15);
    EXPECT_EQ(sound.level(), int(ZovSound::LevelDefault)) << "ignored while muted";
    sound.ZovSoundSetMute(false);
    // The request for 15 made under mute left no trace: unmuting brings back the default level,
    // not the limit of 10.
    EXPECT_EQ(sound.sink()->volume(), int(ZovSound::LevelDefault));
    // Levels are held to 0 through 10: 15 becomes 10 and -3 becomes 0. The row with 7 comes last
    // because the checks after the loop expect that volume.
    const struct { int asked, level; } levels[] = {{15, 10}, {-3, 0}, {7, 7}};
    for (const auto &l : levels) {
        sound.ZovSoundSetLevel(l.asked);
        EXPECT_EQ(sound.level(), l.level);
        EXPECT_EQ(sound.sink()->volume(), l.level);
    }
    // Stopped on request: mute is remembered but the device keeps its volume until playing.
    ASSERT_EQ(sound.ZovSoundPause(), 0);
    sound.ZovSoundSetMute(true);
    EXPECT_EQ(sound.sink()->volume(), 7);
    ASSERT_EQ(sound.ZovSoundPlay(false), 0);
    // Playing is the moment at which the mute set during the pause reaches the sink.
    EXPECT_EQ(sound.sink()->volume(), 0);
    sound.ZovSoundClose(true);
}

TEST_F(ZovSoundTest, ResumeWaitsForABusyDeviceWithoutBlocking)
{
    // A full second leaves enough of the clip after the pause for the resumed part to have
    // something to play.
    const Bytes midi = midiFile({{60, 0, 192}});   // a whole second
    ZovSound sound(&host);
    ZovSoundRecord record{midi.data(), int(midi.size()), ZovSoundFormatMidi, 0, 0};
    ASSERT_EQ(sound.ZovSoundOpen(&record, 0), 0);
    ASSERT_EQ(sound.ZovSoundPlay(false), 0);
    // Play can return before the device is set up. Pausing any earlier could leave no open device,
    // and closing it below would then show nothing.
    ASSERT_TRUE(waitUntil([&] { return sound.sink()->isConfigured(); }));
    ASSERT_EQ(sound.ZovSoundPause(), 0);
    EXPECT_EQ(sound.ZovSoundIsReady(), 1) << "paused counts as ready";

    // The widget's focus-loss path: lock, close the device, unlock.
    ASSERT_EQ(sound.ZovSoundTryLockDevice(), 0);
    sound.ZovSoundCloseDevice();
    sound.ZovSoundUnlockDevice();
    EXPECT_FALSE(sound.sink()->isConfigured());

    // Another program takes the device: resuming comes back at once, waiting on a timer.
    sandbox.writeFile(QStringLiteral("/dev/dsp16.busy"), QByteArray());
    // The result 0 says that the request was accepted, not that sound is running; the resumed
    // notice tells that the device was obtained.
    ASSERT_EQ(sound.resume(), 0);
    EXPECT_FALSE(host.has(ZovSoundResumed));
    EXPECT_EQ(sound.ZovSoundIsReady(), 1) << "still paused until the waiting play gives up or succeeds";
    // With the marker gone, the next timed attempt can open the device without another call from
    // the test.
    QFile::remove(sandbox.path(QStringLiteral("/dev/dsp16.busy")));
    ASSERT_TRUE(waitUntil([&] { return host.has(ZovSoundResumed); }));
    EXPECT_TRUE(sound.sink()->isConfigured());
    EXPECT_EQ(sound.state() & ZovSound::StateStopped, 0);
    EXPECT_EQ(sound.ZovSoundIsReady(), 1);
    // The rest of the clip plays into the reopened device, and the stream ends.
    ASSERT_TRUE(waitUntil([&] { return !sound.isActive(); }));
    EXPECT_EQ(sound.ZovSoundClose(true), 0);
}

// Stopping or dropping a clip while the decoder is writing: the thread ends, nothing more reaches
// the device, no notice follows, and a new clip opens on the same object.
TEST_F(ZovSoundTest, ClosingOrDestroyingMidClipStopsTheDecoder)
{
    // The record below asks for a loop, so a clip that did run to its end would post the finished
    // notice, and the check for that notice can catch a late stop.
    const Bytes midi = midiFile({{60, 0, 480}});   // two and a half seconds
    for (const bool destroy : {false, true}) {
        // Created on the heap so that one pass can destroy it in the middle of the clip and the
        // other can close it and use it again.
        auto *sound = new ZovSound(&host);
        ZovSoundRecord record{midi.data(), int(midi.size()), ZovSoundFormatMidi, 1, 0};
        ASSERT_EQ(sound->ZovSoundOpen(&record, 0), 0);
        ASSERT_EQ(sound->ZovSoundPlay(false), 0);
        // One second is 4 * 22050 = 88200 bytes, so this waits for more than a quarter second,
        // proof that the decoder is already writing.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(device()).size() > 4 * 22050 / 4; }));
        const QString clip = sound->clipPath();
        if (destroy) {
            delete sound;
        } else {
            EXPECT_EQ(sound->ZovSoundClose(true), 0);
            EXPECT_FALSE(QFile::exists(clip));
        }
        // Taken right after the stop and compared again at the end of the pass, so a thread still
        // writing would show as growth.
        const qint64 size = QFileInfo(device()).size();
        // The limit is 176400 bytes, two seconds, while the notes alone fill two and a half.
        EXPECT_LT(size, 4 * 22050 * 2) << "the clip was cut short";
        QCoreApplication::processEvents();
        // The host serves both passes and its codes are not cleared, so a notice from the first
        // would show in the second too.
        EXPECT_FALSE(host.has(ZovSoundFinished));
        if (!destroy) {
            // Opened but not played, so it adds nothing to the device and the size check below
            // still holds.
            ZovSoundRecord next{midi.data(), int(midi.size()), ZovSoundFormatMidi, 0, 0};
            EXPECT_EQ(sound->ZovSoundOpen(&next, 0), 0);
            EXPECT_EQ(sound->ZovSoundClose(true), 0);
            delete sound;
        }
        EXPECT_EQ(QFileInfo(device()).size(), size) << "nothing written after the stop";
        // Without this the second pass would find the first pass's bytes, and its wait would end
        // before its own decoder had written anything.
        QFile::remove(device());
    }
}

} // namespace
