// The focus highlight on laid-out HTML pages: the fill and outline items around the focused
// element (one outline around a link broken over lines, or only the fragments touching a given
// part), the colours by state and recolouring in place, the highlight drawn on the page's pixels,
// the focus carried over a new layout pass, the sibling fallback, disabled controls, and the
// focus passed up from a link inside an iframe and cleared down into it.
#include "engine_draw_fixture.h"

#include <QFile>
#include <QImage>
#include <cstring>
#include <mutex>

#include "edr_events.h"
#include "edr_focus.h"
#include "edr_navigate.h"
#include "event.h"
#include "focus_highlight.h"
#include "focus_move.h"
#include "focus_order.h"
#include "font.h"
#include "frameitem.h"
#include "layout_install.h"
#include "layout_view.h"
#include "layoutservices.h"
#include "sandbox.h"
#include "screen565.h"
#include "screenshot.h"
#include "shapeitems.h"
#include "viewstate.h"
#include "wait.h"

namespace {

const uint32_t kLime = 0x00FF00;
const uint32_t kAqua = 0x00FFFF;

// The key events the document handles at their target, seen by the handler observer.
std::mutex g_targetLock;
std::vector<std::pair<Edr_Node *, int>> g_targetEvents;
void observeTarget(Edr_Doc *, Edr_Node *node, Edr_NodeEvent *event, Edr_Handler *, int phase, void *)
{
    if (phase == 0 && event && event->kind == EDR_EVENT_KEY) {
        std::lock_guard<std::mutex> g(g_targetLock);
        g_targetEvents.push_back({node, event->type});
    }
}

class FocusHighlightTest : public EngineDrawTest<HtmlLayoutTest> {
protected:
    Edr_Doc *page(const std::string &body)
    {
        Edr_Doc *d = parse("<html><body style='margin:10px;font:16px \"DejaVu Sans\"'>" + body + "</body></html>");
        if (!d)
            return nullptr;
        EXPECT_EQ(Layout_setViewSize(ctx, d, TestScreen565::W, TestScreen565::H), 0);
        EXPECT_EQ(layoutPage(d), 0);
        return d;
    }
    static std::vector<Edr_Node *> links(Edr_Doc *d)
    {
        std::vector<Edr_Node *> r;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (Edr_Node_getType(n) == EDR_NODE_GROUP && Edr_Node_isLinkGroup(n))
                r.push_back(n);
        });
        return r;
    }
    static std::vector<DisplayItem *> focusItems(LayoutView *v)
    {
        std::vector<DisplayItem *> r;
        for (DisplayItem *i = v ? v->focusItems : nullptr; i; i = i->next)
            r.push_back(i);
        return r;
    }
    // The text items of an element, in paint order.
    std::vector<DisplayItem *> textItems(LayoutView *v, Edr_Node *element)
    {
        std::vector<DisplayItem *> r;
        for (DisplayItem *i : items(v))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node && Edr_Node_getParent(i->node) == element)
                r.push_back(i);
        return r;
    }
    static uint32_t colourOf(DisplayItem *i)
    {
        return (uint32_t)reinterpret_cast<ShapeItem *>(i)->fill.data;
    }
    // Layout's colour word (red in the low byte) as 0xRRGGBB and its alpha.
    static uint32_t rgbOf(uint32_t word) { return (word & 0xFF) << 16 | (word & 0xFF00) | (word >> 16 & 0xFF); }
    static uint32_t alphaOf(uint32_t word) { return word >> 24; }
    static Rect unionOf(const std::vector<DisplayItem *> &v)
    {
        Rect r = Layout_itemBounds(v[0]);
        for (DisplayItem *i : v) {
            Rect b = Layout_itemBounds(i);
            Rect_union(&r, &b);
        }
        return r;
    }
    static bool contains(const Rect &outer, const Rect &inner)
    {
        return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
    }
};

