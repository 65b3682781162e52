#pragma once
// The content interpreter of a page: its operand stack, graphics-state stack, colours, fonts
// and the routines that append style-change, shape-data, text and image nodes below the page
// group in stream order. Nothing is drawn here; layout turns the nodes into display items.
#include "edr_pathlist.h"
#include "edr_words.h"
#include "pdf_document.h"

struct Path;
struct Font;
struct Edr_StyleValue;

enum {
    PDF_MAX_OPERANDS = 100,
    PDF_MAX_CONTENT_NESTING = 12, /* forms, appearances and Type 3 glyphs inside one another */
    PDF_PATHLIST_FLUSH = 32769,   /* words in the path list that force a shape-data node */
    PDF_MAX_GSTATE_DEPTH = 4096,  /* saved graphics states */
    PDF_MAX_MEASURE_SIZE = 1000 * 65536, /* the largest size (16.16 points) text is measured at */
    PDF_MAX_TEXT_SIZE = 1 << 28,  /* the largest text size a style change carries (document units) */
    PDF_MAX_TEXT_CLIP_WORDS = 1 << 22, /* path words one text object's clip gathers (16 MB) */

    /* style vocabulary of the document core */
    PDF_PROP_BACKGROUND = 2,
    PDF_PROP_COLOUR = 29,
    PDF_PROP_DISPLAY = 34,
    PDF_PROP_FONT_FAMILY = 37,
    PDF_PROP_FONT_SIZE = 38,
    PDF_PROP_FONT_STYLE = 41,
    PDF_PROP_FONT_VARIANT = 42,
    PDF_PROP_FONT_WEIGHT = 43,
    PDF_PROP_HEIGHT = 44,
    PDF_PROP_POSITION = 74,
    PDF_PROP_WIDTH = 90,
    PDF_PROP_LINK_KIND = 125,
    PDF_PROP_LINK_COLOUR = 127,
    PDF_PROP_LINK_WIDTH = 128,
    PDF_PROP_TRANSFORM = 134,
    PDF_PROP_CLIP = 136,
    PDF_PROP_PAGE_START = 137,
    PDF_PROP_PAGE_START2 = 138,
    PDF_KW_NONE = 0,
    PDF_KW_WEIGHT_100 = 22,
    PDF_KW_WEIGHT_400 = 25,
    PDF_KW_BLOCK = 39,
    PDF_KW_HIDDEN = 68,
    PDF_KW_ITALIC = 78,
    PDF_KW_NORMAL = 102,
    PDF_KW_OBLIQUE = 104,
    PDF_KW_SMALL_CAPS = 125,
    PDF_KW_PAGE_START = 193,
    PDF_KW_LINK_FILLED = 194,
    PDF_KW_LINK_OUTLINE = 196,
    PDF_KW_UNCLIP = 206,
    PDF_STYLE_CLIP_NONZERO = 12,
    PDF_STYLE_CLIP_EVENODD = 13,

    /* colour kinds */
    PDF_CS_GRAY = 0,
    PDF_CS_RGB = 1,
    PDF_CS_CMYK = 2,
    PDF_CS_LAB = 3,
    PDF_CS_INDEXED = 5,
    PDF_CS_PATTERN = 6,
    PDF_CS_SEPARATION = 7,
    PDF_CS_NONE = 9,

    /* encodings of simple fonts */
    PDF_ENC_NONE = 0,
    PDF_ENC_IDENTITY = 1,
    PDF_ENC_CMAP_UNICODE = 2,
    PDF_ENC_CMAP_CID = 3,
    PDF_ENC_STANDARD = 4,
    PDF_ENC_WINANSI = 5,
    PDF_ENC_MACROMAN = 6,
    PDF_ENC_DINGBATS = 7,
    PDF_ENC_SYMBOL = 8,
    PDF_ENC_OWN = 9,
    PDF_ENC_UNUSABLE = 10
};

typedef struct PdfColour {
    int32_t kind;
    int32_t baseKind;
    int32_t count;
    int32_t baseCount;
    float components[8];
    int32_t hival;        /* Indexed */
    int32_t lookupKind;   /* Indexed: the kind of the lookup object (string or stream) */
} PdfColour;

