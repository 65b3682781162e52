// Pictures into the library: codec registry, sniffing, frame and stream sizes, and decoding of
// BMP, PNG and GIF files made by PIL and ImageMagick into tiles of several sizes, compared
// with the pictures the fixture script computed for them.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "bmpcodec.h"
#include "gifcodec.h"
#include "imgdecode.h"
#include "jpeglibcodec.h"
#include "jpegpeer.h"
#include "pngcodec.h"

namespace {

// A library with the BMP, PNG, GIF and libjpeg-backed codecs registered, and no TIFF codec or one
// for deferred JPEGs; several tests rely on those two gaps for their errors. Nothing here destroys
// a codec once its registration is accepted. Do not copy a Lib: both destructors would destroy the
// same library.
struct Lib {
    ImgLibrary *lib = nullptr;
    Lib()
    {
        EXPECT_EQ(ImgLib_Create(&lib), 0);
        ImgCodec *c = nullptr;
        EXPECT_EQ(ImgBmpCodec_Create(&c), 0);
        EXPECT_EQ(ImgLib_RegisterCodec(lib, c), 0);
        EXPECT_EQ(ImgPngCodec_Create(&c), 0);
        EXPECT_EQ(ImgLib_RegisterCodec(lib, c), 0);
        EXPECT_EQ(ImgGifCodec_Create(&c), 0);
        EXPECT_EQ(ImgLib_RegisterCodec(lib, c), 0);
        EXPECT_EQ(ImgJpegLibCodec_Create(&c), 0);
        EXPECT_EQ(ImgLib_RegisterCodec(lib, c), 0);
    }
    ~Lib() { ImgLib_Destroy(lib); }
};

// A stream over bytes the struct owns. The destructor body closes the stream before the members
// are destroyed, so the buffer outlives it. A copy would share the stream pointer and close it
// twice, so each test builds its own in place.
struct MemStream {
    std::vector<uint8_t> bytes;
    ImgStream *s = nullptr;
    explicit MemStream(std::vector<uint8_t> b) : bytes(std::move(b))
    {
        s = ImgStream_OpenMemory(bytes.data(), (int32_t)bytes.size());
    }
    ~MemStream() { ImgStream_Close(s); }
};

// Copies the whole image out of its tiles as tightly packed rows, width * 3 bytes each with no
// padding, then exchanges the first and third byte of each pixel, since the copy arrives blue
// first and the references are red first. CopyRect reports success as 1, not 0 as the decoding
// calls do.
std::vector<uint8_t> pixelsRgb(ImgImage *img)
{
    std::vector<uint8_t> bgr((size_t)img->width * img->height * 3);
    ImgRect all = {0, 0, img->width, img->height};
    EXPECT_EQ(ImgImage_CopyRect(img, &all, bgr.data(), img->width * 3, 1, 1), 1);
    for (size_t i = 0; i < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    return bgr;
}

TEST(ImgDecode, RegistryRefusesASecondTableOfAType)
{
    Lib l;
    ImgCodec *extra = nullptr;
    // A refused codec stays with the caller, so the test destroys it itself. The same variable
    // then serves the second refusal.
    ASSERT_EQ(ImgBmpCodec_Create(&extra), 0);
    EXPECT_EQ(ImgLib_RegisterCodec(l.lib, extra), IMG_ERR_CODEC_REGISTERED);
    extra->destroy(extra);
    // BMP is the first type registered and JPEG the last, so the two refusals together show that
    // the check for duplicates covers both ends of the registry.
    ASSERT_EQ(ImgJpegLibCodec_Create(&extra), 0); // the last of the list
    EXPECT_EQ(ImgLib_RegisterCodec(l.lib, extra), IMG_ERR_CODEC_REGISTERED);
    extra->destroy(extra);
    EXPECT_EQ(ImgLib_FindCodec(l.lib, IMG_TYPE_PNG)->typeId, IMG_TYPE_PNG);
    EXPECT_EQ(ImgLib_FindCodec(l.lib, IMG_TYPE_TIFF), nullptr);
    EXPECT_EQ(ImgLib_FindCodec(l.lib, IMG_TYPE_DEFERRED), nullptr);
}

TEST(ImgDecode, SniffingByTheFirstFourBytes)
{
    // The first row has one byte too few: a JPEG start is not enough, the call fails and still
    // stores 0 as the type. FF D9 shares its first byte with JPEG but must come out unknown.
    struct Case {
        std::vector<uint8_t> bytes;
        int rc, type;
    } const cases[] = {
        {{0xFF, 0xD8, 0xFF}, IMG_ERR_SHORT_STREAM, 0},
        {{'B', 'M', 1, 2}, 0, IMG_TYPE_BMP},
        {{0xFF, 0xD8, 0xFF, 0xE0}, 0, IMG_TYPE_JPEG},
        {{0xFF, 0xD9, 0x00, 0x00}, 0, IMG_TYPE_UNKNOWN},
        {{'G', 'I', 'F', '8'}, 0, IMG_TYPE_GIF},
        {{0x89, 'P', 'N', 'G'}, 0, IMG_TYPE_PNG},
        {{'I', 'I', 42, 0}, 0, IMG_TYPE_TIFF},
        {{'M', 'M', 0, 42}, 0, IMG_TYPE_TIFF},
        {{0, 0, 1, 0}, 0, IMG_TYPE_ZERO},
        {{0, 1, 0, 0}, 0, IMG_TYPE_UNKNOWN},
    };
    for (const Case &c : cases) {
        MemStream m(c.bytes);
        // Moves to offset 2 before sniffing. A sniffer that read from the current position would
        // find only two bytes left in the four-byte cases, so passing means it goes back to the
        // start itself.
        ImgStream_Seek(m.s, 0, 2);
        int type = -1;
        EXPECT_EQ(ImgLib_SniffStream(m.s, &type), c.rc) << (int)c.bytes[0];
        EXPECT_EQ(type, c.type) << (int)c.bytes[0];
        // On success the stream must stand at 0, ready for a decoder. For the short stream both
        // sides are the same call, so its position is left open.
        EXPECT_EQ(ImgStream_Tell(m.s), c.rc ? ImgStream_Tell(m.s) : 0);
    }
    int type = 0;
    EXPECT_EQ(ImgLib_SniffStream(nullptr, &type), IMG_ERR_ARG);
}

TEST(ImgDecode, JpegFrameInformation)
{
    PeerDir dir;
    Picture p = makePicture(41, 29, 3, 7);
    // The options drive the expected result: a progressive file gets its own type, while a
    // grayscale one stays plain JPEG and differs only in its 8 bits per pixel.
    struct Case {
        const char *options;
        int type, bpp;
    } const cases[] = {{"-quality 80", IMG_TYPE_JPEG, 24}, {"-progressive", IMG_TYPE_PROGRESSIVE_JPEG, 24},
                       {"-grayscale", IMG_TYPE_JPEG, 8}};
    Lib l;
    for (const Case &c : cases) {
        MemStream m(cjpeg(dir, p, c.options));
        ASSERT_GT(m.bytes.size(), 100u);
        // Starts at offset 7, inside the file, to show that the information call reads from the
        // beginning and then restores the caller's position, unlike sniffing, which leaves the
        // stream at 0.
        ImgStream_Seek(m.s, 0, 7);
        ImgStreamInfo info = {};
        EXPECT_EQ(ImgLib_GetStreamInfo(m.s, l.lib, &info), 0) << c.options;
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.width, 41);
        EXPECT_EQ(info.height, 29);
        EXPECT_EQ(info.bpp, c.bpp);
        EXPECT_EQ(ImgStream_Tell(m.s), 7);
    }
    // four components count as three; damaged streams end in their errors
    std::vector<uint8_t> cmyk = {0xFF, 0xD8, 0xFF, 0xFE, 0, 4, 'h', 'i', 0xFF, 0xC0, 0, 17, 8, 0, 10, 0, 20, 4};
    // A scan marker before any frame header: the dimensions can no longer turn up, so the search
    // stops with its own error.
    std::vector<uint8_t> scanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2};
    // The segment declares 0x4000, or 16384, bytes but only two follow its length, so skipping it
    // runs off the end.
    std::vector<uint8_t> cut = {0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 1, 2};
    // A segment length counts its own two bytes, so 1 is impossible. The frame marker right behind
    // it must not be taken as a way to carry on.
    std::vector<uint8_t> badLength = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xC0};
    struct Raw {
        std::vector<uint8_t> *bytes;
        int rc;
    } const raws[] = {{&cmyk, 0}, {&scanFirst, IMG_ERR_NO_FRAME}, {&cut, IMG_ERR_JPEG_ENDED}, {&badLength, IMG_ERR_JPEG_ENDED}};
    // The first stream has a comment segment to step over, then a baseline frame header with
    // height (0, 10) before width (0, 20), hence w 20 and h 10. It ends right after the component
    // count, so the reader may not insist on the component records.
    for (const Raw &r : raws) {
        MemStream m(*r.bytes);
        int w = 0, h = 0, bpp = 0, baseline = 0;
        EXPECT_EQ(ImgJpeg_ReadFrameInfo(m.s, &w, &h, &bpp, &baseline), r.rc);
        if (r.rc == 0) {
            EXPECT_EQ(w, 20);
            EXPECT_EQ(h, 10);
            EXPECT_EQ(bpp, 24);
            EXPECT_EQ(baseline, 1);
        }
    }
    // A wrong signature and a null stream have separate codes. The null outputs are passed only to
    // calls that fail.
    MemStream notJpeg({'B', 'M', 0, 0});
    int w = 0;
    EXPECT_EQ(ImgJpeg_ReadFrameInfo(notJpeg.s, &w, nullptr, nullptr, nullptr), IMG_ERR_NOT_JPEG);
    EXPECT_EQ(ImgJpeg_ReadFrameInfo(nullptr, &w, nullptr, nullptr, nullptr), IMG_ERR_NO_STREAM);
}

