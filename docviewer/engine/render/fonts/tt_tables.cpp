// The tables a TrueType face reads lazily: the character map (formats 0, 2, 4 and 6, the symbol
// remap and the identity map), glyph locations, simple and composite glyphs, horizontal metrics
// and kerning pairs. Each is read on first use and kept until the face goes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "font_faces.h"
#include "font_internal.h"
#include "font_reader.h"
#include "pal_mem.h"
#include "tt_face.h"

namespace {

// Marks a map built in memory as sorted pairs. It can't be confused with a font's own format
// number, because loadCmap refuses all formats but 0, 2, 4 and 6.
enum { CMAP_FORMAT_PAIRS = 9998 };

// One struct serves all formats, and format says which fields hold anything. It is allocated
// zeroed, so the pointers a format doesn't use are null and freeCmap can release them without
// looking at the format. starts, deltas and ranges point into the block that ends owns and must
// not be freed themselves.
struct CmapLoaded {
    int32_t format;
    uint8_t bytes[256];           /* format 0 */
    uint16_t keys[256];           /* format 2: sub-header index per high byte */
    struct Sub {
        uint16_t first, count;
        int16_t delta;
        uint32_t range;           /* from the start of the glyph index array, in bytes */
    } *subs;                      /* format 2 */
    uint32_t subCount;
    uint32_t segCount;            /* format 4 */
    uint16_t *ends, *starts, *deltas, *ranges;
    uint16_t *array;              /* formats 2, 4, 6: glyph ids */
    uint32_t arrayLength;
    uint16_t first;               /* format 6 */
    uint32_t count;
    uint32_t *pairs;              /* remaps: code << 16 | glyph, sorted */
    uint32_t pairCount;
};

// The three arrays share one block owned by advances. Glyphs below numH have their own advance and
// bearing; the later ones repeat the last advance, and the first trailing of them have a bearing
// of their own. All values are in 16384ths of the em.
struct Metrics {
    uint32_t numH, glyphs, trailing;
    int32_t *advances, *bearings; /* numH each */
    int32_t *trailingBearings;
};

// Once loaded, either narrow or wide is set, or neither when allZero is. That flag covers a table
// whose entries are all equal, whatever the value, since each glyph then has zero length.
struct Loca {
    uint32_t entries;
    uint32_t shift;
    uint16_t *narrow;             /* offsets >> shift when they fit in 16 bits */
    uint32_t *wide;
    bool allZero;
};

// Two parallel arrays, with keys in ascending order because ttKerning searches them by halves.
struct KernPairs {
    uint32_t count;
    uint32_t *keys;               /* left << 16 | right */
    int32_t *values;
};

TtDirectory *dirOf(FontFace *face) { return static_cast<TtDirectory *>(face->kindData); }

void freeCmap(CmapLoaded *c)
{
    if (!c)
        return;
    Pal_Mem_free(c->subs);
    Pal_Mem_free(c->ends);
    Pal_Mem_free(c->array);
    Pal_Mem_free(c->pairs);
    Pal_Mem_free(c);
}

int readU16Array(FontReader *r, uint16_t *out, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        int rc = FontReader_readU16(r, &out[i]);
        if (rc)
            return rc;
    }
    return 0;
}

