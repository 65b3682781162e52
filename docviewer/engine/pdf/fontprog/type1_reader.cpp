// Type 1 font programs: the clear-text part and the eexec section are walked token by token
// (never executed) for the font name, matrix, encoding, subroutines and glyph programs, which
// become a synthesised face keyed by the Unicode values of the glyph names.
#include "type1_font.h"

#include "pdf_glyphnames.h"
#include "ps_tokens.h"

#include "font_faces.h"
#include "hexdigit.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "pdf_lexer.h"
#include "stream.h"

#include <cstdlib>
#include <cstring>

namespace {

// MAX_NAME includes the final NUL, so longer font and glyph names are cut to 127 bytes.
enum { EEXEC_KEY = 55665, EEXEC_BUFFER = 1024, MAX_NAME = 128 };

struct Glyph {
    char name[MAX_NAME];
    Type1Program program;
};

// Everything gathered from one program. The read functions fill it and Type1_loadFace turns it
// into a face once the whole program has been read, so the order of lenIV, Subrs and CharStrings
// does not matter. The destructor frees it on every return path.
struct Type1Reader {
    Stream *source = nullptr;        /* the program (the caller's) */
    Stream *eexec = nullptr;         /* the decrypting stream over it after "eexec" */
    PsTokenReader *tokens = nullptr; /* on the source, then on the eexec stream */
    char fontName[MAX_NAME] = "";
    bool hasFontName = false;
    Type1Program *subrs = nullptr; /* each entry owns its bytes */
    int32_t subrCount = 0;
    bool hasSubrs = false;
    Glyph *glyphs = nullptr; /* each program owns its bytes */
    int32_t glyphCount = 0, glyphCapacity = 0;
    bool hasCharStrings = false;
    size_t programBytes = 0; /* charstrings and subroutines held so far */
    // One name per character code, at most 256 rows; null for StandardEncoding.
    char (*encoding)[MAX_NAME] = nullptr;
    int32_t encodingSize = 0;
    bool standardEncoding = false, hasEncoding = false;
    // Stands unless the program gives an integer of its own.
    int32_t lenIV = 4;
    uint32_t unitsPerEm = 1000;
    // The first error stops the parse: Type1Reader_next yields nothing more once it is set. 1
    // means out of memory.
    int error = 0;
    ~Type1Reader();
};

void freeProgram(Type1Program *p)
{
    Pal_Mem_free(const_cast<uint8_t *>(p->bytes));
    p->bytes = nullptr;
    p->length = 0;
}

// Frees what the reader holds; the source stays open.
void Type1Reader_free(Type1Reader *r)
{
    // The token reader reads from the eexec stream, so it goes first.
    PsTokenReader_destroy(r->tokens);
    Stream_close(r->eexec);
    // subrCount is the declared size. Entries the parse never reached are still zeroed.
    for (int32_t i = 0; r->subrs && i < r->subrCount; i++)
        freeProgram(&r->subrs[i]);
    for (int32_t i = 0; i < r->glyphCount; i++)
        freeProgram(&r->glyphs[i].program);
    Pal_Mem_free(r->subrs);
    Pal_Mem_free(r->glyphs);
    Pal_Mem_free(r->encoding);
    r->tokens = nullptr;
    r->eexec = nullptr;
    r->subrs = nullptr;
    r->glyphs = nullptr;
    r->encoding = nullptr;
    r->subrCount = r->glyphCount = 0;
}

Type1Reader::~Type1Reader() { Type1Reader_free(this); }

// Starts on the program: a PFB segment header is skipped; 1 when memory runs out.
int Type1Reader_init(Type1Reader *r, Stream *source)
{
    r->source = source;
    const int c = Stream_getc(source);
    if (c == 0x80) {
        // The header is six bytes: the marker already taken, a type and a four-byte length.
        for (int i = 0; i < 5; i++)
            Stream_getc(source);
    } else if (c >= 0) {
        source->cur--; // the byte just taken stays in the window
    }
    return PsTokenReader_createOnStream(source, &r->tokens);
}

// ---- the eexec decrypting stream ----

struct EexecStream {
    // Must stay the first member: callbacks receive a Stream pointer and cast it back to
    // EexecStream.
    Stream base;
    Stream *peek; /* the look-ahead stream in front of the source */
    // The format is settled on the first fill, not on opening. ended is final, so no byte after
    // the section's end is decrypted.
    bool started, hex, ended;
    uint16_t key;
    int32_t drop; /* plain bytes still to drop */
    uint8_t buffer[EEXEC_BUFFER];
};

bool isEexecSpace(int c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }


// Looks at the section's first four bytes: hexadecimal digits or binary, a PFB header skipped.
int eexecStart(EexecStream *x)
{
    Stream *p = x->peek;
    int c;
    // White space between the word eexec and the data is not part of the cipher text.
    while ((c = Stream_getc(p)) >= 0 && isEexecSpace(c)) {
    }
    if (c >= 0)
        p->cur--;
    // Fewer than four bytes cannot hold the leading bytes that are dropped; a read error takes
    // precedence over the format error.
    if (Stream_ensure(p, 4) < 4) {
        const int e = Stream_takeError(p);
        return e ? e : T1_ERR_EEXEC;
    }
    const uint8_t *d = p->cur;
    // Binary data has a non-hexadecimal byte among its first four, so four digits mean
    // hexadecimal. The bytes are only looked at and will be read again by eexecCipher.
    x->hex = Plat_hexDigit(d[0]) >= 0 && Plat_hexDigit(d[1]) >= 0 && Plat_hexDigit(d[2]) >= 0 && Plat_hexDigit(d[3]) >= 0;
    if (!x->hex && d[0] == 0x80)
        for (int i = 0; i < 6; i++)
            Stream_getc(p);
    return 0;
}

// The next cipher byte, -1 at the end of the section.
int eexecCipher(EexecStream *x)
{
    if (!x->hex)
        return Stream_getc(x->peek);
    // Holds the first digit of a pair across white space: 4, a line break, then A gives 0x4A. A
    // lone digit at the end is dropped.
    int high = -1;
    for (;;) {
        const int c = Stream_getc(x->peek);
        if (c < 0)
            return -1;
        if (c <= 32)
            continue;
        const int v = Plat_hexDigit(c);
        if (v < 0) {
            x->ended = true; // any other byte ends the data
            return -1;
        }
        if (high < 0)
            high = v;
        else
            return high << 4 | v;
    }
}

// Fill callback of the stream: decrypts up to a buffer of bytes, returns the first and leaves the
// rest between cur and end. At the end or on an error it returns -1 with an empty window.
int eexecFill(Stream *s)
{
    auto *x = reinterpret_cast<EexecStream *>(s);
    s->cur = s->end = x->buffer;
    if (s->pendingError)
        return -1;
    if (!x->started) {
        x->started = true;
        if ((s->pendingError = eexecStart(x)) != 0)
            return -1;
    }
    size_t n = 0;
    while (n < sizeof x->buffer && !x->ended) {
        const int c = eexecCipher(x);
        if (c < 0) {
            x->ended = true;
            break;
        }
        const uint8_t plain = uint8_t(c ^ (x->key >> 8));
        // The same recurrence as for charstrings, from another starting key. Dropped bytes also
        // advance it, or all that follows would decrypt wrongly.
        x->key = uint16_t((uint32_t(c) + x->key) * 52845u + 22719u);
        if (x->drop > 0)
            x->drop--;
        else
            x->buffer[n++] = plain;
    }
    // A read error met after some bytes were decrypted is not lost: those bytes are delivered
    // first, and the next fill, finding none, picks the error up.
    if (!n) {
        s->pendingError = Stream_takeError(x->peek);
        return -1;
    }
    // The returned byte counts as consumed, so 1024 decrypted bytes leave 1023 in the window.
    s->cur = x->buffer + 1;
    s->end = x->buffer + n;
    return x->buffer[0];
}

void eexecClose(Stream *s)
{
    auto *x = reinterpret_cast<EexecStream *>(s);
    Stream_close(x->peek);
    Pal_Mem_free(x);
}

} // namespace

