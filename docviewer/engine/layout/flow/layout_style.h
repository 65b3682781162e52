#pragma once
// The computed styles layout reads, through a routine table so that the cascade can be swapped
// in: compute a node's style from its parent's, apply a style-change node, count references and
// read one slot. Until the cascade is installed, LayoutBasicStyle_ops serves: element defaults of
// HTML plus each node's own declarations (attributes, presentational and style attribute).
#include <cstdint>

#include "edr_node.h"
#include "edr_style.h"
#include "layout_props.h"
#include "layout_units.h"

typedef struct LayoutStyle LayoutStyle; /* opaque: the style source's record */

typedef struct LayoutStyleOps {
    // parent null: the document's root style. A non-group node may share parent's record.
    int (*compute)(void *user, Edr_Doc *doc, LayoutStyle *parent, Edr_Node *node, LayoutStyle **out);
    // A private copy of style with one value applied.
    int (*apply)(void *user, LayoutStyle *style, const Edr_StyleValue *change, LayoutStyle **out);
    void (*addRef)(LayoutStyle *style);
    void (*release)(LayoutStyle *style); /* null allowed */
    // The computed value of a slot: font sizes and em lengths are resolved to lengths (type 2),
    // percentages stay percentages (type 7); null or type 0 when the slot has no value.
    const Edr_StyleValue *(*value)(const LayoutStyle *style, int property);
    void *user;
    // 1 when the element's own rules set the slot (not inherited, not a built-in rule); null: a
    // slot with a value counts as set.
    int (*isExplicit)(const LayoutStyle *style, int property);
} LayoutStyleOps;

extern const LayoutStyleOps LayoutBasicStyle_ops;
// The cascade of the style layer (computedstyle.h): the source passes use unless
// Layout_setStyleOps names another.
extern const LayoutStyleOps LayoutComputedStyle_ops;

enum { LAYOUT_DEFAULT_FONT_SIZE = 65536 * 16 / 96 }; /* 16px */

// Queries over any style source.
typedef struct LayoutStyleQuery {
    const LayoutStyleOps *ops;
} LayoutStyleQuery;

// The keyword code of a slot, or fallback when the slot holds no keyword.
int LStyle_keyword(const LayoutStyleOps *ops, const LayoutStyle *s, int property, int fallback);
// 1 when the slot holds a length or a percentage; *out resolved against reference (saturating).
int LStyle_length(const LayoutStyleOps *ops, const LayoutStyle *s, int property, LayoutUnit reference, LayoutUnit *out);
// The slot as a length, else fallback (auto, none, no value).
LayoutUnit LStyle_lengthOr(const LayoutStyleOps *ops, const LayoutStyle *s, int property, LayoutUnit reference,
                           LayoutUnit fallback);
int LStyle_colour(const LayoutStyleOps *ops, const LayoutStyle *s, int property, uint8_t rgba[4]);
LayoutUnit LStyle_fontSize(const LayoutStyleOps *ops, const LayoutStyle *s);
// line-height resolved for a font size; 0 for normal.
// The used line height; -1 for normal (the font's own), so that a given 0 stays 0.
LayoutUnit LStyle_lineHeight(const LayoutStyleOps *ops, const LayoutStyle *s, LayoutUnit fontSize);
// A word processor's line spacing (engine property 110) applied to a line of the font's ascent and
// descent: a multiple of the single line adds its extra height below the text, an exact height
// shares its difference between ascent and descent as the font does, an "at least" height adds
// what is missing above the text. 1 when the style has such spacing (ascent and descent changed).
int LStyle_lineSpacing(const LayoutStyleOps *ops, const LayoutStyle *s, LayoutUnit *ascent, LayoutUnit *descent);
// The width of a border side after its style: none and hidden give 0; keyword widths resolved.
LayoutUnit LStyle_borderWidth(const LayoutStyleOps *ops, const LayoutStyle *s, int side);
int LStyle_display(const LayoutStyleOps *ops, const LayoutStyle *s);
int Style_isBlockDisplay(int display);
