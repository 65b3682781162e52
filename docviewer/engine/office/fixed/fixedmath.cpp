// Fixed-point helpers. The two tables hold round(sin(i degrees) x 32768) and round(tan(i degrees)
// x 1024) for i = 0..90 (the tangent of 90 degrees stands at 65535).
#include "fixedmath.h"

namespace {

const uint16_t kSine[91] = {
    0, 572, 1144, 1715, 2286, 2856, 3425, 3993, 4560, 5126, 5690, 6252,
    6813, 7371, 7927, 8481, 9032, 9580, 10126, 10668, 11207, 11743, 12275, 12803,
    13328, 13848, 14365, 14876, 15384, 15886, 16384, 16877, 17364, 17847, 18324, 18795,
    19261, 19720, 20174, 20622, 21063, 21498, 21926, 22348, 22763, 23170, 23571, 23965,
    24351, 24730, 25102, 25466, 25822, 26170, 26510, 26842, 27166, 27482, 27789, 28088,
    28378, 28660, 28932, 29197, 29452, 29698, 29935, 30163, 30382, 30592, 30792, 30983,
    31164, 31336, 31499, 31651, 31795, 31928, 32052, 32166, 32270, 32365, 32449, 32524,
    32588, 32643, 32688, 32723, 32748, 32763, 32768,
};

const uint16_t kTangent[91] = {
    0, 18, 36, 54, 72, 90, 108, 126, 144, 162, 181, 199,
    218, 236, 255, 274, 294, 313, 333, 353, 373, 393, 414, 435,
    456, 477, 499, 522, 544, 568, 591, 615, 640, 665, 691, 717,
    744, 772, 800, 829, 859, 890, 922, 955, 989, 1024, 1060, 1098,
    1137, 1178, 1220, 1265, 1311, 1359, 1409, 1462, 1518, 1577, 1639, 1704,
    1774, 1847, 1926, 2010, 2100, 2196, 2300, 2412, 2534, 2668, 2813, 2974,
    3152, 3349, 3571, 3822, 4107, 4435, 4818, 5268, 5807, 6465, 7286, 8340,
    9743, 11704, 14644, 19539, 29324, 58665, 65535,
};

// Fixed_percent passes its 64-bit result through here, so a value that is too large stops at the
// limit instead of wrapping and changing sign.
int32_t saturate(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return (int32_t)v;
}

} // namespace

int32_t Fixed_sinDeg(int32_t degrees)
{
    int negative = degrees < 0;
    // Widened before negation, because the magnitude of INT32_MIN does not fit in 32 bits.
    int64_t m = negative ? -(int64_t)degrees : degrees;
    if (m >= 360)
        m %= 360;
    if (m >= 270) {
        m = 360 - m;
        negative = !negative;
    } else if (m >= 180) {
        m -= 180;
        negative = !negative;
    } else if (m > 90) {
        m = 180 - m;
    }
    // The table has 15 fraction bits, so doubling gives 16.16; 90 degrees yields 2 x 32768 =
    // 65536.
    int32_t r = 2 * (int32_t)kSine[m];
    return negative ? -r : r;
}

int32_t Fixed_tanDeg(int32_t degrees)
{
    int64_t m = degrees < 0 ? -(int64_t)degrees : degrees;
    if (m >= 180)
        m %= 180;
    // The sign has to be settled before the fold below changes m. For 135 the sign is negative and
    // m becomes 45, giving -65536.
    int negative = (degrees < 0) != (m > 90);
    if (m > 90)
        m = 180 - m;
    int32_t r = (int32_t)kTangent[m] << 6;
    return negative ? -r : r;
}

// Scans for the first table angle whose tangent is not below the probe, so angles in between round
// up: 1.0 gives 45, and 1.0 plus 1/1024 gives 46.
int32_t Fixed_atanDeg(int32_t value)
{
    int64_t a = value < 0 ? -(int64_t)value : value;
    uint32_t probe = a > 0x400000 ? 65535u : (uint32_t)((a >> 6) & 0xFFFF);
    int32_t i = 0;
    while (i < 90 && kTangent[i] < probe)
        i++;
    return value < 0 ? -i : i;
}

// The slope's arctangent is moved by half a turn when x is negative: (1, -1) gives -45, then 135.
// Straight down reads 270, while other downward vectors read negative.
int32_t Fixed_atan2Deg(int32_t y, int32_t x)
{
    int32_t straight = y == 0 ? 0 : (y > 0 ? 90 : 270);
    if (x == 0)
        return straight;
    int64_t q = (int64_t)y * 65536 / x;
    // A slope too steep for the 32-bit argument counts as vertical.
    if (q > 0x7FFFFFFF || q < -0x7FFFFFFF)
        return straight;
    int32_t r = Fixed_atanDeg((int32_t)q);
    if (x > 0)
        return r;
    return r >= 0 ? r - 180 : r + 180;
}

int32_t Fixed_log2(int32_t value)
{
    if (value <= 0x10000)
        return 0;
    uint32_t n = (uint32_t)(((int64_t)value + 0x8000) >> 16);
    int32_t k = 0;
    for (int bit = 15; bit >= 0; bit--)
        if (n & (1u << bit)) {
            k = bit;
            break;
        }
    // The top bit k is the whole part, and the rest is interpolated linearly. For 3.0, k is 1 and
    // (3 - 2) / 2 adds a half, giving 0x18000.
    return (k << 16) + (int32_t)((((int64_t)n - ((int64_t)1 << k)) << 16) >> k);
}

uint32_t Fixed_isqrt(uint32_t value)
{
    uint32_t root = 0, remainder = 0;
    // Each pass brings down two bits of value and settles one bit of the root, so the result is
    // rounded down: 15 gives 3.
    for (int i = 0; i < 16; i++) {
        remainder = (remainder << 2) | (value >> 30);
        value <<= 2;
        root <<= 1;
        uint32_t trial = (root << 1) | 1;
        if (remainder >= trial) {
            remainder -= trial;
            root |= 1;
        }
    }
    return root;
}

int32_t Fixed_percent(int32_t value, int32_t percentage)
{
    if (percentage == 0)
        return 0;
    int negative = (value < 0) != (percentage < 0);
    uint64_t v = value < 0 ? (uint64_t)(-(int64_t)value) : (uint64_t)value;
    uint64_t p = percentage < 0 ? (uint64_t)(-(int64_t)percentage) : (uint64_t)percentage;
    uint64_t r;
    if (p == FIXED_HUNDRED_PERCENT)
        r = v;
    else
        r = (v * p + 0x320000) / 0x640000; /* below 2^63 for any 32-bit pair */
    // A page may ask for a percentage of an unbounded width: the result stops at the marker.
    int64_t s = r > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)r;
    return saturate(negative ? -s : s);
}
