// The local-file stand-in for web content's URL services, used until web content installs its
// own: "file://" addresses and plain paths open as read-only streams over the whole file.
#include "pal_url.h"
#include "pal_mem.h"
#include "phonepath.h"
#include "ustring.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Web content owns the real Url and UrlStream records; the stand-in's own live behind the same
// opaque pointers.
struct LocalUrl {
    // Owned narrow copy of the address as given; localFromString never hands out a record without
    // it.
    char *text;
    char *path; /* null when not a local file */
};

struct LocalStream {
    // The whole file in one block owned by the stream; null for an empty file.
    uint8_t *data;
    size_t size;
    // Start of the unconsumed bytes. It never passes size, so size - pos cannot wrap below zero.
    size_t pos;
};

inline LocalUrl *L(Url *u) { return reinterpret_cast<LocalUrl *>(u); }
inline LocalStream *L(UrlStream *s) { return reinterpret_cast<LocalStream *>(s); }

Url *localFromString(const char16_t *text)
{
    if (!text)
        return nullptr;
    LocalUrl *u = static_cast<LocalUrl *>(Pal_Mem_calloc(1, sizeof(LocalUrl)));
    if (!u)
        return nullptr;
    u->text = Pal_narrowN(text, Ustring_strlen(text));
    if (!u->text) {
        Pal_Mem_free(u);
        return nullptr;
    }
    const char *path = nullptr;
    if (strncmp(u->text, "file://", 7) == 0)
        path = u->text + 7;
    else if (!strstr(u->text, "://"))
        path = u->text;
    // Two spare bytes cover an added slash and the terminator. "home/x" is copied one place in,
    // after the slash, giving "/home/x"; "/home/x" is copied over that slash, so it is not
    // doubled.
    if (path) {
        // "file://home/x" names the absolute path "/home/x".
        size_t len = strlen(path);
        u->path = static_cast<char *>(Pal_Mem_malloc(len + 2));
        if (u->path) {
            u->path[0] = '/';
            strcpy(u->path + (path[0] == '/' ? 0 : 1), path);
        }
    }
    return reinterpret_cast<Url *>(u);
}

void localDestroy(Url *url)
{
    LocalUrl *u = L(url);
    if (!u)
        return;
    Pal_Mem_free(u->text);
    Pal_Mem_free(u->path);
    Pal_Mem_free(u);
}

int localOpen(Url *url, int mode, UrlStream **out, int *flags, Engine_Context *)
{
    LocalUrl *u = L(url);
    if (flags)
        *flags = 0;
    if (!u || !u->path || mode != 1)
        return PAL_URL_NOT_AVAILABLE;
    FILE *f = fopen(u->path, "rb");
    if (!f)
        return PAL_URL_NOT_AVAILABLE;
    LocalStream *s = static_cast<LocalStream *>(Pal_Mem_calloc(1, sizeof(LocalStream)));
    if (!s) {
        fclose(f);
        return 1;
    }
    char buf[4096];
    size_t n;
    // The block grows by what each round read: a 10000-byte file takes 4096, 4096 and then 1808
    // bytes. An empty file skips the loop and gives a valid stream with null data.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        // The result goes to a separate pointer because the old block still exists when growing
        // fails and must be freed through s->data.
        uint8_t *grown = static_cast<uint8_t *>(Pal_Mem_realloc(s->data, s->size + n));
        if (!grown) {
            fclose(f);
            Pal_Mem_free(s->data);
            Pal_Mem_free(s);
            return 1;
        }
        s->data = grown;
        memcpy(s->data + s->size, buf, n);
        s->size += n;
    }
    fclose(f);
    *out = reinterpret_cast<UrlStream *>(s);
    return 0;
}

// Lends a pointer into the stream's own block without moving on; localConsume does the moving.
// With size 10 and pos 4, a max of 8 gives 6 bytes. The pointer holds until localClose, and a
// length of 0 means the end.
int localRead(UrlStream *stream, size_t max, const uint8_t **data, size_t *length)
{
    LocalStream *s = L(stream);
    size_t left = s->size - s->pos;
    *length = left < max ? left : max;
    *data = s->data ? s->data + s->pos : nullptr;
    return 0;
}

// A length beyond what is left stops at the end, which keeps pos within size.
int localConsume(UrlStream *stream, size_t length)
{
    LocalStream *s = L(stream);
    size_t left = s->size - s->pos;
    s->pos += length < left ? length : left;
    return 0;
}

int localClose(UrlStream *stream)
{
    LocalStream *s = L(stream);
    if (s) {
        Pal_Mem_free(s->data);
        Pal_Mem_free(s);
    }
    return 0;
}

int localScheme(Url *url)
{
    LocalUrl *u = L(url);
    // Each prefix includes its colon, so "https:" is not taken for "http:". Ids 6 and 7 must agree
    // with PAL_URL_SCHEME_HTTPS and PAL_URL_SCHEME_JAVASCRIPT in the header.
    static const struct {
        const char *prefix;
        int id;
    } schemes[] = {{"about:", 1}, {"cid:", 2}, {"file:", 3}, {"ftp:", 4}, {"http:", 5}, {"https:", 6},
                   {"javascript:", 7}, {"mailto:", 8}, {"mms:", 9}, {"resource:", 10}};
    if (!u || !u->text)
        return 11;
    for (const auto &s : schemes)
        if (Pal_strnicmp(u->text, s.prefix, strlen(s.prefix)) == 0)
            return s.id;
    // A plain path such as "/home/x" matches no prefix but counts as a file, id 3; anything else
    // is 11.
    return u->path ? 3 : 11;
}

char *localToAscii(Url *url, int)
{
    LocalUrl *u = L(url);
    return u && u->text ? Pal_strdup(u->text) : nullptr;
}

// Filled by position, so the order must follow the fields of Pal_UrlServices; the eleven nulls are
// the optional services from copy to readAt.
const Pal_UrlServices kLocal = {localFromString, localDestroy, localOpen, localRead, localConsume,
                                localClose,      localScheme,  localToAscii,
                                nullptr,         nullptr,      nullptr,
                                nullptr,         nullptr,      nullptr,
                                nullptr,         nullptr,      nullptr,
                                nullptr,         nullptr};
Pal_UrlServices g_services = kLocal;
std::mutex g_servicesLock;

} // namespace

void Pal_setUrlServices(const Pal_UrlServices *services)
{
    std::lock_guard<std::mutex> g(g_servicesLock);
    g_services = services ? *services : kLocal;
}

// The address is the same on each call and Pal_setUrlServices overwrites the table in place, so a
// pointer kept by a caller shows the routines installed later.
const Pal_UrlServices *Pal_urlServices(void)
{
    return &g_services;
}

// path must not be null, since a std::string is built from it.
char16_t *Pal_fixedPathUrl(const char *path)
{
    const std::string text = "file://" + Plat_fixedPath(std::string(path));
    return Ustring_fromAscii(text.c_str());
}
