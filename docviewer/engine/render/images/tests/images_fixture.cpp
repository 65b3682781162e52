/*
 * Gives the image tests their scratch folders, generated pictures, managers and pixel comparison.
 * A test's SetUp builds a context with settings but no manager, so the test calls startManager
 * before load. What load decodes is then checked by reading a reference picture with
 * ImagesTest_readRef and handing both to ImagesTest_mismatches. The generated fixtures live in one
 * folder shared by the whole process, while tmp belongs to a single test and goes in TearDown.
 */
#include "images_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

bool ImagesTest_run(const std::string &command) { return std::system(command.c_str()) == 0; }

std::u16string ImagesTest_fileUrl(const std::string &file)
{
    std::string text = "file://localhost" + file;
    return std::u16string(text.begin(), text.end());
}

static std::string makeTempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/dvimages.XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with its
    // own terminating zero.
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

const std::string &ImagesTest_fixtureDir()
{
    // The initialiser runs once, so a failed generation is remembered too and later calls also get
    // the empty string.
    static std::string dir = [] {
        std::string d = makeTempDir();
        // Static because atexit takes a plain function, which cannot capture. It is constructed
        // before the handler is registered, so the handler runs before its destructor. Set ahead
        // of the generator, it also clears up after a failed run.
        static std::string removeAtExit;
        removeAtExit = d;
        std::atexit([] {
            if (!removeAtExit.empty())
                ImagesTest_run("rm -rf '" + removeAtExit + "'");
        });
        if (d.empty() || !ImagesTest_run(std::string(IMAGES_TEST_PYTHON " ") + IMAGES_TEST_SOURCE_DIR + "/make_fixtures.py " + d + " >" + d +
                                         "/gen.log 2>&1"))
            return std::string();
        return d;
    }();
    return dir;
}

bool ImagesTest_readRef(const std::string &file, RefPicture *out)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string magic;
    in >> magic;
    int channels = 4;
    if (magic == "P6" || magic == "P5") {
        int maxv = 0;
        in >> out->width >> out->height >> maxv;
        // Extraction stops before the whitespace that ends the header; exactly one byte is
        // dropped, or every sample would be shifted.
        in.get();
        channels = magic == "P6" ? 3 : 1;
    } else {
        out->width = std::atoi(magic.c_str());
        in >> out->height;
        in.get();
    }
    std::vector<uint8_t> raw(size_t(out->width) * out->height * channels);
    in.read(reinterpret_cast<char *>(raw.data()), std::streamsize(raw.size()));
    // A file shorter than its header promises fails here, with width and height already stored in
    // out.
    if (!in)
        return false;
    out->rgba.resize(size_t(out->width) * out->height * 4);
    for (size_t i = 0; i < size_t(out->width) * out->height; i++) {
        for (int c = 0; c < 3; c++)
            out->rgba[4 * i + c] = raw[i * channels + (channels == 1 ? 0 : c)];
        out->rgba[4 * i + 3] = channels == 4 ? raw[4 * i + 3] : 255;
    }
    return true;
}

