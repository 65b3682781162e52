// Composite (Type 0) fonts: the CMap that cuts strings into CIDs, the characters the text
// carries for the CIDs (from the ToUnicode map or the collection's UCS-2 table), the embedded CID
// program (TrueType with its CIDToGIDMap, or compact) as a face keyed by those characters, and
// the CID widths lent to a system face when nothing is embedded.
#include "pdf_content.h"

#include "cff_font.h"
#include "cmap.h"
#include "pdf_fontprog.h"

#include "edr_doc.h"
#include "font.h"
#include "font_faces.h"
#include "pal_mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// CID_COUNT sizes the per-CID tables in this code and bounds its loops over CIDs, so a uint16_t or
// char16_t index can't leave them. The private range holds 6400 characters, from 0xE000 to 0xF8FF.
// MAX_WIDTH_STEPS equals sixteen passes over the whole CID range, which keeps overlapping ranges
// in W or W2 from costing unbounded time and memory.
enum {
    CID_COUNT = 65536,
    PRIVATE_FIRST = 0xE000, /* characters of CIDs the text cannot name otherwise */
    PRIVATE_LAST = 0xF8FF,
    MAX_WIDTH_STEPS = 1 << 20, /* CIDs a W array may name, repeats included */
    DEFAULT_CID_WIDTH = 1000
};

// One bit for each CID or 16-bit character, 8192 bytes in all, zeroed at the start. The buffer is
// owned here and freed with the object, so pass it by reference. b is null when the allocation
// failed, and get and set don't test for that: check b once before the first use.
struct Bits {
    uint8_t *b = nullptr;
    Bits() { b = static_cast<uint8_t *>(Pal_Mem_calloc(CID_COUNT / 8, 1)); }
    ~Bits() { Pal_Mem_free(b); }
    bool get(uint32_t i) const { return b[i >> 3] & (1 << (i & 7)); }
    void set(uint32_t i) { b[i >> 3] = uint8_t(b[i >> 3] | 1 << (i & 7)); }
};

// Copies a string entry into a fixed buffer and ends it with a zero. A longer string is cut to
// size - 1 bytes. A missing key is an error too: Pdf_dictGet succeeds with a null object, and
// Pdf_getString turns that into PDF_ERR_NO_STRING.
int readText(PdfDocument *pdf, PdfObject *dict, const char *key, char *out, size_t size)
{
    PdfObject *o = nullptr;
    PdfString *s = nullptr;
    int e = Pdf_dictGet(pdf, dict, key, &o);
    if (!e)
        e = Pdf_getString(pdf, o, &s);
    if (e)
        return e;
    const size_t n = size_t(s->length) < size - 1 ? size_t(s->length) : size - 1;
    memcpy(out, s->bytes, n);
    out[n] = 0;
    return 0;
}

// Registry, Ordering and Supplement are all required; the first one missing or of the wrong kind
// ends the reading with its error, and info may then be partly filled.
int Pdf_readCidSystemInfo(PdfDocument *pdf, PdfObject *cidFont, PdfCidSystemInfo *info)
{
    PdfObject *d = nullptr;
    int e = Pdf_dictGet(pdf, cidFont, "CIDSystemInfo", &d);
    if (!e && (!d || d->kind != PDF_DICT))
        e = d ? PDF_ERR_NOT_DICT : PDF_ERR_NO_DICT;
    if (!e)
        e = readText(pdf, d, "Registry", info->registry, sizeof info->registry);
    if (!e)
        e = readText(pdf, d, "Ordering", info->ordering, sizeof info->ordering);
    PdfObject *supplement = nullptr;
    if (!e && (e = Pdf_dictGet(pdf, d, "Supplement", &supplement)) == 0)
        e = Pdf_getInt(pdf, supplement, &info->supplement);
    return e;
}

