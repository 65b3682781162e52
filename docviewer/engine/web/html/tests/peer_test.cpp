// The parser against peers: generated well-formed pages against html5lib's tree, pages in a
// dozen encodings written by Python's codecs, and the pages qtbase5-doc-html installs.
#include "html_fixture.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace {

using HtmlPeers = HtmlEngineTest;

// Cuts s at each sep and keeps empty pieces. The loop runs one step past the last character so
// that the tail is pushed too: "a|b|" split at '|' gives "a", "b" and "", and an empty string
// gives one empty piece. Callers that split output ending in a separator therefore get one piece
// more than there are records.
std::vector<std::string> splitOn(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++)
        if (i == s.size() || s[i] == sep) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Generated pages: nesting HTML5 and these rules agree on.
struct Generator {
    // The whole state of the generator: the same seed gives the same pages on each run of a build,
    // so a failing page can be produced again.
    uint32_t rng;
    // Steps a linear congruential generator, whose uint32_t arithmetic wraps by design, and
    // returns a number from 0 to n - 1. It takes the upper 16 bits because the low bits of such a
    // generator repeat after short cycles. n must be above zero.
    int next(int n)
    {
        rng = rng * 1103515245u + 12345u;
        return (int)((rng >> 16) % (uint32_t)n);
    }
    std::string text()
    {
        // The entries mix named and numeric references with raw UTF-8, so decoding of references
        // is compared along with the tree. The 7 passed to next() has to follow the number of
        // entries.
        static const char *const words[] = {"alpha", "beta &amp; gamma", "d&eacute;j&agrave;", "x &lt; y", "1 &gt; 0",
                                            "caf\xc3\xa9", "&#8364;5"};
        return words[next(7)];
    }
    std::string attrs()
    {
        std::string a;
        if (next(3) == 0)
            a += " id=\"i" + std::to_string(next(1000)) + "\"";
        if (next(3) == 0)
            a += " class=\"c" + std::to_string(next(9)) + (next(2) ? " d\"" : "\"");
        if (next(3) == 0)
            a += " title=\"t&amp;" + std::to_string(next(99)) + "\"";
        return a;
    }
    // Joins one to three pieces, each plain text or an inline element holding a further call at
    // depth - 1. At depth 0 only text is left, which ends the recursion. Tags are closed in the
    // order they nest, so no parser has to repair them.
    std::string inlines(int depth)
    {
        std::string s;
        int n = 1 + next(3);
        for (int i = 0; i < n; i++) {
            if (depth > 0 && next(2)) {
                static const char *const tags[] = {"span", "em", "code", "strong", "abbr", "cite"};
                std::string t = tags[next(6)];
                s += "<" + t + attrs() + ">" + inlines(depth - 1) + "</" + t + ">";
            } else {
                s += text();
            }
        }
        return s;
    }
    // Joins one to three block elements. Depth falls by one in each nested div or blockquote, and
    // at 0 the switch is forced to case 0, a paragraph, so the recursion ends.
    std::string blocks(int depth)
    {
        std::string s;
        int n = 1 + next(3);
        for (int i = 0; i < n; i++) {
            switch (depth > 0 ? next(6) : 0) {
            // A paragraph gets inline content only: a block start tag inside it would close the
            // paragraph early under HTML5 rules and change the tree.
            case 0: s += "<p" + attrs() + ">" + inlines(2) + "</p>"; break;
            case 1: s += "<div" + attrs() + ">" + blocks(depth - 1) + "</div>"; break;
            case 2: {
                s += "<ul" + attrs() + ">";
                // m is drawn once, in the loop's initialiser; a draw in the condition would choose
                // a new limit on each pass.
                for (int k = 0, m = 1 + next(3); k < m; k++)
                    s += "<li>" + inlines(1) + "</li>";
                s += "</ul>";
                break;
            }
            case 3: {
                // The tbody is written out because an HTML5 parser adds one to the tree when rows
                // stand directly in a table.
                s += "<table" + attrs() + "><tbody>";
                for (int r = 0, rows = 1 + next(2); r < rows; r++) {
                    s += "<tr>";
                    for (int c = 0, cols = 1 + next(3); c < cols; c++)
                        s += "<td>" + inlines(1) + "</td>";
                    s += "</tr>";
                }
                s += "</tbody></table>";
                break;
            }
            case 4: {
                std::string h = "h" + std::to_string(1 + next(3));
                s += "<" + h + attrs() + ">" + inlines(1) + "</" + h + ">";
                break;
            }
            default: s += "<blockquote>" + blocks(depth - 1) + "</blockquote>"; break;
            }
        }
        return s;
    }
};

