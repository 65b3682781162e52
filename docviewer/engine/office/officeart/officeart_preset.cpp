// Preset outlines as point lists in the 21600 by 21600 reference square, scaled into the box.
// Adjust values are clamped to the ranges their shapes assume, so no outline folds over itself
// and no division by zero occurs.
#include "officeart_preset.h"
#include "officeart_builder.h"

#include "path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

typedef OfficeArtBuilder Builder;

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

int32_t OfficeArt_defaultAdjust(int type)
{
    switch (type) {
    case 2: case 21: return 3600;
    case 7: case 8: case 9: case 10: case 11: case 16: case 22: case 23: case 53: case 54: case 183: return 5400;
    case 15: case 55: case 93: case 94: return 16200;
    case 57: case 58: case 59: case 60: case 64: case 84: case 92: case 97: case 98: case 185: case 186: return 2700;
    case 65: return 19000;
    case 85: case 86: case 87: case 88: case 188: return 1800;
    case 89: case 90: return 9257;
    case 91: return 15120;
    case 95: return -11796480;
    case 96: return 17520;
    case 107: case 108: return 5505;
    case 182: return 6480;
    case 187: return 8100;
    default: return type >= 189 && type <= 200 ? 1350 : 10800;
    }
}

void OfficeArt_freeSubpaths(OfficeArtSubpaths *list)
{
    if (!list)
        return;
    for (int i = 0; i < list->count; i++)
        Path_destroy(list->items[i].path);
    list->count = 0;
}

