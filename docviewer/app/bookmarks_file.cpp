// The files of the bookmark and history store: the UTF-16 text list (versions 4 and 5), the old
// binary list (versions 2 and 3, read and converted), and the BMP thumbnails.
//
// The list file is replaced, never rewritten in place: the whole list goes to "-temp", which is
// flushed to the disk and then renamed over "-store", so a kill at any moment leaves either the
// old or the new list whole. A load finds "-temp" when "-store" is missing.
#include "bookmarks.h"
#include "bookmarks_internal.h"

#include "bitmap.h"
#include "charset.h"
#include "localfile.h"
#include "pal_mem.h"
#include "url.h"
#include "ustring.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum {
    READ_CHUNK = 4096,
    OLD_FIELD_BYTES = 2048,
    BMP_MAX_SIDE = 1024,
    ERR_OPEN = 780
};

const char *const kSortTexts[4] = {"Sort by label", "Sort by url", "Sort by date", "Sort by category"};

/* ---- a file read in chunks of at most 4096 bytes ---- */
struct Reader {
    int fd;
    uint8_t buf[READ_CHUNK];
    size_t pos, len;
    bool eof;
    std::string *seen; /* every byte read, when set */
};

bool fill(Reader *r)
{
    if (r->pos < r->len)
        return true;
    if (r->eof)
        return false;
    ssize_t n;
    do
        n = read(r->fd, r->buf, READ_CHUNK);
    while (n < 0 && errno == EINTR);
    r->pos = 0;
    r->len = n > 0 ? (size_t)n : 0;
    if (n <= 0)
        r->eof = true;
    if (r->seen)
        r->seen->append((const char *)r->buf, r->len);
    return r->len > 0;
}

bool nextByte(Reader *r, uint8_t *b)
{
    if (!fill(r))
        return false;
    *b = r->buf[r->pos++];
    return true;
}

bool nextUnit(Reader *r, char16_t *u)
{
    uint8_t lo, hi;
    if (!nextByte(r, &lo) || !nextByte(r, &hi))
        return false;
    *u = (char16_t)(lo | (hi << 8));
    return true;
}

// One line of the text format. 1 with a line, 0 at the end of the file (a last line that has no
// line feed is a cut write and is not taken). *tooLong tells that the line was longer than
// BOOKMARK_LINE_MAX: its text is not kept, but the reading goes on after it.
int nextLine(Reader *r, char16_t *line, size_t *length, bool *tooLong)
{
    *length = 0;
    *tooLong = false;
    char16_t u;
    while (nextUnit(r, &u)) {
        if (u == u'\n') {
            line[*length] = 0;
            return 1;
        }
        if (*length < BOOKMARK_LINE_MAX)
            line[(*length)++] = u;
        else
            *tooLong = true;
    }
    return 0;
}

/* ---- numbers of an entry line ---- */

// Fields 3 onwards: an empty field is 0; anything that is not an optional "-" and digits makes
// the whole line unreadable.
bool parseNumber(const char16_t *s, size_t n, bool isUnsigned, int64_t *value)
{
    *value = 0;
    if (n == 0)
        return true;
    size_t i = 0;
    bool negative = false;
    if (!isUnsigned && s[0] == u'-') {
        negative = true;
        i = 1;
    }
    if (i == n)
        return false;
    int64_t v = 0;
    for (; i < n; i++) {
        if (s[i] < u'0' || s[i] > u'9')
            return false;
        v = v * 10 + (s[i] - u'0');
        if (v > 0xffffffffLL)
            return false;
    }
    v = negative ? -v : v;
    if (!isUnsigned && (v < INT32_MIN || v > INT32_MAX))
        return false;
    *value = v;
    return true;
}

void appendAscii(std::u16string &s, const char *a)
{
    while (*a)
        s.push_back((char16_t)(unsigned char)*a++);
}

void appendNumber(std::u16string &s, long long v)
{
    char buf[24];
    snprintf(buf, sizeof buf, "%lld", v);
    appendAscii(s, buf);
}

char *utf8(const char16_t *text, Engine_Context *engine)
{
    char *out = nullptr;
    if (!text || Charset_fromUtf16N(text, Ustring_strlen(text), &out, CHARSET_UTF8, engine) != 0)
        return nullptr;
    return out;
}

void makeParents(const char *path)
{
    std::string p(path);
    for (size_t i = 1; i < p.size(); i++)
        if (p[i] == '/') {
            p[i] = 0;
            mkdir(p.c_str(), 0700);
            p[i] = '/';
        }
}

