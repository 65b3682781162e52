// The fixed-point helpers against Python's math over every whole degree and their ranges, and the
// table of cases their users rely on.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixedmath.h"
#include "shellcommand.h"

namespace {

// Runs python3 and reads one "key value" line per result.
std::map<std::string, double> python(const std::string &code)
{
    // The shell receives the code inside single quotes, so a script passed here must use only
    // double quotes for its own strings.
    std::string cmd = "python3 -c '" + code + "'";
    std::map<std::string, double> out;
    int status = -1;
    std::istringstream lines(shellOutput(cmd, &status));
    std::string key;
    double v;
    // Reading stops at the first pair that does not parse, so a script must print a key without
    // spaces followed by a number. A repeated key keeps its last value.
    while (lines >> key >> v)
        out[key] = v;
    EXPECT_EQ(status, 0) << cmd;
    return out;
}

} // namespace

// Covers two full turns on each side of zero, so the reduction of large and negative angles is
// checked along with the table entries themselves.
TEST(FixedMath, SineAndTangentOfEveryWholeDegreeFollowMath)
{
    auto ref = python("import math\n"
                      "for d in range(-720, 721):\n"
                      "  print(\"s%d\" % d, math.sin(math.radians(d)) * 65536)\n"
                      "  print(\"t%d\" % d, math.tan(math.radians(d)) * 65536)\n");
    // Indexing the map with a missing key would insert 0 and compare against that, so the test
    // stops here unless every angle arrived.
    ASSERT_EQ(ref.size(), 2u * 1441);
    for (int d = -720; d <= 720; d++) {
        double s = ref["s" + std::to_string(d)];
        EXPECT_NEAR(Fixed_sinDeg(d), s, 2.01) << d; /* a 15-bit table doubled */
        // The remainder keeps the sign of d in C++, so 180 is added and the remainder taken again:
        // -90 stays -90, then becomes 90.
        int m = ((d % 180) + 180) % 180;
        if (m == 90) {
            // At the pole Python returns a huge finite number, which is no use as a reference. The
            // capped table entry, shifted to 16.16, is expected instead, with either sign.
            EXPECT_EQ(std::abs(Fixed_tanDeg(d)), 65535 * 64) << d;
            continue;
        }
        double t = ref["t" + std::to_string(d)];
        // The table keeps 1/1024 steps: the error is half a step, relative near the pole.
        double tolerance = 32.5 + (m > 80 && m < 100 ? std::abs(t) * 0.002 : 0);
        // One table step is 64 units in 16.16, so half a step is the 32 in the tolerance.
        EXPECT_NEAR(Fixed_tanDeg(d), t, tolerance) << d;
    }
}

// The vectors lie on a circle of radius 1000000. Python takes the reference angle from the rounded
// coordinates, so their rounding does not count as an error of the function.
TEST(FixedMath, VectorAngleOfEveryWholeDegreeAndArctangentRange)
{
    auto ref = python("import math\n"
                      "for d in range(-179, 181):\n"
                      "  y = round(math.sin(math.radians(d)) * 1000000)\n"
                      "  x = round(math.cos(math.radians(d)) * 1000000)\n"
                      "  print(\"y%d\" % d, y); print(\"x%d\" % d, x)\n"
                      "  print(\"a%d\" % d, math.degrees(math.atan2(y, x)))\n"
                      "for i in range(0, 0x500000, 0x1111):\n"
                      "  print(\"v%d\" % i, math.degrees(math.atan(i / 65536.0)))\n");
    for (int d = -179; d <= 180; d++) {
        int32_t y = (int32_t)ref["y" + std::to_string(d)], x = (int32_t)ref["x" + std::to_string(d)];
        int got = Fixed_atan2Deg(y, x);
        double want = ref["a" + std::to_string(d)];
        if (x == 0 && y < 0)
            want = 270; /* straight down reads 270, not -90 */
        // The search takes the first table angle whose tangent is not below the slope; straight
        // left may read -180 or 180.
        double diff = std::abs(got - want);
        // Measures the difference around the circle: -180 against 180 differs by 360, which the
        // second term turns into 0. One degree is allowed because the function answers in whole
        // degrees.
        EXPECT_LE(std::min(diff, std::abs(diff - 360)), 1.0) << d;
    }
    // Start, end and step must match the Python range above, because each key is built from i and
    // a missing one would read as 0.
    for (int i = 0; i < 0x500000; i += 0x1111) {
        double want = ref["v" + std::to_string(i)];
        EXPECT_LE(std::abs(Fixed_atanDeg(i) - want), 1.0) << i;
        // The sign is handled apart from the search, so a negative slope must mirror the positive
        // one exactly.
        EXPECT_EQ(Fixed_atanDeg(-i), -Fixed_atanDeg(i)) << i;
    }
}

