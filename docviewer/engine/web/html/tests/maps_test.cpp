// Client-side image maps: regions built under the images that name a map, their outlines' bounds
// and links, and the areas that are dropped.
#include "html_fixture.h"

#include "path.h"

#include <cstdlib>
#include "url.h"

namespace {

using HtmlMaps = HtmlEngineTest;

// One area as it can be read back from the tree. An absent title or target is stored as "-", while
// an absent link is an empty string.
struct Region {
    Rect bounds;
    std::string link, title, target;
};

// Reads the regions under an image. A region is a child group whose first child is a path; the
// outline comes from the path, and the link, title and target come from the group. Other children,
// such as the picture's resource node, are passed over, and the tree's order is kept.
std::vector<Region> regionsOf(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *img)
{
    std::vector<Region> out;
    for (Edr_Node *g = Edr_Node_getFirstChild(img); g; g = g->next) {
        if (Edr_Node_getType(g) != EDR_NODE_GROUP)
            continue;
        Edr_Node *path = Edr_Node_getFirstChild(g);
        if (!path || Edr_Node_getType(path) != EDR_NODE_PATH)
            continue;
        Region r{};
        EXPECT_EQ(Path_getBounds(ctx, path->u.path, &r.bounds), 0);
        Url *u = nullptr;
        Edr_Obj_getLink(doc, g, &u);
        r.link = u ? utf8Free(Url_toString(u, URL_ALL)) : "";
        Url_destroy(u);
        char16_t *text = nullptr;
        EXPECT_EQ(HtmlAgent_getAttribute(doc, g, u"title", 5, &text), 0);
        r.title = text ? utf8Free(text) : "-";
        // Cleared before the pointer is used again, so that an area without a target reads "-" and
        // not the title's old address.
        text = nullptr;
        EXPECT_EQ(Edr_Obj_getTargetName(doc, g, &text), 0);
        r.target = text ? utf8Free(text) : "-";
        out.push_back(r);
    }
    return out;
}

// Pixels to the engine's lengths, where 96 pixels are 65536 units. The product is formed in 64
// bits because 65535 * 65536 does not fit in 32; the quotient, 44738560, does. Division cuts off
// the fraction: px(1) is 682.
int32_t px(int v) { return (int32_t)((int64_t)v * 65536 / 96); }

// Map names match without regard to case, and the leading # may be missing, so '#Nav' and 'nav'
// both find NAV.
TEST_F(HtmlMaps, AreasBecomeRegionsOfTheImagesNamingTheMap)
{
    Edr_Doc *doc = page("<html><body><img src=a.png usemap='#Nav'><img src=b.png usemap=nav>"
                        "<img src=c.png usemap='#nax'>"
                        "<map name=NAV>"
                        "<area shape=rect coords='1,2,30,40' href=r.html>"
                        "<area shape=circle coords='10, 10, 5' href=c.html>"
                        "<area shape=poly coords='0,0,20,0,20,20,0,20,10,10' href=p.html>"
                        "<area shape=rect coords='1,2,3' href=bad.html>"
                        "<area shape=poly coords='0,0,5,5,9' href=bad2.html>"
                        "<area shape=default href=d.html>"
                        "<area shape=star coords='1,2,3,4' href=bad3.html>"
                        "</map><area shape=rect coords='0,0,1,1' href=outside.html></body></html>");
    std::vector<Edr_Node *> imgs;
    // A std::function, since the lambda has to call itself by name.
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        if (Edr_Node_getType(n) == EDR_NODE_GROUP && elementOf(doc, n) == HTML_IMG)
            imgs.push_back(n);
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
            walk(c);
    };
    walk(Edr_Doc_getRoot(doc));
    ASSERT_EQ(imgs.size(), 3u);
    for (int i = 0; i < 2; i++) {
        std::vector<Region> r = regionsOf(ctx, doc, imgs[i]);
        // Seven areas are written inside the map and four remain. A rectangle with three numbers,
        // a polygon with an odd count and an unknown shape are dropped. The area after the map's
        // end belongs to no map.
        ASSERT_EQ(r.size(), 4u) << i;
        // The default area (no coords: the whole image) comes first, then the others in order.
        EXPECT_EQ(r[0].link, "d.html");
        EXPECT_EQ(r[0].bounds.x1, px(65535));
        EXPECT_EQ(r[1].link, "r.html");
        EXPECT_EQ(r[1].bounds.x0, px(1));
        EXPECT_EQ(r[1].bounds.y0, px(2));
        EXPECT_EQ(r[1].bounds.x1, px(30));
        EXPECT_EQ(r[1].bounds.y1, px(40));
        EXPECT_EQ(r[2].link, "c.html"); /* inside (5, 5)-(15, 15) */
        // The circle is made of curves, so its bounds may be off by two units on each side. The
        // width check below makes sure the outline has not shrunk to something that merely fits
        // inside the limits.
        EXPECT_GE(r[2].bounds.x0, px(5) - 2);
        EXPECT_GE(r[2].bounds.y0, px(5) - 2);
        EXPECT_LE(r[2].bounds.x1, px(15) + 2);
        EXPECT_LE(r[2].bounds.y1, px(15) + 2);
        EXPECT_GT(r[2].bounds.x1 - r[2].bounds.x0, px(9));
        EXPECT_EQ(r[3].link, "p.html");
        EXPECT_EQ(r[3].bounds.x1, px(20));
    }
    EXPECT_TRUE(regionsOf(ctx, doc, imgs[2]).empty()); /* names differing in a letter do not match */
}

