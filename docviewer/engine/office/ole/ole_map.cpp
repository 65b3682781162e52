// The sector map: sector numbers to sector bytes. FAT and mini FAT sectors are parsed the first
// time a lookup needs them. On a stream that cannot seek the map moves only forwards and keeps
// every sector it passes, so earlier sectors are served from memory. Every table and chain is
// bounded by the number of sectors the file can hold, so numbers in a hostile file can neither
// size a huge allocation nor make a chain loop for ever.
#include "ole_internal.h"

#include "pal_mem.h"
#include "urlstream.h"

#include <cstring>

namespace {

// The reserved numbers sit at the top of the 32-bit range, so one comparison rejects the DIFAT,
// FAT, end-of-chain and free markers together.
bool isMarker(uint32_t s) { return s >= OLE_DIFAT_SECTOR; }

// The position is read back after the seek, so a stream that reports success but stands elsewhere
// gives OLE_ERR_POSITION rather than the bytes of another sector.
int seekTo(UrlStream *stream, uint64_t target)
{
    int e = UrlStream_seek(stream, target);
    if (e)
        return e;
    uint64_t at = 0;
    if ((e = UrlStream_tell(stream, &at)) != 0)
        return e;
    return at == target ? 0 : OLE_ERR_POSITION;
}

// Sector 0 starts right behind the header. The product is taken in 64 bits: with 512-byte sectors,
// sector 0x800000 already lies 4 GiB in, which 32 bits cannot hold.
uint64_t sectorOffset(const OleSectorMap *map, uint32_t s) { return OLE_HEADER_SIZE + (uint64_t)s * map->sectorSize; }

// Reads one sector from where the stream stands; a cut sector gives its partial bytes.
int readWhole(OleSectorMap *map, uint8_t *dst, uint32_t *length)
{
    uint32_t got = 0;
    int e = OleMap_rawRead(map->stream, dst, map->sectorSize, &got);
    *length = got;
    // The stream ended inside the sector. *length may be anything from 0 up to just under a sector
    // here, and each caller decides whether a cut sector is of use to it.
    if (e == OLE_ERR_RAW_SHORT)
        return OLE_ERR_TRUNCATED;
    return e;
}

// Makes index s valid in both cache arrays. Capacity doubles from 16, so s = 40 on an empty cache
// gives 64 slots. The caller must have checked s < maxSectors, because the cap below would
// otherwise leave s outside the arrays.
int cacheSlot(OleSectorMap *map, uint32_t s)
{
    if (s < map->cachedCount)
        return 0;
    uint32_t n = map->cachedCount ? map->cachedCount : 16;
    while (n <= s)
        n *= 2;
    if (n > map->maxSectors)
        n = map->maxSectors;
    auto *c = static_cast<uint8_t **>(Pal_Mem_realloc(map->cached, n * sizeof(uint8_t *)));
    if (!c)
        return OLE_NO_MEMORY;
    // Stored at once, since the old block may be gone after the realloc. cachedCount stays at the
    // old value until both arrays have grown, so a failure in between leaves a map that
    // OleMap_destroy can still walk.
    map->cached = c;
    auto *l = static_cast<uint32_t *>(Pal_Mem_realloc(map->cachedLength, n * sizeof(uint32_t)));
    if (!l)
        return OLE_NO_MEMORY;
    map->cachedLength = l;
    // A null slot means the sector has not been kept yet. readForward tests for it, and
    // OleMap_destroy hands every slot to the free call.
    memset(c + map->cachedCount, 0, (n - map->cachedCount) * sizeof(uint8_t *));
    memset(l + map->cachedCount, 0, (n - map->cachedCount) * sizeof(uint32_t));
    map->cachedCount = n;
    return 0;
}

// Forward-only: passes every sector up to s, keeping each, and keeps s too.
int readForward(OleSectorMap *map, uint32_t s, uint8_t *dst, uint32_t *length)
{
    if (s >= map->maxSectors)
        return OLE_ERR_BAD_SECTOR;
    int e = cacheSlot(map, s);
    if (e)
        return e;
    // A sector that was kept earlier is served without touching the stream.
    if (!map->cached[s]) {
        uint64_t at = 0;
        if ((e = UrlStream_tell(map->stream, &at)) != 0)
            return e;
        // The sector lies behind the stream and was not kept, so it is out of reach. This happens
        // to a cut sector that was dropped on the way to a later one.
        if (at < OLE_HEADER_SIZE || sectorOffset(map, s) < at)
            return OLE_ERR_BACKWARDS;
        // Whole sectors are always read, so the stream stands on a boundary.
        for (uint32_t i = (uint32_t)((at - OLE_HEADER_SIZE) / map->sectorSize); i <= s; i++) {
            auto *buf = static_cast<uint8_t *>(Pal_Mem_malloc(map->sectorSize));
            if (!buf)
                return OLE_NO_MEMORY;
            uint32_t got = 0;
            e = readWhole(map, buf, &got);
            // Only the sector asked for may be cut, and it must have at least one byte. A cut in a
            // sector before it means that s lies past the end of the data.
            if (e && !(e == OLE_ERR_TRUNCATED && i == s && got > 0)) {
                Pal_Mem_free(buf);
                return e;
            }
            // The cache owns the buffer from here on; OleMap_destroy releases it.
            map->cached[i] = buf;
            map->cachedLength[i] = got;
            if (e)
                break;
        }
    }
    *length = map->cachedLength[s];
    memcpy(dst, map->cached[s], *length);
    // The kept length gives the same code on each later hit, so a cut last sector reads alike the
    // first time and the tenth.
    return *length == map->sectorSize ? 0 : OLE_ERR_TRUNCATED;
}

// Both ways of reading keep one contract: dst has room for a whole sector, *length tells how many
// bytes are valid, and OLE_ERR_TRUNCATED may come with usable bytes.
int readBig(OleSectorMap *map, uint32_t s, uint8_t *dst, uint32_t *length)
{
    *length = 0;
    if (isMarker(s) || s >= map->maxSectors)
        return OLE_ERR_BAD_SECTOR;
    if (!map->seekable)
        return readForward(map, s, dst, length);
    int e = seekTo(map->stream, sectorOffset(map, s));
    return e ? e : readWhole(map, dst, length);
}

// Grows the pointer list to exactly the needed count. The new entries are null, which OleMap_next
// takes as "not parsed yet".
int growTables(uint32_t ***tables, uint32_t *count, uint32_t need)
{
    if (need <= *count)
        return 0;
    auto *t = static_cast<uint32_t **>(Pal_Mem_realloc(*tables, need * sizeof(uint32_t *)));
    if (!t)
        return OLE_NO_MEMORY;
    memset(t + *count, 0, (need - *count) * sizeof(uint32_t *));
    *tables = t;
    *count = need;
    return 0;
}

// Reads an allocation-table sector into a table of numbers in host order.
int parseTable(OleSectorMap *map, uint32_t sector, uint32_t **out)
{
    auto *raw = static_cast<uint8_t *>(Pal_Mem_malloc(map->sectorSize));
    auto *table = static_cast<uint32_t *>(Pal_Mem_malloc(map->perSector * sizeof(uint32_t)));
    if (!raw || !table) {
        Pal_Mem_free(raw);
        Pal_Mem_free(table);
        return OLE_NO_MEMORY;
    }
    uint32_t got = 0;
    int e = readBig(map, sector, raw, &got);
    // A cut table sector is refused whole, because its missing entries would be read as links. On
    // failure *out is untouched, so the map's slot stays null and a later lookup tries again.
    if (!e)
        for (uint32_t i = 0; i < map->perSector; i++)
            table[i] = Ole_get32(raw + i * 4, map->bigEndian);
    Pal_Mem_free(raw);
    if (e) {
        Pal_Mem_free(table);
        return e;
    }
    *out = table;
    return 0;
}

// Capacity goes 8, 16, 32 and so on. The array can move when it grows, so callers index
// chain->sectors afresh instead of holding a pointer into it.
int appendChain(OleChain *c, uint32_t sector)
{
    if (c->count == c->capacity) {
        uint32_t n = c->capacity ? c->capacity * 2 : 8;
        auto *s = static_cast<uint32_t *>(Pal_Mem_realloc(c->sectors, n * sizeof(uint32_t)));
        if (!s)
            return OLE_NO_MEMORY;
        c->sectors = s;
        c->capacity = n;
    }
    c->sectors[c->count++] = sector;
    return 0;
}

// The number of mini sectors the mini stream can hold at most.
uint32_t miniBound(const OleSectorMap *map)
{
    // With 1000 sectors of 512 bytes and 64-byte mini sectors this gives 1000 * 8 = 8000. The
    // clamp keeps the bound below the marker numbers.
    uint64_t n = (uint64_t)map->maxSectors * (map->sectorSize / map->miniSize);
    return n > 0xFFFFFFF0u ? 0xFFFFFFF0u : (uint32_t)n;
}

} // namespace

