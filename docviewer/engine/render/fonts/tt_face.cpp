// TrueType faces: the table directory, the header tables, the choice of character map, the name
// table, faces from memory and from font files, and their destruction.
#include "tt_face.h"

#include <cstring>

#include "charset.h"
#include "font_internal.h"
#include "font_reader.h"
#include "pal_mem.h"
#include "url.h"

namespace {

// The known tags in the order of their big-endian values.
const uint32_t kTags[TT_TABLE_COUNT] = {
    0x47444546, 0x47535542, 0x4F532F32, 0x636D6170, 0x6666686D, 0x66667374, 0x676C7966, 0x68656164,
    0x68686561, 0x686D7478, 0x6B65726E, 0x6C6F6361, 0x6D617870, 0x6E616D65, 0x736C6F63};

// Binary search, so kTags has to stay in ascending order. The position found doubles as the TT_
// index of the table, so the array and that enum must also list the tables in the same order. A
// tag outside the list gives -1, which readDirectory passes over.
int tagIndex(uint32_t tag)
{
    int lo = 0, hi = TT_TABLE_COUNT - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (kTags[mid] == tag)
            return mid;
        if (kTags[mid] < tag)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Brings font units to an em of 16384 units, cutting toward zero: 800 units of a 1000-unit em
// become 13107. The product is formed in 64 bits so it can't overflow. upem must not be zero,
// which TrueTypeFace_load makes sure of before its first call.
int32_t scaleToEm(int32_t v, uint16_t upem) { return int32_t(int64_t(v) * 16384 / upem); }

int readDirectory(FontReader *r, TtDirectory *dir)
{
    uint32_t version;
    uint16_t n;
    int rc = FontReader_setWindow(r, dir->faceOffset, 12);
    if (!rc)
        rc = FontReader_readU32(r, &version);
    if (!rc && version != 0x00010000 && version != 0x74727565)
        rc = FONT_ERR_UNSUPPORTED;
    if (!rc)
        rc = FontReader_readU16(r, &n);
    // The window first covers just the 12-byte header; once the table count is known it grows to
    // take in the 16-byte records. The skip then passes the three search fields, which leaves the
    // reader on the first record.
    if (!rc)
        rc = FontReader_setWindowLength(r, 12 + 16u * n);
    if (!rc)
        rc = FontReader_skip(r, 6);
    for (uint32_t i = 0; !rc && i < n; i++) {
        uint32_t tag, sum, off, len;
        rc = FontReader_readU32(r, &tag);
        if (!rc)
            rc = FontReader_readU32(r, &sum);
        if (!rc)
            rc = FontReader_readU32(r, &off);
        if (!rc)
            rc = FontReader_readU32(r, &len);
        const int k = rc ? -1 : tagIndex(tag);
        if (k >= 0) {
            // A table beyond the data is treated as absent rather than read out of bounds.
            if (uint64_t(off) + len <= r->length) {
                dir->offset[k] = off;
                dir->length[k] = len;
            }
        }
    }
    FontReader_finish(r);
    if (rc)
        return rc;
    // Two layouts pass: plain, with hmtx and loca and none of the three special tables, or packed,
    // with all three of them and a cmap. A zero length stands for an absent table here, and so
    // does a table the loop above left out for running past the data.
    const bool required = dir->length[TT_HEAD] && dir->length[TT_MAXP] && dir->length[TT_HHEA] && dir->length[TT_GLYF];
    const bool special = dir->length[TT_FFHM] || dir->length[TT_FFST] || dir->length[TT_SLOC];
    const bool plain = dir->length[TT_HMTX] && dir->length[TT_LOCA] && !special;
    const bool packed = dir->length[TT_SLOC] && dir->length[TT_CMAP] && dir->length[TT_FFST] && dir->length[TT_FFHM];
    return required && (plain || packed) ? 0 : FONT_ERR_MISSING_TABLES;
}

// Copies need bytes from position at of a table into out, which must have room for them. A request
// past the table's recorded length fails before the reader is moved, so callers can pass offsets
// taken from the font. The window is finished on success and failure alike.
int readAt(FontReader *r, const TtDirectory *dir, int table, uint32_t at, uint32_t need, uint8_t *out)
{
    if (dir->length[table] < at + need)
        return FONT_ERR_SHORT_DATA;
    int rc = FontReader_setWindow(r, dir->offset[table] + at, need);
    if (!rc)
        rc = FontReader_read(r, out, need);
    FontReader_finish(r);
    return rc;
}

inline uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Picks one subtable by rank and records its kind in the face and its offset in the directory; the
// subtable itself is read later, on the first mapping. With no record of a usable platform and
// encoding the result is FONT_ERR_NO_CMAP.
int chooseCmap(FontFace *face, FontReader *r, TtDirectory *dir, int32_t preference)
{
    uint8_t head[4];
    int rc = readAt(r, dir, TT_CMAP, 0, 4, head);
    if (rc)
        return rc;
    const uint32_t n = be16(head + 2);
    int32_t bestCount = 0, bestRank = CMAP_KIND_UNUSABLE;
    uint32_t bestOffset = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t rec[8];
        if ((rc = readAt(r, dir, TT_CMAP, 4 + 8 * i, 8, rec)))
            return rc;
        const uint16_t platform = be16(rec), encoding = be16(rec + 2);
        int32_t rank = CMAP_KIND_UNUSABLE;
        if (platform == 30003 && encoding <= 4)
            rank = 68 - encoding;
        else if (platform == 3 && encoding == 1)
            rank = CMAP_KIND_WIN_UNICODE;
        else if (platform == 0)
            rank = CMAP_KIND_UNICODE;
        else if (platform == 3 && encoding == 0)
            rank = CMAP_KIND_WIN_SYMBOL;
        else if (platform == 1 && encoding == 0)
            rank = CMAP_KIND_MAC_ROMAN;
        // The caller's preferred kind counts as 69, above the 68 that is the highest rank the
        // platform 30003 formula gives. The comparison is strict, so of two records with equal
        // rank the earlier one stays chosen.
        const int32_t count = rank == preference ? 69 : rank;
        if (count > bestCount) {
            bestCount = count;
            bestRank = rank;
            bestOffset = be32(rec + 4);
        }
    }
    if (bestRank == CMAP_KIND_UNUSABLE)
        return FONT_ERR_NO_CMAP;
    face->cmapKind = bestRank;
    dir->cmapOffset = bestOffset;
    return 0;
}

// The reader of a memory face reads straight from dir->data, so it goes before that block. The
// directory is fetched first and freed after its data, and the face goes last because the steps
// before it still read its fields.
void destroyTrueType(FontFace *face)
{
    TtDirectory *dir = static_cast<TtDirectory *>(face->kindData);
    FontReader_destroy(face->reader);
    TrueTypeFace_releaseTables(face);
    if (dir)
        Pal_Mem_free(dir->data);
    Pal_Mem_free(dir);
    Pal_Mem_free(face);
}

// Appends one name of the name table: leading white space skipped, ":" made ";".
int appendName(FontFace *face, char *text)
{
    char *p = text;
    while (FontText_isSpace(*p))
        p++;
    for (char *q = p; *q; q++)
        if (*q == ':')
            *q = ';';
    if (!*p)
        return 0;
    return FontFace_appendName(face, p);
}

} // namespace

