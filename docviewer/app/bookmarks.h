#pragma once
// The bookmark and history store: an ordered, locked list of counted entries mirrored to a UTF-16
// text file ("-store") with one BMP thumbnail per entry. The same store keeps the bookmarks and
// the history; the old binary list files (versions 2 and 3) are read and converted.
#include "pal_thread.h"

#include <cstdint>

struct Engine_Context;
struct Url;
struct Bitmap;

enum {
    BOOKMARK_ERR_NULL = 5376,     /* a missing argument */
    BOOKMARK_ERR_FORMAT = 5387,   /* a list file whose format is not recognised */
    BOOKMARK_ERR_VERSION = 5401,  /* an unknown version, or a thumbnail for an entry without id */
    BOOKMARK_ERR_LINE = 5403,     /* an entry line that cannot be parsed (skipped by the load) */

    BOOKMARK_SORT_LABEL = 0,
    BOOKMARK_SORT_URL = 1,
    BOOKMARK_SORT_DATE = 2,
    BOOKMARK_SORT_CATEGORY = 3,

    BOOKMARK_LINE_MAX = 2047,     /* characters of one entry line */
    BOOKMARK_TITLE_MAX = 1024,    /* characters kept of an old binary field */
    BOOKMARK_LIMIT = 100,         /* bookmarks (categories included) the application keeps */
    HISTORY_LIMIT = 100,
    HISTORY_LIFE_MAX = 28
};

typedef struct BookmarkEntry {
    struct Url *url;        /* owned, may be null */
    struct Bitmap *image;   /* thumbnail (RGB565), owned, may be null: the default page picture */
    char16_t *title;        /* owned, may be null */
    int32_t date;           /* seconds since 1970 of the creation or the last visit */
    int32_t panX, panY, zoom;
    int thumbnailDirty;     /* the image is not yet in its thumbnail file */
    uint32_t id;            /* unique in its list; 0 none */
    int32_t category;
    int refs;
} BookmarkEntry;

typedef struct BookmarkList {
    Pal_Mutex lock;
    BookmarkEntry **entries;
    int count;
    int sortOrder;
    char16_t *basePath;     /* below file://localhost/, no leading slash */
    uint32_t nextId;
    int version;
    int32_t nextCategory;
    struct Url *categoryUrl;
    Engine_Context *engine; /* for the file names; may be null in tests */
} BookmarkList;

typedef int64_t (*Bookmark_ClockFn)(void);
// Replaces the seconds clock (tests); null restores the system's.
void Bookmark_setClock(Bookmark_ClockFn clock);
int64_t Bookmark_now(void);

/* ---- entries ---- */
int BookmarkEntry_create(BookmarkEntry **out, const struct Url *url, const char16_t *title, struct Bitmap *image,
                         uint32_t id, int32_t category);
BookmarkEntry *BookmarkEntry_retain(BookmarkEntry *e);
void BookmarkEntry_release(BookmarkEntry *e);
char16_t *BookmarkEntry_urlText(const BookmarkEntry *e);
int BookmarkEntry_setUrl(BookmarkEntry *e, const struct Url *url);
int BookmarkEntry_setTitle(BookmarkEntry *e, const char16_t *title);
void BookmarkEntry_setImage(BookmarkEntry *e, struct Bitmap *image);
void BookmarkEntry_setCategory(BookmarkEntry *e, int32_t category);
void BookmarkEntry_setViewState(BookmarkEntry *e, int32_t panX, int32_t panY, int32_t zoom);
void BookmarkEntry_touch(BookmarkEntry *e);
int BookmarkEntry_compare(const BookmarkEntry *a, const BookmarkEntry *b, int order);
// One text line (no line feed) in version 4 or 5; tabs and line feeds of the title become spaces.
int BookmarkEntry_write(const BookmarkEntry *e, int version, char16_t **out);
// Parses one line (without its line feed) of a file of that version.
int BookmarkEntry_read(const char16_t *line, size_t length, int version, BookmarkEntry **out);

/* ---- lists ---- */
BookmarkList *BookmarkList_create(Engine_Context *engine, const char16_t *basePath, int version);
void BookmarkList_destroy(BookmarkList *list);
void BookmarkList_setBasePath(BookmarkList *list, char16_t *path);
void BookmarkList_lock(BookmarkList *list);
void BookmarkList_unlock(BookmarkList *list);
int BookmarkList_open(BookmarkList *list, int loadThumbnails);
int BookmarkList_store(BookmarkList *list);
int BookmarkList_storeLocked(BookmarkList *list);
int BookmarkList_count(BookmarkList *list);
BookmarkEntry *BookmarkList_entryAt(BookmarkList *list, int index);
// Every entry in the list's order, under the list's lock, to row (index, entry, arg): one
// consistent look at a list the application thread may change at any time. The entry is the
// list's own for the call's length. The count walked.
int BookmarkList_walk(BookmarkList *list, void (*row)(int index, const BookmarkEntry *entry, void *arg), void *arg);
BookmarkEntry *BookmarkList_findById(BookmarkList *list, uint32_t id);
BookmarkEntry *BookmarkList_findByUrl(BookmarkList *list, const struct Url *url);
char16_t *BookmarkList_urlTextById(BookmarkList *list, uint32_t id);
const char16_t *BookmarkList_categoryName(BookmarkList *list, int32_t number);
int BookmarkList_isCategory(const BookmarkList *list, const BookmarkEntry *e);
int BookmarkList_add(BookmarkList *list, BookmarkEntry **out, const struct Url *url, const char16_t *title,
                     struct Bitmap *image, int32_t category);
int BookmarkList_addCategory(BookmarkList *list, BookmarkEntry **out, const char16_t *name, int32_t *number);
// The user's deletion: an entry, or a category with its bookmarks (later categories move down).
// *currentCategory (may be null) follows the renumbering.
int BookmarkList_delete(BookmarkList *list, uint32_t id, int32_t *currentCategory);
int BookmarkList_removeById(BookmarkList *list, uint32_t id);
int BookmarkList_removeByIdLocked(BookmarkList *list, uint32_t id);
// Renames and re-sorts; the list is stored at once so a rename survives the next exit.
int BookmarkList_renameById(BookmarkList *list, uint32_t id, const char16_t *title);
int BookmarkList_sortOrder(BookmarkList *list);
void BookmarkList_setSortOrder(BookmarkList *list, int order);
void BookmarkList_resort(BookmarkList *list);
int BookmarkList_sortMenuItem(BookmarkList *list);
void BookmarkList_sortByMenuItem(BookmarkList *list, int item);
void BookmarkList_trimByAge(BookmarkList *list, int64_t removeBefore, int64_t thumbnailsBefore);
void BookmarkList_trimToCount(BookmarkList *list, int keep, int keepThumbnails);
uint32_t BookmarkList_nextId(BookmarkList *list);

// The local file path of the list's file with that suffix ("-store", "-temp", "-12.bmp"; UTF-8,
// Pal_Mem; null when the name cannot be made).
char *BookmarkList_filePath(BookmarkList *list, const char *suffix);

/* ---- thumbnails ---- */
// Reads one of our own thumbnail files (uncompressed 24-bit BMP) as an RGB565 bitmap.
int Bookmark_readBmp(const char *path, struct Bitmap **out);
