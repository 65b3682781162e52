#pragma once
// The font engine's records: the engine, the shared face record of every face kind, face
// instances and Font handles, and the routines the face kinds, matching and text code share.
#include <cstddef>
#include <cstdint>

#include "font.h"
#include "font_faces.h"
#include "glyph_outline.h"
#include "pal_thread.h"
#include "surface.h"

struct UrlStream;
struct Base14Table;
struct Base14Entry;
struct FontReader;

enum {
    FACE_KIND_EF1 = 45,
    FACE_KIND_TTF = 46,
    FACE_KIND_TTC = 47,
    FACE_KIND_MEMORY = 48,
    FACE_KIND_FORGE = 50,
    FACE_KIND_ALTER = 51,
    FACE_KIND_SYNTH_METRICS = 52,
    FACE_KIND_SPACES = 53,

    CMAP_PREF_NONE = 58,
    CMAP_KIND_MAC_ROMAN = 60,
    CMAP_KIND_WIN_SYMBOL = 61,
    CMAP_KIND_UNICODE = 62,
    CMAP_KIND_WIN_UNICODE = 63,
    CMAP_KIND_UNUSABLE = 59,

    FONT_METRIC_UNSET = INT32_MIN,
    FONT_NAME_MAX = 255,     /* characters of a face name */
    FONT_NAME_APPEND_MAX = 254,
    FONT_CHAIN_MAX = 8,      /* faces of one handle */
    FONT_MATCH_MAX = 7,      /* faces the passes and fallbacks may add */
    FONT_FALLBACK_MAX = 8,
    FONT_COLLECTION_MAX = 6, /* faces one file provides */
    FONT_MAP_LINE_MAX = 255,
    FONT_NO_MATCH = 0xF000,
    FONT_GLYPH_NONE = 0xFFFF,

    FONT_DEFAULT_UNDERLINE_POS = -1784,
    FONT_DEFAULT_UNDERLINE_THICKNESS = 800,
    FONT_DEFAULT_DECORATION_TOP = 14600,
    FONT_DEFAULT_ASCENT = 14600,
    FONT_DEFAULT_DESCENT = -3536
};

// Routine contracts of a face (all return a result code).
typedef int (*FontFace_CharMapFn)(FontFace *face, const char16_t *codes, int32_t count, int32_t faceIndex,
                                  uint16_t *glyphs, uint8_t *faceIndices, int32_t *remaining);
typedef int (*FontFace_AdvanceFn)(FontFace *face, const uint16_t *glyphs, const char16_t *codes, int32_t count,
                                  int32_t faceIndex, const uint8_t *faceIndices, int32_t *bearings,
                                  int32_t *advances);
typedef int (*FontFace_KernFn)(FontFace *face, const uint16_t *glyphs, const char16_t *codes, int32_t count,
                               int32_t faceIndex, const uint8_t *faceIndices, int32_t *advances);
typedef int (*FontFace_OutlineFn)(FontFace *face, uint16_t glyph, GlyphOutline **out);

struct FontFace {
    FontFace *parent;           /* derived faces only */
    struct FontReader *reader;  /* TrueType faces */
    int32_t users;              /* instances and derived faces using this face's data */
    void *cmapData;             /* loaded character map */
    void *metrics;              /* loaded horizontal metrics */
    void *loca;                 /* glyph-location cache */
    void *kern;                 /* kerning pairs */
    void *outlines;             /* synthesised faces: the glyph tables */
    void *kindData;             /* TrueType: the table directory; synthesis metrics: the entry */
    Engine_Context *ctx;
    int32_t kind;               /* FACE_KIND_* */
    int32_t cmapKind;           /* 59-68 TrueType, 62 built in */
    int32_t fillRule;           /* 0 non-zero, else even-odd */
    char *name;                 /* names separated by ":" */
    uint32_t style;
    uint16_t headFlags, unitsPerEm, glyphCount, pendingGlyphs;
    int32_t lineGap, underlinePos, underlineThickness, decorationTop, ascent, descent;
    int32_t avgCharWidth;
    uint32_t unicodeRange[4];
    int32_t bbox[4];            /* x min, y min, x max, y max */
    FontFace_OutlineFn outline;
    FontFace_CharMapFn charMap;
    FontFace_AdvanceFn advances;
    FontFace_KernFn kerning;
    void (*destroy)(FontFace *face); /* frees the kind's data and the record */
    void *xlatData;             /* a creator's character-code translation, kept for it */
    void *xlatFn;
    void (*xlatRelease)(void *data);
};