// Expects face->reader to be set. A memory face arrives with its directory already holding the
// font data, and that directory is kept; otherwise one is made here. Header tables are checked and
// scaled first, and the glyph routines go in at the end, so a face that fails has no destroy
// routine from here.
int TrueTypeFace_load(FontFace *face, uint32_t offset, int32_t cmapPreference)
{
    auto *dir = static_cast<TtDirectory *>(face->kindData);
    if (!dir) {
        dir = static_cast<TtDirectory *>(Pal_Mem_calloc(1, sizeof(TtDirectory)));
        if (!dir)
            return 1;
        face->kindData = dir;
    }
    dir->faceOffset = offset;
    FontReader *r = face->reader;
    int rc = readDirectory(r, dir);
    uint8_t b[78];
    if (!rc)
        rc = readAt(r, dir, TT_HEAD, 0, 52, b);
    if (!rc) {
        face->headFlags = be16(b + 16);
        face->unitsPerEm = be16(b + 18);
        dir->locaFormat = int16_t(be16(b + 50));
        // Outside the format's range the scalings below would divide by nothing or overflow.
        if (face->unitsPerEm < 16 || face->unitsPerEm > 16384)
            rc = FONT_ERR_UNSUPPORTED;
    }
    if (!rc)
        rc = readAt(r, dir, TT_MAXP, 0, 6, b);
    if (!rc)
        face->glyphCount = be16(b + 4);
    // A memory face may lack a cmap, as fonts embedded in documents often do;
    // FontEngine_loadTrueTypeFace then gives it the identity map. For other kinds a missing cmap
    // ends the load with an error.
    if (!rc && !(face->kind == FACE_KIND_MEMORY && !dir->length[TT_CMAP]))
        rc = chooseCmap(face, r, dir, cmapPreference);
    if (!rc)
        rc = readAt(r, dir, TT_HHEA, 0, 36, b);
    if (!rc) {
        const uint16_t upem = face->unitsPerEm;
        if (face->ascent == FONT_METRIC_UNSET)
            face->ascent = scaleToEm(int16_t(be16(b + 4)), upem);
        if (face->descent == FONT_METRIC_UNSET)
            face->descent = scaleToEm(int16_t(be16(b + 6)), upem);
        face->lineGap = scaleToEm(int16_t(be16(b + 8)), upem);
        dir->numHMetrics = be16(b + 34);
    }
    // OS/2 is optional: when it is absent, shorter than 78 bytes or unreadable, the hhea values
    // stay and the load goes on.
    if (!rc && dir->length[TT_OS2] >= 78 && !readAt(r, dir, TT_OS2, 0, 78, b)) {
        const uint16_t upem = face->unitsPerEm;
        face->avgCharWidth = int16_t(be16(b + 2));
        for (int i = 0; i < 4; i++)
            face->unicodeRange[i] = be32(b + 42 + 4 * i);
        const int16_t A = int16_t(scaleToEm(be16(b + 74), upem)), D = int16_t(scaleToEm(be16(b + 76), upem));
        // Whatever line height hhea gives beyond the OS/2 window height is added above the ascent.
        // In a 2048-unit em with ascent 1854, descent -434, gap 67 and window values 1854 and 434,
        // the scaled sum is 536 + 14832 + 3472 - 18304 = 536, so the ascent becomes 15368 and the
        // descent -3472.
        int32_t g = face->lineGap + face->ascent - face->descent - (A + D);
        if (g < 0)
            g = 0;
        face->ascent = A + g;
        face->descent = -D;
    }
    if (!rc && dir->length[TT_KERN] >= 4 && !readAt(r, dir, TT_KERN, 0, 4, b) && be16(b) == 0) {
        const uint32_t n = be16(b + 2);
        uint32_t at = 4;
        for (uint32_t i = 0; i < n && at + 6 <= dir->length[TT_KERN]; i++) {
            if (readAt(r, dir, TT_KERN, at, 6, b))
                break;
            const uint32_t len = be16(b + 2);
            // Takes the first version 0 subtable whose coverage is exactly 1, meaning horizontal
            // kerning in format 0. The least length is 20: a 6-byte subtable header, 8 bytes of
            // pair header and one 6-byte pair. The stored offset and length leave out the first 6
            // bytes, which is what loadKern expects.
            if (be16(b) == 0 && len >= 20 && be16(b + 4) == 1) {
                dir->kernOffset = at + 6;
                dir->kernLength = len - 6;
                break;
            }
            // A length below the subtable header's own 6 bytes can't lead to a next subtable, and
            // a zero would keep the walk on the same spot.
            if (len < 6)
                break;
            at += len;
        }
    }
    if (!rc && dir->length[TT_FFST])
        rc = FONT_ERR_UNSUPPORTED;
    if (!rc) {
        TrueTypeFace_installRoutines(face);
        face->destroy = destroyTrueType;
        FontFace_applyDefaults(face);
    }
    FontReader_finish(r);
    // A directory that holds font data is left in place on failure, since the caller that put the
    // data there frees both. One without data is freed here and its pointer cleared, so nobody
    // frees it again.
    if (rc) {
        if (!dir->data) {
            Pal_Mem_free(dir);
            face->kindData = nullptr;
        }
    }
    return rc;
}

