// The drawing session: shapes drawn with the pen, shown on the display and drawn into the saved
// picture; the viewing session's picture saved through it.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <functional>

#include "codecpeer.h"
#include "testhost.h"

namespace {

const ImgDrawOps *D(ImgSession *s)
{
    return (const ImgDrawOps *)s->ops;
}

TEST(DrawSession, FilledRectangleInTheSavedPicture)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 100x80 xc:white " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    int pen[3] = {2, 0xFF0000, 0}, fill[2] = {0x0000FF, 1};   // blue pen, red fill
    ASSERT_EQ(D(s)->setPen(s, pen), 0);
    ASSERT_EQ(D(s)->setFill(s, fill), 0);
    ASSERT_EQ(D(s)->selectTool(s, 2), 0);
    // the picture sits at 1.0 in the display's middle: picture (10, 10) is display (80, 130)
    int down[2] = {80, 130}, move[2] = {100, 140}, up[2] = {120, 160};
    ASSERT_EQ(s->ops->control(s, 17, down), 0);
    ASSERT_EQ(s->ops->control(s, 18, move), 0);
    ASSERT_EQ(s->ops->control(s, 16, up), 0);
    int modified = 0;
    s->ops->isModified(s, &modified);
    EXPECT_EQ(modified, 1);
    host.save("draw_rectangle");
    Picture shown = host.picture();
    EXPECT_GT(shown.at(100, 145, 0), 200);
    EXPECT_LT(shown.at(100, 145, 1), 60);
    EXPECT_GT(shown.at(80, 145, 2), 200); // the pen on the left edge
    EXPECT_LT(shown.at(80, 145, 0), 60);
    std::string out = dir.path("drawn.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    next->ops->close(next);
    Picture back;
    ASSERT_TRUE(pilDecode(out, back));
    struct { int x, y, r, g, b; } probes[] = {
        {30, 25, 255, 0, 0},      // inside: the fill
        {5, 5, 255, 255, 255},    // outside: untouched
        {60, 60, 255, 255, 255},
        {10, 25, 0, 0, 255},      // on the left edge: the pen
    };
    for (const auto &p : probes) {
        EXPECT_NEAR(back.at(p.x, p.y, 0), p.r, 40) << p.x << "," << p.y;
        EXPECT_NEAR(back.at(p.x, p.y, 1), p.g, 40) << p.x << "," << p.y;
        EXPECT_NEAR(back.at(p.x, p.y, 2), p.b, 40) << p.x << "," << p.y;
    }
}

TEST(DrawSession, ViewingThenSavingThroughTheDrawingSession)
{
    if (!peerToolsPresent())
        SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
    PeerDir dir;
    Picture pic = makePicture(50, 40, 3, 61);
    std::string src = dir.path("v.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 90"));
    TestEngine e;
    ImgSession *view = e.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
    ASSERT_TRUE(view);
    TestHost host;
    ASSERT_EQ(view->ops->setDisplay(view, &host.desc), 0);
    ImgSession *draw = nullptr;
    ASSERT_EQ(view->ops->commit(view, (uint32_t)IMG_CLASS_DRAW, &draw), 0);
    ASSERT_TRUE(draw);
    int undo = draw->ops->undo(draw);
    EXPECT_EQ(undo, 0x42008);   // nothing drawn yet
    std::string out = dir.path("saved.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(draw->ops->saveAs(draw, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->document->refs, 1);
    next->ops->close(next);
    Picture back, ref;
    ASSERT_TRUE(djpeg(dir, readFile(src), "", ref));
    ASSERT_TRUE(pilDecode(out, back));
    EXPECT_GT(psnr(back, ref), 40.0);
}

} // namespace

