// Playing a WMF or EMF into the tree: the input forms recognised, the two record loops, the
// pens, brushes and fonts of the object table with saved states, and the mapping from the
// metafile's logical coordinates through its window and viewport into the target rectangle.
// Shapes become path nodes under their fill and line styles, text positioned runs. Every record
// is read within its own length; one that names more than it holds is skipped.
#include "metafile.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_words.h"
#include "pal_mem.h"
#include "path.h"
#include "geom_matrix.h"
#include "image.h"
#include "charset.h"
#include "urlstream.h"

#include <cmath>
#include <cstring>

namespace {

enum {
    PROP_COLOUR = 29,
    PROP_DIRECTION = 33,
    PROP_FONT_FAMILY = 37,
    PROP_FONT_SIZE = 38,
    PROP_FONT_STYLE = 41,
    PROP_FONT_WEIGHT = 43,
    PROP_PAINT_MODE = 125,
    PROP_STROKE_COLOUR = 127,
    PROP_STROKE_WIDTH = 128,
    PROP_TEXT_DECORATION = 80,
    PROP_TRANSFORM = 134,
    KW_WEIGHT_100 = 22, /* to KW_WEIGHT_100 + 8 for "900" */
    KW_ITALIC = 78,
    KW_LTR = 94,
    KW_RTL = 117,
    KW_UNDERLINE = 149,
    KW_NORMAL = 102,
    KW_FILL = 194,
    KW_STROKE = 196,
    KW_FILL_AND_STROKE = 197,
    PROP_CLIP = 136,
    STYLE_CLIP_NONZERO = 12,
    STYLE_CLIP_EVENODD = 13,
    KW_UNCLIP = 206,
    FILL_WINDING = 2,

    OBJ_FREE = 0,
    OBJ_PEN,
    OBJ_BRUSH,
    OBJ_FONT,
    OBJ_OTHER,

    PS_NULL = 5,
    BS_NULL = 1,
    TA_RIGHT_CENTRE = 6,
    TA_RIGHT = 2,
    TA_CENTRE = 6,
    TA_BOTTOM = 8,
    TA_BASELINE = 24,
    TA_RTLREADING = 0x100,
    MM_ISOTROPIC = 7,
    MM_ANISOTROPIC = 8,
    MAX_SAVES = 256,
    MAX_OBJECTS = 65536,
    MAX_POINTS = 1 << 20,
    FACE_CHARS = 32,
    METAFILE_ERR_TABLE_FULL = 13061,
    METAFILE_ERR_BAD_INDEX = 13062,
    METAFILE_ERR_BRUSH_STYLE = 13065,
    METAFILE_ERR_NO_SAVE = 13066,
    METAFILE_ERR_FILL_MODE = 13067,
    EMF_SIGNATURE = 0x464D4520,
    PLACEABLE_MAGIC = (int)0x9AC6CDD7
};

struct Metafile_Object {
    int kind;
    int style;
    double width;       /* pens, logical units */
    uint32_t colour;    /* COLORREF: red in the low byte */
    double height;      /* fonts, logical units */
    int weight, italic;
    int underline;
    int charset;        /* fonts: the character set of their 8-bit text */
    int escapement;     /* fonts: tenths of a degree, counterclockwise */
    int faceLength;
    char16_t face[FACE_CHARS];
};

Metafile_Object penObject(int style, double width, uint32_t colour)
{
    Metafile_Object o{};
    o.kind = OBJ_PEN;
    o.style = style;
    o.width = width;
    o.colour = colour;
    return o;
}

Metafile_Object brushObject(int style, uint32_t colour)
{
    Metafile_Object o{};
    o.kind = OBJ_BRUSH;
    o.style = style;
    o.colour = colour;
    return o;
}

Metafile_Object otherObject()
{
    Metafile_Object o{};
    o.kind = OBJ_OTHER;
    return o;
}

// The font a device context starts with: no face of its own, 12 units high.
Metafile_Object defaultFont()
{
    Metafile_Object o{};
    o.kind = OBJ_FONT;
    o.height = 12;
    o.weight = 400;
    return o;
}

// A created font; a face given as nothing is "Times".
template <typename FaceAt>
Metafile_Object fontObject(double height, int weight, int italic, int underline, int charset, int escapement,
                           uint32_t faceMax, FaceAt faceAt)
{
    Metafile_Object o{};
    o.kind = OBJ_FONT;
    o.height = height;
    o.weight = weight;
    o.italic = italic;
    o.underline = underline;
    o.charset = charset;
    o.escapement = escapement;
    for (uint32_t i = 0; i < faceMax && i < FACE_CHARS; i++) {
        const char16_t c = faceAt(i);
        if (!c)
            break;
        o.face[o.faceLength++] = c;
    }
    if (!o.faceLength)
        for (const char16_t *t = u"Times"; *t; t++)
            o.face[o.faceLength++] = *t;
    return o;
}

struct Metafile_DcState {
    Metafile_Object pen, brush, font;
    int64_t penSlot, brushSlot, fontSlot; /* the table entries selected, -1 for a built-in one */
    uint32_t textColour;
    int align;
    int mapMode;
    double winOrg[2], winExt[2], vpOrg[2], vpExt[2];
    int vpSet;
    double wmfScale[2]; /* a WMF's viewport scaling against its window, across and down */
    double xform[6];    /* EMF world transform: x' = a x + c y + e, y' = b x + d y + f */
    int fillMode;       /* 1 alternate (even-odd), 2 winding */
    int clips;          /* clips pushed since this saved level began */
};

struct Metafile_Player {
    const uint8_t *data;
    size_t length, at;
    Edr_Doc *doc;
    Edr_Node *group;
    int emf;
    Metafile_Object *objs;
    uint32_t objCount;
    Metafile_DcState dc;
    Metafile_DcState *saved;
    int savedCount;
    int droppedSaves;   /* saves past the deepest level kept, each undone by one restore */
    double bounds[4];   /* left, top, right, bottom in device (EMF) or logical (WMF) units */
    int32_t target[4];
    int keepAspect;
    double cur[2];      /* current position, logical */
    Path *bracket;      /* the path bracket, null outside one */
    int inBracket;
    int skipped;        /* records skipped for naming more than they hold */
};

uint16_t u16(const uint8_t *b) { return (uint16_t)(b[0] | b[1] << 8); }
int16_t s16(const uint8_t *b) { return (int16_t)u16(b); }
uint32_t u32(const uint8_t *b) { return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }
int32_t s32(const uint8_t *b) { return (int32_t)u32(b); }

void defaultDc(Metafile_DcState *dc, const double bounds[4])
{
    memset(dc, 0, sizeof *dc);
    dc->pen = penObject(0, 0, 0);
    dc->brush = brushObject(0, 0xFFFFFF);
    dc->font = defaultFont();
    dc->penSlot = dc->brushSlot = dc->fontSlot = -1;
    dc->mapMode = 1;
    dc->winOrg[0] = bounds[0];
    dc->winOrg[1] = bounds[1];
    dc->winExt[0] = bounds[2] - bounds[0];
    dc->winExt[1] = bounds[3] - bounds[1];
    dc->vpExt[0] = dc->winExt[0];
    dc->vpExt[1] = dc->winExt[1];
    dc->wmfScale[0] = dc->wmfScale[1] = 1;
    dc->xform[0] = dc->xform[3] = 1;
    dc->fillMode = 1;
}

// Logical coordinates to 16.16 inches on the page (y growing downwards).
void toOut(const Metafile_Player *pl, double x, double y, double *ox, double *oy)
{
    const Metafile_DcState &dc = pl->dc;
    double dx, dy;
    if (pl->emf) {
        // World space to page space first.
        const double *m = dc.xform;
        const double wx = m[0] * x + m[2] * y + m[4], wy = m[1] * x + m[3] * y + m[5];
        x = wx;
        y = wy;
        // Logical to device through window and viewport, device to the target by the bounds.
        if ((dc.mapMode == MM_ANISOTROPIC || dc.mapMode == MM_ISOTROPIC) && dc.winExt[0] != 0 && dc.winExt[1] != 0 && dc.vpSet) {
            double kx = dc.vpExt[0] / dc.winExt[0], ky = dc.vpExt[1] / dc.winExt[1];
            if (dc.mapMode == MM_ISOTROPIC) {
                // A unit is as long across as down: both axes take the smaller scale, each
                // keeping its own direction (a flipped axis stays flipped, the other does not).
                const double k = std::fmin(std::fabs(kx), std::fabs(ky));
                kx = std::copysign(k, kx);
                ky = std::copysign(k, ky);
            }
            dx = (x - dc.winOrg[0]) * kx + dc.vpOrg[0];
            dy = (y - dc.winOrg[1]) * ky + dc.vpOrg[1];
        } else {
            dx = x - dc.winOrg[0] + dc.vpOrg[0];
            dy = y - dc.winOrg[1] + dc.vpOrg[1];
        }
        dx = (dx - pl->bounds[0]) / (pl->bounds[2] - pl->bounds[0]);
        dy = (dy - pl->bounds[1]) / (pl->bounds[3] - pl->bounds[1]);
    } else {
        // A WMF's window is the whole picture; a zero extent leaves it as it was. The viewport
        // stays the picture's box (a viewport the file sets would move the picture out of it),
        // but a scaled viewport scales what follows about the window's origin, in the mapped
        // modes only; isotropic takes the smaller scale on both axes, each keeping its direction.
        const double ex = dc.winExt[0] != 0 ? dc.winExt[0] : 1, ey = dc.winExt[1] != 0 ? dc.winExt[1] : 1;
        double kx = 1, ky = 1;
        if (dc.mapMode != 1) {
            kx = dc.wmfScale[0];
            ky = dc.wmfScale[1];
            if (dc.mapMode == MM_ISOTROPIC) {
                const double k = std::fmin(std::fabs(kx), std::fabs(ky));
                kx = std::copysign(k, kx);
                ky = std::copysign(k, ky);
            }
        }
        dx = (x - dc.winOrg[0]) * kx / ex;
        dy = (y - dc.winOrg[1]) * ky / ey;
    }
    double x0 = pl->target[0], y0 = pl->target[1], w = pl->target[2] - pl->target[0], h = pl->target[3] - pl->target[1];
    if (pl->keepAspect) {
        // The picture's own proportions, fitted into the target and centred on the spare side.
        double pw = pl->emf ? pl->bounds[2] - pl->bounds[0] : std::fabs(dc.winExt[0]);
        double ph = pl->emf ? pl->bounds[3] - pl->bounds[1] : std::fabs(dc.winExt[1]);
        if (pw > 0 && ph > 0) {
            if (w / pw < h / ph) {
                const double fitted = w * ph / pw;
                y0 += (h - fitted) / 2;
                h = fitted;
            } else {
                const double fitted = h * pw / ph;
                x0 += (w - fitted) / 2;
                w = fitted;
            }
        }
    }
    *ox = x0 + dx * w;
    *oy = y0 + dy * h;
}

// A length along x in 16.16 inches.
double scaleX(const Metafile_Player *pl, double v)
{
    double a, b, c, d;
    toOut(pl, 0, 0, &a, &b);
    toOut(pl, v, 0, &c, &d);
    return std::fabs(c - a);
}

double scaleY(const Metafile_Player *pl, double v)
{
    double a, b, c, d;
    toOut(pl, 0, 0, &a, &b);
    toOut(pl, 0, v, &c, &d);
    return std::fabs(d - b);
}

int32_t clampUnit(double v)
{
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return (int32_t)v;
}

int insertStyle(Metafile_Player *pl, Edr_StyleValue *v)
{
    return Edr_Obj_insertNewStyleChange(pl->doc, pl->group, EDR_POS_LAST_CHILD, nullptr, v);
}

void rgba(uint32_t colourRef, uint8_t out[4])
{
    out[0] = colourRef & 0xFF;
    out[1] = (colourRef >> 8) & 0xFF;
    out[2] = (colourRef >> 16) & 0xFF;
    out[3] = 255;
}

// Emits a finished path with the current pen and brush; the path is handed over.
int emitPath(Metafile_Player *pl, Path *path, int fill, int stroke)
{
    fill = fill && pl->dc.brush.style != BS_NULL;
    stroke = stroke && pl->dc.pen.style != PS_NULL;
    if (!fill && !stroke) {
        Path_destroy(path);
        return 0;
    }
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initKeyword(&v, PROP_PAINT_MODE, fill && stroke ? KW_FILL_AND_STROKE : fill ? KW_FILL : KW_STROKE);
    int e = insertStyle(pl, &v);
    uint8_t c[4];
    if (!e && fill) {
        rgba(pl->dc.brush.colour, c);
        Edr_Style_clearHeader(&v);
        Edr_Style_initColour(&v, PROP_COLOUR, c);
        e = insertStyle(pl, &v);
    }
    if (!e && stroke) {
        rgba(pl->dc.pen.colour, c);
        Edr_Style_clearHeader(&v);
        Edr_Style_initColour(&v, PROP_STROKE_COLOUR, c);
        e = insertStyle(pl, &v);
        if (!e) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initLength(&v, PROP_STROKE_WIDTH, clampUnit(scaleX(pl, pl->dc.pen.width)));
            e = insertStyle(pl, &v);
        }
    }
    if (e) {
        Path_destroy(path);
        return e;
    }
    return Edr_Obj_insertNewPath(pl->doc, pl->group, EDR_POS_LAST_CHILD, nullptr, path);
}

