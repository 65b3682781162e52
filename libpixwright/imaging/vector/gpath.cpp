/*
 * Turns a command list into a linked list of lines and curves, measuring each as it is appended
 * and adding its length to the path's total. A curve is halved to a depth chosen from how far its
 * control points bend, and the chords of the pieces are summed into its table. Creation runs
 * through the append step, which may also be called again to extend a path. If any command fails,
 * creation deletes the whole path, while a direct append leaves the earlier segments in place.
 */
#include "gpath.h"

#include "gfix.h"
#include "gstep.h"

/* A chord's length; -1 when it does not fit 31 bits, which fails the measurement. */
static int64_t chord(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx < 0)
        dx = -dx;
    if (dy < 0)
        dy = -dy;
    // With both sides below 2^30 the hypotenuse stays under about 1.52 * 2^30, so it fits an
    // int32_t.
    if (dx >= (1 << 30) || dy >= (1 << 30))
        return -1;
    return GFix_Length((int32_t)dx, (int32_t)dy);
}

static int64_t mid(int64_t a, int64_t b) { return (a + b) >> 1; }

/* Splits at t = 1/2 down to the depth, first half first; appends each piece's chord. */
static int measure(const int64_t *p, int n, int level, int depth, int32_t *table, int *at, int64_t *sum)
{
    // All leaves lie at the same depth, so entry k holds the length up to t = (k + 1) / 2^depth.
    // Depth 2 gives entries for t = 1/4, 1/2, 3/4 and 1, the last being the curve's length.
    if (level == depth) {
        int64_t c = chord(p[0], p[1], p[2 * (n - 1)], p[2 * (n - 1) + 1]);
        if (c < 0 || *sum + c > INT32_MAX)
            return 0;
        *sum += c;
        table[(*at)++] = (int32_t)*sum;
        return 1;
    }
    int64_t left[8], right[8], work[8];
    for (int i = 0; i < 2 * n; ++i)
        work[i] = p[i];
    /* de Casteljau: each round the first and last points of the shrinking polygon are kept */
    for (int round = 0; round < n; ++round) {
        left[2 * round] = work[0];
        left[2 * round + 1] = work[1];
        // The right half is filled from its end backwards, so both halves run in the curve's own
        // direction.
        right[2 * (n - 1 - round)] = work[2 * (n - 1 - round)];
        right[2 * (n - 1 - round) + 1] = work[2 * (n - 1 - round) + 1];
        for (int i = 0; i + 1 < n - round; ++i) {
            work[2 * i] = mid(work[2 * i], work[2 * i + 2]);
            work[2 * i + 1] = mid(work[2 * i + 1], work[2 * i + 3]);
        }
    }
    // The left half must go first: both calls share the running sum and the table position. A
    // failure on the left skips the right.
    return measure(left, n, level + 1, depth, table, at, sum) && measure(right, n, level + 1, depth, table, at, sum);
}

// Size of the second difference at three successive points, |x| + |y|. It is 0 for evenly spaced
// points on a line; (0,0), (10,20), (20,0) give 0 + 40 = 40.
static int64_t bend(const GPoint *p, int i)
{
    int64_t ax = (int64_t)p[i].x - 2 * (int64_t)p[i + 1].x + p[i + 2].x;
    int64_t ay = (int64_t)p[i].y - 2 * (int64_t)p[i + 1].y + p[i + 2].y;
    return (ax < 0 ? -ax : ax) + (ay < 0 ? -ay : ay);
}