namespace {

// A free-hand stroke: a press, a run of moves along a zigzag and a release, over a white picture
// shown at 1.0 in the display's middle (picture (x, y) is display (x + 70, y + 120)).
TEST(DrawSession, FreeHandStrokeShownSavedAndUndone)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 100x80 xc:white " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    EXPECT_EQ(D(s)->selectTool(s, 8), 0x42003);
    EXPECT_EQ(D(s)->selectTool(s, 5), 0);
    int pen[3] = {3, 0x0000FF, 1};   // red (red in the low byte)
    ASSERT_EQ(D(s)->setPen(s, pen), 0);
    ASSERT_EQ(D(s)->selectTool(s, 7), 0);
    // picture path: (10, 10) -> (40, 60) -> (70, 10), every 5 pixels in x
    int at[2] = {80, 130};
    ASSERT_EQ(s->ops->control(s, 17, at), 0);
    for (int x = 15; x <= 70; x += 5) {
        const int y = x <= 40 ? 10 + (x - 10) * 50 / 30 : 60 - (x - 40) * 50 / 30;
        at[0] = x + 70;
        at[1] = y + 120;
        ASSERT_EQ(s->ops->control(s, 18, at), 0);
    }
    // the stroke is shown while the pen is still down
    Picture during = host.picture();
    EXPECT_GT(during.at(110, 180, 0), 200);
    EXPECT_LT(during.at(110, 180, 1), 60);
    ASSERT_EQ(s->ops->control(s, 16, at), 0);
    // a press and release at one place: a dot
    int dot[2] = {150, 185};
    ASSERT_EQ(s->ops->control(s, 17, dot), 0);
    ASSERT_EQ(s->ops->control(s, 16, dot), 0);
    host.save("draw_freehand");
    Picture shown = host.picture();
    EXPECT_GT(shown.at(95, 155, 0), 200);   // picture (25, 35) on the first leg
    EXPECT_LT(shown.at(95, 155, 2), 60);
    EXPECT_GT(shown.at(150, 185, 0), 200);  // the dot
    EXPECT_GT(shown.at(110, 140, 1), 200);  // inside the V: untouched

    std::string out = dir.path("drawn.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_DRAW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    Picture back;
    ASSERT_TRUE(pilDecode(out, back));
    struct { int x, y; bool ink; } probes[] = {
        {10, 10, true}, {25, 35, true}, {40, 59, true}, {55, 35, true}, {70, 10, true}, {80, 65, true},
        {40, 20, false}, {10, 60, false}, {90, 10, false}, {70, 60, false},
    };
    for (const auto &p : probes) {
        if (p.ink) {
            EXPECT_GT(back.at(p.x, p.y, 0), 180) << p.x << "," << p.y;
            EXPECT_LT(back.at(p.x, p.y, 1), 80) << p.x << "," << p.y;
        } else {
            EXPECT_EQ(back.at(p.x, p.y, 1), 255) << p.x << "," << p.y;
        }
    }
    // the pen width is in picture pixels: the first leg (slope 5/3) crosses column 25 over
    // 3 * sqrt(1 + (5/3)^2), about 5.8 pixels
    int inked = 0;
    for (int y = 20; y < 50; ++y)
        inked += back.at(25, y, 1) < 128;
    EXPECT_GE(inked, 5);
    EXPECT_LE(inked, 7);

    // Undo takes back the last shape only (the dot): the stroke stays on the display
    ImgSession *again = next;
    int pen2[3] = {5, 0xFF0000, 1};
    ASSERT_EQ(D(again)->setPen(again, pen2), 0);
    ASSERT_EQ(D(again)->selectTool(again, 7), 0);
    int a[2] = {80, 190}, b[2] = {160, 190};
    ASSERT_EQ(again->ops->control(again, 17, a), 0);
    ASSERT_EQ(again->ops->control(again, 18, b), 0);
    ASSERT_EQ(again->ops->control(again, 16, b), 0);
    EXPECT_GT(host.picture().at(120, 190, 2), 200);
    ASSERT_EQ(again->ops->undo(again), 0);
    EXPECT_EQ(host.picture().at(120, 190, 2), host.picture().at(120, 190, 1));
    EXPECT_EQ(again->ops->undo(again), 0x42008);
    again->ops->close(again);
}

} // namespace