// Characters a glyph may be keyed by: no control codes, no surrogate halves and neither 0xFFFE nor
// 0xFFFF. Zero fails as well, which lets it stand for "no character" in the code tables.
// Private-use characters pass, so a ToUnicode map may claim them.
bool usable(uint32_t u) { return u >= 0x20 && (u < 0xD800 || u > 0xDFFF) && u < 0xFFFE; }

// The character of every CID: the collection's table, then the ToUnicode map through the CMap
// (its codes are the font's codes, not CIDs).
void unicodeOfCids(const Cmap *cmap, const uint16_t *toUnicode, const uint8_t *known, char16_t *uni)
{
    // The collection's table goes in first so that the ToUnicode entries below overwrite it where
    // the document has its own opinion.
    if (const uint16_t *ucs2 = Cmap_getUcs2(cmap))
        for (uint32_t c = 0; c < CID_COUNT; c++)
            uni[c] = char16_t(ucs2[c]);
    if (!toUnicode || cmap->kind != CMAP_KIND_TABLES)
        return;
    for (uint32_t code = 0; code < CID_COUNT; code++) {
        // Codes the map doesn't mention are skipped; their zero in toUnicode would otherwise wipe
        // out the character from the collection's table.
        if (!(known[code >> 3] & (1 << (code & 7))))
            continue;
        uint32_t cid = 0, length = 0;
        // A code up to 0xFF is looked up as one byte only if the CMap has one-byte codes.
        // Otherwise it is a two-byte code, high byte first: 0x0041 is looked up as 00 41.
        if (code <= 0xFF && cmap->oneByte) {
            const uint8_t b = uint8_t(code);
            Cmap_lookup(cmap, &b, 1, &cid, &length);
        } else {
            const uint8_t b[2] = {uint8_t(code >> 8), uint8_t(code)};
            Cmap_lookup(cmap, b, 2, &cid, &length);
        }
        // CID 0 and codes the CMap doesn't match are left alone. When two codes lead to the same
        // CID, the higher code wins because it comes later in the loop.
        if (cid && length)
            uni[cid] = char16_t(toUnicode[code]);
    }
}

// An embedded program draws by character, one glyph per character: a CID whose character another
// CID took first, or that has none, gets a private-use one when the program has its glyph.
void makeCodesUnique(char16_t *codes, const Bits &present)
{
    Bits claimed;
    if (!claimed.b)
        return;
    // The lowest CID keeps a character that several share. If CIDs 5 and 9 both stand for "A", 5
    // keeps it and 9 drops to 0 until the second pass. CID 0 is left out of both passes.
    for (uint32_t c = 1; c < CID_COUNT; c++) {
        if (usable(codes[c]) && !claimed.get(codes[c]))
            claimed.set(codes[c]);
        else
            codes[c] = 0;
    }
    // This pass has to wait until the first is complete, since only then does claimed hold the
    // private-use characters that the text itself uses. next never moves back, so the search for
    // free ones is a single walk over the range.
    uint32_t next = PRIVATE_FIRST;
    for (uint32_t c = 1; c < CID_COUNT; c++) {
        if (codes[c] || !present.get(c))
            continue;
        while (next <= PRIVATE_LAST && claimed.get(next))
            next++;
        // With the private range used up, the remaining CIDs keep 0, and Pdf_decodeCompositeText
        // shows them as U+FFFD.
        if (next > PRIVATE_LAST)
            break;
        claimed.set(next);
        codes[c] = char16_t(next++);
    }
}

uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }

