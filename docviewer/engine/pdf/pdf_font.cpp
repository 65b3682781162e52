// Font dictionaries into font-engine handles: the family and style words of BaseFont, the
// encoding tables of simple fonts, embedded TrueType programs, altered faces that lend a system
// face the PDF widths, and Type 3 fonts whose glyphs are content procedures. Data built for a
// dictionary is cached in it, so later selections of the same font only open a handle.
#include "pdf_content.h"
#include "pdf_encodings_data.h"
#include "pdf_fontprog.h"
#include "cmap.h"

#include "edr_doc.h"
#include "font.h"
#include "font_faces.h"
#include "pal_mem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a font dictionary into the graphics state's selected font. Pdf_loadFont first looks for a
// tag cached on the dictionary and otherwise picks a loader by Subtype; the simple-font loader
// fills a PdfFontData with encoding, character table and registered face name, which the
// dictionary then owns. The encoding has to be settled before ToUnicode and Widths are applied,
// because both are keyed by the characters that codes decode to. Pdf_decodeText later reads the
// same data to turn string bytes into characters that the opened face answers to.
enum { SUBTYPE_TYPE1 = 1, SUBTYPE_MMTYPE1 = 2, SUBTYPE_TRUETYPE = 3 };

void freeFontData(void *p) { Pdf_freeFontData(p); }

// Frees the two arrays but not the glyph procedures they point to, nor the resources, which are
// objects of the document. It also serves half-built fonts, whose members are still null from
// calloc.
void Pdf_freeType3Font(void *p)
{
    auto *t = static_cast<PdfType3Font *>(p);
    if (!t)
        return;
    Pal_Mem_free(t->widths);
    Pal_Mem_free(t->procs);
    Pal_Mem_free(t);
}

// The family names of a text "A,B" split into at most two.
int splitFamily(const char *family, char names[2][128])
{
    // "A,B,C" gives A and B and drops C; "A," gives one name, because the loop ends at the
    // terminator after the comma; an empty text gives none.
    int n = 0;
    const char *p = family;
    while (*p && n < 2) {
        const char *comma = strchr(p, ',');
        size_t len = comma ? size_t(comma - p) : strlen(p);
        // Room is kept for the terminator in the 128 bytes. A longer name loses its tail: p moves
        // on past the comma, so the cut part does not become the second name.
        if (len > 127)
            len = 127;
        memcpy(names[n], p, len);
        names[n][len] = 0;
        n++;
        if (!comma)
            break;
        p = comma + 1;
    }
    return n;
}

// With one name, names[1] stays unset, so n has to go along with the list.
int openHandle(PdfDocument *pdf, PdfFont *font)
{
    char names[2][128];
    const int n = splitFamily(font->family, names);
    const char *list[2] = {names[0], names[1]};
    return Font_open(pdf->engine, list, n, font->style, nullptr, &font->handle);
}

} // namespace

namespace {

// A composite font without a program names a face the system may not have; its character
// collection says which script its text is in. The collection's name ("Adobe-Japan1") replaces
// the second family of the request, and the font folder's defaults map it to an installed face
// covering that script, so the text shows when the font's own name matches nothing.
int addCollectionFamily(const char *collection, PdfFont *font)
{
    // Just the part before the first comma is kept: "Foo-Light,Foo" with the collection
    // "Adobe-Japan1" becomes "Foo-Light,Adobe-Japan1". The 127-byte cut matches splitFamily and
    // leaves 31 bytes of the buffer for the collection's name.
    const char *comma = strchr(font->family, ',');
    const size_t first = comma ? size_t(comma - font->family) : strlen(font->family);
    char family[160];
    snprintf(family, sizeof family, "%.*s,%s", int(first < 127 ? first : 127), font->family, collection);
    char *copy = Pdf_copyText(family);
    if (!copy)
        return PDF_NO_MEMORY;
    // The old family is released only now: the new text was formatted from it, and if the copy
    // fails the font still has it.
    Pal_Mem_free(font->family);
    font->family = copy;
    return 0;
}

} // namespace

// Sets family and style of a freshly made font, either from the cached data or from the words of
// BaseFont. It runs on the first load and again whenever the cached data is reused.
int Pdf_parseBaseFont(PdfDocument *pdf, PdfObject *dict, PdfFont *font)
{
    PdfFontData *data = font->data;
    // The flag is set by Pdf_registerFace, so it covers altered width faces as well as embedded
    // programs. Either way the font is then opened by its registered face name and BaseFont is not
    // read.
    if (data && data->embedded) {
        font->family = Pdf_copyText(data->faceName);
        if (!font->family)
            return PDF_NO_MEMORY;
        font->style = data->cachedStyle;
        font->weight = data->weight;
        font->variant = data->variant;
        font->fontStyle = data->fontStyle;
        return 0;
    }
    PdfObject *base = nullptr;
    const char *name = nullptr;
    int e = Pdf_dictGet(pdf, dict, "BaseFont", &base);
    if (!e && base)
        e = Pdf_getName(pdf, base, &name);
    if (e)
        return e;
    // Without a BaseFont the name is still null here, and the parser supplies "Times-Roman". A
    // null family afterwards can thus only mean that the copy failed.
    Pdf_parseBaseFontName(name, font);
    if (!font->family)
        return PDF_NO_MEMORY;
    if (data && data->collection[0] && (e = addCollectionFamily(data->collection, font)) != 0)
        return e;
    if (data) {
        data->cachedStyle = font->style;
        data->weight = font->weight;
        data->variant = font->variant;
        data->fontStyle = font->fontStyle;
    }
    return 0;
}