// Reads the subtable chosen by chooseCmap into memory, so that mapCode works without the reader.
// The four supported formats begin with the same three 16-bit fields, format, length and language,
// which are read before the window is sized to the subtable. On failure nothing is kept and *out
// stays null.
int loadCmap(FontFace *face, CmapLoaded **out)
{
    *out = nullptr;
    TtDirectory *dir = dirOf(face);
    FontReader *r = face->reader;
    const uint32_t tableLen = dir->length[TT_CMAP];
    // Comparing the offset first keeps the subtraction from wrapping below zero; at least the 6
    // header bytes must remain.
    if (dir->cmapOffset > tableLen || tableLen - dir->cmapOffset < 6)
        return FONT_ERR_SHORT_DATA;
    const uint32_t room = tableLen - dir->cmapOffset;
    int rc = FontReader_setWindow(r, dir->offset[TT_CMAP] + dir->cmapOffset, 6);
    uint16_t format = 0, length = 0, language = 0;
    if (!rc)
        rc = FontReader_readU16(r, &format);
    if (!rc)
        rc = FontReader_readU16(r, &length);
    if (!rc)
        rc = FontReader_readU16(r, &language);
    // A subtable claiming more than its table holds is read up to the table's end.
    if (!rc)
        rc = FontReader_setWindowLength(r, length < 6 ? 6 : (length > room ? room : length));
    if (rc) {
        FontReader_finish(r);
        return rc;
    }
    auto *c = static_cast<CmapLoaded *>(Pal_Mem_calloc(1, sizeof(CmapLoaded)));
    if (!c) {
        FontReader_finish(r);
        return 1;
    }
    c->format = format;
    switch (format) {
    case 0:
        rc = FontReader_read(r, c->bytes, 256);
        break;
    case 2: {
        rc = readU16Array(r, c->keys, 256);
        uint32_t m = 0;
        // The file stores each key as a byte offset, eight times the sub-header index. The highest
        // index plus one tells how many sub-headers follow: a largest stored key of 16 becomes
        // index 2, so three are read.
        for (int i = 0; !rc && i < 256; i++) {
            c->keys[i] /= 8;
            if (c->keys[i] + 1u > m)
                m = c->keys[i] + 1u;
        }
        if (!rc && FontReader_left(r) < 8 * m)
            rc = FONT_ERR_SHORT_DATA;
        if (!rc) {
            c->subs = static_cast<CmapLoaded::Sub *>(Pal_Mem_calloc(m, sizeof(CmapLoaded::Sub)));
            rc = c->subs ? 0 : 1;
            c->subCount = m;
        }
        for (uint32_t j = 0; !rc && j < m; j++) {
            uint16_t v[4];
            rc = readU16Array(r, v, 4);
            c->subs[j].first = v[0];
            c->subs[j].count = v[1];
            c->subs[j].delta = int16_t(v[2]);
            // In the file the range counts from its own position in the sub-header; here it is
            // made to count from the start of the glyph array. With three sub-headers, the second
            // one's field lies 2 + 8 = 10 bytes before the array, so a stored 30 becomes 20, which
            // is array index 10.
            const int32_t range = int32_t(v[3]) - int32_t(2 + 8 * (m - 1 - j));
            c->subs[j].range = range < 0 ? 0 : uint32_t(range);
        }
        if (!rc) {
            // All that is left in the window is taken as glyph ids. The two extra bytes in the
            // allocation keep its size above zero when nothing is left.
            c->arrayLength = FontReader_left(r) / 2;
            c->array = static_cast<uint16_t *>(Pal_Mem_malloc(2 * size_t(c->arrayLength) + 2));
            rc = c->array ? readU16Array(r, c->array, c->arrayLength) : 1;
        }
        break;
    }
    case 4: {
        uint16_t segX2 = 0;
        rc = FontReader_readU16(r, &segX2);
        if (!rc)
            rc = FontReader_skip(r, 6);
        const uint32_t n = segX2 / 2u;
        c->segCount = n;
        // Four arrays of n 16-bit values and the 2 bytes of padding between the first and second
        // must fit. The glyph array after them may be empty, as it is in fonts whose segments all
        // work by delta.
        if (!rc && FontReader_left(r) < 8 * n + 2)
            rc = FONT_ERR_SHORT_DATA;
        if (!rc) {
            // One block holds ends, starts, deltas and ranges in file order; the spare 8 bytes
            // keep the size above zero for a map without segments.
            c->ends = static_cast<uint16_t *>(Pal_Mem_malloc(8 * size_t(n) + 8));
            rc = c->ends ? 0 : 1;
        }
        if (!rc) {
            c->starts = c->ends + n;
            c->deltas = c->starts + n;
            c->ranges = c->deltas + n;
            rc = readU16Array(r, c->ends, n);
        }
        if (!rc)
            rc = FontReader_skip(r, 2);
        if (!rc)
            rc = readU16Array(r, c->starts, n);
        if (!rc)
            rc = readU16Array(r, c->deltas, n);
        if (!rc)
            rc = readU16Array(r, c->ranges, n);
        if (!rc) {
            c->arrayLength = FontReader_left(r) / 2;
            c->array = static_cast<uint16_t *>(Pal_Mem_malloc(2 * size_t(c->arrayLength) + 2));
            rc = c->array ? readU16Array(r, c->array, c->arrayLength) : 1;
        }
        break;
    }
    case 6: {
        uint16_t first = 0, count = 0;
        rc = FontReader_readU16(r, &first);
        if (!rc)
            rc = FontReader_readU16(r, &count);
        c->first = first;
        // A list that is cut short is used as far as it goes, and codes beyond it count as
        // unmapped. Formats 2 and 4 fail instead when their headers don't fit.
        if (!rc && FontReader_left(r) < 2u * count)
            count = uint16_t(FontReader_left(r) / 2);
        c->count = count;
        if (!rc) {
            c->array = static_cast<uint16_t *>(Pal_Mem_malloc(2 * size_t(count) + 2));
            rc = c->array ? readU16Array(r, c->array, count) : 1;
        }
        break;
    }
    default:
        rc = FONT_ERR_UNSUPPORTED;
        break;
    }
    FontReader_finish(r);
    if (rc) {
        freeCmap(c);
        return rc;
    }
    *out = c;
    return 0;
}

