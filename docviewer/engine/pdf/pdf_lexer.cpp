// The PDF token readers: numbers and references, strings, names, arrays, dictionaries with
// their stream heads, and keywords looked up in the operator table.
#include "pdf_document.h"

#include "pal_mem.h"
#include "hexdigit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// What readValue met instead of a value. The closing bracket is consumed and reported to the
// container reader, which decides whether it is its own or a mismatch.
enum { END_NONE = 0, END_ARRAY = 1, END_DICT = 2 };

const char *const kDictEnd = "dict ended not in dict!";
const char *const kArrayEnd = "array ended not in array!";
const char *const kInvalid = "invalid character detected!";
const char *const kBadRef = "Bad reference";

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Beside letters this admits the signs found inside operators: the quotes, '*' and the digits 0
// and 1. No other digit belongs to a keyword, so "f2" is read as "f" and then the number 2.
bool isKeywordChar(int c)
{
    return c == '"' || c == '\'' || c == '*' || c == '0' || c == '1' || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// Characters the top reader sends to the keyword reader.
bool startsKeyword(int c)
{
    // Letters left out here, such as 'A' or 'u', cannot begin a token and make readValue fail with
    // kInvalid. Those that isKeywordChar accepts can still occur later in a word, so the two tests
    // must be kept apart.
    if (c == '"' || c == '\'')
        return true;
    if (c >= 'B' && c <= 'G')
        return true;
    if (c == 'I' || c == 'J' || c == 'K' || c == 'M' || c == 'Q' || c == 'R' || c == 'S' || c == 'T' || c == 'W')
        return true;
    return (c >= 'a' && c <= 't') || c == 'v' || c == 'w' || c == 'x' || c == 'y';
}


// Marks the lexer as failed. readValue then refuses every further value until PdfLexer_reset
// clears the flag, so nothing is parsed from the middle of a broken token. The message must
// outlive the lexer's use of it, because only the pointer is stored.
int fail(PdfLexer *lx, const char *why)
{
    lx->lastError = why;
    lx->failed = 1;
    return PDF_ERR_SYNTAX;
}

// The source's own error when it has one, else a syntax error (the data ended inside a token).
int endError(PdfLexer *lx)
{
    const int e = Stream_takeError(lx->source);
    return e ? e : PDF_ERR_SYNTAX;
}

// Appends one byte to the token buffer, doubling it when full. The buffer is replaced only after
// the reallocation succeeds, so on PDF_NO_MEMORY the old one is still held by the lexer and freed
// by PdfLexer_destroy.
int bufferPut(PdfLexer *lx, int c)
{
    if (lx->length == lx->capacity) {
        const size_t cap = lx->capacity * 2;
        auto *b = static_cast<uint8_t *>(Pal_Mem_realloc(lx->buffer, cap));
        if (!b)
            return PDF_NO_MEMORY;
        lx->buffer = b;
        lx->capacity = cap;
    }
    lx->buffer[lx->length++] = uint8_t(c);
    return 0;
}

// Returns the first character that is not whitespace, already consumed, or -1 at the end. Because
// it reads through PdfLexer_getChar, comments are passed over as well. A caller that does not want
// the character has to put it back.
int skipWhite(PdfLexer *lx)
{
    int c;
    do
        c = PdfLexer_getChar(lx);
    while (c != -1 && Pdf_isWhite(c));
    return c;
}

// Collects the digits into a whole mantissa and a power of ten: "-0.25" gives 25 and -2, hence
// -0.25. Anything after the digits is ignored.
float realFromText(const char *t)
{
    bool neg = false;
    while (Pdf_isWhite(*t))
        t++;
    if (*t == '-') {
        neg = true;
        t++;
    }
    while (*t == '0')
        t++;
    // The mantissa takes digits while it is below 0x100000, so it stays below 10485760 and cannot
    // overflow. Later digits before the point raise the exponent instead, later ones after it are
    // dropped: "12345678.9" becomes 1234567 × 10, which is 12345670.
    uint32_t mant = 0;
    int exp = 0;
    for (; isDigit(*t); t++) {
        if (mant < 0x100000)
            mant = mant * 10 + uint32_t(*t - '0');
        else
            exp++;
    }
    if (*t == '.') {
        for (t++; isDigit(*t); t++) {
            if (mant < 0x100000) {
                mant = mant * 10 + uint32_t(*t - '0');
                exp--;
            }
        }
    }
    float v;
    // Exponents outside the range are settled before pow is called: tiny values become zero, huge
    // ones the largest float.
    if (exp < -37)
        v = 0.0f;
    else if (exp > 38)
        v = 3.4028235e38f;
    else
        v = float(std::min(double(mant) * std::pow(10.0, exp), 3.4028234663852886e38)); // never infinite
    return neg ? -v : v;
}

// Saturates instead of overflowing. Negative text stops at -2147483648; positive text stops at
// 4294967295 and is then taken as a 32-bit pattern, so "4294967295" gives -1 and "3000000000"
// gives -1294967296.
int32_t intFromText(const char *t)
{
    if (*t == '-') {
        int64_t v = 0;
        // The clamp runs after each digit, so the 64-bit value stays small enough for the next
        // multiplication however long the text is.
        for (t++; isDigit(*t); t++) {
            v = v * 10 + (*t - '0');
            if (v > 2147483648LL)
                v = 2147483648LL;
        }
        return int32_t(-v);
    }
    uint64_t v = 0;
    for (; isDigit(*t); t++) {
        v = v * 10 + uint64_t(*t - '0');
        if (v > 4294967295ULL)
            v = 4294967295ULL;
    }
    return int32_t(uint32_t(v));
}

// Declared ahead because the readers recurse into each other: readValue calls readArray and
// readDict, which call it for their elements. The lexer's depth counter bounds that recursion.
int readValue(PdfDocument *doc, PdfLexer *lx, PdfObject *out, int *got, int *end);

// A number token: digits with an optional sign and point. Gives Number_int or Number_float.
int readNumber(PdfLexer *lx, int first, PdfObject *out)
{
    char text[64];
    size_t n = 0;
    bool real = first == '.';
    text[n++] = char(first);
    for (;;) {
        const int c = PdfLexer_getChar(lx);
        // A second point ends the number, so "1.2.3" yields 1.2 and then .3.
        if (isDigit(c) || (c == '.' && !real)) {
            real = real || c == '.';
            // One place is kept for the terminator. Past 63 characters a real just loses further
            // digits, which would not change its value noticeably, while an integer is refused
            // because each lost digit would change its size tenfold.
            if (n < sizeof text - 1)
                text[n++] = char(c);
            else if (!real)
                return fail(lx, "Number too big!");
            continue;
        }
        if (c != -1)
            PdfLexer_unget(lx, c);
        break;
    }
    text[n] = 0;
    if (real) {
        out->kind = PDF_REAL;
        out->v.f = realFromText(text);
    } else {
        out->kind = PDF_INT;
        out->v.i = intFromText(text);
    }
    return 0;
}

// Turns "number generation R" into an object. A known entry in use is pointed to directly and a
// known unused one reads as null. With no entry, or no document at all, the two numbers are kept
// in a new PdfReference that belongs to the object.
void makeReference(PdfDocument *doc, int32_t number, int32_t generation, PdfObject *out)
{
    PdfXrefEntry *e = doc ? Pdf_findEntry(doc, number, generation) : nullptr;
    if (e) {
        if (e->flags & PDF_XREF_FLAG_USED) {
            out->kind = PDF_INDIRECT;
            out->v.p = e;
        } else {
            out->kind = PDF_NULL;
        }
        return;
    }
    auto *r = static_cast<PdfReference *>(Pal_Mem_malloc(sizeof(PdfReference)));
    if (!r) {
        out->kind = PDF_NULL; // resolves to Null like any unknown reference
        return;
    }
    r->number = number;
    r->generation = generation;
    out->kind = PDF_UNRESOLVED;
    out->v.p = r;
}

// After an integer: the look-ahead for "n g R". Hands out the oldest pending integer unless a
// reference completes.
int integerLookahead(PdfDocument *doc, PdfLexer *lx, PdfObject *out)
{
    // At most two integers wait in pending. For "1 0 0 RG" the third digit run shows that 1 begins
    // no reference, so 1 goes out; the next two calls stop at the "R" of "RG" and hand out the
    // zeros one by one.
    for (;;) {
        int c = skipWhite(lx);
        if (c == -1) {
            break;
        }
        if (isDigit(c)) {
            // With two integers waiting, a third number rules out a reference starting at the
            // oldest. The digit goes back unread and the oldest integer is handed out below.
            if (lx->pendingCount == 2) {
                PdfLexer_unget(lx, c);
                break;
            }
            PdfObject next{};
            int e = readNumber(lx, c, &next);
            if (e)
                return e;
            // Only one integer can be pending here, since two were dealt with above, so clearing
            // the count loses nothing.
            if (next.kind != PDF_INT) {
                // "1 2.5": the integer goes out now, the real follows on the next read.
                out->kind = PDF_INT;
                out->v.i = lx->pending[0];
                lx->pendingCount = 0;
                lx->queued = next;
                lx->hasQueued = 1;
                return 0;
            }
            lx->pending[1] = next.v.i;
            lx->pendingCount = 2;
            continue;
        }
        if (c == 'R') {
            // "R" counts as the reference mark only when no keyword character follows, otherwise
            // it begins an operator such as "RG". The byte after it is put back first and the 'R'
            // second, because put-back bytes return in reverse order.
            const int after = PdfLexer_getByte(lx);
            if (after != -1)
                PdfLexer_unget(lx, after);
            if (!isKeywordChar(after)) {
                // "5 R" lacks a generation. The integer is still delivered with success, but the
                // lexer is marked failed, so the error surfaces on the next read.
                if (lx->pendingCount == 1) {
                    out->kind = PDF_INT;
                    out->v.i = lx->pending[0];
                    lx->pendingCount = 0;
                    fail(lx, kBadRef);
                    return 0;
                }
                makeReference(doc, lx->pending[0], lx->pending[1], out);
                lx->pendingCount = 0;
                return 0;
            }
        }
        PdfLexer_unget(lx, c);
        break;
    }
    out->kind = PDF_INT;
    out->v.i = lx->pending[0];
    // The second integer moves up and may itself begin a reference: in "7 3 0 R" the 7 goes out
    // and 3 0 R completes on the next call.
    lx->pending[0] = lx->pending[1];
    lx->pendingCount--;
    return 0;
}

// Makes the string object from the token buffer. It is decrypted only when the document has
// security and an owner is set, since the owner is passed to the decryption; strings read with no
// owner are left as they stand.
int finishString(PdfDocument *doc, PdfLexer *lx, PdfObject *out)
{
    PdfString *s;
    if (PdfString_create(lx->buffer, lx->length, &s))
        return PDF_NO_MEMORY;
    lx->length = 0;
    if (doc && doc->security && lx->owner)
        Pdf_decryptString(doc, lx->owner, s);
    out->kind = PDF_STRING;
    out->v.p = s;
    return 0;
}

// Reads up to the matching ')'. Inner balanced parentheses are kept as text and counted in depth;
// escaped ones bypass the count. Raw bytes are read here because '%' is ordinary text inside a
// string and must not start a comment.
int readLiteral(PdfDocument *doc, PdfLexer *lx, PdfObject *out)
{
    lx->length = 0;
    int depth = 1;
    for (;;) {
        int c = PdfLexer_getByte(lx);
        if (c == -1)
            return endError(lx);
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0)
                break;
        } else if (c == '\r' || c == '\n') {
            // An end of line in the text is one line feed, whichever form it takes.
            if (c == '\r') {
                const int d = PdfLexer_getByte(lx);
                if (d != '\n' && d != -1)
                    PdfLexer_unget(lx, d);
            }
            c = '\n';
        } else if (c == '\\') {
            c = PdfLexer_getByte(lx);
            switch (c) {
            case -1:
                return endError(lx);
            case 'n': c = 10; break;
            case 'r': c = 13; break;
            case 't': c = 9; break;
            case 'b': c = 8; break;
            case 'f': c = 12; break;
            // A backslash before a line end joins the lines: neither is stored, and CR LF is taken
            // as one line end.
            case '\n':
                continue;
            case '\r': {
                const int d = PdfLexer_getByte(lx);
                if (d != '\n' && d != -1)
                    PdfLexer_unget(lx, d);
                continue;
            }
            default:
                // One to three octal digits, cut to a byte: "\53" gives 5 × 8 + 3 = 43, and "\777"
                // gives 511, of which 255 is kept. Any other escaped character, including a
                // parenthesis or backslash, stands for itself.
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int i = 0; i < 2; i++) {
                        const int d = PdfLexer_getByte(lx);
                        if (d >= '0' && d <= '7') {
                            v = v * 8 + d - '0';
                        } else {
                            if (d != -1)
                                PdfLexer_unget(lx, d);
                            break;
                        }
                    }
                    c = v & 0xFF;
                }
                break;
            }
        }
        if (lx->length >= PDF_MAX_STRING)
            return fail(lx, "string too long");
        if (bufferPut(lx, c))
            return PDF_NO_MEMORY;
    }
    return finishString(doc, lx, out);
}

