#pragma once
// A Bluetooth headset side for the tests: makes the ring on an open, answers the negotiation and
// records every message it gets.
#include "mbtapi.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

inline uint16_t code(const uint8_t *m) { return uint16_t(m[2] | m[3] << 8); }
inline void put32(uint8_t *p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
inline uint32_t get32(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// The Bluetooth side: makes the ring on an open, answers the negotiation, records every message.
struct Headset {
    uint32_t capacity = 4096;
    uint32_t ring[BT_RING_WORDS] = {};
    bool ringMade = false;
    uint32_t openStatus = 0, configStatus = 0;
    uint8_t supported = 0x30, bitpool = 53;
    std::vector<std::vector<uint8_t>> messages;

    static int answer(void *context, const uint8_t *m, int length, uint8_t **reply, int *replyLength)
    {
        Headset *h = static_cast<Headset *>(context);
        h->messages.emplace_back(m, m + length);
        if (!reply)
            return 0;   // the data notice
        uint8_t *r = static_cast<uint8_t *>(std::calloc(1, 36));
        *reply = r;
        *replyLength = 36;
        switch (code(m)) {
        case 5667:
            r[2] = 5683 & 0xff, r[3] = 5683 >> 8;
            if (h->openStatus == 0) {
                h->dropRing();
                if (BtRing_create(h->capacity, h->ring) != 0)
                    return -1;
                h->ringMade = true;
                for (int i = 0; i < BT_RING_WORDS; ++i)
                    put32(r + 4 + 4 * i, h->ring[i]);
            }
            put32(r + 28, 77001);
            put32(r + 32, h->openStatus);
            return 0;
        case 5664:
            r[2] = 5680 & 0xff, r[3] = 5680 >> 8;
            put32(r + 4, h->configStatus);
            return 0;
        case 5669:
            r[2] = 5685 & 0xff, r[3] = 5685 >> 8;
            r[8] = h->supported;
            r[9] = h->bitpool;
            return 0;
        case 5668:
            h->dropRing();
            return 0;
        default:
            return 0;
        }
    }
    void dropRing()
    {
        if (ringMade)
            BtRing_destroy(ring);
        ringMade = false;
    }
    std::vector<uint16_t> codes() const
    {
        std::vector<uint16_t> c;
        for (const auto &m : messages)
            if (c.empty() || code(m.data()) != 5670 || c.back() != 5670)
                c.push_back(code(m.data()));   // runs of data notices as one
        return c;
    }
};
