// The file structure: header, startxref, cross-reference tables along the Prev chain, the
// trailer and catalog, and objects loaded on first use and cached by their entries.
#include "pdf_document.h"

#include "config.h"
#include "edr_doc.h"
#include "edr_url.h"
#include "engine.h"
#include "pal_mem.h"

#include <cstring>

void Pdf_freeShapeCache(PdfDocument *pdf);
void Pdf_freeImageCache(PdfDocument *pdf);
void Pdf_popAllResources(PdfDocument *pdf);

namespace {

// Bounds the array in followPrev, which at 4096 entries of four bytes takes 16 KB of stack.
enum { MAX_PREV_CHAIN = 4096 };

// Frees the subsections with the objects their entries cache: first what an object holds, then its
// own block. The tail is pointed back at the head, so the list is empty but still valid for
// appending.
void freeXref(PdfDocument *pdf)
{
    PdfXrefSubsection *s = pdf->xref;
    while (s) {
        for (int32_t i = 0; i < s->count; i++) {
            if (s->entries[i].cached) {
                PdfObject_release(s->entries[i].cached, 0);
                Pal_Mem_free(s->entries[i].cached);
            }
        }
        PdfXrefSubsection *next = s->next;
        Pal_Mem_free(s->entries);
        Pal_Mem_free(s);
        s = next;
    }
    pdf->xref = nullptr;
    pdf->xrefTail = &pdf->xref;
}

// "%PDF-" or "%!PS-Adobe-... PDF-" among the first bytes; the base is the "%".
int findHeader(PdfDocument *pdf)
{
    PdfLexer *lx = pdf->lexer;
    for (;;) {
        const int32_t here = lx->position;
        // The search is limited to the first PDF_HEADER_WINDOW bytes, so a file of another kind is
        // refused without reading it through.
        if (here >= PDF_HEADER_WINDOW)
            return PDF_ERR_NO_HEADER;
        const int c = PdfLexer_getByte(lx);
        if (c == -1) {
            const int e = PdfLexer_takeError(lx);
            return e ? e : PDF_ERR_NO_HEADER;
        }
        if (c != '%')
            continue;
        // A failed match may have moved the lexer, hence the seek back to just after the "%". That
        // also lets "%%PDF-" match at its second "%".
        if (PdfLexer_expect(lx, "PDF-") != 0) {
            PdfLexer_seek(lx, here + 1);
            if (PdfLexer_expect(lx, "!PS-Adobe-*PDF-") != 0) {
                PdfLexer_seek(lx, here + 1);
                continue;
            }
        }
        PdfObject version{};
        int got = 0;
        const int e = PdfLexer_next(pdf, lx, &version, &got);
        // The version must read as a real number such as 1.7; a bare integer is refused.
        if (e || !got || version.kind != PDF_REAL) {
            PdfObject_release(&version, 0);
            return PDF_ERR_SYNTAX;
        }
        // Offsets in the file count from this point. With ten stray bytes ahead of the "%", a
        // stored offset of 500 means byte 510 of the file.
        PdfLexer_setBase(lx, here);
        return 0;
    }
}

// The file's bytes read backwards, a block at a time.
struct BackReader {
    const PdfFile *file;
    // Equal bounds mean that nothing is held, so the first call of at loads a block.
    int64_t start = 0, end = 0; /* the block held: [start, end) */
    int error = 0;
    uint8_t block[PDF_HEADER_WINDOW];

