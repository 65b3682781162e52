/* The converters' colour quantiser: a histogram over colour cells, then a target palette by
 * median cut (16 colours), by popularity (256 of 4096 cells, or 16 of a 256-colour palette), or
 * by the spread reduction of a 256-colour palette; the histogram becomes the look-up table. */
#include <stdlib.h>
#include <string.h>

#include "imgcvt.h"

namespace {

int distance(int b0, int g0, int r0, int b1, int g1, int r1)
{
    // The square root is left out because the results are only compared with one another. With
    // channels up to 255 the largest value is 3 * 255 * 255 = 195075.
    return (b0 - b1) * (b0 - b1) + (g0 - g1) * (g0 - g1) + (r0 - r1) * (r0 - r1);
}

int distance(const ImgPaletteEntry &a, const ImgPaletteEntry &b)
{
    return distance(a.blue, a.green, a.red, b.blue, b.green, b.red);
}

/* the top bits of a row's pixel as red, green, blue 8-bit channels */
int channels(const uint8_t *row, int x, int depth, int *r, int *g, int *b)
{
    // Two-byte pixels are read low byte first. The unused low bits stay 0, so full intensity reads
    // as 240 at depth 12 and 248 at depth 16. A depth without a case returns 0 and leaves r, g and
    // b unset.
    switch (depth) {
    case 12: {
        unsigned p = row[2 * x] | row[2 * x + 1] << 8;
        *r = (int)(p >> 4 & 0xF0); *g = (int)(p & 0xF0); *b = (int)(p << 4 & 0xF0);
        return 1;
    }
    case 16: {   /* read as 5-5-5 whatever the masks */
        unsigned p = row[2 * x] | row[2 * x + 1] << 8;
        *r = (int)(p >> 10 & 31) << 3; *g = (int)(p >> 5 & 31) << 3; *b = (int)(p & 31) << 3;
        return 1;
    }
    case 24:
        *b = row[3 * x]; *g = row[3 * x + 1]; *r = row[3 * x + 2];
        return 1;
    default:
        return 0;
    }
}

struct Box {
    uint8_t lo[3], hi[3];       /* red, green, blue levels; upper exclusive */
    uint8_t state;              /* 0 splittable, 2 given an entry */
    uint32_t count;
};

// Cells are numbered red << 6 | green << 3 | blue with levels 0 to 7, as ImgCvt_Cell does for a
// 16-colour target, so the table needs 512 cells.
uint32_t slab_count(const uint32_t *t, const Box &b, int axis, int level)
{
    uint32_t n = 0;
    int lo[3] = {b.lo[0], b.lo[1], b.lo[2]}, hi[3] = {b.hi[0], b.hi[1], b.hi[2]};
    lo[axis] = level;
    hi[axis] = level + 1;
    for (int r = lo[0]; r < hi[0]; ++r)
        for (int g = lo[1]; g < hi[1]; ++g)
            for (int bl = lo[2]; bl < hi[2]; ++bl)
                n += t[r << 6 | g << 3 | bl];
    return n;
}

/* walks the slabs of an axis from the lower bound until the running sum reaches half */
int walk(const uint32_t *t, const Box &b, int axis, uint32_t half, uint32_t *sum)
{
    int c = b.lo[axis];
    uint32_t s = 0;
    // The last slab is never added, so the result stays inside the box and the sum can end below
    // half. With counts 1, 1, 8 on levels 0 to 2 and half 5, it returns level 2 with sum 2.
    while (s < half && c < b.hi[axis] - 1) {
        s += slab_count(t, b, axis, c);
        ++c;
    }
    *sum = s;
    return c;
}

void median_cut(ImgConverter *cvt)
{
    uint32_t *t = cvt->table;
    Box boxes[16];
    int n = 0;
    // The cut starts from the eight octants, four levels a side. Octants without pixels are
    // dropped, so each box has a count above zero, which the split below relies on.
    for (int rh = 0; rh < 2; ++rh)
        for (int gh = 0; gh < 2; ++gh)
            for (int bh = 0; bh < 2; ++bh) {
                Box b = {{(uint8_t)(4 * rh), (uint8_t)(4 * gh), (uint8_t)(4 * bh)},
                         {(uint8_t)(4 * rh + 4), (uint8_t)(4 * gh + 4), (uint8_t)(4 * bh + 4)}, 0, 0};
                for (int l = b.lo[0]; l < b.hi[0]; ++l)
                    b.count += slab_count(t, b, 0, l);
                if (b.count)
                    boxes[n++] = b;
            }
    while (n < 16) {
        int best = -1;
        int64_t bestScore = 0;
        for (int i = 0; i < n; ++i) {
            if (boxes[i].state != 0)
                continue;
            // A box of a single cell gets extent 0, scores 0 and is never chosen. A full octant
            // has 4 + 4 + 4 - 3 = 9, so with 10 pixels it scores 90 and beats a two-cell box of
            // 80.
            int ext = (boxes[i].hi[0] - boxes[i].lo[0]) + (boxes[i].hi[1] - boxes[i].lo[1]) +
                      (boxes[i].hi[2] - boxes[i].lo[2]) - 3;
            int64_t score = (int64_t)boxes[i].count * ext;
            if (score > bestScore) {
                bestScore = score;
                best = i;
            }
        }
        if (best < 0)
            break;
        Box &b = boxes[best];
        int e[3] = {b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]};
        int axis = e[0] >= e[1] && e[0] >= e[2] ? 0 : e[1] >= e[2] ? 1 : 2;
        uint32_t s = 0;
        int c = walk(t, b, axis, (b.count + 1) >> 1, &s);
        // A sum of 0 means that all pixels sit in the last slab of this axis. The box shrinks to
        // that slab and is scored again, without a new box. The axis has at least two levels here
        // and half is at least 1, so c has moved and the loop gets on.
        if (s == 0) {
            b.lo[axis] = (uint8_t)c;
            continue;
        }
        Box nb = b;
        nb.lo[axis] = (uint8_t)c;
        nb.count = b.count - s;
        b.hi[axis] = (uint8_t)c;
        uint32_t whole = b.count;
        b.count = s;
        if (s < whole)
            boxes[n++] = nb;
    }
    ImgPaletteEntry *pal = cvt->target;
    int entries = 0;
    for (int i = 0; i < n; ++i) {
        int pick = -1;
        uint32_t most = 0;
        for (int k = 0; k < n; ++k)
            if (boxes[k].state != 2 && boxes[k].count > most) {
                most = boxes[k].count;
                pick = k;
            }
        if (pick < 0)
            break;
        Box &b = boxes[pick];
        b.state = 2;
        uint8_t value[3];
        for (int axis = 0; axis < 3; ++axis) {
            uint32_t s = 0;
            // The channel is the level at which half the box's pixels are reached. Level 0 gives
            // 0, level 4 gives 130 and level 7 gives 227. The walks need the counts, so they come
            // before the cells are marked.
            int L = walk(t, b, axis, b.count >> 1, &s);
            value[axis] = (uint8_t)(L * 32 + L / 2);
        }
        /* cells of the box take the entry: marked apart from counts until every box is done */
        for (int r = b.lo[0]; r < b.hi[0]; ++r)
            for (int g = b.lo[1]; g < b.hi[1]; ++g)
                for (int bl = b.lo[2]; bl < b.hi[2]; ++bl)
                    t[r << 6 | g << 3 | bl] = 0x80000000u | (uint32_t)entries;
        if (pal) {
            pal[entries].red = value[0];
            pal[entries].green = value[1];
            pal[entries].blue = value[2];
        }
        ++entries;
    }
    // Without the mark the cells hold plain entry numbers. Cells outside the boxes held no pixels,
    // and their 0 now reads as entry 0.
    for (int i = 0; i < cvt->tableSize; ++i)
        t[i] &= 0x7FFFFFFFu;
    cvt->targetCount = entries;
}

