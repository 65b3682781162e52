// The preset outlines built from stored programs (points in 2^-24 of the box, y growing upwards),
// from formulas of the adjust values, and the arrows and figures whose points come from several
// adjust values, arcs and derived points. Figures are recorded in y-up units of their own
// reference box first, so that a figure built in a centred box, turned or mirrored can be moved
// into the shape's box as a whole.
#include "officeart_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// KAPPA24 over FRAC24 is about 0.4477, one minus the 0.5523 that the builder's ellipse uses (36195
// / 65536). It therefore measures from the corner of the box around a quarter ellipse, not from
// the centre. Mixing up the two bends a curve wrongly without any error.
enum {
    F = OFFICEART_FULL,
    HALF = OFFICEART_FULL / 2,
    FRAC24 = 16777216,
    KAPPA24 = 7511415, /* a quarter ellipse's control points, as a fraction of its radius */
    OP_MOVE = 77,
    OP_LINE = 76,
    OP_CURVE = 66,
    OP_CLOSE_ON = 67,
    OP_CLOSE = 70
};

// The product is formed in 64 bits and divided afterwards, truncating towards zero; only the
// quotient has to fit in 32 bits.
int32_t OfficeArt_mulFrac24(int64_t a, int64_t b) { return (int32_t)(a * b / FRAC24); }
// Distance of a control point from the corner for a quarter ellipse of radius v: kappa(10800) is
// 4835, so the curve's handle is 5965 long.
int32_t kappa(int64_t v) { return OfficeArt_mulFrac24(v, KAPPA24); }

// 16777216 is the whole side, so this reads as move to (0, 0), lines to (21600, 0), (21600, 21600)
// and (0, 21600), then close. The y values count from the bottom edge.
const int32_t kProgram1_75_109_201_202[] = {77, 0, 0, 76, 16777216, 0, 76, 16777216, 16777216, 76, 0, 16777216, 70};
// Four quarter curves that start and end at the middle of the left side. 8388608 becomes 10800 and
// 3755707 becomes 4835, the value kappa(HALF) gives. The final 69 is no drawing code; it stops the
// run without a close.
const int32_t kProgram3_120[] = {77, 0, 8388608, 66, 0, 3755707, 3755707, 0, 8388608, 0, 66, 13021509, 0, 16777216, 3755707, 16777216, 8388608, 66, 16777216, 13021509, 13021509, 16777216, 8388608, 16777216, 66, 3755707, 16777216, 0, 13021509, 0, 8388608, 69};
const int32_t kProgram4_110[] = {77, 8388608, 0, 76, 16777216, 8388608, 76, 8388608, 16777216, 76, 0, 8388608, 70};
const int32_t kProgram6[] = {77, 0, 0, 76, 16777216, 0, 76, 0, 16777216, 70};
const int32_t kProgram12[] = {77, 8388560, 16777120, 76, 10380843, 10380843, 76, 16777120, 10380843, 76, 11534270, 6396277, 76, 13421696, 0, 76, 8388560, 3879709, 76, 3355424, 0, 76, 5242850, 6396277, 76, 0, 10380843, 76, 6396277, 10380843, 70};
const int32_t kProgram20_32[] = {77, 0, 16777216, 76, 16777216, 0, 69};
const int32_t kProgram56[] = {77, 3355443, 0, 76, 13421772, 0, 76, 16777216, 10066329, 76, 8388608, 16777216, 76, 0, 10066329, 70};
const int32_t kProgram71[] = {77, 0, 10066272, 76, 3565138, 10905128, 76, 314571, 14889694, 76, 5662278, 11743984, 76, 6501134, 14994551, 76, 8388560, 12268269, 76, 11324556, 16777120, 76, 12058555, 12582840, 76, 14050838, 13316839, 76, 12897411, 11009985, 76, 16357692, 10485700, 76, 13631410, 8598274, 76, 16777120, 6501134, 76, 13107125, 6710848, 76, 14050838, 2726282, 76, 10905128, 5452564, 76, 10275986, 838856, 76, 8178846, 5137993, 76, 6605991, 0, 76, 5976849, 4718565, 76, 3669995, 3145710, 76, 4403994, 5976849, 76, 104857, 5452564, 76, 2831139, 7654561, 70};
const int32_t kProgram72[] = {77, 0, 6815705, 76, 3040853, 7759418, 76, 943713, 10380843, 76, 4194280, 10695414, 76, 3565138, 13945981, 76, 6605991, 11848841, 76, 7549704, 15309122, 76, 8912845, 13421696, 76, 11534270, 16777120, 76, 11324556, 12268269, 76, 14050838, 14260552, 76, 12792554, 11639127, 76, 16777120, 11534270, 76, 13211982, 9437130, 76, 14155695, 8073989, 76, 12687697, 7235133, 76, 14679980, 4613708, 76, 11429413, 5662278, 76, 11639127, 3355424, 76, 9437130, 4403994, 76, 9017702, 2097140, 76, 7654561, 3355424, 76, 6710848, 1467998, 76, 5871992, 2726282, 76, 3774852, 0, 76, 3669995, 2621425, 76, 943713, 2935996, 76, 2621425, 4928279, 70};
const int32_t kProgram73[] = {77, 0, 13736267, 76, 6605991, 16777120, 76, 9961415, 12058555, 76, 8598274, 11429413, 76, 12897411, 7444847, 76, 11429413, 6815705, 76, 16777120, 0, 76, 7759418, 5242850, 76, 9437130, 5976849, 76, 3879709, 9227416, 76, 5871992, 10275986, 70};
// Control points may lie outside the box, as -1572855 does here, which becomes -2024. Nothing
// clamps them, since clamping would flatten the curve.
const int32_t kProgram74[] = {77, 8388560, 0, 76, 419428, 10905128, 66, -1572855, 15099408, 4508851, 18979117, 8388560, 15099408, 66, 12268269, 18979117, 18349975, 15099408, 16357692, 10905128, 70};
// A 67 followed by 69 has the same effect as a single 70: close, then stop.
const int32_t kProgram101[] = {77, 0, 0, 76, 0, 10252726, 66, 0, 13856110, 3129756, 16777216, 6990495, 16777216, 66, 11317267, 16777216, 14447023, 13856110, 14447023, 10252726, 76, 16777216, 10252726, 76, 12116858, 5592396, 76, 7456528, 10252726, 76, 9786693, 10252726, 66, 9786693, 11282257, 8743441, 12116858, 7456528, 12116858, 66, 5912232, 12116858, 4660330, 11282257, 4660330, 10252726, 76, 4660330, 0, 67, 69};
// 67 closes the rectangle and lets the program go on to two separate vertical lines at one eighth
// and seven eighths of the width, x 2700 and 18900. With 70 in its place the run would end before
// them.
const int32_t kProgram112[] = {77, 0, 0, 76, 16777216, 0, 76, 16777216, 16777216, 76, 0, 16777216, 67, 77, 2097152, 0, 76, 2097152, 16777216, 77, 14680064, 0, 76, 14680064, 16777216, 69};
const int32_t kProgram113[] = {77, 0, 0, 76, 16777216, 0, 76, 16777216, 16777216, 76, 0, 16777216, 67, 77, 3355443, 0, 76, 3355443, 16777216, 77, 0, 13421772, 76, 16777216, 13421772, 69};
const int32_t kProgram114[] = {77, 0, 1048576, 66, 6291456, -2097152, 10485760, 3145728, 16777216, 3145728, 76, 16777216, 16777216, 76, 0, 16777216, 70};
const int32_t kProgram115[] = {77, 0, 883011, 66, 7190235, -1766022, 9586980, 2796202, 14380470, 2796202, 76, 14380470, 13981013, 76, 0, 13981013, 67, 77, 14380470, 4194304, 76, 15578843, 4194304, 76, 15578843, 15379114, 76, 1198372, 15379114, 76, 1198372, 13981013, 77, 15578843, 5592405, 76, 16777216, 5592405, 76, 16777216, 16777216, 76, 2396745, 16777216, 76, 2396745, 15379114, 69};
const int32_t kProgram116[] = {77, 2796202, 0, 66, 1251902, 0, 0, 3755707, 0, 8388608, 66, 0, 13021509, 1251902, 16777216, 2796202, 16777216, 76, 13981014, 16777216, 66, 15525314, 16777216, 16777216, 13021509, 16777216, 8388608, 66, 16777216, 3755707, 15525314, 0, 13981014, 0, 70};
const int32_t kProgram118[] = {77, 0, 13631488, 76, 0, 0, 76, 16777216, 0, 76, 16777216, 16777216, 70};
const int32_t kProgram119[] = {77, 0, 16777216, 76, 3355443, 0, 76, 13421772, 0, 76, 16777216, 16777216, 70};
const int32_t kProgram121[] = {77, 0, 0, 76, 0, 13421772, 76, 3355443, 16777216, 76, 16777216, 16777216, 76, 16777216, 0, 70};
const int32_t kProgram122[] = {77, 0, 15099495, 66, 2222980, 12876515, 6165628, 12876515, 8388608, 15099495, 66, 10611588, 17322475, 14554236, 17322475, 16777216, 15099495, 76, 16777216, 1677721, 66, 14554236, 3900701, 10611588, 3900701, 8388608, 1677721, 66, 6165628, -545259, 2222980, -545259, 0, 1677721, 70};
// 2456966 is 0.14645 of the side, which is (1 - cos 45°) / 2, so the two diagonals end on the
// ellipse itself, at 3163 in reference units.
const int32_t kProgram123[] = {77, 0, 8388608, 66, 0, 3755707, 3755707, 0, 8388608, 0, 66, 13021509, 0, 16777216, 3755707, 16777216, 8388608, 66, 16777216, 13021509, 13021509, 16777216, 8388608, 16777216, 66, 3755707, 16777216, 0, 13021509, 0, 8388608, 77, 2456966, 2456966, 76, 14320250, 14320250, 77, 14320250, 2456966, 76, 2456966, 14320250, 69};
const int32_t kProgram124[] = {77, 0, 8388608, 66, 0, 3755707, 3755707, 0, 8388608, 0, 66, 13021509, 0, 16777216, 3755707, 16777216, 8388608, 66, 16777216, 13021509, 13021509, 16777216, 8388608, 16777216, 66, 3755707, 16777216, 0, 13021509, 0, 8388608, 77, 0, 8388608, 76, 16777216, 8388608, 77, 8388608, 0, 76, 8388608, 16777216, 69};
// The corners are visited in crossing order, bottom left, bottom right, top left, top right, so
// the outline meets itself in the middle and forms two triangles.
const int32_t kProgram125[] = {77, 0, 0, 76, 16777216, 0, 76, 0, 16777216, 76, 16777216, 16777216, 70};
const int32_t kProgram126[] = {77, 0, 8388608, 76, 8388608, 16777216, 76, 16777216, 8388608, 76, 8388608, 0, 76, 0, 8388608, 76, 16777216, 8388608, 69};
const int32_t kProgram127[] = {77, 8388608, 16777216, 76, 0, 0, 76, 16777216, 0, 70};
const int32_t kProgram128[] = {77, 8388608, 0, 76, 0, 16777216, 76, 16777216, 16777216, 70};
// Both control points sit at -908765 so that the bulge just reaches the box's edge: the curve's
// extreme is a quarter of 2796202 plus three quarters of -908765, about 17477, or some 22 of 21600
// units.
const int32_t kProgram130[] = {77, 2796202, 0, 66, -908765, 0, -908765, 16777216, 2796202, 16777216, 76, 16777216, 16777216, 66, 13072249, 16777216, 13072249, 0, 16777216, 0, 70};
const int32_t kProgram131[] = {77, 16217976, 3355443, 76, 16217976, 0, 76, 8388608, 0, 66, 3755707, 0, 0, 3755707, 0, 8388608, 66, 0, 13021509, 3755707, 16777216, 8388608, 16777216, 66, 13021509, 16777216, 16777216, 13021509, 16777216, 8388608, 66, 16777216, 5592405, 16777216, 5592405, 15099496, 3355443, 70};
// The lid is drawn first as a whole loop from the left rim and back, then the left side, the
// bottom curve and the right side follow in the same subpath. That is why the front rim shows as a
// line, and why the program ends without a close.
const int32_t kProgram132[] = {77, 0, 13981014, 66, 0, 10276047, 16777216, 10276047, 16777216, 13981014, 66, 16777216, 17685981, 0, 17685981, 0, 13981014, 76, 0, 2796202, 66, 0, -908765, 16777216, -908765, 16777216, 2796202, 76, 16777216, 13981014, 69};
const int32_t kProgram133[] = {77, 13981014, 0, 66, 10276047, 0, 10276047, 16777216, 13981014, 16777216, 66, 17685981, 16777216, 17685981, 0, 13981014, 0, 76, 2796202, 0, 66, -908765, 0, -908765, 16777216, 2796202, 16777216, 76, 13981014, 16777216, 69};
const int32_t kProgram134[] = {77, 2796202, 0, 76, 0, 8388608, 76, 2796202, 16777216, 76, 13981014, 16777216, 66, 17685981, 16777216, 17685981, 0, 13981014, 0, 70};
const int32_t kProgram135[] = {77, 0, 16777216, 76, 0, 0, 76, 8388608, 0, 66, 13021509, 0, 16777216, 3755707, 16777216, 8388608, 66, 16777216, 13021509, 13021509, 16777216, 8388608, 16777216, 70};
const int32_t kProgram177[] = {77, 0, 16777216, 76, 0, 3355443, 76, 8388608, 0, 76, 16777216, 3355443, 76, 16777216, 16777216, 70};