// Points go into the path mirrored: positioned pages count y upwards from the top edge.
int pathPoint(Metafile_Player *pl, Path *path, int move, double x, double y)
{
    double ox, oy;
    toOut(pl, x, y, &ox, &oy);
    return move ? Path_moveTo(path, clampUnit(ox), clampUnit(-oy)) : Path_lineTo(path, clampUnit(ox), clampUnit(-oy));
}

// The path being drawn into: the bracket while one is open, else a new one.
int startPath(Metafile_Player *pl, Path **out)
{
    if (pl->inBracket) {
        *out = pl->bracket;
        return 0;
    }
    return Path_create(out, 0x10000);
}

int finishPath(Metafile_Player *pl, Path *path, int fill, int stroke)
{
    return pl->inBracket ? 0 : emitPath(pl, path, fill, stroke);
}

// A line or curve from the current position: in a path bracket the figure already drawn goes on
// from where it stands, as a move-to record starts a new one; elsewhere each begins there.
int startAtCurrent(Metafile_Player *pl, Path *path)
{
    Point at;
    if (pl->inBracket && Path_getCurrentPoint(path, &at))
        return 0;
    return pathPoint(pl, path, 1, pl->cur[0], pl->cur[1]);
}

// Cubic Bezier segments of three points each (two controls and the end), after a start point
// (the first of pts) or from the current position; the last end becomes the current position.
int Metafile_polyBezier(Metafile_Player *pl, const double *pts, uint32_t count, int fromCurrent)
{
    const uint32_t first = fromCurrent ? 0 : 1;
    if (count < first + 3)
        return 0;
    Path *path = nullptr;
    int e = startPath(pl, &path);
    if (e)
        return e;
    e = fromCurrent ? startAtCurrent(pl, path) : pathPoint(pl, path, 1, pts[0], pts[1]);
    uint32_t i = first;
    for (; !e && i + 3 <= count; i += 3) {
        double o[6];
        for (int k = 0; k < 3; k++)
            toOut(pl, pts[2 * (i + k)], pts[2 * (i + k) + 1], &o[2 * k], &o[2 * k + 1]);
        e = Path_curveTo(path, clampUnit(o[0]), clampUnit(-o[1]), clampUnit(o[2]), clampUnit(-o[3]), clampUnit(o[4]),
                         clampUnit(-o[5]));
    }
    if (i > first) {
        pl->cur[0] = pts[2 * (i - 1)];
        pl->cur[1] = pts[2 * (i - 1) + 1];
    }
    if (e) {
        if (!pl->inBracket)
            Path_destroy(path);
        return e;
    }
    return finishPath(pl, path, 0, 1);
}

int Metafile_polyline(Metafile_Player *pl, const double *pts, uint32_t count, int closed, int fromCurrent)
{
    if (count < 2 && !fromCurrent)
        return 0;
    Path *path = nullptr;
    int e = startPath(pl, &path);
    if (e)
        return e;
    uint32_t i = 0;
    if (fromCurrent)
        e = startAtCurrent(pl, path);
    else
        e = pathPoint(pl, path, 1, pts[0], pts[1]), i = 1;
    for (; !e && i < count; i++)
        e = pathPoint(pl, path, 0, pts[2 * i], pts[2 * i + 1]);
    if (!e && closed)
        e = Path_close(path);
    if (count) {
        pl->cur[0] = pts[2 * (count - 1)];
        pl->cur[1] = pts[2 * (count - 1) + 1];
    }
    if (e) {
        if (!pl->inBracket)
            Path_destroy(path);
        return e;
    }
    return finishPath(pl, path, closed, 1);
}

// Closed polygons one after another in one path; the caller has checked that the counts and
// points fit the record.
template <typename CountAt, typename PointAt>
int Metafile_polyPolygon(Metafile_Player *pl, uint32_t polys, CountAt countAt, PointAt pointAt)
{
    Path *path = nullptr;
    int e = startPath(pl, &path);
    uint64_t k = 0;
    for (uint32_t i = 0; !e && i < polys; i++) {
        const uint32_t c = countAt(i);
        for (uint32_t j = 0; !e && j < c; j++, k++) {
            double x = 0, y = 0;
            pointAt(k, &x, &y);
            e = pathPoint(pl, path, j == 0, x, y);
        }
        if (!e && c)
            e = Path_close(path);
    }
    if (e) {
        if (!pl->inBracket)
            Path_destroy(path);
        return e;
    }
    return finishPath(pl, path, 1, 1);
}

