// text-transform: what the engine shows against what headless Chromium's innerText gives for the
// same markup (case mapping, where capitalized words start, inheritance, spans inside a word),
// and the node's own characters and offsets kept under the transformed run for hits.
#include "peerskip.h"
#include "html_fixture.h"

#include <QRegularExpression>
#include <QUrl>

#include "chromium.h"
#include "flow.h"
#include "layout_view.h"

namespace {

class TextTransformTest : public HtmlLayoutTest {
protected:
    // The characters of the page's text items in order, white space left out (lines may wrap
    // differently on the two sides; the transform never touches white space).
    std::u16string shown(Edr_Doc *d)
    {
        std::u16string s;
        for (DisplayItem *i : items(pageView(d)))
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node && Edr_Node_getType(i->node) == EDR_NODE_TEXT)
                for (int32_t k = 0; k < textCount(i); k++)
                    if (textChars(i)[k] > u' ')
                        s += textChars(i)[k];
        return s;
    }
    static std::u16string withoutSpace(const QString &t)
    {
        std::u16string s;
        for (QChar c : t)
            if (!c.isSpace())
                s += (char16_t)c.unicode();
        return s;
    }
};

// Bodies laid out on both sides. Full case mappings that change the count of characters (German
// sharp s to SS, ligatures, a final sigma) are left out: the engine maps one character to one so
// that every character keeps its node offset.
const char *const kCases[] = {
    "<p style='text-transform:uppercase'>hello wörld ελλάδα кириллица ça 123 x-y</p>",
    "<p style='text-transform:lowercase'>HELLO WÖRLD ΑΘΗΝΑ КИР ÇA MiXeD</p>",
    "<p style='text-transform:capitalize'>the quick-brown fox's tail, (word) [x] \"quoted\" 3rd "
    "ñandú élan mcDonald ALREADY up</p>",
    "<p style='text-transform:capitalize'>foo<b>bar</b> <i>baz</i>qux <span>one</span><span>two</span></p>",
    "<div style='text-transform:uppercase'>outer <span style='text-transform:none'>kept As Is</span> "
    "<span style='text-transform:lowercase'>SMALL</span> <em>inherited</em></div>",
    "<pre style='text-transform:uppercase'>pre\tformatted\nsecond line</pre>",
    "<p style='text-transform:none'>None Stays mixed</p>",
    "<ul style='text-transform:capitalize'><li>first item</li><li>second item</li></ul>",
};

TEST_F(TextTransformTest, ShownTextEqualsTheBrowsersInnerText)
{
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8></head><body>";
    for (size_t n = 0; n < std::size(kCases); n++)
        html += "<div class=case id=k" + std::to_string(n) + ">" + kCases[n] + "</div>";
    html += "<script>window.addEventListener('load', function () {"
            " document.querySelectorAll('.case').forEach(function (el) {"
            "  el.setAttribute('data-t', encodeURIComponent(el.innerText)); });});</script></body></html>";
    const QString dom = chromiumDom(box, browser, "transform.html", html);
    ASSERT_FALSE(dom.isEmpty());
    std::map<int, QString> inner;
    QRegularExpression re("id=\"k(\\d+)\"[^>]*data-t=\"([^\"]*)\"");
    for (auto it = re.globalMatch(dom); it.hasNext();) {
        auto m = it.next();
        inner[m.captured(1).toInt()] = QUrl::fromPercentEncoding(m.captured(2).toUtf8());
    }
    ASSERT_EQ(inner.size(), std::size(kCases));

    for (size_t n = 0; n < std::size(kCases); n++) {
        SCOPED_TRACE(kCases[n]);
        Edr_Doc *d = parse(std::string("<html><body>") + kCases[n] + "</body></html>");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(layoutPage(d), 0);
        std::u16string want = withoutSpace(inner[(int)n]);
        // List markers (items of the list item, not of a text node) are left out on both sides.
        EXPECT_EQ(QString::fromStdU16String(shown(d)), QString::fromStdU16String(want));
    }
}

// Case mapping and word starts by the rules, for what the browser case cannot show: text after a
// chunk's start inside a word, characters outside the basic plane, and every value that means none.
TEST_F(TextTransformTest, TransformRulesOnPrivateCopies)
{
    struct Case {
        int transform;
        std::u16string in;
        char16_t before, beforeThat;
        std::u16string want;
    } cases[] = {
        {KW_UPPERCASE, u"abc \u00e9\u00ff\u0101 \u03c9", 0, 0, u"ABC \u00c9\u0178\u0100 \u03a9"},
        {KW_LOWERCASE, u"ABC \u00c9\u0178\u0100 \u03a9 1-2", 0, 0, u"abc \u00e9\u00ff\u0101 \u03c9 1-2"},
        // Deseret, outside the basic plane: both halves of the pair change together.
        {KW_UPPERCASE, u"\U00010428x", 0, 0, u"\U00010400X"},
        {KW_LOWERCASE, u"\U00010400X", 0, 0, u"\U00010428x"},
        {KW_CAPITALIZE, u"\U00010428\U00010428 \U00010428", 0, 0, u"\U00010400\U00010428 \U00010400"},
        // Unpaired halves stay as they are.
        {KW_UPPERCASE, u"\xd801z\xdc28", 0, 0, u"\xd801Z\xdc28"},
        // Title case, not upper case, for a digraph starting a word.
        {KW_CAPITALIZE, u"\u01c6ungla", 0, 0, u"\u01c5ungla"},
        {KW_CAPITALIZE, u"one two-three o'clock e.g. 4th _x", 0, 0, u"One Two-Three O'clock E.g. 4th _x"},
        // Continuing a word: the characters before the copy decide.
        {KW_CAPITALIZE, u"rest of it", u'd', u'r', u"rest Of It"},
        {KW_CAPITALIZE, u"t stays", u'\'', u'n', u"t Stays"},
        {KW_CAPITALIZE, u"new word", u' ', u'x', u"New Word"},
        {KW_CAPITALIZE, u"after quote", u'\'', u' ', u"After Quote"},
        {KW_NONE, u"Mixed Case", 0, 0, u"Mixed Case"},
        {KW_BASELINE, u"Mixed Case", 0, 0, u"Mixed Case"},
    };
    for (const Case &c : cases) {
        std::u16string t = c.in;
        Layout_transformText(c.transform, t.data(), (int32_t)t.size(), c.before, c.beforeThat);
        EXPECT_EQ(QString::fromStdU16String(t), QString::fromStdU16String(c.want))
            << QString::fromStdU16String(c.in).toStdString() << " transform " << c.transform;
    }
    Layout_transformText(KW_UPPERCASE, nullptr, 3, 0, 0); /* nothing to do, no fault */
}

// A node longer than one working chunk is capitalized across the chunk's edge as one text.
TEST_F(TextTransformTest, ALongNodeIsCapitalizedAcrossItsChunks)
{
    // 700 characters of one word, then words: the second chunk starts inside the word.
    std::string word(700, 'w');
    Edr_Doc *longer = parse("<html><body><p style='text-transform:capitalize'>" + word +
                            " next one</p></body></html>");
    ASSERT_NE(longer, nullptr);
    ASSERT_EQ(layoutPage(longer), 0);
    std::u16string s = shown(longer);
    ASSERT_EQ(s.size(), 707u);
    EXPECT_EQ(s[0], u'W');
    EXPECT_EQ(std::count(s.begin(), s.end(), u'W'), 1) << "only the word's first letter";
    EXPECT_EQ(s.substr(700), u"NextOne");
}

} // namespace
