/* Timelines: progressive loading, the tag dispatcher, frame stepping and going to a frame. */
#include "zovmovie.h"
#include "zovscript.h"
#include "zovlyrics.h"
#include "zovedittext.h"

#include "zovengine.h"
#include "zovport.h"

// Setting owner to the timeline itself is the mark, tested as owner == t throughout, of a timeline
// that holds its own image, character pool and lyrics. Frame -1 means that no frame has been
// completed yet, so going to frame 0 still has tags to read. Expected -1 means that the eight
// header bytes have not all arrived.
void ZovTimelineInitOwner(ZovTimeline *t, ZovDisplay *d)
{
    ZovPortMemZero(t, sizeof *t);
    t->owner = t;
    t->display = d;
    t->frame = -1;
    t->loop = 1;
    t->playing = 1;
    t->expected = -1;
    t->level = -1;
    ZovRectSet(&t->frameRect, 0, 1440, 0, 1440);
    t->poolReady = ZovBlockPoolInit(&t->charPool, sizeof(ZovCharacter), 32);
}

// A sprite borrows its owner's buffer and reads only its own stretch of it. The zeroed
// headerParsed is never set for a sprite, which is why the goto and rewind code asks the owner's
// flag instead.
void ZovTimelineInitSprite(ZovTimeline *t, ZovTimeline *owner, ZovCharacter *sprite, ZovObject *object)
{
    ZovPortMemZero(t, sizeof *t);
    t->owner = owner;
    t->display = owner->display;
    t->object = object;
    t->frame = -1;
    t->loop = 1;
    t->playing = 1;
    t->level = -1;
    t->frameCount = sprite->frameCount;
    t->firstTag = sprite->dataPos;
    // The end of readable data is the nearer of the sprite's own end and what has arrived: with
    // tagEnd 900 and 600 bytes loaded it is 600, with 2000 loaded it is 900.
    t->loaded = sprite->tagEnd < owner->loaded ? sprite->tagEnd : owner->loaded;
    ZovStreamInit(&t->s, owner->buffer, t->firstTag, 0, t->loaded);
}

/* The count sits before the image's first byte, in a header that keeps the image aligned. */
static const size_t ImageHeader = 16;

// The caller gets a pointer 16 bytes into the allocation and holds the first reference. It has to
// be given back through ZovImageRelease, because freeing this pointer directly would pass an
// address the allocator never returned.
uint8_t *ZovImageNew(size_t length)
{
    uint8_t *b = (uint8_t *)ZovPortMalloc(length + ImageHeader);
    if (!b) return NULL;
    *(int32_t *)b = 1;
    return b + ImageHeader;
}

void ZovImageRetain(const uint8_t *image)
{
    if (image) ++*(int32_t *)(void *)(const_cast<uint8_t *>(image) - ImageHeader);
}

void ZovImageRelease(const uint8_t *image)
{
    if (!image) return;
    uint8_t *b = const_cast<uint8_t *>(image) - ImageHeader;
    if (--*(int32_t *)(void *)b == 0) ZovPortFree(b);
}

// Only an owner has anything to free here; for a sprite the call does nothing. Characters are
// removed while their pool still exists, and the image is released rather than freed, so it lives
// on if something else has retained it. The timeline struct stays allocated, which
// ZovTimelineReset relies on.
void ZovTimelineFree(ZovTimeline *t)
{
    if (t->owner == t) {
        ZovPortFree(t->movieAddress);
        t->movieAddress = NULL;
        ZovCharRemoveAll(t);
        ZovBlockPoolFreeAll(&t->charPool);
        ZovImageRelease(t->buffer);
        t->buffer = NULL;
        ZovLyricsFree(t->lyrics);
        t->lyrics = NULL;
    }
}

