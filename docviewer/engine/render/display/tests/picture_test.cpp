// Picture items over the image library: PNG, JPEG and GIF files drawn by Pillow, decoded by the
// engine and painted through the display list into a 240x320 RGB565 screen, upright, scaled,
// turned and translucent, against cairo painting Pillow's decoding of the same files; the frame of
// broken and loading pictures with the placeholder icon and the alternative text; the retry at a
// coarser subsampling when memory runs out.
#include "display_fixture.h"
#include "imageitems.h"

#include "config.h"
#include "engine.h"
#include "font.h"
#include "image.h"
#include "imagecache.h"
#include "pal_mem.h"
#include "pal_mem_internal.h"
#include "sandbox.h"
#include "shapeitems.h"
#include "stream.h"
#include "url.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "pathtext.h"
#include "testfiles.h"

using namespace dt;

namespace {

enum { MANAGER_SYNC = 1 };

// Pillow's pictures and their references, made once per run in a folder removed at exit.
const std::string &picturesDir()
{
    static QTemporaryDir dir;
    static const std::string path = [] {
        if (!dir.isValid())
            return std::string();
        const std::string d = dir.path().toStdString();
        const std::string cmd =
            std::string(DISPLAY_TEST_PYTHON " ") + DISPLAY_TEST_SCRIPTS + "/make_pictures.py '" + d + "' >'" + d + "/gen.log' 2>&1";
        return std::system(cmd.c_str()) == 0 ? d : std::string();
    }();
    return path;
}

// A reference picture as Pillow decodes it, premultiplied for cairo.
struct Reference {
    int width = 0, height = 0;
    cairo_surface_t *surface = nullptr;
    explicit Reference(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        in >> width >> height;
        in.get();
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
        in.read(reinterpret_cast<char *>(rgba.data()), std::streamsize(rgba.size()));
        if (!in || width <= 0)
            return;
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_surface_flush(surface);
        uint8_t *data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t *p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                const uint32_t a = p[3];
                const uint32_t v = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
                std::memcpy(data + size_t(y) * size_t(stride) + size_t(x) * 4, &v, 4);
            }
        cairo_surface_mark_dirty(surface);
    }
    ~Reference()
    {
        if (surface)
            cairo_surface_destroy(surface);
    }
    Reference(const Reference &) = delete;
    Reference &operator=(const Reference &) = delete;
};

// A screen whose engine has a synchronous image manager with the built-in decoders and the
// program's placeholder pictures, the decoded-image cache and the font folder.
class Pictures : public SandboxedTest {
protected:
    Screen scr;
    Engine_Context *ctx = nullptr;
    std::string dir;
    std::vector<Image *> images;
    bool fonts = false;

    void SetUp() override
    {
        dir = picturesDir();
        ASSERT_FALSE(dir.empty()) << "make_pictures.py failed; is python3-pil installed?";
        ctx = scr.ctx;
        ctx->pal.config = Config_create(ctx, u"ZQKDISPLAYPICTURES");
        ASSERT_NE(ctx->pal.config, nullptr);
        // Pictures are decoded at the size drawing asks for, except those created for static
        // subsampling, which come smaller when over 16 by 16 pixels.
        Config_setIntA(ctx, ctx->pal.config, nullptr, "DynamicSubsampling", 1, 0);
        Config_setIntA(ctx, ctx->pal.config, u"Image", "subsample.threshold", 16, 0);
        startManager(MANAGER_SYNC);
        ASSERT_EQ(ImageCache_init(ctx), 0);
        fonts = startFonts(ctx);
        ASSERT_TRUE(fonts) << std::string("font folder ") + DISPLAY_FONT_FOLDER;
    }
    void TearDown() override
    {
        for (Image *i : images)
            Image_release(i);
        images.clear();
        stopManager();
        ImageCache_release(ctx);
        if (fonts)
            stopFonts(ctx);
        Config_destroy(ctx, ctx->pal.config);
        ctx->pal.config = nullptr;
    }
    void startManager(uint32_t flags)
    {
        stopManager();
        ASSERT_EQ(ImageManager_init(ctx, pathUtf16(std::string("file://root") + DISPLAY_PLACEHOLDER_DIR).c_str(), flags, 4), 0);
        ASSERT_EQ(ImageManager_registerBuiltinDecoders(ctx), 0);
        ASSERT_EQ(ImageManager_loadPlaceholders(ctx), 0);
    }
    void stopManager()
    {
        for (Image *i : images)
            Image_release(i);
        images.clear();
        if (ctx->imageManager)
            ImageManager_shutdown(ctx);
    }
    Image *open(const std::string &file, uint32_t flags = IMAGE_FLAG_RASTER)
    {
        const std::string text = "file://root" + file; // the sandbox moves file://localhost
        Url *u = Url_fromAscii(text.c_str());
        Image *img = nullptr;
        EXPECT_EQ(Image_createFromUrl(ctx, u, 0, nullptr, nullptr, 0, 0, flags, &img), 0) << file;
        Url_destroy(u);
        if (img)
            images.push_back(img);
        return img;
    }
    // An item as layout builds it: the picture's declared size, placed with its bottom-left
    // corner at pixel (x, y).
    ImageItem item(Image *img, int32_t resolution, double x, double y, const Matrix *m = nullptr,
                   uint32_t opacity = 255, const char16_t *alt = nullptr)
    {
        ImageItem it{};
        it.head.ops = &DisplayItem_imageOps;
        it.head.originX = px(x);
        it.head.originY = px(y);
        it.head.matrix = m;
        it.image = img;
        it.colour = opacity << 24;
        ImageInfo info{};
        EXPECT_EQ(Image_getInfo(img, &info, nullptr, nullptr), 0);
        it.width = info.width;
        it.height = info.height;
        it.resolution = resolution;
        it.altText = alt;

        EXPECT_EQ(ImageItem_bounds(ctx, &it.head, &it.head.box), 0);
        return it;
    }
    int render(DisplayItem *first, int32_t *detail = nullptr)
    {
        int32_t scratch = 0;
        return DisplayList_render(ctx, first, nullptr, nullptr, &scr.dc, &scr.options, detail ? detail : &scratch);
    }
    static uint32_t status(Image *img)
    {
        uint32_t st = 0;
        Image_getInfo(img, nullptr, nullptr, &st);
        return st;
    }
    static bool eventually(const std::function<bool()> &cond)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return cond();
    }
};

