/* Stroking: the open subpath's points are kept in user units; when the subpath ends they are
 * cut into dashes, and every piece, join and cap becomes a small polygon, all turned the same
 * way, whose edges go to the stroke buckets. Filled by the non-zero rule their union is the
 * stroke; each polygon point is mapped through the transform, so pens scale with it. */
#include <math.h>

#include "gmesh.h"

enum {
    GSTROKE_MIN_ROUND_STEPS = 8,
    GSTROKE_MAX_ROUND_STEPS = 256,
    GSTROKE_ROUND_BUDGET = 1 << 17,
    GSTROKE_MAX_POINTS = 1 << 22,
    /* dashes far finer than the path is long would take for ever: a subpath draws at most
     * this many, and what lies beyond them is dropped */
    GSTROKE_MAX_DASHES = 1 << 14,
};

static int32_t toFix(double v)
{
    if (!(v == v))
        return 0;
    v *= 32768.0;
    return (int32_t)(v > 2147483647.0 ? 2147483647.0 : v < -2147483648.0 ? -2147483648.0 : v);
}

static int addEdge(GMeshAa *m, double ux0, double uy0, double ux1, double uy1)
{
    int32_t x0, y0, x1, y1;
    GMesh_MapPoint(m, toFix(ux0), toFix(uy0), &x0, &y0);
    GMesh_MapPoint(m, toFix(ux1), toFix(uy1), &x1, &y1);
    if (m->hitTest) {
        /* every outline polygon winds +1: the point is on the stroke when the sum is not 0 */
        m->hitTester.strokeHits += GHit_Crossing(m->hitX, m->hitY, x0, y0, x1, y1, 1, 0);
        return 1;
    }
    if (!m->strokeBuckets)
        return 0;
    GSegment *s = GSegment_NewLine(m->linePool, x0, y0, x1, y1, 1, 0, 0, -1, 0);
    if (!s)
        return x0 == x1 && y0 == y1;
    int32_t rowFirst = m->clip->clipY0 >> 15, rowLast = m->clip->clipY1 >> 15, row = s->topY >> 15;
    int32_t rows = m->rowBottom - m->rowTop + 2;
    if (row > rowLast || row >= rows) {
        GRecordPool_GiveA(m->linePool, s);
        return 1;
    }
    if (row < rowFirst)
        row = rowFirst;
    s->next = m->strokeBuckets[row].first;
    m->strokeBuckets[row].first = s;
    return 1;
}

/* A closed polygon, turned so that its inside winds +1 whichever way it was listed. */
static int addPolygon(GMeshAa *m, const double *p, int n)
{
    double area = 0;
    for (int i = 0; i < n; ++i) {
        int j = (i + 1) % n;
        area += p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
    }
    if (area == 0)
        return 1;
    int ok = 1;
    for (int i = 0; i < n; ++i) {
        int a = area > 0 ? i : n - 1 - i, b = area > 0 ? (i + 1) % n : (2 * n - 2 - i) % n;
        ok &= addEdge(m, p[2 * a], p[2 * a + 1], p[2 * b], p[2 * b + 1]);
    }
    return ok;
}

/* Corners of a round cap or join: enough that the chords stay within 1/50 pixel of the circle
 * on the device, whatever the pen's size and the transform's scale. */
static int roundSteps(const GMeshAa *m, double h)
{
    const GMatrix *t = &m->matrix;
    double sx = hypot(t->a, t->c) / 32768.0, sy = hypot(t->b, t->d) / 32768.0;
    double r = h * (sx > sy ? sx : sy);
    /* a path of thousands of round dashes falls back to coarse corners rather than taking long */
    if (!(r > 0.02) || !m->strokePath || m->strokePath->roundCorners > GSTROKE_ROUND_BUDGET)
        return GSTROKE_MIN_ROUND_STEPS;
    double n = ceil(M_PI / acos(1 - 0.02 / r));
    return n < GSTROKE_MIN_ROUND_STEPS ? GSTROKE_MIN_ROUND_STEPS
           : n > GSTROKE_MAX_ROUND_STEPS ? GSTROKE_MAX_ROUND_STEPS : (int)n;
}

static int addDisc(GMeshAa *m, double x, double y, double h)
{
    double p[2 * GSTROKE_MAX_ROUND_STEPS];
    int n = roundSteps(m, h);
    if (m->strokePath)
        m->strokePath->roundCorners += n;
    /* the polygon's corners on a slightly larger circle keep its area the disc's */
    double r = h / sqrt(sin(2 * M_PI / n) * n / (2 * M_PI));
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * i / n;
        p[2 * i] = x + r * cos(a);
        p[2 * i + 1] = y + r * sin(a);
    }
    return addPolygon(m, p, n);
}

/* The miter's tip as an offset from the vertex, for unit directions in and out and half width h;
 * 0 when the join is to be bevelled. The limit bounds the tip's distance along each axis and the
 * tip's distance beyond the middle of the two offset corners, not the tip's own distance, so a
 * right angle keeps its miter down to a limit of h. Nearly straight vertices (the sine of the
 * turn within 1/16) are bevelled whatever the limit. */
