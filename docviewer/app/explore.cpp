// The explorer's folder, its listing through the URL streams and the listing's orders. The folder
// is kept as plain text; it is escaped only when it becomes a URL, so a name with "%" or "#" in
// it is one file and not an escape or a fragment.
#include "explore.h"

#include "pal_mem.h"
#include "url.h"
#include "urlstream.h"
#include "ustring.h"

#include <cstdlib>
#include <cstring>

namespace {
// Stands in for a missing or empty start folder, and listFolder sets isHome by an exact comparison
// with this text, so the closing "/" matters.
const char16_t kHome[] = u"file://home/";
enum { GROW = 16, ROOT_PREFIX = 12 /* "file://home/" */ };

// The "%" pass has to run first: later it would also escape the "%" that the other two passes put
// in, and "#" would end up escaped twice. The caller frees the result, which is null if a pass
// fails.
char16_t *escaped(const char16_t *text)
{
    char16_t *a = Ustring_escapeChar(text, u'%');
    char16_t *b = a ? Ustring_escapeChar(a, u'#') : nullptr;
    char16_t *c = b ? Ustring_escapeChar(b, u'?') : nullptr;
    Pal_Mem_free(a);
    Pal_Mem_free(b);
    return c;
}

Url *parsed(const char16_t *text)
{
    char16_t *e = escaped(text);
    Url *u = e ? Url_fromString(e) : nullptr;
    Pal_Mem_free(e);
    return u;
}

char16_t *concat(const char16_t *a, const char16_t *b, const char16_t *c)
{
    char16_t *s = Ustring_strdup(a);
    s = s ? Ustring_append(s, b) : nullptr;
    return s && c ? Ustring_append(s, c) : s;
}

bool isFolderFlags(uint32_t f) { return (f & EXPLORE_FOLDER) && !(f & EXPLORE_BAD_PATH); }

int compareName(const ExploreEntry *a, const ExploreEntry *b)
{
    const bool fa = a->flags & EXPLORE_FOLDER, fb = b->flags & EXPLORE_FOLDER;
    if (fa != fb)
        return fa ? -1 : 1;
    return Ustring_stricmp(a->name, b->name);
}

// The result points into name and includes the dot: "a.tar.gz" gives ".gz". A name without a dot
// gives null.
const char16_t *extension(const char16_t *name)
{
    const char16_t *dot = Ustring_strrchr(name, u'.');
    return dot ? dot : nullptr;
}

// qsort hands its comparator no extra argument, so the order travels through this variable; being
// per thread, sorts on two threads do not disturb each other.
thread_local int t_order = EXPLORE_ORDER_NAME;
int sortThunk(const void *a, const void *b)
{
    return Explore_compare((const ExploreEntry *)a, (const ExploreEntry *)b, t_order);
}

// Expects *entries null and *count 0, because capacity starts at 0 here. On failure the entries
// finished so far stay in the list, and the caller frees them with App_freeFolderList.
int listOnce(Engine_Context *engine, ExploreRoots *roots, ExploreEntry **entries, int *count)
{
    Url *url = parsed(roots->folder);
    if (!url)
        return 1;
    UrlStream *s = nullptr;
    uint32_t flags = 0;
    int rc = Url_openStream(url, URLSTREAM_DIRECTORY, &s, &flags, engine);
    Url_destroy(url);
    if (rc)
        return rc;
    int capacity = 0;
    const char16_t *name = nullptr;
    while (!rc && UrlStream_readDirEntry(s, &name) == 0 && name) {
        // Drops "." and ".." together with every other name that starts with a dot.
        if (name[0] == u'.')
            continue;
        if (*count == capacity) {
            ExploreEntry *grown =
                (ExploreEntry *)Pal_Mem_realloc(*entries, (size_t)(capacity + GROW) * sizeof(ExploreEntry));
            if (!grown) {
                rc = 1;
                break;
            }
            *entries = grown;
            capacity += GROW;
        }
        ExploreEntry *e = &(*entries)[*count];
        memset(e, 0, sizeof *e);
        e->name = Ustring_strdup(name);
        // The name is joined on directly, so the folder text has to end in "/".
        char16_t *path = concat(roots->folder, name, nullptr);
        if (!e->name || !path) {
            // The count has not been raised for this entry yet, so App_freeFolderList would not
            // reach its name; it is freed here.
            Pal_Mem_free(e->name);
            Pal_Mem_free(path);
            rc = 1;
            break;
        }
        uint64_t size = 0;
        e->flags = roots->stat(engine, path, &size, &e->modified);
        Pal_Mem_free(path);
        // Low word first: 5368709120 bytes (0x140000000) become size[0] = 0x40000000 and size[1] =
        // 1.
        e->size[0] = (uint32_t)size;
        e->size[1] = (uint32_t)(size >> 32);
        (*count)++;
    }
    UrlStream_close(s);
    return rc;
}
} // namespace

