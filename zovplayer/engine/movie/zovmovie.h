/* Characters, the display list, shape building, the render pass and timelines. */
#ifndef ZOVMOVIE_H
#define ZOVMOVIE_H

#include "zovraster.h"
#include "zovstream.h"

enum {
    ZovCharShape = 0, ZovCharBitmap = 1, ZovCharButton = 2, ZovCharFont = 3, ZovCharText = 4,
    ZovCharSprite = 6, ZovCharMorph = 7, ZovCharEditText = 9, ZovCharSound = 51,
    ZovCharMovieProxy = 97, ZovCharLevelRoot = 98
};

/* Characters made while playing rather than read from a movie: the empty sprite an unloaded clip
 * leaves (0xFFFC, from its owner's character pool), the object a movie loaded into a clip shows
 * (0xFFFD) and a level's root (0xFFFE), both allocated on their own. Each belongs to the one
 * object that shows it and goes with it; none is entered in a dictionary. */
enum { ZovCharEmptySpriteId = 0xFFFC, ZovCharMovieProxyId = 0xFFFD, ZovCharLevelRootId = 0xFFFE };
enum { ZovCharFromMovie = 0, ZovCharRuntimePooled = 1, ZovCharRuntimeAllocated = 2 };

/* Levels other than 0 hang under the display list's root at this depth plus their number: above
 * every depth the root movie uses, so they draw over it in the order of their numbers. */
enum { ZovLevelDepthBase = 0x40000000 };

typedef struct ZovCharacter {
    struct ZovCharacter *next;   /* same hash bucket */
    int32_t id, type, tagCode;
    int32_t dataPos;             /* tag body position after the id (and bounds for shapes) */
    int32_t tagEnd;
    ZovRect bounds;              /* twips; morph shapes: at the start */
    ZovRect endBounds;           /* morph shapes: at the end */
    ZovBitmap bitmap;
    int32_t decoded;             /* bitmaps: decoding was tried */
    int32_t frameCount;          /* sprites */
    int32_t fontFlags;           /* fonts: 0x08 wide offsets */
    int32_t glyphCount;          /* fonts */
    int32_t buttonFlags;         /* DefineButton2: the flags byte (1 track as menu) */
    int32_t cxformPos;           /* DefineButtonCxform data, or 0 */
    int32_t soundFlags;          /* sounds: bit 0 loop */
    int32_t infoPos, infoEnd;    /* fonts: the DefineFontInfo body after the font id, or 0 */
    int32_t namePos;             /* DefineFont2: its name's length byte */
    int32_t runtime;             /* ZovCharFromMovie, or how a run-time character was made */
} ZovCharacter;

struct ZovTimeline;
struct ZovDisplay;

/* The focused text field, remembered while a timeline moves to another frame so that a field
 * placed again at its depth gets the focus and editing state back; no variable: nothing focused. */
typedef struct {
    int32_t depth;
    const char *variable;            /* inside the character data */
    int32_t anchor, caret, dragging;
} ZovFocusSnapshot;

typedef struct ZovObject {
    struct ZovDisplay *display;
    struct ZovObject *parent, *next, *firstChild;
    struct ZovObject *lastFound;     /* the child the last placement found or made, or null: frames
                                        place their objects in rising depth, so the next search
                                        starts there */
    ZovCharacter *character;
    int32_t depth, ratio;
    char   *name;
    struct ZovTimeline *timeline;    /* sprites */
    ZovMatrix matrix;
    ZovColorTransform cxform;
    ZovRect drawn;                   /* sub-pixels, where last drawn, or empty */
    int32_t dirty, visible, clipDepth;
    ZovEdge  *edges;
    ZovPaint *paints;
    int32_t buttonState;             /* buttons: 0 none, 1 idle, 2 over-up, 3 over-down, 4 out-down */
    int32_t scriptControlled;        /* a script set its geometry or drags it: frames move it no more */
    struct ZovEditText *editText;    /* edit-text characters: the field, or null */
} ZovObject;

typedef struct {
    ZovMatrix matrix;
    ZovColorTransform cxform;
    int32_t flags;        /* 1 move, 2 character, 4 matrix, 8 cxform, 0x10 ratio, 0x20 name, 0x40 clip depth */
    ZovCharacter *character;
    int32_t depth, ratio, clipDepth;
    const char *name;
} ZovPlaceInfo;