Stream *Eexec_open(Stream *source)
{
    // Zeroed memory supplies the starting state: not started, not ended, no pending error.
    auto *x = static_cast<EexecStream *>(Pal_Mem_calloc(1, sizeof(EexecStream)));
    if (!x)
        return nullptr;
    if (!(x->peek = Stream_openPeek(source, 0))) {
        Pal_Mem_free(x);
        return nullptr;
    }
    x->key = EEXEC_KEY;
    x->drop = 4;
    x->base.fill = eexecFill;
    x->base.close = eexecClose;
    x->base.cur = x->base.end = x->buffer;
    return &x->base;
}

namespace {

// Owns the current token. Type1Reader_next frees the old one, so text needed later has to be
// copied or kept in a Token of its own.
struct Token {
    PsToken *t = nullptr;
    ~Token() { PsToken_free(t); }
};

// The next token into tok; false at the end of the program or on an error.
bool Type1Reader_next(Type1Reader *r, Token &tok)
{
    PsToken_free(tok.t);
    // Cleared at once, because the early return below would otherwise leave the destructor a freed
    // pointer.
    tok.t = nullptr;
    if (r->error)
        return false;
    tok.t = PsTokenReader_next(r->tokens);
    if (!tok.t) {
        // Stays 0 at a plain end of data, so callers that needed more tokens supply their own
        // code.
        r->error = PsTokenReader_takeError(r->tokens);
        return false;
    }
    if (tok.t->kind == PS_TOKEN_NAME && PsToken_is(tok.t, "eexec")) {
        if (r->eexec) {
            r->error = T1_ERR_EEXEC;
            return false;
        }
        // The clear-text reader is replaced by one over the decrypted bytes. Eexec_open starts at
        // the source's current place, just after the word, so nothing may be read from the source
        // in between.
        PsTokenReader_destroy(r->tokens);
        r->tokens = nullptr;
        if (!(r->eexec = Eexec_open(r->source)) || PsTokenReader_createOnStream(r->eexec, &r->tokens)) {
            r->error = 1;
            return false;
        }
        // Callers never see the word eexec itself. The recursion goes one level at most, since a
        // second eexec is an error.
        return Type1Reader_next(r, tok);
    }
    // closefile also yields false, but with tok.t still set and no error. It is not remembered:
    // another call would read on.
    return !(tok.t->kind == PS_TOKEN_NAME && PsToken_is(tok.t, "closefile"));
}

bool isName(const Token &tok, const char *text) { return tok.t && tok.t->kind == PS_TOKEN_NAME && PsToken_is(tok.t, text); }

// length binary bytes after "RD" or "-|" and one space, copied out of the program.
bool binary(Type1Reader *r, const Token &rd, int32_t length, Type1Program *out)
{
    if (!isName(rd, "RD") && !isName(rd, "-|"))
        return false;
    // Exactly one space separates the word from the data. Skipping more would eat data bytes that
    // happen to equal a space.
    if (length < 0 || length > T1_MAX_PROGRAM || PsTokenReader_getByte(r->tokens) != ' ')
        return false;
    // Each entry is within its own limit, but thousands of them could still add up to too much
    // memory.
    if (r->programBytes + size_t(length) > T1_MAX_PROGRAMS_TOTAL)
        return false;
    r->programBytes += size_t(length);
    // At least one byte is requested, so null can only mean that memory ran out.
    auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(length ? size_t(length) : 1));
    if (!bytes) {
        r->error = 1;
        return false;
    }
    if (PsTokenReader_readBytes(r->tokens, bytes, size_t(length)) != size_t(length)) {
        Pal_Mem_free(bytes);
        r->error = PsTokenReader_takeError(r->tokens); // a read error, else a cut entry
        return false;
    }
    // out is written only on success; after a failure the caller's program is as it was.
    out->bytes = bytes;
    out->length = size_t(length);
    return true;
}

