// The image manager: shared sources, background decoding with callbacks, pausing, stopping a
// decode, the pins of failed decodes, and the frame schedule of animations on a test clock.
#include "images_fixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "stream.h"
#include "pathtext.h"
#include "testfiles.h"

namespace {

class ManagerTest : public ImagesTest {
protected:
    void SetUp() override
    {
        ImagesTest::SetUp();
        dir = ImagesTest_fixtureDir();
        ASSERT_FALSE(dir.empty());
    }
    Image *fromFile(const std::string &file, uint32_t flags)
    {
        std::u16string text = ImagesTest_fileUrl(file);
        Url *u = Url_fromString(text.c_str());
        Image *img = nullptr;
        EXPECT_EQ(Image_createFromUrl(ctx, u, 0, nullptr, nullptr, 0, 0, flags, &img), 0);
        Url_destroy(u);
        return img;
    }
    uint32_t status(Image *img)
    {
        uint32_t st = 0;
        Image_getInfo(img, nullptr, nullptr, &st);
        return st;
    }
    // The source's state, read under its lock.
    static int32_t stateOf(ImageSource *s)
    {
        ImageSource_lockState(s);
        const int32_t st = s->state;
        ImageSource_unlockState(s);
        return st;
    }
    // The picture on show (colour and mask) equals the reference file within the tolerance.
    void expectShows(Image *img, const std::string &ref, int tolerance = 0)
    {
        SCOPED_TRACE(ref);
        Bitmap *c = nullptr, *m = nullptr;
        ImageBitmapHandle *h = nullptr;
        ASSERT_EQ(Image_getBitmap(img, 4, 0, nullptr, nullptr, IMAGE_GET_NO_DECODE, nullptr, &c, &m, nullptr, &h), 0);
        RefPicture r;
        const bool read = ImagesTest_readRef(dir + "/" + ref, &r);
        std::string why;
        EXPECT_TRUE(read);
        EXPECT_NE(c, nullptr);
        if (read && c) {
            EXPECT_EQ(ImagesTest_mismatches(c, m, r, tolerance, &why), 0) << why;
        }
        Image_releaseBitmap(img, h);
    }
    std::string dir;
};

TEST_F(ManagerTest, EqualDataSharesOneSourceUnlessAskedNotTo)
{
    startManager(0);
    Image *a = fromFile(dir + "/rgb8.png", IMAGE_FLAG_RASTER);
    Image *b = fromFile(dir + "/rgb8.png", IMAGE_FLAG_RASTER);
    Image *c = fromFile(dir + "/rgb8.png", IMAGE_FLAG_RASTER | IMAGE_FLAG_NO_SHARE);
    Image *d = fromFile(dir + "/grey8.png", IMAGE_FLAG_RASTER);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(a->source, b->source);
    EXPECT_NE(a->source, c->source);
    EXPECT_NE(a->source, d->source);
    Image_release(a);
    EXPECT_TRUE(eventually([&] { return (status(b) & IMAGE_STATUS_FINAL) != 0; }));
    Image_release(b);
    Image_release(c);
    Image_release(d);
}

struct Progress {
    std::atomic<int> sizes{0}, updates{0};
    std::atomic<int> width{0};
    static void onUpdate(void *p, int32_t, int32_t, int32_t, int32_t) { static_cast<Progress *>(p)->updates++; }
    static void onSize(void *p, int32_t w, int32_t, int32_t)
    {
        static_cast<Progress *>(p)->sizes++;
        static_cast<Progress *>(p)->width = w;
    }
};

TEST_F(ManagerTest, FailedDecodeShowsItsPlaceholderAndLeavesNoPins)
{
    startManager(0, 0);
    struct Case {
        std::vector<uint8_t> bytes;
        int kind;
    } cases[] = {
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 1, 2, 3, 4, 5, 6, ',', 0, 0, 0, 0, 0, 0, 0, 0, 0},
         IMAGE_PLACEHOLDER_CORRUPT},
        {{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '!'}, IMAGE_PLACEHOLDER_UNSUPPORTED},
        {{}, IMAGE_PLACEHOLDER_MISSING},
    };
    int i = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(i);
        const std::string f = tmp + "/bad" + std::to_string(i++);
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char *>(k.bytes.data()), k.bytes.size());
        Image *img = fromFile(f, IMAGE_FLAG_RASTER);
        ASSERT_TRUE(eventually([&] { return (status(img) & IMAGE_STATUS_FINAL) != 0; }));
        ImageSource *s = img->source;
        ImageSource_lockState(s);
        EXPECT_EQ(s->state, SRC_FAILED);
        EXPECT_EQ(s->failureKind, k.kind);
        EXPECT_EQ(s->renditionPins, 0);
        for (Rendition *r = s->renditions; r; r = r->next == s->renditions ? nullptr : r->next)
            EXPECT_EQ(r->entry.pins, 0) << "a failed decode gives its pins back";
        ImageSource_unlockState(s);
        Image_release(img);
    }
}

