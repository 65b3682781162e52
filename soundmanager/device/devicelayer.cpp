/*
 * Keeps one shared record of which audio devices are wanted and open, and moves PCM, gain, call
 * and radio requests between callers and the drivers. A device request is first adapted to the
 * current output device and call mode. It is then compared with the open set, and only the
 * difference is closed and opened before the mixer routes are written. PCM writes and reads follow
 * that set, adapting channels and rate on the way. Entry into a call and exit from it rebuild the
 * set around the phone device. One mutex guards the device state and a second guards the rate
 * converter.
 */
#include "devicelayer.h"

#include "bluetooth/btstream.h"
#include "manager.h"
#include "policy/volumetable.h"

#include "sounddev.h"
#include "srcconv.h"
#include "tapi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <mutex>
#include <new>
#include <unistd.h>
#include <vector>

namespace {
// Functions ending in Locked expect this mutex to be held. It is not recursive, so they must not
// call the public functions that take it. When both mutexes are needed this one is taken first and
// g_converterMutex second, as writePcm does through convertRate; the opposite order could
// deadlock.
std::mutex g_deviceMutex;
// openSet holds what is wanted and the descriptors hold what is really open. The two can differ:
// after a failed open of "/dev/dsp" its bit stays in openSet while dspFd is still -1.
AudioDeviceState g_dev;
int64_t g_btHandle = -1;   // the Bluetooth stream's identifier while it is open, else -1
BtStreamConfig g_btConfig{};

// The converter record and the rate pair it was set up for; used with the device mutex held, or by
// convertRate's own callers that hold it.
std::mutex g_converterMutex;
SRC_STATE_T *g_converter = nullptr;
uint16_t g_convFrom = 0, g_convTo = 0;

// Played-byte counters: per stream, the total queued after the last update and that last value.
int32_t g_played[8] = {};
int32_t g_playedTotal = 0, g_lastQueued = 0;

// Called when a device has been drained, flushed or reset, because counts taken against the old
// queue no longer describe the new one.
void resetCountersLocked()
{
    for (int32_t &c : g_played)
        c = 0;
    g_playedTotal = g_lastQueued = 0;
}

// Bytes queued in an OSS device's output, or -1.
int queuedOnLocked(int fd)
{
    if (fd < 0)
        return -1;
    audio_buf_info info;
    if (SoundDev_ioctl(fd, SNDCTL_DSP_GETOSPACE, &info) != 0)
        return -1;
    // The driver reports free space, so the queue is the whole buffer less that. With 32 fragments
    // of 2048 bytes and 61440 bytes free, 65536 - 61440 leaves 4096 bytes queued.
    int q = info.fragstotal * info.fragsize - info.bytes;
    return q < 0 ? 0 : q;
}

// Bytes queued in the first open output ("/dev/dsp", else "/dev/dsp16"), or -1.
int queuedBytesLocked()
{
    return g_dev.dspFd >= 0 ? queuedOnLocked(g_dev.dspFd) : queuedOnLocked(g_dev.dsp16Fd);
}
// Layout and src_init result of the last converter setup. convertRate sets the converter up again
// unless the layout matches and the result is 0, so -1 in both forces a new setup.
int g_convLayout = -1;
int g_convInit = -1;

// Needs g_converterMutex. Repeated calls keep the existing record, and g_converter is set only
// once both allocations have succeeded, so a non-null g_converter has its work memory too.
bool allocRateConverter()
{
    if (g_converter)
        return true;
    auto *state = static_cast<SRC_STATE_T *>(std::calloc(1, sizeof(SRC_STATE_T)));
    void *work = std::calloc(1, SRC_WORK_BYTES);
    if (!state || !work) {
        std::free(state);
        std::free(work);
        return false;
    }
    state->work = work;
    g_converter = state;
    return true;
}

void freeRateConverter()
{
    if (!g_converter)
        return;
    // The engine is released while its work memory still exists; the memory and the record go
    // afterwards. Clearing the remembered rates, layout and init result keeps the next conversion
    // from taking a fresh record for one already set up.
    src_release(g_converter);
    std::free(g_converter->work);
    std::free(g_converter);
    g_converter = nullptr;
    g_convFrom = g_convTo = 0;
    g_convLayout = g_convInit = -1;
}

// Requests of the phone's drivers and the mixer's source switches.
enum : unsigned long {
    MIXER_WRITE_INPUT_GAIN = 0xc0044d0c,   // channel 12
    MIXER_WRITE_OUTPUT_GAIN = 0xc0044d0d,  // channel 13
    MIXER_WRITE_OUTSRC = 0xc0044dfa,
    MIXER_WRITE_RECSRC = 0xc0044dff,
    MIXER_AUX_RESET = 0xc0044de2,          // private request 226
    PHONE_CALL_AUDIO = 0xc0044de5,         // 229
    PHONE_OUTPUT_SWITCH = 0xc0044de8,      // 232
    PHONE_INPUT_SWITCH = 0xc0044de9,       // 233
    PHONE_AUX_SWITCH = 0xc0044dea,         // 234
    PHONE_ROUTE_PCM = 0x5018,
    PHONE_END_PCM_ROUTE = 0x5019,
    PHONE_START_RECORD = 0x501a,
    PHONE_STOP_RECORD = 0x501b,
    VIBRATOR_START = 0x4004bb01,
    VIBRATOR_STOP = 0xbb02
};

// Telephony hands the call's audio to recording or takes it back; as a client registered for
// this one request (its result is the phone driver's business, not the device set's).
void telephonyRecording(bool on)
{
    TAPI_CLIENT_Init(nullptr, 0);
    if (on)
        TAPI_VOICE_StartRecordAudio();
    else
        TAPI_VOICE_StopRecordAudio();
    TAPI_CLIENT_Fini();
}

int g_vibratorFd = -1;
int g_routeCache[2] = {-1, -1};   // output and record source last written to the mixer
// This flag and the voice stream state are atomic because deviceNoteManagerState writes them
// without the device mutex, while other functions read them with or without it.
std::atomic<bool> g_managerCall{false};
std::atomic<int> g_voiceStreamState{0};
uint8_t g_callLevelOverride = 0;
std::atomic<int> g_recordMute{0};

// Call mode is the DEV_CALL bit and not an open phone descriptor: phoneDeviceRequest can close
// "/dev/phone" while the call mode goes on.
bool inCallLocked() { return (g_dev.openSet & DEV_CALL) != 0; }

// The driver gets the address of the local copy, so anything it writes back is dropped, and
// whatever failure it reports becomes -1.
int requestValue(int fd, unsigned long request, int value)
{
    return SoundDev_ioctl(fd, request, &value) == 0 ? 0 : -1;
}

int requestBare(int fd, unsigned long request)
{
    return SoundDev_ioctl(fd, request, nullptr) == 0 ? 0 : -1;
}

// Opens a PCM device and sets it up: block size, fragments, 16-bit format, rate and channels. The
// three set-up codes are the caller's; a failing step closes the device.
int openPcmDevice(const char *path, int flags, int fragment, int rate, int channels, int openFail, int fmtFail,
                  int rateFail, int chFail, int *fdOut)
{
    int fd = SoundDev_open(path, flags);
    if (fd < 0)
        return openFail;
    // The block size and fragment requests are best effort and their results are ignored. Only the
    // format, rate and channel steps below can fail the open.
    int blk = 0;
    SoundDev_ioctl(fd, SNDCTL_DSP_GETBLKSIZE, &blk);
    SoundDev_ioctl(fd, SNDCTL_DSP_SETFRAGMENT, &fragment);
    SoundDev_ioctl(fd, SNDCTL_DSP_GETBLKSIZE, &blk);
    int fmt = AFMT_S16_LE;
    int r = 0;
    // The chain stops at the first refused step, so the code returned names that step. The
    // descriptor reaches fdOut only after all three succeed, which leaves the caller's field as it
    // was on failure.
    if (SoundDev_ioctl(fd, SNDCTL_DSP_SETFMT, &fmt) != 0)
        r = fmtFail;
    else if (SoundDev_ioctl(fd, SNDCTL_DSP_SPEED, &rate) != 0)
        r = rateFail;
    else if (SoundDev_ioctl(fd, SNDCTL_DSP_CHANNELS, &channels) != 0)
        r = chFail;
    if (r != 0) {
        SoundDev_close(fd);
        return r;
    }
    *fdOut = fd;
    return 0;
}

// The result of the last open of "/dev/dsp" that failed, 0 after one that succeeded; and whether
// that failure was said on standard error. It is said once: the open is tried again at every
// stream open, and a log line per try would bury the cause.
int g_dspOpenFailure = 0;
bool g_dspFailureSaid = false;

int openDspLocked()
{
    const int r = openPcmDevice("/dev/dsp", O_WRONLY, dspFragmentForRate(g_dev.playbackRate), g_dev.playbackRate,
                                g_dev.playbackChannels, -100, -101, -102, -103, &g_dev.dspFd);
    // errno is saved at once because the calls that build and print the message may change it. It
    // is used only for -100, the failed open itself; the other codes come from a refused setting.
    const int err = errno;
    g_dspOpenFailure = r;
    if (r == 0) {
        g_dspFailureSaid = false;
    } else if (!g_dspFailureSaid) {
        g_dspFailureSaid = true;
        std::fprintf(stderr, "soundmanager: %s: the playback device cannot be opened (%s); streams are refused\n",
                     SoundDev_dataPath("/dev/dsp").c_str(), r == -100 ? std::strerror(err) : "it refuses the format");
    }
    return r;
}

// The value is OSS's fragment selector: the upper 16 bits give the number of fragments, the lower
// 16 the power of two of their size. For 8000 Hz, 0x20000a asks for 32 fragments of 1024 bytes;
// above 32000 Hz, 0x28000b asks for 40 of 2048.
int dsp16FragmentForRate(int rate)
{
    if (rate <= 8000)
        return 0x20000a;
    if (rate <= 16000)
        return 0x20000b;
    if (rate <= 32000)
        return 0x20000c;
    return 0x28000b;
}

// The descriptor becomes -1 whether or not it was open, so closing twice is harmless and later
// checks see it as closed.
void closeFd(int &fd)
{
    if (fd >= 0)
        SoundDev_close(fd);
    fd = -1;
}

void closeDspLocked() { closeFd(g_dev.dspFd); }

// Leaves DEV_BLUETOOTH in openSet. A caller that closes the stream outside a full reconfiguration
// clears the bit itself, otherwise the set would name a headset that is gone.
void closeBluetoothLocked()
{
    if (g_btHandle >= 0)
        btOutputClose(uint32_t(g_btHandle));
    g_btHandle = -1;
}

int openBluetoothOutputLocked()
{
    if (g_btHandle >= 0)
        return 0;
    uint32_t id = 0;
    if (btOutputOpen(&id) != 0)
        return -1;
    // The handle is stored before the capabilities are asked for, so that closeBluetoothLocked can
    // close this stream if a later step fails.
    g_btHandle = int64_t(id);
    if (btOutputControl(id, BT_GET_CAPABILITIES, &g_btConfig) != 0) {
        closeBluetoothLocked();
        return -1;
    }
    g_btConfig.frequencyBit = uint8_t(sbcFrequencyForRate(g_dev.playbackRate));
    // A headset without the rate keeps its stream open; the rate may change to one it has.
    if (!(g_btConfig.supportedBits & g_btConfig.frequencyBit))
        return -1;
    if (btOutputControl(id, BT_SET_CONFIGURATION, &g_btConfig) != 0) {
        closeBluetoothLocked();
        return -1;
    }
    return 0;
}

// Blocks of playbackRate interleaved stereo to the headset at its configured rate.
int writeBluetoothLocked(const char *block, size_t length)
{
    if (g_btHandle < 0)
        return -1;
    // The rate comes from the configured frequency bit, which may stand for another rate than
    // playbackRate; the pieces are converted when the two differ.
    const int target = sbcRateForFrequencyBit(g_btConfig.frequencyBit);
    if (!target)
        return -2;
    // Pieces small enough that one conversion's output (six times the input at most) always fits.
    const size_t pieceSamples = 512;
    const int16_t *in = reinterpret_cast<const int16_t *>(block);
    const size_t samples = length / 2;
    // 512 samples are 256 stereo pairs, so a piece boundary never splits a left sample from its
    // right one.
    for (size_t at = 0; at < samples; at += pieceSamples) {
        int count = int(std::min(pieceSamples, samples - at));
        const int16_t *piece = in + at;
        int16_t *converted = nullptr;
        if (target != g_dev.playbackRate) {
            int r = convertRate(piece, count, g_dev.playbackRate, target, &converted, &count, 2);
            if (r != 0) {
                std::free(converted);
                return r;
            }
            piece = converted;
        }
        // The converter may hold back a short input and produce nothing. A count of 0 then skips
        // the write and is not an error.
        int n = count > 0 ? btOutputWrite(uint32_t(g_btHandle), piece, uint32_t(count) * 2) : 0;
        std::free(converted);
        // A failed write closes the stream and drops the remaining pieces. writePcm sees the
        // handle at -1 and takes the headset out of the set.
        if (n < 0) {
            closeBluetoothLocked();
            return -1;
        }
    }
    return 0;
}

// The output source code of an output device, in or out of a call; -1 for none.
int outputPathCode(int device, bool call)
{
    // Devices 10, 11 and 12 have a different source in a call, so the mixer must be written again
    // when call mode changes even if the device stays the same. Device 10, for example, is 5
    // outside a call and 11 in one.
    switch (device) {
    case 0: case 1: case 2: case 3: case 4: return device;
    case 9: return 6;
    case 10: return call ? 11 : 5;
    case 11: return call ? 8 : 7;
    case 12: return call ? 10 : 9;
    default: return -1;
    }
}

int recordSourceCode(int input)
{
    switch (input) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 6: return 3;
    case 7: return 4;
    default: return 255;
    }
}