// Prints each page's body as nested tags with only id, class and title, in that fixed order and
// with class words sorted, so the source order of attributes does not matter. Text is written
// decoded and not escaped again. The raw literal leaves \x01 for Python to interpret; that
// character parts the pages both on the way in and on the way out.
const char kTreePeer[] = R"PY(
import sys, html5lib
def dump(e):
    out = ""
    if e.text: out += e.text
    for c in e:
        tag = c.tag.split("}")[-1]
        attrs = ""
        for k in ("id", "class", "title"):
            v = c.get(k)
            if v is not None and k == "class": v = " ".join(sorted(v.split()))
            if v is not None: attrs += ' %s="%s"' % (k, v)
        out += "<%s%s>%s</%s>" % (tag, attrs, dump(c), tag)
        if c.tail: out += c.tail
    return out
for page in open(sys.argv[1], encoding="utf-8").read().split("\x01"):
    doc = html5lib.parse(page, namespaceHTMLElements=False)
    sys.stdout.write(dump(doc.find("body")) + "\x01")
)PY";

TEST_F(HtmlPeers, GeneratedPagesMatchHtml5libTrees)
{
    Generator g{0xC0FFEE};
    std::vector<std::string> pages;
    for (int i = 0; i < 60; i++) {
        std::string body;
        for (int k = 0; k < 2; k++)
            body += g.blocks(3);
        pages.push_back("<html><head><title>p" + std::to_string(i) + "</title></head><body>" + body + "</body></html>");
    }
    std::string joined;
    for (auto &p : pages)
        joined += p + "\x01";
    // Drops the separator after the last page, or the peer would parse an empty sixty-first page.
    joined.pop_back();
    std::vector<std::string> expected = splitOn(runPython(kTreePeer, joined), '\x01');
    // The peer ends each page with \x01, so splitting 60 results leaves an empty piece at the end;
    // hence at least as many, not exactly as many.
    ASSERT_GE(expected.size(), pages.size());
    for (size_t i = 0; i < pages.size(); i++) {
        Edr_Doc *doc = page(pages[i]);
        Edr_Node *body = findElement(doc, Edr_Doc_getRoot(doc), HTML_BODY);
        ASSERT_NE(body, nullptr);
        ASSERT_EQ(dumpChildren(doc, body, true), expected[i]) << pages[i];
    }
}

// ---- character sets ----

struct Encoding {
    const char *python;   /* codec name */
    const char *label;    /* as the page or transport names it */
    const char *sample;   /* UTF-8 text the codec can write */
};

