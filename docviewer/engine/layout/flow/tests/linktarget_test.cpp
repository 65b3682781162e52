// Link targets in nested framesets built through the core's sub-documents: the keywords, frame
// names within the requesting document's own frame tree, named elements and fragment boxes.
#include "html_fixture.h"

#include "edr_agent.h"
#include "edr_url.h"
#include "linktarget.h"
#include "urlservices.h"

namespace {

class LinkTargetTest : public LayoutTest {
protected:
    enum { FRAMESET = 47, FRAME = 48, IFRAME = 60 };
    struct Page {
        Edr_Doc *doc;
        Edr_Node *root;
    };
    Page newDoc()
    {
        Page p{nullptr, nullptr};
        EXPECT_EQ(Edr_Doc_create(ctx, &p.doc, &p.root), 0);
        docs.push_back(p);
        return p;
    }
    Edr_Node *element(Page p, Edr_Node *parent, int type, const char16_t *name = nullptr, const char16_t *id = nullptr)
    {
        Edr_Node *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewGroup(p.doc, parent, EDR_POS_LAST_CHILD, type, &n), 0);
        if (name) {
            EXPECT_EQ(Edr_Obj_setName(p.doc, n, name, std::char_traits<char16_t>::length(name)), 0);
        }
        if (id) {
            EXPECT_EQ(Edr_Obj_setId(p.doc, n, id, std::char_traits<char16_t>::length(id)), 0);
        }
        owned.push_back({p.doc, n});
        return n;
    }
    // A frame element of parent showing child.
    Edr_Node *frame(Page parent, Edr_Node *under, int type, const char16_t *name, Page child)
    {
        Edr_Node *el = element(parent, under, type, name);
        Edr_Node *f = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewFrame(parent.doc, el, EDR_POS_LAST_CHILD, &f, child.doc, nullptr), 0);
        owned.push_back({parent.doc, f});
        return el;
    }
    void TearDown() override
    {
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            Edr_Obj_release(it->first, it->second);
        for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
            Edr_Obj_release(it->doc, it->root);
            Engine_releaseDocument(it->doc);
        }
        LayoutTest::TearDown();
    }
    std::vector<Page> docs;
    std::vector<std::pair<Edr_Doc *, Edr_Node *>> owned;
};

TEST_F(LinkTargetTest, KeywordsAndFrameNamesInNestedFramesets)
{
    // root container > top (frameset: frame "left" shows L, frame "main" shows M) ;
    // M holds iframe "inner" showing I, and an element with the id "idonly" hosting J.
    Page root = newDoc();
    Edr_Doc_setRoot(root.doc, 1);
    Page top = newDoc(), L = newDoc(), M = newDoc(), I = newDoc(), J = newDoc();
    Edr_Node *host = frame(root, root.root, FRAME, nullptr, top);
    (void)host;
    Edr_Node *set = element(top, top.root, FRAMESET);
    Edr_Node *left = frame(top, set, FRAME, u"left", L);
    Edr_Node *main = frame(top, set, FRAME, u"main", M);
    Edr_Node *inner = frame(M, M.root, IFRAME, u"inner", I);
    Edr_Node *idOnly = element(M, M.root, FRAME, nullptr, u"#idonly");
    Edr_Node *f = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewFrame(M.doc, idOnly, EDR_POS_LAST_CHILD, &f, J.doc, nullptr), 0);
    owned.push_back({M.doc, f});

    struct Case {
        Page from;
        const char16_t *name;
        int kind;
        Edr_Doc *doc;
        Edr_Node *node;
    } cases[] = {
        {top, u"_self", TARGET_TOP, root.doc, nullptr},   /* the top-level document */
        {L, u"_SELF", TARGET_FRAME, top.doc, left},
        {I, u"_Parent", TARGET_FRAME, top.doc, main},      /* the frame of the parent */
        {M, u"_parent", TARGET_TOP, root.doc, nullptr},
        {I, u"_top", TARGET_TOP, root.doc, nullptr},
        {I, u"_blank", TARGET_TOP, nullptr, nullptr},
        {L, u"main", TARGET_FRAME, top.doc, main},
        {L, u"inner", TARGET_FRAME, M.doc, inner},          /* an iframe, found on the second pass */
        {L, u"idonly", TARGET_FRAME, M.doc, idOnly},        /* by its id */
        {L, u"nowhere", TARGET_NONE, nullptr, nullptr},
        {L, u"_parents", TARGET_NONE, nullptr, nullptr},    /* not a keyword: a frame name */
        {L, u"_blanks", TARGET_NONE, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        LinkTarget t;
        Target_init(&t);
        ASSERT_EQ(Target_fromName(c.from.doc, c.name, std::char_traits<char16_t>::length(c.name), &t), 0);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.document, c.doc);
        if (c.node) {
            EXPECT_EQ(t.node, c.node);
        }
        // A copy holds its own references; both release once.
        LinkTarget copy;
        Target_init(&copy);
        ASSERT_EQ(Target_copy(&t, &copy), 0);
        EXPECT_TRUE(Target_equals(&t, &copy));
        Target_release(&copy);
        if (t.kind == TARGET_FRAME) {
            Edr_Doc *d = nullptr;
            Edr_Node *n = nullptr;
            ASSERT_EQ(Target_getDocAndNode(&t, &d, &n), 0);
            EXPECT_EQ(d, c.doc);
            Edr_Obj_release(d, n);
            Edr_Doc_release(d);
        }
        Target_release(&t);
    }
}