// Reads "n array" and then n entries such as "dup 0 15 RD", 15 bytes, "NP". A missing or zero
// count leaves the font without subroutines and is no error by itself.
void readSubrs(Type1Reader *r)
{
    Token tok;
    // A second table would replace the first and leak it.
    if (r->hasSubrs) {
        r->error = T1_ERR_SUBRS_TWICE;
        return;
    }
    r->hasSubrs = true;
    if (!Type1Reader_next(r, tok) || tok.t->kind != PS_TOKEN_INTEGER || tok.t->value <= 0)
        return;
    const int32_t n = tok.t->value;
    // No font has this many; the table is not allocated for a damaged count.
    if (n > T1_MAX_SUBRS) {
        r->error = T1_ERR_SUBRS;
        return;
    }
    r->subrs = static_cast<Type1Program *>(Pal_Mem_calloc(size_t(n), sizeof(Type1Program)));
    if (!r->subrs) {
        r->error = 1;
        return;
    }
    // Set before any entry is read, so the destructor frees a partly filled table.
    r->subrCount = n;
    if (!Type1Reader_next(r, tok) || !isName(tok, "array")) {
        r->error = r->error ? r->error : T1_ERR_SUBRS;
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        Token length, rd;
        // The tests run left to right and each takes the next token. binary must come straight
        // after rd, while the reader stands at the raw bytes. Entries have to be numbered 0, 1, 2
        // in order, and the last token taken is the closing word, whatever its name.
        if (!Type1Reader_next(r, tok) || !isName(tok, "dup") || !Type1Reader_next(r, tok) || tok.t->kind != PS_TOKEN_INTEGER ||
            tok.t->value != i || !Type1Reader_next(r, length) || length.t->kind != PS_TOKEN_INTEGER || !Type1Reader_next(r, rd) ||
            !binary(r, rd, length.t->value, &r->subrs[i]) || !Type1Reader_next(r, tok)) {
            r->error = r->error ? r->error : T1_ERR_SUBRS;
            return;
        }
        // "noaccess put" closes an entry with two words in place of one.
        if (isName(tok, "noaccess") && (!Type1Reader_next(r, tok) || !isName(tok, "put"))) {
            r->error = r->error ? r->error : T1_ERR_SUBRS;
            return;
        }
    }
}

