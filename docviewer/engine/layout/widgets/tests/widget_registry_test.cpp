// The engine's form-control class registry: started with the engine's render state, it lends each
// new widget its class and ancestor records (a class registered later is used, one taken out gives
// a widget with no routines), and a widget keeps working after the registry that lent it stopped.
// Its default font measures the texts of controls no page layout has sized yet.
#include "html_fixture.h"

#include <atomic>
#include <functional>
#include <thread>

#include "font.h"
#include "image.h"
#include "pal_mem.h"
#include "path.h"
#include "url.h"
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
int built = 0;
int testBuild(Widget *)
{
    built++;
    return 0;
}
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

// Classes registered and taken out on one thread while another makes widgets: the class list is
// read under the registry's lock and each record copied out under it, so the maker never reads a
// list the registrar has moved or a record it has freed (the sanitizer sees either), and every
// widget gets either the whole class or none.
TEST_F(WidgetRegistryTest, ClassesChangeWhileWidgetsAreMade)
{
    Edr_Doc *d = doc();
    std::atomic<bool> done{false};
    std::thread registrar([&] {
        for (int round = 0; round < 1000; round++) {
            for (int id = kTestClass; id < kTestClass + 40; id++) { /* grows the list past its first size */
                WidgetClass *c = static_cast<WidgetClass *>(Pal_Mem_calloc(1, sizeof(WidgetClass)));
                c->parent = WIDGET_CLASS_BASE;
                c->measure = testMeasure;
                if (WidgetRegistry_registerClass(ctx, id, c) != 0 || WidgetRegistry_findClass(ctx, id) != c)
                    Pal_Mem_free(c);
            }
            for (int id = kTestClass + 39; id >= kTestClass; id--)
                WidgetRegistry_unregisterClass(ctx, id);
        }
        done = true;
    });
    int made = 0, whole = 0;
    while (!done) {
        for (int id = kTestClass; id < kTestClass + 40; id += 7) {
            Widget *w = nullptr;
            const int rc = Widget_create(d, id, nullptr, &w);
            EXPECT_EQ(rc, 0);
            if (rc)
                continue;
            made++;
            const bool has = Widget_hasClass(w, id);
            EXPECT_EQ(has, Widget_hasClass(w, WIDGET_CLASS_BASE)) << "a class came without its ancestor or the reverse";
            if (has) {
                int32_t width = 0, height = 0;
                EXPECT_EQ(measure(w, &width, &height), 0);
                EXPECT_EQ(width, 123);
                whole++;
            }
            Widget_destroy(w);
        }
    }
    registrar.join();
    EXPECT_GT(made, 0);
    RecordProperty("widgets_with_the_class", whole);
}

// The registry's own font: opened once and kept, it measures a text at the default size when no
// font or size is given, a larger size gives a larger box, and a text label sized before any page
// layout gave it a font is measured with it (an empty one like "A").
class WidgetRegistryFontTest : public WidgetRegistryTest {
protected:
    void beforeInit() override
    {
        WidgetRegistryTest::beforeInit();
        ASSERT_EQ(Font_installEngineModule(ctx), 0);
        fontFolder = u"file://root" + u(LAYOUT_TEST_FONT_FOLDER) + u"/";
    }
};

