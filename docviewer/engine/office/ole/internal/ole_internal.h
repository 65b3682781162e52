#pragma once
// The records behind OleFile and OleStream, and the sector map that turns sector numbers into
// sector bytes. Shared by the files of the reader only.
#include "ole.h"

enum {
    OLE_HEADER_SIZE = 512,
    OLE_DIFAT_SECTOR = 0xFFFFFFFCu,
    OLE_FAT_SECTOR = 0xFFFFFFFDu,
    OLE_END_OF_CHAIN = 0xFFFFFFFEu,
    OLE_FREE_SECTOR = 0xFFFFFFFFu,
    OLE_NO_SIBLING = 0xFFFFFFFFu,
    OLE_HEADER_DIFAT_COUNT = 109,
    OLE_DIR_ENTRY_SIZE = 128,
    OLE_MAX_NAME_LENGTH = 64,
    // Without a known file size, tables are bounded as if the file held this many sectors.
    OLE_UNKNOWN_SIZE_SECTORS = 1u << 22
};

// The header fields the sector map needs, already in host byte order.
typedef struct OleHeader {
    int bigEndian;
    uint16_t minorVersion;
    uint16_t majorVersion;
    uint32_t sectorShift;
    uint32_t miniSectorShift;
    uint32_t fatSectorCount;
    uint32_t firstDirSector;
    uint32_t miniCutoff;
    uint32_t firstMiniFatSector;
    uint32_t firstDifatSector;
    uint32_t difatSectorCount;
    uint32_t difat[OLE_HEADER_DIFAT_COUNT];
} OleHeader;

// A chain of sectors followed through the FAT as far as lookups have needed it.
typedef struct OleChain {
    uint32_t *sectors; /* resolved chain positions 0 .. count-1 */
    uint32_t count;
    uint32_t capacity;
    int ended;         /* the chain's end marker was met after the last position */
} OleChain;

typedef struct OleSectorMap {
    UrlStream *stream;
    int seekable;          /* the stream can seek; else it is read forwards only */
    int bigEndian;
    uint32_t sectorSize;
    uint32_t miniSize;
    uint32_t perSector;    /* table entries in one sector */
    uint32_t miniCutoff;
    uint32_t maxSectors;   /* sectors the file can hold: bounds every chain and table */
    uint32_t *fatSectors;  /* the FAT's sectors in DIFAT order */
    uint32_t fatCount;
    uint32_t **fatTables;  /* parsed FAT sectors, null until a lookup needs one */
    uint32_t firstMiniFat; /* OLE_END_OF_CHAIN when the file has no mini FAT */
    OleChain miniFatChain;
    uint32_t **miniFatTables; /* parsed mini FAT sectors by chain position */
    uint32_t miniFatTableCount;
    uint32_t miniStreamStart; /* the root entry's start sector */
    OleChain miniStream;
    uint8_t *container;    /* the last mini stream sector read, to serve its mini sectors */
    uint32_t containerSector;
    uint32_t containerLength;
    uint8_t **cached;      /* forward-only streams: every sector passed, by number */
    uint32_t *cachedLength;
    uint32_t cachedCount;
    uint32_t firstDirSector;
} OleSectorMap;

typedef struct OleEntry {
    uint32_t index;
    char16_t name[OLE_NAME_UNITS + 1];
    int type;
    uint32_t parent;
    uint32_t startSector;
    uint32_t sectorCount;  /* size ÷ unit size rounded up; 0 for storages */
    OleChain chain;        /* sectors resolved so far, from the start sector */
    int inBigSectors;
    uint32_t unitSize;
    uint32_t size;
    struct OleEntry *next;
    uint8_t classId[OLE_CLASS_ID_BYTES];
} OleEntry;

struct OleStream {
    OleFile *file;
    uint32_t index;
    uint32_t position;
    OleEntry *entry;
    OleStream *next;
};

struct OleFile {
    UrlStream *stream;
    int ownsStream;
    uint16_t minorVersion;
    uint16_t majorVersion;
    int bigEndian;
    OleEntry *entries;
    OleStream *handles;
    OleSectorMap *map;
};

// Little- or big-endian numbers as the file stores them.
uint16_t Ole_get16(const uint8_t *p, int bigEndian);
uint32_t Ole_get32(const uint8_t *p, int bigEndian);

// Reads count (at most 4096) bytes at the stream's position; OLE_ERR_RAW_SHORT when fewer came,
// with *got telling how many.
int OleMap_rawRead(UrlStream *stream, uint8_t *dst, uint32_t count, uint32_t *got);
int OleMap_create(UrlStream *stream, const OleHeader *header, uint64_t fileSize, int sizeKnown, OleSectorMap **out);
void OleMap_destroy(OleSectorMap *map);
// The next sector of a chain in the FAT (mini 0) or the mini FAT (mini 1).
int OleMap_next(OleSectorMap *map, int mini, uint32_t sector, uint32_t *next);
// Copies a sector's bytes (big or mini) into dst, which holds a sector; *length is the unit size,
// or less for the last sector of a cut file.
int OleMap_readSector(OleSectorMap *map, int mini, uint32_t sector, uint8_t *dst, uint32_t *length);
// Resolves chain positions up to and including position (following the FAT or mini FAT).
int OleMap_resolve(OleSectorMap *map, int mini, OleChain *chain, uint32_t position, uint32_t bound);
void OleChain_free(OleChain *chain);
