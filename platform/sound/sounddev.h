#pragma once
// The phone's audio device nodes as a stand-in: "/dev/dsp", "/dev/dsp16", "/dev/audio",
// "/dev/phone", "/dev/mixer", "/dev/vibrator" and "/dev/fmradio" are files under the phone root.
// What is written to a device is appended to its file (the PCM it would play), and every request
// made to it goes, one line each, to "<device>.log" beside it, so a test or a listener reads both.
// "/dev/fmradio" is there only when its file exists (the radio is optional hardware); the others
// are made on first open.
// When the environment variable PHONE_SOUND_ALSA names an ALSA PCM ("default"), what is written
// to "/dev/dsp", "/dev/dsp16" and "/dev/audio" is also played through it (logged as "alsa ...").
#include <cstddef>
#include <string>
#include <sys/types.h>

// Opens the device at a phone path with open(2) flags; a descriptor, or -1 with errno set.
int SoundDev_open(const char *phonePath, int flags);
// The OSS requests the daemon makes (format, rate, channels, fragments, block size, output and
// input space, sync, reset) and the device-private ones, each logged; -1 with errno for a request
// the device does not know.
int SoundDev_ioctl(int fd, unsigned long request, void *arg);
ssize_t SoundDev_write(int fd, const void *buf, size_t len);
// Recording devices give the bytes of "<device>.in" when present, then silence; "/dev/fmradio" gives
// only those bytes.
ssize_t SoundDev_read(int fd, void *buf, size_t len);
int SoundDev_close(int fd);

// Where a device's PCM and its log land, for tests and listeners.
std::string SoundDev_dataPath(const char *phonePath);
std::string SoundDev_logPath(const char *phonePath);
