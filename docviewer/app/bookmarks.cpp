// The bookmark and history store: entries, the sorted list, its operations and trims. The files
// (text and old binary formats, thumbnails) are in bookmarks_file.cpp.
#include "bookmarks.h"
#include "bookmarks_internal.h"

#include "bitmap.h"
#include "pal_mem.h"
#include "ustring.h"
#include "url.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {
Bookmark_ClockFn g_clock = nullptr;
// A category is an ordinary entry whose URL has this path; BookmarkList_isCategory recognises it
// by that and by a category number other than 0.
const char16_t kCategoryPath[] = u"/hollo_dir/bookmarks/category";

// A missing text sorts before a present one, and two missing texts are equal, so entries without a
// title gather at the front.
int compareText(const char16_t *a, const char16_t *b)
{
    if (!a || !b)
        return a ? 1 : b ? -1 : 0;
    return Ustring_stricmp(a, b);
}

// Only these four parts count for sorting; URLs that differ elsewhere tie here, while
// BookmarkList_findByUrl compares with URL_ALL. Missing URLs come first.
int compareUrl(const Url *a, const Url *b)
{
    if (!a || !b)
        return a ? 1 : b ? -1 : 0;
    return Url_compare(a, b, URL_SCHEME | URL_HOST | URL_PATH | URL_QUERY);
}

// qsort has no context argument; the list's lock is held around every sort, so one word serves.
thread_local int t_sortOrder = 0;
// The array holds pointers, so qsort passes pointers to pointers, hence the extra dereference.
// t_sortOrder must be set on the same thread just before the sort.
int sortThunk(const void *a, const void *b)
{
    return BookmarkEntry_compare(*(BookmarkEntry *const *)a, *(BookmarkEntry *const *)b, t_sortOrder);
}

// Entry 12 has the suffix "-12.bmp". The result of unlink is ignored because an entry need not
// have a thumbnail file.
void deleteThumbnailFile(BookmarkList *list, uint32_t id)
{
    char suffix[32];
    snprintf(suffix, sizeof suffix, "-%u.bmp", id);
    char *path = BookmarkList_filePath(list, suffix);
    if (path)
        unlink(path);
    Pal_Mem_free(path);
}
} // namespace

void Bookmark_setClock(Bookmark_ClockFn clock) { g_clock = clock; }
int64_t Bookmark_now(void) { return g_clock ? g_clock() : (int64_t)time(nullptr); }

/* ---- entries ---- */

int BookmarkEntry_create(BookmarkEntry **out, const Url *url, const char16_t *title, Bitmap *image, uint32_t id,
                         int32_t category)
{
    *out = nullptr;
    BookmarkEntry *e = (BookmarkEntry *)Pal_Mem_calloc(1, sizeof *e);
    if (!e) {
        // The image belongs to this function from the call on, so it is destroyed on failure too
        // and the caller must not touch it afterwards.
        Bitmap_destroy(image);
        return 1;
    }
    e->refs = 1;
    e->image = image;
    e->id = id;
    e->category = category;
    e->date = (int32_t)Bookmark_now();
    // A null url or title is allowed; only a failed copy of a given one is an error. The count is
    // already 1, so the release frees the entry with its image and whichever copy was made.
    if ((url && !(e->url = Url_copy(url))) || (title && !(e->title = Ustring_strdup(title)))) {
        BookmarkEntry_release(e);
        return 1;
    }
    *out = e;
    return 0;
}

BookmarkEntry *BookmarkEntry_retain(BookmarkEntry *e)
{
    if (e)
        __atomic_add_fetch(&e->refs, 1, __ATOMIC_ACQ_REL);
    return e;
}

// Whoever drops the last reference frees the entry with its image, URL and title. The count is
// atomic, so a reference taken from a list can be released without the list's lock.
void BookmarkEntry_release(BookmarkEntry *e)
{
    if (!e || __atomic_sub_fetch(&e->refs, 1, __ATOMIC_ACQ_REL) > 0)
        return;
    Bitmap_destroy(e->image);
    Url_destroy(e->url);
    Pal_Mem_free(e->title);
    Pal_Mem_free(e);
}