TEST_F(WidgetRegistryFontTest, TheDefaultFontMeasuresTextsAndUnlaidLabels)
{
    Font *font = nullptr, *again = nullptr;
    ASSERT_EQ(WidgetRegistry_getFont(ctx, &font), 0);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(WidgetRegistry_getFont(ctx, &again), 0);
    EXPECT_EQ(font, again) << "the handle is opened once";

    Rect one{}, two{}, given{}, big{};
    ASSERT_EQ(Widget_measureText(ctx, u"A", nullptr, 0, &one), 0);
    ASSERT_EQ(Widget_measureText(ctx, u"AAAA", nullptr, 0, &two), 0);
    ASSERT_EQ(Widget_measureText(ctx, u"AAAA", font, 9 * 0x10000, &given), 0);
    ASSERT_EQ(Widget_measureText(ctx, u"AAAA", nullptr, 18 * 0x10000, &big), 0);
    EXPECT_GT(one.x1 - one.x0, 0);
    EXPECT_GT(two.x1 - two.x0, 3 * (one.x1 - one.x0));
    EXPECT_EQ(given.x1 - given.x0, two.x1 - two.x0) << "size 0 is the registry's 9 points";
    EXPECT_GT(big.x1 - big.x0, 3 * (two.x1 - two.x0) / 2);
    EXPECT_EQ(Widget_measureText(nullptr, u"A", nullptr, 0, &one), WIDGET_ERR_INVALID);
    EXPECT_EQ(Widget_measureText(ctx, nullptr, nullptr, 0, &one), WIDGET_ERR_INVALID);
    EXPECT_EQ(Widget_measureText(ctx, u"A", nullptr, 0, nullptr), WIDGET_ERR_INVALID);

    // A label laid out with no request and no font from a page layout.
    Widget *empty = make(WIDGET_CLASS_LABEL), *text = make(WIDGET_CLASS_LABEL);
    ASSERT_TRUE(empty && text);
    ASSERT_EQ(Widget_setEditText(text, u"AAAA", 4), 0);
    for (Widget *w : {empty, text}) {
        ASSERT_EQ(Widget_build(w), 0);
        ASSERT_EQ(Widget_layout(w, nullptr), 0);
    }
    Rect r{};
    ASSERT_EQ(Widget_getRect(empty, &r), 0);
    EXPECT_EQ(r.x1 - r.x0, one.x1 - one.x0) << "an empty label is as wide as \"A\"";
    EXPECT_GT(r.y1 - r.y0, 1);
    ASSERT_EQ(Widget_getRect(text, &r), 0);
    EXPECT_EQ(r.x1 - r.x0, two.x1 - two.x0);
    Widget_destroy(empty);
    Widget_destroy(text);
}

namespace {

std::vector<const WidgetItem *> itemsOf(const WidgetClass *c)
{
    std::vector<const WidgetItem *> out;
    for (const WidgetItem *i = c ? c->items : nullptr; i; i = i->next)
        out.push_back(i);
    return out;
}

// The widget's facet of a class (null when it lacks the class).
const WidgetClass *facetOf(Widget *w, int classId)
{
    WidgetClass *f = nullptr;
    EXPECT_EQ(Widget_findFacet(w, classId, &f), 0);
    return f;
}

} // namespace

