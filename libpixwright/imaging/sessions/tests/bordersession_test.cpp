// The border session: a PNG border with alpha made by PIL over a picture, its fit into the
// display, the screen, refusals, the arrow-key edits with their one-level undo, and the saved
// framed picture against PIL's own composition of the same border over the scaled picture.
#include <gtest/gtest.h>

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

TEST(BorderSession, FitScreenKeysAndUndo)
{
    if (!havePil())
        GTEST_SKIP();
    PeerDir dir;
    std::string pic = dir.path("pic.png"), border = dir.path("border.png"), flat = dir.path("flat.png");
    writePnm(dir.path("pic.ppm"), makePicture(160, 120, 3, 3));
    ASSERT_EQ(sh("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + dir.path("pic.ppm") + "').save('" + pic +
                 "')\""), 0);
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

    // a 24-bit PNG is refused and the border stays
    EXPECT_EQ(ops->setBorder(s, flat.c_str()), 0x4203F);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.borderWidth, 480);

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
    std::string out = dir.path("framed.png"), ref = dir.path("ref.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    next->ops->close(next);
    Picture framed, expected;
    ASSERT_TRUE(pilDecode(out, framed));
    EXPECT_EQ(framed.width, 480);
    EXPECT_EQ(framed.height, 640);
    ASSERT_EQ(sh("/usr/bin/python3 -c \"from PIL import Image; p = Image.open('" + pic + "').convert('RGB')"
                 ".resize((320, 240), Image.BILINEAR); w = Image.new('RGBA', (480, 640), (255, 255, 255, 255)); "
                 "w.paste(p, (80, 200)); Image.alpha_composite(w, Image.open('" + border + "')).convert('RGB')"
                 ".save('" + ref + "')\""), 0);
    ASSERT_TRUE(pilDecode(ref, expected));
    EXPECT_GT(psnr(framed, expected), 24.0);
    // the opaque band and the white strip are exact
    EXPECT_EQ(framed.at(5, 5, 0), 255);
    EXPECT_EQ(framed.at(5, 5, 1), 0);
    EXPECT_EQ(framed.at(240, 100, 1), 255);
    EXPECT_EQ(framed.at(240, 100, 2), 255);
    EXPECT_EQ(framed.at(60, 320, 0), 255);
}

} // namespace