// Returns the glyph for one code, or 0 when the map has none. ttCharMap takes that 0 to mean that
// a later face should try. Indexes worked out from the font's data are checked against the loaded
// array before they are used.
uint16_t mapCode(const CmapLoaded *c, uint32_t code)
{
    switch (c->format) {
    case 0:
        return code < 256 ? c->bytes[code] : 0;
    case 2: {
        // A one-byte code (its key is 0) goes through sub-header 0 like any other: its first code
        // and count bound it and its delta applies, which fonts with a first code above 0 need.
        if (code < 256 && c->keys[code])
            return 0;
        // There is at least one sub-header, because the count is the highest key plus one, so
        // index 0 exists even when all keys are 0. A two-byte code whose high byte has key 0 is
        // turned down just below, since that byte doesn't begin a two-byte code.
        const CmapLoaded::Sub &s = c->subs[code < 256 ? 0 : c->keys[code >> 8]];
        if (code >= 256 && !c->keys[code >> 8])
            return 0;
        if (code < 256) {
            const int32_t index = int32_t(code) - s.first;
            const uint32_t i = s.range / 2 + uint32_t(index);
            if (index < 0 || index >= s.count || i >= c->arrayLength || !c->array[i])
                return 0;
            return uint16_t(c->array[i] + s.delta);
        }
        const int32_t index = int32_t(code & 0xFF) - s.first;
        if (index < 0 || index >= s.count)
            return 0;
        const uint32_t i = s.range / 2 + uint32_t(index);
        // A zero in the array means no glyph and is tested before the delta is added; otherwise
        // the delta would turn it into some unrelated glyph.
        if (i >= c->arrayLength || !c->array[i])
            return 0;
        return uint16_t(c->array[i] + s.delta);
    }
    case 4: {
        uint32_t lo = 0, hi = c->segCount;
        // Finds the first segment whose end is not below the code, which relies on the ends being
        // in ascending order. If that segment starts above the code, the code lies in a gap
        // between segments.
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (c->ends[mid] < code)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo >= c->segCount || c->starts[lo] > code)
            return 0;
        if (c->ranges[lo]) {
            // The range is a byte distance from its own entry in ranges, and the array begins
            // segCount - lo entries after that entry. With 4 segments, lo 2, range 8 and a code 3
            // past the start, the index is 4 + 3 + 2 - 4 = 5.
            const int64_t i = c->ranges[lo] / 2 + int64_t(code - c->starts[lo]) + lo - int64_t(c->segCount);
            if (i < 0 || i >= c->arrayLength || !c->array[i])
                return 0;
            return uint16_t(c->array[i] + c->deltas[lo]);
        }
        // The sum wraps at 65536, which is how negative deltas work: code 65 with a stored delta
        // of 65507 gives 65572, which is glyph 36.
        return uint16_t(code + c->deltas[lo]);
    }
    case 6: {
        const int64_t index = int64_t(code) - c->first;
        return index >= 0 && index < c->count ? c->array[index] : 0;
    }
    case CMAP_FORMAT_PAIRS: {
        uint32_t lo = 0, hi = c->pairCount;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            const uint32_t k = c->pairs[mid] >> 16;
            if (k == code)
                return uint16_t(c->pairs[mid] & 0xFFFF);
            if (k < code)
                lo = mid + 1;
            else
                hi = mid;
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Fills in the characters still without a glyph and lowers *remaining by one for each, so faces
// called in turn build on one another's results. Entries already set, FONT_GLYPH_NONE among them,
// are left alone. The map is loaded on the first call; a failed load stores nothing, so the next
// call tries again.
int ttCharMap(FontFace *face, const char16_t *codes, int32_t count, int32_t faceIndex, uint16_t *glyphs,
              uint8_t *faceIndices, int32_t *remaining)
{
    if (!face->cmapData) {
        CmapLoaded *c = nullptr;
        int rc = loadCmap(face, &c);
        if (rc)
            return rc;
        face->cmapData = c;
    }
    const auto *c = static_cast<const CmapLoaded *>(face->cmapData);
    for (int32_t i = 0; i < count && *remaining > 0; i++) {
        if (glyphs[i])
            continue;
        const uint16_t g = mapCode(c, codes[i]);
        if (g) {
            glyphs[i] = g;
            // The low three bits name the face that supplied the glyph and the upper bits are
            // kept, so faceIndex must be below 8. ttAdvances and ttKerning use those bits to find
            // their own glyphs.
            faceIndices[i] = uint8_t((faceIndices[i] & ~7) | faceIndex);
            --*remaining;
        }
    }
    return 0;
}

// ---- Glyph locations ----

int loadLoca(FontFace *face, Loca **out)
{
    TtDirectory *dir = dirOf(face);
    FontReader *r = face->reader;
    const uint32_t entries = uint32_t(face->glyphCount) + 1;
    const uint32_t unit = dir->locaFormat ? 4 : 2;
    if (dir->length[TT_LOCA] / unit < entries)
        return FONT_ERR_SHORT_DATA;
    auto *l = static_cast<Loca *>(Pal_Mem_calloc(1, sizeof(Loca)));
    uint32_t *all = static_cast<uint32_t *>(Pal_Mem_malloc(4 * size_t(entries)));
    if (!l || !all) {
        Pal_Mem_free(l);
        Pal_Mem_free(all);
        return 1;
    }
    int rc = FontReader_setWindow(r, dir->offset[TT_LOCA], entries * unit);
    uint32_t bits = 0;
    bool same = true;
    for (uint32_t i = 0; !rc && i < entries; i++) {
        if (unit == 4) {
            rc = FontReader_readU32(r, &all[i]);
        } else {
            uint16_t v = 0;
            rc = FontReader_readU16(r, &v);
            // The short format stores half the byte offset, so it is doubled to match the long
            // one.
            all[i] = uint32_t(v) * 2;
        }
        bits |= all[i];
        same &= all[i] == all[0];
    }
    FontReader_finish(r);
    if (rc) {
        Pal_Mem_free(l);
        Pal_Mem_free(all);
        return rc;
    }
    l->entries = entries;
    if (same) {
        l->allZero = true;
        Pal_Mem_free(all);
        *out = l;
        return 0;
    }
    uint32_t k = 0;
    // bits is the OR of all offsets, so its lowest set bit tells how far they can all be shifted
    // without loss. Offsets that are multiples of 4 and go up to 0x3FFFC shift by 2 and then fit
    // in 16 bits, the largest as 0xFFFF.
    while (k < 31 && bits && !((bits >> k) & 1))
        k++;
    l->shift = k;
    if ((bits >> k) <= 0xFFFF) {
        // Two bytes a glyph for every font of the usual sizes.
        l->narrow = static_cast<uint16_t *>(Pal_Mem_malloc(2 * size_t(entries)));
        if (!l->narrow) {
            Pal_Mem_free(l);
            Pal_Mem_free(all);
            return 1;
        }
        for (uint32_t i = 0; i < entries; i++)
            l->narrow[i] = uint16_t(all[i] >> k);
        Pal_Mem_free(all);
    } else {
        for (uint32_t i = 0; i < entries; i++)
            all[i] >>= k;
        l->wide = all;
    }
    *out = l;
    return 0;
}

void freeLoca(Loca *l)
{
    if (!l)
        return;
    Pal_Mem_free(l->narrow);
    Pal_Mem_free(l->wide);
    Pal_Mem_free(l);
}

// Gives the start of glyph g within glyf; asking for g + 1 gives its end, which the extra entry
// makes possible for the last glyph too. A number past the table, or a table of equal entries,
// gives 0 for both ends, and the glyph then reads as empty.
int glyphLocation(FontFace *face, uint32_t g, uint32_t *offset)
{
    if (!face->loca) {
        Loca *l = nullptr;
        int rc = loadLoca(face, &l);
        if (rc)
            return rc;
        face->loca = l;
    }
    const Loca *l = static_cast<const Loca *>(face->loca);
    if (l->allZero || g >= l->entries) {
        *offset = 0;
        return 0;
    }
    *offset = (l->narrow ? l->narrow[g] : l->wide[g]) << l->shift;
    return 0;
}

// ---- Horizontal metrics ----

int loadMetrics(FontFace *face, Metrics **out)
{
    TtDirectory *dir = dirOf(face);
    FontReader *r = face->reader;
    auto *m = static_cast<Metrics *>(Pal_Mem_calloc(1, sizeof(Metrics)));
    if (!m)
        return 1;
    m->glyphs = face->glyphCount;
    uint32_t numH = dir->numHMetrics;
    if (numH > m->glyphs)
        numH = m->glyphs;
    if (numH > dir->length[TT_HMTX] / 4)
        numH = dir->length[TT_HMTX] / 4;
    m->numH = numH;
    uint32_t trailing = m->glyphs - numH;
    const uint32_t room = (dir->length[TT_HMTX] - numH * 4) / 2;
    if (trailing > room)
        trailing = room;
    m->trailing = trailing;
    m->advances = static_cast<int32_t *>(Pal_Mem_malloc(4 * (2 * size_t(numH) + trailing) + 4));
    if (!m->advances) {
        Pal_Mem_free(m);
        return 1;
    }
    m->bearings = m->advances + numH;
    m->trailingBearings = m->bearings + numH;
    const uint32_t upem = face->unitsPerEm;
    int rc = FontReader_setWindow(r, dir->offset[TT_HMTX], numH * 4 + trailing * 2);
    for (uint32_t i = 0; !rc && i < numH; i++) {
        uint16_t a = 0, b = 0;
        rc = FontReader_readU16(r, &a);
        if (!rc)
            rc = FontReader_readU16(r, &b);
        m->advances[i] = int32_t(uint32_t(a) * 16384 / upem);
        m->bearings[i] = int32_t(int16_t(b)) * 16384 / int32_t(upem);
    }
    for (uint32_t i = 0; !rc && i < trailing; i++) {
        uint16_t b = 0;
        rc = FontReader_readU16(r, &b);
        m->trailingBearings[i] = int32_t(int16_t(b)) * 16384 / int32_t(upem);
    }
    FontReader_finish(r);
    if (rc) {
        Pal_Mem_free(m->advances);
        Pal_Mem_free(m);
        return rc;
    }
    *out = m;
    return 0;
}

// Glyphs past the full entries take the last advance, which is how monospaced fonts store one
// width for all; a bearing that isn't in the table stays 0. FONT_GLYPH_NONE and numbers out of
// range measure as zero, so dropped characters take no room.
void metricsOf(const Metrics *m, uint32_t g, int32_t *bearing, int32_t *advance)
{
    *bearing = *advance = 0;
    if (g == FONT_GLYPH_NONE || g >= m->glyphs || !m->numH)
        return;
    if (g < m->numH) {
        *advance = m->advances[g];
        *bearing = m->bearings[g];
        return;
    }
    *advance = m->advances[m->numH - 1];
    if (g - m->numH < m->trailing)
        *bearing = m->trailingBearings[g - m->numH];
}

int ensureMetrics(FontFace *face)
{
    if (face->metrics)
        return 0;
    Metrics *m = nullptr;
    int rc = loadMetrics(face, &m);
    if (!rc)
        face->metrics = m;
    return rc;
}

// Writes just the entries whose low index bits name this face and leaves the rest to the other
// faces' calls. A character that no face mapped keeps glyph 0 and index 0, so the first face
// measures it as its missing-glyph box.
int ttAdvances(FontFace *face, const uint16_t *glyphs, const char16_t *, int32_t count, int32_t faceIndex,
               const uint8_t *faceIndices, int32_t *bearings, int32_t *advances)
{
    int rc = ensureMetrics(face);
    if (rc)
        return rc;
    const auto *m = static_cast<const Metrics *>(face->metrics);
    for (int32_t i = 0; i < count; i++)
        if ((faceIndices[i] & 7) == faceIndex)
            metricsOf(m, glyphs[i], &bearings[i], &advances[i]);
    return 0;
}

// ---- Kerning ----

int loadKern(FontFace *face, KernPairs **out)
{
    TtDirectory *dir = dirOf(face);
    FontReader *r = face->reader;
    int rc = FontReader_setWindow(r, dir->offset[TT_KERN] + dir->kernOffset, dir->kernLength);
    uint16_t n = 0;
    if (!rc)
        rc = FontReader_readU16(r, &n);
    // The pair count has to agree with the length kept by TrueTypeFace_load: 8 bytes of header,
    // then 6 a pair, so a length of 26 must come with a count of 3. The 6 bytes skipped next are
    // the search fields, which aren't needed.
    if (!rc && (dir->kernLength < 8 || n != (dir->kernLength - 8) / 6))
        rc = FONT_ERR_KERN_TABLE;
    if (!rc)
        rc = FontReader_skip(r, 6);
    auto *k = rc ? nullptr : static_cast<KernPairs *>(Pal_Mem_calloc(1, sizeof(KernPairs)));
    if (!rc && !k)
        rc = 1;
    if (!rc) {
        k->keys = static_cast<uint32_t *>(Pal_Mem_malloc(4 * size_t(n) + 4));
        k->values = static_cast<int32_t *>(Pal_Mem_malloc(4 * size_t(n) + 4));
        if (!k->keys || !k->values)
            rc = 1;
    }
    bool sorted = true;
    for (uint32_t i = 0; !rc && i < n; i++) {
        uint16_t left = 0, right = 0, v = 0;
        rc = FontReader_readU16(r, &left);
        if (!rc)
            rc = FontReader_readU16(r, &right);
        if (!rc)
            rc = FontReader_readU16(r, &v);
        k->keys[i] = uint32_t(left) << 16 | right;
        k->values[i] = int32_t(int16_t(v)) * 16384 / int32_t(face->unitsPerEm);
        if (i && k->keys[i] < k->keys[i - 1])
            sorted = false;
        // The count rises with each pair stored.
        k->count = i + 1;
    }
    FontReader_finish(r);
    if (rc) {
        if (k) {
            Pal_Mem_free(k->keys);
            Pal_Mem_free(k->values);
            Pal_Mem_free(k);
        }
        return rc;
    }
    if (!sorted) {
        // Insertion by pairs: tables are small and almost always sorted already.
        for (uint32_t i = 1; i < k->count; i++) {
            const uint32_t key = k->keys[i];
            const int32_t v = k->values[i];
            uint32_t j = i;
            for (; j > 0 && k->keys[j - 1] > key; j--) {
                k->keys[j] = k->keys[j - 1];
                k->values[j] = k->values[j - 1];
            }
            k->keys[j] = key;
            k->values[j] = v;
        }
    }
    *out = k;
    return 0;
}

void freeKern(KernPairs *k)
{
    if (!k)
        return;
    Pal_Mem_free(k->keys);
    Pal_Mem_free(k->values);
    Pal_Mem_free(k);
}

// Adds the value of a pair to the advance of its left glyph, so the advances must be filled in
// before this runs, as Font_mapText does. Both glyphs have to come from this face, because glyph
// numbers of different faces have nothing to do with each other.
int ttKerning(FontFace *face, const uint16_t *glyphs, const char16_t *, int32_t count, int32_t faceIndex,
              const uint8_t *faceIndices, int32_t *advances)
{
    TtDirectory *dir = dirOf(face);
    if (!dir->kernLength)
        return 0;
    if (!face->kern) {
        KernPairs *k = nullptr;
        int rc = loadKern(face, &k);
        if (rc)
            return rc;
        face->kern = k;
    }
    const auto *k = static_cast<const KernPairs *>(face->kern);
    for (int32_t i = 1; i < count; i++) {
        if ((faceIndices[i] & 7) != faceIndex || (faceIndices[i - 1] & 7) != faceIndex)
            continue;
        const uint32_t key = uint32_t(glyphs[i - 1]) << 16 | glyphs[i];
        uint32_t lo = 0, hi = k->count;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (k->keys[mid] == key) {
                advances[i - 1] += k->values[mid];
                break;
            }
            if (k->keys[mid] < key)
                lo = mid + 1;
            else
                hi = mid;
        }
    }
    return 0;
}

// ---- Glyphs ----

struct GlyphRead {
    FontFace *face;
    uint32_t points; /* gathered so far over the whole glyph */
};

int readGlyph(GlyphRead &gr, uint32_t g, int depth, bool component, GlyphOutline **out);

// Expects the reader just past the glyph's 10-byte header and contours above zero. Flags, x values
// and y values lie one after the other in the font, so each is read in full before points can be
// put together. Coordinates stay as the font gives them, as steps from the point before.
int readSimple(GlyphRead &gr, FontReader *r, int16_t contours, GlyphOutline *o)
{
    uint16_t *ends = static_cast<uint16_t *>(Pal_Mem_malloc(2 * size_t(contours)));
    if (!ends)
        return 1;
    int rc = readU16Array(r, ends, uint32_t(contours));
    // Two cases leave here: a read error, and a last point number of 0xFFFF, for which rc is still
    // 0 and the glyph is left empty.
    if (rc || ends[contours - 1] == 0xFFFF) {
        Pal_Mem_free(ends);
        return rc;
    }
    const uint32_t n = uint32_t(ends[contours - 1]) + 1;
    if (gr.points + n > TT_MAX_GLYPH_POINTS) {
        Pal_Mem_free(ends);
        return FONT_ERR_GLYPH_DATA;
    }
    gr.points += n;
    uint16_t instructions = 0;
    rc = FontReader_readU16(r, &instructions);
    if (!rc)
        rc = FontReader_skip(r, instructions);
    uint8_t *flags = rc ? nullptr : static_cast<uint8_t *>(Pal_Mem_malloc(n));
    // One block for both axes: n x values, then n y values, so freeing xs frees both.
    int16_t *xs = flags ? static_cast<int16_t *>(Pal_Mem_malloc(4 * size_t(n))) : nullptr;
    if (!rc && (!flags || !xs))
        rc = 1;
    int16_t *ys = xs ? xs + n : nullptr;
    for (uint32_t i = 0; !rc && i < n;) {
        uint8_t f = 0;
        if ((rc = FontReader_readU8(r, &f)))
            break;
        flags[i++] = f;
        // Bit 8 says that the next byte tells how many more points share this flag. The count is
        // checked against the points left before the copies are written, since it could run past
        // the end of flags.
        if (f & 8) {
            uint8_t repeat = 0;
            if ((rc = FontReader_readU8(r, &repeat)))
                break;
            if (i + repeat > n) {
                rc = FONT_ERR_GLYPH_DATA;
                break;
            }
            while (repeat--)
                flags[i++] = f;
        }
    }
    for (int axis = 0; axis < 2 && !rc; axis++) {
        int16_t *v = axis ? ys : xs;
        const uint8_t shortBit = axis ? 4 : 2, sameBit = axis ? 32 : 16;
        for (uint32_t i = 0; i < n && !rc; i++) {
            if (flags[i] & shortBit) {
                uint8_t b = 0;
                rc = FontReader_readU8(r, &b);
                // For a one-byte step the second bit is the sign, set for positive. Without the
                // short bit the same bit means no change on this axis, and when both are clear a
                // signed 16-bit step follows.
                v[i] = (flags[i] & sameBit) ? int16_t(b) : int16_t(-int16_t(b));
            } else if (flags[i] & sameBit) {
                v[i] = 0;
            } else {
                uint16_t w = 0;
                rc = FontReader_readU16(r, &w);
                v[i] = int16_t(w);
            }
        }
    }
    uint32_t c = 0;
    for (uint32_t i = 0; i < n && !rc; i++) {
        uint8_t f = uint8_t(GLYPH_PT_WIDE | (flags[i] & 1));
        while (c < uint32_t(contours) && ends[c] < i)
            c++;
        if (c < uint32_t(contours) && ends[c] == i)
            f |= GLYPH_PT_CONTOUR_END;
        // The last point closes its contour whatever the contour ends say, so the outline is
        // finished even if they are out of order.
        if (i == n - 1)
            f |= GLYPH_PT_LAST | GLYPH_PT_CONTOUR_END;
        rc = GlyphOutline_addPoint(o, f, xs[i], ys[i]);
    }
    Pal_Mem_free(ends);
    Pal_Mem_free(flags);
    Pal_Mem_free(xs);
    return rc;
}

// Reads component records until one lacks the 0x20 bit, which flags starts with so that the first
// is read. For each it builds the component's outline through readGlyph and appends it to o with
// its scale and offset. Any failure ends the whole glyph.
int readComposite(GlyphRead &gr, FontReader *r, uint32_t ownOffset, int depth, GlyphOutline *o)
{
    int rc = 0;
    uint16_t flags = 0x20;
    while (!rc && (flags & 0x20)) {
        uint16_t index = 0;
        rc = FontReader_readU16(r, &flags);
        if (!rc)
            rc = FontReader_readU16(r, &index);
        int32_t a1 = 0, a2 = 0;
        if (!rc && (flags & 1)) {
            uint16_t v1 = 0, v2 = 0;
            rc = FontReader_readU16(r, &v1);
            if (!rc)
                rc = FontReader_readU16(r, &v2);
            // With bit 2 the arguments are signed x and y offsets; without it they are unsigned
            // point numbers, so the same bytes must be widened in different ways. Byte 0xFF is -1
            // as an offset and 255 as a point.
            a1 = (flags & 2) ? int16_t(v1) : v1;
            a2 = (flags & 2) ? int16_t(v2) : v2;
        } else if (!rc) {
            uint8_t b1 = 0, b2 = 0;
            rc = FontReader_readU8(r, &b1);
            if (!rc)
                rc = FontReader_readU8(r, &b2);
            a1 = (flags & 2) ? int8_t(b1) : b1;
            a2 = (flags & 2) ? int8_t(b2) : b2;
        }
        int32_t xx = 0x10000, yx = 0, xy = 0, yy = 0x10000;
        uint16_t t[4] = {0, 0, 0, 0};
        if (!rc && (flags & 0x08)) {
            rc = FontReader_readU16(r, &t[0]);
            // Scales have 14 fraction bits in the font and 16 here, so they are multiplied by 4:
            // 0x4000 becomes 0x10000, which is 1.0, and 0x2000 becomes one half. With none of the
            // three scale bits set the identity from above stays.
            xx = yy = int16_t(t[0]) * 4;
        } else if (!rc && (flags & 0x40)) {
            rc = readU16Array(r, t, 2);
            xx = int16_t(t[0]) * 4;
            yy = int16_t(t[1]) * 4;
        } else if (!rc && (flags & 0x80)) {
            rc = readU16Array(r, t, 4);
            xx = int16_t(t[0]) * 4;
            yx = int16_t(t[1]) * 4;
            xy = int16_t(t[2]) * 4;
            yy = int16_t(t[3]) * 4;
        }
        if (rc)
            break;
        // The window is the glyph's own: keep it while the component is read.
        const uint32_t ws = r->winStart, wl = r->winLength, wp = r->winPos;
        FontReader_finish(r);
        uint32_t compOffset = 0;
        rc = glyphLocation(gr.face, index, &compOffset);
        // Catches a glyph that names itself directly. Longer circles, such as two glyphs that name
        // each other, are ended by the depth limit: the top glyph is depth 0, and a component that
        // would be at depth 7 is refused.
        if (!rc && compOffset == ownOffset)
            rc = FONT_ERR_COMPOSITE;
        if (!rc && depth + 1 > TT_MAX_COMPOSITE_DEPTH)
            rc = FONT_ERR_COMPOSITE;
        GlyphOutline *comp = nullptr;
        if (!rc)
            rc = readGlyph(gr, index, depth + 1, true, &comp);
        uint32_t packed = 0;
        if (!rc) {
            int32_t dx = a1, dy = a2;
            // The arguments are points here: a1 counts in the outline gathered so far, a2 in the
            // new component, and the offset is the first minus the second. Points (300, 100) and
            // (50, 100) give 250 and 0.
            if (!(flags & 2)) {
                int32_t px = 0, py = 0, cx = 0, cy = 0;
                rc = GlyphOutline_getPoint(o, a1, &px, &py);
                if (!rc)
                    rc = GlyphOutline_getPoint(comp, a2, &cx, &cy);
                dx = px - cx;
                dy = py - cy;
            }
            // x goes in the low half and y in the high half. Going through uint16_t keeps the sign
            // bits of a negative x out of y: -1 and 2 pack to 0x0002FFFF.
            packed = uint32_t(uint16_t(dx)) | uint32_t(uint16_t(dy)) << 16;
        }
        if (!rc)
            rc = GlyphOutline_append(o, comp, xx, yx, xy, yy, packed);
        GlyphOutline_destroy(comp);
        // Reading the component moved the shared reader, so the window of this glyph is set again
        // and the old position skipped to, ready for the next record.
        if (!rc)
            rc = FontReader_setWindow(r, ws, wl);
        if (!rc)
            rc = FontReader_skip(r, wp);
    }
    return rc;
}

// Reads one glyph at any depth. An empty or out-of-range glyph is a success with an empty outline,
// so a space draws nothing and raises no error. On success the caller owns *out; on failure it is
// null. The number of contours picks the path: negative for a composite, positive for a simple
// glyph, zero for no points.
int readGlyph(GlyphRead &gr, uint32_t g, int depth, bool component, GlyphOutline **out)
{
    *out = nullptr;
    FontFace *face = gr.face;
    TtDirectory *dir = dirOf(face);
    FontReader *r = face->reader;
    uint32_t off0 = 0, off1 = 0;
    int rc = glyphLocation(face, g, &off0);
    if (!rc)
        rc = glyphLocation(face, g + 1, &off1);
    if (rc)
        return rc;
    GlyphOutline *o = nullptr;
    if (GlyphOutline_create(&o, GLYPH_OUTLINE_POINTS))
        return 1;
    if (off1 <= off0 || g >= face->glyphCount) {
        *out = o;
        return 0;
    }
    if (off0 >= dir->length[TT_GLYF])
        off0 = 0;
    rc = FontReader_setWindow(r, dir->offset[TT_GLYF] + off0, dir->length[TT_GLYF] - off0);
    uint16_t contours = 0, xMin = 0;
    if (!rc)
        rc = FontReader_readU16(r, &contours);
    if (!rc)
        rc = FontReader_readU16(r, &xMin);
    if (!rc)
        rc = FontReader_skip(r, 6);
    if (!rc && int16_t(contours) < 0)
        rc = readComposite(gr, r, off0, depth, o);
    else if (!rc && contours > 0)
        rc = readSimple(gr, r, int16_t(contours), o);
    FontReader_finish(r);
    // Unless bit 2 of the head flags says the bearing is already at the outline's left edge, the
    // glyph is moved so that its xMin falls on its bearing. Just the top glyph is moved, as
    // components are placed by their composite. The metrics may be loaded here through the same
    // reader, so the glyph's window is finished first.
    if (!rc && !component && !(face->headFlags & 2) && GlyphOutline_length(o)) {
        rc = ensureMetrics(face);
        if (!rc) {
            int32_t bearing = 0, advance = 0;
            metricsOf(static_cast<const Metrics *>(face->metrics), g, &bearing, &advance);
            const int32_t scaledMin = int32_t(int16_t(xMin)) * 16384 / int32_t(face->unitsPerEm);
            // The difference is in 16384ths of the em and is turned back into font units. In a
            // 2048-unit em, xMin 100 is 800 and a bearing of 120 units is 960, so the shift is
            // 2048 * 160 / 16384 = 20 units.
            if (bearing != scaledMin)
                GlyphOutline_shiftStart(o, int32_t(int64_t(face->unitsPerEm) * (bearing - scaledMin) / 16384));
        }
    }
    if (rc) {
        GlyphOutline_destroy(o);
        return rc;
    }
    *out = o;
    return 0;
}

int ttOutline(FontFace *face, uint16_t glyph, GlyphOutline **out)
{
    GlyphRead gr{face, 0};
    return readGlyph(gr, glyph, 0, false, out);
}

} // namespace

