#include "devicelayer.h"

#include "bluetooth/btstream.h"

#include "sounddev.h"
#include "srcconv.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {
std::mutex g_deviceMutex;
AudioDeviceState g_dev;
int g_phoneFd = -1;   // "/dev/phone" opened for recording on the first read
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

void resetCountersLocked()
{
    for (int32_t &c : g_played)
        c = 0;
    g_playedTotal = g_lastQueued = 0;
}

// Bytes queued in the first open output, or -1.
int queuedBytesLocked()
{
    if (g_dev.dspFd < 0)
        return -1;
    audio_buf_info info;
    if (SoundDev_ioctl(g_dev.dspFd, SNDCTL_DSP_GETOSPACE, &info) != 0)
        return -1;
    int q = info.fragstotal * info.fragsize - info.bytes;
    return q < 0 ? 0 : q;
}
int g_convLayout = -1;
int g_convInit = -1;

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
    src_release(g_converter);
    std::free(g_converter->work);
    std::free(g_converter);
    g_converter = nullptr;
    g_convFrom = g_convTo = 0;
    g_convLayout = g_convInit = -1;
}

int openDspLocked()
{
    int fd = SoundDev_open("/dev/dsp", O_WRONLY);
    if (fd < 0)
        return -100;
    int blk = 0;
    SoundDev_ioctl(fd, SNDCTL_DSP_GETBLKSIZE, &blk);
    int frag = dspFragmentForRate(g_dev.playbackRate);
    SoundDev_ioctl(fd, SNDCTL_DSP_SETFRAGMENT, &frag);
    SoundDev_ioctl(fd, SNDCTL_DSP_GETBLKSIZE, &blk);
    int fmt = AFMT_S16_LE, rate = g_dev.playbackRate, ch = g_dev.playbackChannels;
    int r = 0;
    if (SoundDev_ioctl(fd, SNDCTL_DSP_SETFMT, &fmt) != 0)
        r = -101;
    else if (SoundDev_ioctl(fd, SNDCTL_DSP_SPEED, &rate) != 0)
        r = -102;
    else if (SoundDev_ioctl(fd, SNDCTL_DSP_CHANNELS, &ch) != 0)
        r = -103;
    if (r != 0) {
        SoundDev_close(fd);
        return r;
    }
    g_dev.dspFd = fd;
    return 0;
}

void closeDspLocked()
{
    if (g_dev.dspFd >= 0) {
        SoundDev_close(g_dev.dspFd);
        g_dev.dspFd = -1;
    }
}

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
    const int target = sbcRateForFrequencyBit(g_btConfig.frequencyBit);
    if (!target)
        return -2;
    // Pieces small enough that one conversion's output (six times the input at most) always fits.
    const size_t pieceSamples = 512;
    const int16_t *in = reinterpret_cast<const int16_t *>(block);
    const size_t samples = length / 2;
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
        int n = count > 0 ? btOutputWrite(uint32_t(g_btHandle), piece, uint32_t(count) * 2) : 0;
        std::free(converted);
        if (n < 0) {
            closeBluetoothLocked();
            return -1;
        }
    }
    return 0;
}

// The request as the output device and call mode have it.
int normaliseRequestLocked(int bits)
{
    if (bits & (DEV_DSP_PLAY | DEV_DSP16_PLAY | DEV_BLUETOOTH | DEV_AUDIO)) {
        switch (g_dev.outputDevice) {
        case 5: bits = (bits & ~0x25) | DEV_AUDIO; break;
        case 14: bits = (bits & ~0x25) | DEV_AUDIO | DEV_DSP_PLAY; break;
        case 6: bits = (bits & ~0x45) | DEV_BLUETOOTH; break;
        case 15: bits = (bits & ~0x45) | DEV_BLUETOOTH | DEV_DSP_PLAY; break;
        default:
            if (bits & (DEV_DSP16_PLAY | DEV_BLUETOOTH | DEV_AUDIO))
                bits = (bits & ~(DEV_DSP16_PLAY | DEV_BLUETOOTH | DEV_AUDIO)) | DEV_DSP_PLAY;
        }
    }
    if (bits & DEV_CALL) {
        // In a call the headset and "/dev/audio" give way to "/dev/dsp".
        if (bits & DEV_AUDIO)
            bits = (bits & ~(0x25 | DEV_AUDIO)) | DEV_DSP_PLAY;
        if (bits & DEV_BLUETOOTH)
            bits = (bits & ~0x25) | DEV_DSP_PLAY;
    }
    return bits;
}

