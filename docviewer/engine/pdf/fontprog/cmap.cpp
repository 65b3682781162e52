// CMaps: loading by name from the font folder's data files (binary first, then text), the text
// CMaps PDF files embed, the binary CMaps and UCS-2 tables our generator writes, code lookup and
// string decoding.
#include "cmap.h"

#include "ps_tokens.h"

#include "charset.h"
#include "config.h"
#include "engine.h"
#include "font.h"
#include "inflate.h"
#include "pal_mem.h"
#include "stream.h"
#include "url.h"
#include "urlstream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum { FOLDER_BINARY = 0, FOLDER_TEXT = 1, READ_CHUNK = 4096 /* the most one stream read gives */ };

// The names of the CMaps being loaded, outermost first, so that usecmap cannot loop.
struct Chain {
    // The name pointers are borrowed, so each string has to outlive the load that pushed it. A
    // parent's name stays valid because the child CMap that holds it is alive while the parent
    // loads. The extra slot is needed because loadNamed still accepts a depth equal to
    // CMAP_MAX_DEPTH and writes at that index.
    const char *names[CMAP_MAX_DEPTH + 1];
    int depth;
};

// Declared early because loading is recursive: finishLoaded calls loadNamed for the parent, and
// loadNamed reaches finishLoaded again through readText or readBinary.
int loadNamed(Engine_Context *engine, const PdfCidSystemInfo *collection, const char *name, Chain *chain, Cmap **out);

// ---- data files ----

// The URL of a data file: the folder setting's value, or "bincmaps/" / "cmaps/", followed by the
// file name, resolved against the font folder.
Url *dataFileUrl(Engine_Context *engine, int folder, const char *fileName)
{
    const Url *base = FontEngine_folder(engine);
    if (!base)
        return nullptr;
    std::u16string rel;
    char16_t *value = Config_getStringA(engine, engine->pal.config, u"Paths",
                                        folder == FOLDER_BINARY ? "Fonts_Bincmaps" : "Fonts_Cmaps", nullptr);
    // A configured folder is joined to the file name as it stands, with no separator added, so the
    // setting has to end in a slash or backslash. For example "maps\" and "h.dat" give
    // "maps/h.dat", while "maps" would give "mapsh.dat". A missing or empty setting selects the
    // default folder.
    if (value && *value) {
        for (const char16_t *p = value; *p; p++)
            rel += *p == u'\\' ? u'/' : *p;
    } else {
        for (const char *p = folder == FOLDER_BINARY ? "bincmaps/" : "cmaps/"; *p; p++)
            rel += char16_t(*p);
    }
    Pal_Mem_free(value);
    for (const char *p = fileName; *p; p++)
        rel += char16_t(uint8_t(*p));
    Url *relative = Url_fromString(rel.c_str());
    Url *url = relative ? Url_resolve(base, relative) : nullptr;
    Url_destroy(relative);
    return url;
}

// The whole file into a Pal_Mem buffer; the opening error when it is not there.
int readDataFile(Engine_Context *engine, int folder, const char *fileName, uint8_t **out, size_t *size)
{
    *out = nullptr;
    *size = 0;
    Url *url = dataFileUrl(engine, folder, fileName);
    if (!url)
        return CMAP_ERR_UNKNOWN;
    UrlStream *s = nullptr;
    uint32_t flags = 0;
    int e = Url_openStream(url, URLSTREAM_READ, &s, &flags, engine);
    Url_destroy(url);
    if (e)
        return e;
    if (!s)
        return CMAP_ERR_UNKNOWN;
    uint8_t *buf = nullptr;
    size_t used = 0, capacity = 0;
    // Each round looks at the next chunk, copies it and only then consumes it, because the bytes
    // belong to the stream. An empty file ends the loop at once and succeeds with a null buffer
    // and size 0.
    for (;;) {
        const uint8_t *d = nullptr;
        size_t n = 0;
        if ((e = UrlStream_read(s, READ_CHUNK, &d, &n)) != 0 || n == 0)
            break;
        if (used + n > CMAP_MAX_FILE) {
            e = CMAP_ERR_END;
            break;
        }
        // At least doubling the capacity keeps the number of reallocations small. buf is replaced
        // only after success, so the old block can still be freed below when memory runs out.
        if (used + n > capacity) {
            capacity = std::max(capacity * 2, used + n);
            auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(buf, capacity));
            if (!grown) {
                e = 1;
                break;
            }
            buf = grown;
        }
        memcpy(buf + used, d, n);
        used += n;
        if ((e = UrlStream_consume(s, n)) != 0)
            break;
    }
    UrlStream_close(s);
    if (e) {
        Pal_Mem_free(buf);
        return e;
    }
    *out = buf;
    *size = used;
    return 0;
}

