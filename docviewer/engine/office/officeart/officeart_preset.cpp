// Preset outlines as point lists in the 21600 by 21600 reference square, scaled into the box.
// Adjust values are clamped to the ranges their shapes assume, so no outline folds over itself
// and no division by zero occurs.
#include "officeart_preset.h"

#include "path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

struct Builder {
    Path *path;
    const OfficeArtBox *box;
    int e = 0;
    void map(int32_t u, int32_t v, int32_t *x, int32_t *y) const
    {
        if (box->flipH)
            u = OFFICEART_FULL - u;
        if (box->flipV)
            v = OFFICEART_FULL - v;
        *x = box->x + (int32_t)((int64_t)box->w * u / OFFICEART_FULL);
        *y = -(box->y + (int32_t)((int64_t)box->h * v / OFFICEART_FULL));
    }
    void move(int32_t u, int32_t v)
    {
        int32_t x, y;
        map(u, v, &x, &y);
        if (!e)
            e = Path_moveTo(path, x, y);
    }
    void line(int32_t u, int32_t v)
    {
        int32_t x, y;
        map(u, v, &x, &y);
        if (!e)
            e = Path_lineTo(path, x, y);
    }
    void curve(int32_t u1, int32_t v1, int32_t u2, int32_t v2, int32_t u3, int32_t v3)
    {
        int32_t x1, y1, x2, y2, x3, y3;
        map(u1, v1, &x1, &y1);
        map(u2, v2, &x2, &y2);
        map(u3, v3, &x3, &y3);
        if (!e)
            e = Path_curveTo(path, x1, y1, x2, y2, x3, y3);
    }
    void close()
    {
        if (!e)
            e = Path_close(path);
    }
    void polygon(const int32_t *pts, int n)
    {
        move(pts[0], pts[1]);
        for (int i = 1; i < n; i++)
            line(pts[2 * i], pts[2 * i + 1]);
        close();
    }
    // An ellipse in the reference box (l, t)-(r, b), as four cubic quarters.
    void ellipse(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        const int32_t cx = (l + r) / 2, cy = (t + b) / 2;
        const int32_t kx = (int32_t)((int64_t)(r - l) / 2 * 36195 / 65536), ky = (int32_t)((int64_t)(b - t) / 2 * 36195 / 65536);
        move(r, cy);
        curve(r, cy + ky, cx + kx, b, cx, b);
        curve(cx - kx, b, l, cy + ky, l, cy);
        curve(l, cy - ky, cx - kx, t, cx, t);
        curve(cx + kx, t, r, cy - ky, r, cy);
        close();
    }
};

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
    default: {
        const int32_t p[] = {0, 0, F, 0, F, F, 0, F};
        b.polygon(p, 4);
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