namespace {

bool contains(const char *text, const char *word) { return strstr(text, word) != nullptr; }

// Knows two names; any other, "StandardEncoding" included, yields the fallback, so the caller's
// choice of fallback decides what such a name means.
int encodingFromName(const char *name, int fallback)
{
    if (strcmp(name, "WinAnsiEncoding") == 0)
        return PDF_ENC_WINANSI;
    if (strcmp(name, "MacRomanEncoding") == 0)
        return PDF_ENC_MACROMAN;
    return fallback;
}

int registerFace(PdfDocument *pdf, FontFace *face, PdfFontData *data) { return Pdf_registerFace(pdf, face, data); }

// Returns 0 without touching *out when there is no FontFile2, so the caller has to set *out to
// null first and test it afterwards.
int Pdf_loadEmbeddedTrueType(PdfDocument *pdf, PdfObject *dict, PdfObject *descriptor, PdfFontData *data,
                             FontFace **out)
{
    PdfObject *file = nullptr;
    int e = descriptor ? Pdf_dictGet(pdf, descriptor, "FontFile2", &file) : 0;
    if (e || !file)
        return e;
    int32_t flags = 0;
    PdfObject *f = nullptr;
    if (Pdf_dictGet(pdf, descriptor, "Flags", &f) == 0 && f && f->kind == PDF_INT)
        flags = f->v.i;
    // Pdf_codeToUnicode returns codes unchanged for this kind. An Encoding given by name replaces
    // it later in Pdf_loadSimpleFont, while an Encoding dictionary leaves it in place for an
    // embedded TrueType program.
    data->encodingKind = PDF_ENC_IDENTITY;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if ((e = Pdf_readStreamData(pdf, file, &bytes, &size)) != 0)
        return e;
    if (size == 0)
        return PDF_ERR_EMPTY_FONT;
    PdfObject *enc = nullptr;
    Pdf_dictGet(pdf, dict, "Encoding", &enc);
    FontFace *face = nullptr;
    e = FontEngine_loadTrueTypeFace(bytes, uint32_t(size), pdf->engine, &face, enc ? 58 : 60, uint32_t(flags));
    if (e)
        return e;
    // On failure Pdf_registerFace has already removed the face from the engine, so there is
    // nothing to undo here.
    if ((e = registerFace(pdf, face, data)) != 0)
        return e;
    *out = face;
    return 0;
}

// Rejects control characters below the space, surrogate halves, which are no characters alone, and
// the noncharacters 0xFFFE and 0xFFFF.
bool usableCharacter(uint32_t u) { return u >= 0x20 && (u < 0xD800 || u > 0xDFFF) && u < 0xFFFE; }

// An embedded TrueType program with a ToUnicode map: the text carries the map's characters, and
// the face is re-keyed so that each glyph answers the character its code's text now is (a
// private-use one where the map has none the glyph can own alone). The pairs say what each decoded
// character becomes; where two of them draw one glyph the lower character names it.
int applyTrueTypeToUnicode(Stream *map, FontFace *face, PdfFontData *data)
{
    uint16_t *tu = nullptr;
    // Both are bit sets with one bit for each 16-bit value: 8192 bytes are 65536 bits. Code 65 is
    // bit 1 of byte 8. The first marks codes the map mentions, the second characters already given
    // to a glyph.
    auto *known = static_cast<uint8_t *>(Pal_Mem_calloc(8192, 1));
    auto *claimed = static_cast<uint8_t *>(Pal_Mem_calloc(8192, 1));
    auto *codes = static_cast<char16_t *>(Pal_Mem_calloc(256, sizeof(char16_t)));
    int e = known && claimed && codes ? 0 : PDF_NO_MEMORY;
    if (!e)
        e = Cmap_readToUnicodeMarked(map, &tu, known);
    // A code the map leaves out, or maps to nothing usable, keeps its decoded character.
    char16_t now[256];
    uint16_t text[256];
    // This loop runs after a failed allocation too. The map was not read then and tu is still
    // null, so the test on tu keeps known from being touched.
    for (int c = 0; c < 256; c++) {
        now[c] = data->encodingKind == PDF_ENC_NONE ? char16_t(c) : Pdf_codeToUnicode(data, c);
        const bool mapped = tu && (known[c >> 3] >> (c & 7)) & 1;
        text[c] = mapped && usableCharacter(tu[c]) ? tu[c] : now[c];
    }
    // The pairs come sorted by decoded character, which is what lets the lower character name a
    // shared glyph in the naming loop below.
    PdfToUnicodePair pairs[256];
    Pdf_makeToUnicodePairs(data, text, pairs);
    char16_t from[256];
    for (int i = 0; i < 256; i++)
        from[i] = pairs[i].from;
    uint16_t glyphs[256], pairGlyphs[256];
    if (!e)
        e = FontFace_mapCharacters(face, now, 256, glyphs);
    if (!e)
        e = FontFace_mapCharacters(face, from, 256, pairGlyphs);
    uint16_t *byGlyph = nullptr;
    uint32_t maxGlyph = 0;
    // The highest glyph from either mapping sizes the table, so any glyph looked up below is a
    // valid index into it.
    for (int c = 0; !e && c < 256; c++)
        maxGlyph = glyphs[c] > maxGlyph ? glyphs[c] : maxGlyph;
    for (int i = 0; !e && i < 256; i++)
        maxGlyph = pairGlyphs[i] > maxGlyph ? pairGlyphs[i] : maxGlyph;
    if (!e && !(byGlyph = static_cast<uint16_t *>(Pal_Mem_calloc(maxGlyph + 1, sizeof(uint16_t)))))
        e = PDF_NO_MEMORY;
    // The cursor runs through the private-use range 0xE000 to 0xF8FF and only moves forward. At
    // most 512 names are asked for and the range holds 6400, so it does not run out.
    uint32_t next = 0xE000;
    auto claim = [&](uint32_t u) { claimed[u >> 3] = uint8_t(claimed[u >> 3] | 1 << (u & 7)); };
    auto isClaimed = [&](uint32_t u) { return (claimed[u >> 3] >> (u & 7)) & 1; };
    // Gives a glyph one character and a character one glyph; the first claim wins. If glyphs 5 and
    // 9 both ask for 0x41, glyph 5 gets it and glyph 9 takes the next free private-use value, such
    // as 0xE000.
    auto name = [&](uint32_t g, uint32_t u) {
        if (!g || byGlyph[g])
            return; // no glyph, or another character drawing this glyph named it first
        if (!u || isClaimed(u)) {
            while (next <= 0xF8FF && isClaimed(next))
                next++;
            u = next <= 0xF8FF ? next : 0;
        }
        if (u) {
            claim(u);
            byGlyph[g] = uint16_t(u);
        }
    };
    for (int i = 0; !e && i < 256; i++)
        name(pairGlyphs[i], pairs[i].to);
    // A code with a glyph carries the glyph's character (code 0's may not have been named yet);
    // one without keeps its own.
    for (int c = 0; !e && c < 256; c++) {
        // Names the glyph if the pairs did not, then reads the name back from byGlyph. Two codes
        // drawing one glyph therefore carry the same character, even where their ToUnicode texts
        // differ.
        name(glyphs[c], text[c]);
        codes[c] = glyphs[c] ? char16_t(byGlyph[glyphs[c]]) : char16_t(text[c]);
    }
    // The face is re-keyed first, and the data takes the matching code table only if that worked.
    // If the two disagreed, decoded text would ask the face for characters it no longer maps.
    if (!e)
        e = TrueTypeFace_setGlyphCodes(face, byGlyph, int32_t(maxGlyph + 1));
    if (!e) {
        Pal_Mem_free(data->codes);
        data->codes = codes;
        data->encodingKind = PDF_ENC_OWN;
        // The table now belongs to the font data; clearing the pointer keeps the common cleanup
        // below from freeing it.
        codes = nullptr;
    }
    Pal_Mem_free(tu);
    Pal_Mem_free(known);
    Pal_Mem_free(claimed);
    Pal_Mem_free(codes);
    Pal_Mem_free(byGlyph);
    return e;
}

// "FontFile" or "FontFile3" of a Type 1 font through the font-program readers. Failures do not
// fail the font: it is then matched by its name.
int Pdf_loadEmbeddedType1(PdfDocument *pdf, PdfObject *descriptor, PdfFontData *data)
{
    // FontFile wins when both entries are present. With neither, or without a descriptor, the
    // result is 0 and the data is unchanged.
    PdfObject *file = nullptr, *file3 = nullptr;
    int e = descriptor ? Pdf_dictGet(pdf, descriptor, "FontFile", &file) : 0;
    if (!e && descriptor)
        e = Pdf_dictGet(pdf, descriptor, "FontFile3", &file3);
    if (e || (!file && !file3))
        return e;
    FontFace *face = nullptr;
    char16_t *codes = nullptr;
    // The name map is kept in the font data even if the program fails to load: names in a
    // Differences array are looked up in it later, and Pdf_freeFontData releases it.
    if (!data->names && GlyphNames_createMap(&data->names))
        return PDF_NO_MEMORY;
    if (file) {
        e = Pdf_openFontProgram(pdf, file, data->names, &face, &codes);
    } else {
        uint8_t *bytes = nullptr;
        size_t size = 0;
        if ((e = Pdf_readStreamData(pdf, file3, &bytes, &size)) == 0 && size == 0)
            e = PDF_ERR_EMPTY_FONT;
        if (!e)
            e = PdfFontProg_loadCff(pdf, bytes, size, data->names, &face, &codes);
        // Freed after success as well as failure, so the face must not go on pointing into these
        // bytes.
        Pal_Mem_free(bytes);
    }
    if (!e && (e = FontEngine_addFace(pdf->engine, face)) != 0)
        FontEngine_removeFace(pdf->engine, face);
    if (!e)
        e = registerFace(pdf, face, data);
    // Only a program that was fully registered may replace the encoding. In the other cases the
    // table is freed below and the kind chosen from the font's name or subtype stays.
    if (!e && codes) {
        Pal_Mem_free(data->codes);
        data->codes = codes;
        data->encodingKind = PDF_ENC_OWN;
        codes = nullptr;
    }
    Pal_Mem_free(codes);
    return e;
}

int makeWidthFace(PdfDocument *pdf, PdfFont *font, PdfFontData *data, PdfObject *widths, int32_t first, int32_t last,
                  int32_t missing)
{
    int32_t count = 0;
    Pdf_getCount(pdf, widths, &count);
    // The smallest of the array's length, the code range and 256 counts: FirstChar 32 and LastChar
    // 34 with five widths use three, for codes 32 to 34.
    if (last - first + 1 < count)
        count = last - first + 1;
    if (count > 256)
        count = 256;
    FontWidth items[256];
    int32_t used = 0;
    int e = 0;
    for (int32_t i = 0; i < count && !e; i++) {
        PdfObject *w = nullptr;
        float v = 0;
        // Widths may be written as reals: read them as numbers.
        if ((e = Pdf_arrayGet(pdf, widths, i, &w)) == 0 && w && (e = Pdf_getNumber(pdf, w, &v)) == 0) {
            // Widths are attached to characters, not codes, so the encoding must be final by now.
            // A code without a character is skipped, as is a width that does not fit 16 bits;
            // fractions are dropped, 277.8 becoming 277.
            const char16_t u = Pdf_codeToUnicode(data, (first + i) & 0xFF);
            if (u && v > -32768 && v < 32768)
                items[used++] = {uint16_t(u), int16_t(v), 0};
        }
    }
    return e ? e : Pdf_makeWidthFace(pdf, font, data, items, used, missing);
}

// Gives the font the dictionary's widths through an altered system face. Where Widths, FirstChar
// or LastChar is absent or the range is invalid, it returns without a new face and the font is
// opened by name with its own widths.
int Pdf_applySimpleWidths(PdfDocument *pdf, PdfObject *dict, PdfFont *font)
{
    PdfObject *widths = nullptr, *descriptor = nullptr;
    int32_t first = 0, last = 0, missing = 0;
    int hasFirst = 0, hasLast = 0;
    int e = Pdf_dictGet(pdf, dict, "Widths", &widths);
    if (!e)
        e = Pdf_dictGetInt(pdf, dict, "FirstChar", &first, &hasFirst);
    if (!e)
        e = Pdf_dictGetInt(pdf, dict, "LastChar", &last, &hasLast);
    if (!e)
        e = Pdf_dictGet(pdf, dict, "FontDescriptor", &descriptor);
    if (!e && descriptor) {
        float m = 0;
        // The result is ignored on purpose of the default: an unreadable MissingWidth leaves 0,
        // and Pdf_makeWidthFace sets a default width only for values above 0.
        Pdf_dictGetNumber(pdf, descriptor, "MissingWidth", &m, nullptr);
        missing = int32_t(m);
    }
    if (e || !widths || !hasFirst || !hasLast || first < 0 || last < first)
        return e;
    return makeWidthFace(pdf, font, font->data, widths, first, last, missing);
}

// Builds the data in a fixed order: embedded program, Encoding, ToUnicode, caching, name, widths.
// Each step reads what the earlier ones left in encodingKind and codes, so moving one changes the
// result.
int Pdf_loadSimpleFont(PdfDocument *pdf, PdfObject *dict, PdfFont *font, int subtype)
{
    const int d0 = subtype == SUBTYPE_TRUETYPE ? PDF_ENC_MACROMAN : PDF_ENC_STANDARD;
    auto *data = static_cast<PdfFontData *>(Pal_Mem_calloc(1, sizeof(PdfFontData)));
    if (!data)
        return PDF_NO_MEMORY;
    data->encodingKind = d0;
    // The same style that a BaseFont without style words gets. For an embedded program these
    // values stay, since Pdf_parseBaseFont then takes them from the data and does not look at the
    // name.
    data->cachedStyle = 0x1003;
    data->weight = data->variant = data->fontStyle = PDF_KW_NORMAL;
    PdfObject *enc = nullptr, *descriptor = nullptr, *base = nullptr;
    const char *baseName = "";
    int e = Pdf_dictGet(pdf, dict, "Encoding", &enc);
    if (!e)
        e = Pdf_dictGet(pdf, dict, "FontDescriptor", &descriptor);
    if (!e && Pdf_dictGet(pdf, dict, "BaseFont", &base) == 0 && base && base->kind == PDF_NAME)
        baseName = base->v.name;
    int symbolic = 0;
    if (subtype == SUBTYPE_TYPE1) {
        if (strcmp(baseName, "ZapfDingbats") == 0)
            symbolic = PDF_ENC_DINGBATS;
        else if (strcmp(baseName, "Symbol") == 0)
            symbolic = PDF_ENC_SYMBOL;
        if (symbolic)
            data->encodingKind = symbolic;
    }
    if (!e && subtype == SUBTYPE_TYPE1) {
        // Lack of memory fails the font. An unavailable program reader passes silently, and other
        // errors are put off so that the font can still be matched by name.
        const int te = Pdf_loadEmbeddedType1(pdf, descriptor, data);
        if (te == PDF_NO_MEMORY)
            e = te;
        else if (te && te != PDF_FONTPROG_UNAVAILABLE)
            Pdf_deferError(pdf, te);
    }
    FontFace *trueType = nullptr;
    if (!e && subtype == SUBTYPE_TRUETYPE) {
        const int te = Pdf_loadEmbeddedTrueType(pdf, dict, descriptor, data, &trueType);
        if (te == PDF_NO_MEMORY)
            e = te;
        else if (te)
            Pdf_deferError(pdf, te); // the font falls back to its name
    }
    if (!e && enc && enc->kind == PDF_NAME) {
        // An encoding given by name overrides the table an embedded Type 1 program brought. That
        // table stays allocated in the data but is not consulted, since the kind is no longer
        // PDF_ENC_OWN.
        data->encodingKind = encodingFromName(enc->v.name, symbolic ? symbolic : d0);
    } else if (!e && enc && enc->kind == PDF_DICT) {
        int baseKind = symbolic ? symbolic : d0;
        PdfObject *be = nullptr;
        bool named = false;
        if ((e = Pdf_dictGet(pdf, enc, "BaseEncoding", &be)) == 0 && be && be->kind == PDF_NAME) {
            baseKind = encodingFromName(be->v.name, d0);
            named = true;
        }
        // Without a named base, an embedded program's own encoding is the base.
        char16_t *own = data->embedded && data->encodingKind == PDF_ENC_OWN && !named ? data->codes : nullptr;
        // When the program's table serves as the base, it must survive until it has been copied
        // into the new one; it is then freed through own, as data->codes already points elsewhere.
        if (!own)
            Pal_Mem_free(data->codes);
        data->codes = static_cast<char16_t *>(Pal_Mem_malloc(256 * sizeof(char16_t)));
        if (!data->codes)
            e = PDF_NO_MEMORY;
        if (!e)
            memcpy(data->codes, own ? own : Pdf_encodingTable(baseKind), 256 * sizeof(char16_t));
        if (own)
            Pal_Mem_free(own);
        if (!e) {
            PdfObject *diff = nullptr;
            int32_t count = 0, code = 0;
            if ((e = Pdf_dictGet(pdf, enc, "Differences", &diff)) == 0 && diff)
                e = Pdf_getCount(pdf, diff, &count);
            for (int32_t i = 0; !e && i < count; i++) {
                PdfObject *item = nullptr;
                if ((e = Pdf_arrayGet(pdf, diff, i, &item)) != 0)
                    break;
                // A number sets the code and each name takes the next one: [65 /A /B 97 /a] fills
                // 65, 66 and 97. Names outside 1 to 255 are not stored but still advance the code.
                if (item && item->kind == PDF_INT) {
                    code = item->v.i;
                } else if (item && item->kind == PDF_NAME) {
                    if (code >= 1 && code <= 255)
                        data->codes[code] = GlyphNames_lookup(data->names, item->v.name, 0);
                    code++;
                } else {
                    // An item that is neither number nor name fails the whole font, unlike in Type
                    // 3 fonts, where such items are passed over.
                    e = PDF_ERR_DIFFERENCES;
                }
            }
            // Embedded TrueType programs take the codes themselves.
            if (!e && !(data->embedded && subtype == SUBTYPE_TRUETYPE))
                data->encodingKind = PDF_ENC_OWN;
        }
    }
    // This has to follow the Encoding step: the re-keying starts from the characters the codes
    // decode to at this point.
    if (!e && trueType) {
        Stream *map = nullptr;
        uint8_t *mapBytes = nullptr;
        int te = Pdf_openToUnicode(pdf, dict, &map, &mapBytes);
        if (!te && map)
            te = applyTrueTypeToUnicode(map, trueType, data);
        // The stream reads straight from mapBytes, so it is closed before they are freed.
        if (map)
            Stream_close(map);
        Pal_Mem_free(mapBytes);
        if (te == PDF_NO_MEMORY)
            e = te;
        else if (te)
            Pdf_deferError(pdf, te); // the program's own codes stay
    }
    // From here the dictionary owns the data and frees it through the tag. Until the tag is added,
    // a failure must free it here; after that, the error returns below must leave it alone.
    if (!e)
        e = PdfDict_addTag(pdf, dict, "NativeFont", freeFontData, data);
    if (e) {
        freeFontData(data);
        return e;
    }
    font->data = data;
    if ((e = Pdf_parseBaseFont(pdf, dict, font)) != 0)
        return e;
    // Embedded programs bring their own widths. A width failure other than lack of memory is put
    // off, and the font keeps the face matched by name.
    if (!data->embedded) {
        const int we = Pdf_applySimpleWidths(pdf, dict, font);
        if (we == PDF_NO_MEMORY)
            return we;
        if (we)
            Pdf_deferError(pdf, we);
    }
    return 0;
}

int Pdf_loadType3Font(PdfDocument *pdf, PdfObject *dict, PdfType3Font **out)
{
    *out = nullptr;
    int32_t first = 0, last = -1;
    int hf = 0, hl = 0;
    int e = Pdf_dictGetInt(pdf, dict, "FirstChar", &first, &hf);
    if (!e)
        e = Pdf_dictGetInt(pdf, dict, "LastChar", &last, &hl);
    if (e)
        return e;
    // Together with the check on first, this bounds the arrays to 256 entries and makes code -
    // first a valid index for any code within the range.
    if (!hf || !hl || first < 0 || first > last || last > 255)
        return PDF_ERR_SYNTAX;
    auto *t = static_cast<PdfType3Font *>(Pal_Mem_calloc(1, sizeof(PdfType3Font)));
    const int32_t n = last - first + 1;
    if (t) {
        t->widths = static_cast<float *>(Pal_Mem_calloc(size_t(n), sizeof(float)));
        t->procs = static_cast<PdfObject **>(Pal_Mem_calloc(size_t(n), sizeof(PdfObject *)));
    }
    if (!t || !t->widths || !t->procs) {
        Pdf_freeType3Font(t);
        return PDF_NO_MEMORY;
    }
    t->firstChar = first;
    t->lastChar = last;
    PdfObject *m = nullptr, *widths = nullptr, *enc = nullptr, *diff = nullptr, *procs = nullptr;
    if ((e = Pdf_dictGet(pdf, dict, "FontMatrix", &m)) == 0)
        e = Pdf_getNumberArray(pdf, m, 6, t->fontMatrix);
    if (!e && (e = Pdf_dictGet(pdf, dict, "Widths", &widths)) == 0)
        e = Pdf_getNumberArray(pdf, widths, n, t->widths);
    // Encoding is required here: its Differences are what links a code to a procedure name.
    if (!e && (e = Pdf_dictGet(pdf, dict, "Encoding", &enc)) == 0 && !enc)
        e = PDF_ERR_NO_DICT;
    if (!e)
        e = Pdf_dictGet(pdf, enc, "Differences", &diff);
    if (!e)
        e = Pdf_dictGet(pdf, dict, "CharProcs", &procs);
    int32_t count = 0, code = 0;
    if (!e && diff)
        e = Pdf_getCount(pdf, diff, &count);
    // The same counting as in simple fonts, but the name leads to a procedure: with FirstChar 65,
    // a name at code 67 fills procs[2]. Codes out of range are skipped, and a name without a
    // procedure leaves its slot null.
    for (int32_t i = 0; !e && i < count; i++) {
        PdfObject *item = nullptr;
        if ((e = Pdf_arrayGet(pdf, diff, i, &item)) != 0)
            break;
        if (item && item->kind == PDF_INT) {
            code = item->v.i;
        } else if (item && item->kind == PDF_NAME) {
            PdfObject *proc = nullptr;
            if (procs && (e = Pdf_dictGet(pdf, procs, item->v.name, &proc)) == 0 && proc && code >= first &&
                code <= last)
                t->procs[code - first] = proc;
            code++;
        }
    }
    if (!e)
        e = Pdf_dictGet(pdf, dict, "Resources", &t->resources);
    if (e) {
        Pdf_freeType3Font(t);
        return e;
    }
    *out = t;
    return 0;
}

} // namespace

