// The text-size choice as a document's own root text size: the document given it takes the
// choice's size, others keep theirs; the document view keeps the page it shows at the choice.
#include "app_engine_fixture.h"
#include "host_texts.h"

#include <gtest/gtest.h>

#include "edr_doc.h"
#include "edr_node.h"
#include "engine.h"
#include "ui/ui_docview.h"
#include "ui/ui_screen.h"
#include "ui/ui_widget.h"

#include "layout.h"

namespace {

class DocTextSize : public ::testing::Test, public AppOnEngine {
protected:
    Edr_Doc *docs[2] = {};
    Edr_Node *roots[2] = {};
    App_Settings settings{};
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start(false));
        for (int i = 0; i < 2; i++)
            ASSERT_EQ(Edr_Doc_create(engine, &docs[i], &roots[i]), 0);
        app->settings = &settings;
    }
    void TearDown() override
    {
        app->settings = nullptr;
        for (int i = 0; i < 2; i++) {
            Edr_Obj_release(docs[i], roots[i]);
            Engine_releaseDocument(docs[i]);
        }
        stop([this] { Layout_forgetDefaultFontSize(engine); });
    }
    static LayoutUnit units(int32_t points) { return (LayoutUnit)(points / 72); }
};

TEST_F(DocTextSize, TheChoiceSetsTheDocumentsSizeAndNoOther)
{
    // Engine default small (as the settings store gives it at start).
    ASSERT_EQ(Layout_setDefaultFontSize(engine, 0x90000), 0);
    const struct {
        int choice;
        int32_t points; /* layout's points for the choice's 0x60000, 0x80000 or 0xa0000 */
    } cases[] = {{2, 0xf0000}, {1, 0xc0000}, {0, 0x90000}, {2, 0xf0000}, {7, 0xc0000}, {-3, 0xc0000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.choice);
        settings.textSize = c.choice;
        ASSERT_EQ(UiScreen_applyTextSize(&settings, docs[0]), 0);
        EXPECT_EQ(Layout_docDefaultFontSize(docs[0]), units(c.points));
        EXPECT_EQ(Layout_docDefaultFontSize(docs[1]), units(0x90000)) << "the other document changed";
    }
    // The other document takes its own choice; the first keeps what it was given.
    settings.textSize = 0;
    ASSERT_EQ(UiScreen_applyTextSize(&settings, docs[1]), 0);
    EXPECT_EQ(Layout_docDefaultFontSize(docs[1]), units(0x90000));
    EXPECT_EQ(Layout_docDefaultFontSize(docs[0]), units(0xc0000));
    settings.textSize = 2;
    ASSERT_EQ(UiScreen_applyTextSize(&settings, docs[1]), 0);
    EXPECT_EQ(Layout_docDefaultFontSize(docs[1]), units(0xf0000));
    EXPECT_EQ(Layout_docDefaultFontSize(docs[0]), units(0xc0000));
    // Nothing to apply without settings or a document.
    EXPECT_EQ(UiScreen_applyTextSize(nullptr, docs[0]), 0);
    EXPECT_EQ(UiScreen_applyTextSize(&settings, nullptr), 0);
    EXPECT_EQ(Layout_docDefaultFontSize(docs[0]), units(0xc0000));
}

TEST_F(DocTextSize, ADocumentAlreadyAtTheSizeKeepsFollowingItsEngine)
{
    // The choice equals the engine's default: the document is left following the engine, so a
    // later default reaches it.
    ASSERT_EQ(Layout_setDefaultFontSize(engine, 0xc0000), 0);
    settings.textSize = 1;
    ASSERT_EQ(UiScreen_applyTextSize(&settings, docs[0]), 0);
    EXPECT_EQ(docs[0]->textSize, 0);
    ASSERT_EQ(Layout_setDefaultFontSize(engine, 0xf0000), 0);
    EXPECT_EQ(Layout_docDefaultFontSize(docs[0]), units(0xf0000));
}

TEST_F(DocTextSize, TheViewKeepsTheShownPageAtTheChoice)
{
    App_setHostServices(&kHost);
    ASSERT_EQ(UiTree_create(&app->uiTree, nullptr, nullptr), 0);
    UiDocView *view = nullptr;
    ASSERT_EQ(UiDocView_create(app, 240, 300, &view), 0);
    ASSERT_EQ(Layout_setDefaultFontSize(engine, 0x90000), 0);
    settings.textSize = 0;
    app->documents->doc = docs[0]; /* the page shown; the list holds no entry of its own */
    App_TickResult r{};
    r.elapsedMs = 40;
    UiDocView_animate(view, &r);
    EXPECT_EQ(docs[0]->textSize, 0) << "a page at the choice's size already was given one";
    settings.textSize = 2;
    UiDocView_animate(view, &r);
    EXPECT_EQ(Layout_docDefaultFontSize(docs[0]), units(0xf0000));
    EXPECT_EQ(Layout_docDefaultFontSize(docs[1]), units(0x90000));
    // The other page, once shown, takes the choice too; the first keeps it.
    app->documents->doc = docs[1];
    settings.textSize = 1;
    UiDocView_animate(view, &r);
    EXPECT_EQ(Layout_docDefaultFontSize(docs[1]), units(0xc0000));
    EXPECT_EQ(Layout_docDefaultFontSize(docs[0]), units(0xf0000));
    app->documents->doc = nullptr;
    UiDocView_destroy(view);
    UiTree_destroy(app->uiTree);
    app->uiTree = nullptr;
    App_setHostServices(nullptr);
}

} // namespace
