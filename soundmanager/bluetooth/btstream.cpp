#include "btstream.h"

#include "mbtapi.h"
#include "sbcencoder.h"

#include <cstdlib>
#include <cstring>

namespace {
enum {
    MSG_SET_CONFIGURATION = 5664,
    MSG_OPEN = 5667,
    MSG_CLOSE = 5668,
    MSG_CAPABILITIES = 5669,
    MSG_DATA_NOTICE = 5670,
    REPLY_SET_CONFIGURATION = 5680,
    REPLY_OPEN = 5683,
    REPLY_CAPABILITIES = 5685
};

struct BtStream {
    uint32_t *ring = nullptr;        // copy of the open reply's six words; null while closed
    uint32_t id = 0;
    uint8_t supportedBits = 0;
    uint8_t bitpool = 0;
    SbcEncoderState sbc;
};
BtStream g_bt;

void put16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void put32(uint8_t *p, uint32_t v) { put16(p, uint16_t(v)); put16(p + 2, uint16_t(v >> 16)); }
uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t *p) { return uint32_t(get16(p)) | uint32_t(get16(p + 2)) << 16; }

void header(uint8_t *m, uint16_t code)
{
    m[0] = m[1] = 0;
    put16(m + 2, code);
}

// Sends a message and hands back its reply when it has the code expected (the interface pads
// replies to cover every field read here).
uint8_t *request(const uint8_t *message, int length, uint16_t replyCode)
{
    void *reply = nullptr;
    if (MBTAPI_SendSyncMsg(message, length, &reply) != 0 || !reply) {
        std::free(reply);
        return nullptr;
    }
    uint8_t *r = static_cast<uint8_t *>(reply);
    if (get16(r + 2) != replyCode) {
        std::free(r);
        return nullptr;
    }
    return r;
}

int pcmBytesFor(int written)
{
    if (g_bt.sbc.frameLength <= 0)
        return 0;
    return written / g_bt.sbc.frameLength * g_bt.sbc.samplesPerFrame * 2;
}

void sendDataNotice()
{
    uint8_t m[8] = {};
    header(m, MSG_DATA_NOTICE);
    m[4] = 1;
    MBTAPI_SendMsg(m, 8);
}
} // namespace

int sbcRateForFrequencyBit(uint8_t bit)
{
    switch (bit) {
    case 0x80: return 16000;
    case 0x40: return 32000;
    case 0x20: return 44100;
    case 0x10: return 48000;
    default: return 0;
    }
}

int btStreamOpen(uint32_t *streamId, uint32_t value, uint16_t span)
{
    if (g_bt.ring || !streamId)
        return -1;
    if (MBTAPI_Connect(0, 0, 0) == -1)
        return -1;
    uint8_t m[12] = {};
    header(m, MSG_OPEN);
    put32(m + 4, value);
    put16(m + 8, span);
    uint8_t *reply = request(m, 12, REPLY_OPEN);
    if (!reply)
        return -1;
    const uint32_t status = get32(reply + 32);
    uint32_t *ring = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * BT_RING_WORDS));
    const uint32_t id = get32(reply + 28);
    if (ring)
        for (int i = 0; i < BT_RING_WORDS; ++i)
            ring[i] = get32(reply + 4 + 4 * i);
    std::free(reply);
    if (status != 0 || !ring || ClientAttachToSharedMemory(ring) != 0) {
        std::free(ring);
        return -1;
    }
    g_bt.ring = ring;
    g_bt.id = id;
    *streamId = id;
    return 0;
}

