// The markup writer: generated pages are parsed, their trees written out, and the written markup
// parsed by html5lib must give the same elements, text and attribute values (text and values hold
// '<', '&', '>' and both quotes); the text getter, empty tags, built-in groups, forms, links and
// the style rule.
#include "html_fixture.h"

#include "edr_agent.h"
#include "html_markup.h"
#include "url.h"

namespace {

// gen: prints generated pages separated by \x01. dump: reads markups separated by \x01 and prints
// for each the tree html5lib builds of it, in the test's dump form, separated by \x01.
const char kMarkupPeer[] = R"PY(
import random, sys
mode = sys.argv[2]
if mode == 'gen':
    rng = random.Random(3131)
    bits = ['a', 'b c', '<', '>', '&', '&amp;', '&lt;x', '"', "'", 'caf\u00e9', '\u20ac', ' ', 'q=1&r=2', '<p>', '--']
    def text():
        return ''.join(rng.choice(bits) for _ in range(rng.randint(1, 5)))
    def value():
        # a page source needs its quote escaped; the parsed value holds it as it stands
        v = text()
        return v.replace('&', '&amp;').replace('"', '&quot;')
    def attrs(tag):
        out = ''
        if rng.random() < 0.4: out += ' id="%s"' % value()
        if rng.random() < 0.3: out += ' class="%s"' % ' '.join(rng.sample(['k1', 'k2', 'k3', 'big'], rng.randint(1, 3)))
        if rng.random() < 0.4: out += ' title="%s"' % value()
        if tag == 'a' and rng.random() < 0.5: out += ' name="%s"' % value()
        return out
    # a link inside a link has no markup form (a reader closes the outer one), so none is made
    def inline(depth, inLink=False):
        out = ''
        for _ in range(rng.randint(1, 4)):
            r = rng.random()
            if depth > 3 or r < 0.4:
                out += text().replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')
            elif r < 0.5:
                out += '<br>'
            else:
                tag = rng.choice(['b', 'i', 'em', 'strong', 'span', 'a', 'code', 'u'])
                if tag == 'a' and inLink: tag = 'span'
                body = inline(depth + 1, inLink or tag == 'a')
                out += '<%s%s>%s</%s>' % (tag, attrs(tag), body, tag)
        return out
    def block(depth):
        out = ''
        for _ in range(rng.randint(1, 3)):
            r = rng.random()
            if depth > 2 or r < 0.4:
                out += '<p%s>%s</p>' % (attrs('p'), inline(0))
            elif r < 0.6:
                out += '<ul%s>%s</ul>' % (attrs('ul'), ''.join('<li>%s</li>' % inline(1) for _ in range(rng.randint(1, 3))))
            elif r < 0.7:
                out += '<h2%s>%s</h2>' % (attrs('h2'), inline(1))
            else:
                out += '<div%s>%s</div>' % (attrs('div'), block(depth + 1))
        return out
    pages = ['<html><body>%s</body></html>' % block(0) for _ in range(int(sys.argv[3]))]
    sys.stdout.write('\x01'.join(pages))
else:
    import html5lib
    def dump(n):
        out = ''
        if n.text: out += n.text
        for c in n:
            if not isinstance(c.tag, str): continue
            out += '<' + c.tag
            for a in ('id', 'class', 'name', 'title'):
                if a in c.attrib:
                    v = c.attrib[a]
                    if a == 'class': v = ' '.join(sorted(v.split()))
                    out += ' %s="%s"' % (a, v)
            out += '>' + dump(c) + '</' + c.tag + '>'
            if c.tail: out += c.tail
        return out
    data = open(sys.argv[1], encoding='utf-8').read()
    outs = []
    for m in data.split('\x01'):
        tree = html5lib.parse('<!DOCTYPE html><html><body>' + m, namespaceHTMLElements=False)
        outs.append(dump(tree.find('body')))
    sys.stdout.write('\x01'.join(outs))
)PY";

// The string is handed over to utf8Free, so a caller must not free or read t afterwards.
std::string attrText(char16_t *t) { return utf8Free(t); }