// The words are borrowed from one of the constant tables and the count is in words, not in
// elements. A null pointer means that the type has no stored program.
struct Program {
    const int32_t *words;
    size_t count;
};

// The argument has to be the array itself: sizeof on a pointer would give a wrong count.
#define PROGRAM(p) Program{p, sizeof p / sizeof p[0]}

// Several type numbers share one table when their outlines are the same; 1, 75, 109, 201 and 202
// are all the plain rectangle. A type that falls to the default goes on to figure(), so adding a
// case here takes it away from that function.
Program programOf(int type)
{
    switch (type) {
    case 1: case 75: case 109: case 201: case 202: return PROGRAM(kProgram1_75_109_201_202);
    case 3: case 120: return PROGRAM(kProgram3_120);
    case 4: case 110: return PROGRAM(kProgram4_110);
    case 6: return PROGRAM(kProgram6);
    case 12: return PROGRAM(kProgram12);
    case 20: case 32: return PROGRAM(kProgram20_32);
    case 56: return PROGRAM(kProgram56);
    case 71: return PROGRAM(kProgram71);
    case 72: return PROGRAM(kProgram72);
    case 73: return PROGRAM(kProgram73);
    case 74: return PROGRAM(kProgram74);
    case 101: return PROGRAM(kProgram101);
    case 112: return PROGRAM(kProgram112);
    case 113: return PROGRAM(kProgram113);
    case 114: return PROGRAM(kProgram114);
    case 115: return PROGRAM(kProgram115);
    case 116: return PROGRAM(kProgram116);
    case 118: return PROGRAM(kProgram118);
    case 119: return PROGRAM(kProgram119);
    case 121: return PROGRAM(kProgram121);
    case 122: return PROGRAM(kProgram122);
    case 123: return PROGRAM(kProgram123);
    case 124: return PROGRAM(kProgram124);
    case 125: return PROGRAM(kProgram125);
    case 126: return PROGRAM(kProgram126);
    case 127: return PROGRAM(kProgram127);
    case 128: return PROGRAM(kProgram128);
    case 130: return PROGRAM(kProgram130);
    case 131: return PROGRAM(kProgram131);
    case 132: return PROGRAM(kProgram132);
    case 133: return PROGRAM(kProgram133);
    case 134: return PROGRAM(kProgram134);
    case 135: return PROGRAM(kProgram135);
    case 177: return PROGRAM(kProgram177);
    default: return Program{nullptr, 0};
    }
}

