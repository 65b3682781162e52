// The CSS tokenizer, with the engine's quirks: blanks between a number and its unit, bare
// hexadecimal colours in colour properties, identifiers starting with a digit outside blocks.
#include <cstring>

#include "charref.h"
#include "charset_detect.h"
#include "css.h"
#include "pal_mem.h"

namespace {

// Turns style-sheet text into tokens, one for each Css_nextToken call, from a text copied whole or
// from a stream decoded piece by piece. Every character passes through get, which empties the
// put-back stack first, then the window, and calls refill when the window runs out. The readers
// look ahead by reading on and putting back what does not fit, newest character first. The token's
// words collect in t->text, which the next token clears. The first failure stays in t->error and
// turns later tokens into CSS_T_EOF.
inline int isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline int isDigit(int c) { return c >= '0' && c <= '9'; }
// The byte order mark 0xFEFF counts as a blank, so one at the start of a sheet yields white space
// and not a name.
inline int isSpace(int c) { return c == '\t' || c == '\n' || c == 0x0B || c == 0x0C || c == '\r' || c == ' ' || c == 0xFEFF; }
// Characters from 0x80 to 0xFF are not name characters; one of them ends an identifier.
inline int isNameChar(int c) { return isLetter(c) || isDigit(c) || c == '_' || c == '-' || c >= 0x100; }
inline int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Blanks, control characters, quotes and parentheses end an unquoted run by themselves. The
// terminator has to be tested apart because ';' (0x3B) would otherwise pass the 0x2A test.
inline int isRunChar(int c, int terminator)
{
    return c != terminator && c >= 0 && (c == '!' || c == '#' || c == '$' || c == '%' || c == '&' || c >= 0x2A);
}

// Reads the next piece of a stream into the window: 2048 bytes decoded with the converter chosen
// from the stream's charset (or the detector) on the first piece.
int refill(Css_Tokenizer *t)
{
    if (!t->stream || t->error)
        return 0;
    const uint8_t *data;
    size_t n;
    int rc = UrlStream_read(t->stream, CSS_STREAM_PIECE, &data, &n);
    if (rc) {
        t->error = rc;
        return 0;
    }
    if (n > CSS_STREAM_PIECE)
        n = CSS_STREAM_PIECE;
    // An empty read is the end of the stream and not an error, so t->error stays clear and get
    // reports -1.
    if (!n) {
        UrlStream_consume(t->stream, 0);
        return 0;
    }
    // The choice is made once, as t->state carries the decoder's state from piece to piece. An
    // unknown charset name means Latin-1; the detector is asked only when the stream names no
    // charset at all.
    if (!t->decoderChosen) {
        const char16_t *name = nullptr;
        int id = CHARSET_LATIN1;
        if (!UrlStream_query(t->stream, URLSTREAM_QUERY_CHARSET, &name) && name) {
            if (Charset_idFromName(name, &id))
                id = CHARSET_LATIN1;
        } else {
            CharsetDetector *d = nullptr;
            if (!CharsetDetector_create(t->ctx, &d)) {
                CharsetDetector_feed(d, data, n);
                id = CharsetDetector_decide(d, CHARSET_LATIN1);
                CharsetDetector_destroy(d);
            }
        }
        t->converter = Charset_findConverter(id, CHARSET_UTF16, &t->state, nullptr);
        if (!t->converter)
            t->converter = Charset_decodeLatin1;
        t->charset = id;
        t->decoderChosen = 1;
    }
    Pal_Mem_free(t->buffer);
    // Room for two UTF-16 units per input byte, plus the terminator written below.
    t->buffer = (char16_t *)Pal_Mem_malloc((2 * n + 1) * sizeof(char16_t));
    t->length = t->position = 0;
    if (!t->buffer) {
        UrlStream_consume(t->stream, 0);
        t->error = 1;
        return 0;
    }
    size_t used = 0, made = 0;
    rc = t->converter(data, n, (uint8_t *)t->buffer, 2 * n * sizeof(char16_t), &used, &made, &t->state, t->ctx);
    if (rc && rc != CHARSET_ERR_INCOMPLETE) {
        UrlStream_consume(t->stream, 0);
        t->error = rc == CHARSET_ERR_FULL ? 1 : rc;
        return 0;
    }
    // Without this the same bytes would be offered again on each read, and the loop in get would
    // never end. When some bytes were used, the unfinished tail stays in the stream for the next
    // piece.
    if (!used && rc == CHARSET_ERR_INCOMPLETE)
        used = n; // a truncated sequence at the very end of the data
    UrlStream_consume(t->stream, used);
    t->length = made / 2;
    t->buffer[t->length] = 0;
    CharRef_decode(t->buffer, t->length, &t->length);
    return 1;
}

// Gives a UTF-16 unit, or -1 at the end or after an error; a NUL in the text comes out as an
// ordinary 0. The loop is needed because refill can succeed and still leave an empty window.
int get(Css_Tokenizer *t)
{
    if (t->pushed)
        return t->pushback[--t->pushed];
    while (t->position >= t->length)
        if (!refill(t))
            return -1;
    return t->buffer[t->position++];
}

// Putting back -1 does nothing, so callers can return whatever get gave them; the next get finds
// the end again. The stack holds CSS_PUSHBACK characters, and one that does not fit is dropped.
void unget(Css_Tokenizer *t, int c)
{
    if (c >= 0 && t->pushed < CSS_PUSHBACK)
        t->pushback[t->pushed++] = (char16_t)c;
}

int peek(Css_Tokenizer *t)
{
    int c = get(t);
    unget(t, c);
    return c;
}

void textClear(Css_Tokenizer *t)
{
    t->text.length = 0;
    if (t->text.text)
        t->text.text[0] = 0;
}

void textAdd(Css_Tokenizer *t, int c)
{
    if (t->error)
        return;
    // Two more places are needed, for the character and the terminator: a buffer of 32 grows to 64
    // when its length is 31.
    if (t->text.length + 2 > t->text.capacity) {
        size_t cap = t->text.capacity ? t->text.capacity * 2 : 32;
        char16_t *grown = (char16_t *)Pal_Mem_realloc(t->text.text, cap * sizeof(char16_t));
        if (!grown) {
            t->error = 1;
            return;
        }
        t->text.text = grown;
        t->text.capacity = cap;
    }
    t->text.text[t->text.length++] = (char16_t)c;
    t->text.text[t->text.length] = 0;
}

// Tries to read the given ASCII text (case-insensitively); on a miss every character read is put
// back.
int tryWord(Css_Tokenizer *t, const char *word)
{
    // The word must be lower case, since only the input is folded, and at most 32 characters long.
    // On a hit the characters are consumed and not stored in t->text.
    int got[32];
    int n = 0;
    for (; word[n]; n++) {
        int c = get(t);
        got[n] = c;
        if (c < 0 || lower(c) != word[n]) {
            // Last read goes back first: after "urn" fails against "url(", n, r and u are pushed,
            // and the next get gives u again.
            for (int k = n; k >= 0; k--)
                unget(t, got[k]);
            return 0;
        }
    }
    return 1;
}

// An identifier's remaining characters; an escape stands for the character after the backslash.
void readName(Css_Tokenizer *t)
{
    for (;;) {
        int c = get(t);
        if (c >= 0 && isNameChar(c)) {
            textAdd(t, c);
        } else if (c == '\\') {
            int e = get(t);
            // The character is taken literally and hexadecimal escapes are not decoded: "a\:b"
            // reads as "a:b", and "\31" as "31". Before a control character or the end, both go
            // back and the name stops at the backslash.
            if (e >= 0x20) {
                textAdd(t, e);
            } else {
                unget(t, e);
                unget(t, c);
                return;
            }
        } else {
            unget(t, c);
            return;
        }
    }
}

// A quoted string; 0 (with everything put back but the quote) when it is not one.
int readString(Css_Tokenizer *t, int quote)
{
    textClear(t);
    for (;;) {
        int c = get(t);
        if (c == quote)
            return 1;
        if (c == '\\') {
            int e = get(t);
            // A backslash before a line end continues the string and adds nothing to the text; CR
            // followed by LF counts as one line end.
            if (e == '\n' || e == '\f')
                continue;
            if (e == '\r') {
                int f = get(t);
                if (f != '\n')
                    unget(t, f);
                continue;
            }
            if (e >= 0x20) {
                textAdd(t, e);
                continue;
            }
            unget(t, e);
            c = '\\';
            // falls through to the check below, which refuses it
        }
        // The other kind of quote is ordinary text. A bare line end, other control characters and
        // the end of input fail the test below, so an unclosed string is given up at the end of
        // its line.
        int other = quote == '"' ? '\'' : '"';
        if (c == other || c == '\t' || c == ' ' || c == '!' || c == '#' || c == '$' || c == '%' || c == '&' ||
            (c >= 0x28 && c != '\\')) {
            textAdd(t, c);
            continue;
        }
        // Not a string: the characters read go back (as far as the put-back room allows), and
        // the quote becomes a token of its own.
        unget(t, c);
        for (size_t k = t->text.length; k-- > 0;)
            unget(t, t->text.text[k]);
        textClear(t);
        return 0;
    }
}

void readRun(Css_Tokenizer *t, int terminator)
{
    textClear(t);
    for (;;) {
        int c = get(t);
        if (c == '\\') {
            int e = get(t);
            if (e >= 0x20) {
                textAdd(t, e);
                continue;
            }
            // The backslash itself passes isRunChar and is kept as text; the control character
            // after it then ends the run.
            unget(t, e);
        }
        if (!isRunChar(c, terminator)) {
            unget(t, c);
            return;
        }
        textAdd(t, c);
    }
}

void skipSpace(Css_Tokenizer *t)
{
    int c;
    while ((c = get(t)) >= 0 && isSpace(c))
        ;
    unget(t, c);
}

// Called with "url(" already consumed. The result is CSS_T_URI even when a quoted address was
// refused, and the text is then empty.
int readUri(Css_Tokenizer *t)
{
    skipSpace(t);
    int c = get(t);
    if (c == '"' || c == '\'') {
        if (!readString(t, c)) {
            textClear(t);
        }
    } else {
        unget(t, c);
        readRun(t, ')');
    }
    skipSpace(t);
    c = get(t);
    if (c != ')') {
        // Skips whatever follows the address. The ';' or '}' that stops the search is consumed,
        // just as ')' is.
        while (c >= 0 && c != ')' && c != ';' && c != '}')
            c = get(t);
    }
    return CSS_T_URI;
}

struct Unit {
    const char *name;
    int kind;
};

// Names are in lower case because tryWord folds only the input. Their order does not matter, as
// readNumber accepts a unit only when no name character follows it.
const Unit kUnits[] = {
    {"grad", CSS_T_GRAD}, {"khz", CSS_T_KHZ}, {"deg", CSS_T_DEG}, {"rad", CSS_T_RAD}, {"em", CSS_T_EM},
    {"ex", CSS_T_EX},     {"px", CSS_T_PX},   {"cm", CSS_T_CM},   {"mm", CSS_T_MM},   {"in", CSS_T_IN},
    {"pt", CSS_T_PT},     {"pc", CSS_T_PC},   {"ms", CSS_T_MS},   {"hz", CSS_T_HZ},   {"s", CSS_T_SEC},
};

// A unit is reported through the kind alone: "12px" gives CSS_T_PX with the text "12". A dimension
// such as "12abc" keeps all of its characters in the text.
int readNumber(Css_Tokenizer *t, int first)
{
    textClear(t);
    int64_t integer = 0;
    int c = first;
    while (c >= 0 && isDigit(c)) {
        textAdd(t, c);
        // The sum stops growing once it reaches the 32-bit limit, so a long row of digits cannot
        // overflow the 64-bit value; it is clamped when stored.
        if (integer < 0x7FFFFFFF)
            integer = integer * 10 + (c - '0');
        c = get(t);
    }
    int32_t fraction = 0;
    if (c == '.') {
        int d = get(t);
        if (d >= 0 && isDigit(d)) {
            // Tenths to ten-thousandths in units of 1/65536, rounded. For 1.25 the fraction is 2 *
            // 6554 + 5 * 655 = 16383, about a quarter of 65536. Further digits reach only the
            // text.
            static const int weight[4] = {6554, 655, 66, 7};
            textAdd(t, '.');
            for (int k = 0; d >= 0 && isDigit(d); k++) {
                textAdd(t, d);
                if (k < 4)
                    fraction += weight[k] * (d - '0');
                d = get(t);
            }
            c = d;
        } else {
            // A point without a digit after it is not part of the number; it goes back on top of
            // the character that followed it.
            unget(t, d);
        }
    }
    unget(t, c);
    t->integer = integer > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)integer;
    t->fraction = fraction;
    // Directly after the number an identifier is its unit or makes a dimension; after blanks
    // only a unit counts, and anything else stays unread.
    int spaces[CSS_PUSHBACK / 2];
    int nSpace = 0;
    int s;
    while ((s = get(t)) >= 0 && isSpace(s) && nSpace < CSS_PUSHBACK / 2 - 1)
        spaces[nSpace++] = s;
    unget(t, s);
    if (peek(t) == '%') {
        get(t);
        return CSS_T_PERCENT;
    }
    for (const Unit &u : kUnits) {
        if (tryWord(t, u.name)) {
            int after = peek(t);
            if (after < 0 || (!isNameChar(after) && after != '\\'))
                return u.kind;
            // The unit was only the start of a longer word, as "in" is in "2 inset", so its
            // letters go back for the next token.
            for (int k = (int)strlen(u.name) - 1; k >= 0; k--)
                unget(t, u.name[k]);
        }
    }
    int next = peek(t);
    if (!nSpace && next >= 0 && (isLetter(next) || next >= 0x100)) {
        textAdd(t, get(t));
        readName(t);
        return CSS_T_DIMENSION;
    }
    // The blanks separate two values and must be seen again: "0 auto" is a number, white space and
    // an identifier.
    while (nSpace > 0)
        unget(t, spaces[--nSpace]);
    return CSS_T_NUMBER;
}