// The registered face is not released here; the data knows it by name alone, and it was handed to
// the document in Pdf_registerFace.
void Pdf_freeFontData(void *p)
{
    auto *d = static_cast<PdfFontData *>(p);
    if (!d)
        return;
    Pal_Mem_free(d->codes);
    GlyphNames_destroyMap(d->names);
    Cmap_destroy(d->cmap);
    Pal_Mem_free(d->cidCodes);
    Pal_Mem_free(d->w2);
    Pal_Mem_free(d);
}

// The face becomes the document's: the data names it and the font opens it by that name.
int Pdf_registerFace(PdfDocument *pdf, FontFace *face, PdfFontData *data)
{
    FontFace_getName(face, data->faceName, sizeof data->faceName);
    const int e = Edr_Doc_addFont(pdf->doc, face);
    if (e) {
        FontEngine_removeFace(pdf->engine, face);
        data->faceName[0] = 0;
        return e;
    }
    // The flag means that the font opens by its registered name. Pdf_parseBaseFont relies on
    // faceName being filled whenever it is set, which is why the failure path above clears the
    // name and leaves the flag alone.
    data->embedded = 1;
    return 0;
}

namespace {

// Bytes 0x80 to 0xFF of a name (Latin-1) as their two-byte UTF-8 forms, cut to whole characters.
void latin1ToUtf8(char name[128])
{
    char out[128];
    size_t o = 0;
    for (const char *p = name; *p; p++) {
        const uint8_t c = uint8_t(*p);
        // Byte 0xE9 becomes 0xC3 0xA9. The space check covers the whole character before anything
        // is written, so a long name never ends in half a pair and the terminator still fits.
        const size_t need = c < 0x80 ? 1 : 2;
        if (o + need > sizeof out - 1)
            break;
        if (c < 0x80) {
            out[o++] = char(c);
        } else {
            out[o++] = char(0xC0 | c >> 6);
            out[o++] = char(0x80 | (c & 0x3F));
        }
    }
    out[o] = 0;
    memcpy(name, out, o + 1);
}

} // namespace

