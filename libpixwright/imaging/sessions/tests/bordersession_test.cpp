// The border session: PNG borders with alpha and GIF borders with a transparent colour made by
// PIL over a picture, their fit into the display, the screen, refusals, the arrow-key and pen
// edits with their one-level undo, and the saved framed picture against PIL's own composition
// of the same border over the scaled picture.
#include <gtest/gtest.h>

#include "peerskip.h"

#include "codecpeer.h"
#include "testhost.h"

namespace {

// A w x h border: opaque red band of the given width, a half-transparent blue band inside it,
// transparent in the middle.
bool makeBorder(const std::string &path, int w, int h, int band, const char *mode = "RGBA")
{
    std::string py = "from PIL import Image, ImageDraw\n"
                     "im = Image.new('RGBA', (" + std::to_string(w) + ", " + std::to_string(h) + "), (0, 0, 0, 0))\n"
                     "d = ImageDraw.Draw(im)\n"
                     "b = " + std::to_string(band) + "\n"
                     "d.rectangle([0, 0, im.width - 1, im.height - 1], fill=(255, 0, 0, 255))\n"
                     "d.rectangle([b, b, im.width - 1 - b, im.height - 1 - b], fill=(0, 0, 255, 128))\n"
                     "d.rectangle([2 * b, 2 * b, im.width - 1 - 2 * b, im.height - 1 - 2 * b], fill=(0, 0, 0, 0))\n"
                     "im.convert('" + std::string(mode) + "').save('" + path + "')\n";
    PeerDir tmp;
    std::string script = tmp.path("border.py");
    writeFile(script, std::vector<uint8_t>(py.begin(), py.end()));
    return sh("/usr/bin/python3 " + script) == 0;
}

ImgRect viewRect(ImgSession *s)
{
    ImgRect r = {0, 0, 0, 0};
    ImgView_GetViewRect(s->document->workspace->view, &r);
    return r;
}

// The 160 x 120 test picture as a PNG made by PIL.
std::string picturePng(PeerDir &dir)
{
    std::string pic = dir.path("pic.png");
    writePnm(dir.path("pic.ppm"), makePicture(160, 120, 3, 3));
    return sh("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + dir.path("pic.ppm") + "').save('" + pic +
              "')\"") == 0 ? pic : std::string();
}

// Saves the framed picture and has PIL compose the border over a white W x H page holding the
// picture resized to pw x ph at (x, y); both decoded by PIL.
void saveAndCompose(ImgSession *s, PeerDir &dir, const std::string &pic, const std::string &border, int W, int H,
                    int pw, int ph, int x, int y, Picture &framed, Picture &expected)
{
    std::string out = dir.path("framed.png"), ref = dir.path("ref.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    next->ops->close(next);
    ASSERT_TRUE(pilDecode(out, framed));
    ASSERT_EQ(sh("/usr/bin/python3 -c \"from PIL import Image; p = Image.open('" + pic + "').convert('RGB')"
                 ".resize((" + std::to_string(pw) + ", " + std::to_string(ph) + "), Image.BILINEAR); "
                 "w = Image.new('RGBA', (" + std::to_string(W) + ", " + std::to_string(H) + "), (255, 255, 255, 255)); "
                 "w.paste(p, (" + std::to_string(x) + ", " + std::to_string(y) + ")); "
                 "Image.alpha_composite(w, Image.open('" + border + "').convert('RGBA')).convert('RGB')"
                 ".save('" + ref + "')\""), 0);
    ASSERT_TRUE(pilDecode(ref, expected));
    ASSERT_EQ(framed.width, W);
    ASSERT_EQ(framed.height, H);
}

TEST(BorderSession, FitScreenKeysAndUndo)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string pic = picturePng(dir), border = dir.path("border.png"), flat = dir.path("flat.png");
    ASSERT_FALSE(pic.empty());
    ASSERT_TRUE(makeBorder(border, 480, 640, 20));
    ASSERT_TRUE(makeBorder(flat, 100, 100, 10, "RGB"));
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_BORDER, pic.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    auto *ops = (const ImgBorderOps *)s->ops;
    ImgBorderInfo info;
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.pictureWidth, 160);
    EXPECT_EQ(info.borderSet, 0);
    // without a border the keys change nothing
    ops->setMode(s, 3);
    ImgRect before = viewRect(s);
    EXPECT_EQ(s->ops->control(s, 4, nullptr), 0);
    EXPECT_EQ(viewRect(s).left, before.left);
    EXPECT_EQ(ops->setBorder(s, nullptr), 0x42003);
    EXPECT_EQ(ops->setBorder(s, dir.path("missing.png").c_str()), 0x4203D);

