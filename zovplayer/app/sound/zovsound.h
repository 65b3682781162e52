#pragma once
// The animation's sound output: one MIDI or AMR clip at a time, written to a private temporary
// file and played by the phone's ring-tone library (loaded with dlopen), whose decoder thread
// hands PCM to this object's audio sink. The object owns the volume (eleven levels) and mute,
// and posts the loaded, finished and resumed notifications to the play widget as custom events.
// Everything but the sink and the end-of-playback listener runs on the GUI thread.
#include "mp_ringtone.h"
#include "zovport.h"

#include <QEvent>
#include <QObject>
#include <QString>

#include <atomic>

class QTemporaryFile;
class QTimer;
class ZovAudioSink;

// A sound notification for the engine (custom event 1001) carrying its 32-bit code.
class ZovSoundEvent : public QEvent {
public:
    enum { Type = 1001 };
    explicit ZovSoundEvent(uint32_t code) : QEvent(QEvent::Type(Type)), m_code(code) {}
    uint32_t code() const { return m_code; }

private:
    uint32_t m_code;
};

class ZovSound : public QObject {
    Q_OBJECT
public:
    enum { StateActive = 1, StateClosed = 2, StateStopped = 8, StateStarted = 16 };
    enum { LevelMax = 10, LevelDefault = 5 };
    // The library's name as the phone's loader finds it.
    static const char *const LibraryName;

    // widget: where notifications are posted.
    explicit ZovSound(QObject *widget);
    ~ZovSound() override;

    int ZovSoundOpen(ZovSoundRecord *record, uint32_t flags);
    int ZovSoundPlay(bool wait);
    // A waiting play followed by the resumed notification once playing has started.
    int resume();
    int ZovSoundReplay();
    int ZovSoundPause();
    int ZovSoundClose(bool stop);

    void ZovSoundSetMute(bool on);
    void ZovSoundSetLevel(int level);
    void ZovSoundApplyVolume();
    int level() const { return m_level; }
    bool isMuted() const { return m_muted; }

    // The loaded clip and its file extension (".mid", ".amr"); 0 when closed.
    int ZovSoundGetData(const uint8_t **data, QString *extension) const;
    void ZovSoundSetActive(bool on);
    bool isActive() const { return m_state & StateActive; }
    bool isClosed() const { return m_state & StateClosed; }
    int state() const { return m_state; }
    bool loops() const { return m_loop; }
    int ZovSoundIsReady() const;
    int ZovSoundTryLockDevice();
    void ZovSoundUnlockDevice();
    void ZovSoundCloseDevice();

    // The temporary file holding the loaded clip (empty when none), and the sink (for tests).
    QString clipPath() const;
    ZovAudioSink *sink() const { return m_sink; }

    // Posts a notification code to the widget (custom event 1001).
    void post(uint32_t code);
    // The listener's end of playback (on the decoder's thread).
    void endOfPlayback();

private:
    bool loadLibrary();
    void freePlayer();
    void cleanUp();
    void startPlaying(bool resumed);
    void retryConfigure();
    // Device volume: 0 when muted, else the level.
    void setDeviceVolume(int volume);

    std::atomic<int> m_state{StateActive | StateClosed};
    struct Listener;
    Listener *m_listener = nullptr;
    MP_Player *m_player = nullptr;
    ZovAudioSink *m_sink = nullptr;
    QObject *m_widget;
    void *m_library = nullptr;
    MP_CreateInstanceFunction m_create = nullptr;
    MP_FreeInstanceFunction m_free = nullptr;
    QTemporaryFile *m_file = nullptr;
    int m_level = LevelDefault;
    bool m_muted = false;
    const uint8_t *m_data = nullptr;
    int m_length = 0;
    int m_format = -1;
    std::atomic<bool> m_loop{false};
    bool m_paused = false;
    // A waiting play that found the device not ready tries again from this timer, never by
    // sleeping on the GUI thread.
    QTimer *m_retry = nullptr;
    int m_attempts = 0;
    bool m_resumeNotice = false;
};