// A zlib stream inflated into a new buffer of at most CMAP_MAX_FILE bytes.
int inflateZlib(const uint8_t *src, size_t length, uint8_t **out, size_t *outLength)
{
    *out = nullptr;
    *outLength = 0;
    Inflater *inf = nullptr;
    int e = Inflater_createZlib(&inf);
    if (e)
        return e;
    uint8_t *buf = nullptr;
    size_t used = 0, capacity = 0;
    int finished = 0;
    while (!e && !finished) {
        // The inflater is given at least READ_CHUNK bytes of room on each call. The buffer starts
        // at 4 * 4096 = 16384 bytes and doubles up to CMAP_MAX_FILE. Once it has that size and the
        // room falls below one chunk with the stream unfinished, the data counts as too long.
        if (capacity - used < READ_CHUNK) {
            if (capacity >= CMAP_MAX_FILE) {
                e = CMAP_ERR_END;
                break;
            }
            capacity = std::min<size_t>(std::max<size_t>(capacity * 2, 4 * READ_CHUNK), CMAP_MAX_FILE);
            auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(buf, capacity));
            if (!grown) {
                e = 1;
                break;
            }
            buf = grown;
        }
        // Both lengths go in as what is available and come back as what is left, so the
        // differences give the bytes made and taken. With 16384 bytes free and dstLeft returned as
        // 384, 16000 bytes were made.
        size_t srcLeft = length, dstLeft = capacity - used;
        e = Inflater_inflate(src, &srcLeft, buf + used, &dstLeft, &finished, inf);
        const size_t made = capacity - used - dstLeft, taken = length - srcLeft;
        used += made;
        src += taken;
        length -= taken;
        // A round that neither reads nor writes would repeat forever, so it ends the loop as an
        // error.
        if (!e && !finished && made == 0 && taken == 0)
            e = CMAP_ERR_END; // cut off
    }
    Inflater_destroy(inf);
    if (e) {
        Pal_Mem_free(buf);
        return e;
    }
    *out = buf;
    *outLength = used;
    return 0;
}

// ---- building ----

int newCmap(Cmap **out)
{
    *out = static_cast<Cmap *>(Pal_Mem_calloc(1, sizeof(Cmap)));
    // The zeroed memory matters: null tables, a zero range count and an empty ordering are what
    // the builders, Cmap_lookup and Cmap_destroy test for.
    if (!*out)
        return 1;
    (*out)->kind = CMAP_KIND_TABLES;
    return 0;
}

// Maps the codes low to high onto consecutive CIDs starting at cid. Codes of one or two bytes go
// into direct tables, where a later entry overwrites an earlier one; codes of three to six bytes
// are appended to the range list. For example 8140 to 817E with cid 633 fills twoByte[0x8140] to
// twoByte[0x817E] with 633 to 695. A zero length adds nothing and still succeeds. Returns 1 when
// memory runs out.
int addRange(Cmap *c, const uint8_t *low, const uint8_t *high, size_t length, uint32_t cid)
{
    if (length > 6)
        return CMAP_ERR_CODE;
    if (length == 0)
        return 0;
    if (length == 1) {
        if (!c->oneByte && !(c->oneByte = static_cast<uint16_t *>(Pal_Mem_calloc(256, sizeof(uint16_t)))))
            return 1;
        // The counter is wider than a byte so that a range ending at 0xFF can finish; an 8-bit
        // counter would wrap to 0 and never pass the end. The two-byte loop below needs the same
        // for 0xFFFF.
        for (uint32_t v = low[0]; v <= high[0]; v++)
            c->oneByte[v] = uint16_t(cid + (v - low[0]));
        return 0;
    }
    if (length == 2) {
        if (!c->twoByte && !(c->twoByte = static_cast<uint16_t *>(Pal_Mem_calloc(65536, sizeof(uint16_t)))))
            return 1;
        const uint32_t lo = uint32_t(low[0]) << 8 | low[1], hi = uint32_t(high[0]) << 8 | high[1];
        for (uint32_t v = lo; v <= hi; v++)
            c->twoByte[v] = uint16_t(cid + (v - lo));
        return 0;
    }
    if (c->rangeCount == c->rangeCapacity) {
        if (c->rangeCapacity >= CMAP_MAX_RANGES)
            return CMAP_ERR_END;
        // Room starts at 1024 ranges and doubles. The limit is tested only when the list is full,
        // before it grows.
        const int32_t capacity = c->rangeCapacity ? c->rangeCapacity * 2 : 1024;
        auto *grown = static_cast<CmapRange *>(Pal_Mem_realloc(c->ranges, sizeof(CmapRange) * size_t(capacity)));
        if (!grown)
            return 1;
        c->ranges = grown;
        c->rangeCapacity = capacity;
    }
    CmapRange *r = &c->ranges[c->rangeCount++];
    // Short codes are padded to six bytes, low with 00 and high with FF, so that Cmap_lookup can
    // compare six bytes of input whatever the range's length. The input bytes after a three-byte
    // code then cannot push it out of its range.
    memset(r->low, 0x00, 6);
    memset(r->high, 0xFF, 6);
    memcpy(r->low, low, length);
    memcpy(r->high, high, length);
    r->length = uint16_t(length);
    r->cid = uint16_t(cid);
    return 0;
}