// The bevels of push buttons, radio buttons and check boxes are template items made once per
// class: every widget's facet holds copies that share the class's paths (each copy counted), the
// counts fall back as widgets go, and a widget that outlives the registry keeps its paths.
TEST_F(WidgetRegistryTest, WidgetsShareTheirClassesTemplateItems)
{
    struct {
        int classId;
        size_t rows;
        int mask;
    } looks[] = {{WIDGET_CLASS_BUTTON, 3, 15}, {WIDGET_CLASS_RADIO, 10, 15}, {WIDGET_CLASS_CHECKBOX, 6, 15}, {WIDGET_CLASS_LABEL, 1, 0}};
    for (const auto &look : looks) {
        const std::vector<const WidgetItem *> templ = itemsOf(WidgetRegistry_findClass(ctx, look.classId));
        ASSERT_EQ(templ.size(), look.rows) << look.classId;
        Widget *a = make(look.classId), *b = make(look.classId);
        ASSERT_TRUE(a && b);
        const std::vector<const WidgetItem *> mine = itemsOf(facetOf(a, look.classId));
        ASSERT_EQ(mine.size(), templ.size());
        for (size_t i = 0; i < templ.size(); i++) {
            EXPECT_NE(mine[i], templ[i]) << "each widget has its own copy";
            EXPECT_EQ(WidgetItem_getPath(mine[i]), WidgetItem_getPath(templ[i])) << "sharing the class's path";
            EXPECT_EQ(WidgetItem_getText(mine[i]), WidgetItem_getText(templ[i])) << "or its text";
            EXPECT_EQ(WidgetItem_contentRefs(templ[i]), 3);
            EXPECT_EQ(mine[i]->stateMask, look.mask);
        }
        Widget_destroy(a);
        Widget_destroy(b);
        for (const WidgetItem *t : templ)
            EXPECT_EQ(WidgetItem_contentRefs(t), 1);
    }
    // The check box's second row: colour 0x60606050, so grey 96 at alpha 0x50.
    const std::vector<const WidgetItem *> check = itemsOf(WidgetRegistry_findClass(ctx, WIDGET_CLASS_CHECKBOX));
    ASSERT_GE(check.size(), 2u);
    EXPECT_EQ(check[1]->hasColour, 1);
    EXPECT_EQ(check[1]->colour[0], 96);
    EXPECT_EQ(check[1]->colour[2], 96);
    EXPECT_EQ(check[1]->alpha, 0x50);

    // A scroll bar's arrow buttons draw their arrow after the bevels; a button whose picture
    // replaces the built-in look has no bevels: its one item is the picture.
    Widget *bar = make(WIDGET_CLASS_SCROLLBAR);
    ASSERT_EQ(Widget_build(bar), 0);
    Widget *arrow = Widget_findChildOfRole(bar, 0, WIDGET_CLASS_BUTTON);
    ASSERT_NE(arrow, nullptr);
    const std::vector<const WidgetItem *> arrowItems = itemsOf(facetOf(arrow, WIDGET_CLASS_BUTTON));
    ASSERT_EQ(arrowItems.size(), 4u);
    EXPECT_EQ(arrowItems[3]->colour[0], 128);
    EXPECT_EQ(WidgetItem_contentRefs(arrowItems[3]), 1) << "the arrow is the widget's own";
    Widget_destroy(bar);
    Widget *picture = make(WIDGET_CLASS_BUTTON);
    ASSERT_EQ(Widget_setImageSource(picture, Url_fromString(u"file:///nowhere/picture.png"), 96), 0);
    Widget_build(picture);
    const std::vector<const WidgetItem *> pictureItems = itemsOf(facetOf(picture, WIDGET_CLASS_BUTTON));
    ASSERT_EQ(pictureItems.size(), 1u);
    EXPECT_NE(WidgetItem_getPicture(pictureItems[0]), nullptr);
    EXPECT_EQ(WidgetItem_getPath(pictureItems[0]), nullptr);
    Widget_destroy(picture);

    // Outliving the registry: the copies keep the paths alive.
    Widget *box = make(WIDGET_CLASS_CHECKBOX);
    ASSERT_EQ(Widget_build(box), 0);
    WidgetRegistry_stop(ctx);
    const std::vector<const WidgetItem *> kept = itemsOf(facetOf(box, WIDGET_CLASS_CHECKBOX));
    ASSERT_EQ(kept.size(), 6u);
    for (const WidgetItem *i : kept) {
        EXPECT_EQ(WidgetItem_contentRefs(i), 1);
        ASSERT_NE(WidgetItem_getPath(i), nullptr);
        EXPECT_GT(Path_getDataSize(WidgetItem_getPath(i)), 0);
    }
    Widget_destroy(box);
    // A widget made without an engine builds its items from the built-in look.
    Widget *loose = nullptr;
    ASSERT_EQ(Widget_create(nullptr, WIDGET_CLASS_RADIO, nullptr, &loose), 0);
    EXPECT_EQ(itemsOf(facetOf(loose, WIDGET_CLASS_RADIO)).size(), 10u);
    Widget_destroy(loose);
}

