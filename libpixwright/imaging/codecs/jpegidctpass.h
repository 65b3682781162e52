/* The accurate inverse DCT over registers of 16-bit lanes, written once for every register
 * width: the including file brings one width's Vec and operations (jpegvec.h's ImgJpegNarrow or
 * ImgJpegWide, each 128-bit lane one block) into its own namespace, then includes this file.
 * Every lane computes exactly what the others do, so each width gives the same samples. No
 * include guard: it is meant to be read once per width. */

enum { PAIRS_SHIFT_COLUMNS = 11, PAIRS_SHIFT_ROWS = 18 };

typedef struct {
    Vec lo, hi;     /* columns (or rows) 0-3 and 4-7 of each block as 32-bit sums */
} Sum;

inline Sum vec_pair_sum(Vec lo, Vec hi, Vec w)
{
    Sum s = {madd16(lo, w), madd16(hi, w)};
    return s;
}

inline Sum sum_add(Sum a, Sum b)
{
    Sum s = {add32(a.lo, b.lo), add32(a.hi, b.hi)};
    return s;
}

inline Sum sum_sub(Sum a, Sum b)
{
    Sum s = {sub32(a.lo, b.lo), sub32(a.hi, b.hi)};
    return s;
}

/* The eight outputs of one pass over eight lanes, each as 32-bit (sum + rnd) >> shift; the
 * weights are those of pairs of inputs: even part (v0, v4) and (v2, v6), odd part (v1, v3) and
 * (v5, v7). */
inline void vec_butterfly(const Vec v[8], Sum out[8], int rnd, int shift)
{
    const Vec r04l = unpacklo16(v[0], v[4]), r04h = unpackhi16(v[0], v[4]);
    const Vec r26l = unpacklo16(v[2], v[6]), r26h = unpackhi16(v[2], v[6]);
    const Vec r13l = unpacklo16(v[1], v[3]), r13h = unpackhi16(v[1], v[3]);
    const Vec r57l = unpacklo16(v[5], v[7]), r57h = unpackhi16(v[5], v[7]);
    const Sum t0 = vec_pair_sum(r04l, r04h, weights(8192, 8192)), t1 = vec_pair_sum(r04l, r04h, weights(8192, -8192));
    const Sum t3 = vec_pair_sum(r26l, r26h, weights(10703, 4433)), t2 = vec_pair_sum(r26l, r26h, weights(4433, -10704));
    const Sum t10 = sum_add(t0, t3), t13 = sum_sub(t0, t3), t11 = sum_add(t1, t2), t12 = sum_sub(t1, t2);
    const Sum p3 = sum_add(vec_pair_sum(r13l, r13h, weights(11363, 9633)), vec_pair_sum(r57l, r57h, weights(6437, 2260)));
    const Sum p2 = sum_add(vec_pair_sum(r13l, r13h, weights(9633, -2259)), vec_pair_sum(r57l, r57h, weights(-11362, -6436)));
    const Sum p1 = sum_add(vec_pair_sum(r13l, r13h, weights(6437, -11362)), vec_pair_sum(r57l, r57h, weights(2261, 9633)));
    const Sum p0 = sum_add(vec_pair_sum(r13l, r13h, weights(2260, -6436)), vec_pair_sum(r57l, r57h, weights(9633, -11363)));
    const Sum e[4] = {t10, t11, t12, t13}, o[4] = {p3, p2, p1, p0};
    const Vec r = set1_32(rnd);
    for (int i = 0; i < 4; ++i) {
        Sum a = sum_add(e[i], o[i]), b = sum_sub(e[i], o[i]);
        out[i].lo = sra32(add32(a.lo, r), shift);
        out[i].hi = sra32(add32(a.hi, r), shift);
        out[7 - i].lo = sra32(add32(b.lo, r), shift);
        out[7 - i].hi = sra32(add32(b.hi, r), shift);
    }
}

/* 16-bit lanes of a pair of 32-bit sums; a sum that does not fit (x + 32768 beyond 16 bits)
 * leaves bits above the low 16 in *misfit. */
inline Vec vec_narrow(Sum s, Vec *misfit)
{
    const Vec bias = set1_32(32768);
    *misfit = or_(*misfit, or_(add32(s.lo, bias), add32(s.hi, bias)));
    return packs32(s.lo, s.hi);
}

/* The range limit's mapping of a final sum to a sample: the table repeats every 1024 levels
 * and clamps the centred level to 0..255 within one period. */
inline Vec vec_sample_level(Vec x)
{
    return sub32(and_(add32(x, set1_32(512)), set1_32(1023)), set1_32(512 - 128));
}

/* Coefficients c[r] (row r of each block) dequantised by q[r], to samples: out[i] holds rows
 * 2 i and 2 i + 1 as bytes. false (nothing meant) when a block of the register leaves the range
 * computed exactly: a table entry above 32767, a product or a column result beyond 16 bits. */
inline bool idct_blocks(const Vec c[8], const Vec q[8], Vec out[4])
{
    Vec v[8], misfit = zero();
    const Vec ones = set1_32(-1);
    for (int r = 0; r < 8; ++r) {
        /* a table entry above 32767 reads as negative here */
        misfit = or_(misfit, cmpgt16(zero(), q[r]));
        const Vec lo = mullo16(c[r], q[r]), hi = mulhi16(c[r], q[r]);
        misfit = or_(misfit, xor_(cmpeq16(hi, sra16(lo, 15)), ones));
        v[r] = lo;
    }
    if (any_set(misfit))
        return false;
    Sum s[8];
    vec_butterfly(v, s, 1024, PAIRS_SHIFT_COLUMNS);
    Vec w[8], wide = zero();
    for (int r = 0; r < 8; ++r)
        w[r] = vec_narrow(s[r], &wide);
    if (any_set(srl32(wide, 16)))
        return false;
    transpose8(w);
    vec_butterfly(w, s, 131072, PAIRS_SHIFT_ROWS);
    Vec o[8];
    for (int i = 0; i < 8; ++i)
        o[i] = packs32(vec_sample_level(s[i].lo), vec_sample_level(s[i].hi));
    transpose8(o);
    for (int i = 0; i < 4; ++i)
        out[i] = packus16(o[2 * i], o[2 * i + 1]);
    return true;
}