// The mixer's output and record sources for the current devices, written only when they change
// (the microphone in a call is always written again).
int applyMixerRoutesLocked(bool firstOpen, bool force)
{
    // Routes are touched only when the first device opens or when the caller forces it, as a
    // device change or a call mode change does. Adding a device to a set already in use leaves the
    // mixer alone.
    if (!firstOpen && !force)
        return 0;
    int d = g_dev.outputDevice, i = g_dev.inputDevice;
    // Outputs 5 and 6 do not use the mixer's sources. Outputs 14 and 15 also play on "/dev/dsp",
    // so they take the routes of device 1 for output and input.
    if (d == 6 || d == 5)
        return 0;
    if (d == 14 || d == 15)
        d = i = 1;
    const bool call = inCallLocked();
    const int out = outputPathCode(d, call), rec = recordSourceCode(i);
    if (out == g_routeCache[0] && rec == g_routeCache[1] && !(i == 1 && call))
        return 0;
    g_routeCache[0] = out;
    g_routeCache[1] = rec;
    int fd = SoundDev_open("/dev/mixer", O_RDWR);
    if (fd < 0) {
        // With the mixer closed nothing was written, so the cache is made unknown.
        // recordSourceCode never returns -1, hence no later pair can match the cache and the next
        // attempt writes.
        g_routeCache[0] = g_routeCache[1] = -1;
        return -101;
    }
    int r = requestValue(fd, MIXER_WRITE_OUTSRC, out) + requestValue(fd, MIXER_WRITE_RECSRC, rec);
    SoundDev_close(fd);
    return r;
}

// Ends the "/dev/audio" path: in a call its route on "/dev/phone", else the device itself.
int endAudioPathLocked()
{
    // In a call "/dev/audio" is not held open: the phone driver carries the PCM, so ending the
    // path is a request on its descriptor, and nothing is left to do once that descriptor has been
    // released.
    if (inCallLocked())
        return g_dev.phoneFd >= 0 ? requestBare(g_dev.phoneFd, PHONE_END_PCM_ROUTE) : 0;
    closeFd(g_dev.audioFd);
    return 0;
}