TEST_F(FocusHighlightTest, LinkOverTwoLinesGetsOneOutlineAndAPartOnlyWhatTouchesIt)
{
    // The link breaks over two lines; then a second link's fragments lie far apart.
    Edr_Doc *d = page("<p style='width:120px'>go <a href='a.html'>alpha beta gamma delta</a> end</p>"
                      "<p><a href='b.html'>one<br><br><br><br>two</a></p>");
    ASSERT_NE(d, nullptr);
    const auto ls = links(d);
    ASSERT_EQ(ls.size(), 2u);
    LayoutView *v = pageView(d);
    const auto first = textItems(v, ls[0]);
    ASSERT_GE(first.size(), 2u) << "the link should break over lines";

    ASSERT_EQ(Focus_set(d, ls[0], nullptr, 0), 0);
    auto hl = focusItems(v);
    ASSERT_EQ(hl.size(), 2u);
    // Fill first, then the outline; both marked as highlight items, lime at alpha 64 and opaque.
    EXPECT_EQ(reinterpret_cast<ShapeItem *>(hl[0])->mode->mode, SHAPE_MODE_FILL);
    EXPECT_EQ(reinterpret_cast<ShapeItem *>(hl[1])->mode->mode, SHAPE_MODE_STROKE);
    EXPECT_EQ(reinterpret_cast<ShapeItem *>(hl[1])->mode->stroke.width, FOCUS_OUTLINE_WIDTH);
    for (DisplayItem *i : hl)
        EXPECT_TRUE(i->flags & ITEM_FLAG_HIGHLIGHT_ITEM);
    EXPECT_EQ(rgbOf(colourOf(hl[0])), 0x007F00u);
    EXPECT_EQ(alphaOf(colourOf(hl[0])), 64u);
    EXPECT_EQ(rgbOf(colourOf(hl[1])), kLime);
    EXPECT_EQ(alphaOf(colourOf(hl[1])), 255u);
    // One outline holds every fragment, and each fragment is marked highlighted.
    Rect outline = Layout_itemBounds(hl[1]);
    EXPECT_TRUE(contains(outline, unionOf(first)));
    for (DisplayItem *i : first)
        EXPECT_EQ(i->flags & ITEM_FLAG_FOCUS_MARKS, (uint32_t)ITEM_FLAG_FOCUS_MARKS);
    Edr_Node *got = nullptr;
    int state = -1;
    ASSERT_EQ(Focus_get(d, &got, nullptr, &state), 0);
    EXPECT_EQ(got, ls[0]);
    EXPECT_EQ(state, 0);
    Edr_Obj_release(d, got);
    EXPECT_TRUE(Focus_hasFocus(d));
    EXPECT_TRUE(Focus_isFocused(d, ls[0], nullptr));
    EXPECT_FALSE(Focus_isFocused(d, ls[1], nullptr));

    // Setting the same focus again changes nothing: the very same items stay.
    ASSERT_EQ(Focus_set(d, ls[0], nullptr, 0), 0);
    EXPECT_EQ(focusItems(v), hl);

    // The second link with its first fragment as the part: "two" is far below and is left out.
    const auto second = textItems(v, ls[1]);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_EQ(Focus_set(d, ls[1], second[0], 0), 0);
    hl = focusItems(v);
    ASSERT_EQ(hl.size(), 2u);
    outline = Layout_itemBounds(hl[1]);
    const Rect one = Layout_itemBounds(second[0]), two = Layout_itemBounds(second[1]);
    EXPECT_TRUE(contains(outline, one));
    EXPECT_GT(outline.y0, two.y1) << "the far fragment must not be outlined";
    EXPECT_EQ(second[1]->flags & ITEM_FLAG_FOCUS_MARKS, (uint32_t)ITEM_FLAG_FOCUSABLE);
    // The first link's fragments went back to focusable.
    for (DisplayItem *i : first)
        EXPECT_EQ(i->flags & ITEM_FLAG_FOCUS_MARKS, (uint32_t)ITEM_FLAG_FOCUSABLE);
    EXPECT_TRUE(Focus_isFocused(d, ls[1], second[0]));
    EXPECT_FALSE(Focus_isFocused(d, ls[1], second[1]));
    // Without a part the whole link is outlined again.
    ASSERT_EQ(Focus_set(d, ls[1], nullptr, 0), 0);
    EXPECT_TRUE(contains(Layout_itemBounds(focusItems(v)[1]), unionOf(second)));

    ASSERT_EQ(Focus_clear(d), 0);
    EXPECT_TRUE(focusItems(v).empty());
    EXPECT_FALSE(Focus_hasFocus(d));
}

TEST_F(FocusHighlightTest, HighlightIsDrawnAroundTheElementAndActivationRecoloursAControlInPlace)
{
    Edr_Doc *d = page("<p><a href='a.html' style='color:black;text-decoration:none'>linked text</a></p>"
                      "<p><input value=abc style='width:100px'></p>");
    ASSERT_NE(d, nullptr);
    const auto ls = links(d);
    ASSERT_EQ(ls.size(), 1u);
    const auto inputs = elements(d, {64});
    ASSERT_EQ(inputs.size(), 1u);
    LayoutView *v = pageView(d);
    auto px = [](LayoutUnit u) { return int(u * 96.0 / 65536 + 0.5); };
    auto draw = [&](TestScreen565 &s, const char *name) {
        const Matrix m{0x10000, 0, 0, 0x10000, 0, 0};
        ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), TestScreen565::W, TestScreen565::H,
                              TestScreen565::W * 2, QImage::Format_RGB16),
                       name);
    };
    auto strong = [](uint32_t c, uint32_t want) {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return want == kLime ? g > 200 && r < 90 && b < 90 : g > 200 && b > 200 && r < 90;
    };
    auto tinted = [](uint32_t c, uint32_t want) {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return want == kLime ? g > r + 30 && g > b + 30 : g > r + 30 && b > r + 30;
    };
    // The outline runs along the outside of the element's box and its inside is tinted (the text
    // still shows through); far from it the page stays white.
    auto check = [&](const TestScreen565 &s, const Rect &box, uint32_t colour, bool text) {
        const int left = px(box.x0), right = px(box.x1), top = px(-box.y1), bottom = px(-box.y0);
        int outline = 0;
        for (int x = left; x < right; x++)
            for (int y = top - 4; y < top; y++)
                outline += strong(s.rgb(x, y), colour);
        EXPECT_GT(outline, (right - left) / 2) << std::hex << colour;
        int tint = 0, ink = 0;
        for (int x = left + 1; x < right - 1; x++)
            for (int y = top + 1; y < bottom - 1; y++) {
                const uint32_t c = s.rgb(x, y);
                tint += tinted(c, colour) && !strong(c, colour);
                ink += ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 200;
            }
        EXPECT_GT(tint, (right - left) * (bottom - top) / 3) << std::hex << colour;
        if (text) {
            EXPECT_GT(ink, 10) << std::hex << colour;
        }
        EXPECT_EQ(s.rgb(TestScreen565::W - 5, TestScreen565::H - 5), 0xFFFFFFu);
    };

    TestScreen565 plain;
    draw(plain, "layout_focus_none");
    ASSERT_EQ(Focus_set(d, ls[0], nullptr, 0), 0);
    TestScreen565 focused;
    draw(focused, "layout_focus_link");
    check(focused, unionOf(textItems(v, ls[0])), kLime, true);
    // The same place without the focus is plain white around the text.
    const Rect text = unionOf(textItems(v, ls[0]));
    EXPECT_EQ(plain.rgb(px(text.x0) + 5, px(-text.y1) - 2), 0xFFFFFFu);

    // A link is activated by pressing it: it gets the key down, press and up in that order, and
    // its highlight keeps its colours and state.
    const auto linkItems = focusItems(v);
    {
        std::lock_guard<std::mutex> g(g_targetLock);
        g_targetEvents.clear();
    }
    Edr_setHandlerObserver(observeTarget, nullptr);
    ASSERT_EQ(Focus_activate(d, 2), 0);
    const std::vector<std::pair<Edr_Node *, int>> keys = {
        {ls[0], EDR_DOM_KEYDOWN}, {ls[0], EDR_DOM_KEYPRESS}, {ls[0], EDR_DOM_KEYUP}};
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> g(g_targetLock);
        return g_targetEvents == keys;
    }));
    Edr_setHandlerObserver(nullptr, nullptr);
    EXPECT_EQ(Focus_getState(d), 0);
    EXPECT_EQ(focusItems(v), linkItems);
    EXPECT_EQ(rgbOf(colourOf(linkItems[1])), kLime);

    // A form control handles its own activation: the same two items take the aqua pair.
    ASSERT_EQ(Focus_set(d, inputs[0], nullptr, 0), 0);
    const auto hl = focusItems(v);
    ASSERT_EQ(hl.size(), 2u);
    ASSERT_EQ(Focus_activate(d, 2), 0);
    EXPECT_EQ(focusItems(v), hl);
    EXPECT_EQ(rgbOf(colourOf(hl[1])), kAqua);
    EXPECT_EQ(rgbOf(colourOf(hl[0])), 0x007F7Fu);
    EXPECT_EQ(alphaOf(colourOf(hl[0])), 64u);
    EXPECT_EQ(Focus_getState(d), 2);
    Rect field{};
    ASSERT_EQ(Focus_getElementBounds(d, inputs[0], &field), 0);
    TestScreen565 active;
    draw(active, "layout_focus_active_field");
    check(active, field, kAqua, false); /* the field draws no text in this engine */
    // And back to the focus colours.
    ASSERT_EQ(Focus_activate(d, 0), 0);
    EXPECT_EQ(rgbOf(colourOf(hl[1])), kLime);
    EXPECT_EQ(Focus_getState(d), 0);
}

