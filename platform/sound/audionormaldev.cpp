#include "audionormaldev.h"

#include "sounddev.h"

#include <fcntl.h>
#include <linux/soundcard.h>

ZAudioNormalDev::ZAudioNormalDev(int kind, int rate, int channels, int mode)
{
    m_fd = SoundDev_open("/dev/dsp16", O_WRONLY);
    if (m_fd < 0)
        return;
    int fmt = AFMT_S16_LE;
    SoundDev_ioctl(m_fd, SNDCTL_DSP_SETFMT, &fmt);
    SoundDev_ioctl(m_fd, SNDCTL_DSP_SPEED, &rate);
    SoundDev_ioctl(m_fd, SNDCTL_DSP_CHANNELS, &channels);
    (void)kind;
    (void)mode;
}

ZAudioNormalDev::~ZAudioNormalDev()
{
    if (m_fd >= 0)
        SoundDev_close(m_fd);
}

int ZAudioNormalDev::write(const int16_t *buffer, int samples)
{
    if (m_fd < 0 || !buffer || samples < 0)
        return -1;
    ssize_t n = SoundDev_write(m_fd, buffer, size_t(samples) * 2);
    return n < 0 ? -1 : int(n / 2);
}

int ZAudioNormalDev::openFailed() const { return m_fd < 0 ? 1 : 0; }

int ZAudioNormalDev::setVolume(int step)
{
    if (m_fd < 0)
        return -1;
    return SoundDev_ioctl(m_fd, SOUND_MIXER_WRITE_VOLUME, &step);
}