// numGlyphs of the program's "maxp" table (0 when it cannot be read).
uint32_t trueTypeGlyphCount(const uint8_t *d, size_t size)
{
    // The fixed header takes 12 bytes, with the table count at byte 4; after it come directory
    // records of 16 bytes each.
    if (size < 12)
        return 0;
    const uint32_t tables = be16(d + 4);
    // A record is read only when it lies wholly inside the data, whatever count the header claims.
    // With 60 bytes, records 0 to 2 fit (12 + 48 = 60) and a fourth is never touched.
    for (uint32_t i = 0; i < tables && 12 + 16 * size_t(i + 1) <= size; i++) {
        const uint8_t *rec = d + 12 + 16 * size_t(i);
        if (memcmp(rec, "maxp", 4) != 0)
            continue;
        const uint32_t offset = uint32_t(rec[8]) << 24 | uint32_t(rec[9]) << 16 | uint32_t(rec[10]) << 8 | rec[11];
        // numGlyphs follows the table's four-byte version, so six bytes of the table must be
        // present.
        return size_t(offset) + 6 <= size ? be16(d + offset + 4) : 0;
    }
    return 0;
}

// Builds the face in three steps: find the CIDs that have a glyph, give each its own character,
// then turn that into one character per glyph for the engine. Expects data->cidCodes to be filled
// by loadCmap, and changes it to match the face, so text decoded later asks for the characters
// this face knows.
int loadTrueTypeCidFace(PdfDocument *pdf, PdfObject *file, PdfObject *gidMap, PdfFontData *data)
{
    uint8_t *bytes = nullptr, *map = nullptr;
    size_t size = 0, mapSize = 0;
    int e = Pdf_readStreamData(pdf, file, &bytes, &size);
    if (!e && size == 0)
        e = PDF_ERR_EMPTY_FONT;
    if (!e && gidMap)
        e = Pdf_readStreamData(pdf, gidMap, &map, &mapSize);
    const uint32_t glyphs = e ? 0 : trueTypeGlyphCount(bytes, size);
    // The glyph of a CID: the map's entry, or the CID itself.
    auto gidOf = [&](uint32_t cid) -> uint32_t {
        if (!map)
            return cid;
        // Entries are two bytes, high byte first. A CID beyond the end of a short map gets glyph
        // 0, which counts as having no glyph.
        return size_t(cid) * 2 + 2 <= mapSize ? be16(map + 2 * size_t(cid)) : 0;
    };
    Bits present;
    // At least one element is requested, so a program without a readable glyph count isn't
    // mistaken for a failed allocation.
    auto *glyphCodes = static_cast<uint16_t *>(Pal_Mem_calloc(glyphs ? glyphs : 1, sizeof(uint16_t)));
    if (!e && (!present.b || !glyphCodes))
        e = PDF_NO_MEMORY;
    if (!e) {
        for (uint32_t c = 1; c < CID_COUNT; c++) {
            const uint32_t g = gidOf(c);
            // Glyph 0 is the "missing glyph" shape and doesn't count. The upper bound also
            // protects the indexing of glyphCodes below, which holds just that many entries.
            if (g && g < glyphs)
                present.set(c);
        }
        makeCodesUnique(data->cidCodes, present);
        // The face can hold one character per glyph, so the first CID to reach a glyph decides. If
        // CIDs 3 and 7 both map to glyph 12 with "A" and "B", glyph 12 is keyed by "A" and the
        // code of CID 7 changes to "A". Without that change, CID 7 would ask the face for a "B" it
        // doesn't have.
        for (uint32_t c = 1; c < CID_COUNT; c++) {
            if (!present.get(c) || !data->cidCodes[c])
                continue;
            // Several CIDs drawing one glyph share its character.
            const uint32_t g = gidOf(c);
            if (glyphCodes[g])
                data->cidCodes[c] = char16_t(glyphCodes[g]);
            else
                glyphCodes[g] = data->cidCodes[c];
        }
    }
    Pal_Mem_free(map);
    FontFace *face = nullptr;
    if (!e) {
        e = FontEngine_loadTrueTypeFace(bytes, uint32_t(size), pdf->engine, &face, 58, 0);
        bytes = nullptr; // the face owns the bytes now, or they are freed
    }
    // The face is already known to the engine at this point, so a failure has to take it out
    // again.
    if (!e && (e = TrueTypeFace_setGlyphCodes(face, glyphCodes, int32_t(glyphs))) != 0)
        FontEngine_removeFace(pdf->engine, face);
    if (!e)
        e = Pdf_registerFace(pdf, face, data);
    // Frees the program only when an earlier step failed before the face took it; otherwise the
    // pointer is null here.
    Pal_Mem_free(bytes);
    Pal_Mem_free(glyphCodes);
    return e;
}