TEST_F(FocusHighlightTest, ColoursComeFromTheSettingsAndMissingOnesAreStored)
{
    Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_FocusBorderColour", (int)0xFF000080, 0);
    Edr_Doc *d = page("<p><a href='a.html'>x</a></p>");
    ASSERT_NE(d, nullptr);
    ViewState *s = Edr_Doc_getFocusState(d);
    ASSERT_NE(s, nullptr);
    const uint8_t border[4] = {0xFF, 0x00, 0x00, 0x80}, fill[4] = {0x00, 0x7F, 0x00, 0x40};
    const uint8_t activeBorder[4] = {0x00, 0xFF, 0xFF, 0xFF}, activeFill[4] = {0x00, 0x7F, 0x7F, 0x40};
    EXPECT_EQ(memcmp(s->focusBorder, border, 4), 0);
    EXPECT_EQ(memcmp(s->focusFill, fill, 4), 0);
    EXPECT_EQ(memcmp(s->activeBorder, activeBorder, 4), 0);
    EXPECT_EQ(memcmp(s->activeFill, activeFill, 4), 0);
    // The three missing keys now hold their defaults, red in the top byte.
    EXPECT_EQ((uint32_t)Config_getIntA(ctx, ctx->pal.config, nullptr, "Drovan_FocusFillColour", 1), 0x007F0040u);
    EXPECT_EQ((uint32_t)Config_getIntA(ctx, ctx->pal.config, nullptr, "Drovan_ActiveBorderColour", 1), 0x00FFFFFFu);
    EXPECT_EQ((uint32_t)Config_getIntA(ctx, ctx->pal.config, nullptr, "Drovan_ActiveFillColour", 1), 0x007F7F40u);
}