TEST(FixedMath, LogarithmAndSquareRootOverTheirRanges)
{
    // The reference rounds to a whole number first, as Fixed_log2 does, so only the interpolation
    // error is measured. The square root inputs are dense up to 70000 and then sparse up to the
    // largest 32-bit value.
    auto ref = python("import math\n"
                      "for i in range(0x10000, 0x7FFF0000, 0xFFFF1):\n"
                      "  n = (i + 0x8000) >> 16\n"
                      "  print(\"l%d\" % i, math.log2(n) * 65536)\n"
                      "for u in list(range(0, 70000, 7)) + list(range(0, 0xFFFFFFFF, 0x10001)) + [0xFFFFFFFF]:\n"
                      "  print(\"q%d\" % u, math.isqrt(u))\n");
    // The counter is 64 bits wide because the last step can carry it past INT32_MAX.
    for (int64_t i = 0x10000; i < 0x7FFF0000; i += 0xFFFF1) {
        // Linear between powers of two: never above the curve, at most 0.0861 below it.
        double want = ref["l" + std::to_string(i)];
        int32_t got = Fixed_log2((int32_t)i);
        EXPECT_LE(got, want + 1) << i;
        // The widest gap between log2(1 + f) and f is about 0.08607, so this bound leaves nearly
        // two units for the truncating shift.
        EXPECT_GE(got, want - 0.0861 * 65536) << i;
    }
    // The map holds logarithm and root results together; the first letter of the key picks out the
    // roots and the rest is the input.
    for (const auto &kv : ref)
        if (kv.first[0] == 'q') {
            uint32_t u = (uint32_t)std::stoul(kv.first.substr(1));
            EXPECT_EQ(Fixed_isqrt(u), (uint32_t)kv.second) << u;
        }
}

TEST(FixedMath, EdgeCases)
{
    // The functions run while this array is initialised, so the loop at the end only compares. A
    // new case needs just one line with its name, call and expected value.
    struct Case {
        const char *what;
        int32_t got, want;
    } cases[] = {
        {"sin 0", Fixed_sinDeg(0), 0},
        {"sin 30", Fixed_sinDeg(30), 32768},
        {"sin 90", Fixed_sinDeg(90), 65536},
        {"sin 180", Fixed_sinDeg(180), 0},
        {"sin 270", Fixed_sinDeg(270), -65536},
        {"sin -90", Fixed_sinDeg(-90), -65536},
        {"sin 450", Fixed_sinDeg(450), 65536},
        {"sin 720", Fixed_sinDeg(720), 0},
        {"sin INT_MIN", Fixed_sinDeg(INT32_MIN), -Fixed_sinDeg((int32_t)(2147483648LL % 360))},
        {"tan 45", Fixed_tanDeg(45), 65536},
        {"tan 135", Fixed_tanDeg(135), -65536},
        {"tan -45", Fixed_tanDeg(-45), -65536},
        {"tan 90", Fixed_tanDeg(90), 65535 * 64},
        {"tan 180", Fixed_tanDeg(180), 0},
        {"atan 1.0", Fixed_atanDeg(0x10000), 45},
        {"atan 65.0", Fixed_atanDeg(0x410000), 90},
        {"atan tiny", Fixed_atanDeg(1), 0},
        {"atan INT_MIN", Fixed_atanDeg(INT32_MIN), -90},
        {"atan2 0,0", Fixed_atan2Deg(0, 0), 0},
        {"atan2 5,0", Fixed_atan2Deg(5, 0), 90},
        {"atan2 -5,0", Fixed_atan2Deg(-5, 0), 270},
        {"atan2 1,1", Fixed_atan2Deg(1, 1), 45},
        {"atan2 1,-1", Fixed_atan2Deg(1, -1), 135},
        {"atan2 -1,-1", Fixed_atan2Deg(-1, -1), -135},
        {"atan2 1,big", Fixed_atan2Deg(1, 0x7FFF0000), 0},
        {"atan2 huge slope", Fixed_atan2Deg(0x40000000, 1), 90},
        {"log2 1", Fixed_log2(0x10000), 0},
        {"log2 2", Fixed_log2(0x20000), 0x10000},
        {"log2 3", Fixed_log2(0x30000), 0x18000},
        {"log2 rounds to 1", Fixed_log2(0x17FFF), 0},
        {"log2 rounds to 2", Fixed_log2(0x18000), 0x10000},
        {"log2 negative", Fixed_log2(-5), 0},
        {"log2 largest", Fixed_log2(INT32_MAX), 15 << 16},
        {"isqrt 0", (int32_t)Fixed_isqrt(0), 0},
        {"isqrt 15", (int32_t)Fixed_isqrt(15), 3},
        {"isqrt 16", (int32_t)Fixed_isqrt(16), 4},
        {"isqrt max", (int32_t)Fixed_isqrt(0xFFFFFFFFu), 65535},
        {"50% of 1000", Fixed_percent(1000, 0x320000), 500},
        {"50% of -1000", Fixed_percent(-1000, 0x320000), -500},
        {"1% of 3", Fixed_percent(3, 0x10000), 0},
        {"30% of 5", Fixed_percent(5, 30 << 16), 2},
        {"100% of 7", Fixed_percent(7, 0x640000), 7},
        {"0% of 7", Fixed_percent(7, 0), 0},
        {"-50% of 10", Fixed_percent(10, -0x320000), -5},
        {"100% of INT_MIN", Fixed_percent(INT32_MIN, 0x640000), INT32_MIN},
        // A page's percentage of an unbounded width stops at the unbounded marker.
        {"5000% of huge", Fixed_percent(0x7FFFFFFF, 5000 << 16), INT32_MAX},
        {"-5000% of huge", Fixed_percent(0x7FFFFFFF, -(5000 << 16)), INT32_MIN},
        {"huge% of huge", Fixed_percent(INT32_MIN, INT32_MIN), INT32_MAX},
    };
    // Uses EXPECT rather than ASSERT, so one wrong case does not hide those after it, and the name
    // tells which one failed.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}