TEST(ImgDecode, StreamInfoPassesOnAFailingCodec)
{
    Lib l;
    // a BMP signature over a header too short to read: the codec's own code comes back, not 0
    MemStream m({'B', 'M', 0, 0, 0, 0});
    // Prefilled with -1 so that untouched fields show: the type is stored from the signature
    // before the codec is asked, and the width stays -1 when the codec fails.
    ImgStreamInfo info = {-1, -1, -1, -1};
    int rc = ImgLib_GetStreamInfo(m.s, l.lib, &info);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(info.type, IMG_TYPE_BMP);
    EXPECT_EQ(info.width, -1);
    // TIFF is recognised by its signature but has no codec in Lib, so both the information and the
    // decoding call must refuse, and the image pointer must stay null.
    MemStream tiff({'I', 'I', 42, 0, 0, 0});
    EXPECT_EQ(ImgLib_GetStreamInfo(tiff.s, l.lib, &info), IMG_ERR_NO_CODEC);
    ImgImage *img = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(ImgLib_DecodeStream(l.lib, tiff.s, &w, &h, 64, nullptr, nullptr, &img), IMG_ERR_NO_CODEC);
    EXPECT_EQ(img, nullptr);
}

// One line of the manifest, split at white space, so a name cannot contain any. The tolerance is
// the largest difference allowed in a single channel.
struct Fixture {
    std::string name;
    int width, height, tolerance;
};

