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
#include "url.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
            DISPLAY_TEST_PYTHON " " DISPLAY_TEST_SCRIPTS "/make_pictures.py '" + d + "' >'" + d + "/gen.log' 2>&1";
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
        ASSERT_TRUE(fonts) << "font folder " DISPLAY_FONT_FOLDER;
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
        ASSERT_EQ(ImageManager_init(ctx, u"file://root" DISPLAY_PLACEHOLDER_DIR, flags, 4), 0);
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

} // namespace
