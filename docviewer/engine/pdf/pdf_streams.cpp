// Stream objects made readable: the raw data (a region of the file, or inline image data up to
// "EI"), the decryption layer of an encrypted file and one filter per Filter entry; whole
// streams read into memory; a page's content streams joined into one.
#include "pdf_document.h"

#include "pal_mem.h"
#include "pal_thread.h"

#include <cstring>

namespace {

// ---- inline image data up to the end marker ----

struct InlineStream {
    // Must stay the first member: the callbacks receive a Stream * and cast it back to the whole
    // structure.
    Stream base;
    // Borrowed. Closing the stream frees only this structure, so the lexer must outlive it.
    PdfLexer *lexer;
    int atBoundary;   /* at the start or after white space: the marker may begin here */
    int done;
    uint8_t buffer[PDF_STREAM_BUFFER];
    uint8_t held[4];  /* bytes read while testing for the marker, delivered as data */
    int heldCount, heldPos;
};

// Hands out the first byte as the return value and leaves the rest between cur and end. For "ab EI
// " the first call buffers "ab" and the space, swallows the marker with the white byte after it
// and returns 'a'; the next call finds done set and returns -1.
int inlineFill(Stream *s)
{
    auto *in = reinterpret_cast<InlineStream *>(s);
    size_t n = 0;
    while (n < sizeof in->buffer && !in->done) {
        if (in->heldPos < in->heldCount) {
            const uint8_t c = in->held[in->heldPos++];
            in->buffer[n++] = c;
            // A replayed byte can itself open the way for the marker: in "E EI" the first E and
            // the space are held, and the space, once delivered, sets the flag so that the
            // following EI is recognised.
            in->atBoundary = Pdf_isWhite(c);
            continue;
        }
        in->heldPos = in->heldCount = 0;
        if (in->atBoundary) {
            int c = PdfLexer_getByte(in->lexer);
            if (c == 'E') {
                const int d = PdfLexer_getByte(in->lexer);
                if (d == 'I') {
                    // EI ends the data only before white space or at the end of input. In " EIx"
                    // the three bytes go to held and come out as image data.
                    const int f = PdfLexer_getByte(in->lexer);
                    if (f == -1 || Pdf_isWhite(f)) {
                        in->done = 1;
                        break;
                    }
                    in->held[in->heldCount++] = 'E';
                    in->held[in->heldCount++] = 'I';
                    in->held[in->heldCount++] = uint8_t(f);
                } else {
                    in->held[in->heldCount++] = 'E';
                    if (d != -1)
                        in->held[in->heldCount++] = uint8_t(d);
                    else
                        in->done = 1;
                }
                in->atBoundary = 0;
                continue;
            }
            if (c == -1) {
                in->done = 1;
                break;
            }
            in->buffer[n++] = uint8_t(c);
            in->atBoundary = Pdf_isWhite(c);
            continue;
        }
        const int c = PdfLexer_getByte(in->lexer);
        if (c == -1) {
            in->done = 1;
            break;
        }
        in->buffer[n++] = uint8_t(c);
        in->atBoundary = Pdf_isWhite(c);
    }
    // The lexer's error is taken only when this call has no bytes to give, so data read before a
    // failure is delivered first. An error already pending is kept.
    if (in->done && n == 0 && !s->pendingError)
        s->pendingError = PdfLexer_takeError(in->lexer);
    if (n == 0) {
        s->cur = s->end = in->buffer;
        return -1;
    }
    s->cur = in->buffer + 1;
    s->end = in->buffer + n;
    return in->buffer[0];
}

// Requests go to the stream under the lexer, since the inline data has no position of its own.
int inlineControl(Stream *s, int request, void *out)
{
    return PdfLexer_streamControl(reinterpret_cast<InlineStream *>(s)->lexer, request, out);
}

// Enough for both stream types here, because neither owns what it reads from: the lexer and the
// parts belong to the caller.
void plainClose(Stream *s) { Pal_Mem_free(s); }

int openInline(PdfLexer *lexer, Stream **out)
{
    auto *in = static_cast<InlineStream *>(Pal_Mem_calloc(1, sizeof(InlineStream)));
    if (!in)
        return PDF_NO_MEMORY;
    in->lexer = lexer;
    // Data that begins with EI straight away is therefore empty. The other counters start at zero
    // from the calloc.
    in->atBoundary = 1;
    in->base.fill = inlineFill;
    in->base.close = plainClose;
    in->base.control = inlineControl;
    in->base.cur = in->base.end = in->buffer;
    *out = &in->base;
    return 0;
}

// ---- a region of the file ----

int openRegion(PdfDocument *pdf, int32_t offset, int32_t length, Stream **out)
{
    // Offsets count from the lexer's base, so offset 100 with base 10 starts at byte 110. The sum
    // is made in 64 bits so that it cannot overflow. A negative start becomes the end of the file,
    // and a negative length becomes 0.
    const int64_t start = int64_t(offset) + pdf->lexer->base;
    return Pdf_openFileRegion(&pdf->file, start < 0 ? pdf->file.size : uint64_t(start),
                              length < 0 ? 0 : uint64_t(length), out);
}

struct FilterName {
    const char *full;
    // Null when the filter has no short name; the lookup tests for that before comparing.
    const char *abbrev;
    int kind;        /* image filter kind */
    int lastOnly;    /* taken by an image decoder only as the last filter */
};

// LZW and Flate may also stand before another filter, where Pdf_openFilter undoes them. The other
// kinds have no case there, so a caller that asks for no image provider gets PDF_ERR_FILTER for
// them.
const FilterName kImageFilters[] = {
    {"DCTDecode", "DCT", PDF_IMAGE_FILTER_DCT, 0},     {"CCITTFaxDecode", "CCF", PDF_IMAGE_FILTER_CCITT, 0},
    {"LZWDecode", "LZW", PDF_IMAGE_FILTER_LZW, 1},     {"FlateDecode", "Fl", PDF_IMAGE_FILTER_FLATE, 1},
    {"RunLengthDecode", "RL", PDF_IMAGE_FILTER_RUNLENGTH, 0}, {"JBIG2Decode", nullptr, PDF_IMAGE_FILTER_JBIG2, 0},
    {"JPXDecode", nullptr, PDF_IMAGE_FILTER_JPX, 0}};


// ---- the content joiner ----

struct Joiner {
    Stream base;
    // Borrowed from the caller, who must keep the array and its streams alive as long as the
    // joiner.
    PdfStreamPart *parts;
    int32_t count;
    int32_t current;
    int separator;   /* a space is due before the current part */
    uint8_t buffer[PDF_STREAM_BUFFER];
};

// Drains the parts in order with one space between neighbours, so that a token ending one stream
// cannot run into the next: "q" and "Q" come out as "q Q". An empty part still gets its space,
// which keeps the count in joinerControl simple.
int joinerFill(Stream *s)
{
    auto *j = reinterpret_cast<Joiner *>(s);
    for (;;) {
        if (s->pendingError || j->current >= j->count)
            return -1;
        if (j->separator) {
            j->separator = 0;
            j->buffer[0] = ' ';
            // The space is the return value itself, so nothing is left to read in the buffer.
            s->cur = s->end = j->buffer + 1;
            return ' ';
        }
        PdfStreamPart *p = &j->parts[j->current];
        const int avail = p->stream ? Pdf_available(p->stream) : 0;
        if (avail > 0) {
            // Takes at most one buffer; what remains stays in the part's own stream for the next
            // fill.
            size_t n = size_t(avail) < sizeof j->buffer ? size_t(avail) : sizeof j->buffer;
            memcpy(j->buffer, p->stream->cur, n);
            p->stream->cur += n;
            p->delivered += int64_t(n);
            s->cur = j->buffer + 1;
            s->end = j->buffer + n;
            return j->buffer[0];
        }
        // No more bytes can mean the end or a failure. A failure stops the joined stream here
        // instead of going on with the next part; a part without a stream counts as empty.
        const int e = p->stream ? Stream_takeError(p->stream) : 0;
        if (e) {
            s->pendingError = e;
            return -1;
        }
        // The space is due only when another part follows, so none trails the last one.
        if (++j->current < j->count)
            j->separator = 1;
    }
}

int joinerControl(Stream *s, int request, void *out)
{
    auto *j = reinterpret_cast<Joiner *>(s);
    if (request == 0 && out) {
        // A position in the joined data as (object number, generation, offset in that stream).
        auto *w = static_cast<int32_t *>(out);
        int64_t pos = w[0];
        // Each part passed takes its delivered bytes plus one for the separator. With 10 bytes
        // delivered from the first of two parts, position 15 gives 15 - 11 = 4, offset 4 in the
        // second.
        int32_t i = 0;
        while (i + 1 < j->count && j->parts[i].delivered + 1 < pos) {
            pos -= j->parts[i].delivered + 1;
            i++;
        }
        if (j->count > 0) {
            w[0] = j->parts[i].number;
            w[1] = j->parts[i].generation;
            w[2] = int32_t(pos);
        }
        return 0;
    }
    // Other requests concern the part being read now; after the last one there is no stream left
    // to ask.
    if (j->current < j->count && j->parts[j->current].stream)
        return Stream_control(j->parts[j->current].stream, request, out);
    return STREAM_ERR_NO_CONTROL;
}

} // namespace

