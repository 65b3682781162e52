// Opening a compound file: the header checks, the sector map, and the directory walk that lists
// storages and streams with their parents. The walk keeps its own stack, bounded by the number
// of directory entries, and marks each entry it visits so a tree that loops ends.
#include "ole_internal.h"

#include "edr_url.h"
#include "pal_mem.h"
#include "urlstream.h"

#include <cstring>

namespace {

// In bytes the limits are 1 << 7 = 128, which is OLE_DIR_ENTRY_SIZE, and 1 << 12 = 4096, which is
// OLE_MAX_RAW_READ. Raising the upper one means raising the raw read limit with it.
enum {
    MIN_SECTOR_SHIFT = 7,  /* a sector holds at least one directory entry */
    MAX_SECTOR_SHIFT = 12, /* one raw read serves one sector */
    OPEN_URL_MODE = 0x31
};
// The most an agent's document may bring into memory.
const size_t MAX_DOCUMENT_BYTES = 256u << 20;

const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Decodes the 512 header bytes at fixed offsets. The byte order has to be settled before any
// number is read, and h may be half filled when an error is returned, so it is usable only after
// 0.
int parseHeader(const uint8_t *b, OleHeader *h)
{
    memset(h, 0, sizeof *h);
    if (memcmp(b, kSignature, 8) != 0)
        return OLE_ERR_SIGNATURE;
    // Compared byte by byte because the order is not known yet: FE FF is 0xFFFE stored low byte
    // first, hence little-endian.
    if (b[28] == 0xFE && b[29] == 0xFF)
        h->bigEndian = 0;
    else if (b[28] == 0xFF && b[29] == 0xFE)
        h->bigEndian = 1;
    else
        return OLE_ERR_BYTE_ORDER;
    const int be = h->bigEndian;
    h->minorVersion = Ole_get16(b + 24, be);
    h->majorVersion = Ole_get16(b + 26, be);
    if (h->majorVersion != 3 || (h->minorVersion != 0x21 && h->minorVersion != 0x3B && h->minorVersion != 0x3E))
        return OLE_ERR_VERSION;
    h->sectorShift = Ole_get16(b + 30, be);
    h->miniSectorShift = Ole_get16(b + 32, be);
    if (h->sectorShift < MIN_SECTOR_SHIFT || h->sectorShift > MAX_SECTOR_SHIFT || h->miniSectorShift == 0)
        return OLE_ERR_SECTOR_SHIFT;
    // Equal shifts pass; a mini sector only has to fit inside one sector.
    if (h->miniSectorShift > h->sectorShift)
        return OLE_ERR_MINI_SHIFT;
    h->fatSectorCount = Ole_get32(b + 44, be);
    h->firstDirSector = Ole_get32(b + 48, be);
    h->miniCutoff = Ole_get32(b + 56, be);
    h->firstMiniFatSector = Ole_get32(b + 60, be);
    h->firstDifatSector = Ole_get32(b + 68, be);
    h->difatSectorCount = Ole_get32(b + 72, be);
    // The table fills the rest of the header exactly: 76 + 109 * 4 = 512.
    for (uint32_t i = 0; i < OLE_HEADER_DIFAT_COUNT; i++)
        h->difat[i] = Ole_get32(b + 76 + i * 4, be);
    return 0;
}

// The directory stream, collected sector by sector along its chain.
int readDirectory(OleFile *f, uint8_t **out, uint32_t *length)
{
    OleSectorMap *map = f->map;
    uint32_t s = map->firstDirSector;
    // An end marker is refused here, since the loop below would take it for a finished chain and
    // return an empty directory.
    if (s == OLE_FAT_SECTOR || s == OLE_END_OF_CHAIN || s == OLE_FREE_SECTOR)
        return OLE_ERR_DIRECTORY_SECTOR;
    uint32_t cap = 2 * map->sectorSize, used = 0, sectors = 0;
    auto *buf = static_cast<uint8_t *>(Pal_Mem_malloc(cap));
    if (!buf)
        return OLE_NO_MEMORY;
    int e = 0;
    while (s != OLE_END_OF_CHAIN) {
        if (s == OLE_FAT_SECTOR || s == OLE_FREE_SECTOR) {
            e = OLE_ERR_DIRECTORY_SECTOR;
            break;
        }
        if (++sectors > map->maxSectors) {
            e = OLE_ERR_BAD_SECTOR; // longer than the file: the chain loops
            break;
        }
        // Room for a whole sector is required before the read, because OleMap_readSector may fill
        // that much whatever length it then reports. With 512-byte sectors the buffer starts at
        // 1024 and the third sector doubles it to 2048.
        if (used + map->sectorSize > cap) {
            auto *g = static_cast<uint8_t *>(Pal_Mem_realloc(buf, cap * 2));
            if (!g) {
                e = OLE_NO_MEMORY;
                break;
            }
            buf = g;
            cap *= 2;
        }
        uint32_t got = 0;
        if ((e = OleMap_readSector(map, 0, s, buf + used, &got)) != 0)
            break;
        // A cut last sector adds fewer bytes; walkDirectory then rounds the total down to whole
        // entries.
        used += got;
        if ((e = OleMap_next(map, 0, s, &s)) != 0)
            break;
    }
    // On failure the buffer is freed here and the outputs stay untouched; on success it passes to
    // the caller.
    if (e) {
        Pal_Mem_free(buf);
        return e;
    }
    *out = buf;
    *length = used;
    return 0;
}

// Turns one raw directory entry into an OleEntry owned by the file's list. The name arrives in
// host order with at most OLE_NAME_UNITS units, and calloc supplies its terminator; the other
// numbers in d are still in file order.
int listEntry(OleFile *f, const uint8_t *d, uint32_t index, uint32_t parent, const char16_t *name, uint32_t nameUnits)
{
    OleSectorMap *map = f->map;
    const int be = f->bigEndian;
    auto *entry = static_cast<OleEntry *>(Pal_Mem_calloc(1, sizeof(OleEntry)));
    if (!entry)
        return OLE_NO_MEMORY;
    entry->index = index;
    memcpy(entry->name, name, nameUnits * sizeof(char16_t));
    entry->type = d[66];
    entry->parent = parent;
    entry->startSector = Ole_get32(d + 116, be);
    entry->size = Ole_get32(d + 120, be);
    memcpy(entry->classId, d + 80, OLE_CLASS_ID_BYTES);
    // The root's start sector is that of the mini stream, which the map needs to find mini
    // sectors. The root's own data lies in big sectors whatever its size, so the cutoff does not
    // apply to it. OLE_END_OF_CHAIN passes this check.
    if (index == OLE_ROOT_INDEX) {
        if (entry->startSector == OLE_FAT_SECTOR || entry->startSector == OLE_FREE_SECTOR) {
            Pal_Mem_free(entry);
            return OLE_ERR_BAD_SECTOR;
        }
        map->miniStreamStart = entry->startSector;
        entry->inBigSectors = 1;
    } else {
        // The cutoff itself counts as big: with a cutoff of 4096, a size of 4096 uses sectors and
        // 4095 uses mini sectors.
        entry->inBigSectors = entry->size >= map->miniCutoff;
    }
    entry->unitSize = entry->inBigSectors ? map->sectorSize : map->miniSize;
    // Rounds up: 1000 bytes in units of 64 give (1000 + 63) / 64 = 16. The sum is made in 64 bits
    // so that a size near the 32-bit limit does not wrap.
    if (entry->type != OLE_TYPE_STORAGE)
        entry->sectorCount = (uint32_t)(((uint64_t)entry->size + entry->unitSize - 1) / entry->unitSize);
    // Appending at the tail keeps the list in walk order, which Ole_entryAt counts by and
    // Ole_findEntry searches in.
    OleEntry **tail = &f->entries;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
    return 0;
}

// One directory entry whose walk is under way. A push sets only index and parent; right and child
// are placeholders until stage 0 reads the entry.
struct WalkFrame {
    uint32_t index;
    uint32_t parent;
    uint32_t right;
    uint32_t child;
    int stage; /* 0 not yet read, 1 left done, 2 right done */
};

// Lists the left subtree, the entry, the right subtree and then the entry's child tree, without
// recursion. It overwrites the names in dir as it goes, so the buffer cannot be walked a second
// time.
int walkDirectory(OleFile *f, uint8_t *dir, uint32_t length)
{
    const uint32_t count = length / OLE_DIR_ENTRY_SIZE;
    const int be = f->bigEndian;
    // Each entry is read once (its mark stops a second visit) and a frame lives only while its
    // entry's subtrees are walked, so the stack never holds more frames than there are entries.
    auto *stack = static_cast<WalkFrame *>(Pal_Mem_malloc((count + 1) * sizeof(WalkFrame)));
    if (!stack)
        return OLE_NO_MEMORY;
    uint32_t depth = 0;
    // The root is listed with itself, index 0, as parent, the same parent its direct children get.
    stack[depth++] = {0, 0, 0, 0, 0};
    int e = 0;
    while (depth && !e) {
        WalkFrame *fr = &stack[depth - 1];
        if (fr->stage == 0) {
            if (fr->index >= count) {
                e = OLE_ERR_DIRECTORY_INDEX;
                break;
            }
            uint8_t *d = dir + (size_t)fr->index * OLE_DIR_ENTRY_SIZE;
            const uint16_t nameLength = Ole_get16(d + 64, be);
            // Either an unused entry or one already visited. If entry 3 names itself as left
            // sibling, the second visit finds length 0 and drops the frame, so the walk goes on
            // instead of looping.
            if (nameLength == 0) {
                depth--;
                continue;
            }
            if (nameLength > OLE_MAX_NAME_LENGTH) {
                e = OLE_ERR_NAME_LENGTH;
                break;
            }
            char16_t name[OLE_NAME_UNITS + 1] = {};
            uint32_t units = 0;
            while (units < OLE_NAME_UNITS && units < nameLength) {
                const char16_t c = Ole_get16(d + units * 2, be);
                if (!c)
                    break;
                name[units++] = c;
            }
            // The name written back below covers bytes 0 to 65 only, so the type at 66 and the
            // fields from 68 on stay as stored for stage 1 and listEntry.
            const uint32_t left = Ole_get32(d + 68, be);
            fr->right = Ole_get32(d + 72, be);
            fr->child = Ole_get32(d + 76, be);
            // The name, in host order, takes the place of the stored one until the entry is
            // listed; its terminator falls on the length field, which marks the entry visited.
            memcpy(d, name, sizeof name);
            fr->stage = 1;
            if (left != OLE_NO_SIBLING) {
                // The stack has count + 1 slots, so a push is allowed while depth is at most
                // count; the last one lands in slot count.
                if (depth > count) {
                    e = OLE_ERR_DIRECTORY_INDEX;
                    break;
                }
                stack[depth++] = {left, fr->parent, 0, 0, 0};
                continue;
            }
        }
        // Reached directly when there is no left sibling, or on the return to this frame once the
        // left subtree has been popped.
        if (fr->stage == 1) {
            uint8_t *d = dir + (size_t)fr->index * OLE_DIR_ENTRY_SIZE;
            const int type = d[66];
            // An entry of another type is not listed, but its right siblings and children are
            // still walked.
            if (type == OLE_TYPE_STORAGE || type == OLE_TYPE_STREAM || type == OLE_TYPE_ROOT) {
                char16_t name[OLE_NAME_UNITS + 1];
                memcpy(name, d, sizeof name);
                uint32_t units = 0;
                while (units < OLE_NAME_UNITS && name[units])
                    units++;
                if ((e = listEntry(f, d, fr->index, fr->parent, name, units)) != 0)
                    break;
            }
            // Set before the push, so that the frame goes straight on to its child tree when the
            // right subtree is done.
            fr->stage = 2;
            if (fr->right != OLE_NO_SIBLING) {
                if (depth > count) {
                    e = OLE_ERR_DIRECTORY_INDEX;
                    break;
                }
                stack[depth++] = {fr->right, fr->parent, 0, 0, 0};
                continue;
            }
        }
        // The child tree replaces this frame: its entries' parent is this entry.
        const uint32_t child = fr->child, index = fr->index;
        depth--;
        if (child != OLE_NO_SIBLING)
            stack[depth++] = {child, index, 0, 0, 0};
    }
    Pal_Mem_free(stack);
    return e;
}

// Runs the opening steps in order, each one only if those before it succeeded. When owns is set,
// the stream is closed on failure too: directly if the OleFile cannot be allocated, later through
// Ole_close, which is why ownsStream is stored before anything can fail.
int openOnStream(UrlStream *stream, int owns, OleFile **out)
{
    auto *f = static_cast<OleFile *>(Pal_Mem_calloc(1, sizeof(OleFile)));
    if (!f) {
        if (owns)
            UrlStream_close(stream);
        return OLE_NO_MEMORY;
    }
    f->stream = stream;
    f->ownsStream = owns;
    uint64_t at = 0;
    int e = UrlStream_tell(stream, &at);
    if (!e && at != 0)
        e = OLE_ERR_NOT_AT_START;
    uint8_t header[OLE_HEADER_SIZE];
    uint32_t got = 0;
    if (!e && (e = OleMap_rawRead(stream, header, OLE_HEADER_SIZE, &got)) == OLE_ERR_RAW_SHORT)
        e = OLE_ERR_SHORT_HEADER;
    OleHeader h;
    if (!e)
        e = parseHeader(header, &h);
    uint64_t size = 0;
    int sizeKnown = 0;
    if (!e) {
        f->bigEndian = h.bigEndian;
        f->minorVersion = h.minorVersion;
        f->majorVersion = h.majorVersion;
        // An unknown size is no error; the map is told so and falls back to a fixed bound on its
        // tables.
        sizeKnown = Ole_getFileSize(stream, &size) == 0;
        e = OleMap_create(stream, &h, size, sizeKnown, &f->map);
    }
    uint8_t *dir = nullptr;
    uint32_t dirLength = 0;
    if (!e)
        e = readDirectory(f, &dir, &dirLength);
    if (!e)
        e = walkDirectory(f, dir, dirLength);
    // The listed entries hold copies of all they need, so the raw directory can go.
    Pal_Mem_free(dir);
    // The result of Ole_close is dropped in favour of the error that stopped the opening.
    if (e) {
        Ole_close(&f);
        return e;
    }
    *out = f;
    return 0;
}

// Linear search; a null file gives null, which callers report as OLE_ERR_NO_INDEX. The walk lists
// an index at most once, so the first match is the only one.
OleEntry *entryOf(OleFile *f, uint32_t index)
{
    for (OleEntry *e = f ? f->entries : nullptr; e; e = e->next)
        if (e->index == index)
            return e;
    return nullptr;
}

} // namespace