// A stream that hands out its data in small pieces and then waits, as a slow network would, until
// the test lets it go on or the reading thread is asked to stop.
struct SlowData {
    std::vector<uint8_t> bytes;
    size_t offset = 0, limit = 0;
    std::mutex lock;
    std::condition_variable more;
    std::atomic<int> waiting{0};
};

struct SlowStream {
    Stream base;
    SlowData *data;
    uint8_t piece[64];
};

int slowFill(Stream *s)
{
    SlowStream *ss = reinterpret_cast<SlowStream *>(s);
    SlowData *d = ss->data;
    std::unique_lock<std::mutex> g(d->lock);
    while (d->offset >= d->limit && d->offset < d->bytes.size()) {
        if (Pal_Thread_isStopRequested()) {
            s->pendingError = PAL_STOP_REQUESTED;
            return -1;
        }
        d->waiting = 1;
        d->more.wait_for(g, std::chrono::milliseconds(5));
    }
    d->waiting = 0;
    if (d->offset >= d->bytes.size())
        return -1;
    const size_t n = std::min<size_t>({sizeof ss->piece, d->limit - d->offset, d->bytes.size() - d->offset});
    std::memcpy(ss->piece, d->bytes.data() + d->offset, n);
    d->offset += n;
    s->cur = ss->piece + 1;
    s->end = ss->piece + n;
    return ss->piece[0];
}

int slowSeek(Stream *s, uint64_t offset)
{
    SlowStream *ss = reinterpret_cast<SlowStream *>(s);
    std::lock_guard<std::mutex> g(ss->data->lock);
    ss->data->offset = size_t(offset);
    s->cur = s->end = ss->piece;
    return 0;
}

void slowClose(Stream *s) { Pal_Mem_free(s); }

struct SlowProvider {
    ImageProvider base;
    SlowData *data;
    int deferrable;
};

int slowOpen(Engine_Context *, ImageProvider *p, Stream **out)
{
    SlowStream *s = static_cast<SlowStream *>(Pal_Mem_calloc(1, sizeof(SlowStream)));
    s->data = reinterpret_cast<SlowProvider *>(p)->data;
    s->base.fill = slowFill;
    s->base.seek = slowSeek;
    s->base.close = slowClose;
    s->base.cur = s->base.end = s->piece;
    *out = &s->base;
    return 0;
}

intptr_t slowLoadFlags(Engine_Context *, ImageProvider *p) { return reinterpret_cast<SlowProvider *>(p)->deferrable; }
void slowDestroy(Engine_Context *, ImageProvider *p) { Pal_Mem_free(p); }

ImageProvider *slowProvider(SlowData *data, int deferrable)
{
    SlowProvider *p = static_cast<SlowProvider *>(Pal_Mem_calloc(1, sizeof(SlowProvider)));
    p->base.open = slowOpen;
    p->base.loadFlags = slowLoadFlags;
    p->base.destroy = slowDestroy;
    p->data = data;
    p->deferrable = deferrable;
    return &p->base;
}

