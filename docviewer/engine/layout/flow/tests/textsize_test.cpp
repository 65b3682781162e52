// The engine's default text size: the root's font size for both style sources, "medium" and the
// other absolute keywords following it, and a change asking open documents for a new pass.
#include "layout_fixture.h"

#include <chrono>
#include <thread>

namespace {

class TextSizeTest : public LayoutTest {
protected:
    void TearDown() override
    {
        Layout_removeHooks(ctx);
        Layout_forgetDefaultFontSize(ctx);
        LayoutTest::TearDown();
    }
    // The width in px of the first text item of node, and the height of node's block (the
    // cascade's plain blocks leave no box: 0).
    bool measure(Edr_Node *node, double *width, double *height)
    {
        LayoutView *v = view(0);
        double r[4];
        if (!v)
            return false;
        *height = blockRect(v, node, r) ? r[3] : 0;
        for (DisplayItem *i : items(v))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0 && i->node && i->node->parent == node) {
                *width = Layout_toPx(i->box.x1 - i->box.x0);
                return true;
            }
        return false;
    }
};

TEST_F(TextSizeTest, BasicSourceRootSizeFollowsTheEngine)
{
    Edr_Node *p = group(section, 37, "display: block; font-family: monospace");
    text(p, "aaaa");
    // 12 pt is the built-in 16 px; 24 pt doubles it and 6 pt halves it.
    const struct {
        int32_t size;
        double scale;
    } cases[] = {{0, 1.0}, {12 << 16, 1.0}, {24 << 16, 2.0}, {6 << 16, 0.5}, {0xa0000, 10.0 / 12}};
    double baseWidth = 0, baseHeight = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_EQ(Layout_setDefaultFontSize(ctx, c.size), 0);
        ASSERT_EQ(layout(), 0);
        double w = 0, h = 0;
        ASSERT_TRUE(measure(p, &w, &h));
        if (c.size == 0) {
            baseWidth = w;
            baseHeight = h;
            EXPECT_NEAR(w, 4 * 16.0 * metrics.advance / metrics.unitsPerEm, 0.05);
            continue;
        }
        EXPECT_NEAR(w, baseWidth * c.scale, 0.05);
        EXPECT_NEAR(h, baseHeight * c.scale, 2.0); /* ascent and descent are whole pixels */
        if (c.scale > 1) {
            EXPECT_GT(h, baseHeight);
        }
    }
}

TEST_F(TextSizeTest, CascadeRootFollowsTheEngine)
{
    Layout_setStyleOps(&LayoutComputedStyle_ops);
    Edr_Node *plain = group(section, 37);
    text(plain, "aaaa");
    double before = 0, after = 0, h;
    ASSERT_EQ(layout(), 0);
    ASSERT_TRUE(measure(plain, &before, &h));
    ASSERT_GT(before, 0);
    ASSERT_EQ(Layout_setDefaultFontSize(ctx, 24 << 16), 0);
    ASSERT_EQ(layout(), 0);
    ASSERT_TRUE(measure(plain, &after, &h));
    EXPECT_NEAR(after, 2 * before, 0.1);
    // Back to the built-in size.
    ASSERT_EQ(Layout_setDefaultFontSize(ctx, 0), 0);
    ASSERT_EQ(layout(), 0);
    ASSERT_TRUE(measure(plain, &after, &h));
    EXPECT_NEAR(after, before, 0.01);
}

TEST_F(TextSizeTest, ChangeAsksOpenDocumentsForAPass)
{
    Edr_Node *p = group(section, 37, "display: block; font-family: monospace");
    text(p, "aaaa");
    ASSERT_EQ(Layout_installHooks(ctx), 0);
    Edr_Doc_wakeManager(doc, nullptr);
    Edr_Doc_requestPass(doc);
    auto widthNow = [&](double *w) {
        double h = 0;
        Edr_Doc_viewReadLock(doc);
        bool ok = measure(p, w, &h);
        Edr_Doc_viewReadUnlock(doc);
        return ok;
    };
    double first = 0, now = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!widthNow(&first) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GT(first, 0);
    ASSERT_EQ(Layout_setDefaultFontSize(ctx, 24 << 16), 0);
    while (std::chrono::steady_clock::now() < deadline && !(widthNow(&now) && now > first * 1.5))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NEAR(now, 2 * first, 0.05);
}

TEST_F(TextSizeTest, BadArguments)
{
    EXPECT_EQ(Layout_setDefaultFontSize(nullptr, 0x80000), EDR_NULL_ARGUMENT);
    EXPECT_EQ(Layout_setDefaultFontSize(ctx, -1), LAYOUT_BAD_TEXT_SIZE);
    EXPECT_EQ(Layout_defaultFontSize(ctx), LAYOUT_DEFAULT_FONT_SIZE);
    EXPECT_EQ(Layout_defaultFontSize(nullptr), LAYOUT_DEFAULT_FONT_SIZE);
    // A huge size is held at 1000 pt, so the root's size stays a sane length.
    ASSERT_EQ(Layout_setDefaultFontSize(ctx, INT32_MAX), 0);
    EXPECT_EQ(Layout_defaultFontSize(ctx), (LayoutUnit)((1000 << 16) / 72));
    Edr_Node *p = group(section, 37);
    text(p, "aaaa bbbb");
    EXPECT_EQ(layout(), 0);
    // Another engine keeps the built-in size.
    Engine_Context *other = Engine_newContext();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Layout_defaultFontSize(other), LAYOUT_DEFAULT_FONT_SIZE);
    Engine_freeContext(other);
}

} // namespace