// Built from single bytes, so neither the host's byte order nor alignment matters: 12 34 gives
// 0x1234 in big-endian and 0x3412 in little-endian order.
uint16_t Ole_get16(const uint8_t *p, int bigEndian)
{
    return bigEndian ? (uint16_t)(p[0] << 8 | p[1]) : (uint16_t)(p[1] << 8 | p[0]);
}

uint32_t Ole_get32(const uint8_t *p, int bigEndian)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    if (bigEndian)
        return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

int OleMap_rawRead(UrlStream *stream, uint8_t *dst, uint32_t count, uint32_t *got)
{
    *got = 0;
    // A larger request is cut to this limit and still returns 0, so callers must go by *got and
    // not by the count they passed.
    if (count > OLE_MAX_RAW_READ)
        count = OLE_MAX_RAW_READ;
    // A loader may hand out less than asked while more is there; keep asking until it stops.
    while (*got < count) {
        const uint8_t *data = nullptr;
        size_t n = 0;
        int e = UrlStream_read(stream, count - *got, &data, &n);
        if (e)
            return e;
        // Nothing handed out is taken as the end of the stream, and the final comparison turns it
        // into OLE_ERR_RAW_SHORT.
        if (n == 0)
            break;
        // The loader may also offer more than was asked. Only what fits in dst is copied and
        // consumed; the rest stays for the next read.
        if (n > count - *got)
            n = count - *got;
        memcpy(dst + *got, data, n);
        if ((e = UrlStream_consume(stream, n)) != 0)
            return e;
        *got += (uint32_t)n;
    }
    return *got < count ? OLE_ERR_RAW_SHORT : 0;
}