std::vector<uint8_t> fileBytes(const std::string &f)
{
    const std::string bytes = readFileString(f);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST_F(ManagerTest, ReleasingAnImageStopsItsDecodeMidway)
{
    startManager(0, 480);
    SlowData data;
    data.bytes = fileBytes(dir + "/big.png");
    data.limit = data.bytes.size() / 3;
    Image *img = nullptr;
    ASSERT_EQ(Image_create(ctx, slowProvider(&data, 0), 0, nullptr, nullptr, 0, 0, IMAGE_FLAG_RASTER, &img), 0);
    Progress p;
    Image_setCallbacks(img, Progress::onUpdate, Progress::onSize, &p);
    ASSERT_TRUE(eventually([&] { return data.waiting.load() == 1 && img->source->state == SRC_DECODING; }));
    EXPECT_EQ(p.width.load(), 1200);
    Image_release(img); /* must not wait for data that never comes */
    // The thread is free for the next picture.
    Image *next = fromFile(dir + "/rgb8.png", IMAGE_FLAG_RASTER);
    EXPECT_TRUE(eventually([&] { return (status(next) & IMAGE_STATUS_FINAL) != 0; }));
    Image_release(next);
}

TEST_F(ManagerTest, PausedDeferrableImagesWaitForResume)
{
    startManager(0, 0);
    SlowData data;
    data.bytes = fileBytes(dir + "/rgb8.png");
    data.limit = data.bytes.size();
    ImageManager_pauseDecoding(ctx);
    Image *img = nullptr;
    ASSERT_EQ(Image_create(ctx, slowProvider(&data, 1), 0, nullptr, nullptr, 0, 0, IMAGE_FLAG_RASTER, &img), 0);
    ImageManager *m = ImageManager_get(ctx);
    EXPECT_EQ(img->source->state, SRC_DEFERRABLE);
    // A queued (not deferrable) image still decodes while paused, and each idle pass is owed.
    Image *other = fromFile(dir + "/grey8.png", IMAGE_FLAG_RASTER);
    EXPECT_TRUE(eventually([&] { return (status(other) & IMAGE_STATUS_FINAL) != 0; }));
    Pal_Mutex_lock(&m->lock);
    const int owed = m->owedWakeups;
    Pal_Mutex_unlock(&m->lock);
    EXPECT_GE(owed, 1);
    EXPECT_EQ(img->source->state, SRC_DEFERRABLE);
    ImageManager_resumeDecoding(ctx);
    EXPECT_TRUE(eventually([&] { return (status(img) & IMAGE_STATUS_FINAL) != 0; }));
    EXPECT_EQ(img->source->state, SRC_READY);
    Image_release(other);
    Image_release(img);
}

// The picture comes from a deferrable source, which the pause holds (a file's picture is queued
// and decodes at once, so its first rows' notice could come before the callbacks are set).
TEST_F(ManagerTest, BackgroundDecodeCallsBackAndDrawsWithoutDecoding)
{
    startManager(0, 0);
    SlowData data;
    data.bytes = fileBytes(dir + "/rgba8_i.png");
    data.limit = data.bytes.size();
    ImageManager_pauseDecoding(ctx);
    Image *img = nullptr;
    ASSERT_EQ(Image_create(ctx, slowProvider(&data, 1), 0, nullptr, nullptr, 0, 0, IMAGE_FLAG_RASTER, &img), 0);
    Progress p;
    ASSERT_EQ(Image_setCallbacks(img, Progress::onUpdate, Progress::onSize, &p), 0);
    ImageManager_resumeDecoding(ctx);
    EXPECT_TRUE(eventually([&] { return (status(img) & IMAGE_STATUS_FINAL) != 0; }));
    // A finishing source already counts as final; its whole-picture notice follows.
    EXPECT_TRUE(eventually([&] { return p.updates.load() >= 2; })) << p.updates.load();
    EXPECT_EQ(p.width.load(), 37);
    expectShows(img, "rgba8_i.png.ref", 1);
    Image_release(img);
}

// Stopping an image that is still loading leaves it on a snapshot of its source: a queued one
// shows the unloaded placeholder and is never decoded; a decoding one keeps its size and what
// was decoded, and its decode stops. A finished image is left alone.
TEST_F(ManagerTest, StoppingALoadingImageLeavesASnapshot)
{
    startManager(0, 480);
    ImageManager_pauseDecoding(ctx);
    SlowData queuedData;
    queuedData.bytes = fileBytes(dir + "/rgb8.png");
    queuedData.limit = queuedData.bytes.size();
    Image *queued = nullptr;
    ASSERT_EQ(Image_create(ctx, slowProvider(&queuedData, 1), 0, nullptr, nullptr, 0, 0, IMAGE_FLAG_RASTER, &queued),
              0);
    Progress q;
    Image_setCallbacks(queued, Progress::onUpdate, Progress::onSize, &q);
    ASSERT_EQ(queued->source->state, SRC_DEFERRABLE);
    ImageSource *before = queued->source;
    const int updatesBefore = q.updates.load();
    Image_stopIfQueued(queued);
    ASSERT_NE(queued->source, before);
    EXPECT_EQ(queued->source->state, SRC_FAILED);
    EXPECT_NE(status(queued) & IMAGE_STATUS_SNAPSHOT, 0u);
    EXPECT_EQ(q.updates.load(), updatesBefore + 1) << "the moved reference is told to redraw";
    ImageManager_resumeDecoding(ctx);

    SlowData data;
    data.bytes = fileBytes(dir + "/big.png");
    data.limit = data.bytes.size() / 3;
    Image *img = nullptr;
    ASSERT_EQ(Image_create(ctx, slowProvider(&data, 0), 0, nullptr, nullptr, 0, 0, IMAGE_FLAG_RASTER, &img), 0);
    ASSERT_TRUE(eventually([&] { return data.waiting.load() == 1 && img->source->state == SRC_DECODING; }));
    before = img->source;
    Image_stopIfQueued(img);
    EXPECT_EQ(img->source, before) << "only queued images are stopped by this";
    Image_stopLoading(img); /* must not wait for data that never comes */
    ASSERT_NE(img->source, before);
    EXPECT_NE(status(img) & IMAGE_STATUS_SNAPSHOT, 0u);
    EXPECT_EQ(img->source->imageWidth, 1200);
    EXPECT_NE(img->source->state, SRC_DECODING);

    // The thread is free for the next picture, and the stopped ones stay as they are.
    Image *next = fromFile(dir + "/rgb8.png", IMAGE_FLAG_RASTER);
    EXPECT_TRUE(eventually([&] { return (status(next) & IMAGE_STATUS_FINAL) != 0; }));
    EXPECT_EQ(queued->source->state, SRC_FAILED);
    before = next->source;
    Image_stopLoading(next);
    EXPECT_EQ(next->source, before);
    EXPECT_EQ(status(next) & IMAGE_STATUS_SNAPSHOT, 0u);
    Image_release(next);
    Image_release(img);
    Image_release(queued);
}

TEST_F(ManagerTest, SynchronousManagerStartsNoThreadsAndManagerCountsUsers)
{
    startManager(1);
    ImageManager *m = ImageManager_get(ctx);
    EXPECT_EQ(m->threadCount, 0);
    EXPECT_EQ(ImageManager_init(ctx, u"", 1, 4), 0);
    EXPECT_EQ(m->refs, 2);
    ImageManager_stop(ctx);
    ImageManager_joinThreads(ctx);
    ImageManager_destroy(ctx);
    EXPECT_EQ(ImageManager_get(ctx), m) << "one user left";
    Image *img = fromFile(dir + "/rgb8.png", IMAGE_FLAG_RASTER);
    EXPECT_EQ(img->source->state, SRC_READY);
    Image_release(img);
}

TEST_F(ManagerTest, AStoppedDecodeJobLeavesImagesQueuedUntilAJobStartsAgain)
{
    startManager(0, 0);
    ImageManager *m = ImageManager_get(ctx);
    Pal_Thread *first = m->threads[0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ImageManager_startJob(ctx, 0), 0);
    EXPECT_EQ(m->threads[0], first) << "a running job is not started twice";
    for (int i = 0; i < 4; i++)
        ImageManager_stopJob(ctx, i);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(m->threads[i], nullptr) << i;
    Image *img = fromFile(dir + "/rgb8.png", IMAGE_FLAG_RASTER);
    ASSERT_NE(img, nullptr);
    ImageSource *s = img->source;
    ImageSource_lockState(s);
    EXPECT_EQ(s->state, SRC_QUEUED) << "no job is left to pick it";
    ImageSource_unlockState(s);
    // The wake-up posted at creation waits for the job started now.
    ASSERT_EQ(ImageManager_startJob(ctx, 2), 0);
    EXPECT_TRUE(eventually([&] { return (status(img) & IMAGE_STATUS_FINAL) != 0; }));
    ImageSource_lockState(s);
    EXPECT_EQ(s->state, SRC_READY);
    EXPECT_EQ(s->worker, -1);
    ImageSource_unlockState(s);
    Image_release(img);
}

TEST_F(ManagerTest, DecoderResultsMapToTheSourceStateAndItsPlaceholder)
{
    startManager(1, 0);
    Image *img = fromFile(dir + "/rgb8.png", IMAGE_FLAG_RASTER);
    ASSERT_NE(img, nullptr);
    ImageSource *s = img->source;
    // Registered first and second: GIF times its frames (low-memory animations), JPEG does not.
    const int32_t gifDecoder = 0, jpegDecoder = 1;
    const uint32_t lowMem = IMAGE_FLAG_LOW_MEMORY_ANIM;
    struct Case {
        int rc, state, animated;
        uint32_t flags;
        int32_t decoder;
        int sync;
        int32_t wantState, wantKind;
    } cases[] = {
        {0, SRC_DECODING, 0, 0, gifDecoder, 0, SRC_READY, 0},
        {0, SRC_DECODING, 1, 0, gifDecoder, 0, SRC_ANIMATED, 0},
        {0, SRC_DECODING, 1, lowMem, gifDecoder, 0, SRC_ANIMATED_LOWMEM, 0},
        {0, SRC_DECODING, 1, lowMem, jpegDecoder, 0, SRC_ANIMATED, 0},
        {1, SRC_READY, 0, 0, gifDecoder, 0, SRC_READY, 0},
        {1, SRC_READY, 0, 0, gifDecoder, 1, SRC_FAILED, IMAGE_PLACEHOLDER_CORRUPT},
        {1, SRC_DECODING, 0, 0, gifDecoder, 0, SRC_FAILED, IMAGE_PLACEHOLDER_CORRUPT},
        {PAL_STOP_REQUESTED, SRC_READY, 0, 0, gifDecoder, 1, SRC_READY, 0},
        {PAL_STOP_REQUESTED, SRC_DECODING, 0, 0, gifDecoder, 0, SRC_FAILED, IMAGE_PLACEHOLDER_CORRUPT},
        {IMAGE_ERR_NO_DECODER, SRC_DECODING, 0, 0, gifDecoder, 0, SRC_FAILED, IMAGE_PLACEHOLDER_UNSUPPORTED},
        // Any other code keeps the driver's own kind (corrupt, or missing when the data was not there).
        {8705, SRC_DECODING, 0, 0, gifDecoder, 0, SRC_FAILED, IMAGE_PLACEHOLDER_MISSING},
    };
    ImageSource_lockState(s);
    const int32_t savedState = s->state, savedAnimated = s->animated, savedDecoder = s->decoder;
    const uint32_t savedFlags = s->flags;
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.rc << " from state " << k.state << " animated " << k.animated);
        s->state = k.state, s->animated = k.animated, s->flags = savedFlags | k.flags, s->decoder = k.decoder;
        int32_t state = -1, kind = IMAGE_PLACEHOLDER_MISSING;
        ImageSource_outcome(s, k.rc, k.sync, &state, &kind);
        EXPECT_EQ(state, k.wantState);
        EXPECT_EQ(kind, k.wantKind);
    }
    s->state = savedState, s->animated = savedAnimated, s->flags = savedFlags, s->decoder = savedDecoder;
    ImageSource_unlockState(s);
    Image_release(img);
}