// One character's vertical metrics from a composite font's W2, in 1/1000 em.
typedef struct PdfVerticalMetrics {
    char16_t code;
    float advance, vx, vy;
} PdfVerticalMetrics;

typedef struct PdfFontData {
    char faceName[256];
    int embedded;
    int32_t encodingKind;
    char16_t *codes;      /* 256 entries, own table */
    struct GlyphNameMap *names; /* private codes of the embedded program's glyph names, or null */
    struct Cmap *cmap;    /* composite fonts: the CMap cutting strings into CIDs */
    char16_t *cidCodes;   /* composite fonts: 65,536 characters the text carries for the CIDs */
    uint32_t cachedStyle;
    int32_t weight, variant, fontStyle;
    char collection[16]; /* composite fonts of a CJK collection: "Adobe-Japan1" and the like, else "" */
    float dw2[2];        /* composite fonts: the vertical origin's height and the vertical advance, 1/1000 em */
    struct PdfVerticalMetrics *w2; /* W2 by character, sorted, or null */
    int32_t w2Count;
} PdfFontData;

typedef struct PdfType3Font {
    int32_t firstChar, lastChar;
    float fontMatrix[6];
    float *widths;
    PdfObject **procs;
    PdfObject *resources;
} PdfType3Font;

typedef struct PdfFont {
    struct Font *handle;
    char *family;
    uint32_t style;
    int32_t weight, variant, fontStyle;
    PdfFontData *data;
    PdfType3Font *type3;
} PdfFont;

typedef struct PdfGraphicsState {
    float ctm[6];
    uint32_t ctmClass;
    float currentX, currentY;
    PdfColour fill, stroke;
    float lineWidth;
    int32_t lineCap, lineJoin;
    float miterLimit;
    float charSpacing, wordSpacing, horizScale, leading;
    PdfFont *font;
    float fontSize;
    int32_t renderMode;
    float rise;
    int32_t clipCount;
    struct PdfGraphicsState *saved;
} PdfGraphicsState;

struct PdfResourceLink {
    PdfObject *dict;
    struct PdfResourceLink *next;
};

struct PdfPageBoxes {
    float media[4], crop[4], bleed[4], trim[4], art[4];
    int32_t rotation;
};

typedef struct PdfContentContext {
    PdfObject *operands[PDF_MAX_OPERANDS];
    uint32_t operandCount;
    PdfGraphicsState *gstate;
    int32_t gstateDepth;          /* levels saved below the current one */
    Edr_PathList pathList;
    Edr_PathState pathStyle;
    int textColourSet;
    uint32_t textColour;
    float lastFontSize;
    int lastOffsetSet;
    int32_t lastOffset[2];
    int transformSet;
    int32_t lastTransform[6];
    char *lastFamily;
    int32_t lastWeight, lastVariant, lastStyle;
    PdfFont *lastFont;
    Edr_WordBuffer words;
    int textPending;
    float textMatrix[6], lineMatrix[6];
    int advanceScaleSet;
    float advanceScale[2];
    int renderMatrixSet;
    float renderMatrix[4];
    float riseOffset[2];
    int uniform;
    int tjUnitSet;
    float tjUnit;
    struct Path *path;
    float subpathStartX, subpathStartY;
    int32_t clipMode;
    struct Path *textClip; /* the glyph outlines of the text object's clipping modes, made at ET */
    int32_t type3Clip;     /* while a Type 3 glyph runs: 1 its fills paint and clip, 2 only clip, 3 nothing shows */
    PdfLexer *reader;
    Edr_Node *parent;
    PdfDocument *pdf;
} PdfContentContext;

// ---- the interpreter ----
int Pdf_beginContent(PdfDocument *pdf, Edr_Node *parent, PdfContentContext **out);
int Pdf_endContent(PdfDocument *pdf, PdfContentContext *ctx);
int Pdf_runNestedContent(PdfLexer *reader, PdfDocument *pdf, PdfContentContext *ctx, const float *matrix,
                         const float *bbox, PdfObject *resources);
int Pdf_runContent(PdfDocument *pdf, PdfContentContext *ctx);
int Pdf_runContentCommand(PdfDocument *pdf, PdfContentContext *ctx, PdfObject *op, int *state);
int Pdf_runContentStreams(PdfDocument *pdf, PdfObject *contents, PdfContentContext *ctx, const float *matrix,
                          const float *bbox, PdfObject *resources);
