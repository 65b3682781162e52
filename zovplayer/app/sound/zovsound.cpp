/*
 * Plays one sound clip at a time through a ring-tone player library loaded at run time. Opening
 * writes the clip's bytes to a temporary file, creates a player, joins it to a sink and a listener
 * and opens the file as a URL; play, pause, replay and close then drive that player. The bits in
 * m_state decide which requests and callbacks take effect, and the widget learns of changes
 * through posted events. The player uses the sink and the listener, so it is freed before either
 * of them.
 */
#include "zovsound.h"

#include "audionormaldev.h"
#include "setup_api.h"
#include "zovaudiosink.h"
#include "zovhost.h"
#include "zovtempfile.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <QTimer>

#include <dlfcn.h>
#include <new>

const char *const ZovSound::LibraryName = "libkelvo_mpsdk_ringtone.so";

// The end-of-playback listener handed to the ring-tone player: thirteen callbacks, of which only
// the end of playback does anything.
struct ZovSound::Listener : MP_Listener {
    ZovSound *owner;
    static int idle(MP_Listener *, int, int) { return 0; }
    static int ended(MP_Listener *l, int, int)
    {
        static_cast<Listener *>(l)->owner->endOfPlayback();
        return 0;
    }
    explicit Listener(ZovSound *o) : owner(o)
    {
        // The position chooses the event: the seventh callback is the end of playback, so a shift
        // by one would tie ended() to a different event.
        static const MP_ListenerCallback callbacks[MP_ListenerCallbacks] = {
            idle, idle, idle, idle, idle, idle, ended, idle, idle, idle, idle, idle, idle};
        table = callbacks;
    }
};

namespace {
// A waiting play: the first retry after three seconds, the later ones at once; five attempts.
const int kFirstRetryMs = 3000;
const int kLaterRetryMs = 1;
const int kAttempts = 5;
} // namespace

ZovSound::ZovSound(QObject *widget) : QObject(nullptr), m_widget(widget)
{
    int style = 0;
    SETUP_API::getAlertStyle(style);
    m_muted = style == 5 || style == 6;
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &ZovSound::retryConfigure);
}

ZovSound::~ZovSound()
{
    m_retry->stop();
    // freePlayer() calls into the library, so dlclose has to stay last; unloading first would
    // leave m_free pointing at code that is gone.
    freePlayer();
    delete m_file;
    delete m_sink;
    delete m_listener;
    if (m_library)
        dlclose(m_library);
}

QString ZovSound::clipPath() const { return m_file ? m_file->fileName() : QString(); }

bool ZovSound::loadLibrary()
{
    if (m_library)
        return true;
    void *lib = dlopen(LibraryName, RTLD_NOW);
    if (!lib)
        return false;
    auto create = reinterpret_cast<MP_CreateInstanceFunction>(dlsym(lib, "MP_CreateInstance"));
    auto release = reinterpret_cast<MP_FreeInstanceFunction>(dlsym(lib, "MP_FreeInstance"));
    if (!create || !release) {
        dlclose(lib);
        return false;
    }
    m_library = lib;
    m_create = create;
    m_free = release;
    return true;
}

void ZovSound::freePlayer()
{
    if (!m_player)
        return;
    m_player->table->release(m_player);
    m_free(m_player);
    m_player = nullptr;
}

// Undoes an open that failed at any stage: parts not yet made are null, which these steps accept.
// The library stays loaded for the next try.
void ZovSound::cleanUp()
{
    delete m_file;
    m_file = nullptr;
    freePlayer();
    delete m_sink;
    m_sink = nullptr;
    delete m_listener;
    m_listener = nullptr;
}

