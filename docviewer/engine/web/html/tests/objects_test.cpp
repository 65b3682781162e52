// Objects, embeds and applets: which alternative is chosen and what it becomes in the tree (a
// child document for pictures and documents, a placeholder resource for Flash, nothing for
// applets), sizes, the page's security for what objects open, and deep nesting.
#include "html_fixture.h"

#include "css.h"
#include "edr_style.h"
#include "html_objects.h"
#include "url.h"

#include <cstdlib>

namespace {

class HtmlObjects : public HtmlEngineTest {
protected:
    Edr_Doc *pageAt(const char16_t *address, const std::string &body)
    {
        return HtmlEngineTest::pageAt(address, "<html><body>" + body + "</body></html>");
    }

    // The objects, embeds and applets in document order.
    static void collect(Edr_Doc *doc, Edr_Node *n, std::vector<Edr_Node *> &out)
    {
        if (Edr_Node_getType(n) != EDR_NODE_GROUP)
            return;
        int el = elementOf(doc, n);
        if (el == HTML_OBJECT || el == HTML_EMBED || el == HTML_APPLET)
            out.push_back(n);
        eachChild(n, [&](Edr_Node *c) { collect(doc, c, out); });
    }

    // What each object shows: "doc:<child URL>", "flash", or "-".
    std::string shown(Edr_Doc *doc)
    {
        std::vector<Edr_Node *> objects;
        collect(doc, Edr_Doc_getRoot(doc), objects);
        std::string out;
        for (Edr_Node *o : objects) {
            std::string s = "-";
            eachChild(o, [&](Edr_Node *c) {
                if (Edr_Node_getType(c) == EDR_NODE_FRAME) {
                    Edr_Doc *sub = Edr_Obj_getFrameDocument(doc, c);
                    s = sub ? "doc" : "frame"; /* the frame's own reference */
                } else if (Edr_Node_getType(c) == EDR_NODE_RESOURCE) {
                    s = "flash";
                }
            });
            out += (out.empty() ? "" : " ") + s;
        }
        return out;
    }