void OleChain_free(OleChain *chain)
{
    Pal_Mem_free(chain->sectors);
    // Zeroing leaves an empty chain that can be filled or freed again. The OleChain itself belongs
    // to its holder.
    memset(chain, 0, sizeof *chain);
}

// The stream must stand right behind the header. The map borrows it and does not close it. *out is
// set only when everything succeeded; each failure after the allocation goes through
// OleMap_destroy.
int OleMap_create(UrlStream *stream, const OleHeader *h, uint64_t fileSize, int sizeKnown, OleSectorMap **out)
{
    *out = nullptr;
    auto *map = static_cast<OleSectorMap *>(Pal_Mem_calloc(1, sizeof(OleSectorMap)));
    if (!map)
        return OLE_NO_MEMORY;
    uint32_t flags = 0;
    UrlStream_getFlags(stream, &flags);
    map->stream = stream;
    map->seekable = (flags & URLSTREAM_RANDOM_ACCESS) != 0;
    map->bigEndian = h->bigEndian;
    map->sectorSize = 1u << h->sectorShift;
    map->miniSize = 1u << h->miniSectorShift;
    map->perSector = map->sectorSize / 4;
    map->miniCutoff = h->miniCutoff;
    map->firstMiniFat = h->firstMiniFatSector;
    // A marker until the real start is stored; OleMap_readSector answers OLE_ERR_MINI_CHAIN while
    // it is one.
    map->miniStreamStart = OLE_END_OF_CHAIN;
    // No chain holds the free marker, so the first mini read cannot mistake the empty container
    // for a loaded sector.
    map->containerSector = OLE_FREE_SECTOR;
    map->firstDirSector = h->firstDirSector;
    // Rounded up: 1000 bytes behind the header in 512-byte sectors give (1000 + 511) / 512 = 2
    // sectors.
    if (sizeKnown) {
        // A last sector cut short still counts: its present bytes can be read.
        uint64_t n = fileSize > OLE_HEADER_SIZE ? (fileSize - OLE_HEADER_SIZE + map->sectorSize - 1) / map->sectorSize : 0;
        map->maxSectors = n > OLE_DIFAT_SECTOR ? OLE_DIFAT_SECTOR : (uint32_t)n;
    } else {
        map->maxSectors = OLE_UNKNOWN_SIZE_SECTORS;
    }

    int e = 0;
    uint64_t at = 0;
    // readForward works out the sector it stands on from the stream's position, so a start
    // anywhere else would file bytes under wrong numbers.
    if ((e = UrlStream_tell(stream, &at)) != 0 || at != OLE_HEADER_SIZE) {
        OleMap_destroy(map);
        return e ? e : OLE_ERR_HEADER_POSITION;
    }

    // Every FAT sector is a sector of the file, so a count beyond the file is a lie.
    if (h->fatSectorCount > map->maxSectors) {
        OleMap_destroy(map);
        return OLE_ERR_BAD_SECTOR;
    }
    map->fatCount = h->fatSectorCount;
    // One extra element keeps the size above zero when the file lists no FAT sectors, so null can
    // be read as out of memory.
    map->fatSectors = static_cast<uint32_t *>(Pal_Mem_malloc((map->fatCount + 1) * sizeof(uint32_t)));
    map->fatTables = static_cast<uint32_t **>(Pal_Mem_calloc(map->fatCount + 1, sizeof(uint32_t *)));
    if (!map->fatSectors || !map->fatTables) {
        OleMap_destroy(map);
        return OLE_NO_MEMORY;
    }
    uint32_t listed = 0;
    for (; listed < map->fatCount && listed < OLE_HEADER_DIFAT_COUNT; listed++)
        map->fatSectors[listed] = h->difat[listed];
    if (map->fatCount > OLE_HEADER_DIFAT_COUNT) {
        if (h->difatSectorCount == 0) {
            OleMap_destroy(map);
            return OLE_ERR_NO_DIFAT;
        }
        auto *raw = static_cast<uint8_t *>(Pal_Mem_malloc(map->sectorSize));
        if (!raw) {
            OleMap_destroy(map);
            return OLE_NO_MEMORY;
        }
        uint32_t s = h->firstDifatSector, read = 0;
        while (!e && read < h->difatSectorCount && !isMarker(s)) {
            // A DIFAT chain cannot have more sectors than the file.
            if (read >= map->maxSectors) {
                e = OLE_ERR_BAD_SECTOR;
                break;
            }
            uint32_t got = 0;
            if ((e = readBig(map, s, raw, &got)) != 0)
                break;
            // The last number of a DIFAT sector links to the next one, so a 512-byte sector lists
            // 127 FAT sectors, not 128. The test on listed also keeps the writes inside
            // fatSectors.
            for (uint32_t i = 0; i + 1 < map->perSector && listed < map->fatCount; i++)
                map->fatSectors[listed++] = Ole_get32(raw + i * 4, map->bigEndian);
            s = Ole_get32(raw + map->sectorSize - 4, map->bigEndian);
            read++;
        }
        Pal_Mem_free(raw);
        // Count, end marker and list must agree. With 300 FAT sectors and 109 in the header, 191
        // remain, which takes two 512-byte DIFAT sectors and then a marker.
        if (!e && (read != h->difatSectorCount || !isMarker(s) || listed < map->fatCount))
            e = OLE_ERR_DIFAT_LENGTH;
        if (e) {
            OleMap_destroy(map);
            return e;
        }
    }
    // Checked once here, so a bad FAT location fails the open rather than some later lookup.
    for (uint32_t i = 0; i < map->fatCount; i++) {
        if (isMarker(map->fatSectors[i]) || map->fatSectors[i] >= map->maxSectors) {
            OleMap_destroy(map);
            return OLE_ERR_BAD_SECTOR;
        }
    }
    // End-of-chain is a valid mini FAT start and means there is none. The directory has to exist,
    // so its start may not be a marker at all.
    if (map->firstMiniFat == OLE_FAT_SECTOR || map->firstMiniFat == OLE_FREE_SECTOR || isMarker(h->firstDirSector)) {
        OleMap_destroy(map);
        return OLE_ERR_BAD_SECTOR;
    }
    // OleMap_resolve extends a chain from its last known sector and refuses an empty one, so the
    // first link is put in here.
    if (map->firstMiniFat != OLE_END_OF_CHAIN && (e = appendChain(&map->miniFatChain, map->firstMiniFat)) != 0) {
        OleMap_destroy(map);
        return e;
    }
    *out = map;
    return 0;
}

