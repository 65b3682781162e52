// Image streams into engine images: the data after every filter but the last image filter, and
// a query routine that answers the decoders from a self-contained copy of the image dictionary.
// Then the image XObjects and inline images of a page placed as image nodes under a transform.
#include "pdf_image.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "image.h"
#include "pal_mem.h"

#include <cstring>

namespace {

struct QueryData {
    PdfObject *params; /* the parameters dictionary: no references, readable without a document */
};

int getAbbrev(PdfObject *params, const char *key, const char *abbrev, PdfObject **out)
{
    int e = Pdf_dictGet(nullptr, params, key, out);
    if (!e && !*out && abbrev)
        e = Pdf_dictGet(nullptr, params, abbrev, out);
    return e;
}

int Pdf_getIntOrAbbrev(PdfObject *params, const char *key, const char *abbrev, int *size, void *value)
{
    PdfObject *o = nullptr;
    int e = getAbbrev(params, key, abbrev, &o);
    int32_t v = 0;
    if (!e && o)
        e = Pdf_getInt(nullptr, o, &v);
    if (e)
        return e;
    *size = o ? 4 : -1;
    if (value)
        memcpy(value, &v, 4);
    return 0;
}

int Pdf_getBoolOrAbbrev(PdfObject *params, const char *key, const char *abbrev, int *size, void *value, int def)
{
    PdfObject *o = nullptr;
    int e = getAbbrev(params, key, abbrev, &o);
    int b = def;
    if (!e && o)
        e = Pdf_getBool(nullptr, o, &b);
    if (e)
        return e;
    *size = 4;
    const int32_t v = b;
    if (value)
        memcpy(value, &v, 4);
    return 0;
}

// An array of numbers or integers: 4 bytes an element (a missing entry leaves the size alone).
template <typename T, typename Reader>
int arrayItem(PdfObject *params, const char *key, const char *abbrev, int *size, void *value, Reader read)
{
    PdfObject *o = nullptr;
    int e = getAbbrev(params, key, abbrev, &o);
    int32_t n = 0;
    if (e || !o)
        return e;
    if ((e = Pdf_getCount(nullptr, o, &n)) != 0)
        return e;
    *size = 4 * n;
    return value ? read(nullptr, o, n, static_cast<T *>(value)) : 0;
}

int Pdf_getNumbersOrAbbrev(PdfObject *params, const char *key, const char *abbrev, int *size, void *value)
{
    return arrayItem<float>(params, key, abbrev, size, value, Pdf_getNumberArray);
}

int Pdf_getIntsOrAbbrev(PdfObject *params, const char *key, const char *abbrev, int *size, void *value)
{
    return arrayItem<int32_t>(params, key, abbrev, size, value, Pdf_getIntArray);
}

int colourSpace(PdfObject *params, PdfColour *c, PdfObject **space)
{
    memset(c, 0, sizeof *c);
    c->kind = PDF_CS_NONE;
    int e = getAbbrev(params, "ColorSpace", "CS", space);
    if (!e && *space)
        e = Pdf_parseColourSpace(nullptr, c, *space);
    return e;
}

int classOf(const PdfColour *c)
{
    switch (c->kind) {
    case PDF_CS_GRAY: return 1;
    case PDF_CS_RGB: return 2;
    case PDF_CS_INDEXED: return 3;
    case PDF_CS_CMYK: return 4;
    default: return -1;
    }
}

// The palette of an Indexed space: (hival + 1) RGB triples from the lookup bytes, missing
// bytes read as 0.
int paletteItem(PdfObject *params, void *value, int *size)
{
    PdfColour c;
    PdfObject *space = nullptr;
    int e = colourSpace(params, &c, &space);
    if (e)
        return e;
    *size = -1;
    if (c.kind != PDF_CS_INDEXED)
        return 0;
    PdfObject *lookup = nullptr;
    if ((e = Pdf_arrayGet(nullptr, space, 3, &lookup)) != 0)
        return e;
    if (lookup && lookup->kind == PDF_DICT && (e = Pdf_dictGet(nullptr, lookup, "StreamContents", &lookup)) != 0)
        return e;
    if (!lookup || lookup->kind != PDF_STRING)
        return PDF_ERR_SYNTAX;
    if (c.hival < 0 || c.hival > 4095)
        return PDF_ERR_SYNTAX;
    const int per = c.baseKind == PDF_CS_GRAY ? 1 : c.baseKind == PDF_CS_RGB ? 3 : c.baseKind == PDF_CS_CMYK ? 4 : 0;
    if (!per)
        return PDF_ERR_SYNTAX;
    *size = (c.hival + 1) * 3;
    if (!value)
        return 0;
    auto *s = static_cast<PdfString *>(lookup->v.p);
    auto at = [s](int32_t i) -> int { return i < s->length ? s->bytes[i] : 0; };
    auto *out = static_cast<uint8_t *>(value);
    for (int32_t i = 0; i <= c.hival; i++) {
        const int32_t b = i * per;
        if (per == 1) {
            out[0] = out[1] = out[2] = uint8_t(at(b));
        } else if (per == 3) {
            out[0] = uint8_t(at(b));
            out[1] = uint8_t(at(b + 1));
            out[2] = uint8_t(at(b + 2));
        } else {
            const int k = at(b + 3);
            for (int j = 0; j < 3; j++) {
                const int v = 255 - at(b + j) - k;
                out[j] = uint8_t(v < 0 ? 0 : v);
            }
        }
        out += 3;
    }
    return 0;
}

int twoColoursItem(PdfObject *params, void *value, int *size)
{
    *size = -1;
    PdfObject *decode = nullptr, *space = nullptr;
    int e = getAbbrev(params, "Decode", "D", &decode);
    if (e || !decode)
        return e;
    int32_t n = 0;
    Pdf_getCount(nullptr, decode, &n);
    if (n % 2 || n > 16)
        return PDF_ERR_SYNTAX;
    float d[16];
    if ((e = Pdf_getNumberArray(nullptr, decode, n, d)) != 0)
        return e;
    PdfColour c;
    if ((e = colourSpace(params, &c, &space)) != 0 || !space)
        return e;
    float lo[8], hi[8];
    for (int32_t i = 0; i < n / 2; i++) {
        lo[i] = d[2 * i];
        hi[i] = d[2 * i + 1];
    }
    uint32_t colours[2];
    Pdf_setColourValues(&c, n / 2, lo);
    colours[0] = Pdf_packColourRgb(nullptr, &c);
    Pdf_setColourValues(&c, n / 2, hi);
    colours[1] = Pdf_packColourRgb(nullptr, &c);
    *size = 8;
    if (value)
        memcpy(value, colours, 8);
    return 0;
}

// The opacity plane of an image's own mask: its `SMask` (a soft mask, samples read as opacity
// through its Decode array) or else its `Mask` given as a stream (a stencil: a sample 0 shows the
// image under Decode [0 1]). Both were copied into the parameters with their data undone from
// every filter but an image filter. The answer: the plane's width and height (32-bit integers),
// then width × height bytes, 255 where the image shows; rows the data does not reach show the
// image. A mask that cannot be read (behind an image filter, whose copy then holds no data, or of
// a size no page image has) answers the size 0 by 0: the image is shown whole, and its `Mask` is
// no colour key. An image mask has no mask of its own.
int softMaskItem(PdfObject *params, void *value, int *size)
{
    *size = -1;
    PdfObject *isMask = nullptr, *mask = nullptr;
    int stencil = 0;
    if (getAbbrev(params, "ImageMask", "IM", &isMask) != 0 || (isMask && isMask->kind == PDF_BOOL && isMask->v.i))
        return 0;
    if (Pdf_dictGet(nullptr, params, "SMask", &mask) != 0 || !mask || mask->kind != PDF_DICT) {
        stencil = 1;
        if (Pdf_dictGet(nullptr, params, "Mask", &mask) != 0 || !mask || mask->kind != PDF_DICT)
            return 0;
    }
    PdfObject *data = nullptr;
    int32_t w = 0, h = 0, bits = stencil ? 1 : 8, predictor = 1;
    int n = 0;
    if (Pdf_dictGet(nullptr, mask, "StreamContents", &data) != 0 || !data || data->kind != PDF_STRING ||
        Pdf_getIntOrAbbrev(mask, "Width", "W", &n, &w) || Pdf_getIntOrAbbrev(mask, "Height", "H", &n, &h))
        w = h = 0;
    if (!stencil && (Pdf_getIntOrAbbrev(mask, "BitsPerComponent", "BPC", &n, &bits) || n < 0))
        bits = 8;
    PdfObject *parms = nullptr;
    if (Pdf_dictGet(nullptr, mask, "DecodeParms", &parms) == 0 && parms && parms->kind == PDF_DICT &&
        (Pdf_getIntOrAbbrev(parms, "Predictor", nullptr, &n, &predictor) || n < 0))
        predictor = 1;
    if (w <= 0 || h <= 0 || w > PDF_MAX_IMAGE_WIDTH || int64_t(w) * h > PDF_MAX_IMAGE_PIXELS ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
        w = h = 0;
    *size = 8 + int(w * h);
    if (!value)
        return 0;
    auto *out = static_cast<uint8_t *>(value);
    memcpy(out, &w, 4);
    memcpy(out + 4, &h, 4);
    out += 8;
    if (!w)
        return 0;
    float decode[2] = {0, 1};
    PdfObject *d = nullptr;
    int32_t count = 0;
    if (getAbbrev(mask, "Decode", "D", &d) == 0 && d && Pdf_getCount(nullptr, d, &count) == 0 && count >= 2 &&
        Pdf_getNumberArray(nullptr, d, 2, decode) != 0)
        decode[0] = 0, decode[1] = 1;
    // Opacity of each sample value, through Decode; a stencil shows where the decoded value is 0.
    const int depth = bits == 16 ? 8 : bits, top = (1 << depth) - 1;
    uint8_t level[256];
    for (int v = 0; v <= top; v++) {
        const double x = decode[0] + (decode[1] - decode[0]) * v / top;
        const double o = stencil ? (x < 0.5 ? 255 : 0) : x * 255 + 0.5;
        level[v] = uint8_t(!(o > 0) ? 0 : o > 255 ? 255 : int(o));
    }
    const auto *s = static_cast<PdfString *>(data->v.p);
    const size_t rowBytes = (size_t(w) * size_t(bits) + 7) / 8, stride = rowBytes + (predictor >= 10 ? 1 : 0);
    auto *prev = static_cast<uint8_t *>(Pal_Mem_calloc(1, rowBytes * 2 + size_t(w)));
    if (!prev)
        return PDF_NO_MEMORY;
    uint8_t *row = prev + rowBytes, *samples = row + rowBytes;
    static const PdfImagePngFilter pngFilters[4] = {PdfImage_pngSub, PdfImage_pngUp, PdfImage_pngAverage,
                                                    PdfImage_pngPaeth};
    for (int32_t y = 0; y < h; y++, out += w) {
        const size_t at = size_t(y) * stride;
        if (at + stride > size_t(s->length)) {
            memset(out, 255, size_t(h - y) * size_t(w));
            break;
        }
        memcpy(row, s->bytes + at + (stride - rowBytes), rowBytes);
        const int type = predictor >= 10 ? s->bytes[at] : 0;
        if (type >= 1 && type <= 4)
            pngFilters[type - 1](row, prev, rowBytes, (size_t(bits) + 7) / 8, y);
        if (bits == 16) {
            for (int32_t x = 0; x < w; x++)
                samples[x] = row[2 * x];
        } else {
            const PdfImageUnpacker unpack = bits == 1 ? PdfImage_unpack1 : bits == 2 ? PdfImage_unpack2
                                            : bits == 4 ? PdfImage_unpack4 : PdfImage_unpack8;
            unpack(row, samples, w, predictor == 2 ? 1 : 0);
        }
        for (int32_t x = 0; x < w; x++)
            out[x] = level[samples[x]];
        memcpy(prev, row, rowBytes);
    }
    Pal_Mem_free(prev);
    return 0;
}

void releaseHolder(QueryData *q)
{
    if (!q)
        return;
    Pdf_freeObjectCopy(nullptr, q->params);
    Pal_Mem_free(q);
}

// ---- the data provider: the encoded bytes in memory ----

int memoryOpen(Engine_Context *, ImageProvider *p, Stream **out)
{
    *out = Stream_openMemory(p->data[0], size_t(uintptr_t(p->data[1])));
    return *out ? 0 : PDF_NO_MEMORY;
}

void memoryDestroy(Engine_Context *, ImageProvider *p)
{
    Pal_Mem_free(p->data[0]);
    Pal_Mem_free(p);
}

} // namespace

void Pdf_skipInlineData(PdfDocument *pdf, PdfLexer *content)
{
    PdfObject *empty = nullptr;
    PdfStreamPart part;
    PdfStreamChain *chain = nullptr;
    if (PdfDict_create(&empty) == 0 &&
        Pdf_openStreamChain(pdf, content, 0, empty, "EI", 0, &part, &chain, nullptr, nullptr) == 0) {
        while (Pdf_available(part.stream) > 0)
            part.stream->cur = part.stream->end;
        PdfStreamChain_close(chain);
    }
    Pdf_freeObjectCopy(nullptr, empty);
}

int PdfImage_query(void *data, int item, void *value, int *size, int kind)
{
    auto *q = static_cast<QueryData *>(data);
    int dummy = 0;
    if (!size)
        size = &dummy;
    *size = -1;
    if (item == PDF_IMAGE_ITEM_RELEASE) {
        releaseHolder(q);
        return 0;
    }
    if (!q)
        return PDF_ERR_SYNTAX;
    PdfObject *p = q->params;
    auto flag = [&](int filter) {
        *size = kind == filter ? 0 : -1;
        return 0;
    };
    switch (item) {
    case 1: return Pdf_getIntOrAbbrev(p, "Width", "W", size, value);
    case 2: return Pdf_getIntOrAbbrev(p, "Height", "H", size, value);
    case 3: {
        const int32_t v = 72;
        *size = 4;
        if (value)
            memcpy(value, &v, 4);
        return 0;
    }
    case 4: return flag(PDF_IMAGE_FILTER_CCITT);
    case 5: return flag(PDF_IMAGE_FILTER_NONE);
    case 6: return flag(PDF_IMAGE_FILTER_LZW);
    case 7: return flag(PDF_IMAGE_FILTER_FLATE);
    case 8: return flag(PDF_IMAGE_FILTER_RUNLENGTH);
    case 11: return flag(PDF_IMAGE_FILTER_JBIG2);
    case 12: return flag(PDF_IMAGE_FILTER_JPX);
    case 13: return Pdf_getIntOrAbbrev(p, "Color", nullptr, size, value);
    case 14: return Pdf_getNumbersOrAbbrev(p, "Decode", "D", size, value);
    case 15: return twoColoursItem(p, value, size);
    case 16: return Pdf_getIntsOrAbbrev(p, "Mask", nullptr, size, value);
    case 17: return Pdf_getBoolOrAbbrev(p, "ImageMask", "IM", size, value, 0);
    case 18: return Pdf_getIntOrAbbrev(p, "EarlyChange", nullptr, size, value);
    case 19: return Pdf_getIntOrAbbrev(p, "Predictor", nullptr, size, value);
    case 20: return Pdf_getIntOrAbbrev(p, "Colors", nullptr, size, value);
    case 21: return Pdf_getIntOrAbbrev(p, "Columns", nullptr, size, value);
    case 22: return Pdf_getIntOrAbbrev(p, "BitsPerComponent", "BPC", size, value);
    case 23:
    case 24: {
        PdfColour c;
        PdfObject *space = nullptr;
        int e = colourSpace(p, &c, &space);
        if (e)
            return e;
        int32_t v = 0;
        if (space) {
            v = classOf(&c);
            if (v < 0)
                return PDF_ERR_COLOUR_SPACE;
        }
        if (item == 24)
            v = v == 2 ? 3 : v == 4 ? 4 : 1;
        *size = 4;
        if (value)
            memcpy(value, &v, 4);
        return 0;
    }
    case 25: return paletteItem(p, value, size);
    case 26: return Pdf_getIntOrAbbrev(p, "K", nullptr, size, value);
    case 27: return Pdf_getBoolOrAbbrev(p, "EndOfLine", nullptr, size, value, 0);
    case 28: return Pdf_getBoolOrAbbrev(p, "EncodedByteAlign", nullptr, size, value, 0);
    case 29: return Pdf_getBoolOrAbbrev(p, "EndOfBlock", nullptr, size, value, 1);
    case 30: return Pdf_getBoolOrAbbrev(p, "BlackIs1", nullptr, size, value, 0);
    case 31: return Pdf_getIntOrAbbrev(p, "DamagedRowsBeforeError", nullptr, size, value);
    case IMAGE_QUERY_OWN_MASK: return softMaskItem(p, value, size);
    default: return 0;
    }
}

namespace {

template <int Kind> int queryKind(void *data, int item, void *value, int *size)
{
    return PdfImage_query(data, item, value, size, Kind);
}

const PdfImageProvider kProviders[] = {queryKind<PDF_IMAGE_FILTER_NONE>,      queryKind<PDF_IMAGE_FILTER_DCT>,
                                       queryKind<PDF_IMAGE_FILTER_CCITT>,     queryKind<PDF_IMAGE_FILTER_LZW>,
                                       queryKind<PDF_IMAGE_FILTER_FLATE>,     queryKind<PDF_IMAGE_FILTER_RUNLENGTH>,
                                       queryKind<PDF_IMAGE_FILTER_JBIG2>,     queryKind<PDF_IMAGE_FILTER_JPX>};

} // namespace

PdfImageProvider PdfImage_provider(int kind)
{
    return kind >= 0 && kind < int(sizeof kProviders / sizeof kProviders[0]) ? kProviders[kind] : nullptr;
}

int Pdf_createImage(PdfDocument *pdf, PdfObject *image, PdfLexer *content, uint32_t colour, Image **out,
                    int32_t *width, int32_t *height)
{
    *out = nullptr;
    *width = *height = 0;
    int e = Pdf_resolve(pdf, &image);
    if (!e && !image)
        e = PDF_ERR_STREAM;
    if (e)
        return e;
    PdfStreamPart part;
    PdfStreamChain *chain = nullptr;
    PdfObject *params = nullptr;
    PdfImageProvider provider = nullptr;
    if (content) {
        e = Pdf_openStreamChain(pdf, content, 0, image, "EI", 0, &part, &chain, &provider, &params);
        if (e)
            Pdf_skipInlineData(pdf, content);
    } else {
        int32_t length = 0;
        PdfObject *len = nullptr;
        if ((e = Pdf_dictGet(pdf, image, "Length", &len)) == 0)
            e = Pdf_getInt(pdf, len, &length);
        if (!e)
            e = Pdf_openStreamChain(pdf, pdf->lexer, 1, image, nullptr, length, &part, &chain, &provider, &params);
    }
    if (e)
        return e;
    if (!provider)
        provider = PdfImage_provider(PDF_IMAGE_FILTER_NONE);
    auto *q = static_cast<QueryData *>(Pal_Mem_calloc(1, sizeof(QueryData)));
    if (!q)
        e = PDF_NO_MEMORY;
    if (!e) {
        q->params = params;
        params = nullptr;
        if (!q->params)
            e = PdfDict_create(&q->params);
    }
    if (!e)
        e = PdfDict_addInt(pdf, q->params, "Color", int32_t(colour), 1);
    if (!e)
        e = PdfDict_mergeInto(pdf, &q->params, image);
    if (!e) {
        PdfDict_shrink(q->params);
        PdfObject *space = PdfDict_find(PdfObject_dictBlock(q->params), "ColorSpace");
        if (!space)
            space = PdfDict_find(PdfObject_dictBlock(q->params), "CS");
        if (space)
            e = Pdf_resolveColourSpaceName(pdf, space);
    }
    int32_t w = 0, h = 0;
    int size = 0;
    if (!e)
        e = provider(q, 1, &w, &size);
    if (!e)
        e = provider(q, 2, &h, &size);
    if (!e && (w <= 0 || h <= 0 || int64_t(w) * int64_t(h) > PDF_MAX_IMAGE_PIXELS))
        e = PDF_ERR_SYNTAX; // sizes that no page image has, before anything is sized by them
    uint8_t *bytes = nullptr;
    size_t count = 0;
    if (!e)
        e = Pdf_readAll(pdf, part.stream, &bytes, &count);
    if (!e && count == 0)
        e = PDF_ERR_EMPTY_IMAGE;
    if (content) {
        // Whatever was decoded, the content goes on after the end marker.
        Stream *raw = chain->streams[0];
        while (Pdf_available(raw) > 0)
            raw->cur = raw->end;
    }
    PdfStreamChain_close(chain);
    Pdf_freeObjectCopy(nullptr, params);
    ImageProvider *source = nullptr;
    if (!e) {
        source = static_cast<ImageProvider *>(Pal_Mem_calloc(1, sizeof(ImageProvider)));
        if (!source)
            e = PDF_NO_MEMORY;
    }
    if (e) {
        Pal_Mem_free(bytes);
        releaseHolder(q);
        return e;
    }
    source->open = memoryOpen;
    source->destroy = memoryDestroy;
    source->data[0] = bytes;
    source->data[1] = reinterpret_cast<void *>(uintptr_t(count));
    // From here the image owns the holder and releases it through the query's release item,
    // also when its creation fails; only an engine without an image manager hands it back.
    e = Image_create(pdf->engine, source, 72, provider, q, w, h, IMAGE_FLAG_SYNC | IMAGE_FLAG_RASTER, out);
    if (e == IMAGE_ERR_NO_SOURCE)
        releaseHolder(q);
    if (e)
        return e;
    *width = w;
    *height = h;
    return 0;
}

int Pdf_placeImage(PdfDocument *pdf, PdfContentContext *ctx, Image *image, int32_t w, int32_t h)
{
    int e = Pdf_flushText(pdf, ctx);
    if (!e)
        e = Pdf_flushPaths(pdf, ctx);
    const float *m = ctx->gstate->ctm;
    int32_t words[6];
    const double sw = 72.0 / double(w), sh = 72.0 / double(h);
    const double v[6] = {m[0] * sw, m[1] * sw, m[2] * sh, m[3] * sh, m[4], m[5]};
    for (int i = 0; i < 6; i++)
        words[i] = v[i] >= 2147483647.0 ? INT32_MAX : v[i] <= -2147483648.0 ? INT32_MIN : int32_t(v[i]);
    if (!e)
        e = Pdf_emitTransform(pdf, ctx, 1, words);
    if (!e)
        e = Pdf_emitOffset(pdf, ctx, 0, 0);
    // The node takes the image reference over, also when the insertion fails.
    if (!e)
        return Edr_Obj_insertNewImage(pdf->doc, ctx->parent, EDR_POS_LAST_CHILD, nullptr, image);
    Image_release(image);
    return e;
}

// Images decoded on this page: an image painted again is decoded once. The fill colour is part
// of the key, since a stencil mask is decoded in it. An inline image is keyed by the content
// stream holding it and the place of its data there (start 0 for image XObjects), and remembers
// where its data ends, so that a form drawn again skips the data instead of reading it.
// An open-addressing table: a page of thousands of pictures finds each in constant time.
struct PdfImageCacheEntry {
    int32_t number, generation;
    int32_t start, end;
    uint32_t colour;
    Image *image; /* null marks a free slot */
    int32_t width, height;
};

struct PdfImageCache {
    PdfImageCacheEntry *slots;
    uint32_t capacity; /* a power of two */
    uint32_t count;
};

namespace {

uint32_t cacheSlot(const PdfImageCache *cache, int32_t number, int32_t start, uint32_t colour)
{
    // The colour is mixed in so that one mask drawn in many colours does not pile up in one run.
    return (uint32_t(number) + uint32_t(start) + colour * 0x9E3779B1u) & (cache->capacity - 1);
}

void cachePut(PdfImageCache *cache, const PdfImageCacheEntry &entry)
{
    uint32_t i = cacheSlot(cache, entry.number, entry.start, entry.colour);
    while (cache->slots[i].image)
        i = (i + 1) & (cache->capacity - 1);
    cache->slots[i] = entry;
    cache->count++;
}

// Makes room for one more entry: the table is created with 256 slots and doubled once more than
// half full. 1 when memory runs out (the table stays as it was).
int cacheReserve(PdfImageCache **where)
{
    PdfImageCache *cache = *where;
    if (!cache) {
        cache = static_cast<PdfImageCache *>(Pal_Mem_calloc(1, sizeof(PdfImageCache)));
        if (!cache)
            return PDF_NO_MEMORY;
        cache->slots = static_cast<PdfImageCacheEntry *>(Pal_Mem_calloc(PDF_IMAGE_CACHE_SLOTS, sizeof(PdfImageCacheEntry)));
        if (!cache->slots) {
            Pal_Mem_free(cache);
            return PDF_NO_MEMORY;
        }
        cache->capacity = PDF_IMAGE_CACHE_SLOTS;
        *where = cache;
        return 0;
    }
    if (cache->count <= cache->capacity / 2)
        return 0;
    if (cache->capacity > 0x7FFFFFFFu / sizeof(PdfImageCacheEntry))
        return PDF_NO_MEMORY;
    PdfImageCache grown = {nullptr, cache->capacity * 2, 0};
    grown.slots = static_cast<PdfImageCacheEntry *>(Pal_Mem_calloc(grown.capacity, sizeof(PdfImageCacheEntry)));
    if (!grown.slots)
        return PDF_NO_MEMORY;
    for (uint32_t i = 0; i < cache->capacity; i++)
        if (cache->slots[i].image)
            cachePut(&grown, cache->slots[i]);
    Pal_Mem_free(cache->slots);
    *cache = grown;
    return 0;
}

} // namespace

void Pdf_freeImageCache(PdfDocument *pdf)
{
    auto *cache = static_cast<PdfImageCache *>(pdf->imageCache);
    if (!cache)
        return;
    for (uint32_t i = 0; i < cache->capacity; i++)
        if (cache->slots[i].image)
            Image_release(cache->slots[i].image);
    Pal_Mem_free(cache->slots);
    Pal_Mem_free(cache);
    pdf->imageCache = nullptr;
}

PdfImageCacheEntry *Pdf_findCachedImage(PdfDocument *pdf, int32_t number, int32_t generation, int32_t start,
                                        uint32_t colour)
{
    auto *cache = static_cast<PdfImageCache *>(pdf->imageCache);
    if (!cache || number < 0)
        return nullptr;
    for (uint32_t i = cacheSlot(cache, number, start, colour); cache->slots[i].image; i = (i + 1) & (cache->capacity - 1)) {
        PdfImageCacheEntry *c = &cache->slots[i];
        if (c->number == number && c->generation == generation && c->start == start && c->colour == colour)
            return c;
    }
    return nullptr;
}

int Pdf_cacheImage(PdfDocument *pdf, int32_t number, int32_t generation, int32_t start, int32_t end, uint32_t colour,
                   Image *image, int32_t w, int32_t h)
{
    auto **where = reinterpret_cast<PdfImageCache **>(&pdf->imageCache);
    if (cacheReserve(where) != 0) {
        Image_release(image);
        return PDF_NO_MEMORY;
    }
    cachePut(*where, {number, generation, start, end, colour, image, w, h});
    return 0;
}

int Pdf_decodeAndCacheImage(PdfDocument *pdf, PdfObject *dict, PdfLexer *content, uint32_t fill, Image **out,
                            int32_t *w, int32_t *h)
{
    *out = nullptr;
    int32_t number = -1, generation = -1, start = 0;
    int e = 0;
    if (content) {
        if (!PdfLexer_queryPosition(content, &number, &generation, &start))
            number = -1;
    } else if ((e = Pdf_getObjectId(pdf, dict, &number, &generation)) != 0) {
        return e;
    }
    Image *image = nullptr;
    if ((e = Pdf_createImage(pdf, dict, content, fill, &image, w, h)) != 0)
        return e;
    int32_t end = 0;
    if (content) {
        // Only data read wholly inside one content stream can be found there again.
        int32_t afterNumber = -1, afterGeneration = -1;
        if (number >= 0 &&
            (!PdfLexer_queryPosition(content, &afterNumber, &afterGeneration, &end) || afterNumber != number ||
             afterGeneration != generation || end <= start))
            number = -1;
    }
    if (number < 0) {
        *out = image;
        return 0;
    }
    Image *copy = nullptr;
    if ((e = Image_duplicate(pdf->engine, image, &copy)) != 0) {
        Image_release(image);
        return e;
    }
    if ((e = Pdf_cacheImage(pdf, number, generation, start, end, Pdf_imageKeyColour(pdf, dict, fill), image, *w, *h)) !=
        0) {
        Image_release(copy);
        return e;
    }
    *out = copy;
    return 0;
}

int Pdf_placeCachedImage(PdfDocument *pdf, PdfContentContext *ctx, PdfImageCacheEntry *c)
{
    Image *again = nullptr;
    const int e = Image_duplicate(pdf->engine, c->image, &again);
    return e ? e : Pdf_placeImage(pdf, ctx, again, c->width, c->height);
}

int32_t Pdf_cachedDataLength(const PdfImageCacheEntry *entry) { return entry->end - entry->start; }

uint32_t Pdf_imageKeyColour(PdfDocument *pdf, PdfObject *image, uint32_t fill)
{
    PdfObject *o = nullptr;
    int mask = 0;
    if (Pdf_dictGet(pdf, image, "ImageMask", &o) == 0 && !o)
        Pdf_dictGet(pdf, image, "IM", &o);
    if (o && Pdf_getBool(pdf, o, &mask) != 0)
        mask = 0;
    return mask ? fill : 0;
}

int Pdf_doImage(PdfDocument *pdf, PdfContentContext *ctx, PdfObject *stream)
{
    if (!pdf->imagesEnabled)
        return 0;
    const uint32_t colour = Pdf_packColourRgb(pdf, &ctx->gstate->fill);
    int32_t number = -1, generation = -1;
    int e = Pdf_getObjectId(pdf, stream, &number, &generation);
    if (e)
        return e;
    if (PdfImageCacheEntry *c = Pdf_findCachedImage(pdf, number, generation, 0, Pdf_imageKeyColour(pdf, stream, colour)))
        return Pdf_placeCachedImage(pdf, ctx, c);
    Image *image = nullptr;
    int32_t w = 0, h = 0;
    if ((e = Pdf_decodeAndCacheImage(pdf, stream, nullptr, colour, &image, &w, &h)) != 0)
        return e;
    return Pdf_placeImage(pdf, ctx, image, w, h);
}