// Finds out what a path is by opening it: first as a directory, then for reading. A readable file
// returns 0 with no flag set, and a path that opens neither way returns EXPLORE_BAD_PATH. Size is
// filled in only for files and stays 0 for folders.
uint32_t App_statPath(Engine_Context *engine, const char16_t *path, uint64_t *size, int64_t *modified)
{
    *size = 0;
    *modified = 0;
    Url *url = path ? parsed(path) : nullptr;
    if (!url)
        return EXPLORE_BAD_PATH;
    uint32_t kind = 0;
    UrlStream *s = nullptr;
    uint32_t flags = 0;
    if (Url_openStream(url, URLSTREAM_DIRECTORY, &s, &flags, engine) == 0) {
        kind = EXPLORE_FOLDER;
        // The plain file loader serves no archives; only another loader can report one.
        int32_t streamKind = 0;
        if (s->kind != URLLOADER_FILE && UrlStream_query(s, URLSTREAM_QUERY_KIND, &streamKind) == 0 && streamKind == 2)
            kind |= EXPLORE_ARCHIVE;
        if (flags & 0x8000000)
            kind |= EXPLORE_MARKED;
    } else if (Url_openStream(url, URLSTREAM_READ, &s, &flags, engine) == 0) {
        const uint64_t *length = nullptr;
        if (UrlStream_query(s, URLSTREAM_QUERY_SIZE, &length) == 0 && length)
            *size = *length;
    } else {
        kind = EXPLORE_BAD_PATH;
    }
    if (s) {
        // The query hands back a pointer, so the value is copied out before the stream is closed.
        const int64_t *mtime = nullptr;
        if (UrlStream_query(s, URLSTREAM_QUERY_MTIME, &mtime) == 0 && mtime)
            *modified = *mtime;
        UrlStream_close(s);
    }
    Url_destroy(url);
    return kind;
}

int ExploreRoots_create(ExploreRoots **out, const char16_t *startFolder, int32_t allowEnum)
{
    *out = (ExploreRoots *)Pal_Mem_calloc(1, sizeof(ExploreRoots));
    if (!*out)
        return 1;
    (*out)->allowEnum = allowEnum;
    (*out)->stat = App_statPath;
    (*out)->startFolder = Ustring_strdup(startFolder && startFolder[0] ? startFolder : kHome);
    // The reset copies startFolder into folder, so startFolder has to be set first. The zeroed
    // allocation lets destroy run on a half-built object.
    if (!(*out)->startFolder || ExploreRoots_reset(*out)) {
        ExploreRoots_destroy(*out);
        *out = nullptr;
        return 1;
    }
    return 0;
}

void ExploreRoots_destroy(ExploreRoots *r)
{
    if (!r)
        return;
    Pal_Mem_free(r->folder);
    Pal_Mem_free(r->startFolder);
    Pal_Mem_free(r);
}

int ExploreRoots_reset(ExploreRoots *r) { return ExploreRoots_setFolder(r, r->startFolder); }

int ExploreRoots_setFolder(ExploreRoots *r, const char16_t *folder)
{
    // Copied before the old text is freed: the argument may be r->folder itself, and when memory
    // runs out the current folder stays as it was.
    char16_t *copy = Ustring_strdup(folder ? folder : kHome);
    if (!copy)
        return 1;
    Pal_Mem_free(r->folder);
    r->folder = copy;
    return 0;
}

// Leaves the list empty (null and 0), the state listOnce needs before it can fill it again.
void App_freeFolderList(ExploreEntry **entries, int *count)
{
    for (int i = 0; *entries && i < *count; i++)
        Pal_Mem_free((*entries)[i].name);
    Pal_Mem_free(*entries);
    *entries = nullptr;
    *count = 0;
}

int ExploreRoots_listFolder(Engine_Context *engine, ExploreRoots *r, ExploreEntry **entries, int *count,
                            int *isHome)
{
    *entries = nullptr;
    *count = 0;
    if (!r->folder && ExploreRoots_reset(r))
        return 1;
    int rc = 1;
    // The first pass lists the current folder; if that fails, the second lists the start folder,
    // which by then is also r->folder. isHome is worked out again in each pass, so it describes
    // the folder really shown.
    for (int pass = 0; pass < 2; pass++) {
        if (isHome)
            *isHome = Ustring_strcmp(r->folder, kHome) == 0;
        rc = listOnce(engine, r, entries, count);
        if (!rc)
            return 0;
        App_freeFolderList(entries, count);
        const size_t n = Ustring_strlen(r->folder);
        // Inside an archive the error is the answer; elsewhere the start folder is shown instead.
        if (n >= 5 && Ustring_strcmpAscii(r->folder + n - 5, ".zip/") == 0)
            return rc;
        if (ExploreRoots_reset(r))
            return 1;
    }
    return rc;
}