int box(Metafile_Player *pl, double l, double t, double r, double b, int ellipse)
{
    Path *path = nullptr;
    int e = startPath(pl, &path);
    if (e)
        return e;
    if (!ellipse) {
        e = pathPoint(pl, path, 1, l, t);
        if (!e)
            e = pathPoint(pl, path, 0, r, t);
        if (!e)
            e = pathPoint(pl, path, 0, r, b);
        if (!e)
            e = pathPoint(pl, path, 0, l, b);
    } else {
        // Sixteen chords are close enough to the curve at the sizes a phone shows.
        const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
        for (int i = 0; !e && i < 32; i++) {
            const double a = i * 3.14159265358979 / 16;
            e = pathPoint(pl, path, i == 0, cx + rx * std::cos(a), cy + ry * std::sin(a));
        }
    }
    if (!e)
        e = Path_close(path);
    if (e) {
        if (!pl->inBracket)
            Path_destroy(path);
        return e;
    }
    return finishPath(pl, path, 1, 1);
}

// An elliptical arc in the box (l, t)-(r, b) from the radial point (sx, sy) to (ex, ey),
// counterclockwise as the picture shows it: kind 0 an open arc, 1 a chord, 2 a pie.
int arc(Metafile_Player *pl, double l, double t, double r, double b, double sx, double sy, double ex, double ey, int kind)
{
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    if (rx <= 0 || ry <= 0 || (sx == cx && sy == cy) || (ex == cx && ey == cy))
        return 0;
    // Angles measured with y growing upwards, so that counterclockwise is increasing.
    const double a0 = std::atan2(-(sy - cy) / ry, (sx - cx) / rx), a1 = std::atan2(-(ey - cy) / ry, (ex - cx) / rx);
    double sweep = a1 - a0;
    if (sweep <= 0)
        sweep += 2 * 3.14159265358979;
    const int steps = 4 + (int)(sweep * 32 / (2 * 3.14159265358979));
    Path *path = nullptr;
    int e = startPath(pl, &path);
    if (e)
        return e;
    if (kind == 2)
        e = pathPoint(pl, path, 1, cx, cy);
    for (int i = 0; !e && i <= steps; i++) {
        const double a = a0 + sweep * i / steps;
        e = pathPoint(pl, path, kind != 2 && i == 0, cx + rx * std::cos(a), cy - ry * std::sin(a));
    }
    if (!e && kind)
        e = Path_close(path);
    if (e) {
        if (!pl->inBracket)
            Path_destroy(path);
        return e;
    }
    return finishPath(pl, path, kind != 0, 1);
}

// A packed bitmap (header, colours, bits) drawn over the logical box (x, y, w, h): a BMP file is
// built around it and shown as a picture placed by a matrix from its pixels onto the box.
// bitsOffset is where the bits start in the packed bitmap, 0 to work it out from the header.
int Metafile_stretchDib(Metafile_Player *pl, double x, double y, double w, double h, const uint8_t *dib, uint32_t length,
                        uint32_t bitsOffset)
{
    if (length < 12)
        return METAFILE_ERR_BAD_RECORD;
    const uint32_t headerSize = u32(dib);
    int64_t pw, ph;
    uint32_t bpp, compression = 0;
    if (headerSize == 12) {
        pw = u16(dib + 4);
        ph = s16(dib + 6);
        bpp = u16(dib + 10);
    } else if ((headerSize == 40 || headerSize == 108 || headerSize == 124) && length >= 40) {
        pw = s32(dib + 4);
        ph = s32(dib + 8);
        bpp = u16(dib + 14);
        compression = u32(dib + 16);
    } else {
        return 0; // other headers draw nothing
    }
    if (ph < 0)
        ph = -ph;
    if (pw <= 0 || ph <= 0 || pw > 1 << 15 || ph > 1 << 15 || bpp == 0 || bpp > 32)
        return 0;
    // Sizes in 64 bits, checked against the record before anything is copied.
    const uint64_t image = compression == 0 || compression == 3 ? (uint64_t)ph * (((uint64_t)pw * bpp + 31) / 32 * 4)
                                                                  : (uint64_t)u32(dib + 20);
    if (bitsOffset == 0) {
        if (image > length)
            return METAFILE_ERR_BAD_RECORD;
        bitsOffset = (uint32_t)(length - image);
    }
    if (bitsOffset > length || (compression == 0 && image > length - bitsOffset))
        return METAFILE_ERR_BAD_RECORD;
    double x0, y0, x1, y1;
    toOut(pl, x, y, &x0, &y0);
    toOut(pl, x + w, y + h, &x1, &y1);
    const double left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
    if (!(right - left > 0) || !(bottom - top > 0))
        return 0;
    uint8_t *bmp = (uint8_t *)Pal_Mem_malloc((size_t)length + 14);
    if (!bmp)
        return 1;
    bmp[0] = 'B';
    bmp[1] = 'M';
    const uint32_t words[3] = {length + 14, 0, bitsOffset + 14};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++)
            bmp[2 + 4 * i + k] = (uint8_t)(words[i] >> (8 * k));
    memcpy(bmp + 14, dib, length);
    Edr_Node *g = nullptr;
    int e = Edr_Obj_insertNewGroup(pl->doc, pl->group, EDR_POS_LAST_CHILD, 0, &g);
    Edr_StyleValue v;
    if (!e) {
        // Pixels at 72 to the inch through the matrix; the page counts y upwards.
        Edr_Style_clearHeader(&v);
        Edr_Style_initPair(&v, 74, EDR_STYLE_PAIR, clampUnit(left), -clampUnit(top));
        e = Edr_Obj_insertNewStyleChange(pl->doc, g, EDR_POS_LAST_CHILD, nullptr, &v);
    }
    if (!e) {
        int32_t m[6] = {clampUnit((right - left) * 72 / (double)pw), 0, 0, clampUnit(-(bottom - top) * 72 / (double)ph), 0, 0};
        Edr_Style_clearHeader(&v);
        Edr_Style_initMatrix(&v, 134, m);
        e = Edr_Obj_insertNewStyleChange(pl->doc, g, EDR_POS_LAST_CHILD, nullptr, &v);
    }
    if (e) {
        Pal_Mem_free(bmp);
    } else {
        // The stream takes the file over, and the picture node the stream; the picture's size
        // is known from the header before anything is decoded.
        UrlStream *stream = nullptr;
        uint32_t flags = 0;
        e = UrlStream_openMemory(bmp, (size_t)length + 14, 1, 1, &stream, &flags, pl->doc->engine);
        if (!e)
            e = Edr_Obj_insertNewStreamImage(pl->doc, g, EDR_POS_LAST_CHILD, nullptr, stream, 0, nullptr, nullptr,
                                             (int32_t)pw, (int32_t)ph, 0x205);
        if (e) {
            // A picture the engine cannot show is left out, with the group placing it.
            Edr_Obj_remove(pl->doc, g);
            e = e == 1 ? 1 : 0;
        }
    }
    if (g)
        Edr_Obj_release(pl->doc, g);
    return e;
}