    // The byte at i, or -1 when it cannot be read (error holds the file's code).
    int at(int64_t i)
    {
        if (i < start || i >= end) {
            // The block is placed to end at i, so the bytes asked for next, going backwards, are
            // already there. Near the start of the file it begins at 0 and is shorter.
            const int64_t from = i + 1 >= int64_t(sizeof block) ? i + 1 - int64_t(sizeof block) : 0;
            const size_t want = size_t(i + 1 - from);
            size_t have = 0, got = 1;
            // The file may deliver less than asked, so reading goes on until the block is complete
            // or a read returns nothing. got starts at 1 just to enter the loop.
            while (!error && have < want && got > 0) {
                error = file->readAt(file->handle, uint64_t(from) + have, block + have, want - have, &got);
                if (!error)
                    have += got;
            }
            // block may be partly overwritten by now, so it is marked empty. A -1 with error still
            // 0 means the file ended sooner than expected.
            if (error || have != want) {
                start = end = 0;
                return -1;
            }
            start = from;
            end = i + 1;
        }
        return block[i - start];
    }
};

// Reads backwards from the end for "%%EOF" and the "startxref" before it, and leaves the lexer
// on the offset.
int findStartXref(PdfDocument *pdf, int32_t *offset)
{
    BackReader data;
    data.file = &pdf->file;
    int64_t i = int64_t(pdf->file.size) - 1;
    // Only the last PDF_HEADER_WINDOW bytes are searched for "%%EOF", which allows for some
    // trailing data.
    const int64_t stop = int64_t(pdf->file.size) - PDF_HEADER_WINDOW;
    static const char kEof[] = "%%EOF";
    // m is the index of the character expected next, going from the "F" at 4 down to 0; -1 means
    // that the whole marker was found.
    int m = 4;
    int c = 0;
    while (i >= 0 && i >= stop && m >= 0 && (c = data.at(i)) >= 0) {
        if (c == uint8_t(kEof[m])) {
            m--;
        } else {
            // A mismatching byte may itself be the last letter of the marker. In "%%EOFF" the
            // second "F" read breaks the match begun by the first, but starts the one that
            // succeeds.
            m = 4;
            if (c == uint8_t(kEof[4]))
                m = 3;
        }
        i--;
    }
    if (data.error)
        return data.error;
    if (m >= 0)
        return PDF_ERR_NO_STARTXREF;
    // i now stands just before the marker. These three loops step back over white space, the
    // digits of the offset and the white space before them, ending on the last letter of the
    // keyword.
    while (i >= 0 && (c = data.at(i)) >= 0 && Pdf_isWhite(c))
        i--;
    while (i >= 0 && (c = data.at(i)) >= '0' && c <= '9')
        i--;
    while (i >= 0 && (c = data.at(i)) >= 0 && Pdf_isWhite(c))
        i--;
    if (data.error)
        return data.error;
    static const char kKeyword[] = "startxref";
    for (int k = 0; k < 9 && i >= 8; k++) {
        // The keyword has nine letters and ends at i, so it begins at i - 8.
        if ((c = data.at(i - 8 + k)) != uint8_t(kKeyword[k]))
            return data.error ? data.error : PDF_ERR_NO_STARTXREF;
    }
    if (i < 8)
        return PDF_ERR_NO_STARTXREF;
    PdfLexer *lx = pdf->lexer;
    // i counts from the start of the file and not from the header, so the base is set to 0 for
    // this one seek. It is put back before the result is tested, and the offset just found is
    // later used relative to it.
    const int32_t base = lx->base;
    lx->base = 0;
    int e = PdfLexer_seek(lx, int32_t(i - 8));
    lx->base = base;
    if (!e)
        e = PdfLexer_expect(lx, "startxref");
    if (!e)
        e = PdfLexer_readUnsigned(lx, offset);
    return e;
}

// Reads subsections up to the trailer and appends each to the document's list. Sections are read
// newest first and Pdf_findEntry takes the first match, so appending is what makes newer entries
// hide older ones.
int readSubsections(PdfDocument *pdf)
{
    PdfLexer *lx = pdf->lexer;
    int readOne = 0;
    for (;;) {
        // A subsection header is two integers; anything else ("trailer") ends the section.
        int c;
        do
            c = PdfLexer_getChar(lx);
        while (c != -1 && Pdf_isWhite(c));
        // The character is put back so that either the number or the "trailer" keyword can be read
        // whole by whoever comes next.
        if (c != -1)
            PdfLexer_unget(lx, c);
        if (c < '0' || c > '9')
            return 0;
        int32_t first, count;
        int e = PdfLexer_readUnsigned(lx, &first);
        if (!e)
            e = PdfLexer_readUnsigned(lx, &count);
        if (e)
            return 0;
        // An empty subsection is skipped if a filled one came before it; as the very first it ends
        // the section.
        if (count <= 0) {
            if (readOne)
                continue;
            return 0;
        }
        // An entry takes 20 bytes in the file, so 1000 bytes can't hold more than 50. Checking
        // this before the allocation keeps a wild count from claiming memory.
        if (count > PDF_MAX_XREF_ENTRIES || int64_t(count) * 20 > int64_t(pdf->file.size))
            return PDF_ERR_SYNTAX; // more entries than the file can hold
        auto *sub = static_cast<PdfXrefSubsection *>(Pal_Mem_calloc(1, sizeof(PdfXrefSubsection)));
        PdfXrefEntry *entries =
            sub ? static_cast<PdfXrefEntry *>(Pal_Mem_calloc(size_t(count), sizeof(PdfXrefEntry))) : nullptr;
        if (!entries) {
            Pal_Mem_free(sub);
            return PDF_NO_MEMORY;
        }
        sub->first = first;
        sub->entries = entries;
        sub->count = count;
        int32_t done = 0;
        for (; done < count; done++) {
            int32_t off = 0, gen = 0;
            // Entries are read as numbers and a letter, not as fixed 20-byte records, so unusual
            // spacing or line ends do no harm.
            e = PdfLexer_readUnsigned(lx, &off);
            if (!e)
                e = PdfLexer_readUnsigned(lx, &gen);
            if (e)
                break;
            do
                c = PdfLexer_getChar(lx);
            while (c != -1 && Pdf_isWhite(c));
            if (c == -1) {
                // If the source reports no error, the loop ends with e at 0 and the entries not
                // reached stay zeroed. Without the USED flag, Pdf_resolve turns references to them
                // into null.
                e = Stream_takeError(lx->source);
                break;
            }
            if (c != 'f' && c != 'n') {
                e = (c >= '0' && c <= '9') ? PDF_ERR_XREF_NUMBERS : PDF_ERR_XREF_TYPE;
                break;
            }
            PdfXrefEntry *x = &entries[done];
            x->flags = c == 'n' ? PDF_XREF_FLAG_USED : 0;
            x->generation = uint16_t(gen);
            // Numbers run on from the header: with "5 3" the entries are objects 5, 6 and 7.
            x->number = first + done;
            x->offset = uint32_t(off);
        }
        if (e && done == 0) {
            Pal_Mem_free(entries);
            Pal_Mem_free(sub);
            return e;
        }
        if (e) {
            // A table cut short keeps what it had; anything but the end of the data is an error.
            sub->count = done;
            *pdf->xrefTail = sub;
            // The subsection joins the list before the error is decided, so freeXref releases it
            // on either return.
            pdf->xrefTail = &sub->next;
            if (PdfLexer_getChar(lx) != -1)
                return e;
            return 0;
        }
        *pdf->xrefTail = sub;
        pdf->xrefTail = &sub->next;
        readOne = 1;
    }
}

// Must be called with the lexer right after the subsections, where Pdf_readXrefSection leaves it.
// On success the caller owns the dictionary and frees it with Pdf_freeObject.
int readTrailer(PdfDocument *pdf, PdfObject **out)
{
    *out = nullptr;
    int e = PdfLexer_expect(pdf->lexer, "trailer");
    if (e)
        return e;
    e = Pdf_readObject(pdf, pdf->lexer, out);
    if (!e && (!*out || (*out)->kind != PDF_DICT)) {
        Pdf_freeObject(pdf, *out);
        *out = nullptr;
        e = PDF_ERR_SYNTAX;
    }
    return e;
}

// Reads the older sections after the newest one. Their trailers serve only for their own Prev
// entry and are freed; pdf->trailer stays that of the newest section.
int followPrev(PdfDocument *pdf)
{
    int32_t seen[MAX_PREV_CHAIN];
    int32_t seenCount = 0;
    int32_t prev;
    int present = 0;
    int e = Pdf_dictGetInt(pdf, pdf->trailer, "Prev", &prev, &present);
    // -1 is entered as already seen, so a Prev of -1 ends the chain like a repeated offset does.
    // In the chain 400, 100, 400 the second 400 stops the loop.
    seen[seenCount++] = -1;
    while (!e && present) {
        // A chain that comes back to a section already read ends there.
        for (int32_t i = 0; i < seenCount; i++)
            if (seen[i] == prev)
                return 0;
        if (seenCount == MAX_PREV_CHAIN)
            return 0;
        seen[seenCount++] = prev;
        if ((e = Pdf_readXrefSection(pdf, prev)) != 0)
            return e;
        PdfObject *older = nullptr;
        if ((e = readTrailer(pdf, &older)) != 0)
            return e;
        // Reset on each round, so a trailer without Prev ends the loop instead of leaving the
        // previous answer in force.
        present = 0;
        e = Pdf_dictGetInt(pdf, older, "Prev", &prev, &present);
        Pdf_freeObject(pdf, older);
    }
    return e;
}

// A region of the file read a block at a time; seeking inside the block held moves no data.
struct FileReader {
    // Must stay the first member: the callbacks receive a Stream pointer and cast it to
    // FileReader.
    Stream base;
    const PdfFile *file;
    uint64_t start, limit;  /* the region: [start, limit) of the file */
    uint64_t blockStart;    /* file offset of block[0] */
    uint64_t next;          /* file offset of the byte after the block held */
    uint8_t block[PDF_FILE_BLOCK];
};

// Loads the next block and hands out its first byte as the result, which is why cur starts at the
// second one. Returns -1 at the region's end or on an error; the error stays in pendingError, and
// later fills then fail without touching the file.
int fileFill(Stream *s)
{
    auto *r = reinterpret_cast<FileReader *>(s);
    if (s->pendingError || r->next >= r->limit)
        return -1;
    const uint64_t left = r->limit - r->next;
    size_t got = 0;
    const int e = r->file->readAt(r->file->handle, r->next, r->block,
                                  left < sizeof r->block ? size_t(left) : sizeof r->block, &got);
    if (e) {
        s->pendingError = e;
        return -1;
    }
    if (got == 0)
        return -1; // shorter than its size said: the data ends here
    // got may be less than asked for. next moves only by what arrived, so the following fill
    // continues exactly there.
    r->blockStart = r->next;
    r->next += got;
    s->cur = r->block + 1;
    s->end = r->block + got;
    return r->block[0];
}

int fileSeek(Stream *s, uint64_t offset)
{
    auto *r = reinterpret_cast<FileReader *>(s);
    // Offsets count from the start of the region. One equal to its length is allowed and puts the
    // stream at its end.
    if (offset > r->limit - r->start)
        return STREAM_ERR_SEEK_RANGE;
    const uint64_t at = r->start + offset;
    // A target equal to next is accepted as well: cur then meets end, and the next read fills from
    // there. The last test rules out an empty block, which has nothing to point into.
    if (at >= r->blockStart && at <= r->next && r->next > r->blockStart) {
        s->cur = r->block + (at - r->blockStart);
        s->end = r->block + (r->next - r->blockStart);
        return 0;
    }
    // Outside the block nothing is read yet; the block is only marked empty at the new place, and
    // the next fill does the reading.
    r->blockStart = r->next = at;
    s->cur = s->end = r->block;
    return 0;
}

// The length of the region is the one request answered.
int fileControl(Stream *s, int request, void *out)
{
    auto *r = reinterpret_cast<FileReader *>(s);
    if (request == STREAM_CTL_LENGTH && out) {
        *static_cast<uint64_t *>(out) = r->limit - r->start;
        return 0;
    }
    return STREAM_ERR_NO_CONTROL;
}

// One free releases everything, since the Stream is the start of the FileReader allocation. The
// file itself is left open.
void fileClose(Stream *s) { Pal_Mem_free(s); }

// Lets a file held in memory serve the same read callback as one on disk. The handle is the
// PdfFile itself, and reading at or past the end gives 0 bytes without an error.
int readMemory(void *handle, uint64_t offset, uint8_t *dest, size_t count, size_t *got)
{
    auto *file = static_cast<PdfFile *>(handle);
    *got = 0;
    if (offset >= file->size)
        return 0;
    const uint64_t left = file->size - offset;
    *got = left < count ? size_t(left) : count;
    memcpy(dest, file->memory + offset, *got);
    return 0;
}

// A loader whose stream cannot be read at random: the file is read whole into memory.
int readWholeStream(Edr_Stream *stream, uint8_t **out, size_t *size)
{
    size_t cap = 65536, used = 0;
    auto *buf = static_cast<uint8_t *>(Pal_Mem_malloc(cap));
    if (!buf)
        return PDF_NO_MEMORY;
    for (;;) {
        const uint8_t *data = nullptr;
        size_t n = 0;
        int e = Edr_Stream_read(stream, EDR_STREAM_READ_MAX, &data, &n);
        if (e) {
            Pal_Mem_free(buf);
            return e;
        }
        if (n == 0)
            break;
        // The limit is tested before the buffer grows, so an endless stream stops here and not
        // when memory runs out.
        if (used + n > PDF_MAX_FILE) {
            Pal_Mem_free(buf);
            return PDF_ERR_SYNTAX;
        }
        if (used + n > cap) {
            // The capacity doubles until the new data fits: needing 70000 bytes takes it from
            // 65536 to 131072. This keeps the number of copies low for large files.
            while (cap < used + n)
                cap *= 2;
            auto *g = static_cast<uint8_t *>(Pal_Mem_realloc(buf, cap));
            if (!g) {
                // A failed realloc leaves the old block allocated, so it still has to be freed.
                Pal_Mem_free(buf);
                return PDF_NO_MEMORY;
            }
            buf = g;
        }
        // The bytes belong to the stream, so they are copied before the consume call gives them
        // up.
        memcpy(buf + used, data, n);
        used += n;
        if ((e = Edr_Stream_consume(stream, n)) != 0) {
            Pal_Mem_free(buf);
            return e;
        }
    }
    *out = buf;
    *size = used;
    return 0;
}

int readEdrStream(void *handle, uint64_t offset, uint8_t *dest, size_t count, size_t *got)
{
    return Edr_Stream_readAt(static_cast<Edr_Stream *>(handle), offset, dest, count, got);
}

} // namespace