TEST_F(FocusHighlightTest, NewPassKeepsTheFocusOnItsNewBoxes)
{
    Edr_Doc *d = page("<p><a href='a.html'>first</a> <a href='b.html'>second</a></p>");
    ASSERT_NE(d, nullptr);
    const auto ls = links(d);
    ASSERT_EQ(ls.size(), 2u);
    ASSERT_EQ(Focus_set(d, ls[1], nullptr, 2), 0);
    LayoutView *before = pageView(d);
    const Rect was = Layout_itemBounds(focusItems(before)[1]);
    // A narrower screen: the pass replaces the view; the focus is drawn on the new one.
    ASSERT_EQ(Layout_setViewSize(ctx, d, 60, TestScreen565::H), 0);
    ASSERT_EQ(layoutPage(d), 0);
    LayoutView *after = pageView(d);
    const auto hl = focusItems(after);
    ASSERT_EQ(hl.size(), 2u);
    EXPECT_TRUE(contains(Layout_itemBounds(hl[1]), unionOf(textItems(after, ls[1]))));
    EXPECT_NE(Layout_itemBounds(hl[1]).y1, was.y1) << "the second link should have moved to its own line";
    EXPECT_EQ(rgbOf(colourOf(hl[1])), kAqua) << "the state survives the pass";
    Rect r{};
    int index = -1;
    ASSERT_EQ(Focus_getInnermost(d, &index, &r, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(r.x0, Layout_itemBounds(hl[1]).x0);
    EXPECT_EQ(r.y1, Layout_itemBounds(hl[1]).y1);
}

TEST_F(FocusHighlightTest, BoxlessElementPassesTheFocusOnAndDisabledControlsRefuseIt)
{
    Edr_Doc *d = page("<p><a href='h.html' style='display:none'>hidden</a><a href='v.html'>shown</a></p>"
                      "<form><input id=off disabled value=no><input id=on value=yes></form>");
    ASSERT_NE(d, nullptr);
    const auto ls = links(d);
    ASSERT_EQ(ls.size(), 2u);
    Rect m{};
    EXPECT_EQ(Focus_measure(d, ls[0], nullptr, &m), FOCUS_NO_BOX);
    EXPECT_EQ(Focus_measure(d, ls[1], nullptr, &m), 0);
    EXPECT_FALSE(Rect_isEmpty(&m));
    // The hidden link gives its focus to the next sibling.
    ASSERT_EQ(Focus_set(d, ls[0], nullptr, 0), 0);
    Edr_Node *got = nullptr;
    ASSERT_EQ(Focus_get(d, &got, nullptr, nullptr), 0);
    EXPECT_EQ(got, ls[1]);
    Edr_Obj_release(d, got);
    // A disabled field leaves the focus where it was; an enabled one takes it.
    const auto inputs = elements(d, {64});
    ASSERT_EQ(inputs.size(), 2u);
    ASSERT_EQ(Focus_set(d, inputs[0], nullptr, 0), 0);
    ASSERT_EQ(Focus_get(d, &got, nullptr, nullptr), 0);
    EXPECT_EQ(got, ls[1]);
    Edr_Obj_release(d, got);
    ASSERT_EQ(Focus_set(d, inputs[1], nullptr, 0), 0);
    ASSERT_EQ(Focus_get(d, &got, nullptr, nullptr), 0);
    EXPECT_EQ(got, inputs[1]);
    Edr_Obj_release(d, got);
    EXPECT_EQ(focusItems(pageView(d)).size(), 2u);
    // The element bounds of the field hold its highlight's inside.
    Rect b{};
    ASSERT_EQ(Focus_getElementBounds(d, inputs[1], &b), 0);
    Rect inner{};
    ASSERT_EQ(Focus_getInnermostInner(d, nullptr, &inner, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(inner.x0, b.x0);
    EXPECT_EQ(inner.x1, b.x1);
    // An element no view shows has an empty union.
    ASSERT_EQ(Focus_getElementBounds(d, ls[0], &b), 0);
    EXPECT_EQ(b.x0, INT32_MAX);
    EXPECT_EQ(b.x1, INT32_MIN);

}

TEST_F(FocusHighlightTest, FocusPassedOnFromABoxlessElementIsRefusedByADisabledSibling)
{
    // The hidden link's next sibling is a disabled field: the focus is not handed to it.
    Edr_Doc *d = page("<form><a href='h.html' style='display:none'>hidden</a><input disabled value=no>"
                      "<input value=yes></form>");
    ASSERT_NE(d, nullptr);
    const auto ls = links(d);
    ASSERT_EQ(ls.size(), 1u);
    const auto inputs = elements(d, {64});
    ASSERT_EQ(inputs.size(), 2u);
    ASSERT_EQ(Edr_Node_getNextSibling(ls[0]), inputs[0]);
    ASSERT_EQ(Focus_set(d, inputs[1], nullptr, 0), 0);
    ASSERT_EQ(Focus_set(d, ls[0], nullptr, 0), 0);
    Edr_Node *got = nullptr;
    ASSERT_EQ(Focus_get(d, &got, nullptr, nullptr), 0);
    EXPECT_EQ(got, nullptr);
    if (got)
        Edr_Obj_release(d, got);
    EXPECT_TRUE(focusItems(pageView(d)).empty());
}

// What layout installs for the display manager (its focus at a point and its click on the focused
// node) is the focus record itself: the highlight drawn, the focus asked and cleared.
TEST_F(FocusHighlightTest, RecordOperationsInstalledForTheDisplayManagerAreTheHighlight)
{
    Layout_installCoreServices();
    const ViewState_FocusOps *ops = ViewState_focusOps();
    ASSERT_NE(ops, nullptr);
    Edr_Doc *d = page("<p><a href='a.html'>first</a> and <a href='b.html'>second</a></p>");
    ASSERT_NE(d, nullptr);
    const auto ls = links(d);
    ASSERT_EQ(ls.size(), 2u);
    LayoutView *v = pageView(d);

    ASSERT_EQ(ops->set(d, ls[1], nullptr, 2), 0);
    Edr_Node *got = nullptr;
    int state = -1;
    ASSERT_EQ(Focus_get(d, &got, nullptr, &state), 0);
    EXPECT_EQ(got, ls[1]);
    EXPECT_EQ(state, 2);
    if (got)
        Edr_Obj_release(d, got);
    const auto hl = focusItems(v);
    ASSERT_EQ(hl.size(), 2u);
    EXPECT_EQ(rgbOf(colourOf(hl[1])), kAqua); /* the active outline */
    const auto second = textItems(v, ls[1]);
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(contains(unionOf(hl), Layout_itemBounds(second[0])));
    EXPECT_EQ(ops->isFocused(d, ls[1], nullptr), 1);
    EXPECT_EQ(ops->isFocused(d, ls[0], nullptr), 0);

    ASSERT_EQ(ops->clear(d), 0);
    EXPECT_EQ(ops->isFocused(d, ls[1], nullptr), 0);
    EXPECT_TRUE(focusItems(v).empty());
    Layout_removeCoreServices();
    EXPECT_EQ(ViewState_focusOps(), nullptr);
}

// The innermost focused element (no reference kept), null when none.
static Edr_Node *focusedIn(Edr_Doc *d, Edr_Doc **where = nullptr)
{
    Edr_Doc *inner = nullptr;
    Edr_Node *e = nullptr;
    EXPECT_EQ(Focus_getInnermost(d, nullptr, nullptr, &inner, &e, nullptr, nullptr), 0);
    if (e)
        Edr_Obj_release(inner, e);
    if (where)
        *where = inner;
    Edr_Doc_release(inner);
    return e;
}

const uint32_t kForward = 256 | 1, kBackward = 1024 | 1;

// Filters that answer from a table of elements (1 passes over, 0 takes, anything else stops).
struct FilterTable {
    std::vector<std::pair<Edr_Node *, int>> answers;
    int otherwise = 0;
    std::vector<Edr_Node *> asked;
    static int ask(Edr_Doc *, Edr_Doc *, Edr_Node *candidate, const Rect *rect, uint32_t, void *data)
    {
        auto *t = static_cast<FilterTable *>(data);
        t->asked.push_back(candidate);
        EXPECT_LT(rect->x0, rect->x1);
        for (auto &a : t->answers)
            if (a.first == candidate)
                return a.second;
        return t->otherwise;
    }
};

TEST_F(FocusHighlightTest, ArrowKeysMoveInDocumentOrderPassingOverWhatCannotTakeTheFocus)
{
    Edr_Doc *d = page("<p><a href='a.html'>one</a> <a href='h.html' style='display:none'>hidden</a> "
                      "<input type=text disabled value=off> <a href='b.html'>two</a></p>"
                      "<p><input type=text value=on> <a href='c.html'>three</a></p>");
    ASSERT_NE(d, nullptr);
    const auto ls = links(d);
    ASSERT_EQ(ls.size(), 4u);
    Edr_Node *field = Doc_findFocusableByIndex(d, 3); /* one, hidden, two, the enabled field */
    ASSERT_NE(field, nullptr);

    // Without a focus nothing moves.
    int answer = -1;
    EXPECT_EQ(Focus_moveInOrder(d, kForward, 0, nullptr, nullptr, &answer), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(answer, FOCUS_ANSWER_NOTHING);
    EXPECT_EQ(focusedIn(d), nullptr);

    ASSERT_EQ(Focus_setByIndex(d, 0), 0);
    EXPECT_EQ(focusedIn(d), ls[0]);
    // Forwards: the hidden link and the disabled field are passed over; the last wraps round.
    const std::vector<Edr_Node *> forwards = {ls[2], field, ls[3], ls[0]};
    for (Edr_Node *want : forwards) {
        ASSERT_EQ(Focus_move(d, kForward, 0), 0);
        EXPECT_EQ(focusedIn(d), want);
    }
    ASSERT_EQ(Focus_move(d, kBackward, 0), 0);
    EXPECT_EQ(focusedIn(d), ls[3]);
    EXPECT_EQ(focusItems(pageView(d)).size(), 2u) << "the moved focus is drawn";

    // A filter passing over the first candidate lets the next one take the focus; one that stops
    // leaves the focus where it was and reports its answer.
    FilterTable pass{{{ls[0], 1}}, 0, {}};
    ASSERT_EQ(Focus_moveFiltered(d, kForward, 0, FilterTable::ask, &pass, &answer), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(pass.asked, std::vector<Edr_Node *>({ls[0], ls[2]}));
    EXPECT_EQ(focusedIn(d), ls[2]);
    FilterTable stop{{}, 7, {}};
    ASSERT_EQ(Focus_moveFiltered(d, kForward, 0, FilterTable::ask, &stop, &answer), 0);
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(focusedIn(d), ls[2]);
    // A filter passing over everything goes round once and ends with nothing to move to.
    FilterTable refuse{{}, 1, {}};
    EXPECT_EQ(Focus_moveFiltered(d, kForward, 0, FilterTable::ask, &refuse, &answer), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(refuse.asked.size(), 4u);
    EXPECT_EQ(focusedIn(d), ls[2]);

    // Tree order by index, hidden elements included; past the last there is none.
    Edr_Node *first = Doc_findFocusableByIndex(d, 0);
    EXPECT_EQ(first, ls[0]);
    Edr_Obj_release(d, first);
    EXPECT_EQ(Doc_findFocusableByIndex(d, 5), nullptr);
    EXPECT_EQ(Focus_setByIndex(d, 5), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(Focus_setByIndex(d, -1), 0);
    EXPECT_EQ(focusedIn(d), ls[2]);
    Edr_Obj_release(d, field);
}

TEST_F(FocusHighlightTest, SingleFocusableElementKeepsTheFocus)
{
    Edr_Doc *d = page("<p>text <a href='a.html'>only</a> text</p>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Focus_setByIndex(d, 0), 0);
    for (uint32_t nav : {kForward, kBackward}) {
        ASSERT_EQ(Focus_move(d, nav, 0), 0);
        EXPECT_EQ(focusedIn(d), links(d)[0]);
    }
}

// A page with an iframe whose page holds a link: the engine's pass lays out both documents.
class FocusHighlightFrameTest : public FocusHighlightTest {
protected:
    void SetUp() override
    {
        FocusHighlightTest::SetUp();
        ASSERT_EQ(Layout_installHooks(ctx), 0);
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
    }
    void TearDown() override
    {
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        for (Edr_Doc *d : pages)
            Engine_releaseDocument(d);
        pages.clear();
        FocusHighlightTest::TearDown();
        Layout_removeCoreServices();
    }
    static void onNavigate(Engine_Context *ctx, Event *e, void *, int *)
    {
        auto *r = static_cast<Edr_NavRequest *>(e->payload);
        if (r && Html_childLoadOf(r)) {
            EXPECT_EQ(Html_loadChildRequest(ctx, r), 1);
        }
    }
};

TEST_F(FocusHighlightFrameTest, LinkInAFrameFocusesTheFrameAboveAndClearingReachesIt)
{
    TestSandbox box;
    box.writeFile("a.html", "<html><body style='margin:0'><p style='margin:20px 0 0 30px'>"
                            "<a href='x.html'>inner</a></p></body></html>");
    const QString index = box.writeFile(
        "index.html", "<html><body style='margin:0'><div style='height:40px'></div>"
                      "<a href='top.html'>outer</a><br><iframe src=a.html width=200 height=100 frameborder=0>"
                      "</iframe></body></html>");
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
        Edr_Doc *s = Edr_Node_findFrameChild(iframes[0]) ? Edr_Node_findFrameChild(iframes[0])->u.frame.doc : nullptr;
        LayoutUnit w = 0, h = 0;
        Layout_frameViewSize(Edr_Node_findFrameChild(iframes[0]), &w, &h);
        Edr_readUnlock(d);
        sub = w > 0 ? s : nullptr;
        return sub && !links(sub).empty() && pageView(sub);
    }));
    ASSERT_EQ(layoutPage(d), 0);
    const auto inner = links(sub);
    ASSERT_EQ(inner.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return Focus_measure(sub, inner[0], nullptr, nullptr) == 0; }));

    ASSERT_EQ(Focus_set(sub, inner[0], nullptr, 0), 0);
    // The outer page's focus is the iframe element, drawn around the frame.
    Edr_Node *outerFocus = nullptr;
    ASSERT_EQ(Focus_get(d, &outerFocus, nullptr, nullptr), 0);
    EXPECT_EQ(outerFocus, iframes[0]);
    Edr_Obj_release(d, outerFocus);
    // The innermost focus is the link, its rectangle moved by the frame's place on the page.
    Edr_Doc *innerDoc = nullptr;
    Edr_Node *innerElement = nullptr;
    Rect r{}, own{};
    ASSERT_EQ(Focus_getInnermost(d, nullptr, &r, &innerDoc, &innerElement, nullptr, nullptr), 0);
    EXPECT_EQ(innerDoc, sub);
    EXPECT_EQ(innerElement, inner[0]);
    ASSERT_EQ(Focus_getInnermost(sub, nullptr, &own, nullptr, nullptr, nullptr, nullptr), 0);
    Rect frame{};
    ASSERT_EQ(Focus_get(d, &outerFocus, nullptr, nullptr), 0);
    Edr_Obj_release(d, outerFocus);
    ViewState *os = Edr_Doc_getFocusState(d);
    frame = os->focusRect;
    EXPECT_EQ(r.x0, own.x0 + frame.x0);
    EXPECT_EQ(r.y1, own.y1 + frame.y1);
    EXPECT_LT(r.y1, own.y1) << "the frame sits below the outer page's top";
    if (innerElement)
        Edr_Obj_release(innerDoc, innerElement);
    Edr_Doc_release(innerDoc);
    EXPECT_TRUE(Focus_hasFocus(d));
    // The same document and rectangle by the short form; an event posted to the outer page
    // reaches the link inside the frame.
    Edr_Doc *rectDoc = nullptr;
    Rect shortRect{};
    int shortIndex = -2;
    ASSERT_EQ(Focus_getRect(d, &rectDoc, &shortIndex, &shortRect), 0);
    EXPECT_EQ(rectDoc, sub);
    EXPECT_EQ(shortIndex, 0);
    EXPECT_EQ(shortRect.x0, r.x0);
    EXPECT_EQ(shortRect.y1, r.y1);
    Edr_Doc_release(rectDoc);
    {
        std::lock_guard<std::mutex> g(g_targetLock);
        g_targetEvents.clear();
    }
    Edr_setHandlerObserver(observeTarget, nullptr);
    Edr_NodeEvent key{};
    key.kind = EDR_EVENT_KEY;
    key.type = EDR_DOM_KEYUP;
    ASSERT_EQ(Focus_postEvent(d, &key), 0);
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> g(g_targetLock);
        return g_targetEvents == std::vector<std::pair<Edr_Node *, int>>{{inner[0], EDR_DOM_KEYUP}};
    }));
    Edr_setHandlerObserver(nullptr, nullptr);

    // Clearing the outer page clears the frame's page too.
    ASSERT_EQ(Focus_clear(d), 0);
    Edr_Node *left = nullptr;
    ASSERT_EQ(Focus_get(sub, &left, nullptr, nullptr), 0);
    EXPECT_EQ(left, nullptr);
    EXPECT_TRUE(focusItems(pageView(sub)).empty());
    EXPECT_TRUE(focusItems(pageView(d)).empty());
    EXPECT_FALSE(Focus_hasFocus(d));
    // Without a focus there is no rectangle's document and nothing to post to.
    rectDoc = sub;
    ASSERT_EQ(Focus_getRect(d, &rectDoc, nullptr, nullptr), 0);
    EXPECT_EQ(rectDoc, nullptr);
    EXPECT_EQ(Focus_postEvent(d, &key), 0);
}

} // namespace

