#include "zhuyintables.h"

#include <cstring>

int Big5(int u)
{
    if (u >= 0x3105 && u <= 0x310F)
        return u + 29295;
    if (u >= 0x3110 && u <= 0x3129)
        return u + 29329;
    switch (u) {
    case 0x02D9:
        return 0xA3BB;
    case 0x02C9:
        return 0xA3BC;
    case 0x02CA:
        return 0xA3BD;
    case 0x02C7:
        return 0xA3BE;
    case 0x02CB:
        return 0xA3BF;
    default:
        return -1;
    }
}

bool EndChar(int b)
{
    // 0xA3B8 is the letter U+3127, which the table also uses as the first-tone mark.
    return b == 0xA3B8 || b == 0xA3BB || b == 0xA3BD || b == 0xA3BE || b == 0xA3BF;
}

void FindIndex_Zhuyin(const char *key, int *first, int *end)
{
    *first = -1;
    *end = IM_ZHUYIN_HANZI_COUNT;
    const size_t len = strnlen(key, IM_ZHUYIN_KEY_BYTES);
    if (len < 2)
        return;
    for (int i = 0; i < IM_ZHUYIN_COUNT; ++i) {
        if (std::strncmp(reinterpret_cast<const char *>(zhuyinTable[i].spelling), key, len) != 0)
            continue;
        *first = zhuyinTable[i].first;
        if (i + 1 < IM_ZHUYIN_COUNT)
            *end = zhuyinTable[i + 1].first;
        return;
    }
}