// Cairo paints the reference scaled by k with its bottom-left corner at (x, y) pixels, upright or
// turned a quarter anticlockwise (the bottom-left corner then at (x - height * k, y)).
void cairoPicture(cairo_t *cr, const Reference &r, double k, double x, double y, bool turned, cairo_filter_t filter,
                  double alpha = 1)
{
    cairo_save(cr);
    cairo_matrix_t m;
    if (turned)
        cairo_matrix_init(&m, 0, -k, k, 0, x - r.height * k, H - y);
    else
        cairo_matrix_init(&m, k, 0, 0, k, x, H - y - r.height * k);
    cairo_set_matrix(cr, &m);
    cairo_set_source_surface(cr, r.surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, r.width, r.height);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

TEST_F(Pictures, DecodedPicturesMatchCairo)
{
    static const Matrix left{0, 65536, -65536, 0, 0, 0};
    struct Case {
        const char *name;
        const char *file;
        int32_t resolution; /* pixels per inch: the screen has 128 */
        double x, y;
        bool turned;
        uint32_t opacity;
        cairo_filter_t filter;
        double minPsnr;
    } cases[] = {
        {"PNG at one pixel per pixel", "photo.png", 128, 20, 250, false, 255, CAIRO_FILTER_NEAREST, 45},
        {"PNG enlarged 2.67 times", "photo.png", 48, 30, 100, false, 255, CAIRO_FILTER_BILINEAR, 32},
        {"PNG half opaque", "photo.png", 128, 100, 250, false, 128, CAIRO_FILTER_NEAREST, 33},
        {"JPEG at one pixel per pixel", "photo.jpg", 128, 170, 250, false, 255, CAIRO_FILTER_NEAREST, 35},
        {"JPEG halved", "photo.jpg", 256, 180, 20, false, 255, CAIRO_FILTER_GOOD, 32},
        {"JPEG turned a quarter", "photo.jpg", 128, 230, 150, true, 255, CAIRO_FILTER_NEAREST, 35},
        {"GIF with a transparent background", "logo.gif", 128, 20, 20, false, 255, CAIRO_FILTER_NEAREST, 45},
        {"GIF enlarged twice", "logo.gif", 64, 70, 10, false, 255, CAIRO_FILTER_BILINEAR, 26},
        {"PNG with graded transparency", "alpha.png", 80, 160, 100, false, 255, CAIRO_FILTER_BILINEAR, 33},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shot = "picture" + std::to_string(index++);
        Surface_clear(scr.surface, 0xFFFFFF);
        CairoScreen ref;
        Image *img = open(dir + "/" + c.file, IMAGE_FLAG_RASTER | IMAGE_FLAG_NO_SHARE);
        ASSERT_NE(img, nullptr);
        ImageItem it = item(img, c.resolution, c.x, c.y, c.turned ? &left : nullptr, c.opacity);
        // Not decoded yet: the item costs an uncached picture; once drawn, a cached one.
        uint32_t cost = 0;
        ASSERT_EQ(DisplayList_estimateCost(ctx, &it.head, nullptr, nullptr, &scr.dc, &scr.options, &cost), 0);
        EXPECT_EQ(cost, uint32_t(scr.options.cost[4]));
        int32_t detail = 0;
        ASSERT_EQ(render(&it.head, &detail), 0);
        EXPECT_EQ(detail, 0) << "drawn from the full-size decoding";
        ASSERT_EQ(DisplayList_estimateCost(ctx, &it.head, nullptr, nullptr, &scr.dc, &scr.options, &cost), 0);
        EXPECT_EQ(cost, uint32_t(scr.options.cost[3]));

        Reference r(dir + "/" + c.file + ".ref");
        ASSERT_NE(r.surface, nullptr);
        const double k = double(DPI) / c.resolution;
        cairoPicture(ref.cr, r, k, c.x, c.y, c.turned, c.filter, c.opacity / 255.0);
        saveComparison(scr, ref, shot.c_str());
        const double w = (c.turned ? r.height : r.width) * k, h = (c.turned ? r.width : r.height) * k;
        const int x0 = int(c.turned ? c.x - w : c.x), y0 = int(c.y);
        EXPECT_GE(psnrInRect(scr, ref, x0, y0, int(x0 + w), int(y0 + h)), c.minPsnr);
        // Nothing outside the picture's rectangle is touched.
        EXPECT_GE(psnr(scr, ref), c.minPsnr);
        // Lossless pictures drawn a pixel per pixel keep their pixels, corners included.
        if (!c.turned && c.resolution == 128 && c.opacity == 255 && !std::strstr(c.file, ".jpg")) {
            EXPECT_EQ(scr.rgb(x0, y0), ref.rgb(x0, y0)) << "bottom-left pixel";
            EXPECT_EQ(scr.rgb(int(x0 + w) - 1, int(y0 + h) - 1), ref.rgb(int(x0 + w) - 1, int(y0 + h) - 1))
                << "top-right pixel";
        }
    }
}

// A small picture with every pixel different, in RGB565.
struct Tiny {
    Bitmap *bitmap = nullptr;
    Tiny(int w, int h)
    {
        Bitmap_create(&bitmap, w, h, 4, DPI);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint16_t p = uint16_t((x * 7 % 32) << 11 | (y * 13 % 64) << 5 | ((x + y) * 5 % 32));
                std::memcpy(bitmap->pixels + size_t(y) * bitmap->stride + size_t(x) * 2, &p, 2);
            }
    }
    ~Tiny() { Bitmap_destroy(bitmap); }
    uint32_t rgb(int x, int row) const
    {
        uint16_t p;
        std::memcpy(&p, bitmap->pixels + size_t(row) * bitmap->stride + size_t(x) * 2, 2);
        const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
};

BitmapItem bitmapItem(Bitmap *b, int32_t resolution, double x, double y, const Matrix *m, Engine_Context *ctx)
{
    BitmapItem it{};
    it.head.ops = &DisplayItem_bitmapOps;
    it.head.originX = px(x);
    it.head.originY = px(y);
    it.head.matrix = m;
    it.bitmap = b;
    it.resolution = resolution;
    it.colour = 0xFF000000u;
    EXPECT_EQ(ImageItem_bounds(ctx, &it.head, &it.head.box), 0);
    return it;
}

TEST(PictureItems, EightOrientationsKeepEveryPixel)
{
    struct Case {
        const char *name;
        int a, b, c, d; /* the item matrix's linear part, in units of 65536 */
        int code;
    } cases[] = {
        {"upright", 1, 0, 0, 1, ORIENT_UPRIGHT},
        {"mirrored left to right", -1, 0, 0, 1, ORIENT_FLIP_H},
        {"turned left", 0, 1, -1, 0, ORIENT_ROTATE_LEFT},
        {"turned half", -1, 0, 0, -1, ORIENT_ROTATE_180},
        {"transposed (the top-left corner stays)", 0, -1, -1, 0, ORIENT_TRANSPOSE},
        {"turned right", 0, -1, 1, 0, ORIENT_ROTATE_RIGHT},
        {"mirrored top to bottom", 1, 0, 0, -1, ORIENT_FLIP_V},
        {"transverse (the bottom-left corner stays)", 0, 1, 1, 0, ORIENT_TRANSVERSE},
    };
    Tiny pic(5, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screen scr;
        const Matrix m{c.a * 65536, c.b * 65536, c.c * 65536, c.d * 65536, 0, 0};
        PreciseMatrix pm;
        ImageItem_pictureMatrix(DPI, &m, &pm);
        Rect box;
        EXPECT_EQ(ImageItem_orientation(&pm, 5, 3, &box), c.code);
        const double ox = 100, oy = 100;
        BitmapItem it = bitmapItem(pic.bitmap, DPI, ox, oy, &m, scr.ctx);
        ASSERT_EQ(DisplayList_render(scr.ctx, &it.head, nullptr, nullptr, &scr.dc, &scr.options, nullptr), 0);
        // Every device pixel near the origin shows the picture pixel the matrix puts there.
        int drawn = 0;
        for (int y = 94; y < 106; ++y)
            for (int x = 94; x < 106; ++x) {
                // Device offset from the origin, back through the (orthogonal) matrix.
                const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
                const double qx = c.a * dx + c.b * dy, qy = c.c * dx + c.d * dy;
                const bool inside = qx >= 0 && qx < 5 && qy >= 0 && qy < 3;
                const uint32_t want = inside ? pic.rgb(int(qx), 2 - int(qy)) : 0xFFFFFFu;
                EXPECT_EQ(scr.rgb(x, y), want) << x << "," << y;
                drawn += inside;
            }
        EXPECT_EQ(drawn, 15);
    }
}

// Layout places pictures a fraction of a unit off whole pixels (its sizes fall short: 16 pixels
// at 96 per inch are 10922.67 units, kept as 10922). Both edges round to the nearest device pixel,
// as a browser snaps them: a 16-pixel picture covers exactly 16 by 16 pixels, one for one, at the
// pixels its box rounds to, however its edges fall (negative positions included).
TEST(PictureItems, EdgesRoundToTheNearestPixel)
{
    const struct {
        const char *name;
        double x, y; /* origin, device pixels (truncated to units) */
        int32_t scale; /* the item matrix's scale, in units of 65536 */
        int x0, y0;    /* the covered pixels' low corner */
    } cases[] = {
        {"a fraction short in size", 100, 50, 65535, 100, 50},
        {"a unit short in place and size", 99.999, 99.999, 65535, 100, 100},
        {"edges below and above the half", 100.4, 50.6, 65536, 100, 51},
        {"partly off the left edge", -3.4, 20.6, 65535, -3, 21},
    };
    Tiny pic(16, 16);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Screen scr;
        const Matrix m{c.scale, 0, 0, c.scale, 0, 0};
        BitmapItem it = bitmapItem(pic.bitmap, DPI, c.x, c.y, &m, scr.ctx);
        ASSERT_EQ(DisplayList_render(scr.ctx, &it.head, nullptr, nullptr, &scr.dc, &scr.options, nullptr), 0);
        int drawn = 0;
        for (int y = std::max(0, c.y0 - 3); y < c.y0 + 19; ++y)
            for (int x = std::max(0, c.x0 - 3); x < c.x0 + 19; ++x) {
                const bool inside = x >= c.x0 && x < c.x0 + 16 && y >= c.y0 && y < c.y0 + 16;
                const uint32_t want = inside ? pic.rgb(x - c.x0, 15 - (y - c.y0)) : 0xFFFFFFu;
                EXPECT_EQ(scr.rgb(x, y), want) << x << "," << y;
                drawn += inside;
            }
        EXPECT_EQ(drawn, 16 * (16 - std::max(0, -c.x0)));
    }
}

