// Marquees: the runtime words and start place of each behaviour and direction, the ticks that
// are due for a delay, the moves of scroll, alternate and slide through the document's first
// view, and the engine timer that moves them until the document closes.
#include "layout_fixture.h"

#include <chrono>
#include <memory>
#include <thread>

#include "edr_doc.h"
#include "edr_style.h"
#include "marquee.h"

void StyleValues_installPayloadOps(void);

namespace {

LayoutUnit steps(int px) { return px * 65536 / 96; }

// A marquee over a box [0, w) holding one 1-unit-tall item [x, x + k).
struct Standalone {
    BoxList *list = BoxList_create();
    MarqueeItem *m = nullptr;
    Standalone(MarqueeSettings s, LayoutUnit w, LayoutUnit x, LayoutUnit k)
    {
        DisplayItem *i = Layout_allocItem(ITEM_KIND_BOX);
        i->box = Rect{0, 0, k, 1};
        i->originX = x;
        BoxList_append(list, i);
        const Rect box{0, -100, w, 100};
        EXPECT_EQ(Layout_makeMarquee(list, nullptr, &s, &box), 0);
        m = reinterpret_cast<MarqueeItem *>(BoxList_firstItem(list));
    }
    ~Standalone()
    {
        BoxList_destroyItems(list);
        BoxList_destroy(list);
    }
    LayoutUnit x() const { return m->content->originX; }
};

TEST(MarqueeTest, PrepareGivesStepsAndStartPlace)
{
    const LayoutUnit w = steps(100), k = steps(30);
    const struct {
        MarqueeSettings s;
        int32_t perPass, total, done, delay;
        LayoutUnit start;
    } cases[] = {
        {{MARQUEE_BY_SCROLL, MARQUEE_TO_LEFT, 1, 85, 2}, 130, 260, 0, 85, w},
        {{MARQUEE_BY_SCROLL, MARQUEE_TO_RIGHT, 1, 20, 0}, 130, 0, 0, 60, -k}, /* delay below 60: 60 */
        {{MARQUEE_BY_ALTERNATE, MARQUEE_TO_LEFT, 2, 100, 3}, 35, 105, 0, 100, w - k},
        {{MARQUEE_BY_ALTERNATE, MARQUEE_TO_RIGHT, 2, 100, 3}, 35, 105, 0, 100, 0},
        {{MARQUEE_BY_SLIDE, MARQUEE_TO_LEFT, 4, 100, 0}, 25, 25, 0, 100, w},
        {{MARQUEE_BY_SLIDE, 2 /* up */, 4, 100, 0}, 25, 25, 0, 100, 0},
        {{MARQUEE_BY_SCROLL, MARQUEE_TO_LEFT, 0, 100, 0}, 0, 1, 1, 100, 0}, /* never moves */
    };
    for (const auto &c : cases) {
        Standalone a(c.s, w, 0, k);
        ASSERT_NE(a.m, nullptr);
        EXPECT_EQ(a.m->step, steps(c.s.amount));
        EXPECT_EQ(a.m->perPass, c.perPass) << c.s.behaviour << " " << c.s.direction;
        EXPECT_EQ(a.m->total, c.total) << c.s.behaviour << " " << c.s.direction;
        EXPECT_EQ(a.m->done, c.done);
        EXPECT_EQ(a.m->value.delay, c.delay);
        EXPECT_EQ(a.x(), c.start) << c.s.behaviour << " " << c.s.direction;
    }
}

class MarqueeLayoutTest : public LayoutTest {
protected:
    // A member, so that it outlives the document and a tick still running when a test ends.
    HostHookRecorder hooks;
    void SetUp() override
    {
        LayoutTest::SetUp();
        StyleValues_installPayloadOps();
        sectionStyle("width: 200px");
    }
    // A block 100px wide holding text, with a marquee value.
    Edr_Node *marquee(MarqueeSettings s, const std::string &content)
    {
        Edr_Node *g = group(section, 37, "width: 100px");
        Edr_Rule *rule = nullptr;
        EXPECT_EQ(Edr_Rule_create(&rule), 0);
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initLength(&v, PROP_WIDTH, Layout_fromPx(100));
        EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        Edr_Style_clearHeader(&v);
        Edr_Style_initMarqueeProperty(&v, &s);
        EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        EXPECT_EQ(Edr_Obj_setStyleProps(doc, g, rule), 0);
        text(g, content);
        return g;
    }
    std::vector<MarqueeItem *> marquees()
    {
        std::vector<MarqueeItem *> r;
        for (DisplayItem *i : items(view(0)))
            if (i->ops == &Layout_marqueeOps)
                r.push_back(reinterpret_cast<MarqueeItem *>(i));
        return r;
    }
    int step(int *redraws = nullptr)
    {
        RectList list = nullptr;
        EXPECT_EQ(RectList_create(&list), 0);
        int rc = Marquee_step(doc, list);
        int n = 0;
        for (RectListNode *node = list; node; node = node->next)
            n += node->used ? 1 : 0;
        if (redraws)
            *redraws = n;
        RectList_destroy(&list);
        return rc;
    }
};

TEST_F(MarqueeLayoutTest, DueTicksFollowTheDelayAndEachBehaviourMoves)
{
    // Scroll left every 85 ms; alternate whose travel (box less content) is shorter than one
    // step (no steps per pass: never moves); slide left (a delay of 42 counts as 60: due on
    // ticks 1, 3, 4, 6 and 7); up (never sideways).
    marquee({MARQUEE_BY_SCROLL, MARQUEE_TO_LEFT, 2, 85, 0}, "scroll");
    marquee({MARQUEE_BY_ALTERNATE, MARQUEE_TO_LEFT, 150, 42, 0}, "AAAAAAAAAA");
    marquee({MARQUEE_BY_SLIDE, MARQUEE_TO_LEFT, 25, 42, 0}, "slide");
    marquee({MARQUEE_BY_SCROLL, 2, 2, 42, 0}, "up");
    ASSERT_EQ(layout(), 0);
    std::vector<MarqueeItem *> m = marquees();
    ASSERT_EQ(m.size(), 4u);
    const LayoutUnit left = m[0]->clip.x0;
    EXPECT_NEAR(Layout_toPx(m[0]->clip.x1 - left), 100, 0.01);
    // Scroll starts past the right edge (content at left + W).
    EXPECT_EQ(m[0]->content->originX - left, Layout_fromPx(100));
    const LayoutUnit alt0 = m[1]->content->originX, up0 = m[3]->content->originX;
    std::vector<LayoutUnit> scroll;
    for (int t = 0; t <= 6; t++) {
        LayoutUnit before = m[0]->content->originX;
        ASSERT_EQ(step(), 0);
        if (t == 2 || t == 4 || t == 6)
            EXPECT_EQ(before - m[0]->content->originX, steps(2)) << "tick " << t;
        else
            EXPECT_EQ(before, m[0]->content->originX) << "tick " << t;
    }
    // Alternate with no room to travel and up stay put; the others moved.
    EXPECT_EQ(m[1]->content->originX, alt0);
    EXPECT_EQ(m[3]->content->originX, up0);
    // Slide: W / s = 4 steps (ticks 1 to 4), then it stays with the content at the box's left.
    EXPECT_EQ(m[2]->done, 4);
    EXPECT_NEAR(m[2]->content->originX, left, 4); /* four rounded steps */
    int redraws = 0;
    ASSERT_EQ(step(&redraws), 0); /* tick 7: only the slide is due, and it is finished */
    EXPECT_EQ(redraws, 0);
}

TEST_F(MarqueeLayoutTest, TimerMovesContentUntilTheDocumentCloses)
{
    marquee({MARQUEE_BY_SCROLL, MARQUEE_TO_LEFT, 1, 60, 0}, "tick");
    ASSERT_EQ(layout(), 0);
    std::vector<MarqueeItem *> m = marquees();
    ASSERT_EQ(m.size(), 1u);
    const LayoutUnit start = m[0]->content->originX;
    ASSERT_EQ(Marquee_restart(doc), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    LayoutUnit now = start;
    while (now == start && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Edr_Doc_viewReadLock(doc);
        now = m[0]->content->originX;
        Edr_Doc_viewReadUnlock(doc);
    }
    EXPECT_LT(now, start);
    // Cancelled: the clock forgets its ticks; stopped: it cannot be armed again.
    Marquee_cancelTimer(doc);
    EXPECT_EQ(Edr_Doc_lockMarquees(doc)->ticks, 0u);
    Edr_Doc_unlockMarquees(doc);
    ASSERT_EQ(Marquee_restart(doc), 0);
    Edr_Doc_stopMarquees(doc);
    Edr_MarqueeClock *clock = Edr_Doc_lockMarquees(doc);
    EXPECT_EQ(clock->timer, 0);
    Edr_Doc_unlockMarquees(doc);
    EXPECT_EQ(Marquee_armTimer(doc), 0);
    EXPECT_EQ(Edr_Doc_lockMarquees(doc)->timer, 0);
    Edr_Doc_unlockMarquees(doc);
}

// Each tick's moved boxes reach the display manager's view hook as areas of the first view.
TEST_F(MarqueeLayoutTest, TimerTicksAskTheFirstViewToBeRedrawn)
{
    marquee({MARQUEE_BY_SCROLL, MARQUEE_TO_LEFT, 1, 60, 0}, "tick");
    ASSERT_EQ(layout(), 0);
    hooks.install(doc);
    ASSERT_EQ(Marquee_restart(doc), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (hooks.count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Edr_Doc_stopMarquees(doc);
    Marquee_cancelTimer(doc);
    std::lock_guard<std::mutex> g(hooks.lock);
    EXPECT_TRUE(hooks.nodeRecords.empty());
    ASSERT_FALSE(hooks.areas.empty());
    Edr_ViewEntry *e = Edr_View_first(doc);
    ASSERT_NE(e, nullptr);
    for (const Dispman_ViewArea &a : hooks.areas) {
        EXPECT_EQ(a.doc, doc);
        EXPECT_EQ(a.view1, (intptr_t)e->owner);
        EXPECT_EQ(a.view2, e->id);
        EXPECT_LT(a.area.x0, a.area.x1);
        EXPECT_LT(a.area.y0, a.area.y1);
    }
}

TEST_F(MarqueeLayoutTest, APageWithoutMarqueesArmsNothing)
{
    text(section, "plain");
    ASSERT_EQ(layout(), 0);
    ASSERT_EQ(Marquee_restart(doc), 0);
    EXPECT_EQ(Edr_Doc_lockMarquees(doc)->timer, 0);
    Edr_Doc_unlockMarquees(doc);
}

} // namespace