// Null means either an unknown name or a filter that must come last and does not. In both cases
// the caller goes on to open it as an ordinary filter.
PdfImageProvider Pdf_imageFilterProvider(const char *name, int last)
{
    for (const FilterName &f : kImageFilters) {
        if (strcmp(name, f.full) == 0 || (f.abbrev && strcmp(name, f.abbrev) == 0))
            return (!f.lastOnly || last) ? PdfImage_provider(f.kind) : nullptr;
    }
    return nullptr;
}

int Pdf_openFilter(Stream **out, Stream *source, const char *name, PdfDocument *pdf, PdfObject *params)
{
    *out = nullptr;
    if (strcmp(name, "ASCIIHexDecode") == 0)
        return Stream_openAsciiHexDecode(source, out);
    if (strcmp(name, "ASCII85Decode") == 0 || strcmp(name, "A85") == 0)
        return Stream_openAscii85Decode(source, out);
    if (strcmp(name, "LZWDecode") == 0 || strcmp(name, "LZW") == 0) {
        // Without a parameter dictionary EarlyChange counts as 1.
        int32_t early = 1;
        if (params && Pdf_getKind(pdf, params) == PDF_DICT) {
            const int e = Pdf_dictGetInt(pdf, params, "EarlyChange", &early, nullptr);
            if (e)
                return e;
        }
        return Stream_openLzwDecode(source, out, early);
    }
    if (strcmp(name, "FlateDecode") == 0 || strcmp(name, "Fl") == 0)
        return Stream_openFlateDecode(source, out);
    return PDF_ERR_FILTER;
}