// A link in a page shown in a frame: the page's default target "_blank" keeps untargeted links
// in that frame, as "_self" does, while a link naming "_blank" itself goes to the top-level view,
// as a default of "_top" sends untargeted links there.
TEST_F(LinkTargetTest, FramedPageWithBlankDefaultKeepsItsLinksInItsFrame)
{
    Page root = newDoc();
    Edr_Doc_setRoot(root.doc, 1);
    Page top = newDoc(), L = newDoc(), M = newDoc();
    frame(root, root.root, FRAME, nullptr, top);
    Edr_Node *set = element(top, top.root, FRAMESET);
    Edr_Node *left = frame(top, set, FRAME, u"left", L);
    frame(top, set, FRAME, u"main", M);
    Edr_Node *plain = element(L, L.root, 1);
    Edr_Node *blank = element(L, L.root, 1);
    ASSERT_EQ(Edr_Obj_setTargetName(L.doc, blank, u"_blank", 6), 0);
    struct Case {
        const char16_t *base; /* the page's default target */
        Edr_Node *link;
        int kind;
        Edr_Doc *doc;
        Edr_Node *node;
    } cases[] = {
        {u"_blank", plain, TARGET_FRAME, top.doc, left},
        {u"_BLANK", plain, TARGET_FRAME, top.doc, left},
        {u"_self", plain, TARGET_FRAME, top.doc, left},
        {u"_top", plain, TARGET_TOP, root.doc, nullptr},
        {u"main", plain, TARGET_FRAME, top.doc, nullptr},
        {u"_blank", blank, TARGET_TOP, nullptr, nullptr},
        {u"_self", blank, TARGET_TOP, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const size_t n = std::char_traits<char16_t>::length(c.base);
        SCOPED_TRACE(std::string(c.base, c.base + n) + (c.link == blank ? " on a link naming _blank" : ""));
        ASSERT_EQ(Edr_Doc_setBaseTarget(L.doc, c.base, n), 0);
        LinkTarget t;
        Target_init(&t);
        ASSERT_EQ(Target_fromLink(L.doc, c.link, &t), 0);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.document, c.doc);
        if (c.node) {
            EXPECT_EQ(t.node, c.node);
        } else if (c.kind == TARGET_FRAME) {
            EXPECT_NE(t.node, left) << "the frame named, not the link's own";
        }
        Target_release(&t);
    }
}

TEST_F(LinkTargetTest, TwoOpenDocumentsWithTheSameFrameNameStayApart)
{
    // Two top-level pages, each with a frame "content": a link in one never lands in the other.
    Page root = newDoc();
    Edr_Doc_setRoot(root.doc, 1);
    Page a = newDoc(), b = newDoc(), aChild = newDoc(), bChild = newDoc(), aSub = newDoc(), bSub = newDoc();
    frame(root, root.root, FRAME, nullptr, a);
    frame(root, root.root, FRAME, nullptr, b);
    Edr_Node *aFrame = frame(a, a.root, FRAME, u"content", aChild);
    Edr_Node *bFrame = frame(b, b.root, FRAME, u"content", bChild);
    frame(aChild, aChild.root, IFRAME, u"x", aSub);
    frame(bChild, bChild.root, IFRAME, u"x", bSub);
    for (auto [from, want] : {std::pair<Edr_Doc *, Edr_Node *>{aSub.doc, aFrame}, {bSub.doc, bFrame},
                              {aChild.doc, aFrame}, {bChild.doc, bFrame}}) {
        LinkTarget t;
        Target_init(&t);
        ASSERT_EQ(Target_fromName(from, u"content", 7, &t), 0);
        EXPECT_EQ(t.kind, TARGET_FRAME);
        EXPECT_EQ(t.node, want);
        Target_release(&t);
    }
}

