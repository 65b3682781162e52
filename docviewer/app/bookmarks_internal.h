#pragma once
// Routines the two halves of the store share; the caller holds the list's lock.
#include "bookmarks.h"

int Bookmark_indexOfId(BookmarkList *list, uint32_t id);
int Bookmark_insertSorted(BookmarkList *list, BookmarkEntry *entry);
int Bookmark_removeAt(BookmarkList *list, int index);
void Bookmark_resortUnlocked(BookmarkList *list);
int BookmarkEntry_loadThumbnail(BookmarkList *list, BookmarkEntry *entry);
int BookmarkEntry_saveThumbnail(BookmarkList *list, BookmarkEntry *entry);
// Writes the whole list to the file at temp (its old content replaced); on failure temp is gone.
int BookmarkList_save(BookmarkList *list, const char *temp);