// Takes each character code as the glyph number itself, for memory faces without a cmap. It sets
// *remaining to 0 even where a code is 0, so no later face is asked. Numbers aren't checked here;
// metricsOf and readGlyph treat those past the last glyph as empty.
int TrueTypeFace_identityMap(FontFace *, const char16_t *codes, int32_t count, int32_t faceIndex, uint16_t *glyphs,
                             uint8_t *faceIndices, int32_t *remaining)
{
    for (int32_t i = 0; i < count; i++) {
        if (glyphs[i])
            continue;
        glyphs[i] = codes[i];
        faceIndices[i] = uint8_t((faceIndices[i] & ~7) | faceIndex);
    }
    *remaining = 0;
    return 0;
}

// Replaces the map with one that covers codes 0 to 255 and U+F000 to U+F0FF. A low code without a
// glyph borrows that of its U+F000 partner: if just U+F041 leads to glyph 36, then 0x41 does too.
// Other codes no longer map. It must run after the face's charMap is set.
int TrueTypeFace_symbolRemap(FontFace *face)
{
    if (!face->charMap)
        return 0;
    char16_t codes[512];
    uint16_t glyphs[512] = {};
    uint8_t indices[512] = {};
    for (int j = 0; j < 256; j++) {
        codes[j] = char16_t(j);
        codes[256 + j] = char16_t(0xF000 + j);
    }
    int32_t remaining = 512;
    int rc = face->charMap(face, codes, 512, 0, glyphs, indices, &remaining);
    if (rc)
        return rc;
    auto *c = static_cast<CmapLoaded *>(Pal_Mem_calloc(1, sizeof(CmapLoaded)));
    uint32_t *pairs = static_cast<uint32_t *>(Pal_Mem_malloc(512 * 4));
    if (!c || !pairs) {
        Pal_Mem_free(c);
        Pal_Mem_free(pairs);
        return 1;
    }
    uint32_t n = 0;
    for (int j = 0; j < 256; j++) {
        const uint16_t g = glyphs[j] ? glyphs[j] : glyphs[256 + j];
        if (g)
            pairs[n++] = uint32_t(j) << 16 | g;
    }
    // The low codes are written first and the U+F000 ones second, each in rising order, so the
    // pairs come out sorted as the search in mapCode needs, without a sort.
    for (int j = 0; j < 256; j++)
        if (glyphs[256 + j])
            pairs[n++] = uint32_t(0xF000 + j) << 16 | glyphs[256 + j];
    c->format = CMAP_FORMAT_PAIRS;
    c->pairs = pairs;
    c->pairCount = n;
    // The old map is released before the new one is stored, since the release frees whatever
    // cmapData points to.
    FontFace_releaseCharMap(face);
    face->cmapData = c;
    face->charMap = ttCharMap;
    return 0;
}