int ZovSound::ZovSoundOpen(ZovSoundRecord *record, uint32_t)
{
    if (!record)
        return -1;
    // A player left from an earlier clip must stop using the sink before the sink goes.
    freePlayer();
    delete m_sink;
    m_sink = nullptr;
    const char *suffix = record->format == ZovSoundFormatMidi ? ".mid" : record->format == ZovSoundFormatAmr ? ".amr" : nullptr;
    if (!suffix || !record->data || record->length < 0)
        return -1;
    // A file of its own in the player's private folder, never a fixed name another program
    // could place or read.
    delete m_file;
    m_file = ZovCreateTempFile(QString::fromLatin1(suffix));
    if (!m_file)
        return -1;
    const qint64 written = m_file->write(reinterpret_cast<const char *>(record->data), record->length);
    // The player opens the file by name, so buffered bytes must reach it first. A short write is
    // noted here and fails the open further down.
    const bool whole = m_file->flush() && written == record->length;

    if (!loadLibrary()) {
        cleanUp();
        return -1;
    }
    MP_Player *player = nullptr;
    if (m_create(&player) != 0 || !player) {
        cleanUp();
        return -1;
    }
    m_player = player;
    m_sink = new (std::nothrow) ZovAudioSink(this);
    m_listener = new (std::nothrow) Listener(this);
    if (!m_sink || !m_sink->device() || !m_listener) {
        cleanUp();
        return -1;
    }
    m_player->table->setAudioSink(m_player, m_sink);
    m_player->table->setListener(m_player, m_listener);
    m_player->table->init(m_player);
    ZovSoundApplyVolume();

    const QByteArray url = "file://" + QFile::encodeName(m_file->fileName());
    // Evaluated left to right: the device is recovered before the URL opens, and an incomplete
    // file reaches neither step.
    if (!whole || m_sink->recover() != 0 || m_player->table->openUrl(m_player, url.constData()) != 0) {
        cleanUp();
        return -1;
    }
    record->handedOver = 1;
    post(ZovSoundLoaded);
    m_format = record->format;
    m_data = record->data;
    m_length = record->length;
    m_loop = record->loop == 1;
    m_paused = false;
    m_state = (m_state & ~StateClosed) | StateActive;
    return 0;
}

void ZovSound::startPlaying(bool resumed)
{
    ZovSoundApplyVolume();
    if (m_player->table->play(m_player) != 0)
        return;
    m_state = (m_state & ~StateStopped) | StateStarted;
    if (resumed)
        post(ZovSoundResumed);
}

int ZovSound::ZovSoundPlay(bool wait)
{
    if (isClosed() || !m_player)
        return 0;
    m_retry->stop();
    // With wait the device is set up first. If that fails, 0 is returned although nothing plays
    // yet, and the retry timer takes over; resume() tells the two cases apart by looking at the
    // timer.
    if (wait) {
        int rate, channels, bits;
        m_sink->format(&rate, &channels, &bits);
        // Before the decoder first configured the sink there is no format to set up again.
        if (rate && m_sink->configure(rate, channels, bits) != 0) {
            m_attempts = 1;
            m_retry->start(kFirstRetryMs);
            return 0;
        }
        m_paused = false;
    }
    ZovSoundApplyVolume();
    if (m_player->table->play(m_player) != 0)
        return -1;
    m_state = (m_state & ~StateStopped) | StateStarted;
    return 0;
}

void ZovSound::retryConfigure()
{
    if (isClosed() || !m_player)
        return;
    int rate, channels, bits;
    m_sink->format(&rate, &channels, &bits);
    ++m_attempts;
    // The failed try in ZovSoundPlay() counted as 1, so the retries run as 2, 3, 4 and 5. At 5 the
    // test fails, and play is tried even if the device could not be configured.
    if (m_sink->configure(rate, channels, bits) != 0 && m_attempts < kAttempts) {
        m_retry->start(kLaterRetryMs);
        return;
    }
    m_paused = false;
    const bool notice = m_resumeNotice;
    m_resumeNotice = false;
    startPlaying(notice);
}

int ZovSound::resume()
{
    // Set beforehand so that a play put off to the retry timer still knows it owes the widget a
    // resumed event.
    m_resumeNotice = true;
    const int r = ZovSoundPlay(true);
    if (m_retry->isActive())
        return r;   // the notice follows when the device has come back
    m_resumeNotice = false;
    post(ZovSoundResumed);
    return r;
}

int ZovSound::ZovSoundReplay()
{
    if (isClosed())
        return 0;
    if (!m_player)
        return 0;
    // A widget that is no ZovHostTarget casts to null and counts as not suspended. While the host
    // is paused by focus loss, the clip is marked active without being played.
    const auto *host = dynamic_cast<const ZovHostTarget *>(m_widget);
    const bool suspended = host && host->pausedByFocusLoss();
    if (!suspended && m_player->table->play(m_player) != 0)
        return -1;
    m_state |= StateActive;
    return 0;
}