TEST(PictureItems, SkewedPicturesAreSkippedCollapsedOnesKeepAPixel)
{
    Screen scr;
    Tiny pic(8, 8);
    // Turned by 30 degrees: not drawn, and the list goes on to the next item.
    const Matrix turned{56756, 32768, -32768, 56756, 0, 0};
    BitmapItem skewed = bitmapItem(pic.bitmap, DPI, 40, 40, &turned, scr.ctx);
    // A 8-pixel picture at a thirty-second of the screen's resolution: a quarter pixel wide.
    BitmapItem thin = bitmapItem(pic.bitmap, DPI * 32, 120, 40, nullptr, scr.ctx);
    skewed.head.next = &thin.head;
    EXPECT_EQ(ImageItem_render(scr.ctx, &skewed.head, nullptr, nullptr, &scr.dc, &scr.options, nullptr),
              DISPLAY_ERR_NOT_AXIS_ALIGNED);
    ASSERT_EQ(DisplayList_render(scr.ctx, &skewed.head, nullptr, nullptr, &scr.dc, &scr.options, nullptr), 0);
    for (int y = 30; y < 60; ++y)
        for (int x = 30; x < 60; ++x)
            ASSERT_EQ(scr.rgb(x, y), 0xFFFFFFu) << x << "," << y;
    EXPECT_NE(scr.rgb(120, 40), 0xFFFFFFu) << "one pixel wide and high";
    EXPECT_EQ(scr.rgb(121, 40), 0xFFFFFFu);
    EXPECT_EQ(scr.rgb(120, 41), 0xFFFFFFu);
}

