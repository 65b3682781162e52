#pragma once
// The font-program readers the PDF font layer calls: embedded Type 1 and compact (CFF) programs
// of simple fonts becoming faces of the font engine, and ToUnicode maps. An entry without its
// reader answers
// PDF_FONTPROG_UNAVAILABLE; the font layer then matches the font by its name, so a page always
// shows.
#include <cstddef>
#include <cstdint>

#include "pdf_glyphnames.h"

struct FontFace;
struct PdfDocument;
struct PdfFont;
struct PdfObject;
typedef struct FontFace FontFace;
typedef struct PdfDocument PdfDocument;
typedef struct PdfFont PdfFont;
typedef struct PdfObject PdfObject;

enum {
    PDF_FONTPROG_UNAVAILABLE = 5970 /* no reader for this program yet (the unsupported-font code) */
};

// A "FontFile" stream (Type 1): on success a face not yet added to the engine, and codes, when
// the program has an encoding of its own, a Pal_Mem table of 256 characters (else null). Glyph
// names without a standard character get private codes in names.
int Pdf_openFontProgram(PdfDocument *pdf, PdfObject *fontFile, GlyphNameMap *names, FontFace **face,
                        char16_t **codes);
// A "FontFile3" program's bytes (CFF), with the same results.
int PdfFontProg_loadCff(PdfDocument *pdf, const uint8_t *data, size_t size, GlyphNameMap *names, FontFace **face,
                        char16_t **codes);
// An embedded CMap stream (a composite font's Encoding) read with the font's collection.
int Pdf_openCMapStream(PdfDocument *pdf, PdfObject *stream, const struct PdfCidSystemInfo *collection,
                       struct Cmap **out);