// Joins hex digits in pairs, ignoring whitespace and comments between them. high holds the first
// digit of an open pair, or -1 when there is none.
int readHex(PdfDocument *doc, PdfLexer *lx, PdfObject *out)
{
    lx->length = 0;
    int high = -1;
    for (;;) {
        const int c = PdfLexer_getChar(lx);
        if (c == -1)
            return endError(lx);
        if (Pdf_isWhite(c))
            continue;
        if (c == '>')
            break;
        const int v = Plat_hexDigit(c);
        if (v < 0)
            return fail(lx, kInvalid);
        if (high < 0) {
            high = v;
            continue;
        }
        if (lx->length >= PDF_MAX_STRING + 1)
            return fail(lx, "string too long");
        if (bufferPut(lx, high * 16 + v))
            return PDF_NO_MEMORY;
        high = -1;
    }
    // An odd last digit is completed with a zero: "<4E7>" gives the bytes 4E and 70.
    if (high >= 0) {
        if (lx->length >= PDF_MAX_STRING + 1)
            return fail(lx, "string too long");
        if (bufferPut(lx, high * 16))
            return PDF_NO_MEMORY;
    }
    return finishString(doc, lx, out);
}

// Decides where a name stops. Form feed is singled out: it is whitespace between tokens, yet here
// it becomes part of the name.
bool endsName(int c)
{
    if (c == -1 || (Pdf_isWhite(c) && c != 12))
        return true;
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

// Called after the '/'. "A#20B" is stored as "A B". A '#' with no hex digit after it is dropped
// and the next byte read normally, so "A#G" gives "AG"; with just one hex digit, that digit's
// value is the byte. A slash followed directly by an end character gives an empty name.
int readName(PdfDocument *doc, PdfLexer *lx, PdfObject *out)
{
    lx->length = 0;
    for (;;) {
        int c = PdfLexer_getByte(lx);
        if (endsName(c)) {
            if (c != -1)
                PdfLexer_unget(lx, c);
            break;
        }
        if (c == '#') {
            const int h1 = PdfLexer_getByte(lx);
            const int v1 = Plat_hexDigit(h1);
            if (v1 < 0) {
                if (h1 != -1)
                    PdfLexer_unget(lx, h1);
                continue;
            }
            const int h2 = PdfLexer_getByte(lx);
            const int v2 = Plat_hexDigit(h2);
            if (v2 < 0) {
                if (h2 != -1)
                    PdfLexer_unget(lx, h2);
                c = v1;
            } else {
                c = v1 * 16 + v2;
            }
        }
        if (lx->length >= PDF_MAX_STRING)
            return fail(lx, "name too long");
        if (bufferPut(lx, c))
            return PDF_NO_MEMORY;
    }
    // Without a document the names go into the lexer's own table, which PdfLexer_next creates
    // before any reading starts.
    PdfNameTable *table = doc ? doc->names : lx->names;
    const char *text = PdfNames_intern(table, reinterpret_cast<const char *>(lx->buffer), lx->length);
    lx->length = 0;
    if (!text)
        return PDF_NO_MEMORY;
    out->kind = PDF_NAME;
    out->v.name = text;
    return 0;
}

// Errors here return PDF_ERR_KEYWORD without setting failed, and the word goes back to the input.
// A caller can therefore try PdfLexer_expect on the same text without resetting the lexer first.
int readKeyword(PdfLexer *lx, int first, PdfObject *out)
{
    char text[12];
    size_t n = 0;
    text[n++] = char(first);
    int c;
    for (;;) {
        c = PdfLexer_getByte(lx);
        if (!isKeywordChar(c))
            break;
        if (n == 8) {
            // Nine characters: no operator is that long.
            PdfLexer_unget(lx, c);
            // Put back from last to first, so that the bytes come out again in their original
            // order. PdfLexer_unget ignores bytes beyond PDF_LEXER_PUSHBACK, so that limit must
            // cover all nine.
            for (size_t i = n; i-- > 0;)
                PdfLexer_unget(lx, text[i]);
            lx->lastError = "keyword too long";
            return PDF_ERR_KEYWORD;
        }
        text[n++] = char(c);
    }
    if (c != -1)
        PdfLexer_unget(lx, c);
    const int code = PdfOperators_lookup(text, n);
    if (code < 0) {
        // The word stays to be read again (so that "trailer" can still be expected).
        for (size_t i = n; i-- > 0;)
            PdfLexer_unget(lx, text[i]);
        lx->lastError = "unknown keyword";
        return PDF_ERR_KEYWORD;
    }
    if (code == PDF_OP_TRUE || code == PDF_OP_FALSE) {
        out->kind = PDF_BOOL;
        out->v.i = code == PDF_OP_TRUE;
    } else if (code == PDF_OP_NULL) {
        out->kind = PDF_NULL;
    } else {
        out->kind = PDF_KEYWORD;
        out->v.i = code;
    }
    return 0;
}

// Called after the '['; reads values until readValue reports END_ARRAY. Each pass either stores
// the item in the array or leaves the loop with an error.
int readArray(PdfDocument *doc, PdfLexer *lx, PdfObject *out)
{
    if (lx->depth >= PDF_MAX_NESTING)
        return fail(lx, "nesting too deep");
    lx->depth++;
    int32_t cap = 4, count = 0;
    // PdfArray already contains one item, hence cap - 1 extra ones.
    auto *a = static_cast<PdfArray *>(Pal_Mem_malloc(sizeof(PdfArray) + sizeof(PdfObject) * size_t(cap - 1)));
    int e = a ? 0 : PDF_NO_MEMORY;
    while (!e) {
        PdfObject item{};
        int got = 0, end = END_NONE;
        e = readValue(doc, lx, &item, &got, &end);
        if (e)
            break;
        if (end == END_ARRAY)
            break;
        if (end == END_DICT) {
            e = fail(lx, kDictEnd);
            break;
        }
        if (!got) {
            e = endError(lx);
            break;
        }
        if (count == cap) {
            auto *g = static_cast<PdfArray *>(
                Pal_Mem_realloc(a, sizeof(PdfArray) + sizeof(PdfObject) * size_t(cap * 2 - 1)));
            if (!g) {
                PdfObject_release(&item, 0);
                e = PDF_NO_MEMORY;
                break;
            }
            a = g;
            cap *= 2;
        }
        // Elements carry the same owner as the object being read, down through every nested level.
        item.owner = lx->owner;
        a->items[count++] = item;
    }
    lx->depth--;
    // The block comes from malloc, so count has no value until this point. It must be set before
    // the error path below, where the release has to know how many items were filled.
    if (a)
        a->count = count;
    if (e) {
        PdfObject tmp{};
        tmp.kind = PDF_ARRAY;
        tmp.v.p = a;
        PdfObject_release(&tmp, 0);
        return e;
    }
    // Gives back unused room. An empty array is left out because count - 1 would be negative; if
    // the reallocation fails, the larger block simply stays in use.
    if (count > 0 && count < cap) {
        auto *g = static_cast<PdfArray *>(Pal_Mem_realloc(a, sizeof(PdfArray) + sizeof(PdfObject) * size_t(count - 1)));
        if (g)
            a = g;
    }
    out->kind = PDF_ARRAY;
    out->v.p = a;
    return 0;
}

// Called after the "<<"; reads key and value in turn until ">>". Entries are appended in reading
// order and keys are not compared, so a repeated key yields two entries. Afterwards it looks for
// "stream" and, if found, returns a stream head instead of a dictionary.
int readDict(PdfDocument *doc, PdfLexer *lx, PdfObject *out)
{
    if (lx->depth >= PDF_MAX_NESTING)
        return fail(lx, "nesting too deep");
    lx->depth++;
    PdfDict *d = nullptr;
    int e = PdfDict_reserve(&d, 4);
    while (!e) {
        PdfObject key{}, value{};
        int got = 0, end = END_NONE;
        e = readValue(doc, lx, &key, &got, &end);
        if (e)
            break;
        if (end == END_DICT)
            break;
        if (end == END_ARRAY) {
            e = fail(lx, kArrayEnd);
            break;
        }
        if (!got) {
            e = endError(lx);
            break;
        }
        if (key.kind != PDF_NAME) {
            PdfObject_release(&key, 0);
            e = fail(lx, "dictionary key is not a name");
            break;
        }
        // A closing bracket or the end of the data after a key is an error: a key must have a
        // value.
        e = readValue(doc, lx, &value, &got, &end);
        if (!e && (end != END_NONE || !got))
            e = end != END_NONE ? fail(lx, "dictionary value missing") : endError(lx);
        if (e)
            break;
        // Makes room before the entry is written. The value is not yet in the dictionary, so on
        // failure it has to be released separately.
        if ((e = PdfDict_reserve(&d, 1)) != 0) {
            PdfObject_release(&value, 0);
            break;
        }
        value.owner = lx->owner;
        d->entries[d->count].key = key.v.name;
        d->entries[d->count].value = value;
        d->count++;
    }
    lx->depth--;
    if (e) {
        PdfObject tmp{};
        tmp.kind = PDF_DICT;
        tmp.v.p = d;
        PdfObject_release(&tmp, 0);
        return e;
    }
    out->kind = PDF_DICT;
    out->v.p = d;
    PdfDict_shrink(out);
    // A stream head follows a dictionary directly.
    int c = skipWhite(lx);
    // Only 's' can begin "stream". Anything else belongs to the next token and goes back.
    if (c != 's') {
        if (c != -1)
            PdfLexer_unget(lx, c);
        return 0;
    }
    static const char kStream[] = "stream";
    char seen[8];
    size_t n = 0;
    seen[n++] = 's';
    while (n < 6) {
        c = PdfLexer_getByte(lx);
        // Operators such as "scn" also begin with 's'. On a mismatch the odd byte goes back first,
        // then the matched ones from last to first, so the word can be read again in full.
        if (c != kStream[n]) {
            if (c != -1)
                PdfLexer_unget(lx, c);
            for (size_t i = n; i-- > 0;)
                PdfLexer_unget(lx, seen[i]);
            return 0;
        }
        seen[n++] = char(c);
    }
    // The data begins after one line end: LF, CR LF or a lone CR. If "stream" ends at 120, CR LF
    // gives 122 and a lone CR 121. In the latter case the lexer has read one byte further, so the
    // data must be located by dataOffset, which counts from base, and not by the current position.
    int32_t offset = PdfLexer_tell(lx);
    c = PdfLexer_getByte(lx);
    if (c == '\r') {
        offset++;
        c = PdfLexer_getByte(lx);
        if (c == '\n')
            offset++;
    } else if (c == '\n') {
        offset++;
    }
    auto *h = static_cast<PdfStreamHead *>(Pal_Mem_malloc(sizeof(PdfStreamHead)));
    if (!h) {
        PdfObject_release(out, 0);
        return PDF_NO_MEMORY;
    }
    // The head takes the dictionary over; from here on out refers to it through the head.
    h->dict = static_cast<PdfDict *>(out->v.p);
    h->dataOffset = offset;
    out->kind = PDF_STREAM;
    out->v.p = h;
    return 0;
}

// One value, or the end of the array or dictionary being read.
int readValue(PdfDocument *doc, PdfLexer *lx, PdfObject *out, int *got, int *end)
{
    *got = 0;
    *end = END_NONE;
    memset(out, 0, sizeof *out);
    // The order of these checks matters: a failure blocks everything, then comes the queued real,
    // then pending integers, and only then new input. Values read ahead would otherwise come out
    // after those that follow them.
    if (lx->failed)
        return PDF_ERR_SYNTAX;
    if (lx->hasQueued) {
        *out = lx->queued;
        lx->hasQueued = 0;
        *got = 1;
        return 0;
    }
    if (lx->pendingCount > 0) {
        const int e = integerLookahead(doc, lx, out);
        *got = e == 0;
        return e;
    }
    const int c = skipWhite(lx);
    int e;
    switch (c) {
    case -1:
        // The end of the data is no error by itself: the result is 0 with got left at 0, unless
        // the source reports an error. Inside a container the caller turns this into one.
        lx->atEnd = 1;
        return Stream_takeError(lx->source);
    case '(':
        e = readLiteral(doc, lx, out);
        break;
    case '<': {
        const int d = PdfLexer_getChar(lx);
        if (d == '<') {
            e = readDict(doc, lx, out);
        } else {
            if (d != -1)
                PdfLexer_unget(lx, d);
            e = readHex(doc, lx, out);
        }
        break;
    }
    case '[':
        e = readArray(doc, lx, out);
        break;
    case '/':
        e = readName(doc, lx, out);
        break;
    case ']':
        // Depth counts arrays and dictionaries alike, so this only refuses a bracket outside any
        // container. A wrong kind, as in "[1 >>", is caught by the container reader.
        if (lx->depth == 0)
            return fail(lx, kArrayEnd);
        *end = END_ARRAY;
        return 0;
    case '>': {
        if (lx->depth == 0)
            return fail(lx, kDictEnd);
        const int d = PdfLexer_getChar(lx);
        if (d != '>')
            return fail(lx, "dictionary end is not >>");
        *end = END_DICT;
        return 0;
    }
    default:
        if (isDigit(c) || c == '-' || c == '.') {
            e = readNumber(lx, c, out);
            // An integer may begin a reference, so it is parked and the look-ahead decides what
            // goes out. Reals cannot and are returned directly.
            if (!e && out->kind == PDF_INT) {
                lx->pending[0] = out->v.i;
                lx->pendingCount = 1;
                e = integerLookahead(doc, lx, out);
            }
        } else if (startsKeyword(c)) {
            e = readKeyword(lx, c, out);
        } else {
            return fail(lx, kInvalid);
        }
        break;
    }
    *got = e == 0;
    return e;
}

} // namespace

