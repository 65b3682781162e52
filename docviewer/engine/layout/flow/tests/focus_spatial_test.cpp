// Spatial focus movement on laid-out pages whose document order differs from what the screen
// shows: links in two columns, a table's cells, links around and inside an iframe. The arrow keys
// go to the nearest candidate in their direction (where document order would take another), the
// filter is asked with top-page rectangles, the available directions, a scope hint, and the walk
// over candidates across frames.
#include "html_fixture.h"

#include <QFile>
#include <algorithm>

#include "edr_focus.h"
#include "edr_navigate.h"
#include "event.h"
#include "focus_highlight.h"
#include "focus_move.h"
#include "focus_order.h"
#include "frameitem.h"
#include "layout_install.h"
#include "layout_view.h"
#include "layoutservices.h"
#include "sandbox.h"
#include "viewstate.h"
#include "wait.h"

namespace {

const uint32_t kUp = FOCUS_NAV_UP | 1, kDown = FOCUS_NAV_DOWN | 1, kLeft = FOCUS_NAV_LEFT | 1,
               kRight = FOCUS_NAV_RIGHT | 1;

const char *dirName(uint32_t nav)
{
    switch (nav & FOCUS_NAV_DIRECTIONS) {
    case FOCUS_NAV_UP: return "up";
    case FOCUS_NAV_DOWN: return "down";
    case FOCUS_NAV_LEFT: return "left";
    default: return "right";
    }
}

class FocusSpatialTest : public HtmlLayoutTest {
protected:
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        ASSERT_EQ(Render_createState(ctx), 0);
        Layout_installDisplayServices();
        ctx->optionFlags |= FOCUS_OPTION_SPATIAL;
    }
    void TearDown() override
    {
        for (Edr_Doc *d : pages)
            Engine_releaseDocument(d);
        pages.clear();
        DisplayList_setLayoutServices(nullptr);
        Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
        Render_destroyState(ctx);
        HtmlLayoutTest::TearDown();
    }
    Edr_Doc *page(const std::string &body)
    {
        Edr_Doc *d = parse("<html><body style='margin:10px'>" + body + "</body></html>");
        if (!d)
            return nullptr;
        EXPECT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
        EXPECT_EQ(layoutPage(d), 0);
        return d;
    }
    // The links of a page by their text, in document order.
    static std::vector<std::pair<std::string, Edr_Node *>> links(Edr_Doc *d)
    {
        std::vector<std::pair<std::string, Edr_Node *>> r;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (Edr_Node_getType(n) != EDR_NODE_GROUP || !Edr_Node_isLinkGroup(n))
                return;
            std::string name;
            for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
                if (Edr_Node_getType(c) == EDR_NODE_TEXT)
                    for (int32_t i = 0; i < c->u.text.count; i++)
                        name += (char)c->u.text.chars[i];
            r.push_back({name, n});
        });
        return r;
    }
    static Edr_Node *link(Edr_Doc *d, const std::string &name)
    {
        for (auto &l : links(d))
            if (l.first == name)
                return l.second;
        ADD_FAILURE() << "no link " << name;
        return nullptr;
    }
    // The innermost focused element's text, "" when none.
    static std::string focused(Edr_Doc *d, Edr_Doc **where = nullptr)
    {
        Edr_Doc *inner = nullptr;
        Edr_Node *e = nullptr;
        EXPECT_EQ(Focus_getInnermost(d, nullptr, nullptr, &inner, &e, nullptr, nullptr), 0);
        std::string name;
        if (e) {
            for (auto &l : links(inner))
                if (l.second == e)
                    name = l.first;
            Edr_Obj_release(inner, e);
        }
        if (where)
            *where = inner;
        Edr_Doc_release(inner);
        return name;
    }
    // From each named link, each move's destination ("" for none: the focus stays).
    struct Move {
        const char *from;
        uint32_t nav;
        const char *to;
    };
    void checkMoves(Edr_Doc *d, const std::vector<Move> &moves)
    {
        for (const Move &m : moves) {
            ASSERT_EQ(Focus_set(d, link(d, m.from), nullptr, 0), 0);
            const int rc = Focus_move(d, m.nav, 0);
            const std::string want = *m.to ? m.to : m.from;
            EXPECT_EQ(focused(d), want) << m.from << " " << dirName(m.nav);
            EXPECT_EQ(rc, *m.to ? 0 : (int)FOCUS_NOTHING_TO_MOVE_TO) << m.from << " " << dirName(m.nav);
        }
    }
};