// Closes what the bits name but does not change openSet. The caller updates it, and should do so
// with care: the call bit and the bits left in openSet decide below which path is taken.
int closeDevicesLocked(int set)
{
    int r = 0;
    if (set & DEV_DSP_PLAY)
        closeDspLocked();
    if ((set & DEV_FM_RADIO) && g_dev.fmFd >= 0) {
        const char zeros[7] = {};
        SoundDev_write(g_dev.fmFd, zeros, sizeof zeros);
        closeFd(g_dev.fmFd);
    }
    // In a call both kinds of recording run through the phone driver. Stopping them means handing
    // the audio back to telephony and then sending the stop request, which needs phoneFd still
    // open.
    if ((set & (DEV_PHONE_RECORD | DEV_DSP16_RECORD)) && inCallLocked()) {
        telephonyRecording(false);
        r = g_dev.phoneFd >= 0 ? requestBare(g_dev.phoneFd, PHONE_STOP_RECORD) : -1;
    } else if (set & (DEV_DSP16_PLAY | DEV_DSP16_RECORD)) {
        // The "/dev/audio" path ends along with "/dev/dsp16" unless openSet still names one of the
        // two bits tested here.
        if (!(g_dev.openSet & (DEV_AUDIO | DEV_DSP16_RECORD)))
            endAudioPathLocked();
        closeFd(g_dev.dsp16Fd);
    }
    if (set & DEV_BLUETOOTH)
        closeBluetoothLocked();
    if (set & (DEV_AUDIO | DEV_AUDIO_CALL))
        endAudioPathLocked();
    return r;
}

int openDsp16Locked()
{
    // Playing and recording share this one read-write descriptor, so a second request for it finds
    // it open and succeeds without setting it up again.
    if (g_dev.dsp16Fd >= 0)
        return 0;
    return openPcmDevice("/dev/dsp16", O_RDWR, dsp16FragmentForRate(g_dev.voiceRate), g_dev.voiceRate,
                         g_dev.voiceChannels, -202, -203, -204, -205, &g_dev.dsp16Fd);
}

int openAudioDeviceLocked()
{
    // In a call the device's own descriptor is closed and the phone driver is asked to route the
    // PCM. While the phone device is released there is nothing to ask, and 0 is returned;
    // phoneDeviceRequest goes through reconfigureLocked again once it has reopened the phone.
    if (inCallLocked()) {
        if (g_dev.phoneFd < 0)
            return 0;
        closeFd(g_dev.audioFd);
        return requestBare(g_dev.phoneFd, PHONE_ROUTE_PCM) == 0 ? 0 : -103;
    }
    if (g_dev.audioFd >= 0)
        return 0;
    return openPcmDevice("/dev/audio", O_RDWR, 0x20000a, 8000, 1, -202, -203, -204, -205, &g_dev.audioFd);
}

int openDevicesLocked(int set)
{
    // Failures are added up and the remaining devices are still tried, so a result can be a sum of
    // several codes. A missing radio and a "/dev/dsp" that does not open give -99 + -100 = -199.
    int r = 0;
    const bool call = inCallLocked();
    if ((set & DEV_FM_RADIO) && !call && g_dev.fmFd < 0) {
        // The radio is optional hardware: without it the rest of the set opens all the same.
        g_dev.fmFd = SoundDev_open("/dev/fmradio", O_RDWR);
        if (g_dev.fmFd < 0) {
            r += -99;
        } else {
            const char zeros[7] = {};
            SoundDev_write(g_dev.fmFd, zeros, sizeof zeros);
        }
    }
    // While the voice stream is in state 2 "/dev/dsp" is kept closed even when the set asks for
    // it, and writePcm sends its PCM to "/dev/dsp16" instead.
    if (g_voiceStreamState == 2)
        closeDspLocked();
    else if ((set & DEV_DSP_PLAY) && g_dev.dspFd < 0)
        r += openDspLocked();
    // Recording a call first hands the audio over in telephony and then starts it on "/dev/phone".
    // "/dev/dsp16" is opened here only when playback on it was asked for too.
    if ((set & (DEV_PHONE_RECORD | DEV_DSP16_RECORD)) && call) {
        telephonyRecording(true);
        r += g_dev.phoneFd >= 0 ? requestBare(g_dev.phoneFd, PHONE_START_RECORD) : -1;
        if (set & DEV_DSP16_PLAY)
            r += openDsp16Locked();
    } else if ((set & (DEV_DSP16_PLAY | DEV_DSP16_RECORD)) && g_dev.outputDevice != 5) {
        r += openDsp16Locked();
    }
    if (set & (DEV_AUDIO | DEV_AUDIO_CALL))
        r += openAudioDeviceLocked();
    return r;
}

// The request as the output device and call mode have it.
int normaliseRequestLocked(int bits)
{
    // Only a request with some playback output is redirected; a set that merely records or uses
    // the radio keeps its bits. Outputs 14 and 15 play on two devices at once, so they add
    // "/dev/dsp" to what 5 and 6 use.
    if (bits & (DEV_DSP_PLAY | DEV_DSP16_PLAY | DEV_BLUETOOTH | DEV_AUDIO)) {
        switch (g_dev.outputDevice) {
        case 5: bits = (bits & ~0x25) | DEV_AUDIO; break;
        case 14: bits = (bits & ~0x25) | DEV_AUDIO | DEV_DSP_PLAY; break;
        case 6: bits = (bits & ~0x45) | DEV_BLUETOOTH; break;
        case 15: bits = (bits & ~0x45) | DEV_BLUETOOTH | DEV_DSP_PLAY; break;
        default:
            // The other output devices play through "/dev/dsp", whichever output was named. With
            // output device 1, a request to play and record on "/dev/dsp16" becomes playing on
            // "/dev/dsp" and recording on "/dev/dsp16".
            if (bits & (DEV_DSP16_PLAY | DEV_BLUETOOTH | DEV_AUDIO))
                bits = (bits & ~(DEV_DSP16_PLAY | DEV_BLUETOOTH | DEV_AUDIO)) | DEV_DSP_PLAY;
        }
    }
    if (inCallLocked()) {
        // In a call the headset and "/dev/audio" give way to "/dev/dsp", and recording the call
        // wins over "/dev/dsp16".
        if (bits & DEV_AUDIO)
            bits = (bits & ~(0x25 | DEV_AUDIO)) | DEV_DSP_PLAY;
        if (bits & DEV_BLUETOOTH)
            bits = (bits & ~0x25) | DEV_DSP_PLAY;
        if ((bits & DEV_PHONE_RECORD) && (bits & DEV_DSP16_RECORD))
            bits &= ~DEV_DSP16_RECORD;
        // In a call this bit follows the output device alone, even when the request held no
        // playback output.
        if (g_dev.outputDevice == 14 || g_dev.outputDevice == 5)
            bits |= DEV_AUDIO_CALL;
        else
            bits &= ~DEV_AUDIO_CALL;
    } else {
        // Bits that have a meaning only in a call are dropped outside one, so a set remembered
        // from a call can be requested again unchanged afterwards.
        bits &= ~(DEV_PHONE_RECORD | DEV_AUDIO_CALL);
    }
    return bits;
}

int reconfigureLocked(int request, bool force)
{
    const int old = g_dev.openSet;
    // The call bit is copied from the current set and never taken from the request. Only the
    // functions that enter, leave or reset call mode change it.
    const int wanted = (normaliseRequestLocked(request) & ~DEV_CALL) | (old & DEV_CALL);
    if (wanted == 0 || wanted == DEV_CALL) {
        // With no device left the converter's memory is given back. convertRate allocates it again
        // when it is next needed.
        std::lock_guard<std::mutex> lock(g_converterMutex);
        freeRateConverter();
    }
    // Devices in both sets stay open without a gap. Going from playing plus recording to playing
    // plus radio closes only the recording and opens only the radio.
    int toClose = old & ~wanted & ~DEV_CALL;
    int toOpen = wanted & ~old & ~DEV_CALL;
    // openSet takes its new value before anything is closed or opened, because closeDevicesLocked
    // looks at it to decide whether the "/dev/audio" path must end too.
    g_dev.openSet = (old & ~toClose) | toOpen;
    // Each branch here leaves both toClose and toOpen non-zero, so while this recording is in the
    // set the early return below is not taken. The device functions themselves skip what is
    // already open.
    if ((g_dev.openSet & DEV_DSP16_RECORD) && !(g_dev.openSet & DEV_CALL)) {
        // Recording on "/dev/dsp16" outside calls: it and "/dev/audio" are reopened together.
        if (toClose & DEV_AUDIO)
            toOpen |= DEV_DSP16_RECORD;
        else if (toOpen & DEV_AUDIO)
            toClose |= DEV_DSP16_RECORD;
        else if (g_dev.outputDevice == 14 || g_dev.outputDevice == 5) {
            toClose |= DEV_DSP16_RECORD;
            toOpen |= DEV_AUDIO;
        } else {
            toClose |= DEV_AUDIO;
            toOpen |= DEV_DSP16_RECORD;
        }
    }
    const bool firstOpen = old == 0 || old == DEV_CALL;
    if (toClose == 0 && toOpen == 0)
        return applyMixerRoutesLocked(firstOpen, force);
    // Closing comes before opening because some bits share a descriptor: opening first would find
    // the old "/dev/dsp16" in place, and the close would then take it away.
    int r = closeDevicesLocked(toClose);
    if (toOpen & DEV_BLUETOOTH)
        r += openBluetoothOutputLocked();
    r += openDevicesLocked(toOpen & ~DEV_BLUETOOTH);
    r += applyMixerRoutesLocked(firstOpen, force);
    // A headset that did not answer is not in the set; "/dev/dsp" stays in it also while the voice
    // stream has it closed (its PCM then goes to "/dev/dsp16"), and a failed open shows in writes.
    if (g_btHandle < 0)
        g_dev.openSet &= ~DEV_BLUETOOTH;
    return r;
}

