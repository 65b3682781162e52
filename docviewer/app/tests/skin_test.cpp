// The skin: rawimage-map.txt parsed as a table of lines, raw files cut into 16-bit slots with and
// without masks, a BMP cut into bands, the slot errors, image widgets drawn with their masks and
// looks, and the document types and icons. Files are made by the tests in a sandbox and read
// through a started engine (the picture decoder is the engine's).
#include "app_engine_fixture.h"
#include "ui/ui_skin.h"
#include "ui/ui_widget.h"
#include "bitmap.h"
#include "sandbox.h"

#include <QByteArray>
#include <QFile>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct MapCase {
    const char *text;
    int rc;
    int lines;
    const char *firstName;
    std::vector<int32_t> firstGroups; /* five numbers a group */
};

// 16-bit little-endian pixels then, when masked, 8-bit mask rows.
QByteArray rawGroup(int w, int h, int stride, uint16_t pixel, int maskStride, uint8_t alpha)
{
    QByteArray b;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < stride / 2; x++) {
            b.append(char(pixel & 0xff));
            b.append(char(pixel >> 8));
        }
    for (int y = 0; y < h && maskStride > 0; y++)
        b.append(QByteArray(maskStride, char(alpha)));
    (void)w;
    return b;
}

// A 24-bit BMP of rows of colours (top first).
QByteArray bmp(int w, const std::vector<uint32_t> &rowColours)
{
    const int h = (int)rowColours.size(), pad = (4 - (w * 3) % 4) % 4;
    QByteArray data;
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            const uint32_t c = rowColours[y];
            data.append(char(c & 0xff));
            data.append(char((c >> 8) & 0xff));
            data.append(char((c >> 16) & 0xff));
        }
        data.append(QByteArray(pad, 0));
    }
    QByteArray out("BM");
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            out.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        out.append(char(v & 0xff));
        out.append(char(v >> 8));
    };
    u32(54 + data.size());
    u32(0);
    u32(54);
    u32(40);
    u32(w);
    u32(h);
    u16(1);
    u16(24);
    u32(0);
    u32(data.size());
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    return out + data;
}

uint16_t pixelAt(const Bitmap *b, int x, int y)
{
    const uint8_t *p = b->pixels + (size_t)y * b->stride + (size_t)x * 2;
    return (uint16_t)(p[0] | p[1] << 8);
}

class Skin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(eng.start(false)); }
    void TearDown() override
    {
        UiSkin_destroy(skin);
        UiTree_destroy(tree);
        eng.stop();
    }
    int load(const QByteArray &map)
    {
        sandbox.writeFile("img/rawimage-map.txt", map);
        const std::u16string url = u"file://root" + (sandbox.root() + "/img/").toStdU16String();
        UiSkin_destroy(skin);
        skin = nullptr;
        if (!tree) {
            EXPECT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
            tree->root = UiWidget_create(tree, nullptr, 0, 0, 64, 64, 0);
        }
        return UiSkin_createFromFolder(eng.engine, &skin, url.c_str(), tree);
    }
    AppOnEngine eng;
    TestSandbox sandbox;
    UiSkin *skin = nullptr;
    UiTree *tree = nullptr;
};

} // namespace