int btStreamControl(uint32_t streamId, int op, BtStreamConfig *config)
{
    if (!config)
        return -1;
    if (op == BT_SET_CONFIGURATION) {
        if (!sbcRateForFrequencyBit(config->frequencyBit))
            return -1;
        g_bt.sbc.staged = 0;
        uint8_t m[12] = {};
        header(m, MSG_SET_CONFIGURATION);
        put32(m + 4, streamId);
        m[8] = config->frequencyBit;
        uint8_t *reply = request(m, 12, REPLY_SET_CONFIGURATION);
        if (!reply)
            return -1;
        const uint32_t status = get32(reply + 4);
        std::free(reply);
        if (status != 0)
            return -1;
        sbcEncoderSetFrequency(&g_bt.sbc, config->frequencyBit);
        return 0;
    }
    if (op == BT_QUEUED_BYTES) {
        if (!g_bt.ring)
            return -1;
        int data = SizeofShmData(g_bt.ring);
        config->queuedBytes = g_bt.sbc.staged + (data > 0 ? pcmBytesFor(data) : 0);
        return 0;
    }
    if (op == BT_GET_CAPABILITIES) {
        uint8_t m[8] = {};
        header(m, MSG_CAPABILITIES);
        put32(m + 4, streamId);
        uint8_t *reply = request(m, 8, REPLY_CAPABILITIES);
        if (!reply)
            return -1;
        const uint32_t status = get32(reply + 4);
        const uint8_t bits = reply[8], bitpool = reply[9];
        std::free(reply);
        if (status != 0)
            return -1;
        config->supportedBits = g_bt.supportedBits = bits;
        config->bitpool = g_bt.bitpool = bitpool;
        if (!bits || !bitpool)
            return -1;
        // The encoder is made again for the headset's bitpool; the negotiated frequency stays.
        const uint8_t frequency = g_bt.sbc.frequencyBit;
        sbcEncoderClose(&g_bt.sbc);
        g_bt.sbc.frequencyBit = frequency;
        return sbcEncoderOpen(&g_bt.sbc, bitpool) == 0 ? 0 : -1;
    }
    return -1;
}

int btStreamWrite(uint32_t streamId, int blocking, const void *pcm, uint32_t length)
{
    length &= 0xffff;
    if (!g_bt.ring || streamId != g_bt.id || !pcm || length == 0)
        return -1;
    if (blocking != 0 && blocking != 1)
        return -1;
    const uint32_t access = g_bt.ring[5], space = g_bt.ring[3];
    int r = BinarySemaphoreWait(access, blocking);
    if (r != 0)
        return (r == -11 && !blocking) || r == -4 ? 0 : r;
    int result = 0;
    const int staged0 = g_bt.sbc.staged;
    if (!blocking) {
        if (SizeofShmSpace(g_bt.ring) > 0) {
            if (sbcEncodePcm(&g_bt.sbc, pcm, length) != 0) {
                result = -1;
            } else {
                int written = ClientWriteSharedMemory(g_bt.ring, g_bt.sbc.encoded, g_bt.sbc.encodedCount);
                sendDataNotice();
                result = pcmBytesFor(written > 0 ? written : 0) - staged0 + g_bt.sbc.staged;
            }
        }
    } else if (sbcEncodePcm(&g_bt.sbc, pcm, length) != 0) {
        result = -1;
    } else {
        int written = 0;
        result = 1;   // set below
        while (written < g_bt.sbc.encodedCount) {
            int w = BinarySemaphoreWaitSpace(space, 0);
            if (w == -4)
                continue;
            if (w != 0) {
                result = written > 0 ? pcmBytesFor(written) - staged0 : w;
                break;
            }
            int n = ClientWriteSharedMemory(g_bt.ring, g_bt.sbc.encoded + written, g_bt.sbc.encodedCount - written);
            if (n < 0) {
                result = written > 0 ? pcmBytesFor(written) - staged0 : -1;
                break;
            }
            written += n;
        }
        if (written == g_bt.sbc.encodedCount) {
            sendDataNotice();
            result = pcmBytesFor(written) - staged0 + g_bt.sbc.staged;
        }
    }
    BinarySemaphorePost(access);
    return result;
}

int btStreamClose(uint32_t, int detachArgument)
{
    if (g_bt.ring) {
        ClientDetachFromSharedMemory(g_bt.ring, detachArgument);
        uint8_t m[8] = {};
        header(m, MSG_CLOSE);
        put32(m + 4, g_bt.id);
        void *reply = nullptr;
        MBTAPI_SendSyncMsg(m, 8, &reply);
        std::free(reply);
    }
    g_bt.id = 0;
    std::free(g_bt.ring);
    g_bt.ring = nullptr;
    sbcEncoderClose(&g_bt.sbc);
    g_bt.sbc.frequencyBit = 0;
    MBTAPI_Disconnect();
    return 0;
}

int btStreamFlush(uint32_t)
{
    return 0;
}

int btOutputOpen(uint32_t *streamId) { return btStreamOpen(streamId, 0, 5000); }
int btOutputWrite(uint32_t streamId, const void *pcm, uint32_t length) { return btStreamWrite(streamId, 1, pcm, length); }
int btOutputControl(uint32_t streamId, int op, BtStreamConfig *config) { return btStreamControl(streamId, op, config); }
int btOutputClose(uint32_t streamId) { return btStreamClose(streamId, 0); }
int btOutputFlush(uint32_t streamId) { return btStreamFlush(streamId); }
