#pragma once
// The image layer's own records: the manager, sources, references, renditions, frames and the
// animation clock. Only the files of this folder (and its tests) see them.
#include "image.h"
#include "imagecache.h"
#include "imagedecoder.h"

#include "bitmap.h"
#include "geom_rect.h"
#include "pal_thread.h"

struct Stream;
struct StreamShared;

enum {
    IMAGE_THREADS = 4,
    IMAGE_STACK_BUDGET = 8192, /* recursion budget of a decode thread; its real stack is the system's */
    IMAGE_NOTICE_MS = 500,
    IMAGE_NOTICE_COMMITS = 100,
    IMAGE_DEFAULT_THRESHOLD = 480,
    IMAGE_DEFAULT_SIZE = 30,

    /* Manager flags. */
    IMAGEMGR_SYNC = 0x1,
    IMAGEMGR_KEEP_DATA = 0x2,
    IMAGEMGR_STATIC = 0x40000000,

    /* Animation-worker slot values. */
    IMAGE_ANIM_NONE = -1,
    IMAGE_ANIM_WANTED = -2,

    /* Source states. */
    SRC_QUEUED = 1,
    SRC_DEFERRABLE = 2,
    SRC_DECODING = 3,
    SRC_FINISHING = 4,
    SRC_READY = 5,
    SRC_FAILED = 6,
    SRC_ANIMATED = 7,
    SRC_ANIMATED_LOWMEM = 8,
    SRC_LOOPS_DONE = 9,

    /* Frame modes. */
    FRAMES_NONE = 0,
    FRAMES_SINGLE = 1,
    FRAMES_RING = 2,

    /* Rendition flags. */
    RENDITION_IN_USE = 0x1,

    /* Largest picture any decoder may declare: sizes from headers are checked in 64 bits
     * against it before anything is allocated. */
    IMAGE_MAX_PIXELS = 16 * 1024 * 1024,
    IMAGE_MAX_SIDE = 65535
};

typedef struct AnimationClock AnimationClock;

// What a rendition's bitmaps are: size, resolution, formats and the subsampling they were made at.
typedef struct RenditionDescription {
    int32_t width, height, resolution;
    int32_t colourFormat, maskFormat;
    int32_t shift;
} RenditionDescription;

typedef struct Rendition {
    ImageCacheEntry entry;      /* must stay first: the cache hands this back */
    ImageSource *source;
    Bitmap *colour, *mask;
    int32_t width, height, resolution;
    int32_t colourFormat, maskFormat;
    int32_t shift;
    ImageScaleRequest *scale;          /* copy; null for plain and transformed renditions */
    ImageColourTransform *transform;   /* copy; null when none */
    int32_t version;
    uint32_t flags;
    struct Rendition *next, *prev;     /* the source's list; self when unlinked */
} Rendition;

struct ImageFrame {
    int32_t scheduled;
    int32_t useCount;
    uint32_t showTime;
    ImageFrame *next;
    int32_t loop;
    Bitmap *colour, *mask;
};

typedef struct ImageManager {
    Pal_Mutex lock;
    ImageSource *first, *last;
    Pal_Thread **threads;
    int32_t nextId;
    int32_t animWorker;
    int32_t pauseCount;
    int32_t owedWakeups;
    int32_t stop;
    int32_t refs;
    uint32_t flags;
    int32_t colourFormat, maskFormat;
    int32_t threadCount;
    Pal_Sem work;
    Pal_Sem animSem;
    Bitmap *placeholders[4];
    ImageDecoderOps *decoders[IMAGE_MAX_DECODERS];
    char16_t *folder;
    Pal_Mutex jobLock;
    int32_t blockCount;
    ImageSource *animList;
    Pal_Mutex waiterLock;
    int32_t jobLockWaiters;
    int32_t threshold;
    int32_t maxLoops;
    uint32_t (*now)(void);   /* the animation clocks' time source; Pal_getTimeMs unless a test sets one */
    int made;                /* bit 0 lock, 1 job lock, 2 waiter lock, 3 work, 4 anim sem */
} ImageManager;