TEST(SkinMap, LinesGroupsAndRefusals)
{
    const MapCase cases[] = {
        {"a.raw,10,2,3,6,4,11,1,1,2,0\n", 0, 1, "a.raw", {10, 2, 3, 6, 4, 11, 1, 1, 2, 0}},
        {"p.png,10,0,0,0,0\nq.gif,12,0,0,0,0\n", 0, 2, "p.png", {10, 0, 0, 0, 0}},
        {"p.png,10,0,0,0,0\nlast.gif,1,0,0,0,0", 0, 1, "p.png", {10, 0, 0, 0, 0}}, /* no line feed: no line */
        {"\n\nb.bmp,7, +3,-0,x,  12\n", 0, 1, "b.bmp", {7, 3, 0, 0, 12}},          /* blanks, signs, no digits */
        {"only-name\n", 0, 1, "only-name", {}},
        {",10,0,0,0,0\n", UI_SKIN_ERR_MAP, 0, nullptr, {}},                         /* no name */
        {"a.raw,246,1,1,2,0\n", UI_SKIN_ERR_MAP, 0, nullptr, {}},                   /* no such slot */
        {"a.raw,-1,1,1,2,0\n", UI_SKIN_ERR_MAP, 0, nullptr, {}},
        {"a.raw,10,1,1\n", UI_SKIN_ERR_MAP, 0, nullptr, {}},                        /* a group cut short */
        {"", 0, 0, nullptr, {}},
    };
    for (const MapCase &c : cases) {
        SCOPED_TRACE(c.text);
        UiSkinLine *lines = nullptr;
        int count = -1;
        EXPECT_EQ(UiSkin_parseMap(c.text, strlen(c.text), &lines, &count), c.rc);
        EXPECT_EQ(count, c.lines);
        if (c.lines > 0 && lines) {
            EXPECT_STREQ(lines[0].name, c.firstName);
            std::vector<int32_t> got;
            for (int g = 0; g < lines[0].groupCount; g++) {
                const UiSkinGroup &gr = lines[0].groups[g];
                got.insert(got.end(), {gr.id, gr.height, gr.width, gr.stride, gr.maskStride});
            }
            EXPECT_EQ(got, c.firstGroups);
        }
        UiSkin_freeLines(lines, count > 0 ? count : 0);
    }
    // A field of 127 characters is read, one of 128 refused.
    const std::string ok = std::string(123, 'n') + ".raw\n", tooLong = std::string(124, 'n') + ".raw\n";
    UiSkinLine *lines = nullptr;
    int count = 0;
    EXPECT_EQ(UiSkin_parseMap(ok.data(), ok.size(), &lines, &count), 0);
    UiSkin_freeLines(lines, count);
    EXPECT_EQ(UiSkin_parseMap(tooLong.data(), tooLong.size(), &lines, &count), UI_SKIN_ERR_MAP);
    EXPECT_EQ(count, 0);
}

// Two groups of one raw file: the first with its mask rows after its pixels, the second right
// after them; a file a byte short is refused and leaves no skin.
TEST_F(Skin, RawFileGroupsTakeTheirBytesInOrder)
{
    QByteArray raw = rawGroup(3, 2, 8, 0xf800, 4, 128) + rawGroup(2, 3, 4, 0x07e0, 0, 0);
    ASSERT_EQ(raw.size(), 2 * (8 + 4) + 3 * 4);
    sandbox.writeFile("img/a.raw", raw);
    ASSERT_EQ(load("a.raw,10,2,3,8,4,11,3,2,4,0\n"), 0);
    const Bitmap *c10 = skin->colour[10], *m10 = skin->mask[10], *c11 = skin->colour[11];
    ASSERT_NE(c10, nullptr);
    ASSERT_NE(m10, nullptr);
    ASSERT_NE(c11, nullptr);
    EXPECT_EQ(skin->mask[11], nullptr);
    EXPECT_EQ(c10->width, 3);
    EXPECT_EQ(c10->height, 2);
    EXPECT_EQ(c10->stride, 8u);
    EXPECT_EQ(c10->format, 4u);
    EXPECT_EQ(pixelAt(c10, 2, 1), 0xf800);
    EXPECT_EQ(m10->pixels[m10->stride + 2], 128);
    EXPECT_EQ(c11->height, 3);
    EXPECT_EQ(pixelAt(c11, 1, 2), 0x07e0);
    EXPECT_EQ(c11->pixels, m10->pixels + 2 * 4) << "the second group follows the first's mask";
    int w = 0, h = 0;
    UiSkin_imageSize(skin, 11, &w, &h);
    EXPECT_EQ(w * 10 + h, 23);
    UiSkin_imageSize(skin, 12, &w, &h);
    EXPECT_EQ(w + h, 0);
    sandbox.writeFile("img/a.raw", raw.left(raw.size() - 1));
    EXPECT_EQ(load("a.raw,10,2,3,8,4,11,3,2,4,0\n"), UI_SKIN_ERR_SHORT);
    EXPECT_EQ(skin, nullptr);
    // A stride too small for the width is refused too.
    sandbox.writeFile("img/a.raw", raw);
    EXPECT_EQ(load("a.raw,10,2,5,8,0\n"), UI_SKIN_ERR_MAP);
}