/* popularity: the most counted cells become the entries, the others their nearest entry */
int popularity(ImgConverter *cvt, int cells, int keep, void (*colour)(const ImgConverter *, int, ImgPaletteEntry *))
{
    uint16_t *list = (uint16_t *)malloc(sizeof(uint16_t) * 4096);
    if (!list)
        return -10;
    uint32_t *t = cvt->table;
    int n = 0;
    for (int c = 0; c < cells; ++c)
        if (t[c])
            list[n++] = (uint16_t)c;
    // Exchange sort by falling count. It has to finish before the loops below, which overwrite the
    // counts with entry numbers in the same table.
    for (int p = 0; p < n; ++p)
        for (int q = p + 1; q < n; ++q)
            if (t[list[q]] > t[list[p]]) {
                uint16_t x = list[p];
                list[p] = list[q];
                list[q] = x;
            }
    int kept = n < keep ? n : keep;
    ImgPaletteEntry *pal = cvt->target;
    ImgPaletteEntry entry;
    for (int i = 0; i < kept; ++i) {
        colour(cvt, list[i], &entry);
        entry.reserved = 0;
        if (pal)
            pal[i] = entry;
        t[list[i]] = (uint32_t)i;
    }
    // With no target array the search is skipped and these cells get entry 0. Cells that were
    // never counted keep their 0 as well.
    for (int i = kept; i < n; ++i) {
        colour(cvt, list[i], &entry);
        int best = 0, bestD = 1000000000;
        for (int k = 0; pal && k < kept; ++k) {
            int d = distance(entry, pal[k]);
            if (d < bestD) {
                bestD = d;
                best = k;
            }
        }
        t[list[i]] = (uint32_t)best;
    }
    free(list);
    cvt->targetCount = keep;
    return 0;
}