// A text label's text is a deep copy of its class's empty template text: setting one label's text
// changes neither the template nor another label, and a deep copy of a text item owns its copy.
TEST_F(WidgetRegistryTest, ALabelOwnsACopyOfTheTemplateText)
{
    const std::vector<const WidgetItem *> templ = itemsOf(WidgetRegistry_findClass(ctx, WIDGET_CLASS_LABEL));
    ASSERT_EQ(templ.size(), 1u);
    const WidgetText *shared = WidgetItem_getText(templ[0]);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(templ[0]->stateMask, 0) << "the face never draws it";
    Widget *a = make(WIDGET_CLASS_LABEL), *b = make(WIDGET_CLASS_LABEL);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(Widget_setEditText(a, u"first", 5), 0);
    char16_t *ta = nullptr, *tb = nullptr;
    ASSERT_EQ(Widget_getEditText(a, &ta), 0);
    ASSERT_EQ(Widget_getEditText(b, &tb), 0);
    EXPECT_EQ(std::u16string(ta), u"first");
    EXPECT_EQ(std::u16string(tb), u"");
    Pal_Mem_free(ta);
    Pal_Mem_free(tb);
    EXPECT_EQ(shared->length, 0u);
    EXPECT_NE(Widget_labelState(a)->text, shared);
    EXPECT_EQ(Widget_labelState(a)->text->alignment, WIDGET_ALIGN_LABEL);

    WidgetItem *copy = nullptr;
    ASSERT_EQ(WidgetItem_copyDeep(Widget_labelState(a)->item, &copy), 0);
    WidgetText *own = WidgetItem_getText(copy);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, Widget_labelState(a)->text);
    EXPECT_NE(own->text, Widget_labelState(a)->text->text);
    EXPECT_EQ(std::u16string(own->text, own->length), u"first");
    // Replacing the copy's text through the item replaces it whole, leaving the label's.
    WidgetText *other = static_cast<WidgetText *>(Pal_Mem_calloc(1, sizeof(WidgetText)));
    ASSERT_EQ(WidgetText_set(other, u"xy", 2), 0);
    ASSERT_EQ(WidgetItem_setText(copy, other), 0);
    EXPECT_EQ(std::u16string(own->text, own->length), u"xy");
    EXPECT_EQ(std::u16string(Widget_labelState(a)->text->text), u"first");
    WidgetItem_release(copy);
    Widget_destroy(a);
    Widget_destroy(b);
}

// The face's state word, caption and picture through its accessors: a new button wants a caption
// and has the built-in look; a picture clears that look and suppresses the caption; widgets
// without the face answer 0 and free a picture given to them.
TEST_F(WidgetRegistryTest, TheFaceKeepsItsCaptionAndPictureState)
{
    Widget *button = make(WIDGET_CLASS_BUTTON);
    ASSERT_NE(button, nullptr);
    uint32_t state = 0xFFFFFFFF;
    ASSERT_EQ(Face_getState(button, &state), 0);
    EXPECT_EQ(state, FACE_STATE_INITIAL & 0xFFFFu);
    EXPECT_EQ(Face_captionWanted(button), 1);
    EXPECT_EQ(Face_hasPicture(button), 0);
    ASSERT_EQ(Face_setCaptionWanted(button, 0), 0);
    EXPECT_EQ(Face_captionWanted(button), 0);
    Widget *none = nullptr;
    EXPECT_EQ(Face_makeCaption(button, nullptr, &none), 0);
    EXPECT_EQ(none, nullptr) << "no caption is wanted";
    ASSERT_EQ(Face_setCaptionWanted(button, 1), 0);
    const Rect where{100, 200, 30000, 9000};
    Widget *label = nullptr;
    ASSERT_EQ(Face_makeCaption(button, &where, &label), 0);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(Widget_hasClass(label, WIDGET_CLASS_LABEL));
    EXPECT_EQ(Widget_getParent(label), button);
    Rect got{};
    ASSERT_EQ(Widget_getRect(label, &got), 0);
    EXPECT_EQ(got.x0, 100);
    EXPECT_EQ(got.y1, 9000);
    Widget_destroy(button);

    Widget *picture = make(WIDGET_CLASS_BUTTON);
    ASSERT_EQ(Face_setPicture(picture, Url_fromString(u"file:///nowhere/a.png"), 96), 0);
    ASSERT_EQ(Face_setPicture(picture, Url_fromString(u"file:///nowhere/b.png"), 72), 0); /* the first freed */
    EXPECT_EQ(Face_hasPicture(picture), 1);
    EXPECT_EQ(((FaceState *)Widget_state(picture, WIDGET_CLASS_FACE))->word & FACE_BUILT_IN_LOOK, 0u);
    ASSERT_EQ(Widget_build(picture), 0);
    EXPECT_EQ(Widget_childCount(picture), 0) << "a picture shows no caption";
    ASSERT_EQ(Face_makeCaption(picture, nullptr, &label), 0);
    EXPECT_EQ(label, nullptr);
    ASSERT_EQ(Face_setBuiltInLook(picture, 1), 0);
    EXPECT_NE(((FaceState *)Widget_state(picture, WIDGET_CLASS_FACE))->word & FACE_BUILT_IN_LOOK, 0u);
    Widget_destroy(picture);

    Widget *field = make(WIDGET_CLASS_TEXTFIELD);
    EXPECT_EQ(Face_setPicture(field, Url_fromString(u"file:///nowhere/c.png"), 96), 0);
    EXPECT_EQ(Face_hasPicture(field), 0);
    EXPECT_EQ(Face_captionWanted(field), 0);
    ASSERT_EQ(Face_getState(field, &state), 0);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(Face_getState(field, nullptr), WIDGET_ERR_INVALID);
    Widget_destroy(field);
}