char16_t *BookmarkEntry_urlText(const BookmarkEntry *e)
{
    return e && e->url ? Url_toString(e->url, URL_ALL) : nullptr;
}

// The copy is made before the old URL goes, so a failure leaves the entry as it was and passing
// the entry's own URL works.
int BookmarkEntry_setUrl(BookmarkEntry *e, const Url *url)
{
    Url *copy = url ? Url_copy(url) : nullptr;
    if (url && !copy)
        return 1;
    Url_destroy(e->url);
    e->url = copy;
    return 0;
}

// Copies before freeing, as BookmarkEntry_setUrl does; a null title clears the old one.
int BookmarkEntry_setTitle(BookmarkEntry *e, const char16_t *title)
{
    char16_t *copy = title ? Ustring_strdup(title) : nullptr;
    if (title && !copy)
        return 1;
    Pal_Mem_free(e->title);
    e->title = copy;
    return 0;
}

// Takes over the image. Setting the same bitmap again does not destroy it but still marks it
// dirty, so pixels changed in place count as unsaved.
void BookmarkEntry_setImage(BookmarkEntry *e, Bitmap *image)
{
    if (e->image != image)
        Bitmap_destroy(e->image);
    e->image = image;
    e->thumbnailDirty = 1;
}

void BookmarkEntry_setCategory(BookmarkEntry *e, int32_t category)
{
    if (e)
        e->category = category;
}

void BookmarkEntry_setViewState(BookmarkEntry *e, int32_t panX, int32_t panY, int32_t zoom)
{
    e->panX = panX;
    e->panY = panY;
    e->zoom = zoom;
}

// Changes the date only. A list sorted by date keeps its old order until it is sorted again.
void BookmarkEntry_touch(BookmarkEntry *e) { e->date = (int32_t)Bookmark_now(); }

int BookmarkEntry_compare(const BookmarkEntry *a, const BookmarkEntry *b, int order)
{
    switch (order) {
    case BOOKMARK_SORT_LABEL:
        return compareText(a->title, b->title);
    case BOOKMARK_SORT_URL:
        return compareUrl(a->url, b->url);
    case BOOKMARK_SORT_DATE:
        // Newest first: for dates 100 and 200 the result is 1, which puts 200 in front. Comparing
        // instead of subtracting avoids overflow.
        return a->date == b->date ? 0 : (b->date > a->date ? 1 : -1);
    case BOOKMARK_SORT_CATEGORY:
        if (a->category != b->category)
            return a->category < b->category ? -1 : 1;
        return compareUrl(a->url, b->url);
    // An unknown order makes all entries equal, so Bookmark_insertSorted then appends at the end.
    default:
        return 0;
    }
}

/* ---- lists ---- */

BookmarkList *BookmarkList_create(Engine_Context *engine, const char16_t *basePath, int version)
{
    BookmarkList *l = (BookmarkList *)Pal_Mem_calloc(1, sizeof *l);
    if (!l)
        return nullptr;
    l->engine = engine;
    // Ids start at 1 because 0 means no id and Bookmark_indexOfId finds nothing for it.
    l->nextId = 1;
    // Number 0 is the built-in "Default" category, so the user's categories start at 1.
    l->nextCategory = 1;
    l->version = version;
    l->categoryUrl = Url_fromString(kCategoryPath);
    if (basePath && basePath[0])
        l->basePath = Ustring_strdup(basePath);
    // The mutex comes last in the chain: it is initialised only after the allocations succeeded,
    // so the cleanup below has no mutex to destroy.
    if (!l->categoryUrl || (basePath && basePath[0] && !l->basePath) || Pal_Mutex_init(engine, &l->lock)) {
        Url_destroy(l->categoryUrl);
        Pal_Mem_free(l->basePath);
        Pal_Mem_free(l);
        return nullptr;
    }
    return l;
}

