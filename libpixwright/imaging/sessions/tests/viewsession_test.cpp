// The viewing session on a 240x320 host: pictures of every type open, fit, zoom, pan and turn,
// compared with a reference scaling of the picture the peers decode.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <cmath>
#include <cstdio>

#include "codecpeer.h"
#include "testhost.h"

namespace {

// The display a reference viewer shows: the picture scaled by nearest pixel centres into the
// destination rectangle over the host's background, through 5-6-5.
Picture reference(const Picture &pic, const ImgRect &dest, int W = 240, int H = 320)
{
    Picture out;
    out.width = W;
    out.height = H;
    out.px.assign((size_t)W * H * 3, 0);
    int br, bg, bb;
    rgb565(TestHost::Background, &br, &bg, &bb);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t *o = &out.px[((size_t)y * W + x) * 3];
            int r = br, g = bg, b = bb;
            if (x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom) {
                double fx = (x - dest.left + 0.5) * pic.width / (dest.right - dest.left);
                double fy = (y - dest.top + 0.5) * pic.height / (dest.bottom - dest.top);
                int sx = std::min(pic.width - 1, (int)fx), sy = std::min(pic.height - 1, (int)fy);
                int c = pic.channels;
                r = pic.at(sx, sy, 0);
                g = pic.at(sx, sy, c == 3 ? 1 : 0);
                b = pic.at(sx, sy, c == 3 ? 2 : 0);
                uint16_t v = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                rgb565(v, &r, &g, &b);
            }
            o[0] = (uint8_t)r;
            o[1] = (uint8_t)g;
            o[2] = (uint8_t)b;
        }
    return out;
}

Picture rotate90(const Picture &p)
{
    Picture o;
    o.width = p.height;
    o.height = p.width;
    o.channels = p.channels;
    o.px.resize(p.px.size());
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x)
            for (int c = 0; c < p.channels; ++c)
                o.px[((size_t)y * o.width + x) * p.channels + c] = p.at(y, p.height - 1 - x, c);
    return o;
}

struct Fixture {
    std::string path;
    Picture decoded;            // as the peers read the file
};

class ViewSession : public ::testing::Test {
protected:
    PeerDir dir;
    Picture pic = makePicture(640, 480, 3, 7);

    Fixture make(const std::string &ext)
    {
        Fixture f;
        std::string ppm = dir.path("src.ppm");
        writePnm(ppm, pic);
        f.path = dir.path("picture." + ext);
        if (ext == "jpg") {
            writeFile(f.path, cjpeg(dir, pic, "-quality 90"));
            EXPECT_TRUE(djpeg(dir, readFile(f.path), "", f.decoded));
        } else {
            EXPECT_EQ(sh("convert " + ppm + " " + (ext == "bmp" ? "BMP3:" : "") + f.path), 0);
            EXPECT_TRUE(pilDecode(f.path, f.decoded)) << ext;
        }
        return f;
    }
};

TEST_F(ViewSession, EveryTypeOpensFittedOnTheDisplay)
{
    if (!peerToolsPresent() || !havePil())
        SUITE_SKIP_MISSING_PEER(peerToolsPresent() ? "python3-pil" : "libjpeg-turbo-progs");
    for (const char *ext : {"jpg", "png", "bmp", "gif"}) {
        Fixture f = make(ext);
        TestEngine e;
        ImgResult rc = 0;
        ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, f.path.c_str(), &rc);
        ASSERT_TRUE(s) << ext << " " << std::hex << rc;
        TestHost host;
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0) << ext;
        ASSERT_EQ(s->ops->setFitMode(s, 1), 0);
        ImgViewInfo info;
        ASSERT_EQ(s->ops->getViewInfo(s, &info), 0);
        EXPECT_EQ(info.width, 640);
        EXPECT_EQ(info.zoom, 375);
        host.save(std::string("view_fit_") + ext);
        Picture ref = reference(f.decoded, ImgRect{0, 70, 240, 250});
        EXPECT_GT(psnr(host.picture(), ref), 30.0) << ext;
        EXPECT_EQ(s->ops->close(s), 0);
    }
}