static void parseHeader(ZovTimeline *t)
{
    ZovStream s;
    ZovStreamInit(&s, t->buffer, 8, ZovStreamScanEnd, t->loaded);
    ZovStreamRect(&s, &t->frameRect);
    // The file stores the rate as 8.8 fixed point, and the shift makes it 16.16. The period is in
    // milliseconds: 12 frames a second is stored as 0x0C00, becomes 786432, and 65536000 / 786432
    // gives 83.
    t->rate = (ZovFixed)(ZovStreamU16(&s) << 8);
    /* A rate of 0 would divide by zero: such a movie plays at one frame a second. */
    t->period = t->rate > 0 ? (int32_t)(65536000 / t->rate) : 1000;
    if (t->period <= 0) t->period = 1;
    t->frameCount = (int)ZovStreamU16(&s);
    t->firstTag = t->scanPos = s.pos;
    ZovStreamInit(&t->s, t->buffer, s.pos, 0, t->loaded);
    t->frame = -1;
    t->label = NULL;
    t->headerParsed = 1;
}

// Accepts the movie in chunks of any size. The first eight bytes collect in staging, then the
// buffer is allocated once at the declared length and never moves, so pointers into it, such as
// clip actions, stay valid while more data arrives. Returns 0 while all is well, -1 for a refused
// header and -2 when memory runs out; a failure is kept in status and returned by later calls too.
int ZovTimelinePush(ZovTimeline *t, const uint8_t *bytes, int length)
{
    if (t->status) return t->status;
    while (length > 0 && t->expected < 0) {
        t->staging[t->staged++] = *bytes++;
        length--;
        if (t->staged == 8) {
            if (t->staging[0] != 'Z' || t->staging[1] != 'O' || t->staging[2] != 'V') { t->status = -1; return -1; }
            t->version = t->staging[3];
            // The length is little-endian and counts the eight header bytes as well: 10 27 00 00
            // gives 0x2710, or 10000 bytes. The top byte is cast before its shift because a value
            // of 128 or more would otherwise reach the sign bit of an int.
            uint32_t total = t->staging[4] | t->staging[5] << 8 | t->staging[6] << 16 | (uint32_t)t->staging[7] << 24;
            /* The declared length sizes the buffer: it must hold the header and movie header,
             * and stay within what a phone animation can be. */
            if (total < 8 || total <= 28 || total > (uint32_t)ZovImageMaxLength) { t->status = -1; return -1; }
            t->buffer = ZovImageNew(total);
            if (!t->buffer) {
                ZovPortReportError(NULL, ZovErrorGroup, ZovErrorInstance);
                t->status = -2;
                return -2;
            }
            ZovPortMemCpy(t->buffer, t->staging, 8);
            t->expected = (int32_t)total;
            t->loaded = 8;
        }
    }
    if (t->expected < 0) return 0;
    // Bytes beyond the declared length are dropped, as the buffer has no space for them.
    int room = t->expected - t->loaded;
    if (length > room) length = room;
    if (length > 0) {
        ZovPortMemCpy(t->buffer + t->loaded, bytes, (size_t)length);
        t->loaded += length;
    }
    t->s.data = t->buffer;
    t->s.limit = t->loaded;
    if (!t->headerParsed && t->loaded > 20)
        parseHeader(t);
    if (t->headerParsed) {
        if (t->loaded >= t->expected) {
            // 16000 stands for "everything is here" and switches off the waiting in
            // ZovTimelineAdvance. Until then the scan below counts tags of code 1, starting from
            // scanPos, so each push looks only at tags that earlier pushes had not passed.
            t->framesLoaded = 16000;
        } else {
            ZovStream s;
            ZovStreamInit(&s, t->buffer, t->scanPos, ZovStreamScanEnd, t->loaded);
            int code;
            while ((code = ZovStreamReadTagHeader(&s, t->loaded)) >= 0) {
                s.pos = s.tagEnd;
                t->scanPos = s.pos;
                if (code == 1) t->framesLoaded++;
                if (code == 0) break;
            }
        }
    }
    return 0;
}

static ZovObject *parentObject(ZovTimeline *t)
{
    return t->object ? t->object : &t->display->root;
}

