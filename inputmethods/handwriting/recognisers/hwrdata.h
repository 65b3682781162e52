#pragma once
// The small data file both recogniser stand-ins ship: a magic word and the language types served.
#include "hwrlib.h"

#include <cstring>

enum { HWRDATA_SIZE = 8 + 4 * (1 + HWR_MAX_LANGUAGES) };

inline int16_t HWRData_readLanguages(const void *data, uint32_t length, int32_t *types, int32_t max)
{
    if (!data || length != HWRDATA_SIZE || std::memcmp(data, "HWRDATA1", 8) != 0)
        return 0;
    const uint8_t *p = static_cast<const uint8_t *>(data) + 8;
    auto get32 = [](const uint8_t *q) { return int32_t(uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24); };
    int32_t n = get32(p);
    if (n < 0 || n > HWR_MAX_LANGUAGES)
        return 0;
    if (n > max)
        n = max;
    for (int32_t i = 0; i < n; ++i)
        types[i] = get32(p + 4 + 4 * i);
    return int16_t(n);
}