// A program's points into the builder: y counts upwards from the box's bottom edge.
int runProgram(OfficeArtBuilder &b, const int32_t *p, size_t n)
{
    // The multiplication needs 64 bits: 16777216 times 21600 is about 3.6e11. The result truncates
    // towards zero, for negative coordinates too.
    auto u = [](int32_t v) { return (int32_t)((int64_t)v * F / FRAC24); };
    // The index advances by one code word plus its operands: 3 words for a move or line, 7 for a
    // curve, 1 for a close that continues. A wrong step would read a coordinate as a code. The run
    // also stops at the first error held in the builder.
    for (size_t i = 0; i < n && !b.e;) {
        switch (p[i]) {
        case OP_MOVE:
            // The last operand must lie inside the table. An element whose operands are missing
            // ends the run with whatever was drawn before it, and is not reported as an error.
            if (i + 2 >= n)
                return b.e;
            // The builder takes y growing downwards, so the stored height is taken from F: 0
            // becomes 21600, the bottom edge, and 16777216 becomes 0, the top.
            b.move(u(p[i + 1]), F - u(p[i + 2]));
            i += 3;
            break;
        case OP_LINE:
            if (i + 2 >= n)
                return b.e;
            b.line(u(p[i + 1]), F - u(p[i + 2]));
            i += 3;
            break;
        case OP_CURVE:
            if (i + 6 >= n)
                return b.e;
            b.curve(u(p[i + 1]), F - u(p[i + 2]), u(p[i + 3]), F - u(p[i + 4]), u(p[i + 5]), F - u(p[i + 6]));
            i += 7;
            break;
        case OP_CLOSE_ON:
            b.close();
            i++;
            break;
        case OP_CLOSE:
            b.close();
            return b.e;
        default:
            return b.e; // the end without closing
        }
    }
    return b.e;
}

// A figure's elements in units of its own reference box, y growing upwards; moved as a whole and
// then given to a builder.
struct Figure {
    // Only a curve fills all three points. The rest stay zero and are moved along by transform()
    // without effect, because bounds() and emit() read just the points that belong to the kind.
    struct Op {
        char kind; /* M move, L line, J hidden edge, B curve, Z close */
        double p[6];
    };
    std::vector<Op> ops;
    // Set by each element that leaves a point to draw from and cleared by Z. addArcInBox() relies
    // on it to choose between starting a subpath and joining the current one.
    bool open = false; /* a current point */

    void M(double x, double y) { ops.push_back({'M', {x, y}}), open = true; }
    void L(double x, double y) { ops.push_back({'L', {x, y}}), open = true; }
    void J(double x, double y) { ops.push_back({'J', {x, y}}), open = true; }
    void B(double x1, double y1, double x2, double y2, double x3, double y3)
    {
        ops.push_back({'B', {x1, y1, x2, y2, x3, y3}});
        open = true;
    }
    void Z() { ops.push_back({'Z', {}}), open = false; }
    // The point the last element ends on.
    const double *last() const
    {
        // There must be at least one element. For a curve the end is the third point, at offset 4.
        // A close has no end point, but the arc code asks only while a subpath is open, so it does
        // not meet one here.
        const Op &o = ops.back();
        return o.kind == 'B' ? o.p + 4 : o.p;
    }
    void poly(std::initializer_list<double> pts, bool closed = true)
    {
        // The list is x, y pairs. The first pair is a move, so each call starts a subpath of its
        // own, and several calls in a row give separate pieces. With closed false the subpath
        // stays open and later elements can join it.
        const double *v = pts.begin();
        const size_t n = pts.size() / 2;
        for (size_t i = 0; i < n; i++)
            i ? L(v[2 * i], v[2 * i + 1]) : M(v[0], v[1]);
        if (closed)
            Z();
    }
    // The arc of the ellipse inscribed in the rectangle from the direction of the start point to
    // that of the end point, counterclockwise (clockwise when mirrored); the same point twice is
    // the whole ellipse. It begins with a line from the current point, or a move.
    void addArcInBox(double x0, double y0, double x1, double y1, double sx, double sy, double ex, double ey, bool mirror)
    {
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = std::fabs(x1 - x0) / 2, ry = std::fabs(y1 - y0) / 2;
        // A rectangle written with one axis the wrong way round mirrors the ellipse's direction.
        if ((x1 < x0) != (y1 < y0))
            mirror = !mirror;
        // A flat rectangle has no angles to compute, since the division by a radius below would be
        // by zero. It is replaced by a straight line through the start and end points. The negated
        // test also catches values that are not numbers.
        if (!(rx > 0) || !(ry > 0)) {
            open ? L(sx, sy) : M(sx, sy);
            L(ex, ey);
            return;
        }
        // Dividing by the radii turns each point into the ellipse's parameter angle, so the points
        // need only give a direction and need not lie on the curve.
        const double t0 = std::atan2((sy - cy) / ry, (sx - cx) / rx), t1 = std::atan2((ey - cy) / ry, (ex - cx) / rx);
        double sweep = t1 - t0;
        const double whole = 2 * M_PI;
        // Brings the sweep to the wanted sign. From (0, 10800) to (10800, 0) about the origin the
        // raw sweep is -90°: counterclockwise it becomes 270°, mirrored it stays -90°. Equal
        // points give 0, which becomes a full turn; the small tolerance keeps rounding from making
        // that an empty arc.
        if (!mirror && sweep <= 1e-9)
            sweep += whole;
        if (mirror && sweep >= -1e-9)
            sweep -= whole;
        auto at = [&](double t, double *x, double *y) {
            *x = cx + rx * std::cos(t);
            *y = cy + ry * std::sin(t);
        };
        double x, y;
        at(t0, &x, &y);
        // The arc starts at its computed point on the ellipse, not at the point passed in. If the
        // current point is within half a unit of it, the join line is left out, so rounding does
        // not leave tiny segments in the outline.
        if (!open)
            M(x, y);
        else if (!ops.empty() && std::fabs(last()[0] - x) + std::fabs(last()[1] - y) > 0.5)
            L(x, y);
        // One cubic covers at most a quarter turn, to stay close to the ellipse. Subtracting 1e-9
        // keeps an exact 90° sweep at one piece instead of two.
        const int pieces = std::max(1, (int)std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9));
        // k is the handle length as a fraction of the radius, 0.5523 for a 90° step. It carries
        // the sign of the step, so the same formula below serves clockwise arcs.
        const double step = sweep / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
        for (int i = 0; i < pieces; i++) {
            const double a = t0 + step * i, c = a + step;
            double xa, ya, xc, yc;
            at(a, &xa, &ya);
            at(c, &xc, &yc);
            B(xa - k * rx * std::sin(a), ya + k * ry * std::cos(a), xc + k * rx * std::sin(c), yc - k * ry * std::cos(c), xc, yc);
        }
    }
    // x' = a x + c y + tx, y' = b x + d y + ty.
    void transform(double a, double b, double c, double d, double tx, double ty)
    {
        for (Op &o : ops)
            for (int k = 0; k < 3; k++) {
                // Both coordinates are read before either is written, because each new one depends
                // on both old ones.
                const double x = o.p[2 * k], y = o.p[2 * k + 1];
                o.p[2 * k] = a * x + c * y + tx;
                o.p[2 * k + 1] = b * x + d * y + ty;
            }
    }
    // The box (x0, y0)-(x1, y1) of the figure's units onto the reference square.
    void mapToBox(double x0, double y0, double x1, double y1)
    {
        // An axis without extent gets the scale 0 and collapses to 0 instead of dividing by zero.
        // Otherwise a range of -10800 to 0, for example, has the scale 2, and -10800 lands on 0
        // and 0 on 21600.
        const double sx = x1 != x0 ? F / (x1 - x0) : 0, sy = y1 != y0 ? F / (y1 - y0) : 0;
        transform(sx, 0, 0, sy, -x0 * sx, -y0 * sy);
    }
    void bounds(double *x0, double *y0, double *x1, double *y1) const
    {
        *x0 = *y0 = 1e300;
        *x1 = *y1 = -1e300;
        // Control points of curves count as well as end points, so the result encloses the curve
        // but may be larger than it. Closes are skipped, as they hold no point. With no points at
        // all the limits stay at their inverted starting values.
        for (const Op &o : ops)
            for (int k = 0; k < (o.kind == 'B' ? 3 : o.kind == 'Z' ? 0 : 1); k++) {
                *x0 = std::min(*x0, o.p[2 * k]);
                *x1 = std::max(*x1, o.p[2 * k]);
                *y0 = std::min(*y0, o.p[2 * k + 1]);
                *y1 = std::max(*y1, o.p[2 * k + 1]);
            }
    }
    // Into the builder: the reference square with y upwards.
    int emit(OfficeArtBuilder &b) const
    {
        // The value is limited before rounding so that it fits in 32 bits, and so does F minus it,
        // whatever the adjust values produced.
        auto u = [](double v) { return (int32_t)std::lround(std::max(-1e9, std::min(1e9, v))); };
        // No error check is needed in the loop: once the builder holds an error its calls draw
        // nothing, and the first error is what is returned.
        for (const Op &o : ops) {
            switch (o.kind) {
            case 'M': b.move(u(o.p[0]), F - u(o.p[1])); break;
            case 'L': b.line(u(o.p[0]), F - u(o.p[1])); break;
            case 'J': b.jump(u(o.p[0]), F - u(o.p[1])); break;
            case 'B': b.curve(u(o.p[0]), F - u(o.p[1]), u(o.p[2]), F - u(o.p[3]), u(o.p[4]), F - u(o.p[5])); break;
            default: b.close(); break;
            }
        }
        return b.e;
    }
};