TEST(ImgDecode, PicturesOfEveryDepthIntoTiles)
{
    PeerDir dir;
    ASSERT_EQ(runPeer(std::string("/usr/bin/python3 '") + TEST_SOURCE_DIR + "/make_decode_fixtures.py' '" + dir.path("") + "'"), 0);
    std::ifstream manifest(dir.path("manifest.txt"));
    std::vector<Fixture> fixtures;
    // Reading stops at the first line that does not parse, which would quietly drop the rest; the
    // exact count below catches that. Adding a fixture to the script means raising the count too.
    for (Fixture f; manifest >> f.name >> f.width >> f.height >> f.tolerance;)
        fixtures.push_back(f);
    ASSERT_EQ(fixtures.size(), 18u);
    Lib l;
    for (const Fixture &f : fixtures) {
        std::vector<uint8_t> want = readFile(dir.path(f.name + ".rgb"));
        // A fresh stream for each tile size, since decoding consumes it. Small tiles make pictures
        // cross more tile borders, and the result must not depend on the size.
        for (int tile : {16, 128}) {
            MemStream m(readFile(dir.path(f.name)));
            ImgStreamInfo info = {};
            EXPECT_EQ(ImgLib_GetStreamInfo(m.s, l.lib, &info), 0) << f.name;
            EXPECT_EQ(info.width, f.width) << f.name;
            ImgImage *img = nullptr;
            int w = 0, h = 0;
            std::vector<int> percents;
            // The lambda captures nothing, so it can serve as a plain callback; the list it fills
            // travels through the user pointer.
            auto record = [](int percent, void *user) {
                static_cast<std::vector<int> *>(user)->push_back(percent);
                return 1;
            };
            ASSERT_EQ(ImgLib_DecodeStream(l.lib, m.s, &w, &h, tile, record, &percents, &img), 0) << f.name;
            EXPECT_EQ(w, f.width);
            EXPECT_EQ(h, f.height);
            // Whatever depth the file has, the decoded image is 24 bits, which pixelsRgb counts on
            // with its three bytes a pixel.
            EXPECT_EQ(img->bpp, 24);
            EXPECT_EQ(img->tileSize, tile);
            ASSERT_FALSE(percents.empty());
            EXPECT_EQ(percents.back(), 100);
            std::vector<uint8_t> got = pixelsRgb(img);
            // Must stop the test on a mismatch, because the loop below indexes both buffers by the
            // size of the first.
            ASSERT_EQ(got.size(), want.size()) << f.name;
            int worst = 0;
            size_t at = 0;
            for (size_t i = 0; i < got.size(); ++i)
                if (abs(got[i] - want[i]) > worst) {
                    worst = abs(got[i] - want[i]);
                    at = i;
                }
            // The offset of the worst byte is split for the message: byte 100 is pixel 33, channel
            // 1, which is green. Pixels are counted row by row from the top left.
            EXPECT_LE(worst, f.tolerance) << f.name << " tile " << tile << " at pixel " << at / 3 << " channel "
                                          << at % 3;
            ImgImage_Destroy(img);
        }
    }
}