// The title arrives with its character reference decoded. An empty target attribute counts as no
// target, so the circle reads "-" just as an area without the attribute does.
TEST_F(HtmlMaps, RegionsCarryTheirAreasTitleAndTarget)
{
    Edr_Doc *doc = page("<html><body><img src=a.png usemap='#m'>"
                        "<map name=m><area shape=rect coords='0,0,9,9' href=r.html title='Go &amp; see' target=Main>"
                        "<area shape=circle coords='5,5,2' href=c.html target=''>"
                        "<area shape=default href=d.html title=Whole></map></body></html>");
    Edr_Node *img = findElement(doc, Edr_Doc_getRoot(doc), HTML_IMG);
    ASSERT_NE(img, nullptr);
    std::vector<Region> r = regionsOf(ctx, doc, img);
    ASSERT_EQ(r.size(), 3u);
    struct {
        const char *link, *title, *target;
    } want[] = {{"d.html", "Whole", "-"}, {"r.html", "Go & see", "Main"}, {"c.html", "-", "-"}};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(r[i].link, want[i].link) << i;
        EXPECT_EQ(r[i].title, want[i].title) << i;
        EXPECT_EQ(r[i].target, want[i].target) << i;
    }
    // The image itself keeps no target of its areas.
    char16_t *target = nullptr;
    EXPECT_EQ(Edr_Obj_getTargetName(doc, img, &target), 0);
    EXPECT_EQ(target, nullptr);
    Pal_Mem_free(target);
}

