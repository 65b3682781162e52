/* The character dictionary, definition tags and bitmap decoding (libjpeg, zlib). */
#include "zovmovie.h"

#include "zovengine.h"
#include "zovport.h"

#include <setjmp.h>
#include <stdio.h>
#include <jpeglib.h>
#include <zlib.h>

// Keeps a movie's characters in a hash table by id and turns their picture tags into pixels when
// they are wanted. ZovDefineTag reads just the leading fields of a definition tag and stores
// stream positions in the character; ZovBitmapDecode later returns to those positions in the
// owner's stream data, so that data has to stay in memory as long as the dictionary. Timelines
// share their owner's dictionary, export names and JPEG tables. Both picture decoders refuse more
// than 16,777,216 pixels before they allocate the bitmap.
enum { ZovMaxBitmapPixels = 4096 * 4096 };

// The low seven bits of the id pick one of 128 chains, so ids 5 and 133 both land in chain 5 and
// the full id still has to be compared.
ZovCharacter *ZovCharFind(ZovTimeline *owner, int id)
{
    for (ZovCharacter *c = owner->dict[id & 0x7F]; c; c = c->next)
        if (c->id == id)
            return c;
    return NULL;
}

// Returns NULL for a repeated id as well as for a failed allocation; just the second reports an
// error. The caller fills in the type and positions afterwards.
ZovCharacter *ZovCharAdd(ZovTimeline *owner, int id)
{
    if (ZovCharFind(owner, id))
        return NULL;   /* the first definition of an id wins */
    ZovCharacter *c = (ZovCharacter *)ZovBlockPoolAlloc(&owner->charPool);
    if (!c) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorInstance);
        return NULL;
    }
    // Zero is what later tests read as "not set yet" for decoded, infoPos and cxformPos, so the
    // pool block has to be cleared before use.
    ZovPortMemZero(c, sizeof *c);
    c->id = id;
    ZovRectSetEmpty(&c->bounds);
    c->next = owner->dict[id & 0x7F];
    owner->dict[id & 0x7F] = c;
    return c;
}

// Frees without asking whether an object or paint still refers to a character, unlike
// ZovCharRemove, so those users have to be gone first.
void ZovCharRemoveAll(ZovTimeline *owner)
{
    for (int i = 0; i < 128; ++i) {
        for (ZovCharacter *c = owner->dict[i]; c;) {
            ZovCharacter *n = c->next;
            ZovBitmapFree(&c->bitmap);
            ZovBlockPoolFree(c);
            c = n;
        }
        owner->dict[i] = NULL;
    }
    owner->exportCount = 0;
}

/* Some object below o shows the character. */
static int shownBy(const ZovObject *o, const ZovCharacter *ch)
{
    for (const ZovObject *c = o->firstChild; c; c = c->next)
        if (c->character == ch || shownBy(c, ch))
            return 1;
    return 0;
}

// Returns 1 when the character was freed, and 0 when the id is unknown or the character is still
// in use. Walking by link pointer lets the head of a chain be unlinked like any other entry.
int ZovCharRemove(ZovTimeline *owner, int id)
{
    for (ZovCharacter **link = &owner->dict[id & 0x7F]; *link; link = &(*link)->next) {
        ZovCharacter *c = *link;
        if (c->id != id)
            continue;
        /* Objects keep a pointer to their character and paints to its bitmap: freeing one
         * still on show or sampled would leave them drawing from freed memory, so it stays. */
        if (c->bitmap.useCount > 0 || (owner->display && shownBy(&owner->display->root, c)))
            return 0;
        *link = c->next;
        ZovBitmapFree(&c->bitmap);
        ZovBlockPoolFree(c);
        return 1;
    }
    return 0;
}

/* Names compare byte for byte, or ignoring ASCII case. */
static int sameName(const char *a, const char *b, int ignoreCase)
{
    // The closing zero byte is compared too, so "ab" and "abc" differ at the third step and
    // neither string is read past its end.
    for (;; ++a, ++b) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (ignoreCase) {
            if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
            if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
        }
        if (x != y) return 0;
        if (!x) return 1;
    }
}

// Keeps the caller's pointer, not a copy, so the text must outlive the table. An exact repeat of a
// name is dropped and the first id stays; entries past the 255th are dropped too.
void ZovExportAdd(ZovTimeline *owner, int id, const char *name)
{
    if (!name || owner->exportCount >= 255)
        return;
    for (int i = 0; i < owner->exportCount; ++i)
        if (sameName(owner->exports[i].name, name, 0))
            return;
    owner->exports[owner->exportCount].name = name;
    owner->exports[owner->exportCount].id = id;
    owner->exportCount++;
}