// On success the lexer is left at the "trailer" keyword, so readTrailer can follow directly. The
// offset is relative to the header.
int Pdf_readXrefSection(PdfDocument *pdf, int32_t offset)
{
    int e = PdfLexer_seek(pdf->lexer, offset);
    if (!e)
        e = PdfLexer_expect(pdf->lexer, "xref");
    if (!e)
        e = readSubsections(pdf);
    return e;
}

int Pdf_openFileRegion(PdfFile *file, uint64_t start, uint64_t length, Stream **out)
{
    *out = nullptr;
    // Both values are clamped to the file, and the length is compared with what is left so that
    // the sum can't overflow. In a file of 1000 bytes, a region at 900 with length 500 becomes 100
    // bytes long.
    if (start > file->size)
        start = file->size;
    if (length > file->size - start)
        length = file->size - start;
    auto *r = static_cast<FileReader *>(Pal_Mem_calloc(1, sizeof(FileReader)));
    if (!r)
        return PDF_NO_MEMORY;
    // The pointer is kept, so the PdfFile must outlive the stream.
    r->file = file;
    r->start = r->blockStart = r->next = start;
    r->limit = start + length;
    r->base.fill = fileFill;
    r->base.seek = fileSeek;
    r->base.length = length;
    r->base.close = fileClose;
    r->base.control = fileControl;
    // Empty bounds make the first read go through fileFill.
    r->base.cur = r->base.end = r->block;
    *out = &r->base;
    return 0;
}