// Cmap_lookup does a binary search by low code, so this has to run after the last addRange and
// before the first lookup. Padding makes memcmp order equal numeric order of the six bytes.
void sortRanges(Cmap *c)
{
    std::sort(c->ranges, c->ranges + c->rangeCount,
              [](const CmapRange &a, const CmapRange &b) { return memcmp(a.low, b.low, 6) < 0; });
}

// After the CMap's own data: its collection's UCS-2 table (when the caller has a collection)
// and its parent (without one).
int finishLoaded(Engine_Context *engine, const PdfCidSystemInfo *collection, Cmap *c, Chain *chain)
{
    sortRanges(c);
    int e = 0;
    // A missing table leaves the CMap without characters; only memory fails it.
    if (collection && !c->ucs2 && c->ordering[0] && Cmap_loadUcs2(engine, c->ordering, &c->ucs2) == 1)
        e = 1;
    // The parent is loaded last and becomes owned by this CMap. Passing the same chain lets a CMap
    // that names itself, directly or through its parents, be refused instead of loading without
    // end.
    if (!e && c->parentName && c->parentName[0])
        e = loadNamed(engine, nullptr, c->parentName, chain, &c->parent);
    return e;
}

// ---- text CMaps ----

struct Token : PsTokenCursor {
    const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(t->text); }
};

int ended(PsTokenReader *r) { return PsTokenReader_endError(r, CMAP_ERR_END); }

// Replaces an earlier parent name, so the last usecmap wins. name must not point into
// c->parentName, which is freed first.
int setParentName(Cmap *c, const char *name)
{
    Pal_Mem_free(c->parentName);
    const size_t n = strlen(name);
    c->parentName = static_cast<char *>(Pal_Mem_malloc(n + 1));
    if (!c->parentName)
        return 1;
    memcpy(c->parentName, name, n + 1);
    return 0;
}

// Reads pairs of a code string and an integer CID until endcidchar; the entry count written before
// begincidchar is not used. A single code is stored as a range whose low and high are the same
// bytes.
int readCidChars(PsTokenReader *r, Cmap *c)
{
    Token code, cid;
    for (;;) {
        if (!code.next(r))
            return ended(r);
        if (code.is("endcidchar"))
            return 0;
        if (!cid.next(r))
            return ended(r);
        if (!code.string() || !cid.integer())
            return CMAP_ERR_CIDCHAR;
        if (const int e = addRange(c, code.bytes(), code.bytes(), code.t->length, uint32_t(cid.t->value)))
            return e;
    }
}

int readCidRanges(PsTokenReader *r, Cmap *c)
{
    // Three separate cursors are used because low and high are still needed after the CID has been
    // read.
    Token low, high, cid;
    for (;;) {
        if (!low.next(r))
            return ended(r);
        if (low.is("endcidrange"))
            return 0;
        if (!high.next(r) || !cid.next(r))
            return ended(r);
        // Both ends must have the same number of bytes, since addRange takes one length for the
        // two. <8140> <817E> 633 is accepted, <20> <817E> 633 is not.
        if (!low.string() || !high.string() || !cid.integer() || low.t->length != high.t->length)
            return CMAP_ERR_CIDRANGE;
        if (const int e = addRange(c, low.bytes(), high.bytes(), low.t->length, uint32_t(cid.t->value)))
            return e;
    }
}