// Sets an output or input device code; rolled back with the devices when reconfiguring fails.
int setDeviceCodeLocked(int &field, int code)
{
    if (code == field)
        return 0;
    // All three values are saved because field may be either device code and reconfiguring changes
    // openSet as it goes.
    const int oldOut = g_dev.outputDevice, oldIn = g_dev.inputDevice, oldSet = g_dev.openSet;
    field = code;
    const int r = reconfigureLocked(oldSet, true);
    // The caller gets the result of the failed move, not that of the way back.
    if (r != 0) {
        // Back to the devices open before, also those the failed move closed.
        g_dev.outputDevice = oldOut;
        g_dev.inputDevice = oldIn;
        reconfigureLocked(oldSet | g_dev.openSet, true);
    }
    return r;
}
} // namespace

// Gives one bit of the codec's rate mask. Rates without a bit of their own share one: 12000 gets
// the bit of 16000, and 22050 falls to the default along with 44100. writeBluetoothLocked then
// converts the samples.
int sbcFrequencyForRate(int rate)
{
    switch (rate) {
    case 8000: case 12000: case 16000: return 0x80;
    case 24000: case 32000: return 0x40;
    case 48000: return 0x10;
    default: return 0x20;
    }
}

// Same selector format as for "/dev/dsp16". 8000 Hz gives 32 fragments of 512 bytes, and anything
// above 32000 Hz gives 48 of 2048, which is 98304 bytes in all.
int dspFragmentForRate(int rate)
{
    if (rate <= 8000)
        return 0x200009;
    if (rate <= 16000)
        return 0x20000a;
    if (rate <= 32000)
        return 0x20000b;
    return 0x30000b;
}

namespace {
const int kPlaybackOutputs = DEV_DSP_PLAY | DEV_DSP16_PLAY | DEV_BLUETOOTH | DEV_AUDIO;
bool g_playbackHold = false;   // the mixer service has playback streams
bool g_heldOutput = false;     // the set's playback output is there only for them
} // namespace

int setDeviceSet(int bits)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (bits & DEV_DSP16_PLAY)
        bits = (bits & ~DEV_DSP16_PLAY) | DEV_DSP_PLAY;
    // The hold adds an output only if the manager's own set has none and no call is on. The flag
    // is worked out anew for each set, so an output the manager asks for itself is not removed
    // when the hold ends.
    g_heldOutput = g_playbackHold && !(bits & kPlaybackOutputs) && !inCallLocked();
    return reconfigureLocked(g_heldOutput ? bits | DEV_DSP_PLAY : bits, false);
}

int holdPlaybackOutput(bool hold)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (hold == g_playbackHold)
        return 0;
    g_playbackHold = hold;
    // If an output is open already, or a call is on, the hold is only remembered. The next
    // setDeviceSet takes it into account.
    if (hold && !(g_dev.openSet & kPlaybackOutputs) && !inCallLocked()) {
        g_heldOutput = true;
        return reconfigureLocked(g_dev.openSet | DEV_DSP_PLAY, false);
    }
    if (!hold && g_heldOutput) {
        // The manager asked for no output since the hold began: back to its set.
        g_heldOutput = false;
        // All playback bits are removed, not just DEV_DSP_PLAY, since the output device may have
        // turned the held output into the headset or "/dev/audio".
        return reconfigureLocked(g_dev.openSet & ~kPlaybackOutputs, false);
    }
    return 0;
}

// Works on the bits as given, without adapting them to the output device. The call bit always
// stays in the set, as ending a call is leaveCallMode's work.
int closeDeviceSet(int bits)
{
    if (bits == 0)
        return 0;
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    const int r = closeDevicesLocked(bits);
    // Closed devices leave the set, so that asking for them again opens them.
    g_dev.openSet &= ~(bits & ~DEV_CALL);
    return r;
}

int getOutputDevice()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_dev.outputDevice;
}

int setOutputDevice(int code)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return setDeviceCodeLocked(g_dev.outputDevice, code);
}

int getInputDevice()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_dev.inputDevice;
}

int setInputDevice(int code)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return setDeviceCodeLocked(g_dev.inputDevice, code);
}

void deviceNoteManagerState(bool callFlag, int voiceStreamState)
{
    g_managerCall = callFlag;
    g_voiceStreamState = voiceStreamState;
}

// Non-zero only when "/dev/dsp" is wanted, is closed, and the voice stream is not the reason. The
// value is the code of the last open attempt, from -100 to -103.
int playbackOpenFailure()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (!(g_dev.openSet & DEV_DSP_PLAY) || g_dev.dspFd >= 0 || g_voiceStreamState == 2)
        return 0;
    return g_dspOpenFailure;
}

int currentDeviceSet()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_dev.openSet;
}

namespace {
int writeWhole(int fd, const void *data, size_t length, bool loud)
{
    if (fd < 0)
        return -701;
    // A short write counts as a failure just like an error, so 0 means the device took the whole
    // block.
    if (SoundDev_write(fd, data, length) != ssize_t(length)) {
        if (loud)
            std::fprintf(stderr, "\n----- -702 ------\n");
        return -702;
    }
    return 0;
}

std::vector<int16_t> toMono(const char *block, size_t length, int channels)
{
    // Expects 1 or 2 channels. An incomplete last frame is dropped: 10 bytes of stereo give 2 mono
    // samples and the last 2 bytes are ignored.
    std::vector<int16_t> mono(channels == 2 ? length / 4 : length / 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        int16_t s[2];
        std::memcpy(s, block + i * 2 * size_t(channels), 2 * size_t(channels));
        // The pair is added as int because two loud samples do not fit in 16 bits: 30000 and 30000
        // make 60000 before halving back to 30000.
        mono[i] = channels == 2 ? int16_t((int(s[0]) + int(s[1])) / 2) : s[0];
    }
    return mono;
}
} // namespace