// Gives up the list's own references; an entry someone else still holds lives on. The lock is not
// taken, so no other thread may be using the list any more.
void BookmarkList_destroy(BookmarkList *l)
{
    if (!l)
        return;
    for (int i = 0; i < l->count; i++)
        BookmarkEntry_release(l->entries[i]);
    Pal_Mem_free(l->entries);
    Pal_Mem_free(l->basePath);
    Url_destroy(l->categoryUrl);
    Pal_Mutex_destroy(&l->lock);
    Pal_Mem_free(l);
}

void BookmarkList_lock(BookmarkList *l) { Pal_Mutex_lock(&l->lock); }
void BookmarkList_unlock(BookmarkList *l) { Pal_Mutex_unlock(&l->lock); }

// Takes over path without copying it, unlike BookmarkList_create, so it must be Pal_Mem memory
// that the caller no longer frees.
void BookmarkList_setBasePath(BookmarkList *l, char16_t *path)
{
    BookmarkList_lock(l);
    Pal_Mem_free(l->basePath);
    l->basePath = path;
    BookmarkList_unlock(l);
}

int BookmarkList_count(BookmarkList *l)
{
    if (!l)
        return 0;
    BookmarkList_lock(l);
    int n = l->count;
    BookmarkList_unlock(l);
    return n;
}

// The reference is taken under the lock, so a removal on another thread cannot free the entry
// first. The caller releases it. An index that has gone stale since BookmarkList_count gives null.
BookmarkEntry *BookmarkList_entryAt(BookmarkList *l, int index)
{
    if (!l)
        return nullptr;
    BookmarkList_lock(l);
    BookmarkEntry *e = index >= 0 && index < l->count ? BookmarkEntry_retain(l->entries[index]) : nullptr;
    BookmarkList_unlock(l);
    return e;
}

// row runs with the lock held and must not add or remove entries: the count is read once, and a
// change could move the array under the loop.
int BookmarkList_walk(BookmarkList *l, void (*row)(int, const BookmarkEntry *, void *), void *arg)
{
    if (!l || !row)
        return 0;
    BookmarkList_lock(l);
    const int n = l->count;
    for (int i = 0; i < n; i++)
        row(i, l->entries[i], arg);
    BookmarkList_unlock(l);
    return n;
}

// The caller holds the lock, and the index is good only while it does. For id 0 the loop ends at
// once with -1.
int Bookmark_indexOfId(BookmarkList *l, uint32_t id)
{
    for (int i = 0; id && i < l->count; i++)
        if (l->entries[i]->id == id)
            return i;
    return -1;
}

BookmarkEntry *BookmarkList_findById(BookmarkList *l, uint32_t id)
{
    if (!l)
        return nullptr;
    BookmarkList_lock(l);
    int i = Bookmark_indexOfId(l, id);
    BookmarkEntry *e = i >= 0 ? BookmarkEntry_retain(l->entries[i]) : nullptr;
    BookmarkList_unlock(l);
    return e;
}

// Returns the first match in the list's current order, with a reference the caller releases.
BookmarkEntry *BookmarkList_findByUrl(BookmarkList *l, const Url *url)
{
    if (!l || !url)
        return nullptr;
    BookmarkEntry *found = nullptr;
    BookmarkList_lock(l);
    for (int i = 0; i < l->count && !found; i++)
        if (l->entries[i]->url && Url_compare(l->entries[i]->url, url, URL_ALL) == 0)
            found = BookmarkEntry_retain(l->entries[i]);
    BookmarkList_unlock(l);
    return found;
}

// An unknown id needs no test of its own: the null entry passes through both calls and gives null
// text.
char16_t *BookmarkList_urlTextById(BookmarkList *l, uint32_t id)
{
    BookmarkEntry *e = BookmarkList_findById(l, id);
    char16_t *text = BookmarkEntry_urlText(e);
    BookmarkEntry_release(e);
    return text;
}

// Bookmarks filed under a category carry the same number as the category's own entry; the URL path
// tells the two apart.
int BookmarkList_isCategory(const BookmarkList *l, const BookmarkEntry *e)
{
    return l && e && e->category != 0 && e->url && e->url->path && l->categoryUrl->path &&
           Ustring_strcmp(e->url->path, l->categoryUrl->path) == 0;
}