namespace {

// An adjust value, or the given default when the shape does not set it; held within ten boxes.
int32_t adjustOr(const int32_t adjust[OFFICEART_ADJUST_COUNT], int i, int32_t fallback)
{
    return adjust[i] == OFFICEART_ADJUST_ABSENT ? fallback : clampTo(adjust[i], -10 * OFFICEART_FULL, 10 * OFFICEART_FULL);
}

Path *newPart(const Builder &b, OfficeArtSubpaths *subpaths, int kind, int32_t shade, int *e)
{
    return OfficeArt_newPart(b, subpaths, kind, shade, e);
}

// Line callouts: a box (bordered or not) and a pointer line of one to three segments, with an
// accent bar beside the box for the accent styles.
int lineCallout(Builder &b, int type, const int32_t adjust[OFFICEART_ADJUST_COUNT], OfficeArtSubpaths *subpaths)
{
    static const int order[16] = {178, 179, 180, 181, 41, 44, 47, 50, 42, 45, 48, 51, 43, 46, 49, 52};
    int j = 0;
    while (j < 16 && order[j] != type)
        j++;
    const int style = j % 4, group = j / 4;
    const int32_t F = OFFICEART_FULL;
    static const int32_t defaults[4][6] = {{-1350, 24188, -1350, 2700, 0, 0},
                                           {-8288, 24188, -1350, 2700, 0, 0},
                                           {-10088, 24188, -3525, 2700, -1350, 0},
                                           {23288, 24413, 25238, 21600, 2700, 22950}};
    int32_t v[6];
    for (int i = 0; i < 6; i++)
        v[i] = adjustOr(adjust, i, defaults[group][i]);
    // The pointer's points: each segment after the first keeps one coordinate of the last.
    int32_t pts[8];
    int n = 2;
    pts[0] = v[0];
    pts[1] = v[1];
    pts[2] = v[2];
    pts[3] = v[3];
    if (group == 2) {
        pts[4] = v[4];
        pts[5] = v[3];
        n = 3;
    } else if (group == 3) {
        pts[4] = v[2];
        pts[5] = v[4];
        pts[6] = v[5];
        pts[7] = v[4];
        n = 4;
    }
    const bool border = style >= 2;
    b.move(0, 0);
    if (border) {
        b.line(F, 0);
        b.line(F, F);
        b.line(0, F);
        b.close();
    } else {
        b.jump(F, 0);
        b.jump(F, F);
        b.jump(0, F);
    }
    if ((style == 1 || style == 3) && group >= 1) {
        const int32_t x = pts[2 * (n - 1)];
        b.move(x, 0);
        b.line(x, F);
        b.close();
    }
    int e = b.e;
    if (Path *part = newPart(b, subpaths, 1, -1, &e)) {
        Builder pb{part, b.box};
        pb.move(pts[0], pts[1]);
        for (int i = 1; i < n; i++)
            pb.line(pts[2 * i], pts[2 * i + 1]);
        e = pb.e;
    }
    return e;
}

// Arrow callouts: a box with an arrow on one side (77-80) or two opposite sides (81, 82), drawn
// for the left side and turned into place.
int arrowCallout(Builder &b, int type, const int32_t adjust[OFFICEART_ADJUST_COUNT])
{
    const int32_t F = OFFICEART_FULL, H = F / 2;
    const bool two = type >= 81;
    int32_t a1 = two ? 5400 : 7200, a2 = 5400, a3 = two ? 2700 : 3600, a4 = 8100;
    if (adjust[0] != OFFICEART_ADJUST_ABSENT)
        a1 = clampTo(adjust[0], 0, F);
    if (adjust[1] != OFFICEART_ADJUST_ABSENT)
        a2 = clampTo(adjust[1], 0, H);
    if (adjust[2] != OFFICEART_ADJUST_ABSENT)
        a3 = clampTo(adjust[2], 0, F);
    if (adjust[3] != OFFICEART_ADJUST_ABSENT)
        a4 = clampTo(adjust[3], 0, H);
    // Values the file gives for the right and down arrows count from the other side.
    if ((type == 78 || type == 80) && adjust[0] != OFFICEART_ADJUST_ABSENT)
        a1 = F - a1;
    if ((type == 78 || type == 80) && adjust[2] != OFFICEART_ADJUST_ABSENT)
        a3 = F - a3;
    std::vector<int32_t> p;
    if (!two)
        p = {0, H, a3, a2, a3, a4, a1, a4, a1, 0, F, 0, F, F, a1, F, a1, F - a4, a3, F - a4, a3, F - a2};
    else
        p = {0, H, a3, a2, a3, a4, a1, a4, a1, 0, F - a1, 0, F - a1, a4, F - a3, a4, F - a3, a2, F, H,
             F - a3, F - a2, F - a3, F - a4, F - a1, F - a4, F - a1, F, a1, F, a1, F - a4, a3, F - a4, a3, F - a2};
    for (size_t i = 0; i < p.size(); i += 2) {
        // The stored outline counts y upwards; the arrow's side is chosen by turning it.
        int32_t x = p[i], y = p[i + 1];
        int32_t u = x, v = y;
        if (type == 78)
            u = F - x;
        else if (type == 79 || type == 82)
            u = F - y, v = F - x;
        else if (type == 80)
            u = F - y, v = x;
        if (i == 0)
            b.move(u, F - v);
        else
            b.line(u, F - v);
    }
    b.close();
    return b.e;
}

// The wedge ellipse callout: the ellipse open over 22 degrees about the pointer's direction,
// closed through the tip.
int ellipseCallout(Builder &b, const int32_t adjust[OFFICEART_ADJUST_COUNT])
{
    const int32_t H = OFFICEART_FULL / 2;
    const double tx = adjust[0] == OFFICEART_ADJUST_ABSENT ? -9500 : adjustOr(adjust, 0, 0) - H;
    const double ty = H - (adjust[1] == OFFICEART_ADJUST_ABSENT ? 27000 : adjustOr(adjust, 1, 0));
    const double pi = 3.14159265358979323846;
    // Angles on the ellipse (y upwards), from the tip's direction turned 11 degrees either way,
    // going round the long way.
    const double at = std::atan2(ty, tx), from = at + 11 * pi / 180, to = at - 11 * pi / 180 + 2 * pi;
    b.move((int32_t)tx + H, H - (int32_t)ty);
    const int steps = 96;
    for (int i = 0; i <= steps; i++) {
        const double t = from + (to - from) * i / steps;
        b.line(H + (int32_t)std::lround(H * std::cos(t)), H - (int32_t)std::lround(H * std::sin(t)));
    }
    b.close();
    return b.e;
}

// The cloud callout: eleven lobes with seams, and three circles towards the tip.
int cloudCallout(Builder &b, const int32_t adjust[OFFICEART_ADJUST_COUNT], OfficeArtSubpaths *subpaths)
{
    static const int32_t lobes[11][8] = {
        {1560, 3480, 5240, 1300, 6940, 2600, 7620, 3240},       {7900, 380, 9860, 200, 11200, 1680, 11000, 2320},
        {12390, -500, 13780, -300, 14900, 1000, 14540, 1800},   {16150, -500, 18760, -200, 19140, 2740, 19180, 3300},
        {21300, 4040, 21400, 6200, 20920, 7720, 20160, 9000},   {22200, 10000, 21900, 14300, 18720, 15060, 17060, 11500},
        {18680, 18420, 16480, 19620, 14280, 18420, 14400, 17420}, {13000, 22500, 9800, 22500, 8220, 19580, 7900, 18720},
        {6150, 20860, 4040, 19880, 2880, 17660, 3440, 17460},   {800, 17680, 0, 15260, 1040, 12700, 2360, 13100},
        {-500, 11000, -500, 7500, 1920, 7180, 2040, 7880}};
    b.move(1920, 7180);
    for (int i = 0; i < 11 && !b.e; i++) {
        const int32_t *l = lobes[i];
        b.curve(l[0], l[1], l[2], l[3], l[4], l[5]);
        // The seam: out from the lobe's end towards the inside and back, along the lobe's tangent.
        const bool nextC1 = i == 1 || i == 2 || i == 5 || i == 6 || i == 8 || i == 9 || i == 10;
        const int32_t *n = lobes[(i + 1) % 11];
        const int32_t rx = nextC1 ? n[0] : l[2], ry = nextC1 ? n[1] : l[3];
        const int32_t ex = l[4], ey = l[5], sx = l[6], sy = l[7];
        const double dx = ex - rx, dy = ey - ry, dl = std::sqrt(dx * dx + dy * dy);
        const double k = dl > 0 ? std::trunc(10800.0 * std::sqrt((double)(sx - ex) * (sx - ex) + (double)(sy - ey) * (sy - ey)) / dl) : 0;
        const int32_t px = ex + (int32_t)(dx * k / 21600), py = ey + (int32_t)(dy * k / 21600);
        b.curve((2 * px + ex) / 3, (2 * py + ey) / 3, (2 * px + sx) / 3, (2 * py + sy) / 3, sx, sy);
        b.curve((2 * px + sx) / 3, (2 * py + sy) / 3, (2 * px + ex) / 3, (2 * py + ey) / 3, ex, ey);
    }
    b.close();
    int e = b.e;
    const double tx = adjustOr(adjust, 0, 1300), ty = adjustOr(adjust, 1, 26100);
    const double d = std::sqrt((tx - 10800) * (tx - 10800) + (ty - 10800) * (ty - 10800));
    const double s = std::trunc((d - 17400) / 3);
    auto towards = [](double x, double y, double by, double *ox, double *oy) {
        const double dx = 10800 - x, dy = 10800 - y, l = std::sqrt(dx * dx + dy * dy);
        *ox = l > 0 ? x + dx * by / l : x;
        *oy = l > 0 ? y + dy * by / l : y;
    };
    double cx[3] = {tx, 0, 0}, cy[3] = {ty, 0, 0};
    towards(cx[0], cy[0], s + 1800, &cx[1], &cy[1]);
    towards(cx[1], cy[1], s + 3000, &cx[2], &cy[2]);
    const int32_t radius[3] = {600, 1200, 1800};
    for (int i = 0; i < 3 && !e; i++) {
        Path *part = newPart(b, subpaths, 0, 0x10000, &e);
        if (!part)
            break;
        Builder cb{part, b.box};
        const int32_t x = (int32_t)cx[i], y = (int32_t)cy[i];
        cb.ellipse(x - radius[i], y - radius[i], x + radius[i], y + radius[i]);
        e = cb.e;
    }
    return e;
}

} // namespace