// The compact counterpart of loadTrueTypeCidFace. The program names its own CIDs, so no glyph map
// is involved, and the face is built straight from the characters by CID. The face is added to the
// engine by a separate call here, and bytes stays with this function, which frees it on every
// path.
int loadCompactCidFace(PdfDocument *pdf, PdfObject *file, PdfFontData *data)
{
    uint8_t *bytes = nullptr;
    size_t size = 0;
    int e = Pdf_readStreamData(pdf, file, &bytes, &size);
    if (!e && size == 0)
        e = PDF_ERR_EMPTY_FONT;
    Bits present;
    if (!e && !present.b)
        e = PDF_NO_MEMORY;
    // Cff_cidSet writes into the raw bit buffer, so it has to use the layout of Bits: CID i is bit
    // i & 7 of byte i >> 3.
    if (!e)
        e = Cff_cidSet(bytes, size, present.b);
    FontFace *face = nullptr;
    if (!e) {
        // Characters must be unique before the face is built, because the face receives them as
        // its keys.
        makeCodesUnique(data->cidCodes, present);
        e = Cff_loadCidFace(bytes, size, pdf->engine, data->cidCodes, &face);
    }
    if (!e && (e = FontEngine_addFace(pdf->engine, face)) != 0)
        FontEngine_removeFace(pdf->engine, face);
    if (!e)
        e = Pdf_registerFace(pdf, face, data);
    Pal_Mem_free(bytes);
    return e;
}

// "W" into width items of the CIDs' characters.
int Pdf_readCidWidths(PdfDocument *pdf, PdfObject *w, const char16_t *codes, std::vector<FontWidth> *items)
{
    // Two forms may be mixed: "10 [500 600]" gives CID 10 the width 500 and CID 11 the width 600,
    // while "20 25 1000" gives 1000 to CIDs 20 through 25. Malformed entries return an error, and
    // items then holds what was read before it. Reaching MAX_WIDTH_STEPS stops quietly with the
    // widths so far.
    int32_t count = 0;
    int e = Pdf_getCount(pdf, w, &count);
    if (e)
        return e;
    if (Pdf_getKind(pdf, w) != PDF_ARRAY)
        return PDF_ERR_CID_WIDTHS;
    int32_t steps = 0;
    auto add = [&](int64_t cid, PdfObject *width) -> int {
        float v = 0;
        // Widths may be written as reals: read them as numbers.
        const int r = Pdf_getNumber(pdf, width, &v);
        if (r)
            return r;
        // CIDs without a character are dropped, as the items are keyed by character. The range
        // test comes before the conversion to int16_t, which cuts the fraction: 499.9 becomes 499.
        if (cid >= 0 && cid < CID_COUNT && codes[cid] && v > -32768 && v < 32768)
            items->push_back({uint16_t(codes[cid]), int16_t(v), 0});
        return 0;
    };
    for (int32_t i = 0; !e && i < count && steps < MAX_WIDTH_STEPS;) {
        PdfObject *first = nullptr, *next = nullptr;
        int32_t c = 0;
        if ((e = Pdf_arrayGet(pdf, w, i, &first)) != 0 || (e = Pdf_getInt(pdf, first, &c)) != 0)
            break;
        if ((e = Pdf_arrayGet(pdf, w, i + 1, &next)) != 0)
            break;
        // Reading kind directly is fine because Pdf_arrayGet has already followed references.
        if (next && next->kind == PDF_INT) {
            PdfObject *width = nullptr;
            if ((e = Pdf_arrayGet(pdf, w, i + 2, &width)) != 0)
                break;
            int64_t last = next->v.i;
            if (last >= CID_COUNT)
                last = CID_COUNT - 1;
            // Clamping both ends to valid CIDs avoids spending steps on numbers that can't match,
            // such as a range starting at -5. The 64-bit counter can't overflow on the way to
            // last.
            for (int64_t cid = c < 0 ? 0 : c; !e && cid <= last && steps < MAX_WIDTH_STEPS; cid++, steps++)
                e = add(cid, width);
            i += 3;
        } else if (next && next->kind == PDF_ARRAY) {
            int32_t n = 0;
            if ((e = Pdf_getCount(pdf, next, &n)) != 0)
                break;
            for (int32_t k = 0; !e && k < n && steps < MAX_WIDTH_STEPS; k++, steps++) {
                PdfObject *width = nullptr;
                // The sum is made in 64 bits, so a start near the int32_t limit doesn't wrap; add
                // then rejects the CID as out of range.
                if ((e = Pdf_arrayGet(pdf, next, k, &width)) == 0)
                    e = add(int64_t(c) + k, width);
            }
            i += 2;
        } else {
            e = PDF_ERR_CID_WIDTHS;
        }
    }
    return e;
}

