#pragma once
// Saving a link's target into the user's folder. The page only suggests the name (the last
// segment of the target's path): it is decoded and checked, never allowed to leave the folder,
// never put over an existing file or one of the program's own, and nothing is written until the
// user has said yes to the name, size and source shown.
#include <cstddef>
#include <cstdint>

struct Engine_Context;
struct Url;

enum {
    LINKSAVE_NAME_MAX = 96,        /* characters kept of a suggested name */
    LINKSAVE_ERR_DECLINED = 5399,  /* the user said no; nothing was written */
    LINKSAVE_ERR_SPACE = 5398,     /* not enough free space */
    LINKSAVE_ERR_NAME = 5400       /* no free name could be found */
};

// Shows name, size and source and answers 1 to go ahead.
typedef int (*LinkSave_AskFn)(void *arg, const char16_t *name, uint64_t size, const char16_t *source);
// How the copy goes (phases below) with the bytes copied so far; an answer of nonzero stops the
// copy where it is (the partial file is removed and LINKSAVE_STOPPED returned).
enum { LINKSAVE_STARTING = 1, LINKSAVE_COPYING = 2, LINKSAVE_FINISHED = 3, LINKSAVE_STOPPED = 47 };
typedef int (*LinkSave_ProgressFn)(void *arg, int phase, uint64_t copied);

// A safe file name (UTF-8, Pal_Mem) from a URL's last path segment: percent escapes decoded;
// separators, control characters, leading dots, "." and ".." refused (the fallback "download"
// is given instead); the length capped.
char *LinkSave_safeName(const char16_t *segment);
// The name a link's target is saved under (UTF-8, Pal_Mem): the last segment of its path, any
// trailing "/" and "\\" ignored, made safe by LinkSave_safeName; "index.html" when the path has
// no segment. Null without memory.
char *App_saveTarget(const struct Url *source);
// True for the names of the program's own files that must never be written by a save.
int LinkSave_isReserved(const char *name);
// Creates a new, empty file for name in folder (never an existing one: "name-1.ext", "name-2.ext"
// ... are tried) and gives its path and open descriptor.
int LinkSave_createTarget(const char *folder, const char *name, char **path, int *fd);
// The whole save: asks first, then copies the source in pieces of at most 4096 bytes into a new
// file of folder; a failed or stopped copy removes what it wrote. progress (may be null) hears of
// the start, of each piece and of the end, with askArg. *saved (may be null) gets the path.
int LinkSave_run(Engine_Context *engine, struct Url *source, const char *folder, LinkSave_AskFn ask, void *askArg,
                 LinkSave_ProgressFn progress, char **saved);