// Commas and white space both separate numbers, and a comma with spaces around it is one
// separator. Two commas in a row leave a 0 between them. Numbers above 65535 become 65535; a word
// or a negative number becomes 0. Empty text gives an empty list.
TEST_F(HtmlMaps, CoordinateListsReadSixteenBitNumbers)
{
    struct {
        const char16_t *text;
        std::vector<uint16_t> want;
    } cases[] = {
        {u"1,2,3", {1, 2, 3}},        {u" 1 , 2\t3\n", {1, 2, 3}}, {u"1,,3", {1, 0, 3}},
        {u"65535,65536,x,-1", {65535, 65535, 0, 0}}, {u"", {}},
    };
    for (const auto &c : cases) {
        uint16_t *list = nullptr;
        size_t n = 0;
        // The length is passed explicitly, as a count of UTF-16 units. The list is handed to the
        // caller, who frees it.
        ASSERT_EQ(ImageMap_parseCoords(c.text, std::char_traits<char16_t>::length(c.text), &list, &n), 0);
        EXPECT_EQ(std::vector<uint16_t>(list, list + n), c.want);
        Pal_Mem_free(list);
    }
    std::u16string many;
    for (int i = 0; i < 100000; i++)
        many += u"7,";
    uint16_t *list = nullptr;
    size_t n = 0;
    ASSERT_EQ(ImageMap_parseCoords(many.data(), many.size(), &list, &n), 0);
    // The comma after the last 7 opens no further number, so the count is 100000 and not one more.
    EXPECT_EQ(n, 100000u);
    Pal_Mem_free(list);
}

// The region outlines against a point-in-shape oracle in Python: on a grid of points around each
// area, a point is inside the engine's outline (flattened, even-odd) exactly when the oracle's
// shape holds it. Points within 0.75 pixel of the shape's edge are left out (the arc is made of
// curves, and coordinates become lengths with rounding).
const char kShapeOracle[] = R"PY(
import math, sys
def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))
def poly_edges(c):
    pts = list(zip(c[0::2], c[1::2]))
    return [(pts[i], pts[(i + 1) % len(pts)]) for i in range(len(pts))]
def verdict(shape, c, x, y):
    if shape == 'circle':
        d = math.hypot(x - c[0], y - c[1])
        return d < c[2], abs(d - c[2])
    if shape == 'rect' or len(c) == 4:
        x0, y0, x1, y1 = c
        edges = [((x0, y0), (x1, y0)), ((x1, y0), (x1, y1)), ((x1, y1), (x0, y1)), ((x0, y1), (x0, y0))]
    else:
        edges = poly_edges(c)
    inside = False
    for (ax, ay), (bx, by) in edges:
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside, min(seg_dist(x, y, ax, ay, bx, by) for (ax, ay), (bx, by) in edges)
for line in open(sys.argv[1]):
    shape, coords, x, y = line.split()
    c = [int(v) for v in coords.split(',')]
    inside, edge = verdict(shape, c, float(x), float(y))
    print('edge' if edge < 0.75 else int(inside))
)PY";

// An outline as straight-sided rings, in pixels. A ring's last point joins its first without being
// repeated.
struct Flat {
    std::vector<std::vector<std::pair<double, double>>> rings;
};

// Turns a point's units back into pixels, the reverse of px but without rounding, and adds it to
// the newest ring. A move must have opened a ring before this runs. Returning 0 lets the walk go
// on.
int addPoint(const Point *p, void *user)
{
    static_cast<Flat *>(user)->rings.back().push_back({p->x * 96.0 / 65536, p->y * 96.0 / 65536});
    return 0;
}

// Walks the path with one function per code and collects the points. The functions capture
// nothing, because the table takes plain function pointers; the Flat reaches them through the user
// argument.
Flat flatten(const Path *path)
{
    Flat f;
    Path_WalkTable t;
    Path_WalkTable_init(&t);
    t.fn[PATH_CODE_MOVE] = [](const Point *p, void *user, const Point *, const Point *) {
        static_cast<Flat *>(user)->rings.emplace_back();
        return addPoint(&p[0], user);
    };
    t.fn[PATH_CODE_LINE] = [](const Point *p, void *user, const Point *, const Point *) { return addPoint(&p[0], user); };
    // A curve's start is not among its own points but is the previous point of the path, so it is
    // put in front before the curve is cut into lines.
    t.fn[PATH_CODE_QUAD] = [](const Point *p, void *user, const Point *prev, const Point *) {
        const Point pts[3] = {*prev, p[0], p[1]};
        return Path_flattenQuadratic(pts, addPoint, user, nullptr);
    };
    t.fn[PATH_CODE_CUBIC] = [](const Point *p, void *user, const Point *prev, const Point *) {
        const Point pts[4] = {*prev, p[0], p[1], p[2]};
        return Path_flattenCubic(pts, addPoint, user, nullptr);
    };
    // Adds no point, since the inside test joins the ends of a ring by itself.
    t.fn[PATH_CODE_CLOSE] = [](const Point *, void *, const Point *, const Point *) { return 0; };
    t.fn[PATH_CODE_END] = [](const Point *, void *, const Point *, const Point *) { return 0; };
    EXPECT_EQ(Path_walk(path, &t, &f), 0);
    return f;
}

