#pragma once
// The Pinyin syllable table (every syllable and every beginning of one, alphabetical) and the
// Hanzi of each syllable stored together in syllable order (pinyintables.cpp, generated).
#include <cstdint>

enum { IM_PINYIN_COUNT = 492, IM_HANZI_COUNT = 6846, IM_SPELLING_MAX = 6 };

struct IM_PinyinEntry {
    char spelling[10];  // lower-case ASCII, zero-padded; "v" stands for u-umlaut
    uint16_t first;     // index in hanziTable of the spelling's first Hanzi
};

extern const IM_PinyinEntry pinyinTable[IM_PINYIN_COUNT];
extern const uint16_t hanziTable[IM_HANZI_COUNT];