int writePcm(const void *data, size_t length)
{
    if (!data || length == 0)
        return -801;
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    const int set = g_dev.openSet;
    if ((set & ~DEV_CALL) == 0)
        return -802;
    const char *in = static_cast<const char *>(data);
    const char *block = in;
    std::vector<int16_t> adapted;
    // A trailing odd byte is half a sample and is left out.
    size_t len = length & ~size_t(1);
    // Read once, so that the choice of mono or stereo and the choice of descriptor below agree
    // even if the state changes during the write.
    const int voiceState = g_voiceStreamState;
    if (set & (DEV_DSP_PLAY | DEV_BLUETOOTH)) {
        // "/dev/dsp" and the headset play stereo: a mono stream has each sample doubled into a pair.
        if (voiceState != 2 && g_dev.playbackChannels == 1) {
            size_t n = len / 2;
            adapted.resize(n * 2);
            for (size_t i = 0; i < n; ++i) {
                int16_t s;
                std::memcpy(&s, in + 2 * i, 2);
                adapted[2 * i] = adapted[2 * i + 1] = s;
            }
            block = reinterpret_cast<const char *>(adapted.data());
            len = n * 4;
        }
    } else if (g_dev.playbackChannels == 2) {
        adapted = toMono(in, len, 2);
        block = reinterpret_cast<const char *>(adapted.data());
        len = adapted.size() * 2;
    }
    int r = 0;
    // A "/dev/dsp" that is closed for the voice stream is replaced by "/dev/dsp16". If it is
    // closed for another reason, writeWhole reports -701.
    if (set & DEV_DSP_PLAY)
        r += writeWhole(voiceState == 2 && g_dev.dspFd < 0 ? g_dev.dsp16Fd : g_dev.dspFd, block, len, true);
    else if (set & DEV_DSP16_PLAY)
        r += writeWhole(g_dev.dsp16Fd, block, len, false);
    if (set & DEV_AUDIO) {
        // "/dev/audio" plays 8 kHz mono: the block as handed in, reduced to mono and converted.
        std::vector<int16_t> mono = toMono(in, length & ~size_t(1), g_dev.playbackChannels == 2 ? 2 : 1);
        const int16_t *out = mono.data();
        int count = int(mono.size());
        int16_t *converted = nullptr;
        int cr = 0;
        // On success count becomes the converted length. With equal rates converted stays null and
        // the mono samples are written as they are.
        if (g_dev.voiceRate != g_dev.playbackRate && count > 0)
            cr = convertRate(mono.data(), count, g_dev.playbackRate, g_dev.voiceRate, &converted, &count, 0);
        if (cr != 0) {
            r += cr;
        } else {
            if (converted)
                out = converted;
            if (g_dev.audioFd < 0)
                r += -1;
            else if (SoundDev_write(g_dev.audioFd, out, size_t(count) * 2) < 0)
                r += -1;
        }
        std::free(converted);
    } else if (set & DEV_BLUETOOTH) {
        r += writeBluetoothLocked(block, len);
        // A lost headset leaves the set at once, so later blocks no longer try it. Asking for the
        // device set again makes reconfigureLocked open it anew.
        if (g_btHandle < 0)
            g_dev.openSet &= ~DEV_BLUETOOTH;
    }
    return r;
}

namespace {
// Reads size bytes; in a call the device's PCM comes through "/dev/phone" as pairs of which the
// second sample is the one recorded.
int readDeviceLocked(int fd, void *buffer, size_t size, bool fromPhonePairs)
{
    if (fromPhonePairs) {
        if (g_dev.phoneFd < 0)
            return -702;
        // The vector holds size samples, which is twice the bytes asked for. For a 320-byte buffer
        // 640 bytes are read, 160 pairs, and each pair gives one of the 160 samples returned.
        std::vector<int16_t> pairs(size);
        if (SoundDev_read(g_dev.phoneFd, pairs.data(), size * 2) != ssize_t(size * 2))
            return -701;
        auto *out = static_cast<char *>(buffer);
        for (size_t i = 0; i < size / 2; ++i)
            std::memcpy(out + 2 * i, &pairs[2 * i + 1], 2);
        return 0;
    }
    if (fd < 0)
        return -702;
    return SoundDev_read(fd, buffer, size) == ssize_t(size) ? 0 : -701;
}
} // namespace

void setRecordMute(int flag) { g_recordMute = flag; }

int readPcm(void *buffer, size_t size)
{
    // This is the only failure the caller sees. Muted recording, a missing device and a short read
    // all give a full buffer of silence and 0.
    if (!buffer)
        return -1;
    int r = -703;
    if (!g_recordMute) {
        std::lock_guard<std::mutex> lock(g_deviceMutex);
        const int set = g_dev.openSet;
        if (set & DEV_PHONE_RECORD)
            r = readDeviceLocked(g_dev.phoneFd, buffer, size, false);
        else if (set & DEV_DSP16_RECORD)
            r = readDeviceLocked((set & DEV_AUDIO) ? g_dev.audioFd : g_dev.dsp16Fd, buffer, size, inCallLocked());
    }
    // Runs after the device mutex has been released, so the short sleep does not hold up other
    // callers.
    if (r < 0) {
        // A record source that is missing gives nothing this time; the caller just goes on.
        std::memset(buffer, 0, size);
        usleep(1);
    }
    return 0;
}

int setPlaybackRate(int rate)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // The rate is kept in 16 bits, and a larger value would be cut to a different rate.
    if (rate <= 0 || rate > 65535)
        return -1;
    if (rate == g_dev.playbackRate)
        return 0;
    uint16_t old = g_dev.playbackRate;
    // Stored even when nothing is open, so the next open of "/dev/dsp" or of the headset uses it.
    // If an open "/dev/dsp" refuses the rate, the old value is put back.
    g_dev.playbackRate = uint16_t(rate);
    if (g_dev.dspFd >= 0) {
        int r = rate;
        int sum = SoundDev_ioctl(g_dev.dspFd, SNDCTL_DSP_SYNC, nullptr) + SoundDev_ioctl(g_dev.dspFd, SNDCTL_DSP_SPEED, &r);
        if (sum < 0) {
            g_dev.playbackRate = old;
            return sum;
        }
        int frag = dspFragmentForRate(rate);
        SoundDev_ioctl(g_dev.dspFd, SNDCTL_DSP_SETFRAGMENT, &frag);
    }
    // A headset that refuses the new configuration is closed and leaves the set, yet the call
    // still returns 0 because the playback rate itself has changed.
    if (g_btHandle >= 0) {
        g_btConfig.frequencyBit = uint8_t(sbcFrequencyForRate(rate));
        btOutputFlush(uint32_t(g_btHandle));
        if (btOutputControl(uint32_t(g_btHandle), BT_SET_CONFIGURATION, &g_btConfig) != 0) {
            closeBluetoothLocked();
            g_dev.openSet &= ~DEV_BLUETOOTH;
        }
        resetCountersLocked();
    }
    return 0;
}

int setVoiceRate(int rate)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // Unlike the playback rate, a voice rate is not remembered while "/dev/dsp16" is closed. That
    // case returns 0 like an unchanged rate, so getVoiceRate tells what is in force.
    if (rate <= 0 || rate > 65535 || rate == g_dev.voiceRate || g_dev.dsp16Fd < 0)
        return 0;
    int r = rate;
    // The sync comes first so that samples already queued play out at the rate they were made for;
    // if it fails the speed is not touched.
    if (SoundDev_ioctl(g_dev.dsp16Fd, SNDCTL_DSP_SYNC, nullptr) != 0 || SoundDev_ioctl(g_dev.dsp16Fd, SNDCTL_DSP_SPEED, &r) != 0)
        return -1;
    g_dev.voiceRate = uint16_t(rate);
    int frag = dsp16FragmentForRate(rate);
    SoundDev_ioctl(g_dev.dsp16Fd, SNDCTL_DSP_SETFRAGMENT, &frag);
    return 0;
}

int getVoiceRate()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_dev.voiceRate;
}

int setPlaybackChannels(int channels)
{
    if (channels != 1 && channels != 2)
        return -301;
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_dev.playbackChannels = uint16_t(channels);
    return 0;
}

int getPlaybackRate()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_dev.playbackRate;
}

// The descriptor stays owned by this layer and is closed when the call ends or the phone is
// released, so callers must neither close it nor keep it.
int getPhoneFd()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_dev.phoneFd;
}

int enterCallMode()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (inCallLocked() || g_dev.phoneFd >= 0)
        return 0;
    const int remembered = g_dev.openSet;
    // The set is emptied before the close, so that ending "/dev/dsp16" also ends the "/dev/audio"
    // path. The call bit is not set yet, hence the devices close by their non-call paths.
    g_dev.openSet = 0;
    closeDevicesLocked(remembered);
    // Outputs 1, 6 and 15 move to 2 for the call. The other outputs listed stay and only get the
    // input that belongs to them.
    switch (g_dev.outputDevice) {
    case 15: case 6: case 1: g_dev.outputDevice = 2; g_dev.inputDevice = 1; break;
    case 0: case 4: g_dev.inputDevice = 2; break;
    case 3: g_dev.inputDevice = 0; break;
    case 10: g_dev.inputDevice = 6; break;
    case 11: g_dev.inputDevice = 7; break;
    default: break;
    }
    int r = applyMixerRoutesLocked(true, true);
    g_dev.phoneFd = SoundDev_open("/dev/phone", O_RDONLY);
    if (g_dev.phoneFd < 0)
        return r + -801;
    // The call bit must be set before the remembered devices are requested, because both adapting
    // the request and opening the devices depend on it.
    g_dev.openSet = DEV_CALL;
    return r + reconfigureLocked(remembered & ~DEV_CALL, true);
}

