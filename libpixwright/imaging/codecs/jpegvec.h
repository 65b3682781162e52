/* What the codec's vector forms share: the 8x8 transpose, and the operations the transforms
 * written once for every register width use, on one block a register (SSE2, baseline on x86-64,
 * namespace ImgJpegNarrow) and on two, one a 128-bit lane (AVX2, namespace ImgJpegWide, compiled
 * for it alone: callers check ImgJpeg_WideVectors first). */
#ifndef PIXWRIGHT_JPEGVEC_H
#define PIXWRIGHT_JPEGVEC_H

#if defined(__SSE2__)
#include <emmintrin.h>

/* Eight rows of eight 16-bit values, one row a register, turned into eight columns. */
static inline void ImgJpegVec_Transpose8(__m128i m[8])
{
    // Three rounds of interleaving do the work, on 16-, 32- and then 64-bit units. a0 alternates
    // rows 0 and 1 over columns 0 to 3, b0 then holds rows 0 to 3 of column 0 followed by the same
    // rows of column 1, and b4 holds rows 4 to 7 of those two columns.
    __m128i a0 = _mm_unpacklo_epi16(m[0], m[1]), a1 = _mm_unpackhi_epi16(m[0], m[1]);
    __m128i a2 = _mm_unpacklo_epi16(m[2], m[3]), a3 = _mm_unpackhi_epi16(m[2], m[3]);
    __m128i a4 = _mm_unpacklo_epi16(m[4], m[5]), a5 = _mm_unpackhi_epi16(m[4], m[5]);
    __m128i a6 = _mm_unpacklo_epi16(m[6], m[7]), a7 = _mm_unpackhi_epi16(m[6], m[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    // The low halves of b0 and b4 join into column 0, the high halves into column 1. The eight
    // inputs are already in the a values, so m can be overwritten in place.
    m[0] = _mm_unpacklo_epi64(b0, b4);
    m[1] = _mm_unpackhi_epi64(b0, b4);
    m[2] = _mm_unpacklo_epi64(b1, b5);
    m[3] = _mm_unpackhi_epi64(b1, b5);
    m[4] = _mm_unpacklo_epi64(b2, b6);
    m[5] = _mm_unpackhi_epi64(b2, b6);
    m[6] = _mm_unpacklo_epi64(b3, b7);
    m[7] = _mm_unpackhi_epi64(b3, b7);
}

namespace ImgJpegNarrow {
// Both namespaces give the same names and signatures to their operations, so one transform body
// written against Vec compiles in either. An operation used by such a body has to exist in both.
typedef __m128i Vec;
inline Vec zero() { return _mm_setzero_si128(); }
inline Vec add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
inline Vec add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
inline Vec sub32(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
inline Vec and_(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec or_(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec xor_(Vec a, Vec b) { return _mm_xor_si128(a, b); }
// The count travels in a register, so n need not be a compile-time constant. A count of 32 or more
// fills the lane with its sign bit here, and with zeros in the two logical shifts below.
inline Vec sra32(Vec a, int n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
inline Vec srl32(Vec a, int n) { return _mm_srl_epi32(a, _mm_cvtsi32_si128(n)); }
inline Vec sll32(Vec a, int n) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(n)); }
inline Vec sra16(Vec a, int n) { return _mm_sra_epi16(a, _mm_cvtsi32_si128(n)); }
inline Vec set1_32(int32_t x) { return _mm_set1_epi32(x); }
// Multiplies signed 16-bit lanes and adds neighbouring products into 32 bits: (a0, a1) and (b0,
// b1) give a0*b0 + a1*b1. Fed by unpacklo16 and weights, it computes a weighted sum of two inputs
// without 16-bit overflow.
inline Vec madd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
inline Vec mullo16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
// Keeps the upper half of the signed 32-bit product, in effect (a * b) >> 16, while mullo16 keeps
// the lower half.
inline Vec mulhi16(Vec a, Vec b) { return _mm_mulhi_epi16(a, b); }
inline Vec cmpeq16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
inline Vec cmpgt16(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
inline Vec unpacklo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
inline Vec unpackhi16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }
// Narrowing saturates instead of wrapping: 40000 becomes 32767 here, and packus16 turns -5 into 0
// and 300 into 255.
inline Vec packs32(Vec a, Vec b) { return _mm_packs_epi32(a, b); }
inline Vec packus16(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
// Truncates towards zero as C integer division does, but goes through single-precision floats.
// Operands beyond 2^24 in magnitude may be rounded before the division, so the quotient is exact
// only below that. A zero divisor gives 0x80000000 in its lane.
inline Vec divide32(Vec t, Vec d) { return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(t), _mm_cvtepi32_ps(d))); }
// Each zero byte compares equal and sets its mask bit, so 0xFFFF means that the whole register is
// zero.
inline bool any_set(Vec a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) != 0xFFFF; }
/* a weight of the lower and of the upper 16-bit input of each 32-bit pair */
inline Vec weights(int a, int b) { return set1_32((int32_t)(((uint32_t)(uint16_t)b << 16) | (uint16_t)a)); }
inline void transpose8(Vec m[8]) { ImgJpegVec_Transpose8(m); }
} // namespace ImgJpegNarrow

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Tells other code that the wide namespace was compiled in; it says nothing about the processor
// the program runs on.
#define IMG_JPEG_WIDE_VECTORS 1

/* Every function defined between these two is compiled for AVX2: GCC's target region, clang's
 * attribute region. */
#if defined(__clang__)
#define IMG_JPEG_WIDE_BEGIN _Pragma("clang attribute push (__attribute__((target(\"avx2\"))), apply_to = function)")
// Must close each opened region, or the functions after it would also be built with AVX2
// instructions and stop with an illegal instruction on a processor without them.
#define IMG_JPEG_WIDE_END _Pragma("clang attribute pop")
#else
#define IMG_JPEG_WIDE_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define IMG_JPEG_WIDE_END _Pragma("GCC pop_options")
#endif

IMG_JPEG_WIDE_BEGIN
namespace ImgJpegWide {
// The low and high 128-bit lanes carry one block each, and the operations keep them apart, so each
// lane holds what the narrow form would give for its block.
typedef __m256i Vec;
inline Vec zero() { return _mm256_setzero_si256(); }
inline Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
inline Vec add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
inline Vec sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
inline Vec and_(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec or_(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec xor_(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
inline Vec sra32(Vec a, int n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
inline Vec srl32(Vec a, int n) { return _mm256_srl_epi32(a, _mm_cvtsi32_si128(n)); }
inline Vec sll32(Vec a, int n) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(n)); }
inline Vec sra16(Vec a, int n) { return _mm256_sra_epi16(a, _mm_cvtsi32_si128(n)); }
inline Vec set1_32(int32_t x) { return _mm256_set1_epi32(x); }
inline Vec madd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
inline Vec mullo16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
inline Vec mulhi16(Vec a, Vec b) { return _mm256_mulhi_epi16(a, b); }
inline Vec cmpeq16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
inline Vec cmpgt16(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
inline Vec unpacklo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
inline Vec unpackhi16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }
// Packs within lanes: the low lane receives the low lanes of a and b, the high lane their high
// lanes. The result is therefore not one continuous run of a followed by b, which is what keeps
// the two blocks separate.
inline Vec packs32(Vec a, Vec b) { return _mm256_packs_epi32(a, b); }
inline Vec packus16(Vec a, Vec b) { return _mm256_packus_epi16(a, b); }
inline Vec divide32(Vec t, Vec d)
{
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(t), _mm256_cvtepi32_ps(d)));
}
inline bool any_set(Vec a) { return !_mm256_testz_si256(a, a); }
// The casts to 16 bits stop a negative a from spreading its sign into the upper half. weights(-1,
// 2) is 0x0002FFFF, and madd16 with a pair (x, y) then gives 2y - x.
inline Vec weights(int a, int b) { return set1_32((int32_t)(((uint32_t)(uint16_t)b << 16) | (uint16_t)a)); }

/* the SSE2 transpose's steps, each within a 128-bit lane: two blocks at once */
inline void transpose8(Vec m[8])
{
    Vec a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = _mm256_unpacklo_epi16(m[i], m[i + 1]);
        a[i + 1] = _mm256_unpackhi_epi16(m[i], m[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        b[i] = _mm256_unpacklo_epi32(a[i], a[i + 2]);
        b[i + 1] = _mm256_unpackhi_epi32(a[i], a[i + 2]);
        b[i + 2] = _mm256_unpacklo_epi32(a[i + 1], a[i + 3]);
        b[i + 3] = _mm256_unpackhi_epi32(a[i + 1], a[i + 3]);
    }
    // b[i] holds columns 2i and 2i + 1 for rows 0 to 3, b[i + 4] the same columns for rows 4 to 7.
    // m is written only in this last loop, after its old rows have been consumed.
    for (int i = 0; i < 4; ++i) {
        m[2 * i] = _mm256_unpacklo_epi64(b[i], b[i + 4]);
        m[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[i + 4]);
    }
}

/* row r of two blocks, the first in the low lane */
inline Vec rows_of_pair(__m128i first, __m128i second)
{
    // The cast leaves the upper lane undefined; the insert then fills it with the second block's
    // row.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}
} // namespace ImgJpegWide
IMG_JPEG_WIDE_END
#endif

#endif

#endif