int Pdf_popNumber(PdfDocument *pdf, PdfContentContext *ctx, float *out);
int Pdf_popName(PdfDocument *pdf, PdfContentContext *ctx, PdfObject **obj, const char **name);
int Pdf_popObject(PdfContentContext *ctx, PdfObject **out);
int Pdf_popInt(PdfDocument *pdf, PdfContentContext *ctx, int32_t *out);
int Pdf_expectOperands(PdfDocument *pdf, PdfContentContext *ctx, uint32_t n);
void Pdf_clearOperands(PdfDocument *pdf, PdfContentContext *ctx);

typedef int (*PdfOperatorFn)(PdfDocument *pdf, PdfContentContext *ctx);

// ---- graphics state, paths and node emission ----
uint32_t Pdf_classifyMatrix(const float m[6]);
void Pdf_transformPoint(const PdfGraphicsState *gs, float x, float y, int32_t *ox, int32_t *oy);
void Pdf_concatMatrix(PdfContentContext *ctx, const float m[6]);
int Pdf_saveGraphicsState(PdfDocument *pdf, PdfContentContext *ctx);
int Pdf_restoreGraphicsState(PdfDocument *pdf, PdfContentContext *ctx);
int Pdf_addRectangle(PdfContentContext *ctx, float x0, float y0, float x1, float y1);
int Pdf_paintPath(PdfDocument *pdf, PdfContentContext *ctx, int stroke, int fill, int evenOdd);
int Pdf_emitClip(PdfDocument *pdf, PdfContentContext *ctx, struct Path *copy);
// Adds a path of page coordinates to the text object's clip (within its bound).
int Pdf_addToTextClip(PdfContentContext *ctx, const struct Path *path);
int Pdf_flushText(PdfDocument *pdf, PdfContentContext *ctx);
int Pdf_flushPaths(PdfDocument *pdf, PdfContentContext *ctx);
int Pdf_emitTransform(PdfDocument *pdf, PdfContentContext *ctx, int set, const int32_t words[6]);
int Pdf_emitOffset(PdfDocument *pdf, PdfContentContext *ctx, int32_t x, int32_t y);
int Pdf_emitKeyword(PdfDocument *pdf, PdfContentContext *ctx, int32_t property, int32_t keyword, int32_t *last);
int Pdf_emitPageStart(PdfDocument *pdf, PdfContentContext *ctx);
int Pdf_insertStyle(PdfDocument *pdf, PdfContentContext *ctx, const struct Edr_StyleValue *value);
void Pdf_freeShapeCache(PdfDocument *pdf);
void Pdf_freeImageCache(PdfDocument *pdf);
int Pdf_setLineCap(PdfDocument *pdf, PdfContentContext *ctx, int32_t cap);
int Pdf_setLineJoin(PdfDocument *pdf, PdfContentContext *ctx, int32_t join);
// gs: the named ExtGState's font, line width, cap, join and miter limit (a missing one is ignored).
int Pdf_applyExtGState(PdfDocument *pdf, PdfContentContext *ctx);

// ---- colours ----
int Pdf_parseColourSpace(PdfDocument *pdf, PdfColour *colour, PdfObject *space);
int Pdf_setDeviceColourSpace(PdfDocument *pdf, PdfColour *colour, const char *name);
int Pdf_setColourComponents(PdfDocument *pdf, PdfColour *colour, uint32_t n, PdfContentContext *ctx);
void Pdf_setColourValues(PdfColour *colour, int32_t count, const float *values);
void Pdf_packColour(PdfDocument *pdf, uint8_t out[4], const PdfColour *colour);
uint32_t Pdf_packColourWord(const PdfColour *colour);
uint32_t Pdf_packColourRgb(PdfDocument *pdf, const PdfColour *colour);
int Pdf_resolveColourSpaceName(PdfDocument *pdf, PdfObject *obj);