// vertical (when given) receives whether the CMap says "/WMode 1" (the first such entry counts).
int readText(Engine_Context *engine, const PdfCidSystemInfo *collection, Stream *stream, Chain *chain, Cmap **out,
             int *vertical)
{
    *out = nullptr;
    Cmap *c = nullptr;
    if (newCmap(&c))
        return 1;
    // A reader that cannot be created leaves its error in e, which skips the loops below and goes
    // straight to the clean-up.
    PsTokenReaderOwner reader;
    const int created = PsTokenReader_createOnStream(stream, &reader.r);
    PsTokenReader *r = reader.r;
    Token tok;
    std::string lastLiteral;
    int e = created;
    bool modeSeen = false;
    auto noteMode = [&] {
        if (modeSeen || !tok.literal("WMode"))
            return;
        modeSeen = true;
        // The token after /WMode is consumed even when the caller did not ask for the mode.
        // Anything but the integer 1 counts as horizontal.
        if (tok.next(r) && vertical)
            *vertical = tok.integer() && PsToken_is(tok.t, "1");
    };
    while (!e) {
        if (!tok.next(r))
            e = ended(r);
        else if (tok.is("begincmap"))
            break;
        else
            noteMode();
    }
    // The ordering, and on the way (or later) the parent named by usecmap.
    bool haveOrdering = false;
    while (!e) {
        if (!tok.next(r)) {
            e = ended(r);
        } else if (tok.is("usecmap") && !lastLiteral.empty()) {
            // Only the name is kept here. finishLoaded loads the parent once this CMap's own
            // mappings have been read.
            e = setParentName(c, lastLiteral.c_str());
        } else if (!haveOrdering && tok.literal("Ordering")) {
            // The string has to fit the field with its NUL and contain no NUL of its own, so that
            // later prefix tests see the whole ordering. The copy of length + 1 bytes takes the
            // terminator along.
            if (!tok.next(r))
                e = ended(r);
            else if (!tok.string() || tok.t->length >= sizeof c->ordering || memchr(tok.t->text, 0, tok.t->length))
                e = CMAP_ERR_ORDERING;
            else
                memcpy(c->ordering, tok.t->text, tok.t->length + 1);
            haveOrdering = true;
        } else if (tok.is("endcmap")) {
            break;
        } else if (tok.is("begincidchar")) {
            e = readCidChars(r, c);
        } else if (tok.is("begincidrange")) {
            e = readCidRanges(r, c);
        } else {
            noteMode();
        }
        // usecmap takes its operand from the token before it, as in "/Name usecmap", so any other
        // token in between clears the remembered name. The text is copied because tok moves on
        // with the next read.
        if (tok.t && tok.t->kind == PS_TOKEN_LITERAL)
            lastLiteral = tok.t->text;
        else if (tok.t)
            lastLiteral.clear();
    }
    // The writing mode may also come after the mappings.
    while (!e && vertical && !modeSeen && tok.next(r))
        noteMode();
    if (!e)
        PsTokenReader_takeError(r); // what follows the mappings does not fail them
    if (!e)
        e = finishLoaded(engine, collection, c, chain);
    // c may already hold tables, a parent name or a UCS-2 table; destroying it releases whatever
    // had been built, and *out stays null.
    if (e) {
        Cmap_destroy(c);
        return e;
    }
    *out = c;
    return 0;
}

// ---- binary CMaps ----

struct Reader {
    const uint8_t *p, *end;
    bool u16(uint32_t *v)
    {
        if (end - p < 2)
            return false;
        *v = uint32_t(p[0]) << 8 | p[1];
        p += 2;
        return true;
    }
    bool take(uint8_t *dst, size_t n)
    {
        if (size_t(end - p) < n)
            return false;
        memcpy(dst, p, n);
        p += n;
        return true;
    }
    // A NUL-terminated text of at most field bytes with its NUL.
    int text(char *dst, size_t field)
    {
        // The search stops at the end of the data or of the field, whichever comes first. When no
        // NUL is found, the remaining size tells which case it was: data that ended too early, or
        // a text too long for its field.
        const void *nul = memchr(p, 0, std::min(size_t(end - p), field));
        if (!nul)
            return size_t(end - p) < field ? CMAP_ERR_END : CMAP_ERR_FIELD;
        const size_t n = size_t(static_cast<const uint8_t *>(nul) - p);
        memcpy(dst, p, n + 1);
        p += n + 1;
        return 0;
    }
};

// Reads up to eight bytes as one big-endian number: 81 40 gives 0x8140. codeBytes is the reverse
// and drops bits above the n bytes.
uint64_t codeValue(const uint8_t *b, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++)
        v = v << 8 | b[i];
    return v;
}

void codeBytes(uint64_t v, uint8_t *b, size_t n)
{
    for (size_t i = n; i-- > 0;) {
        b[i] = uint8_t(v);
        v >>= 8;
    }
}

// Each block is a 16-bit count, a flags byte and that many entries; a count of 0 ends the list,
// and running out of data before it is an error. The low three flag bits give the code length and
// 0x80 says that entries carry a high code. So flags 0x82 mean two-byte ranges, each entry being
// CID, low and high in six bytes.
int readBlocks(Reader rd, Cmap *c, bool delta)
{
    for (;;) {
        uint32_t count = 0;
        if (!rd.u16(&count))
            return CMAP_ERR_END;
        if (count == 0)
            return 0;
        uint8_t flags = 0;
        if (!rd.take(&flags, 1))
            return CMAP_ERR_END;
        const size_t len = flags & 7;
        const bool ranges = flags & 0x80;
        if (len < 1 || len > 6)
            return CMAP_ERR_CODE;
        // Even in the delta form, only codes of one or two bytes are stored as differences. Longer
        // codes and their CIDs are stored as they are.
        const bool coded = delta && len <= 2;
        const uint64_t mask = (uint64_t(1) << (8 * len)) - 1;
        // The running values start at 0 in each block, so a block's first entry is absolute.
        uint32_t nextCid = 0;
        uint64_t nextCode = 0;
        for (uint32_t i = 0; i < count; i++) {
            uint32_t cid = 0;
            uint8_t low[6], high[6];
            if (!rd.u16(&cid) || !rd.take(low, len) || (ranges && !rd.take(high, len)))
                return CMAP_ERR_END;
            if (!ranges)
                memcpy(high, low, len);
            if (coded) {
                // The sum wraps at 16 bits, which lets a difference step backwards: a stored
                // 0xFFFF with nextCid 10 gives CID 9.
                cid = (cid + nextCid) & 0xFFFF;
                // The low code is stored relative to the code after the previous entry, and the
                // high code as its distance from low, less one. With nextCode 0x8180, a stored low
                // of 0000 gives 0x8180 and a stored high of 0003 gives 0x8184. A stored high of
                // FFFF wraps round to 0x8180, a range of one code.
                const uint64_t lo = (codeValue(low, len) + nextCode) & mask;
                if (ranges) {
                    const uint64_t hi = (codeValue(high, len) + lo + 1) & mask;
                    nextCode = hi + 1;
                    nextCid = cid + uint32_t(hi - lo);
                    codeBytes(hi, high, len);
                } else {
                    nextCode = lo + 1;
                    nextCid = cid + 1;
                    codeBytes(lo, high, len);
                }
                codeBytes(lo, low, len);
            }
            if (const int e = addRange(c, low, high, len, cid))
                return e;
        }
    }
}