typedef struct ZovTimeline {
    ZovStream s;
    struct ZovTimeline *owner;       /* whose dictionary resolves ids */
    struct ZovDisplay *display;
    ZovObject *object;               /* the object showing this timeline */
    int32_t firstTag, loaded;        /* usable data ends at loaded */
    int32_t end, frame, seek, playing, loop, changed;
    int32_t frameCount, status;
    const char *label;
    /* owner timelines only */
    uint8_t *buffer;
    int32_t expected;                /* -1 until the header is known */
    uint8_t staging[8];
    int32_t staged, headerParsed, framesLoaded, scanPos;
    ZovRect frameRect;
    ZovFixed rate;
    int32_t period, version;
    int32_t jpegTablesPos, jpegTablesEnd;
    ZovCharacter *dict[128];
    ZovBlockPool charPool;
    struct { const char *name; int32_t id; } exports[255];   /* names point into the image */
    int32_t exportCount;
    int32_t poolReady;
    struct ZovTimeline *nextClip;    /* the display's list of timelines */
    struct ZovScriptObject *scriptObject;   /* the clip's script object, made on first use */
    struct ZovLyrics *lyrics;        /* owner timelines: the lyrics of tag 202, or null */
    const uint8_t *clipActions;      /* the placement's clip actions, inside the image, or null */
    int32_t clipActionsLength;
    int32_t clipEvents;              /* every event the clip actions name */
    char *movieAddress;              /* owner timelines: the movie's address, or null */
    int32_t level;                   /* a level's number (the root's is 0), else -1 */
} ZovTimeline;

typedef struct ZovDisplay {
    ZovObject root;
    ZovRaster raster;
    ZovBlockPool edgePool, paintPool, objectPool;
    int32_t poolsReady;
    ZovSurface *surface;
    ZovMatrix view;                  /* twips to sub-pixels */
    int32_t quality;                 /* 0, 1, 2: sub-pixel factor 1, 2, 4 */
    int32_t noSmoothing;             /* bitmaps are drawn nearest-texel */
    int32_t backgroundPicture;       /* a host picture lies under the movie */
    ZovRect clip;                    /* sub-pixels */
    ZovRect dirty[4];
    int32_t nDirty;
    ZovRect changed;                 /* pixels drawn by the last render */
    int32_t changedFlag;
    uint32_t background;             /* 0x00BBGGRR, or 0xFFFFFFFF: white */
    int32_t bgPriority;
    int32_t instanceCounter;
    ZovTimeline *clips;
    struct ASContext *script;        /* the instance's script machine, or null */
    /* Button tracking: the button under the pointer and its state (1 idle, 2 over-up,
     * 3 over-down, 4 out-down), with its identity kept across rebuilds. */
    struct ZovObject *tracked;
    int32_t trackState;
    struct ZovObject *trackParent;
    ZovCharacter *trackChar;
    int32_t trackDepth, trackRatio;
    struct ZovObject *focus;         /* the button the keypad has chosen, or null */
    ZovRect focusRect;               /* its hit area, sub-pixels */
    ZovTimeline *drag;               /* the clip being dragged, or null */
    int32_t dragLock, dragConstrained, dragStarted;
    ZovRect dragRect;                /* twips, in the clip's parent */
    ZovPoint dragRef;                /* the last pointer point, twips in the parent */
    struct ZovEditText *texts;       /* every edit-text field, newest first */
    struct ZovEditText *textFocus;   /* the field the keys go to, or null */
    int32_t textHolding;             /* the focused field holds the pointer (a selection drag) */
    int32_t caretVisible;
    ZovFocusSnapshot focusSnapshot;
    struct ZovInstance *inst;        /* the instance the display list belongs to */
    ZovObject focusFrame;            /* the focus highlight's edges while a pass draws them */
    uint8_t changedCall[300];        /* the script that calls a field's "_changed" frame */
} ZovDisplay;

/* The host's picture under the movie: a bitmap character and a shape character covering the
 * frame buffer, placed at depth 0 of the root. */
enum { ZovBackgroundBitmapId = 55500, ZovBackgroundShapeId = 55501 };
void ZovBackgroundPictureMake(ZovTimeline *root);

/* Dictionary. */
ZovCharacter *ZovCharFind(ZovTimeline *owner, int id);
ZovCharacter *ZovCharAdd(ZovTimeline *owner, int id);
void ZovCharRemoveAll(ZovTimeline *owner);
/* Removes a character unless a placed object still shows it; 1 when removed. */
int  ZovCharRemove(ZovTimeline *owner, int id);
/* Exported names: the first entry of a name stays; lookups ignore ASCII case and prefer the
 * newest entry; -1 when the name is not exported. */