void readCharStrings(Type1Reader *r)
{
    Token tok;
    if (r->hasCharStrings) {
        r->error = T1_ERR_CHARSTRINGS_TWICE;
        return;
    }
    r->hasCharStrings = true;
    // Skips the likes of "100 dict dup". The declared count is not used; the array grows as
    // entries arrive.
    while (Type1Reader_next(r, tok) && !isName(tok, "begin")) {
    }
    for (;;) {
        if (!Type1Reader_next(r, tok)) {
            r->error = r->error ? r->error : T1_ERR_CHARSTRINGS;
            return;
        }
        if (isName(tok, "end"))
            return;
        Token length, rd, nd;
        Type1Program program{};
        if (tok.t->kind != PS_TOKEN_LITERAL || !Type1Reader_next(r, length) || length.t->kind != PS_TOKEN_INTEGER ||
            !Type1Reader_next(r, rd) || !binary(r, rd, length.t->value, &program) || !Type1Reader_next(r, nd) ||
            !(isName(nd, "ND") || isName(nd, "|-") || isName(nd, "|"))) {
            // program owns bytes already if only the closing word was wrong, and is still zeroed
            // if the failure came earlier.
            freeProgram(&program);
            r->error = r->error ? r->error : T1_ERR_CHARSTRINGS;
            return;
        }
        if (r->glyphCount == T1_MAX_GLYPHS) {
            freeProgram(&program);
            r->error = T1_ERR_CHARSTRINGS;
            return;
        }
        // Doubling from 64 lands exactly on T1_MAX_GLYPHS, so the capacity never passes it.
        if (r->glyphCount == r->glyphCapacity) {
            const int32_t cap = r->glyphCapacity ? r->glyphCapacity * 2 : 64;
            // On failure the old array stays in r->glyphs for the destructor.
            auto *grown = static_cast<Glyph *>(Pal_Mem_realloc(r->glyphs, size_t(cap) * sizeof(Glyph)));
            if (!grown) {
                freeProgram(&program);
                r->error = 1;
                return;
            }
            r->glyphs = grown;
            r->glyphCapacity = cap;
        }
        // From here the glyph owns the program's bytes; the local copy must not be freed.
        Glyph &g = r->glyphs[r->glyphCount++];
        snprintf(g.name, sizeof g.name, "%s", tok.t->text);
        g.program = program;
    }
}