// Gives a font without an embedded program the document's widths. With neither W nor DW nothing is
// made; with DW alone the item list is empty and the default covers the CIDs.
int applyCidWidths(PdfDocument *pdf, PdfObject *cidFont, PdfFont *font, PdfFontData *data)
{
    PdfObject *w = nullptr, *dw = nullptr;
    int e = Pdf_dictGet(pdf, cidFont, "W", &w);
    if (!e)
        e = Pdf_dictGet(pdf, cidFont, "DW", &dw);
    if (e || (!w && !dw))
        return e;
    float missing = DEFAULT_CID_WIDTH;
    if (dw && (e = Pdf_getNumber(pdf, dw, &missing)) != 0)
        return e;
    std::vector<FontWidth> items;
    if (w && (e = Pdf_readCidWidths(pdf, w, data->cidCodes, &items)) != 0)
        return e;
    return Pdf_makeWidthFace(pdf, font, data, items.data(), int32_t(items.size()), int32_t(missing));
}

// "W2" into the vertical metrics of the CIDs' characters, sorted by character. Entries are
// "c [w1 vx vy ...]" or "first last w1 vx vy"; unreadable entries end the array.
int readVerticalMetrics(PdfDocument *pdf, PdfObject *w2, PdfFontData *data)
{
    int32_t count = 0;
    // Anything but an array counts as no vertical metrics, and the font still loads.
    if (Pdf_getKind(pdf, w2) != PDF_ARRAY || Pdf_getCount(pdf, w2, &count) != 0)
        return 0;
    std::vector<PdfVerticalMetrics> items;
    int32_t steps = 0;
    // One triple is stored per CID with a character, and only if all three numbers lie strictly
    // between -32768 and 32768.
    auto add = [&](int64_t cid, const float *v) {
        if (cid >= 0 && cid < CID_COUNT && data->cidCodes[cid] && v[0] > -32768 && v[0] < 32768 &&
            v[1] > -32768 && v[1] < 32768 && v[2] > -32768 && v[2] < 32768)
            items.push_back({data->cidCodes[cid], v[0], v[1], v[2]});
    };
    for (int32_t i = 0; i < count && steps < MAX_WIDTH_STEPS;) {
        PdfObject *first = nullptr, *next = nullptr;
        int32_t c = 0;
        if (Pdf_arrayGet(pdf, w2, i, &first) || Pdf_getInt(pdf, first, &c) || Pdf_arrayGet(pdf, w2, i + 1, &next) ||
            !next)
            break;
        // The range form takes five elements: "10 12 -1000 500 880" gives CIDs 10, 11 and 12 the
        // same triple.
        if (next->kind == PDF_INT) {
            float v[3];
            bool ok = true;
            for (int k = 0; k < 3 && ok; k++) {
                PdfObject *o = nullptr;
                ok = Pdf_arrayGet(pdf, w2, i + 2 + k, &o) == 0 && o && Pdf_getNumber(pdf, o, &v[k]) == 0;
            }
            if (!ok)
                break;
            const int64_t last = next->v.i < CID_COUNT ? next->v.i : CID_COUNT - 1;
            for (int64_t cid = c < 0 ? 0 : c; cid <= last && steps < MAX_WIDTH_STEPS; cid++, steps++)
                add(cid, v);
            i += 5;
        } else if (next->kind == PDF_ARRAY) {
            int32_t n = 0;
            if (Pdf_getCount(pdf, next, &n))
                break;
            // Three numbers per CID, so the CID is c + k / 3: with c = 40, the triple at k = 3
            // belongs to CID 41. An incomplete group at the end is ignored; seven numbers make two
            // triples.
            for (int32_t k = 0; k + 2 < n && steps < MAX_WIDTH_STEPS; k += 3, steps++) {
                float v[3];
                bool ok = true;
                for (int j = 0; j < 3 && ok; j++) {
                    PdfObject *o = nullptr;
                    ok = Pdf_arrayGet(pdf, next, k + j, &o) == 0 && o && Pdf_getNumber(pdf, o, &v[j]) == 0;
                }
                // A triple with an unreadable number is left out, but k still advances by three,
                // so later triples keep their CIDs.
                if (ok)
                    add(int64_t(c) + k / 3, v);
            }
            i += 2;
        } else {
            break;
        }
    }
    if (items.empty())
        return 0;
    // Being stable, the sort keeps entries for the same character in the order W2 gave them.
    std::stable_sort(items.begin(), items.end(),
                     [](const PdfVerticalMetrics &a, const PdfVerticalMetrics &b) { return a.code < b.code; });
    data->w2 = static_cast<PdfVerticalMetrics *>(Pal_Mem_malloc(sizeof(PdfVerticalMetrics) * items.size()));
    if (!data->w2)
        return PDF_NO_MEMORY;
    memcpy(data->w2, items.data(), sizeof(PdfVerticalMetrics) * items.size());
    data->w2Count = int32_t(items.size());
    return 0;
}