// The query hands back a pointer to the size; success without a pointer is turned into an error.
// The output is 0 on failure.
int Ole_getFileSize(UrlStream *stream, uint64_t *size)
{
    *size = 0;
    const uint64_t *p = nullptr;
    int e = UrlStream_query(stream, URLSTREAM_QUERY_SIZE, &p);
    if (e)
        return e;
    if (!p)
        return URLSTREAM_ERR_QUERY;
    *size = *p;
    return 0;
}

int Ole_open(UrlStream *stream, OleFile **out)
{
    *out = nullptr;
    return openOnStream(stream, 0, out);
}

int Ole_openUrl(Url *url, OleFile **out, Engine_Context *ctx)
{
    *out = nullptr;
    UrlStream *s = nullptr;
    uint32_t flags = 0;
    int e = Url_openStream(url, OPEN_URL_MODE, &s, &flags, ctx);
    if (e)
        return e;
    // The stream is already open here and must be closed; an error from closing it takes
    // precedence over OLE_ERR_NOT_READABLE.
    if (!(flags & URLSTREAM_READ)) {
        e = UrlStream_close(s);
        return e ? e : OLE_ERR_NOT_READABLE;
    }
    return openOnStream(s, 1, out);
}

int Ole_openEdrStream(Edr_Stream *source, OleFile **out, Engine_Context *ctx)
{
    *out = nullptr;
    uint32_t words[2] = {0, 0};
    size_t cap = 64 * 1024;
    // The reported size only sets the first capacity. With words[1] at 0, a words[0] of 200000
    // allocates that much, 10000 leaves the 64 KB, and anything above 256 MB is held to that
    // limit. A failed query is ignored.
    if (Edr_Stream_query(source, EDR_STREAM_QUERY_SIZE, words) == 0 && words[1] == 0 && words[0] > cap)
        cap = words[0] < MAX_DOCUMENT_BYTES ? words[0] : MAX_DOCUMENT_BYTES;
    auto *buf = static_cast<uint8_t *>(Pal_Mem_malloc(cap));
    if (!buf)
        return OLE_NO_MEMORY;
    size_t used = 0;
    int e = 0;
    for (;;) {
        const uint8_t *data = nullptr;
        size_t n = 0;
        if ((e = Edr_Stream_read(source, EDR_STREAM_READ_MAX, &data, &n)) != 0 || n == 0)
            break;
        // A document over the limit is refused, not cut.
        if (used + n > MAX_DOCUMENT_BYTES) {
            e = OLE_ERR_BAD_SECTOR;
            break;
        }
        if (used + n > cap) {
            size_t grown = cap * 2 < MAX_DOCUMENT_BYTES ? cap * 2 : MAX_DOCUMENT_BYTES;
            auto *g = static_cast<uint8_t *>(Pal_Mem_realloc(buf, grown));
            if (!g) {
                e = OLE_NO_MEMORY;
                break;
            }
            buf = g;
            cap = grown;
        }
        memcpy(buf + used, data, n);
        used += n;
        if ((e = Edr_Stream_consume(source, n)) != 0)
            break;
    }
    // Up to this point the buffer is freed here. UrlStream_openMemory then takes it over, even
    // when it fails, so nothing below may free it.
    if (e) {
        Pal_Mem_free(buf);
        return e;
    }
    UrlStream *s = nullptr;
    if ((e = UrlStream_openMemory(buf, used, 1, URLSTREAM_READ, &s, nullptr, ctx)) != 0)
        return e; // the memory stream freed the bytes
    return openOnStream(s, 1, out);
}

