#pragma once
// The learning user dictionary of character pairs: a fixed 5,008-byte image in which the pairs the
// user typed are kept newest first (a recent area of 100) and then by frequency (a main area of
// 900). Plain functions over the caller's image; every one refuses an image whose counts are out
// of range instead of reading past it.
#include <cstddef>
#include <cstdint>

enum {
    WC_USERDICT_SIZE = 5008,   // bytes of the image
    WC_ENTRY_SIZE = 5,         // key, value (16 bits each), frequency (8 bits)
    WC_RECENT_MAX = 100,
    WC_MAIN_MAX = 900,
    WC_RECENT_END = 508,       // the recent area ends and the main area starts here
    WC_FIND_MAX = 20           // values a lookup gives at most
};

// Zeroes the image and marks it as a new one (both counts 0).
void WC_UserDict_init(uint8_t *image);
// True when the image's counts lie inside the two areas.
bool WC_UserDict_countsValid(const uint8_t *image);
int WC_UserDict_recentCount(const uint8_t *image);
int WC_UserDict_mainCount(const uint8_t *image);

// Records that value followed key: 1 done (also for key 0, where there is nothing to record),
// 0 refused.
int Update_UserDic_ChsDic(uint8_t *image, uint16_t value, uint16_t key);
// Collects up to WC_FIND_MAX values recorded after key, newest first then by frequency: 1, or 0
// with *count 0 for a missing or damaged image.
int FindWordInDic_ChsDic(const uint8_t *image, uint16_t key, uint16_t *out, int *count);