struct ImageSource {
    ImageSource *next, *prev;
    ImageSource *animNext;
    int32_t worker;
    int32_t id;
    Engine_Context *ctx;
    ImageQueryFn query;
    void *queryData;
    uint32_t flags;
    int32_t sizeHinted;
    Pal_Sem decoded;
    Pal_Mutex callbacksLock;
    Image *refs;
    Pal_Mutex stateLock;
    ImageProvider *provider;
    struct Stream *data;
    struct StreamShared *holder;
    int32_t frameMode;
    int32_t bitmapWidth, bitmapHeight, bitmapResolution;
    int32_t sizeAnnounced;
    int32_t progress, notified;
    int32_t sizeFinal;
    int32_t decodedWidth, decodedHeight;
    int32_t imageWidth, imageHeight, imageResolution;
    int32_t bandShift, maxBandShift;
    int32_t requestedShift;
    int32_t shiftCap;   /* 1 + the finest shift a drawing enlarged asked for; 0: the threshold alone */
    int32_t refineFloor; /* the finest shift a refined decode may ask for (one failed finer) */
    int32_t totalShift;
    int32_t decoderMaxShift;
    int32_t colourFormat, maskFormat;
    int32_t hasTransparency;
    int32_t snapshot;
    int32_t stopped;
    int32_t bandRows;
    int32_t bandStart;
    Bitmap *bandColour, *bandMask;
    AnimationClock *clock;
    int32_t frameCount, loopMark;
    int32_t frameMasks;
    int32_t loopCounter;
    ImageFrame *frames, *schedule, *freeFrames;
    uint32_t pendingEvents;
    int32_t pendingArg;
    Pal_Sem freeFrameSem;
    int freeFrameSemMade;
    int32_t state, resultState;
    int32_t failureKind;
    int32_t decoder;
    int32_t animated;
    int32_t lowMemActive, lowMemToggle;
    int32_t noMask;
    int32_t lastResult;
    Rendition *renditions;
    int32_t renditionPins;
    Rendition *current;
    int32_t version;
    int32_t commits;
    uint32_t nextNotice;
    Rect changed;
    void *decoderState;
    int32_t frameToggle;
    int32_t destroying;
    int made; /* bit 0 decoded sem, 1 callbacks lock, 2 state lock */
};

struct Image {
    Pal_Mutex lock;
    ImageSource *source;
    Image *next;
    Image_UpdateFn update;
    Image_SizeFn size;
    void *data;
    int32_t displayResolution;
    Engine_Context *ctx;
    int32_t ownLock;
};

struct ImageBitmapHandle {
    ImageSource *source;
    Bitmap *frameColour, *frameMask;
    Rendition *used;
    Rendition *plain, *derived;
};

ImageManager *ImageManager_get(Engine_Context *ctx);
void ImageManager_lockJobs(Engine_Context *ctx);
void ImageManager_unlockJobs(Engine_Context *ctx);
void ImageManager_postWork(ImageManager *m, int deferrable);
void ImageSource_queueAnimation(ImageSource *s);
void ImageManager_setClock(Engine_Context *ctx, uint32_t (*now)(void));
// Decode thread `index` (0 to 3): started as "imageJob" running ImageManager_jobMain, or asked
// to stop, joined and its slot cleared. Starting a running slot does nothing. A stop request
// that reaches a job while it decodes only ends that decode (that is how a source being freed
// interrupts its decode), so a job is stopped while it waits for work or once the manager's
// stop flag is set.
int ImageManager_startJob(Engine_Context *ctx, int index);
void ImageManager_stopJob(Engine_Context *ctx, int index);
// The body of a decode thread (argument: the engine context).
void ImageManager_jobMain(void *arg);
// The animation worker's loop; returns only on a stop request (its code).
int ImageManager_runAnimations(Engine_Context *ctx);

// References.
// A new reference on the source (own lock when asked: asynchronous sources), pushed on its list.
int Image_createRef(Engine_Context *ctx, ImageSource *s, int32_t displayResolution, int ownLock, Image **out);
// The source a reference stands on now, read under the reference's own lock where it has one (a
// reference may move to a snapshot of its source while another thread reads it).
ImageSource *Image_sourceOf(Image *image);
// With the manager lock held: a reference with its own lock whose source is still loading moves
// to a snapshot of it (only a queued source when onlyQueued); a running frame ring is stopped
// instead. Releases the manager lock.
void Image_stopLoadingLocked(Image *image, int onlyQueued);
// With the manager lock and old's callbacks and state locks held: the reference leaves old for
// fresh (its only reference), hears the size (unless old had announced it) and the whole
// picture, and old goes when unreferenced. Releases all three locks.
void Image_moveToSource(Image *image, ImageSource *old, ImageSource *fresh);
// A never-decoded copy of old for detached references (manager lock, old's callbacks and state
// locks held): failed (unloaded) when old was queued, else ready with old's bitmaps as shown now.
int ImageSource_snapshot(ImageSource *old, int queued, ImageSource **out);

// Sources.
int ImageSource_create(Engine_Context *ctx, ImageProvider *provider, ImageQueryFn query, void *queryData,
                       int32_t widthHint, int32_t heightHint, uint32_t flags, ImageSource **out);
void ImageSource_destroy(ImageSource *s); /* manager lock held on entry, released on return */
int ImageSource_decode(Engine_Context *ctx, ImageSource *s, int32_t *failureKind, int32_t requestedShift,
                       int32_t maxShift, Rendition *target);
