// The engine's form-control class registry: started with the engine's render state, it lends each
// new widget its class and ancestor records (a class registered later is used, one taken out gives
// a widget with no routines), and a widget keeps working after the registry that lent it stopped.
#include "html_fixture.h"

#include "image.h"
#include "pal_mem.h"
#include "widget.h"
#include "widget_internal.h"

namespace {

class WidgetRegistryTest : public HtmlLayoutTest {
protected:
    void beforeInit() override
    {
        HtmlLayoutTest::beforeInit();
        ASSERT_EQ(Image_installEngineModules(ctx), 0);
    }
    Edr_Doc *doc()
    {
        if (!page)
            page = parse("<p>x</p>");
        return page;
    }
    Widget *make(int classId)
    {
        Widget *w = nullptr;
        EXPECT_EQ(Widget_create(doc(), classId, nullptr, &w), 0);
        return w;
    }
    static int measure(Widget *w, int32_t *width, int32_t *height)
    {
        WidgetLayoutRequest req{};
        *width = *height = -1;
        return Widget_measure(w, &req, width, height);
    }
    Edr_Doc *page = nullptr;
};

const int kTestClass = 40;
int measured = 0;
int testMeasure(Widget *, WidgetLayoutRequest *, int32_t *width, int32_t *height)
{
    measured++;
    *width = 123;
    *height = 45;
    return 0;
}

} // namespace

TEST_F(WidgetRegistryTest, StartsWithTheTenClassesAndTheDefaultFont)
{
    ASSERT_TRUE(WidgetRegistry_isStarted(ctx));
    EXPECT_STREQ(WidgetRegistry_getFontName(ctx), "verdana");
    EXPECT_EQ(WidgetRegistry_getFontSize(ctx), 9);
    for (int id : {WIDGET_CLASS_BASE, WIDGET_CLASS_FACE, WIDGET_CLASS_BUTTON, WIDGET_CLASS_RADIO, WIDGET_CLASS_CHECKBOX,
                   WIDGET_CLASS_SCROLLBAR, WIDGET_CLASS_TEXTFIELD, WIDGET_CLASS_FILESELECT, WIDGET_CLASS_LISTBOX,
                   WIDGET_CLASS_LABEL}) {
        const WidgetClass *c = WidgetRegistry_findClass(ctx, id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_NE(c, WidgetClass_find(id)) << "the registry holds its own copy";
    }
    EXPECT_EQ(WidgetRegistry_setFontName(ctx, "dejavu sans"), 0);
    WidgetRegistry_setFontSize(ctx, 12);
    EXPECT_STREQ(WidgetRegistry_getFontName(ctx), "dejavu sans");
    EXPECT_EQ(WidgetRegistry_getFontSize(ctx), 12);
}

// Widgets are made from what the engine's registry holds: a class added later is used with its
// ancestors, a second registration of an id is not taken, and a class taken out gives a widget
// that builds and lays out but measures 0 by 0.
TEST_F(WidgetRegistryTest, WidgetsAreMadeFromTheClassesTheRegistryHolds)
{
    WidgetClass *mine = static_cast<WidgetClass *>(Pal_Mem_calloc(1, sizeof(WidgetClass)));
    mine->parent = WIDGET_CLASS_BASE;
    mine->measure = testMeasure;
    ASSERT_EQ(WidgetRegistry_registerClass(ctx, kTestClass, mine), 0);
    ASSERT_EQ(WidgetRegistry_findClass(ctx, kTestClass), mine);
    WidgetClass second{};
    EXPECT_EQ(WidgetRegistry_registerClass(ctx, kTestClass, &second), 0);
    EXPECT_EQ(WidgetRegistry_findClass(ctx, kTestClass), mine) << "the first registration stays";

    Widget *w = make(kTestClass);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Widget_hasClass(w, kTestClass));
    EXPECT_TRUE(Widget_hasClass(w, WIDGET_CLASS_BASE));
    int32_t width = 0, height = 0;
    measured = 0;
    EXPECT_EQ(measure(w, &width, &height), 0);
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(width, 123);
    EXPECT_EQ(height, 45);
    Widget_destroy(w);

    // Without the registry's text-field class a text field has no routines at all.
    Widget *before = make(WIDGET_CLASS_TEXTFIELD);
    ASSERT_EQ(measure(before, &width, &height), 0);
    EXPECT_GT(width, 0);
    WidgetRegistry_unregisterClass(ctx, WIDGET_CLASS_TEXTFIELD);
    EXPECT_EQ(WidgetRegistry_findClass(ctx, WIDGET_CLASS_TEXTFIELD), nullptr);
    Widget *after = make(WIDGET_CLASS_TEXTFIELD);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(Widget_hasClass(after, WIDGET_CLASS_TEXTFIELD));
    EXPECT_EQ(Widget_build(after), 0);
    EXPECT_EQ(measure(after, &width, &height), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    Widget_destroy(after);
    // The field made before keeps its own copy of the class.
    EXPECT_EQ(measure(before, &width, &height), 0);
    EXPECT_GT(width, 0);
    Widget_destroy(before);
}

// A widget outlives the registry that lent its classes (a page's controls may go after the
// engine's render state): it still measures, builds and is destroyed with its class routines.
TEST_F(WidgetRegistryTest, AWidgetKeepsWorkingAfterTheRegistryStops)
{
    Widget *w = make(WIDGET_CLASS_TEXTFIELD);
    ASSERT_NE(w, nullptr);
    int32_t width = 0, height = 0;
    ASSERT_EQ(measure(w, &width, &height), 0);
    WidgetRegistry_stop(ctx);
    EXPECT_FALSE(WidgetRegistry_isStarted(ctx));
    int32_t width2 = 0, height2 = 0;
    EXPECT_EQ(Widget_build(w), 0);
    EXPECT_EQ(measure(w, &width2, &height2), 0);
    EXPECT_EQ(width2, width);
    EXPECT_EQ(height2, height);
    EXPECT_TRUE(Widget_hasClass(w, WIDGET_CLASS_TEXTFIELD));
    EXPECT_GT(width2, 0);
    Widget_destroy(w); /* its facets' destroy routines run from the widget's own copies */
    // Stopping twice, and the engine's own stop after this one, do nothing more.
    WidgetRegistry_stop(ctx);
}