int readBinary(Engine_Context *engine, const PdfCidSystemInfo *collection, const uint8_t *data, size_t size, Chain *chain,
               Cmap **out)
{
    *out = nullptr;
    if (size < 8)
        return CMAP_ERR_END;
    // The magic decides how the rest is read: after the two texts, BINCMAP1 has plain blocks up to
    // the end, while BINCMAP3 has one zlib stream that holds delta blocks.
    const bool plain = memcmp(data, "BINCMAP1", 8) == 0, packed = memcmp(data, "BINCMAP3", 8) == 0;
    if (!plain && !packed)
        return CMAP_ERR_MAGIC;
    Cmap *c = nullptr;
    if (newCmap(&c))
        return 1;
    Reader rd{data + 8, data + size};
    char parent[64];
    int e = rd.text(c->ordering, sizeof c->ordering);
    if (!e)
        e = rd.text(parent, sizeof parent);
    if (!e && parent[0])
        e = setParentName(c, parent);
    if (!e && plain) {
        e = readBlocks(rd, c, false);
    } else if (!e) {
        uint8_t *inflated = nullptr;
        size_t n = 0;
        if ((e = inflateZlib(rd.p, size_t(rd.end - rd.p), &inflated, &n)) == 0)
            e = readBlocks(Reader{inflated, inflated + n}, c, true);
        // Freed only after readBlocks, whose Reader points into this buffer. addRange copies what
        // it keeps.
        Pal_Mem_free(inflated);
        // Turns the inflater's own failure code into a CMap error, so that damaged packed data is
        // reported like data that ends early.
        if (e == INFLATE_FAILED)
            e = CMAP_ERR_END;
    }
    if (!e)
        e = finishLoaded(engine, collection, c, chain);
    if (e) {
        Cmap_destroy(c);
        return e;
    }
    *out = c;
    return 0;
}

// ---- by name ----

bool startsWith(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Builds the lower-case file name: "GBK-EUC-H" becomes "gbk-euc-h.dat". Five bytes stay reserved
// for ".dat" and its NUL, and a longer name would be cut. Names accepted by Cmap_nameIsSafe have
// at most 63 characters and fit the caller's 80 bytes whole.
void fileNameOf(const char *name, char *out, size_t size)
{
    size_t n = 0;
    for (; name[n] && n + 5 < size; n++)
        out[n] = name[n] >= 'A' && name[n] <= 'Z' ? char(name[n] - 'A' + 'a') : name[n];
    memcpy(out + n, ".dat", 5);
}

int loadNamed(Engine_Context *engine, const PdfCidSystemInfo *collection, const char *name, Chain *chain, Cmap **out)
{
    *out = nullptr;
    // The name becomes a file name: only the letters of real CMap names, and no way out of the
    // folder.
    if (!Cmap_nameIsSafe(name))
        return CMAP_ERR_NAME;
    if (chain->depth > CMAP_MAX_DEPTH)
        return CMAP_ERR_DEPTH;
    // A name already being loaded means a cycle: if A uses B and B uses A, the second A is found
    // here. These early returns come before the push, so they leave the chain as it was.
    for (int i = 0; i < chain->depth; i++)
        if (strcmp(chain->names[i], name) == 0)
            return CMAP_ERR_DEPTH;
    chain->names[chain->depth++] = name;
    int e = 0;
    Cmap *c = nullptr;
    // The identity CMaps need no data file. Cmap_lookup takes two bytes as the CID itself, and the
    // writing mode is set from the name in Cmap_load.
    if (strcmp(name, "Identity-H") == 0 || strcmp(name, "Identity-V") == 0) {
        if ((e = newCmap(&c)) == 0) {
            c->identity = 1;
            if (collection)
                e = Cmap_loadUcs2(engine, collection->ordering, &c->ucs2);
        }
    } else {
        char file[80];
        fileNameOf(name, file, sizeof file);
        uint8_t *bytes = nullptr;
        size_t size = 0;
        // The text folder is tried only when the binary file cannot be read. A binary file that
        // was read but does not parse fails the load without trying the text one.
        if (readDataFile(engine, FOLDER_BINARY, file, &bytes, &size) == 0) {
            e = readBinary(engine, collection, bytes, size, chain, &c);
        } else if (readDataFile(engine, FOLDER_TEXT, file, &bytes, &size) == 0) {
            Stream *text = Stream_openMemory(bytes, size);
            e = text ? readText(engine, collection, text, chain, &c, nullptr) : 1;
            if (text)
                Stream_close(text);
        } else {
            // With no data file, some names can still be decoded without CIDs: Cmap_decode turns
            // their bytes directly into UTF-16 according to the kind. Other names are unknown.
            int kind = 0;
            if (strstr(name, "-UCS2-"))
                kind = CMAP_KIND_UCS2;
            else if (startsWith(name, "GB-EUC-") || startsWith(name, "GBpc-EUC-") || startsWith(name, "GBK-EUC-"))
                kind = CMAP_KIND_GB;
            else if (startsWith(name, "ETen-B5-") || startsWith(name, "ETenms-B5-") || startsWith(name, "B5pc-"))
                kind = CMAP_KIND_BIG5;
            if (!kind)
                e = CMAP_ERR_UNKNOWN;
            else if ((e = newCmap(&c)) == 0) {
                c->kind = kind;
                if (collection)
                    e = Cmap_loadUcs2(engine, collection->ordering, &c->ucs2);
            }
        }
        Pal_Mem_free(bytes);
    }
    // Every path after the push arrives here, so the chain is balanced again on success and on
    // failure.
    chain->depth--;
    if (e) {
        Cmap_destroy(c);
        return e;
    }
    *out = c;
    return 0;
}

} // namespace