// What drawing keeps per face instance between the set-up of a run and its glyphs.
typedef struct FontDrawState {
    uint32_t flags;             /* 1: masks may be cached */
    const DrawTarget *target;
    int32_t surfaceScale;       /* the surface's unit scale */
    Matrix glyphMatrix;
    const struct RasterStage *sourceStages, *maskStages;
    int32_t fillRule;
    int32_t faceScale;
    FontFace *face;
    const struct FontPaint *paint; /* the run's colour and opacity */
    DrawTarget placed;             /* the target with the whole pixels of the run's place added */
} FontDrawState;

typedef struct FaceInstance {
    int32_t refs;
    FontFace *face;
    FontDrawState draw;
} FaceInstance;

struct Font {
    FontEngine *engine;
    Matrix matrix;
    FaceInstance *inst[FONT_CHAIN_MAX];
    int32_t count;
    FontFace *altered;
    int32_t refs;
    int32_t ownCodes; /* FONT_OWN_CODES_*: the requested symbol font, whose codes U+F020-U+F0FF name */
};

// The symbol fonts whose codes documents store as U+F000 plus the code.
enum { FONT_OWN_CODES_NONE = 0, FONT_OWN_CODES_SYMBOL, FONT_OWN_CODES_DINGBATS, FONT_OWN_CODES_WINGDINGS };

typedef struct FacePair {
    void *first;   /* URL of the file, or a name */
    void *second;  /* face, or a text */
} FacePair;

typedef struct PairArray {
    FacePair *items;
    int32_t capacity, count;
} PairArray;

typedef struct FaceTable {
    PairArray faces;       /* (Url *, FontFace *) */
    PairArray defaults;    /* (family, substitutes) */
    PairArray supplements; /* (file name, names) */
    char **buffered;
    int32_t bufferedCapacity, bufferedCount;
} FaceTable;

typedef struct FaceList {
    int32_t capacity, count;
    FontFace **faces;
} FaceList;

struct FontEngine {
    Pal_Mutex lock;
    int lockMade;
    Engine_Context *ctx;
    struct Url *folder;
    FaceTable table;
    FaceList list;
    FontFace *spaces;
    FontFace *fallback[FONT_FALLBACK_MAX];
    int32_t fallbackCount;
    struct Base14Table *base14;
    FaceInstance **instances;
    int32_t instanceCount, instanceCapacity;
    uint8_t *pathCache;
    uint8_t *glyphCache;
    uint8_t *work;
    size_t workSize;
    // The start reads the map but opens no font file: the map's "[Library]" files and the
    // folder's own are read on the first lookup (FontEngine_loadFaces), so a page without text
    // never opens one. The result of that reading is kept and answered to every later lookup.
    struct LibraryFile *library;
    int32_t libraryCount, libraryCapacity;
    int facesPending;
    int facesResult;
};

// Result of the character mapping, held in the engine's work buffer while the lock is held.
typedef struct FontMapping {
    char16_t *text;
    uint16_t *glyphs;
    int32_t *bearings;
    int32_t *advances;
    uint8_t *faceIndices;
    uint32_t facesUsed;
    int32_t count;
} FontMapping;

FontEngine *FontEngine_of(Engine_Context *ctx);
// Appends a run-time face to the engine's face list; 1 when out of memory.
int FaceList_append(FontEngine *fe, FontFace *face);
// White space of the map, names and substitute lists.
static inline bool FontText_isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
void FontEngine_lock(FontEngine *fe);
void FontEngine_unlock(FontEngine *fe);
// Under the lock: reads the font files the start left for the first lookup (the map's "[Library]"
// files, then the folder's, with the tags, the fallbacks and the base-14 metrics); at once when
// they are read. The reading's result, the same for every call.
int FontEngine_loadFaces(FontEngine *fe);

// ---- Faces (font_face.cpp) ----
int FontFace_create(Engine_Context *ctx, int32_t kind, int32_t fillRule, FontFace *base, FontFace **out);
void FontFace_applyDefaults(FontFace *face);
// Appends ":" and text unless the result would pass 254 characters; 1 when out of memory.
int FontFace_appendName(FontFace *face, const char *text);
int FontFace_setCharMap(Engine_Context *ctx, FontFace *face, void *data, void *routine, void (*release)(void *));
void FontFace_addUser(FontFace *face);
void FontFace_dropUser(FontFace *face);
int FontName_matches(const char *faceName, const char *request, size_t requestLength);
int FontFace_noKerning(FontFace *, const uint16_t *, const char16_t *, int32_t, int32_t, const uint8_t *, int32_t *);