TEST(PictureItems, FastPassEnlargesWithoutSmoothing)
{
    // A 2 by 2 picture enlarged 16 times: smoothed, colours between the four appear; in the fast
    // pass only the four themselves.
    Tiny pic(2, 2);
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "smoothed");
        Screen scr;
        if (fast)
            scr.options.flags |= RENDER_FLAG_FAST;
        BitmapItem it = bitmapItem(pic.bitmap, DPI / 16, 50, 50, nullptr, scr.ctx);
        ASSERT_EQ(DisplayList_render(scr.ctx, &it.head, nullptr, nullptr, &scr.dc, &scr.options, nullptr), 0);
        int between = 0;
        for (int y = 50; y < 82; ++y)
            for (int x = 50; x < 82; ++x) {
                const uint32_t p = scr.rgb(x, y);
                between += p != pic.rgb(0, 0) && p != pic.rgb(1, 0) && p != pic.rgb(0, 1) && p != pic.rgb(1, 1);
            }
        if (fast)
            EXPECT_EQ(between, 0);
        else
            EXPECT_GT(between, 100);
    }
}

// A picture's bytes served from memory by a loader that asks to be deferred, so the manager
// leaves it waiting while decoding is paused: a picture still loading.
struct DeferredProvider {
    ImageProvider base;
    std::vector<uint8_t> bytes;
};