int Cmap_nameIsSafe(const char *name)
{
    // A leading dot is refused, and the set below has no slash, backslash, colon or percent sign,
    // so the name can only be a single path component. Parent names read from CMap data pass this
    // test as well, because they are loaded through loadNamed.
    if (!name || !name[0] || name[0] == '.')
        return 0;
    size_t n = 0;
    for (; name[n]; n++) {
        const char ch = name[n];
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                        ch == '_' || ch == '.' || ch == '-';
        // The index test allows 63 characters at most, which with the NUL matches the 64-byte
        // parent field of the binary format.
        if (!ok || n >= 63)
            return 0;
    }
    return 1;
}

int Cmap_load(Engine_Context *engine, const PdfCidSystemInfo *collection, const char *name, Stream *toUnicode,
              Cmap **out)
{
    *out = nullptr;
    Chain chain{};
    Cmap *c = nullptr;
    int e = loadNamed(engine, collection, name, &chain, &c);
    if (e)
        return e;
    // An Identity CMap without a collection table takes the font's ToUnicode map: its codes are
    // the CIDs.
    if (c->identity && !c->ucs2 && toUnicode) {
        // A ToUnicode map that cannot be read is not an error; the CMap then simply stays without
        // characters.
        uint16_t *table = nullptr;
        if (Cmap_readToUnicodeMarked(toUnicode, &table, nullptr) == 0)
            c->ucs2 = table;
    }
    // The predefined CMaps name their writing mode: "-V" is vertical.
    const size_t n = strlen(name);
    c->vertical = n >= 2 && name[n - 2] == '-' && name[n - 1] == 'V';
    *out = c;
    return 0;
}

int Cmap_readStream(Engine_Context *engine, const PdfCidSystemInfo *collection, Stream *stream, Cmap **out)
{
    Chain chain{};
    int vertical = 0;
    const int e = readText(engine, collection, stream, &chain, out, &vertical);
    if (e || !*out)
        return e;
    // An embedded CMap says "/WMode 1 def" for vertical writing.
    (*out)->vertical = vertical;
    return 0;
}

int Cmap_readBinary(Engine_Context *engine, const PdfCidSystemInfo *collection, const uint8_t *data, size_t size,
                    int depth, Cmap **out)
{
    Chain chain{};
    chain.depth = depth;
    // Marks depth levels as already used, so nested parents have that many fewer left. The slots
    // need real strings because loadNamed runs strcmp over every one of them.
    for (int i = 0; i < depth && i <= CMAP_MAX_DEPTH; i++)
        chain.names[i] = "";
    return readBinary(engine, collection, data, size, &chain, out);
}

// A CMap owns its tables and its parent, so the whole chain of parents is released, in a loop
// rather than by recursion. Null is accepted.
void Cmap_destroy(Cmap *c)
{
    while (c) {
        Cmap *parent = c->parent;
        Pal_Mem_free(c->ucs2);
        Pal_Mem_free(c->oneByte);
        Pal_Mem_free(c->twoByte);
        Pal_Mem_free(c->ranges);
        Pal_Mem_free(c->parentName);
        Pal_Mem_free(c);
        c = parent;
    }
}

