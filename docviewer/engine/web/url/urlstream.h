#pragma once
// The zero-copy byte stream over the resource a URL names. A read hands out a pointer into the
// loader's own buffer and the caller then says how many of those bytes it used (consume); a write
// hands out room in the loader's buffer and the caller says how much it filled (commit).
#include <cstddef>
#include <cstdint>

#include "url.h"

enum {
    URLSTREAM_READ = 1,
    URLSTREAM_APPEND = 2,
    URLSTREAM_CREATE = 4,
    URLSTREAM_DIRECTORY = 8,
    URLSTREAM_RANDOM_ACCESS = 0x10,
    URLSTREAM_READ_AHEAD = 0x20,
    URLSTREAM_MARKED = 0x8000,
    URLSTREAM_OUTSTANDING = 0x10000,
    URLSTREAM_SOURCE = 0x20000000,
    URLSTREAM_MEMORY = 0x40000000,

    URLSTREAM_MAX_BLOCK = 4096,

    URLLOADER_ABOUT = 0,
    URLLOADER_FILE = 1,
    URLLOADER_MEM = 2,
    URLLOADER_MIME = 3,
    URLLOADER_NONE = 4,

    URLSTREAM_QUERY_SIZE = 0,
    URLSTREAM_QUERY_MIME = 1,
    URLSTREAM_QUERY_CHARSET = 2,
    URLSTREAM_QUERY_MTIME = 4,
    URLSTREAM_QUERY_FREE_SPACE = 6,
    URLSTREAM_QUERY_KIND = 7,
    URLSTREAM_QUERY_NOTHING = 11,
    URLSTREAM_QUERY_SIZE_ALT = 12,

    URLSTREAM_CONTROL_MIME = 1,
    URLSTREAM_CONTROL_CHARSET = 2,
    URLSTREAM_CONTROL_URL = 17,

    URLSTREAM_ERR_INCOMPLETE = 10,
    URLSTREAM_ERR_NO_LOADER = 768,
    URLSTREAM_ERR_UNSUPPORTED = 769,
    URLSTREAM_ERR_QUERY = 771,
    URLSTREAM_ERR_CONTROL = 772,
    URLSTREAM_ERR_TOO_BIG = 773,
    URLSTREAM_ERR_OUTSTANDING = 776,
    URLSTREAM_ERR_NOT_OUTSTANDING = 777,
    URLSTREAM_ERR_WRONG_MODE = 778,
    URLSTREAM_ERR_OPEN = 780,
    URLSTREAM_ERR_SEEK = 788,
    URLSTREAM_ERR_NO_DECODER = 837,
    URLSTREAM_ERR_NO_PART = 838,
    URLSTREAM_ERR_NO_ROOT = 839,
    URLSTREAM_NEED_MORE = 28162
};

typedef struct UrlStream {
    void *state;              /* the loader's per-stream state */
    Url *url;                 /* private copy; null for memory streams */
    const char16_t *mimeType; /* guessed content type, not owned */
    int32_t kind;             /* URLLOADER_* */
    uint32_t flags;           /* open-mode flags as the loader reported them */
    int32_t contentKind;      /* cached MIME-table kind, 0 until computed */
    Engine_Context *ctx;
    void *observer;           /* handle for the engine's stream observer, usually null */
} UrlStream;

typedef struct UrlLoader {
    const char *name;
    intptr_t flags;
    int (*makeDirectory)(const Url *url, Engine_Context *ctx);
    int (*open)(UrlStream *s, const Url *url, int mode, uint32_t *flags, Engine_Context *ctx);
    int (*close)(UrlStream *s);
    int (*read)(UrlStream *s, size_t max, const uint8_t **data, size_t *length);
    int (*consume)(UrlStream *s, size_t count);
    int (*mapWhole)(UrlStream *s, const void **data, uint64_t *size);
    int (*getWriteBuffer)(UrlStream *s, size_t max, uint8_t **data, size_t *room);
    int (*commitWrite)(UrlStream *s, size_t count);
    int (*nextEntry)(UrlStream *s, const char16_t **name);
    int (*tell)(UrlStream *s, uint64_t *position);
    int (*seek)(UrlStream *s, uint64_t position);
    int (*query)(UrlStream *s, int code, void *out);
    int (*control)(UrlStream *s, int code, intptr_t value);
    int (*remove)(Engine_Context *ctx, const Url *url);
    int (*rename)(Engine_Context *ctx, const Url *from, const Url *to);
    int (*clone)(UrlStream *s, UrlStream *copy);
    void *reserved18;
    int (*openEx)(UrlStream *s, const Url *url, int mode, uint32_t *flags, Engine_Context *ctx, intptr_t a,
                  intptr_t b, intptr_t c);
    int (*urlQuery)(Engine_Context *ctx, const Url *url, int code, void *out);
    int (*containerInfo)(const Url *url, void *out, Engine_Context *ctx);
    int (*releaseSource)(const Url *url, Engine_Context *ctx);
    void *reserved23;
    int (*copy)(Engine_Context *ctx, const Url *from, const Url *to);
    void *reserved25[4];
} UrlLoader;

