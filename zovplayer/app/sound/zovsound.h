#pragma once
// The animation's sound output as the play widget and the host services see it: volume (eleven
// levels), mute, the loaded clip and the device lock. Playing through the phone's ring-tone
// library belongs to a later step; until then no clip ever loads (open answers -1, as it does on
// a phone whose ring-tone library is missing), so the engine carries on silently and the play
// screen shows the sound items disabled.
#include "zovport.h"

#include <QObject>
#include <QString>

class ZovSound : public QObject {
    Q_OBJECT
public:
    enum { StateActive = 1, StateClosed = 2, StateStopped = 8, StateStarted = 16 };
    enum { LevelMax = 10, LevelDefault = 5 };

    // widget: where notifications would be posted.
    explicit ZovSound(QObject *widget);

    int open(ZovSoundRecord *record, uint32_t flags);
    int play(bool wait);
    int replay();
    int pause();
    int close(bool stop);

    void setMute(bool on);
    void setLevel(int level);
    void applyVolume();
    int level() const { return m_level; }
    bool isMuted() const { return m_muted; }

    // The loaded clip and its file extension (".mid", ".amr"); 0 when closed.
    int getData(const uint8_t **data, QString *extension) const;
    void setActive(bool on);
    bool isActive() const { return m_state & StateActive; }
    bool isClosed() const { return m_state & StateClosed; }
    bool loops() const { return m_loop; }
    int isReady() const;
    int tryLockDevice();
    void unlockDevice();
    void closeDevice();

private:
    QObject *m_widget;
    int m_state = StateActive | StateClosed;
    int m_level = LevelDefault;
    bool m_muted = false;
    bool m_loop = false;
    bool m_paused = false;
    const uint8_t *m_data = nullptr;
    int m_length = 0;
    int m_format = -1;
};