// ---- resources ----
int Pdf_pushResources(PdfDocument *pdf, PdfObject *dict);
void Pdf_popResources(PdfDocument *pdf);
void Pdf_popAllResources(PdfDocument *pdf);
// The named entry of a resource category, innermost dictionary first; *out null when absent.
int Pdf_findResource(PdfDocument *pdf, const char *category, const char *name, PdfObject **out);
int Pdf_runFormXObject(PdfDocument *pdf, PdfContentContext *ctx, PdfObject *form, const float *rect);
// Do: the named form run or image placed (a missing name is a syntax error).
int Pdf_doXObject(PdfDocument *pdf, PdfContentContext *ctx, const char *name);
// ID: the inline image whose dictionary is on the operand stack, its data read up to "EI".
int Pdf_doInlineImage(PdfDocument *pdf, PdfContentContext *ctx);

// ---- text and fonts ----
int Pdf_showText(PdfDocument *pdf, PdfContentContext *ctx, PdfString *s, float adjustment);
int Pdf_advanceText(PdfDocument *pdf, PdfContentContext *ctx, const char16_t *text, int32_t count, float adjustment);
int Pdf_selectFont(PdfDocument *pdf, PdfContentContext *ctx, float size, PdfObject *fontDict);
int Pdf_loadFont(PdfDocument *pdf, PdfContentContext *ctx, PdfObject *fontDict);
void Pdf_releaseFont(PdfFont *font);
void Pdf_parseBaseFontName(const char *baseFont, PdfFont *font);
// Composite (Type 0) fonts: the data, the face of an embedded CID program, the widths.
int Pdf_loadType0Font(PdfDocument *pdf, PdfObject *dict, PdfFont *font);
// Makes the face the document's (added to the engine already); on failure the face is removed.
int Pdf_registerFace(PdfDocument *pdf, struct FontFace *face, PdfFontData *data);
// An altered face lending the font's system face these widths (1/1000 em) and the default one
// (when above 0); the font then opens it by name.
int Pdf_makeWidthFace(PdfDocument *pdf, PdfFont *font, PdfFontData *data, const struct FontWidth *items,
                      int32_t count, int32_t missing);
void Pdf_freeFontData(void *data);
// Family and style of the font from its data's face or from BaseFont.
int Pdf_parseBaseFont(PdfDocument *pdf, PdfObject *dict, PdfFont *font);
// The current font's family text (null when it has none) and its weight, variant and style
// keywords.
const char *Pdf_getFontFamily(PdfDocument *pdf, PdfContentContext *ctx);
int32_t Pdf_getFontWeight(PdfDocument *pdf, PdfContentContext *ctx);
int32_t Pdf_getFontVariant(PdfDocument *pdf, PdfContentContext *ctx);
int32_t Pdf_getFontStyle(PdfDocument *pdf, PdfContentContext *ctx);
// A string of a composite font: its CIDs through the CMap, each as the character of cidCodes.
int Pdf_decodeCompositeText(PdfDocument *pdf, const PdfFontData *data, const PdfString *s, char16_t **out,
                            int32_t *count);
int Pdf_decodeText(PdfDocument *pdf, PdfContentContext *ctx, const PdfString *s, char16_t **out, int32_t *count);
// A simple font's string, every byte through the font's table (the byte itself without one; an
// unmapped code gives U+FFFD), as a new zero-terminated Pal_Mem text.
int Pdf_decodeSimple(const PdfFontData *data, const PdfString *s, char16_t **out, int32_t *count);
char16_t Pdf_codeToUnicode(const PdfFontData *data, int code);
// The font dictionary's "ToUnicode" stream decoded into a new Pal_Mem buffer with a memory stream
// over it (both null when there is no such stream); the caller closes the stream and frees the
// buffer.
int Pdf_openToUnicode(PdfDocument *pdf, PdfObject *font, Stream **stream, uint8_t **buffer);
// What a simple font's text becomes: for code 0 {0, table[0]}, for codes 1 to 255 {the code's
// decoded character, table[code]} (table null: the code itself), sorted by the first value, codes
// in order where it is the same.
typedef struct PdfToUnicodePair {
    char16_t from, to;
} PdfToUnicodePair;
void Pdf_makeToUnicodePairs(const PdfFontData *data, const uint16_t *table, PdfToUnicodePair pairs[256]);
const char16_t *Pdf_encodingTable(int kind);
// The Unicode value of a standard glyph name, or 0.
char16_t GlyphNames_standardCode(const char *name);
int Pdf_showType3Text(PdfDocument *pdf, PdfType3Font *font, PdfContentContext *ctx, PdfString *s, float adjustment);

