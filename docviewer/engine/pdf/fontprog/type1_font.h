#pragma once
// Type 1 font programs embedded in PDF files ("FontFile"): the reader of their PostScript text
// and eexec section, and the charstring interpreter that draws each glyph.
#include <cstddef>
#include <cstdint>

struct Engine_Context;
struct FontFace;
struct GlyphOutline;
struct GlyphNameMap;
struct Stream;

enum {
    T1_ERR_EEXEC = 2817,
    T1_ERR_CHARSTRINGS_TWICE = 2818,
    T1_ERR_CHARSTRINGS = 2819,
    T1_ERR_SUBRS_TWICE = 2820,
    T1_ERR_SUBRS = 2821,
    T1_ERR_FONTNAME = 2822,
    T1_ERR_NO_ENCODING = 2823,
    T1_ERR_NO_CHARSTRINGS = 2824,
    T1CS_ERR_ARGUMENTS = 2825,
    T1CS_ERR_NO_BEARING = 2826,
    T1CS_ERR_NO_WIDTH = 2827,
    T1_ERR_ENCODING_TWICE = 2828,
    T1_ERR_ENCODING = 2829,
    T1CS_ERR_SYNTAX = 2830,
    T1CS_ERR_RETURN = 2831,
    T1CS_ERR_SUBR = 2832,
    T1CS_ERR_OTHERSUBR = 2833,
    T1CS_ERR_NESTING = 2834,
    /* A glyph program that runs longer than any real glyph needs. */
    T1CS_ERR_BUDGET = 2835,

    T1_MAX_SUBRS = 65536,       /* subroutines a program may declare */
    T1_MAX_GLYPHS = 65536,      /* charstrings: glyph numbers are 16 bits */
    T1_MAX_PROGRAM = 1 << 20,   /* bytes of one charstring or subroutine */
    /* A program is read through its filters, so its size is not known ahead: what it may hold
       in charstrings and subroutines together is bounded as a whole stream read is. */
    T1_MAX_PROGRAMS_TOTAL = 256 << 20
};

// A charstring or subroutine: its bytes still encrypted, lenIV plain bytes first.
typedef struct Type1Program {
    const uint8_t *bytes;
    size_t length;
} Type1Program;

int Type1_run(GlyphOutline *outline, const Type1Program *subrs, int32_t subrCount, const uint8_t *bytes,
              size_t length, int32_t lenIV, int32_t *bearing, int32_t *width);

// Reads the program from the stream (left open) as it goes and builds a synthesised face (not yet
// added to the engine) keyed by the Unicode values of the glyph names; codes (when asked for and
// the program has an encoding array) is a Pal_Mem table of 256 characters.
int Type1_loadFace(struct Stream *source, Engine_Context *engine, GlyphNameMap *names, FontFace **face,
                   char16_t **codes);
// A stream of the plain bytes of the eexec section that starts at the source's current place
// (binary or hexadecimal, a PFB segment header skipped, the four leading plain bytes dropped),
// decrypted as it is read. Closing it leaves the source open. Null when memory runs out.
struct Stream *Eexec_open(struct Stream *source);