TEST_F(FocusHighlightFrameTest, ArrowKeysEnterAFrameAndWrapRoundInsideIt)
{
    TestSandbox box;
    box.writeFile("a.html", "<html><body style='margin:0'><p><a href='x.html'>in1</a> <a href='y.html'>in2</a>"
                            "</p></body></html>");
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
        Edr_Doc *s = Edr_Node_findFrameChild(iframes[0]) ? Edr_Node_findFrameChild(iframes[0])->u.frame.doc : nullptr;
        LayoutUnit w = 0, h = 0;
        Layout_frameViewSize(Edr_Node_findFrameChild(iframes[0]), &w, &h);
        Edr_readUnlock(d);
        sub = w > 0 ? s : nullptr;
        return sub && links(sub).size() == 2 && pageView(sub);
    }));
    ASSERT_EQ(layoutPage(d), 0);
    const auto inner = links(sub), outer = links(d);
    ASSERT_EQ(outer.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return Focus_measure(sub, inner[1], nullptr, nullptr) == 0; }));

    ASSERT_EQ(Focus_set(d, outer[0], nullptr, 0), 0);
    // From the outer link the next candidate is the frame: the move goes on inside its page.
    ASSERT_EQ(Focus_move(d, kForward, 0), 0);
    Edr_Doc *where = nullptr;
    EXPECT_EQ(focusedIn(d, &where), inner[0]);
    EXPECT_EQ(where, sub);
    Edr_Node *outerFocus = nullptr;
    ASSERT_EQ(Focus_get(d, &outerFocus, nullptr, nullptr), 0);
    EXPECT_EQ(outerFocus, iframes[0]);
    if (outerFocus)
        Edr_Obj_release(d, outerFocus);
    // Inside the frame the keys stay in the frame's page, wrapping round both ways.
    const std::vector<std::pair<uint32_t, Edr_Node *>> steps = {
        {kForward, inner[1]}, {kForward, inner[0]}, {kBackward, inner[1]}};
    for (auto &st : steps) {
        ASSERT_EQ(Focus_move(d, st.first, 0), 0);
        EXPECT_EQ(focusedIn(d, &where), st.second);
        EXPECT_EQ(where, sub);
    }
    ASSERT_EQ(Focus_clear(d), 0);
}