int countUntilSecond(Rendition *, void *data)
{
    int &n = *static_cast<int *>(data);
    return ++n == 2 ? 77 : 0;
}

TEST_F(ManagerTest, RenditionsKeepTheirDescriptionRequestAndTransform)
{
    startManager(1, 0);
    auto *src = static_cast<ImageSource *>(Pal_Mem_calloc(1, sizeof(ImageSource)));
    ASSERT_NE(src, nullptr);
    src->ctx = ctx;
    Rendition *plain = nullptr, *tinted = nullptr, *scaled = nullptr;
    ASSERT_EQ(Rendition_create(src, &plain), 0);
    ASSERT_EQ(Rendition_create(src, &tinted), 0);
    ASSERT_EQ(Rendition_create(src, &scaled), 0);

    // The description comes from the bitmaps; a bitmap that no longer fits it is made again.
    Bitmap *colour = nullptr, *mask = nullptr;
    ASSERT_EQ(Bitmap_create(&colour, 5, 3, 4, 72), 0);
    ASSERT_EQ(Bitmap_create(&mask, 5, 3, 0, 72), 0);
    Rendition_setBitmaps(plain, colour, mask);
    EXPECT_EQ(plain->width, 5);
    EXPECT_EQ(plain->height, 3);
    EXPECT_EQ(plain->resolution, 72);
    EXPECT_EQ(plain->colourFormat, 4);
    EXPECT_EQ(plain->maskFormat, 0);
    EXPECT_TRUE(Rendition_matches(plain));
    plain->width = 6;
    EXPECT_FALSE(Rendition_matches(plain));
    const RenditionDescription wider = {6, 3, 72, 4, 0, 1};
    ASSERT_EQ(Rendition_describe(plain, 1, 0, &wider), 0);
    ASSERT_NE(plain->colour, nullptr);
    EXPECT_EQ(plain->colour->width, 6);
    EXPECT_EQ(plain->mask, nullptr) << "a mask not wanted is freed";
    EXPECT_TRUE(Rendition_matches(plain));

    // Requests and transforms are copies; an identity transform is kept as none.
    const ImageColourTransform identity = {{65536, 65536, 65536, 65536}, {0, 0, 0, 0}};
    const ImageColourTransform alphaOnly = {{65536, 65536, 65536, 32768}, {0, 0, 0, 0}};
    EXPECT_EQ(Rendition_setTransform(tinted, &identity), 0);
    EXPECT_EQ(tinted->transform, nullptr);
    EXPECT_EQ(Rendition_setTransform(tinted, &alphaOnly), 0);
    ASSERT_NE(tinted->transform, nullptr);
    EXPECT_NE(tinted->transform, &alphaOnly);
    EXPECT_EQ(tinted->transform->mul[3], 32768);
    ImageScaleRequest request = {74, 46, 0, 0, 0, 74, 46};
    EXPECT_EQ(Rendition_setScale(scaled, &request), 0);
    request.width = 1;
    ASSERT_NE(scaled->scale, nullptr);
    EXPECT_EQ(scaled->scale->width, 74);

    // The list: each kind found by what it carries; the walk stops where its routine says.
    for (Rendition *r : {plain, tinted, scaled})
        RenditionList_link(src, r);
    EXPECT_EQ(RenditionList_find(src, 0, 0), plain);
    EXPECT_EQ(RenditionList_find(src, 1, 0), tinted);
    EXPECT_EQ(RenditionList_find(src, 0, 1), scaled);
    EXPECT_EQ(RenditionList_find(src, 1, 1), nullptr);
    int visited = 0;
    EXPECT_EQ(RenditionList_forEach(src, countUntilSecond, &visited), 77);
    EXPECT_EQ(visited, 2);

    EXPECT_EQ(Rendition_setTransform(tinted, nullptr), 0);
    EXPECT_EQ(Rendition_setScale(scaled, nullptr), 0);
    EXPECT_EQ(RenditionList_find(src, 0, 0), plain) << "the first plain one";
    for (Rendition *r : {plain, tinted, scaled}) {
        RenditionList_unlink(src, r);
        Rendition_clear(r);
        Pal_Mem_free(r);
    }
    EXPECT_EQ(src->renditions, nullptr);
    Pal_Mem_free(src);
}