// The codec name and the label are kept apart because they can differ: Python writes "cp874" where
// the page says "windows-874". Neither may contain a space, since the test joins them with spaces
// into the script's arguments.
const Encoding kEncodings[] = {
    {"utf-8", "utf-8", "na\xc3\xafve \xe2\x82\xac \xe4\xb8\xad\xe6\x96\x87"},
    {"iso-8859-2", "iso-8859-2", "\xc5\xbc\xc3\xb3\xc5\x82w \xc4\x8d"},
    {"windows-1250", "windows-1250", "\xc5\xbc\xc3\xb3\xc5\x82w \xe2\x80\x9e"},
    {"windows-1251", "windows-1251", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
    {"koi8-r", "koi8-r", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
    {"iso-8859-5", "iso-8859-5", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
    {"iso-8859-7", "iso-8859-7", "\xce\xba\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1"},
    {"windows-1256", "windows-1256", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"},
    {"windows-1252", "windows-1252", "caf\xc3\xa9 \xe2\x80\x94 \xe2\x80\x9cq\xe2\x80\x9d"},
    {"cp874", "windows-874", "\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa"},
    {"big5", "big5", "\xe4\xb8\xad\xe6\x96\x87\xe7\xb6\xb2\xe9\xa0\x81"},
    {"gbk", "gbk", "\xe4\xb8\xad\xe6\x96\x87\xe7\xbd\x91\xe9\xa1\xb5"},
};

// Encodes a page holding the sample 40 times in one paragraph. Only the mode "meta" puts the label
// into the page; with any other mode the page names no character set itself.
const char kEncodePeer[] = R"PY(
import sys
codec, label, mode = sys.argv[2], sys.argv[3], sys.argv[4]
text = open(sys.argv[1], encoding="utf-8").read()
meta = '<meta http-equiv="Content-Type" content="text/html; charset=%s">' % label if mode == "meta" else ""
page = "<html><head>%s<title>t</title></head><body><p>%s</p></body></html>" % (meta, text * 40)
sys.stdout.buffer.write(page.encode(codec))
)PY";

// Dumps the content of the first paragraph found. Without one the result is empty, so a page that
// lost its paragraph shows up as a text mismatch and not as a crash.
std::string bodyText(Edr_Doc *doc)
{
    Edr_Node *p = findElement(doc, Edr_Doc_getRoot(doc), HTML_P);
    return p ? dumpChildren(doc, p) : std::string();
}

TEST_F(HtmlPeers, EncodingsDecodeAsPythonWritesThem)
{
    for (const Encoding &e : kEncodings) {
        std::string expect;
        // The count must equal the 40 repeats in the encoding script.
        for (int i = 0; i < 40; i++)
            expect += e.sample;
        // Labelled by the transport: the meta declaration naming another set is ignored.
        std::string plain = runPython(kEncodePeer, e.sample, std::string(e.python) + " " + e.label + " none");
        Edr_Doc *doc = newDoc();
        EXPECT_EQ(parseWithTransport(doc, plain, e.label), 0);
        EXPECT_EQ(bodyText(doc), expect) << "transport " << e.label;
        // Labelled by a meta declaration: the first decode restarts under the named set.
        std::string meta = runPython(kEncodePeer, e.sample, std::string(e.python) + " " + e.label + " meta");
        doc = newDoc();
        EXPECT_EQ(parseWithTransport(doc, meta, nullptr), 0);
        EXPECT_EQ(bodyText(doc), expect) << "meta " << e.label;
        int id = -1;
        Charset_idFromNameA(e.label, &id);
        // Beyond the right text, the document must report the set its meta declaration named.
        EXPECT_EQ(Edr_Doc_getEncoding(doc), id) << e.label;
    }
    // Byte-order marks: UTF-8 and both UTF-16 orders, unlabelled.
    const char *sample = "\xd0\x9f\xd1\x80\xd0\xb8 \xe4\xb8\xad";
    std::string expect;
    for (int i = 0; i < 40; i++)
        expect += sample;
    // Python's "utf-8-sig" and "utf-16" codecs write the mark themselves, the latter in the
    // machine's own byte order. The "x" only fills the label argument, which the mode "none"
    // leaves unused.
    for (const char *codec : {"utf-8-sig", "utf-16"}) {
        std::string bytes = runPython(kEncodePeer, sample, std::string(codec) + " x none");
        Edr_Doc *doc = newDoc();
        EXPECT_EQ(parseWithTransport(doc, bytes, nullptr), 0);
        EXPECT_EQ(bodyText(doc), expect) << codec;
    }
    // Unlabelled UTF-8 is detected.
    std::string bytes = runPython(kEncodePeer, sample, "utf-8 x none");
    Edr_Doc *doc = newDoc();
    EXPECT_EQ(parseWithTransport(doc, bytes, nullptr), 0);
    EXPECT_EQ(bodyText(doc), expect);
    // The same BOM bytes under ISO-8859-1 stay three characters.
    doc = newDoc();
    // The transport's label outranks the mark: bytes EF BB BF become U+00EF, U+00BB and U+00BF,
    // which are C3 AF, C2 BB and C2 BF in the UTF-8 dump.
    EXPECT_EQ(parseWithTransport(doc, "\xef\xbb\xbf<p>x", "iso-8859-1"), 0);
    EXPECT_EQ(dumpPage(doc), "\xc3\xaf\xc2\xbb\xc2\xbf<p>x</p>");
}

TEST_F(HtmlPeers, CharsetLabelsAreCleaned)
{
    // The cases pin what is cut and what stays: a leading "x-", leading spaces, a trailing year
    // and anything after an inner space go, while quotes and a semicolon are kept.
    struct {
        const char16_t *label;
        const char *clean;
    } cases[] = {{u"x-sjis", "sjis"}, {u"  \"utf-8\"", "\"utf-8\""}, {u"iso-8859-1-1987", "iso-8859-1"},
                 {u"windows-1251;", "windows-1251;"}, {u"koi8-r junk", "koi8-r"}};
    for (auto &c : cases) {
        char16_t out[64];
        HtmlParser_cleanCharsetLabel(c.label, Ustring_strlen(c.label), out, 64);
        EXPECT_EQ(utf8(out), c.clean);
    }
}

// ---- real pages ----

const char kPagePeer[] = R"PY(
import sys, html5lib, re
def visible(e, out):
    tag = e.tag.split("}")[-1] if isinstance(e.tag, str) else ""
    if not isinstance(e.tag, str) or tag in ("script", "style", "title", "textarea"):
        if e.tail and isinstance(e.tag, str) is False: pass
    else:
        if e.text: out.append(e.text)
        for c in e: visible(c, out)
    if e.tail: out.append(e.tail)
for path in open(sys.argv[1]).read().split("\n"):
    if not path: continue
    doc = html5lib.parse(open(path, "rb").read(), namespaceHTMLElements=False, transport_encoding="utf-8")
    title = doc.find(".//title")
    t = "".join(title.itertext()) if title is not None else ""
    out = []
    visible(doc, out)
    text = re.sub(r"[ \t\n\r\f]+", " ", "".join(out)).strip()
    links = [a.get("href") for a in doc.iter("a") if a.get("href") is not None]
    sys.stdout.write(re.sub(r"\s+", " ", t).strip() + "\x02" + text + "\x02" + "\x03".join(links) + "\x01")
)PY";

// Walks the tree with its own stack, so deep nesting does not use up the call stack, and appends
// text and link targets in document order, as the peer does.
void collectText(Edr_Doc *doc, Edr_Node *n, std::string &out, std::vector<std::string> &links)
{
    std::vector<Edr_Node *> work{n};
    while (!work.empty()) {
        Edr_Node *c = work.back();
        work.pop_back();
        if (Edr_Node_getType(c) == EDR_NODE_TEXT) {
            out += textOf(c);
            continue;
        }
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        int e = elementOf(doc, c);
        // Leaving here before the children are pushed skips the whole subtree. The peer leaves out
        // textarea content as well.
        if (e == HTML_TEXTAREA || e == HTML_COND_IF)
            continue;
        if (e == HTML_A) {
            Edr_Rule *rule = nullptr;
            Edr_Obj_getAttributeProps(doc, c, &rule);
            const Edr_StyleValue *v = rule ? Edr_Rule_findProperty(rule, HtmlAttr_lookup(u"href", 4)) : nullptr;
            // The href is copied out before the rule it was found in is destroyed. An anchor
            // without one adds no link, as in the peer.
            if (v)
                links.push_back(utf8Free(Edr_Style_copyString(v)));
            Edr_Rule_destroy(rule);
        }
        std::vector<Edr_Node *> kids;
        eachChild(c, [&](Edr_Node *k) { kids.push_back(k); });
        // Pushed last to first, because the stack returns the newest entry first: children a, b, c
        // go on as c, b, a and come off as a, b, c.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            work.push_back(*it);
    }
}

// Turns runs of ASCII white space into one space and trims both ends. A space is only remembered
// until the next other character arrives, so " a \n b " gives "a b". A no-break space is kept, as
// in the peer's pattern for page text.
std::string collapse(const std::string &s)
{
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

TEST_F(HtmlPeers, QtDocumentationPagesOpenAsHtml5libReadsThem)
{
    // Every sixteenth page in name order (about 150 of the 2,300): all of them would take
    // minutes in the sanitizer build, and the sample still covers every kind of page.
    std::vector<std::string> all;
    std::vector<std::string> dirs{"/usr/share/qt5/doc"};
    while (!dirs.empty()) {
        std::string d = dirs.back();
        dirs.pop_back();
        DIR *dir = opendir(d.c_str());
        if (!dir)
            continue;
        while (dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            // Following "." or ".." would make the walk go round without end.
            if (name == "." || name == "..")
                continue;
            std::string path = d + "/" + name;
            if (e->d_type == DT_DIR)
                dirs.push_back(path);
            else if (name.size() > 5 && name.substr(name.size() - 5) == ".html")
                all.push_back(path);
        }
        closedir(dir);
    }
    ASSERT_GT(all.size(), 1000u) << "qtbase5-doc-html is not installed";
    // readdir promises no order, so sorting is what makes the sample the same on each run over the
    // same installation.
    std::sort(all.begin(), all.end());
    std::vector<std::string> sample;
    for (size_t i = 0; i < all.size(); i += 16)
        sample.push_back(all[i]);
    std::string list;
    for (auto &p : sample)
        list += p + "\n";
    std::vector<std::string> expected = splitOn(runPython(kPagePeer, list), '\x01');
    ASSERT_GE(expected.size(), sample.size());
    for (size_t i = 0; i < sample.size(); i++) {
        std::vector<std::string> parts = splitOn(expected[i], '\x02');
        // Title, text and links, in that order; the separators are written even when a part is
        // empty, so there are three parts for each page.
        ASSERT_EQ(parts.size(), 3u);
        Url *url = Url_fromAscii(("file://" + sample[i]).c_str());
        Edr_Stream *stream = nullptr;
        ASSERT_EQ(Edr_Stream_open(ctx, url, 1, &stream), 0) << sample[i];
        Url_destroy(url);
        char16_t *mime = nullptr;
        const Edr_AgentOps *agent = nullptr;
        ASSERT_EQ(Edr_chooseAgent(ctx, stream, &mime, &agent), 0) << sample[i];
        Pal_Mem_free(mime);
        ASSERT_NE(agent, nullptr);
        // The agent is picked from the opened stream, as for any document, and must turn out to be
        // the HTML one before its open is called.
        ASSERT_EQ(agent->open, HtmlAgent_open) << sample[i];
        Edr_Doc *doc = newDoc();
        ASSERT_EQ(agent->open(ctx, agent, nullptr, stream, doc, Edr_Doc_getRoot(doc)), 0) << sample[i];
        char16_t *title = nullptr;
        Edr_Doc_getTitle(doc, &title);
        EXPECT_EQ(collapse(title ? utf8(title) : ""), parts[0]) << sample[i];
        Pal_Mem_free(title);
        std::string text;
        std::vector<std::string> links;
        collectText(doc, Edr_Doc_getRoot(doc), text, links);
        EXPECT_EQ(collapse(text), parts[1]) << sample[i];
        std::string joined;
        for (auto &l : links)
            joined += (joined.empty() ? "" : "\x03") + l;
        EXPECT_EQ(joined, parts[2]) << sample[i];
        // Releasing each document here keeps the sample's pages from piling up in memory. It must
        // also leave docs, where it is the newest entry, so that it is not released a second time.
        Edr_Doc_release(doc);
        docs.pop_back();
    }
}

} // namespace