int token(Css_Tokenizer *t)
{
    textClear(t);
    int c;
    for (;;) {
        c = get(t);
        if (c == '/') {
            int d = get(t);
            if (d == '*') {
                int prev = 0;
                while ((c = get(t)) >= 0 && !(prev == '*' && c == '/'))
                    prev = c;
                continue;
            }
            unget(t, d);
        }
        break;
    }
    if (c < 0)
        return CSS_T_EOF;
    if (isSpace(c)) {
        skipSpace(t);
        return CSS_T_S;
    }
    // Comes before the import and identifier cases, which would otherwise take "url" as their own
    // text. On a miss the letter is read again with its case kept.
    if ((c == 'u' || c == 'U')) {
        unget(t, c);
        if (tryWord(t, "url("))
            return readUri(t);
        c = get(t);
    }
    if (t->importMode && c != '"' && c != '\'' && isRunChar(c, ';')) {
        unget(t, c);
        readRun(t, ';');
        return CSS_T_IMPORT_TARGET;
    }
    // With digitIdents set, a leading digit starts a name here, and the number case further down
    // is switched off.
    if (isLetter(c) || c >= 0x100 || (t->digitIdents && isDigit(c))) {
        if (c == 'r' || c == 'R') {
            unget(t, c);
            if (tryWord(t, "rgb("))
                return CSS_T_RGB;
            c = get(t);
        }
        textAdd(t, c);
        readName(t);
        if (peek(t) == '(') {
            get(t);
            return CSS_T_FUNCTION;
        }
        return CSS_T_IDENT;
    }
    // The text has no '#' here, while the '#' case below stores it. A bare colour that begins with
    // a letter has already gone out as an identifier.
    if (t->bareHexMode && isDigit(c)) {
        textAdd(t, c);
        readName(t);
        return CSS_T_HASH;
    }
    if (!t->digitIdents && (isDigit(c) || (c == '.' && isDigit(peek(t)))))
        return readNumber(t, c);
    if (c == '!') {
        int spaces[CSS_PUSHBACK / 2];
        int n = 0, s;
        // Blanks may stand between '!' and "important"; if the word does not follow they are put
        // back, and '!' is a token of its own.
        while ((s = get(t)) >= 0 && isSpace(s) && n < CSS_PUSHBACK / 2 - 1)
            spaces[n++] = s;
        unget(t, s);
        if (tryWord(t, "important"))
            return CSS_T_IMPORTANT;
        while (n > 0)
            unget(t, spaces[--n]);
        return '!';
    }
    if (c == '"' || c == '\'') {
        if (readString(t, c))
            return CSS_T_STRING;
        return c;
    }
    if (c == '#') {
        int d = peek(t);
        if (d >= 0 && (isNameChar(d) || d == '\\')) {
            textAdd(t, '#');
            readName(t);
            // A '#' before a backslash that escapes nothing leaves only the '#' in the text, which
            // is no hash.
            if (t->text.length > 1)
                return CSS_T_HASH;
            textClear(t);
        }
        return '#';
    }
    if (c == '<' || c == '-' || c == '@' || c == '|' || c == '~') {
        static const struct {
            const char *text;
            int kind;
        } fixed[] = {
            {"<!--", CSS_T_CDO},           {"-->", CSS_T_CDC},           {"~=", CSS_T_INCLUDES},
            {"|=", CSS_T_DASHMATCH},       {"@import", CSS_T_AT_IMPORT}, {"@page", CSS_T_AT_PAGE},
            {"@media", CSS_T_AT_MEDIA},    {"@charset", CSS_T_AT_CHARSET}, {"@font-face", CSS_T_AT_FONTFACE},
        };
        unget(t, c);
        for (const auto &f : fixed)
            if (f.text[0] == c && tryWord(t, f.text))
                return f.kind;
        c = get(t);
    }
    // A character that starts nothing else is its own token kind.
    return c;
}

} // namespace