// Frees everything hanging from the file, also after an opening that stopped halfway. Open handles
// are freed with it, so a caller's OleStream pointers are dead afterwards and must not be passed
// to Ole_closeStream. The code returned is that of closing an owned stream, else 0.
int Ole_close(OleFile **file)
{
    if (!file || !*file)
        return 0;
    OleFile *f = *file;
    *file = nullptr;
    while (f->entries) {
        OleEntry *n = f->entries->next;
        OleChain_free(&f->entries->chain);
        Pal_Mem_free(f->entries);
        f->entries = n;
    }
    while (f->handles) {
        OleStream *n = f->handles->next;
        Pal_Mem_free(f->handles);
        f->handles = n;
    }
    OleMap_destroy(f->map);
    int e = f->ownsStream && f->stream ? UrlStream_close(f->stream) : 0;
    Pal_Mem_free(f);
    return e;
}

int Ole_findEntry(OleFile *file, uint32_t parent, uint32_t *index, const char16_t *name)
{
    for (OleEntry *e = file->entries; e; e = e->next) {
        if (e->parent != parent)
            continue;
        uint32_t i = 0;
        // Stops at the first difference or at the end of name. Looking for "Abc" in an entry "Ab"
        // stops at 2, where 0 differs from 'c'. An entry's unit 32 is zero, so a longer name fails
        // there and i stays in range.
        while (i <= OLE_NAME_UNITS && e->name[i] == name[i] && name[i])
            i++;
        if (i <= OLE_NAME_UNITS && e->name[i] == name[i]) {
            *index = e->index;
            return 0;
        }
    }
    return OLE_ERR_NO_STREAM;
}

