#pragma once
// Outlines of the OfficeArt preset shapes that drawings use most: a shape type and its adjust
// values (21600 being the full width or height) give a path in the shape's box.
#include <cstdint>

struct Path;

enum {
    OFFICEART_ADJUST_COUNT = 10,
    OFFICEART_FULL = 21600,
    OFFICEART_SPT_RECT = 1,
    OFFICEART_SPT_ELLIPSE = 3,
    OFFICEART_SPT_TEXTBOX = 202
};
// An adjust value the shape does not set: the shape's default applies.
const int32_t OFFICEART_ADJUST_ABSENT = INT32_MIN;

// The box the outline fills, in page units with y growing downwards.
typedef struct OfficeArtBox {
    int32_t x, y, w, h;
    int flipH, flipV;
} OfficeArtBox;

// The extra parts some shapes draw beside their outline: shaded faces (kind 0, filled in the
// shape's colour times shade, 16.16) and line parts (kind 1, stroked only).
enum { OFFICEART_MAX_SUBPATHS = 8 };
typedef struct OfficeArtSubpath {
    Path *path;
    int kind;
    int32_t shade;
} OfficeArtSubpath;
typedef struct OfficeArtSubpaths {
    int count;
    OfficeArtSubpath items[OFFICEART_MAX_SUBPATHS];
} OfficeArtSubpaths;
void OfficeArt_freeSubpaths(OfficeArtSubpaths *list);

// The default of adjust value 1 for a shape type, used when the shape's property is absent.
int32_t OfficeArt_defaultAdjust(int type);
// Appends the outline of the type to path; absent adjust values are OFFICEART_ADJUST_ABSENT. Adjust values outside what the shape assumes are
// clamped into its range. Points go into the path with y negated (positioned pages count y
// upwards from the top edge). Types with no outline (text effects, unused numbers) add nothing.
int OfficeArt_buildPresetPath(Path *path, int type, const int32_t adjust[OFFICEART_ADJUST_COUNT], const OfficeArtBox *box);
// As OfficeArt_buildPresetPath, with the shape's extra parts added to subpaths (null: not built).
int OfficeArt_buildPresetPathEx(Path *path, int type, const int32_t adjust[OFFICEART_ADJUST_COUNT], const OfficeArtBox *box,
                                OfficeArtSubpaths *subpaths);

// A freeform (shape type 0): its vertex and segment arrays as the property table stores them
// (6-byte header of count, allocated count and element size, then the elements), drawn from its
// geometry box (left, top, right, bottom) into the shape's box. Arrays that do not hold what
// their headers say draw what they do hold; a missing segment array joins the vertices by lines.
int OfficeArt_buildFreeform(Path *path, const uint8_t *vertices, uint32_t verticesLength, const uint8_t *segments,
                            uint32_t segmentsLength, const int32_t geo[4], const OfficeArtBox *box);
