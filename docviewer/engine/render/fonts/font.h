#pragma once
// The viewer engine's font engine: the one owner of fonts. It reads the font folder (its "map"
// and every TrueType file), matches family requests to faces, and measures and draws runs of
// UTF-16 text with open Font handles. Every call here takes the font-engine lock for its whole
// duration, so handles may be shared between threads.
//
// Units: font sizes are 16.16 points; positions, widths and spacings are document units (65536 to
// the inch) with y growing upward; face metrics are 1/16384 em.
//
// Signatures here are stable; a change is noted at the top of this comment.
#include <cstdint>

#include "geom_matrix.h"
#include "geom_rect.h"

struct Engine_Context;
typedef struct Engine_Context Engine_Context;
struct Url;
struct RasterStage;
struct DrawTarget;
struct Path;

typedef struct FontEngine FontEngine;
typedef struct FontFace FontFace;
typedef struct Font Font;

enum {
    FONT_ERR_MAP_LINE = 2304,       /* a malformed "map" line */
    FONT_ERR_NO_FACES = 2307,       /* a family lookup with an empty face table */
    FONT_ERR_NO_CMAP = 2308,        /* no usable character map */
    FONT_ERR_UNSUPPORTED = 2309,    /* file kind, version or table format not supported */
    FONT_ERR_BAD_ARGUMENT = 2310,   /* a null handle or output */
    FONT_ERR_OUTSIDE_WINDOW = 2311, /* a read beyond the current table */
    FONT_ERR_WINDOW_RANGE = 2312,   /* a table beyond the data */
    FONT_ERR_SHORT_DATA = 2313,     /* the table ends early */
    FONT_ERR_POINTS = 2314,         /* a composite names points that do not exist */
    FONT_ERR_GLYPH_DATA = 2315,     /* glyph data runs past its points or its buffer */
    FONT_ERR_COMPOSITE = 2316,      /* a composite refers to itself, or nests too deep */
    FONT_ERR_MISSING_TABLES = 2317, /* a required table is missing */
    FONT_ERR_KERN_TABLE = 2318,     /* the kerning pairs disagree with their count */
    FONT_ERR_DATA_END = 2319        /* the data ended early */
};

// Style word of a face or request.
enum {
    FONT_WEIGHT_MASK = 0x000F,
    FONT_WEIGHT_LIGHT = 1,
    FONT_WEIGHT_REGULAR = 3,
    FONT_WEIGHT_BOLD = 6,
    FONT_WEIGHT_BLACK = 8,
    FONT_CLASS_MASK = 0x00F0,
    FONT_SLANT_ITALIC = 0x0100,
    FONT_SLANT_OBLIQUE = 0x0200,
    FONT_BASE14_METRICS = 0x1000 /* requests only: take a standard PostScript font's widths */
};

// Text flags of the measuring and drawing calls.
enum {
    FONT_TEXT_UNDERLINE = 0x01,
    FONT_TEXT_OVERLINE = 0x02,
    FONT_TEXT_STRIKE = 0x04,
    FONT_TEXT_KERN = 0x08,
    FONT_TEXT_COLLAPSE_SPACE = 0x10,
    FONT_TEXT_RTL = 0x20,
    FONT_TEXT_HIDE_MISSING = 0x40,
    FONT_TEXT_NO_MASK_CACHE = 0x80,
    FONT_TEXT_DECORATIONS = 0x07,
    FONT_NO_WIDTH_LIMIT = 0x7FFFFFFF
};

// How a run is decorated (given with every run; may be null for no decorations).
typedef struct FontDecoration {
    int32_t underlineCount; /* lines under the text when the underline flag is set */
    int32_t thickness;      /* document units; 0 or less: the face's underline thickness */
    int32_t decorateSpaces; /* 0: lines stop under spaces (and hidden missing glyphs) */
} FontDecoration;

// Where and how a run is painted. The stages are handed to RasterPaint_draw unchanged.
typedef struct FontPaint {
    const struct DrawTarget *target;   /* surface, clip and device origin */
    uint32_t colourFormat;             /* pixel format of colour (6: the engine's colour word) */
    uint32_t colour;                   /* the text colour */
    uint32_t alpha;                    /* constant opacity, 0-255 */
    const Matrix *matrix;              /* an extra matrix after the text matrix, or null */
    const struct RasterStage *sourceStages; /* the colour effect, or null */
    const struct RasterStage *maskStages;   /* or null */
} FontPaint;