// Counts the edges that a ray to the right of the point crosses; an odd number means inside. For a
// square from 0 to 10 and the point (5, 5), the edge at x = 10 is crossed and the one at x = 0 is
// not, so the point is inside. All rings share one flag, so overlapping parts cancel out.
bool insideEvenOdd(const Flat &f, double x, double y)
{
    bool in = false;
    for (const auto &ring : f.rings)
        for (size_t i = 0, n = ring.size(); i < n; i++) {
            const auto &a = ring[i], &b = ring[(i + 1) % n];
            // The first test passes only if the edge's ends lie on different sides of y. That also
            // rules out level edges, for which the division would be by zero.
            if ((a.second > y) != (b.second > y) && x < a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second))
                in = !in;
        }
    return in;
}

TEST_F(HtmlMaps, RegionOutlinesHoldThePointsPythonsShapesHold)
{
    struct Area {
        const char *shape, *coords;
    } areas[] = {
        {"rect", "10,20,110,80"},
        {"circle", "60,50,30"},
        {"poly", "0,0,100,0,50,90"},
        {"poly", "10,10,90,10,90,90,50,40,10,90"}, /* concave */
        {"poly", "0,0,100,100,100,0,0,100"},       /* crossing itself */
        {"default", "5,5,50,50"},                  /* four numbers: a rectangle */
    };
    for (const Area &a : areas) {
        SCOPED_TRACE(std::string(a.shape) + " " + a.coords);
        Edr_Doc *doc = page(std::string("<img src=a.png usemap=#m><map name=m><area shape=") + a.shape + " coords='" +
                            a.coords + "' href=x.html></map>");
        Edr_Node *img = findElement(doc, Edr_Doc_getRoot(doc), HTML_IMG);
        ASSERT_NE(img, nullptr);
        Edr_Node *group = Edr_Node_getFirstChild(img);
        // The first group among the image's children is the region; a resource node may stand
        // before it.
        while (group && Edr_Node_getType(group) != EDR_NODE_GROUP)
            group = group->next;
        ASSERT_NE(group, nullptr);
        Edr_Node *path = Edr_Node_getFirstChild(group);
        ASSERT_TRUE(path && Edr_Node_getType(path) == EDR_NODE_PATH);
        const Flat flat = flatten(path->u.path);
        std::string input;
        std::vector<std::pair<double, double>> points;
        // Fifty steps each way, 2500 points from -4.75 to 117.75. The quarter-pixel offset keeps
        // them off the whole-number coordinates of the areas.
        for (double y = -4.75; y < 120; y += 2.5)
            for (double x = -4.75; x < 120; x += 2.5) {
                points.push_back({x, y});
                input += std::string(a.shape) + " " + a.coords + " " + std::to_string(x) + " " + std::to_string(y) + "\n";
            }
        // One run of Python judges all points of an area, so the answers have to line up with the
        // points by index.
        const std::vector<std::string> want = splitLines(runPython(kShapeOracle, input));
        ASSERT_EQ(want.size(), points.size());
        int compared = 0, inside = 0;
        for (size_t i = 0; i < points.size(); i++) {
            if (want[i] == "edge")
                continue;
            compared++;
            inside += want[i] == "1";
            EXPECT_EQ(insideEvenOdd(flat, points[i].first, points[i].second), want[i] == "1")
                << points[i].first << "," << points[i].second;
        }
        // Keeps the test from passing on empty ground: most of the 2500 points must really be
        // compared, and more than 100 must lie inside the shape.
        EXPECT_GT(compared, 2000);
        EXPECT_GT(inside, 100);
    }
}