namespace {

// Opens the file in an order in which each step needs the one before: the header gives the base
// for offsets, startxref leads to the newest section, its trailer to the older ones, and then to
// encryption and catalog. Takes over file.memory, which is freed on failure too.
int openDocument(PdfDocument **out, Engine_Context *ctx, const PdfFile &file, Edr_Doc *doc, Edr_Node *parent)
{
    *out = nullptr;
    auto *pdf = static_cast<PdfDocument *>(Pal_Mem_calloc(1, sizeof(PdfDocument)));
    if (!pdf) {
        Pal_Mem_free(file.memory);
        return PDF_NO_MEMORY;
    }
    pdf->xrefTail = &pdf->xref;
    pdf->doc = doc;
    pdf->parent = parent;
    pdf->engine = ctx;
    pdf->file = file;
    // The handle must point to the copy inside the document, as the caller's PdfFile is gone once
    // the call returns.
    if (pdf->file.memory)
        pdf->file.handle = &pdf->file;
    pdf->imagesEnabled = 1;
    if (ctx && ctx->pal.config)
        pdf->imagesEnabled = Config_getIntA(ctx, ctx->pal.config, u"Core", "EnableImages", 1);
    int e = PdfNames_create(&pdf->names);
    if (!e) {
        e = Pdf_openFileRegion(&pdf->file, 0, pdf->file.size, &pdf->source);
        if (!e)
            e = PdfLexer_create(&pdf->lexer, pdf->source);
    }
    if (!e)
        e = findHeader(pdf);
    int32_t start = 0;
    if (!e)
        e = findStartXref(pdf, &start);
    if (!e)
        e = Pdf_readXrefSection(pdf, start);
    if (!e)
        e = readTrailer(pdf, &pdf->trailer);
    if (!e)
        e = followPrev(pdf);
    // Security is set up before the catalog is fetched, so the objects loaded and cached from here
    // on are read with it in place. A missing ID is passed on as null.
    if (!e) {
        PdfObject *encrypt = nullptr;
        e = Pdf_dictGet(pdf, pdf->trailer, "Encrypt", &encrypt);
        if (!e && encrypt) {
            PdfObject *id = nullptr;
            e = Pdf_dictGet(pdf, pdf->trailer, "ID", &id);
            if (!e)
                e = Pdf_setupSecurity(pdf, encrypt, id);
        }
    }
    if (!e) {
        e = Pdf_dictGet(pdf, pdf->trailer, "Root", &pdf->catalog);
        if (!e && pdf->catalog) {
            // pdf->catalog is a plain pointer into the object cache. Without the pin,
            // Pdf_flushPageState could free the object under it.
            PdfObject_pin(pdf->catalog);
            const char *type = nullptr;
            PdfObject *t = nullptr;
            // A catalog without Type is refused as well, because Pdf_getName reports an error for
            // a null object. A trailer without Root, however, passes and leaves pdf->catalog null.
            e = Pdf_dictGet(pdf, pdf->catalog, "Type", &t);
            if (!e)
                e = Pdf_getName(pdf, t, &type);
            if (!e && strcmp(type, "Catalog") != 0)
                e = PDF_ERR_NOT_CATALOG;
        }
    }
    if (e) {
        // The document was zeroed when allocated, so closing it also works when only some of its
        // parts exist.
        Pdf_closeDocument(pdf);
        return e;
    }
    *out = pdf;
    return 0;
}

} // namespace