void ZovExportAdd(ZovTimeline *owner, int id, const char *name);
int  ZovExportFind(ZovTimeline *owner, const char *name);
int  ZovDefineTag(ZovTimeline *t, int code);
int  ZovBitmapDecode(ZovTimeline *owner, ZovCharacter *ch);

/* Display list. */
int  ZovDisplayInit(ZovDisplay *d);
void ZovDisplayFree(ZovDisplay *d);
ZovObject *ZovDisplayPlace(ZovDisplay *d, ZovObject *parent, const ZovPlaceInfo *info);
ZovObject *ZovDisplayModify(ZovObject *parent, const ZovPlaceInfo *info);
void ZovDisplayRemoveDepth(ZovDisplay *d, ZovObject *parent, int depth);
void ZovDisplayUnlink(ZovDisplay *d, ZovObject **link);
void ZovObjectChanged(ZovObject *o);
void ZovObjectFreeEdges(ZovObject *o);
/* Destroys every object under o (its drawn places repaint); no unload handlers run. Under the
 * display list's root the levels stay (they are not the root movie's). */
void ZovDisplayDestroyChildren(ZovDisplay *d, ZovObject *o);
/* Gives a run-time character back (nothing for a movie's own). */
void ZovCharRelease(ZovCharacter *ch);
void ZovDisplayBeginRebuild(ZovDisplay *d, ZovObject *sprite, ZovObject **saved);
void ZovDisplayEndRebuild(ZovDisplay *d, ZovObject *sprite, ZovObject *saved);
void ZovDisplayRegisterClip(ZovDisplay *d, ZovTimeline *t);
void ZovDisplayUnregisterClip(ZovDisplay *d, ZovTimeline *t);

/* Dirty rectangles, view and render pass. */
void ZovDisplaySetView(ZovDisplay *d, const ZovRect *frame, const ZovRect *window, int quality);
void ZovDisplaySetBackground(ZovDisplay *d, uint32_t colour, int priority);
void ZovDisplayInvalidate(ZovDisplay *d, const ZovRect *r);
void ZovDisplayInvalidateAll(ZovDisplay *d);
void ZovDisplayRefreshBounds(ZovDisplay *d);
void ZovDisplayGetDirty(ZovDisplay *d, ZovRect *out);
void ZovDisplayRender(ZovDisplay *d);
int  ZovObjectBuildEdges(ZovObject *o, const ZovMatrix *full, const ZovColorTransform *cx);
/* Pieces for objects that draw themselves: a paint with a sort key, one glyph of a font at a
 * place of the object's twips scaled from the 1024-unit em square, a filled rectangle in
 * twips. Each returns null or 0 when memory ran out. */
ZovTimeline *ZovObjectOwner(ZovObject *o);
ZovPaint *ZovObjectAddPaint(ZovObject *o, uint32_t key);
int  ZovObjectAddGlyph(ZovObject *o, const ZovCharacter *font, int index, ZovFixed scale, int32_t x, int32_t y,
                       const ZovMatrix *full, ZovPaint *paint);
int  ZovObjectAddRect(ZovObject *o, const ZovRect *twips, const ZovMatrix *full, ZovPaint *paint);

/* Hit tests: 1 when the point (sub-pixels) lies inside the object's own shapes (strokes
 * included; children are not tested); the topmost object of any kind under a point given in
 * frame-buffer pixels, or null. */
int  ZovObjectHitTest(ZovObject *o, const ZovMatrix *full, const ZovColorTransform *cx, const ZovPoint *p);
ZovObject *ZovDisplayHitObject(ZovDisplay *d, int x, int y);
/* Everything inside a sprite, in the root's twips; empty when it shows nothing. */
void ZovClipBounds(ZovObject *o, ZovRect *out);
/* 1 when the point (the root's twips) lies in a shape of the sprite or inside it. The
 * sprite's ancestors do not move the shapes: only its own matrix and its descendants' do. */
int  ZovClipHitShape(ZovObject *o, int32_t x, int32_t y);

struct ZovInstance;
/* The display list and the root timeline of an instance, for input handling, scripts and the
 * engine's own tests. */
ZovDisplay *ZovInstanceDisplay(struct ZovInstance *inst);
ZovTimeline *ZovInstanceRoot(struct ZovInstance *inst);
/* The movie's own sound: started from a sound character (data in its owner's image), stopped,
 * and the host handle (null when none). */