    static int32_t presentational(Edr_Doc *doc, Edr_Node *n, const char16_t *property)
    {
        Edr_Rule *rule = nullptr;
        if (Edr_Obj_getSecondaryProps(doc, n, &rule) || !rule)
            return -1;
        const Edr_StyleValue *v = Edr_Rule_findProperty(rule, Css_stylePropertyOfName(property));
        int32_t out = v ? (int32_t)v->v1 : -1;
        Edr_Rule_destroy(rule);
        return out;
    }
};

TEST_F(HtmlObjects, TheFirstAlternativeTheViewerCanShowIsChosen)
{
    static const struct {
        const char *body;
        const char *shown;
    } cases[] = {
        {"<object data='pic.png'></object>", "doc"},
        {"<object data='page.html?x=1'></object>", "doc"},
        {"<object data='thing.xyz'></object>", "-"},
        {"<object data='thing.xyz'><object type='image/gif' data='g'></object></object>", "- doc"},
        {"<object type='application/x-shockwave-flash' data='m.swf'></object>", "flash"},
        {"<object classid='CLSID:D27CDB6E-AE6D-11CF-96B8-444553540000'><param name='movie' value='m.swf'></object>",
         "flash"},
        {"<object classid='clsid:D27CDB6E-AE6D-11cf-96B8-444553540000'></object>", "-"}, /* no source */
        {"<object declare data='a.png'><object data='b.html'></object></object>", "- doc"},
        {"<applet code='A.class' width=100 height=100></applet>", "-"},
        {"<embed src='e.png'><embed src='m.swf'>", "doc flash"},
        {"<object data='x.xyz'><param name='src' value='s.png'></object>", "-"},
        // An embed reads src and type only: declare, codetype, classid and data are an object's.
        {"<embed declare src='e.png'>", "doc"},
        {"<embed src='thing.xyz' codetype='image/png'>", "-"},
        {"<embed src='thing.xyz' classid='clsid:d27cdb6e-ae6d-11cf-96b8-444553540000'>", "-"},
        {"<embed data='e.png'>", "-"},
        // An object still reads its code type.
        {"<object codetype='image/png' data='thing.xyz'></object>", "doc"},
        {"<object codetype='application/x-shockwave-flash' data='thing.xyz'></object>", "flash"},
        {"<embed src='thing.xyz' type='image/png'>", "doc"},
        // An object the viewer can show keeps its inner alternatives unshown.
        {"<object data='a.png'><object data='b.png'></object></object>", "doc -"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown(pageAt(u"http://example.com/dir/p.html", c.body)), c.shown) << c.body;
}

TEST_F(HtmlObjects, ChildDocumentsAreEmbeddedAndSizedFlashGetsItsPlaceholderSize)
{
    Edr_Doc *doc = pageAt(u"http://example.com/dir/p.html",
                          "<object data='pic.png' width=120 height=60></object>"
                          "<object type='application/x-shockwave-flash' data='m.swf'></object>"
                          "<object type='application/x-shockwave-flash' data='m.swf' width=50></object>");
    std::vector<Edr_Node *> objects;
    collect(doc, Edr_Doc_getRoot(doc), objects);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(presentational(doc, objects[0], u"width"), 120 * 65536 / 96);
    EXPECT_EQ(presentational(doc, objects[0], u"height"), 60 * 65536 / 96);
    Edr_Rule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getSecondaryProps(doc, objects[0], &rule), 0);
    const Edr_StyleValue *display = Edr_Rule_findProperty(rule, Css_stylePropertyOfName(u"display"));
    EXPECT_TRUE(display && display->type == 173); /* a replaced box */
    Edr_Rule_destroy(rule);
    EXPECT_EQ(presentational(doc, objects[1], u"width"), 130389); /* about 191 pixels */
    EXPECT_EQ(presentational(doc, objects[1], u"height"), 130389);
    EXPECT_EQ(presentational(doc, objects[2], u"width"), 50 * 65536 / 96);
    EXPECT_EQ(presentational(doc, objects[2], u"height"), 130389);
    // The child document is the page's child and starts at the page's address.
    Edr_Node *frame = nullptr;
    eachChild(objects[0], [&](Edr_Node *c) {
        if (Edr_Node_getType(c) == EDR_NODE_FRAME)
            frame = c;
    });
    ASSERT_NE(frame, nullptr);
    Edr_Doc *sub = Edr_Obj_getFrameDocument(doc, frame);
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(Edr_Doc_parentIsRoot(sub));
    Url *u = nullptr;
    ASSERT_EQ(Edr_Doc_getUrl(sub, &u), 0);
    EXPECT_EQ(utf8Free(Url_toString(u, URL_ALL)), "http://example.com/dir/p.html");
    Url_destroy(u);
}

TEST_F(HtmlObjects, ASecurePageOpensNoPlainObjectAndNoLocalFile)
{
    MixedContentHost refusing(ctx, 0);
    EXPECT_EQ(shown(pageAt(u"https://example.com/p.html", "<object data='http://other.example/pic.png'></object>"
                                                           "<object data='pic.png'></object>")),
              "- doc");
    EXPECT_EQ(shown(pageAt(u"http://example.com/p.html", "<object data='file:///etc/passwd.html'></object>")), "-");
}

TEST_F(HtmlObjects, DeepNestingAndUnclosedObjectsEndWithThePage)
{
    std::string deep;
    for (int i = 0; i < 10000; i++)
        deep += "<object data='x.xyz'>";
    deep += "<object data='last.png'>";
    Edr_Doc *doc = pageAt(u"http://example.com/p.html", deep);
    std::string s = shown(doc);
    EXPECT_EQ(s.substr(s.size() - 4), " doc");
    EXPECT_EQ(shown(pageAt(u"http://example.com/p.html", "<object data='a.png'><param name=movie value=x>")), "doc");
}


// A start tag's attributes as the tokenizer hands them on: the token text with one slot per
// attribute (slot 0 the element's name), ended by a slot with a negative name offset.
struct StartTag {
    std::u16string token;
    std::vector<HtmlAttrSlots> slots;
    explicit StartTag(const std::vector<std::pair<std::string, std::string>> &attrs)
    {
        token = u"x";
        slots.push_back(HtmlAttrSlots{0, 1, -1, 0});
        for (const auto &a : attrs) {
            HtmlAttrSlots slot{};
            token += u' ';
            slot.nameOffset = (int32_t)token.size();
            slot.nameLength = (int32_t)a.first.size();
            token += std::u16string(a.first.begin(), a.first.end());
            token += u'=';
            slot.valueOffset = (int32_t)token.size();
            slot.valueLength = (int32_t)a.second.size();
            token += std::u16string(a.second.begin(), a.second.end());
            slots.push_back(slot);
        }
        slots.push_back(HtmlAttrSlots{-1, 0, -1, 0});
    }
};

std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

TEST_F(HtmlObjects, TheStartTagFillsTheRecordThroughItsSetters)
{
    const std::vector<std::pair<std::string, std::string>> all = {
        {"classid", "clsid:X"}, {"codebase", "http://cb.example/"}, {"codetype", "image/png"},
        {"data", "d.png"},      {"type", "image/gif"},              {"archive", "a.jar b.jar"},
        {"declare", "declare"}, {"standby", "Loading..."},          {"src", "s.png"},
        {"width", "0"},         {"height", "40"}};
    // What each element keeps: class id, code base, data, archive, standby, code kind, type kind,
    // declared.
    static const struct {
        int element;
        const char *classId, *codeBase, *data, *archive, *standby;
        int codeKind, typeKind;
        bool declared;
    } cases[] = {
        {HTML_OBJECT, "clsid:X", "http://cb.example/", "d.png", "a.jar b.jar", "Loading...", 23, 10, true},
        {HTML_APPLET, "", "http://cb.example/", "", "a.jar b.jar", "", 0, 0, false},
        {HTML_EMBED, "", "", "s.png", "", "", 0, 10, false},
    };
    StartTag tag(all);
    for (const auto &c : cases) {
        Edr_Doc *doc = pageAt(u"http://example.com/p.html", "<p>x</p>");
        auto *p = static_cast<HtmlParser *>(calloc(1, sizeof(HtmlParser)));
        ASSERT_NE(p, nullptr);
        p->doc = doc;
        // An embed ends with its start tag and is chosen at once; the others stay open.
        ASSERT_EQ(HtmlObject_startTag(ctx, p, c.element, Edr_Doc_getRoot(doc), tag.token.c_str(), tag.slots.data()), 0);
        const ObjectRecord *r = ObjectList_innermost(p->objects);
        if (!r) {
            int kind = 0;
            ASSERT_EQ(ObjectList_chosenCount(p->objects), 1u) << c.element;
            r = ObjectList_chosen(p->objects, 0, &kind);
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(narrow(r->classId), c.classId) << c.element;
        EXPECT_EQ(narrow(r->codeBase), c.codeBase) << c.element;
        EXPECT_EQ(narrow(r->data), c.data) << c.element;
        EXPECT_EQ(narrow(r->archive), c.archive) << c.element;
        EXPECT_EQ(narrow(r->standby), c.standby) << c.element;
        EXPECT_EQ(r->codeKind, c.codeKind) << c.element;
        EXPECT_EQ(r->typeKind, c.typeKind) << c.element;
        EXPECT_EQ(r->declared, c.declared) << c.element;
        EXPECT_EQ(r->width, 682) << c.element; /* a zero width counts as one pixel */
        EXPECT_EQ(r->height, 40 * 65536 / 96) << c.element;
        EXPECT_NE(r->node, nullptr);
        HtmlObject_free(p);
        free(p);
    }
}

TEST_F(HtmlObjects, SettersFillOnlyTheInnermostOpenRecordAndTheChoiceReadsThem)
{
    Edr_Doc *doc = pageAt(u"http://example.com/p.html", "<p>x</p>");
    ObjectList *l = nullptr;
    ASSERT_EQ(ObjectList_create(doc, &l), 0);
    // Nothing open: the setters do nothing and fail nothing.
    EXPECT_EQ(ObjectList_setData(l, u"a.png", 5), 0);
    EXPECT_EQ(ObjectList_addParam(l, u"src", 3, u"x", 1), 0);
    EXPECT_EQ(ObjectList_end(l), 0);
    EXPECT_EQ(ObjectList_innermost(l), nullptr);

    // outer (declared picture) > inner (unknown) > innermost (standby only, document type).
    ASSERT_EQ(ObjectList_begin(l, HTML_OBJECT), 0);
    ASSERT_EQ(ObjectList_setData(l, u"outer.png", 9), 0);
    ASSERT_EQ(ObjectList_setDeclare(l, 1), 0);
    ASSERT_EQ(ObjectList_begin(l, HTML_OBJECT), 0);
    ASSERT_EQ(ObjectList_setData(l, u"inner.xyz", 9), 0);
    ASSERT_EQ(ObjectList_addParam(l, u" MOVIE2", 7, u"m.swf", 5), 0); /* a prefix, ignoring case */
    ASSERT_EQ(ObjectList_addParam(l, u"quality", 7, u"high", 4), 0); /* not kept */
    ASSERT_EQ(ObjectList_begin(l, HTML_OBJECT), 0);
    ASSERT_EQ(ObjectList_setType(l, u" text/html ; charset=x", 22), 0);
    ASSERT_EQ(ObjectList_setStandby(l, u"wait", 4), 0);
    ASSERT_EQ(ObjectList_setCodeBase(l, u"cb/", 3), 0);
    ASSERT_EQ(ObjectList_setArchive(l, u"z.zip", 5), 0);
    const ObjectRecord *innermost = ObjectList_innermost(l);
    ASSERT_NE(innermost, nullptr);
    EXPECT_EQ(innermost->typeKind, 11);
    ASSERT_NE(innermost->parent, nullptr);
    EXPECT_EQ(narrow(innermost->parent->data), "inner.xyz");
    ASSERT_EQ(innermost->parent->params.size(), 1u);
    EXPECT_EQ(innermost->parent->params[0].kind, 1);
    EXPECT_TRUE(innermost->parent->standby.empty());

    // Inner ends only make the parent innermost; the outermost end chooses.
    ASSERT_EQ(ObjectList_end(l), 0);
    ASSERT_EQ(ObjectList_end(l), 0);
    EXPECT_EQ(ObjectList_chosenCount(l), 0u);
    ASSERT_EQ(ObjectList_end(l), 0);
    ASSERT_EQ(ObjectList_chosenCount(l), 1u);
    int kind = 0;
    const ObjectRecord *chosen = ObjectList_chosen(l, 0, &kind);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(kind, 11);
    EXPECT_EQ(narrow(chosen->standby), "wait");
    EXPECT_EQ(narrow(chosen->codeBase), "cb/");
    EXPECT_EQ(narrow(chosen->archive), "z.zip");
    EXPECT_EQ(chosen->parent, nullptr);

    // Sizes: a length below one pixel is one pixel; percentages are kept as given.
    ASSERT_EQ(ObjectList_begin(l, HTML_EMBED), 0);
    ASSERT_EQ(ObjectList_setSize(l, 0, 100, EDR_STYLE_LENGTH), 0);
    ASSERT_EQ(ObjectList_setSize(l, 1, 50, EDR_STYLE_PERCENT), 0);
    EXPECT_EQ(ObjectList_innermost(l)->width, 682);
    EXPECT_EQ(ObjectList_innermost(l)->height, 50);
    ObjectList_destroy(l); /* an open record and a chosen one freed with the list */
}

} // namespace