ImageProvider *deferredProvider(const std::vector<uint8_t> &bytes)
{
    auto *p = static_cast<DeferredProvider *>(Pal_Mem_calloc(1, sizeof(DeferredProvider)));
    new (&p->bytes) std::vector<uint8_t>(bytes);
    p->base.loadFlags = [](Engine_Context *, ImageProvider *) -> intptr_t { return 1; };
    p->base.open = [](Engine_Context *, ImageProvider *ip, Stream **out) {
        auto *d = reinterpret_cast<DeferredProvider *>(ip);
        *out = Stream_openMemory(d->bytes.data(), d->bytes.size());
        return *out ? 0 : 1;
    };
    p->base.destroy = [](Engine_Context *, ImageProvider *ip) {
        auto *d = reinterpret_cast<DeferredProvider *>(ip);
        d->bytes.~vector();
        Pal_Mem_free(d);
    };
    return &p->base;
}

std::vector<uint8_t> fileBytes(const std::string &f)
{
    const std::string bytes = readFileString(f);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Cairo's picture of the placeholder frame: the translucent grey box, the black line inside its
// edge, the icon in its top-left corner and the alternative text in lines beside it. Device pixels,
// y from the bottom; lines are the alternative text as the frame is expected to break it.
void cairoFrame(cairo_t *cr, const CairoFont &font, double x0, double y0, double x1, double y1, const Bitmap *icon,
                const std::vector<const char16_t *> &lines, double lineHeight)
{
    cairo_save(cr);
    cairo_set_source_rgba(cr, 160 / 255.0, 160 / 255.0, 160 / 255.0, 127 / 255.0);
    cairo_rectangle(cr, x0, H - y1, x1 - x0, y1 - y0);
    cairo_fill(cr);
    const double inset = 327.68 / UNITS_PER_PIXEL, line = 655.0 / UNITS_PER_PIXEL;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, line);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_rectangle(cr, x0 + inset, H - y1 + inset, x1 - x0 - 2 * inset, y1 - y0 - 2 * inset);
    cairo_stroke(cr);
    cairo_restore(cr);
    const double margin = double(IMAGE_FRAME_MARGIN) / UNITS_PER_PIXEL;
    double textX = x0 + margin;
    if (icon) {
        // The icon's device rectangle starts on whole pixels: its edges round to the nearest.
        cairo_surface_t *s = cairo_image_surface_create_for_data(icon->pixels, CAIRO_FORMAT_RGB16_565, icon->width,
                                                                 icon->height, int(icon->stride));
        const double ix = std::round(x0 + margin), iy = std::round(y1 - margin);
        cairo_set_source_surface(cr, s, ix, H - iy);
        cairo_paint(cr);
        cairo_surface_destroy(s);
        textX += icon->width + margin;
    }
    double baseline = y1 - margin - lineHeight;
    for (const char16_t *l : lines) {
        font.draw(cr, 8, textX, baseline, 0xFF000000u, l);
        baseline -= lineHeight;
    }
}

