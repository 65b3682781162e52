// Saving a link's target: the safe name, the new file and the copy.
#include "linksave.h"

#include "charset.h"
#include "hexdigit.h"
#include "localfile.h"
#include "pal_mem.h"
#include "url.h"
#include "urlstream.h"
#include "ustring.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// A save tries at most this many names: the plain one, then "-1" up to "-999". A reserved name
// uses up a try too.
enum { TRIES = 1000 };

// Whether the folder that will hold path is folder itself (no link or ".." leads elsewhere).
bool insideFolder(const char *folder, const char *path)
{
    char realFolder[PATH_MAX], realParent[PATH_MAX];
    std::string parent(path);
    // Only the parent is resolved, because the file itself may not exist yet and realpath fails on
    // a missing path. A failure on either side counts as outside.
    parent = parent.substr(0, parent.rfind('/'));
    if (!realpath(folder, realFolder) || !realpath(parent.c_str(), realParent))
        return false;
    return strcmp(realFolder, realParent) == 0;
}

} // namespace

char *LinkSave_safeName(const char16_t *segment)
{
    std::u16string decoded;
    for (const char16_t *p = segment; p && *p; p++) {
        // The order of the tests matters: p[2] is looked at only when p[1] is a hex digit, so a
        // "%" at the very end does not read past the terminator. "%41" gives 4 * 16 + 1 = 65, an
        // "A"; a "%" without two hex digits is kept as it is.
        if (*p == u'%' && Plat_hexDigit(p[1]) >= 0 && Plat_hexDigit(p[2]) >= 0) {
            decoded.push_back((char16_t)(Plat_hexDigit(p[1]) * 16 + Plat_hexDigit(p[2])));
            p += 2;
        } else {
            decoded.push_back(*p);
        }
    }
    // The checks run on the decoded text, so "%2F" is caught as "/" and "%2e%2e" as a leading dot.
    bool bad = decoded.empty() || decoded[0] == u'.';
    for (char16_t c : decoded)
        if (c < 0x20 || c == 0x7f || c == u'/' || c == u'\\' || c == u':')
            bad = true;
    if (decoded.size() > LINKSAVE_NAME_MAX) {
        // Keep the extension: it tells the viewer what the file is.
        const size_t dot = decoded.rfind(u'.');
        // An extension is kept only up to 10 characters, dot included. A 120-character name ending
        // in ".html" becomes its first 96 - 5 = 91 characters plus those 5.
        std::u16string ext = dot != std::u16string::npos && decoded.size() - dot <= 10 ? decoded.substr(dot) : u"";
        decoded = decoded.substr(0, LINKSAVE_NAME_MAX - ext.size()) + ext;
    }
    char *out = nullptr;
    if (bad || Charset_fromUtf16N(decoded.data(), decoded.size(), &out, CHARSET_UTF8, nullptr) != 0 || !out)
        return Pal_strdup("download");
    return out;
}

char *App_saveTarget(const Url *source)
{
    const char16_t *path = source ? source->path : nullptr;
    size_t end = path ? Ustring_strlen(path) : 0;
    while (end > 0 && (path[end - 1] == u'/' || path[end - 1] == u'\\'))
        end--;
    size_t start = end;
    // Only "/" splits segments here, so a "\\" inside one stays and makes LinkSave_safeName answer
    // "download".
    while (start > 0 && path[start - 1] != u'/')
        start--;
    // A page at a folder's address (or at the site's root) is its index page.
    if (start == end)
        return Pal_strdup("index.html");
    std::u16string segment(path + start, path + end);
    return LinkSave_safeName(segment.c_str());
}

int LinkSave_isReserved(const char *name)
{
    static const char *const own[] = {"choices.txt", "zqk", "thresholds.txt", "cpolicy.dat", "cindex.dat", "cdata.dat",
                                      "rawimage-map.txt"};
    for (const char *o : own)
        if (strcasecmp(name, o) == 0)
            return 1;
    // The bookmark and history lists and their thumbnails: "bm-store", "hist-temp", "bm-12.bmp".
    const size_t n = strlen(name);
    // The length test keeps the comparison from starting before the name. "hist-temp" is compared
    // from 9 - 5 = 4.
    for (const char *suffix : {"-store", "-temp"})
        if (n >= strlen(suffix) && strcmp(name + n - strlen(suffix), suffix) == 0)
            return 1;
    return 0;
}