int Pdf_makeWidthFace(PdfDocument *pdf, PdfFont *font, PdfFontData *data, const FontWidth *items, int32_t used,
                      int32_t missing)
{
    char names[2][128];
    const int n = splitFamily(font->family, names);
    for (int i = 0; i < n; i++)
        latin1ToUtf8(names[i]);
    const char *list[2] = {names[0], names[1]};
    FontFace *face = nullptr;
    // Asks for an altered face based on the family and style the font would otherwise have been
    // opened with, so the glyphs stay those of the system face and the widths come from the PDF.
    int e = FontEngine_createAlterFace(pdf->engine, list, n, font->style, &face);
    if (e)
        return e;
    // The face goes by the font's own first name (the engine adds its prefix for altered faces).
    if (n > 0 && names[0][0] && !strchr(names[0], ':'))
        e = FontFace_setName(names[0], face);
    if (!e && used)
        e = FontFace_setWidths(face, items, used);
    if (!e && missing > 0 && missing < 32768) {
        const FontWidth d = {0, int16_t(missing), 0};
        e = FontFace_setDefaultWidth(face, &d);
    }
    if (!e)
        e = FontEngine_addAlterFace(pdf->engine, face);
    if (e) {
        FontEngine_removeFace(pdf->engine, face);
        return e;
    }
    if ((e = Pdf_registerFace(pdf, face, data)) != 0)
        return e;
    // With the face registered, the next selection of this font goes through the cached branch of
    // Pdf_parseBaseFont, which needs the style parsed from BaseFont to be stored here.
    data->cachedStyle = font->style;
    data->weight = font->weight;
    data->variant = font->variant;
    data->fontStyle = font->fontStyle;
    Pal_Mem_free(font->family);
    // The present selection must open the altered face too, so its family becomes the registered
    // name before Pdf_loadFont asks for a handle.
    font->family = Pdf_copyText(data->faceName);
    return font->family ? 0 : PDF_NO_MEMORY;
}

