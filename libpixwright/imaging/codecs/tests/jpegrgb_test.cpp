// Files the own decoder must refuse rather than show wrongly: R, G, B components and scans of
// components the frame does not have.
#include <gtest/gtest.h>

#include "peerskip.h"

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
        SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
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
    // cjpeg -rgb names its components R, G, B and writes an Adobe marker with transform 0; either
    // sign alone marks the file as R, G, B
    auto segmentAt = [](const std::vector<uint8_t> &f, uint8_t marker) {
        for (size_t i = 2; i + 3 < f.size(); i += 2 + (f[i + 2] << 8 | f[i + 3]))
            if (f[i] == 0xFF && f[i + 1] == marker)
                return i;
        return (size_t)0;
    };
    std::vector<uint8_t> adobeOnly = rgb, idsOnly = rgb;
    const size_t frame = segmentAt(adobeOnly, 0xC0), scan = segmentAt(adobeOnly, 0xDA);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(scan, 0u);
    for (int k = 0; k < 3; ++k) {
        adobeOnly[frame + 10 + 3 * k] = (uint8_t)(1 + k);
        adobeOnly[scan + 5 + 2 * k] = (uint8_t)(1 + k);
    }
    const size_t adobe = segmentAt(idsOnly, 0xEE);
    ASSERT_NE(adobe, 0u);
    ASSERT_EQ(idsOnly[adobe + 15], 0);   // transform 0
    idsOnly.erase(idsOnly.begin() + (long)adobe, idsOnly.begin() + (long)(adobe + 2 + (idsOnly[adobe + 2] << 8 | idsOnly[adobe + 3])));
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        bool decodes;
    } const cases[] = {{"YCbCr", ycc, true},
                       {"stored as R, G, B", rgb, false},
                       {"Adobe transform 0 over ids 1, 2, 3", adobeOnly, false},
                       {"ids R, G, B without an Adobe marker", idsOnly, false},
                       {"scan of an unknown component", badScan, false}};
    for (const Case &c : cases)
        EXPECT_EQ(openAndDecode(c.file) == 0, c.decodes) << c.name;
}

} // namespace