int reconfigureLocked(int bits)
{
    bits = normaliseRequestLocked(bits);
    int r = 0;
    if (!(bits & DEV_PHONE_RECORD) && g_phoneFd >= 0) {
        SoundDev_close(g_phoneFd);
        g_phoneFd = -1;
    }
    if (!(bits & DEV_BLUETOOTH))
        closeBluetoothLocked();
    else
        r += openBluetoothOutputLocked();
    if ((bits & DEV_DSP_PLAY) && g_dev.dspFd < 0)
        r += openDspLocked();
    else if (!(bits & DEV_DSP_PLAY))
        closeDspLocked();
    g_dev.openSet = (bits & ~(DEV_DSP_PLAY | DEV_BLUETOOTH)) | (g_dev.dspFd >= 0 ? DEV_DSP_PLAY : 0) |
                    (g_btHandle >= 0 ? DEV_BLUETOOTH : 0);
    return r;
}
} // namespace

int sbcFrequencyForRate(int rate)
{
    switch (rate) {
    case 8000: case 12000: case 16000: return 0x80;
    case 24000: case 32000: return 0x40;
    case 48000: return 0x10;
    default: return 0x20;
    }
}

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

int setDeviceSet(int bits)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return reconfigureLocked(bits);
}

int getOutputDevice()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_dev.outputDevice;
}

int setOutputDevice(int code)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (code == g_dev.outputDevice)
        return 0;
    const int old = g_dev.outputDevice;
    g_dev.outputDevice = code;
    // The set asked for is what is open now, re-read through the new device.
    int asked = g_dev.openSet;
    if (asked & (DEV_BLUETOOTH | DEV_AUDIO))
        asked = (asked & ~(DEV_BLUETOOTH | DEV_AUDIO)) | DEV_DSP_PLAY;
    const int r = reconfigureLocked(asked);
    if (r != 0) {
        g_dev.outputDevice = old;
        reconfigureLocked(asked);
    }
    return r;
}

int currentDeviceSet()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_dev.openSet;
}

int writePcm(const void *data, size_t length)
{
    if (!data || length == 0)
        return -801;
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if ((g_dev.openSet & ~DEV_CALL) == 0)
        return -802;
    const char *block = static_cast<const char *>(data);
    std::vector<int16_t> adapted;
    size_t len = length & ~size_t(1);
    // "/dev/dsp" plays stereo: a mono stream has each sample doubled into a pair.
    if ((g_dev.openSet & (DEV_DSP_PLAY | DEV_BLUETOOTH)) && g_dev.playbackChannels == 1) {
        size_t n = len / 2;
        adapted.resize(n * 2);
        for (size_t i = 0; i < n; ++i) {
            int16_t s;
            std::memcpy(&s, block + 2 * i, 2);
            adapted[2 * i] = adapted[2 * i + 1] = s;
        }
        block = reinterpret_cast<const char *>(adapted.data());
        len = n * 4;
    }
    int bt = 0;
    if (g_dev.openSet & DEV_BLUETOOTH) {
        bt = writeBluetoothLocked(block, len);
        if (g_btHandle < 0)
            g_dev.openSet &= ~DEV_BLUETOOTH;
    }
    if (!(g_dev.openSet & DEV_DSP_PLAY))
        return bt;
    if (g_dev.dspFd < 0)
        return -701;
    ssize_t n = SoundDev_write(g_dev.dspFd, block, len);
    if (n != ssize_t(len)) {
        std::fprintf(stderr, "\n----- -702 ------\n");
        return -702;
    }
    return 0;
}

int readPcm(void *buffer, size_t size)
{
    if (!buffer)
        return -1;
    int r = 0;
    {
        std::lock_guard<std::mutex> lock(g_deviceMutex);
        if (!(g_dev.openSet & DEV_PHONE_RECORD)) {
            r = -703;
        } else {
            if (g_phoneFd < 0)
                g_phoneFd = SoundDev_open("/dev/phone", O_RDONLY);
            if (g_phoneFd < 0)
                r = -702;
            else if (SoundDev_read(g_phoneFd, buffer, size) != ssize_t(size))
                r = -701;
        }
    }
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
    if (rate <= 0 || rate > 65535)
        return -1;
    if (rate == g_dev.playbackRate)
        return 0;
    uint16_t old = g_dev.playbackRate;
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

int enterCallMode()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_dev.openSet |= DEV_CALL;
    g_dev.outputDevice = 2;
    return 0;
}

int leaveCallMode()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_dev.openSet &= ~DEV_CALL;
    g_dev.outputDevice = 1;
    return 0;
}

