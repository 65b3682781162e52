#pragma once
// The table directory of a TrueType face and the table indexes both TrueType files share.
#include <cstdint>

enum {
    TT_GDEF, TT_GSUB, TT_OS2, TT_CMAP, TT_FFHM, TT_FFST, TT_GLYF, TT_HEAD,
    TT_HHEA, TT_HMTX, TT_KERN, TT_LOCA, TT_MAXP, TT_NAME, TT_SLOC, TT_TABLE_COUNT,

    TT_MAX_COMPOSITE_DEPTH = 6,   /* components inside components: real fonts use three at most */
    TT_MAX_GLYPH_POINTS = 65536   /* points one glyph may gather from its components */
};

typedef struct TtDirectory {
    uint32_t faceOffset;
    uint32_t offset[TT_TABLE_COUNT], length[TT_TABLE_COUNT];
    int32_t locaFormat;
    uint32_t numHMetrics;
    uint32_t cmapOffset;     /* of the selected subtable, from the start of "cmap" */
    uint32_t kernOffset, kernLength;
    uint8_t *data;           /* a memory face's font data (owned) */
} TtDirectory;