void OleMap_destroy(OleSectorMap *map)
{
    if (!map)
        return;
    // fatCount is set before the arrays are allocated, so a map that failed in between has a count
    // but no tables.
    for (uint32_t i = 0; map->fatTables && i < map->fatCount; i++)
        Pal_Mem_free(map->fatTables[i]);
    Pal_Mem_free(map->fatTables);
    Pal_Mem_free(map->fatSectors);
    for (uint32_t i = 0; i < map->miniFatTableCount; i++)
        Pal_Mem_free(map->miniFatTables[i]);
    Pal_Mem_free(map->miniFatTables);
    OleChain_free(&map->miniFatChain);
    OleChain_free(&map->miniStream);
    Pal_Mem_free(map->container);
    for (uint32_t i = 0; i < map->cachedCount; i++)
        Pal_Mem_free(map->cached[i]);
    Pal_Mem_free(map->cached);
    Pal_Mem_free(map->cachedLength);
    Pal_Mem_free(map);
}

// Answers one link of a chain. A mini lookup resolves the mini FAT's own chain through the normal
// FAT, so the recursion with OleMap_resolve goes one level deep.
int OleMap_next(OleSectorMap *map, int mini, uint32_t sector, uint32_t *next)
{
    *next = OLE_END_OF_CHAIN;
    if (isMarker(sector))
        return OLE_ERR_BAD_SECTOR;
    // With 128 numbers per 512-byte sector, sector 300 is described by table 2, entry 300 % 128 =
    // 44.
    const uint32_t k = sector / map->perSector;
    uint32_t *table = nullptr;
    int e = 0;
    if (!mini) {
        if (k >= map->fatCount)
            return OLE_ERR_UNDESCRIBED;
        if (!map->fatTables[k] && (e = parseTable(map, map->fatSectors[k], &map->fatTables[k])) != 0)
            return e;
        table = map->fatTables[k];
    } else {
        if (map->firstMiniFat == OLE_END_OF_CHAIN)
            return OLE_ERR_NO_MINI_FAT;
        if ((e = OleMap_resolve(map, 0, &map->miniFatChain, k, map->maxSectors)) != 0)
            return e == OLE_ERR_CHAIN_SHORT ? OLE_ERR_UNDESCRIBED : e;
        if ((e = growTables(&map->miniFatTables, &map->miniFatTableCount, k + 1)) != 0)
            return e;
        if (!map->miniFatTables[k] && (e = parseTable(map, map->miniFatChain.sectors[k], &map->miniFatTables[k])) != 0)
            return e;
        table = map->miniFatTables[k];
    }
    const uint32_t v = table[sector % map->perSector];
    if (v == OLE_FAT_SECTOR || v == OLE_FREE_SECTOR)
        return OLE_ERR_UNDESCRIBED;
    *next = v;
    return 0;
}