// Takes ownership of data in every case: it is freed with the document, or here and in
// openDocument when opening fails.
int Pdf_createDocumentFromMemory(PdfDocument **out, Engine_Context *ctx, uint8_t *data, size_t size, Edr_Doc *doc,
                                 Edr_Node *parent)
{
    PdfFile file = {readMemory, nullptr, size, data};
    if (size > PDF_MAX_FILE) {
        *out = nullptr;
        Pal_Mem_free(data);
        return PDF_ERR_SYNTAX;
    }
    return openDocument(out, ctx, file, doc, parent);
}

// The handle stays the caller's and isn't closed here. It must remain readable while the document
// is open, as objects are loaded on first use.
int Pdf_createDocumentFromReader(PdfDocument **out, Engine_Context *ctx, PdfReadAtFn readAt, void *handle,
                                 uint64_t size, Edr_Doc *doc, Edr_Node *parent)
{
    *out = nullptr;
    if (size > PDF_MAX_FILE)
        return PDF_ERR_SYNTAX;
    PdfFile file = {readAt, handle, size, nullptr};
    return openDocument(out, ctx, file, doc, parent);
}

int Pdf_createDocument(PdfDocument **out, Engine_Context *ctx, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *parent)
{
    *out = nullptr;
    uint32_t words[2] = {0, 0};
    const int e = Edr_Stream_query(stream, EDR_STREAM_QUERY_SIZE, words);
    if (e)
        return e;
    // The size arrives as two 32-bit halves, the low one first.
    const uint64_t size = uint64_t(words[0]) | uint64_t(words[1]) << 32;
    uint8_t last = 0;
    size_t got = 0;
    // Reading the last byte proves both that the stream allows random access and that the size is
    // right. If it fails, the error is dropped and the stream is read from front to back instead.
    if (size > 0 && Edr_Stream_readAt(stream, size - 1, &last, 1, &got) == 0 && got == 1)
        return Pdf_createDocumentFromReader(out, ctx, readEdrStream, stream, size, doc, parent);
    uint8_t *data = nullptr;
    size_t whole = 0;
    const int r = readWholeStream(stream, &data, &whole);
    if (r)
        return r;
    return Pdf_createDocumentFromMemory(out, ctx, data, whole, doc, parent);
}

