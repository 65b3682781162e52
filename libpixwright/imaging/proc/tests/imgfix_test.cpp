// Q15 and Q25 products and quotients against 64-bit references.
#include <gtest/gtest.h>

#include <random>

#include "imgfix.h"

namespace {

TEST(ImgFix, ProductsAndQuotients)
{
    EXPECT_EQ(ImgFix_Mul(32768, 32768), 32768);
    EXPECT_EQ(ImgFix_Mul(-32768, 16384), -16384);
    EXPECT_EQ(ImgFix_Mul(3 * 32768, 98304), 294912);
    EXPECT_EQ(ImgFix_Div(32768, 65536), 16384);
    EXPECT_EQ(ImgFix_Div(-32768, 65536), -16384);
    EXPECT_EQ(ImgFix_Div(1, 3), 10922);
    EXPECT_EQ(ImgFix_Div(0, 0), 0x7FFFFFFF);
    EXPECT_EQ(ImgFix_Div(-5, 0), 0x7FFFFFFF);
    EXPECT_EQ(ImgFix_Div(100 << 15, 3 << 15), (100 << 15) / 3);
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        int32_t a = (int32_t)(rng() >> (rng() % 20)) * (rng() & 1 ? 1 : -1);
        int32_t b = (int32_t)(rng() >> (8 + rng() % 20)) * (rng() & 1 ? 1 : -1);
        if (b == 0)
            continue;
        int64_t q = ((int64_t)a * 32768) / b; // C++ truncates toward zero
        if (q < INT32_MIN || q > INT32_MAX)
            continue;
        ASSERT_EQ(ImgFix_Div(a, b), q) << a << " / " << b;
    }
}

TEST(ImgFix, Q25ProductsMatchTheExactProductWithinTheirDroppedBits)
{
    const int64_t one = 1 << 25;
    EXPECT_EQ(ImgFix_Mul25((int32_t)one, (int32_t)one, 0, 0), one);
    EXPECT_EQ(ImgFix_Mul25((int32_t)(one / 2), (int32_t)(3 * one), 1, 1), 3 * one / 2);
    EXPECT_EQ(ImgFix_MulInt25((int32_t)(one + one / 4), 8), 10); // the integer part of the product
    EXPECT_EQ(ImgFix_MulInt25((int32_t)(-one / 2), 6), -3);
    std::mt19937 rng(3);
    for (int i = 0; i < 5000; ++i) {
        // values below 2.0 in magnitude keep every partial product inside 32 bits
        int32_t a = (int32_t)(rng() % (2 * one)) - (int32_t)one, b = (int32_t)(rng() % (2 * one)) - (int32_t)one;
        double exact = (double)a * b / one;
        uint64_t al = (uint32_t)a & 0x1FFFFFF, bl = (uint32_t)b & 0x1FFFFFF;
        for (int flags = 0; flags < 4; ++flags) {
            // the caller picks the flags that keep the low product inside a signed word
            uint64_t low = (flags & 1 ? al >> 10 : al) * (flags & 2 ? bl >> 10 : bl);
            if (flags != 3 && low > INT32_MAX)
                continue;
            int32_t got = ImgFix_Mul25(a, b, flags & 1, flags & 2);
            // each shifted low factor drops its 10 low bits: at most 2^10 of 2^25 relative to the other
            double slack = flags ? 2.0 * (1 << 10) + 2 : 2;
            ASSERT_NEAR(got, exact, slack) << a << " * " << b << " flags " << flags;
        }
    }
}

} // namespace