// The name is borrowed from the category's entry: do not free it, and do not keep it past a rename
// or deletion of that entry. Null means no such category, or one without a title.
const char16_t *BookmarkList_categoryName(BookmarkList *l, int32_t number)
{
    if (number == 0)
        return u"Default";
    const char16_t *name = nullptr;
    BookmarkList_lock(l);
    for (int i = 0; i < l->count && !name; i++)
        if (l->entries[i]->category == number && BookmarkList_isCategory(l, l->entries[i]))
            name = l->entries[i]->title;
    BookmarkList_unlock(l);
    return name;
}

// Needs the lock held and the array already sorted by sortOrder. On success the list takes over
// the caller's reference; on failure the caller still owns it.
int Bookmark_insertSorted(BookmarkList *l, BookmarkEntry *e)
{
    BookmarkEntry **grown =
        (BookmarkEntry **)Pal_Mem_realloc(l->entries, (size_t)(l->count + 1) * sizeof(BookmarkEntry *));
    if (!grown)
        return 1;
    l->entries = grown;
    int at = 0;
    // Passing equal entries keeps them in order of arrival. With dates 300, 200, 200, 100 a new
    // 200 stops at index 3, and only the 100 moves up.
    while (at < l->count && BookmarkEntry_compare(l->entries[at], e, l->sortOrder) <= 0)
        at++;
    memmove(l->entries + at + 1, l->entries + at, (size_t)(l->count - at) * sizeof(BookmarkEntry *));
    l->entries[at] = e;
    l->count++;
    return 0;
}

int BookmarkList_add(BookmarkList *l, BookmarkEntry **out, const Url *url, const char16_t *title, Bitmap *image,
                     int32_t category)
{
    if (out)
        *out = nullptr;
    if (!l) {
        // The image is consumed on this path too, so callers need no special case.
        Bitmap_destroy(image);
        return BOOKMARK_ERR_NULL;
    }
    BookmarkList_lock(l);
    BookmarkEntry *e = nullptr;
    // The id is used up even when the creation fails, so gaps can appear in the ids but this
    // counter does not hand out the same one twice.
    int rc = BookmarkEntry_create(&e, url, title, image, l->nextId++, category);
    if (!rc) {
        // Marks the image as not yet on disk. Adding does not store the list; the file follows at
        // the next store.
        e->thumbnailDirty = 1;
        rc = Bookmark_insertSorted(l, e);
        // On success the list keeps the first reference and *out gets a second one that the caller
        // must release.
        if (rc)
            BookmarkEntry_release(e);
        else if (out)
            *out = BookmarkEntry_retain(e);
    }
    BookmarkList_unlock(l);
    return rc;
}

// A category is added as an entry with the category URL, its name as title and its own new number
// as category.
int BookmarkList_addCategory(BookmarkList *l, BookmarkEntry **out, const char16_t *name, int32_t *number)
{
    if (!l)
        return BOOKMARK_ERR_NULL;
    BookmarkList_lock(l);
    int32_t n = l->nextCategory;
    BookmarkList_unlock(l);
    int rc = BookmarkList_add(l, out, l->categoryUrl, name, nullptr, n);
    if (!rc) {
        BookmarkList_lock(l);
        // Advanced only after the add succeeded, so a failure leaves no gap in the numbers, which
        // BookmarkList_delete keeps consecutive.
        l->nextCategory++;
        BookmarkList_unlock(l);
        if (number)
            *number = n;
    }
    return rc;
}

// The caller holds the lock and passes a valid index. The entry has left the list even when the
// result, that of the store, reports an error.
int Bookmark_removeAt(BookmarkList *l, int i)
{
    BookmarkEntry *e = l->entries[i];
    deleteThumbnailFile(l, e->id);
    memmove(l->entries + i, l->entries + i + 1, (size_t)(l->count - i - 1) * sizeof(BookmarkEntry *));
    // An empty list has no array at all; freeing it here avoids a realloc to size 0, whose result
    // is not portable.
    if (--l->count == 0) {
        Pal_Mem_free(l->entries);
        l->entries = nullptr;
    } else {
        BookmarkEntry **shrunk = (BookmarkEntry **)Pal_Mem_realloc(l->entries, (size_t)l->count * sizeof *shrunk);
        // If shrinking fails the old, larger block is still valid and simply stays.
        if (shrunk)
            l->entries = shrunk;
    }
    BookmarkEntry_release(e);
    return BookmarkList_store(l);
}