// Sets the style from the subfamily name (id 2) and appends the family, full and PostScript names
// (ids 1, 4 and 6) to the face. Just the Windows platform's US English records count. A missing or
// short name table is no error: the style is then regular and no name is added.
int TrueTypeFace_readName(FontFace *face)
{
    TtDirectory *dir = static_cast<TtDirectory *>(face->kindData);
    FontReader *r = face->reader;
    face->style = FONT_WEIGHT_REGULAR;
    uint8_t h[6];
    if (!dir || !dir->length[TT_NAME] || readAt(r, dir, TT_NAME, 0, 6, h))
        return 0;
    const uint32_t count = be16(h + 2);
    // The strings start where the header's storage offset says, not right after the records.
    const uint32_t storage = be16(h + 4);
    int rc = 0;
    for (uint32_t i = 0; i < count && !rc; i++) {
        uint8_t rec[12];
        if (readAt(r, dir, TT_NAME, 6 + 12 * i, 12, rec))
            break;
        const uint16_t platform = be16(rec), encoding = be16(rec + 2), language = be16(rec + 4);
        const uint16_t id = be16(rec + 6);
        uint32_t len = be16(rec + 8);
        const uint32_t off = be16(rec + 10);
        if (platform != 3 || language != 1033 || (encoding != 0 && encoding != 1))
            continue;
        if (id != 1 && id != 2 && id != 4 && id != 6)
            continue;
        // Longer names are cut to the 512 bytes of raw, and an odd length is rounded down so that
        // the bytes pair up into whole UTF-16 units, at most 256 of them.
        if (len > 512)
            len = 512;
        len &= ~1u;
        uint8_t raw[512];
        if (!len || readAt(r, dir, TT_NAME, storage + off, len, raw))
            continue;
        char16_t units[256];
        for (uint32_t k = 0; k < len / 2; k++)
            units[k] = char16_t(raw[2 * k] << 8 | raw[2 * k + 1]);
        char *text = nullptr;
        if (Charset_fromUtf16N(units, len / 2, &text, 1, face->ctx) || !text) {
            rc = 1;
            break;
        }
        if (id == 2) {
            if (strstr(text, "Italic"))
                face->style |= FONT_SLANT_ITALIC;
            if (strstr(text, "Oblique"))
                face->style |= FONT_SLANT_OBLIQUE;
            // Slants are added as bits while a weight replaces the one before, so "Bold Italic"
            // gives both bold and italic. "Light" is looked for first and wins in a name that has
            // both weights.
            if (strstr(text, "Light"))
                face->style = (face->style & ~FONT_WEIGHT_MASK) | FONT_WEIGHT_LIGHT;
            else if (strstr(text, "Bold"))
                face->style = (face->style & ~FONT_WEIGHT_MASK) | FONT_WEIGHT_BOLD;
        } else {
            rc = appendName(face, text);
        }
        Pal_Mem_free(text);
    }
    FontReader_finish(r);
    return rc;
}

