#pragma once
#include <cstddef>
#include <cstdint>
#include "pal_engine.h"

// The few web-content services the platform layer calls (the choices file, the redirection
// question). Web content owns URLs and streams; until it installs its own routines with
// Pal_setUrlServices, a local-file stand-in serves "file://" addresses and plain paths (fixed
// phone paths go through Plat_fixedPath), and tells schemes apart by their prefix.

enum {
    PAL_URL_NOT_AVAILABLE = 780,
    PAL_URL_STREAM_MAX = 4096,
    PAL_URL_SCHEME_HTTPS = 6,
    PAL_URL_SCHEME_JAVASCRIPT = 7
};

struct Url;
struct UrlStream;

typedef struct Pal_UrlServices {
    struct Url *(*fromString)(const char16_t *text);
    void (*destroy)(struct Url *url);
    int (*openStream)(struct Url *url, int mode, struct UrlStream **out, int *flags, Engine_Context *ctx);
    int (*read)(struct UrlStream *stream, size_t max, const uint8_t **data, size_t *length);
    int (*consume)(struct UrlStream *stream, size_t length);
    int (*close)(struct UrlStream *stream);
    int (*getScheme)(struct Url *url);
    char *(*toAscii)(struct Url *url, int mask);
    // Navigation's needs. Any of these may be null (the local-file stand-in has none): callers
    // then fall back to plain text copies, no resolving, load mode 1 and no referrer.
    struct Url *(*copy)(const struct Url *url);      /* keeps load mode, referrer, post data */
    struct Url *(*resolve)(const struct Url *base, const struct Url *relative);
    int (*getLoadMode)(const struct Url *url);
    void (*setLoadMode)(struct Url *url, int mode);
    int (*setReferrerFrom)(struct Url *url, const struct Url *referring, Engine_Context *ctx);
    void (*setReferrerText)(struct Url *url, char *text); /* takes text over; null clears */
    const char *(*getReferrer)(const struct Url *url);
    void (*moveFileParts)(struct Url *to, struct Url *from);
    int (*isLocal)(const struct Url *url);          /* served by one of the engine's own loaders */
    // Random access to an opened stream. Either may be null (the local-file stand-in has
    // neither: its stream holds the whole file). getSize: the stream's length in bytes, an error
    // when the loader does not know it. readAt: copies up to count bytes from offset on into dest
    // (*got is 0 at or past the end) and leaves the stream's read position where it was; a read
    // still outstanding on the stream is given up (its data pointer no longer holds).
    int (*getSize)(struct UrlStream *stream, uint64_t *size);
    int (*readAt)(struct UrlStream *stream, uint64_t offset, void *dest, size_t count, size_t *got);
} Pal_UrlServices;

// The "file://" address of a fixed phone path (one from the root, "/home/choices.txt") where the
// platform places it; null when out of memory. Freed with Pal_Mem_free.
char16_t *Pal_fixedPathUrl(const char *path);

// services null: back to the local-file stand-in. The table is copied.
void Pal_setUrlServices(const Pal_UrlServices *services);
const Pal_UrlServices *Pal_urlServices(void);