std::atomic<uint32_t> g_now{0};
uint32_t fakeNow() { return g_now.load(); }

TEST_F(ManagerTest, FrameScheduleShowsTheNewestDueFrameAndWaitsWhenNoneIsDue)
{
    startManager(1, 0);
    ImageManager_setClock(ctx, fakeNow);
    g_now = 1000;
    Image *img = fromFile(dir + "/still.gif", IMAGE_FLAG_RASTER);
    ImageSource *s = img->source;
    ASSERT_NE(s->current == nullptr && s->renditions == nullptr, true);
    s->current = s->renditions;
    ASSERT_EQ(ImageSource_startFrames(s, 0, 4, 0, 3), 0);
    ImageFrame *f[3] = {};
    for (ImageFrame *&x : f)
        ASSERT_EQ(ImageSource_getFreeFrame(s, &x, nullptr, nullptr), 0);
    ImageSource_queueFrame(s, f[0], 50, 0);
    ImageSource_queueFrame(s, f[1], 100, 1);
    ImageSource_queueFrame(s, f[2], 100, 2);
    for (ImageFrame *x : f)
        ImageSource_releaseFrame(s, x);
    struct Step {
        uint32_t at;
        ImageFrame *head;
        int32_t loop;
    } steps[] = {
        {1010, f[0], 0}, /* nothing due: all stays */
        {1060, f[0], 0},
        {1200, f[2], 2}, /* two due at once: the later queued one shows, the first goes back */
    };
    for (const Step &k : steps) {
        g_now = k.at;
        ImageSource_onFrameDue(s);
        EXPECT_EQ(s->schedule, k.head) << k.at;
        EXPECT_EQ(s->loopCounter, k.loop) << k.at;
    }
    EXPECT_NE(s->freeFrames, nullptr);
    Image_release(img);
}

