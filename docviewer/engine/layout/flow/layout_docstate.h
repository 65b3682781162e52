#pragma once
// A document's layout state: the fonts its passes opened, one per family text and style word (the
// font list), and the font requests its text items share (the FontCache of layout_font.h). It is
// made with the document and freed with it, so that each pass finds what the passes before it
// opened. One pass at a time uses the two lists: a pass takes them when it starts and gives them
// back when it ends; a pass that finds them taken keeps lists of its own for its length.
#include <atomic>
#include <cstdint>

#include "edr_types.h"
#include "layout_font.h"

struct Font;

enum {
    LAYOUT_FAMILY_NAMES_MAX = 8 /* the names of a family text handed to the font engine */
};

typedef struct FontListEntry {
    struct Font *font;          /* one reference held */
    uint32_t flags;             /* the style word the font was opened with */
    char16_t *family;           /* the family text without its leading commas and spaces, or null */
    int inUse;                  /* asked for since the marks were last cleared */
    struct FontListEntry *next;
} FontListEntry;

typedef struct FontList {
    FontListEntry *first;       /* newest first */
} FontList;

typedef struct LayoutDocState {
    FontList fonts;
    FontCache specs;
    std::atomic<int32_t> taken; /* a pass holds the two lists */
} LayoutDocState;

// 0 or EDR_NO_MEMORY.
int Layout_createDocState(LayoutDocState **out);
// Closes every font of the list, drops the list's hold on every request (items keep theirs) and
// frees the record; null allowed.
void Layout_destroyDocState(LayoutDocState *state);

// The font for a family text (or none) and a style word, opened on the first request and kept by
// the list: the caller does not close it. 0, EDR_NO_MEMORY or the font engine's error.
int Layout_openFont(Engine_Context *ctx, FontList *list, const char16_t *family, uint32_t flags,
                    struct Font **out);
// A pass clears the marks when it starts; the scan at its end leaves every entry in place and
// answers how many went unasked.
void FontList_clearMarks(FontList *list);
int32_t FontList_scan(const FontList *list);
void FontList_destroy(FontList *list); /* null allowed */

// White space trimmed from both ends, then one pair of matching quotes round the whole with the
// white space inside them. In place; returns the new start.
char *Layout_trimFamilyName(char *text);
// The names of a family text (UTF-8, cut in place), in order, at most LAYOUT_FAMILY_NAMES_MAX,
// each trimmed; empty names are left out. Returns how many there are.
int32_t Layout_splitFamilyNames(char *text, const char *names[LAYOUT_FAMILY_NAMES_MAX]);

// The document's two lists for one pass, made when the document has none yet: fonts is set to
// the document's request list (its fonts opened in the document's font list), the marks of both
// cleared. Returns the state the lists were taken from, or null when another pass holds them (or
// no state can be made): fonts is then a list of the pass's own. ctx chooses the font layer.
LayoutDocState *Layout_takeDocFonts(Edr_Doc *doc, Engine_Context *ctx, FontCache *fonts);
// Ends the pass's use: requests no item holds any more are freed and the lists handed back to
// the state; with no state, the pass's own list is emptied.
void Layout_giveBackDocFonts(LayoutDocState *state, FontCache *fonts);