int LinkSave_createTarget(const char *folder, const char *name, char **path, int *fd)
{
    *path = nullptr;
    *fd = -1;
    std::string base(name), ext;
    const size_t dot = base.rfind('.');
    // "a.tar.gz" splits at its last dot, so the second candidate is "a.tar-1.gz". A dot in first
    // place does not start an extension.
    if (dot != std::string::npos && dot > 0) {
        ext = base.substr(dot);
        base = base.substr(0, dot);
    }
    for (int n = 0; n < TRIES; n++) {
        std::string candidate = n ? base + "-" + std::to_string(n) + ext : base + ext;
        if (LinkSave_isReserved(candidate.c_str()))
            continue;
        std::string full = std::string(folder) + "/" + candidate;
        if (!insideFolder(folder, full.c_str()))
            return LINKSAVE_ERR_NAME;
        // O_EXCL makes the test for an existing file and the creation one step; a taken name gives
        // EEXIST and the loop goes on to the next number.
        int f = open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (f >= 0) {
            *path = Pal_strdup(full.c_str());
            if (!*path) {
                // The caller would never learn of this file, so it is removed here.
                close(f);
                unlink(full.c_str());
                return 1;
            }
            *fd = f;
            return 0;
        }
        if (errno != EEXIST)
            return LOCALFILE_ERR_WRITE;
    }
    return LINKSAVE_ERR_NAME;
}

int LinkSave_run(Engine_Context *engine, Url *source, const char *folder, LinkSave_AskFn ask, void *askArg,
                 LinkSave_ProgressFn progress, char **saved)
{
    if (saved)
        *saved = nullptr;
    if (!source || !folder || !ask)
        return 5376;
    UrlStream *in = nullptr;
    uint32_t flags = 0;
    int rc = Url_openStream(source, URLSTREAM_READ, &in, &flags, engine);
    if (rc)
        return rc;
    uint64_t size = 0;
    const uint64_t *length = nullptr;
    // When the stream gives no length, size stays 0: ask is told 0 and the space check below
    // cannot fail.
    if (UrlStream_query(in, URLSTREAM_QUERY_SIZE, &length) == 0 && length)
        size = *length;
    char *name = App_saveTarget(source);
    char16_t *wideName = nullptr;
    char16_t *sourceText = Url_toString(source, URL_ALL);
    if (!name || Charset_cstrToUtf16(name, &wideName, CHARSET_UTF8, engine) != 0)
        rc = 1;
    // Nothing is written before the user has agreed.
    if (!rc && !ask(askArg, wideName, size, sourceText))
        rc = LINKSAVE_ERR_DECLINED;
    struct statvfs fs;
    if (!rc && statvfs(folder, &fs) == 0 && (uint64_t)fs.f_bavail * fs.f_frsize < size)
        rc = LINKSAVE_ERR_SPACE;
    char *path = nullptr;
    int fd = -1;
    if (!rc)
        rc = LinkSave_createTarget(folder, name, &path, &fd);
    uint64_t copied = 0;
    // Stopping here skips the copy loop, and the empty file just created is removed below.
    if (!rc && progress && progress(askArg, LINKSAVE_STARTING, 0))
        rc = LINKSAVE_STOPPED;
    while (!rc) {
        const uint8_t *data = nullptr;
        size_t got = 0;
        rc = UrlStream_read(in, URLSTREAM_MAX_BLOCK, &data, &got);
        if (rc || got == 0)
            break;
        for (size_t done = 0; !rc && done < got;) {
            // write may take fewer bytes than offered, so done moves on by what it took. A result
            // of 0 counts as an error, or the loop could spin forever.
            ssize_t w = write(fd, data + done, got - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                rc = LOCALFILE_ERR_WRITE;
            else
                done += (size_t)w;
        }
        if (!rc)
            rc = UrlStream_consume(in, got);
        copied += got;
        // Between pieces the copy may be stopped (the program closing): what was written goes.
        if (!rc && progress && progress(askArg, LINKSAVE_COPYING, copied))
            rc = LINKSAVE_STOPPED;
    }
    // The single | makes close run even when fsync has failed; || would skip it and leak the
    // descriptor. An earlier error in rc is kept.
    if (fd >= 0 && ((!rc && fsync(fd) != 0) | (close(fd) != 0)) && !rc)
        rc = LOCALFILE_ERR_WRITE;
    // path is set only after LinkSave_createTarget has made a new file, so a file that was there
    // before is not removed.
    if (rc && path)
        unlink(path); /* no partial file is left behind */
    if (!rc && progress)
        progress(askArg, LINKSAVE_FINISHED, copied);
    // On success the caller takes over path and must free it; otherwise it is freed here.
    if (!rc && saved)
        *saved = path;
    else
        Pal_Mem_free(path);
    UrlStream_close(in);
    Pal_Mem_free(name);
    Pal_Mem_free(wideName);
    Pal_Mem_free(sourceText);
    return rc;
}
