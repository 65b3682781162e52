/* Q15 goes through the vector graphics' routines, which compute the very same formulas; the Q25
 * routines keep their partial products inside 32 bits as the phone did, wrapping like it. */
#include "imgfix.h"

#include "gfix.h"

int32_t ImgFix_Mul(int32_t a, int32_t b)
{
    return GFix_Mul(a, b);
}

int32_t ImgFix_Div(int32_t a, int32_t b)
{
    return GFix_Div(a, b);
}

int32_t ImgFix_Mul25(int32_t a, int32_t b, int shiftA, int shiftB)
{
    int32_t ah = a >> 25, bh = b >> 25;
    uint32_t al = (uint32_t)a & 0x1FFFFFF, bl = (uint32_t)b & 0x1FFFFFF;
    /* only the doubly shifted low product is shifted without sign; the others are words */
    uint32_t low;
    if (shiftA && shiftB)
        low = ((al >> 10) * (bl >> 10)) >> 5;
    else if (shiftA)
        low = (uint32_t)((int32_t)(bl * (al >> 10)) >> 15);
    else if (shiftB)
        low = (uint32_t)((int32_t)(al * (bl >> 10)) >> 15);
    else
        low = (uint32_t)((int32_t)(al * bl) >> 25);
    uint32_t r = al * (uint32_t)bh + bl * (uint32_t)ah + (((uint32_t)ah * (uint32_t)bh) << 25) + low;
    return (int32_t)r;
}

int32_t ImgFix_MulInt25(int32_t a, int32_t n)
{
    int32_t low = (int32_t)((uint32_t)n * ((uint32_t)a & 0x1FFFFFF)) >> 25;
    uint32_t r = (uint32_t)low + (uint32_t)n * (uint32_t)(a >> 25);
    return (int32_t)r;
}