TEST_F(ViewSession, ZoomPanAndTurn)
{
    if (!peerToolsPresent())
        SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
    Fixture f = make("jpg");
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, f.path.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    // 100 %: the middle 240x320 of the picture, centred on the display's centre
    ASSERT_EQ(s->ops->setZoom(s, 1000), 0);
    ImgViewInfo info;
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.source.left, 200);
    EXPECT_EQ(info.source.top, 80);
    Picture mid = crop(f.decoded, 200, 80, 240, 320);
    EXPECT_GT(psnr(host.picture(), reference(mid, ImgRect{0, 0, 240, 320})), 30.0);
    // key right moves the window 10 pixels right over the picture; held keys speed up
    ASSERT_EQ(s->ops->control(s, IMG_VIEW_KEY_RIGHT, nullptr), 0);
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.source.left, 210);
    EXPECT_GT(psnr(host.picture(), reference(crop(f.decoded, 210, 80, 240, 320), ImgRect{0, 0, 240, 320})), 30.0);
    // the repeat step starts at the key step the document took on opening
    const int held[] = {12, 14, 16};
    int left = 210;
    for (int step : held) {
        s->ops->control(s, IMG_VIEW_HELD_RIGHT, nullptr);
        left += step;
        s->ops->getViewInfo(s, &info);
        EXPECT_EQ(info.source.left, left);
    }
    // the pen drags the picture: moving 20 pixels right shows 20 pixels further left
    int down[2] = {100, 100}, move[2] = {120, 100};
    s->ops->control(s, IMG_VIEW_PEN_DOWN, down);
    s->ops->control(s, IMG_VIEW_PEN_UP, move);
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.source.left, left - 20);
    // panning stops at the picture's edge
    for (int i = 0; i < 60; ++i)
        s->ops->control(s, IMG_VIEW_KEY_RIGHT, nullptr);
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.source.right, 640);
    EXPECT_GT(psnr(host.picture(), reference(crop(f.decoded, 400, 80, 240, 320), ImgRect{0, 0, 240, 320})), 30.0);
    host.save("view_panned_right");
    // zoom steps: in from 100 % is 150 %, out twice is 70 %
    s->ops->control(s, IMG_VIEW_ZOOM_IN, nullptr);
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.zoom, 1500);
    s->ops->control(s, IMG_VIEW_ZOOM_OUT, nullptr);
    s->ops->control(s, IMG_VIEW_ZOOM_OUT, nullptr);
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.zoom, 700);
    // a quarter turn, fitted: the turned picture fills the width
    auto *ops = (const ImgViewSessionOps *)s->ops;
    ASSERT_EQ(s->ops->setFitMode(s, 1), 0);
    ASSERT_EQ(ops->rotate(s, 1), 0);
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.rotation, 1);
    EXPECT_EQ(info.width, 480);
    EXPECT_EQ(info.height, 640);
    ImgRect dest;
    ImgView_GetDestRect(s->document->workspace->view, &dest);
    host.save("view_turned");
    EXPECT_GT(psnr(host.picture(), reference(rotate90(f.decoded), dest)), 28.0);
    // code 7 turns back to 0
    ASSERT_EQ(ops->rotate(s, 7), 0);
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.rotation, 0);
    EXPECT_EQ(s->ops->setZoom(s, 0), 0x42003);
    ImgSession *next = nullptr;
    EXPECT_EQ(s->ops->saveAs(s, dir.path("out.jpg").c_str(), nullptr, 0, nullptr, nullptr, &next), 0x4200A);
    EXPECT_EQ(next, s);
    EXPECT_EQ(s->ops->close(s), 0);
}

