#pragma once
// Per-stream effect blocks on the mixer: effects 1 (filter, block D), 2 (common block A) and 3
// (path block B) on a stream's pcmChannel, and the base effect (block P) on its mixerChannel or
// pcmChannel, built from the coefficient file and loaded with the mixer library's commands. Also the
// device-format writer. Everything runs under managerStateMutex on managerSettings.
#include <cstdint>

struct AudioMixer;

// The mixer the manager opened at start (null before, and in tests until one is set); setting it
// reads the master channel (command 0).
AudioMixer *managerMixer();
void setManagerMixer(AudioMixer *mixer);
// The start: the mixer "/dev/mixerdev0" opened, the master channel read, the start record sent
// (command 9) and the device suspended (65, 63); false when the mixer does not open.
bool startManagerMixer();

// One mixer command on a channel word (channel x 65536 + value); the mixer's result, -1 without one.
int managerMixerCommand(int command, int channel, int value = 0);
// The master channel read at start.
int managerMixerMaster();
// The mask of active channels (command 40); 0 when it cannot be read.
uint32_t managerMixerActiveMask();

// The base effect's code of an output path; -1 for paths without one.
int outputPathEffectCode(int path);

// 0 done or nothing to do, -1 refused or the build failed, -2 mixer failure, -5 channel missing.
// which is 1, 2 or 3.
int buildEffect(int which, int slot);
int buildBaseEffect(int slot);
// Requests 227, 235 and 243: 0 or -1.
int switchEffect(int which, int slot, bool on);
// After a parameter request (231, 237, 245): rebuilds the effect when it is active; 0 or -1.
int rebuildEffectParameters(int which, int slot);
// Request 251: stores the mode and, when it changed, rebuilds what is wanted.
void setEffectMode(int slot, int mode);
// Every slot in use: effects 2 and 3, the base effect on pcmChannel, effect 1, the base effect on
// mixerChannel, each when wanted.
void applyStreamEffects();
// Commands 65, 63, 3, 5, 7, 66, 64 for a new device format.
int writeDeviceFormat(int topLevel, int musicRate, int channels);