// Handles both placing tags. Code 4 has a fixed layout and is translated into the flags of code
// 26, so the display code sees one form. The optional fields have no markers of their own, so they
// must be read in exactly this order. An unknown character drops the whole record; the dispatcher
// moves to the tag's end in any case.
static void placeTag(ZovTimeline *t, int code)
{
    ZovStream *s = &t->s;
    ZovPlaceInfo info;
    const uint8_t *clipActions = NULL;
    int32_t clipActionsLength = 0;
    ZovPortMemZero(&info, sizeof info);
    ZovMatrixIdentity(&info.matrix);
    ZovColorTransformInit(&info.cxform);
    ZovObject *parent = parentObject(t);
    if (code == 4) {
        int id = (int)ZovStreamU16(s);
        info.depth = (int)ZovStreamU16(s);
        ZovStreamMatrix(s, &info.matrix);
        info.flags = 2 | 4;
        // The colour transform is optional here and has no flag: bytes left before the tag's end
        // are the only sign of it.
        if (s->pos < s->tagEnd) { ZovStreamCxform(s, &info.cxform, 0); info.flags |= 8; }
        info.character = ZovCharFind(t->owner, id);
        if (!info.character) return;
    } else {
        int flags = (int)ZovStreamU8(s);
        info.flags = flags;
        info.depth = (int)ZovStreamU16(s);
        if (flags & 2) {
            info.character = ZovCharFind(t->owner, (int)ZovStreamU16(s));
            if (!info.character) return;
        }
        if (flags & 4) ZovStreamMatrix(s, &info.matrix);
        if (flags & 8) ZovStreamCxform(s, &info.cxform, 1);
        if (flags & 0x10) info.ratio = (int)ZovStreamU16(s);
        if (flags & 0x20) info.name = ZovStreamString(s);
        if (flags & 0x40) info.clipDepth = (int)ZovStreamU16(s);
        if (flags & 0x80) { clipActions = s->data + s->pos; clipActionsLength = s->tagEnd - s->pos; }
        // Bit 0 changes what already stands at the depth, even when bit 1 also names a character.
        // This path returns before ZovTimelinePlace, so clip actions in such a record are not
        // used. With neither bit set there is nothing to place.
        if (flags & 1) {
            ZovDisplayModify(parent, &info);
            return;
        }
        if (!(flags & 2)) return;
    }
    ZovTimelinePlace(t, parent, &info, clipActions, clipActionsLength);
}

/* A sprite's timeline runs to its first frame as it is placed, and that frame may place sprites
 * in turn: one inside itself would do so without end, and so would a long enough chain. */
static int spriteFits(const ZovObject *parent, const ZovCharacter *sprite)
{
    int depth = 0;
    for (const ZovObject *p = parent; p; p = p->parent) {
        if (p->character == sprite || ++depth > ZovNestingMax) return 0;
    }
    return 1;
}

// Tags, duplicated clips, attached clips and the empty sprite left by an unload all come through
// here. NULL means that nothing was placed. If only the sprite's timeline cannot be allocated, the
// object is still returned, without a timeline, so callers must not take a non-NULL result as
// proof of one.
ZovObject *ZovTimelinePlace(ZovTimeline *t, ZovObject *parent, const ZovPlaceInfo *pi, const uint8_t *clipActions,
                            int32_t clipActionsLength)
{
    if (pi->character && pi->character->type == ZovCharSprite && !spriteFits(parent, pi->character)) return NULL;
    ZovPlaceInfo info = *pi;
    ZovObject *o = ZovDisplayPlace(t->display, parent, &info);
    if (o && info.character->type == ZovCharButton) {
        ZovDisplay *d = t->display;
        /* The tracked button placed anew (a rebuild) keeps its state. */
        if (d->tracked == NULL && d->trackState > 1 && d->trackParent == parent && d->trackChar == o->character &&
            d->trackDepth == o->depth && d->trackRatio == o->ratio) {
            ZovButtonSetState(o, d->trackState);
            d->tracked = o;
        } else {
            ZovButtonSetState(o, 1);
        }
    }
    if (o && info.character->type == ZovCharSprite) {
        ZovTimeline *st = (ZovTimeline *)ZovPortMalloc(sizeof(ZovTimeline));
        if (!st) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorTimeline); return o; }
        ZovTimelineInitSprite(st, t->owner, info.character, o);
        o->timeline = st;
        ZovDisplayRegisterClip(t->display, st);
        if (clipActions && clipActionsLength > 4) {
            st->clipActions = clipActions;
            st->clipActionsLength = clipActionsLength;
            // The event mask is little-endian in bytes 2 and 3: 02 01 gives 0x0102. It has to be
            // set before the goto and the clip event below, which already run with this clip.
            st->clipEvents = clipActions[2] | clipActions[3] << 8;
        }
        // From frame -1 this reads up to the end of frame 0, so the sprite's children stand before
        // the clip event is raised. Sprites among them come back through ZovTimelinePlace, which
        // is the recursion that spriteFits bounds.
        ZovTimelineGoto(st, 0, 0);
        ZovClipEvent(st, 1);
    }
    return o;
}

