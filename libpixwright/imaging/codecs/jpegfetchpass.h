/* The colour sums of the encoder's vector fetch over registers of 32-bit lanes, written once for
 * every register width: the including file brings one width's Vec and operations (jpegvec.h's
 * ImgJpegNarrow or ImgJpegWide) into its own namespace, then includes this file. Each lane's
 * sum is the standard table's to the bit, as the same exact integer products: the weights 38470
 * and 32768 that do not fit 16 bits are split as 32768 + 5702 and a shift. No include guard: it
 * is meant to be read once per width. */

struct Channels {
    Vec b, g, r;    /* 0..255 (or sums of them) per 32-bit lane */
};

inline Channels add(Channels a, Channels b)
{
    return {add32(a.b, b.b), add32(a.g, b.g), add32(a.r, b.r)};
}

inline Channels shifted(Channels c, int n)
{
    return {srl32(c.b, n), srl32(c.g, n), srl32(c.r, n)};
}

inline Vec weigh(Vec x, short w)
{
    return madd16(x, set1_32((uint16_t)w));
}

inline Vec luma(Channels c)
{
    /* 19595 r + 38470 g + 7471 b + 32768 */
    const Vec br = or_(c.b, sll32(c.r, 16));
    Vec s = madd16(br, set1_32((19595 << 16) | 7471));
    s = add32(s, add32(weigh(c.g, 5702), sll32(c.g, 15)));
    return srl32(add32(s, set1_32(32768)), 16);
}

inline void chroma(Channels c, Vec *cb, Vec *cr)
{
    /* Cb: -11059 r - 21709 g + 32768 b + 8421375; Cr: 32768 r - 27439 g - 5329 b + 8421375 */
    const Vec offset = set1_32(8421375);
    Vec s = add32(add32(weigh(c.r, -11059), weigh(c.g, -21709)), sll32(c.b, 15));
    *cb = srl32(add32(s, offset), 16);
    s = add32(add32(weigh(c.g, -27439), weigh(c.b, -5329)), sll32(c.r, 15));
    *cr = srl32(add32(s, offset), 16);
}
