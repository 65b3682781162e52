// Files the own decoder must refuse rather than show wrongly: R, G, B components and scans of
// components the frame does not have.
#include <gtest/gtest.h>

#include "jpegcodec.h"
#include "jpegpeer.h"

namespace {

int openAndDecode(std::vector<uint8_t> file)
{
    ImgStream *s = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
    ImgJpegDecoder *dec = nullptr;
    int rc = ImgJpegCodec_OpenDecoder(s, &dec);
    if (rc == 0) {
        int32_t w = 0, h = 0, bpp = 0;
        ImgJpegCodec_GetInfo(dec, &w, &h, &bpp);
        const int32_t whole[4] = {0, 0, w, h};
        ImgJpegRegionBuffer r = {};
        rc = ImgJpegCodec_DecodeRegion(dec, whole, 1.0, &r, nullptr, nullptr);
        if (rc == 0)
            ImgJpegCodec_FreeRegion(&r);
        ImgJpegCodec_CloseDecoder(dec);
    }
    ImgStream_Close(s);
    return rc;
}

TEST(JpegRefusals, RgbComponentsAndUnknownScanComponents)
{
    if (!peerToolsPresent())
        GTEST_SKIP() << "libjpeg-turbo-progs must be installed";
    PeerDir dir;
    Picture p = makePicture(32, 24, 3, 6);
    std::vector<uint8_t> ycc = cjpeg(dir, p, "-sample 1x1"), rgb = cjpeg(dir, p, "-rgb -sample 1x1");
    ASSERT_FALSE(ycc.empty());
    ASSERT_FALSE(rgb.empty());
    std::vector<uint8_t> badScan = ycc;
    for (size_t i = 2; i + 5 < badScan.size(); ++i)
        if (badScan[i] == 0xFF && badScan[i + 1] == 0xDA) {
            badScan[i + 5] = 0x77;   // the first scan component names id 0x77
            break;
        }
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        bool decodes;
    } const cases[] = {{"YCbCr", ycc, true}, {"stored as R, G, B", rgb, false}, {"scan of an unknown component", badScan, false}};
    for (const Case &c : cases)
        EXPECT_EQ(openAndDecode(c.file) == 0, c.decodes) << c.name;
}

} // namespace