// A shaded face or other part of the shape: the figure into a part of its own.
int emitPart(OfficeArtBuilder &b, const Figure &f, OfficeArtSubpaths *subpaths, int kind, int32_t shade)
{
    // No part and no error is a normal outcome, when the list is full or parts are not wanted; the
    // shape is then drawn without its shading. Only running out of memory comes back as 1.
    int e = 0;
    Path *part = OfficeArt_newPart(b, subpaths, kind, shade, &e);
    if (!part)
        return e;
    // The part gets a builder with its own path and its own error state over the same box, so
    // flips and scaling match those of the main outline.
    OfficeArtBuilder pb{part, b.box};
    return f.emit(pb);
}

double adj(const int32_t adjust[OFFICEART_ADJUST_COUNT], int i, double fallback)
{
    // Values are limited to ten times the reference square either way, -216000 to 216000, so the
    // formulas built on them work with moderate numbers. Angles must not be read this way: -180°
    // is -11796480 and would be cut off.
    return adjust[i] == OFFICEART_ADJUST_ABSENT ? fallback
                                                : std::max(-10.0 * F, std::min(10.0 * F, (double)adjust[i]));
}

// The point (10800, 0) of the centred box turned by the angle (16.16 degrees, counterclockwise).
void turned(double angle, double r, double *x, double *y)
{
    // 65536 units make one degree, so 90 * 65536 with r 10800 gives (0, 10800). Callers pass
    // angles from the file negated, as those run clockwise.
    const double t = angle / 65536.0 * M_PI / 180;
    *x = r * std::cos(t);
    *y = r * std::sin(t);
}


// A quarter of an ellipse from s to e about the corner c of the box it cuts: control points on
// the corner's two sides, κ of the radius from the corner.
void quarter(Figure &f, double sx, double sy, double cx, double cy, double ex, double ey)
{
    // The start and end must lie on the two sides that meet at c. From (0, 10800) to (10800, 0)
    // about (0, 0) the control points are (0, 4835) and (4835, 0). The curve bulges towards c, so
    // the choice of corner decides whether it rounds outwards or cuts inwards.
    const double k = (double)KAPPA24 / FRAC24;
    f.B(cx + (sx - cx) * k, cy + (sy - cy) * k, cx + (ex - cx) * k, cy + (ey - cy) * k, ex, ey);
}

// The four-way arrow and its callout, and the point lists of the other straight arrows.
void points(Figure &f, const std::vector<double> &v, bool closed)
{
    for (size_t i = 0; i + 1 < v.size(); i += 2)
        i ? f.L(v[i], v[i + 1]) : f.M(v[i], v[i + 1]);
    if (closed)
        f.Z();
}