    ASSERT_EQ(ops->setBorder(s, border.c_str()), 0);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.borderWidth, 480);
    EXPECT_EQ(info.borderHeight, 640);
    EXPECT_EQ(info.borderSet, 1);
    // the border's rectangle is the whole 240 x 320 display; the picture, smaller, is centred in it
    ImgRect v = viewRect(s);
    EXPECT_EQ(v.left, 40);
    EXPECT_EQ(v.top, 100);
    EXPECT_EQ(v.right - v.left, 160);
    host.save("border_screen");
    Picture screen = host.picture();
    auto px = [&](int x, int y, int c) { return (int)screen.at(x, y, c); };
    EXPECT_GT(px(3, 3, 0), 240);        // the opaque red band
    EXPECT_LT(px(3, 3, 2), 10);
    EXPECT_GT(px(120, 15, 2), 100);     // half blue over white (above the picture)
    EXPECT_GT(px(120, 15, 0), 100);
    EXPECT_LT(px(120, 15, 0), 160);
    EXPECT_GT(px(120, 40, 0), 240);     // white where neither the picture nor the border lies
    EXPECT_GT(px(120, 40, 2), 240);

    // a 24-bit PNG is refused and the border stays; so are borders of the types that carry no
    // transparency or cannot be read (they would hide the picture or show nothing), and SVG
    struct { const char *name, *make; int rc; } refused[] = {
        {"flat.png", nullptr, 0x4203F},
        {"border.bmp", "convert -size 60x80 xc:red ", 0x4203F},
        {"border.jpg", "convert -size 60x80 xc:red ", 0x4203F},
        {"border.swf", "printf 'FWS\\006' > ", 0x4203F},
        {"border.frame", "convert -size 60x80 xc:red png:", 0x4203F},
        {"border.svg", "printf '<svg/>' > ", 0x4200A},
    };
    for (const auto &r : refused) {
        const std::string file = dir.path(r.name);
        if (r.make) {
            ASSERT_EQ(sh(std::string(r.make) + file), 0) << r.name;
        }
        EXPECT_EQ(ops->setBorder(s, file.c_str()), r.rc) << r.name;
        ASSERT_EQ(s->ops->getInfo(s, &info), 0);
        EXPECT_EQ(info.borderWidth, 480) << r.name;
        EXPECT_EQ(info.borderSet, 1) << r.name;
    }
    EXPECT_EQ(viewRect(s).left, 40);

    // pan by the key step, one level of undo
    ops->setMode(s, 3);
    before = viewRect(s);
    EXPECT_EQ(s->ops->control(s, 4, nullptr), 0);
    EXPECT_EQ(abs(viewRect(s).left - before.left), 10);
    EXPECT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(viewRect(s).left, before.left);
    EXPECT_EQ(s->ops->undo(s), 0x42008);
    // a turn swaps the picture's sides and undo turns it back
    ops->setMode(s, 4);
    EXPECT_EQ(s->ops->control(s, 2, nullptr), 0);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.pictureWidth, 120);
    EXPECT_EQ(info.pictureHeight, 160);
    EXPECT_EQ(s->ops->undo(s), 0);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.pictureWidth, 160);
    // mode 0: keys do nothing
    ops->setMode(s, 0);
    before = viewRect(s);
    EXPECT_EQ(s->ops->control(s, 1, nullptr), 0);
    EXPECT_EQ(viewRect(s).top, before.top);
    EXPECT_EQ(s->ops->undo(s), 0x42008);
    // zoom: a step changes the picture's size on the screen
    ops->setMode(s, 1);
    EXPECT_EQ(s->ops->control(s, 1, nullptr), 0);
    EXPECT_NE(viewRect(s).right - viewRect(s).left, 160);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.mode, 1);
    EXPECT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(viewRect(s).right - viewRect(s).left, 160);

    // the save: 480 x 640, the picture scaled by two into the border, PIL's composition
    Picture framed, expected;
    saveAndCompose(s, dir, pic, border, 480, 640, 320, 240, 80, 200, framed, expected);
    EXPECT_GT(psnr(framed, expected), 24.0);
    // the opaque band and the white strip are exact
    EXPECT_EQ(framed.at(5, 5, 0), 255);
    EXPECT_EQ(framed.at(5, 5, 1), 0);
    EXPECT_EQ(framed.at(240, 100, 1), 255);
    EXPECT_EQ(framed.at(240, 100, 2), 255);
    EXPECT_EQ(framed.at(60, 320, 0), 255);
}

int width(const ImgRect &r) { return r.right - r.left; }