TEST_F(FocusSpatialTest, TwoColumnsMoveAcrossWhereDocumentOrderGoesDown)
{
    Edr_Doc *d = page("<div style='float:left;width:100px'><a href=a1>A1</a><br><br><a href=a2>A2</a><br><br>"
                      "<a href=a3>A3</a></div>"
                      "<div style='float:left;width:100px'><a href=b1>B1</a><br><br><a href=b2>B2</a><br><br>"
                      "<a href=b3>B3</a></div>");
    ASSERT_NE(d, nullptr);
    checkMoves(d, {{"A1", kRight, "B1"}, {"A1", kDown, "A2"}, {"A1", kUp, ""}, {"A1", kLeft, ""},
                   {"A3", kRight, "B3"}, {"B2", kLeft, "A2"}, {"B2", kUp, "B1"}, {"B2", kDown, "B3"},
                   {"B3", kDown, ""}, {"B3", kRight, ""}, {"B1", kLeft, "A1"}});
    // The same keys in document order: right from A1 is the next link in the tree, A2, and
    // forwards from A3 goes on to B1.
    ctx->optionFlags &= ~(uint32_t)FOCUS_OPTION_SPATIAL;
    ASSERT_EQ(Focus_set(d, link(d, "A1"), nullptr, 0), 0);
    ASSERT_EQ(Focus_move(d, kRight, 0), 0);
    EXPECT_EQ(focused(d), "A2");
    ASSERT_EQ(Focus_set(d, link(d, "A3"), nullptr, 0), 0);
    ASSERT_EQ(Focus_move(d, kRight, 0), 0);
    EXPECT_EQ(focused(d), "B1");

    // The available directions, and none without a focus.
    ctx->optionFlags |= FOCUS_OPTION_SPATIAL;
    const struct {
        const char *from;
        uint32_t want; /* 1 up, 2 down, 4 left, 8 right */
    } dirs[] = {{"A1", 2 | 8}, {"B3", 1 | 4}, {"A2", 1 | 2 | 8}, {"B2", 1 | 2 | 4}};
    for (auto &c : dirs) {
        ASSERT_EQ(Focus_set(d, link(d, c.from), nullptr, 0), 0);
        EXPECT_EQ(Focus_availableDirections(d, 15, 0, nullptr, nullptr), c.want) << c.from;
        EXPECT_EQ(Focus_availableDirections(d, 8, 0, nullptr, nullptr), c.want & 8) << c.from;
        EXPECT_EQ(focused(d), c.from) << "looking moves nothing";
    }
    ASSERT_EQ(Focus_clear(d), 0);
    EXPECT_EQ(Focus_availableDirections(d, 15, 0, nullptr, nullptr), 0u);
    int answer = -1;
    EXPECT_EQ(Focus_moveFiltered(d, kDown, 0, nullptr, nullptr, &answer), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(answer, FOCUS_ANSWER_NOTHING);
    EXPECT_EQ(focused(d), "");

    // A scope hint (the visible area, say) that holds only the first column: nothing to the right.
    ASSERT_EQ(Focus_set(d, link(d, "A1"), nullptr, 0), 0);
    Rect a1{}, a3{};
    ASSERT_EQ(Focus_getElementBounds(d, link(d, "A1"), &a1), 0);
    ASSERT_EQ(Focus_getElementBounds(d, link(d, "A3"), &a3), 0);
    const Rect scope{a1.x0, a3.y0, a1.x1, a1.y1};
    EXPECT_EQ(Focus_move(d, kRight, reinterpret_cast<intptr_t>(&scope)), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(focused(d), "A1");
    ASSERT_EQ(Focus_move(d, kDown, reinterpret_cast<intptr_t>(&scope)), 0);
    EXPECT_EQ(focused(d), "A2");
}

TEST_F(FocusSpatialTest, TableCellsMoveByRowsAndColumns)
{
    Edr_Doc *d = page("<table cellspacing=8><tr><td><a href=a>a</a></td><td><a href=b>b</a></td></tr>"
                      "<tr><td><a href=c>c</a></td><td><a href=d>d</a></td></tr></table>");
    ASSERT_NE(d, nullptr);
    checkMoves(d, {{"a", kDown, "c"}, {"a", kRight, "b"}, {"b", kDown, "d"}, {"b", kLeft, "a"}, {"c", kUp, "a"},
                   {"c", kRight, "d"}, {"d", kLeft, "c"}, {"d", kUp, "b"}, {"d", kDown, ""}});
}

TEST_F(FocusSpatialTest, FilterSeesTopPageRectanglesAndPassesOverToTheNext)
{
    Edr_Doc *d = page("<a href=a1>A1</a><br><br><a href=a2>A2</a><br><br><a href=a3>A3</a>");
    ASSERT_NE(d, nullptr);
    struct Table {
        std::vector<Edr_Node *> asked;
        std::vector<Rect> rects;
        std::vector<uint32_t> navs;
        std::vector<int> answers; /* by turn; past the end: the last */
        static int ask(Edr_Doc *, Edr_Doc *, Edr_Node *candidate, const Rect *rect, uint32_t nav, void *data)
        {
            auto *t = static_cast<Table *>(data);
            t->asked.push_back(candidate);
            t->rects.push_back(*rect);
            t->navs.push_back(nav);
            return t->answers[std::min(t->asked.size(), t->answers.size()) - 1];
        }
    };
    Edr_Node *a1 = link(d, "A1"), *a2 = link(d, "A2"), *a3 = link(d, "A3");
    Rect b2{};
    ASSERT_EQ(Focus_getElementBounds(d, a2, &b2), 0);

    // Passing over A2 takes A3; the search went on from A2 one step at a time.
    ASSERT_EQ(Focus_set(d, a1, nullptr, 0), 0);
    Table pass{{}, {}, {}, {1, 0}};
    int answer = -1;
    ASSERT_EQ(Focus_moveFiltered(d, FOCUS_NAV_DOWN | 3, 0, Table::ask, &pass, &answer), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(pass.asked, std::vector<Edr_Node *>({a2, a3}));
    ASSERT_EQ(pass.navs.size(), 2u);
    EXPECT_EQ(pass.navs[0], FOCUS_NAV_DOWN | 3u);
    EXPECT_EQ(pass.navs[1], FOCUS_NAV_DOWN | 1u);
    // A2's rectangle is its fragment's bounds (the part the search found).
    EXPECT_EQ(pass.rects[0].x0, b2.x0);
    EXPECT_EQ(pass.rects[0].y1, b2.y1);
    EXPECT_EQ(focused(d), "A3");
    Edr_Node *e = nullptr;
    const void *part = nullptr;
    ASSERT_EQ(Focus_get(d, &e, &part, nullptr), 0);
    EXPECT_NE(part, nullptr) << "the move narrows the focus to the item found";
    Edr_Obj_release(d, e);

    // A filter that passes over everything: the move ends when nothing more is found, reports
    // 1 and leaves the focus; one that stops reports its answer.
    ASSERT_EQ(Focus_set(d, a1, nullptr, 0), 0);
    Table refuse{{}, {}, {}, {1}};
    EXPECT_EQ(Focus_moveFiltered(d, kDown, 0, Table::ask, &refuse, &answer), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(refuse.asked, std::vector<Edr_Node *>({a2, a3}));
    EXPECT_EQ(focused(d), "A1");
    Table stop{{}, {}, {}, {7}};
    EXPECT_EQ(Focus_moveFiltered(d, kDown, 0, Table::ask, &stop, &answer), 0);
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(focused(d), "A1");
    // The filter also decides which directions are available.
    EXPECT_EQ(Focus_availableDirections(d, 15, 0, Table::ask, &refuse), 0u);
    EXPECT_EQ(Focus_availableDirections(d, 15, 0, nullptr, nullptr), 2u);
}

// Items hidden after they were marked (a restyle in place) are no candidates, and with the
// focused element's own items hidden there is no place to move from.
TEST_F(FocusSpatialTest, HiddenItemsAreNotCandidatesNorAPlaceToMoveFrom)
{
    Edr_Doc *d = page("<a href=a1>A1</a><br><br><a href=a2>A2</a><br><br><a href=a3>A3</a>");
    ASSERT_NE(d, nullptr);
    auto hide = [&](const char *name, bool hidden) {
        for (DisplayItem *i : items(pageView(d)))
            if (i->node && Edr_Node_getParent(i->node) == link(d, name))
                i->flags = hidden ? i->flags | DISPLAY_FLAG_HIDDEN : i->flags & ~(uint32_t)DISPLAY_FLAG_HIDDEN;
    };
    ASSERT_EQ(Focus_set(d, link(d, "A1"), nullptr, 0), 0);
    hide("A2", true);
    ASSERT_EQ(Focus_move(d, kDown, 0), 0);
    EXPECT_EQ(focused(d), "A3");
    hide("A2", false);
    hide("A3", true);
    EXPECT_EQ(Focus_move(d, kUp, 0), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(focused(d), "A3");
    EXPECT_EQ(Focus_availableDirections(d, 15, 0, nullptr, nullptr), 0u);
}

// A page with a link above an iframe and one below it; the iframe's page has two links side by
// side. The engine's pass lays out both documents.
class FocusSpatialFrameTest : public FocusSpatialTest {
protected:
    void SetUp() override
    {
        FocusSpatialTest::SetUp();
        ASSERT_EQ(Layout_installHooks(ctx), 0);
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
    }
    void TearDown() override
    {
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        for (Edr_Doc *d : pages)
            Engine_releaseDocument(d);
        pages.clear();
        FocusSpatialTest::TearDown();
        Layout_removeCoreServices();
    }
    static void onNavigate(Engine_Context *ctx, Event *e, void *, int *)
    {
        auto *r = static_cast<Edr_NavRequest *>(e->payload);
        if (r && Html_childLoadOf(r)) {
            EXPECT_EQ(Html_loadChildRequest(ctx, r), 1);
        }
    }

    // Opens the page in box and waits until both pages are laid out: *d the page, *sub the
    // iframe's page, *iframe the iframe element.
    void openFramePage(TestSandbox &box, Edr_Doc **out, Edr_Doc **outSub, Edr_Node **outIframe)
    {
        box.writeFile("a.html", "<html><body style='margin:0'><p style='margin:20px 0 0 10px'><a href='x.html'>in1</a>"
                                "<span style='padding-left:80px'></span><a href='y.html'>in2</a></p></body></html>");
        const QString index = box.writeFile(
            "index.html", "<html><body style='margin:0'><a href='top.html'>outer</a><br>"
                          "<iframe src=a.html width=200 height=100 frameborder=0></iframe><br>"
                          "<a href='after.html'>after</a></body></html>");
        QFile f(index);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const HtmlOpenOptions area{{0, 0}, -1, -1, 240 * 65536 / 96, 320 * 65536 / 96};
        Edr_Doc *d = parse(f.readAll().toStdString(), "file://root" + index.toStdString(), &area);
        ASSERT_NE(d, nullptr);
        Edr_readLock(d);
        const std::vector<Edr_Node *> iframes = elements(d, {60});
        Edr_readUnlock(d);
        ASSERT_EQ(iframes.size(), 1u);
        Edr_Doc *sub = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            Edr_readLock(d);
            Edr_Node *fr = Edr_Node_findFrameChild(iframes[0]);
            Edr_Doc *s = fr ? fr->u.frame.doc : nullptr;
            LayoutUnit w = 0, h = 0;
            Layout_frameViewSize(fr, &w, &h);
            Edr_readUnlock(d);
            sub = w > 0 ? s : nullptr;
            return sub && links(sub).size() == 2 && pageView(sub);
        }));
        ASSERT_EQ(layoutPage(d), 0);
        ASSERT_TRUE(waitUntil([&] { return Focus_measure(sub, link(sub, "in2"), nullptr, nullptr) == 0; }));
        *out = d;
        *outSub = sub;
        *outIframe = iframes[0];
    }
};

TEST_F(FocusSpatialFrameTest, KeysEnterAndLeaveAFrameByWhereItsLinksStand)
{
    TestSandbox box;
    Edr_Doc *d = nullptr, *sub = nullptr;
    Edr_Node *iframe = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFramePage(box, &d, &sub, &iframe));
    const std::vector<Edr_Node *> iframes{iframe};

    // The walk over candidates: the outer links, then the frame's, in the top page's coordinates.
    struct Seen {
        Edr_Doc *doc;
        Edr_Node *node;
        Rect rect;
    };
    std::vector<Seen> seen;
    ASSERT_EQ(Focus_forEachCandidate(
                  d,
                  [](Edr_Doc *doc, Edr_Node *node, DisplayItem *, const Rect *rect, void *data, int, int) -> int {
                      static_cast<std::vector<Seen> *>(data)->push_back({doc, node, *rect});
                      return 0;
                  },
                  -1, &seen),
              0);
    Rect frame{}, in1Own{};
    ASSERT_EQ(Focus_getElementBounds(d, iframes[0], &frame), 0);
    ASSERT_EQ(Focus_getElementBounds(sub, link(sub, "in1"), &in1Own), 0);
    bool sawIn1 = false, sawOuter = false;
    size_t firstInner = seen.size(), lastOuter = 0;
    for (size_t i = 0; i < seen.size(); i++) {
        if (seen[i].doc == sub) {
            firstInner = std::min(firstInner, i);
            if (Edr_Node_getParent(seen[i].node) == link(sub, "in1")) {
                sawIn1 = true;
                EXPECT_EQ(seen[i].rect.x0, in1Own.x0 + frame.x0);
                EXPECT_EQ(seen[i].rect.y1, in1Own.y1 + frame.y1);
            }
        } else {
            EXPECT_EQ(seen[i].doc, d);
            lastOuter = i;
            sawOuter = sawOuter || Edr_Node_getParent(seen[i].node) == link(d, "outer");
        }
    }
    EXPECT_TRUE(sawIn1);
    EXPECT_TRUE(sawOuter);
    EXPECT_LT(lastOuter, firstInner) << "the document first, then its frames";
    // The framed documents with their offsets, the top page first.
    std::vector<std::pair<Edr_Doc *, Point>> docs;
    ASSERT_EQ(Doc_forEachFramedDocument(
                  [](Edr_Doc *doc, const Point *at, int *, void *data) -> int {
                      static_cast<std::vector<std::pair<Edr_Doc *, Point>> *>(data)->push_back({doc, *at});
                      return 0;
                  },
                  &docs, d),
              0);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].first, d);
    EXPECT_EQ(docs[1].first, sub);
    EXPECT_EQ(docs[1].second.x, frame.x0);
    EXPECT_EQ(docs[1].second.y, frame.y1);
    // A routine that skips the top page's frames sees only the top page.
    docs.clear();
    ASSERT_EQ(Doc_forEachFramedDocument(
                  [](Edr_Doc *doc, const Point *at, int *skip, void *data) -> int {
                      static_cast<std::vector<std::pair<Edr_Doc *, Point>> *>(data)->push_back({doc, *at});
                      *skip = 1;
                      return 0;
                  },
                  &docs, d),
              0);
    EXPECT_EQ(docs.size(), 1u);

    // Down from the outer link goes into the frame to its first link; right inside the frame;
    // down from inside the frame leaves it for the link below (document order would wrap round
    // inside the frame); up from the frame's link comes back out.
    const struct {
        Edr_Doc *fromDoc;
        const char *from;
        uint32_t nav;
        Edr_Doc *toDoc;
        const char *to;
    } moves[] = {{d, "outer", kDown, sub, "in1"}, {sub, "in1", kRight, sub, "in2"}, {sub, "in2", kLeft, sub, "in1"},
                 {sub, "in1", kDown, d, "after"}, {sub, "in1", kUp, d, "outer"}, {d, "after", kUp, sub, "in1"}};
    for (auto &m : moves) {
        ASSERT_EQ(Focus_set(m.fromDoc, link(m.fromDoc, m.from), nullptr, 0), 0);
        ASSERT_EQ(focused(d), m.from);
        EXPECT_EQ(Focus_move(d, m.nav, 0), 0) << m.from << " " << dirName(m.nav);
        Edr_Doc *where = nullptr;
        EXPECT_EQ(focused(d, &where), m.to) << m.from << " " << dirName(m.nav);
        EXPECT_EQ(where, m.toDoc) << m.from << " " << dirName(m.nav);
        // Focus inside the frame also focuses the frame element in the page above.
        Edr_Node *outerFocus = nullptr;
        ASSERT_EQ(Focus_get(d, &outerFocus, nullptr, nullptr), 0);
        EXPECT_EQ(outerFocus, m.toDoc == sub ? iframes[0] : link(d, m.to));
        if (outerFocus)
            Edr_Obj_release(d, outerFocus);
    }
    ASSERT_EQ(Focus_clear(d), 0);
}