TEST(ImgDecode, BaselineJpegDecodedWholeWithoutTheOwnCodec)
{
    PeerDir dir;
    Picture p = makePicture(50, 34, 3, 3);
    std::vector<uint8_t> jpeg = cjpeg(dir, p, "-quality 90");
    Picture ref;
    ASSERT_TRUE(djpeg(dir, jpeg, "", ref));
    Lib l;
    MemStream m(jpeg);
    ImgImage *img = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(ImgLib_DecodeStream(l.lib, m.s, &w, &h, 32, nullptr, nullptr, &img), 0);
    EXPECT_EQ(img->kind, IMG_KIND_TILED);
    Picture got;
    got.width = w;
    got.height = h;
    got.px = pixelsRgb(img);
    EXPECT_LE(maxDiff(got, ref), 1); // libjpeg against its own djpeg: one step of rounding at most
    // The first stream has been read by the decoder, so the deferred attempt gets a new one over
    // the same file.
    MemStream again(jpeg);
    ImgImage *deferred = nullptr;
    // without the own JPEG codec no JPEG can stay deferred
    EXPECT_EQ(ImgLib_DecodeDeferred(l.lib, again.s, &w, &h, 0, nullptr, nullptr, &deferred), IMG_ERR_NO_CODEC);
    EXPECT_EQ(deferred, nullptr);
    ImgImage_Destroy(img);
}

TEST(ImgDecode, HostileHeadersEndInAnError)
{
    Lib l;
    // a BMP claiming 60000 x 60000 pixels at 24 bits, and one claiming zero width
    auto bmp = [](int32_t w, int32_t h) {
        // 54 bytes of headers (14 for the file, 40 for the picture) and only 16 of pixels. Fields
        // whose value fits one byte set just the low byte, as the rest is already zero and BMP
        // stores the low byte first.
        std::vector<uint8_t> b(54 + 16, 0);
        b[0] = 'B';
        b[1] = 'M';
        b[10] = 54;
        b[14] = 40;
        memcpy(&b[18], &w, 4);
        memcpy(&b[22], &h, 4);
        b[26] = 1;
        b[28] = 24;
        return b;
    };
    // The first pair would need 60000 * 60000 * 3 = 10,800,000,000 bytes, past what 32 bits can
    // count. The others try an empty row, a huge negative height, which in BMP means rows stored
    // top down, and a width whose row size overflows 32 bits.
    for (auto [w, h] : {std::pair<int, int>{60000, 60000}, {0, 10}, {10, -0x7FFFFFFF}, {0x7FFFFFFF, 1}}) {
        MemStream m(bmp(w, h));
        ImgImage *img = nullptr;
        int ow = 0, oh = 0;
        EXPECT_NE(ImgLib_DecodeStream(l.lib, m.s, &ow, &oh, 128, nullptr, nullptr, &img), 0) << w << "x" << h;
        EXPECT_EQ(img, nullptr);
    }
    // a PNG cut short after its header
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    // The header promises 16384 x 16384 pixels of 8-bit RGB, about 805 million bytes, and the
    // stream ends with that chunk. The failure must leave no image behind.
    MemStream m(png);
    ImgImage *img = nullptr;
    int ow = 0, oh = 0;
    EXPECT_NE(ImgLib_DecodeStream(l.lib, m.s, &ow, &oh, 128, nullptr, nullptr, &img), 0);
    EXPECT_EQ(img, nullptr);
}