// Afterwards the next mapping loads the font's own cmap again, so a remap or a set of glyph codes
// is lost with this call. A face on the identity map keeps it, as it has no cmap to go back to.
void FontFace_releaseCharMap(FontFace *face)
{
    freeCmap(static_cast<CmapLoaded *>(face->cmapData));
    face->cmapData = nullptr;
    if (face->charMap != TrueTypeFace_identityMap)
        face->charMap = ttCharMap;
}

void TrueTypeFace_installRoutines(FontFace *face)
{
    face->charMap = ttCharMap;
    face->advances = ttAdvances;
    face->kerning = ttKerning;
    face->outline = ttOutline;
}

// Frees all that was loaded on demand and clears each pointer, so a second call does no harm and a
// later use would load again. The directory and the reader are left to destroyTrueType. For the
// metrics, freeing advances frees the bearings too, as they share its block.
void TrueTypeFace_releaseTables(FontFace *face)
{
    freeCmap(static_cast<CmapLoaded *>(face->cmapData));
    face->cmapData = nullptr;
    if (face->metrics) {
        Pal_Mem_free(static_cast<Metrics *>(face->metrics)->advances);
        Pal_Mem_free(face->metrics);
        face->metrics = nullptr;
    }
    freeLoca(static_cast<Loca *>(face->loca));
    face->loca = nullptr;
    freeKern(static_cast<KernPairs *>(face->kern));
    face->kern = nullptr;
}