// Outlines are rectangle items: made absolute or relative to their box, each layout of a text
// field, list box or scroll bar replaces its outline with one of its new size (state mask 16,
// opaque), and the item's rectangle, mask and alpha are its own to change.
TEST_F(WidgetRegistryTest, OutlinesAreRectangleItemsRemadeByEachLayout)
{
    Engine_Context *c = ctx;
    auto bounds = [c](const WidgetItem *item) {
        Rect r{-1, -1, -1, -1};
        EXPECT_NE(WidgetItem_getPath(item), nullptr);
        if (WidgetItem_getPath(item)) {
            EXPECT_EQ(Path_getBounds(c, WidgetItem_getPath(item), &r), 0);
        }
        return r;
    };
    const Rect box{1000, 2000, 31000, 12000};
    WidgetItem *absolute = nullptr, *relative = nullptr;
    ASSERT_EQ(WidgetItem_makeRect(&absolute, 16, &box, 0, 255), 0);
    ASSERT_EQ(WidgetItem_makeRect(&relative, 16, &box, 1, 200), 0);
    Rect a = bounds(absolute), r = bounds(relative);
    EXPECT_EQ(a.x0, 1000);
    EXPECT_EQ(a.y0, 2000);
    EXPECT_EQ(a.x1, 31000);
    EXPECT_EQ(a.y1, 12000);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y0, 0);
    EXPECT_EQ(r.x1, 30000);
    EXPECT_EQ(r.y1, 10000);
    EXPECT_EQ(WidgetItem_getStateMask(relative), 16);
    EXPECT_EQ(relative->alpha, 200);
    ASSERT_EQ(WidgetItem_setStateMask(relative, 3), 0);
    ASSERT_EQ(WidgetItem_setAlpha(relative, 17), 0);
    ASSERT_EQ(WidgetItem_setRect(relative, &box), 0);
    Rect stored{};
    ASSERT_EQ(WidgetItem_getRect(relative, &stored), 0);
    EXPECT_EQ(stored.x1, 31000);
    EXPECT_EQ(WidgetItem_getStateMask(relative), 3);
    EXPECT_EQ(relative->alpha, 17);
    EXPECT_EQ(WidgetItem_makeRect(nullptr, 16, &box, 0, 255), WIDGET_ERR_INVALID);
    EXPECT_EQ(WidgetItem_setAlpha(nullptr, 1), WIDGET_ERR_INVALID);
    WidgetItem_release(absolute);
    WidgetItem_release(relative);

    struct Case {
        int classId;
        std::function<WidgetItem *(Widget *)> outline;
    } cases[] = {
        {WIDGET_CLASS_TEXTFIELD, [](Widget *w) { return ((TextFieldState *)Widget_state(w, WIDGET_CLASS_TEXTFIELD))->border; }},
        {WIDGET_CLASS_LISTBOX, [](Widget *w) { return ((ListState *)Widget_state(w, WIDGET_CLASS_LISTBOX))->frame; }},
        {WIDGET_CLASS_SCROLLBAR, [](Widget *w) { return ((ScrollState *)Widget_state(w, WIDGET_CLASS_SCROLLBAR))->outline; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.classId);
        Widget *w = make(k.classId);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(Widget_build(w), 0);
        EXPECT_EQ(k.outline(w), nullptr) << "nothing before a layout";
        for (int32_t width : {60000, 90000}) {
            WidgetLayoutRequest req{};
            req.rect = Rect{5000, 7000, 5000 + width, 7000 + 20000};
            req.widthGiven = req.heightGiven = 1;
            ASSERT_EQ(Widget_layout(w, &req), 0);
            const WidgetItem *o = k.outline(w);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(WidgetItem_getStateMask(o), WIDGET_ITEM_OUTLINE);
            EXPECT_EQ(o->alpha, 255);
            Rect got = bounds(o), mine{};
            Widget_getRect(w, &mine);
            EXPECT_EQ(got.x0, 0);
            EXPECT_EQ(got.y0, 0);
            EXPECT_EQ(got.x1, mine.x1 - mine.x0);
            EXPECT_EQ(got.y1, mine.y1 - mine.y0);
            EXPECT_EQ(got.x1, width) << "the outline follows the new size";
        }
        Widget_destroy(w);
    }
}