// Does not lock: the caller must hold the lock, or use BookmarkList_removeByIdLocked, which takes
// it. An unknown id counts as success.
int BookmarkList_removeById(BookmarkList *l, uint32_t id)
{
    int i = Bookmark_indexOfId(l, id);
    return i < 0 ? 0 : Bookmark_removeAt(l, i);
}

int BookmarkList_removeByIdLocked(BookmarkList *l, uint32_t id)
{
    if (!l)
        return BOOKMARK_ERR_NULL;
    BookmarkList_lock(l);
    int rc = BookmarkList_removeById(l, id);
    BookmarkList_unlock(l);
    return rc;
}

int BookmarkList_delete(BookmarkList *l, uint32_t id, int32_t *currentCategory)
{
    if (!l)
        return BOOKMARK_ERR_NULL;
    BookmarkList_lock(l);
    int i = Bookmark_indexOfId(l, id);
    int rc = 0;
    if (i >= 0 && BookmarkList_isCategory(l, l->entries[i])) {
        // Read before the loop, which frees the category's entry along with its bookmarks.
        const int32_t gone = l->entries[i]->category;
        for (int k = 0; k < l->count;) {
            BookmarkEntry *e = l->entries[k];
            if (e->category == gone) {
                int r = Bookmark_removeAt(l, k);
                rc = rc ? rc : r;
                // The next entry has slid into slot k, so k must not advance.
                continue;
            }
            // Closes the gap: when 2 of categories 1 to 3 goes, the entries of 3 become 2 and
            // nextCategory drops from 4 to 3. The shift keeps the relative order, so a list sorted
            // by category needs no new sort.
            if (e->category > gone)
                e->category--;
            k++;
        }
        l->nextCategory--;
        if (currentCategory) {
            // A view of the deleted category falls back to the default one; in the same example a
            // current 3 becomes 2.
            if (*currentCategory == gone)
                *currentCategory = 0;
            else if (*currentCategory > gone)
                (*currentCategory)--;
        }
        // The renumbering itself must reach the file too.
        int r = BookmarkList_store(l);
        rc = rc ? rc : r;
    } else if (i >= 0) {
        rc = BookmarkList_removeById(l, id);
    }
    BookmarkList_unlock(l);
    return rc;
}

int BookmarkList_renameById(BookmarkList *l, uint32_t id, const char16_t *title)
{
    if (!l)
        return BOOKMARK_ERR_NULL;
    BookmarkList_lock(l);
    int i = Bookmark_indexOfId(l, id);
    // An unknown id is not an error. Renaming a category touches only its own entry, since its
    // bookmarks refer to it by number.
    int rc = i < 0 ? 0 : BookmarkEntry_setTitle(l->entries[i], title);
    if (i >= 0 && !rc) {
        t_sortOrder = l->sortOrder;
        qsort(l->entries, (size_t)l->count, sizeof(BookmarkEntry *), sortThunk);
        // Stored at once: a rename kept only in memory would be lost at exit.
        rc = BookmarkList_store(l);
    }
    BookmarkList_unlock(l);
    return rc;
}

int BookmarkList_sortOrder(BookmarkList *l)
{
    BookmarkList_lock(l);
    int o = l->sortOrder;
    BookmarkList_unlock(l);
    return o;
}

// Records the order without sorting. Follow it with BookmarkList_resort before the next add,
// because the insertion relies on the array matching sortOrder.
void BookmarkList_setSortOrder(BookmarkList *l, int order)
{
    BookmarkList_lock(l);
    l->sortOrder = order;
    BookmarkList_unlock(l);
}

void Bookmark_resortUnlocked(BookmarkList *l)
{
    t_sortOrder = l->sortOrder;
    // The test also keeps qsort away from the null array of an empty list.
    if (l->count > 1)
        qsort(l->entries, (size_t)l->count, sizeof(BookmarkEntry *), sortThunk);
}