// Splits the name into family and style. "ABCDEF+Arial-BoldItalic" gives the family
// "Arial-BoldItalic,Arial" and style 0x1106: the full name is tried first, the part before the
// dash second. "Arial,Bold" gives "Arial" and 0x1006.
void Pdf_parseBaseFontName(const char *name, PdfFont *font)
{
    Pal_Mem_free(font->family);
    font->family = nullptr;
    if (!name) {
        font->family = Pdf_copyText("Times-Roman");
        return;
    }
    const char *plus = strrchr(name, '+');
    const char *base = plus ? plus + 1 : name;
    const char *scan = base, *dash = nullptr;
    while (*scan && *scan != ',') {
        if (*scan == '-' && !dash)
            dash = scan;
        scan++;
    }
    const size_t famLen = size_t(scan - base);
    char family[300];
    // Both parts are cut to 127 bytes, so with a comma and a terminator they need at most 256 of
    // the 300 bytes. A name shorter than two characters is replaced by "Times".
    if (famLen >= 2) {
        const size_t n = famLen < 127 ? famLen : 127;
        memcpy(family, base, n);
        family[n] = 0;
    } else {
        strcpy(family, "Times");
    }
    if (dash) {
        size_t n = size_t(dash - base);
        if (n > 127)
            n = 127;
        const size_t at = strlen(family);
        family[at] = ',';
        memcpy(family + at + 1, base, n);
        family[at + 1 + n] = 0;
    }
    font->family = Pdf_copyText(family);
    // The style words are sought after the first dash, else after the comma; with neither, the
    // whole name is searched, so "HelveticaBold" still comes out bold.
    const char *stylePart = dash ? dash + 1 : (*scan == ',' ? scan + 1 : name);
    int weight = 3;
    // The tests are case-sensitive and their order counts: "SemiBold" also contains "Bold", so it
    // must be tested first to get 5 instead of 6. Without a known word the weight stays 3.
    if (contains(stylePart, "Black") || contains(stylePart, "Extra"))
        weight = 8;
    else if (contains(stylePart, "Ultra") || contains(stylePart, "ExtraBold") || contains(stylePart, "Heavy"))
        weight = 7;
    else if (contains(stylePart, "SemiBold"))
        weight = 5;
    else if (contains(stylePart, "Bold"))
        weight = 6;
    else if (contains(stylePart, "Demi"))
        weight = 5;
    else if (contains(stylePart, "Medium"))
        weight = 4;
    else if (contains(stylePart, "Light"))
        weight = 1;
    font->style = 0x1000u | uint32_t(weight);
    // Relies on the weight keywords being consecutive from PDF_KW_WEIGHT_100 upwards.
    font->weight = PDF_KW_WEIGHT_100 + weight;
    if (contains(stylePart, "SC") || contains(stylePart, "Caps")) {
        font->style |= 0x30;
        font->variant = PDF_KW_SMALL_CAPS;
    } else {
        font->variant = PDF_KW_NORMAL;
    }
    if (contains(stylePart, "Italic")) {
        font->style |= 0x100;
        font->fontStyle = PDF_KW_ITALIC;
    } else if (contains(stylePart, "Oblique") || contains(stylePart, "Slanted")) {
        font->style |= 0x200;
        font->fontStyle = PDF_KW_OBLIQUE;
    } else {
        font->fontStyle = PDF_KW_NORMAL;
    }
}

