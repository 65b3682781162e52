// The layout both user dictionaries share: a fixed-size image holding a recent area, whose newest
// entry sits just before its end, and behind it a main area kept in falling order of frequency;
// a word used again moves to the front of the recent area, the oldest recent entry falls into the
// main area when the recent one is full. The Chinese dictionary keeps key-value pairs with a byte
// of frequency, the English one words with 16 bits of it; this names where each keeps what.
#pragma once

#include <cstdint>

struct WC_Layout {
    int entry;                  // bytes of an entry
    int recentEnd;              // the recent area ends and the main area starts here
    int recentMax, mainMax;     // entries each area holds
    int size;                   // bytes of the image
    int offRecent, offMain;     // the two areas' 16-bit entry counts
    int offHigh, offLow;        // the highest and lowest frequency kept
    int freqAt;                 // the frequency's place in an entry
    int freqBytes;              // 1 or 2, little-endian, for the frequency and its high and low marks
};

int WC_Store_recentCount(const WC_Layout &l, const uint8_t *img);
int WC_Store_mainCount(const WC_Layout &l, const uint8_t *img);
bool WC_Store_countsValid(const WC_Layout &l, const uint8_t *img);
// Offsets of the first stored entry and of the end of the run: the recent area newest first, then
// the main area.
int WC_Store_runStart(const WC_Layout &l, const uint8_t *img);
int WC_Store_runEnd(const WC_Layout &l, const uint8_t *img);
int WC_Store_freqAt(const WC_Layout &l, const uint8_t *img, int off);
// Offset of the entry whose first keyBytes bytes are the key's, recent area first; -1 when none.
int WC_Store_find(const WC_Layout &l, const uint8_t *img, const uint8_t *key, int keyBytes);
// Keeps the frequencies within their width: halves them all when they grow too high or too far
// apart, lowers them all together when even the lowest is high; f, the frequency about to be
// stored, goes with them.
void WC_Store_rescale(const WC_Layout &l, uint8_t *img, int &f);
// Stores entry (its frequency already set) at the front of the recent area; p is where the same
// word or pair stood, -1 when it is new. 0 when the image cannot take it.
int WC_Store_place(const WC_Layout &l, uint8_t *img, const uint8_t *entry, int p);