void BookmarkList_resort(BookmarkList *l)
{
    BookmarkList_lock(l);
    Bookmark_resortUnlocked(l);
    BookmarkList_unlock(l);
}

int BookmarkList_sortMenuItem(BookmarkList *l)
{
    switch (BookmarkList_sortOrder(l)) {
    case BOOKMARK_SORT_LABEL:
        return 1;
    case BOOKMARK_SORT_URL:
        return 4;
    case BOOKMARK_SORT_DATE:
        return 2;
    // Category order has no menu item. The way back is not symmetrical:
    // BookmarkList_sortByMenuItem turns 0, like other unlisted items, into label order.
    default:
        return 0;
    }
}

void BookmarkList_sortByMenuItem(BookmarkList *l, int item)
{
    BookmarkList_lock(l);
    l->sortOrder = item == 2 ? BOOKMARK_SORT_DATE : item == 4 ? BOOKMARK_SORT_URL : BOOKMARK_SORT_LABEL;
    Bookmark_resortUnlocked(l);
    BookmarkList_unlock(l);
}

// Only a look at the id the next add would use; nothing is reserved.
uint32_t BookmarkList_nextId(BookmarkList *l)
{
    BookmarkList_lock(l);
    uint32_t n = l->nextId;
    BookmarkList_unlock(l);
    return n;
}

/* ---- trims ---- */

namespace {
void BookmarkEntry_dropThumbnail(BookmarkList *l, BookmarkEntry *e)
{
    Bitmap_destroy(e->image);
    e->image = nullptr;
    // Cleared so that the image just dropped does not count as waiting to be written.
    e->thumbnailDirty = 0;
    deleteThumbnailFile(l, e->id);
}

// The trims work newest first; the list's own order comes back afterwards.
int enterDateOrder(BookmarkList *l)
{
    int own = l->sortOrder;
    if (own != BOOKMARK_SORT_DATE) {
        l->sortOrder = BOOKMARK_SORT_DATE;
        Bookmark_resortUnlocked(l);
    }
    return own;
}

// Has to run under the same lock hold as enterDateOrder, with the order that one returned, so
// other users of the lock do not meet the borrowed date order.
void leaveDateOrder(BookmarkList *l, int own)
{
    if (own != BOOKMARK_SORT_DATE) {
        l->sortOrder = own;
        Bookmark_resortUnlocked(l);
    }
}
} // namespace

void BookmarkList_trimByAge(BookmarkList *l, int64_t removeBefore, int64_t thumbnailsBefore)
{
    if (!l)
        return;
    BookmarkList_lock(l);
    int own = enterDateOrder(l);
    // The oldest entries are at the end, so both loops stop at the first one young enough. With
    // limits 1000 and 2000, an entry dated 1000 is removed, one dated 1500 loses its thumbnail,
    // and one dated exactly 2000 keeps it.
    while (l->count > 0 && l->entries[l->count - 1]->date <= removeBefore)
        Bookmark_removeAt(l, l->count - 1);
    for (int i = l->count - 1; i >= 0 && l->entries[i]->date < thumbnailsBefore; i--)
        BookmarkEntry_dropThumbnail(l, l->entries[i]);
    leaveDateOrder(l, own);
    BookmarkList_unlock(l);
}

void BookmarkList_trimToCount(BookmarkList *l, int keep, int keepThumbnails)
{
    if (!l)
        return;
    BookmarkList_lock(l);
    int own = enterDateOrder(l);
    // A negative keep empties the list. With five entries, keep 3 and keepThumbnails 1, the two
    // oldest go, the next two lose their thumbnails and the newest keeps its own.
    while (l->count > (keep < 0 ? 0 : keep))
        Bookmark_removeAt(l, l->count - 1);
    for (int i = l->count - 1; i >= 0 && i >= keepThumbnails; i--)
        BookmarkEntry_dropThumbnail(l, l->entries[i]);
    leaveDateOrder(l, own);
    BookmarkList_unlock(l);
}