// The copy stands beside its source under the same parent, with the same matrix, colours, ratio
// and clip depth. A duplicated sprite starts at its first frame, not at the frame its source has
// reached. The root cannot be duplicated.
ZovObject *ZovTimelineDuplicate(ZovObject *source, const char *name, int depth)
{
    ZovTimeline *t = source ? ZovObjectTimeline(source) : NULL;
    if (!t || !source->parent || !source->character || source == &t->display->root) return NULL;
    ZovPlaceInfo info;
    ZovPortMemZero(&info, sizeof info);
    info.matrix = source->matrix;
    info.cxform = source->cxform;
    info.flags = 2 | 4 | 8 | 0x10 | (name ? 0x20 : 0) | (source->clipDepth ? 0x40 : 0);
    info.character = source->character;
    info.depth = depth;
    info.ratio = source->ratio;
    info.clipDepth = source->clipDepth;
    info.name = name;
    /* A run-time character belongs to one object: the copy gets a character of its own. */
    ZovCharacter *own = NULL;
    if (source->character->runtime) {
        own = source->character->runtime == ZovCharRuntimePooled
                  ? (ZovCharacter *)ZovBlockPoolAlloc(&t->owner->charPool)
                  : (ZovCharacter *)ZovPortMalloc(sizeof(ZovCharacter));
        if (!own) {
            ZovPortReportError(NULL, ZovErrorGroup, ZovErrorTimeline);
            return NULL;
        }
        *own = *source->character;
        own->next = NULL;
        // The runtime kind has to match how the memory was obtained just above, pool or allocator.
        // The link is cleared because the struct copy brought along the source's next pointer.
        own->runtime = source->character->runtime == ZovCharRuntimePooled ? ZovCharRuntimePooled : ZovCharRuntimeAllocated;
        info.character = own;
    }
    const ZovTimeline *st = source->timeline;
    // A clip that is its own owner holds a loaded movie, and its clip actions are not carried
    // over.
    const uint8_t *actions = st && st->owner != st ? st->clipActions : NULL;
    ZovObject *o = ZovTimelinePlace(t, source->parent, &info, actions, actions ? st->clipActionsLength : 0);
    // With no object to hold it, the private character would be lost, so it is released here.
    if (!o && own) ZovCharRelease(own);
    return o;
}

ZovObject *ZovTimelineAttach(ZovTimeline *t, const char *idName, const char *name, int depth)
{
    int id = ZovExportFind(t->owner, idName);
    ZovCharacter *ch = id >= 0 ? ZovCharFind(t->owner, id) : NULL;
    if (!ch) return NULL;
    ZovPlaceInfo info;
    ZovPortMemZero(&info, sizeof info);
    ZovMatrixIdentity(&info.matrix);
    ZovColorTransformInit(&info.cxform);
    info.flags = 2 | (name ? 0x20 : 0);
    info.character = ch;
    info.depth = depth;
    info.name = name;
    return ZovTimelinePlace(t, parentObject(t), &info, NULL, 0);
}

