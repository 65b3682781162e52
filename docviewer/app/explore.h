#pragma once
// The explorer's engine side: the folder being shown (a URL text below "file://home/" or
// "file://root/"), entering and leaving folders, the listing of a folder and its order.
#include <cstdint>

struct Engine_Context;

enum {
    EXPLORE_BAD_PATH = 0x1,   /* the path could not be parsed or examined */
    EXPLORE_FOLDER = 0x2,
    EXPLORE_MARKED = 0x8,     /* the loader's attribute bit 0x8000000 */
    EXPLORE_ARCHIVE = 0x20,   /* a folder whose loader reports kind 2 (an archive) */

    EXPLORE_ERR_UNREADABLE = 794,

    EXPLORE_ORDER_NAME = 5,
    EXPLORE_ORDER_DATE = 6,
    EXPLORE_ORDER_TYPE = 7,
    EXPLORE_ORDER_SIZE = 8
};

typedef struct ExploreEntry {
    char16_t *name;    /* no path */
    uint32_t flags;    /* EXPLORE_* */
    uint32_t size[2];  /* low word first; 0 for folders */
    int64_t modified;  /* seconds since 1970, 0 when unknown */
} ExploreEntry;

// Examines one path (a URL text): its kind flags, size and modification time.
typedef uint32_t (*Explore_StatFn)(Engine_Context *engine, const char16_t *path, uint64_t *size, int64_t *modified);

typedef struct ExploreRoots {
    char16_t *folder;       /* URL text ending in "/" */
    char16_t *startFolder;  /* where a reset goes */
    int32_t allowEnum;      /* "AllowEnum": kind bits of archive folders that may be entered */
    Explore_StatFn stat;    /* App_statPath, or a test's double */
} ExploreRoots;

int ExploreRoots_create(ExploreRoots **out, const char16_t *startFolder, int32_t allowEnum);
void ExploreRoots_destroy(ExploreRoots *roots);
int ExploreRoots_reset(ExploreRoots *roots);
int ExploreRoots_setFolder(ExploreRoots *roots, const char16_t *folder);
// Lists the current folder: every name not beginning with "." with its kind and size. A folder
// that cannot be opened is replaced by the start folder, listed once more.
int ExploreRoots_listFolder(Engine_Context *engine, ExploreRoots *roots, ExploreEntry **entries, int *count,
                            int *isHome);
// Enters a sub-folder, or goes up with "..". *changed is 0 when the folder stayed.
int ExploreRoots_enter(Engine_Context *engine, ExploreRoots *roots, const char16_t *name, int *changed);
// The folder text and the entry's name with "%", "#" and "?" escaped (a new text).
char16_t *ExploreRoots_entryUrl(const ExploreRoots *roots, const ExploreEntry *entry);
void App_freeFolderList(ExploreEntry **entries, int *count);

uint32_t App_statPath(Engine_Context *engine, const char16_t *path, uint64_t *size, int64_t *modified);

// "FileOrder" (5 name, 6 date, 7 type, 8 size; anything else by name).
void Explore_sortEntries(ExploreEntry *entries, int count, int fileOrder);
int Explore_compare(const ExploreEntry *a, const ExploreEntry *b, int fileOrder);
int Explore_sortItemOfOrder(int fileOrder);
int Explore_orderOfSortItem(int item);
