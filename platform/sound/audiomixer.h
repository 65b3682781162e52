#pragma once
// The mixer library of the phone's sound chip as a stand-in: a handle opened on "/dev/mixerdev0"
// takes numbered commands with a pointer to a 32-bit channel word (channel x 65536 + value) or to
// a parameter block whose first word holds its size in the low 16 bits. Each command is written,
// one line each, to "<device>.log" under the phone root ("cmd 14 0x00030000", "cmd 48 block 0x0003003c
// <hex bytes>"), so a test reads what the daemon asked. The library keeps channel volumes and the
// mask of active channels; a command can be made to fail for tests.
#include <cstdint>
#include <string>

struct AudioMixer;

// A handle, or null when the device name is not one the chip has. flags are recorded only.
AudioMixer *audio_mixer_open(const char *device, int flags);
void audio_mixer_close(AudioMixer *mixer);
// 0, or -1 for a null handle or argument, a block too short for its size, or a failing command.
int audio_mixer_ioctl(AudioMixer *mixer, int command, void *arg);

// The channel number command 0 answers.
enum { AUDIO_MIXER_MASTER = 1 };

// Tests: make a command fail (or succeed again) in this process; where the log of a device lands.
void AudioMixer_setFailing(int command, bool failing);
std::string AudioMixer_logPath(const char *device);
