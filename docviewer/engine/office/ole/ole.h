#pragma once
// The OLE compound-file reader: an open compound file (OleFile) over a UrlStream and read
// handles (OleStream) on its named streams. It reads only. Opening reads the header, the DIFAT
// and the directory; allocation tables are read when a lookup first needs them. Files whose
// numbers are stored big-endian are read too; stream contents are never byte-swapped.
//
// Every routine returns 0, 1 (out of memory), a code of the table below or a code passed up
// from the UrlStream, unless its comment says otherwise.
#include <cstddef>
#include <cstdint>

#include "engine.h"
#include "edr_types.h"

struct UrlStream;
struct Url;

typedef struct OleFile OleFile;
typedef struct OleStream OleStream;

enum {
    OLE_OK = 0,
    OLE_NO_MEMORY = 1,

    OLE_ERR_DIRECTORY_SECTOR = 3584, /* the directory chain starts or runs through a marker */
    OLE_ERR_NO_INDEX = 3585,         /* no listed entry has that index */
    OLE_ERR_NO_STREAM = 3586,        /* no listed entry has that parent and name: a missing stream */
    OLE_ERR_NAME_LENGTH = 3588,      /* a directory name length above 64 */
    OLE_ERR_DIRECTORY_INDEX = 3589,  /* the directory tree names an entry beyond the directory */
    OLE_ERR_MINI_SHIFT = 3590,       /* mini sectors larger than sectors */
    OLE_ERR_NOT_AT_START = 3591,     /* the stream did not stand at 0 */
    OLE_ERR_SIGNATURE = 3592,
    OLE_ERR_VERSION = 3593,          /* major version not 3, or an unknown minor version */
    OLE_ERR_FILE_READ = 3594,        /* Ole_readAtFileOffset got fewer bytes than asked */
    OLE_ERR_SHORT_HEADER = 3595,
    OLE_ERR_SECTOR_SHIFT = 3596,     /* a sector shift of 0, or sectors outside 128 to 4096 bytes */
    OLE_ERR_BYTE_ORDER = 3597,
    OLE_ERR_FORWARD_ONLY = 3598,     /* a forward-only stream cannot serve this file */
    OLE_ERR_END = 3599,              /* a read was cut at the end of a stream; at end */
    OLE_ERR_NOT_OPEN = 3600,         /* closing a handle that is not open on its file */
    OLE_ERR_SEEK = 3601,             /* seek outside the stream */
    OLE_ERR_CHAIN_SHORT = 3602,      /* a stream's chain ends before its size */
    OLE_ERR_STRING_UNIT = 3603,
    OLE_ERR_STRING_LONG = 3604,
    OLE_ERR_RAW_SHORT = 3605,
    OLE_ERR_NOT_READABLE = 3606,
    OLE_ERR_POSITION = 3607,
    OLE_ERR_HEADER_POSITION = 3608,
    OLE_ERR_MINI_CHAIN = 3609,       /* the mini stream ends before the mini sector needed */
    OLE_ERR_BACKWARDS = 3610,        /* a forward-only stream would have to go back */
    OLE_ERR_BAD_SECTOR = 3611,       /* a marker where a sector is needed, a chain leaving the
                                        file or longer than the file has sectors */
    OLE_ERR_NO_MINI_FAT = 3612,
    OLE_ERR_UNDESCRIBED = 3613,      /* the allocation tables do not describe the sector */
    OLE_ERR_TRUNCATED = 3614,        /* the file ends inside a sector that is needed */
    OLE_ERR_NO_DIFAT = 3617,         /* more than 109 FAT sectors and no DIFAT sector */
    OLE_ERR_DIFAT_LENGTH = 3618,     /* the DIFAT chain is shorter or longer than announced */

    OLE_ROOT_INDEX = 0,
    OLE_TYPE_STORAGE = 1,
    OLE_TYPE_STREAM = 2,
    OLE_TYPE_ROOT = 5,
    OLE_NAME_UNITS = 32,             /* name units kept per entry, the terminator not counted */
    OLE_CLASS_ID_BYTES = 16,
    OLE_MAX_RAW_READ = 4096,

    OLE_SEEK_SET = 0,
    OLE_SEEK_CUR = 1,
    OLE_SEEK_END = 2
};

// Opening and closing. Ole_open reads the file held by an open stream standing at 0; the stream
// stays the caller's. Ole_openUrl opens the URL itself and closes it with the file. On failure
// the out file is null.
int Ole_open(UrlStream *stream, OleFile **out);
int Ole_openUrl(Url *url, OleFile **out, Engine_Context *ctx);
// For agents: reads the document's source stream (at most maxBytes of it, 0 for no limit
// beyond the engine's) into memory and opens that; the source stream stays the caller's.
int Ole_openEdrStream(Edr_Stream *source, OleFile **out, Engine_Context *ctx);
// Accepts null; frees handles still open.
int Ole_close(OleFile **file);

// Handles. parent is the directory index of the storage holding the entry (0: top level).
// name is a UTF-16 string with its terminator; it must match exactly, case included.
int Ole_openStream(OleFile *file, OleStream **out, uint32_t parent, const char16_t *name);
int Ole_openStreamByIndex(OleFile *file, uint32_t index, OleStream **out);
int Ole_closeStream(OleStream **stream); /* accepts null */

uint32_t OleStream_tell(const OleStream *s); /* the position itself, not a code */
int OleStream_seek(OleStream *s, int32_t offset, int origin);
int OleStream_rewind(OleStream *s);
int OleStream_atEnd(const OleStream *s); /* OLE_ERR_END at the end, else 0 */
int OleStream_read(OleStream *s, uint32_t count, uint32_t *got, void *dst);
int OleStream_readAt(OleStream *s, uint32_t offset, uint32_t count, uint32_t *got, void *dst);
int OleStream_readExact(OleStream *s, void *dst, uint32_t count);
// Bytes as stored, no byte swapping.
int OleStream_read8(OleStream *s, void *dst);
int OleStream_read16(OleStream *s, void *dst);
int OleStream_read32(OleStream *s, void *dst);
// Reads units of unitSize (1 or 2) until a zero unit, which is stored but not counted.
int OleStream_readString(OleStream *s, void *dst, int unitSize, uint32_t maxUnits, uint32_t *units);
uint32_t OleStream_size(const OleStream *s);

// The directory. Entries are listed in walk order: storages (1), streams (2) and the root (5).
int Ole_findEntry(OleFile *file, uint32_t parent, uint32_t *index, const char16_t *name);
int Ole_getStreamSize(OleFile *file, uint32_t index, uint32_t *size);
int Ole_getClassId(OleFile *file, uint32_t index, uint8_t *classId);
int Ole_setClassId(OleFile *file, uint32_t index, const uint8_t *classId);
int Ole_readAtFileOffset(OleFile *file, uint64_t offset, void *dst, uint32_t count);
int Ole_getFileSize(UrlStream *stream, uint64_t *size);

// A listed entry as the directory gives it, for tools and tests. Returns OLE_ERR_NO_INDEX past
// the last one. position counts listed entries in walk order from 0.
typedef struct OleEntryInfo {
    uint32_t index;                   /* directory index */
    uint32_t parent;                  /* index of the storage whose tree holds it */
    int type;                         /* OLE_TYPE_* */
    uint32_t size;
    char16_t name[OLE_NAME_UNITS + 1];
} OleEntryInfo;
int Ole_entryAt(OleFile *file, uint32_t position, OleEntryInfo *info);

int Ole_moduleInit(Engine_Context *ctx);
void Ole_moduleRelease(Engine_Context *ctx);