// Returns 0 on a bad point count, failed allocation or a length out of range. The caller must free
// the points block even after a failed measurement.
int GPathSegment_Init(GPathSegment *segment, const GPoint *points, int n)
{
    if (n < 2 || n > 4)
        return 0;
    GPoint p[4];
    int count = 0;
    for (int i = 0; i < n; ++i)
        p[count++] = points[i];
    /* a point equal to its predecessor adds nothing: a cubic with its first control on its start
     * is a quadratic */
    for (int i = 1; i < count && count > 2;)
        if (p[i].x == p[i - 1].x && p[i].y == p[i - 1].y) {
            // The index stays put after a removal, so the point moved in is tested too: A A A B
            // shrinks to the line A B. Two points are always kept, so a line may have length 0.
            for (int j = i; j + 1 < count; ++j)
                p[j] = p[j + 1];
            --count;
        } else {
            ++i;
        }
    int depth = 0;
    if (count > 2) {
        // A cubic has two second differences; the larger one sets the depth for the whole curve.
        int64_t m = bend(p, 0);
        if (count == 4 && bend(p, 1) > m)
            m = bend(p, 1);
        depth = GFlatten_Depth(m);
        if (depth > GPATH_MAX_DEPTH)
            depth = GPATH_MAX_DEPTH;
    }
    int tableEntries = count > 2 ? 1 << depth : 0;
    // Coordinates and table share one block, so freeing the points frees both. A cubic at depth 3
    // takes 8 + 8 entries.
    int32_t *block = (int32_t *)GMem_Alloc(sizeof(int32_t) * (2 * count + tableEntries));
    if (!block)
        return 0;
    for (int i = 0; i < count; ++i) {
        block[2 * i] = p[i].x;
        block[2 * i + 1] = p[i].y;
    }
    segment->points = block;
    segment->pointCount = (uint16_t)count;
    if (count == 2) {
        int64_t c = chord(p[0].x, p[0].y, p[1].x, p[1].y);
        segment->lengths = NULL;
        segment->entries = 0;
        segment->length = (int32_t)c;
        return c >= 0;
    }
    segment->lengths = block + 2 * count;
    int64_t coords[8], sum = 0;
    for (int i = 0; i < 2 * count; ++i)
        coords[i] = block[i];
    int at = 0;
    int ok = measure(coords, count, 0, depth, segment->lengths, &at, &sum);
    segment->entries = (uint16_t)at;
    segment->length = (int32_t)sum;
    return ok;
}

static void segmentDelete(GPathSegment *segment)
{
    GMem_Free(segment->points);
    GMem_Free(segment);
}

int GPath_AppendCommands(GPath *path, const GPoint *points, int pointCount, const uint8_t *commands, int commandCount)
{
    if (!path || !points || !commands || pointCount < 1 || commandCount < 1)
        return 0;
    GPathSegment **tail = &path->first;
    while (*tail)
        tail = &(*tail)->next;
    // Each call starts at the origin, not where the path ended, so a list without a leading move
    // draws from (0, 0).
    GPoint current = {0, 0}, start = {0, 0};
    int next = 0;
    int32_t total = path->length;
    for (int i = 0; i < commandCount; ++i) {
        int code = commands[i];
        int need = code == GPATH_MOVE || code == GPATH_LINE ? 1 : code == GPATH_CUBIC ? 3 : code == GPATH_QUAD ? 2 : 0;
        // Unknown codes are skipped and consume no points.
        if (code < GPATH_MOVE || code > GPATH_CLOSE)
            continue;
        if (next + need > pointCount)
            return 0; /* the list asks for more points than it has */
        if (code == GPATH_MOVE) {
            current = start = points[next++];
            continue;
        }
        GPoint p[4];
        p[0] = current;
        int n = 1;
        // Closing adds a line back to the last move's point, even if the current point is already
        // there.
        if (code == GPATH_CLOSE)
            p[n++] = start;
        else
            for (int k = 0; k < need; ++k)
                p[n++] = points[next++];
        GPathSegment *segment = (GPathSegment *)GMem_Alloc(sizeof(GPathSegment));
        if (!segment)
            return 0;
        // Clears the links and pointers, so a segment that fails early holds no stray points
        // pointer when deleted.
        GMem_Set(segment, 0, sizeof *segment);
        if (!GPathSegment_Init(segment, p, n)) {
            segmentDelete(segment);
            return 0;
        }
        *tail = segment;
        tail = &segment->next;
        current = p[n - 1];
        // The segment is already linked here, so deleting the path frees it even when the total
        // would overflow.
        if ((int64_t)total + segment->length > INT32_MAX)
            return 0;
        total += segment->length;
        path->length = total;
    }
    return 1;
}

GPath *GPath_Create(const GPoint *points, int pointCount, const uint8_t *commands, int commandCount)
{
    GPath *path = (GPath *)GMem_Alloc(sizeof(GPath));
    if (!path)
        return NULL;
    GMem_Set(path, 0, sizeof *path);
    if (!GPath_AppendCommands(path, points, pointCount, commands, commandCount)) {
        GPath_Delete(path);
        return NULL;
    }
    return path;
}

int32_t GPath_Length(const GPath *path) { return path ? path->length : 0; }

void GPath_Delete(GPath *path)
{
    if (!path)
        return;
    GPathSegment *s = path->first;
    while (s) {
        GPathSegment *next = s->next;
        segmentDelete(s);
        s = next;
    }
    GMem_Free(path);
}