// A filter passing over every candidate, asked first about a link of the outer page and then
// about the frame's links: the restarted search wraps round inside the frame's page and never
// meets the outer link again, yet the move still ends (it went round the frame for ever).
TEST_F(FocusHighlightFrameTest, FilterPassingOverEverythingIntoAFrameEnds)
{
    TestSandbox box;
    box.writeFile("a.html", "<html><body style='margin:0'><p><a href='x.html'>in1</a> <a href='y.html'>in2</a>"
                            "</p></body></html>");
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
        Edr_Doc *s = Edr_Node_findFrameChild(iframes[0]) ? Edr_Node_findFrameChild(iframes[0])->u.frame.doc : nullptr;
        LayoutUnit w = 0, h = 0;
        Layout_frameViewSize(Edr_Node_findFrameChild(iframes[0]), &w, &h);
        Edr_readUnlock(d);
        sub = w > 0 ? s : nullptr;
        return sub && links(sub).size() == 2 && pageView(sub);
    }));
    ASSERT_EQ(layoutPage(d), 0);
    const auto inner = links(sub), outer = links(d);
    ASSERT_EQ(outer.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return Focus_measure(sub, inner[1], nullptr, nullptr) == 0; }));

    // From the last outer link forwards: round to the first outer link, then into the frame.
    ASSERT_EQ(Focus_set(d, outer[1], nullptr, 0), 0);
    struct Refuse {
        std::vector<Edr_Node *> asked;
        static int ask(Edr_Doc *, Edr_Doc *, Edr_Node *candidate, const Rect *, uint32_t, void *data)
        {
            auto *r = static_cast<Refuse *>(data);
            r->asked.push_back(candidate);
            return r->asked.size() < 50 ? 1 : 9; /* a move that keeps going is stopped here */
        }
    } refuse;
    int answer = -1;
    EXPECT_EQ(Focus_moveFiltered(d, kForward, 0, Refuse::ask, &refuse, &answer), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(refuse.asked, std::vector<Edr_Node *>({outer[0], inner[0], inner[1]}));
    EXPECT_EQ(focusedIn(d), outer[1]) << "the focus stays where it was";
    ASSERT_EQ(Focus_clear(d), 0);
}

