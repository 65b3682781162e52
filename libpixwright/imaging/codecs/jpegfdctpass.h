/* The forward DCTs (accurate and fast) and the quantiser over registers of 16-bit lanes, written
 * once for every register width: the including file brings one width's Vec and operations (jpegvec.h's
 * ImgJpegNarrow or ImgJpegWide, each 128-bit lane one block) into its own namespace, then
 * includes this file. Every lane computes exactly what the others do, so each width gives the
 * same coefficients. No include guard: it is meant to be read once per width. */

struct Wide {
    Vec lo, hi;     /* lanes 0-3 and 4-7 of each block as 32-bit sums */
};

inline Wide fdct_pair(Vec a, Vec b, Vec w)
{
    return {madd16(unpacklo16(a, b), w), madd16(unpackhi16(a, b), w)};
}

inline Wide fdct_add(Wide a, Wide b)
{
    return {add32(a.lo, b.lo), add32(a.hi, b.hi)};
}

inline Wide fdct_descale(Wide s, int n)
{
    const Vec r = set1_32(1 << (n - 1));
    return {sra32(add32(s.lo, r), n), sra32(add32(s.hi, r), n)};
}

/* Both transforms' first steps: the sums and differences of the inputs, and of those sums. */
struct Butterfly {
    Vec t4, t5, t6, t7, t10, t11, t12, t13;
};

inline Butterfly fdct_butterfly(const Vec v[8])
{
    const Vec t0 = add16(v[0], v[7]), t1 = add16(v[1], v[6]), t2 = add16(v[2], v[5]), t3 = add16(v[3], v[4]);
    return {sub16(v[3], v[4]), sub16(v[2], v[5]), sub16(v[1], v[6]), sub16(v[0], v[7]),
            add16(t0, t3), add16(t1, t2), sub16(t1, t2), sub16(t0, t3)};
}

/* One 8-point pass over eight lanes: v[i] holds input i of every lane, out[k] output k as 32-bit
 * sums. The first pass keeps two more bits (even outputs times 4, the others descaled by 11), the
 * second takes them off (descaled by 2 and 15). */
inline void fdct_pass(const Vec v[8], Wide out[8], bool first)
{
    const Butterfly b = fdct_butterfly(v);
    const Vec t4 = b.t4, t5 = b.t5, t6 = b.t6, t7 = b.t7, t10 = b.t10, t11 = b.t11, t12 = b.t12, t13 = b.t13;
    const int odd = first ? 11 : 15;
    if (first) {
        out[0] = fdct_pair(t10, t11, weights(4, 4));
        out[4] = fdct_pair(t10, t11, weights(4, -4));
    } else {
        out[0] = fdct_descale(fdct_pair(t10, t11, weights(1, 1)), 2);
        out[4] = fdct_descale(fdct_pair(t10, t11, weights(1, -1)), 2);
    }
    /* z1 = (t12 + t13) 4433; out2 = z1 + 6270 t13, out6 = z1 - 15137 t12 */
    out[2] = fdct_descale(fdct_pair(t12, t13, weights(4433, 10703)), odd);
    out[6] = fdct_descale(fdct_pair(t12, t13, weights(-10704, 4433)), odd);
    /* the odd part's four products and the shared z5 = (t4 + t5 + t6 + t7) 9633, per input */
    out[7] = fdct_descale(fdct_add(fdct_pair(t4, t5, weights(-11363, 9633)), fdct_pair(t6, t7, weights(-6436, 2260))), odd);
    out[5] = fdct_descale(fdct_add(fdct_pair(t4, t5, weights(9633, 2261)), fdct_pair(t6, t7, weights(-11362, 6437))), odd);
    out[3] = fdct_descale(fdct_add(fdct_pair(t4, t5, weights(-6436, -11362)), fdct_pair(t6, t7, weights(-2259, 9633))), odd);
    out[1] = fdct_descale(fdct_add(fdct_pair(t4, t5, weights(2260, 6437)), fdct_pair(t6, t7, weights(9633, 11363))), odd);
}

/* Four coefficients quantised: the magnitude rounded to the nearest multiple of d, the sign put
 * back. */
inline Vec fdct_quantise4(Vec x, Vec d)
{
    const Vec s = sra32(x, 31);
    const Vec t = add32(sub32(xor_(x, s), s), sra32(d, 1));
    return sub32(xor_(divide32(t, d), s), s);
}

/* (x k) >> 8 for 16-bit lanes x, as the fast transform applies its 8-bit constants: the product
 * in 32 bits, the result back in 16 */
inline Vec fdct_m8(Vec x, int k)
{
    const Vec w = weights(k, 0), z = zero();
    return packs32(sra32(madd16(unpacklo16(x, z), w), 8), sra32(madd16(unpackhi16(x, z), w), 8));
}

/* One pass of the fast (AAN) transform over eight lanes, in place: v[i] holds input i of every
 * lane, then output i. For level-shifted 8-bit samples every value of both passes stays within
 * 16 bits (the largest, an odd output of the second, below 22000), so each is the plain
 * routine's 32-bit one. */
inline void fdct_fast_pass(Vec v[8])
{
    const Butterfly b = fdct_butterfly(v);
    const Vec t4 = b.t4, t5 = b.t5, t6 = b.t6, t7 = b.t7, t10 = b.t10, t11 = b.t11, t12 = b.t12, t13 = b.t13;
    v[0] = add16(t10, t11);
    v[4] = sub16(t10, t11);
    const Vec z1 = fdct_m8(add16(t12, t13), 181);
    v[2] = add16(t13, z1);
    v[6] = sub16(t13, z1);
    const Vec a = add16(t4, t5), m = add16(t5, t6), c = add16(t6, t7);
    const Vec z5 = fdct_m8(sub16(a, c), 98);
    const Vec z2 = add16(fdct_m8(a, 139), z5), z4 = add16(fdct_m8(c, 334), z5), z3 = fdct_m8(m, 181);
    const Vec z11 = add16(t7, z3), z13 = sub16(t7, z3);
    v[5] = add16(z13, z2);
    v[3] = sub16(z13, z2);
    v[1] = add16(z11, z4);
    v[7] = sub16(z11, z4);
}

/* Level-shifted samples in v[r] (row r of each block) to quantised coefficients in v[m] (row m)
 * by the accurate or the fast transform; div[2 m] and div[2 m + 1] hold the divisors of row m's
 * halves. */
inline void transform_quantise(Vec v[8], const Vec div[16], bool accurate)
{
    Wide s[8];
    /* rows: lanes are rows, so the samples go in column by column */
    transpose8(v);
    if (accurate) {
        fdct_pass(v, s, true);
        for (int k = 0; k < 8; ++k)
            v[k] = packs32(s[k].lo, s[k].hi);
    } else {
        fdct_fast_pass(v);
    }
    /* columns: lanes are the rows' coefficients */
    transpose8(v);
    if (accurate) {
        fdct_pass(v, s, false);
    } else {
        fdct_fast_pass(v);
        /* the 16-bit coefficients as 32-bit values: each in the upper half, shifted down */
        for (int m = 0; m < 8; ++m)
            s[m] = {sra32(unpacklo16(zero(), v[m]), 16), sra32(unpackhi16(zero(), v[m]), 16)};
    }
    for (int m = 0; m < 8; ++m)
        v[m] = packs32(fdct_quantise4(s[m].lo, div[2 * m]), fdct_quantise4(s[m].hi, div[2 * m + 1]));
}
