// The host screen's lock around every draw: each lock is let go of, also when the host lends no
// pixels (its buffer taken away while it changes size), and the drawing then picks up again once
// pixels are lent.
#include "dispman_fixture.h"

#include "renderopts.h"

namespace {

// A host that lends its pixels through a cell it may empty; it counts the locks it is asked for
// and the ones let go of, and remembers whether a lock was ever asked for while one was held.
struct CountingHost {
    std::atomic<int> locks{0}, unlocks{0}, held{0}, nested{0};
    static void lock(ScreenBuffer *, void *user, int code, intptr_t)
    {
        auto *h = static_cast<CountingHost *>(user);
        if (code == SCREEN_LOCK) {
            h->locks++;
            if (h->held.exchange(1))
                h->nested++;
        } else if (code == SCREEN_UNLOCK) {
            h->unlocks++;
            h->held = 0;
        }
    }
};

class DispmanScreenLockTest : public DispmanTest {};

} // namespace

TEST_F(DispmanScreenLockTest, EveryLockIsLetGoOfWithOrWithoutPixels)
{
    makeScreen();
    CountingHost host;
    void *cell = pixels.data();
    screen.flags = SCREEN_FLAG_INDIRECT;
    screen.pixels = &cell;
    screen.lock = CountingHost::lock;
    screen.user = &host;
    FakePage *p = makePage(100, 150);
    addBox(p, 10, 10, 30, 30, 0xFFFF0000u);
    ASSERT_NO_FATAL_FAILURE(showPage(p, 20, 40));
    ASSERT_TRUE(waitIdle());
    const int lentLocks = host.locks.load();
    EXPECT_GT(lentLocks, 0);
    EXPECT_EQ(host.unlocks.load(), lentLocks);

    // Taken away: the application's draw and the updater's both find no pixels.
    cell = nullptr;
    EXPECT_EQ(Dispman_refreshDisplay(ctx, display, 1), 0);
    ASSERT_EQ(Dispman_requestRedraw(ctx, DISPMAN_WORD1_FAST, 1, display, nullptr), 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_GT(host.locks.load(), lentLocks) << "nothing tried to draw while no pixels were lent";
    EXPECT_EQ(host.unlocks.load(), host.locks.load()) << "a lock that lent no pixels was kept";
    EXPECT_EQ(host.nested.load(), 0);

    // Lent again: the page is drawn.
    std::fill(pixels.begin(), pixels.end(), 0);
    cell = pixels.data();
    EXPECT_EQ(Dispman_refreshDisplay(ctx, display, 1), 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pixels[(size_t)(40 + 15) * 240 + 20 + 15], 0xF800);
    EXPECT_EQ(host.unlocks.load(), host.locks.load());
    EXPECT_EQ(host.nested.load(), 0);
    Dispman_destroyDisplay(ctx, &display); /* before the host goes */
}