Path *OfficeArt_newPart(const OfficeArtBuilder &b, OfficeArtSubpaths *subpaths, int kind, int32_t shade, int *e)
{
    *e = 0;
    if (!subpaths || subpaths->count >= OFFICEART_MAX_SUBPATHS)
        return nullptr;
    Path *part = nullptr;
    if ((*e = Path_create(&part, b.path->unitScale)) != 0)
        return nullptr;
    subpaths->items[subpaths->count++] = OfficeArtSubpath{part, kind, shade};
    return part;
}

int OfficeArt_buildPresetPath(Path *path, int type, const int32_t adjust[OFFICEART_ADJUST_COUNT], const OfficeArtBox *box)
{
    return OfficeArt_buildPresetPathEx(path, type, adjust, box, nullptr);
}

int OfficeArt_buildPresetPathEx(Path *path, int type, const int32_t adjust[OFFICEART_ADJUST_COUNT], const OfficeArtBox *box,
                                OfficeArtSubpaths *subpaths)
{
    Builder b{path, box};
    const int32_t F = OFFICEART_FULL, H = F / 2;
    const int32_t a = adjust[0] == OFFICEART_ADJUST_ABSENT ? OfficeArt_defaultAdjust(type) : adjust[0];
    const int32_t a2 = adjust[1] == OFFICEART_ADJUST_ABSENT ? 5400 : adjust[1];
    switch (type) {
    case OFFICEART_SPT_ELLIPSE:
        b.ellipse(0, 0, F, F);
        break;
    case 2: { // rounded rectangle: a is the corner's size along the shorter side
        const int32_t r = clampTo(a, 0, H);
        const int64_t shortSide = std::min(llabs((long long)box->w), llabs((long long)box->h));
        // The corner is round: the same length across and down, measured on the shorter side.
        const int32_t rx = box->w ? (int32_t)(shortSide * r / llabs((long long)box->w)) : 0;
        const int32_t ry = box->h ? (int32_t)(shortSide * r / llabs((long long)box->h)) : 0;
        const int32_t kx = rx * 36195 / 65536, ky = ry * 36195 / 65536;
        b.move(rx, 0);
        b.line(F - rx, 0);
        b.curve(F - rx + kx, 0, F, ry - ky, F, ry);
        b.line(F, F - ry);
        b.curve(F, F - ry + ky, F - rx + kx, F, F - rx, F);
        b.line(rx, F);
        b.curve(rx - kx, F, 0, F - ry + ky, 0, F - ry);
        b.line(0, ry);
        b.curve(0, ry - ky, rx - kx, 0, rx, 0);
        b.close();
        break;
    }
    case 4: { // diamond
        const int32_t p[] = {H, 0, F, H, H, F, 0, H};
        b.polygon(p, 4);
        break;
    }
    case 5: { // isosceles triangle, apex at a across the top
        const int32_t p[] = {clampTo(a, 0, F), 0, F, F, 0, F};
        b.polygon(p, 3);
        break;
    }
    case 6: { // right triangle
        const int32_t p[] = {0, 0, F, F, 0, F};
        b.polygon(p, 3);
        break;
    }
    case 7: { // parallelogram
        const int32_t d = clampTo(a, 0, F);
        const int32_t p[] = {d, 0, F, 0, F - d, F, 0, F};
        b.polygon(p, 4);
        break;
    }
    case 8: { // trapezoid, wide at the top
        const int32_t d = clampTo(a, 0, H);
        const int32_t p[] = {0, 0, F, 0, F - d, F, d, F};
        b.polygon(p, 4);
        break;
    }
    case 9: { // hexagon
        const int32_t d = clampTo(a, 0, H);
        const int32_t p[] = {d, 0, F - d, 0, F, H, F - d, F, d, F, 0, H};
        b.polygon(p, 6);
        break;
    }
    case 10: { // octagon
        const int32_t d = clampTo(a, 0, H);
        const int32_t p[] = {d, 0, F - d, 0, F, d, F, F - d, F - d, F, d, F, 0, F - d, 0, d};
        b.polygon(p, 8);
        break;
    }
    case 11: { // plus
        const int32_t d = clampTo(a, 0, H);
        const int32_t p[] = {d, 0, F - d, 0, F - d, d, F, d, F, F - d, F - d, F - d,
                             F - d, F, d, F, d, F - d, 0, F - d, 0, d, d, d};
        b.polygon(p, 12);
        break;
    }
    case 56: { // pentagon
        const int32_t p[] = {H, 0, F, 8260, 17370, F, 4230, F, 0, 8260};
        b.polygon(p, 5);
        break;
    }
    case 13: case 66: case 67: case 68: { // block arrows: a the head's start, b the shaft's half-width
        const int32_t head = clampTo(type == 66 || type == 68 ? F - a : a, 0, F);
        const int32_t shaft = clampTo(a2, 0, H);
        // Drawn pointing right and turned for the others.
        int32_t p[] = {0, shaft, head, shaft, head, 0, F, H, head, F, head, F - shaft, 0, F - shaft};
        if (type == 66)
            for (int i = 0; i < 7; i++)
                p[2 * i] = F - p[2 * i];
        if (type == 67 || type == 68)
            for (int i = 0; i < 7; i++) {
                const int32_t t = p[2 * i];
                p[2 * i] = p[2 * i + 1];
                p[2 * i + 1] = type == 68 ? F - t : t;
            }
        b.polygon(p, 7);
        break;
    }
    case 20: // a line: corner to corner
        b.move(0, 0);
        b.line(F, F);
        break;
    case 61: case 62: { // rectangular wedge callouts, 62 with rounded corners
        // Built in the centred box (-10800 to 10800, y upwards) one side at a time, turning the
        // outline a quarter after each, so that the box stays open where the wedge leaves it.
        struct Element {
            int curve;
            int32_t pts[6];
        };
        Element el[16];
        int n = 0;
        auto turn = [&](bool reflect) {
            for (int i = 0; i < n; i++)
                for (int k = 0; k < (el[i].curve ? 3 : 1); k++) {
                    int32_t &x = el[i].pts[2 * k], &y = el[i].pts[2 * k + 1];
                    const int32_t ox = x, oy = y;
                    x = reflect ? oy : oy;
                    y = reflect ? ox : -ox;
                }
        };
        el[n++] = Element{0, {-1800, -10800, 0, 0, 0, 0}};
        for (int side = 0; side < 4; side++) {
            if (type == 61) {
                el[n++] = Element{0, {10800, -10800, 0, 0, 0, 0}};
            } else {
                el[n++] = Element{0, {7200, -10800, 0, 0, 0, 0}};
                el[n++] = Element{1, {9189, -10800, 10800, -9189, 10800, -7200}};
            }
            turn(false);
        }
        if (type == 61)
            el[n++] = Element{0, {-7200, -10800, 0, 0, 0, 0}};
        // The tip, far outside the box at most, and the side it leaves from.
        const int32_t tx = adjust[0] == OFFICEART_ADJUST_ABSENT ? -9500 : clampTo(adjust[0], -10 * F, 10 * F) - H;
        const int32_t ty = H - (adjust[1] == OFFICEART_ADJUST_ABSENT ? 27000 : clampTo(adjust[1], -10 * F, 10 * F));
        const int q = tx <= 0 ? (ty <= 0 ? 0 : 1) : (ty > 0 ? 2 : 3);
        const int f = std::llabs((long long)tx) > std::llabs((long long)ty) ? 1 : 0;
        if (f == 1 - q % 2)
            turn(true);
        for (int i = 0; i < q; i++)
            turn(false);
        // Into the builder's box: x from the left, y downwards from the top.
        for (int i = 0; i < n; i++) {
            const int32_t *p = el[i].pts;
            if (i == 0)
                b.move(p[0] + H, H - p[1]);
            else if (el[i].curve)
                b.curve(p[0] + H, H - p[1], p[2] + H, H - p[3], p[4] + H, H - p[5]);
            else
                b.line(p[0] + H, H - p[1]);
        }
        b.line(tx + H, H - ty);
        b.close();
        break;
    }
    case 84: case 189: case 190: case 191: case 192: case 193: case 194: case 195: case 196: case 197: case 198:
    case 199: case 200: { // bevel and action buttons: an inner face and four shaded sides
        // The inset is square: the same length across and down, a of the shorter side.
        const int32_t d = clampTo(a, 0, H);
        const int64_t shortSide = std::min(llabs((long long)box->w), llabs((long long)box->h));
        const int32_t dx = box->w ? (int32_t)(shortSide * d / llabs((long long)box->w)) : 0;
        const int32_t dy = box->h ? (int32_t)(shortSide * d / llabs((long long)box->h)) : 0;
        const int32_t inner[] = {dx, dy, dx, F - dy, F - dx, F - dy, F - dx, dy};
        b.polygon(inner, 4);
        if (!subpaths)
            break;
        struct Face {
            int32_t pts[8];
            int32_t shade;
        } faces[4] = {
            {{0, 0, F, 0, F - dx, dy, dx, dy}, 0x11999},                 // top, lit
            {{0, 0, 0, F, dx, F - dy, dx, dy}, 0x13333},                 // left, lit most
            {{F, F, 0, F, dx, F - dy, F - dx, F - dy}, 0xE666},          // bottom, shaded
            {{F, F, F, 0, F - dx, dy, F - dx, F - dy}, 0xCCCC},          // right, shaded most
        };
        for (const Face &f : faces) {
            if (b.e || subpaths->count >= OFFICEART_MAX_SUBPATHS)
                break;
            Path *part = nullptr;
            if ((b.e = Path_create(&part, path->unitScale)) != 0)
                break;
            subpaths->items[subpaths->count++] = OfficeArtSubpath{part, 0, f.shade};
            Builder fb{part, box};
            fb.polygon(f.pts, 4);
            b.e = fb.e;
        }
        break;
    }
    case 58: case 59: case 60: case 92: case 187: { // seals: 2N points, clockwise from the top
        const int n = type == 187 ? 4 : type == 58 ? 8 : type == 59 ? 16 : type == 92 ? 24 : 32;
        const int32_t inner = H - clampTo(a, 0, H);
        for (int i = 0; i < 2 * n && !b.e; i++) {
            // Outer points on the box's ellipse, inner ones inset by a; y counts upwards here.
            const double angle = (90.0 - 180.0 * i / n) * 3.14159265358979323846 / 180.0;
            const double r = (i % 2) ? inner : H;
            const int32_t x = H + (int32_t)(r * std::cos(angle)), y = H + (int32_t)(r * std::sin(angle));
            if (i == 0)
                b.move(x, F - y);
            else
                b.line(x, F - y);
        }
        b.close();
        break;
    }
    case 16: case 22: case 65: { // cube, can and folded corner: a front and shaded faces
        // The depth is square: the same length across and down, a of the shorter side.
        const int32_t d = clampTo(a, 0, type == 65 ? F : H);
        const int64_t shortSide = std::min(llabs((long long)box->w), llabs((long long)box->h));
        const int32_t dx = box->w ? (int32_t)(shortSide * d / llabs((long long)box->w)) : 0;
        const int32_t dy = box->h ? (int32_t)(shortSide * d / llabs((long long)box->h)) : 0;
        struct Face {
            int n;
            int32_t pts[8];
            int32_t shade;
            int ellipse;
        } faces[2];
        int count = 0;
        if (type == 16) {
            const int32_t front[] = {0, dy, F - dx, dy, F - dx, F, 0, F};
            b.polygon(front, 4);
            faces[count++] = Face{4, {0, dy, dx, 0, F, 0, F - dx, dy}, 0x13333, 0};          // top, lit
            faces[count++] = Face{4, {F - dx, dy, F, 0, F, F - dy, F - dx, F}, 0xCCCC, 0};   // side, shaded
        } else if (type == 22) {
            // The can's body: its sides and the front half of its base, the top an ellipse d high.
            const int32_t ry = dy / 2, k = (int32_t)((int64_t)ry * 36195 / 65536), kx = (int32_t)((int64_t)H * 36195 / 65536);
            b.move(0, ry);
            b.line(0, F - ry);
            b.curve(0, F - ry + k, H - kx, F, H, F);
            b.curve(H + kx, F, F, F - ry + k, F, F - ry);
            b.line(F, ry);
            b.curve(F, ry + k, H + kx, 2 * ry, H, 2 * ry);
            b.curve(H - kx, 2 * ry, 0, ry + k, 0, ry);
            b.close();
            faces[count++] = Face{0, {0, 0, F, 2 * ry, 0, 0, 0, 0}, 0x13333, 1};             // top, lit
        } else {
            // The folded corner at the bottom right, from a across and down.
            const int32_t p[] = {0, 0, F, 0, F, d, d, F, 0, F};
            b.move(p[0], p[1]);
            for (int i = 1; i < 5; i++)
                b.line(p[2 * i], p[2 * i + 1]);
            b.close();
            const int32_t in = d + (F - d) / 6;
            faces[count++] = Face{3, {d, F, in, in, F, d, 0, 0}, 0xCCCC, 0};                 // the fold, shaded
        }
        for (int i = 0; i < count && !b.e && subpaths; i++) {
            Path *part = newPart(b, subpaths, 0, faces[i].shade, &b.e);
            if (!part)
                break;
            Builder fb{part, box};
            if (faces[i].ellipse)
                fb.ellipse(faces[i].pts[0], faces[i].pts[1], faces[i].pts[2], faces[i].pts[3]);
            else
                fb.polygon(faces[i].pts, faces[i].n);
            b.e = fb.e;
        }
        break;
    }
    case 176: case 185: case 186: { // rounded frame, bracket pair, brace pair (fixed corners)
        // The stored outlines count y upwards; elements: 0 move, 1 line, 2 curve, 3 hidden edge.
        static const int32_t frame[] = {0, F, 18900, 2, F, 20392, 20392, F, 18900, F, 1, 2700, F, 2, 1208, F, 0, 20392, 0, 18900,
                                        1, 0, 2700, 2, 0, 1208, 1208, 0, 2700, 0, 1, 18900, 0, 2, 20392, 0, F, 1208, F, 2700};
        static const int32_t bracket[] = {0, 18900, F, 2, 20392, F, F, 20392, F, 18900, 1, F, 2700, 2, F, 1208, 20392, 0, 18900, 0,
                                          3, 2700, 0, 2, 1208, 0, 0, 1208, 0, 2700, 1, 0, 18900, 2, 0, 20392, 1208, F, 2700, F};
        static const int32_t brace[] = {0, 16200, F, 2, 17692, F, 18900, 20392, 18900, 18900, 1, 18900, 13500,
                                        2, 18900, 12008, 20108, H, F, H, 2, 20108, H, 18900, 9592, 18900, 8100,
                                        1, 18900, 2700, 2, 18900, 1208, 17692, 0, 16200, 0, 3, 5400, 0,
                                        2, 3908, 0, 2700, 1208, 2700, 2700, 1, 2700, 8100, 2, 2700, 9592, 1492, H, 0, H,
                                        2, 1492, H, 2700, 12008, 2700, 13500, 1, 2700, 18900, 2, 2700, 20392, 3908, F, 5400, F};
        const int32_t *p = type == 176 ? frame : type == 185 ? bracket : brace;
        const size_t n = type == 176 ? sizeof frame / 4 : type == 185 ? sizeof bracket / 4 : sizeof brace / 4;
        for (size_t i = 0; i < n && !b.e;) {
            switch (p[i]) {
            case 0: b.move(p[i + 1], F - p[i + 2]); i += 3; break;
            case 1: b.line(p[i + 1], F - p[i + 2]); i += 3; break;
            case 3: b.jump(p[i + 1], F - p[i + 2]); i += 3; break;
            default: b.curve(p[i + 1], F - p[i + 2], p[i + 3], F - p[i + 4], p[i + 5], F - p[i + 6]); i += 7; break;
            }
        }
        if (type == 176)
            b.close();
        break;
    }
    case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52:
    case 178: case 179: case 180: case 181:
        b.e = lineCallout(b, type, adjust, subpaths);
        break;
    case 77: case 78: case 79: case 80: case 81: case 82:
        b.e = arrowCallout(b, type, adjust);
        break;
    case 63:
        b.e = ellipseCallout(b, adjust);
        break;
    case 106:
        b.e = cloudCallout(b, adjust, subpaths);
        break;
    case OFFICEART_SPT_RECT: case 75: case 109: case 201: case OFFICEART_SPT_TEXTBOX: { // the box itself
        const int32_t p[] = {0, 0, F, 0, F, F, 0, F};
        b.polygon(p, 4);
        break;
    }
    default: {
        // Stored programs, formulas and the figures with routines of their own (the text effects
        // and unused numbers among them, which draw nothing); any other type its box.
        int handled = 0;
        b.e = OfficeArt_buildFigure(b, type, adjust, subpaths, &handled);
        if (!b.e && !handled) {
            const int32_t p[] = {0, 0, F, 0, F, F, 0, F};
            b.polygon(p, 4);
        }
        break;
    }
    }
    return b.e;
}