void cell_colour(const ImgConverter *, int cell, ImgPaletteEntry *e)
{
    // Undoes the cell number of ImgCvt_Cell, which has blue in the top four bits: cell 0x0F8 gives
    // blue 0, green 240, red 128.
    e->blue = (uint8_t)((cell >> 8 & 15) << 4);
    e->green = (uint8_t)((cell >> 4 & 15) << 4);
    e->red = (uint8_t)((cell & 15) << 4);
}

void index_colour(const ImgConverter *cvt, int cell, ImgPaletteEntry *e)
{
    if (cvt->source)
        *e = cvt->source[cell];
    else
        memset(e, 0, sizeof *e);
}

} // namespace

int ImgCvt_Cell(const uint8_t *row, int x, const ImgConverter *cvt)
{
    if (!row || !cvt)
        return -1;
    int depth = (int)(cvt->code >> 16);
    // An 8-bit pixel is its own cell, the palette index. For the other depths the lower half of
    // code chooses the numbering: 4 gives 512 cells, any other value 4096.
    if (depth == 8)
        return row[x];
    int r, g, b;
    if (!channels(row, x, depth, &r, &g, &b))
        return -1;
    if ((cvt->code & 0xFFFF) == 4)
        return (r >> 5) << 6 | (g >> 5) << 3 | (b >> 5);
    return (b >> 4) << 8 | (g >> 4) << 4 | (r >> 4);
}

// Counts add up over calls, so rows can come one by one, but all of them before
// ImgCvt_BuildPalette, which replaces the counts.
int ImgCvt_AddHistogram(const uint8_t *row, int count, ImgConverter *cvt)
{
    if (!row || !cvt)
        return -3;
    if (!cvt->table)
        return 0;
    for (int x = 0; x < count; ++x) {
        int c = ImgCvt_Cell(row, x, cvt);
        if (c >= 0 && c < cvt->tableSize)
            cvt->table[c]++;
    }
    return 0;
}

int ImgCvt_BuildPalette(ImgConverter *cvt)
{
    if (!cvt || !cvt->table)
        return -3;
    if ((cvt->code & 0xFFFF) == 4) {
        if ((cvt->code >> 16) == 8)
            return popularity(cvt, 256, 16, index_colour);
        median_cut(cvt);
        return 0;
    }
    return popularity(cvt, 4096, 256, cell_colour);
}

int ImgCvt_GetPalette(ImgConverter *cvt, ImgPaletteEntry **palette, int *count)
{
    if (!cvt || !palette || !count)
        return -3;
    *palette = cvt->target;
    *count = cvt->targetCount;
    return 0;
}

void ImgCvt_SpreadReduce(ImgConverter *cvt)
{
    if (!cvt || !cvt->source || !cvt->target)
        return;
    ImgPaletteEntry work[256];
    // The swaps below reorder the entries, while the table at the end is indexed in source order,
    // so they work on a copy.
    memcpy(work, cvt->source, sizeof work);
    int chosen = 0;
    for (int i = 0; i < 16; ++i) {
        int bestD = 0;
        for (int j = i; j < 256; ++j)
            for (int k = j + 1; k < 256; ++k) {
                // Looks for the two entries furthest apart among those not yet taken and picks the
                // first of them; its partner stays available for later rounds. On equal distances
                // the pair found first wins.
                int d = distance(work[j], work[k]);
                if (d > bestD) {
                    bestD = d;
                    chosen = j;
                }
            }
        ImgPaletteEntry x = work[chosen];
        work[chosen] = work[i];
        work[i] = x;
    }
    memcpy(cvt->target, work, sizeof(ImgPaletteEntry) * 16);
    for (int s = 0; s < 256 && cvt->table && cvt->tableSize >= 256; ++s) {
        int best = 0, bestD = 10000000;
        for (int k = 0; k < 16; ++k) {
            int d = distance(cvt->source[s], cvt->target[k]);
            if (d < bestD) {
                bestD = d;
                best = k;
            }
        }
        cvt->table[s] = (uint32_t)best;
    }
    cvt->targetCount = 16;
}