// The pen over a border smaller than the display: a press on the picture's right edge and a move
// of 5 pixels widen it by 10 and set the zoom from that width; a press on the body pans it; a
// press outside the border's window holds nothing; each drag is one undo level.
TEST(BorderSession, PointerDragsZoomAndPan)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string pic = picturePng(dir), border = dir.path("border.png");
    ASSERT_FALSE(pic.empty());
    ASSERT_TRUE(makeBorder(border, 100, 100, 5));
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_BORDER, pic.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    auto *ops = (const ImgBorderOps *)s->ops;
    int p[2] = {10, 10};
    EXPECT_EQ(s->ops->control(s, 17, nullptr), 0x42003);
    EXPECT_EQ(s->ops->control(s, 19, p), 0x42003);
    // without a border a drag changes nothing
    EXPECT_EQ(s->ops->control(s, 17, p), 0);
    ImgRect before = viewRect(s);
    p[0] = 30;
    EXPECT_EQ(s->ops->control(s, 18, p), 0);
    EXPECT_EQ(viewRect(s).left, before.left);
    EXPECT_EQ(s->ops->control(s, 16, p), 0);

    ASSERT_EQ(ops->setBorder(s, border.c_str()), 0);
    // the picture, fitted to 100 x 75, counts from the border's window at (70, 110)
    ImgRect v = viewRect(s);
    EXPECT_EQ(v.left, 0);
    EXPECT_EQ(v.top, 12);
    EXPECT_EQ(width(v), 100);
    // the right edge, halfway down, dragged 5 pixels outwards
    int edge[2] = {170, 160};
    EXPECT_EQ(s->ops->control(s, 17, edge), 0);
    edge[0] = 175;
    EXPECT_EQ(s->ops->control(s, 18, edge), 0);
    EXPECT_EQ(s->ops->control(s, 16, edge), 0);
    EXPECT_NEAR(width(viewRect(s)), 110, 2); // the view keeps its size even about its centre
    int zx = 0, zy = 0;
    ImgView_GetZoom(s->document->workspace->view, &zx, &zy);
    EXPECT_EQ(zx, 110 * 32768 / 160 * 1000 / 32768);
    ImgBorderInfo info;
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.mode, 1);
    EXPECT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(width(viewRect(s)), 100);
    // the top-left corner dragged inwards shrinks it
    int corner[2] = {70, 122};
    EXPECT_EQ(s->ops->control(s, 17, corner), 0);
    corner[0] = 80, corner[1] = 130;
    EXPECT_EQ(s->ops->control(s, 18, corner), 0);
    EXPECT_EQ(s->ops->control(s, 16, corner), 0);
    EXPECT_NEAR(width(viewRect(s)), 80, 2);
    EXPECT_EQ(s->ops->undo(s), 0);
    // the body follows the pen
    before = viewRect(s);
    int body[2] = {120, 160};
    EXPECT_EQ(s->ops->control(s, 17, body), 0);
    body[0] = 130, body[1] = 165;
    EXPECT_EQ(s->ops->control(s, 18, body), 0);
    EXPECT_EQ(s->ops->control(s, 16, body), 0);
    EXPECT_EQ(viewRect(s).left, before.left + 10);
    EXPECT_EQ(viewRect(s).top, before.top + 5);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.mode, 3);
    EXPECT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(viewRect(s).left, before.left);
    // a press outside the window holds nothing; a shrink to 9 pixels or less is refused
    int outside[2] = {20, 20};
    EXPECT_EQ(s->ops->control(s, 17, outside), 0);
    outside[0] = 60;
    EXPECT_EQ(s->ops->control(s, 18, outside), 0);
    EXPECT_EQ(viewRect(s).left, before.left);
    int right[2] = {170, 160};
    EXPECT_EQ(s->ops->control(s, 17, right), 0);
    right[0] = 124;
    EXPECT_EQ(s->ops->control(s, 18, right), 0);
    EXPECT_EQ(width(viewRect(s)), 100);
    EXPECT_EQ(s->ops->undo(s), 0x42008);

    // the save: 100 x 100, the picture where the window shows it, the border over it
    Picture framed, expected;
    saveAndCompose(s, dir, pic, border, 100, 100, 100, 75, 0, 12, framed, expected);
    EXPECT_GT(psnr(framed, expected), 24.0);
}

