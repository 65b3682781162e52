#pragma once
// URLs and source streams as the document core sees them. URLs go through the platform layer's
// table of URL services (Pal_urlServices: web content's loaders once installed, else a local-file
// stand-in), and a source stream is the core's own small record over a loader's stream or over
// bytes in memory. Both give the questions the agent choice and the load job ask: size, MIME type
// and file name.
#include "edr_types.h"

enum {
    EDR_STREAM_QUERY_SIZE = 0,
    EDR_STREAM_QUERY_MIME = 1,
    EDR_STREAM_QUERY_SECURITY = 8,         /* int32_t: 0 insecure, 1 secure, 2 mixed */
    EDR_STREAM_QUERY_SECURITY_DETAILS = 9, /* Edr_SecurityInfo *, a copy the caller owns */
    EDR_STREAM_QUERY_NAME = 16,
    EDR_STREAM_UNKNOWN_QUERY = 771,
    EDR_STREAM_READ_MAX = 4096,
    EDR_MIME_UNKNOWN_KIND = 36
};

struct Url *Edr_Url_fromString(const char16_t *text);
struct Url *Edr_Url_fromAscii(const char *text);
struct Url *Edr_Url_copy(const struct Url *url);
void Edr_Url_destroy(struct Url *url);
char *Edr_Url_toAscii(const struct Url *url);   /* Pal_Mem, null on failure */
char16_t *Edr_Url_toText(const struct Url *url); /* Pal_Mem, null on failure */
int Edr_Url_equal(const struct Url *a, const struct Url *b);
// relative made absolute against base; null when it cannot be (or the URL services resolve nothing).
struct Url *Edr_Url_resolve(const struct Url *base, const struct Url *relative);
// The URL's last path segment (Pal_Mem, null when none).
char16_t *Edr_Url_fileName(const struct Url *url);

// How the core asks the loader behind an opened stream what the stream record cannot tell. Web
// content installs it beside its URL services (null removes it; without it no loader answers).
// code 1, out `const char16_t **`: the content type the loader knows for the stream (an archive
// part's Content-Type, say); code 8, out `const int32_t **`: the loader's security record, whose
// first word is 0 insecure, 1 secure, 2 mixed; code 9, out `const Edr_SecurityInfo **`: the
// loader's security details. All stay the loader's (the core copies them); an answer other than
// 0, or a null answer, means the loader has none.
struct UrlStream;
typedef int (*Edr_LoaderQueryFn)(struct UrlStream *stream, int code, void *out);
void Edr_setLoaderQuery(Edr_LoaderQueryFn query);

// mode 1 reads. 0, or the loader's code (780 not available).
int Edr_Stream_open(Engine_Context *ctx, struct Url *url, int mode, Edr_Stream **out);
// A stream over a copy of bytes; mime and name may be null. For agents and tests.
int Edr_Stream_createMemory(const void *bytes, size_t length, const char *mime, const char *name,
                            Edr_Stream **out);
int Edr_Stream_read(Edr_Stream *s, size_t max, const uint8_t **data, size_t *length);
int Edr_Stream_consume(Edr_Stream *s, size_t length);
int Edr_Stream_rewind(Edr_Stream *s);
// Copies up to count bytes from offset on without moving the read position (random access for
// agents that read a file out of order). *got is 0 at or past the end. A loader's stream answers
// for the data its loader still holds (data already consumed cannot be read again: 769), unless
// the URL services read their streams at random (web content's do): then any offset is read and
// a read still outstanding on the stream is given up.
int Edr_Stream_readAt(Edr_Stream *s, uint64_t offset, void *dest, size_t count, size_t *got);
// code 0: out is uint32_t[2] (size, low word first); 1 and 16: out is char16_t** (Pal_Mem; the
// type the loader behind the stream knows, else a local file's name's, null when none);
// 8: out is int32_t (the security level the loader reports); 9: out is Edr_SecurityInfo**, a
// copy the caller owns (null when the loader gives none).
int Edr_Stream_query(Edr_Stream *s, int code, void *out);
int Edr_Stream_close(Edr_Stream *s);
// A copy of the address the stream was opened on (Edr_Url_destroy); null for a memory stream.
struct Url *Edr_Stream_getUrl(Edr_Stream *s);

// The few MIME-table services the agent choice needs until web content provides its table.
int Mime_fromFileName(const char16_t *name, const char **mime);
const char *Mime_typeOfKind(int kind);
int Mime_kindOfType(const char16_t *mime);