// An image map's regions lie over the picture as transparent shapes; a focused region is
// highlighted along its own outline (a circle stays a circle), the region's item marked, and
// with the engine's box focus mode as a rectangle around it; the keys move between regions.
TEST_F(FocusHighlightTest, ImageMapRegionIsHighlightedAlongItsShape)
{
    Edr_Doc *d = page("<p style='margin:0'><img src='none.png' width=100 height=60 usemap='#m' alt=''></p>"
                      "<map name=m><area shape=rect coords='0,0,40,30' href='a.html'>"
                      "<area shape=circle coords='75,30,10' href='b.html'></map>");
    ASSERT_NE(d, nullptr);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    DisplayItem *picture = nullptr;
    std::vector<DisplayItem *> regions;
    for (DisplayItem *i : items(v)) {
        if (Layout_itemKind(i) == ITEM_KIND_SHAPE)
            regions.push_back(i);
        else if (Layout_itemKind(i) == ITEM_KIND_IMAGE)
            picture = i;
    }
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(regions.size(), 2u);
    const Rect pic = Layout_itemBounds(picture);
    // Each region where its coordinates put it, from the picture's top-left corner.
    auto near = [](LayoutUnit a, double px) { return std::abs(Layout_toPx(a) - px) < 0.6; };
    DisplayItem *rect = nullptr, *circle = nullptr;
    for (DisplayItem *r : regions) {
        const Rect b = Layout_itemBounds(r);
        const double left = Layout_toPx(b.x0 - pic.x0), top = Layout_toPx(pic.y1 - b.y1);
        const double width = Layout_toPx(b.x1 - b.x0), height = Layout_toPx(b.y1 - b.y0);
        if (near(b.x0 - pic.x0, 0)) {
            rect = r;
            EXPECT_TRUE(near(b.y1, Layout_toPx(pic.y1)) && near(b.x1 - b.x0, 40) && near(b.y1 - b.y0, 30))
                << left << " " << top << " " << width << " " << height;
        } else {
            circle = r;
            EXPECT_TRUE(near(b.x0 - pic.x0, 65) && near(pic.y1 - b.y1, 20) && near(b.x1 - b.x0, 20) &&
                        near(b.y1 - b.y0, 20))
                << left << " " << top << " " << width << " " << height;
        }
    }
    ASSERT_TRUE(rect && circle);
    Edr_Node *circleRegion = Edr_Node_getParent(circle->node), *rectRegion = Edr_Node_getParent(rect->node);
    ASSERT_TRUE(Edr_Node_isLinkGroup(circleRegion));

    // Drawn, a pixel near the corner of the circle's bounds and the circle's centre pixel.
    auto pixels = [&](const char *name) {
        TestScreen565 s;
        const Matrix m{0x10000, 0, 0, 0x10000, 0, 0};
        EXPECT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), TestScreen565::W, TestScreen565::H,
                              TestScreen565::W * 2, QImage::Format_RGB16),
                       name);
        const Rect b = Layout_itemBounds(circle);
        auto px = [](LayoutUnit u) { return int(u * 96.0 / 65536 + 0.5); };
        return std::make_pair(s.rgb(px(b.x0) + 1, px(-b.y1) + 1),
                              s.rgb(px((b.x0 + b.x1) / 2), px(-(b.y0 + b.y1) / 2)));
    };
    const auto plain = pixels("layout_focus_map_none");

    // The highlight follows the circle: its outline item is the circle's bounds grown by half
    // the outline's width, and the corner of those bounds is not tinted while the centre is.
    ASSERT_EQ(Focus_set(d, circleRegion, nullptr, 0), 0);
    auto fi = focusItems(v);
    ASSERT_EQ(fi.size(), 2u);
    const Rect c = Layout_itemBounds(circle), fill = Layout_itemBounds(fi[0]);
    EXPECT_TRUE(near(fill.x0, Layout_toPx(c.x0)) && near(fill.x1, Layout_toPx(c.x1)) &&
                near(fill.y0, Layout_toPx(c.y0)) && near(fill.y1, Layout_toPx(c.y1)));
    const Rect outline = Layout_itemBounds(fi[1]);
    EXPECT_LT(outline.x0, fill.x0);
    EXPECT_GT(outline.x1, fill.x1);
    EXPECT_EQ(circle->flags & ITEM_FLAG_FOCUS_MARKS, (uint32_t)ITEM_FLAG_FOCUS_MARKS);
    EXPECT_NE(rect->flags & ITEM_FLAG_FOCUS_MARKS, (uint32_t)ITEM_FLAG_FOCUS_MARKS) << "only the focused region is marked";
    EXPECT_TRUE(Focus_isFocused(d, circleRegion, circle));
    const auto round = pixels("layout_focus_map_circle");
    EXPECT_EQ(round.first, plain.first) << "the corner of the circle's bounds is outside the highlight";
    EXPECT_NE(round.second, plain.second);

    // The keys move between the regions: left to the rectangle (spatially), forwards round again.
    ctx->optionFlags |= FOCUS_OPTION_SPATIAL;
    Layout_installDisplayServices();
    ASSERT_EQ(Focus_move(d, FOCUS_NAV_LEFT | 1, 0), 0);
    Edr_Node *now = nullptr;
    ASSERT_EQ(Focus_get(d, &now, nullptr, nullptr), 0);
    EXPECT_EQ(now, rectRegion);
    Edr_Obj_release(d, now);
    EXPECT_EQ(circle->flags & ITEM_FLAG_FOCUS_MARKS, (uint32_t)ITEM_FLAG_FOCUSABLE) << "the old region unmarked";
    ctx->optionFlags &= ~(uint32_t)FOCUS_OPTION_SPATIAL;
    DisplayList_setLayoutServices(nullptr);

    // In the engine's box focus mode a region is highlighted as a rectangle round its bounds.
    ctx->edrModule->focusMode = 1;
    ASSERT_EQ(Focus_set(d, circleRegion, nullptr, 0), 0);
    fi = focusItems(v);
    ASSERT_EQ(fi.size(), 2u);
    const Rect boxFill = Layout_itemBounds(fi[0]);
    EXPECT_EQ(boxFill.x0, c.x0 - FOCUS_OUTLINE_WIDTH);
    EXPECT_EQ(boxFill.y1, c.y1 + FOCUS_OUTLINE_WIDTH);
    const auto boxed = pixels("layout_focus_map_box");
    EXPECT_NE(boxed.first, plain.first) << "the rectangle's corner is highlighted";
    ctx->edrModule->focusMode = 0;
    ASSERT_EQ(Focus_clear(d), 0);
}