void PdfStreamChain_close(PdfStreamChain *chain)
{
    if (!chain)
        return;
    // Closed from the top down, because each stream reads from the one opened before it.
    for (int32_t i = chain->count; i-- > 0;)
        Stream_close(chain->streams[i]);
    Pal_Mem_free(chain);
}

// Builds the layers from the raw data upwards, each reading from the last, and leaves the topmost
// in part->stream. That stream belongs to the chain: the caller closes the chain and must not use
// part->stream afterwards.
int Pdf_openStreamChain(PdfDocument *pdf, PdfLexer *lexer, int fromFile, PdfObject *stream, const char *endMarker,
                        int32_t length, PdfStreamPart *part, PdfStreamChain **chainOut, PdfImageProvider *provider,
                        PdfObject **params)
{
    memset(part, 0, sizeof *part);
    // Stays -1 for a stream that has no object number, such as an inline image's dictionary.
    part->number = part->generation = -1;
    *chainOut = nullptr;
    if (provider)
        *provider = nullptr;
    if (!stream)
        return PDF_ERR_STREAM;
    int e = Pdf_resolve(pdf, &stream);
    if (e)
        return e;
    if (!stream)
        return PDF_ERR_STREAM;
    Pdf_getObjectId(pdf, stream, &part->number, &part->generation);
    // Inline data is never decrypted here: it lies inside a content stream that had its own
    // decryption layer.
    const int decrypt = pdf->security && !endMarker && fromFile;

    PdfObject *filter = nullptr, *parms = nullptr;
    // F and DP are the short keys of inline image dictionaries, tried only when the long key is
    // absent.
    if ((e = Pdf_dictGet(pdf, stream, "Filter", &filter)) == 0 && !filter)
        e = Pdf_dictGet(pdf, stream, "F", &filter);
    if (!e && (e = Pdf_dictGet(pdf, stream, "DecodeParms", &parms)) == 0 && !parms)
        e = Pdf_dictGet(pdf, stream, "DP", &parms);
    if (e)
        return e;
    int32_t filterCount = 0;
    if (filter && filter->kind == PDF_NAME)
        filterCount = 1;
    else if (filter && filter->kind == PDF_ARRAY)
        Pdf_getCount(pdf, filter, &filterCount);
    else if (filter)
        return PDF_ERR_STREAM;
    // Checked before anything is opened, because chain->streams is part of the single allocation
    // and does not grow. The raw data and the decryption layer take up to two places beside the
    // filters.
    if (filterCount > PDF_MAX_FILTERS)
        return PDF_ERR_FILTER;

    auto *chain = static_cast<PdfStreamChain *>(Pal_Mem_calloc(1, sizeof(PdfStreamChain)));
    if (!chain)
        return PDF_NO_MEMORY;
    Stream *top = nullptr;
    if (endMarker) {
        e = openInline(lexer, &top);
    } else {
        part->dataOffset = stream->kind == PDF_STREAM ? static_cast<PdfStreamHead *>(stream->v.p)->dataOffset : 0;
        e = openRegion(pdf, part->dataOffset, length, &top);
    }
    // Counted only once opened, so that closing a half-built chain touches no stream that failed.
    if (!e)
        chain->streams[chain->count++] = top;
    // Decryption comes directly above the raw data, since a writer encrypts what the filters have
    // already encoded.
    if (!e && decrypt) {
        Stream *d = nullptr;
        if ((e = Pdf_openDecryptStream(pdf, top, part->number, part->generation, &d)) == 0) {
            chain->streams[chain->count++] = d;
            top = d;
        }
    }
    for (int32_t i = 0; !e && i < filterCount; i++) {
        const char *name = nullptr;
        PdfObject *p = nullptr;
        // A lone name takes the parameters as they are; in an array, filter i goes with parameter
        // entry i.
        if (filter->kind == PDF_NAME) {
            name = filter->v.name;
            p = parms;
        } else {
            PdfObject *f = nullptr;
            if ((e = Pdf_arrayGet(pdf, filter, i, &f)) == 0)
                e = Pdf_getName(pdf, f, &name);
            if (!e && parms && (e = Pdf_arrayGet(pdf, parms, i, &p)) != 0)
                break;
        }
        if (e)
            break;
        // Stops at the first filter an image decoder takes over, leaving top to deliver data still
        // in that encoding. For [FlateDecode DCTDecode] Flate is not last and is opened as a
        // filter; DCT then yields the provider and ends the loop.
        if (provider) {
            const PdfImageProvider found = Pdf_imageFilterProvider(name, i == filterCount - 1);
            if (found) {
                *provider = found;
                if (params && p)
                    e = PdfDict_mergeInto(pdf, params, p);
                break;
            }
        }
        Stream *f = nullptr;
        if ((e = Pdf_openFilter(&f, top, name, pdf, p)) == 0) {
            chain->streams[chain->count++] = f;
            top = f;
        }
    }
    // A failure after the chain was allocated leaves the caller nothing to free: the chain, the
    // provider and the merged parameters all go, including whatever *params held on entry.
    if (e) {
        PdfStreamChain_close(chain);
        if (provider)
            *provider = nullptr;
        if (params && *params) {
            Pdf_freeObjectCopy(nullptr, *params);
            *params = nullptr;
        }
        return e;
    }
    part->stream = top;
    *chainOut = chain;
    return 0;
}

