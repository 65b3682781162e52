#pragma once
// The Zhuyin syllable table (bopomofo letters then the tone mark, as Big5 codes, sorted by their
// bytes) and the traditional Hanzi of each syllable in display order (zhuyintables.cpp, generated).
#include <cstdint>

enum { IM_ZHUYIN_COUNT = 1430, IM_ZHUYIN_HANZI_COUNT = 13527, IM_ZHUYIN_KEY_BYTES = 12 };

struct IM_ZhuyinEntry {
    uint8_t spelling[IM_ZHUYIN_KEY_BYTES];  // 2-byte Big5 codes, high byte first, zero-padded
    uint16_t first;                          // index in zhuyinHanziTable of the first Hanzi
    uint16_t zero;
};

extern const IM_ZhuyinEntry zhuyinTable[IM_ZHUYIN_COUNT];
extern const uint16_t zhuyinHanziTable[IM_ZHUYIN_HANZI_COUNT];

// The Big5 code of a bopomofo letter or tone mark, -1 for any other character.
int Big5(int unicode);
// Whether a Big5 code is one of the five tone marks that end a syllable in the table.
bool EndChar(int big5);
// The Hanzi range of the first syllable whose spelling begins with the key (a zero-terminated
// byte string of at least 2 bytes): *first -1 and *end the table's end when none.
void FindIndex_Zhuyin(const char *key, int *first, int *end);
