// Objects, embeds and applets: which alternative is chosen and what it becomes in the tree (a
// child document for pictures and documents, a placeholder resource for Flash, nothing for
// applets), sizes, the page's security for what objects open, and deep nesting.
#include "html_fixture.h"

#include "css.h"
#include "edr_style.h"
#include "url.h"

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

} // namespace