namespace {

enum {
    ARRAY_HEADER = 6,
    SEG_LINE = 0,
    SEG_CURVE = 1,
    SEG_MOVE = 2,
    SEG_CLOSE = 3,
    SEG_END = 4,
    MAX_VERTICES = 1 << 20
};

uint16_t le16(const uint8_t *b) { return (uint16_t)(b[0] | b[1] << 8); }
int32_t le32(const uint8_t *b) { return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24); }

// The elements an array really holds, and their size.
uint32_t arrayCount(const uint8_t *a, uint32_t length, uint32_t *size)
{
    if (!a || length < ARRAY_HEADER)
        return 0;
    uint32_t n = le16(a), s = le16(a + 4);
    if (s == 0xFFF0)
        s = 4; // packed 16-bit pairs
    if (s == 0)
        return 0;
    const uint32_t fits = (length - ARRAY_HEADER) / s;
    *size = s;
    return n < fits ? n : fits;
}

} // namespace

int OfficeArt_buildFreeform(Path *path, const uint8_t *vertices, uint32_t verticesLength, const uint8_t *segments,
                            uint32_t segmentsLength, const int32_t geo[4], const OfficeArtBox *box)
{
    uint32_t vs = 0, ss = 0;
    const uint32_t nv = arrayCount(vertices, verticesLength, &vs);
    const uint32_t ns = arrayCount(segments, segmentsLength, &ss);
    if (nv == 0 || nv > MAX_VERTICES || (vs != 4 && vs != 8))
        return 0;
    const int64_t gw = (int64_t)geo[2] - geo[0], gh = (int64_t)geo[3] - geo[1];
    if (gw == 0 || gh == 0)
        return 0;
    Builder b{path, box};
    uint32_t vi = 0;
    // Vertex i in the reference square that Builder scales into the box.
    auto vertex = [&](uint32_t i, int32_t *u, int32_t *v) {
        const uint8_t *p = vertices + ARRAY_HEADER + (size_t)i * vs;
        const int64_t x = vs == 4 ? (int16_t)le16(p) : le32(p), y = vs == 4 ? (int16_t)le16(p + 2) : le32(p + 4);
        *u = (int32_t)((x - geo[0]) * OFFICEART_FULL / gw);
        *v = (int32_t)((y - geo[1]) * OFFICEART_FULL / gh);
    };
    int32_t u = 0, v = 0;
    if (ns == 0 || ss != 2) {
        for (; vi < nv && !b.e; vi++) {
            vertex(vi, &u, &v);
            if (vi == 0)
                b.move(u, v);
            else
                b.line(u, v);
        }
        return b.e;
    }
    bool open = false;
    for (uint32_t si = 0; si < ns && !b.e; si++) {
        const uint16_t seg = le16(segments + ARRAY_HEADER + 2 * si);
        const int type = seg >> 13;
        uint32_t count = seg & 0x1FFF;
        if (type == SEG_END)
            break;
        if (type == SEG_CLOSE) {
            if (open)
                b.close();
            continue;
        }
        if (type == SEG_MOVE) {
            if (vi >= nv)
                break;
            vertex(vi++, &u, &v);
            b.move(u, v);
            open = true;
            continue;
        }
        if (type != SEG_LINE && type != SEG_CURVE)
            continue; // escapes carry no vertices this drawing needs
        if (count == 0)
            count = 1;
        for (uint32_t k = 0; k < count && !b.e; k++) {
            if (type == SEG_LINE) {
                if (vi >= nv)
                    return b.e;
                vertex(vi++, &u, &v);
                if (!open) {
                    b.move(u, v);
                    open = true;
                } else {
                    b.line(u, v);
                }
            } else {
                if (vi + 3 > nv || !open)
                    return b.e;
                int32_t u1, v1, u2, v2;
                vertex(vi, &u1, &v1);
                vertex(vi + 1, &u2, &v2);
                vertex(vi + 2, &u, &v);
                vi += 3;
                b.curve(u1, v1, u2, v2, u, v);
            }
        }
    }
    return b.e;
}