void  ZovInstanceSoundStart(struct ZovInstance *inst, ZovTimeline *owner, ZovCharacter *ch);
void  ZovInstanceSoundStop(struct ZovInstance *inst);
void *ZovInstanceSoundHandle(struct ZovInstance *inst);
uint32_t ZovInstanceRunFlags(struct ZovInstance *inst);
struct ASContext *ZovInstanceScript(struct ZovInstance *inst);

/* Fill and stroke edges: pieces of outline turned into rasteriser edges (monotonic in y,
 * running downward) at the head of one edge list. */
typedef struct {
    ZovBlockPool *pool;        /* where edges come from */
    ZovEdge **list;            /* edges are pushed at the head of this list */
    int32_t failed;            /* the pool ran dry at least once */
} ZovEdgeSink;

int  ZovAddFillEdge(ZovEdgeSink *sink, const ZovCurve *c, ZovPaint *p0, ZovPaint *p1, int rule);

/* One line style of a shape being built: turns the pieces of a path into the filled outline
 * of its stroke (winding rule), with round joins and caps for thick lines. */
typedef struct {
    int32_t quality;           /* 0, 1, 2 */
    ZovEdgeSink *sink;
    ZovPaint *paint;
    int32_t width;             /* sub-pixels */
    int32_t thick;             /* width above 3 */
    int32_t started;           /* a piece has been stroked since the style was set */
    ZovPoint firstL, firstC, firstR;   /* first piece's start: left offset, centre, right offset */
    ZovPoint lastL, lastC, lastR;      /* last piece's end */
    ZovPoint lastEnd;          /* x = ZovRectEmptyValue when none */
} ZovStroker;

void ZovStrokeSetStyle(ZovStroker *st, int32_t width, ZovPaint *paint);
void ZovStrokeAdd(ZovStroker *st, const ZovCurve *c);
void ZovStrokeFinish(ZovStroker *st);
/* One piece of a stroke's outline (winding rule on the stroke paint). */
int  ZovStrokeEdge(ZovStroker *st, const ZovCurve *c);

/* Buttons: state changes, transitions with their actions, and tracking under the pointer. */
void ZovButtonSetState(ZovObject *button, int state);
void ZovButtonTransition(ZovObject *button, int transition);
int  ZovButtonTrack(ZovDisplay *d, ZovObject *under, int down);
/* 1 when one of the button's hit-test records, under the button's full matrix, holds the point. */
int  ZovButtonHitArea(ZovObject *button, const ZovMatrix *full, const ZovPoint *p);
/* The topmost button whose hit area lies under a point in frame-buffer pixels, or null. */
ZovObject *ZovDisplayHitButton(ZovDisplay *d, int x, int y);
/* Queues the actions of a DefineButton2 key condition for the key code; 1 when one matched. */
int  ZovButtonKey(ZovDisplay *d, int key);
/* Clip events (1 load, 2 enter frame, 8 pointer move, 0x10 down, 0x20 up, 0x40 key down,
 * 0x80 key up): queues the handlers of one clip, or of every clip of the display list. */
void ZovClipEvent(ZovTimeline *t, int event);
/* Queues the unload handlers of o and everything inside it, to run with survivor. */
void ZovClipUnload(ZovObject *o, ZovTimeline *survivor);
/* Queues the unload handlers of o and everything inside it, each to run with its own clip (which
 * must stay until the queue has run). */
void ZovClipQueueUnloadTree(ZovObject *o);
void ZovDisplayClipEvent(ZovDisplay *d, int event);
/* Dragging a clip with the pointer. */
void ZovDragStart(ZovDisplay *d, ZovTimeline *t, int lockCenter, int constrained, const ZovRect *r);
void ZovDragStop(ZovDisplay *d);
void ZovDragMove(ZovDisplay *d, int x, int y);
/* Keypad focus: arrows, tab (18), enter (13) and space (32); 1 when the key was handled. */
int  ZovFocusKey(ZovDisplay *d, int key);
/* Where a button (its hit area) or an edit text shows its focus, in sub-pixels; empty for
 * anything else. */
void ZovFocusRect(ZovObject *o, ZovRect *out);
/* Queues an action block for a timeline's clip. */
void ZovDisplayQueueActions(ZovDisplay *d, ZovTimeline *t, const uint8_t *code, int length);
/* The timeline whose clip holds a display-list object. */
ZovTimeline *ZovObjectTimeline(ZovObject *o);

