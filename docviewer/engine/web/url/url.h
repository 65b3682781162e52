#pragma once
// The engine's parsed URL. Text is UTF-16 except the referrer and the post content type (8-bit).
#include <cstddef>
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;

enum {
    URL_SCHEME_NONE = 0,
    URL_SCHEME_ABOUT = 1,
    URL_SCHEME_CID = 2,
    URL_SCHEME_FILE = 3,
    URL_SCHEME_FTP = 4,
    URL_SCHEME_HTTP = 5,
    URL_SCHEME_HTTPS = 6,
    URL_SCHEME_JAVASCRIPT = 7,
    URL_SCHEME_MAILTO = 8,
    URL_SCHEME_MMS = 9,
    URL_SCHEME_RESOURCE = 10,
    URL_SCHEME_OTHER = 11,

    URL_SCHEME = 1,
    URL_HOST = 2,
    URL_PATH = 4,
    URL_QUERY = 8,
    URL_FRAGMENT = 16,
    URL_POSTDATA = 32,
    URL_EXTRA_SLASHES = 64,
    URL_ALL = 31,

    URL_FLAG_LOADMODE = 0x0F,
    URL_FLAG_MARKED = 0x10,

    URL_ERR_BAD_PORT = 1280,
    URL_FORMATTER_KEY = 'U'
};

// Something attached to a URL and counted by it: a multipart container whose parts the Mime loader
// serves is the only kind (3).
typedef struct UrlContainer UrlContainer;
struct UrlContainer {
    void (*addRef)(UrlContainer *container);
    void (*release)(UrlContainer *container);
    int32_t kind;
};

// A file whose contents go into the post data at the given offset when the request is sent.
typedef struct UrlFilePart {
    char16_t *path;
    uint32_t offset;
    struct UrlFilePart *next;
} UrlFilePart;

typedef struct Url {
    UrlContainer *container; /* attached container, one reference held */
    char16_t *schemeText;    /* kept only for an unknown scheme */
    char16_t *host;          /* null: no authority; may be empty */
    char16_t *path;          /* never null after a parse */
    char16_t *query;         /* without "?" */
    char16_t *fragment;      /* without "#" */
    char *referrer;          /* ISO-8859-1 */
    char *postType;
    uint8_t *postData;
    uint32_t postLength;
    int32_t scheme;   /* URL_SCHEME_* */
    uint32_t flags;   /* load mode and marked flag */
    uint32_t hash;    /* sum of the units of host, path and query plus the scheme id */
    UrlFilePart *fileParts;
} Url;

Url *Url_fromString(const char16_t *text);
// Whether a configured location (a setting naming a picture to show) may be used: the answer
// URL_LOCATION_USABLE gives its URL in *out. No location is confirmed: it answers 0 and no URL.
enum { URL_LOCATION_USABLE = 858 };
int Url_checkLocation(Engine_Context *ctx, const char16_t *text, Url **out);
Url *Url_fromStringMarked(const char16_t *text);
Url *Url_fromAscii(const char *text);
Url *Url_fromUserInput(const char16_t *text);
int Url_fromFilePath(const char *path, Url **out, int allowUrl);
int Url_fromFilePathUtf16(const char16_t *path, Url **out, int allowUrl);
Url *Url_fromStringWithBase(Engine_Context *ctx, const char16_t *text, const Url *base);
Url *Url_copy(const Url *url);
Url *Url_resolve(const Url *base, const Url *relative);
void Url_destroy(Url *url);

int Url_getScheme(const Url *url);
int Url_isHierarchicalScheme(int scheme);
const char *Url_schemeName(int scheme);
int Url_getComponent(const Url *url, int bit, char16_t **out);
int Url_setComponent(Url *url, int bit, const char16_t *text);
int Url_componentMask(const Url *url);
int Url_compare(const Url *a, const Url *b, int mask);
int Url_equals(const Url *a, const Url *b);
char16_t *Url_toString(const Url *url, int mask);
char *Url_toAscii(const Url *url, int mask);

int Url_getLoadMode(const Url *url);
void Url_setLoadMode(Url *url, int mode);
int Url_isMarked(const Url *url);
void Url_setMarked(Url *url, int marked);

void Url_attachContainer(Url *url, UrlContainer *container);
void Url_getContainer(const Url *url, UrlContainer **out);

int Url_setPostData(Url *url, int bit, char *contentType, uint8_t *bytes, uint32_t length);
int Url_getPostData(const Url *url, int bit, const char **type, const uint8_t **bytes, uint32_t *length);
int Url_setReferrerFrom(Url *url, const Url *referring, Engine_Context *ctx);
void Url_setReferrerText(Url *url, char *text);
const char *Url_getReferrer(const Url *url);
int Url_copyReferrer(Url *to, const Url *from);
UrlFilePart *Url_getFileParts(const Url *url);
void Url_setFileParts(Url *url, UrlFilePart *list);

int Url_getAuthorityParts(const Url *url, char16_t **user, char16_t **password, char16_t **hostName,
                          uint16_t *port);
int Url_setAuthorityParts(Url *url, const char16_t *user, const char16_t *password,
                          const char16_t *hostName, const char16_t *port);
char16_t *Url_fixSlashes(char16_t *text);

void Url_rehash(Url *url);
void Url_removeDotSegments(char16_t *path);

// Renders a URL (all components) as ISO-8859-1 text for the engine formatter's "%U".
char *Url_formatText(const void *url);
int Url_registerFormatter(void);
void Url_unregisterFormatter(void);