// Drives the map steps directly, without markup, on a parser record that is zeroed except for its
// document and context. Attributes may come in any order, so shape and coords each fill in the
// area added last, and an area is judged only once both could have arrived.
TEST_F(HtmlMaps, AreaStepsFillTheAreaJustAddedInAnyOrder)
{
    Edr_Doc *doc = page("<html><body></body></html>");
    Edr_Node *img = nullptr; /* held, as the parser holds the element it reads */
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, Edr_Doc_getRoot(doc), EDR_POS_LAST_CHILD, HTML_IMG, &img), 0);
    auto *p = static_cast<HtmlParser *>(calloc(1, sizeof(HtmlParser)));
    ASSERT_NE(p, nullptr);
    p->doc = doc;
    p->ctx = ctx;
    // No map yet: an area and its steps are ignored.
    EXPECT_EQ(ImageMap_addArea(p), 0);
    EXPECT_EQ(ImageMap_setShape(p, u"rect", 4), 0);
    ASSERT_EQ(ImageMap_begin(p, u"M", 1), 0);
    ASSERT_EQ(ImageMap_addArea(p), 0); /* coords before the shape */
    ASSERT_EQ(ImageMap_setCoords(p, u"1,2,30,40", 9), 0);
    // The long name, in capitals, is taken as a rectangle as well.
    ASSERT_EQ(ImageMap_setShape(p, u"RECTANGLE", 9), 0);
    ASSERT_EQ(ImageMap_addArea(p), 0); /* a shape without coords covers the image */
    ASSERT_EQ(ImageMap_setShape(p, u"rect", 4), 0);
    ASSERT_EQ(ImageMap_addArea(p), 0); /* neither: the default shape over nothing */
    ASSERT_EQ(ImageMap_addArea(p), 0); /* an unknown shape is dropped */
    ASSERT_EQ(ImageMap_setShape(p, u"star", 4), 0);
    ASSERT_EQ(ImageMap_setCoords(p, u"0,0,5,5", 7), 0);
    ImageMap_end(p);
    // After the map's end an area is ignored and its steps touch no earlier area.
    EXPECT_EQ(ImageMap_addArea(p), 0);
    EXPECT_EQ(ImageMap_setCoords(p, u"7,7,8,8", 7), 0);
    EXPECT_EQ(ImageMap_setShape(p, u"rect", 4), 0);
    // The reference is added after the map has ended. Names are matched when the map is resolved,
    // so an image may come before or after its map.
    ASSERT_EQ(ImageMap_addReference(p, u"#m", 2, img), 0);
    ASSERT_EQ(ImageMap_resolve(p), 0);
    ImageMap_free(p);
    free(p);
    // The regions now belong to the document's tree, so they can be read after the parser record
    // is gone. The image is released only after that.
    std::vector<Region> regions = regionsOf(ctx, doc, img);
    Edr_Obj_release(doc, img);
    // Four areas were added and the star was dropped.
    ASSERT_EQ(regions.size(), 3u);
    // The default area comes first.
    EXPECT_EQ(regions[0].bounds.x1 - regions[0].bounds.x0, 0);
    EXPECT_EQ(regions[1].bounds.x0, px(1));
    EXPECT_EQ(regions[1].bounds.x1, px(30));
    EXPECT_EQ(regions[1].bounds.y1 - regions[1].bounds.y0, px(40) - px(2));
    EXPECT_EQ(regions[2].bounds.x1, px(65535)); /* 99999 read as the largest 16-bit number */
}

} // namespace
