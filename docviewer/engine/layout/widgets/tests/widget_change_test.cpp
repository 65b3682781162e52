// A control's changes reach the screen: a redraw asked while another change of the control still
// waits is dropped only when that change will draw the control itself, and a change a handler
// cancels lets later ones through. The page's event thread is held at a known point so the order
// of what waits is the test's own. The parser's header names a field "slots": it comes before
// Qt's keywords.
#include "html_fixture.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "edr_events.h"
#include "engine.h"
#include "wait.h"
#include "widget.h"

namespace {

enum { INPUT = 64, HOLD = 0x7001, MARK = 0x7002 };

// What the page's event thread saw, shared with the observer and layout's redraw hook.
struct Watch {
    std::mutex lock;
    std::condition_variable wake;
    bool held = false, release = false;
    bool cancelChanges = false;
    std::vector<intptr_t> marks;  /* sentinel events dispatched, in order */
    std::vector<Edr_Node *> asked; /* nodes whose items layout was asked to draw again */
};
Watch *g_watch;

void observe(Edr_Doc *, Edr_Node *, Edr_NodeEvent *ev, Edr_Handler *handler, int phase, void *)
{
    Watch *w = g_watch;
    if (!w || handler)
        return;
    std::unique_lock<std::mutex> g(w->lock);
    if (ev->kind == EDR_EVENT_CHANGE && phase == 1 && w->cancelChanges) {
        ev->defaultPrevented = 1; /* as a page's handler calling preventDefault */
    } else if (ev->kind == EDR_EVENT_KEY && ev->type == EDR_DOM_KEYUP && phase == 0) {
        if (ev->payload[0] == HOLD) {
            w->held = true;
            w->wake.notify_all();
            w->wake.wait(g, [w] { return w->release; });
        } else if (ev->payload[0] == MARK) {
            w->marks.push_back(ev->payload[1]);
        }
    }
}

void recordFind(Engine_Context *, Edr_Doc *, Edr_Node *node)
{
    if (Watch *w = g_watch) {
        std::lock_guard<std::mutex> g(w->lock);
        w->asked.push_back(node);
    }
}

class WidgetChanges : public HtmlLayoutTest {
protected:
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        g_watch = &watch;
        savedFind = ctx->layout.findNodeItems;
        ctx->layout.findNodeItems = recordFind;
        Edr_setHandlerObserver(observe, nullptr);
    }
    void TearDown() override
    {
        // Nothing the page still dispatches may reach the watch once it is gone.
        for (Edr_Doc *d : pages)
            if (node)
                mark(d, -1);
        Edr_setHandlerObserver(nullptr, nullptr);
        ctx->layout.findNodeItems = savedFind;
        g_watch = nullptr;
        HtmlLayoutTest::TearDown();
    }
    int post(Edr_Doc *d, intptr_t what, intptr_t word)
    {
        Edr_NodeEvent ev{};
        ev.kind = EDR_EVENT_KEY;
        ev.type = EDR_DOM_KEYUP;
        ev.payload[0] = what;
        ev.payload[1] = word;
        return Edr_Doc_postEvent(d, node, &ev);
    }
    // Holds the page's event thread until letGo: what is posted meanwhile waits behind it.
    bool hold(Edr_Doc *d)
    {
        {
            std::lock_guard<std::mutex> g(watch.lock);
            watch.held = watch.release = false;
        }
        if (post(d, HOLD, 0))
            return false;
        std::unique_lock<std::mutex> g(watch.lock);
        return watch.wake.wait_for(g, std::chrono::seconds(60), [this] { return watch.held; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> g(watch.lock);
        watch.release = true;
        watch.wake.notify_all();
    }
    // Every event posted before this one has been dispatched when it returns true.
    bool mark(Edr_Doc *d, intptr_t n)
    {
        if (post(d, MARK, n))
            return false;
        return waitUntil(
            [&] {
                std::lock_guard<std::mutex> g(watch.lock);
                for (intptr_t m : watch.marks)
                    if (m == n)
                        return true;
                return false;
            },
            60000);
    }
    size_t askedFor(Edr_Node *n)
    {
        std::lock_guard<std::mutex> g(watch.lock);
        size_t c = 0;
        for (Edr_Node *a : watch.asked)
            c += a == n;
        return c;
    }
    Widget *field(Edr_Doc **out)
    {
        Edr_Doc *d = parse("<body><form><input name=a value=x></form></body>");
        *out = d;
        auto inputs = d ? elements(d, {INPUT}) : std::vector<Edr_Node *>{};
        if (inputs.size() != 1)
            return nullptr;
        node = inputs[0];
        return Widget_ofNode(node);
    }

    Watch watch;
    Edr_Node *node = nullptr;
    void (*savedFind)(Engine_Context *, Edr_Doc *, Edr_Node *) = nullptr;
};

} // namespace

// A redraw asked while the control's attach report (a change that relays out but draws nothing)
// still waits is drawn: before, the waiting report's mark swallowed it and the control kept its
// old look on screen. A redraw asked while another redraw waits is still merged into it.
TEST_F(WidgetChanges, ARedrawBehindAChangeThatDrawsNothingIsKept)
{
    Edr_Doc *d = nullptr;
    Widget *w = field(&d);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(mark(d, 1)); /* the parse's own changes are behind us */
    const size_t before = askedFor(node);

    ASSERT_TRUE(hold(d));
    EXPECT_EQ(Edr_Doc_postChangeEvent(d, node, 1, 0, 0), 0); /* what Widget_attach reports */
    EXPECT_EQ(Widget_notifyChanged(w, 0, 1), 0);
    letGo();
    ASSERT_TRUE(mark(d, 2));
    EXPECT_EQ(askedFor(node), before + 1) << "the redraw behind the attach report was dropped";

    // Two redraws in a row: the second rides on the first, which draws after both.
    ASSERT_TRUE(hold(d));
    EXPECT_EQ(Widget_notifyChanged(w, 0, 1), 0);
    EXPECT_EQ(Widget_notifyChanged(w, 0, 1), 0);
    letGo();
    ASSERT_TRUE(mark(d, 3));
    EXPECT_EQ(askedFor(node), before + 2);
}

// A change whose default a handler prevents draws nothing, but the control's next redraw is
// drawn: before, the cancelled change left its mark set and every later redraw of the control
// was dropped for good.
TEST_F(WidgetChanges, AChangeAHandlerCancelsLetsTheNextOneThrough)
{
    Edr_Doc *d = nullptr;
    Widget *w = field(&d);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(mark(d, 1));
    const size_t before = askedFor(node);

    {
        std::lock_guard<std::mutex> g(watch.lock);
        watch.cancelChanges = true;
    }
    EXPECT_EQ(Widget_notifyChanged(w, 0, 1), 0);
    ASSERT_TRUE(mark(d, 2));
    EXPECT_EQ(askedFor(node), before) << "a cancelled change still drew";
    {
        std::lock_guard<std::mutex> g(watch.lock);
        watch.cancelChanges = false;
    }
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Widget_notifyChanged(w, 0, 1), 0);
        ASSERT_TRUE(mark(d, 3 + i));
        EXPECT_EQ(askedFor(node), before + 1 + i) << "redraw " << i << " after the cancelled change";
    }
}