// The end value -1 is not whitespace, so loops that skip whitespace stop there.
int Pdf_isWhite(int c) { return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32; }

int Pdf_isDelimiter(int c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// The zeroed allocation gives a lexer with no pending values, base 0 and no owner. The source is
// borrowed: PdfLexer_destroy leaves it alone, and it has to outlive every read.
int PdfLexer_create(PdfLexer **out, Stream *source)
{
    auto *lx = static_cast<PdfLexer *>(Pal_Mem_calloc(1, sizeof(PdfLexer)));
    if (!lx)
        return PDF_NO_MEMORY;
    lx->buffer = static_cast<uint8_t *>(Pal_Mem_malloc(PDF_LEXER_BUFFER));
    if (!lx->buffer) {
        Pal_Mem_free(lx);
        return PDF_NO_MEMORY;
    }
    lx->capacity = PDF_LEXER_BUFFER;
    lx->source = source;
    *out = lx;
    return 0;
}

void PdfLexer_destroy(PdfLexer *lexer)
{
    if (!lexer)
        return;
    if (lexer->hasQueued)
        PdfObject_release(&lexer->queued, 0);
    PdfNames_destroy(lexer->names);
    Pal_Mem_free(lexer->buffer);
    Pal_Mem_free(lexer);
}

// Reads one top-level value. A result of 0 with got at 0 means the data ended, so callers must
// check both.
int PdfLexer_next(PdfDocument *doc, PdfLexer *lexer, PdfObject *out, int *got)
{
    if (!doc && !lexer->names && PdfNames_create(&lexer->names))
        return PDF_NO_MEMORY;
    int end = END_NONE;
    int e = readValue(doc, lexer, out, got, &end);
    if (!e && end != END_NONE) {
        // A closing bracket outside any container was refused above; inside one it is the
        // caller's business, so here it can only mean depth confusion.
        *got = 0;
        e = fail(lexer, end == END_ARRAY ? kArrayEnd : kDictEnd);
    }
    if (e)
        *got = 0;
    if (*got)
        out->owner = lexer->owner;
    return e;
}

// Reads a value into a slot taken from the document. The owner is set on the lexer for the whole
// read so that nested values receive it and strings can be decrypted, then the former owner is
// restored even after an error. At the end of the data the result is 0 with a null object.
int Pdf_readOwnedObject(PdfDocument *doc, PdfLexer *lexer, PdfObject **out, PdfXrefEntry *owner)
{
    *out = nullptr;
    PdfObject *slot = Pdf_allocObject(doc);
    if (!slot)
        return PDF_NO_MEMORY;
    PdfXrefEntry *saved = lexer->owner;
    lexer->owner = owner;
    int got = 0;
    const int e = PdfLexer_next(doc, lexer, slot, &got);
    lexer->owner = saved;
    if (e || !got) {
        Pdf_recycleObject(doc, slot);
        return e;
    }
    slot->owner = owner;
    *out = slot;
    return 0;
}

int Pdf_readObject(PdfDocument *doc, PdfLexer *lexer, PdfObject **out)
{
    return Pdf_readOwnedObject(doc, lexer, out, nullptr);
}

// Offsets count from base, position from the start of the source: with base 10, position 110 is
// offset 100. Integers held as pending have already been read, so the result lies behind them.
int32_t PdfLexer_tell(const PdfLexer *lexer) { return lexer ? lexer->position - lexer->base : 0; }

// Drops everything read ahead and clears the failure, but leaves position alone. Position excludes
// put-back bytes, so discarding them must be followed by a new position, as the seeks do, or by
// restoring them, as PdfLexer_skipTo does.
void PdfLexer_reset(PdfLexer *lexer)
{
    lexer->pendingCount = 0;
    lexer->pushCount = 0;
    lexer->length = 0;
    lexer->failed = 0;
    lexer->atEnd = 0;
    lexer->depth = 0;
    if (lexer->hasQueued) {
        PdfObject_release(&lexer->queued, 0);
        lexer->hasQueued = 0;
    }
}

int PdfLexer_seek(PdfLexer *lexer, int32_t offset)
{
    PdfLexer_reset(lexer);
    // Added in 64 bits so that a large offset plus base is refused by the range check instead of
    // wrapping.
    const int64_t pos = int64_t(offset) + lexer->base;
    if (pos < 0 || pos > 0x7FFFFFFF)
        return STREAM_ERR_SEEK_RANGE;
    const int e = Stream_seek(lexer->source, uint64_t(pos));
    if (e)
        return e;
    lexer->position = int32_t(pos);
    return 0;
}

int PdfLexer_seekEnd(PdfLexer *lexer)
{
    PdfLexer_reset(lexer);
    const uint64_t len = Stream_getLength(lexer->source);
    if (len > 0x7FFFFFFF)
        return STREAM_ERR_SEEK_RANGE;
    const int e = Stream_seek(lexer->source, len);
    if (e)
        return e;
    lexer->position = int32_t(len);
    return 0;
}

int PdfLexer_seekBy(PdfLexer *lexer, int32_t delta)
{
    // The current offset is worked out before PdfLexer_seek resets the lexer, so put-back bytes
    // are still accounted for.
    return PdfLexer_seek(lexer, PdfLexer_tell(lexer) + delta);
}

void PdfLexer_setBase(PdfLexer *lexer, int32_t position) { lexer->base = position; }

// Put-back bytes come first, the latest one before the others. Position advances just for bytes
// delivered, so reading at the end repeatedly does not move it.
int PdfLexer_getByte(PdfLexer *lexer)
{
    if (lexer->pushCount > 0) {
        lexer->position++;
        return lexer->pushback[--lexer->pushCount];
    }
    const int c = Stream_getc(lexer->source);
    if (c >= 0)
        lexer->position++;
    return c < 0 ? -1 : c;
}

// Bytes must be returned in the reverse of their reading order. Putting back -1, or a byte when
// the stack is full, does nothing and leaves position unchanged.
void PdfLexer_unget(PdfLexer *lexer, int c)
{
    if (c < 0 || lexer->pushCount >= PDF_LEXER_PUSHBACK)
        return;
    lexer->pushback[lexer->pushCount++] = uint8_t(c);
    lexer->position--;
}

// For use between tokens, where '%' begins a comment. The comment's closing CR or LF is returned
// in its place, so "1%x" and a new line with 2 give two numbers, not 12. Text and binary data need
// PdfLexer_getByte.
int PdfLexer_getChar(PdfLexer *lexer)
{
    int c = PdfLexer_getByte(lexer);
    if (c != '%')
        return c;
    // A comment acts as the line break that ends it.
    do
        c = PdfLexer_getByte(lexer);
    while (c != -1 && c != '\r' && c != '\n');
    return c;
}

// Matches the input against a pattern after leading whitespace. A '*' followed by another
// character skips ahead to that character: "a*c" accepts "abbc". On a mismatch only the offending
// character goes back; those already matched stay consumed.
int PdfLexer_expect(PdfLexer *lexer, const char *pattern)
{
    int c = skipWhite(lexer);
    for (const char *p = pattern; *p; p++) {
        if (*p == '*' && p[1]) {
            while (c != -1 && c != p[1])
                c = PdfLexer_getChar(lexer);
            p++;
        }
        if (c != *p) {
            if (c != -1)
                PdfLexer_unget(lexer, c);
            const int e = Stream_takeError(lexer->source);
            return e ? e : PDF_ERR_SYNTAX;
        }
        // Nothing is read beyond the last pattern character, so on success the lexer stands
        // directly after the match.
        if (p[1])
            c = PdfLexer_getChar(lexer);
    }
    return 0;
}

// Reads a plain unsigned number without the look-ahead for references, taking a pending integer
// first if there is one. The character that ends the digits is consumed, unlike in readNumber.
int PdfLexer_readUnsigned(PdfLexer *lexer, int32_t *value)
{
    *value = 0;
    if (lexer->pendingCount > 0) {
        *value = lexer->pending[0];
        lexer->pending[0] = lexer->pending[1];
        lexer->pendingCount--;
        return 0;
    }
    int c = skipWhite(lexer);
    if (!isDigit(c))
        return c == -1 ? endError(lexer) : PDF_ERR_SYNTAX;
    uint64_t v = 0;
    int digits = 0;
    while (isDigit(c)) {
        // Leading zeros count towards the ten digits, so "0000000123" gives 123 while one more
        // zero is refused.
        if (++digits > 10)
            return PDF_ERR_SYNTAX;
        v = v * 10 + uint64_t(c - '0');
        c = PdfLexer_getChar(lexer);
    }
    if (c == '.' || v > 0x7FFFFFFF)
        return PDF_ERR_SYNTAX;
    *value = int32_t(v);
    return 0;
}

// Copies raw bytes, put-back ones first and then straight from the source's buffer. On return
// count holds what is missing: asking for 100 with 60 left stores 40 there. The result is the
// source's error, which may be 0 on a plain end, so callers should check count as well.
int PdfLexer_readBytes(PdfLexer *lexer, size_t *count, uint8_t *dest)
{
    size_t n = 0;
    while (n < *count && lexer->pushCount > 0)
        dest[n++] = uint8_t(PdfLexer_getByte(lexer));
    Stream *s = lexer->source;
    while (n < *count) {
        if (s->cur >= s->end && Stream_waitData(s, 0) <= 0)
            break;
        size_t take = size_t(s->end - s->cur);
        if (take > *count - n)
            take = *count - n;
        memcpy(dest + n, s->cur, take);
        s->cur += take;
        n += take;
        lexer->position += int32_t(take);
    }
    *count -= n;
    return *count ? Stream_takeError(s) : 0;
}

int PdfLexer_skipTo(PdfLexer *lexer, int32_t offset)
{
    // Bytes are read and dropped rather than sought over, so this works on a source that can only
    // be read forwards (a content stream behind its filters).
    int64_t target = int64_t(offset) + lexer->base;
    if (target > 0x7FFFFFFF)
        target = 0x7FFFFFFF;
    // Position leaves out the put-back bytes, so they must be used up before the source itself is
    // advanced. A target at or behind the position skips nothing, but pending values are still
    // dropped below.
    while (lexer->position < target && lexer->pushCount > 0)
        PdfLexer_getByte(lexer);
    Stream *s = lexer->source;
    int e = 0;
    while (lexer->position < target) {
        if (s->cur >= s->end && Stream_waitData(s, 0) <= 0) {
            e = Stream_takeError(s);
            break;
        }
        int64_t take = s->end - s->cur;
        if (take > target - lexer->position)
            take = target - lexer->position;
        s->cur += take;
        lexer->position += int32_t(take);
    }
    // Bytes put back but not passed over are still the source's next bytes.
    uint8_t kept[PDF_LEXER_PUSHBACK];
    // The reset would discard these bytes although position still counts them as unread, so they
    // are saved around it.
    const int32_t keptCount = lexer->pushCount;
    memcpy(kept, lexer->pushback, sizeof kept);
    PdfLexer_reset(lexer);
    memcpy(lexer->pushback, kept, sizeof kept);
    lexer->pushCount = keptCount;
    return e;
}

// While integers are pending, the position lies behind them and is not the place of the next
// value.
int PdfLexer_noPending(const PdfLexer *lexer) { return lexer->pendingCount == 0; }

int PdfLexer_takeError(PdfLexer *lexer) { return Stream_takeError(lexer->source); }

// Returns a buffer grown by a long token to its starting size. It empties the buffer, so it
// belongs between tokens; if the reallocation fails the larger one is kept.
void PdfLexer_trimBuffer(PdfLexer *lexer)
{
    if (lexer->capacity <= PDF_LEXER_BUFFER)
        return;
    auto *b = static_cast<uint8_t *>(Pal_Mem_realloc(lexer->buffer, PDF_LEXER_BUFFER));
    if (b) {
        lexer->buffer = b;
        lexer->capacity = PDF_LEXER_BUFFER;
    }
    lexer->length = 0;
}

int PdfLexer_streamControl(PdfLexer *lexer, int request, void *data)
{
    return Stream_control(lexer->source, request, data);
}

// Asks the source where the current position lies. w carries the position in and receives number,
// generation and offset; the -1 placed in w[1] reveals a source that gave no answer. On a result
// of 0 the three outputs are left untouched.
int PdfLexer_queryPosition(PdfLexer *lexer, int32_t *number, int32_t *generation, int32_t *offset)
{
    if (!lexer || !lexer->source)
        return 0;
    int32_t w[3] = {PdfLexer_tell(lexer), -1, 0};
    if (PdfLexer_streamControl(lexer, 0, w) || w[1] < 0 || w[0] < 0)
        return 0;
    *number = w[0];
    *generation = w[1];
    *offset = w[2];
    return 1;
}