// Text at the logical reference point in the selected font: its face, size, weight, slant,
// underline, the text colour and direction; a font with an escapement turns the text about the
// reference point, counterclockwise, in a group of its own.
int text(Metafile_Player *pl, double x, double y, const char16_t *chars, uint32_t count, int rtl)
{
    uint32_t shown = 0;
    for (uint32_t i = 0; i < count; i++)
        if (!(chars[i] == 32 || (chars[i] >= 9 && chars[i] <= 13)))
            shown++;
    if (!shown)
        return 0; // only white space
    const Metafile_DcState &dc = pl->dc;
    const Metafile_Object &font = dc.font;
    double size = scaleY(pl, std::fabs(font.height));
    if (!(size > 0))
        size = 65536.0 * 12 / 72;
    if (size > 65536.0 * 10)
        size = 65536.0 * 10;
    double ox, oy;
    toOut(pl, x, y, &ox, &oy);
    double width = 0;
    for (uint32_t i = 0; i < count; i++)
        width += size * (chars[i] == ' ' ? 0.28 : 0.55);
    // The alignment's offsets along the baseline and down from it, turned with the text.
    double along = 0, down = 0;
    if ((dc.align & TA_CENTRE) == TA_CENTRE)
        along = -width / 2;
    else if (dc.align & TA_RIGHT)
        along = -width;
    if ((dc.align & TA_BASELINE) == TA_BASELINE) {
    } else if (dc.align & TA_BOTTOM) {
        down = -size * 0.2;
    } else {
        down = size * 0.8;
    }
    const double angle = font.escapement * 0.0017453292519888888, cosA = std::cos(angle), sinA = std::sin(angle);
    ox += along * cosA + down * sinA;
    oy += down * cosA - along * sinA;

    Edr_Node *into = pl->group;
    int e = 0;
    if (font.escapement % 3600 != 0) {
        e = Edr_Obj_insertNewGroup(pl->doc, pl->group, EDR_POS_LAST_CHILD, 0, &into);
        if (e)
            return e;
        int32_t m[6] = {(int32_t)(cosA * 65536), (int32_t)(sinA * 65536), (int32_t)(-sinA * 65536), (int32_t)(cosA * 65536),
                        0, 0};
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initMatrix(&v, PROP_TRANSFORM, m);
        e = Edr_Obj_insertNewStyleChange(pl->doc, into, EDR_POS_LAST_CHILD, nullptr, &v);
    }
    uint8_t c[4];
    rgba(dc.textColour, c);
    int weight = (font.weight - 50) / 100;
    weight = weight < 0 ? 0 : weight > 8 ? 8 : weight;
    for (int k = 0; !e && k < 7; k++) {
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        switch (k) {
        case 0: Edr_Style_initLength(&v, PROP_FONT_SIZE, clampUnit(size)); break;
        case 1: Edr_Style_initColour(&v, PROP_COLOUR, c); break;
        case 2: Edr_Style_initKeyword(&v, PROP_FONT_WEIGHT, (uint16_t)(KW_WEIGHT_100 + weight)); break;
        case 3: Edr_Style_initKeyword(&v, PROP_FONT_STYLE, font.italic ? KW_ITALIC : KW_NORMAL); break;
        case 4: Edr_Style_initKeyword(&v, PROP_TEXT_DECORATION, font.underline ? KW_UNDERLINE : 0); break;
        case 5: Edr_Style_initKeyword(&v, PROP_DIRECTION, rtl || (pl->emf && (dc.align & TA_RTLREADING)) ? KW_RTL : KW_LTR); break;
        case 6:
            if (!font.faceLength)
                continue; // the context's own font names no face
            Edr_Style_initString(&v, PROP_FONT_FAMILY, font.face, font.faceLength);
            break;
        }
        e = Edr_Obj_insertNewStyleChange(pl->doc, into, EDR_POS_LAST_CHILD, nullptr, &v);
    }
    Edr_WordBuffer words;
    Edr_WordBuffer_init(&words);
    if (!e)
        e = Edr_WordBuffer_addText(&words, clampUnit(ox), clampUnit(oy), chars, count);
    if (!e)
        e = Edr_WordBuffer_flushToNode(pl->doc, into, &words, 1);
    Edr_WordBuffer_finalise(&words);
    if (into != pl->group)
        Edr_Obj_release(pl->doc, into);
    return e;
}

// The character-set code of a font (its 8-bit text's code page) as the converter's id.
int charsetOf(int code)
{
    static const struct {
        int code, id;
    } kSets[] = {{2, CHARSET_SYMBOL}, {134, CHARSET_GBK}, {136, CHARSET_BIG5}, {161, 11}, {162, 12}, {163, 16},
                 {177, 13},           {178, 14},          {186, 15},           {204, 9},   {222, 7},   {238, 8}};
    for (const auto &s : kSets)
        if (s.code == code)
            return s.id;
    return CHARSET_WINDOWS_1252;
}

// 8-bit text read in the selected font's character set; bytes the set cannot read are taken one
// for one.
int text8(Metafile_Player *pl, double x, double y, const uint8_t *b, uint32_t count)
{
    if (count > 1024)
        count = 1024;
    while (count && b[count - 1] == 0)
        count--;
    if (!count)
        return 0;
    char16_t *wide = nullptr;
    const int id = charsetOf(pl->dc.fontSlot >= 0 ? pl->dc.font.charset : 0);
    int e = Charset_toUtf16(b, count, &wide, id, pl->doc->engine);
    if (e == 1)
        return 1;
    if (e || !wide) {
        wide = static_cast<char16_t *>(Pal_Mem_malloc((count + 1) * sizeof(char16_t)));
        if (!wide)
            return 1;
        for (uint32_t i = 0; i < count; i++)
            wide[i] = b[i];
        wide[count] = 0;
    }
    uint32_t n = 0;
    while (wide[n])
        n++;
    e = text(pl, x, y, wide, n, 0);
    Pal_Mem_free(wide);
    return e;
}

// Alternate (1, even-odd) or winding (2); no other rule fills.
int Metafile_setPolyFillMode(Metafile_Player *pl, int mode)
{
    if (mode != 1 && mode != FILL_WINDING)
        return METAFILE_ERR_FILL_MODE;
    pl->dc.fillMode = mode;
    return 0;
}

int Metafile_saveDc(Metafile_Player *pl)
{
    if (pl->savedCount >= MAX_SAVES) {
        pl->droppedSaves++;
        return 0;
    }
    if (!pl->saved && !(pl->saved = static_cast<Metafile_DcState *>(Pal_Mem_malloc(MAX_SAVES * sizeof(Metafile_DcState)))))
        return 1;
    pl->saved[pl->savedCount++] = pl->dc;
    pl->dc.clips = 0;
    return 0;
}

// Undoes n clips, innermost first.
int popClips(Metafile_Player *pl, int n)
{
    for (; n > 0; n--) {
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, PROP_CLIP, KW_UNCLIP);
        if (int e = insertStyle(pl, &v))
            return e;
    }
    return 0;
}

// The clips of the level being left end with it.
int Metafile_restoreDc(Metafile_Player *pl)
{
    if (pl->droppedSaves > 0) {
        pl->droppedSaves--;
        return 0;
    }
    if (pl->savedCount <= 0)
        return METAFILE_ERR_NO_SAVE;
    const int e = popClips(pl, pl->dc.clips);
    pl->dc = pl->saved[--pl->savedCount];
    return e;
}

// Narrows what is drawn after it to the inside of the path (handed over), until its level is
// restored or the picture ends.
int pushClip(Metafile_Player *pl, Path *path, int evenOdd)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initPathProperty(&v, evenOdd ? STYLE_CLIP_EVENODD : STYLE_CLIP_NONZERO, path);
    const int e = insertStyle(pl, &v);
    Path_destroy(path);
    if (!e)
        pl->dc.clips++;
    return e;
}

// The rectangle (logical units) as a clip: its four corners through the mapping, so a turned
// world transform turns the clip with what it cuts.
int Metafile_intersectClipRect(Metafile_Player *pl, double x1, double y1, double x2, double y2)
{
    Path *path = nullptr;
    if (Path_create(&path, 0x10000))
        return 1;
    int e = pathPoint(pl, path, 1, x1, y1);
    if (!e)
        e = pathPoint(pl, path, 0, x1, y2);
    if (!e)
        e = pathPoint(pl, path, 0, x2, y2);
    if (!e)
        e = pathPoint(pl, path, 0, x2, y1);
    if (!e)
        e = Path_close(path);
    if (e) {
        Path_destroy(path);
        return e;
    }
    return pushClip(pl, path, 0);
}

// A new object in the first free slot (WMF) or in the slot given (EMF). Brushes and fonts keep
// a slot in use; pens and placeholders take it over.
int putObject(Metafile_Player *pl, int64_t slot, const Metafile_Object &o)
{
    if (o.kind == OBJ_BRUSH && (o.style < 0 || o.style > 2))
        return METAFILE_ERR_BRUSH_STYLE;
    if (slot < 0) {
        for (slot = 0; (uint64_t)slot < pl->objCount && pl->objs[slot].kind != OBJ_FREE; slot++) {
        }
        if ((uint64_t)slot >= pl->objCount)
            return METAFILE_ERR_TABLE_FULL;
    }
    if ((uint64_t)slot >= pl->objCount)
        return METAFILE_ERR_BAD_INDEX;
    if ((o.kind == OBJ_BRUSH || o.kind == OBJ_FONT) && pl->objs[slot].kind != OBJ_FREE)
        return METAFILE_ERR_BAD_INDEX;
    pl->objs[slot] = o;
    return 0;
}