// Focus_findNext asked for the document of its answer: the frame's links count too, after the
// page's own (the page's in document order, then the frame's as drawn); without it only the page's.
TEST_F(FocusSpatialFrameTest, FindNextCountsTheFramesLinks)
{
    TestSandbox box;
    Edr_Doc *d = nullptr, *sub = nullptr;
    Edr_Node *iframe = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFramePage(box, &d, &sub, &iframe));
    // The page keeps a frame view for the iframe, where its box stands.
    LayoutView *page = pageView(d);
    ASSERT_NE(page, nullptr);
    std::vector<LayoutView *> frameViews;
    for (LayoutView *v = page->next; v; v = v->next)
        if (v->kind == LAYOUT_VIEW_FRAME)
            frameViews.push_back(v);
    Rect box0{};
    for (DisplayItem *i = page->items; i; i = i->next)
        if (i->ops == &Layout_frameOps)
            box0 = Layout_itemBounds(i);
    ASSERT_EQ(frameViews.size(), 1u);
    EXPECT_EQ(frameViews[0]->frame, Edr_Node_findFrameChild(iframe));
    EXPECT_FALSE(Rect_isEmpty(&box0));
    EXPECT_EQ(frameViews[0]->header.rect.x0, box0.x0);
    EXPECT_EQ(frameViews[0]->header.rect.y1, box0.y1);
    EXPECT_EQ(frameViews[0]->header.rect.y0, box0.y0);
    const uint32_t fwd = 0x100, back = 0x400;
    auto step = [&](Edr_Doc *fromDoc, const char *from, uint32_t word, bool across) {
        Edr_Node *got = nullptr;
        Edr_Doc *gotDoc = nullptr;
        int found = -1;
        EXPECT_EQ(Focus_findNext(d, from ? link(fromDoc, from) : nullptr, &got, word, &found,
                                 across ? &gotDoc : nullptr),
                  0);
        EXPECT_EQ(found, got ? 1 : 0);
        std::string name = got ? "?" : "";
        Edr_Doc *where = across ? gotDoc : d;
        for (auto &l : got ? links(where) : decltype(links(d)){})
            if (l.second == got)
                name = l.first;
        if (got)
            Edr_Obj_release(where, got);
        if (gotDoc) {
            EXPECT_EQ(gotDoc, name == "in1" || name == "in2" ? sub : d) << name;
            Edr_Doc_release(gotDoc);
        }
        return name;
    };
    const struct {
        Edr_Doc *fromDoc;
        const char *from;
        uint32_t word;
        bool across;
        const char *want;
    } cases[] = {
        {d, nullptr, fwd | 1, true, "outer"}, {d, "outer", fwd | 1, true, "after"},
        {d, "after", fwd | 1, true, "in1"},   {sub, "in1", fwd | 1, true, "in2"},
        {sub, "in2", fwd | 1, true, ""},      {sub, "in1", back | 1, true, "after"},
        {d, nullptr, back | 1, true, "in2"},  {d, "outer", fwd | 3, true, "in2"},
        {d, "after", fwd | 1, false, ""},     {d, nullptr, back | 1, false, "after"},
    };
    // What the search takes on the frame's page and links it gives back once, whatever it answers.
    auto taken = [&] {
        return std::vector<int>{Edr_Node_refCount(link(sub, "in1")), Edr_Node_refCount(link(sub, "in2")),
                                (int)sub->users, (int)d->users};
    };
    const std::vector<int> before = taken();
    for (const auto &c : cases)
        EXPECT_EQ(step(c.fromDoc, c.from, c.word, c.across), c.want)
            << (c.from ? c.from : "none") << " " << std::hex << c.word << (c.across ? " across" : "");
    EXPECT_EQ(taken(), before);
}

} // namespace