TEST_F(LinkTargetTest, NamedElementsAndAnchorRectangles)
{
    sectionStyle("width: 240px; font-family: 'DejaVu Sans Mono'");
    Page p{doc, root};
    Edr_Node *outer = element(p, section, 37, u"twin");
    Edr_Node *innerTwin = element(p, outer, 37, u"twin");
    text(innerTwin, "inner");
    group(section, 37, "height: 100px");
    Edr_Node *empty = element(p, section, 11, u"empty"); /* an anchor with no box */
    Edr_Node *after = group(section, 37, "height: 20px; margin-top: 5px");
    ASSERT_EQ(layout(), 0);
    // Of two elements with one name, the inner one (post-order) is found.
    Edr_Node *n = nullptr;
    ASSERT_EQ(Doc_findNamedElement(doc, &n, 0, u"twin", 0), 0);
    EXPECT_EQ(n, innerTwin);
    Edr_Obj_release(doc, n);
    ASSERT_EQ(Doc_findNamedElement(doc, &n, 48, u"twin", 4), 0);
    EXPECT_EQ(n, nullptr) << "the tag must match too";
    ASSERT_EQ(Doc_findNamedElement(doc, &n, 0, u"absent", 0), 0);
    EXPECT_EQ(n, nullptr);

    Rect r;
    EXPECT_EQ(Doc_getAnchorRect(nullptr, u"x", &r), EDR_NULL_ARGUMENT);
    ASSERT_EQ(Doc_getAnchorRect(doc, u"ToP", &r), 0);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y1, 0);
    EXPECT_NEAR(Layout_toPx(r.x1), 240, 0.1);
    // An empty anchor scrolls to the next element with a box: 5px below the 100px block.
    ASSERT_EQ(Doc_getAnchorRect(doc, u"empty", &r), 0);
    double want[4];
    ASSERT_TRUE(blockRect(view(), after, want));
    EXPECT_NEAR(-Layout_toPx(r.y1), want[1], 0.1);
    EXPECT_NEAR(Layout_toPx(r.y1 - r.y0), 20, 0.1);
    ASSERT_EQ(Doc_getAnchorRect(doc, u"absent", &r), 0);
    EXPECT_EQ(r.x1, 0);
    (void)empty;
}

// Far down a long page the rectangles keep their place: an anchor 60,000 pixels down (past the
// 32,767 pixels of the view's 16.16 coordinates), an empty one before a block further down, and
// the page's bounds for "top". They stopped at 32,767 pixels before.
TEST_F(LinkTargetTest, AnchorRectanglesFarDownALongPage)
{
    sectionStyle("width: 240px; font-family: 'DejaVu Sans Mono'");
    Page p{doc, root};
    group(section, 37, "height: 30000px"); /* a length stops at 32,767 pixels: two make 60,000 */
    group(section, 37, "height: 30000px");
    Edr_Node *far = element(p, section, 37, u"far");
    text(far, "far down");
    group(section, 37, "height: 20000px");
    element(p, section, 11, u"farther"); /* no box: the next block's */
    Edr_Node *last = group(section, 37, "height: 30px");
    ASSERT_EQ(layout(), 0);
    struct Case {
        const char16_t *name;
        double top, height; /* pixels */
    };
    double lastBox[4];
    ASSERT_TRUE(blockRect(view(), last, lastBox));
    double farBox[4];
    ASSERT_TRUE(blockRect(view(), far, farBox));
    const Case cases[] = {
        {u"far", 60000, farBox[3]},
        {u"farther", 80000 + farBox[3], 30},
    };
    ASSERT_NEAR(farBox[1], 60000, 0.5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.top);
        Rect r;
        ASSERT_EQ(Doc_getAnchorRect(doc, c.name, &r), 0);
        EXPECT_NEAR(-Layout_toPx(r.y1), c.top, 0.1);
        EXPECT_NEAR(Layout_toPx(r.y1 - r.y0), c.height, 0.1);
        EXPECT_EQ(r.x0, 0);
        EXPECT_GT(r.x1, 0);
    }
    Rect page;
    ASSERT_EQ(Doc_getAnchorRect(doc, u"top", &page), 0);
    EXPECT_EQ(page.y1, 0);
    EXPECT_GE(-Layout_toPx(page.y0), lastBox[1] + lastBox[3] - 0.1) << "the page's bottom";
}

} // namespace