// A picture cut into bands from the top; a single group of height 0 takes the whole picture.
TEST_F(Skin, PictureFilesAreCutIntoBands)
{
    sandbox.writeFile("img/p.bmp", bmp(4, {0xff0000, 0xff0000, 0x00ff00, 0x00ff00, 0x00ff00, 0x0000ff}));
    ASSERT_EQ(load("p.bmp,10,2,0,0,0,11,0,0,0,0\n"), 0);
    ASSERT_NE(skin->colour[10], nullptr);
    ASSERT_NE(skin->colour[11], nullptr);
    EXPECT_EQ(skin->colour[10]->height, 2);
    EXPECT_EQ(skin->colour[11]->height, 4);
    EXPECT_EQ(skin->colour[11]->width, 4);
    EXPECT_EQ(pixelAt(skin->colour[10], 3, 1), Ui_rgb565(0xff0000));
    EXPECT_EQ(pixelAt(skin->colour[11], 0, 0), Ui_rgb565(0x00ff00));
    EXPECT_EQ(pixelAt(skin->colour[11], 0, 3), Ui_rgb565(0x0000ff));
    ASSERT_EQ(load("p.bmp,10,0,0,0,0\n"), 0);
    EXPECT_EQ(skin->colour[10]->height, 6);
    EXPECT_EQ(skin->colour[11], nullptr);
    EXPECT_NE(load("p.bmp,10,7,0,0,0\n"), 0) << "more rows than the picture has";
    // A missing map or a missing file listed in it ends the load with an error.
    EXPECT_NE(load("gone.bmp,10,0,0,0,0\n"), 0);
    QFile::remove(sandbox.root() + "/img/rawimage-map.txt");
    const std::u16string url = u"file://root" + (sandbox.root() + "/img/").toStdU16String();
    EXPECT_NE(UiSkin_createFromFolder(eng.engine, &skin, url.c_str(), tree), 0);
    EXPECT_EQ(skin, nullptr);
}