void Metafile_selectObject(Metafile_Player *pl, uint32_t slot)
{
    if (pl->emf && (slot & 0x80000000u)) {
        // Stock objects.
        const int n = (int)(slot & 0xFF);
        static const uint32_t kBrushes[5] = {0xFFFFFF, 0xB9B9B9, 0xAFAFAF, 0xAAAAAA, 0x000000};
        if (n <= 5) {
            pl->dc.brush = n == 5 ? brushObject(BS_NULL, 0) : brushObject(0, kBrushes[n]);
            pl->dc.brushSlot = -1;
        } else if (n <= 8) {
            pl->dc.pen = n == 8 ? penObject(PS_NULL, 0, 0) : penObject(0, 0, n == 6 ? 0xFFFFFF : 0);
            pl->dc.penSlot = -1;
        }
        return;
    }
    if (slot >= pl->objCount)
        return;
    const Metafile_Object &o = pl->objs[slot];
    if (o.kind == OBJ_PEN) {
        pl->dc.pen = o;
        pl->dc.penSlot = slot;
    } else if (o.kind == OBJ_BRUSH) {
        pl->dc.brush = o;
        pl->dc.brushSlot = slot;
    } else if (o.kind == OBJ_FONT) {
        pl->dc.font = o;
        pl->dc.fontSlot = slot;
    }
}

// A selected object that goes is deselected: no pen strokes, no brush fills, and text has the
// context's own font.
int Metafile_deleteObject(Metafile_Player *pl, int64_t slot)
{
    if (slot < 0 || (uint64_t)slot >= pl->objCount)
        return METAFILE_ERR_BAD_INDEX;
    if (pl->dc.penSlot == slot) {
        pl->dc.pen = penObject(PS_NULL, 0, 0);
        pl->dc.penSlot = -1;
    }
    if (pl->dc.brushSlot == slot) {
        pl->dc.brush = brushObject(BS_NULL, 0);
        pl->dc.brushSlot = -1;
    }
    if (pl->dc.fontSlot == slot) {
        pl->dc.font = defaultFont();
        pl->dc.fontSlot = -1;
    }
    pl->objs[slot].kind = OBJ_FREE;
    return 0;
}

int Metafile_initObjects(Metafile_Player *pl, uint32_t count)
{
    if (count > MAX_OBJECTS)
        count = MAX_OBJECTS;
    pl->objCount = count;
    pl->objs = count ? static_cast<Metafile_Object *>(Pal_Mem_calloc(count, sizeof(Metafile_Object))) : nullptr;
    return count && !pl->objs ? 1 : 0;
}

// A device-dependent bitmap (type, width, height, width bytes, planes, bits per pixel, rows
// top-down): rebuilt as a top-down DIB, one bit per pixel black and white, deeper ones on a grey
// ramp of their values (the device's palette is not in the file).
int bitmap16(Metafile_Player *pl, double x, double y, double w, double h, const uint8_t *b, uint32_t n)
{
    if (n < 10)
        return METAFILE_ERR_BAD_RECORD;
    const int32_t width = s16(b + 2), height = s16(b + 4);
    const uint32_t widthBytes = u16(b + 6), planes = b[8], bpp = b[9];
    if (width <= 0 || height <= 0 || planes != 1 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24))
        return 0;
    if ((uint64_t)widthBytes * (uint32_t)height > n - 10 || (uint64_t)widthBytes * 8 < (uint64_t)width * bpp)
        return METAFILE_ERR_BAD_RECORD;
    const uint32_t colours = bpp == 24 ? 0 : 1u << bpp;
    const uint32_t stride = ((uint32_t)width * bpp + 31) / 32 * 4;
    const uint32_t bits = 40 + 4 * colours;
    const uint64_t total = bits + (uint64_t)stride * (uint32_t)height;
    uint8_t *dib = (uint8_t *)Pal_Mem_calloc(1, (size_t)total);
    if (!dib)
        return 1;
    auto put32 = [dib](uint32_t at, uint32_t v) {
        for (int k = 0; k < 4; k++)
            dib[at + k] = (uint8_t)(v >> (8 * k));
    };
    put32(0, 40);
    put32(4, (uint32_t)width);
    put32(8, (uint32_t)-height); // rows from the top
    dib[12] = 1;
    dib[14] = (uint8_t)bpp;
    put32(32, colours);
    for (uint32_t i = 0; i < colours; i++) {
        const uint8_t v = (uint8_t)(colours == 2 ? (i ? 255 : 0) : i * 255 / (colours - 1));
        dib[40 + 4 * i] = dib[41 + 4 * i] = dib[42 + 4 * i] = v;
    }
    const uint32_t row = widthBytes < stride ? widthBytes : stride;
    for (int32_t r = 0; r < height; r++)
        memcpy(dib + bits + (uint64_t)stride * (uint32_t)r, b + 10 + (uint64_t)widthBytes * (uint32_t)r, row);
    const int e = Metafile_stretchDib(pl, x, y, w, h, dib, (uint32_t)total, bits);
    Pal_Mem_free(dib);
    return e;
}

// A blit without a source: the box filled with the brush (PATCOPY), black (BLACKNESS) or white
// (WHITENESS), without an outline. Other raster operations need the pixels under them and draw
// nothing.
int patternBlit(Metafile_Player *pl, uint32_t rop, double x, double y, double w, double h)
{
    const Metafile_Object pen = pl->dc.pen, brush = pl->dc.brush;
    if (rop == 0x00000042u)
        pl->dc.brush = brushObject(0, 0x000000);
    else if (rop == 0x00FF0062u)
        pl->dc.brush = brushObject(0, 0xFFFFFF);
    else if (rop != 0x00F00021u)
        return 0;
    pl->dc.pen = penObject(PS_NULL, 0, 0);
    const int e = box(pl, x, y, x + w, y + h, 0);
    pl->dc.pen = pen;
    pl->dc.brush = brush;
    return e;
}

// An EMF bitmap given by its header and bits offsets (counted from the record's start) and
// sizes, drawn over the logical box.
int emfDib(Metafile_Player *pl, const uint8_t *b, uint32_t n, uint64_t offBmi, uint64_t cbBmi, uint64_t offBits, uint64_t cbBits, double x,
           double y, double w, double h)
{
    if (offBmi < 8 || offBits < 8 || offBmi - 8 + cbBmi > n || offBits - 8 + cbBits > n || cbBmi < 12 ||
        cbBmi + cbBits > 0x7FFFFFF0u)
        return METAFILE_ERR_BAD_RECORD;
    uint8_t *dib = (uint8_t *)Pal_Mem_malloc((size_t)(cbBmi + cbBits));
    if (!dib)
        return 1;
    memcpy(dib, b + offBmi - 8, (size_t)cbBmi);
    memcpy(dib + cbBmi, b + offBits - 8, (size_t)cbBits);
    const int e = Metafile_stretchDib(pl, x, y, w, h, dib, (uint32_t)(cbBmi + cbBits), (uint32_t)cbBmi);
    Pal_Mem_free(dib);
    return e;
}

// WMF points: count pairs of 16-bit x, y into doubles.
int wmfPoints(const uint8_t *b, uint32_t count, double **out)
{
    *out = static_cast<double *>(Pal_Mem_malloc((count ? count : 1) * 2 * sizeof(double)));
    if (!*out)
        return 1;
    for (uint32_t i = 0; i < count; i++) {
        (*out)[2 * i] = s16(b + 4 * i);
        (*out)[2 * i + 1] = s16(b + 4 * i + 2);
    }
    return 0;
}