int ImageSource_readInfo(ImageSource *s);
// The decode driver's steps: the decoder whose sniff answers highest for the open data; one
// run of it at a requested shift; and a decoder result mapped to the state the source takes
// and the placeholder it shows (sync: the header read of a ready source).
int ImageSource_chooseDecoder(ImageSource *s);
// What a decoder is handed: the status word, the manager's formats and the owner's callback.
void ImageSource_decodeContext(ImageSource *s, ImageDecodeContext *dc);
int ImageSource_runDecoder(Engine_Context *ctx, ImageSource *s, int32_t requestedShift);
void ImageSource_outcome(ImageSource *s, int rc, int sync, int32_t *resultState, int32_t *failureKind);
int ImageSource_openData(ImageSource *s);
void ImageSource_closeData(ImageSource *s, int releaseHolder);
uint32_t ImageSource_status(ImageSource *s);
void ImageSource_announceSize(ImageSource *s);
void ImageSource_dropBitmaps(ImageSource *s);
void ImageSource_computeSizes(ImageSource *s, int32_t *decoderShift);
int ImageSource_typeId(ImageSource *s);
// The creation flags of the reference's source (IMAGE_FLAG_*) and its size in pixels as known
// now (hinted or read from the data; 0 by 0 while neither); 0 without a source. Each output
// optional.
uint32_t ImageRef_describe(Image *image, int32_t *width, int32_t *height);
void ImageSource_callUpdate(ImageSource *s, int32_t x, int32_t y, int32_t w, int32_t h);
void ImageSource_callSize(ImageSource *s);
void ImageSource_lockState(ImageSource *s);
void ImageSource_unlockState(ImageSource *s);
ImageDecoderOps *ImageSource_decoderOps(ImageSource *s);

// Renditions.
// A zeroed, unlinked rendition of the source whose cache entry evicts through `evict`.
void Rendition_init(Rendition *r, ImageSource *s, ImageCache_EvictFn evict);
int Rendition_create(ImageSource *s, Rendition **out);
// Takes the bitmaps (either may be null); the description is read from them.
void Rendition_setBitmaps(Rendition *r, Bitmap *colour, Bitmap *mask);
// 1 when every present bitmap has the described size, resolution and format.
int Rendition_matches(const Rendition *r);
// Keep a copy of the request or transform (null clears it; an identity transform is kept as
// none); 1 when out of memory.
int Rendition_setScale(Rendition *r, const ImageScaleRequest *scale);
int Rendition_setTransform(Rendition *r, const ImageColourTransform *transform);
void Rendition_clear(Rendition *r);
void Rendition_destroy(Engine_Context *ctx, Rendition *r);
// Takes the description, drops bitmaps that no longer match it and those not wanted, and makes
// the wanted ones that are missing.
int Rendition_describe(Rendition *r, int wantColour, int wantMask, const RenditionDescription *d);
uint32_t Rendition_byteSize(const Rendition *r);
void RenditionList_link(ImageSource *s, Rendition *r);
void RenditionList_unlink(ImageSource *s, Rendition *r);
// Calls the routine for each rendition of the source until one returns non-zero (that value is
// returned; 0 when none did).
int RenditionList_forEach(ImageSource *s, int (*routine)(Rendition *r, void *data), void *data);
// The first rendition whose transform and scale presence are the ones asked for.
Rendition *RenditionList_find(ImageSource *s, int transform, int scale);
void RenditionList_pinAll(ImageSource *s);
void RenditionList_unpinAll(ImageSource *s);
// Unpins the source's renditions and hands those that can be made again to the cache; with
// the cache lock and state lock held.
void ImageSource_releaseRenditionsLocked(ImageSource *s, Rendition *const *extra, int count);
void ImageSource_releaseRenditions(Engine_Context *ctx, int32_t sourceId, ImageSource *s);
void ImageSource_destroyRenditions(ImageSource *s);

// Frame rings and clocks.
int ImageSource_getShownFrame(ImageSource *s, Bitmap **colour, Bitmap **mask);
void ImageSource_releaseShownFrame(ImageSource *s, Bitmap *colour);
int ImageSource_hasNextFrame(ImageSource *s);
void ImageSource_destroyFrames(ImageSource *s);
void ImageSource_stopClock(ImageSource *s);
void ImageSource_destroyClock(ImageSource *s);
// The clock's due routine for channel 0; tests call it to step an animation by hand.
void ImageSource_onFrameDue(ImageSource *s);
// Channel 0's listener: a clock change from one state to another becomes the source's pending
// events (0x4 stopped, with 0x1 when it was running; 0x1 and 0x2 started) for the animation worker.
void ImageSource_onClockEvent(void *source, int from, int to);
// The frame table of n entries (entry 0 takes over the current rendition's bitmaps, which must
// match the source's size and formats, else 7172); the free list holds them all.
int ImageSource_createFrames(ImageSource *s, int n, int wantMask);
// The routine the engine's timer calls for an armed channel (user: the channel).
void AnimationClock_onTimer(Engine_Context *ctx, void *user);
int AnimationClock_create(Engine_Context *ctx, AnimationClock **out);
void AnimationClock_destroy(AnimationClock *c);
void AnimationClock_start(AnimationClock *c);
void AnimationClock_stop(AnimationClock *c);
void AnimationClock_arm(AnimationClock *c, int channel, uint32_t time);
void AnimationClock_rearm(AnimationClock *c, int channel, uint32_t time);
uint32_t AnimationClock_elapsed(AnimationClock *c);
void AnimationClock_setChannel(AnimationClock *c, int channel, void (*due)(void *), void *dueData,
                               void (*listener)(void *, int, int), void *listenerData);

// Checked size of a picture declared by a header: 0 when it may be decoded.
int Image_checkDeclaredSize(int64_t width, int64_t height);
