// Pictures as external-resource nodes of a document: a picture already made (decoded when drawn
// or decoded on the image jobs) and one made from an open stream; the node takes the reference
// over, also when the insertion fails, and the picture's callbacks settle a loading node.
#include "images_fixture.h"

#include <fstream>
#include <iterator>

#include "edr_doc.h"
#include "edr_events.h"
#include "edr_node.h"
#include "engine_fixture.h"
#include "urlstream.h"
#include "pathtext.h"

namespace {

bool eventually(const std::function<bool()> &cond, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

std::atomic<int> g_released{0};
int countRelease(void *, int code, void *, int *)
{
    if (code == IMAGE_QUERY_RELEASED)
        g_released++;
    return 0;
}

class ResourceImageTest : public ::testing::Test, public TestEngine {
protected:
    void SetUp() override
    {
        dir = ImagesTest_fixtureDir();
        ASSERT_FALSE(dir.empty());
        EngineSetup setup;
        setup.install = {EngineSetup_installs(Image_installEngineModules)};
        setup.dataFolder = pathUtf16(IMAGES_PLACEHOLDER_DIR);
        setup.config = u"ZQKIMAGERESOURCE";
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    }
    void TearDown() override
    {
        if (doc)
            Edr_Doc_release(doc);
        stopEngine();
    }
    Image *fromFile(const std::string &file, uint32_t flags, int32_t w = 0, int32_t h = 0)
    {
        Url *u = Url_fromString(ImagesTest_fileUrl(dir + "/" + file).c_str());
        Image *img = nullptr;
        EXPECT_EQ(Image_createFromUrl(ctx, u, 72, nullptr, nullptr, w, h, flags, &img), 0);
        Url_destroy(u);
        return img;
    }
    int state(Edr_Node *n)
    {
        Edr_ChangeQueue_run(doc, 1);
        return Edr_Obj_getResourceState(doc, n);
    }
    std::string dir;
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
};

TEST_F(ResourceImageTest, APictureDecodedWhenDrawnIsFinishedAtOnceWithItsSize)
{
    Image *img = fromFile("rgb8.png", IMAGE_FLAG_SYNC, 37, 23);
    ASSERT_NE(img, nullptr);
    Edr_Node *node = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewImage(doc, root, EDR_POS_LAST_CHILD, &node, img), 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Edr_Node_getType(node), EDR_NODE_RESOURCE);
    EXPECT_EQ(node->parent, root);
    EXPECT_EQ(node->u.resource.image, img);
    EXPECT_EQ(node->u.resource.params[3], 37);
    EXPECT_EQ(node->u.resource.params[4], 23);
    EXPECT_EQ(state(node), 1);
    EXPECT_EQ(doc->mgr.busy, 0) << "nothing to wait for";
    // Removing the node lets go of the reference (LeakSanitizer would see it otherwise).
    EXPECT_EQ(Edr_Obj_remove(doc, node), 0);
}

// Decoded on the image jobs: loading (4) until the decode ends, then finished with content (2),
// or finished without (1) when the data is no picture; the busy count is back at 0 either way.
TEST_F(ResourceImageTest, APictureDecodedOnTheJobsLoadsUntilItsCallbacksSettleIt)
{
    std::ifstream in(dir + "/rgb8.png", std::ios::binary);
    const std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(good.empty());
    const std::vector<char> bad(200, 'x');
    struct Case {
        const std::vector<char> *bytes;
        int settled;
        bool failedFirst; // the decode has already failed when the node is made
    } cases[] = {{&good, 2, false}, {&bad, 1, false}, {&bad, 1, true}};
    for (const Case &tc : cases) {
        const int settled = tc.settled;
        UrlStream *s = nullptr;
        uint32_t f = 0;
        ASSERT_EQ(UrlStream_openMemory(tc.bytes->data(), tc.bytes->size(), 0, 1, &s, &f, ctx), 0);
        Image *img = nullptr;
        ASSERT_EQ(Image_createFromStream(ctx, s, 72, nullptr, nullptr, 0, 0, IMAGE_FLAG_RASTER, &img), 0);
        if (tc.failedFirst) {
            Image_prioritise(img);
            Bitmap *b = nullptr;
            ImageBitmapHandle *bh = nullptr;
            if (Image_getBitmap(img, 4, 0, nullptr, nullptr, 0, nullptr, &b, nullptr, nullptr, &bh) == 0)
                Image_releaseBitmap(img, bh);
            ASSERT_TRUE(eventually([&] {
                ImageInfo info = {};
                return Image_getInfo(img, &info, nullptr, nullptr) == 0 && info.sizeAnnounced && !Image_isUsable(img);
            }));
        }
        Edr_Node *node = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewImage(doc, root, EDR_POS_LAST_CHILD, &node, img), 0);
        if (!tc.failedFirst) {
            EXPECT_NE(Edr_Obj_getResourceState(doc, node), 1) << "loading until the picture tells";
        }
        // The declared size is none, or the picture's own (37 by 23) when its header was read
        // already; never the stand-in size a source holds before (nor after its decode failed).
        const int32_t dw = node->u.resource.params[3], dh = node->u.resource.params[4];
        EXPECT_TRUE((dw == 0 && dh == 0) || (settled == 2 && dw == 37 && dh == 23))
            << dw << "x" << dh << (tc.failedFirst ? " after the failure" : "");
        Image_prioritise(img);
        Bitmap *c = nullptr;
        ImageBitmapHandle *h = nullptr;
        if (Image_getBitmap(img, 4, 0, nullptr, nullptr, 0, nullptr, &c, nullptr, nullptr, &h) == 0)
            Image_releaseBitmap(img, h);
        EXPECT_TRUE(eventually([&] { return state(node) == settled; }, 60000))
            << state(node) << " usable " << Image_isUsable(img) << " status " << Image_getStatus(img);
        EXPECT_EQ(doc->mgr.busy, 0);
        // Removal takes the caller's reference: a release after it would take another
        // holder's, such as the load event queued for the first page, and free the node under it.
        EXPECT_EQ(Edr_Obj_remove(doc, node), 0);
    }
}

