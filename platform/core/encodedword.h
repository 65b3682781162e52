#pragma once
// RFC 2047 encoded words in header values ("=?" charset "?" letter "?" text "?="): the one reader
// of the suite. It splits a value into plain text and words and decodes a word's text to bytes;
// the caller turns those into characters with its own character sets (the viewer's engine, the
// mail client's codecs), and plain text is Latin-1 to both.
//
// The viewer's web archives and the mail client read values differently, and each difference is a
// rule the caller names (PLAT_EW_*), beside the base64 and quoted-printable rules its B and Q words
// are decoded with:
// - the shape of a word: charset and letter are tokens and the text, which holds no blank, must
//   end in "?=" (PLAT_EW_TOKENS); or any text up to the third "?" and then to the next "?=" or the
//   end of the value, a start with fewer than three "?" being plain text to the end;
// - where words are read: everywhere, or at the start alone (PLAT_EW_LEADING: from the first text
//   that is no word, the rest of the value is plain text);
// - whether a folded start (CR LF and a blank or TAB) is passed over (PLAT_EW_SKIP_FOLD), and
//   whether CR and LF in plain text go (PLAT_EW_DROP_LINE_ENDS);
// - what "_" in Q text is: a space, or "=20" read by the quoted-printable rules
//   (PLAT_EW_UNDERSCORE_ESCAPE);
// - what a letter other than B or Q gives: no bytes, or its text as it is (PLAT_EW_OTHER_AS_IS).
// Blanks, TABs, CRs and LFs between two words go under every rule.
#include <cstddef>
#include <cstdint>

enum {
    PLAT_EW_TOKENS = 1,
    PLAT_EW_LEADING = 2,
    PLAT_EW_SKIP_FOLD = 4,
    PLAT_EW_DROP_LINE_ENDS = 8,
    PLAT_EW_UNDERSCORE_ESCAPE = 16,
    PLAT_EW_OTHER_AS_IS = 32,
};

typedef struct {
    int words;  /* PLAT_EW_* */
    int base64; /* PLAT_B64_* for B words */
    int qp;     /* PLAT_QP_* for Q words */
} Plat_WordRules;

typedef struct {
    const char *text;    /* plain text, or a word's encoded text */
    size_t length;
    const char *charset; /* a word's charset name as written; null for plain text */
    size_t charsetLength;
    char letter;         /* a word's encoding letter */
} Plat_HeaderPiece;

typedef struct {
    const char *s;
    size_t n;
    size_t at;      /* where the next piece starts */
    int words;      /* PLAT_EW_* */
    bool afterWord; /* the last piece was a word */
} Plat_HeaderReader;

// The word at s[0..n) in the shape the rules ask for: fills *w and *end (where the word ends), or
// returns false.
bool Plat_encodedWordAt(const char *s, size_t n, int words, Plat_HeaderPiece *w, size_t *end);

void Plat_headerBegin(Plat_HeaderReader *r, const char *s, size_t n, int words);
// The next piece of the value; false at its end.
bool Plat_headerNext(Plat_HeaderReader *r, Plat_HeaderPiece *piece);

// Room the bytes of a word's text need, with the work space of its decoding.
constexpr size_t Plat_encodedWordRoom(size_t textLength) { return 3 * textLength + 4; }
// Decodes a word's text into dst (Plat_encodedWordRoom of its length); returns how many bytes.
size_t Plat_encodedWordDecode(const Plat_HeaderPiece *w, const Plat_WordRules *rules, uint8_t *dst);