// A GIF border: its transparent index shows the picture, every other index its colour, on the
// screen and in the saved picture (PIL's composition of the same GIF). A GIF without a
// transparent colour is no border: 0, and the previous border stays.
TEST(BorderSession, GifBorderWithTransparentColour)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string pic = picturePng(dir), border = dir.path("border.gif"), opaque = dir.path("opaque.gif");
    ASSERT_FALSE(pic.empty());
    std::string py = "from PIL import Image, ImageDraw\n"
                     "for name, keys in (('" + border + "', {'transparency': 0}), ('" + opaque + "', {})):\n"
                     "    im = Image.new('P', (240, 320), 0)\n"
                     "    im.putpalette([0, 0, 0, 255, 0, 0, 0, 0, 255] + [0] * 759)\n"
                     "    d = ImageDraw.Draw(im)\n"
                     "    d.rectangle([0, 0, 239, 319], fill=1)\n"
                     "    d.rectangle([12, 12, 227, 307], fill=2)\n"
                     "    d.rectangle([24, 24, 215, 295], fill=0)\n"
                     "    im.save(name, **keys)\n";
    writeFile(dir.path("gif.py"), std::vector<uint8_t>(py.begin(), py.end()));
    ASSERT_EQ(sh("/usr/bin/python3 " + dir.path("gif.py")), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_BORDER, pic.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    auto *ops = (const ImgBorderOps *)s->ops;
    ImgBorderInfo info;
    EXPECT_EQ(ops->setBorder(s, opaque.c_str()), 0);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.borderSet, 0);
    ASSERT_EQ(ops->setBorder(s, border.c_str()), 0);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.borderSet, 1);
    EXPECT_EQ(info.borderWidth, 240);
    EXPECT_EQ(info.borderHeight, 320);
    EXPECT_EQ(ops->setBorder(s, opaque.c_str()), 0);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.borderSet, 1);
    host.save("border_gif_screen");
    Picture screen = host.picture();
    EXPECT_GT(screen.at(3, 3, 0), 240); // red
    EXPECT_LT(screen.at(3, 3, 2), 10);
    EXPECT_LT(screen.at(120, 15, 0), 10); // blue, opaque
    EXPECT_GT(screen.at(120, 15, 2), 240);
    EXPECT_GT(screen.at(120, 40, 1), 240); // white: transparent and no picture

    Picture framed, expected;
    saveAndCompose(s, dir, pic, border, 240, 320, 160, 120, 40, 100, framed, expected);
    EXPECT_GT(psnr(framed, expected), 30.0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(framed.at(5, 5, c), expected.at(5, 5, c));
        EXPECT_EQ(framed.at(20, 200, c), expected.at(20, 200, c));
        EXPECT_EQ(framed.at(120, 50, c), expected.at(120, 50, c));
    }
}

// The border's size against the picture's: a small border over a large picture is taken (scaled
// up to the picture it stays within the limit) and the save writes the border's own size, while
// a border whose proportions would need an output side above 13000 pixels for the picture to fit
// is refused, the border before it staying.
TEST(BorderSession, OutputSizeLimitAndSmallBorderOverALargePicture)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string big = dir.path("big.png"), wide = dir.path("wide.png");
    writePnm(dir.path("big.ppm"), makePicture(1600, 1200, 3, 5));
    writePnm(dir.path("wide.ppm"), makePicture(1400, 100, 3, 6));
    ASSERT_EQ(sh("convert " + dir.path("big.ppm") + " " + big + " && convert " + dir.path("wide.ppm") + " " + wide), 0);
    std::string small = dir.path("small.png"), tall = dir.path("tall.png");
    ASSERT_TRUE(makeBorder(small, 100, 100, 5));
    ASSERT_TRUE(makeBorder(tall, 10, 1000, 2));
    {
        TestEngine e;
        ImgSession *s = e.open((uint32_t)IMG_CLASS_BORDER, big.c_str());
        ASSERT_TRUE(s);
        TestHost host;
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        auto *ops = (const ImgBorderOps *)s->ops;
        ASSERT_EQ(ops->setBorder(s, small.c_str()), 0);     // 1600 x 1600: within the limit
        std::string out = dir.path("framed.png");
        ImgSession *next = nullptr;
        ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
        next->ops->close(next);
        Picture framed;
        ASSERT_TRUE(pilDecode(out, framed));
        EXPECT_EQ(framed.width, 100);
        EXPECT_EQ(framed.height, 100);
        EXPECT_EQ(framed.at(1, 1, 0), 255);                // the opaque red band
        EXPECT_EQ(framed.at(1, 1, 2), 0);
    }
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_BORDER, wide.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    auto *ops = (const ImgBorderOps *)s->ops;
    ASSERT_EQ(ops->setBorder(s, small.c_str()), 0);
    const ImgRect before = viewRect(s);
    EXPECT_EQ(ops->setBorder(s, tall.c_str()), 0x42006);   // 1400 x 140000 needed
    ImgBorderInfo info;
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.borderSet, 1);
    EXPECT_EQ(info.borderWidth, 100);
    EXPECT_EQ(info.borderHeight, 100);
    const ImgRect after = viewRect(s);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    s->ops->close(s);
}

} // namespace