// Selects a font: takes its data from the dictionary's tag or loads it, opens a handle and stores
// the result in the graphics state. The PdfFont is made anew for each selection, while the data
// behind it is shared.
int Pdf_loadFont(PdfDocument *pdf, PdfContentContext *ctx, PdfObject *dict)
{
    auto *font = static_cast<PdfFont *>(Pal_Mem_calloc(1, sizeof(PdfFont)));
    if (!font)
        return PDF_NO_MEMORY;
    font->style = 0x1003;
    font->weight = font->variant = font->fontStyle = PDF_KW_NORMAL;
    int e = Pdf_resolve(pdf, &dict);
    if (!e && (!dict || dict->kind != PDF_DICT))
        e = PDF_ERR_SYNTAX;
    PdfObject *cached = nullptr;
    if (!e)
        cached = PdfDict_find(PdfObject_dictBlock(dict), "NativeType3");
    if (!e && cached) {
        font->type3 = static_cast<PdfType3Font *>(static_cast<PdfTag *>(cached->v.p)->data);
    } else if (!e && (cached = PdfDict_find(PdfObject_dictBlock(dict), "NativeFont")) != nullptr) {
        font->data = static_cast<PdfFontData *>(static_cast<PdfTag *>(cached->v.p)->data);
        e = Pdf_parseBaseFont(pdf, dict, font);
    } else if (!e) {
        const char *subtype = "";
        Pdf_dictGetName(pdf, dict, "Subtype", &subtype);
        if (!subtype)
            subtype = "";
        if (strcmp(subtype, "Type1") == 0)
            e = Pdf_loadSimpleFont(pdf, dict, font, SUBTYPE_TYPE1);
        else if (strcmp(subtype, "MMType1") == 0)
            e = Pdf_loadSimpleFont(pdf, dict, font, SUBTYPE_MMTYPE1);
        else if (strcmp(subtype, "TrueType") == 0)
            e = Pdf_loadSimpleFont(pdf, dict, font, SUBTYPE_TRUETYPE);
        else if (strcmp(subtype, "Type3") == 0) {
            PdfType3Font *t3 = nullptr;
            if ((e = Pdf_loadType3Font(pdf, dict, &t3)) == 0) {
                // Adding the tag hands the Type 3 font to the dictionary. Only when that fails is
                // it freed here; if reading Resources fails afterwards, it stays with the tag.
                if ((e = PdfDict_addTag(pdf, dict, "NativeType3", Pdf_freeType3Font, t3)) != 0) {
                    Pdf_freeType3Font(t3);
                } else {
                    // The tag moved the dictionary's entries: take its resources again.
                    font->type3 = t3;
                    e = Pdf_dictGet(pdf, dict, "Resources", &t3->resources);
                }
            }
        } else if (strcmp(subtype, "Type0") == 0) {
            e = Pdf_loadType0Font(pdf, dict, font);
        } else {
            // The CID subtypes used directly, and composite fonts without their reader: matched
            // by name alone.
            Pdf_deferError(pdf, PDF_ERR_FONT_SUBTYPE);
            e = Pdf_parseBaseFont(pdf, dict, font);
        }
        if (!e && font->data && font->data->embedded)
            PdfObject_pin(dict);
    }
    // Type 3 fonts draw their glyphs from content procedures and get no engine handle.
    if (!e && font->family && !font->type3)
        e = openHandle(pdf, font);
    if (e) {
        Pdf_releaseFont(font);
        return e;
    }
    // The state is changed only after everything has succeeded, so a failed selection leaves the
    // former font in place.
    PdfGraphicsState *gs = ctx->gstate;
    gs->font = font;
    return 0;
}