TEST_F(ViewSession, OpenErrorsAndDocumentSharing)
{
    TestEngine e;
    ImgResult rc = 0;
    EXPECT_EQ(e.open((uint32_t)IMG_CLASS_VIEW, dir.path("missing.jpg").c_str(), &rc), nullptr);
    EXPECT_EQ(rc, 0x4203E);
    EXPECT_EQ(e.open((uint32_t)IMG_CLASS_VIEW, nullptr, &rc), nullptr);
    EXPECT_EQ(rc, 0x42003);
    // a damaged picture: a clear code, nothing left behind
    writeFile(dir.path("bad.png"), std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13});
    EXPECT_EQ(e.open((uint32_t)IMG_CLASS_VIEW, dir.path("bad.png").c_str(), &rc), nullptr);
    EXPECT_NE(rc, 0);
    ImgDocument *doc = nullptr;
    ImgFw_GetProperty(e.ctx, IMG_PROP_DOCUMENT, &doc, sizeof doc);
    EXPECT_EQ(doc, nullptr);
    // the blank picture is refused by the viewing session
    ImgSession *s = nullptr;
    ASSERT_EQ(ImgFw_CreateComponent(e.ctx, (uint32_t)IMG_CLASS_VIEW, (void **)&s), 0);
    ImgOpenParams blank = {1, nullptr, 100, 100, 0xFFFFFF};
    EXPECT_EQ(s->ops->open(s, &blank), 0x42003);
    EXPECT_EQ(s->ops->close(s), 0x42008);
}

TEST_F(ViewSession, SwitchKeepsTheDocumentAndTheTurn)
{
    if (!peerToolsPresent())
        SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
    Fixture f = make("jpg");
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, f.path.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ASSERT_EQ(((const ImgViewSessionOps *)s->ops)->rotate(s, 1), 0);
    ImgSession *next = nullptr;
    // to an unknown class: refused, this session stays usable
    EXPECT_EQ(s->ops->commit(s, 0x9084030Du, &next), 0x42003);
    EXPECT_EQ(next, s);
    // to another viewing session: the same document, turned again on attach
    ASSERT_EQ(s->ops->commit(s, (uint32_t)IMG_CLASS_VIEW, &next), 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->document->refs, 1);
    ImgViewInfo info;
    next->ops->getViewInfo(next, &info);
    EXPECT_EQ(info.rotation, 1) << next->document->workspace->rotation;
    EXPECT_EQ(next->ops->commit(next, 0, &s), 0);
    EXPECT_EQ(s, nullptr);
}

} // namespace

namespace {

// The JPEG with its overlay: the trailer between the image data and the end marker.
std::vector<uint8_t> withTrailer(std::vector<uint8_t> jpeg, int w, int h, bool good)
{
    jpeg.resize(jpeg.size() - 2);   // the end marker comes after the trailer
    uint8_t a[10] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0};
    jpeg.insert(jpeg.end(), a, a + 10);
    size_t start = jpeg.size();
    auto put16 = [&](int v) { jpeg.push_back((uint8_t)v); jpeg.push_back((uint8_t)(v >> 8)); };
    put16(w);
    put16(h);
    put16(3);
    const uint8_t pal[12] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};   // red, green, blue
    jpeg.insert(jpeg.end(), pal, pal + 12);
    int rb = (w * 2 + 31) / 32 * 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < rb; ++x)
            jpeg.push_back(y < h / 2 ? 0x00 : 0xFF);   // lower half red, upper half transparent
    put16((int)(jpeg.size() - start));
    for (int i = 0; i < 10; ++i)
        jpeg.push_back((uint8_t)(good ? 255 - a[i] : a[i]));
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}

TEST_F(ViewSession, TrailerOverlayDrawnOverThePicture)
{
    if (!peerToolsPresent())
        SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
    for (bool good : {true, false}) {
        std::string path = dir.path(good ? "overlay.jpg" : "damaged.jpg");
        writeFile(path, withTrailer(cjpeg(dir, makePicture(240, 320, 3, 9), "-quality 90"), 30, 20, good));
        TestEngine e;
        ImgResult rc = 0;
        ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, path.c_str(), &rc);
        ASSERT_TRUE(s) << std::hex << rc;
        TestHost host;
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        Picture shown = host.picture();
        host.save(good ? "view_trailer" : "view_trailer_damaged");
        // rows 11 to 30, from 30 bytes into the row (15 pixels of 16 bits): the lower ten rows red
        int red = 0;
        for (int y = 21; y <= 30; ++y)
            for (int x = 15; x < 45; ++x)
                red += shown.at(x, y, 0) > 240 && shown.at(x, y, 1) < 10 && shown.at(x, y, 2) < 10;
        if (good)
            EXPECT_EQ(red, 300);
        else
            EXPECT_LT(red, 30);
        s->ops->close(s);
    }
}

} // namespace