int leaveCallMode()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (!inCallLocked())
        return 0;
    const int remembered = g_dev.openSet & ~DEV_CALL;
    // The call bit stays while the devices close, so that recording and routes end through
    // "/dev/phone". Only then is phoneFd closed, since those requests need it.
    g_dev.openSet = DEV_CALL;
    int r = closeDevicesLocked(remembered);
    closeFd(g_dev.phoneFd);
    // Undoes the move made for the call. Output 2 always becomes 1, also when the call began on 6
    // or 15.
    if (g_dev.outputDevice == 2) {
        g_dev.outputDevice = 1;
        g_dev.inputDevice = 1;
    }
    g_dev.openSet = 0;
    return r + reconfigureLocked(remembered, true);
}

int phoneDeviceRequest(int release)
{
    if (!g_managerCall)
        return -1;
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (!inCallLocked())
        return -1;
    // Releasing a phone that is already released, or taking one already open, changes nothing and
    // counts as success.
    if ((release == 1 && g_dev.phoneFd < 0) || (release == 0 && g_dev.phoneFd >= 0))
        return 0;
    const int remembered = g_dev.openSet & ~DEV_CALL;
    g_dev.openSet = DEV_CALL;
    // The other devices close first, as their call paths may need phoneFd, and are requested again
    // once the phone has been closed or opened. Call mode lasts throughout.
    int r = closeDevicesLocked(remembered);
    if (release == 1) {
        closeFd(g_dev.phoneFd);
    } else {
        g_dev.phoneFd = SoundDev_open("/dev/phone", O_RDONLY);
        if (g_dev.phoneFd < 0)
            return r + -801;
    }
    return r + reconfigureLocked(remembered, false);
}

int applyOutputVolume(int step)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // Only remembers the step, which runs from 0 to 10; no device or mixer is written here.
    if (step < 0 || step > 10)
        return -1;
    g_dev.volumeStep = step;
    return 0;
}

namespace {
int writeMixerChannelLocked(int channel, int percent)
{
    int fd = SoundDev_open("/dev/mixer", O_RDWR);
    if (fd < 0)
        return -601;
    int value = percent;
    int r = SoundDev_ioctl(fd, MIXER_WRITE(channel), &value);
    SoundDev_close(fd);
    return r;
}
} // namespace

int setInputGain(int percent)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (percent == g_dev.inputGain)
        return 0;
    // The new gain is remembered only after the mixer took it. A failed write therefore does not
    // make the next call with the same value look unnecessary.
    int r = writeMixerChannelLocked(12, percent);
    if (r == 0)
        g_dev.inputGain = percent;
    return r;
}

int setOutputGain(int percent)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // A refused gain is not reported: the result is 0 in either case. As it is not remembered, the
    // same value will be tried again.
    if (percent != g_dev.outputGain && writeMixerChannelLocked(13, percent) == 0)
        g_dev.outputGain = percent;
    return 0;
}

int writeFmRadio(const char *data, int length)
{
    if (!data || length < 0)
        return -1;
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (g_dev.fmFd < 0)
        return -701;
    return int(SoundDev_write(g_dev.fmFd, data, size_t(length)));
}

int readFmRadio(char *buffer, int size)
{
    if (!buffer || size < 0)
        return -1;
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (g_dev.fmFd < 0)
        return -701;
    return int(SoundDev_read(g_dev.fmFd, buffer, size_t(size)));
}

int controlVibrator(int selector, int on)
{
    if (selector != 0)
        return -1;
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // The descriptor stays open across repeated starts and is closed by the stop. Stopping a
    // vibrator that was never started succeeds without opening the device.
    if (on == 1) {
        if (g_vibratorFd < 0)
            g_vibratorFd = SoundDev_open("/dev/vibrator", O_WRONLY);
        if (g_vibratorFd < 0)
            return -1;
        return requestValue(g_vibratorFd, VIBRATOR_START, 2);
    }
    if (on == 0) {
        if (g_vibratorFd >= 0) {
            requestBare(g_vibratorFd, VIBRATOR_STOP);
            closeFd(g_vibratorFd);
        }
        return 0;
    }
    return -1;
}

int setPhoneAuxSwitch(int fd, int selector, int value)
{
    if (selector != 0)
        return -1;
    if (fd < 0)
        return -100;
    if (value != 0 && value != 1)
        return 0;
    return requestValue(fd, PHONE_AUX_SWITCH, value);
}

namespace {
// One write of a mixer channel or source with "/dev/mixer" opened for it: 0, -1 when the request
// fails, openFail when the mixer does not open.
int mixerRequest(unsigned long request, int value, int openFail)
{
    int fd = SoundDev_open("/dev/mixer", O_RDWR);
    if (fd < 0)
        return openFail;
    int r = requestValue(fd, request, value);
    SoundDev_close(fd);
    return r;
}
} // namespace

int setPhonePaths(int fd, int input, int output)
{
    const bool call = g_managerCall;
    // Sets a base gain that several input cases then replace, 4 with 93 for example. A refused
    // gain ends the whole request at once, while most later failures are added to r. The device
    // mutex is not held here, since setInputDevice and setOutputDevice take it themselves.
    if (mixerRequest(MIXER_WRITE_INPUT_GAIN, 54, -1) != 0)
        return -1;
    int r = 0;
    // Input step: the switch, the microphone gain, the new input device and its record source.
    int newInput = -1, source = -1;
    auto inputSwitch = [&](int value, int failure) {
        if (fd < 0 || requestValue(fd, PHONE_INPUT_SWITCH, value) != 0)
            r += failure;
    };
    switch (input) {
    case 0:
        break;
    case 1:
        inputSwitch(1, -110);
        break;
    case 2:
        inputSwitch(0, -110);
        newInput = 1, source = 1;
        break;
    case 3:
        inputSwitch(0, -110);
        if (mixerRequest(MIXER_WRITE_INPUT_GAIN, 6, -1) != 0)
            return -1;
        newInput = 0, source = 0;
        break;
    case 4:
        inputSwitch(0, -110);
        if (mixerRequest(MIXER_WRITE_INPUT_GAIN, 93, -1) != 0)
            return -1;
        newInput = 2, source = 2;
        break;
    case 5: case 6:
        if (!call)
            return -161;
        inputSwitch(0, -110);
        if (mixerRequest(MIXER_WRITE_INPUT_GAIN, 16, -1) != 0)
            return -1;
        newInput = 6, source = 3;
        break;
    case 7:
        inputSwitch(0, -110);
        if (fd < 0 || requestBare(fd, PHONE_ROUTE_PCM) != 0)
            r += -153;
        newInput = 5;
        break;
    default:
        return -161;
    }
    if (newInput >= 0) {
        // Indexed by the input selector, which is 2 to 7 whenever newInput is set. The same code
        // is added for the device and for the record source, so if both fail for selector 2 the
        // sum is -240.
        static const int failures[8] = {0, 0, -120, -130, -140, -150, -160, -153};
        managerSettings.inputPath = newInput;
        if (setInputDevice(newInput) != 0)
            r += failures[input];
        if (source >= 0 && mixerRequest(MIXER_WRITE_RECSRC, source, -1) != 0)
            r += failures[input];
    }
    // Output step.
    auto outputSwitch = [&](int value) {
        return fd >= 0 && requestValue(fd, PHONE_OUTPUT_SWITCH, value) == 0 ? 0 : -101;
    };
    // Each output case fills these three and the common steps below use them. Selectors 6, 7 and 8
    // keep the shared failure code -107.
    int route = -1, outSource = -1, failure = -107;
    switch (output) {
    case 0: return r;
    case 1: return r + outputSwitch(1);
    case 2: route = 2, outSource = 2, failure = -102; break;
    case 3: route = 1, outSource = 1, failure = -103; break;
    case 4: route = 3, outSource = 3, failure = -104; break;
    case 5: route = 1, outSource = 1, failure = -106; break;
    case 6: route = 0, outSource = 0; break;
    case 7: route = 9, outSource = 6; break;
    case 8: route = 10, outSource = call ? 11 : 5; break;
    case 11: {
        if (fd < 0 || requestValue(fd, PHONE_INPUT_SWITCH, 0) != 0)
            r += -180;
        // This path goes over the phone driver's PCM route, so it returns without the output
        // switch, the volume and the mixer source set below.
        setOutputDevice(5);
        if (fd < 0 || requestBare(fd, PHONE_ROUTE_PCM) != 0)
            r += -183;
        return r;
    }
    default:
        return r + -108;
    }
    r += outputSwitch(0);
    managerSettings.outputPath = route;
    const int step = call ? managerSettings.inCallStep : managerSettings.volumeStep;
    if (setOutputVolumeStep(step) != 0)
        r += output == 8 ? -115 : -113;
    if (setOutputDevice(route) != 0)
        r += failure;
    // Written explicitly because setOutputDevice does nothing when the device code is unchanged,
    // and the mixer would then keep its previous source.
    if (mixerRequest(MIXER_WRITE_OUTSRC, outSource, -1) != 0)
        r += failure;
    return r;
}