// Searches from the newest entry and ignores case, while ZovExportAdd tells cases apart: after
// "Hero" with id 4 and "hero" with id 9, a search for "HERO" gives 9. A null or unknown name gives
// -1.
int ZovExportFind(ZovTimeline *owner, const char *name)
{
    for (int i = owner->exportCount - 1; i >= 0 && name; --i)
        if (sameName(owner->exports[i].name, name, 1))
            return owner->exports[i].id;
    return -1;
}

// Reads from t's stream but stores in its owner, so definitions met by a nested timeline share one
// dictionary. The result is 0 even for a tag that was ignored, and the stream is left where
// reading stopped, not at the tag's end.
int ZovDefineTag(ZovTimeline *t, int code)
{
    ZovTimeline *o = t->owner;
    ZovStream *s = &t->s;
    if (code == 8) {   /* JPEGTables */
        // A non-zero end marks the tables as present, so a second table tag changes nothing.
        // decodeJpeg reads the range later for tag 6.
        if (!o->jpegTablesEnd) {
            o->jpegTablesPos = s->pos;
            o->jpegTablesEnd = s->tagEnd;
        }
        return 0;
    }
    if (code == 9) {   /* SetBackgroundColor */
        uint32_t c = ZovStreamColour(s, 0);
        ZovDisplaySetBackground(t->display, c & 0xFFFFFF, 1);
        return 0;
    }
    if (code == 56) {  /* ExportAssets: names for characters that scripts attach */
        int n = (int)ZovStreamU16(s);
        // The count comes from the stream, so the tag's end stops the loop as well when the count
        // promises more names than there are.
        for (int i = 0; i < n && s->pos < s->tagEnd; ++i) {
            int id = (int)ZovStreamU16(s);
            ZovExportAdd(o, id, ZovStreamString(s));
        }
        return 0;
    }
    int id = (int)ZovStreamU16(s);
    if (code == 3) {   /* FreeCharacter */
        ZovCharRemove(o, id);
        return 0;
    }
    if (code == 13) {  /* DefineFontInfo: names and codes of a DefineFont's glyphs; the first counts */
        ZovCharacter *f = ZovCharFind(o, id);
        if (f && f->type == ZovCharFont && !f->infoPos) {
            f->infoPos = s->pos;
            f->infoEnd = s->tagEnd;
        }
        return 0;
    }
    if (code == 23) {  /* DefineButtonCxform: the first one for a button counts */
        ZovCharacter *b = ZovCharFind(o, id);
        if (b && b->type == ZovCharButton && !b->cxformPos) b->cxformPos = s->pos;
        return 0;
    }
    int type;
    switch (code) {
    case 2: case 22: case 32: type = ZovCharShape; break;
    case 46: type = ZovCharMorph; break;
    case 10: case 48: type = ZovCharFont; break;
    case 11: case 33: type = ZovCharText; break;
    case 6: case 20: case 21: case 35: case 36: type = ZovCharBitmap; break;
    case 39: type = ZovCharSprite; break;
    case 7: case 34: type = ZovCharButton; break;
    case 37: type = ZovCharEditText; break;
    default: return 0;
    }
    ZovCharacter *ch = ZovCharAdd(o, id);
    // A repeated id or a full pool skips the tag and leaves the earlier definition as it was.
    if (!ch) return 0;
    ch->type = type;
    ch->tagCode = code;
    /* What stands between the id and the data the character keeps a position of. */
    switch (type) {
    case ZovCharShape:
    case ZovCharEditText:   /* DefineEditText: the flag word follows the bounds */
    case ZovCharText:   /* DefineText: the text matrix follows the bounds */
        ZovStreamRect(s, &ch->bounds);
        break;
    case ZovCharMorph:  /* drawn at each object's ratio between its two outlines */
        ZovStreamRect(s, &ch->bounds);
        ZovStreamRect(s, &ch->endBounds);
        break;
    case ZovCharFont:
        if (code == 48) {   /* DefineFont2: flags, language, name and glyph count first */
            ch->fontFlags = (int)ZovStreamU8(s);
            ZovStreamU8(s);   /* language */
            // This is the position of the length byte in front of the name, not of its first
            // letter.
            ch->namePos = s->pos;
            ZovStreamSkip(s, (int32_t)ZovStreamU8(s));
            ch->glyphCount = (int)ZovStreamU16(s);
        } else {            /* DefineFont: the first offset tells how long the table is */
            int32_t at = s->pos;
            // The table holds two bytes for each glyph and its first offset equals its own length:
            // an offset of 20 means 10 glyphs. The position then goes back, so that dataPos names
            // the start of the table.
            ch->glyphCount = (int)ZovStreamU16(s) / 2;
            s->pos = at;
        }
        break;
    case ZovCharSprite:
        ch->frameCount = (int)ZovStreamU16(s);
        break;
    case ZovCharButton:
        ch->buttonFlags = code == 34 ? (int)ZovStreamU8(s) : 0;
        ch->cxformPos = 0;
        break;
    default:            /* bitmaps are decoded from their tag when first drawn */
        break;
    }
    // Taken after the fields above were read, so the position depends on the switch having
    // consumed exactly those fields.
    ch->dataPos = s->pos;
    ch->tagEnd = s->tagEnd;
    return 0;
}