// The order matters: the lexer goes before the source it reads from, and the file's memory after
// that source. Page state goes first, while the cross-reference entries its objects may point to
// still exist. Accepts null.
void Pdf_closeDocument(PdfDocument *pdf)
{
    if (!pdf)
        return;
    Pdf_flushPageState(pdf, 0);
    Pdf_popAllResources(pdf);
    Pdf_freeSecurity(pdf->security);
    PdfLexer_destroy(pdf->lexer);
    Stream_close(pdf->source);
    freeXref(pdf);
    if (pdf->trailer)
        Pdf_freeObject(pdf, pdf->trailer);
    Pdf_emptySlotPool(pdf);
    PdfNames_destroy(pdf->names);
    Pal_Mem_free(pdf->file.memory);
    Pal_Mem_free(pdf);
}

// Releases what a page gathered: image and shape caches, the trailer and the slot pool. Cached
// objects are dropped only when flushAll is set or there are more than PDF_CACHE_LIMIT of them.
// Pointers to unpinned objects must not be kept across this call, and trailer lookups have to be
// done before the first one.
void Pdf_flushPageState(PdfDocument *pdf, int flushAll)
{
    Pdf_freeImageCache(pdf);
    Pdf_freeShapeCache(pdf);
    if (pdf->trailer) {
        Pdf_freeObject(pdf, pdf->trailer);
        pdf->trailer = nullptr;
    }
    Pdf_emptySlotPool(pdf);
    if (!flushAll && pdf->cachedCount <= PDF_CACHE_LIMIT)
        return;
    for (PdfXrefSubsection *s = pdf->xref; s; s = s->next) {
        for (int32_t i = 0; i < s->count; i++) {
            PdfXrefEntry *x = &s->entries[i];
            // Pinned objects stay because pointers to them are held elsewhere, and entries being
            // loaded are in use further up the call stack. The others are read again by
            // Pdf_resolve when needed, since references point to the entry and not to the object.
            if (x->cached && !(x->flags & PDF_XREF_FLAG_PINNED) && !x->loading) {
                PdfObject_release(x->cached, 0);
                Pal_Mem_free(x->cached);
                x->cached = nullptr;
                pdf->cachedCount--;
            }
        }
    }
}

// The first match in list order is the newest one. An entry marked free is returned as well and so
// hides an older one of the same generation; a different generation lets the search continue.
PdfXrefEntry *Pdf_findEntry(PdfDocument *pdf, int32_t number, int32_t generation)
{
    for (PdfXrefSubsection *s = pdf->xref; s; s = s->next) {
        // The end is computed in 64 bits, as first + count could exceed an int32_t.
        if (number < s->first || int64_t(number) >= int64_t(s->first) + s->count)
            continue;
        PdfXrefEntry *x = &s->entries[number - s->first];
        // The second comparison rejects generations that don't fit 16 bits: 65536 would be cut to
        // 0 and match generation 0 in the first.
        if (x->generation == uint16_t(generation) && int32_t(x->generation) == generation)
            return x;
    }
    return nullptr;
}

// Replaces *obj with the object it finally refers to, loading it from the file if it isn't cached.
// A reference is rewritten in place to point to its entry, so the table is searched once per
// reference. One to a missing or free object becomes null and isn't an error. A failed load caches
// nothing, so the next use tries again.
int Pdf_resolve(PdfDocument *pdf, PdfObject **obj)
{
    for (int hops = 0; *obj; hops++) {
        PdfObject *o = *obj;
        if (hops > 32)
            return PDF_ERR_SYNTAX; // a chain of references to references
        if (o->kind == PDF_UNRESOLVED) {
            auto *r = static_cast<PdfReference *>(o->v.p);
            PdfXrefEntry *x = pdf ? Pdf_findEntry(pdf, r->number, r->generation) : nullptr;
            // This return comes before the reference is freed, so the object is still intact for a
            // later call with a document.
            if (!pdf)
                return PDF_ERR_NO_DOCUMENT;
            Pal_Mem_free(r);
            if (x && (x->flags & PDF_XREF_FLAG_USED)) {
                o->kind = PDF_INDIRECT;
                o->v.p = x;
            } else {
                o->kind = PDF_NULL;
                o->v.p = nullptr;
                return 0;
            }
        }
        if (o->kind != PDF_INDIRECT)
            return 0;
        auto *x = static_cast<PdfXrefEntry *>(o->v.p);
        if (!x->cached) {
            if (!pdf)
                return PDF_ERR_NO_DOCUMENT;
            if (x->loading)
                return PDF_ERR_SYNTAX; // an object whose value refers to itself
            PdfLexer *lx = pdf->lexer;
            // Resolving can happen while the same lexer is in the middle of another object, so its
            // position is saved here and restored below.
            const int32_t saved = PdfLexer_tell(lx);
            x->loading = 1;
            int e = PdfLexer_seek(lx, int32_t(x->offset));
            // The pattern skips the object and generation numbers and the "obj" keyword, leaving
            // the lexer at the value.
            if (!e)
                e = PdfLexer_expect(lx, "*obj");
            PdfObject *loaded = nullptr;
            if (!e) {
                // Objects outlive the page's slot pool, so they get their own allocation.
                PdfObject tmp{};
                int got = 0;
                PdfXrefEntry *savedOwner = lx->owner;
                // Marks what is parsed now as belonging to this entry. The former owner is
                // restored afterwards because loads can nest.
                lx->owner = x;
                e = PdfLexer_next(pdf, lx, &tmp, &got);
                lx->owner = savedOwner;
                if (!e) {
                    loaded = static_cast<PdfObject *>(Pal_Mem_malloc(sizeof(PdfObject)));
                    if (!loaded) {
                        PdfObject_release(&tmp, 0);
                        e = PDF_NO_MEMORY;
                    } else {
                        *loaded = tmp;
                        // A body with no value in it is stored as a null object.
                        if (!got)
                            loaded->kind = PDF_NULL;
                        loaded->owner = x;
                    }
                }
            }
            // The position is restored after a failed load too; the first error takes priority
            // over one from this seek.
            const int se = PdfLexer_seek(lx, saved);
            x->loading = 0;
            if (!e)
                e = se;
            if (e) {
                if (loaded) {
                    PdfObject_release(loaded, 0);
                    Pal_Mem_free(loaded);
                }
                return e;
            }
            x->cached = loaded;
            pdf->cachedCount++;
        }
        *obj = x->cached;
    }
    return 0;
}