// Three outcomes: a level is handed to the instance for removal, a clip is removed outright, or
// with leaveEmpty it is exchanged for an empty sprite with the same depth, matrix, colours and
// name. The main movie has no object and is left alone.
void ZovTimelineUnloadClip(ZovTimeline *clip, int leaveEmpty)
{
    if (!clip) return;
    if (clip->owner == clip && clip->level >= 0) {
        ZovInstanceRemoveLevel(clip->display ? clip->display->inst : NULL, clip->level);
        return;
    }
    ZovObject *o = clip->object;
    if (!o || !o->parent || !o->character) return;
    ZovDisplay *d = clip->display;
    ZovObject *parent = o->parent;
    const int depth = o->depth;
    if (!leaveEmpty) {
        ZovDisplayRemoveDepth(d, parent, depth);
        return;
    }
    /* The empty sprite comes from the pool of the movie the clip stands in (a clip holding a
     * loaded movie goes with that movie). */
    ZovTimeline *holder = ZovObjectTimeline(o);
    if (!holder) return;
    ZovCharacter *empty = (ZovCharacter *)ZovBlockPoolAlloc(&holder->owner->charPool);
    if (!empty) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorInstance);
        return;
    }
    // Zeroed dataPos and tagEnd give the new sprite an empty stretch of data: its timeline gets
    // loaded = 0, so its first goto finds no tags and builds nothing.
    ZovPortMemZero(empty, sizeof *empty);
    empty->id = ZovCharEmptySpriteId;
    empty->type = ZovCharSprite;
    empty->runtime = ZovCharRuntimePooled;
    empty->bounds = o->character->bounds;
    ZovPlaceInfo info;
    ZovPortMemZero(&info, sizeof info);
    info.matrix = o->matrix;
    info.cxform = o->cxform;
    info.flags = 2 | 4 | 8 | 0x10 | (o->name ? 0x20 : 0) | (o->clipDepth ? 0x40 : 0);
    info.character = empty;
    info.depth = depth;
    info.ratio = o->ratio;
    info.clipDepth = o->clipDepth;
    /* The name outlives the object it came from. */
    char *name = o->name ? ASStrDup(o->name) : NULL;
    if (o->name && !name) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorStrings);
        ZovCharRelease(empty);
        return;
    }
    info.name = name;
    // Everything needed from the old object has been copied by now, since neither it nor its clip
    // may be touched after the removal.
    ZovDisplayRemoveDepth(d, parent, depth);
    if (!ZovTimelinePlace(holder, parent, &info, NULL, 0)) ZovCharRelease(empty);
    ZovPortFree(name);
}

// Empties an owner so that another movie can be loaded into the same struct. Its address does not
// change, so the clip list and the script object that refer to it stay valid; the fields saved
// below are put back after the initialisation wipes them. Children are destroyed before the
// characters they were made from are freed.
void ZovTimelineReset(ZovTimeline *t)
{
    if (!t || t->owner != t) return;
    ZovDisplay *d = t->display;
    ZovDisplayDestroyChildren(d, parentObject(t));
    if (d->drag == t) d->drag = NULL;
    ZovTimeline *next = t->nextClip;
    struct ZovScriptObject *script = t->scriptObject;
    ZovObject *object = t->object;
    char *address = t->movieAddress;
    const int32_t level = t->level;
    // Cleared so that ZovTimelineFree does not free the address, which is restored below.
    t->movieAddress = NULL;
    ZovTimelineFree(t);
    ZovTimelineInitOwner(t, d);
    t->nextClip = next;
    t->scriptObject = script;
    t->object = object;
    t->movieAddress = address;
    t->level = level;
    t->changed = 1;
}

// Levels are children of the display root at ZovLevelDepthBase plus their number. The type is
// checked too, so another kind of object at that depth is not taken for a level.
static ZovObject *levelRoot(ZovDisplay *d, int n)
{
    for (ZovObject *o = d->root.firstChild; o; o = o->next)
        if (o->depth == ZovLevelDepthBase + n && o->character && o->character->type == ZovCharLevelRoot)
            return o;
    return NULL;
}

ZovTimeline *ZovTimelineFindLevel(ZovDisplay *d, ZovTimeline *root, int n)
{
    if (n == 0) return root;
    if (n < 0 || n > 0xFFFF) return NULL;
    ZovObject *o = levelRoot(d, n);
    return o ? o->timeline : NULL;
}