TEST_F(ManagerTest, AnimatedGifFramesFollowTheClockWithDisposal)
{
    startManager(0, 0);
    ImageManager_setClock(ctx, fakeNow);
    const uint32_t t0 = 50000;
    g_now = t0;
    Image *img = fromFile(dir + "/anim.gif", IMAGE_FLAG_RASTER | IMAGE_FLAG_ANIMATE);
    ImageSource *s = img->source;
    auto scheduledAt = [&](uint32_t t) {
        ImageSource_lockState(s);
        bool found = false;
        for (ImageFrame *f = s->schedule; f && !found; f = f->next)
            found = f->showTime == t;
        ImageSource_unlockState(s);
        return found;
    };
    // Frame delays of 5, 10 and 25 hundredths: 5 counts as 100 ms, so frames are due at 0, 100
    // and 200 on the image's clock, and the second loop at 450.
    const uint32_t due[3] = {0, 100, 200};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(eventually([&] { return scheduledAt(due[k]); }));
        g_now = t0 + due[k];
        ImageSource_onFrameDue(s);
        uint32_t st = 0;
        ASSERT_EQ(Image_getInfo(img, nullptr, nullptr, &st), 0);
        EXPECT_TRUE(st & IMAGE_STATUS_FRAME_RING);
        expectShows(img, "anim.gif.f" + std::to_string(k) + ".ref");
    }
    // The second loop starts again with the first frame once a buffer is free.
    ASSERT_TRUE(eventually([&] { return scheduledAt(450); }));
    g_now = t0 + 450;
    ImageSource_onFrameDue(s);
    EXPECT_EQ(s->loopCounter, 1);
    Image_release(img);
}

// With "LowMemoryAnimations" the first loop plays from the ring; after it the buffers go and each
// frame is decoded again when it is drawn, composed on the ones before it, until the file's
// number of plays (3) is reached. In restore.gif the first frame clears to background and the
// second restores what was under it, so the third is drawn on the cleared first.
TEST_F(ManagerTest, LowMemoryAnimationDecodesEachFrameWhenShownAfterTheFirstLoop)
{
    Config_setIntA(ctx, ctx->pal.config, u"Core", "LowMemoryAnimations", 1, 0);
    startManager(0, 0);
    ImageManager_setClock(ctx, fakeNow);
    for (const char *file : {"anim.gif", "restore.gif"}) {
        SCOPED_TRACE(file);
        const uint32_t t0 = 70000;
        g_now = t0;
        Image *img = fromFile(dir + "/" + file, IMAGE_FLAG_RASTER | IMAGE_FLAG_ANIMATE);
        ASSERT_NE(img, nullptr);
        ImageSource *s = img->source;
        EXPECT_TRUE(s->flags & IMAGE_FLAG_LOW_MEMORY_ANIM);
        ASSERT_TRUE(eventually([&] { return stateOf(s) == SRC_ANIMATED_LOWMEM || stateOf(s) == SRC_FAILED; }));
        ASSERT_EQ(s->state, SRC_ANIMATED_LOWMEM);
        auto shows = [&](int frame) { expectShows(img, std::string(file) + ".f" + std::to_string(frame) + ".ref"); };
        auto buffers = [&] {
            int n = 0;
            ImageSource_lockState(s);
            for (int32_t i = 0; i < s->frameCount; i++)
                n += s->frames[i].colour != nullptr;
            ImageSource_unlockState(s);
            return n;
        };
        // The first loop from the ring, at 0, 100 and 200 ms.
        const uint32_t due[3] = {0, 100, 200};
        for (int k = 0; k < 3; k++) {
            g_now = t0 + due[k];
            ImageSource_onFrameDue(s);
            shows(k);
        }
        EXPECT_EQ(buffers(), 3);
        EXPECT_EQ(s->lowMemActive, 0);
        // Then every frame is decoded when drawn and no buffer stays between draws.
        uint32_t now = 450;
        for (int loop = 2; loop <= 3; loop++)
            for (int k = 0; k < 3; k++) {
                SCOPED_TRACE(testing::Message() << "loop " << loop);
                g_now = t0 + now;
                ImageSource_onFrameDue(s);
                EXPECT_EQ(s->lowMemActive, 1);
                EXPECT_EQ(s->state, SRC_ANIMATED_LOWMEM);
                shows(k);
                EXPECT_EQ(buffers(), 0);
                EXPECT_EQ(s->loopCounter, loop - 1);
                now += k == 2 ? 250 : 100;
            }
        // The third play was the last: the last frame stays and the picture is final.
        g_now = t0 + now;
        ImageSource_onFrameDue(s);
        EXPECT_EQ(s->state, SRC_LOOPS_DONE);
        EXPECT_TRUE(status(img) & IMAGE_STATUS_FINAL);
        shows(2);
        Image_release(img);
    }
}