// The text of a text item through its accessors: a replaced selection puts the cursor after the
// new text, ends are clamped to the length, the mask changes the drawing, not the characters, and
// an item that holds no text answers 0 to its getters and 6656 to its setters.
TEST_F(WidgetRegistryTest, ATextItemsSelectionAlignmentAndMask)
{
    Widget *label = make(WIDGET_CLASS_LABEL);
    ASSERT_NE(label, nullptr);
    WidgetItem *item = nullptr;
    ASSERT_EQ(Label_getTextItem(label, &item), 0);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(Widget_setEditText(label, u"abcdefg", 7), 0);
    EXPECT_EQ(WidgetText_getLength(item), 7u);
    ASSERT_EQ(WidgetText_setSelectionStart(item, 2), 0);
    ASSERT_EQ(WidgetText_setSelectionEnd(item, 5), 0);
    ASSERT_EQ(WidgetText_replaceSelection(WidgetItem_getText(item), u"XY", 2), 0);
    EXPECT_EQ(std::u16string(WidgetText_getText(item)), u"abXYfg");
    EXPECT_EQ(WidgetText_getSelectionStart(item), 4u);
    EXPECT_EQ(WidgetText_getSelectionEnd(item), 4u);
    ASSERT_EQ(WidgetText_setSelectionEnd(item, 100000), 0);
    EXPECT_EQ(WidgetText_getSelectionEnd(item), 6u);
    // An empty replacement of an empty selection changes nothing.
    ASSERT_EQ(WidgetText_setSelectionStart(item, 6), 0);
    ASSERT_EQ(WidgetText_replaceSelection(WidgetItem_getText(item), u"", 0), 0);
    EXPECT_EQ(std::u16string(WidgetText_getText(item)), u"abXYfg");
    ASSERT_EQ(WidgetText_setMaskChar(item, u'*'), 0);
    ASSERT_EQ(WidgetText_setAlignment(item, WIDGET_ALIGN_AREA), 0);
    ASSERT_EQ(WidgetText_setMultiLine(item, 5), 0);
    EXPECT_EQ(WidgetItem_getText(item)->mask, u'*');
    EXPECT_EQ(WidgetItem_getText(item)->alignment, WIDGET_ALIGN_AREA);
    EXPECT_EQ(WidgetItem_getText(item)->multiLine, 1);
    EXPECT_EQ(std::u16string(WidgetText_getText(item)), u"abXYfg") << "the mask is only drawn";
    // Setting the label's text again makes it a one-line centred label.
    ASSERT_EQ(Widget_setEditText(label, u"z", 1), 0);
    EXPECT_EQ(WidgetItem_getText(item)->alignment, WIDGET_ALIGN_LABEL);
    EXPECT_EQ(WidgetItem_getText(item)->multiLine, 0);
    Widget_destroy(label);

    WidgetItem *path = nullptr;
    const Rect r{0, 0, 10, 10};
    ASSERT_EQ(WidgetItem_makeRect(&path, 16, &r, 0, 255), 0);
    EXPECT_EQ(WidgetText_getLength(path), 0u);
    EXPECT_EQ(WidgetText_getSelectionEnd(path), 0u);
    EXPECT_EQ(WidgetText_getText(path), nullptr);
    EXPECT_EQ(WidgetText_setSelectionStart(path, 1), WIDGET_ERR_INVALID);
    EXPECT_EQ(WidgetText_setMaskChar(path, u'*'), WIDGET_ERR_INVALID);
    WidgetItem_release(path);
    Widget *field = make(WIDGET_CLASS_TEXTFIELD);
    EXPECT_EQ(Label_getTextItem(field, &item), WIDGET_ERR_INVALID);
    EXPECT_EQ(item, nullptr);
    Widget_destroy(field);
}