// These four need a selected font, as they read gstate->font without a test. For a Type 3 font the
// family is null, since its BaseFont is not parsed.
const char *Pdf_getFontFamily(PdfDocument *, PdfContentContext *ctx) { return ctx->gstate->font->family; }
int32_t Pdf_getFontWeight(PdfDocument *, PdfContentContext *ctx) { return ctx->gstate->font->weight; }
int32_t Pdf_getFontVariant(PdfDocument *, PdfContentContext *ctx) { return ctx->gstate->font->variant; }
int32_t Pdf_getFontStyle(PdfDocument *, PdfContentContext *ctx) { return ctx->gstate->font->fontStyle; }

// The font data and Type 3 data are left alone: they belong to tags on the dictionary and may
// serve other selections.
void Pdf_releaseFont(PdfFont *font)
{
    if (!font)
        return;
    Font_close(font->handle);
    Pal_Mem_free(font->family);
    Pal_Mem_free(font);
}

// The result is a shared constant table of 256 entries, to be copied before it is changed, as the
// Differences step does. Kinds without a table of their own give the standard encoding.
const char16_t *Pdf_encodingTable(int kind)
{
    switch (kind) {
    case PDF_ENC_WINANSI: return kPdfWinAnsiEncoding;
    case PDF_ENC_MACROMAN: return kPdfMacRomanEncoding;
    case PDF_ENC_DINGBATS: return FontEncoding_dingbats;
    case PDF_ENC_SYMBOL: return FontEncoding_symbol;
    default: return kPdfStandardEncoding;
    }
}