// The caller owns the buffer and still has to close top. An empty stream is a success with a null
// buffer and size 0.
int Pdf_readAll(PdfDocument *, Stream *top, uint8_t **out, size_t *size)
{
    *out = nullptr;
    *size = 0;
    size_t cap = 4096, used = 0;
    auto *buf = static_cast<uint8_t *>(Pal_Mem_malloc(cap));
    if (!buf)
        return PDF_NO_MEMORY;
    for (;;) {
        Pal_yield(0);
        const int avail = Pdf_available(top);
        if (avail <= 0)
            break;
        if (cap - used < size_t(avail)) {
            // Tested before the doubling, so an oversized stream is refused before more memory is
            // asked for.
            if (used + size_t(avail) > PDF_MAX_STREAM_DATA) {
                Pal_Mem_free(buf);
                return PDF_NO_MEMORY; // a stream that inflates beyond any sensible size
            }
            // Doubles until the new bytes fit: with 4000 bytes used of 4096 and 10000 to add, 8192
            // leaves only 4192 free, so the buffer becomes 16384.
            size_t grow = cap * 2;
            while (grow - used < size_t(avail))
                grow *= 2;
            auto *g = static_cast<uint8_t *>(Pal_Mem_realloc(buf, grow));
            // A failed realloc leaves the old block allocated, so it must be freed here.
            if (!g) {
                Pal_Mem_free(buf);
                return PDF_NO_MEMORY;
            }
            buf = g;
            cap = grow;
        }
        memcpy(buf + used, top->cur, size_t(avail));
        top->cur += avail;
        used += size_t(avail);
    }
    // Tells the end of the data from a failure. After a failure the bytes read so far are dropped.
    const int e = Stream_takeError(top);
    if (e || used == 0) {
        Pal_Mem_free(buf);
        return e;
    }
    // Trims the spare room. If that fails, the larger block is still valid and is returned
    // instead.
    auto *g = static_cast<uint8_t *>(Pal_Mem_realloc(buf, used));
    *out = g ? g : buf;
    *size = used;
    return 0;
}