int playWmfRecord(Metafile_Player *pl, uint8_t fn, const uint8_t *p, uint32_t n /* parameter bytes */)
{
    auto w = [&](uint32_t i) { return s16(p + 2 * i); };
    const uint32_t words = n / 2;
    switch (fn) {
    case 0x03: if (words < 1) return METAFILE_ERR_BAD_RECORD; pl->dc.mapMode = w(0); return 0;
    case 0x09: if (n < 4) return METAFILE_ERR_BAD_RECORD; pl->dc.textColour = u32(p); return 0;
    case 0x0B: if (words < 2) return METAFILE_ERR_BAD_RECORD; pl->dc.winOrg[0] = w(1); pl->dc.winOrg[1] = w(0); return 0;
    case 0x0C: if (words < 2) return METAFILE_ERR_BAD_RECORD; pl->dc.winExt[0] = w(1); pl->dc.winExt[1] = w(0); return 0;
    case 0x12: {
        // Scale viewport extent: y by p1 / p0, x by p3 / p2 (unsigned); a zero denominator leaves
        // that axis as it was.
        if (words != 4)
            return METAFILE_ERR_BAD_RECORD;
        for (int k = 0; k < 2; k++) {
            const uint16_t num = (uint16_t)w(3 - 2 * k), den = (uint16_t)w(2 - 2 * k);
            if (den != 0)
                pl->dc.wmfScale[k] = pl->dc.wmfScale[k] * num / den;
        }
        return 0;
    }
    case 0x13:
    case 0x14: {
        if (words < 2)
            return METAFILE_ERR_BAD_RECORD;
        const double pt[2] = {(double)w(1), (double)w(0)};
        if (fn == 0x14) {
            pl->cur[0] = pt[0];
            pl->cur[1] = pt[1];
            return 0;
        }
        return Metafile_polyline(pl, pt, 1, 0, 1);
    }
    case 0x18:
    case 0x1B:
        if (words < 4)
            return METAFILE_ERR_BAD_RECORD;
        return box(pl, w(3), w(2), w(1), w(0), fn == 0x18);
    case 0x1E: return Metafile_saveDc(pl);
    case 0x27: return Metafile_restoreDc(pl);
    case 0x06: if (words < 1) return METAFILE_ERR_BAD_RECORD; return Metafile_setPolyFillMode(pl, w(0));
    case 0x16: if (words < 4) return METAFILE_ERR_BAD_RECORD; return Metafile_intersectClipRect(pl, w(3), w(2), w(1), w(0));
    case 0x2D: if (words < 1) return METAFILE_ERR_BAD_RECORD; Metafile_selectObject(pl, (uint16_t)w(0)); return 0;
    case 0x2E: if (words < 1) return METAFILE_ERR_BAD_RECORD; pl->dc.align = (uint16_t)w(0); return 0;
    case 0x21: {
        if (words < 1)
            return METAFILE_ERR_BAD_RECORD;
        const uint32_t len = (uint16_t)w(0), padded = (len + 1) & ~1u;
        if (2 + padded + 4 > n)
            return METAFILE_ERR_BAD_RECORD;
        return text8(pl, s16(p + 2 + padded + 2), s16(p + 2 + padded), p + 2, len);
    }
    case 0x32: {
        if (words < 4)
            return METAFILE_ERR_BAD_RECORD;
        const uint32_t len = (uint16_t)w(2), options = (uint16_t)w(3);
        const uint32_t start = 8 + ((options & 6) ? 8 : 0);
        if (start + len > n)
            return METAFILE_ERR_BAD_RECORD;
        return text8(pl, w(1), w(0), p + start, len);
    }
    case 0x24:
    case 0x25: {
        if (words < 1)
            return METAFILE_ERR_BAD_RECORD;
        const uint32_t count = (uint16_t)w(0);
        if (2 + (uint64_t)count * 4 > n)
            return METAFILE_ERR_BAD_RECORD;
        double *pts = nullptr;
        if (wmfPoints(p + 2, count, &pts))
            return 1;
        const int e = Metafile_polyline(pl, pts, count, fn == 0x24, 0);
        Pal_Mem_free(pts);
        return e;
    }
    case 0x38: {
        if (words < 1)
            return METAFILE_ERR_BAD_RECORD;
        const uint32_t polys = (uint16_t)w(0);
        if (2 + (uint64_t)polys * 2 > n)
            return METAFILE_ERR_BAD_RECORD;
        uint64_t total = 0;
        for (uint32_t i = 0; i < polys; i++)
            total += (uint16_t)w(1 + i);
        const uint64_t at = 2 + (uint64_t)polys * 2;
        if (at + total * 4 > n)
            return METAFILE_ERR_BAD_RECORD;
        if (!total)
            return 0;
        const auto countAt = [&](uint32_t i) { return (uint32_t)(uint16_t)w(1 + i); };
        return Metafile_polyPolygon(pl, polys, countAt, [&](uint64_t k, double *x, double *y) {
            *x = s16(p + at + 4 * k);
            *y = s16(p + at + 4 * k + 2);
        });
    }
    case 0xF0: if (words < 1) return METAFILE_ERR_BAD_RECORD; return Metafile_deleteObject(pl, (uint16_t)w(0));
    case 0x17: case 0x1A: case 0x30:
        // Arc, pie and chord: end point, start point, then the box, each (y, x) from the last.
        if (words < 8)
            return METAFILE_ERR_BAD_RECORD;
        return arc(pl, w(7), w(6), w(5), w(4), w(3), w(2), w(1), w(0), fn == 0x17 ? 0 : fn == 0x1A ? 2 : 1);
    case 0x43:
        // Stretched DIB: raster operation (2 words), colour use, source box, destination box.
        if (words < 11)
            return METAFILE_ERR_BAD_RECORD;
        return Metafile_stretchDib(pl, w(10), w(9), w(8), w(7), p + 22, n - 22, 0);
    case 0x41:
        // DIB stretch blit with a bitmap: raster operation, source box, destination box.
        if (words < 10)
            return METAFILE_ERR_BAD_RECORD;
        return Metafile_stretchDib(pl, w(9), w(8), w(7), w(6), p + 20, n - 20, 0);
    case 0x40:
        // DIB blit with a bitmap: raster operation, source origin, size, destination.
        if (words < 8)
            return METAFILE_ERR_BAD_RECORD;
        return Metafile_stretchDib(pl, w(7), w(6), w(5), w(4), p + 16, n - 16, 0);
    case 0x33:
        // DIB bits to the device: colour use, scan count, first scan, source y and x, height,
        // width, destination y and x, then the packed bitmap.
        if (words < 9)
            return METAFILE_ERR_BAD_RECORD;
        return Metafile_stretchDib(pl, w(8), w(7), w(6), w(5), p + 18, n - 18, 0);
    case 0x22:
    case 0x23: {
        // Blits with a device-dependent bitmap: raster operation, (source size,) source origin,
        // destination size and origin, then the bitmap; without one (a record of exactly its
        // fields and a reserved word, shorter than any bitmap) the box is filled by the raster
        // operation.
        const uint32_t fields = fn == 0x22 ? 8 : 10;
        if (words < fields + 1)
            return METAFILE_ERR_BAD_RECORD;
        const uint32_t rop = u32(p);
        if (words < fields + 5) {
            const uint32_t d = words - 4; // the destination's four words end the record
            return patternBlit(pl, rop, w(d + 3), w(d + 2), w(d + 1), w(d));
        }
        return bitmap16(pl, w(fields - 1), w(fields - 2), w(fields - 3), w(fields - 4), p + 2 * fields, n - 2 * fields);
    }
    case 0x1D:
        // A pattern blit: raster operation, height, width, y, x.
        if (words < 6)
            return METAFILE_ERR_BAD_RECORD;
        return patternBlit(pl, u32(p), w(5), w(4), w(3), w(2));
    case 0xFA:
        if (n < 10)
            return METAFILE_ERR_BAD_RECORD;
        return putObject(pl, -1, penObject((uint16_t)w(0) & 0xF, (double)(uint16_t)w(1), u32(p + 6) & 0xFFFFFF));
    case 0xFB:
        // Height, width, escapement, orientation, weight, italic, underline, strike-out and
        // character set bytes, four more, then the face in 8 bits.
        if (n < 20)
            return METAFILE_ERR_BAD_RECORD;
        return putObject(pl, -1, fontObject(std::fabs((double)w(0)), w(4), p[10], p[11], p[13], w(2), n - 18,
                                            [&](uint32_t i) { return (char16_t)p[18 + i]; }));
    case 0xFC:
        if (n < 8)
            return METAFILE_ERR_BAD_RECORD;
        return putObject(pl, -1, brushObject((uint16_t)w(0), u32(p + 2) & 0xFFFFFF));
    case 0x42:
    case 0xF7:
    case 0xF9:
    case 0xFF:
        return putObject(pl, -1, otherObject());
    default:
        return 0;
    }
}

int Metafile_playWmf(Metafile_Player *pl, size_t at)
{
    pl->emf = 0;
    if (pl->length < at + 18)
        return METAFILE_ERR_SHORT_HEADER;
    const uint8_t *h = pl->data + at;
    const uint32_t objects = u16(h + 10);
    uint64_t toPlay = ((uint64_t)u32(h + 6) - u16(h + 2)) * 2;
    at += 18;
    if (toPlay > pl->length - at)
        toPlay = pl->length - at;
    defaultDc(&pl->dc, pl->bounds);
    if (Metafile_initObjects(pl, objects))
        return 1;
    const size_t end = at + toPlay;
    while (at + 6 <= end) {
        const uint64_t size = (uint64_t)u32(pl->data + at) * 2;
        const uint8_t fn = pl->data[at + 4];
        if (size < 6 || size > end - at)
            break;
        if (fn == 0x00 && pl->data[at + 5] == 0)
            break; // end of file record
        int e = playWmfRecord(pl, fn, pl->data + at + 6, (uint32_t)(size - 6));
        if (e == METAFILE_ERR_BAD_RECORD) {
            pl->skipped++;
            e = 0;
        }
        if (e)
            return e;
        at += size;
    }
    return 0;
}