// Operation 1 reads the step in use and operation 0 sets one. Setting writes the clamped step back
// through the pointer and stores it for calls and normal playback alike. Other operations do
// nothing and return 0.
int phoneLevelRequest(int op, int *step)
{
    ManagerSettings &S = managerSettings;
    if (op == 1) {
        *step = S.callMode ? S.inCallStep : S.volumeStep;
        return 0;
    }
    if (op != 0)
        return 0;
    *step = clampVolumeStep(*step);
    S.volumeStep = S.inCallStep = *step;
    return setOutputVolumeStep(*step) == 0 ? 0 : -104;
}

int adjustCallLevel(int percent, int which, int route)
{
    // The percentage passes through unchanged unless the manager reports a call and the override
    // is 1.
    if (!g_managerCall || g_callLevelOverride != 1)
        return percent;
    int v = 0;
    if (which == 0xE001 && (route == 11 || route == 12)) {
        if (volumeTableValue(19, 9, &v) != 0)
            return percent;
        // Integer steps: a table value of 3 gives 15 / 3 = 5, then 500 / 15 = 33, plus 3 is 36. A
        // value of 33 would give 103 and is held at 100.
        int p = (v + 12) / 3 * 100 / 15 + 3;
        return p > 99 ? 100 : p;
    }
    // getInputDevice takes the device mutex, so this function must not be called with it held.
    if (which == 0xE002 && (route == 12 || getInputDevice() == 7)) {
        if (volumeTableValue(11, 9, &v) != 0)
            return percent;
        // The value is limited to 0 to 31 and halved. From 31 comes 15, then 1500 / 31 = 48, plus
        // 1 is 49.
        int half = (v < 0 ? 0 : v > 31 ? 31 : v) / 2;
        int p = half * 100 / 31 + 1;
        return p > 100 ? 100 : p;
    }
    return percent;
}

int setCallLevelOverride(int mode)
{
    if (!g_managerCall)
        return -1;
    g_callLevelOverride = uint8_t(mode);
    return 0;
}

int handleRouteRequest(RouteRequest *q)
{
    switch (q->code) {
    case 0: case 0xF001:
        return startCallAudio(false);
    case 1: case 2: case 3: case 4:
        return startCallAudio(true);
    case 0xA000:
        stopCallAudio();
        applyPaths(managerSettings.inputPath, managerSettings.outputPath, 0);
        return 0;
    case 0xA003:
        return controlVibrator(q->byte1, q->byte2);
    case 0xA004:
        return setPhoneAuxSwitch(getPhoneFd(), q->byte1, q->byte2);
    case 0xA005: {
        int step = q->byte2;
        int r = phoneLevelRequest(q->byte1, &step);
        // The step goes back in the request itself: the current one after a read, the clamped one
        // after a set.
        q->byte2 = uint8_t(step);
        return r;
    }
    case 0xA006:
        return setPhonePaths(getPhoneFd(), q->byte1, q->byte2);
    case 0xA044:
        // The saved in-call step is applied only if call audio started, and phoneLevelRequest then
        // stores it as the normal step too. The request returns 0 in both cases.
        if (startCallAudio(false) == 0) {
            int step = managerSettings.inCallStep;
            phoneLevelRequest(0, &step);
        }
        return 0;
    case 0xA045:
        startCallAudio(false);
        mixerRequest(MIXER_AUX_RESET, 0, -100);
        setPhonePaths(getPhoneFd(), 3, 4);
        // These gains follow setPhonePaths because that function writes the input gain itself and
        // would overwrite the 0. The input gain is changed only if the output gain was accepted.
        if (mixerRequest(MIXER_WRITE_OUTPUT_GAIN, 70, -100) == 0)
            mixerRequest(MIXER_WRITE_INPUT_GAIN, 0, -100);
        setPhoneAuxSwitch(getPhoneFd(), 0, 1);
        return 0;
    default:
        return 0;
    }
}

void closeFmRadio()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // Masked with the open set, so nothing is sent or closed when the radio is not in it.
    closeDevicesLocked(g_dev.openSet & DEV_FM_RADIO);
    g_dev.openSet &= ~DEV_FM_RADIO;
}

int convertRate(const int16_t *source, int sampleCount, int fromRate, int toRate, int16_t **output,
                int *outputCount, int layout)
{
    // Counts are in samples over both channels, so a stereo pair counts as two. On success the
    // caller owns the malloc'ed output and frees it. On failure output and outputCount are left as
    // they were, which is why callers start with a null pointer.
    if (!source || !output || !outputCount || sampleCount < 0)
        return -1;
    if (layout != 0 && layout != 2)
        return -2;
    std::lock_guard<std::mutex> lock(g_converterMutex);
    if (!allocRateConverter())
        return -1;
    auto *out = static_cast<int16_t *>(std::malloc(SM_CONVERT_MAX_SAMPLES * sizeof(int16_t)));
    if (!out)
        return -1;
    const int channels = layout == 2 ? 2 : 1;
    int produced = 0;
    if (fromRate == toRate) {
        produced = sampleCount < SM_CONVERT_MAX_SAMPLES ? sampleCount : SM_CONVERT_MAX_SAMPLES;
        // Cuts the copy to whole frames: 7 samples in the stereo layout give 6.
        produced -= produced % channels;
        std::memcpy(out, source, size_t(produced) * sizeof(int16_t));
    } else {
        // Setup happens only when the rates or the layout change or the last setup failed.
        // Successive blocks of one stream thus continue with the state the engine kept, without a
        // break at each block.
        if (fromRate != g_convFrom || toRate != g_convTo || layout != g_convLayout || g_convInit != 0) {
            std::memset(g_converter->work, 0, SRC_WORK_BYTES);
            int mode = audio_mixer_calculate_mode(fromRate, toRate);
            // No mode for this pair of rates gives the positive result 2, and a failed src_init
            // gives 4, so callers must test for non-zero and not just for negative results.
            if (mode == -1) {
                std::free(out);
                return 2;
            }
            g_convInit = src_init(g_converter, mode, layout == 2 ? 1 : 0);
            g_convFrom = uint16_t(fromRate);
            g_convTo = uint16_t(toRate);
            g_convLayout = layout;
            if (g_convInit != 0) {
                std::free(out);
                return 4;
            }
        }
        int used = 0;
        while (used < sampleCount && produced < SM_CONVERT_MAX_SAMPLES) {
            SRC_IO_T io;
            io.input = source + used;
            // The samples are interleaved, so the right channel starts one sample after the left
            // in the same buffer.
            io.inputRight = layout == 2 ? source + used + 1 : nullptr;
            io.output = out + produced;
            int remaining = sampleCount - used;
            // The field has 16 bits, so long input goes in parts. The limit is even to keep stereo
            // pairs whole: 70000 samples are offered as 65534 first, and the rest follows.
            io.inputCount = uint16_t(remaining < 0xFFFF ? remaining : 0xFFFE);
            io.outputRoom = uint16_t(SM_CONVERT_MAX_SAMPLES - produced);
            // An engine error ends the conversion early. What was produced up to then is still
            // returned, with result 0.
            if (src_convert(g_converter, 2048, &io) != 0)
                break;
            // The engine may keep a short tail for its filter and give nothing back: that input is
            // held inside it, and waiting on it again would never end.
            if (io.inputCount == 0 && io.outputRoom == 0)
                break;
            // The engine has replaced both fields: inputCount now tells what it consumed and
            // outputRoom what it produced.
            used += io.inputCount;
            produced += io.outputRoom;
        }
    }
    *output = out;
    *outputCount = produced;
    return 0;
}