// An 8-bit BMP may declare more colours than its depth can name (the header's count is the
// file's word); the picture still opens with the colours its pixels name, and the palette the
// codec copies in whole never runs past the buffer made for it.
TEST(ImgDecode, APaletteLargerThanTheDepthNeedsFitsItsBuffer)
{
    Lib l;
    // 256 is the most an 8-bit index can name, 257 is one past it and 2000 far past it. The pixels
    // begin after the whole declared palette, at 54 + 4 * 257 = 1082 for 257 colours, so the
    // surplus entries must still be skipped.
    for (uint32_t colours : {256u, 257u, 2000u}) {
        // Four one-byte pixels already fill a multiple of four bytes, so the rows need no padding.
        const uint32_t w = 4, h = 2, rowBytes = 4, paletteAt = 54, pixelsAt = paletteAt + 4 * colours;
        std::vector<uint8_t> b(pixelsAt + rowBytes * h, 0);
        b[0] = 'B';
        b[1] = 'M';
        memcpy(&b[10], &pixelsAt, 4);
        b[14] = 40;
        memcpy(&b[18], &w, 4);
        memcpy(&b[22], &h, 4);
        b[26] = 1;
        b[28] = 8;
        memcpy(&b[46], &colours, 4);
        // entry i is blue i, green 2i, red 3i (each modulo 256), stored B, G, R, 0
        for (uint32_t i = 0; i < colours; ++i) {
            b[paletteAt + 4 * i] = uint8_t(i);
            b[paletteAt + 4 * i + 1] = uint8_t(2 * i);
            b[paletteAt + 4 * i + 2] = uint8_t(3 * i);
        }
        const uint8_t index[2][4] = {{1, 2, 3, 4}, {10, 20, 30, 255}}; // bottom row first
        for (uint32_t y = 0; y < h; ++y)
            memcpy(&b[pixelsAt + rowBytes * y], index[y], 4);
        MemStream m(b);
        ImgImage *img = nullptr;
        int ow = 0, oh = 0;
        ASSERT_EQ(ImgLib_DecodeStream(l.lib, m.s, &ow, &oh, 128, nullptr, nullptr, &img), 0) << colours;
        ASSERT_EQ(ow, 4);
        ASSERT_EQ(oh, 2);
        std::vector<uint8_t> rgb = pixelsRgb(img);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                // The file stores the bottom row first and pixelsRgb gives the top row first, so y
                // 0 is checked against the second stored row.
                const uint8_t i = index[1 - y][x];
                const uint8_t *p = &rgb[(size_t)(y * 4 + x) * 3];
                // The cast wraps as the palette did: index 255 gives red 765 modulo 256 = 253,
                // green 510 modulo 256 = 254 and blue 255.
                EXPECT_EQ(p[0], uint8_t(3 * i)) << colours << " colours, pixel " << x << "," << y;
                EXPECT_EQ(p[1], uint8_t(2 * i));
                EXPECT_EQ(p[2], i);
            }
        ImgImage_Destroy(img);
    }
}

} // namespace