int Ole_getStreamSize(OleFile *file, uint32_t index, uint32_t *size)
{
    OleEntry *e = entryOf(file, index);
    if (!e)
        return OLE_ERR_NO_INDEX;
    *size = e->size;
    return 0;
}

int Ole_getClassId(OleFile *file, uint32_t index, uint8_t *classId)
{
    OleEntry *e = entryOf(file, index);
    if (!e)
        return OLE_ERR_NO_INDEX;
    // With a null classId the call only tells whether the entry exists.
    if (classId)
        memcpy(classId, e->classId, OLE_CLASS_ID_BYTES);
    return 0;
}

// Changes the entry in memory only: Ole_getClassId sees the new value until the file is closed,
// and nothing is written to the stream.
int Ole_setClassId(OleFile *file, uint32_t index, const uint8_t *classId)
{
    OleEntry *e = entryOf(file, index);
    if (!e)
        return OLE_ERR_NO_INDEX;
    if (classId)
        memcpy(e->classId, classId, OLE_CLASS_ID_BYTES);
    return 0;
}

// Offsets count from the start of the file, header included. The shared stream is moved and its
// position is not put back.
int Ole_readAtFileOffset(OleFile *file, uint64_t offset, void *dst, uint32_t count)
{
    if (count > OLE_MAX_RAW_READ)
        return OLE_ERR_FILE_READ;
    int e = UrlStream_seek(file->stream, offset);
    if (e)
        return e;
    uint32_t got = 0;
    e = OleMap_rawRead(file->stream, static_cast<uint8_t *>(dst), count, &got);
    return e == OLE_ERR_RAW_SHORT ? OLE_ERR_FILE_READ : e;
}