int emfPoly(Metafile_Player *pl, const uint8_t *b, uint32_t n, int type)
{
    // Bounds (16), count (4), then the points: 16-bit pairs for the 8x types, 32-bit otherwise.
    if (n < 20)
        return METAFILE_ERR_BAD_RECORD;
    const uint32_t count = u32(b + 16);
    const int small = type >= 85;
    const uint64_t bytes = (uint64_t)count * (small ? 4 : 8);
    if (count > MAX_POINTS || 20 + bytes > n)
        return METAFILE_ERR_BAD_RECORD;
    double *pts = static_cast<double *>(Pal_Mem_malloc((count ? count : 1) * 2 * sizeof(double)));
    if (!pts)
        return 1;
    for (uint32_t i = 0; i < count; i++) {
        pts[2 * i] = small ? s16(b + 20 + 4 * i) : s32(b + 20 + 8 * i);
        pts[2 * i + 1] = small ? s16(b + 22 + 4 * i) : s32(b + 24 + 8 * i);
    }
    int e = 0;
    const int base = small ? type - 83 : type; // 2 bezier, 3 polygon, 4 polyline, 5 bezier-to, 6 polyline-to
    if (base == 2 || base == 5) {
        e = Metafile_polyBezier(pl, pts, count, base == 5);
    } else {
        e = Metafile_polyline(pl, pts, count, base == 3, base == 6);
    }
    Pal_Mem_free(pts);
    return e;
}

int playEmfRecord(Metafile_Player *pl, uint32_t type, const uint8_t *b, uint32_t n)
{
    switch (type) {
    case 9: case 10: case 11: case 12: {
        if (n != 8)
            return METAFILE_ERR_BAD_RECORD;
        double *t = type == 9 ? pl->dc.winExt : type == 10 ? pl->dc.winOrg : type == 11 ? pl->dc.vpExt : pl->dc.vpOrg;
        t[0] = s32(b);
        t[1] = s32(b + 4);
        if (type == 11)
            pl->dc.vpSet = 1;
        return 0;
    }
    case 31: {
        // Scale viewport extent: x by its numerator over its denominator, then y; a zero
        // denominator leaves that extent as it was.
        if (n != 16)
            return METAFILE_ERR_BAD_RECORD;
        for (int k = 0; k < 2; k++)
            if (s32(b + 8 * k + 4) != 0)
                pl->dc.vpExt[k] = pl->dc.vpExt[k] * s32(b + 8 * k) / s32(b + 8 * k + 4);
        pl->dc.vpSet = 1;
        return 0;
    }
    case 17: if (n != 4) return METAFILE_ERR_BAD_RECORD; pl->dc.mapMode = s32(b); return 0;
    case 22: if (n < 2) return METAFILE_ERR_BAD_RECORD; pl->dc.align = u16(b) & 0x1FF; return 0;
    case 24: if (n < 4) return METAFILE_ERR_BAD_RECORD; pl->dc.textColour = u32(b) & 0xFFFFFF; return 0;
    case 27:
        if (n != 8)
            return METAFILE_ERR_BAD_RECORD;
        pl->cur[0] = s32(b);
        pl->cur[1] = s32(b + 4);
        // In a path bracket a move starts the next figure there.
        return pl->inBracket ? pathPoint(pl, pl->bracket, 1, pl->cur[0], pl->cur[1]) : 0;
    case 54: {
        if (n != 8)
            return METAFILE_ERR_BAD_RECORD;
        const double pt[2] = {(double)s32(b), (double)s32(b + 4)};
        return Metafile_polyline(pl, pt, 1, 0, 1);
    }
    case 33: return Metafile_saveDc(pl);
    case 34: if (n != 4) return METAFILE_ERR_BAD_RECORD; return Metafile_restoreDc(pl);
    case 19: if (n < 2) return METAFILE_ERR_BAD_RECORD; return Metafile_setPolyFillMode(pl, u16(b));
    case 30: if (n != 16) return METAFILE_ERR_BAD_RECORD;
        return Metafile_intersectClipRect(pl, s32(b), s32(b + 4), s32(b + 8), s32(b + 12));
    case 67: {
        // The path bracket becomes the clip, filled by the fill mode.
        if (!pl->bracket)
            return 0;
        Path *path = pl->bracket;
        pl->bracket = nullptr;
        pl->inBracket = 0;
        return pushClip(pl, path, pl->dc.fillMode != FILL_WINDING);
    }
    case 37: if (n != 4) return METAFILE_ERR_BAD_RECORD; Metafile_selectObject(pl, (u32(b) & 0x80000000u) ? u32(b) : u32(b) - 1); return 0;
    case 38:
        if (n != 20)
            return METAFILE_ERR_BAD_RECORD;
        return putObject(pl, (int64_t)u32(b) - 1, penObject((int)(u32(b + 4) & 0xF), (double)s32(b + 8), u32(b + 16) & 0xFFFFFF));
    case 95:
        if (n < 36)
            return METAFILE_ERR_BAD_RECORD;
        return putObject(pl, (int64_t)u32(b) - 1, penObject((int)(u32(b + 20) & 0xF), (double)u32(b + 24), u32(b + 32) & 0xFFFFFF));
    case 39:
        if (n != 16)
            return METAFILE_ERR_BAD_RECORD;
        return putObject(pl, (int64_t)u32(b) - 1, brushObject((int)u32(b + 4), u32(b + 8) & 0xFFFFFF));
    case 40:
        if (n != 4)
            return METAFILE_ERR_BAD_RECORD;
        return Metafile_deleteObject(pl, (int64_t)u32(b) - 1);
    case 82:
        if (n < 99)
            return METAFILE_ERR_BAD_RECORD;
        // Height, width, escapement, orientation, weight, italic, underline, strike-out and
        // character set bytes, four more, then up to 32 UTF-16 characters of the face.
        return putObject(pl, (int64_t)u32(b) - 1,
                         fontObject(std::fabs((double)s32(b + 4)), s32(b + 20), b[24], b[25], b[27], s32(b + 12), FACE_CHARS,
                                    [&](uint32_t i) { return (char16_t)u16(b + 32 + 2 * i); }));
    case 49: case 93: case 94:
        if (n < 4)
            return METAFILE_ERR_BAD_RECORD;
        return putObject(pl, (int64_t)u32(b) - 1, otherObject());
    case 42: case 43:
        if (n != 16)
            return METAFILE_ERR_BAD_RECORD;
        return box(pl, s32(b), s32(b + 4), s32(b + 8), s32(b + 12), type == 42);
    case 45: case 46: case 47:
        // Arc, chord and pie: the box, then the start and end radial points.
        if (n != 32)
            return METAFILE_ERR_BAD_RECORD;
        return arc(pl, s32(b), s32(b + 4), s32(b + 8), s32(b + 12), s32(b + 16), s32(b + 20), s32(b + 24), s32(b + 28),
                   type == 45 ? 0 : type == 46 ? 1 : 2);
    case 35: case 36: {
        // World transforms: set, or modify by mode (1 identity, 2 before, 3 after, 4 set).
        if (n < 24)
            return METAFILE_ERR_BAD_RECORD;
        double m[6];
        for (int i = 0; i < 6; i++) {
            float f;
            memcpy(&f, b + 4 * i, 4);
            m[i] = std::isfinite(f) ? f : 0;
        }
        const uint32_t mode = type == 35 ? 4 : n >= 28 ? u32(b + 24) : 0;
        double *x = pl->dc.xform;
        if (mode == 1) {
            const double id[6] = {1, 0, 0, 1, 0, 0};
            memcpy(x, id, sizeof id);
        } else if (mode == 2 || mode == 3) {
            // 2: the new transform applies first; 3: after the current one.
            const double *f = mode == 2 ? m : x, *g = mode == 2 ? x : m;
            const double r[6] = {f[0] * g[0] + f[1] * g[2], f[0] * g[1] + f[1] * g[3], f[2] * g[0] + f[3] * g[2],
                                 f[2] * g[1] + f[3] * g[3], f[4] * g[0] + f[5] * g[2] + g[4], f[4] * g[1] + f[5] * g[3] + g[5]};
            memcpy(x, r, sizeof r);
        } else if (mode == 4) {
            memcpy(x, m, sizeof m);
        }
        return 0;
    }
    case 81: {
        // Stretched DIB bits: bounds, destination, source box, where the header and the bits
        // are (counted from the record's start), usage, raster operation, destination size.
        if (n < 72)
            return METAFILE_ERR_BAD_RECORD;
        return emfDib(pl, b, n, u32(b + 40), u32(b + 44), u32(b + 48), u32(b + 52), s32(b + 16), s32(b + 20), s32(b + 64),
                      s32(b + 68));
    }
    case 76: case 77: {
        // Bit-block and stretched blits: bounds, destination box, raster operation, source origin,
        // source transform, background, usage, the bitmap's header and bits; a stretched blit adds
        // the source size. Without a bitmap the box is filled by the raster operation.
        if (n < (type == 76 ? 92u : 100u))
            return METAFILE_ERR_BAD_RECORD;
        if (u32(b + 80) == 0)
            return patternBlit(pl, u32(b + 32), s32(b + 16), s32(b + 20), s32(b + 24), s32(b + 28));
        return emfDib(pl, b, n, u32(b + 76), u32(b + 80), u32(b + 84), u32(b + 88), s32(b + 16), s32(b + 20), s32(b + 24),
                      s32(b + 28));
    }
    case 80:
        // DIB bits to the device: bounds, destination, source origin and size (drawn at that
        // size), the header and bits, usage and the scan lines given.
        if (n < 68)
            return METAFILE_ERR_BAD_RECORD;
        return emfDib(pl, b, n, u32(b + 40), u32(b + 44), u32(b + 48), u32(b + 52), s32(b + 16), s32(b + 20), s32(b + 32),
                      s32(b + 36));
    case 59:
        if (!pl->inBracket) {
            if (Path_create(&pl->bracket, 0x10000))
                return 1;
            pl->inBracket = 1;
        }
        return 0;
    case 60:
        return 0;
    case 61:
        return pl->inBracket ? Path_close(pl->bracket) : 0;
    case 62: case 63: case 64: {
        if (!pl->bracket)
            return 0;
        Path *path = pl->bracket;
        pl->bracket = nullptr;
        pl->inBracket = 0;
        return emitPath(pl, path, type != 64, type != 62);
    }
    case 83: case 84: {
        if (n < 68)
            return METAFILE_ERR_BAD_RECORD;
        const uint32_t count = u32(b + 36), off = u32(b + 40);
        // The string's offset counts from the record's start, header included.
        const uint64_t start = off >= 8 ? off - 8 : 68;
        const uint64_t bytes = (uint64_t)count * (type == 84 ? 2 : 1);
        if (start + bytes > n)
            return METAFILE_ERR_BAD_RECORD;
        const double x = s32(b + 28), y = s32(b + 32);
        if (type == 83)
            return text8(pl, x, y, b + start, count);
        char16_t buf[1024];
        const uint32_t c = count > 1024 ? 1024 : count;
        for (uint32_t i = 0; i < c; i++)
            buf[i] = u16(b + start + 2 * i);
        // Right to left when the options ask for it, unless the text is glyph indexes.
        const uint32_t options = u32(b + 44);
        return text(pl, x, y, buf, c, (options & 0x80) && !(options & 0x10));
    }
    case 2: case 3: case 4: case 5: case 6: case 85: case 86: case 87: case 88: case 89:
        return emfPoly(pl, b, n, (int)type);
    case 8: case 91: {
        // Polypolygons: bounds (16), polygon count (4), total points (4), counts, points.
        if (n < 24)
            return METAFILE_ERR_BAD_RECORD;
        const uint32_t polys = u32(b + 16), total = u32(b + 20);
        const int small = type == 91;
        const uint64_t at = 24 + (uint64_t)polys * 4;
        if (polys > MAX_POINTS || total > MAX_POINTS || at + (uint64_t)total * (small ? 4 : 8) > n)
            return METAFILE_ERR_BAD_RECORD;
        uint64_t sum = 0;
        for (uint32_t i = 0; i < polys; i++)
            sum += u32(b + 24 + 4 * i);
        if (sum > total)
            return METAFILE_ERR_BAD_RECORD;
        if (!sum)
            return 0;
        const auto countAt = [&](uint32_t i) { return u32(b + 24 + 4 * i); };
        return Metafile_polyPolygon(pl, polys, countAt, [&](uint64_t k, double *x, double *y) {
            *x = small ? s16(b + at + 4 * k) : s32(b + at + 8 * k);
            *y = small ? s16(b + at + 4 * k + 2) : s32(b + at + 8 * k + 4);
        });
    }
    default:
        return 0;
    }
}

