// Client-side image maps: regions built under the images that name a map, their outlines' bounds
// and links, and the areas that are dropped.
#include "html_fixture.h"

#include "path.h"
#include "url.h"

namespace {

using HtmlMaps = HtmlEngineTest;

struct Region {
    Rect bounds;
    std::string link;
};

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
        out.push_back(r);
    }
    return out;
}

int32_t px(int v) { return (int32_t)((int64_t)v * 65536 / 96); }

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
        ASSERT_EQ(HtmlImageMap_parseCoords(c.text, std::char_traits<char16_t>::length(c.text), &list, &n), 0);
        EXPECT_EQ(std::vector<uint16_t>(list, list + n), c.want);
        Pal_Mem_free(list);
    }
    std::u16string many;
    for (int i = 0; i < 100000; i++)
        many += u"7,";
    uint16_t *list = nullptr;
    size_t n = 0;
    ASSERT_EQ(HtmlImageMap_parseCoords(many.data(), many.size(), &list, &n), 0);
    EXPECT_EQ(n, 100000u);
    Pal_Mem_free(list);
}

} // namespace