int Ole_entryAt(OleFile *file, uint32_t position, OleEntryInfo *info)
{
    OleEntry *e = file->entries;
    for (uint32_t i = 0; e && i < position; i++)
        e = e->next;
    if (!e)
        return OLE_ERR_NO_INDEX;
    info->index = e->index;
    info->parent = e->parent;
    info->type = e->type;
    info->size = e->size;
    memcpy(info->name, e->name, sizeof info->name);
    return 0;
}

// Each call makes a separate handle at position 0, but handles on one entry share its OleEntry,
// including the resolved chain. Linking it into the file's list lets Ole_close free it and
// Ole_closeStream recognise it.
int Ole_openStreamByIndex(OleFile *file, uint32_t index, OleStream **out)
{
    *out = nullptr;
    OleEntry *entry = entryOf(file, index);
    if (!entry)
        return OLE_ERR_NO_INDEX;
    auto *s = static_cast<OleStream *>(Pal_Mem_calloc(1, sizeof(OleStream)));
    if (!s)
        return OLE_NO_MEMORY;
    s->file = file;
    s->index = index;
    s->entry = entry;
    s->next = file->handles;
    file->handles = s;
    *out = s;
    return 0;
}

int Ole_openStream(OleFile *file, OleStream **out, uint32_t parent, const char16_t *name)
{
    *out = nullptr;
    uint32_t index = 0;
    int e = Ole_findEntry(file, parent, &index, name);
    return e ? e : Ole_openStreamByIndex(file, index, out);
}

// The handle is dereferenced to reach its file's list, so both must still exist. If it is not in
// that list, the caller's pointer is left as it was.
int Ole_closeStream(OleStream **stream)
{
    if (!stream || !*stream)
        return 0;
    OleStream *s = *stream;
    for (OleStream **p = &s->file->handles; *p; p = &(*p)->next) {
        if (*p == s) {
            *p = s->next;
            Pal_Mem_free(s);
            *stream = nullptr;
            return 0;
        }
    }
    return OLE_ERR_NOT_OPEN;
}

int Ole_moduleInit(Engine_Context *) { return 0; }

void Ole_moduleRelease(Engine_Context *) {}
