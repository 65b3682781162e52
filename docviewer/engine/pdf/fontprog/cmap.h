#pragma once
// CMaps of PDF fonts. So far the text tables of ToUnicode maps: codes of one or two bytes to
// 16-bit characters.
#include <cstddef>
#include <cstdint>

enum {
    CMAP_ERR_END = 3072,     /* the data ended before "endcmap" */
    CMAP_ERR_RANGE = 3073,   /* a bfrange entry that is not three strings */
    CMAP_ERR_CHAR = 3074     /* a bfchar entry that is not two strings */
};

// Reads bfchar and bfrange entries into a Pal_Mem table of 65,536 characters (codes without an
// entry map to themselves).
int Cmap_readToUnicode(const uint8_t *data, size_t size, uint16_t **table);