// Empty pieces are kept: n separators always give n + 1 pieces, so "a", two separators and "b"
// give "a", "" and "b", and an empty input gives one empty piece. The callers rely on this to
// match pieces to pages by index, even where a page's markup or dump is empty.
std::vector<std::string> splitAt(const std::string &s, char sep)
{
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// The test's dump form: element names, id, sorted classes, name and title, text as it stands;
// the built-in groups give only their children.
std::string dumpTree(Edr_Doc *doc, Edr_Node *n)
{
    std::string out;
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_TEXT) {
            out += textOf(c);
            continue;
        }
        // Only text and groups reach the dump; a node of another kind leaves no trace in it.
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        int el = elementOf(doc, c);
        // These groups have no counterpart in the tree html5lib builds, so their children are
        // dumped as if they stood directly in the parent. A group with no element number (zero or
        // below) is treated the same way.
        if (el <= 0 || el == HTML_HOLLOSECTION || el == HTML_HOLLOWIDGET || el == HTML_HOLLOFH) {
            out += dumpTree(doc, c);
            continue;
        }
        std::string name = HtmlElement_name(el);
        out += "<" + name;
        char16_t *t = nullptr;
        // The two dumps are compared as plain strings, so the order here (id, class, name, title)
        // must stay the same as in the script's dump function.
        if (Edr_Obj_getId(doc, c, &t) == 0 && t)
            out += " id=\"" + attrText(t) + "\"";
        t = nullptr;
        // Class words are sorted on both sides, so "k2 k1" and "k1 k2" compare equal and the order
        // in which the engine gives them back does not matter. An empty class text is left out.
        if (Edr_Obj_getClassText(doc, c, &t) == 0 && t && *t) {
            std::vector<std::string> words = splitWords(utf8(t));
            std::sort(words.begin(), words.end());
            std::string joined;
            for (auto &w : words)
                joined += (joined.empty() ? "" : " ") + w;
            out += " class=\"" + joined + "\"";
        }
        // The class text was only read through utf8, so it is freed here; the other values go
        // through attrText, which takes them over.
        Pal_Mem_free(t);
        t = nullptr;
        if (Edr_Obj_getName(doc, c, &t) == 0 && t)
            out += " name=\"" + attrText(t) + "\"";
        t = nullptr;
        // 5 is the length of "title" in characters and must change with the name.
        if (HtmlAgent_getAttribute(doc, c, u"title", 5, &t) == 0 && t)
            out += " title=\"" + attrText(t) + "\"";
        // Text and values are not escaped in this form, so a dump can hold a bare '<' from the
        // page's text. It serves for comparison only and cannot be parsed back.
        out += ">" + dumpTree(doc, c) + "</" + name + ">";
    }
    return out;
}

// With withTags 0 the result is the bare text, with 1 the markup of what lies inside node; node's
// own tag is not written. The check is an EXPECT because an ASSERT cannot be used in a function
// that returns a value.
std::string written(Edr_Doc *doc, Edr_Node *node, int withTags)
{
    char16_t *out = nullptr;
    EXPECT_EQ(HtmlMarkup_write(doc, node, withTags, &out), 0);
    return utf8Free(out);
}

// The two starting points give different markup, as a node's own tag is left out: from the section
// the result begins with the html and body tags, from the body it holds the body's content alone.
class HtmlMarkup : public HtmlEngineTest {
protected:
    Edr_Node *section(Edr_Doc *doc) { return findElement(doc, Edr_Doc_getRoot(doc), HTML_HOLLOSECTION); }
    Edr_Node *body(Edr_Doc *doc) { return findElement(doc, Edr_Doc_getRoot(doc), HTML_BODY); }
};

