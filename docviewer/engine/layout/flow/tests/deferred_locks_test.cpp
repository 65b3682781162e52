// A deferred page's tree walked on one thread while a new pass over the same page runs on another.
#include "html_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "boxtree.h"
#include "layout_tree.h"
#include "pal_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

struct DisplayWalk {
    BoxTree *tree = nullptr;
    Pal_Mutex *sheet = nullptr;        /* the page's built-in sheet */
    std::atomic<bool> walking{false};  /* the walk holds the tree */
    std::atomic<bool> passDone{false};
    std::atomic<bool> walkDone{false};
    int leaves = 0;
};

// The first leaf holds the walk until the pass has the sheets (or has them no more, or a while
// has gone by), so that the rest of the walk asks for them while the pass may hold them.
intptr_t visitLeaf(void *, LayoutUnit, void *data)
{
    DisplayWalk *w = static_cast<DisplayWalk *>(data);
    if (w->leaves++ == 0) {
        w->walking = true;
        const auto until = Clock::now() + std::chrono::seconds(3);
        while (!w->passDone && Clock::now() < until) {
            if (pthread_mutex_trylock(w->sheet) != 0)
                break; /* the pass holds the sheets */
            pthread_mutex_unlock(w->sheet);
            std::this_thread::yield();
        }
    }
    return 0;
}

void displayWalk(void *arg)
{
    DisplayWalk *w = static_cast<DisplayWalk *>(arg);
    BoxTree_walkAll(w->tree, visitLeaf, w);
    w->walkDone = true;
}

struct Pass {
    Edr_Doc *doc;
    DisplayWalk *walk;
    int rc = -1;
};

void passAgain(void *arg)
{
    Pass *p = static_cast<Pass *>(arg);
    Edr_readLock(p->doc);
    p->rc = Layout_layoutDocument(p->doc);
    Edr_readUnlock(p->doc);
    p->walk->passDone = true;
}

} // namespace

class DeferredLocksTest : public HtmlLayoutTest {};

// The display walks the shown tree, laying its blocks out with the sheets held, while a new pass
// (the page changed) holds the sheets and carries the old tree's place over to its new tree,
// which waits for the display's walk. The pass lets the sheets go while it waits; holding them,
// each thread waited for the other for ever.
TEST_F(DeferredLocksTest, ANewPassAndTheDisplaysWalkOfTheOldTreeBothEnd)
{
    std::string html = "<!DOCTYPE html><html><body>";
    for (int i = 0; i < 30; i++)
        html += "<p style='margin:0; height:200px'>block " + std::to_string(i) + "</p>";
    html += "</body></html>";
    Edr_Doc *d = parse(html);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->sheets, nullptr) << "the page has its built-in sheet";
    LayoutViewOptions deferred{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, d, LAYOUT_MODE_DEFERRED, &deferred);
    ASSERT_EQ(layoutPage(d), 0);
    LayoutView *v = pageView(d);
    ASSERT_TRUE(v && v->tree);
    BoxTree *old = v->tree;
    const int32_t blocks = BoxTree_rootList(old)->count;
    ASSERT_GE(blocks, 30);
    ASSERT_LT(DeferredSection_of(old)->runs, blocks) << "the blocks below the first screen wait";

    DisplayWalk walk;
    walk.tree = old;
    walk.sheet = &d->sheets->sheet->mutex;
    Pal_Thread *display = nullptr, *pass = nullptr;
    ASSERT_EQ(Pal_Thread_create(ctx, &display, 3, displayWalk, &walk, "display", 65536), 0);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!walk.walking && !walk.walkDone && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(walk.walking);
    Pass p{d, &walk};
    ASSERT_EQ(Pal_Thread_create(ctx, &pass, 3, passAgain, &p, "pass", 18432), 0);
    while (!(walk.walkDone && walk.passDone) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!(walk.walkDone && walk.passDone)) {
        // Neither thread can be joined or stopped: report and leave.
        std::fprintf(stderr, "deadlock: walk %s, pass %s after 60 s\n", walk.walkDone ? "ended" : "waiting",
                     walk.passDone ? "ended" : "waiting");
        std::_Exit(1);
    }
    Pal_Thread_join(display);
    Pal_Thread_join(pass);
    EXPECT_EQ(p.rc, 0);
    EXPECT_GE(walk.leaves, 30) << "the walk reached every paragraph of the old tree";
    ASSERT_NE(pageView(d), nullptr);
    EXPECT_NE(pageView(d)->tree, nullptr) << "the new pass's tree is shown";
}