// Stopping a low-memory animation once its frames are decoded when drawn keeps the frame on show
// for the reference, copied before the decoded buffer goes.
TEST_F(ManagerTest, StoppingALowMemoryAnimationKeepsTheFrameOnShow)
{
    Config_setIntA(ctx, ctx->pal.config, u"Core", "LowMemoryAnimations", 1, 0);
    startManager(0, 0);
    ImageManager_setClock(ctx, fakeNow);
    const uint32_t t0 = 90000;
    g_now = t0;
    Image *img = fromFile(dir + "/anim.gif", IMAGE_FLAG_RASTER | IMAGE_FLAG_ANIMATE);
    ASSERT_NE(img, nullptr);
    ImageSource *s = img->source;
    ASSERT_TRUE(eventually([&] { return stateOf(s) == SRC_ANIMATED_LOWMEM || stateOf(s) == SRC_FAILED; }));
    ASSERT_EQ(s->state, SRC_ANIMATED_LOWMEM);
    // The first loop from the ring, then the second loop's first two frames decoded when shown.
    for (uint32_t at : {0u, 100u, 200u, 450u, 550u}) {
        g_now = t0 + at;
        ImageSource_onFrameDue(s);
    }
    ASSERT_EQ(s->lowMemActive, 1);
    Image_stopLoading(img);
    ASSERT_NE(img->source, s) << "the reference moved to a copy of what is on show";
    expectShows(img, "anim.gif.f1.ref");
    Image_release(img);
}

