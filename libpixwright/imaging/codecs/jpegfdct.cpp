/* Forward DCT (AAN, 8-bit constants) and quantisation with divisors that fold in the AAN scale. */
#include "jpegenc.h"
#include "jpegtables.h"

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
            d[j] = (int32_t)(((int64_t)q[j] * ImgJpeg_AanScale[j] + 1024) >> 11);
            if (d[j] < 1)
                d[j] = 1;   /* a zero table entry must not become a division by zero */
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

int ImgJpegEnc_QuantiseMcu(ImgJpegEncState *st, const uint8_t *samples, int16_t *coefs)
{
    if (!st)
        return 0;
    int32_t work[64];
    for (int i = 0; i < st->componentCount; ++i) {
        const ImgJpegComponent *c = &st->components[i];
        const int32_t *div = st->divisors->tables[c->quantIndex];
        for (int b = 0; b < c->h * c->v; ++b) {
            for (int j = 0; j < 64; ++j)
                work[j] = samples[j] - 128;
            ImgJpegEnc_ForwardDct(work);
            for (int j = 0; j < 64; ++j) {
                int32_t x = work[j], d = div[j];
                int32_t t = x >= 0 ? x + (d >> 1) : (d >> 1) - x;
                int32_t mag = t >= d ? t / d : 0;
                coefs[j] = (int16_t)(x < 0 ? -mag : mag);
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