namespace {

// A camera JPEG's Exif thumbnail (put there by exiftool): its information, decoded, and as the
// preview; a JPEG without one and a PNG fall back or refuse as their codes say.
TEST(ImgDecode, ExifThumbnailInformationDecodeAndPreview)
{
    if (runPeer("command -v exiftool > /dev/null") != 0)
        SUITE_SKIP_MISSING_PEER("exiftool (libimage-exiftool-perl)");
    PeerDir dir;
    // The two pictures differ in size, so a width of 16 or 50 tells which one a call returned.
    const Picture big = makePicture(50, 34, 3, 5), small = makePicture(16, 12, 3, 6);
    std::vector<uint8_t> plain = cjpeg(dir, big, "-quality 90"), thumb = cjpeg(dir, small, "-quality 90");
    {
        // Each temporary file object is closed at the end of its statement, so both files are
        // complete before exiftool opens them.
        std::ofstream(dir.path("main.jpg"), std::ios::binary).write((const char *)plain.data(), (long)plain.size());
        std::ofstream(dir.path("thumb.jpg"), std::ios::binary).write((const char *)thumb.data(), (long)thumb.size());
    }
    // The `<=` form takes the tag's value from a file, and the main picture is rewritten in place
    // under the same name.
    ASSERT_EQ(runPeer("exiftool -q -overwrite_original '-ThumbnailImage<=" + dir.path("thumb.jpg") + "' '" +
                      dir.path("main.jpg") + "'"),
              0);
    Picture thumbRef;
    ASSERT_TRUE(djpeg(dir, thumb, "", thumbRef));
    Lib l;

    MemStream camera(readFile(dir.path("main.jpg")));
    ImgStreamInfo info{};
    ASSERT_EQ(ImgLib_GetThumbnailInfo(camera.s, l.lib, &info), 0);
    EXPECT_EQ(info.type, IMG_TYPE_JPEG);
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.height, 12);
    EXPECT_EQ(info.bpp, 24);
    EXPECT_EQ(ImgStream_Tell(camera.s), 0);
    int w = 0, h = 0, used = -1;
    ImgImage *img = nullptr;
    ASSERT_EQ(ImgLib_DecodeThumbnail(l.lib, camera.s, &w, &h, &img, nullptr, nullptr), 0);
    ASSERT_TRUE(img);
    Picture got;
    got.width = img->width;
    got.height = img->height;
    got.px = pixelsRgb(img);
    ASSERT_EQ(got.width, 16);
    EXPECT_LE(maxDiff(got, thumbRef), 1);
    ImgImage_Destroy(img);
    // Rewinds so that the preview does not depend on where the thumbnail decode left the stream.
    ImgStream_Seek(camera.s, 0, 0);
    w = h = 0;
    // The used flag tells the caller which picture came back: 1 for the embedded thumbnail, 0 for
    // the whole picture.
    ASSERT_EQ(ImgLib_DecodePreview(l.lib, camera.s, &w, &h, &img, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(img->width, 16);
    ImgImage_Destroy(img);

    // without a thumbnail: no information, no thumbnail, the whole picture as the preview
    MemStream bare(plain);
    info = {};
    EXPECT_EQ(ImgLib_GetThumbnailInfo(bare.s, l.lib, &info), IMG_ERR_NO_FRAME);
    // The pointer still holds the image destroyed above, so finding null shows that the call
    // clears it when it refuses.
    EXPECT_EQ(ImgLib_DecodeThumbnail(l.lib, bare.s, &w, &h, &img, nullptr, nullptr), IMG_ERR_NO_THUMBNAIL);
    EXPECT_EQ(img, nullptr);
    w = h = 0;
    // No rewind after the two refused calls: the preview has to find the whole picture from
    // wherever they left the stream.
    ASSERT_EQ(ImgLib_DecodePreviewQuiet(l.lib, bare.s, &w, &h, &img, &used), 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(img->width, 50);
    EXPECT_EQ(img->height, 34);
    ImgImage_Destroy(img);

    // another type: 0 and the record untouched; nothing to decode
    ASSERT_EQ(runPeer("convert -size 8x8 xc:red '" + dir.path("p.png") + "'"), 0);
    MemStream png(readFile(dir.path("p.png")));
    // Sevens mark the record so that any write would show. Since a PNG returns 0 here, a caller
    // cannot take 0 alone to mean that a thumbnail exists.
    info = {7, 7, 7, 7};
    EXPECT_EQ(ImgLib_GetThumbnailInfo(png.s, l.lib, &info), 0);
    EXPECT_EQ(info.type, 7);
    EXPECT_EQ(info.width, 7);
    EXPECT_EQ(ImgLib_DecodeThumbnail(l.lib, png.s, &w, &h, &img, nullptr, nullptr), IMG_ERR_NO_THUMBNAIL);
}

} // namespace