// Places an object whose timeline is an owner in its own right, ready to receive a movie. Both
// allocations are made before the depth is cleared, so running out of memory leaves the present
// occupant standing.
ZovTimeline *ZovTimelinePlaceOwner(ZovDisplay *d, ZovObject *parent, ZovPlaceInfo *info, int id, int type,
                                   const ZovRect *bounds)
{
    ZovCharacter *ch = (ZovCharacter *)ZovPortMalloc(sizeof(ZovCharacter));
    ZovTimeline *t = (ZovTimeline *)ZovPortMalloc(sizeof(ZovTimeline));
    if (!ch || !t) {
        ZovPortFree(ch);
        ZovPortFree(t);
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorTimeline);
        return NULL;
    }
    ZovPortMemZero(ch, sizeof *ch);
    ch->id = id;
    ch->type = type;
    ch->runtime = ZovCharRuntimeAllocated;
    ch->bounds = *bounds;
    info->character = ch;
    ZovDisplayRemoveDepth(d, parent, info->depth);
    ZovObject *o = ZovDisplayPlace(d, parent, info);
    if (!o) {
        ZovPortFree(ch);
        ZovPortFree(t);
        return NULL;
    }
    ZovTimelineInitOwner(t, d);
    o->timeline = t;
    t->object = o;
    ZovDisplayRegisterClip(d, t);
    return t;
}

// Returns an existing level, emptied unless keep is set, or creates it. Level 0 is the root
// timeline itself, so without keep the call empties the main movie.
ZovTimeline *ZovTimelineLevel(ZovDisplay *d, ZovTimeline *root, int n, int keep)
{
    if (n < 0 || n > 0xFFFF) return NULL;
    ZovTimeline *t = ZovTimelineFindLevel(d, root, n);
    if (t) {
        if (!keep) ZovTimelineReset(t);
        return t;
    }
    ZovRect none;
    ZovRectSetEmpty(&none);
    ZovPlaceInfo info;
    ZovPortMemZero(&info, sizeof info);
    ZovMatrixIdentity(&info.matrix);
    ZovColorTransformInit(&info.cxform);
    info.flags = 2;
    info.depth = ZovLevelDepthBase + n;
    t = ZovTimelinePlaceOwner(d, &d->root, &info, ZovCharLevelRootId, ZovCharLevelRoot, &none);
    if (!t) return NULL;
    t->level = n;
    /* A new level is a clip for scripts from the start. */
    if (d->script) ASClipObject(d->script, t);
    return t;
}

/* The movie's own sound: a flags byte (bit 0 loop) and a whole audio file, kept as the
 * character 0xFFFA of the owner and started unless the timeline is seeking. */
static void backgroundSound(ZovTimeline *t, int32_t end)
{
    struct ZovInstance *inst = t->display && t->display->script ? t->display->script->inst : NULL;
    if (t->seek || !inst || (ZovInstanceRunFlags(inst) & (uint32_t)ZovRunIgnoreSound) || end - t->s.pos < 1) return;
    ZovTimeline *o = t->owner;
    // The flags byte is read only when the character is first made. When the tag is met again,
    // after a loop for example, the stored character is started once more, and the unread body is
    // skipped by the dispatcher.
    ZovCharacter *ch = ZovCharFind(o, 0xFFFA);
    if (!ch) {
        ch = ZovCharAdd(o, 0xFFFA);
        if (!ch) return;
        ch->type = ZovCharSound;
        ch->soundFlags = (int32_t)ZovStreamU8(&t->s);
        ch->dataPos = t->s.pos;
        ch->tagEnd = end;
    }
    if (ch->type == ZovCharSound) ZovInstanceSoundStart(inst, o, ch);
}

/* DefineSound in the engine's own form (flags byte 0xF0, the sample count, a whole audio
 * file): the sound replaces any character of its id and starts at once. */