namespace {

// The ink across a drawn black line, in pixels: the darkness summed down one display column.
double inkAcross(const Picture &p, int x, int y0, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        sum += (255 - p.at(x, y, 1)) / 255.0;
    return sum;
}

// The pen's width is kept within 0-20: wider pens draw 20 pixels, a negative width draws 1 and a
// width of 0 the thinnest line the canvas makes (half a pixel). Each line is drawn across the
// picture (shown at 1.0) and taken back.
TEST(DrawSession, PenWidthKeptWithinTheRange)
{
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 100x80 xc:white " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    EXPECT_EQ(D(s)->setPen(s, nullptr), 0x42003);
    ASSERT_EQ(D(s)->selectTool(s, 1), 0);
    struct { int width; double ink; } cases[] = {
        {25, 20}, {100, 20}, {20, 20}, {5, 5}, {1, 1}, {-3, 1}, {0, 0.5},
    };
    for (const auto &c : cases) {
        int pen[3] = {c.width, 0x000000, 1};
        ASSERT_EQ(D(s)->setPen(s, pen), 0) << c.width;
        int a[2] = {80, 160}, b[2] = {150, 160};
        ASSERT_EQ(s->ops->control(s, 17, a), 0);
        ASSERT_EQ(s->ops->control(s, 18, b), 0);
        ASSERT_EQ(s->ops->control(s, 16, b), 0);
        EXPECT_NEAR(inkAcross(host.picture(), 115, 130, 190), c.ink, 0.4) << "pen " << c.width;
        ASSERT_EQ(s->ops->undo(s), 0);
    }
    s->ops->close(s);
}

// PIL's drawing of the same points over a 100x80 picture, as grey masks: "area" the polygon's
// inside (empty for a polyline), "core" its path one pixel wide and "band" the path 7 pixels
// wide with a disc around each corner, where the two stroking rules may differ (our pen joins
// sides with mitres, PIL rounds them).
bool pilMasks(const PeerDir &dir, const std::vector<std::pair<int, int>> &pts, bool closed)
{
    std::string list;
    for (const auto &p : pts)
        list += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + "),";
    const std::string py = dir.path("masks.py");
    const std::string script = std::string("from PIL import Image, ImageDraw\n"
                              "pts = [") + list + "]\n"
                              "path = pts + pts[:1] if " + (closed ? "True" : "False") + " else pts\n"
                              "for name, w in (('core', 1), ('band', 7)):\n"
                              "    im = Image.new('L', (100, 80), 0)\n"
                              "    ImageDraw.Draw(im).line(path, fill=255, width=w, joint='curve')\n"
                              "    if name == 'band':\n"
                              "        for x, y in pts:\n"
                              "            ImageDraw.Draw(im).ellipse((x - 7, y - 7, x + 7, y + 7), fill=255)\n"
                              "    im.save('" + dir.path("") + "' + name + '.png')\n"
                              "im = Image.new('L', (100, 80), 0)\n"
                              "if " + (closed ? "True" : "False") + ":\n"
                              "    ImageDraw.Draw(im).polygon(pts, fill=255)\n"
                              "im.save('" + dir.path("area.png") + "')\n";
    writeFile(py, std::vector<uint8_t>(script.begin(), script.end()));
    return sh("/usr/bin/python3 '" + py + "'") == 0;
}

// Our saved picture against PIL's masks: outside the band only the fill (where PIL fills) or the
// white picture; on PIL's one-pixel path the pen's colour.
void compareWithPil(const PeerDir &dir, const Picture &back, bool filled)
{
    Picture core, band, area;
    ASSERT_TRUE(pilDecode(dir.path("core.png"), core, true));
    ASSERT_TRUE(pilDecode(dir.path("band.png"), band, true));
    ASSERT_TRUE(pilDecode(dir.path("area.png"), area, true));
    int wrong = 0, pathPixels = 0, inked = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
            const int r = back.at(x, y, 0), g = back.at(x, y, 1), b = back.at(x, y, 2);
            if (core.at(x, y, 0) > 128) {
                ++pathPixels;
                inked += r > 180 && g < 90 && b < 90;   // the red pen
            } else if (band.at(x, y, 0) < 128) {
                const bool inside = filled && area.at(x, y, 0) > 128;
                const bool ok = inside ? (r < 40 && g < 40 && b > 215) : (r > 245 && g > 245 && b > 245);
                wrong += !ok;
                if (!ok && wrong < 5)
                    ADD_FAILURE() << x << "," << y << ": " << r << " " << g << " " << b << (inside ? " in" : " out");
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(pathPixels, 100);
    EXPECT_GE(inked, pathPixels * 95 / 100);
}

// A polygon: corners added press by press, open and unfilled on the display while drawn, ended
// by a press within one pixel of the last corner, then closed and filled; saved and compared with
// PIL's polygon of the same corners.
TEST(DrawSession, PolygonDrawnPressByPressMatchesPil)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 100x80 xc:white " + src), 0);
    const std::vector<std::pair<int, int>> pts = {{10, 10}, {85, 18}, {62, 70}, {18, 55}};
    ASSERT_TRUE(pilMasks(dir, pts, true));
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    int pen[3] = {3, 0x0000FF, 0}, fill[2] = {0xFF0000, 1};   // red pen, blue fill
    ASSERT_EQ(D(s)->setPen(s, pen), 0);
    ASSERT_EQ(D(s)->setFill(s, fill), 0);
    ASSERT_EQ(D(s)->selectTool(s, 6), 0);
    for (const auto &p : pts) {
        int at[2] = {p.first + 70, p.second + 120};
        ASSERT_EQ(s->ops->control(s, 17, at), 0);
        ASSERT_EQ(s->ops->control(s, 16, at), 0);
    }
    // still open: no fill, no closing side
    Picture during = host.picture();
    EXPECT_GT(during.at(115, 160, 1), 200);   // picture (45, 40), inside
    EXPECT_GT(during.at(84, 152, 1), 200);    // picture (14, 32), on the closing side
    EXPECT_GT(during.at(115, 133, 0), 200);   // picture (45, 13), on the first side
    EXPECT_LT(during.at(115, 133, 1), 60);
    int modified = 0;
    s->ops->isModified(s, &modified);
    EXPECT_EQ(modified, 1);
    int beside[2] = {pts.back().first + 71, pts.back().second + 121};
    ASSERT_EQ(s->ops->control(s, 17, beside), 0);
    host.save("draw_polygon");
    Picture shown = host.picture();
    EXPECT_GT(shown.at(115, 160, 2), 200);    // filled
    EXPECT_LT(shown.at(115, 160, 0), 60);
    EXPECT_GT(shown.at(84, 152, 0), 200);     // closed
    EXPECT_LT(shown.at(84, 152, 1), 60);
    std::string out = dir.path("polygon.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    next->ops->close(next);
    Picture back;
    ASSERT_TRUE(pilDecode(out, back));
    compareWithPil(dir, back, true);
}

// A polyline is never filled nor closed, even with the fill on; a tool change ends it; Undo
// takes it back whole.
TEST(DrawSession, PolylineMatchesPilAndEndsOnAToolChange)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 100x80 xc:white " + src), 0);
    const std::vector<std::pair<int, int>> pts = {{8, 70}, {30, 12}, {55, 60}, {92, 15}};
    ASSERT_TRUE(pilMasks(dir, pts, false));
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    int pen[3] = {3, 0x0000FF, 0}, fill[2] = {0xFF0000, 1};
    ASSERT_EQ(D(s)->setPen(s, pen), 0);
    ASSERT_EQ(D(s)->setFill(s, fill), 0);
    ASSERT_EQ(D(s)->selectTool(s, 5), 0);
    // a polyline started and taken back
    int a[2] = {80, 130}, b[2] = {150, 180};
    ASSERT_EQ(s->ops->control(s, 17, a), 0);
    ASSERT_EQ(s->ops->control(s, 17, b), 0);
    EXPECT_LT(host.picture().at(115, 155, 1), 60);
    ASSERT_EQ(s->ops->undo(s), 0);
    EXPECT_GT(host.picture().at(115, 155, 1), 200);
    EXPECT_EQ(s->ops->undo(s), 0x42008);    // nothing left to undo
    // the polyline, moves between presses add nothing
    for (const auto &p : pts) {
        int at[2] = {p.first + 70, p.second + 120}, away[2] = {5, 5};
        ASSERT_EQ(s->ops->control(s, 17, at), 0);
        ASSERT_EQ(s->ops->control(s, 18, away), 0);
        ASSERT_EQ(s->ops->control(s, 16, at), 0);
    }
    ASSERT_EQ(D(s)->selectTool(s, 2), 0);   // ends it
    host.save("draw_polyline");
    std::string out = dir.path("polyline.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    next->ops->close(next);
    Picture back;
    ASSERT_TRUE(pilDecode(out, back));
    compareWithPil(dir, back, false);
}

} // namespace

namespace {

int reportCursor(int32_t size[2], int request, int, void *)
{
    if (request == 2) {
        size[0] = 8;
        size[1] = 6;
    }
    return 0;
}

// The pointer and the keys drive one drawing cursor. A 100x80 picture is shown at 1.0 in the
// display's middle, at display (70, 120)-(170, 200).
TEST(DrawSession, PointerKeysCursorAndInfo)
{
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 100x80 xc:white " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    int black[3] = {2, 0, 7}, red[3] = {2, 0x0000FF, 0};
    ASSERT_EQ(D(s)->setPen(s, black), 0);
    ASSERT_EQ(D(s)->selectTool(s, 2), 0);
    auto modified = [&] {
        int m = -1;
        s->ops->isModified(s, &m);
        return m;
    };
    auto control = [&](uint32_t type, int x, int y) {
        int p[2] = {x, y};
        return s->ops->control(s, type, p);
    };

    // a press beside the picture starts nothing, and the drag after it draws nothing
    EXPECT_EQ(control(17, 10, 10), 0);
    EXPECT_EQ(control(18, 100, 150), 0);
    EXPECT_EQ(control(16, 100, 150), 0);
    EXPECT_EQ(modified(), 0);
    EXPECT_EQ(host.picture().at(100, 150, 1), 255);

    // the shape and its undo mark come with the press: undo in mid-drag takes it back whole
    EXPECT_EQ(control(17, 80, 130), 0);
    EXPECT_EQ(modified(), 1);
    EXPECT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(modified(), 0);
    EXPECT_EQ(control(18, 120, 160), 0);
    EXPECT_EQ(control(16, 120, 160), 0);
    EXPECT_EQ(modified(), 0);
    EXPECT_EQ(host.picture().at(80, 145, 1), 255);

    // a new pen in mid-drag ends the rectangle where the pointer was; the rest of the drag
    // changes nothing
    EXPECT_EQ(control(17, 80, 130), 0);
    EXPECT_EQ(control(18, 120, 160), 0);
    ASSERT_EQ(D(s)->setPen(s, red), 0);
    EXPECT_EQ(control(18, 160, 190), 0);
    EXPECT_EQ(control(16, 160, 190), 0);
    Picture shown = host.picture();
    EXPECT_LT(shown.at(80, 145, 1), 60);    // left side, in the old pen
    EXPECT_LT(shown.at(80, 145, 0), 60);
    EXPECT_LT(shown.at(120, 145, 1), 60);   // right side where the pen changed
    EXPECT_EQ(shown.at(160, 175, 1), 255);  // where the drag went on
    ImgDrawInfo info{};
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.pictureWidth, 100);
    EXPECT_EQ(info.pictureHeight, 80);
    EXPECT_EQ(info.tool, 2);
    EXPECT_EQ(info.penColour, 0x0000FFu);
    EXPECT_EQ(info.fillColour, 0xFF000000u);
    // the last shape's rectangle grown by half the pen and 2
    EXPECT_EQ(info.display.left, 77);
    EXPECT_EQ(info.display.top, 127);
    EXPECT_EQ(info.display.right, 123);
    EXPECT_EQ(info.display.bottom, 163);
    EXPECT_EQ(info.picture.left, 7);
    EXPECT_EQ(info.picture.top, 7);
    EXPECT_EQ(info.picture.right, 53);
    EXPECT_EQ(info.picture.bottom, 43);