// Gives a memory face a map from a list in which codes[g] is the character of glyph g, with 0 for
// a glyph without one. Entries past the glyph count are ignored. The new map is complete before
// the old one is released, so a failed allocation leaves the face as it was.
int TrueTypeFace_setGlyphCodes(FontFace *face, const uint16_t *codes, int32_t count)
{
    if (!face || face->kind != FACE_KIND_MEMORY || (count > 0 && !codes))
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine *fe = FontEngine_of(face->ctx);
    if (fe)
        FontEngine_lock(fe);
    if (count > face->glyphCount)
        count = face->glyphCount;
    auto *c = static_cast<CmapLoaded *>(Pal_Mem_calloc(1, sizeof(CmapLoaded)));
    uint32_t *pairs = static_cast<uint32_t *>(Pal_Mem_malloc(4 * size_t(count > 0 ? count : 1)));
    int rc = c && pairs ? 0 : 1;
    uint32_t n = 0;
    for (int32_t g = 0; !rc && g < count; g++)
        if (codes[g])
            pairs[n++] = uint32_t(codes[g]) << 16 | uint32_t(g);
    if (!rc) {
        // Sorted by code for the search in mapCode. The stable sort keeps glyphs that share a code
        // in the order of their numbers.
        std::stable_sort(pairs, pairs + n, [](uint32_t a, uint32_t b) { return (a >> 16) < (b >> 16); });
        // Where several glyphs carry one code, all take the first of them that has an outline.
        for (uint32_t i = 0; i < n;) {
            uint32_t j = i + 1;
            while (j < n && (pairs[j] >> 16) == (pairs[i] >> 16))
                j++;
            for (uint32_t k = i + 1; k < j; k++) {
                uint32_t a = 0, b = 0;
                const uint32_t g = pairs[k] & 0xFFFF;
                if (!glyphLocation(face, g, &a) && !glyphLocation(face, g + 1, &b) && a != b) {
                    for (uint32_t m = i; m < j; m++)
                        pairs[m] = (pairs[m] & 0xFFFF0000u) | g;
                    break;
                }
            }
            i = j;
        }
        c->format = CMAP_FORMAT_PAIRS;
        c->pairs = pairs;
        c->pairCount = n;
        FontFace_releaseCharMap(face);
        face->cmapData = c;
        face->charMap = ttCharMap;
    } else {
        Pal_Mem_free(c);
        Pal_Mem_free(pairs);
    }
    if (fe)
        FontEngine_unlock(fe);
    return rc;
}