/* ---- JPEG through libjpeg, with the engine's own source and error managers ---- */

typedef struct {
    // Has to stay the first member: the callbacks cast libjpeg's source pointer back to the whole
    // structure.
    struct jpeg_source_mgr pub;
    const uint8_t *data;
    // pos counts what was handed to libjpeg, which may run ahead of what it has consumed.
    size_t pos, end;
    JOCTET eoi[2];
} ZovJpegSource;

// decodeJpeg arms the jump and errExit takes it. The libjpeg part comes first because errExit
// casts cinfo->err to this type.
typedef struct {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
} ZovJpegError;

static void srcInit(j_decompress_ptr) {}
static void srcTerm(j_decompress_ptr) {}

// Hands out the range in pieces of up to 512 bytes, so 1200 bytes arrive as 512, 512 and 176. It
// does not copy: libjpeg reads straight from the movie data.
static boolean srcFill(j_decompress_ptr cinfo)
{
    ZovJpegSource *src = (ZovJpegSource *)cinfo->src;
    if (src->pos >= src->end) {
        /* Out of data: end the image rather than fail, as a truncated picture still shows. */
        src->eoi[0] = 0xFF;
        src->eoi[1] = JPEG_EOI;
        src->pub.next_input_byte = src->eoi;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    size_t n = src->end - src->pos;
    if (n > 512) n = 512;
    src->pub.next_input_byte = src->data + src->pos;
    src->pub.bytes_in_buffer = n;
    src->pos += n;
    return TRUE;
}

// Skips may reach past the current piece. With 300 bytes buffered and 700 to skip, the 300 are
// dropped, 512 more are fetched and 400 of them passed over. Past the end of the data srcFill
// supplies two bytes a round, so the loop still finishes.
static void srcSkip(j_decompress_ptr cinfo, long count)
{
    ZovJpegSource *src = (ZovJpegSource *)cinfo->src;
    while (count > 0) {
        if ((long)src->pub.bytes_in_buffer >= count) {
            src->pub.next_input_byte += count;
            src->pub.bytes_in_buffer -= (size_t)count;
            return;
        }
        count -= (long)src->pub.bytes_in_buffer;
        src->pub.bytes_in_buffer = 0;
        srcFill(cinfo);
    }
}

// An empty buffer makes libjpeg call srcFill on its first read. decodeJpeg calls this twice on one
// source, for the tables and then for the picture.
static void setSource(ZovJpegSource *src, const uint8_t *data, size_t pos, size_t end)
{
    src->pub.init_source = srcInit;
    src->pub.fill_input_buffer = srcFill;
    src->pub.skip_input_data = srcSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = srcTerm;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = NULL;
    src->data = data;
    src->pos = pos;
    src->end = end;
}

// libjpeg requires that this handler does not return, so it jumps back into decodeJpeg, which
// cleans up and reports failure.
static void errExit(j_common_ptr cinfo) { longjmp(((ZovJpegError *)cinfo->err)->jump, 1); }
static void errQuiet(j_common_ptr) {}
static void errEmit(j_common_ptr, int) {}

/* Decodes [pos, end) (optionally after the tables at [tpos, tend)) into 32-bit pixels. */
static int decodeJpeg(const uint8_t *data, size_t tpos, size_t tend, size_t pos, size_t end, ZovBitmap *bm)
{
    struct jpeg_decompress_struct cinfo;
    ZovJpegError err;
    ZovJpegSource src;
    // Assigned after setjmp and read after a jump back; without volatile its value there would be
    // indeterminate.
    uint8_t *volatile row = NULL;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errExit;
    err.pub.output_message = errQuiet;
    err.pub.emit_message = errEmit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        ZovPortFree(row);
        ZovBitmapFree(bm);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.src = &src.pub;
    // With FALSE, libjpeg accepts a stream of tables without a picture and keeps them in cinfo for
    // the header read that follows.
    if (tend > tpos) {
        setSource(&src, data, tpos, tend);
        jpeg_read_header(&cinfo, FALSE);
    }
    setSource(&src, data, pos, end);
    jpeg_read_header(&cinfo, TRUE);
    // The row buffer and the pixel loop count on three bytes per pixel, whatever colour space the
    // file uses.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    int w = (int)cinfo.output_width, h = (int)cinfo.output_height;
    // The product is formed in 64 bits, since two 16-bit sizes can overflow an int.
    if (w <= 0 || h <= 0 || (int64_t)w * h > ZovMaxBitmapPixels) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    row = (uint8_t *)ZovPortMalloc((size_t)w * 3);
    if (!row) ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
    if (!ZovBitmapCreate(bm, 5, w, h, NULL) || !row) {
        jpeg_destroy_decompress(&cinfo);
        ZovPortFree(row);
        ZovBitmapFree(bm);
        return 0;
    }
    /* Rows a damaged stream never delivers stay black. */
    ZovPortMemZero(bm->pixels, (size_t)h * (size_t)bm->bytesPerRow);
    while ((int)cinfo.output_scanline < h) {
        JSAMPROW rows[1] = {row};
        // Read before the call, because jpeg_read_scanlines advances output_scanline.
        int y = (int)cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            break;
        for (int x = 0; x < w; ++x)
            bm->pixels[y * w + x] = 0xFF000000u | (uint32_t)row[3 * x] << 16 | (uint32_t)row[3 * x + 1] << 8 | row[3 * x + 2];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    ZovPortFree(row);
    return 1;
}

/* Inflates [pos, end) into exactly n bytes; 1 when all n arrived. */
static int inflateInto(const uint8_t *data, size_t pos, size_t end, uint8_t *out, size_t n)
{
    z_stream z;
    ZovPortMemZero(&z, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        return 0;
    }
    z.next_in = (Bytef *)data + pos;
    z.avail_in = (uInt)(end - pos);
    z.next_out = out;
    z.avail_out = (uInt)n;
    // One call with Z_FINISH is enough since the whole output buffer is ready. Success is judged
    // by the bytes delivered, not by rc; both callers ignore the answer and keep their prefilled
    // values where bytes are missing.
    int rc = inflate(&z, Z_FINISH);
    if (rc == Z_MEM_ERROR)
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
    int ok = z.avail_out == 0;
    inflateEnd(&z);
    return ok;
}

// Takes the colours as already multiplied by alpha and just cuts them down to it: alpha 128 with
// 200, 100, 0 becomes 0x80806400. A channel above its alpha would break later blending.
static uint32_t premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    if (a < 255) {
        if (r > a) r = a;
        if (g > a) g = a;
        if (b > a) b = a;
    }
    return a << 24 | r << 16 | g << 8 | b;
}

static int decodeLossless(const uint8_t *data, size_t pos, size_t end, int withAlpha, ZovBitmap *bm)
{
    // The header is a format byte, then width and height as two little-endian bytes each.
    if (end < pos + 5) return 0;
    int format = data[pos];
    int w = data[pos + 1] | data[pos + 2] << 8, h = data[pos + 3] | data[pos + 4] << 8;
    pos += 5;
    if (w <= 0 || h <= 0 || (int64_t)w * h > ZovMaxBitmapPixels) return 0;
    if (format < 3 || format > 5) return 0;
    int tableSize = 0;
    if (format == 3) {
        if (end < pos + 1) return 0;
        // The byte holds the count less one, so 255 means 256 entries, which with the leading
        // count fills list exactly.
        tableSize = data[pos++] + 1;
    }
    const size_t rowBytes = (size_t)ZovBitmapRowBytes(format, w);
    size_t entry = withAlpha ? 4 : 3;
    size_t total = (size_t)tableSize * entry + rowBytes * (size_t)h;
    uint8_t *raw = (uint8_t *)ZovPortMalloc(total);
    if (!raw) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        return 0;
    }
    /* A short stream leaves the rest zero: the picture shows what arrived. */
    ZovPortMemZero(raw, total);
    inflateInto(data, pos, end, raw, total);
    /* Colour-mapped pixels keep their indices; the table holds premultiplied entries. */
    uint32_t list[257];
    list[0] = (uint32_t)tableSize;
    for (int i = 0; i < tableSize; ++i) {
        const uint8_t *e = raw + (size_t)i * entry;
        list[1 + i] = premultiply(withAlpha ? e[3] : 255, e[0], e[1], e[2]);
    }
    if (!ZovBitmapCreate(bm, format, w, h, format == 3 ? list : NULL) || (format == 3 && !bm->colorTable)) {
        ZovPortFree(raw);
        ZovBitmapFree(bm);
        return 0;
    }
    uint8_t *px = (uint8_t *)bm->pixels;
    ZovPortMemCpy(px, raw + (size_t)tableSize * entry, rowBytes * (size_t)h);
    ZovPortFree(raw);
    // Has to come before the loop below, which expects alpha in the top byte of each word.
    ZovBitmapSwapBytes(px, rowBytes * (size_t)h, format);
    if (format == 5) {
        for (size_t i = 0; i < (size_t)w * (size_t)h; ++i) {
            uint32_t p = bm->pixels[i];
            // Without alpha the word stays as it arrived, and noAlpha records that its top byte
            // carries no meaning.
            bm->pixels[i] = withAlpha ? premultiply(p >> 24, p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF) : p;
        }
        bm->noAlpha = !withAlpha;
    }
    bm->hasAlpha = withAlpha;
    return 1;
}