static void defineSound(ZovTimeline *t, int32_t end)
{
    ZovTimeline *o = t->owner;
    ZovStream *s = &t->s;
    int id = (int)ZovStreamU16(s);
    if (ZovStreamU8(s) != 0xF0 || end - s->pos < 4) return;
    // The sample count is read only to step over it, so that dataPos points at the audio file.
    ZovStreamU32(s);
    ZovCharacter *ch = ZovCharFind(o, id);
    if (ch && !ZovCharRemove(o, id)) return;
    ch = ZovCharAdd(o, id);
    if (!ch) return;
    ch->type = ZovCharSound;
    ch->tagCode = 14;
    ch->soundFlags = 0;
    ch->dataPos = s->pos;
    ch->tagEnd = end;
    struct ZovInstance *inst = t->display->inst;
    // A seek still defines the sound, so later tags can refer to it, but does not play it.
    if (!t->seek && inst) ZovInstanceSoundStart(inst, o, ch);
}

/* Tag 202: the owner's lyrics, parsed anew; a body it refuses leaves the movie without. */
static void lyricsTag(ZovTimeline *t, int32_t end)
{
    ZovTimeline *o = t->owner;
    struct ZovInstance *inst = t->display->inst;
    if (t->seek || (inst && (ZovInstanceRunFlags(inst) & (uint32_t)ZovRunIgnoreLyrics))) return;
    if (!o->lyrics) {
        o->lyrics = (ZovLyrics *)ZovPortMalloc(sizeof(ZovLyrics));
        if (!o->lyrics) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorLyrics); return; }
        ZovPortMemZero(o->lyrics, sizeof(ZovLyrics));
    }
    // The body is cut to the loaded bytes, so the parser is never given a length reaching past
    // them.
    int32_t n = end < t->loaded ? end - t->s.pos : t->loaded - t->s.pos;
    if (n < 0 || !ZovLyricsParse(o->lyrics, o->buffer + t->s.pos, n)) {
        ZovLyricsFree(o->lyrics);
        o->lyrics = NULL;
    }
}

/* 0 normally, 1 the record is not wholly loaded yet, 2 the End tag was met. */
static int dispatch(ZovTimeline *t)
{
    if (t->end) return 2;
    ZovStream *s = &t->s;
    // More data may have arrived since the last tag, so the stream's limit is renewed each time.
    s->limit = t->loaded;
    int code = ZovStreamReadTagHeader(s, t->loaded);
    if (code < 0) return 1;
    int32_t end = s->tagEnd;
    switch (code) {
    case 0: t->end = 1; break;
    // Tag 1 closes a frame, so the frame number is the count of such tags read, minus one.
    case 1: t->frame++; break;
    case 4: case 26: placeTag(t, code); break;
    case 5: ZovStreamU16(s); ZovDisplayRemoveDepth(t->display, parentObject(t), (int)ZovStreamU16(s)); break;
    case 28: ZovDisplayRemoveDepth(t->display, parentObject(t), (int)ZovStreamU16(s)); break;
    case 43: t->label = ZovStreamString(s); break;
    case 12:
        /* Frame scripts run after the frame is built, bounded by their own tag. */
        if (!t->seek && end > s->pos)
            ZovDisplayQueueActions(t->display, t, t->owner->buffer + s->pos, end - s->pos);
        break;
    case 201: backgroundSound(t, end); break;
    case 202: lyricsTag(t, end); break;
    case 14: defineSound(t, end); break;
    default: ZovDefineTag(t, code); break;
    }
    // The position is set from the header, not from what the handler consumed, so a handler may
    // stop early or ignore a record without putting the next tag out of step. Leftover bits are
    // dropped because tags start on a byte.
    s->pos = end;
    s->bitCount = 0;
    return t->end ? 2 : 0;
}

// Reads tags until frame n has been closed: from -1 to 2 it passes three tags of code 1. If the
// timeline is already at or beyond n it reads nothing and returns 0. Otherwise a nonzero dispatch
// result ends it early.
static int runTo(ZovTimeline *t, int n)
{
    while (t->frame < n) {
        int r = dispatch(t);
        if (r) return r;
    }
    return 0;
}