// The binary search needs kPdfGlyphNames sorted in strcmp order. Its names are tried before the
// hexadecimal forms, and 0 means the name is unknown.
char16_t GlyphNames_standardCode(const char *name)
{
    int lo = 0, hi = kPdfGlyphNameCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = strcmp(kPdfGlyphNames[mid].name, name);
        if (c == 0)
            return kPdfGlyphNames[mid].value;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // "uniXXXX" and "uXXXX" name their character directly.
    const char *hex = nullptr;
    // "uni0041" and "u0041" both give 0x41. A word such as "union" also gets through the length
    // test, but its letters are not hexadecimal and it ends as 0; so does "u1F600", which does not
    // fit 16 bits.
    if (strncmp(name, "uni", 3) == 0 && strlen(name) == 7)
        hex = name + 3;
    else if (name[0] == 'u' && strlen(name) >= 5 && strlen(name) <= 7)
        hex = name + 1;
    if (hex) {
        char *end = nullptr;
        const unsigned long v = strtoul(hex, &end, 16);
        if (end && !*end && v > 0 && v <= 0xFFFF)
            return char16_t(v);
    }
    return 0;
}

// Returns 0 when the code has no character. PDF_ENC_NONE and the composite kinds also end in 0, so
// callers test for PDF_ENC_NONE beforehand and use the byte itself.
char16_t Pdf_codeToUnicode(const PdfFontData *data, int code)
{
    if (!data)
        return 0;
    switch (data->encodingKind) {
    case PDF_ENC_IDENTITY:
        return char16_t(code);
    case PDF_ENC_OWN:
        return data->codes ? data->codes[code & 0xFF] : 0;
    case PDF_ENC_STANDARD:
    case PDF_ENC_WINANSI:
    case PDF_ENC_MACROMAN:
    case PDF_ENC_DINGBATS:
    case PDF_ENC_SYMBOL:
        return Pdf_encodingTable(data->encodingKind)[code & 0xFF];
    default:
        return 0;
    }
}

// Success with a null *stream means there is no map to use. Otherwise the caller gets both stream
// and buffer, and must keep the buffer until the stream is closed.
int Pdf_openToUnicode(PdfDocument *pdf, PdfObject *font, Stream **stream, uint8_t **buffer)
{
    *stream = nullptr;
    *buffer = nullptr;
    PdfObject *map = nullptr;
    int e = Pdf_dictGet(pdf, font, "ToUnicode", &map);
    if (e || !map || map->kind != PDF_STREAM)
        return e; // a name such as /Identity-H is no map of ours
    size_t size = 0;
    if ((e = Pdf_readStreamData(pdf, map, buffer, &size)) != 0)
        return e;
    // An empty map may come without a buffer; this static byte gives the stream a valid address to
    // go with the size 0.
    static const uint8_t kNothing = 0;
    *stream = Stream_openMemory(*buffer ? *buffer : &kNothing, size);
    if (!*stream) {
        Pal_Mem_free(*buffer);
        *buffer = nullptr;
        return PDF_NO_MEMORY;
    }
    return 0;
}

void Pdf_makeToUnicodePairs(const PdfFontData *data, const uint16_t *table, PdfToUnicodePair pairs[256])
{
    const int kind = data ? data->encodingKind : PDF_ENC_NONE;
    for (int c = 0; c < 256; c++) {
        const char16_t decoded = kind == PDF_ENC_NONE ? char16_t(c) : Pdf_codeToUnicode(data, c);
        // Code 0 is given the source 0 whatever it decodes to. With no table the target is the
        // code itself.
        pairs[c].from = c == 0 ? 0 : decoded;
        pairs[c].to = table ? char16_t(table[c]) : char16_t(c);
    }
    // The sort is stable, so codes that decode to the same character stay in code order and the
    // lowest comes first.
    std::stable_sort(pairs, pairs + 256,
                     [](const PdfToUnicodePair &a, const PdfToUnicodePair &b) { return a.from < b.from; });
}

// Produces exactly one character for each byte, so index i of the text belongs to byte i of the
// string. The extra element holds a terminator that *count leaves out.
int Pdf_decodeSimple(const PdfFontData *data, const PdfString *s, char16_t **out, int32_t *count)
{
    *out = nullptr;
    *count = 0;
    auto *text = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * size_t(s->length + 1)));
    if (!text)
        return PDF_NO_MEMORY;
    const int kind = data ? data->encodingKind : PDF_ENC_NONE;
    int32_t n = 0;
    // Every byte counts, a zero byte included: strings are not zero-terminated text.
    for (int32_t i = 0; i < s->length; i++) {
        const uint8_t b = s->bytes[i];
        char16_t u = kind == PDF_ENC_NONE ? char16_t(b) : Pdf_codeToUnicode(data, b);
        // A byte without a character becomes the replacement character 0xFFFD; dropping it would
        // shift the characters after it away from their bytes.
        text[n++] = u ? u : char16_t(0xFFFD);
    }
    text[n] = 0;
    *out = text;
    *count = n;
    return 0;
}

int Pdf_decodeText(PdfDocument *pdf, PdfContentContext *ctx, const PdfString *s, char16_t **out, int32_t *count)
{
    *out = nullptr;
    *count = 0;
    const PdfFont *font = ctx->gstate->font;
    const PdfFontData *data = font ? font->data : nullptr;
    const int kind = data ? data->encodingKind : PDF_ENC_NONE;
    // A composite font needs its character map to split the bytes into codes. Without one, or with
    // an unusable encoding, the whole string becomes a single "?" below. With no font or data, the
    // bytes pass as characters through Pdf_decodeSimple.
    if ((kind == PDF_ENC_CMAP_UNICODE || kind == PDF_ENC_CMAP_CID) && data->cmap)
        return Pdf_decodeCompositeText(pdf, data, s, out, count);
    if (kind != PDF_ENC_CMAP_UNICODE && kind != PDF_ENC_CMAP_CID && kind != PDF_ENC_UNUSABLE)
        return Pdf_decodeSimple(data, s, out, count);
    auto *text = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * 2));
    if (!text)
        return PDF_NO_MEMORY;
    text[0] = u'?';
    text[1] = 0;
    *out = text;
    *count = 1;
    return 0;
}