// The CMap and the CIDs' characters; without a usable CMap the data stays without both.
int loadCmap(PdfDocument *pdf, PdfObject *encoding, PdfObject *dict, const PdfCidSystemInfo *info,
             PdfFontData *data)
{
    // A ToUnicode map that cannot be read leaves the CIDs to the collection's table.
    Stream *tu = nullptr;
    uint8_t *tuBytes = nullptr;
    int e = Pdf_openToUnicode(pdf, dict, &tu, &tuBytes);
    // Only lack of memory stops here; other failures are dropped and the CMap is still loaded.
    if (e == PDF_NO_MEMORY)
        return e;
    e = 0;
    // A name selects a predefined CMap, a stream carries its own. Any other Encoding, or none, is
    // a syntax error.
    if (encoding && encoding->kind == PDF_NAME) {
        e = Cmap_load(pdf->engine, info, encoding->v.name, tu, &data->cmap);
    } else if (encoding && encoding->kind == PDF_STREAM) {
        e = Pdf_openCMapStream(pdf, encoding, info, &data->cmap);
    } else {
        e = PDF_ERR_SYNTAX;
    }
    if (!e) {
        // Zeroed, so a CID that neither source names reads as having no character.
        data->cidCodes = static_cast<char16_t *>(Pal_Mem_calloc(CID_COUNT, sizeof(char16_t)));
        uint16_t *table = nullptr;
        auto *known = static_cast<uint8_t *>(Pal_Mem_calloc(CID_COUNT / 8, 1));
        // The stream is rewound because Cmap_load may have been handed it already. Only a result
        // of 1, lack of memory, is passed on; without a table, unicodeOfCids stops after the
        // collection's characters.
        if (!data->cidCodes || !known)
            e = PDF_NO_MEMORY;
        else if (tu && Stream_seek(tu, 0) == 0 && Cmap_readToUnicodeMarked(tu, &table, known) == 1)
            e = PDF_NO_MEMORY;
        if (!e)
            unicodeOfCids(data->cmap, table, known, data->cidCodes);
        Pal_Mem_free(table);
        Pal_Mem_free(known);
    }
    if (tu)
        Stream_close(tu);
    Pal_Mem_free(tuBytes);
    // Both are dropped together, so callers may test data->cmap alone and rely on cidCodes being
    // there too.
    if (e) {
        Cmap_destroy(data->cmap);
        data->cmap = nullptr;
        Pal_Mem_free(data->cidCodes);
        data->cidCodes = nullptr;
    }
    return e;
}