int ZovSound::ZovSoundPause()
{
    if (isClosed() || !m_player)
        return 0;
    // A pending retry would otherwise start the sound again after the pause.
    m_retry->stop();
    m_resumeNotice = false;
    ZovSoundApplyVolume();
    if (m_player->table->pause(m_player) != 0)
        return -1;
    m_paused = true;
    // While the stopped bit is set, the end of playback posts nothing and a mute change leaves the
    // device alone; the next successful play clears it.
    m_state |= StateStopped | StateStarted;
    return 0;
}

int ZovSound::ZovSoundClose(bool stop)
{
    if (isClosed())
        return 0;
    if (stop)
        m_state |= StateStopped;   // so the end of playback posts nothing
    m_retry->stop();
    m_resumeNotice = false;
    if (!m_player)
        return 0;
    // If either call fails, the player, the file and the clip data stay in place. On success the
    // sink still remains, until the next open or the destructor.
    if (m_player->table->stop(m_player, stop ? 1 : 0) != 0 || m_player->table->reset(m_player) != 0)
        return -1;
    delete m_file;
    m_file = nullptr;
    freePlayer();
    delete m_listener;
    m_listener = nullptr;
    // The clip's bytes belong to the engine and may go with the sound: nothing to save from now.
    m_data = nullptr;
    m_length = 0;
    m_format = -1;
    return 0;
}

void ZovSound::setDeviceVolume(int volume)
{
    if (m_sink)
        m_sink->setVolume(volume);
}

void ZovSound::ZovSoundApplyVolume() { setDeviceVolume(m_muted ? 0 : m_level); }

void ZovSound::ZovSoundSetLevel(int level)
{
    // A level set while muted is dropped, not kept for later.
    if (isClosed() || m_muted)
        return;
    m_level = qBound(0, level, int(LevelMax));
    setDeviceVolume(m_level);
}

void ZovSound::ZovSoundSetMute(bool on)
{
    if (isClosed())
        return;
    m_muted = on;
    // A stopped sound just takes the flag; the next play applies it through ZovSoundApplyVolume().
    if (!(m_state & StateStopped))
        setDeviceVolume(on ? 0 : m_level);
}

int ZovSound::ZovSoundGetData(const uint8_t **data, QString *extension) const
{
    // Either output pointer may be null. The bytes are borrowed from the opened record, not
    // copied, and ZovSoundClose() ends access to them; 0 means there is nothing to save.
    if (isClosed() || !m_data)
        return 0;
    if (data)
        *data = m_data;
    if (extension)
        *extension = m_format == ZovSoundFormatMidi ? QStringLiteral(".mid")
                     : m_format == ZovSoundFormatAmr ? QStringLiteral(".amr")
                                                     : QString();
    return m_length;
}

void ZovSound::ZovSoundSetActive(bool on)
{
    if (on)
        m_state |= StateActive;
    else
        m_state &= ~StateActive;
}

int ZovSound::ZovSoundIsReady() const
{
    if (!m_sink || !m_sink->device())
        return 0;
    return m_paused || m_sink->device()->isReady() ? 1 : 0;
}

int ZovSound::ZovSoundTryLockDevice()
{
    if (isClosed() || !m_sink)
        return 0;
    return m_sink->tryLock();
}

void ZovSound::ZovSoundUnlockDevice()
{
    if (m_sink)
        m_sink->unlock();
}

void ZovSound::ZovSoundCloseDevice()
{
    if (!isClosed() && m_sink)
        m_sink->closeDevice();
}

void ZovSound::post(uint32_t code)
{
    if (code == ZovSoundFinished)
        m_state &= ~StateActive;
    // postEvent takes ownership of the event and returns at once, so the widget handles it from
    // its event loop, not inside a player callback.
    if (m_widget)
        QCoreApplication::postEvent(m_widget, new ZovSoundEvent(code));
}

void ZovSound::endOfPlayback()
{
    // A clip that does not loop, or one that was stopped or paused, ends without an event.
    if (!(m_state & StateStopped) && m_loop)
        post(ZovSoundFinished);
}
