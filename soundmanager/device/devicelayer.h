#pragma once
// The daemon's one device record: which audio devices are open, their formats, the call mode,
// the vibrator and the FM radio byte channel. Every device call takes the device mutex.
#include <cstddef>
#include <cstdint>

enum {
    DEV_DSP_PLAY = 0x1,      // "/dev/dsp", stereo playback
    DEV_PHONE_RECORD = 0x2,
    DEV_DSP16_PLAY = 0x4,
    DEV_DSP16_RECORD = 0x8,
    DEV_CALL = 0x10,
    DEV_BLUETOOTH = 0x20,
    DEV_AUDIO = 0x40,        // "/dev/audio" playback and record
    DEV_AUDIO_PLAY = 0x40,
    DEV_AUDIO_CALL = 0x80,   // the "/dev/audio" path switched on "/dev/phone" in a call
    DEV_FM_RADIO = 0x100
};

struct AudioDeviceState {
    int openSet = 0;
    int outputDevice = 1;
    int inputDevice = 1;
    uint16_t playbackRate = 8000;
    uint16_t playbackChannels = 2;
    uint16_t voiceRate = 8000;
    uint16_t voiceChannels = 1;
    int dspFd = -1;
    int fmFd = -1;
    int dsp16Fd = -1;
    int audioFd = -1;
    int phoneFd = -1;
    int volumeStep = 9;
    int inputGain = 5;
    int outputGain = -1;
};

// Moves the open devices to the set asked for, read through the output device (5 plays to
// "/dev/audio", 14 to it and "/dev/dsp", 6 to the Bluetooth headset alone, 15 to it and "/dev/dsp")
// and call mode (in a call the headset and "/dev/audio" give way to "/dev/dsp", and recording the
// call wins over "/dev/dsp16"); then the mixer's output and record sources. 0 or a negative sum of
// the failing steps. DEV_CALL in the request is ignored: only enterCallMode opens the call.
int setDeviceSet(int bits);
int closeDeviceSet(int bits);
// The PCM mixer service has playback streams to play (true) or none any more (false). While it has
// some, outside calls, the set keeps a playback output even when the audio manager asks for none:
// a mixer stream whose client holds no stream of the manager's, or whose manager stream ended
// first, is played out, not written into a closed device. 0 or the negative sum of the set's move.
int holdPlaybackOutput(bool hold);
// The output device code; setting it moves the open playback devices and, when that fails, puts
// the old code and devices back and answers the failure.
int getOutputDevice();
int setOutputDevice(int code);
int getInputDevice();
int setInputDevice(int code);
// What the audio manager tells the device layer of its own state: its call flag (the mix
// configuration's bit 0x10) and the voice stream's state (2 plays it on "/dev/dsp16").
void deviceNoteManagerState(bool callFlag, int voiceStreamState);
// The SBC sampling-frequency bit a playback rate is sent to the headset at.
int sbcFrequencyForRate(int rate);
int currentDeviceSet();
// The result of the failed open of "/dev/dsp" while the set holds it without it open (its PCM
// would go nowhere); 0 otherwise.
int playbackOpenFailure();
// Fragment word of "/dev/dsp" for a rate.
int dspFragmentForRate(int rate);
// Writes one block of 16-bit PCM of playbackChannels channels at playbackRate to the open outputs.
int writePcm(const void *data, size_t length);
// Reads size bytes of recorded PCM from the record source of the device set ("/dev/phone"); 0, or -1
// for a null buffer. Without a source, or when it fails, the buffer is silence and the answer 0.
int readPcm(void *buffer, size_t size);
int setPlaybackRate(int rate);
int setPlaybackChannels(int channels);
int getPlaybackRate();
// Call mode: entering closes what is open, moves the output to the earpiece (or keeps the
// accessory's), opens "/dev/phone" and reopens the set in call form; leaving undoes it. -801 when
// "/dev/phone" does not open.
int enterCallMode();
int leaveCallMode();
// Releases (1) or takes back (0) "/dev/phone" during a call; -1 outside one or out of call mode.
int phoneDeviceRequest(int release);
int getPhoneFd();
int setVoiceRate(int rate);
int getVoiceRate();
// "/dev/vibrator": selector 0 only; on 1 starts (opening it once), 0 stops and closes.
int controlVibrator(int selector, int on);
// The audio manager's route requests on the phone path (code and four byte arguments; byte2 may
// be rewritten as an answer).
struct RouteRequest {
    int32_t code;
    uint8_t byte1, byte2, byte3, byte4;
};
int handleRouteRequest(RouteRequest *request);
int setPhoneAuxSwitch(int fd, int selector, int value);
int setPhonePaths(int fd, int input, int output);
// The in-call level override: while the manager is in a call with the override on, the call
// volume (which 0xE001) and microphone (0xE002) percentages come from the table's fixed entries.
// The phone path's volume step: op 1 reads it, op 0 sets it (clamped) as the normal and in-call
// step and applies it (-104 when that fails).
int phoneLevelRequest(int op, int *step);
void setRecordMute(int flag);
int adjustCallLevel(int percent, int which, int route);
int setCallLevelOverride(int mode);
int applyOutputVolume(int step);
// Gains in percent written to "/dev/mixer" (channel 12 input, 13 output) when they change:
// setInputGain answers the write's result (-601 when the mixer does not open); setOutputGain 0.
int setInputGain(int percent);
int setOutputGain(int percent);
// The FM radio byte channel: opens "/dev/fmradio" on first use; -1 when it is absent.
int writeFmRadio(const char *data, int length);
int readFmRadio(char *buffer, int size);
void closeFmRadio();
// Rate conversion of 16-bit PCM; sampleCount counts the samples of all channels and layout is 0
// for mono, 2 for interleaved stereo. 0 with a malloc'ed output of outputCount samples (at most
// SM_CONVERT_MAX_SAMPLES; input beyond what fits is dropped) that the caller frees; -1 for a null
// argument or no converter, -2 for another layout, 2 when the rate pair is not one the converter
// takes, 4 when the converter cannot be set up. The converter keeps its history while the rate
// pair and layout stay the same, so a stream converts block by block.
enum { SM_CONVERT_MAX_SAMPLES = 4784 };
int convertRate(const int16_t *source, int sampleCount, int fromRate, int toRate, int16_t **output,
                int *outputCount, int layout);
// Bytes of each of the eight streams still queued in the output device. op 0 adds a period
// (sizes: eight per-stream byte counts and the period length), op 1 resets one counter (index
// below 8) or all, op 2 answers the counter of index after what has played meanwhile. 0 or the
// counter; -1 for a bad op, missing sizes, or no output to measure.
int updatePlayedCounters(int op, int index, const int32_t *sizes);
// Milliseconds queued in the output; 100 when nothing can be measured.
int getOutputLatency();
// Waits for the open outputs to play out and resets the counters; -401 when none is open.
int drainOutputs();
// Opens "/dev/dsp" again when the set holds it and it was closed for the voice stream.
int reopenDsp();
// Reads and drops what the record device ("/dev/dsp16", else "/dev/audio") holds; 0, -100 when it
// cannot be asked, -120 when the read fails.
int discardRecordBacklog();
// Closes everything (tests).
void resetDeviceLayer();
AudioDeviceState deviceStateSnapshot();