/* Where a JPEG bitmap's own data begins. Older writers put 4 bytes before it (an empty table
 * block), and others (ffmpeg's muxer among them) an empty image, SOI straight followed by EOI,
 * before the real one: the picture is the one after it. */
static size_t jpegDataStart(const uint8_t *data, size_t pos, size_t end)
{
    // The result may lie past the end when fewer than four bytes are there, so callers compare it
    // with the end before reading.
    if (end - pos >= 2 && !(data[pos] == 0xFF && data[pos + 1] == 0xD8))
        return pos + 4;
    if (end - pos >= 6 && data[pos + 2] == 0xFF && data[pos + 3] == 0xD9 && data[pos + 4] == 0xFF &&
        data[pos + 5] == 0xD8)
        return pos + 4;
    return pos;
}

// Returns 1 when the character has pixels. The decoded mark is set before the attempt, so a failed
// picture is not decoded again at each draw.
int ZovBitmapDecode(ZovTimeline *o, ZovCharacter *ch)
{
    if (ch->decoded)
        return ZovBitmapHasPixels(&ch->bitmap);
    ch->decoded = 1;
    const uint8_t *data = o->s.data;
    size_t pos = (size_t)ch->dataPos, end = (size_t)ch->tagEnd;
    if (end > (size_t)o->loaded || pos > end)
        return 0;
    switch (ch->tagCode) {
    case 6:
        if (!o->jpegTablesEnd) return 0;
        return decodeJpeg(data, (size_t)o->jpegTablesPos, (size_t)o->jpegTablesEnd, pos, end, &ch->bitmap);
    case 21:
        pos = jpegDataStart(data, pos, end);
        if (pos > end) return 0;
        return decodeJpeg(data, 0, 0, pos, end, &ch->bitmap);
    case 35: {
        if (end - pos < 4) return 0;
        // The first four bytes give the JPEG's length, and the deflated alpha follows it. With pos
        // at 100 and a length of 2000, the JPEG runs from 104 to 2104 and alpha from there to the
        // tag's end.
        uint32_t alphaOff = data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16 | (uint32_t)data[pos + 3] << 24;
        pos += 4;
        // Compared with what remains rather than added first, so a huge length cannot wrap around.
        if (alphaOff > end - pos) return 0;
        size_t jend = pos + alphaOff;
        size_t jpos = pos;
        jpos = jpegDataStart(data, jpos, jend);
        if (jpos > jend || !decodeJpeg(data, 0, 0, jpos, jend, &ch->bitmap)) return 0;
        ZovBitmap *bm = &ch->bitmap;
        size_t n = (size_t)bm->width * (size_t)bm->height;
        uint8_t *alpha = (uint8_t *)ZovPortMalloc(n);
        // Without memory for the alpha the picture is kept opaque and still counts as decoded.
        if (!alpha) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder); return 1; }
        // Pixels whose alpha does not arrive stay opaque.
        ZovPortMemSet(alpha, 255, n);
        inflateInto(data, jend, end, alpha, n);
        for (size_t i = 0; i < n; ++i) {
            uint32_t p = bm->pixels[i];
            bm->pixels[i] = premultiply(alpha[i], p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
        }
        ZovPortFree(alpha);
        bm->hasAlpha = 1;
        return 1;
    }
    case 20: return decodeLossless(data, pos, end, 0, &ch->bitmap);
    case 36: return decodeLossless(data, pos, end, 1, &ch->bitmap);
    default: return 0;
    }
}