TEST_F(HtmlMarkup, WrittenMarkupParsedByHtml5libGivesTheTreesElementsTextAndValues)
{
    // None of the script's text pieces holds \x01, so it can separate pages here and markups
    // further down without escaping. The generator's seed is fixed, so a failing page number means
    // the same page on the next run.
    std::vector<std::string> pages = splitAt(runPython(kMarkupPeer, "", "gen 40"), '\x01');
    ASSERT_EQ(pages.size(), 40u);
    std::vector<std::string> ours, markups;
    for (const std::string &p : pages) {
        Edr_Doc *doc = page(p);
        // Starting at the body gives markup without html and body tags, which both readers then
        // put around it themselves.
        Edr_Node *s = body(doc);
        ASSERT_NE(s, nullptr);
        ours.push_back(dumpTree(doc, s));
        markups.push_back(written(doc, s, 1));
        // The engine reads its own markup back to the same tree.
        Edr_Doc *again = page("<html><body>" + markups.back() + "</body></html>");
        EXPECT_EQ(dumpTree(again, body(again)), ours.back()) << markups.back();
    }
    std::string joined;
    // All the markups go to the script in one run, joined in page order, so that theirs[i] answers
    // ours[i].
    for (size_t i = 0; i < markups.size(); i++)
        joined += (i ? "\x01" : "") + markups[i];
    std::vector<std::string> theirs = splitAt(runPython(kMarkupPeer, joined, "dump"), '\x01');
    // This must stop the test on a mismatch, since the loop below indexes theirs by the size of
    // ours.
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++)
        EXPECT_EQ(theirs[i], ours[i]) << "page " << i << ": " << pages[i] << "\nwritten: " << markups[i];
}

TEST_F(HtmlMarkup, TextGetterEmptyTagsAndBuiltInGroups)
{
    Edr_Doc *doc = page("<html><body><p id=p1>one <b>two &amp; <i>three</i></b> &lt;four&gt;<br>five</p></body></html>");
    Edr_Node *p = findElement(doc, Edr_Doc_getRoot(doc), HTML_P);
    ASSERT_NE(p, nullptr);
    // The text form has its entities decoded, and a br adds nothing, not even a space: "<four>"
    // and "five" run together.
    EXPECT_EQ(written(doc, p, 0), "one two & three <four>five");
    EXPECT_EQ(written(doc, p, 1), "one <b>two &amp; <i>three</i></b> &lt;four&gt;<br />five");
    // The section writes no tag of its own; the paragraph inside it does.
    std::string all = written(doc, section(doc), 1);
    EXPECT_EQ(all.find("hollo"), std::string::npos) << all;
    // A search backwards from position 0 can match only at the start, so this checks the prefix.
    // The id was unquoted in the page and is written in single quotes.
    EXPECT_EQ(all.rfind("<html><body><p id='p1'>", 0), 0u) << all;
    // Through the agent's slots, as the document core calls them, with the agent the engine
    // chooses for a page.
    Edr_Stream *stream = nullptr;
    // The stream serves only to let the engine choose an agent by type and name; the document
    // under test was already parsed above.
    ASSERT_EQ(Edr_Stream_createMemory("<html>", 6, "text/html", "page.html", &stream), 0);
    char16_t *mime = nullptr;
    const Edr_AgentOps *agent = nullptr;
    ASSERT_EQ(Edr_chooseAgent(ctx, stream, &mime, &agent), 0);
    Pal_Mem_free(mime);
    Edr_Stream_close(stream);
    ASSERT_NE(agent, nullptr);
    Edr_Doc_setAgent(doc, agent);
    char16_t *out = nullptr;
    // Despite its name this slot gives the plain text, as withTags 0 does. The outer one below
    // gives the markup inside the paragraph, still without the p tag itself.
    ASSERT_EQ(Edr_Obj_getInnerMarkup(doc, p, &out), 0);
    EXPECT_EQ(utf8Free(out), "one two & three <four>five");
    out = nullptr;
    ASSERT_EQ(Edr_Obj_getOuterMarkup(doc, p, &out), 0);
    EXPECT_EQ(utf8Free(out), written(doc, p, 1));
}