/* Timelines. */
void ZovTimelineInitOwner(ZovTimeline *t, ZovDisplay *d);
void ZovTimelineInitSprite(ZovTimeline *t, ZovTimeline *owner, ZovCharacter *sprite, ZovObject *object);
void ZovTimelineFree(ZovTimeline *t);
/* An owner's image is counted: its timeline holds it, and so does every script function whose
 * code lies in it, so the code stays while the function can still be called. */
uint8_t *ZovImageNew(size_t length);
void ZovImageRetain(const uint8_t *image);
void ZovImageRelease(const uint8_t *image);
int  ZovTimelinePush(ZovTimeline *t, const uint8_t *bytes, int length);
int  ZovTimelineGoto(ZovTimeline *t, int n, int seek);
int  ZovTimelineRewind(ZovTimeline *t);
int  ZovTimelineAdvance(ZovTimeline *t);
/* How deep clips nest, the root's own children at 1. Authored movies stay far below it; a movie
 * whose sprites place each other, or nest one inside the next thousands deep, stops here instead
 * of running the native stack out through placement, rendering and teardown. */
enum { ZovNestingMax = 64 };
/* Places a character under a timeline's parent object (sprites get their own timeline and run
 * their load handlers); the object, or null. A sprite is not placed inside itself (at any
 * distance) nor deeper than ZovNestingMax: the rest of the movie plays without it. */
ZovObject *ZovTimelinePlace(ZovTimeline *t, ZovObject *parent, const ZovPlaceInfo *info, const uint8_t *clipActions,
                            int32_t clipActionsLength);
/* A copy of an object beside it under a new name at a depth (what stood there goes), and a new
 * instance of an exported character in a timeline's clip. */
ZovObject *ZovTimelineDuplicate(ZovObject *source, const char *name, int depth);
ZovObject *ZovTimelineAttach(ZovTimeline *t, const char *idName, const char *name, int depth);
/* Unloads a clip (a sprite or a movie loaded into a clip): its object is removed, or with
 * leaveEmpty replaced at its depth by a new empty sprite (character 0xFFFC, no frames, the old
 * character's bounds) under the same name, matrix, colour transform, ratio and clip depth. A
 * level's timeline is removed as a level instead (level 0: the whole view is reset). */
void ZovTimelineUnloadClip(ZovTimeline *clip, int leaveEmpty);
/* An owner timeline back to where it was before any data came: its objects and characters go,
 * its image is released; its place on the display list, its level and its script object stay. */
void ZovTimelineReset(ZovTimeline *t);
/* A new owner timeline shown by a new object that takes the place of whatever is at info's depth
 * under parent; its character (id, type and bounds given) is made for it alone. Null when memory
 * ran out. */
ZovTimeline *ZovTimelinePlaceOwner(ZovDisplay *d, ZovObject *parent, ZovPlaceInfo *info, int id, int type,
                                   const ZovRect *bounds);
/* Level n of the display list (0: the root timeline given), made with its root object when it
 * does not exist yet; without keep an existing level is reset first. Null when memory ran out. */
ZovTimeline *ZovTimelineLevel(ZovDisplay *d, ZovTimeline *root, int n, int keep);
/* Level n's timeline, or null when there is none (0: the root timeline given). */
ZovTimeline *ZovTimelineFindLevel(ZovDisplay *d, ZovTimeline *root, int n);
/* Removes level n (its objects and movie); level 0 resets the whole view. */
void ZovInstanceRemoveLevel(struct ZovInstance *inst, int n);

/* Loading a movie. An address resolved against a base directory: one with ':' before any '/'
 * stands alone; one starting with '/' keeps only the base's scheme and host; otherwise each
 * leading "../" takes one folder off the base before the rest is appended. ZovPortMalloc'd. */
char *ZovResolveAddress(const char *base, const char *address);
/* The host's file service asked for the bytes at a GB2312 address (its first 255 bytes, as UTF-16);
 * the host's answer, with its data and length. */
int ZovLoadUrlData(const char *address, uint8_t **data, int *length);
/* A script's load-movie request: the address at a level (-1: none) or into a target clip (null:
 * none; with neither nothing happens); flags bit 0x80 loads beside the target without unloading
 * it first. A non-empty data text ends the request after the unload; else the host's file
 * service is asked for the bytes, and when it gives none the address becomes the root's movie
 * address. */
void ZovInstanceLoadMovie(struct ZovInstance *inst, const char *url, int level, const char *data, ZovTimeline *target,
                          int flags);

#endif
