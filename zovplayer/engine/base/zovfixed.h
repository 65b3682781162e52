/* 16.16 fixed point: the engine computes without floating point. */
#ifndef ZOVFIXED_H
#define ZOVFIXED_H

#include <stdint.h>

typedef int32_t ZovFixed;

enum { ZovFixedOne = 0x10000 };

ZovFixed ZovFixedMul(ZovFixed a, ZovFixed b);
int32_t  ZovFixedMulHigh(int32_t a, int32_t b);
int32_t  ZovFixedMulShift(int32_t a, int32_t b, int s);
ZovFixed ZovFixedDiv(ZovFixed a, ZovFixed b);
ZovFixed ZovFixedDivWide(ZovFixed a, ZovFixed b);
int32_t  ZovFixedDivShift(int32_t a, int32_t b, int s);
int32_t  ZovFixedRoundShift(int32_t a, int s);
/* Angles in degrees with n fraction bits; result with m fraction bits. */
int32_t  ZovFixedSin(int32_t angle, int n, int m);
int32_t  ZovFixedCos(int32_t angle, int n, int m);
ZovFixed ZovFixedSqrt(ZovFixed a);
/* Arctangent in degrees: argument with n fraction bits, result with m. */
int32_t  ZovFixedAtan(int32_t x, int n, int m);
int32_t  ZovFixedAtan2(int32_t y, int32_t x, int n, int m);
/* Integer square root of a 64-bit value (geometry lengths). */
uint32_t ZovIsqrt64(uint64_t v);

#endif