// Keeps a cached object alive through Pdf_flushPageState. The pin is a flag on the entry, not a
// count, so pinning twice is the same as once. An object without an owner is left as it is.
void PdfObject_pin(PdfObject *obj)
{
    if (obj && obj->owner)
        obj->owner->flags |= PDF_XREF_FLAG_PINNED;
}

// Both numbers stay -1 for an object that has no entry of its own; that isn't an error.
int Pdf_getObjectId(PdfDocument *pdf, PdfObject *obj, int32_t *number, int32_t *generation)
{
    *number = *generation = -1;
    const int e = Pdf_resolve(pdf, &obj);
    if (e)
        return e;
    if (obj && obj->owner) {
        *number = obj->owner->number;
        *generation = obj->owner->generation;
    }
    return 0;
}

// Opening steps shared by the accessors: follows references, so that obj is the final object
// afterwards, and returns from the enclosing function with the given code when there is none. It
// relies on the parameters being named pdf and obj.
#define PDF_ACCESSOR_PROLOGUE(missing)                                                                                 \
    if (!obj)                                                                                                          \
        return missing;                                                                                                \
    {                                                                                                                  \
        const int re = Pdf_resolve(pdf, &obj);                                                                         \
        if (re)                                                                                                        \
            return re;                                                                                                 \
    }                                                                                                                  \
    if (!obj)                                                                                                          \
        return missing;

// The result points into the object and isn't a copy, so it lasts only as long as the object stays
// cached.
int Pdf_getString(PdfDocument *pdf, PdfObject *obj, PdfString **out)
{
    PDF_ACCESSOR_PROLOGUE(PDF_ERR_NO_STRING)
    if (obj->kind != PDF_STRING)
        return PDF_ERR_NOT_STRING;
    *out = static_cast<PdfString *>(obj->v.p);
    return 0;
}

// Strict about the kind: a real such as 12.0 is refused. Use Pdf_getNumber where both forms are
// acceptable.
int Pdf_getInt(PdfDocument *pdf, PdfObject *obj, int32_t *out)
{
    PDF_ACCESSOR_PROLOGUE(PDF_ERR_NO_INT)
    if (obj->kind != PDF_INT)
        return PDF_ERR_NOT_INT;
    *out = obj->v.i;
    return 0;
}

// Integers are widened to float, so those beyond 24 bits may lose their last digits.
int Pdf_getNumber(PdfDocument *pdf, PdfObject *obj, float *out)
{
    PDF_ACCESSOR_PROLOGUE(PDF_ERR_NO_NUMBER)
    if (obj->kind == PDF_INT)
        *out = float(obj->v.i);
    else if (obj->kind == PDF_REAL)
        *out = obj->v.f;
    else
        return PDF_ERR_NOT_NUMBER;
    return 0;
}

int Pdf_getName(PdfDocument *pdf, PdfObject *obj, const char **out)
{
    PDF_ACCESSOR_PROLOGUE(PDF_ERR_NO_NAME)
    if (obj->kind != PDF_NAME)
        return PDF_ERR_NOT_NAME;
    *out = obj->v.name;
    return 0;
}

int Pdf_getBool(PdfDocument *pdf, PdfObject *obj, int *out)
{
    PDF_ACCESSOR_PROLOGUE(PDF_ERR_NO_BOOL)
    if (obj->kind != PDF_BOOL)
        return PDF_ERR_NOT_BOOL;
    *out = obj->v.i;
    return 0;
}

// An index outside the array succeeds with a null result, so callers have to test the object or
// pass it to an accessor that does. A null element comes back as an object of kind PDF_NULL,
// unlike in Pdf_dictGet.
int Pdf_arrayGet(PdfDocument *pdf, PdfObject *obj, int32_t index, PdfObject **out)
{
    *out = nullptr;
    PDF_ACCESSOR_PROLOGUE(PDF_ERR_NO_ARRAY)
    if (obj->kind != PDF_ARRAY)
        return PDF_ERR_NOT_ARRAY;
    auto *a = static_cast<PdfArray *>(obj->v.p);
    if (!a || index < 0 || index >= a->count)
        return 0;
    PdfObject *item = &a->items[index];
    const int e = Pdf_resolve(pdf, &item);
    if (!e)
        *out = item;
    return e;
}