// A refused move is not an error: it returns 0 with *changed set to 0. A return of 1 leaves
// *changed at 1, so look at the return value first.
int ExploreRoots_enter(Engine_Context *engine, ExploreRoots *r, const char16_t *name, int *changed)
{
    *changed = 1;
    if (!r->folder && ExploreRoots_reset(r))
        return 1;
    if (name && name[0] == u'.' && name[1] == u'.') {
        // The last "/" beyond the root's own ("file://home/" ends at index 11) closes a sub-folder:
        // cutting there and after the "/" before it leaves the parent.
        const char16_t *slash = Ustring_strrchr(r->folder, u'/');
        if (!slash || slash - r->folder <= ROOT_PREFIX - 1) {
            *changed = 0;
            return 0;
        }
        r->folder[slash - r->folder] = 0;
        char16_t *previous = Ustring_strrchr(r->folder, u'/');
        if (previous)
            previous[1] = 0;
        return 0;
    }
    char16_t *path = concat(r->folder, name ? name : u"", u"/");
    if (!path)
        return 1;
    uint64_t size;
    int64_t modified;
    const uint32_t f = r->stat(engine, path, &size, &modified);
    // A plain folder can always be entered; an archive only if its flags share a bit with
    // allowEnum.
    const bool enter = isFolderFlags(f) && (!(f & EXPLORE_ARCHIVE) || (f & (uint32_t)r->allowEnum));
    if (enter) {
        Pal_Mem_free(r->folder);
        // r->folder takes over path, which already ends in the "/" that later joins rely on.
        r->folder = path;
    } else {
        Pal_Mem_free(path);
        *changed = 0;
    }
    return 0;
}

// Escapes the joined text for use as a URL, with no "/" added even for a folder. The caller frees
// it; null means memory ran out.
char16_t *ExploreRoots_entryUrl(const ExploreRoots *r, const ExploreEntry *e)
{
    char16_t *plain = concat(r->folder, e->name, nullptr);
    char16_t *out = plain ? escaped(plain) : nullptr;
    Pal_Mem_free(plain);
    return out;
}

// Ties in any order fall back to compareName, which puts folders first and then compares names
// without regard to case.
int Explore_compare(const ExploreEntry *a, const ExploreEntry *b, int order)
{
    switch (order) {
    case EXPLORE_ORDER_DATE: {
        const bool fa = a->flags & EXPLORE_FOLDER, fb = b->flags & EXPLORE_FOLDER;
        if (fa != fb)
            return fa ? -1 : 1;
        if (a->modified != b->modified)
            return a->modified < b->modified ? -1 : 1;
        return compareName(a, b);
    }
    case EXPLORE_ORDER_TYPE: {
        const bool fa = a->flags & EXPLORE_FOLDER, fb = b->flags & EXPLORE_FOLDER;
        if (fa != fb)
            return fa ? -1 : 1;
        const char16_t *ea = extension(a->name), *eb = extension(b->name);
        // Names without an extension come before those with one, so "readme" sorts ahead of
        // "a.txt"; if both lack one, the names decide.
        if (!ea || !eb) {
            if (ea || eb)
                return ea ? 1 : -1;
        } else if (int r = Ustring_stricmp(ea, eb)) {
            return r;
        }
        return compareName(a, b);
    }
    case EXPLORE_ORDER_SIZE:
        // The high word decides first: 4 GiB is {0, 1} and sorts after 3000000000 bytes,
        // {3000000000, 0}. Folders are not grouped here; App_statPath gives them size 0, so they
        // land at the start, ahead of empty files by the name comparison.
        if (a->size[1] != b->size[1])
            return a->size[1] < b->size[1] ? -1 : 1;
        if (a->size[0] != b->size[0])
            return a->size[0] < b->size[0] ? -1 : 1;
        return compareName(a, b);
    default:
        return compareName(a, b);
    }
}

void Explore_sortEntries(ExploreEntry *entries, int count, int order)
{
    if (count < 2)
        return;
    // Has to be set before qsort, since sortThunk reads it at each comparison.
    t_order = order;
    qsort(entries, (size_t)count, sizeof(ExploreEntry), sortThunk);
}

// Item 4 belongs to no order, and an unknown order gives 0.
int Explore_sortItemOfOrder(int order)
{
    switch (order) {
    case EXPLORE_ORDER_NAME: return 1;
    case EXPLORE_ORDER_DATE: return 2;
    case EXPLORE_ORDER_TYPE: return 3;
    case EXPLORE_ORDER_SIZE: return 5;
    default: return 0;
    }
}

// Reverses Explore_sortItemOfOrder for 1, 2, 3 and 5; other items, 0 and 4 among them, fall back
// to the name order.
int Explore_orderOfSortItem(int item)
{
    return item == 2 ? EXPLORE_ORDER_DATE : item == 3 ? EXPLORE_ORDER_TYPE : item == 5 ? EXPLORE_ORDER_SIZE
                                                                                       : EXPLORE_ORDER_NAME;
}