// The character collections whose script the font folder's defaults name a face for.
void noteCollection(const PdfCidSystemInfo *info, PdfFontData *data)
{
    // Both names must match exactly. For other collections data->collection keeps the empty value
    // it had from the zeroed allocation.
    static const char *const kOrderings[] = {"Japan1", "GB1", "CNS1", "Korea1"};
    if (strcmp(info->registry, "Adobe") != 0)
        return;
    for (const char *o : kOrderings)
        if (strcmp(info->ordering, o) == 0)
            snprintf(data->collection, sizeof data->collection, "Adobe-%s", o);
}

} // namespace

// Loads as much of the font as it can. Errors in the dictionaries up to the CIDToGIDMap are
// returned at once. Later, an unusable CMap, font program or width array is recorded through
// Pdf_deferError and the font goes on without it, while lack of memory still fails the load.
int Pdf_loadType0Font(PdfDocument *pdf, PdfObject *dict, PdfFont *font)
{
    PdfObject *encoding = nullptr, *descendants = nullptr, *cidFont = nullptr, *descriptor = nullptr;
    PdfObject *gidMap = nullptr;
    PdfCidSystemInfo info{};
    int e = Pdf_dictGet(pdf, dict, "Encoding", &encoding);
    if (!e)
        e = Pdf_dictGet(pdf, dict, "DescendantFonts", &descendants);
    if (!e)
        e = Pdf_arrayGet(pdf, descendants, 0, &cidFont);
    if (!e && (!cidFont || cidFont->kind != PDF_DICT))
        e = cidFont ? PDF_ERR_NOT_DICT : PDF_ERR_NO_DICT;
    if (!e)
        e = Pdf_readCidSystemInfo(pdf, cidFont, &info);
    if (!e)
        e = Pdf_dictGet(pdf, cidFont, "FontDescriptor", &descriptor);
    if (!e)
        e = Pdf_dictGet(pdf, cidFont, "CIDToGIDMap", &gidMap);
    if (e)
        return e;
    if (gidMap && gidMap->kind != PDF_STREAM)
        gidMap = nullptr; // /Identity, or nothing usable
    if (descriptor && descriptor->kind != PDF_DICT)
        descriptor = nullptr;

    auto *data = static_cast<PdfFontData *>(Pal_Mem_calloc(1, sizeof(PdfFontData)));
    if (!data)
        return PDF_NO_MEMORY;
    data->cachedStyle = 0x1003;
    data->weight = data->variant = data->fontStyle = PDF_KW_NORMAL;
    // The kind is raised as parts succeed: unusable, then PDF_ENC_CMAP_UNICODE with a CMap, then
    // PDF_ENC_CMAP_CID once an embedded face is registered.
    data->encodingKind = PDF_ENC_UNUSABLE;
    noteCollection(&info, data);
    // Vertical metrics: DW2 when it is two numbers, else the default [880 -1000].
    data->dw2[0] = 880;
    data->dw2[1] = -1000;
    PdfObject *dw2 = nullptr;
    float v[2];
    // An unreadable or out-of-range DW2 raises no error; the defaults set above remain.
    if (Pdf_dictGet(pdf, cidFont, "DW2", &dw2) == 0 && dw2 && Pdf_getNumberArray(pdf, dw2, 2, v) == 0 &&
        v[0] > -10000 && v[0] < 10000 && v[1] > -10000 && v[1] < 10000) {
        data->dw2[0] = v[0];
        data->dw2[1] = v[1];
    }
    const int ce = loadCmap(pdf, encoding, dict, &info, data);
    if (ce == PDF_NO_MEMORY)
        e = ce;
    else if (ce)
        Pdf_deferError(pdf, ce); // every string shows as "?", the font matched by its name
    // W2 matters only for vertical writing, so horizontal CMaps skip the work.
    if (!e && data->cmap && data->cmap->vertical && data->cidCodes) {
        PdfObject *w2 = nullptr;
        if ((e = Pdf_dictGet(pdf, cidFont, "W2", &w2)) == 0 && w2)
            e = readVerticalMetrics(pdf, w2, data);
    }
    if (!e && data->cmap) {
        data->encodingKind = PDF_ENC_CMAP_UNICODE;
        PdfObject *file2 = nullptr, *file3 = nullptr;
        // FontFile3 wins when both are present; FontFile2 isn't even looked up then.
        if (descriptor && (e = Pdf_dictGet(pdf, descriptor, "FontFile3", &file3)) == 0 && !file3)
            e = Pdf_dictGet(pdf, descriptor, "FontFile2", &file2);
        int fe = 0;
        if (!e && file3)
            fe = loadCompactCidFace(pdf, file3, data);
        else if (!e && file2)
            fe = loadTrueTypeCidFace(pdf, file2, gidMap, data);
        if (fe == PDF_NO_MEMORY)
            e = fe;
        else if (fe)
            Pdf_deferError(pdf, fe); // the font falls back to its name
        else if (file2 || file3)
            data->encodingKind = PDF_ENC_CMAP_CID;
    }
    font->data = data;
    if (!e)
        e = Pdf_parseBaseFont(pdf, dict, font);
    if (!e && !data->embedded && data->cmap) {
        const int we = applyCidWidths(pdf, cidFont, font, data);
        if (we == PDF_NO_MEMORY)
            e = we;
        else if (we)
            Pdf_deferError(pdf, we);
    }
    // Cached in the dictionary last: the tag moves the dictionary's entries.
    if (!e)
        e = PdfDict_addTag(pdf, dict, "NativeFont", Pdf_freeFontData, data);
    // The font's pointer is cleared before the data is freed so that it can't dangle. On success
    // the dictionary's tag holds the data, with Pdf_freeFontData to release it.
    if (e) {
        font->data = nullptr;
        Pdf_freeFontData(data);
    }
    return e;
}

// Turns a string into the characters that the font's face is keyed by. The data must have a CMap,
// since it is used here without a test.
int Pdf_decodeCompositeText(PdfDocument *pdf, const PdfFontData *data, const PdfString *s, char16_t **out,
                            int32_t *count)
{
    const Cmap *cmap = data->cmap;
    const bool cids = cmap->kind == CMAP_KIND_TABLES;
    int e = Cmap_decode(cmap, cids ? 0 : 1, s->bytes, size_t(s->length), out, count, pdf->engine);
    if (e)
        return e == 1 ? PDF_NO_MEMORY : e;
    if (cids) {
        char16_t *t = *out;
        for (int32_t i = 0; i < *count; i++) {
            // The decoder delivers CIDs plus one: a unit of 35 means CID 34. The cast wraps a 0 to
            // 65535, keeping the index inside the table.
            const char16_t c = data->cidCodes ? data->cidCodes[char16_t(t[i] - 1)] : 0;
            t[i] = c ? c : char16_t(0xFFFD);
        }
    }
    return 0;
}
