#pragma once
// Integer and 16.16 fixed-point helpers of the Office readers, layout and the display manager:
// sine and tangent of whole degrees, arctangent and vector angle in whole degrees, a
// piecewise-linear base-2 logarithm, an integer square root and a rounded percentage. Pure
// functions: no allocation, no lock, no failure.
#include <cstdint>

enum { FIXED_ONE = 0x10000, FIXED_HUNDRED_PERCENT = 0x640000 };

int32_t Fixed_sinDeg(int32_t degrees);
int32_t Fixed_tanDeg(int32_t degrees);
int32_t Fixed_atanDeg(int32_t value);
int32_t Fixed_atan2Deg(int32_t y, int32_t x);
int32_t Fixed_log2(int32_t value);
uint32_t Fixed_isqrt(uint32_t value);
// value x percentage / 100 percent, rounded half away from zero; a result beyond 32 bits stops
// at INT32_MAX or INT32_MIN (the unbounded markers of layout).
int32_t Fixed_percent(int32_t value, int32_t percentage);