// ---- Engine start and stop (the engine core calls these through its module slots) ----
// Fills the core's font slots: the base state at Engine_init, the folder scan at Engine_start.
int Font_installEngineModule(Engine_Context *ctx);
// The engine's base state (lock, face table, spaces face); FontEngine_final frees everything.
int FontEngine_initBase(Engine_Context *ctx);
void FontEngine_final(Engine_Context *ctx);
int FontEngine_create(Engine_Context *ctx);
void FontEngine_destroy(Engine_Context *ctx);
// Reads the folder's "map", scans its font files, loads the base-14 metrics and sizes the caches.
// On failure the engine is destroyed.
int FontEngine_init(Engine_Context *ctx, const struct Url *folder);
// FontEngine_create then FontEngine_init.
int FontEngine_start(Engine_Context *ctx, const struct Url *folder);
// Scans one more folder (tagging and fallbacks are redone over all faces).
int FontEngine_addFolder(Engine_Context *ctx, const struct Url *folder);
// Closes the data files of the folder faces; they reopen on the next read.
int FontEngine_closeFiles(Engine_Context *ctx);
// The font folder the engine started on (its data files, such as CMaps, lie beside the fonts);
// null before the start. The engine keeps it.
const struct Url *FontEngine_folder(Engine_Context *ctx);

// ---- Faces made at run time (documents' fonts) ----
int FontEngine_addFace(Engine_Context *ctx, FontFace *face);
int FontEngine_removeFace(Engine_Context *ctx, FontFace *face);
// Takes the data over (freed on failure at once, else with the face).
int FontEngine_loadTrueTypeFace(void *data, uint32_t length, Engine_Context *ctx, FontFace **out,
                                int32_t cmapPreference, uint32_t flags);

// ---- Font handles ----
// names: family names (UTF-8, matched without regard to ASCII case); matrix may be null.
// A handle asked for "Symbol", "ZapfDingbats" or "Wingdings" first reads characters U+F020 to
// U+F0FF that no face has as the font's own codes (the character less 0xF000), as documents
// written with those fonts store them, and draws the character that code stands for in the
// font's encoding (Symbol's and ZapfDingbats' below, Wingdings' the character-set module's).
int Font_open(Engine_Context *ctx, const char *const *names, int32_t nameCount, uint32_t style,
              const Matrix *matrix, Font **out);
void Font_close(Font *font);
// One more reference to an open handle.
Font *Font_addRef(Font *font);

// The built-in encodings of the Symbol and ZapfDingbats fonts: the Unicode character of each code
// (0 where the font has no glyph), as PDF files read them.
extern const char16_t FontEncoding_symbol[256];
extern const char16_t FontEncoding_dingbats[256];

// ---- Measuring ----
// The box of the first characters that fit in maxWidth (FONT_NO_WIDTH_LIMIT for all) and their
// count (fitting may be null).
int Font_measureText(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco, int32_t maxWidth,
                     const char16_t *text, int32_t count, int32_t letterSpacing, int32_t wordSpacing,
                     int32_t *fitting, Rect *box);
// The box of the whole run, mapped through matrix when one is given.
int Font_measureTextBox(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco,
                        const char16_t *text, int32_t count, int32_t letterSpacing, int32_t wordSpacing,
                        const Matrix *matrix, Rect *box);
// Ascent (positive) and descent (negative below the baseline) at size, in document units.
int Font_getAscentDescent(Font *font, int32_t size, int32_t *ascent, int32_t *descent);
// Kinds 0 and 2: sub- and superscript size; 1 and 3: the two baseline shifts. Font not consulted.
int32_t Font_subSuperScale(Font *font, int32_t kind, int32_t value);

// ---- Drawing ----
// Draws the run with its baseline origin at matrix's translation (document units). visible, when
// given, is a rectangle in document units outside which glyphs are not drawn.
int Font_drawText(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco, const char16_t *text,
                  int32_t count, int32_t letterSpacing, int32_t wordSpacing, const Matrix *matrix,
                  const Rect *visible, const FontPaint *paint);
// costs[0] per glyph already in the glyph-mask cache, costs[1] per other glyph.
int Font_estimateCost(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco, const char16_t *text,
                      int32_t count, int32_t letterSpacing, int32_t wordSpacing, const Matrix *matrix,
                      const Rect *visible, const FontPaint *paint, const int32_t costs[2], int32_t *total);

// ---- Glyph outlines ----
// The outline of the glyph code maps to in the handle (the glyph drawing would pick, through the
// handle's faces), at size, as a new path (unit scale 0x10000) in document units with y upward and
// the pen's origin at (0, 0), mapped through the handle's matrix and then matrix when one is given.
// A character without a glyph, or a blank glyph, gives an empty path. The caller destroys the path.
int Font_getGlyphPath(Font *font, int32_t size, char16_t code, const Matrix *matrix, struct Path **out);