// A widget is built once however often it is asked, can be bound to its element only once built
// (6657 before, the element left without a widget), and reports a one-unit square at its origin
// while it is not shown, whatever size it holds.
TEST_F(WidgetRegistryTest, BuildOnceAttachOnlyWhenBuiltAndAHiddenWidgetsRect)
{
    WidgetClass *mine = static_cast<WidgetClass *>(Pal_Mem_calloc(1, sizeof(WidgetClass)));
    mine->parent = WIDGET_CLASS_BASE;
    mine->build = testBuild;
    ASSERT_EQ(WidgetRegistry_registerClass(ctx, kTestClass, mine), 0);
    Widget *w = make(kTestClass);
    ASSERT_NE(w, nullptr);

    Edr_Node *element = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc(), Edr_Doc_getRoot(doc()), EDR_POS_LAST_CHILD, 5, &element), 0);
    EXPECT_EQ(Widget_attach(w, doc(), element), WIDGET_ERR_NOT_BUILT);
    EXPECT_EQ(Widget_ofNode(element), nullptr);

    built = 0;
    ASSERT_EQ(Widget_build(w), 0);
    ASSERT_EQ(Widget_build(w), 0);
    EXPECT_EQ(built, 1);

    const Rect big{2000, 3000, 70000, 90000};
    ASSERT_EQ(Widget_setRect(w, &big), 0);
    Rect r{};
    w->flags &= ~WIDGET_FLAG_SHOWN;
    ASSERT_EQ(Widget_getRect(w, &r), 0);
    EXPECT_EQ(r.x0, 2000);
    EXPECT_EQ(r.y0, 3000);
    EXPECT_EQ(r.x1, 2001);
    EXPECT_EQ(r.y1, 3001);
    w->flags |= WIDGET_FLAG_SHOWN;
    ASSERT_EQ(Widget_getRect(w, &r), 0);
    EXPECT_EQ(r.x1, 70000);
    EXPECT_EQ(r.y1, 90000);

    // Built, it is bound, and goes with its element.
    ASSERT_EQ(Widget_attach(w, doc(), element), 0);
    EXPECT_EQ(Widget_ofNode(element), w);
    Edr_Obj_release(doc(), element);
}
