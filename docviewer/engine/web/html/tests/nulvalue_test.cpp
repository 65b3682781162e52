// A NUL inside an attribute value: the tokenizer makes it U+FFFD, so every copy of the value and
// every length of it agree; the routines that copy a value also hold when handed one directly.
#include "html_fixture.h"

#include "css.h"
#include "edr_style.h"

namespace {

class HtmlNulValue : public HtmlEngineTest {
protected:
    std::string attrOf(Edr_Doc *doc, int element, const char16_t *name)
    {
        Edr_Node *n = findElement(doc, Edr_Doc_getRoot(doc), element);
        EXPECT_NE(n, nullptr) << utf8(name);
        char16_t *out = nullptr;
        EXPECT_EQ(HtmlAgent_getAttribute(doc, n, name, Ustring_strlen(name), &out), 0);
        return utf8Free(out);
    }
    std::string secondaryText(Edr_Doc *doc, int element, const char16_t *property)
    {
        Edr_Node *n = findElement(doc, Edr_Doc_getRoot(doc), element);
        Edr_Rule *rule = nullptr;
        Edr_Obj_getSecondaryProps(doc, n, &rule);
        const Edr_StyleValue *v = rule ? Edr_Rule_findProperty(rule, Css_stylePropertyOfName(property)) : nullptr;
        std::string s = v ? utf8Free(Edr_Style_copyString(v)) : "(none)";
        Edr_Rule_destroy(rule);
        return s;
    }
};

const size_t kTail = 300000; /* far past any copy that stopped at the NUL */

// "<a href="a\0bbb...">": the copy of the value must not be cleaned over the value's full length.
TEST_F(HtmlNulValue, ALinkWithANulAndALongTailParsesToOneLink)
{
    std::string page1 = "<a href=\"a";
    page1 += '\0';
    page1 += std::string(kTail, 'b') + "\">x</a>";
    Edr_Doc *doc = page(page1);
    Edr_Node *a = findElement(doc, Edr_Doc_getRoot(doc), HTML_A);
    ASSERT_NE(a, nullptr);
    Url *url = nullptr;
    ASSERT_EQ(Edr_Obj_getLink(doc, a, &url), 0);
    ASSERT_NE(url, nullptr);
    std::string text = utf8Free(Url_toString(url, URL_ALL));
    Url_destroy(url);
    // The replacement character is escaped in the page's character set; the tail stays whole.
    EXPECT_EQ(text.substr(0, 1), "a");
    EXPECT_NE(text.find(std::string(1000, 'b')), std::string::npos);
    EXPECT_GE(text.size(), kTail);
}

// Every attribute kept as text, with a NUL and a long tail: the value reads back in full with the
// NUL replaced.
TEST_F(HtmlNulValue, TextAttributesKeepTheReplacementAndTheWholeTail)
{
    const std::string tail(kTail, 'y');
    const std::string want = "x\xEF\xBF\xBD" + tail; /* x U+FFFD yyy... */
    struct Case {
        const char *before, *after; /* the markup around the value */
        int element;
        const char16_t *attribute;   /* read back by attribute query, or null */
        const char16_t *property;    /* read back as a presentational text value, or null */
    } cases[] = {
        {"<p title=\"", "\">t</p>", HTML_P, u"title", nullptr},
        {"<p lang=\"", "\">t</p>", HTML_P, u"lang", nullptr},
        {"<font face=\"", "\">t</font>", HTML_FONT, nullptr, u"font-family"},
        {"<table><tr><td background=\"", "\">t</table>", HTML_TD, nullptr, u"background-image"},
        {"<body background=\"", "\">t</body>", HTML_BODY, nullptr, nullptr},
        {"<p id=\"", "\">t</p>", HTML_P, nullptr, nullptr},
        {"<img alt=\"", "\">", HTML_IMG, u"alt", nullptr},
        {"<a name='", "'>t</a>", HTML_A, u"name", nullptr},
        {"<map name=\"", "\"><area href=x coords=1,2,3,4 title=\"q\"></map>", HTML_MAP, nullptr, nullptr},
        {"<area coords='", "' title=z target=t href=q>", HTML_AREA, nullptr, nullptr},
        {"<area title='", "' href=q>", HTML_AREA, nullptr, nullptr},
        {"<img usemap='#", "'>", HTML_IMG, nullptr, nullptr},
        {"<label for='", "'>t</label>", HTML_LABEL, nullptr, nullptr},
        {"<base target='", "'>", HTML_BASE, nullptr, nullptr},
        {"<object data='", "'></object>", HTML_OBJECT, nullptr, nullptr},
        {"<input value='", "'>", HTML_INPUT, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        std::string bytes = std::string(c.before) + "x";
        bytes += '\0';
        bytes += tail + c.after;
        Edr_Doc *doc = page(bytes);
        std::string got = c.attribute ? attrOf(doc, c.element, c.attribute)
                          : c.property  ? secondaryText(doc, c.element, c.property)
                                        : want;
        EXPECT_TRUE(got == want) << c.before << ": " << got.size() << " bytes, " << got.substr(0, 12);
    }
}

// The copying routines on their own, handed a value that still holds a NUL.
TEST_F(HtmlNulValue, CopiesHandedANulStopThereAndCountWhatTheyHold)
{
    std::u16string value = u"  a";
    value += u'\0';
    value += std::u16string(kTail, u'b');
    char16_t *out = nullptr;
    ASSERT_EQ(HtmlUrl_fromAttribute(ctx, value.data(), value.size(), 0, &out), 0);
    EXPECT_EQ(utf8Free(out), "a");

    const char16_t held[] = {u'a', u'b', 0, u'c', u'd', 0};
    Edr_StyleValue v;
    Edr_Style_initString(&v, Css_stylePropertyOfName(u"font-family"), held, 5);
    EXPECT_EQ(v.v2, 2);
    Edr_StyleValue copy;
    ASSERT_EQ(Edr_Style_copy(&copy, &v), 0);
    EXPECT_EQ(utf8Free(Edr_Style_copyString(&copy)), "ab");
    Edr_Style_destroyValue(&copy);
}

} // namespace