void readEncoding(Type1Reader *r)
{
    Token tok;
    if (r->hasEncoding) {
        r->error = T1_ERR_ENCODING_TWICE;
        return;
    }
    r->hasEncoding = true;
    if (!Type1Reader_next(r, tok))
        return;
    if (isName(tok, "StandardEncoding")) {
        r->standardEncoding = true;
        return;
    }
    if (tok.t->kind != PS_TOKEN_INTEGER || tok.t->value <= 0 || tok.t->value > 65536) {
        r->error = T1_ERR_ENCODING;
        return;
    }
    const int32_t n = tok.t->value;
    // Zeroed rows mark codes that no entry names.
    r->encoding = static_cast<char(*)[MAX_NAME]>(Pal_Mem_calloc(size_t(n < 256 ? n : 256), MAX_NAME));
    if (!r->encoding) {
        r->error = 1;
        return;
    }
    r->encodingSize = n < 256 ? n : 256; // entries past 256 no code reaches
    if (!Type1Reader_next(r, tok) || !isName(tok, "array")) {
        r->error = r->error ? r->error : T1_ERR_ENCODING;
        return;
    }
    for (;;) {
        // Steps over whatever precedes the entries, such as a loop filling the array with .notdef,
        // and over words between them. "def" closes the array.
        while (Type1Reader_next(r, tok) && !isName(tok, "dup") && !isName(tok, "def")) {
        }
        if (!tok.t || !isName(tok, "dup"))
            return;
        Token index, name, put;
        // A malformed entry ends the encoding quietly, and the names read so far are kept.
        if (!Type1Reader_next(r, index) || index.t->kind != PS_TOKEN_INTEGER || index.t->value >= n || !Type1Reader_next(r, name) ||
            name.t->kind != PS_TOKEN_LITERAL || !Type1Reader_next(r, put) || !isName(put, "put"))
            return;
        // With n = 300, entry 280 is valid but has no row, so it is passed over and reading goes
        // on.
        if (index.t->value < r->encodingSize)
            snprintf(r->encoding[index.t->value], MAX_NAME, "%s", name.t->text);
    }
}

// Takes the units per em from the first matrix element alone: 0.001 gives 1 / 0.001 = 1000.
// Anything unusable keeps the default and raises no error.
void readMatrix(Type1Reader *r)
{
    Token open, first;
    // A number with a decimal point arrives as a name token; a plain integer such as 1 is turned
    // away here.
    if (!Type1Reader_next(r, open) || !isName(open, "[") || !Type1Reader_next(r, first) || first.t->kind != PS_TOKEN_NAME)
        return;
    const char *p = first.t->text;
    if (*p == '-')
        p++;
    if (*p == '.')
        p++;
    if (*p < '0' || *p > '9')
        return;
    const double v = Pal_atof(first.t->text);
    if (v != 0) {
        const double units = 1.0 / v;
        // The upper bound keeps the value within the 16 bits Type1_loadFace passes on. Negative
        // scales fall below 1 and are ignored.
        if (units >= 1 && units < 65536)
            r->unitsPerEm = uint32_t(units);
    }
}

