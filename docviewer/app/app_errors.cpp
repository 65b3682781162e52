// What a failed open tells the user: the document's name, and for a PDF the reader refuses by
// its kind, that kind.
#include "app_internal.h"

#include "edr_url.h"
#include "localfile.h"
#include "pal_mem.h"
#include "url.h"
#include "ustring.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// Null gives an empty string. Looking at p[1] stays within the text: after the last unit it is the
// closing zero, which fails the low-surrogate test.
std::string App_toUtf8(const char16_t *s)
{
    std::string out;
    for (const char16_t *p = s; p && *p; p++) {
        uint32_t c = *p;
        if (c >= 0xd800 && c < 0xdc00 && p[1] >= 0xdc00 && p[1] < 0xe000) {
            // Each surrogate carries ten bits: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 =
            // 0x1f600, written below as f0 9f 98 80. The extra p++ keeps the low half from being
            // written again.
            c = 0x10000 + ((c - 0xd800) << 10) + (p[1] - 0xdc00);
            p++;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xc0 | c >> 6);
            out += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += char(0xe0 | c >> 12);
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xf0 | c >> 18);
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// The caller frees the result with Pal_Mem_free, whichever branch made it.
char16_t *App_documentName(AppContext *ctx, const Url *url)
{
    if (!url)
        return nullptr;
    char16_t *local = nullptr;
    if (url->scheme == URL_SCHEME_FILE && Url_toLocalPath(url, &local, ctx ? ctx->engine : nullptr) == 0 && local &&
        local[0])
        return local;
    // A conversion that succeeded with an empty path still leaves a buffer to free before the
    // URL's text stands in.
    Pal_Mem_free(local);
    return Edr_Url_toText(url);
}

// Returns 1 only when a stream is positively found; a null path, an unreadable file or a missing
// or out-of-range offset all give 0.
int App_pdfHasXrefStream(const char *path)
{
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return 0;
    // The last "startxref" names where the newest cross-reference section starts: a table begins
    // with the keyword "xref", a stream with its object's header ("12 0 obj") and /Type /XRef.
    char tail[1024 + 1] = {0};
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    const long from = size > 1024 ? size - 1024 : 0;
    size_t n = 0;
    if (size > 0 && fseek(f, from, SEEK_SET) == 0)
        n = fread(tail, 1, sizeof tail - 1, f);
    const char *hit = nullptr;
    // No break at a match: updates are appended to a PDF, so the last hit is the newest.
    for (size_t i = 0; i + 9 <= n; i++)
        if (!memcmp(tail + i, "startxref", 9))
            hit = tail + i;
    long offset = -1;
    if (hit) {
        const char *p = hit + 9;
        while (p < tail + n && (*p == ' ' || *p == '\r' || *p == '\n' || *p == '\t'))
            p++;
        if (p < tail + n && *p >= '0' && *p <= '9') {
            offset = 0;
            // Stopping once offset reaches size keeps a long digit run from overflowing: with size
            // 5000, "99999" stops at 9999, which the range check below then refuses.
            while (p < tail + n && *p >= '0' && *p <= '9' && offset < size)
                offset = offset * 10 + (*p++ - '0');
        }
    }
    int stream = 0;
    char head[512 + 1] = {0};
    if (offset >= 0 && offset < size && fseek(f, offset, SEEK_SET) == 0) {
        const size_t got = fread(head, 1, sizeof head - 1, f);
        const char *p = head;
        while (p < head + got && (*p == ' ' || *p == '\r' || *p == '\n' || *p == '\t'))
            p++;
        if (p < head + got && *p >= '0' && *p <= '9' && strncmp(p, "xref", 4) != 0) {
            // The character after the name is checked so that a longer name such as /XRefStm does
            // not count.
            for (size_t i = 0; i + 5 <= got && !stream; i++)
                stream = !memcmp(head + i, "/XRef", 5) && (i + 5 == got || !isalnum((unsigned char)head[i + 5]));
        }
    }
    fclose(f);
    return stream;
}