// Image widgets: slot errors, the fallback ids, and drawing with the mask and the two looks.
TEST_F(Skin, ImageWidgetsDrawTheirSlotWithItsMaskAndLook)
{
    sandbox.writeFile("img/a.raw", rawGroup(2, 2, 4, 0xffff, 2, 128) + rawGroup(2, 2, 4, 0x8410, 0, 0));
    ASSERT_EQ(load("a.raw,1,2,2,4,2,20,2,2,4,0\n"), 0);
    UiImage *im = nullptr;
    EXPECT_EQ(UiSkin_imageWidget(skin, &im, 246, 0, nullptr, 0, 0), UI_SKIN_ERR_ID);
    EXPECT_EQ(UiSkin_imageWidget(skin, &im, 5, 0, nullptr, 0, 0), UI_SKIN_ERR_EMPTY);
    EXPECT_EQ(im, nullptr);
    EXPECT_EQ(UiSkin_resolveId(skin, 0), 1) << "an empty slot below 3 takes the first filled of 0-2";
    EXPECT_EQ(UiSkin_resolveId(skin, 2), 1);
    EXPECT_EQ(UiSkin_resolveId(skin, 7), 7);
    UiImage *half = nullptr, *plain = nullptr, *dark = nullptr, *bright = nullptr;
    ASSERT_EQ(UiSkin_imageWidget(skin, &half, 1, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(UiSkin_imageWidget(skin, &plain, 20, 0, nullptr, 10, 0), 0);
    ASSERT_EQ(UiSkin_imageWidget(skin, &dark, 20, UI_SKIN_STATE_DARK, nullptr, 20, 0), 0);
    ASSERT_EQ(UiSkin_imageWidget(skin, &bright, 20, UI_SKIN_STATE_BRIGHT, nullptr, 30, 0), 0);
    std::vector<uint16_t> px(64 * 64, 0);
    UiCanvas c{px.data(), 64, 64, 64, 0, 0, 64, 64};
    int box[4];
    UiTree_invalidateAll(tree);
    UiTree_draw(tree, &c, box);
    const uint16_t mid = px[0];
    EXPECT_GT(mid >> 11, 12) << "white at half opacity over black: mid grey";
    EXPECT_LT(mid >> 11, 20);
    EXPECT_EQ(px[10], 0x8410);
    auto grey = [](uint16_t p) { return (p >> 5) & 63; };
    EXPECT_LT(grey(px[20]), grey(px[10])) << "the pressed look is darker";
    EXPECT_GT(grey(px[30]), grey(px[10])) << "the highlighted look is brighter";
    for (UiImage *i : {half, plain, dark, bright})
        UiImage_destroy(i);
    // Boxes: a zero size gives none; a translucent one mixes with what lies under it.
    EXPECT_EQ(UiSkin_solidWidget(skin, nullptr, 0, 0, 0, 5, 0xffffff), nullptr);
    UiWidget *solid = UiSkin_solidWidget(skin, nullptr, 0, 10, 4, 4, 0xff0000);
    UiWidget *glass = UiSkin_boxWidget(skin, nullptr, 2, 10, 4, 4, 0x0000ff, 128);
    ASSERT_NE(solid, nullptr);
    ASSERT_NE(glass, nullptr);
    UiTree_invalidateAll(tree);
    UiTree_draw(tree, &c, box);
    EXPECT_EQ(px[10 * 64 + 0], Ui_rgb565(0xff0000));
    const uint16_t mixed = px[10 * 64 + 2];
    EXPECT_GT(mixed >> 11, 10);
    EXPECT_GT(mixed & 31, 10);
}

TEST(DocType, NamesTypesAndIcons)
{
    const struct {
        const char16_t *name;
        int type, list, large, thumb, small;
    } cases[] = {
        {u"REPORT.PDF", 7, 48, 54, 61, 238},  {u"a.b.jpeg", 6, 47, 53, 60, 238}, {u"x.HTM", 4, 46, 52, 59, 241},
        {u"sheet.xls", 11, 140, 141, 64, 238}, {u"n.txt", 12, 119, 120, 65, 238}, {u"m.mht", 14, 46, 52, 59, 238},
        {u"p.gif", 3, 47, 53, 60, 240},       {u"noext", 0, 42, 44, 57, 238},   {u"dot.", 0, 42, 44, 57, 238},
        {u"a.pdfx", 0, 42, 44, 57, 238},      {u"w.wbmp", 20, 47, 53, 60, 238}, {u"d.doc", 10, 50, 56, 63, 238},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        EXPECT_EQ(DocType_fromName(c.name), c.type);
        EXPECT_EQ(DocType_icon(c.type, 0, 0), c.list);
        EXPECT_EQ(DocType_icon(c.type, 0, 1), c.large);
        EXPECT_EQ(DocType_icon(c.type, 1, 0), c.thumb);
        EXPECT_EQ(DocType_smallIcon(c.type), c.small);
    }
    EXPECT_EQ(DocType_icon(21, 0, 0), 119);
    EXPECT_EQ(DocType_smallIcon(2), 239);
}