    // keys: the arrows move the cursor (left where the pointer was released) by the key step
    // (10), the pen key starts a line there and ends it where the arrows took the cursor
    ASSERT_EQ(D(s)->setPen(s, black), 0);
    ASSERT_EQ(D(s)->selectTool(s, 1), 0);
    for (uint32_t type : {1u, 6u, 3u, 8u, 3u, 5u, 4u, 9u, 2u, 5u})
        EXPECT_EQ(s->ops->control(s, type, nullptr), 0) << type;
    EXPECT_EQ(s->ops->control(s, 34, nullptr), 0x42003);
    host.save("draw_keys");
    shown = host.picture();
    EXPECT_LT(shown.at(140, 175, 1), 80);   // the middle of (130, 170)-(150, 180)
    EXPECT_EQ(shown.at(140, 165, 1), 255);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.tool, 1);
    EXPECT_EQ(info.penExtra, 7);
    EXPECT_EQ(info.display.left, 127);
    EXPECT_EQ(info.display.top, 167);
    EXPECT_EQ(info.display.right, 153);
    EXPECT_EQ(info.display.bottom, 183);
    // a host cursor of 8x6 widens the rectangle of the shape being drawn by its size
    EXPECT_EQ(ImgDraw_SetCursorCallback(s, nullptr), 0x42003);
    EXPECT_EQ(ImgDraw_SetCursorWord(s, 0), 0x42003);
    ASSERT_EQ(ImgDraw_SetCursorCallback(s, reportCursor), 0);
    ASSERT_EQ(ImgDraw_SetCursorWord(s, 1), 0);
    ASSERT_EQ(s->ops->control(s, 5, nullptr), 0);   // a line from (150, 180)
    ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);   // to (160, 180)
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.display.left, 150 - 3 - 8);
    EXPECT_EQ(info.display.top, 180 - 3 - 6);
    EXPECT_EQ(info.display.right, 160 + 3 + 8);
    ASSERT_EQ(s->ops->control(s, 5, nullptr), 0);

    // no tool: the rectangles are zero
    ASSERT_EQ(D(s)->selectTool(s, 0), 0);
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.tool, 0);
    EXPECT_EQ(info.display.right, 0);
    EXPECT_EQ(info.picture.right, 0);
    EXPECT_EQ(s->ops->getInfo(s, nullptr), 0x42008);
    s->ops->close(s);
}

} // namespace