int updatePlayedCounters(int op, int index, const int32_t *sizes)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // Each counter estimates how many bytes of a stream still wait in the device. Operation 1
    // clears one counter, or all for an index outside 0 to 7; operation 0 adds a mixed block;
    // operation 2 reads one. In sizes, entries 0 to 7 belong to the streams and entry 8 is the
    // whole block.
    if (op == 1) {
        if (index >= 0 && index < 8)
            g_played[index] = 0;
        else
            resetCountersLocked();
        return 0;
    }
    if (op != 0 && op != 2)
        return -1;
    if (op == 0 && !sizes)
        return -1;
    int64_t scaled[9] = {};
    if (sizes) {
        const bool stereoOut = (g_dev.openSet & (DEV_DSP_PLAY | DEV_BLUETOOTH)) != 0;
        for (int i = 0; i < 9; ++i) {
            scaled[i] = sizes[i];
            // Sizes come in the stream's format but the queue is measured in device bytes. Mono
            // played on a stereo output takes twice the bytes, and stereo reduced to mono takes
            // half.
            if (stereoOut && g_dev.playbackChannels == 1)
                scaled[i] *= 2;
            else if (!stereoOut && g_dev.playbackChannels == 2)
                scaled[i] /= 2;
        }
    }
    const int q = queuedBytesLocked();
    if (q < 0)
        return -1;
    // What left the queue since the last update. With 8192 bytes then and 6144 now, 2048 were
    // played; if the queue has grown, the result is 0 and not negative.
    const int64_t played = std::max<int64_t>(g_lastQueued, q) - q;
    if (op == 0) {
        const int64_t total = q + scaled[8];
        for (int i = 0; i < 8; ++i) {
            // Continuing those numbers with a block of 4096: a counter of 8192 becomes 8192 + 4096
            // - 2048 = 10240, which is also the new total. A stream that had run dry would get
            // 2048 and is raised to the 4096 just added.
            int64_t c = g_played[i] + scaled[i] - played;
            c = std::max(c, scaled[i]);
            c = std::min(c, total);
            g_played[i] = int32_t(c);
        }
        g_playedTotal = g_lastQueued = int32_t(total);
        return 0;
    }
    for (int32_t &c : g_played)
        c = int32_t(std::min<int64_t>(std::max<int64_t>(c - played, 0), q));
    // Remembering the present queue keeps the bytes just subtracted from being subtracted again at
    // the next update. An index out of range returns -1, but the counters have been brought up to
    // date.
    g_playedTotal = g_lastQueued = q;
    return index >= 0 && index < 8 ? g_played[index] : -1;
}

int getOutputLatency()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // Bytes per frame of the playback stream. With stereo at 44100 Hz and 35280 bytes queued,
    // 35280000 / 176400 gives 200 milliseconds. When no queue can be measured the answer is 100.
    const int frame = 2 * (g_dev.playbackChannels == 2 ? 2 : 1);
    if (g_dev.dspFd >= 0) {
        int q = queuedOnLocked(g_dev.dspFd);
        return q < 0 ? 100 : int(int64_t(q) * 1000 / (int64_t(g_dev.playbackRate) * frame));
    }
    if (g_btHandle >= 0) {
        // The query works on a copy, so the reply does not overwrite the configuration that the
        // stream was set up with.
        BtStreamConfig c = g_btConfig;
        if (btOutputControl(uint32_t(g_btHandle), BT_QUEUED_BYTES, &c) != 0) {
            closeBluetoothLocked();
            g_dev.openSet &= ~DEV_BLUETOOTH;
            return 100;
        }
        return int(int64_t(c.queuedBytes) * 1000 / (int64_t(g_dev.playbackRate) * frame));
    }
    if (g_dev.dsp16Fd >= 0) {
        int q = queuedOnLocked(g_dev.dsp16Fd);
        return q < 0 ? 100 : int(int64_t(q) * 1000 / (int64_t(g_dev.voiceRate) * 2));
    }
    return 100;
}

int drainOutputs()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (g_dev.dspFd < 0 && g_dev.dsp16Fd < 0 && g_dev.audioFd < 0 && g_btHandle < 0)
        return -401;
    int r = 0;
    if (g_dev.dspFd >= 0) {
        // The sync waits until the queued samples have played, and the device mutex is held
        // meanwhile. Other calls into this layer that need it wait too.
        r += SoundDev_ioctl(g_dev.dspFd, SNDCTL_DSP_SYNC, nullptr);
        resetCountersLocked();
    }
    if (g_dev.dsp16Fd >= 0)
        r += SoundDev_ioctl(g_dev.dsp16Fd, SNDCTL_DSP_SYNC, nullptr);
    if (g_dev.audioFd >= 0) {
        r += SoundDev_ioctl(g_dev.audioFd, SNDCTL_DSP_SYNC, nullptr);
        resetCountersLocked();
    }
    if (g_btHandle >= 0) {
        // A headset that fails to flush is dropped from the set, but that is not added to the
        // result.
        if (btOutputFlush(uint32_t(g_btHandle)) != 0) {
            closeBluetoothLocked();
            g_dev.openSet &= ~DEV_BLUETOOTH;
        }
        resetCountersLocked();
    }
    return r;
}

int reopenDsp()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // Does something only when "/dev/dsp" belongs to the set but is closed, for instance after an
    // earlier open failed.
    if (!(g_dev.openSet & DEV_DSP_PLAY) || g_dev.dspFd >= 0)
        return 0;
    return openDspLocked();
}

int discardRecordBacklog()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    const int fd = g_dev.dsp16Fd >= 0 ? g_dev.dsp16Fd : g_dev.audioFd;
    if (fd < 0)
        return 0;
    audio_buf_info info;
    if (SoundDev_ioctl(fd, SNDCTL_DSP_GETISPACE, &info) != 0)
        return -100;
    // The driver tells how many bytes can be read without waiting, so the read below takes just
    // the backlog. With nothing recorded the read is skipped, since it could block.
    if (info.bytes <= 0)
        return 0;
    std::vector<char> dropped;
    // A failed allocation becomes an error code here, so no exception leaves the function.
    try {
        dropped.resize(size_t(info.bytes) + 64);
    } catch (const std::bad_alloc &) {
        return -101;
    }
    return SoundDev_read(fd, dropped.data(), size_t(info.bytes)) < 0 ? -120 : 0;
}

void resetDeviceLayer()
{
    {
        // The converter mutex is released before the device mutex is taken, because holding it
        // across that step would reverse the order used elsewhere.
        std::lock_guard<std::mutex> lock(g_converterMutex);
        freeRateConverter();
    }
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    closeDspLocked();
    g_dspOpenFailure = 0;
    g_dspFailureSaid = false;
    closeBluetoothLocked();
    g_btConfig = BtStreamConfig{};
    resetCountersLocked();
    // The descriptors are closed before g_dev is replaced; afterwards their numbers would be lost
    // and the devices would stay open.
    for (int *fd : {&g_dev.phoneFd, &g_dev.fmFd, &g_dev.dsp16Fd, &g_dev.audioFd, &g_vibratorFd})
        closeFd(*fd);
    g_dev = AudioDeviceState();
    g_routeCache[0] = g_routeCache[1] = -1;
    g_callLevelOverride = 0;
    g_recordMute = 0;
    g_managerCall = false;
    g_voiceStreamState = 0;
    g_playbackHold = g_heldOutput = false;
}

AudioDeviceState deviceStateSnapshot()
{
    // The copy is consistent at the moment it is made. Its descriptors still belong to this layer
    // and may be closed at any time after the return.
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_dev;
}