TEST_F(Pictures, BrokenPicturesShowTheirFrameIconAndText)
{
    static const char badBytes[] = "\x89PNG\r\n\x1a\nthis is no picture";
    const std::string bad =
        sandbox.writeFile("/bad.png", QByteArray(badBytes, int(sizeof badBytes - 1))).toStdString();
    const std::string strange = sandbox.writeFile("/strange.bin", QByteArray("neither GIF nor JPEG nor PNG"))
                                    .toStdString();
    const std::string missing = sandbox.path("/nowhere.png").toStdString();
    struct Case {
        const char *name;
        std::string file;
        int kind;                 /* the placeholder shown */
        double w, h;              /* the item in pixels, at 128 per inch */
        const char16_t *alt;
        bool fixed;               /* the document fixes the picture's size */
        bool icon;
        std::vector<const char16_t *> lines;
    } cases[] = {
        {"corrupt, the text wrapped beside the icon", bad, IMAGE_PLACEHOLDER_CORRUPT, 110, 60, u"Sleeping cat", true,
         true, {u"Sleeping", u"cat"}},
        {"unsupported, the bounds grown to hold the text", strange, IMAGE_PLACEHOLDER_UNSUPPORTED, 60, 20,
         u"Sleeping cat", false, true, {u"Sleeping cat"}},
        {"missing, too low for the icon", missing, IMAGE_PLACEHOLDER_MISSING, 80, 28, u"Cat", true, false, {u"Cat"}},
        {"missing, a word wider than the frame", missing, IMAGE_PLACEHOLDER_MISSING, 26, 60, u"Cat", true, false, {}},
        {"missing, no text", missing, IMAGE_PLACEHOLDER_MISSING, 60, 60, nullptr, false, true, {}},
    };
    // Items whose node is marked here have their size fixed by the document.
    static char fixedNode;
    ImageItem_setSizeFixedQuery([](Edr_Node *node) { return node == reinterpret_cast<Edr_Node *>(&fixedNode) ? 1 : 0; });
    Font *font = nullptr;
    const char *verdana = "verdana";
    ASSERT_EQ(Font_open(ctx, &verdana, 1, 0, nullptr, &font), 0);
    int32_t ascent = 0, descent = 0;
    ASSERT_EQ(Font_getAscentDescent(font, IMAGE_ALT_TEXT_SIZE, &ascent, &descent), 0);
    Font_close(font);
    const double lineHeight = double(ascent - descent) / UNITS_PER_PIXEL;
    const CairoFont dejavu("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Surface_clear(scr.surface, 0xFFFFFF);
        CairoScreen ref;
        Image *img = open(c.file, IMAGE_FLAG_RASTER | IMAGE_FLAG_NO_SHARE);
        ASSERT_NE(img, nullptr);
        const double x = 40, y = 150;
        ImageItem it{};
        it.head.ops = &DisplayItem_imageOps;
        it.head.originX = px(x);
        it.head.originY = px(y);
        it.image = img;
        it.colour = 0xFF000000u;
        it.width = int32_t(c.w);
        it.height = int32_t(c.h);
        it.resolution = DPI;
        it.altText = c.alt;
        it.head.node = c.fixed ? reinterpret_cast<Edr_Node *>(&fixedNode) : nullptr;
        // A failed picture's size never becomes final: unless the document fixes it, the bounds
        // make room for the text beside the icon, and the frame fills them.
        ASSERT_EQ(ImageItem_bounds(ctx, &it.head, &it.head.box), 0);
        double w = c.w, h = c.h;
        Rect text{};
        if (c.alt && !c.fixed) {
            ASSERT_EQ(Render_measureAltText(ctx, c.alt, &text), 0);
            w = std::max(w, double(IMAGE_ALT_TEXT_LEFT + (text.x1 - text.x0) + IMAGE_FRAME_MARGIN) / UNITS_PER_PIXEL);
            h = std::max(h, double(2 * IMAGE_FRAME_MARGIN + (text.y1 - text.y0)) / UNITS_PER_PIXEL);
        }
        EXPECT_EQ(it.head.box.x1, int32_t(w * UNITS_PER_PIXEL));
        EXPECT_EQ(it.head.box.y1, int32_t(h * UNITS_PER_PIXEL));
        ASSERT_EQ(render(&it.head), 0);
        EXPECT_EQ(status(img) & (IMAGE_STATUS_FINAL | IMAGE_STATUS_BACKGROUND),
                  uint32_t(IMAGE_STATUS_FINAL | IMAGE_STATUS_BACKGROUND))
            << "failed for good";

        cairoFrame(ref.cr, dejavu, x, y, x + w, y + h, c.icon ? ImageManager_getPlaceholder(ctx, c.kind) : nullptr,
                   c.lines, lineHeight);
        saveComparison(scr, ref, ("frame" + std::to_string(index++)).c_str());
        EXPECT_GE(psnrInRect(scr, ref, int(x), int(y), int(x + w), int(y + h)), 30);
        EXPECT_GE(psnr(scr, ref), 30);
        // The line is black at the frame's edges; the fill is the grey over white.
        EXPECT_LT(scr.rgb(int(x), int(y + h / 2)) & 0xFF, 40u);
        EXPECT_LT(scr.rgb(int(x + w) - 1, int(y + 2)) & 0xFF, 100u);
        EXPECT_NEAR(int(scr.rgb(int(x + 3), int(y + 3)) & 0xFF), 208, 6);
        if (c.icon) {
            const Bitmap *icon = ImageManager_getPlaceholder(ctx, c.kind);
            ASSERT_NE(icon, nullptr);
            const double margin = double(IMAGE_FRAME_MARGIN) / UNITS_PER_PIXEL;
            const int ix = int(std::lround(x + margin)), top = int(std::lround(y + h - margin));
            int same = 0;
            for (int j = 0; j < icon->height; ++j)
                for (int i = 0; i < icon->width; ++i) {
                    uint16_t p;
                    std::memcpy(&p, icon->pixels + size_t(j) * icon->stride + size_t(i) * 2, 2);
                    const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
                    const uint32_t rgb = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
                    same += scr.rgb(ix + i, top - 1 - j) == rgb;
                }
            EXPECT_EQ(same, icon->width * icon->height) << "the icon, pixel for pixel";
        }
    }
    ImageItem_setSizeFixedQuery(nullptr);
    // An item under 5802 units a side gets no frame at all.
    Surface_clear(scr.surface, 0xFFFFFF);
    Image *img = open(missing, IMAGE_FLAG_RASTER | IMAGE_FLAG_NO_SHARE);
    ImageItem small = item(img, DPI, 100, 100);
    small.width = small.height = 11;
    ASSERT_EQ(ImageItem_bounds(ctx, &small.head, &small.head.box), 0);
    ASSERT_EQ(render(&small.head), 0);
    CairoScreen white;
    EXPECT_EQ(psnr(scr, white), 99);
}