// Finds the CID of the code at the start of bytes and how many bytes that code takes. The one-byte
// table is asked first, then the two-byte table, then the ranges, each only while the CID is still
// 0. A CID of 0 with a length means an unmapped code of that size; a length of 0 means nothing
// could tell its size. The length can exceed available, so callers have to check it.
void Cmap_lookup(const Cmap *c, const uint8_t *bytes, size_t available, uint32_t *cid, uint32_t *length)
{
    *cid = 0;
    *length = 0;
    if (available == 0)
        return;
    if (c->identity) {
        *cid = available >= 2 ? uint32_t(bytes[0]) << 8 | bytes[1] : 0;
        *length = 2;
    }
    if (c->oneByte) {
        *cid = c->oneByte[bytes[0]];
        *length = 1;
    }
    if (*cid == 0 && c->twoByte) {
        *cid = available >= 2 ? c->twoByte[uint32_t(bytes[0]) << 8 | bytes[1]] : 0;
        *length = 2;
    }
    if (*cid == 0 && c->rangeCount) {
        // Missing input bytes are taken as zero, which keeps the comparison within the six-byte
        // array near the end of a string.
        uint8_t code[6] = {};
        memcpy(code, bytes, std::min<size_t>(available, 6));
        // The last range whose low code is not above the code.
        int32_t lo = 0, hi = c->rangeCount - 1, found = -1;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (memcmp(c->ranges[mid].low, code, 6) <= 0) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        // Only this one range is tested, so the ranges are expected not to overlap. Example: for
        // 8EA1A1A1 to 8EA1FEFE with cid 100, the code 8EA1A2A1 lies 0x100 above low and gives CID
        // 356 with length 4.
        if (found >= 0 && memcmp(code, c->ranges[found].high, 6) <= 0) {
            const CmapRange &r = c->ranges[found];
            *cid = uint32_t(r.cid + (codeValue(code, r.length) - codeValue(r.low, r.length))) & 0xFFFF;
            *length = r.length;
        }
    }
}

const uint16_t *Cmap_getUcs2(const Cmap *cmap) { return cmap->ucs2; }

// A null table copies to null and succeeds. Any other table must have all 65536 entries, and the
// caller owns the copy.
int Cmap_copyUcs2(uint16_t **out, const uint16_t *table)
{
    *out = nullptr;
    if (!table)
        return 0;
    auto *copy = static_cast<uint16_t *>(Pal_Mem_malloc(65536 * sizeof(uint16_t)));
    if (!copy)
        return 1;
    memcpy(copy, table, 65536 * sizeof(uint16_t));
    *out = copy;
    return 0;
}

// v is a CID plus one, as Cmap_decode produces it: 6 reads ucs2[5]. Without a table the CID itself
// is returned as the character.
uint16_t Cmap_ucs2Value(const uint16_t *ucs2, uint32_t v) { return ucs2 ? ucs2[(v - 1) & 0xFFFF] : uint16_t(v - 1); }

int Cmap_decode(const Cmap *c, int mode, const uint8_t *bytes, size_t length, char16_t **out, int32_t *count,
                Engine_Context *engine)
{
    *out = nullptr;
    *count = 0;
    if (length > 0x3FFFFFFF)
        return CMAP_ERR_END;
    // The two charset kinds skip CIDs and hand the whole string to the charset converter, with the
    // kind as its charset number. The converter gives no length, so the units are counted up to
    // the NUL.
    if (c->kind == CMAP_KIND_BIG5 || c->kind == CMAP_KIND_GB) {
        int e = Charset_toUtf16(bytes, length, out, c->kind, engine);
        if (!e && !*out)
            e = 1;
        if (!e)
            while ((*out)[*count])
                ++*count;
        return e;
    }
    if (c->kind == CMAP_KIND_UCS2) {
        // UCS-2 CMap codes are big-endian pairs; an odd last byte is dropped.
        auto *text = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * (length / 2 + 1)));
        if (!text)
            return 1;
        // Zero pairs are left out, so the count can be lower than length / 2. For example 00 41 00
        // 00 30 42 05 gives 0x0041 and 0x3042, count 2.
        int32_t n = 0;
        for (size_t i = 0; i + 1 < length; i += 2)
            if (const char16_t v = char16_t(bytes[i] << 8 | bytes[i + 1]))
                text[n++] = v;
        text[n] = 0;
        *out = text;
        *count = n;
        return 0;
    }
    size_t capacity = length + 1;
    auto *text = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * capacity));
    if (!text)
        return 1;
    size_t n = 0, at = 0;
    while (at < length) {
        uint32_t cid = 0, len = 0;
        Cmap_lookup(c, bytes + at, length - at, &cid, &len);
        // The parent is asked only for codes that this CMap leaves at CID 0. Its answer is taken
        // when it has a CID, or when this CMap could not even tell the code's length; otherwise
        // the own length stands and decides how far to step.
        if (cid == 0 && c->parent) {
            uint32_t pcid = 0, plen = 0;
            Cmap_lookup(c->parent, bytes + at, length - at, &pcid, &plen);
            if (pcid || !len) {
                cid = pcid;
                len = plen;
            }
        }
        // Without a length the loop could not advance, and a length beyond the end means a cut-off
        // code. Decoding stops there and still succeeds with the text so far.
        if (len == 0 || len > length - at)
            break;
        // Units are CID plus one so that CID 0 does not become a NUL in the result; CIDs 0xFFFE
        // and 0xFFFF share 0xFFFF. Mode 1 goes on to turn the unit into a character, with 0xFFFD
        // for a CID that has none.
        uint32_t v = cid >= 0xFFFE ? 0xFFFF : cid + 1;
        if (mode == 1) {
            v = Cmap_ucs2Value(c->ucs2, v);
            if (v == 0)
                v = 0xFFFD;
        }
        if (n + 1 >= capacity) {
            capacity *= 2;
            auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(text, sizeof(char16_t) * capacity));
            if (!grown) {
                Pal_Mem_free(text);
                return 1;
            }
            text = grown;
        }
        if (v)
            text[n++] = char16_t(v);
        at += len;
    }
    text[n] = 0;
    *out = text;
    *count = int32_t(n);
    return 0;
}