// An area reaching past its picture (the whole-picture default, whose 99999 pixels the agent
// reads as 65535, or a circle over the picture's edge) is cut to the picture: the page keeps its
// size, and the region and its highlight stay on the picture.
TEST_F(FocusHighlightTest, ImageMapRegionReachingPastThePictureIsCutToIt)
{
    const std::string picture = "<p style='margin:0'><img src='none.png' width=100 height=60 usemap='#m' alt=''>"
                                "<br><a href='z.html'>below</a></p>";
    Edr_Doc *plain = page(picture);
    ASSERT_NE(plain, nullptr);
    const Rect plainPage = pageView(plain)->header.rect;
    Edr_Doc *d = page(picture + "<map name=m><area shape=default href='a.html'>"
                                "<area shape=circle coords='90,30,20' href='b.html'></map>");
    ASSERT_NE(d, nullptr);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    const Rect pg = v->header.rect;
    EXPECT_TRUE(pg.x0 == plainPage.x0 && pg.y0 == plainPage.y0 && pg.x1 == plainPage.x1 && pg.y1 == plainPage.y1)
        << "page " << Layout_toPx(pg.x1 - pg.x0) << " x " << Layout_toPx(pg.y1 - pg.y0) << " px";
    Rect pic{};
    std::vector<DisplayItem *> regions;
    for (DisplayItem *i : items(v)) {
        if (Layout_itemKind(i) == ITEM_KIND_SHAPE)
            regions.push_back(i);
        else if (Layout_itemKind(i) == ITEM_KIND_IMAGE)
            pic = Layout_itemBounds(i);
    }
    ASSERT_EQ(regions.size(), 2u);
    auto px = [](LayoutUnit u) { return Layout_toPx(u); };
    const Rect whole = Layout_itemBounds(regions[0]), circle = Layout_itemBounds(regions[1]);
    EXPECT_TRUE(contains(pic, whole) && contains(whole, pic))
        << "whole picture: " << px(whole.x0 - pic.x0) << " " << px(pic.y1 - whole.y1) << " " << px(whole.x1 - whole.x0)
        << " x " << px(whole.y1 - whole.y0);
    EXPECT_TRUE(contains(pic, circle)) << "circle: " << px(circle.x0 - pic.x0) << " .. " << px(circle.x1 - pic.x0);
    EXPECT_NEAR(px(circle.x0 - pic.x0), 70, 0.6);
    EXPECT_NEAR(px(circle.y1 - circle.y0), 40, 0.6);

    // Focused, the whole-picture region is highlighted round the picture, not round 65535 pixels.
    ASSERT_EQ(Focus_set(d, Edr_Node_getParent(regions[0]->node), nullptr, 0), 0);
    const auto fi = focusItems(v);
    ASSERT_FALSE(fi.empty());
    const Rect around{pic.x0 - 2 * FOCUS_OUTLINE_WIDTH, pic.y0 - 2 * FOCUS_OUTLINE_WIDTH,
                      pic.x1 + 2 * FOCUS_OUTLINE_WIDTH, pic.y1 + 2 * FOCUS_OUTLINE_WIDTH};
    EXPECT_TRUE(contains(around, unionOf(fi)));
    ASSERT_EQ(Focus_clear(d), 0);
}
