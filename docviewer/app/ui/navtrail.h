#pragma once
// The back and forward list: the ids of visited history entries with a current position, as in a
// web browser. The entries live in the history list; an id whose entry has gone looks up as null.
#include <cstdint>

struct BookmarkList;
struct BookmarkEntry;

typedef struct NavTrailNode {
    uint32_t id;
    struct NavTrailNode *next, *previous;
} NavTrailNode;

typedef struct NavTrail {
    struct BookmarkList *history; /* not owned */
    NavTrailNode *first, *last, *current;
    int count;
} NavTrail;

int NavTrail_create(NavTrail **out, struct BookmarkList *history);
void NavTrail_destroy(NavTrail **trail);
// Pushes the entry's id after the current node, cutting off what lay ahead (nothing when the
// current node already names it).
void NavTrail_visit(NavTrail *trail, const struct BookmarkEntry *entry);
void NavTrail_forget(NavTrail *trail, const struct BookmarkEntry *entry);
// The entry after or before the current node (retained), or null; the position stays.
struct BookmarkEntry *NavTrail_next(NavTrail *trail);
struct BookmarkEntry *NavTrail_previous(NavTrail *trail);
// Moves forward (steps > 0) or back (steps <= 0) and returns the entry there (retained); a walk
// past either end leaves the position where it was.
struct BookmarkEntry *NavTrail_step(NavTrail *trail, int steps);