int applyOutputVolume(int step)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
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
    int r = writeMixerChannelLocked(12, percent);
    if (r == 0)
        g_dev.inputGain = percent;
    return r;
}

int setOutputGain(int percent)
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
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
        g_dev.fmFd = SoundDev_open("/dev/fmradio", O_RDWR);
    if (g_dev.fmFd < 0)
        return -1;
    return SoundDev_write(g_dev.fmFd, data, size_t(length)) == length ? 0 : -1;
}

int readFmRadio(char *buffer, int size)
{
    if (!buffer || size < 0)
        return -1;
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (g_dev.fmFd < 0)
        g_dev.fmFd = SoundDev_open("/dev/fmradio", O_RDWR);
    if (g_dev.fmFd < 0)
        return -1;
    return int(SoundDev_read(g_dev.fmFd, buffer, size_t(size)));
}

void closeFmRadio()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (g_dev.fmFd >= 0) {
        SoundDev_close(g_dev.fmFd);
        g_dev.fmFd = -1;
    }
}

int convertRate(const int16_t *source, int sampleCount, int fromRate, int toRate, int16_t **output,
                int *outputCount, int layout)
{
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
        produced -= produced % channels;
        std::memcpy(out, source, size_t(produced) * sizeof(int16_t));
    } else {
        if (fromRate != g_convFrom || toRate != g_convTo || layout != g_convLayout || g_convInit != 0) {
            std::memset(g_converter->work, 0, SRC_WORK_BYTES);
            int mode = audio_mixer_calculate_mode(fromRate, toRate);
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
            io.inputRight = layout == 2 ? source + used + 1 : nullptr;
            io.output = out + produced;
            int remaining = sampleCount - used;
            io.inputCount = uint16_t(remaining < 0xFFFF ? remaining : 0xFFFE);
            io.outputRoom = uint16_t(SM_CONVERT_MAX_SAMPLES - produced);
            if (src_convert(g_converter, 2048, &io) != 0)
                break;
            // The engine may keep a short tail for its filter and give nothing back: that input is
            // held inside it, and waiting on it again would never end.
            if (io.inputCount == 0 && io.outputRoom == 0)
                break;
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
            if (stereoOut && g_dev.playbackChannels == 1)
                scaled[i] *= 2;
            else if (!stereoOut && g_dev.playbackChannels == 2)
                scaled[i] /= 2;
        }
    }
    const int q = queuedBytesLocked();
    if (q < 0)
        return -1;
    const int64_t played = std::max<int64_t>(g_lastQueued, q) - q;
    if (op == 0) {
        const int64_t total = q + scaled[8];
        for (int i = 0; i < 8; ++i) {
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
    g_playedTotal = g_lastQueued = q;
    return index >= 0 && index < 8 ? g_played[index] : -1;
}

int getOutputLatency()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    int q = queuedBytesLocked();
    if (q < 0 && g_btHandle >= 0) {
        BtStreamConfig c = g_btConfig;
        if (btOutputControl(uint32_t(g_btHandle), BT_QUEUED_BYTES, &c) != 0) {
            closeBluetoothLocked();
            g_dev.openSet &= ~DEV_BLUETOOTH;
            return 100;
        }
        q = c.queuedBytes;
    }
    if (q < 0)
        return 100;
    return int(int64_t(q) * 1000 / (int64_t(g_dev.playbackRate) * 2 * (g_dev.playbackChannels == 2 ? 2 : 1)));
}

int drainOutputs()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (g_dev.dspFd < 0 && g_btHandle < 0)
        return -401;
    int r = 0;
    if (g_dev.dspFd >= 0)
        r = SoundDev_ioctl(g_dev.dspFd, SNDCTL_DSP_SYNC, nullptr);
    if (g_btHandle >= 0 && btOutputFlush(uint32_t(g_btHandle)) != 0) {
        closeBluetoothLocked();
        g_dev.openSet &= ~DEV_BLUETOOTH;
    }
    resetCountersLocked();
    return r;
}

void resetDeviceLayer()
{
    {
        std::lock_guard<std::mutex> lock(g_converterMutex);
        freeRateConverter();
    }
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    closeDspLocked();
    closeBluetoothLocked();
    g_btConfig = BtStreamConfig{};
    resetCountersLocked();
    if (g_phoneFd >= 0)
        SoundDev_close(g_phoneFd);
    g_phoneFd = -1;
    if (g_dev.fmFd >= 0)
        SoundDev_close(g_dev.fmFd);
    g_dev = AudioDeviceState();
}

AudioDeviceState deviceStateSnapshot()
{
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_dev;
}