// For a memory face this is the number of pairs in a map built here, not of glyphs in the font, so
// a glyph reached by two codes counts twice. It is -1 when there is no such map, or an empty one.
// Valid indexes for FontFace_glyphCode run from 0 to one below it.
int32_t FontFace_glyphCount(FontFace *face)
{
    if (!face)
        return -1;
    if (face->kind == FACE_KIND_FORGE)
        return Forge_glyphCount(face);
    const auto *c = static_cast<const CmapLoaded *>(face->cmapData);
    if (face->kind == FACE_KIND_MEMORY && c && c->format == CMAP_FORMAT_PAIRS && c->pairCount)
        return int32_t(c->pairCount);
    return -1;
}

// Gives the character code at a position in the sorted pairs, so codes come in rising order; index
// is not a glyph number. Outside the range, or without such a map, the answer is 0.
int32_t FontFace_glyphCode(FontFace *face, int32_t index)
{
    if (!face)
        return 0;
    if (face->kind == FACE_KIND_FORGE)
        return Forge_glyphCode(face, index);
    const auto *c = static_cast<const CmapLoaded *>(face->cmapData);
    if (c && c->format == CMAP_FORMAT_PAIRS && index >= 0 && uint32_t(index) < c->pairCount)
        return int32_t(c->pairs[index] >> 16);
    return 0;
}
