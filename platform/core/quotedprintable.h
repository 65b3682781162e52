#pragma once
// Quoted-printable decoding: the one decoder of the suite. The viewer's web archives and the mail
// client read it differently, and each difference is a rule the caller names:
//
// - which digits count: only 0-9 and A-F, as the archives' writers emit them (PLAT_QP_UPPER_DIGITS),
//   or both cases;
// - what an "=" without two digits after it does: it stays as text, or (PLAT_QP_ANY_FOLLOWERS,
//   mail) it and its two followers give a byte all the same, a non-digit counting as 127, so a
//   damaged escape never stops the text; an "=" with fewer than two followers at the end then goes;
// - whether blanks and TABs before a line end go (PLAT_QP_DROP_BLANKS);
// - whether "=" before a lone CR is a soft line break too, as before CR LF or LF (PLAT_QP_CR_BREAK);
// - whether the end of the data stands for a line end (PLAT_QP_END_IS_BREAK: a whole body, not the
//   text of an encoded word): a last "=" is then a soft line break and, with PLAT_QP_DROP_BLANKS,
//   the blanks at the end go.
#include <cstddef>
#include <cstdint>

enum {
    PLAT_QP_UPPER_DIGITS = 1,
    PLAT_QP_ANY_FOLLOWERS = 2,
    PLAT_QP_DROP_BLANKS = 4,
    PLAT_QP_CR_BREAK = 8,
    PLAT_QP_END_IS_BREAK = 16,
};

// Decodes src[0..n) into dst, at most cap bytes, and returns how many it wrote; *used (may be
// null) is how far src was read. Unless final (more text follows), reading stops before an
// escape, a soft line break or blanks that cannot be judged until more text comes, and the next
// call starts there. A run of blanks is never split by a full destination. dst may be src: the
// output never runs ahead of the input.
size_t Plat_qpDecode(const uint8_t *src, size_t n, uint8_t *dst, size_t cap, int rules, bool final, size_t *used);