int ImagesTest_mismatches(const Bitmap *colour, const Bitmap *mask, const RefPicture &ref, int maskTolerance,
                          std::string *first)
{
    if (!colour || colour->width != ref.width || colour->height != ref.height) {
        if (first)
            *first = "size " + std::to_string(colour ? colour->width : -1) + "x" +
                     std::to_string(colour ? colour->height : -1) + " against " + std::to_string(ref.width) + "x" +
                     std::to_string(ref.height);
        // One more than the number of pixels, so a wrong size cannot be mistaken for a pixel
        // count: 257 for a 16x16 reference.
        return ref.width * ref.height + 1;
    }
    // Written before comparing, whatever the result, and only while the named file cannot be
    // opened, so later pictures do not replace the first.
    if (const char *dump = std::getenv("DVIMAGES_DUMP"); dump && !std::ifstream(dump)) {
        std::ofstream out(dump, std::ios::binary);
        out << "P6\n" << colour->width << " " << colour->height << "\n255\n";
        for (int y = 0; y < colour->height; y++)
            for (int x = 0; x < colour->width; x++) {
                uint16_t p;
                std::memcpy(&p, colour->pixels + size_t(y) * colour->stride + 2 * x, 2);
                const char px[3] = {char((p >> 11) * 255 / 31), char(((p >> 5) & 63) * 255 / 63), char((p & 31) * 255 / 31)};
                out.write(px, 3);
            }
    }
    int bad = 0;
    for (int y = 0; y < ref.height; y++)
        for (int x = 0; x < ref.width; x++) {
            const uint8_t *r = &ref.rgba[(size_t(y) * ref.width + x) * 4];
            // No mask counts as fully opaque, so a transparent reference pixel then fails.
            const int m = mask ? mask->pixels[size_t(y) * mask->stride + x] : 255;
            bool ok = std::abs(m - r[3]) <= maskTolerance;
            if (ok && r[3] != 0) {
                uint16_t p;
                std::memcpy(&p, colour->pixels + size_t(y) * colour->stride + 2 * x, 2);
                const int R = p >> 11, G = (p >> 5) & 63, B = p & 31;
                // The reference is rounded to 5 or 6 bits first: red 128 gives (128 * 31 + 127) /
                // 255 = 16, so 15 to 17 pass.
                ok = std::abs(R - (r[0] * 31 + 127) / 255) <= 1 && std::abs(G - (r[1] * 63 + 127) / 255) <= 1 &&
                     std::abs(B - (r[2] * 31 + 127) / 255) <= 1;
                if (!ok && first && first->empty()) {
                    char buf[160];
                    std::snprintf(buf, sizeof buf, "(%d,%d): 565 %d %d %d mask %d, reference %d %d %d %d", x, y, R, G,
                                  B, m, r[0], r[1], r[2], r[3]);
                    *first = buf;
                }
            } else if (!ok && first && first->empty()) {
                char buf[120];
                std::snprintf(buf, sizeof buf, "(%d,%d): mask %d, reference alpha %d", x, y, m, r[3]);
                *first = buf;
            }
            bad += !ok;
        }
    return bad;
}

void ImagesTest::SetUp()
{
    ctx = Engine_newContext();
    ASSERT_NE(ctx, nullptr);
    ctx->pal.config = Config_create(ctx, u"ZQKIMAGESTEST");
    ASSERT_NE(ctx->pal.config, nullptr);
    tmp = makeTempDir();
    ASSERT_FALSE(tmp.empty());
}

void ImagesTest::TearDown()
{
    // The manager ends first, while the context and settings it was started with still exist.
    stopManager();
    Config_destroy(ctx, ctx->pal.config);
    Engine_freeContext(ctx);
    ImagesTest_run("rm -rf '" + tmp + "'");
}

void ImagesTest::startManager(uint32_t flags, int threshold, int dynamic)
{
    stopManager();
    // Both settings are stored before ImageManager_init, so they are in place when the new manager
    // starts.
    Config_setIntA(ctx, ctx->pal.config, u"Image", "subsample.threshold", threshold, 0);
    Config_setIntA(ctx, ctx->pal.config, nullptr, "DynamicSubsampling", dynamic, 0);
    ASSERT_EQ(ImageManager_init(ctx, u"", flags, 4), 0);
    ASSERT_EQ(ImageManager_registerBuiltinDecoders(ctx), 0);
}

void ImagesTest::stopManager()
{
    // Does nothing without a manager, which lets startManager call it before the first start.
    if (ctx && ctx->imageManager)
        ImageManager_shutdown(ctx);
}

int ImagesTest::load(const std::string &file, Bitmap **colour, Bitmap **mask)
{
    std::u16string url = ImagesTest_fileUrl(file);
    return Image_loadBitmapsFromUrl(ctx, url.c_str(), colour, mask);
}
