// A document's own text size: ahead of its engine's, for that document only, and asking only it
// for a pass.
#include "layout_fixture.h"

#include <chrono>
#include <thread>

namespace {

// Text here is monospaced and names no size of its own, so its measured width grows in step with
// the default size.
class DocTextSizeTest : public LayoutTest {
protected:
    void TearDown() override
    {
        // This also runs after tests that installed no hooks.
        Layout_removeHooks(ctx);
        Layout_forgetDefaultFontSize(ctx);
        LayoutTest::TearDown();
    }
    // The width in px of the first text item under node.
    bool textWidth(Edr_Node *node, double *width)
    {
        // Only text directly under node matches, not text in a nested element. On false, *width
        // keeps its old value.
        for (DisplayItem *i : items(view(0)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && textCount(i) > 0 && i->node && i->node->parent == node) {
                *width = Layout_toPx(i->box.x1 - i->box.x0);
                return true;
            }
        return false;
    }
};

TEST_F(DocTextSizeTest, TheDocumentsOwnSizeGoesBeforeTheEngines)
{
    Edr_Node *p = group(section, 37, "display: block; font-family: monospace");
    text(p, "aaaa");
    ASSERT_EQ(layout(), 0);
    double base = 0, w = 0;
    ASSERT_TRUE(textWidth(p, &base));
    ASSERT_GT(base, 0);
    // own size, engine size, expected scale against the built-in 12 pt
    const struct {
        // Sizes are points in 16.16 fixed point: 0x90000 is 9 pt, and 9 / 12 gives the scale 0.75.
        int32_t own, engine;
        double scale;
    } cases[] = {
        {24 << 16, 0, 2.0},        /* its own size */
        {24 << 16, 6 << 16, 2.0},  /* the engine's does not override it */
        {0, 6 << 16, 0.5},         /* 0 follows the engine again */
        {0, 0, 1.0},               /* and the built-in size without either */
        {0x90000, 0xf0000, 0.75},  /* the viewer's small choice under its large one */
    };
    // The rows share one document and build on each other: the third row's 0 has to undo the 24 pt
    // left by the second.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.own);
        SCOPED_TRACE(c.engine);
        ASSERT_EQ(Layout_setDefaultFontSize(ctx, c.engine), 0);
        ASSERT_EQ(Layout_setDocFontSize(doc, c.own), 0);
        ASSERT_EQ(layout(), 0);
        ASSERT_TRUE(textWidth(p, &w));
        EXPECT_NEAR(w, base * c.scale, 0.05);
    }
}

TEST_F(DocTextSizeTest, AnotherDocumentKeepsItsSize)
{
    Edr_Doc *other = nullptr;
    Edr_Node *otherRoot = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &other, &otherRoot), 0);
    ASSERT_EQ(Layout_setDefaultFontSize(ctx, 0x90000), 0);
    ASSERT_EQ(Layout_setDocFontSize(doc, 0xf0000), 0);
    // Points in 16.16 divided by 72 give inches in 16.16, cut to a whole unit: 983040 / 72 =
    // 13653.
    EXPECT_EQ(Layout_docDefaultFontSize(doc), (LayoutUnit)(0xf0000 / 72));
    EXPECT_EQ(Layout_docDefaultFontSize(other), (LayoutUnit)(0x90000 / 72));
    ASSERT_EQ(Layout_setDocFontSize(other, 0xc0000), 0);
    EXPECT_EQ(Layout_docDefaultFontSize(doc), (LayoutUnit)(0xf0000 / 72));
    EXPECT_EQ(Layout_docDefaultFontSize(other), (LayoutUnit)(0xc0000 / 72));
    Edr_Obj_release(other, otherRoot);
    Engine_releaseDocument(other);
}

TEST_F(DocTextSizeTest, ASizeAsksTheDocumentForAPass)
{
    Edr_Node *p = group(section, 37, "display: block; font-family: monospace");
    text(p, "aaaa");
    ASSERT_EQ(Layout_installHooks(ctx), 0);
    Edr_Doc_wakeManager(doc, nullptr);
    Edr_Doc_requestPass(doc);
    // Passes run while the test polls, so the lock is held for the whole search and only the
    // number leaves it.
    auto widthNow = [&](double *w) {
        Edr_Doc_viewReadLock(doc);
        bool ok = textWidth(p, w);
        Edr_Doc_viewReadUnlock(doc);
        return ok;
    };
    double first = 0, now = 0;
    // Both waits share this deadline; the second gets what the first left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!widthNow(&first) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GT(first, 0);
    // No pass is requested after this call, so a new width can come only from the size change
    // itself.
    ASSERT_EQ(Layout_setDocFontSize(doc, 24 << 16), 0);
    // The factor 1.5 lies between the old width and the doubled one, so a view still at 12 pt does
    // not end the wait.
    while (std::chrono::steady_clock::now() < deadline && !(widthNow(&now) && now > first * 1.5))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NEAR(now, 2 * first, 0.05);
}

TEST_F(DocTextSizeTest, BadArguments)
{
    EXPECT_EQ(Layout_setDocFontSize(nullptr, 0x80000), EDR_NULL_ARGUMENT);
    EXPECT_EQ(Layout_setDocFontSize(doc, -1), LAYOUT_BAD_TEXT_SIZE);
    // Read after the refused -1, which must leave no size behind.
    EXPECT_EQ(Layout_docDefaultFontSize(doc), LAYOUT_DEFAULT_FONT_SIZE);
    EXPECT_EQ(Layout_docDefaultFontSize(nullptr), LAYOUT_DEFAULT_FONT_SIZE);
    // INT32_MAX, nearly 32768 pt, is accepted but reads back as 1000 pt.
    ASSERT_EQ(Layout_setDocFontSize(doc, INT32_MAX), 0);
    EXPECT_EQ(Layout_docDefaultFontSize(doc), (LayoutUnit)((1000 << 16) / 72));
}

} // namespace