// Length bounds the raw bytes in the file, before decryption and filters, not the size returned.
// No provider is asked for, so every filter has to be one that Pdf_openFilter knows.
int Pdf_readStreamData(PdfDocument *pdf, PdfObject *stream, uint8_t **out, size_t *size)
{
    *out = nullptr;
    *size = 0;
    PdfObject *len = nullptr;
    int32_t length = 0;
    int e = Pdf_dictGet(pdf, stream, "Length", &len);
    if (!e)
        e = Pdf_getInt(pdf, len, &length);
    if (e)
        return e;
    PdfStreamPart part;
    PdfStreamChain *chain = nullptr;
    if ((e = Pdf_openStreamChain(pdf, pdf->lexer, 1, stream, nullptr, length, &part, &chain, nullptr, nullptr)) != 0)
        return e;
    e = Pdf_readAll(pdf, part.stream, out, size);
    // Closed whether or not the read succeeded, and only after it, because part.stream lives in
    // the chain.
    PdfStreamChain_close(chain);
    return e;
}

int Pdf_readStreamAsString(PdfDocument *pdf, PdfObject *stream, PdfString **out)
{
    *out = nullptr;
    uint8_t *data = nullptr;
    size_t size = 0;
    int e = Pdf_readStreamData(pdf, stream, &data, &size);
    if (e)
        return e;
    e = PdfString_create(data, size, out);
    // Freed on success and failure alike, so the string must hold its own copy of the bytes.
    Pal_Mem_free(data);
    return e;
}

int Pdf_openContentJoiner(PdfDocument *, PdfStreamPart *parts, int32_t count, Stream **out)
{
    auto *j = static_cast<Joiner *>(Pal_Mem_calloc(1, sizeof(Joiner)));
    if (!j)
        return PDF_NO_MEMORY;
    // The counts start again at zero because joinerControl turns positions into part offsets with
    // them.
    for (int32_t i = 0; i < count; i++)
        parts[i].delivered = 0;
    j->parts = parts;
    j->count = count;
    j->base.fill = joinerFill;
    j->base.close = plainClose;
    j->base.control = joinerControl;
    // With cur equal to end, the first read goes straight to joinerFill.
    j->base.cur = j->base.end = j->buffer;
    *out = &j->base;
    return 0;
}
