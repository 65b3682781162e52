// The audio device stand-in's ALSA back-end, played into ALSA's null PCM (no sound card needed):
// the device file keeps every byte either way, the log says what ALSA was given, and a PCM name
// ALSA does not know leaves the files alone.
#include "sandbox.h"
#include "sounddev.h"
#include "testfiles.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/soundcard.h>

#include <cstdlib>
#include <vector>

namespace {
// Sets the variable for one scope and clears it even when a failed ASSERT leaves the test early.
struct AlsaName {
    explicit AlsaName(const char *name) { setenv("PHONE_SOUND_ALSA", name, 1); }
    ~AlsaName() { unsetenv("PHONE_SOUND_ALSA"); }
};

class SoundDevAlsa : public SandboxedTest {};

TEST_F(SoundDevAlsa, PlaybackDevicesAlsoPlayThroughTheNamedPcm)
{
    // 4410 samples are 8820 bytes: 2205 frames in stereo, or 4410 in mono.
    std::vector<int16_t> pcm(2 * 2205);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t((i * 977) % 20000 - 10000);
    // A null expected text means the log must not mention ALSA at all, either because the device
    // is not a playback one or because the name is empty.
    const struct {
        const char *alsa, *device;
        int rate, channels;
        const char *expected;
    } cases[] = {
        {"null", "/dev/dsp16", 22050, 2, "alsa null\n"},
        {"null", "/dev/dsp", 8000, 1, "alsa null\n"},
        {"no_such_pcm_here", "/dev/dsp", 8000, 1, "alsa no_such_pcm_here unavailable\n"},
        {"null", "/dev/phone", 8000, 1, nullptr},   // the phone device is the call's, not a speaker
        {"", "/dev/dsp16", 8000, 1, nullptr},
    };
    for (const auto &c : cases) {
        // Must be set before the open, the only place where the variable is read.
        AlsaName name(c.alsa);
        // Devices and logs are appended to and the cases reuse device names, so leftovers from an
        // earlier case would spoil the comparison and the count.
        QFile::remove(QString::fromStdString(SoundDev_dataPath(c.device)));
        QFile::remove(QString::fromStdString(SoundDev_logPath(c.device)));
        const int fd = SoundDev_open(c.device, O_WRONLY);
        ASSERT_GE(fd, 0) << c.device;
        int fmt = AFMT_S16_LE, rate = c.rate, channels = c.channels;
        ASSERT_EQ(0, SoundDev_ioctl(fd, SNDCTL_DSP_SETFMT, &fmt));
        ASSERT_EQ(0, SoundDev_ioctl(fd, SNDCTL_DSP_SPEED, &rate));
        ASSERT_EQ(0, SoundDev_ioctl(fd, SNDCTL_DSP_CHANNELS, &channels));
        // The second write has unchanged settings and must not configure the PCM again.
        for (int round = 0; round < 2; ++round)
            ASSERT_EQ(ssize_t(pcm.size() * 2), SoundDev_write(fd, pcm.data(), pcm.size() * 2));
        ASSERT_EQ(0, SoundDev_ioctl(fd, SNDCTL_DSP_RESET, nullptr));
        ASSERT_EQ(0, SoundDev_close(fd));

        const QByteArray bytes(reinterpret_cast<const char *>(pcm.data()), int(pcm.size() * 2));
        // Both rounds must be in the file, 17640 bytes, even when the PCM could not be opened.
        EXPECT_EQ(bytes + bytes, readFileBytes(QString::fromStdString(SoundDev_dataPath(c.device)))) << c.alsa << " " << c.device;
        const QByteArray log = readFileBytes(QString::fromStdString(SoundDev_logPath(c.device)));
        if (!c.expected) {
            EXPECT_FALSE(log.contains("alsa")) << log.constData();
            continue;
        }
        EXPECT_TRUE(log.contains(c.expected)) << log.constData();
        // The first case expects "alsa S16_LE 22050/2", which is logged when the write configures
        // ALSA, not when the ioctls are made.
        const QByteArray format = "alsa S16_LE " + QByteArray::number(c.rate) + "/" + QByteArray::number(c.channels) + "\n";
        EXPECT_EQ(std::string(c.expected).find("unavailable") == std::string::npos ? 1 : 0, log.count(format))
            << "set once for both writes: " << log.constData();
    }
}
} // namespace