TEST_F(Pictures, LoadingPictureShowsItsFrameUntilItsSizeIsFinal)
{
    startManager(0); // decode threads
    ImageManager_pauseDecoding(ctx);
    Image *img = nullptr;
    ASSERT_EQ(Image_create(ctx, deferredProvider(fileBytes(dir + "/photo.png")), 0, nullptr, nullptr, 48, 36,
                           IMAGE_FLAG_RASTER, &img),
              0);
    images.push_back(img);
    ASSERT_EQ(status(img) & IMAGE_STATUS_FINAL, 0u) << "waits for decoding to resume";
    const double x = 30, y = 200;
    ImageItem it{};
    it.head.ops = &DisplayItem_imageOps;
    it.head.originX = px(x);
    it.head.originY = px(y);
    it.image = img;
    it.colour = 0xFF000000u;
    it.width = 48;
    it.height = 36;
    it.resolution = DPI;
    it.altText = u"Photo";
    // While loading, the bounds hold the text beside the icon: measured at 8 points, grown by the
    // margin and set 21480 units in from the left, 3276 up from the bottom.
    ASSERT_EQ(ImageItem_bounds(ctx, &it.head, &it.head.box), 0);
    Rect text{};
    ASSERT_EQ(Render_measureAltText(ctx, u"Photo", &text), 0);
    ASSERT_FALSE(Rect_isEmpty(&text));
    const int32_t textRight = IMAGE_ALT_TEXT_LEFT + (text.x1 - text.x0) + IMAGE_FRAME_MARGIN;
    EXPECT_EQ(it.head.box.x0, 0);
    EXPECT_EQ(it.head.box.y0, 0);
    EXPECT_EQ(it.head.box.x1, std::max(px(48), textRight));
    EXPECT_EQ(it.head.box.y1, std::max(px(36), IMAGE_FRAME_MARGIN + (text.y1 - text.y0) + IMAGE_FRAME_MARGIN));
    const Rect loadingBox = it.head.box;
    it.head.box = Rect{0, 0, px(48), px(36)};
    // It draws the frame with the "not loaded yet" icon and the text, and no pixels.
    ASSERT_EQ(render(&it.head), 0);
    {
        CairoScreen ref;
        const CairoFont dejavu("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        Font *font = nullptr;
        const char *verdana = "verdana";
        ASSERT_EQ(Font_open(ctx, &verdana, 1, 0, nullptr, &font), 0);
        int32_t ascent = 0, descent = 0;
        Font_getAscentDescent(font, IMAGE_ALT_TEXT_SIZE, &ascent, &descent);
        Font_close(font);
        cairoFrame(ref.cr, dejavu, x, y, x + 48, y + 36, ImageManager_getPlaceholder(ctx, IMAGE_PLACEHOLDER_UNLOADED),
                   {u"Photo"}, double(ascent - descent) / UNITS_PER_PIXEL);
        saveComparison(scr, ref, "loading");
        EXPECT_GE(psnr(scr, ref), 30);
    }
    // Once decoded the bounds are the picture's, and the picture replaces the frame.
    ImageManager_resumeDecoding(ctx);
    ASSERT_TRUE(eventually([&] { return (status(img) & IMAGE_STATUS_FINAL) != 0; }));
    ASSERT_EQ(ImageItem_bounds(ctx, &it.head, &it.head.box), 0);
    EXPECT_EQ(it.head.box.x1, px(48));
    EXPECT_EQ(it.head.box.y1, px(36));
    EXPECT_NE(loadingBox.x1, it.head.box.x1);
    Surface_clear(scr.surface, 0xFFFFFF);
    ASSERT_EQ(render(&it.head), 0);
    CairoScreen ref;
    Reference r(dir + "/photo.png.ref");
    cairoPicture(ref.cr, r, 1, x, y, false, CAIRO_FILTER_NEAREST);
    EXPECT_EQ(psnr(scr, ref), 99);
}

TEST_F(Pictures, SubsampledPictureSetsTheDetailFlag)
{
    // Created for static subsampling, the 48 by 36 JPEG decodes at an eighth of its pixels
    // (16 by 16 at most), which a quick pass enlarges to the item's size and reports as coarse.
    Image *img = open(dir + "/photo.jpg", IMAGE_FLAG_RASTER | IMAGE_FLAG_STATIC_SUBSAMPLE | IMAGE_FLAG_NO_SHARE);
    ASSERT_NE(img, nullptr);
    ImageItem it = item(img, DPI, 50, 50);
    int32_t detail = 0;
    scr.options.flags |= RENDER_FLAG_FAST;
    ASSERT_EQ(render(&it.head, &detail), 0);
    scr.options.flags &= ~uint32_t(RENDER_FLAG_FAST);
    EXPECT_EQ(detail, 1);
    int32_t w = 0, h = 0, r = 0;
    ASSERT_EQ(Image_getSize(img, &w, &h, &r), 0);
    EXPECT_LT(w, 48);
    // Still the whole item is covered, and it resembles the picture.
    CairoScreen ref;
    Reference pic(dir + "/photo.jpg.ref");
    cairoPicture(ref.cr, pic, 1, 50, 50, false, CAIRO_FILTER_NEAREST);
    EXPECT_NE(scr.rgb(50, 50), 0xFFFFFFu);
    EXPECT_NE(scr.rgb(97, 85), 0xFFFFFFu);
    EXPECT_EQ(scr.rgb(98, 50), 0xFFFFFFu);
    const double coarse = psnrInRect(scr, ref, 50, 50, 98, 86);
    EXPECT_GE(coarse, 15);
    // The full-quality pass that the flag asks for decodes the picture again at its own size and
    // draws it from that: the reduced pixels do not stay on the screen enlarged.
    Surface_clear(scr.surface, 0xFFFFFF);
    ASSERT_EQ(render(&it.head), 0);
    ASSERT_EQ(Image_getSize(img, &w, &h, &r), 0);
    EXPECT_EQ(w, 48);
    EXPECT_GT(psnrInRect(scr, ref, 50, 50, 98, 86), coarse + 5);
}

TEST_F(Pictures, OutOfMemoryRetriesAtACoarserSubsampling)
{
    // A 1024 by 768 JPEG turned a quarter: the turned copy of the full-size decoding does not fit
    // the heap's limit, the copy of the half-size one does.
    Image *img = open(dir + "/big.jpg", IMAGE_FLAG_RASTER | IMAGE_FLAG_NO_SHARE);
    ASSERT_NE(img, nullptr);
    static const Matrix left{0, 65536, -65536, 0, 0, 0};
    ImageItem it = item(img, 1024, 200, 20, &left); // 128 by 96 pixels before the turn
    const size_t full = size_t(1024) * 768 * 2;
    Pal_Mem_setLimit(Pal_Mem_debugHeld() + full + full / 2);
    int32_t detail = 0;
    const int rc = render(&it.head, &detail);
    Pal_Mem_setLimit(0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(detail, 1) << "drawn from a subsampled decoding";
    int32_t w = 0, h = 0, r = 0;
    ASSERT_EQ(Image_getSize(img, &w, &h, &r), 0);
    EXPECT_LE(w, 512);
    // The turned picture fills its place: 96 wide to the left of x = 200, 128 high.
    EXPECT_NE(scr.rgb(104, 21), 0xFFFFFFu);
    EXPECT_NE(scr.rgb(199, 147), 0xFFFFFFu);
    EXPECT_EQ(scr.rgb(103, 80), 0xFFFFFFu);
    EXPECT_EQ(scr.rgb(150, 148), 0xFFFFFFu);
}

TEST_F(Pictures, ImageFillRepeatedAcrossOnlyIsClippedToTheShape)
{
    Image *img = open(dir + "/photo.png");
    ASSERT_NE(img, nullptr);
    ImageInfo info{};
    ASSERT_EQ(Image_getInfo(img, &info, nullptr, nullptr), 0);
    Pattern pattern{img, PATTERN_REPEAT_X, DPI, info.width, info.height};
    Path *path = nullptr;
    ASSERT_EQ(Path_create(&path, 0x10000), 0);
    const Rect r{px(20), px(30), px(220), px(80)};
    ASSERT_EQ(Path_addRect(path, &r), 0);
    ShapeMode fill{SHAPE_MODE_FILL, 0, {}};
    ShapeItem shape{};
    shape.head.ops = &DisplayItem_shapeOps;
    shape.path = path;
    shape.mode = &fill;
    shape.fill = FillRecord{FILL_IMAGE, uintptr_t(&pattern)};
    ASSERT_EQ(ShapeItem_bounds(ctx, &shape.head, &shape.head.box), 0);
    ASSERT_EQ(render(&shape.head), 0);
    Path_destroy(path);

    // One row of tiles from the shape's top-left corner, cut at its right edge; below the row the
    // shape stays empty.
    CairoScreen ref;
    Reference pic(dir + "/photo.png.ref");
    cairo_save(ref.cr);
    cairo_rectangle(ref.cr, 20, H - 80, 200, 50);
    cairo_clip(ref.cr);
    for (double x = 20; x < 220; x += pic.width)
        cairoPicture(ref.cr, pic, 1, x, 80 - pic.height, false, CAIRO_FILTER_NEAREST);
    cairo_restore(ref.cr);
    saveComparison(scr, ref, "imagefill");
    EXPECT_GE(psnr(scr, ref), 40);
    EXPECT_EQ(scr.rgb(100, 35), 0xFFFFFFu);
    EXPECT_EQ(scr.rgb(221, 60), 0xFFFFFFu);
    EXPECT_NE(scr.rgb(219, 60), 0xFFFFFFu);
}

} // namespace