bool writeAll(int fd, const void *data, size_t n)
{
    const uint8_t *p = (const uint8_t *)data;
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

void syncFolderOf(const char *path)
{
    std::string dir(path);
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

/* ---- the old binary format ---- */

// The record being read: fields of one entry, carried from chunk to chunk.
struct OldRecord {
    char16_t title[BOOKMARK_TITLE_MAX + 1];
    char16_t url[BOOKMARK_TITLE_MAX + 1];
    bool hasTitle, hasUrl;
    int64_t date, id, panX, panY, zoom;
    unsigned seen; /* bit n: type n seen */
};

int readOld(BookmarkList *l, Reader *r)
{
    uint8_t head[12];
    for (int i = 0; i < 12; i++)
        if (!nextByte(r, &head[i]))
            return 1;
    auto word = [&](int at) { return (uint32_t)head[at] | head[at + 1] << 8 | head[at + 2] << 16 | (uint32_t)head[at + 3] << 24; };
    const uint32_t version = word(0);
    if (version != 2 && version != 3)
        return 1;
    l->sortOrder = (int)word(4);
    l->nextId = word(8);
    const int highest = version == 2 ? 3 : 6;
    unsigned want = 0;
    for (int t = 1; t <= highest; t++)
        want |= 1u << t;
    OldRecord *rec = (OldRecord *)Pal_Mem_calloc(1, sizeof *rec);
    if (!rec)
        return 1;
    int rc = 0;
    uint8_t type;
    while (!rc && nextByte(r, &type)) {
        if (type > 6)
            continue;
        if (type <= 1) {
            char16_t *text = type == 0 ? rec->title : rec->url;
            size_t n = 0;
            char16_t u;
            // A string that the end of the file cuts short is taken as read; a longer one is cut.
            while (nextUnit(r, &u) && u != 0)
                if (n < BOOKMARK_TITLE_MAX)
                    text[n++] = u;
            text[n] = 0;
            (type == 0 ? rec->hasTitle : rec->hasUrl) = true;
        } else {
            const int size = type == 4 || type == 5 ? 10 : 6;
            uint8_t b[10] = {0};
            for (int i = 0; i < size; i++)
                nextByte(r, &b[i]);
            const int32_t v = (int32_t)((uint32_t)b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24);
            int64_t *slot[] = {nullptr, nullptr, &rec->date, &rec->id, &rec->panX, &rec->panY, &rec->zoom};
            *slot[type] = type == 3 ? (int64_t)(uint32_t)v : v;
        }
        rec->seen |= 1u << type;
        if ((rec->seen & want) != want)
            continue;
        Url *url = rec->hasUrl ? Url_fromString(rec->url) : nullptr;
        if (rec->hasUrl && !url) {
            rc = 1; /* a URL text that does not parse fails the whole old file */
            break;
        }
        const uint32_t id = (uint32_t)rec->id;
        BookmarkEntry *e = nullptr;
        if (url && id != 0 && id < l->nextId &&
            BookmarkEntry_create(&e, url, rec->hasTitle ? rec->title : nullptr, nullptr, id, 0) == 0) {
            e->date = (int32_t)rec->date;
            BookmarkEntry_setViewState(e, (int32_t)rec->panX, (int32_t)rec->panY, (int32_t)rec->zoom);
            if (BookmarkEntry_loadThumbnail(l, e) || Bookmark_insertSorted(l, e))
                BookmarkEntry_release(e);
        }
        Url_destroy(url);
        memset(rec, 0, sizeof *rec);
    }
    Pal_Mem_free(rec);
    return rc;
}

/* ---- the text format ---- */

int readText(BookmarkList *l, Reader *r, int loadThumbnails, bool *partial)
{
    if (l->version < 4)
        return BOOKMARK_ERR_FORMAT;
    uint8_t a, b;
    if (!nextByte(r, &a) || !nextByte(r, &b) || a != 0xFF || b != 0xFE)
        return BOOKMARK_ERR_FORMAT;
    char16_t *line = (char16_t *)Pal_Mem_malloc((BOOKMARK_LINE_MAX + 1) * sizeof(char16_t));
    if (!line)
        return 1;
    size_t n;
    bool tooLong;
    int64_t fileVersion = 0;
    int rc = 0;
    // Versions above 5 are refused: their lines have a field count this reader does not know.
    if (!nextLine(r, line, &n, &tooLong) || tooLong || !parseNumber(line, n, true, &fileVersion) || n == 0 ||
        fileVersion < 4 || fileVersion > 5)
        rc = BOOKMARK_ERR_FORMAT;
    if (!rc && nextLine(r, line, &n, &tooLong)) {
        for (int i = 0; i < 4; i++)
            if (!tooLong && Ustring_strcmpAscii(line, kSortTexts[i]) == 0)
                l->sortOrder = i;
        while (!rc && nextLine(r, line, &n, &tooLong)) {
            if (tooLong)
                continue; /* only this line is lost; the ones after it still load */
            BookmarkEntry *e = nullptr;
            if (BookmarkEntry_read(line, n, (int)fileVersion, &e))
                continue;
            if (e->id >= l->nextId)
                l->nextId = e->id + 1;
            const bool category = BookmarkList_isCategory(l, e);
            if (category && e->category >= l->nextCategory)
                l->nextCategory = e->category + 1;
            if (loadThumbnails && !category && BookmarkEntry_loadThumbnail(l, e)) {
                BookmarkEntry_release(e);
                continue;
            }
            rc = Bookmark_insertSorted(l, e);
            if (rc) {
                BookmarkEntry_release(e);
                *partial = true;
            }
        }
    }
    Pal_Mem_free(line);
    return rc;
}

// The list file, and whether it is "-store" (not a "-temp" still to be renamed into its place).
int openForRead(BookmarkList *l, int *fd, bool *isStore)
{
    *fd = -1;
    for (const char *suffix : {"-store", "-temp"}) {
        char *path = BookmarkList_filePath(l, suffix);
        if (!path)
            return 1;
        *fd = open(path, O_RDONLY);
        Pal_Mem_free(path);
        *isStore = suffix[1] == 's';
        if (*fd >= 0)
            return 0;
        if (errno != ENOENT)
            break;
    }
    return ERR_OPEN;
}

// The bytes of the list file a save writes; with saveThumbnails, the entries' changed
// thumbnails are written on the way.
int listBytes(BookmarkList *l, bool saveThumbnails, std::string *bytes)
{
    const int version = l->version < 4 ? 4 : l->version;
    if (version > 5)
        return 1;
    std::u16string text;
    text.push_back(u'\xFEFF');
    appendNumber(text, version);
    text.push_back(u'\n');
    const int order = l->sortOrder >= 0 && l->sortOrder <= 3 ? l->sortOrder : BOOKMARK_SORT_DATE;
    appendAscii(text, kSortTexts[order]);
    text.push_back(u'\n');
    int rc = 0;
    for (int i = 0; !rc && i < l->count; i++) {
        char16_t *line = nullptr;
        rc = BookmarkEntry_write(l->entries[i], version, &line);
        if (!rc) {
            text += line;
            text.push_back(u'\n');
            if (saveThumbnails && !BookmarkList_isCategory(l, l->entries[i]))
                rc = BookmarkEntry_saveThumbnail(l, l->entries[i]);
        }
        Pal_Mem_free(line);
    }
    bytes->clear();
    bytes->reserve(text.size() * 2);
    for (char16_t u : text) {
        bytes->push_back((char)(u & 0xff));
        bytes->push_back((char)(u >> 8));
    }
    return rc;
}

} // namespace

char *BookmarkList_filePath(BookmarkList *l, const char *suffix)
{
    if (!l || !l->basePath)
        return nullptr;
    char16_t *text = Ustring_fromAscii("file://localhost/");
    text = Ustring_append(text, l->basePath);
    text = Ustring_appendAscii(text, suffix);
    Url *url = text ? Url_fromString(text) : nullptr;
    Pal_Mem_free(text);
    char16_t *local = nullptr;
    char *path = nullptr;
    if (url && Url_toLocalPath(url, &local, l->engine) == 0)
        path = utf8(local, l->engine);
    Pal_Mem_free(local);
    Url_destroy(url);
    return path;
}

int BookmarkEntry_write(const BookmarkEntry *e, int version, char16_t **out)
{
    *out = nullptr;
    if (version != 4 && version != 5)
        return BOOKMARK_ERR_VERSION;
    char16_t *url = BookmarkEntry_urlText(e);
    if (!url)
        return 1;
    std::u16string s;
    // Tabs and line feeds would cut the title's line in two or shift its fields.
    for (const char16_t *t = e->title; t && *t; t++)
        s.push_back(*t == u'\t' || *t == u'\n' || *t == u'\r' ? u' ' : *t);
    s.push_back(u'\t');
    for (const char16_t *t = url; *t; t++)
        s.push_back(*t == u'\t' || *t == u'\n' || *t == u'\r' ? u' ' : *t);
    Pal_Mem_free(url);
    const long long numbers[] = {e->date, (int32_t)e->id, e->panX, e->panY, e->zoom, e->category};
    for (int i = 0; i < (version == 5 ? 6 : 5); i++) {
        s.push_back(u'\t');
        appendNumber(s, numbers[i]);
    }
    *out = Ustring_strndup(s.data(), s.size());
    return *out ? 0 : 1;
}

int BookmarkEntry_read(const char16_t *line, size_t length, int version, BookmarkEntry **out)
{
    *out = nullptr;
    const int fields = version == 5 ? 8 : version == 4 ? 7 : 0;
    if (!fields)
        return BOOKMARK_ERR_VERSION;
    const char16_t *start[8];
    size_t len[8];
    size_t at = 0;
    for (int f = 0; f < fields; f++) {
        start[f] = line + at;
        size_t end = at;
        if (f < fields - 1) {
            while (end < length && line[end] != u'\t')
                end++;
            if (end == length)
                return BOOKMARK_ERR_LINE;
        } else {
            end = length;
        }
        len[f] = end - at;
        at = end + 1;
    }
    int64_t v[6] = {0};
    for (int f = 2; f < fields; f++)
        if (!parseNumber(start[f], len[f], f == 3, &v[f - 2]))
            return BOOKMARK_ERR_LINE;
    // An entry whose URL does not parse could never be written again, and with it no later store
    // of the whole list would succeed: such a line is dropped.
    char16_t *urlText = Ustring_strndup(start[1], len[1]);
    if (!urlText)
        return 1;
    Url *url = len[1] ? Url_fromString(urlText) : nullptr;
    Pal_Mem_free(urlText);
    if (!url || v[1] == 0) {
        Url_destroy(url);
        return BOOKMARK_ERR_LINE;
    }
    char16_t *title = len[0] ? Ustring_strndup(start[0], len[0]) : nullptr;
    int rc = len[0] && !title ? 1 : BookmarkEntry_create(out, url, title, nullptr, (uint32_t)v[1], (int32_t)v[5]);
    Url_destroy(url);
    Pal_Mem_free(title);
    if (rc)
        return rc;
    (*out)->date = (int32_t)v[0];
    BookmarkEntry_setViewState(*out, (int32_t)v[2], (int32_t)v[3], (int32_t)v[4]);
    return 0;
}

int BookmarkList_open(BookmarkList *l, int loadThumbnails)
{
    if (!l)
        return BOOKMARK_ERR_NULL;
    BookmarkList_lock(l);
    int fd;
    bool isStore = false;
    int rc = openForRead(l, &fd, &isStore);
    Reader *r = nullptr;
    if (!rc) {
        r = (Reader *)Pal_Mem_calloc(1, sizeof *r);
        rc = r ? 0 : 1;
    }
    bool partial = false;
    std::string read;
    if (!rc) {
        r->fd = fd;
        r->seen = &read;
        uint8_t head[4];
        int got = 0;
        while (got < 4 && nextByte(r, &head[got]))
            got++;
        if (got < 4) {
            rc = BOOKMARK_ERR_FORMAT;
        } else {
            const uint32_t first = (uint32_t)head[0] | head[1] << 8 | head[2] << 16 | (uint32_t)head[3] << 24;
            r->pos = 0; /* the first four bytes are still in the buffer */
            rc = first < 4 ? readOld(l, r) : readText(l, r, loadThumbnails, &partial);
        }
    }
    if (fd >= 0)
        close(fd);
    Pal_Mem_free(r);
    // Written back at once where the file is not what a save writes: an old file becomes a text
    // file, unreadable lines leave it, a "-temp" takes the place of "-store". A file that is
    // already so stays as it is, and the start waits on no disk for it. A load that stopped
    // part-way is never written back, or the entries it did not reach would be lost.
    std::string again;
    if (!rc && !partial && (!isStore || listBytes(l, false, &again) || again != read))
        rc = BookmarkList_store(l);
    BookmarkList_unlock(l);
    return rc;
}

int BookmarkList_save(BookmarkList *l, const char *temp)
{
    if ((l->version < 4 ? 4 : l->version) > 5)
        return 1;
    makeParents(temp);
    const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return ERR_OPEN;
    std::string bytes;
    int rc = listBytes(l, true, &bytes);
    if (!rc)
        rc = writeAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0 ? 0 : LOCALFILE_ERR_WRITE;
    if (close(fd) != 0 && !rc)
        rc = LOCALFILE_ERR_WRITE;
    if (rc)
        unlink(temp);
    return rc;
}

int BookmarkList_store(BookmarkList *l)
{
    if (!l)
        return BOOKMARK_ERR_NULL;
    char *temp = BookmarkList_filePath(l, "-temp");
    char *store = BookmarkList_filePath(l, "-store");
    int rc = temp && store ? BookmarkList_save(l, temp) : 1;
    // The old list stays whole until the new one is on disk: the rename replaces it in one step.
    if (!rc) {
        rc = rename(temp, store) == 0 ? 0 : LOCALFILE_ERR_RENAME;
        if (!rc)
            syncFolderOf(store);
    }
    Pal_Mem_free(temp);
    Pal_Mem_free(store);
    return rc;
}

int BookmarkList_storeLocked(BookmarkList *l)
{
    if (!l)
        return BOOKMARK_ERR_NULL;
    BookmarkList_lock(l);
    int rc = BookmarkList_store(l);
    BookmarkList_unlock(l);
    return rc;
}

/* ---- thumbnails ---- */

int BookmarkEntry_loadThumbnail(BookmarkList *l, BookmarkEntry *e)
{
    if (!e->id)
        return BOOKMARK_ERR_VERSION;
    char suffix[32];
    snprintf(suffix, sizeof suffix, "-%u.bmp", e->id);
    char *path = BookmarkList_filePath(l, suffix);
    Bitmap *image = nullptr;
    if (path && Bookmark_readBmp(path, &image) != 0)
        unlink(path); /* a bad thumbnail gives way to the default page picture */
    Pal_Mem_free(path);
    Bitmap_destroy(e->image);
    e->image = image;
    e->thumbnailDirty = 0;
    return 0;
}

int BookmarkEntry_saveThumbnail(BookmarkList *l, BookmarkEntry *e)
{
    if (!e->thumbnailDirty || !e->id || !e->image)
        return 0;
    char suffix[32];
    snprintf(suffix, sizeof suffix, "-%u.bmp", e->id);
    char *path = BookmarkList_filePath(l, suffix);
    int rc = path ? Bitmap_writeBmpFile(e->image, path) : 1;
    Pal_Mem_free(path);
    if (!rc)
        e->thumbnailDirty = 0;
    return rc;
}

int Bookmark_readBmp(const char *path, Bitmap **out)
{
    *out = nullptr;
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return ERR_OPEN;
    uint8_t h[54];
    int rc = read(fd, h, sizeof h) == (ssize_t)sizeof h ? 0 : BOOKMARK_ERR_FORMAT;
    auto u32 = [&](int at) { return (uint32_t)h[at] | h[at + 1] << 8 | h[at + 2] << 16 | (uint32_t)h[at + 3] << 24; };
    int32_t width = 0, height = 0;
    uint32_t offset = 0;
    if (!rc) {
        offset = u32(10);
        width = (int32_t)u32(18);
        height = (int32_t)u32(22);
        const int bpp = h[28] | h[29] << 8;
        const bool topDown = height < 0;
        if (topDown)
            height = -height;
        if (h[0] != 'B' || h[1] != 'M' || u32(14) < 40 || bpp != 24 || u32(30) != 0 || width <= 0 ||
            width > BMP_MAX_SIDE || height <= 0 || height > BMP_MAX_SIDE)
            rc = BOOKMARK_ERR_FORMAT;
        if (!rc)
            rc = Bitmap_create(out, width, height, 2, 0);
        const size_t rowBytes = ((size_t)width * 3 + 3) & ~(size_t)3;
        uint8_t *row = rc ? nullptr : (uint8_t *)Pal_Mem_malloc(rowBytes);
        if (!rc && !row)
            rc = 1;
        if (!rc && lseek(fd, offset, SEEK_SET) != (off_t)offset)
            rc = BOOKMARK_ERR_FORMAT;
        for (int32_t y = 0; !rc && y < height; y++) {
            if (read(fd, row, rowBytes) != (ssize_t)rowBytes) {
                rc = BOOKMARK_ERR_FORMAT;
                break;
            }
            const int32_t line = topDown ? y : height - 1 - y;
            uint16_t *dst = (uint16_t *)((*out)->pixels + (size_t)line * (*out)->stride);
            for (int32_t x = 0; x < width; x++) {
                const uint8_t *p = row + x * 3; /* blue, green, red */
                dst[x] = (uint16_t)((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
            }
        }
        Pal_Mem_free(row);
    }
    close(fd);
    if (rc) {
        Bitmap_destroy(*out);
        *out = nullptr;
    }
    return rc;
}
