#pragma once
// Interface text: every label, page number, list row, tooltip and caption is measured, fitted,
// shortened and drawn here, with the interface's font (the screen's base text style, which every
// widget tree carries) through the engine's font services. A style without a font (an engine
// without fonts) falls back to the host's text service.
//
// Units. The font engine measures in units of 1/65536 inch; the interface draws them at 72 units to
// the inch, so a style's size in points is its size in pixels. A width in pixels becomes font units
// as (pixels << 16) / 72 and a measurement comes back as (units * 72 + 0x8000) >> 16.
#include "ui_controls.h"
#include "ui_widget.h"

#include <cstdint>

struct UiSkin;
struct UiImage;

enum {
    UI_TEXT_FACTOR = 72,         /* font units to pixels, as above */
    UI_TEXT_NO_LIMIT = 0x7fff,   /* the width limit of UiText_size */
    UI_TEXT_FALLBACK_WIDTH = 8,  /* pixels per character when the font fails */
    UI_ELIDE_MIDDLE = 0,
    UI_ELIDE_START = 1,
    UI_ELIDE_END = 2
};

// A copy of the tree's base text style (a zeroed one, without a font, when the tree has none) at a
// pixel size, colour and alignment.
void UiText_style(UiTextStyle *out, const UiTree *tree, int pixelSize, uint32_t rgb, int hAlign, int vAlign);

// length < 0: up to the terminating 0. The text is split at line feeds, empty lines skipped; the
// width is the widest line's, the height the sum of the lines' (pixels, rounded), the raw values
// the unrounded 16.16 pixels. fitted (may be null) receives how many characters of the last line
// measured fit in limit pixels. Nothing for a null or empty text (all 0). 0, or 1 when the font
// failed (the width is then 8 pixels a character).
int UiText_measure(const struct UiSkin *skin, const UiTextStyle *style, const char16_t *text, int length, int *width,
                   int *height, int32_t *rawWidth, int32_t *rawHeight, int limit, int *fitted);
// UiText_measure without a limit that counts (raw outputs may be null).
int UiText_size(const struct UiSkin *skin, const UiTextStyle *style, const char16_t *text, int length, int *width,
                int *height, int32_t *rawWidth, int32_t *rawHeight);
// How many leading characters fit in width pixels: the nearer character boundary.
int UiText_fitCount(const struct UiSkin *skin, const UiTextStyle *style, const char16_t *text, int length, int width);
// Shortens *text to fit width with the ellipsis in the middle, at the start or at the end (UI_ELIDE_);
// the old text is freed. A text that fits stays; an ellipsis alone too wide leaves no text (null).
// 1 without memory (the text unchanged), else 0.
int UiText_elide(const struct UiSkin *skin, const UiTextStyle *style, char16_t **text, int width,
                 const char16_t *ellipsis, int where);
// Draws into the image widget's picture at (x, y) by the style's alignments: x is the left edge,
// the right edge or the centre; y the top, the baseline (bottom alignment) or the middle.
void UiText_draw(const struct UiSkin *skin, const UiTextStyle *style, struct UiImage *image, const char16_t *text,
                 int length, int x, int y);
// The same onto a canvas, inside its clip (widgets' draw routines).
void UiText_drawOn(const UiTextStyle *style, UiCanvas *canvas, const char16_t *text, int length, int x, int y);
// Ascent (above the baseline, positive) and descent (below it, not above 0) of the style's line.
void UiText_lineMetrics(const UiTextStyle *style, int *ascent, int *descent);
// The size of the text broken into lines no wider than maxWidth; nonzero when it cannot be measured.
int UiText_measureWrapped(const UiTextStyle *style, const char16_t *text, int maxWidth, int *width, int *height);
// Shorthands over the tree's base style at a pixel size: the size of a text, and a text drawn with
// its top at y and its left edge (UI_ALIGN_LEFT) or centre (UI_ALIGN_CENTRE) at x.
void UiText_sizeIn(const UiTree *tree, int pixelSize, const char16_t *text, int *width, int *height);
void UiText_drawIn(const UiTree *tree, UiCanvas *canvas, const char16_t *text, int pixelSize, uint32_t rgb, int hAlign,
                   int x, int y);
