/* Forward DCTs and quantisation: the fast AAN DCT with 8-bit constants, whose divisors fold in the
 * AAN scale, and the accurate integer DCT (Loeffler, Ligtenberg and Moschytz, 13-bit constants)
 * for high qualities, whose divisors fold in its factor of eight. */
#include "jpegenc.h"
#include "jpegidct.h"
#include "jpegtables.h"

/* Quantising divides by a divisor below 2^19 (a 16-bit table entry times eight). With
 * m = 2^40 / d + 1, (t m) >> 40 is exactly t / d for every t below 2^21, as t d < 2^40; larger
 * magnitudes, which no 8-bit picture's DCT reaches, divide. */
enum { QUANT_SHIFT = 40, QUANT_EXACT_BELOW = 1 << 21 };

int ImgJpegEnc_BuildDivisors(ImgJpegEncState *st, int mode)
{
    if (!st || !st->divisors || !st->quant)
        return 0;
    for (int i = 0; i < st->componentCount; ++i) {
        int sel = st->components[i].quantIndex;
        if (sel < 0 || sel > 2 || sel >= st->quant->capacity || !st->quant->tables[sel] ||
            sel >= st->divisors->capacity || !st->divisors->tables[sel])
            return 0;
        const uint16_t *q = st->quant->tables[sel]->q;
        int32_t *d = st->divisors->tables[sel];
        for (int j = 0; j < 64; ++j) {
            d[j] = st->accurateDct ? (int32_t)q[j] << 3 : (int32_t)(((int64_t)q[j] * ImgJpeg_AanScale[j] + 1024) >> 11);
            if (d[j] < 1)
                d[j] = 1;   /* a zero table entry must not become a division by zero */
            st->reciprocals[sel][j] = (((uint64_t)1 << QUANT_SHIFT) / (uint64_t)d[j]) + 1;
        }
    }
    st->quantiserMode = mode;
    return 1;
}

int ImgJpegEnc_SetQuantiserMode(ImgJpegEncState *st, int mode)
{
    return ImgJpegEnc_BuildDivisors(st, mode);
}

static inline int32_t M8(int32_t x, int32_t k)
{
    return (x * k) >> 8;
}

static inline void fdct8(int32_t *d, int stride)
{
    int32_t d0 = d[0], d1 = d[stride], d2 = d[2 * stride], d3 = d[3 * stride];
    int32_t d4 = d[4 * stride], d5 = d[5 * stride], d6 = d[6 * stride], d7 = d[7 * stride];
    int32_t t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
    int32_t t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;
    int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    d[0] = t10 + t11;
    d[4 * stride] = t10 - t11;
    int32_t z1 = M8(t12 + t13, 181);
    d[2 * stride] = t13 + z1;
    d[6 * stride] = t13 - z1;
    t10 = t4 + t5;
    t11 = t5 + t6;
    t12 = t6 + t7;
    int32_t z5 = M8(t10 - t12, 98);
    int32_t z2 = M8(t10, 139) + z5;
    int32_t z4 = M8(t12, 334) + z5;
    int32_t z3 = M8(t11, 181);
    int32_t z11 = t7 + z3, z13 = t7 - z3;
    d[5 * stride] = z13 + z2;
    d[3 * stride] = z13 - z2;
    d[1 * stride] = z11 + z4;
    d[7 * stride] = z11 - z4;
}

void ImgJpegEnc_ForwardDct(int32_t block[64])
{
    for (int r = 0; r < 8; ++r)
        fdct8(block + 8 * r, 1);
    for (int c = 0; c < 8; ++c)
        fdct8(block + c, 8);
}

