// What the focused element links to: the address of the nearest link at or above a node, made
// absolute against the page's base, the element's group kind and its focus index; the same for
// the innermost focus with its kind; nodes that are gone and documents that are closing.
#include "html_fixture.h"

#include "edr_url.h"
#include "pal_mem.h"
#include "edr_focus.h"
#include "focus_highlight.h"
#include "focus_move.h"
#include "focus_order.h"
#include "layout_view.h"

namespace {

class FocusLinkInfoTest : public HtmlLayoutTest {
protected:
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        ASSERT_EQ(Render_createState(ctx), 0);
    }
    void TearDown() override
    {
        for (Edr_Doc *d : pages)
            Engine_releaseDocument(d);
        pages.clear();
        Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
        Render_destroyState(ctx);
        HtmlLayoutTest::TearDown();
    }
    static std::string text(Url *u)
    {
        if (!u)
            return "(none)";
        char *s = Edr_Url_toAscii(u);
        std::string r = s ? s : "(bad)";
        Pal_Mem_free(s);
        return r;
    }
    // The first node of the tree matching pred.
    static Edr_Node *find(Edr_Doc *d, const std::function<bool(Edr_Node *)> &pred)
    {
        Edr_Node *found = nullptr;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (!found && pred(n))
                found = n;
        });
        return found;
    }
    static bool isText(Edr_Node *n, const std::u16string &t)
    {
        return Edr_Node_getType(n) == EDR_NODE_TEXT && std::u16string(n->u.text.chars, n->u.text.count) == t;
    }
};

TEST_F(FocusLinkInfoTest, LinkAddressKindAndIndexOfNodesAndOfTheFocus)
{
    Edr_Doc *d = parse("<html><head><base href='http://example.com/dir/'></head><body>"
                       "<p>plain <a href='first.html'>one</a> <input type=text value=v> "
                       "<a href='../up.html'><b>bold</b> tail</a> <span>after</span></p></body></html>",
                       "http://other.org/page.html");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);
    Edr_Node *bold = find(d, [](Edr_Node *n) { return isText(n, u"bold"); });
    Edr_Node *plain = find(d, [](Edr_Node *n) { return isText(n, u"plain "); });
    Edr_Node *after = find(d, [](Edr_Node *n) { return isText(n, u"after"); });
    Edr_Node *input = find(d, [](Edr_Node *n) { return Edr_Node_isWidgetGroup(n) != 0; });
    ASSERT_TRUE(bold && plain && after && input);
    Edr_Node *second = Edr_Node_getParent(Edr_Node_getParent(bold));

    const struct {
        const char *name;
        Edr_Node *node;
        const char *url;
        int kind;
        int32_t index;
    } cases[] = {
        // Inside the second link: its address against the base, the index of the link (the
        // third focusable element: one, the field, this link).
        {"text in bold in a link", bold, "http://example.com/up.html", 0, 2},
        {"the link itself", second, "http://example.com/up.html", 0, 2},
        {"the form control", input, "(none)", 1, 1},
        // Before any focusable element there is no index; after them, the last one met.
        {"text before every link", plain, "(none)", 0, -1},
        {"text after the links", after, "(none)", 0, 2},
    };
    for (auto &c : cases) {
        Url *u = nullptr;
        int kind = -7;
        int32_t index = -7;
        ASSERT_EQ(Doc_getLinkInfo(d, c.node, &u, &kind, &index), 0) << c.name;
        EXPECT_EQ(text(u), c.url) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        Edr_Url_destroy(u);
        ASSERT_EQ(Doc_getLinkUrl(d, c.node, &u), 0) << c.name;
        EXPECT_EQ(text(u), c.url) << c.name;
        Edr_Url_destroy(u);
    }
    // A focusable element's index finds it again.
    Edr_Node *again = Doc_findFocusableByIndex(d, 2);
    EXPECT_EQ(again, second);
    Edr_Obj_release(d, again);

    // The innermost focus: a link reports kind 2, a control 1; nothing focused is 1537.
    Url *u = nullptr;
    int kind = -7;
    int32_t index = -7;
    EXPECT_EQ(Focus_describe(d, &kind, &u, &index), EDR_NOT_LIVE);
    EXPECT_EQ(u, nullptr);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(Focus_describe(nullptr, &kind, &u, &index), EDR_NOT_LIVE);
    ASSERT_EQ(Focus_set(d, second, nullptr, 0), 0);
    ASSERT_EQ(Focus_describe(d, &kind, &u, &index), 0);
    EXPECT_EQ(kind, FOCUS_KIND_LINK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(text(u), "http://example.com/up.html");
    Edr_Url_destroy(u);
    ASSERT_EQ(Focus_getLink(d, &u), 0);
    EXPECT_EQ(text(u), "http://example.com/up.html");
    Edr_Url_destroy(u);
    ASSERT_EQ(Focus_set(d, input, nullptr, 0), 0);
    ASSERT_EQ(Focus_describe(d, &kind, &u, &index), 0);
    EXPECT_EQ(kind, FOCUS_KIND_CONTROL);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(u, nullptr);
    ASSERT_EQ(Focus_clear(d), 0);

    // No node at all.
    EXPECT_EQ(Doc_getLinkInfo(d, nullptr, &u, &kind, &index), EDR_NOT_LIVE);
    EXPECT_EQ(u, nullptr);
}

TEST_F(FocusLinkInfoTest, RemovedNodeAndClosingDocumentAreRefused)
{
    Edr_Doc *d = parse("<html><body><p><a href='http://example.com/a.html'>one</a> <a href='b.html'>two</a>"
                       "</p></body></html>");
    ASSERT_NE(d, nullptr);
    Edr_Node *one = find(d, [](Edr_Node *n) { return Edr_Node_getType(n) == EDR_NODE_GROUP && Edr_Node_isLinkGroup(n); });
    ASSERT_NE(one, nullptr);
    // A node detached while the caller still holds it is refused.
    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(d, one), 0);
    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(d, one), 0);
    ASSERT_EQ(Edr_Obj_remove(d, one), 0); /* takes one of the two */
    Edr_Node *extra = one;
    Url *u = nullptr;
    EXPECT_EQ(Doc_getLinkInfo(d, extra, &u, nullptr, nullptr), EDR_NOT_LIVE);
    EXPECT_EQ(u, nullptr);
    Edr_Obj_release(d, extra);
    // While the document closes every question is refused.
    Edr_Doc_addHold(d);
    pages.clear();
    Engine_releaseDocument(d);
    EXPECT_EQ(Doc_getLinkInfo(d, nullptr, &u, nullptr, nullptr), EDR_DESTROYING);
    EXPECT_EQ(Doc_getLinkUrl(d, nullptr, &u), EDR_DESTROYING);
    Edr_Doc_releaseHold(d);
}

} // namespace