// Takes over data in all cases: on success the face owns it, and on failure it is freed, so the
// caller must not touch it after the call. The engine stays locked from the creation of the face
// until it is in the face list or destroyed.
int FontEngine_loadTrueTypeFace(void *data, uint32_t length, Engine_Context *ctx, FontFace **out,
                                int32_t cmapPreference, uint32_t flags)
{
    *out = nullptr;
    FontEngine *fe = FontEngine_of(ctx);
    if (!fe || !data) {
        Pal_Mem_free(data);
        return FONT_ERR_BAD_ARGUMENT;
    }
    FontEngine_lock(fe);
    FontFace *face = nullptr;
    int rc = FontFace_create(ctx, FACE_KIND_MEMORY, 0, nullptr, &face);
    TtDirectory *dir = nullptr;
    if (!rc) {
        dir = static_cast<TtDirectory *>(Pal_Mem_calloc(1, sizeof(TtDirectory)));
        rc = dir ? 0 : 1;
    }
    if (!rc) {
        // From here the directory owns the bytes. Clearing data keeps the final Pal_Mem_free on
        // the failure path from freeing them a second time.
        dir->data = static_cast<uint8_t *>(data);
        data = nullptr;
        face->kindData = dir;
        rc = FontReader_create(ctx, nullptr, dir->data, length, FONT_READER_BIG_ENDIAN, &face->reader);
    }
    if (!rc)
        rc = TrueTypeFace_load(face, 0, cmapPreference);
    // Has to follow the load, which installs the ordinary character map these choices replace.
    // Without a cmap, character codes serve as glyph numbers; a symbol map, or bit 4 in flags,
    // gets the remap that answers to both plain and U+F000 codes.
    if (!rc) {
        if (!dir->length[TT_CMAP])
            face->charMap = TrueTypeFace_identityMap;
        else if (face->cmapKind == CMAP_KIND_WIN_SYMBOL || (flags & 4))
            rc = TrueTypeFace_symbolRemap(face);
    }
    if (!rc) {
        char name[FONT_NAME_MAX + 1];
        // The address of the face in the name keeps two embedded fonts that are loaded at the same
        // time from sharing one.
        snprintf(name, sizeof name, "%s:TrueType:%p", "drovanEmbedded", static_cast<void *>(face));
        rc = FontFace_setName(name, face);
    }
    if (!rc)
        rc = FaceList_append(fe, face);
    if (!rc) {
        *out = face;
    } else {
        if (face && !face->destroy) {
            // Loading failed before the routines were installed: free what was made here.
            FontReader_destroy(face->reader);
            face->reader = nullptr;
            if (face->kindData) {
                Pal_Mem_free(static_cast<TtDirectory *>(face->kindData)->data);
                Pal_Mem_free(face->kindData);
                face->kindData = nullptr;
            } else if (dir) {
                Pal_Mem_free(dir->data);
                Pal_Mem_free(dir);
            }
        }
        FontFace_destroy(face);
        Pal_Mem_free(data);
    }
    FontEngine_unlock(fe);
    return rc;
}