static int miterTip(double d1x, double d1y, double d2x, double d2y, double h, double limit, double *tx, double *ty)
{
    double inX = -d1y, inY = d1x, outX = -d2y, outY = d2x;
    double turn = inY * outX - inX * outY;
    if (fabs(turn) <= 2048 / 32768.0 || !(limit > 0))
        return 0;
    double j = h * (inX + outX) / 2, l = h * (inY + outY) / 2;
    double k = fabs(h * inX - j), mm = fabs(h * inY - l);
    double n = fabs(l) < fabs(j) ? mm / fabs(j) : k / fabs(l);
    double ex = mm * n, ey = n * k;
    double tipX = j + (j < 0 ? -ex : ex), tipY = l + (l < 0 ? -ey : ey);
    const double slack = 1e-9;
    if (fabs(tipX) > limit + slack || fabs(tipY) > limit + slack || hypot(ex, ey) > limit + slack)
        return 0;
    /* the tip lies on the outer side: against the offsets when the path turns that way */
    *tx = turn < 0 ? -tipX : tipX;
    *ty = turn < 0 ? -tipY : tipY;
    return 1;
}

/* One open (or closed) polyline with its caps and joins. */
static int strokePolyline(GMeshAa *m, const GLineStyle *s, const double *p, int n, int closed)
{
    double h = s->width / 65536.0;
    int ok = 1;
    for (int i = 0; i + 1 < n; ++i) {
        double dx = p[2 * i + 2] - p[2 * i], dy = p[2 * i + 3] - p[2 * i + 1], len = hypot(dx, dy);
        if (len == 0)
            continue;
        double ux = dx / len, uy = dy / len, nx = -uy * h, ny = ux * h;
        double ax = p[2 * i], ay = p[2 * i + 1], bx = p[2 * i + 2], by = p[2 * i + 3];
        if (!closed && s->cap == GCAP_SQUARE) {
            if (i == 0)
                ax -= ux * h, ay -= uy * h;
            if (i + 2 == n)
                bx += ux * h, by += uy * h;
        }
        const double quad[8] = {ax + nx, ay + ny, bx + nx, by + ny, bx - nx, by - ny, ax - nx, ay - ny};
        ok &= addPolygon(m, quad, 4);
    }
    /* joins at the inner points, and at the start of a closed path */
    for (int i = closed ? 0 : 1; i < (closed ? n - 1 : n - 1); ++i) {
        int prev = i == 0 ? n - 2 : i - 1, next = i + 1;
        double x = p[2 * i], y = p[2 * i + 1];
        double d1x = x - p[2 * prev], d1y = y - p[2 * prev + 1], d2x = p[2 * next] - x, d2y = p[2 * next + 1] - y;
        double l1 = hypot(d1x, d1y), l2 = hypot(d2x, d2y);
        if (l1 == 0 || l2 == 0)
            continue;
        d1x /= l1, d1y /= l1, d2x /= l2, d2y /= l2;
        if (s->join == GJOIN_ROUND) {
            ok &= addDisc(m, x, y, h);
            continue;
        }
        double cross = d1x * d2y - d1y * d2x;
        if (cross == 0)
            continue;
        /* the outer side: where the turn opens */
        double side = cross > 0 ? -1 : 1;
        double n1x = -d1y * h * side, n1y = d1x * h * side, n2x = -d2y * h * side, n2y = d2x * h * side;
        const double bevel[6] = {x, y, x + n1x, y + n1y, x + n2x, y + n2y};
        double tipX, tipY;
        if (s->join == GJOIN_MITER && miterTip(d1x, d1y, d2x, d2y, h, s->miter / 32768.0, &tipX, &tipY)) {
            const double miter[8] = {x, y, x + n1x, y + n1y, x + tipX, y + tipY, x + n2x, y + n2y};
            ok &= addPolygon(m, miter, 4);
            continue;
        }
        ok &= addPolygon(m, bevel, 3);
    }
    if (!closed && s->cap == GCAP_ROUND && n >= 2) {
        ok &= addDisc(m, p[0], p[1], h);
        ok &= addDisc(m, p[2 * n - 2], p[2 * n - 1], h);
    }
    return ok;
}

static int appendPoint(GStrokePath *path, double x, double y)
{
    if (path->count == path->capacity) {
        if (path->capacity >= GSTROKE_MAX_POINTS)
            return 0;
        int32_t grown = path->capacity ? path->capacity * 2 : 64;
        double *xy = (double *)GMem_Alloc(sizeof(double) * 2 * (size_t)grown);
        if (!xy)
            return 0;
        if (path->count)
            GMem_Copy(xy, path->xy, sizeof(double) * 2 * (size_t)path->count);
        GMem_Free(path->xy);
        path->xy = xy;
        path->capacity = grown;
    }
    path->xy[2 * path->count] = x;
    path->xy[2 * path->count + 1] = y;
    path->count++;
    return 1;
}