extern const UrlLoader UrlLoader_table[4];

// ---- A container of parts served by the Mime loader (kind 3) ----
// The multipart document agent builds one over its part tree; a URL it is attached to opens the
// part the URL names.
typedef struct UrlPartData {
    const uint8_t *data;
    size_t length;
    int owned;          /* the stream frees data at its last close */
    char16_t *mimeType; /* owned by the receiver, may be null */
    char16_t *charset;  /* owned by the receiver, may be null */
} UrlPartData;

typedef struct UrlPartContainer UrlPartContainer;
struct UrlPartContainer {
    UrlContainer base; /* kind 3 */
    // 0 with the data, 780 when there is nothing to serve, 838 when the part is not held.
    int (*openPart)(UrlPartContainer *c, const Url *url, UrlPartData *out, Engine_Context *ctx);
    int (*sourceUrl)(UrlPartContainer *c, Url **out); /* a copy of the whole document's URL */
    int (*releaseSource)(UrlPartContainer *c);
};

// ---- Opening and closing ----
int Url_pickLoader(const Url *url, int *kind);
int Url_openStream(Url *url, int mode, UrlStream **out, uint32_t *flags, Engine_Context *ctx);
int Url_openStreamEx(Url *url, int mode, UrlStream **out, uint32_t *flags, Engine_Context *ctx, intptr_t a,
                     intptr_t b, intptr_t c);
int UrlStream_openMemory(const void *buffer, size_t length, int ownsBuffer, int mode, UrlStream **out,
                         uint32_t *flags, Engine_Context *ctx);
int UrlStream_clone(UrlStream *s, UrlStream **out);
int UrlStream_close(UrlStream *s);

// ---- Reading ----
int UrlStream_read(UrlStream *s, size_t max, const uint8_t **data, size_t *length);
int UrlStream_consume(UrlStream *s, size_t count);
int UrlStream_readAhead(UrlStream *s, size_t count);
int UrlStream_tell(UrlStream *s, uint64_t *position);
int UrlStream_seek(UrlStream *s, uint64_t position);
int UrlStream_readDirEntry(UrlStream *s, const char16_t **name);
int UrlStream_mapWhole(UrlStream *s, const void **data, uint64_t *size);

// ---- Writing ----
int UrlStream_getWriteBuffer(UrlStream *s, size_t max, uint8_t **data, size_t *room);
int UrlStream_commitWrite(UrlStream *s, size_t count);

// ---- Information ----
int UrlStream_query(UrlStream *s, int code, void *out);
int UrlStream_control(UrlStream *s, int code, intptr_t value);
int UrlStream_getUrl(UrlStream *s, Url **out);
int UrlStream_getFlags(UrlStream *s, uint32_t *flags);
int UrlStream_getSize(UrlStream *s, uint32_t *size);
int UrlStream_forEachModeBit(UrlStream *s, int (*callback)(UrlStream *, intptr_t, int), intptr_t value, int bits);
int UrlStream_extraQuery(UrlStream *s);
int UrlStream_notifyObserver(UrlStream *s, int value);

// ---- Local files reached from documents ----
// Whether a document at referring (a page, or a part of an archive: then the archive's own URL
// counts) may open target. Only local files are restricted: they must be of the referring
// document's own kind, so a page or an archive cannot read other local files through links.
int Url_mayOpenLocal(const Url *referring, const Url *target);
// Whether the page at page may open target as a sub-resource (a style sheet, an imported sheet, a
// picture: document 0) or as a page of its own (a frame, a refresh: document 1). A plain local
// page opens any local sub-resource; every other case is Url_mayOpenLocal's.
int Url_pageMayOpenLocal(const Url *page, const Url *target, int document);

// ---- Operations on the resource of a URL ----
int Url_delete(Engine_Context *ctx, const Url *url);
int Url_rename(Engine_Context *ctx, const Url *from, const Url *to);
int Url_copyResource(Engine_Context *ctx, const Url *from, const Url *to);
int Url_makeDirectory(const Url *url, Engine_Context *ctx);
int Url_queryLoader(Engine_Context *ctx, const Url *url, int code, void *out);
intptr_t Url_getLoaderFlags(Engine_Context *ctx, Url *url);
intptr_t Url_getLoaderFlagsDirect(const Url *url);
int Url_hasContainerPart(Url *url, Engine_Context *ctx);
int Url_isSecureLoad(Engine_Context *ctx, Url *url);
int Url_queryAttachedData(const Url *url, void *out, Engine_Context *ctx);
int Url_releaseContainerSource(const Url *url, Engine_Context *ctx);

// ---- Engine start and stop ----
int UrlLayer_init(Engine_Context *ctx);
void UrlLayer_shutdown(Engine_Context *ctx);
int UrlLayer_start(Engine_Context *ctx);
void UrlLayer_lock(Engine_Context *ctx);
void UrlLayer_unlock(Engine_Context *ctx);

// ---- Loader routines shared between kinds ----
int MemLoader_openState(UrlStream *s, const uint8_t *buffer, size_t length, int owns, char16_t *mimeType,
                        char16_t *charset);