namespace {

enum { kConstBits = 13, kPass1Bits = 2 };

constexpr int32_t F_0_298631336 = 2446, F_0_390180644 = 3196, F_0_541196100 = 4433, F_0_765366865 = 6270,
                  F_0_899976223 = 7373, F_1_175875602 = 9633, F_1_501321110 = 12299, F_1_847759065 = 15137,
                  F_1_961570560 = 16069, F_2_053119869 = 16819, F_2_562915447 = 20995, F_3_072711026 = 25172;

inline int32_t descale(int32_t x, int n) { return (x + (1 << (n - 1))) >> n; }

/* One 8-point pass. The first (rows) keeps kPass1Bits more bits; the second (columns) takes them
 * off again, leaving the coefficients eight times the true ones. */
inline void fdct8Accurate(int32_t *d, int stride, bool first)
{
    const int32_t t0 = d[0] + d[7 * stride], t7 = d[0] - d[7 * stride];
    const int32_t t1 = d[stride] + d[6 * stride], t6 = d[stride] - d[6 * stride];
    const int32_t t2 = d[2 * stride] + d[5 * stride], t5 = d[2 * stride] - d[5 * stride];
    const int32_t t3 = d[3 * stride] + d[4 * stride], t4 = d[3 * stride] - d[4 * stride];
    const int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    const int even = first ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
    if (first) {
        d[0] = (t10 + t11) * (1 << kPass1Bits);
        d[4 * stride] = (t10 - t11) * (1 << kPass1Bits);
    } else {
        d[0] = descale(t10 + t11, kPass1Bits);
        d[4 * stride] = descale(t10 - t11, kPass1Bits);
    }
    const int32_t z1 = (t12 + t13) * F_0_541196100;
    d[2 * stride] = descale(z1 + t13 * F_0_765366865, even);
    d[6 * stride] = descale(z1 - t12 * F_1_847759065, even);
    const int32_t o1 = t4 + t7, o2 = t5 + t6, o3 = t4 + t6, o4 = t5 + t7;
    const int32_t z5 = (o3 + o4) * F_1_175875602;
    const int32_t a = t4 * F_0_298631336, b = t5 * F_2_053119869, c = t6 * F_3_072711026, e = t7 * F_1_501321110;
    const int32_t y1 = -o1 * F_0_899976223, y2 = -o2 * F_2_562915447;
    const int32_t y3 = -o3 * F_1_961570560 + z5, y4 = -o4 * F_0_390180644 + z5;
    d[7 * stride] = descale(a + y1 + y3, even);
    d[5 * stride] = descale(b + y2 + y4, even);
    d[3 * stride] = descale(c + y2 + y3, even);
    d[1 * stride] = descale(e + y1 + y4, even);
}

} // namespace

void ImgJpegEnc_ForwardDctAccurate(int32_t block[64])
{
    for (int r = 0; r < 8; ++r)
        fdct8Accurate(block + 8 * r, 1, true);
    for (int c = 0; c < 8; ++c)
        fdct8Accurate(block + c, 8, false);
}

int ImgJpegEnc_QuantiseMcu(ImgJpegEncState *st, const uint8_t *samples, int16_t *coefs)
{
    if (!st)
        return 0;
    int32_t work[64];
    const int fast = ImgJpeg_VectorPaths();
    for (int i = 0; i < st->componentCount; ++i) {
        const ImgJpegComponent *c = &st->components[i];
        const int32_t *div = st->divisors->tables[c->quantIndex];
        if (fast) {
            /* the blocks of this and the following components with the same table at once, so
             * that the wide form can pair them (Cb with Cr) */
            int blocks = c->h * c->v, j = i + 1;
            for (; j < st->componentCount && st->components[j].quantIndex == c->quantIndex; ++j)
                blocks += st->components[j].h * st->components[j].v;
            if (st->accurateDct ? ImgJpegEnc_QuantiseAccurateVector(samples, div, coefs, blocks)
                                : ImgJpegEnc_QuantiseFastVector(samples, div, coefs, blocks)) {
                samples += 64 * blocks;
                coefs += 64 * blocks;
                i = j - 1;
                continue;
            }
        }
        const int blocks = c->h * c->v;
        const uint64_t *rec = fast && c->quantIndex >= 0 && c->quantIndex < 3 ? st->reciprocals[c->quantIndex] : NULL;
        /* reciprocals are there once the divisors were built; a table without them divides */
        for (int j = 0; rec && j < 64; ++j)
            if (!rec[j])
                rec = NULL;
        for (int b = 0; b < blocks; ++b) {
            for (int j = 0; j < 64; ++j)
                work[j] = samples[j] - 128;
            if (st->accurateDct)
                ImgJpegEnc_ForwardDctAccurate(work);
            else
                ImgJpegEnc_ForwardDct(work);
            if (rec) {
                /* the magnitude rounded to the nearest multiple, the sign put back without a branch */
                for (int j = 0; j < 64; ++j) {
                    const int32_t x = work[j], d = div[j], s = x >> 31;
                    const int32_t t = ((x ^ s) - s) + (d >> 1);
                    const int32_t mag = t < QUANT_EXACT_BELOW ? (int32_t)(((uint64_t)t * rec[j]) >> QUANT_SHIFT)
                                                              : t / d;
                    coefs[j] = (int16_t)((mag ^ s) - s);
                }
            } else {
                for (int j = 0; j < 64; ++j) {
                    int32_t x = work[j], d = div[j];
                    int32_t t = x >= 0 ? x + (d >> 1) : (d >> 1) - x;
                    int32_t mag = t >= d ? t / d : 0;
                    coefs[j] = (int16_t)(x < 0 ? -mag : mag);
                }
            }
            samples += 64;
            coefs += 64;
        }
    }
    return 1;
}

int ImgJpegEnc_QuantiseMcuAlt(ImgJpegEncState *st, const uint8_t *samples, int16_t *coefs)
{
    return ImgJpegEnc_QuantiseMcu(st, samples, coefs);
}