// Without a loop extension an animation plays once: decoding its whole first loop at once (low
// memory) ends at the loop limit, which finishes the picture rather than failing it.
TEST_F(ManagerTest, APlayOnceAnimationDecodedWholeIsNoFailure)
{
    Config_setIntA(ctx, ctx->pal.config, u"Core", "LowMemoryAnimations", 1, 0);
    startManager(0, 0);
    std::ifstream in(dir + "/anim.gif", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string loops = std::string("\x21\xFF\x0BNETSCAPE2.0", 14);
    const size_t at = bytes.find(loops);
    ASSERT_NE(at, std::string::npos);
    bytes.erase(at, 19);
    const std::string once = tmp + "/once.gif";
    std::ofstream(once, std::ios::binary) << bytes;
    Image *img = fromFile(once, IMAGE_FLAG_RASTER | IMAGE_FLAG_ANIMATE);
    ASSERT_NE(img, nullptr);
    ImageSource *s = img->source;
    auto state = [&] {
        ImageSource_lockState(s);
        const int32_t st = s->state;
        ImageSource_unlockState(s);
        return st;
    };
    EXPECT_TRUE(eventually([&] { return state() == SRC_READY || state() == SRC_FAILED; }));
    EXPECT_EQ(state(), SRC_READY) << s->lastResult;
    EXPECT_TRUE(status(img) & IMAGE_STATUS_FRAME_RING);
    Bitmap *c = nullptr;
    ImageBitmapHandle *h = nullptr;
    ASSERT_EQ(Image_getBitmap(img, 4, 0, nullptr, nullptr, IMAGE_GET_NO_DECODE, nullptr, &c, nullptr, nullptr, &h), 0);
    EXPECT_NE(c, nullptr);
    Image_releaseBitmap(img, h);
    Image_release(img);
}

TEST_F(ManagerTest, OneFrameGifWithoutTransparencyEndsWithoutAMask)
{
    startManager(0, 0);
    Image *still = fromFile(dir + "/still.gif", IMAGE_FLAG_RASTER | IMAGE_FLAG_ANIMATE);
    Image *clear = fromFile(dir + "/transparent.gif", IMAGE_FLAG_RASTER | IMAGE_FLAG_ANIMATE);
    for (Image *img : {still, clear})
        ASSERT_TRUE(eventually([&] { return (status(img) & IMAGE_STATUS_FINAL) != 0; }));
    EXPECT_FALSE(status(still) & IMAGE_STATUS_HAS_MASK);
    EXPECT_TRUE(status(clear) & IMAGE_STATUS_HAS_MASK);
    Image_release(still);
    Image_release(clear);
}

TEST_F(ManagerTest, BitmapRequestsReuseRenditionsAndRefuseToDecodeWhenAsked)
{
    startManager(1, 0);
    Image *img = fromFile(dir + "/rgb8.png", IMAGE_FLAG_RASTER);
    Bitmap *c = nullptr, *m = nullptr, *ph = nullptr;
    ImageBitmapHandle *h = nullptr;
    // An identity transform is no transform; a mask of a maskless picture is null.
    const ImageColourTransform identity = {{65536, 65536, 65536, 65536}, {0, 0, 0, 0}};
    ASSERT_EQ(Image_getBitmap(img, 4, 0, nullptr, &identity, 0, nullptr, &c, &m, &ph, &h), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(m, nullptr) << img->source->noMask << " " << img->source->frameMode << " " << img->source->state;
    Bitmap *plain = c;
    Image_releaseBitmap(img, h);
    const ImageScaleRequest scale = {74, 46, 0, 0, 0, 74, 46};
    ASSERT_EQ(Image_getBitmap(img, 4, 0, nullptr, nullptr, 0, &scale, &c, nullptr, nullptr, &h), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width, 74);
    Bitmap *scaled = c;
    Image_releaseBitmap(img, h);
    ASSERT_EQ(Image_getBitmap(img, 4, 0, nullptr, nullptr, 0, &scale, &c, nullptr, nullptr, &h), 0);
    EXPECT_EQ(c, scaled) << "the same scale request reuses its rendition";
    Image_releaseBitmap(img, h);
    // A halving transform of red changes the colour bitmap only.
    const ImageColourTransform half = {{32768, 65536, 65536, 65536}, {0, 0, 0, 0}};
    ASSERT_EQ(Image_getBitmap(img, 4, 0, nullptr, &half, 0, nullptr, &c, nullptr, nullptr, &h), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, plain);
    Image_releaseBitmap(img, h);
    // Evict the plain rendition by hand: without bit 0 it is decoded again, with it refused.
    ImageSource *s = img->source;
    ImageCache_lock(ctx);
    ImageSource_lockState(s);
    for (Rendition *r = s->renditions; r; r = r->next == s->renditions ? nullptr : r->next)
        if (!r->scale && !r->transform) {
            Bitmap_destroy(r->colour);
            r->colour = nullptr;
        }
    ImageSource_unlockState(s);
    ImageCache_unlock(ctx);
    EXPECT_EQ(Image_getBitmap(img, 4, 0, nullptr, nullptr, IMAGE_GET_NO_DECODE, nullptr, &c, nullptr, nullptr, &h),
              IMAGE_ERR_WOULD_DECODE);
    ASSERT_EQ(Image_getBitmap(img, 4, 0, nullptr, nullptr, 0, nullptr, &c, nullptr, nullptr, &h), 0);
    EXPECT_NE(c, nullptr);
    Image_releaseBitmap(img, h);
    Image_release(img);
}

TEST(ImageEngineModules, StartLoadsThePlaceholdersAndShutdownJoinsTheThreads)
{
    Engine_HostOptions options{};
    Engine_Context *ctx = Engine_newContext();
    ASSERT_EQ(Image_installEngineModules(ctx), 0);
    ASSERT_EQ(Engine_init(ctx, &options), 0);
    ctx->pal.config = Config_create(ctx, u"ZQKIMAGESENGINE");
    // A configured placeholder is used only where the resource layer confirms its location,
    // which it never does: the built-in picture stays.
    const std::string other = ImagesTest_fixtureDir() + "/rgb8.png";
    const std::u16string otherUrl = ImagesTest_fileUrl(other);
    Config_setStringA(ctx, ctx->pal.config, nullptr, "Drovan_corruptImagePlaceholder", otherUrl.c_str(), 0);
    Url *unchecked = nullptr;
    EXPECT_NE(Url_checkLocation(ctx, otherUrl.c_str(), &unchecked), URL_LOCATION_USABLE);
    EXPECT_EQ(unchecked, nullptr);
    // The host's start routine registers nothing: the module's own registration serves.
    ASSERT_EQ(Engine_start(ctx, nullptr, u"file:///fonts", pathUtf16(IMAGES_PLACEHOLDER_DIR).c_str(),
                           [](Engine_Context *) { return 0; }),
              0);
    ImageManager *m = ImageManager_get(ctx);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->threadCount, 4);
    for (int i = 0; i < 4; i++) {
        Bitmap *b = ImageManager_getPlaceholder(ctx, i);
        ASSERT_NE(b, nullptr) << i;
        EXPECT_EQ(b->width, 16);
    }
    EXPECT_NE(ctx->imageCache, nullptr);
    EXPECT_NE(ctx->imageDrawLock, nullptr);
    Engine_destroy(ctx);
    EXPECT_EQ(ctx->imageManager, nullptr);
    EXPECT_EQ(ctx->imageCache, nullptr);
    Engine_freeContext(ctx);
}

} // namespace