// Works on a copy, because CharRef_decode changes the buffer in place. With no stream set, the end
// of this window is the end of input. The mode flags start at zero, so a caller sets them after
// this call.
int Css_initTextTokenizer(Css_Tokenizer *t, const char16_t *text, size_t length, Engine_Context *ctx)
{
    memset(t, 0, sizeof *t);
    t->ctx = ctx;
    t->kind = CSS_T_EOF;
    t->buffer = (char16_t *)Pal_Mem_malloc((length + 1) * sizeof(char16_t));
    if (!t->buffer) {
        t->error = 1;
        return 1;
    }
    if (length)
        memcpy(t->buffer, text, length * sizeof(char16_t));
    t->buffer[length] = 0;
    CharRef_decode(t->buffer, length, &t->length);
    return 0;
}

// The window starts empty, so the first get fetches the first piece. The stream is not closed by
// Css_finalTokenizer and remains the caller's.
int Css_initStreamTokenizer(Css_Tokenizer *t, UrlStream *stream, Engine_Context *ctx)
{
    memset(t, 0, sizeof *t);
    t->ctx = ctx;
    t->kind = CSS_T_EOF;
    t->stream = stream;
    return 0;
}

void Css_finalTokenizer(Css_Tokenizer *t)
{
    Pal_Mem_free(t->buffer);
    Pal_Mem_free(t->text.text);
    t->buffer = nullptr;
    t->text.text = nullptr;
}

int Css_nextToken(Css_Tokenizer *t, int skipWhiteSpace)
{
    do {
        // The error is tested on both sides: an earlier one stops reading, and one raised inside
        // token discards the partly built result.
        t->kind = t->error ? CSS_T_EOF : token(t);
        if (t->error)
            t->kind = CSS_T_EOF;
    } while (skipWhiteSpace && t->kind == CSS_T_S);
    return t->kind;
}
