// Read handles on the streams of a compound file: positions, seeks and reads that follow the
// stream's sector chain, which each entry resolves once and keeps.
#include "ole_internal.h"

#include "pal_mem.h"

#include <cstring>

namespace {

// The sector holding byte offset o of an entry's stream; OLE_END_OF_CHAIN past its size.
int locate(OleFile *f, OleEntry *entry, uint32_t o, uint32_t *sector)
{
    *sector = OLE_END_OF_CHAIN;
    // Index of the sector within the chain: with 64-byte units, byte 200 lies in unit 3.
    const uint32_t q = o / entry->unitSize;
    if (q >= entry->sectorCount)
        return 0;
    OleSectorMap *map = f->map;
    if (entry->chain.count == 0) {
        // Position 0 is the start sector; the rest is filled as reads need it.
        entry->chain.sectors = static_cast<uint32_t *>(Pal_Mem_malloc(8 * sizeof(uint32_t)));
        if (!entry->chain.sectors)
            return OLE_NO_MEMORY;
        entry->chain.capacity = 8;
        entry->chain.sectors[0] = entry->startSector;
        entry->chain.count = 1;
        // A marker as start sector is stored but has no link to follow, so the chain counts as
        // ended and OleStream_read meets the marker itself.
        if (entry->startSector >= OLE_DIFAT_SECTOR)
            entry->chain.ended = 1;
    }
    const int mini = !entry->inBigSectors;
    // The chain may be as long as the file has units of its kind; mini sectors are counted by how
    // many fit in each big one.
    const uint64_t bound = mini ? (uint64_t)map->maxSectors * (map->sectorSize / map->miniSize) : map->maxSectors;
    int e = OleMap_resolve(map, mini, &entry->chain, q, bound > 0xFFFFFFF0u ? 0xFFFFFFF0u : (uint32_t)bound);
    // Reported through the marker in *sector, which OleStream_read turns back into
    // OLE_ERR_CHAIN_SHORT.
    if (e == OLE_ERR_CHAIN_SHORT)
        return 0;
    if (e)
        return e;
    *sector = entry->chain.sectors[q];
    return 0;
}

} // namespace

uint32_t OleStream_tell(const OleStream *s) { return s->position; }

uint32_t OleStream_size(const OleStream *s) { return s->entry->size; }

int OleStream_seek(OleStream *s, int32_t offset, int origin)
{
    uint32_t to = 0;
    if (origin == OLE_SEEK_SET) {
        // A negative offset becomes a huge unsigned one and fails the size check. OleStream_readAt
        // relies on the same cast to bring offsets from 2 GiB up through the signed parameter
        // unchanged.
        to = (uint32_t)offset;
    } else if (origin == OLE_SEEK_CUR) {
        // Callers step back with negative offsets; before the start wraps far past the end.
        to = s->position + (uint32_t)offset;
    } else {
        // Any other origin goes to the end, and offset is ignored.
        to = s->entry->size;
    }
    // Standing exactly at the end is allowed. A refused seek leaves the position as it was.
    if (to > s->entry->size)
        return OLE_ERR_SEEK;
    s->position = to;
    return 0;
}

int OleStream_rewind(OleStream *s) { return OleStream_seek(s, 0, OLE_SEEK_SET); }

// Returns a code, not a truth value: OLE_ERR_END at the end and 0 elsewhere.
int OleStream_atEnd(const OleStream *s) { return s->position == s->entry->size ? OLE_ERR_END : 0; }

int OleStream_read(OleStream *s, uint32_t count, uint32_t *got, void *dst)
{
    *got = 0;
    if (count == 0)
        return 0;
    OleEntry *entry = s->entry;
    int cut = 0;
    if (s->position >= entry->size) {
        return OLE_ERR_END;
    }
    // The request is trimmed and still delivered: with 3 bytes left, a read of 4 gives 3 bytes,
    // moves to the end and returns OLE_ERR_END.
    if (count > entry->size - s->position) {
        count = entry->size - s->position;
        cut = 1;
    }
    OleSectorMap *map = s->file->map;
    auto *buf = static_cast<uint8_t *>(Pal_Mem_malloc(map->sectorSize));
    if (!buf)
        return OLE_NO_MEMORY;
    auto *out = static_cast<uint8_t *>(dst);
    int e = 0;
    while (*got < count) {
        const uint32_t at = s->position + *got;
        uint32_t sector = 0;
        if ((e = locate(s->file, entry, at, &sector)) != 0)
            break;
        if (sector >= OLE_FAT_SECTOR) {
            e = OLE_ERR_CHAIN_SHORT;
            break;
        }
        uint32_t length = 0;
        e = OleMap_readSector(map, !entry->inBigSectors, sector, buf, &length);
        // A cut sector with some bytes is accepted for now; the check against length below decides
        // whether the wanted part is there.
        if (e && !(e == OLE_ERR_TRUNCATED && length > 0))
            break;
        e = 0;
        const uint32_t start = at % entry->unitSize;
        // At byte 1000 with 512-byte units, start is 488 and 24 bytes are left in this unit; the
        // next round begins at the start of the following one.
        uint32_t take = entry->unitSize - start;
        if (take > count - *got)
            take = count - *got;
        if (start + take > length) {
            e = OLE_ERR_TRUNCATED;
            break;
        }
        memcpy(out + *got, buf + start, take);
        *got += take;
    }
    Pal_Mem_free(buf);
    // On an error the position does not move, though *got bytes may already be in dst.
    if (e)
        return e;
    s->position += *got;
    return cut ? OLE_ERR_END : 0;
}

int OleStream_readAt(OleStream *s, uint32_t offset, uint32_t count, uint32_t *got, void *dst)
{
    *got = 0;
    int e = OleStream_seek(s, (int32_t)offset, OLE_SEEK_SET);
    return e ? e : OleStream_read(s, count, got, dst);
}

int OleStream_readExact(OleStream *s, void *dst, uint32_t count)
{
    uint32_t got = 0;
    // A stream that ends early shows as OLE_ERR_END, with dst partly filled and the handle at the
    // end.
    return OleStream_read(s, count, &got, dst);
}

int OleStream_read8(OleStream *s, void *dst) { return OleStream_readExact(s, dst, 1); }

// The bytes arrive in file order; turning them into a number is left to the caller.
int OleStream_read16(OleStream *s, void *dst) { return OleStream_readExact(s, dst, 2); }

int OleStream_read32(OleStream *s, void *dst) { return OleStream_readExact(s, dst, 4); }

// dst needs room for maxUnits units. The zero unit is copied too but not counted in *units.
int OleStream_readString(OleStream *s, void *dst, int unitSize, uint32_t maxUnits, uint32_t *units)
{
    *units = 0;
    if (unitSize != 1 && unitSize != 2)
        return OLE_ERR_STRING_UNIT;
    auto *out = static_cast<uint8_t *>(dst);
    for (uint32_t i = 0; i < maxUnits; i++) {
        // The second byte stays 0 for one-byte units, so the same test finds the end of both kinds
        // of string.
        uint8_t unit[2] = {0, 0};
        uint32_t got = 0;
        int e = OleStream_read(s, (uint32_t)unitSize, &got, unit);
        if (e || got != (uint32_t)unitSize)
            return OLE_ERR_STRING_UNIT;
        memcpy(out + (size_t)i * unitSize, unit, unitSize);
        if (unit[0] == 0 && unit[1] == 0)
            return 0;
        *units = i + 1;
    }
    // No zero unit came within the limit, so dst holds maxUnits units without a terminator.
    return OLE_ERR_STRING_LONG;
}
