#pragma once
// The Bluetooth stereo stream: opened through the platform's Bluetooth interface, its SBC sampling
// frequency negotiated, the daemon's interleaved stereo 16-bit PCM encoded into SBC frames and
// written into the shared-memory ring the Bluetooth side drains. One stream at a time; the device
// layer calls these under its device mutex.
#include <cstdint>

// Configuration record passed to btStreamControl.
struct BtStreamConfig {
    uint8_t frequencyBit;     // the chosen SBC sampling-frequency bit
    uint8_t pad[3];
    int32_t queuedBytes;      // btQueuedBytes' answer
    uint8_t supportedBits;    // from the capabilities
    uint8_t bitpool;
    uint8_t pad2[2];
};

enum BtStreamOp { BT_SET_CONFIGURATION = 0, BT_QUEUED_BYTES = 1, BT_GET_CAPABILITIES = 2 };

// Sampling rate of an SBC frequency bit; 0 for any other value.
int sbcRateForFrequencyBit(uint8_t bit);

// 0 with the stream's identifier, or -1 (a stream is open, no Bluetooth side, a refused open).
int btStreamOpen(uint32_t *streamId, uint32_t value, uint16_t span);
// 0 or -1; see BtStreamOp.
int btStreamControl(uint32_t streamId, int op, BtStreamConfig *config);
// The PCM bytes taken over (those encoded and written less what was staged before, plus what is
// staged now), or a negative ring code; -1 without a stream, for another identifier, null PCM or
// length 0. length is taken as 16 bits. blocking 1 waits for ring space, 0 writes what fits.
int btStreamWrite(uint32_t streamId, int blocking, const void *pcm, uint32_t length);
int btStreamClose(uint32_t streamId, int detachArgument);
int btStreamFlush(uint32_t streamId);

// The device layer's wrappers.
int btOutputOpen(uint32_t *streamId);
int btOutputWrite(uint32_t streamId, const void *pcm, uint32_t length);
int btOutputControl(uint32_t streamId, int op, BtStreamConfig *config);
int btOutputClose(uint32_t streamId);
int btOutputFlush(uint32_t streamId);