// On success chain->sectors[position] is valid. Links found before an error stay in the chain, so
// later calls go on from there. With a bound of 10, an eleventh sector is refused.
int OleMap_resolve(OleSectorMap *map, int mini, OleChain *chain, uint32_t position, uint32_t bound)
{
    if (chain->count == 0)
        return OLE_ERR_BAD_SECTOR;
    while (chain->count <= position) {
        if (chain->ended)
            return OLE_ERR_CHAIN_SHORT;
        uint32_t next = 0;
        int e = OleMap_next(map, mini, chain->sectors[chain->count - 1], &next);
        if (e)
            return e;
        // Remembering the end lets later requests past it fail without another table lookup.
        if (next == OLE_END_OF_CHAIN) {
            chain->ended = 1;
            return OLE_ERR_CHAIN_SHORT;
        }
        // A chain longer than the file has sectors must loop.
        if (isMarker(next) || chain->count >= bound)
            return OLE_ERR_BAD_SECTOR;
        if ((e = appendChain(chain, next)) != 0)
            return e;
    }
    return 0;
}

int OleMap_readSector(OleSectorMap *map, int mini, uint32_t sector, uint8_t *dst, uint32_t *length)
{
    *length = 0;
    if (!mini)
        return readBig(map, sector, dst, length);
    if (map->firstMiniFat == OLE_END_OF_CHAIN)
        return OLE_ERR_NO_MINI_FAT;
    if (isMarker(sector) || sector >= miniBound(map))
        return OLE_ERR_BAD_SECTOR;
    if (map->miniStream.count == 0) {
        if (isMarker(map->miniStreamStart))
            return OLE_ERR_MINI_CHAIN;
        int e = appendChain(&map->miniStream, map->miniStreamStart);
        if (e)
            return e;
    }
    // With 512-byte sectors and 64-byte mini sectors m is 8, so mini sector 19 lies in the third
    // sector of the mini stream (c = 2), at byte 3 * 64 = 192.
    const uint32_t m = map->sectorSize / map->miniSize;
    const uint32_t c = sector / m;
    int e = OleMap_resolve(map, 0, &map->miniStream, c, map->maxSectors);
    if (e)
        return e == OLE_ERR_CHAIN_SHORT ? OLE_ERR_MINI_CHAIN : e;
    const uint32_t big = map->miniStream.sectors[c];
    // The last big sector is kept, so neighbouring mini sectors share one read.
    if (big != map->containerSector) {
        if (!map->container && !(map->container = static_cast<uint8_t *>(Pal_Mem_malloc(map->sectorSize))))
            return OLE_NO_MEMORY;
        // Cleared before the read, because a failed read may have overwritten part of the buffer
        // that the old number still vouches for.
        map->containerSector = OLE_FREE_SECTOR;
        uint32_t got = 0;
        e = readBig(map, big, map->container, &got);
        if (e && !(e == OLE_ERR_TRUNCATED && got > 0))
            return e;
        map->containerSector = big;
        map->containerLength = got;
    }
    const uint32_t start = (sector % m) * map->miniSize;
    // A cut container still serves the mini sectors it holds whole. With 200 bytes present, the
    // one at 128 ends at 192 and is served; the one at 192 would end at 256 and is not.
    if (start + map->miniSize > map->containerLength)
        return OLE_ERR_TRUNCATED;
    memcpy(dst, map->container + start, map->miniSize);
    *length = map->miniSize;
    return 0;
}