int GMesh_StrokePoint(GMeshAa *m, int32_t x, int32_t y);
int GMesh_StrokePoint(GMeshAa *m, int32_t x, int32_t y)
{
    if (m->lineStyle == 0 || !m->rowBuckets)
        return 1;
    if (!m->strokePath) {
        m->strokePath = (GStrokePath *)GMem_Alloc(sizeof(GStrokePath));
        if (!m->strokePath)
            return 0;
        GMem_Set(m->strokePath, 0, sizeof(GStrokePath));
    }
    return appendPoint(m->strokePath, x / 32768.0, y / 32768.0);
}

/* Cuts the polyline into its drawn dashes, walking the pattern from the subpath's phase. */
static int strokeDashed(GMeshAa *m, const GLineStyle *s, const double *p, int n)
{
    const int32_t *dash = s->dashes;
    int index = m->dashIndex >= 1 && m->dashIndex < s->dashCount ? m->dashIndex : 1;
    double done = m->dashDone / 32768.0;
    GStrokePath piece = {NULL, 0, 0, 0};
    int ok = 1, drawn = 0;
    if (index % 2 == 1)
        ok &= appendPoint(&piece, p[0], p[1]);
    for (int i = 0; i + 1 < n && ok && drawn < GSTROKE_MAX_DASHES; ++i) {
        double x = p[2 * i], y = p[2 * i + 1], dx = p[2 * i + 2] - x, dy = p[2 * i + 3] - y;
        double len = hypot(dx, dy), at = 0;
        while (len - at > 0 && drawn < GSTROKE_MAX_DASHES) {
            double rest = dash[index] / 32768.0 - done;
            if (len - at < rest) {
                done += len - at;
                break;
            }
            at += rest;
            done = 0;
            double cx = x + dx * at / len, cy = y + dy * at / len;
            if (index % 2 == 1) {
                ok &= appendPoint(&piece, cx, cy);
                ok &= strokePolyline(m, s, piece.xy, piece.count, 0);
                piece.count = 0;
                ++drawn;
            } else {
                ok &= appendPoint(&piece, cx, cy);
            }
            if (++index == s->dashCount)
                index = 1;
        }
        if (index % 2 == 1)
            ok &= appendPoint(&piece, p[2 * i + 2], p[2 * i + 3]);
    }
    if (index % 2 == 1 && piece.count >= 2 && drawn < GSTROKE_MAX_DASHES)
        ok &= strokePolyline(m, s, piece.xy, piece.count, 0);
    GMem_Free(piece.xy);
    return ok;
}

uint32_t GMesh_LineColour(const GMeshAa *m, const GLineStyle *s)
{
    if (!s)
        return 0;
    const uint8_t *c = s->colour;
    const int swap = m && m->swapRedBlue == 1;
    return (uint32_t)c[swap ? 2 : 0] | (uint32_t)c[1] << 8 | (uint32_t)c[swap ? 0 : 2] << 16 | (uint32_t)c[3] << 24;
}

/* The shape's layer of the line style, made (in style order) when it has none yet; null without
 * memory. */
static GStrokeLayer *layerOf(GMeshAa *m, uint16_t style)
{
    GStrokeLayer **at = &m->strokeLayers;
    while (*at && (*at)->style < style)
        at = &(*at)->next;
    if (*at && (*at)->style == style)
        return *at;
    const size_t rows = (size_t)(m->rowBottom - m->rowTop + 2);
    GStrokeLayer *layer = (GStrokeLayer *)GMem_Alloc(sizeof(GStrokeLayer));
    GSegmentBucket *buckets = (GSegmentBucket *)GMem_Alloc(rows * sizeof(GSegmentBucket));
    if (!layer || !buckets) {
        GMem_Free(layer);
        GMem_Free(buckets);
        return NULL;
    }
    GMem_Set(buckets, 0, rows * sizeof(GSegmentBucket));
    layer->style = style;
    layer->rows = buckets;
    layer->next = *at;
    *at = layer;
    return layer;
}

int GMesh_FlushStroke(GMeshAa *m)
{
    GStrokePath *path = m->strokePath;
    if (!path || path->count == 0)
        return 1;
    int ok = 1;
    const GLineStyle *s = m->lineStyle && m->lineStyle < m->lineStyleCount ? m->lineStyles[m->lineStyle] : NULL;
    if (s && m->rowBuckets && path->count >= 2) {
        /* a hit test only counts crossings: it needs no layer */
        GStrokeLayer *layer = m->hitTest ? NULL : layerOf(m, m->lineStyle);
        if (layer || m->hitTest) {
            if (layer) {
                const uint32_t colour = GMesh_LineColour(NULL, s);
                for (int i = 0; i < 4; ++i)
                    layer->colour[i] = (uint8_t)(colour >> (8 * i));
                m->strokeBuckets = layer->rows;
            }
            const double *p = path->xy;
            int n = path->count;
            int closed = n > 2 && p[0] == p[2 * n - 2] && p[1] == p[2 * n - 1];
            if (m->dashing && s->dashes && s->dashCount > 1)
                ok = strokeDashed(m, s, p, n);
            else
                ok = strokePolyline(m, s, p, n, closed);
            m->strokeBuckets = NULL;
        } else {
            ok = 0;
        }
    }
    path->count = 0;
    path->roundCorners = 0;
    return ok;
}