// An animated picture's node, once settled, is drawn again at each frame the picture's clock
// shows: each frame asks layout for the node's items (the request that redraws them; a change
// that needed a new layout would wake the document's manager instead). Two frames looping for
// ever, 100 ms each.
std::atomic<int> g_redrawAsks{0};
std::atomic<Edr_Node *> g_watched{nullptr};
void countRedrawAsks(Engine_Context *, Edr_Doc *, Edr_Node *node)
{
    if (node && node == g_watched.load())
        g_redrawAsks++;
}

TEST_F(ResourceImageTest, EachFrameOfAnAnimatedPictureAsksForItsNodeToBeDrawnAgain)
{
    ctx->layout.findNodeItems = countRedrawAsks;
    Image *img = fromFile("blink.gif", IMAGE_FLAG_RASTER | IMAGE_FLAG_ANIMATE);
    ASSERT_NE(img, nullptr);
    Edr_Node *node = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewImage(doc, root, EDR_POS_LAST_CHILD, &node, img), 0);
    g_watched = node;
    Image_prioritise(img);
    Bitmap *c = nullptr;
    ImageBitmapHandle *h = nullptr;
    if (Image_getBitmap(img, 4, 0, nullptr, nullptr, 0, nullptr, &c, nullptr, nullptr, &h) == 0)
        Image_releaseBitmap(img, h);
    EXPECT_TRUE(eventually([&] { return state(node) == 2; }, 60000)) << "the picture never settled";
    const int before = g_redrawAsks.load();
    EXPECT_TRUE(eventually([&] { return g_redrawAsks.load() >= before + 3; }, 60000))
        << "frames shown after the first asked for " << g_redrawAsks.load() - before << " redraws";
    g_watched = nullptr;
    EXPECT_EQ(Edr_Obj_remove(doc, node), 0);
}

TEST_F(ResourceImageTest, StreamPicturesAndFailures)
{
    std::ifstream in(dir + "/grey8.png", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    UrlStream *s = nullptr;
    uint32_t f = 0;
    ASSERT_EQ(UrlStream_openMemory(bytes.data(), bytes.size(), 0, 1, &s, &f, ctx), 0);
    Edr_Node *node = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewStreamImage(doc, root, EDR_POS_LAST_CHILD, &node, s, 72, countRelease, nullptr, 37, 23,
                                           IMAGE_FLAG_SYNC | IMAGE_FLAG_RASTER),
              0);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->u.resource.image, nullptr);
    EXPECT_EQ(node->u.resource.params[3], 37);
    int32_t w = 0, hgt = 0;
    EXPECT_EQ(Image_getSize((Image *)node->u.resource.image, &w, &hgt, nullptr), 0);
    EXPECT_EQ(w, 37);
    EXPECT_EQ(hgt, 23);
    EXPECT_EQ(Edr_Obj_remove(doc, node), 0);
    EXPECT_TRUE(eventually([] { return g_released.load() == 1; })) << "the query is told at the end";

    // Failures: the image is released and the stream closed (LeakSanitizer checks both).
    Image *img = fromFile("rgb8.png", IMAGE_FLAG_SYNC);
    EXPECT_EQ(Edr_Obj_insertNewImage(doc, root, EDR_POS_LAST_CHILD, &node, nullptr), EDR_NULL_ARGUMENT);
    EXPECT_EQ(node, nullptr);
    Edr_Node *text = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewText(doc, root, EDR_POS_LAST_CHILD, &text, u"x", 1), 0);
    EXPECT_NE(Edr_Obj_insertNewImage(doc, text, EDR_POS_LAST_CHILD, &node, img), 0) << "a text holds no children";
    EXPECT_EQ(node, nullptr);
    Edr_Obj_release(doc, text);
    ASSERT_EQ(UrlStream_openMemory(bytes.data(), bytes.size(), 0, 1, &s, &f, ctx), 0);
    EXPECT_EQ(Edr_Obj_insertNewStreamImage(nullptr, root, EDR_POS_LAST_CHILD, &node, s, 72, nullptr, nullptr, 0, 0, 0),
              EDR_NULL_ARGUMENT);
    int kids = 0;
    for (Edr_Node *n = Edr_Node_getFirstChild(root); n; n = n->next)
        kids += Edr_Node_getType(n) == EDR_NODE_RESOURCE;
    EXPECT_EQ(kids, 0);
}

} // namespace
