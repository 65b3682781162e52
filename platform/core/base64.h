#pragma once
// Base64 (RFC 4648's alphabet): the one encoder and decoder of the suite. Readers of base64 differ
// in what they forgive, and each difference is a rule the caller names, not a copy of the decoder:
//
// - which stray bytes are passed over: every byte that is no symbol (mail bodies, MHTML blocks),
//   or only CR and LF (PLAT_B64_LINES_ONLY: a whole MHTML part, an Authorization header);
// - what a stray byte does: it is noted and passed over, or it ends the decode
//   (PLAT_B64_STOP_DAMAGED);
// - what "=" does (one of the three PLAT_B64_PAD_* rules below);
// - whether a last group of two or three symbols without padding still gives its bytes
//   (PLAT_B64_SHORT_TAIL, mail).
#include <cstddef>
#include <cstdint>

enum {
    PLAT_B64_LINES_ONLY = 1,   // a byte other than a symbol, "=", CR or LF is damage
    PLAT_B64_STOP_DAMAGED = 2, // damage ends the decode; otherwise it is noted and passed over
    // "=" ends the data at once; the symbols of an open group give what bytes they hold.
    PLAT_B64_PAD_ENDS = 0,
    // "=" fills the last places of a group of two or three symbols, and that group ends the data.
    // An earlier "=" is damage and drops the open group; a symbol after "=" is damage and ends
    // the decode.
    PLAT_B64_PAD_IN_GROUP = 4,
    // "=" after two or three symbols closes their group and more data may follow; further "="
    // are passed over. An earlier "=" is damage and is passed over, the group kept.
    PLAT_B64_PAD_CLOSES = 8,
    PLAT_B64_SHORT_TAIL = 16,  // Plat_base64Finish gives an unpadded last group of 2 or 3 symbols
};
enum { PLAT_B64_PAD_MASK = 12 };

typedef struct {
    int rules;        /* PLAT_B64_* */
    uint32_t bits;    /* the open group, six bits a symbol */
    int have;         /* symbols in the open group (with the "=" that fill it under PAD_IN_GROUP) */
    int pad;          /* "=" in the open group */
    bool ended;       /* padding ended the data */
    bool damaged;     /* a byte the rules do not allow was met */
    bool stopped;     /* the decode ended early: damage under STOP_DAMAGED, or a symbol after "=" */
} Plat_Base64Decoder;

// The value of a base64 symbol, or -1.
int Plat_base64Value(int c);

// Writes the padded base64 form of n bytes, 4 characters for every 3 bytes or part of 3, no line
// breaks and no terminating NUL; returns how many characters it wrote.
size_t Plat_base64Encode(const uint8_t *src, size_t n, char *dst);
constexpr size_t Plat_base64EncodedLength(size_t n) { return (n + 2) / 3 * 4; }

void Plat_base64Begin(Plat_Base64Decoder *d, int rules);

// Decodes src[0..n) into dst, at most cap bytes (a group is never split: the decode stops before a
// group that would not fit), and returns how many bytes it wrote. The decoder keeps an open group
// for the next call. *whole (may be null) is how far src was read up to the end of the last
// complete group, or up to where reading stopped when no group is open: where a fresh decoder
// would start again. Reading stops at the end of src, when the data has ended, or when stopped.
size_t Plat_base64Step(Plat_Base64Decoder *d, const uint8_t *src, size_t n, uint8_t *dst, size_t cap,
                       size_t *whole);

// After the last step: the bytes of an unpadded last group under PLAT_B64_SHORT_TAIL (at most 2
// into dst; a lone symbol is damage). Without it, an open group is damage under
// PLAT_B64_STOP_DAMAGED and gives nothing otherwise. Returns how many bytes it wrote.
size_t Plat_base64Finish(Plat_Base64Decoder *d, uint8_t *dst);