TEST_F(HtmlMarkup, FormsLinksStylesAndPresentationalRules)
{
    // The document is made empty so that its address is set before parsing; the relative action
    // and link can then be resolved against it.
    Edr_Doc *doc = newDoc();
    Url *base = Url_fromString(u"http://example.com/dir/page.html");
    ASSERT_NE(base, nullptr);
    Edr_Doc_setUrl(doc, base);
    Url_destroy(base);
    ASSERT_EQ(parse(doc, "<html><body><form action=\"send?a=1&amp;b=2\" method=POST enctype=\"multipart/form-data\" "
                         "accept-charset=utf-8><input name=q value=\"it's &quot;x&quot;\"></form>"
                         "<a href='x.html?q=\"1\"' class=\"k1 k2\">l</a><a href=\"javascript:go('a')\">j</a>"
                         "<span style=\"color: red; font-weight: bold\">s</span>"
                         "<font color=\"#00ff00\">f</font></body></html>"),
              0);
    std::string m = written(doc, section(doc), 1);
    // The action is made absolute under the page's directory, its decoded '&' is escaped again,
    // and the method comes out in lower case.
    EXPECT_NE(m.find("<form action='http://example.com/dir/send?a=1&amp;b=2' method='post' "
                     "enctype='multipart/form-data' accept-charset='utf-8'>"),
              std::string::npos)
        << m;
    // Which quote is escaped depends on the one around the value: here single quotes enclose it,
    // so the apostrophe becomes &#39; and the double quotes stay. A href is enclosed in double
    // quotes, so below it is the other way round.
    EXPECT_NE(m.find("value='it&#39;s \"x\"'"), std::string::npos) << m;
    EXPECT_NE(m.find(" href=\"http://example.com/dir/x.html?q=&quot;1&quot;\""), std::string::npos) << m;
    // A script link is not resolved against the page's address, and its apostrophes stay as they
    // are.
    EXPECT_NE(m.find(" href=\"javascript:go('a')\""), std::string::npos) << m;
    // Either order of the class words passes: if the first form is missing, the position of the
    // second is tested, and if it is found, the 0 stands for success.
    EXPECT_NE(m.find("<a class='k1 k2'") == std::string::npos ? m.find("<a class='k2 k1'") : 0, std::string::npos) << m;
    // Only the property names, their order and the "; " between them are checked; the notation of
    // the values is left open.
    EXPECT_NE(m.find("style='color:"), std::string::npos) << m;
    EXPECT_NE(m.find("; font-weight:"), std::string::npos) << m;
    EXPECT_NE(m.find("<font color='"), std::string::npos) << m;
    // Every attribute once, so that a reader keeps each value.
    std::string peer = runPython(R"PY(
import sys, html5lib
from html.parser import HTMLParser
class P(HTMLParser):
    def handle_starttag(self, tag, attrs):
        names = [k for k, v in attrs]
        if len(names) != len(set(names)): print('repeated', tag, names)
P().feed(open(sys.argv[1], encoding='utf-8').read())
)PY",
                                 m);
    // HTMLParser hands over a tag's attributes as a list with repeats kept, so a doubled name
    // shows up there; the script prints only such cases, and no output means none.
    EXPECT_EQ(peer, "");
}

// The page has one text run of 100000 characters and 3000 spans that are never closed, so the
// parser has to end them with the page.
TEST_F(HtmlMarkup, LongTextAndDeepNestingWriteWithoutLimits)
{
    std::string deep;
    for (int i = 0; i < 3000; i++)
        deep += "<span>";
    Edr_Doc *doc = page("<html><body><p>" + std::string(100000, 'a') + "&lt;b</p>" + deep + "z</body></html>");
    std::string t = written(doc, section(doc), 1);
    // The whole run must be followed directly by the escaped '<' and the end tag, so a run cut
    // short or broken up by the writer fails here.
    EXPECT_NE(t.find(std::string(100000, 'a') + "&lt;b</p>"), std::string::npos);
    // Reaching "z" and the end tag after it shows that the innermost of the nested spans was
    // written and closed.
    EXPECT_NE(t.find("z</span>"), std::string::npos);
}

} // namespace