// The outline of a type in the y-up reference square (or in a box of its own that it then fits
// into the square), with its shaded part; *handled 0 for a type built elsewhere. The types that
// draw nothing (text effects, the unused numbers and those past 202) are handled with no outline.
int figure(int type, const int32_t adjust[OFFICEART_ADJUST_COUNT], const OfficeArtBox *box, Figure *out, Figure *shade,
           int *handled)
{
    Figure &f = *out;
    // Only the first adjust value has its default in a function by type; the others have theirs
    // written at the place of use. Several cases also read slot 0 again through v() with a default
    // of their own.
    const double a = adj(adjust, 0, OfficeArt_defaultAdjust(type));
    auto v = [&](int i, double fallback) { return adj(adjust, i, fallback); };
    // Angles (16.16 degrees) as the file gives them.
    auto angle = [&](int i, double fallback) { return adjust[i] == OFFICEART_ADJUST_ABSENT ? fallback : (double)adjust[i]; };
    switch (type) {
    case 14: case 17: case 18: case 100: case 129:
        return 0;
    case 15: // pentagon arrow
        f.poly({0, 0, a, 0, F, HALF, a, F, 0, F});
        return 0;
    // The notch is as deep as the point is long: with a at 16200 its tip is at 5400 and the head
    // spans 16200 to 21600.
    case 55: // chevron
        f.poly({F - a, HALF, 0, 0, a, 0, F, HALF, a, F, 0, F});
        return 0;
    // Both horizontal sides are 17280 long and the upper one starts 4320 further right, so the
    // slanted sides are parallel.
    case 111: // a flowchart trapezoid
        f.poly({0, 0, 4.0 * F / 5, 0, F, F, F / 5.0, F});
        return 0;
    case 117: // a flowchart hexagon
        f.poly({F / 5.0, 0, 4.0 * F / 5, 0, F, HALF, 4.0 * F / 5, F, F / 5.0, F, 0, HALF});
        return 0;
    // This and the connectors that follow, up to 40, run from the top left (0, F) to the bottom
    // right (F, 0) and stay open. Adjust values that place a horizontal run count from the top,
    // hence F - b.
    case 33: f.poly({0, F, F, F, F, 0}, false); return 0;
    case 34: f.poly({0, F, a, F, a, 0, F, 0}, false); return 0;
    case 35: {
        const double b = v(1, HALF);
        f.poly({0, F, a, F, a, F - b, F, F - b, F, 0}, false);
        return 0;
    }
    case 36: {
        const double b = v(1, HALF), c = v(2, HALF);
        f.poly({0, F, a, F, a, F - b, c, F - b, c, 0, F, 0}, false);
        return 0;
    }
    case 37:
        f.M(0, F);
        f.B(F / 2.0, F, F, F / 2.0, F, 0);
        return 0;
    case 38:
        f.M(0, F);
        f.B(a / 2, F, a, 3.0 * F / 4, a, F / 2.0);
        f.B(a, F / 4.0, F / 2.0 + a / 2, 0, F, 0);
        return 0;
    case 39: {
        const double b = v(1, HALF);
        f.M(0, F);
        f.B(a / 2, F, a, F - b / 4, a, F - b / 2);
        f.B(a, F - 3 * b / 4, F / 4.0 + 3 * a / 4, F - b, F / 2.0 + a / 2, F - b);
        f.B(3.0 * F / 4 + a / 4, F - b, F, F / 2.0 - b / 2, F, 0);
        return 0;
    }
    // b is the inset of the shaft from the top and bottom: 5400 leaves a shaft from 5400 to 16200.
    // The outline returns to its first point by a line and not by a close.
    case 69: { // left-right arrow
        const double b = v(1, 5400);
        f.poly({0, HALF, a, 0, a, b, F - a, b, F - a, 0, F, HALF, F - a, F, F - a, F - b, a, F - b, a, F, 0, HALF}, false);
        return 0;
    }
    case 70: { // up-down arrow
        const double b = v(1, 5400);
        f.poly({HALF, 0, 0, b, a, b, a, F - b, 0, F - b, HALF, F, F, F - b, F - a, F - b, F - a, b, F, b, HALF, 0}, false);
        return 0;
    }
    // The curved ends are F wide and a high, so their handles use kappa of F across and of a
    // upwards. Type 86 is the same outline with x replaced by F - x.
    case 85: case 86: { // brackets, the right one mirrored
        f.M(F, 0);
        f.B(kappa(F), 0, 0, kappa((int64_t)a), 0, a);
        f.L(0, F - a);
        f.B(0, F - kappa((int64_t)a), kappa(F), F, F, F);
        if (type == 86)
            f.transform(-1, 0, 0, 1, F, 0);
        return 0;
    }
    case 87: case 88: { // braces
        // b is the height of the middle tip measured from the top, so the tip lies at F - b. The
        // spine runs at half the width, and four quarter curves of height a join it to the ends
        // and to the tip.
        const double b = v(1, HALF), h = F / 2.0, kh = kappa(F / 2), ka = kappa((int64_t)a);
        f.M(F, 0);
        f.B(h + kh, 0, h, ka, h, a);
        f.L(h, F - b - a);
        f.B(h, F - b - ka, h - kh, F - b, 0, F - b);
        f.B(h - kh, F - b, h, F - b + ka, h, F - b + a);
        f.L(h, F - a);
        f.B(h, F - ka, h + kh, F, F, F);
        if (type == 88)
            f.transform(-1, 0, 0, 1, F, 0);
        return 0;
    }
    // Three closed pieces: stripes from 0 to 675 and from 1350 to 2700, then the arrow proper from
    // 3375 on.
    case 93: { // striped right arrow
        const double b = v(1, 5400);
        f.poly({0, b, F / 32.0, b, F / 32.0, F - b, 0, F - b});
        f.poly({F / 16.0, b, F / 8.0, b, F / 8.0, F - b, F / 16.0, F - b});
        f.poly({5.0 * F / 32, b, a, b, a, 0, F, HALF, a, F, a, F - b, 5.0 * F / 32, F - b});
        return 0;
    }
    case 188: { // double wave
        // b is the width of one wave. The top edge spans F - 2b to F and the bottom 0 to 2b, so b
        // 10800 gives upright ends, while 10000 puts the top at 1600 to 21600 and the bottom at 0
        // to 20000. The control points lie 3a above and below each edge's base line.
        const double b = v(1, HALF);
        f.M(F - 2 * b, F - a);
        f.B(F - 3 * b / 2, F + 2 * a, F - 3 * b / 2, F - 4 * a, F - b, F - a);
        f.B(F - b / 2, F + 2 * a, F - b / 2, F - 4 * a, F, F - a);
        f.L(2 * b, a);
        f.B(3 * b / 2, -2 * a, 3 * b / 2, 4 * a, b, a);
        f.B(b / 2, -2 * a, b / 2, 4 * a, 0, a);
        f.Z();
        return 0;
    }
    case 23: { // donut: the inner ellipse, then the outer one, neither closed
        // The inner one runs against the outer, so that it is a hole under either fill rule.
        f.M(a, HALF);
        quarter(f, a, HALF, a, F - a, HALF, F - a);
        quarter(f, HALF, F - a, F - a, F - a, F - a, HALF);
        quarter(f, F - a, HALF, F - a, a, HALF, a);
        quarter(f, HALF, a, a, a, a, HALF);
        f.M(0, HALF);
        quarter(f, 0, HALF, 0, 0, HALF, 0);
        quarter(f, HALF, 0, F, 0, F, HALF);
        quarter(f, F, HALF, F, F, HALF, F);
        quarter(f, HALF, F, 0, F, 0, HALF);
        return 0;
    }
    case 21: { // plaque: corners cut inwards, as round as the shorter side allows
        const double w = std::fabs((double)box->w), h = std::fabs((double)box->h);
        // The radius is worked out in the shape's own units and then scaled back per axis, so the
        // corners stay circular in an oblong box. For a box of 2000 by 1000 and a at 3600, r is
        // 166.7, rx 1800 and ry 3600. Limiting a to half keeps neighbouring corners from
        // overlapping.
        const double r = std::min(w, h) * std::max(0.0, std::min((double)HALF, a)) / F;
        const double rx = w > 0 ? r * F / w : 0, ry = h > 0 ? r * F / h : 0;
        f.M(F, F - ry);
        quarter(f, F, F - ry, F - rx, F - ry, F - rx, F);
        f.L(rx, F);
        quarter(f, rx, F, rx, F - ry, 0, F - ry);
        f.L(0, ry);
        quarter(f, 0, ry, rx, ry, rx, 0);
        f.L(F - rx, 0);
        quarter(f, F - rx, 0, F - rx, ry, F, ry);
        f.Z();
        return 0;
    }
    case 76: { // four-way arrow
        // p is where a head's base starts, q where the shaft starts and c how deep the head is.
        // With the defaults the lower head goes from its tip (10800, 0) to (15120, 4320), then in
        // to the shaft at 12960.
        const double p = v(0, 6480), q = v(1, 8640), c = v(2, 4320);
        points(f, {HALF, 0, F - p, c, F - q, c, F - q, q, F - c, q, F - c, p, F, HALF, F - c, F - p, F - c, F - q, F - q, F - q,
                   F - q, F - c, F - p, F - c, HALF, F, p, F - c, q, F - c, q, F - q, c, F - q, c, F - p, 0, HALF, c, p, c, q, q, q,
                   q, c, p, c},
               true);
        return 0;
    }
    case 83: { // four-way arrow callout
        // a1 is the inset of the central box, a2 that of a head's base, a3 the depth of a head and
        // a4 the inset of the shaft between head and box.
        const double a1 = v(0, 5400), a2 = v(1, 8100), a3 = v(2, 2700), a4 = v(3, 9400);
        points(f, {HALF, 0, F - a2, a3, F - a4, a3, F - a4, a1, F - a1, a1, F - a1, a4, F - a3, a4, F - a3, a2, F, HALF,
                   F - a3, F - a2, F - a3, F - a4, F - a1, F - a4, F - a1, F - a1, F - a4, F - a1, F - a4, F - a3, F - a2, F - a3,
                   HALF, F, a2, F - a3, a4, F - a3, a4, F - a1, a1, F - a1, a1, F - a4, a3, F - a4, a3, F - a2, 0, HALF,
                   a3, a2, a3, a4, a1, a4, a1, a1, a4, a1, a4, a3, a2, a3},
               true);
        return 0;
    }
    case 89: case 90: { // bent arrows
        // m is the midpoint of a and F, the tip of the head, and n mirrors b about it, which
        // centres the shaft under the head. With a 9000 and b 18514, m is 15300 and n 12086, each
        // side 3214 from the tip.
        const double b = v(1, 18514), c = v(2, 6171), m = std::trunc(a / 2) + 10800, n = F - b + a;
        if (type == 90) {
            const double y = b != 0 ? std::trunc((b - n) * F / b) : 0;
            points(f, {0, 0, b, 0, b, F - c, F, F - c, m, F, a, F - c, n, F - c, n, y, 0, y}, true);
        } else {
            points(f, {b, F - b, b, F - c, F, F - c, m, F, a, F - c, n, F - c, n, F - n, c, F - n, c, F - a, 0, F - m, c, 0,
                       c, F - b},
                   true);
        }
        return 0;
    }
    case 94: { // notched arrow
        // The notch has the same slope as the head. With y0 5400 and a 16200 the head is 5400 deep
        // for a half height of 10800, and the notch 2700 deep for a half height of 5400.
        const double y0 = v(1, F / 4.0), notch = (F - 2 * y0) * (F - a) / F;
        points(f, {0, y0, notch, HALF, 0, F - y0, a, F - y0, a, F, F, HALF, a, 0, a, y0}, true);
        return 0;
    }
    case 182: { // three-way arrow
        const double b = v(1, 8640), c = v(2, 6480);
        // s stretches the heights so that the figure fills the square; a equal to F would divide
        // by zero and gives 0 instead. q is the centre line of the side arrows, whose heads run
        // from 0 to 2q and whose shafts run from 2q - p to p. With a 6480 and the other defaults,
        // s is 30857, p 9257 and q 6171.
        const double s = a != F ? std::trunc((double)F * F / (F - a)) : 0;
        const double p = std::trunc(s * (F - a - b) / F), q = std::trunc(s * (10800 - a) / F), t = F - c;
        const double u = s != 0 ? std::trunc(F * (F - t) / s) : 0;
        points(f, {HALF, F, a, t, b, t, b, p, u, p, u, 2 * q, 0, q, u, 0, u, 2 * q - p, F - u, 2 * q - p, F - u, 0, F, q, F - u,
                   2 * q, F - u, p, F - b, p, F - b, t, F - a, t},
               true);
        return 0;
    }
    case 64: { // wave
        // d is the sideways lean: a negative one pulls in the left end of the top edge and the
        // right end of the bottom edge, a positive one the opposite ends. At a 2700 without lean,
        // the control points are 8640 in from the ends and 10125 above or below them.
        const double d = adjust[1] == OFFICEART_ADJUST_ABSENT ? 0 : 2 * v(1, HALF) - F;
        const double l = d < 0 ? -d : 0, r = d >= 0 ? d : 0, e = std::trunc(2 * (F - l - r) / 5), g = std::trunc(15 * a / 4);
        f.M(l, F - a);
        f.B(l + e, F - a + g, F - r - e, F - a - g, F - r, F - a);
        f.L(F - l, a);
        f.B(F - l - e, a - g, r + e, a + g, r, a);
        f.Z();
        return 0;
    }
    case 184: { // moon, in the centred box
        const double k21 = kappa(F), k10 = kappa(HALF);
        // Half height of the inner ellipse, whose half width is 21600, chosen so that it passes
        // through the tips at (10800, ±10800). With a 10800 it is 12470.
        const double y0 = std::trunc(21600.0 * 10800 / std::sqrt(21600.0 * 21600 - a * a));
        f.M(10800, 10800);
        f.B(k21 - 10800, 10800, -10800, 10800 - k10, -10800, 0);
        f.B(-10800, k10 - 10800, k21 - 10800, -10800, 10800, -10800);
        // The rectangle has y written the wrong way round, which makes the arc run clockwise
        // although mirror is false. From the lower tip it goes round by the left at a - 10800 to
        // the upper one; putting the values in order would take the other way round.
        f.addArcInBox(a - 10800, y0, a + 32400, -y0, 10800, -10800, 10800, 10800, false);
        f.transform(1, 0, 0, 1, HALF, HALF);
        return 0;
    }
    case 91: { // curved bent arrow
        const double b = v(1, 2880), h1 = std::trunc(17.0 * F / 30), h2 = std::trunc(17.0 * F / 60), w1 = std::trunc(34.0 * F / 60);
        // The stem is as wide as the horizontal shaft is thick. With b 2880, p is 9360 and q
        // 18720, w is 6480, and the shaft runs from 12240 to 18720, centred on the head's tip at
        // 15480.
        const double p = F - h1, q = F - b, w = 12240 - 2 * b;
        f.M(0, 0);
        f.L(0, p);
        f.B(0, q - kappa((int64_t)(h1 - b)), kappa((int64_t)w1), q, w1, q);
        f.L(a, q);
        f.L(a, F);
        f.L(F, F - h2);
        f.L(a, p);
        f.L(a, p + b);
        f.L(w1, p + b);
        f.B(w + kappa((int64_t)(w1 - w)), p + b, w, p + b - kappa((int64_t)b), w, p);
        f.L(w, 0);
        f.Z();
        return 0;
    }
    case 96: { // smiley face
        // m is the height of the mouth's ends and n that of its control points, moving in opposite
        // directions. At a 17520 they are 6054 and 4080, a smile; at a 15510 they are 4044 and
        // 6090, a frown. The mouth runs along one curve and back along it, so it encloses no area.
        const double m = a - 11466, n = F - a;
        f.addArcInBox(0, 0, F, F, 0, 0, 0, 0, false);
        f.M(4975, m);
        f.B(8400, n, 13200, n, 16625, m);
        f.B(13200, n, 8400, n, 4975, m);
        shade->addArcInBox(6214, 12900, 8428, 15160, 6214, 12900, 6214, 12900, false);
        shade->Z();
        shade->addArcInBox(15386, 12900, 13172, 15160, 15386, 12900, 15386, 12900, false);
        return 0;
    }
    case 95: case 99: { // block arc and circular arrow, in the centred box
        const double alpha = angle(0, -11796480);
        // For the block arc the end angle mirrors the start about the vertical axis: the default
        // -180° gives 360°, an arc from the left over the top to the right.
        const double beta = type == 95 ? 180.0 * 65536 - alpha : angle(1, 0);
        const double r = type == 95 ? v(1, 5400) : v(2, 5400);
        double x0, y0, x1, y1;
        turned(-alpha, 10800, &x0, &y0);
        turned(-beta, 10800, &x1, &y1);
        f.addArcInBox(-10800, -10800, 10800, 10800, x0, y0, x1, y1, true);
        if (type == 99) {
            // The head is laid out at angle 0, where clockwise travel points down, and then turned
            // to the arc's end. Its tip sits on the middle of the band: with r 5400, h is 2700 and
            // the points are (13500, 0), (8100, -5400) and (2700, 0).
            const double h = std::trunc((10800 - r) / 2), t = -beta / 65536.0 * M_PI / 180, c = std::cos(t), sn = std::sin(t);
            const double head[6] = {13500, 0, 10800 - h, -2700 - h, r - 2700, 0};
            for (int i = 0; i < 3; i++)
                f.L(head[2 * i] * c - head[2 * i + 1] * sn, head[2 * i] * sn + head[2 * i + 1] * c);
        }
        if (r != 0)
            f.addArcInBox(-r, -r, r, r, x1, y1, x0, y0, false);
        f.Z();
        f.transform(1, 0, 0, 1, HALF, HALF);
        return 0;
    }
    case 183: { // sun
        const double cx = HALF, cy = HALF, kx = kappa((int64_t)(cx - a)), ky = kappa((int64_t)(cy - a));
        f.M(cx, a);
        f.B(a + kx, a, a, a + ky, a, cy);
        f.B(a, F - a - ky, a + kx, F - a, cx, F - a);
        f.B(F - a - kx, F - a, F - a, F - a - ky, F - a, cy);
        f.B(F - a, a + ky, F - a - kx, a, cx, a);
        // The rays scale with e, the room the disc leaves: at a 5400 it is 6413, so p is 1246 and
        // q 4517. The ray below the disc then has its tip at (10800, 0) and a base from 9554 to
        // 12046 at height 4517.
        const int64_t e = 10800 - (int64_t)(13 * a) / 16;
        auto part = [e](int64_t n) { return (double)OfficeArt_mulFrac24((int64_t)F * n, e); };
        const double p = part(151), q = cy - part(761);
        f.poly({cx, 0, cx - p, q, cx + p, q});
        f.poly({cx, F, cx - p, F - q, cx + p, F - q});
        f.poly({0, cy, q, cy - p, q, cy + p});
        f.poly({F, cy, F - q, cy - p, F - q, cy + p});
        // 4913932 over 2^24 is 1 - cos 45°, which puts the diagonal rays' tips at 3163, on the
        // circle inscribed in the square.
        const double tx = OfficeArt_mulFrac24((int64_t)cx, 4913932), ty = OfficeArt_mulFrac24((int64_t)cy, 4913932);
        const double c1x = cx - part(645), c1y = cy - part(431), c2x = cx - part(431), c2y = cy - part(645);
        for (int k = 0; k < 4; k++) {
            // The four corners in turn: unchanged, mirrored in y, in both, in x.
            const bool my = k == 1 || k == 2, mx = k >= 2;
            auto X = [&](double x) { return mx ? F - x : x; };
            auto Y = [&](double y) { return my ? F - y : y; };
            f.poly({X(tx), Y(ty), X(c1x), Y(c1y), X(c2x), Y(c2y)});
        }
        return 0;
    }
    case 57: { // "no" symbol, in the centred box
        f.addArcInBox(-10800, -10800, 10800, 10800, 0, 10800, 0, 10800, false);
        f.Z();
        // Half the angle that the bar takes up on the inner circle, chosen so that the bar is as
        // thick as the ring: half of a over the inner radius 10800 - a. At a 2700 this is
        // asin(1/6), about 9.6°.
        const double theta = std::asin(a / (F - 2 * a));
        auto at = [](double phi, double *x, double *y) {
            *x = std::trunc(10800 * std::cos(phi));
            *y = std::trunc(10800 * std::sin(phi));
        };
        // The two pieces of the inner disc either side of the bar, each run against the ring so
        // that they are holes under either fill rule.
        const double q = M_PI / 4;
        double sx, sy, ex, ey;
        at(theta - q, &sx, &sy);
        at(3 * q - theta, &ex, &ey);
        f.addArcInBox(a - 10800, a - 10800, 10800 - a, 10800 - a, ex, ey, sx, sy, true);
        f.Z();
        at(3 * q + theta, &sx, &sy);
        at(-q - theta, &ex, &ey);
        f.addArcInBox(a - 10800, a - 10800, 10800 - a, 10800 - a, ex, ey, sx, sy, true);
        f.Z();
        f.transform(1, 0, 0, 1, HALF, HALF);
        return 0;
    }
    case 19: { // arc: its own bounds, centre included, fill the box
        double x0, y0, x1, y1;
        if (adjust[0] == OFFICEART_ADJUST_ABSENT)
            turned(90.0 * 65536, 10800, &x0, &y0);
        else
            turned(-angle(0, 0), 10800, &x0, &y0);
        turned(-angle(1, 0), 10800, &x1, &y1);
        f.M(0, 0);
        // The centre joins the start of the arc by a hidden edge, so the fill is a wedge while
        // only the arc is stroked. The centre also has to be there before bounds() runs, as it
        // counts towards the box. By default the quarter covers 0 to 10800 each way and is doubled
        // to fill the square.
        f.J(x0, y0);
        f.addArcInBox(-10800, -10800, 10800, 10800, x0, y0, x1, y1, true);
        double bx0, by0, bx1, by1;
        f.bounds(&bx0, &by0, &bx1, &by1);
        f.mapToBox(bx0, by0, bx1, by1);
        return 0;
    }
    case 40: { // curved connector with three bends
        // The curve passes through (xa, F - g/2), the midpoint of xa and x3 at height F - g, and
        // (x3, y3). With every value at 10800 these are (10800, 16200), (10800, 10800) and (10800,
        // 5400).
        const double xa = a, x3 = v(2, HALF), g = v(1, HALF), y3 = std::trunc((F - g) / 2), y4 = std::trunc((F - g) / 4);
        f.M(0, F);
        f.B(std::trunc(xa / 2), F, xa, std::trunc((3.0 * F + g) / 4), xa, F - std::trunc(g / 2));
        f.B(xa, std::trunc((3.0 * F - 2 * g) / 4), std::trunc((3 * xa + F) / 4), F - g, std::trunc((xa + x3) / 2), F - g);
        f.B(xa + std::trunc(3 * (x3 - xa) / 4), F - g, x3, std::trunc(3 * (F - g) / 4), x3, y3);
        f.B(x3, y4, std::trunc((x3 + F) / 2), 0, F, 0);
        return 0;
    }
    case 102: case 103: case 104: case 105: { // curved arrows
        const double P = adjust[0] == OFFICEART_ADJUST_ABSENT ? 9000 : F - v(0, 0);
        const double Q = adjust[1] == OFFICEART_ADJUST_ABSENT ? 2160 : F - v(1, 0);
        const double T = adjust[2] == OFFICEART_ADJUST_ABSENT ? 14400 : (type == 103 || type == 104) ? F - v(2, 0) : v(2, 0);
        // The band lies between two equal ellipses, G high and shifted by s. They are twice as
        // wide as the square, so only their left halves show. With the defaults D is 6840, s 4680
        // and G 14760.
        const double D = P - Q, s = D - Q, G = F - D;
        // How far the outer ellipse has risen above its lowest point at x = T, where the head
        // begins. At the default T 14400 it is 422.
        const double K = std::trunc(std::trunc(G * (1 - std::sqrt(T * (43200 - T)) / F)) / 2);
        // X0 and Y2 are where the two ellipses cross, halfway up the shift between them: 1115 and
        // 11880 with the defaults. The limit at 0 covers a shift larger than the ellipses are
        // high, where they do not meet.
        const double X0 = G != 0 ? F - std::trunc(F * std::sqrt(std::max(0.0, 1 - s * s / (G * G)))) : 0;
        const double Y1 = F - std::trunc(G / 2), Y2 = Y1 - std::trunc(s / 2), Y3 = Y1 - s;
        f.addArcInBox(0, D, 43200, F, 0, Y1, T, D + K, false);
        f.L(T, P + K);
        f.L(F, D - std::trunc(s / 2));
        f.L(T, K);
        f.addArcInBox(0, Q, 43200, F - s, T, D + K - s, 0, Y3, true);
        f.Z();
        if (type == 102 || type == 105) {
            shade->addArcInBox(0, D, 43200, F, X0, Y2, F, F, true);
            shade->addArcInBox(0, Q, 43200, F - s, F, F - s, X0, Y2, false);
        } else {
            shade->addArcInBox(0, D, 43200, F, 0, Y1, F, F, true);
            shade->addArcInBox(0, Q, 43200, F - s, F, F - s, 0, Y3, false);
            shade->Z();
        }
        // The outline is built in one orientation. 103 mirrors it left to right, 104 gives it a
        // quarter turn and 105 reflects it about a diagonal; the shaded part must get the same
        // change, or it would come away from the outline.
        for (Figure *g : {&f, shade}) {
            if (type == 103)
                g->transform(-1, 0, 0, 1, F, 0);
            else if (type == 104)
                g->transform(0, 1, -1, 0, F, 0);
            else if (type == 105)
                g->transform(0, -1, -1, 0, F, F);
        }
        return 0;
    }
    case 97: case 98: { // scrolls, built in the shape's own units (98 in the box turned a quarter)
        const double bw = std::fabs((double)box->w), bh = std::fabs((double)box->h);
        const double W = type == 97 ? bw : bh, H = type == 97 ? bh : bw;
        // A box without width or height gives no outline but still counts as handled.
        if (!(W > 0) || !(H > 0))
            return 0;
        // The roll size comes from the shorter side, so that rolls stay round in an oblong box.
        // For 4000 by 2000 with a 2700, d is 250, the curl t 62 and u 124.
        const double d = std::trunc(std::min(W * a / F, H * a / F)), D = d, t = std::trunc(d / 4), u = 2 * t;
        const double m = std::trunc((2 * H - D) / 2);
        // Each arc's rectangle is taken smaller values first.
        auto arc = [](Figure &g, double x1, double y1, double x2, double y2, double sx, double sy, double ex, double ey, bool mirror) {
            // Ordered limits matter because addArcInBox() takes a single reversed axis as a
            // request for the other direction, which would turn a half circle the wrong way.
            g.addArcInBox(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), sx, sy, ex, ey, mirror);
        };
        arc(f, 0, 0, d, D, std::trunc(d / 2), 0, d, std::trunc(D / 2), false);
        arc(f, t, u, 3 * t, D, 2 * t, u, 2 * t, D, false);
        f.L(d, D);
        f.L(d, u);
        arc(f, d, H - D, 2 * d, H, d, m, 2 * d, m, true);
        arc(f, d, H - D, 2 * d, H, 2 * d, m, std::trunc(3 * d / 2), H, false);
        arc(f, W - d, H - D, W, H, std::trunc((2 * W - d) / 2), H, std::trunc((2 * W - d) / 2), H - D, true);
        f.L(d + 2 * t, H - D);
        f.L(W - d, H - D);
        f.L(W - d, u);
        arc(f, W - 2 * d, 0, W - d, D, W - d, std::trunc(D / 2), std::trunc((2 * W - 3 * d) / 2), 0, true);
        f.Z();
        arc(*shade, t, u, 3 * t, D, 2 * t, u, 2 * t, D, false);
        arc(*shade, 0, 0, d, D, std::trunc(d / 2), D, d, std::trunc(D / 2), false);
        shade->Z();
        arc(*shade, d + t, H - D, 2 * d - t, H - u, std::trunc(3 * d / 2), H - u, std::trunc(3 * d / 2), H - D, false);
        arc(*shade, d, H - D, 2 * d, H, std::trunc(3 * d / 2), H - D, 2 * d, m, false);
        shade->Z();
        for (Figure *g : {&f, shade}) {
            // Type 98 was built with width and height exchanged, so it has to be reflected into
            // the true box before that box is scaled to the square.
            if (type == 98)
                g->transform(0, -1, -1, 0, bw, bh);
            g->mapToBox(0, 0, bw, bh);
        }
        return 0;
    }
    case 107: case 108: { // curved ribbons, in the centred box (108 upside down)
        const double p = adjust[1] == OFFICEART_ADJUST_ABSENT ? 5400 : type == 107 ? v(1, 0) : F - v(1, 0);
        const double t = adjust[2] == OFFICEART_ADJUST_ABSENT ? 2700 : type == 107 ? F - v(2, 0) : v(2, 0);
        const double X[8] = {-10800, -8100, a - 10800, a - 8100, 8100 - a, 10800 - a, 8100, 10800};
        // How far an ellipse 32400 wide and 8t high has risen above its lowest point at x. This is
        // what bends the ribbon's edges: with t 2700, x 8100 gives 1446.
        auto sag = [t](double x) { return std::trunc(8 * t * std::trunc(16200 - std::sqrt(std::max(0.0, 16200.0 * 16200 - x * x))) / 32400); };
        const double s1 = sag(X[1]), s2 = sag(X[2]), s3 = sag(X[3]);
        const double Z0 = -10800, Z1 = p - t - 10800, Z2 = 10800 - p, Z3 = 10800 - t;
        auto h = [&](int i) { return i == 0 || i == 7 ? t : i == 2 || i == 5 ? s2 : i == 3 || i == 4 ? s3 : s1; };
        // Draws the lower part of such an ellipse, raised by o, from X[i] to X[j]. Running left to
        // right it is counterclockwise, so i must be less than j.
        auto E = [&](Figure &g, double o, int i, int j) {
            g.addArcInBox(-16200, o, 16200, o + 8 * t, X[i], o + h(i), X[j], o + h(j), false);
        };
        const double y1 = s1 + std::trunc((p - 2 * t) / 2), y6 = 10800 - t + s3, y7 = 10800 - p + s2;
        f.M(-8100, y1);
        E(f, Z1, 0, 2);
        f.L(X[2], y7);
        E(f, Z0, 2, 5);
        f.L(X[5], y7);
        E(f, Z1, 5, 7);
        f.L(8100, y1);
        // The lower edge has been drawn left to right. Mirroring the elements so far turns it into
        // a run that ends on the left, from where the upper edge can continue left to right. This
        // works because the X positions are symmetric about 0, and it has to come before the
        // remaining arcs, which join on to the moved end point.
        f.transform(-1, 0, 0, 1, 0, 0);
        E(f, Z3, 0, 3);
        E(f, Z2, 2, 5);
        E(f, Z3, 4, 7);
        f.Z();
        shade->M(X[3], y6);
        E(*shade, Z2, 2, 3);
        shade->Z();
        shade->M(X[4], y6);
        E(*shade, Z2, 4, 5);
        shade->Z();
        for (Figure *g : {&f, shade}) {
            if (type == 108)
                g->transform(1, 0, 0, -1, 0, 0);
            g->transform(1, 0, 0, 1, HALF, HALF);
        }
        return 0;
    }
    case 53: case 54: { // ribbons, given for 54 and turned upside down for 53
        const double b = adjust[1] == OFFICEART_ADJUST_ABSENT ? 2700 : type == 53 ? v(1, 0) : F - v(1, 0);
        const double q = std::trunc(b / 4);
        // A rounded corner: both control points sit on the corner itself, so the curve leaves and
        // arrives along the two edges.
        auto Q2 = [](Figure &g, double px, double py, double ex, double ey) { g.B(px, py, px, py, ex, ey); };
        f.M(a, F - b);
        f.L(0, F - b);
        f.L(2700, 10800 - 2 * q);
        f.L(0, 0);
        f.L(a + 1975, 0);
        Q2(f, a + 2700, 0, a + 2700, q);
        Q2(f, a + 2700, 2 * q, a + 1975, 2 * q);
        f.L(a + 725, 2 * q);
        Q2(f, a, 2 * q, a, b - q);
        Q2(f, a, b, a + 725, b);
        f.L(F - a - 725, b);
        Q2(f, F - a, b, F - a, b - q);
        Q2(f, F - a, 2 * q, F - a - 725, 2 * q);
        f.L(F - a - 1975, 2 * q);
        Q2(f, F - a - 2700, 2 * q, F - a - 2700, q);
        Q2(f, F - a - 2700, 0, F - a - 1975, 0);
        f.L(F, 0);
        f.L(18900, 10800 - 2 * q);
        f.L(F, F - b);
        f.L(F - a, F - b);
        f.L(F - a, b - q);
        f.L(F - a, F - q);
        Q2(f, F - a, F, F - a - 725, F);
        f.L(a + 725, F);
        Q2(f, a, F, a, F - q);
        f.L(a, b - q);
        // The folds behind the ribbon, one on each side; dir turns the offsets of the left one
        // into those of the right one.
        for (int side = 0; side < 2; side++) {
            const double x = side ? F - a : a, dir = side ? -1 : 1;
            shade->M(x + dir * 2700, b);
            shade->L(x + dir * 725, b);
            Q2(*shade, x, b, x, b - q);
            Q2(*shade, x, 2 * q, x + dir * 725, 2 * q);
            shade->L(x + dir * 1975, 2 * q);
            Q2(*shade, x + dir * 2700, 2 * q, x + dir * 2700, q);
            shade->Z();
        }
        if (type == 53)
            for (Figure *g : {&f, shade})
                g->transform(1, 0, 0, -1, 0, F);
        return 0;
    }
    default:
        // The only place that clears handled; the other cases rely on the caller having set it to
        // 1.
        if ((type >= 24 && type <= 31) || (type >= 136 && type <= 175) || type > 202)
            return 0;
        *handled = 0;
        return 0;
    }
}


} // namespace

int OfficeArt_buildFigure(OfficeArtBuilder &b, int type, const int32_t adjust[OFFICEART_ADJUST_COUNT],
                          OfficeArtSubpaths *subpaths, int *handled)
{
    *handled = 1;
    // Stored programs come first and write straight to the builder, without adjust values or
    // parts. Other types are collected in the two figures before anything is emitted, so an
    // unhandled type leaves the builder's path untouched.
    const Program program = programOf(type);
    if (program.words)
        return runProgram(b, program.words, program.count);
    Figure f;
    Figure part;
    int e = figure(type, adjust, b.box, &f, &part, handled);
    if (e || !*handled)
        return e;
    if ((e = f.emit(b)) != 0)
        return e;
    // The part is added only after the main outline succeeded, and a figure without shading asks
    // for none.
    return part.ops.empty() ? 0 : emitPart(b, part, subpaths, 0, 0xCCCC);
}