int Pdf_getTag(PdfDocument *pdf, PdfObject *obj, void **out)
{
    PDF_ACCESSOR_PROLOGUE(PDF_ERR_NO_TAG)
    if (obj->kind != PDF_TAG)
        return PDF_ERR_NOT_TAG;
    *out = obj->v.p ? static_cast<PdfTag *>(obj->v.p)->data : nullptr;
    return 0;
}

// Also works on streams, through their dictionary. A missing key, an explicit null and a reference
// to a missing object all look the same to the caller: success with a null result.
int Pdf_dictGet(PdfDocument *pdf, PdfObject *obj, const char *key, PdfObject **out)
{
    *out = nullptr;
    PDF_ACCESSOR_PROLOGUE(PDF_ERR_NO_DICT)
    if (obj->kind != PDF_DICT && obj->kind != PDF_STREAM)
        return PDF_ERR_NOT_DICT;
    PdfObject *v = PdfDict_find(PdfObject_dictBlock(obj), key);
    if (!v)
        return 0;
    const int e = Pdf_resolve(pdf, &v);
    if (e)
        return e;
    *out = v && v->kind != PDF_NULL ? v : nullptr;
    return 0;
}

// n is a minimum: with n = 2 an array of three passes and one of a single element is a syntax
// error. The items aren't resolved yet.
int Pdf_getArray(PdfDocument *pdf, PdfObject *obj, int32_t n, PdfArray **out)
{
    PDF_ACCESSOR_PROLOGUE(PDF_ERR_NO_ARRAY)
    if (obj->kind != PDF_ARRAY)
        return PDF_ERR_NOT_ARRAY;
    auto *a = static_cast<PdfArray *>(obj->v.p);
    if (!a || a->count < n)
        return PDF_ERR_SYNTAX;
    *out = a;
    return 0;
}

// Stops at the first element that isn't an integer; out may then be partly written.
int Pdf_getIntArray(PdfDocument *pdf, PdfObject *obj, int32_t n, int32_t *out)
{
    PdfArray *a;
    int e = Pdf_getArray(pdf, obj, n, &a);
    for (int32_t i = 0; !e && i < n; i++)
        e = Pdf_getInt(pdf, &a->items[i], &out[i]);
    return e;
}

int Pdf_getNumberArray(PdfDocument *pdf, PdfObject *obj, int32_t n, float *out)
{
    PdfArray *a;
    int e = Pdf_getArray(pdf, obj, n, &a);
    for (int32_t i = 0; !e && i < n; i++)
        e = Pdf_getNumber(pdf, &a->items[i], &out[i]);
    return e;
}

// Errors can't be told apart from null here: a reference that fails to load gives PDF_NULL.
int Pdf_getKind(PdfDocument *pdf, PdfObject *obj)
{
    if (!obj || Pdf_resolve(pdf, &obj) || !obj)
        return PDF_NULL;
    return obj->kind;
}

// Arrays count their elements, dictionaries and streams their entries. *out is 0 on failure, so a
// loop over it does nothing.
int Pdf_getCount(PdfDocument *pdf, PdfObject *obj, int32_t *out)
{
    *out = 0;
    PDF_ACCESSOR_PROLOGUE(PDF_ERR_NO_COUNTABLE)
    if (obj->kind == PDF_ARRAY) {
        auto *a = static_cast<PdfArray *>(obj->v.p);
        *out = a ? a->count : 0;
        return 0;
    }
    if (obj->kind == PDF_DICT || obj->kind == PDF_STREAM) {
        PdfDict *d = PdfObject_dictBlock(obj);
        *out = d ? d->count : 0;
        return 0;
    }
    return PDF_ERR_NOT_COUNTABLE;
}

// Leaves *out untouched when the key is absent, so a default set by the caller survives. present
// tells whether there is a value at all, even when it turns out to be no integer and an error is
// returned.
int Pdf_dictGetInt(PdfDocument *pdf, PdfObject *dict, const char *key, int32_t *out, int *present)
{
    PdfObject *v = nullptr;
    int e = Pdf_dictGet(pdf, dict, key, &v);
    if (present)
        *present = v != nullptr;
    if (!e && v)
        e = Pdf_getInt(pdf, v, out);
    return e;
}

// Unlike the numeric versions it has no present flag: *out is cleared first, and null after
// success means that the key is absent.
int Pdf_dictGetName(PdfDocument *pdf, PdfObject *dict, const char *key, const char **out)
{
    PdfObject *v = nullptr;
    *out = nullptr;
    int e = Pdf_dictGet(pdf, dict, key, &v);
    if (!e && v)
        e = Pdf_getName(pdf, v, out);
    return e;
}

// Follows the rules of Pdf_dictGetInt, but accepts integers and reals.
int Pdf_dictGetNumber(PdfDocument *pdf, PdfObject *dict, const char *key, float *out, int *present)
{
    PdfObject *v = nullptr;
    int e = Pdf_dictGet(pdf, dict, key, &v);
    if (present)
        *present = v != nullptr;
    if (!e && v)
        e = Pdf_getNumber(pdf, v, out);
    return e;
}