// Moves only the reading position. The objects on the display stay, so callers deal with them
// separately.
static void rewind(ZovTimeline *t)
{
    t->s.pos = t->firstTag;
    t->s.bitCount = 0;
    t->frame = -1;
    t->label = NULL;
    t->end = 0;
}

/* Reads the timeline again from its first tag up to frame n, only frame n's scripts queued. */
static int rebuildTo(ZovTimeline *t, int n)
{
    ZovObject *saved = NULL;
    ZovObject *obj = parentObject(t);
    rewind(t);
    ZovDisplayBeginRebuild(t->display, obj, &saved);
    t->changed = 1;
    // For n = 5, frames 0 to 4 are read with seek set, which builds their objects but queues no
    // scripts and starts no sounds; frame 5 is then read normally. For n = 0 the silent run does
    // nothing.
    t->seek = 1;
    runTo(t, n - 1);
    t->seek = 0;
    int r = runTo(t, n);
    ZovDisplayEndRebuild(t->display, obj, saved);
    return r;
}

int ZovTimelineRewind(ZovTimeline *t)
{
    if (t->status) return t->status;
    if (!t->owner->headerParsed) return 1;
    /* Starting over is not a backward jump: nothing that stood survives (a clip would keep its
     * own frame), and even a timeline standing on its first frame runs that frame's script again. */
    rewind(t);
    ZovDisplayDestroyChildren(t->display, parentObject(t));
    if (t->display->backgroundPicture && t == t->owner && !t->object)
        ZovBackgroundPictureMake(t);
    t->changed = 1;
    return runTo(t, 0);
}

static int gotoFrame(ZovTimeline *t, int n, int seek);

/* A field placed again on the way gets its focus back from the snapshot. A sprite placed on
 * the way goes to its first frame inside this goto: the snapshot taken here stays for it. */
int ZovTimelineGoto(ZovTimeline *t, int n, int seek)
{
    if (t->status) return t->status;
    if (!t->owner->headerParsed) return 1;
    ZovDisplay *d = t->display;
    // Only the outermost goto finds an empty snapshot and takes one. A nested goto sees the one
    // already there, uses it and puts it back unchanged, while the outermost restores the empty
    // state for the next call.
    const ZovFocusSnapshot outer = d->focusSnapshot;
    if (!outer.variable) ZovFocusSnapshotTake(&d->focusSnapshot, d);
    int r = gotoFrame(t, n, seek);
    d->focusSnapshot = outer;
    return r;
}

static int gotoFrame(ZovTimeline *t, int n, int seek)
{
    /* The root starting over brings a fresh background picture. */
    if (t->display->backgroundPicture && t == t->owner && !t->object && (t->frame < 0 || (seek && n < t->frame)))
        ZovBackgroundPictureMake(t);
    // Tags can only be applied forwards, so an earlier frame is reached by building again from the
    // start. Seeking to the current frame reads nothing.
    if (seek && n < t->frame + 0)
        return rebuildTo(t, n);
    if (seek) {
        t->changed = 1;
        t->seek = 1;
        runTo(t, n - 1);
        t->seek = 0;
    }
    // Without seek, the scripts of every frame passed on the way are queued as well, not only
    // those of frame n.
    return runTo(t, n);
}

int ZovTimelineAdvance(ZovTimeline *t)
{
    if (!t->playing) return 0;
    int target = t->frame + 1;
    // With framesLoaded at 3, frames 0 to 2 are complete, so a target of 3 has to wait. The check
    // applies to owners only, as sprites do not count their frames.
    if (t->owner == t && t->framesLoaded != 16000 && target >= t->framesLoaded) return 1;
    int r = ZovTimelineGoto(t, target, 0);
    if (r == 1) return 1;
    if (r == 0) return 0;
    // Result 2 means the End tag came before the target frame. A looping timeline then goes back
    // to frame 0 by a rebuild, but one standing on frame 0 has a single frame and stops, or it
    // would be rebuilt at every step. A failed status also falls through and stops playback.
    if (r == 2 && t->loop && t->frame != 0) {
        ZovTimelineGoto(t, 0, 1);
        return 0;
    }
    t->playing = 0;
    return 0;
}
