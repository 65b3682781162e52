// The web-archive agent: sniffing by the words an archive's first bytes hold (the whole header
// block of a stream named or typed as an archive), and opening by navigating to the page part.
#include "mhtml.h"

#include <cstring>

#include "edr_doc.h"
#include "edr_navigate.h"
#include "edr_url.h"
#include "engine_modules.h"
#include "multipart.h"
#include "pal_mem.h"
#include "ustring.h"

namespace {

const size_t kSniffBytes = 256;
// How far the header block of a stream named as an archive is read: writers put the page's
// address, subject and date before the type, and Chromium puts "From:" first.
const size_t kHeaderBytes = 65536;

bool Mem_findString(const char *hay, size_t n, const char *needle, size_t *at)
{
    size_t nl = strlen(needle);
    for (size_t i = 0; i + nl <= n; i++)
        if (!memcmp(hay + i, needle, nl)) {
            *at = i;
            return true;
        }
    return false;
}

void MhtmlAgent_finalise(Engine_Context *, const Edr_AgentOps *) {}

bool isArchiveType(const char16_t *mime)
{
    return mime && (Ustring_stricmpAscii(mime, "multipart/related") == 0 || Ustring_stricmpAscii(mime, "message/rfc822") == 0);
}

// Whether the stream's type or name says web archive; only such a stream is read past the
// fixed window, so content of no known kind is judged by its first bytes alone.
bool namedAsArchive(Edr_Stream *stream)
{
    char16_t *text = nullptr;
    bool named = Edr_Stream_query(stream, EDR_STREAM_QUERY_MIME, &text) == 0 && isArchiveType(text);
    Pal_Mem_free(text);
    text = nullptr;
    if (!named && Edr_Stream_query(stream, EDR_STREAM_QUERY_NAME, &text) == 0 && text) {
        const char16_t *dot = Ustring_strrchr(text, u'.');
        named = dot && (Ustring_stricmpAscii(dot + 1, "mht") == 0 || Ustring_stricmpAscii(dot + 1, "mhtml") == 0);
    }
    Pal_Mem_free(text);
    return named;
}

// The length of the header block: up to its first empty line, or all of n when none ends there.
size_t headerBlock(const char *text, size_t n)
{
    for (size_t i = 0; i + 1 < n; i++) {
        if (text[i] != '\n')
            continue;
        if (text[i + 1] == '\n')
            return i + 1;
        if (text[i + 1] == '\r' && i + 2 < n && text[i + 2] == '\n')
            return i + 1;
    }
    return n;
}

} // namespace

int MhtmlAgent_mimeConfidence(Engine_Context *, const Edr_AgentOps *, const char16_t *mime, int *confidence)
{
    *confidence = mime && Ustring_stricmpAscii(mime, "multipart/related") == 0 ? 100 : 0;
    return 0;
}

int MhtmlAgent_sniff(Engine_Context *, const Edr_AgentOps *, Edr_Stream *stream, int *confidence, int *kind)
{
    *confidence = 0;
    const size_t window = namedAsArchive(stream) ? kHeaderBytes : kSniffBytes;
    const uint8_t *data = nullptr;
    size_t n = 0;
    int rc = Edr_Stream_read(stream, window, &data, &n);
    if (rc)
        return rc;
    if (n > window)
        n = window;
    char *copy = (char *)Pal_Mem_malloc(n + 1);
    if (!copy)
        return 1;
    for (size_t i = 0; i < n; i++)
        copy[i] = data[i] >= 'A' && data[i] <= 'Z' ? (char)(data[i] + 32) : (char)data[i];
    size_t at = 0;
    // Past the fixed window only the header block counts: a page inside may name the type too.
    if (window > kSniffBytes)
        n = headerBlock(copy, n);
    if (Mem_findString(copy, n, "content-type: multipart/related", &at))
        *confidence = 100;
    else if (Mem_findString(copy, n, "multipart", &at))
        *confidence = 80;
    else if (Mem_findString(copy, n, "mime", &at))
        *confidence = 40;
    else if (Mem_findString(copy, n, "from:", &at) && at <= 5)
        *confidence = 25;
    if (*confidence)
        *kind = Mime_kindOfType(u"multipart/related");
    Pal_Mem_free(copy);
    return Edr_Stream_consume(stream, 0);
}

int MhtmlAgent_open(Engine_Context *ctx, const Edr_AgentOps *, void *, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *)
{
    Url *source = nullptr;
    Edr_Doc_getUrl(doc, &source);
    MultipartContainer *c = nullptr;
    int rc = MultipartContainer_create(ctx, stream, source, &c);
    Edr_Url_destroy(source);
    Edr_Stream_close(stream);
    if (rc)
        return rc;
    Url *page = nullptr;
    rc = MultipartContainer_findRootUrl(c, &page);
    MultipartContainer_release(c); /* the page URL keeps it alive */
    if (rc)
        return rc;
    // The page replaces the archive in the document's own view (an empty target is the source
    // document); the navigation takes the URL over.
    return Edr_navigate(ctx, doc, page, nullptr, 0, nullptr);
}

int Mhtml_registerAgent(Engine_Context *, Edr_AgentOps *ops)
{
    ops->mimeConfidence = MhtmlAgent_mimeConfidence;
    ops->sniff = MhtmlAgent_sniff;
    ops->open = MhtmlAgent_open;
    ops->finalise = MhtmlAgent_finalise;
    ops->data = nullptr;
    ops->enabled = 1;
    return 0;
}

int Mhtml_installAgent(Engine_Context *ctx) { return Engine_setAgent(ctx, ENGINE_AGENT_MHTML, Mhtml_registerAgent); }