int Cmap_readUcs2Binary(const uint8_t *data, size_t size, uint16_t **out)
{
    *out = nullptr;
    if (size < 10)
        return CMAP_ERR_END;
    const bool plain = memcmp(data, "BINCMAP0", 8) == 0, packed = memcmp(data, "BINCMAP2", 8) == 0;
    if (!plain && !packed)
        return CMAP_ERR_MAGIC;
    // The count is 16 bits, so at most 65535 entries are filled and the index stays inside the
    // table. It is stored outside the zlib stream even in the packed form.
    const uint32_t n = uint32_t(data[8]) << 8 | data[9];
    const uint8_t *values = data + 10;
    size_t available = size - 10;
    uint8_t *inflated = nullptr;
    if (packed) {
        int e = inflateZlib(data + 10, size - 10, &inflated, &available);
        if (e)
            return e == INFLATE_FAILED ? CMAP_ERR_END : e;
        values = inflated;
    }
    // The size is checked once against the whole count, so the loop below needs no test of its
    // own. Entries from n on stay 0, meaning no character.
    int e = available < size_t(n) * 2 ? CMAP_ERR_END : 0;
    auto *table = e ? nullptr : static_cast<uint16_t *>(Pal_Mem_calloc(65536, sizeof(uint16_t)));
    if (!e && !table)
        e = 1;
    uint16_t last = 0;
    for (uint32_t i = 0; !e && i < n; i++) {
        const uint16_t v = uint16_t(values[2 * i] << 8 | values[2 * i + 1]);
        // Packed values are differences that wrap at 16 bits: 0020, 0001, FFFF give 0x20, 0x21,
        // 0x20. Plain values are the characters themselves.
        last = packed ? uint16_t(last + v) : v;
        table[i] = last;
    }
    Pal_Mem_free(inflated);
    if (e) {
        Pal_Mem_free(table);
        return e;
    }
    *out = table;
    return 0;
}

// Only the start of the ordering is compared, so "Japan1" leads to "adobe-japan1-ucs2.dat". An
// ordering with no table here, such as "Identity", succeeds with a null table, so callers have to
// test the pointer as well as the result. The caller owns the table.
int Cmap_loadUcs2(Engine_Context *engine, const char *ordering, uint16_t **out)
{
    *out = nullptr;
    const char *collection = nullptr;
    if (startsWith(ordering, "CNS"))
        collection = "cns";
    else if (startsWith(ordering, "GB"))
        collection = "gb";
    else if (startsWith(ordering, "Japan"))
        collection = "japan";
    else if (startsWith(ordering, "Korea"))
        collection = "korea";
    if (!collection)
        return 0;
    char file[40];
    snprintf(file, sizeof file, "adobe-%s1-ucs2.dat", collection);
    uint8_t *bytes = nullptr;
    size_t size = 0;
    int e = readDataFile(engine, FOLDER_BINARY, file, &bytes, &size);
    if (e == 0) {
        // A table that cannot be read leaves the CMap without characters.
        if (Cmap_readUcs2Binary(bytes, size, out) != 0)
            *out = nullptr;
    } else if ((e = readDataFile(engine, FOLDER_TEXT, file, &bytes, &size)) == 0) {
        // The memory stream reads from bytes, so it is closed before they are freed.
        Stream *text = Stream_openMemory(bytes, size);
        if (!text)
            e = 1;
        else if (Cmap_readToUnicode(text, out) != 0)
            *out = nullptr;
        if (text)
            Stream_close(text);
    }
    Pal_Mem_free(bytes);
    return e;
}
