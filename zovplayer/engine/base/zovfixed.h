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
/* The nearest integer, halves up; the largest values round without overflowing. */
static inline int32_t ZovFixedRound(ZovFixed a) { return (int32_t)(((int64_t)a + 0x8000) >> 16); }
/* Angles in degrees with n fraction bits; result with m fraction bits. */
int32_t  ZovFixedSin(int32_t angle, int n, int m);
int32_t  ZovFixedCos(int32_t angle, int n, int m);
ZovFixed ZovFixedSqrt(ZovFixed a);
/* Arctangent in degrees: argument with n fraction bits, result with m. */
int32_t  ZovFixedAtan(int32_t x, int n, int m);
int32_t  ZovFixedAtan2(int32_t y, int32_t x, int n, int m);
/* Integer square root of a 64-bit value (geometry lengths). */
uint32_t ZovIsqrt64(uint64_t v);

/* Script numbers: tangent of degrees, arcsine and arccosine in radians, k-th root, power and
 * natural logarithm, all 16.16. Number kinds as the script machine gives them: 1 a plain
 * integer, 2 a ZovFixed. */
ZovFixed ZovFixedTan(ZovFixed angle);
ZovFixed ZovFixedAsin(ZovFixed x);
ZovFixed ZovFixedAcos(ZovFixed x);
ZovFixed ZovFixedRoot(int32_t a, int k, int kind);
/* Returns the result's kind (1 or 2) and stores the result. */
int      ZovFixedPow(int32_t base, int32_t exponent, int baseKind, int exponentKind, int32_t *out);
ZovFixed ZovFixedLn(ZovFixed a);
/* 10 to the k (k <= 0 gives 1), as the text parsers use it. */
int32_t  ZovFixedPow10(int k);

/* IEEE single (bits) and double (two 32-bit words, low word first) to ZovFixed; the result is
 * 1 when the stored value is 0 (an integer for the script machine) and 2 otherwise. Magnitudes
 * of 32768 and more, infinities and NaNs saturate. */
int ZovFixedFromFloat(uint32_t bits, int32_t *out);
int ZovFixedFromDouble(uint32_t lo, uint32_t hi, int32_t *out);
/* Decimal text to number: 0 not a number (out 0), 1 a plain integer, 2 a ZovFixed. */
int ZovFixedParse(const char *text, int32_t *out);
/* The lenient parser of files of version 4 and below: a lenient exponent, trailing text
 * ignored, a text without digits is the integer 0; an empty text is not a number. */
int ASParseNumber4(const char *text, int32_t *out);
/* A new text (ZovPortFree), at most four fraction digits, no trailing zeros; null when memory
 * runs out. */
char *ZovFixedToString(ZovFixed value);

#endif