namespace {

// The web's URL services for the documents' URLs, removed once the engine is gone.
class LinkUrlTest : public LinkTargetTest {
protected:
    void SetUp() override
    {
        LinkTargetTest::SetUp();
        Web_installUrlServices();
    }
    void TearDown() override
    {
        LinkTargetTest::TearDown();
        Web_removeUrlServices();
    }
};

// Link addresses resolve against the base URL, else the document's URL, else stay as written.
TEST_F(LinkUrlTest, LinkAddressesResolveAgainstBaseThenDocument)
{
    Url *rel = Edr_Url_fromAscii("pics/a.png");
    ASSERT_NE(rel, nullptr);
    auto resolved = [&](Edr_Doc *d) {
        Url *out = nullptr;
        EXPECT_EQ(Doc_resolveLinkUrl(d, rel, &out), 0);
        char *t = out ? Edr_Url_toAscii(out) : nullptr;
        std::string s = t ? t : "";
        Pal_Mem_free(t);
        Edr_Url_destroy(out);
        return s;
    };
    Page p = newDoc();
    EXPECT_EQ(resolved(p.doc), "pics/a.png");
    Url *page = Edr_Url_fromAscii("http://example.com/dir/page.html");
    ASSERT_EQ(Edr_Doc_setUrl(p.doc, page), 0);
    EXPECT_EQ(resolved(p.doc), "http://example.com/dir/pics/a.png");
    Url *base = Edr_Url_fromAscii("http://other.example/base/");
    ASSERT_EQ(Edr_Doc_setBaseUrl(p.doc, base), 0);
    EXPECT_EQ(resolved(p.doc), "http://other.example/base/pics/a.png");
    Url *out = reinterpret_cast<Url *>(1);
    EXPECT_EQ(Doc_resolveLinkUrl(p.doc, nullptr, &out), EDR_NULL_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    Edr_Url_destroy(base);
    Edr_Url_destroy(page);
    Edr_Url_destroy(rel);
}

// A followed link's target: its own target attribute, else the page's default (a base element's
// target, "_self" when it names none; "_blank" there means the link's own frame), an unknown
// frame name the top-level view; 1 when neither the link nor the document names one.
class LinkFromPageTest : public HtmlLayoutTest {};

TEST_F(LinkFromPageTest, LinksTakeTheirOwnTargetThenThePagesDefault)
{
    auto page = [&](const std::string &head) {
        return parse("<html><head>" + head + "</head><body><iframe name=\"side\"></iframe>"
                     "<a id=\"own\" href=\"a.html\" target=\"SIDE\">a</a>"
                     "<a id=\"top\" href=\"b.html\" target=\"_Top\">b</a>"
                     "<a id=\"unknown\" href=\"c.html\" target=\"nowhere\">c</a>"
                     "<a id=\"plain\" href=\"d.html\">d</a></body></html>");
    };
    struct Case {
        const char *head;
        const char16_t *link;
        bool noDefault; /* the document's default target taken away */
        int result, kind;
        bool inFrame; /* the target is the iframe element */
    } cases[] = {
        {"", u"own", false, 0, TARGET_FRAME, true},
        {"", u"top", false, 0, TARGET_TOP, false},
        {"", u"unknown", false, 0, TARGET_TOP, false},
        {"", u"plain", false, 0, TARGET_TOP, false}, /* "_self" of the top-level page */
        {"", u"plain", true, 1, TARGET_NONE, false},
        {"", u"own", true, 0, TARGET_FRAME, true},
        {"<base target=\"side\">", u"plain", false, 0, TARGET_FRAME, true},
        {"<base target=\"side\">", u"top", false, 0, TARGET_TOP, false},
        {"<base href=\"http://example.com/\"><base target=\"_BLANK\">", u"plain", false, 0, TARGET_TOP, false},
        {"<base target=\"\">", u"plain", false, 0, TARGET_TOP, false},
    };
    for (const Case &c : cases) {
        Edr_Doc *d = page(c.head);
        ASSERT_NE(d, nullptr);
        if (c.noDefault) {
            ASSERT_EQ(Edr_Doc_setDefaultTarget(d, nullptr), 0);
        }
        Edr_Node *link = nullptr, *frame = nullptr;
        ASSERT_EQ(Doc_findNamedElement(d, &link, 0, c.link, 0), 0);
        ASSERT_NE(link, nullptr);
        ASSERT_EQ(Doc_findNamedElement(d, &frame, 60, u"side", 0), 0);
        ASSERT_NE(frame, nullptr);
        LinkTarget t;
        Target_clear(&t);
        EXPECT_EQ(Target_fromLink(d, link, &t), c.result) << c.head << " " << (&c - cases);
        EXPECT_EQ(t.kind, c.kind) << (&c - cases);
        if (c.inFrame) {
            EXPECT_EQ(t.document, d) << (&c - cases);
            EXPECT_EQ(t.node, frame) << (&c - cases);
        } else {
            EXPECT_EQ(t.document, nullptr) << (&c - cases);
        }
        Target_release(&t);
        Edr_Obj_release(d, frame);
        Edr_Obj_release(d, link);
    }
}

} // namespace