// ---- Matching and handles (font_match.cpp) ----
int FontEngine_lookupFamily(FontEngine *fe, const char *name, size_t length, uint32_t style, FontFace **face,
                            uint32_t *score);
void FaceInstance_release(FontEngine *fe, FaceInstance *inst);

// The faces one request matched, in fallback order.
typedef struct FontChain {
    FontFace *faces[FONT_CHAIN_MAX];
    int32_t count;
    FontFace *altered;
    // Synthesis-metrics wrappers the match made and no instance owns yet, and their entry.
    bool wrapper[FONT_CHAIN_MAX];
    struct Base14Entry *entry;
} FontChain;

// Under the engine's lock: the three passes over the requested names, the fallbacks, an override
// face, base-14 synthesis metrics (style bit 12), and, when a matrix is given and italics are
// asked of an upright first face, the matrix sheared by about 12 degrees.
int FontEngine_matchFaces(FontEngine *fe, const char *const *names, int32_t count, uint32_t style, Matrix *matrix,
                          FontChain *chain);

// ---- Text drawing (text_draw.cpp) ----
// One glyph of a face instance whose draw state a run has prepared, at pos (face units on the
// pen line): from the glyph-mask cache, else the path cache, else the face's outline.
int Font_drawGlyph(FontEngine *fe, FaceInstance *inst, uint16_t glyph, Point pos);

// ---- TrueType (tt_face.cpp, tt_tables.cpp) ----
int TrueTypeFace_load(FontFace *face, uint32_t offset, int32_t cmapPreference);
int TrueTypeFace_readName(FontFace *face);
void TrueTypeFace_installRoutines(FontFace *face);
int TrueTypeFace_identityMap(FontFace *, const char16_t *, int32_t, int32_t, uint16_t *, uint8_t *, int32_t *);
int TrueTypeFace_symbolRemap(FontFace *face);
// Frees the loaded character map, metrics, location cache and kerning pairs.
void TrueTypeFace_releaseTables(FontFace *face);
void FontFace_releaseCharMap(FontFace *face);
// Loads the faces of one font file by its kind (1 to 6 faces); 2309 for refused kinds.
int FontFile_load(FontEngine *fe, const struct Url *url, FontFace **faces, int32_t *count);
// The kind a file name's extension gives: 46 ttf, 47 ttc, 45 ef1, 0 refused.
int FontFile_kind(const char16_t *name);

// ---- Built-in faces (base14.cpp) ----
int FontEngine_createSpacesFace(Engine_Context *ctx, FontFace **out);
int Base14_load(Engine_Context *ctx, struct Base14Table **out, const struct Url *folder);
void Base14_destroy(struct Base14Table *table);
int Base14_getMetrics(Engine_Context *ctx, struct Base14Table *table, const char *name, size_t length,
                      struct Base14Entry **out);
void Base14_release(struct Base14Table *table, struct Base14Entry *entry);
int FontFace_createSynthesisMetrics(FontFace *base, struct Base14Entry *entry, FontFace **out);

// ---- Synthesised faces (forge.cpp) ----
void Forge_commit(FontFace *face);
int32_t Forge_glyphCount(FontFace *face);
int32_t Forge_glyphCode(FontFace *face, int32_t index);

// ---- Glyph caches (glyph_cache.cpp) ----
int PathCache_create(uint32_t size, uint8_t **block);
void PathCache_destroy(uint8_t *block);
int PathCache_find(uint8_t *cache, const void *instance, uint32_t glyph, Path **out);
int PathCache_insert(uint8_t *cache, const void *instance, uint32_t glyph, Path **path);
void PathCache_purgeInstance(uint8_t *cache, const void *instance);
int GlyphCache_create(uint32_t size, uint8_t **block);
void GlyphCache_destroy(uint8_t *block);
int GlyphCache_find(uint8_t *cache, const void *instance, uint32_t key, const Matrix *m, int32_t faceScale,
                    int32_t surfaceScale, CoverageMask **out);
int GlyphCache_insert(uint8_t *cache, const void *instance, uint32_t key, const Matrix *m, int32_t faceScale,
                      int32_t surfaceScale, CoverageMask **mask);
void GlyphCache_purgeInstance(uint8_t *cache, const void *instance);

// ---- Text (text_map.cpp) ----
int Font_mapText(Font *font, uint32_t flags, const char16_t *text, int32_t count, FontMapping *out);
static inline int32_t Font_fixedMul(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 16); }
static inline int32_t Font_scaleOf(int32_t size) { return int32_t((int64_t(size) + 9) / 18); }