void readProgram(Type1Reader *r)
{
    Token tok;
    // The helpers only record their errors; the next call here sees them and ends the loop.
    while (Type1Reader_next(r, tok)) {
        if (tok.t->kind != PS_TOKEN_LITERAL)
            continue;
        // Only the first FontName counts.
        if (PsToken_is(tok.t, "FontName") && !r->hasFontName) {
            r->hasFontName = true;
            Token name;
            if (!Type1Reader_next(r, name) || name.t->kind != PS_TOKEN_LITERAL) {
                r->error = r->error ? r->error : T1_ERR_FONTNAME;
                return;
            }
            snprintf(r->fontName, sizeof r->fontName, "%s", name.t->text);
        } else if (PsToken_is(tok.t, "lenIV")) {
            Token v;
            if (Type1Reader_next(r, v) && v.t->kind == PS_TOKEN_INTEGER)
                r->lenIV = v.t->value;
        } else if (PsToken_is(tok.t, "FontMatrix")) {
            readMatrix(r);
        } else if (PsToken_is(tok.t, "Encoding")) {
            readEncoding(r);
        } else if (PsToken_is(tok.t, "Subrs")) {
            readSubrs(r);
        } else if (PsToken_is(tok.t, "CharStrings")) {
            readCharStrings(r);
        }
    }
}

} // namespace

int Type1_loadFace(Stream *source, Engine_Context *engine, GlyphNameMap *names, FontFace **faceOut,
                   char16_t **codesOut)
{
    *faceOut = nullptr;
    if (codesOut)
        *codesOut = nullptr;
    Type1Reader r;
    if (Type1Reader_init(&r, source))
        return 1;
    readProgram(&r);
    // Returning here frees all that was read, through the destructor of r.
    if (r.error)
        return r.error;
    if (!r.standardEncoding && !r.encoding)
        return T1_ERR_NO_ENCODING;
    if (!r.glyphCount)
        return T1_ERR_NO_CHARSTRINGS;
    FontFace *face = nullptr;
    int e = Forge_createFace(engine, r.fontName, uint16_t(r.unitsPerEm), 1, &face);
    if (e)
        return e;
    for (int32_t i = r.glyphCount - 1; i >= 0 && !e; i--) {
        const Glyph &g = r.glyphs[i];
        const char16_t code = GlyphNames_lookup(names, g.name, 1);
        // A glyph whose name has no character code could not be looked up in the face, so it is
        // skipped.
        if (!code)
            continue;
        GlyphOutline *outline = nullptr;
        if ((e = GlyphOutline_create(&outline, GLYPH_OUTLINE_CODE)) != 0)
            break;
        // The result of Type1_run is not put in e, so a bad glyph does not stop the loop, while a
        // failure to finish or add the outline does. Once added, the outline belongs to the face;
        // in the other cases it is destroyed here.
        int32_t bearing = 0, width = 0;
        // A broken glyph program leaves that glyph out.
        if (Type1_run(outline, r.subrs, r.subrCount, g.program.bytes, g.program.length, r.lenIV, &bearing, &width) ||
            (e = GlyphOutline_finish(outline)) != 0 || (e = Forge_addGlyph(face, code, outline, bearing, width)) != 0)
            GlyphOutline_destroy(outline);
    }
    char16_t *codes = nullptr;
    // With StandardEncoding there is no array to convert, and the caller's pointer stays null.
    if (!e && codesOut && r.encoding) {
        codes = static_cast<char16_t *>(Pal_Mem_calloc(256, sizeof(char16_t)));
        if (!codes)
            e = 1;
        // Codes beyond the declared size keep the zero from calloc.
        for (int32_t i = 0; codes && i < r.encodingSize; i++)
            codes[i] = GlyphNames_lookup(names, r.encoding[i], 0);
    }
    // On failure the half-built face goes, and both outputs keep the nulls set at the start.
    if (e) {
        Pal_Mem_free(codes);
        FontFace_destroy(face);
        return e;
    }
    *faceOut = face;
    if (codesOut)
        *codesOut = codes;
    return 0;
}