namespace {

// A pan, a scroll key or a new fill ends the polygon being drawn by presses: it closes and fills
// with the fill it was drawn with, and the next press starts a new shape.
TEST(DrawSession, APolygonEndsOnAScrollPanOrFillChange)
{
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 100x80 xc:white " + src), 0);
    struct Case {
        const char *name;
        void (*end)(ImgSession *);
    } const cases[] = {
        {"scroll key", [](ImgSession *s) { EXPECT_EQ(s->ops->control(s, 36, nullptr), 0); }},
        {"pan drag",
         [](ImgSession *s) {
             int a[2] = {10, 10}, b[2] = {12, 11};
             EXPECT_EQ(s->ops->control(s, 40, a), 0);
             EXPECT_EQ(s->ops->control(s, 41, b), 0);
             EXPECT_EQ(s->ops->control(s, 39, b), 0);
         }},
        {"fill", [](ImgSession *s) {
             int green[2] = {0x00FF00, 1};
             EXPECT_EQ(D(s)->setFill(s, green), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
        ASSERT_TRUE(s);
        TestHost host;
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        int pen[3] = {2, 0, 0}, fill[2] = {0x0000FF, 1};
        ASSERT_EQ(D(s)->setPen(s, pen), 0);
        ASSERT_EQ(D(s)->setFill(s, fill), 0);
        ASSERT_EQ(D(s)->selectTool(s, 6), 0);
        // the picture lies at display (70, 120)-(170, 200)
        for (auto p : {std::make_pair(80, 130), std::make_pair(160, 130), std::make_pair(120, 190)}) {
            int at[2] = {p.first, p.second};
            ASSERT_EQ(s->ops->control(s, 17, at), 0);
            ASSERT_EQ(s->ops->control(s, 16, at), 0);
        }
        EXPECT_GT(host.picture().at(120, 150, 1), 200) << "open while drawn";
        c.end(s);
        EXPECT_LT(host.picture().at(120, 150, 1), 60) << "closed and filled";
        // a press at the last corner now starts a shape instead of ending the old one
        int again[2] = {120, 190};
        ASSERT_EQ(s->ops->control(s, 17, again), 0);
        ASSERT_EQ(s->ops->undo(s), 0);
        EXPECT_LT(host.picture().at(120, 150, 1), 60) << "the polygon stays";
        s->ops->close(s);
    }
}

} // namespace

namespace {

// A host that draws its own cursor is told where to draw it after every drawing: green while
// idle, red while a shape follows it. The cursor lies over the shown pixels only, so the place it
// left shows the picture again. The picture (white, 100x80) lies at display (70, 120)-(170, 200).
TEST(DrawSession, TheHostsCursorFollowsKeysAndShowsTheDrawingState)
{
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 100x80 xc:white " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    host.cursorSize[0] = host.cursorSize[1] = 4;
    ASSERT_EQ(ImgDraw_SetCursorCallback(s, TestHost::cursor), 0);
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    auto px = [&](int x, int y) {
        Picture p = host.picture();
        return std::vector<int>{p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2)};
    };
    const std::vector<int> white{255, 255, 255}, green{0, 255, 0}, red{255, 0, 0};
    // shown in the picture's middle once the display is set
    EXPECT_EQ(px(120, 160), green);
    EXPECT_EQ(px(124, 160), green);
    EXPECT_EQ(px(125, 160), white);

    // the arrows move it by the key step (10) and the old place is the picture again
    for (uint32_t type : {4u, 9u})
        ASSERT_EQ(s->ops->control(s, type, nullptr), 0);
    EXPECT_EQ(host.cursorX, 140);
    EXPECT_EQ(px(140, 160), green);
    EXPECT_EQ(px(120, 160), white);
    EXPECT_EQ(px(120, 158), white);

    // a line begun with the pen key: the cursor turns red and leads the line down
    int black[3] = {2, 0, 0};
    ASSERT_EQ(D(s)->setPen(s, black), 0);
    ASSERT_EQ(D(s)->selectTool(s, 1), 0);
    ASSERT_EQ(s->ops->control(s, 5, nullptr), 0);
    EXPECT_EQ(px(140, 160), red);
    ASSERT_EQ(s->ops->control(s, 2, nullptr), 0);
    ASSERT_EQ(s->ops->control(s, 2, nullptr), 0);
    EXPECT_EQ(px(140, 180), red);
    EXPECT_EQ(px(136, 160), white);
    host.save("draw_cursor_drawing");
    // the pen ends it; the cursor is idle again and the line stays under where it was
    ASSERT_EQ(s->ops->control(s, 5, nullptr), 0);
    EXPECT_EQ(px(140, 180), green);
    EXPECT_LT(px(140, 170)[1], 60);
    EXPECT_LT(px(140, 162)[1], 60);
    // idle, a cursor the host draws may leave the picture and the display
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(s->ops->control(s, 3, nullptr), 0);
    EXPECT_EQ(host.cursorX, 140 - 300);
    EXPECT_LT(px(140, 170)[1], 60);
    EXPECT_EQ(px(136, 180), white);
    for (int x : {60, 30, 0})   // no trace where it crossed the background
        EXPECT_NE(px(x, 180), green) << x;
    host.save("draw_cursor_idle");
    s->ops->close(s);
}

} // namespace

namespace {

// Finished shapes stay on the picture while the view scrolls: after key scrolls and a pen pan the
// screen equals the same view drawn afresh.
TEST(DrawSession, ScrollKeepsTheShapesOnThePicture)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string src = dir.path("big.png");
    writePnm(dir.path("big.ppm"), makePicture(500, 700, 3, 31));
    ASSERT_EQ(sh("convert " + dir.path("big.ppm") + " " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ASSERT_EQ(s->ops->setZoom(s, 1000), 0);
    int pen[3] = {3, 0xFF0000, 0}, fill[2] = {0x0000FF, 1};
    ASSERT_EQ(D(s)->setPen(s, pen), 0);
    ASSERT_EQ(D(s)->setFill(s, fill), 0);
    ASSERT_EQ(D(s)->selectTool(s, 2), 0);
    int down[2] = {60, 80}, up[2] = {150, 200};
    ASSERT_EQ(s->ops->control(s, 17, down), 0);
    ASSERT_EQ(s->ops->control(s, 18, up), 0);
    ASSERT_EQ(s->ops->control(s, 16, up), 0);
    struct Step {
        const char *name;
        std::function<ImgResult(ImgSession *)> op;
    } steps[] = {
        {"scroll right", [](ImgSession *x) { return x->ops->control(x, 38, nullptr); }},
        {"scroll down", [](ImgSession *x) { return x->ops->control(x, 36, nullptr); }},
        {"pen pan", [](ImgSession *x) {
             int p[2] = {200, 300}, q[2] = {193, 289};
             x->ops->control(x, 40, p);
             ImgResult rc = x->ops->control(x, 41, q);
             x->ops->control(x, 39, q);
             return rc;
         }},
        {"host scroll more than a screen", [](ImgSession *x) {
             ImgPoint p = {450, 650};
             return ImgSession_ScrollTo(x, &p, 1);
         }},
        {"host scroll back past the top-left edge", [](ImgSession *x) {
             ImgPoint p = {0, 0};
             return ImgSession_ScrollTo(x, &p, 1);
         }},
        {"pen pan up-left past the edge", [](ImgSession *x) {
             int p[2] = {100, 100}, q[2] = {150, 170};
             x->ops->control(x, 40, p);
             ImgResult rc = x->ops->control(x, 41, q);
             x->ops->control(x, 39, q);
             return rc;
         }},
        {"pen pan diagonal", [](ImgSession *x) {
             int p[2] = {100, 100}, q[2] = {61, 43};
             x->ops->control(x, 40, p);
             ImgResult rc = x->ops->control(x, 41, q);
             x->ops->control(x, 39, q);
             return rc;
         }},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.name);
        ASSERT_EQ(st.op(s), 0);
        const Picture scrolled = host.picture();
        ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
        EXPECT_EQ(maxDiff(scrolled, host.picture()), 0);
    }
    s->ops->close(s);
}

} // namespace