// ---- operator routines (the table indexes these) ----
int PdfOp_q(PdfDocument *, PdfContentContext *);
int PdfOp_Q(PdfDocument *, PdfContentContext *);
int PdfOp_cm(PdfDocument *, PdfContentContext *);
int PdfOp_w(PdfDocument *, PdfContentContext *);
int PdfOp_J(PdfDocument *, PdfContentContext *);
int PdfOp_j(PdfDocument *, PdfContentContext *);
int PdfOp_M(PdfDocument *, PdfContentContext *);
int PdfOp_gs(PdfDocument *, PdfContentContext *);
int PdfOp_m(PdfDocument *, PdfContentContext *);
int PdfOp_l(PdfDocument *, PdfContentContext *);
int PdfOp_c(PdfDocument *, PdfContentContext *);
int PdfOp_v(PdfDocument *, PdfContentContext *);
int PdfOp_y(PdfDocument *, PdfContentContext *);
int PdfOp_h(PdfDocument *, PdfContentContext *);
int PdfOp_re(PdfDocument *, PdfContentContext *);
int PdfOp_W(PdfDocument *, PdfContentContext *);
int PdfOp_Wstar(PdfDocument *, PdfContentContext *);
int PdfOp_S(PdfDocument *, PdfContentContext *);
int PdfOp_s(PdfDocument *, PdfContentContext *);
int PdfOp_f(PdfDocument *, PdfContentContext *);
int PdfOp_fstar(PdfDocument *, PdfContentContext *);
int PdfOp_B(PdfDocument *, PdfContentContext *);
int PdfOp_Bstar(PdfDocument *, PdfContentContext *);
int PdfOp_b(PdfDocument *, PdfContentContext *);
int PdfOp_bstar(PdfDocument *, PdfContentContext *);
int PdfOp_n(PdfDocument *, PdfContentContext *);
int PdfOp_cs(PdfDocument *, PdfContentContext *);
int PdfOp_CS(PdfDocument *, PdfContentContext *);
int PdfOp_sc(PdfDocument *, PdfContentContext *);
int PdfOp_SC(PdfDocument *, PdfContentContext *);
int PdfOp_g(PdfDocument *, PdfContentContext *);
int PdfOp_G(PdfDocument *, PdfContentContext *);
int PdfOp_rg(PdfDocument *, PdfContentContext *);
int PdfOp_RG(PdfDocument *, PdfContentContext *);
int PdfOp_k(PdfDocument *, PdfContentContext *);
int PdfOp_K(PdfDocument *, PdfContentContext *);
int PdfOp_BT(PdfDocument *, PdfContentContext *);
int PdfOp_ET(PdfDocument *, PdfContentContext *);
int PdfOp_Tc(PdfDocument *, PdfContentContext *);
int PdfOp_Tw(PdfDocument *, PdfContentContext *);
int PdfOp_TL(PdfDocument *, PdfContentContext *);
int PdfOp_Ts(PdfDocument *, PdfContentContext *);
int PdfOp_Tz(PdfDocument *, PdfContentContext *);
int PdfOp_Tr(PdfDocument *, PdfContentContext *);
int PdfOp_Tf(PdfDocument *, PdfContentContext *);
int PdfOp_Td(PdfDocument *, PdfContentContext *);
int PdfOp_TD(PdfDocument *, PdfContentContext *);
int PdfOp_Tstar(PdfDocument *, PdfContentContext *);
int PdfOp_Tm(PdfDocument *, PdfContentContext *);
int PdfOp_Tj(PdfDocument *, PdfContentContext *);
int PdfOp_quote(PdfDocument *, PdfContentContext *);
int PdfOp_dquote(PdfDocument *, PdfContentContext *);
int PdfOp_TJ(PdfDocument *, PdfContentContext *);
int PdfOp_Do(PdfDocument *, PdfContentContext *);
int PdfOp_ID(PdfDocument *, PdfContentContext *);