int Metafile_playEmf(Metafile_Player *pl, int useHeaderBounds)
{
    pl->emf = 1;
    if (pl->length < 88)
        return 0;
    const uint32_t h = u32(pl->data + 4);
    if (h < 88 || h > pl->length)
        return 0;
    if (useHeaderBounds) {
        for (int i = 0; i < 4; i++)
            pl->bounds[i] = s32(pl->data + 8 + 4 * i);
        // Inclusive bounds: the last pixel counts.
        pl->bounds[2] += 1;
        pl->bounds[3] += 1;
    }
    if (!(pl->bounds[2] > pl->bounds[0]) || !(pl->bounds[3] > pl->bounds[1])) {
        pl->bounds[0] = pl->bounds[1] = 0;
        pl->bounds[2] = pl->bounds[3] = 1000;
    }
    defaultDc(&pl->dc, pl->bounds);
    pl->dc.winOrg[0] = pl->dc.winOrg[1] = 0;
    if (Metafile_initObjects(pl, u16(pl->data + 56)))
        return 1;
    uint64_t end = u32(pl->data + 48);
    if (end > pl->length)
        end = pl->length;
    size_t at = h;
    while (at + 8 <= end) {
        const uint32_t type = u32(pl->data + at), size = u32(pl->data + at + 4);
        if (size > end - at)
            break;
        if (type == 14)
            break; // end of file
        // A record claiming less than its header is its header alone: one the player acts on is
        // then short (and skipped), one it ignores costs nothing, and playback goes on.
        const uint32_t step = size < 8 ? 8 : size;
        int e = playEmfRecord(pl, type, pl->data + at + 8, step - 8);
        if (e == METAFILE_ERR_BAD_RECORD) {
            pl->skipped++;
            e = 0;
        }
        if (e)
            return e;
        at += step;
    }
    return 0;
}

} // namespace

int Metafile_isWmfHeader(const uint8_t *b)
{
    return u16(b) == 1 && u16(b + 2) == 9 && u16(b + 16) == 0 && u32(b + 12) > 4;
}

int Metafile_render(const uint8_t *data, size_t length, Edr_Doc *doc, Edr_Node *parent, const int32_t target[4],
                    const int32_t *bounds, int keepAspect)
{
    Metafile_Player pl{};
    pl.data = data;
    pl.length = length;
    pl.doc = doc;
    memcpy(pl.target, target, sizeof pl.target);
    pl.keepAspect = keepAspect;
    const double defaults[4] = {0, 0, 1000, 1000};
    for (int i = 0; i < 4; i++)
        pl.bounds[i] = bounds ? bounds[i] : defaults[i];
    int e = Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, 0, &pl.group);
    if (e)
        return e;
    if (length > 87 && u32(data + 40) == EMF_SIGNATURE && u32(data) == 1) {
        // An enhanced metafile's records are in its own device's units, which only its header's
        // bounds give: bounds a caller knows come in other units (an Office picture store gives
        // the frame in hundredths of a millimetre), and with them a LibreOffice picture in a
        // slide shrank to a dot in the corner of its frame.
        e = Metafile_playEmf(&pl, 1);
    } else if (length >= 40 && u32(data) == (uint32_t)PLACEABLE_MAGIC && Metafile_isWmfHeader(data + 22)) {
        uint16_t x = 0;
        for (int i = 0; i < 11; i++)
            x ^= u16(data + 2 * i);
        if (x != 0) {
            e = METAFILE_ERR_NOT_METAFILE;
        } else {
            if (!bounds)
                for (int i = 0; i < 4; i++)
                    pl.bounds[i] = s16(data + 6 + 2 * i);
            e = Metafile_playWmf(&pl, 22);
        }
    } else if (length >= 26 && u16(data) < 9 && s16(data + 2) > 0 && s16(data + 4) > 0 && Metafile_isWmfHeader(data + 8)) {
        if (!bounds) {
            pl.bounds[0] = pl.bounds[1] = 0;
            pl.bounds[2] = s16(data + 2);
            pl.bounds[3] = s16(data + 4);
        }
        e = Metafile_playWmf(&pl, 8);
    } else if (length >= 34 && u32(data) < 9 && s32(data + 4) > 0 && s32(data + 8) > 0 && Metafile_isWmfHeader(data + 16)) {
        if (!bounds) {
            pl.bounds[0] = pl.bounds[1] = 0;
            pl.bounds[2] = s32(data + 4);
            pl.bounds[3] = s32(data + 8);
        }
        e = Metafile_playWmf(&pl, 16);
    } else if (length >= 18 && Metafile_isWmfHeader(data)) {
        e = Metafile_playWmf(&pl, 0);
    } else {
        e = METAFILE_ERR_NOT_METAFILE;
    }
    // Clips still in force end with the picture, so nothing drawn after it is cut.
    int open = pl.dc.clips;
    for (int i = 0; i < pl.savedCount; i++)
        open += pl.saved[i].clips;
    const int popped = popClips(&pl, open);
    if (!e)
        e = popped;
    if (pl.bracket)
        Path_destroy(pl.bracket);
    Pal_Mem_free(pl.saved);
    Pal_Mem_free(pl.objs);
    Edr_Obj_release(doc, pl.group);
    return e;
}
