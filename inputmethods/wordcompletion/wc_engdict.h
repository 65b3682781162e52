#pragma once
// The English user dictionary: whole words with 16-bit frequencies in a fixed 15,416-byte image
// the caller keeps, laid out like the Chinese pair image (a recent area of 50, then a main area of
// 300 by frequency), and the collector of the word being typed.
#include <cstdint>

enum {
    WC_ENG_SIZE = 15416,
    WC_ENG_ENTRY = 44,       // 21 letters and a 16-bit frequency
    WC_ENG_LETTERS = 21,
    WC_ENG_RECENT_MAX = 50,
    WC_ENG_MAIN_MAX = 300,
    WC_ENG_RECENT_END = 2216,
    WC_ENG_PREFIX_MAX = 20,
    WC_ENG_FIND_MAX = 20,
    WC_TAKE_BACK = 0x1003
};

void WC_EngDict_init(uint8_t *image);
bool WC_isWordLetter(uint16_t c);

// 1 letter added or taken back, 2 word ended, 3 word full, 0 bad arguments.
int Update_InputVocab(uint16_t c, uint16_t *word, int *length);
// Records a word of length letters (its ending 0 letter included): 1, or 0 refused, also for a
// word longer than an entry holds.
int Update_EngUserDic(uint8_t *image, const uint16_t *word, int length);
// Up to 20 words beginning with the prefix (A-Z folded), each followed by a space; out must hold
// 20 * 22 letters.
int FindWordInDic_EngDic(const uint8_t *image, const uint16_t *prefix, int length, uint16_t *out, int *count);
// Each distinct letter that follows the prefix in a stored word, followed by a space; out must hold
// 2 * WC_ENG_FIND_MAX * 20 letters at most (every entry may give one).
int findNextLetterInUserDict(const uint8_t *image, const uint16_t *prefix, int length, uint16_t *out, int *count);
