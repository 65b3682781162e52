#include "zovsound.h"

#include "zovhost.h"
#include "setup_api.h"

ZovSound::ZovSound(QObject *widget) : QObject(nullptr), m_widget(widget)
{
    int style = 0;
    SETUP_API::getAlertStyle(style);
    m_muted = style == 5 || style == 6;
}

int ZovSound::open(ZovSoundRecord *record, uint32_t)
{
    if (!record || (record->format != ZovSoundFormatMidi && record->format != ZovSoundFormatAmr))
        return -1;
    // The ring-tone library that decodes MIDI and AMR is not part of this system yet.
    return -1;
}

int ZovSound::play(bool)
{
    if (isClosed())
        return 0;
    m_state = (m_state & ~StateStopped) | StateStarted;
    return 0;
}

int ZovSound::replay()
{
    if (isClosed())
        return 0;
    m_state |= StateActive;
    return 0;
}

int ZovSound::pause()
{
    if (isClosed())
        return 0;
    m_paused = true;
    m_state |= StateStopped | StateStarted;
    return 0;
}

int ZovSound::close(bool stop)
{
    if (isClosed())
        return 0;
    if (stop)
        m_state |= StateStopped;
    m_data = nullptr;
    m_length = 0;
    m_format = -1;
    return 0;
}

void ZovSound::applyVolume() {}

void ZovSound::setLevel(int level)
{
    if (isClosed() || m_muted)
        return;
    m_level = qBound(0, level, int(LevelMax));
}

void ZovSound::setMute(bool on)
{
    if (isClosed())
        return;
    m_muted = on;
}

int ZovSound::getData(const uint8_t **data, QString *extension) const
{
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

void ZovSound::setActive(bool on)
{
    if (on)
        m_state |= StateActive;
    else
        m_state &= ~StateActive;
}

int ZovSound::isReady() const { return m_paused ? 1 : 0; }

int ZovSound::tryLockDevice() { return 0; }

void ZovSound::unlockDevice() {}

void ZovSound::closeDevice() {}
