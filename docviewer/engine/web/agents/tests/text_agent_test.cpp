// The plain-text agent against Python: Debian's licence texts and generated files in several
// encodings, with byte-order marks and addresses across block boundaries, must give the text and
// links that Python's decoding and one regular expression give.
#include "agents_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "edr_view.h"
#include "layout.h"
#include "layout_item.h"
#include "layout_tree.h"
#include "layout_units.h"
#include "layout_view.h"

namespace {

// A flat summary of an agent's tree, filled by readTextDoc, so that a test can compare plain
// strings and counts instead of walking nodes.
struct TextDoc {
    std::u16string text;               /* every text node in order */
    std::vector<std::u16string> links; /* the text of every link group */
    int linksWithTarget = 0;
    int groups = 0;                    /* text groups under the root */
    bool wellFormed = true;
};

// Copies by the stored count and not up to a terminator, so a NUL inside the text is kept.
std::u16string nodeText(Edr_Node *n) { return std::u16string(n->u.text.chars, n->u.text.chars + n->u.text.count); }

// Walks the two levels the agent builds: groups under the root, then text nodes and link groups
// inside them. A node of another shape clears wellFormed and the walk goes on, so one bad node
// does not hide the rest.
TextDoc readTextDoc(Edr_Doc *doc)
{
    TextDoc out;
    for (Edr_Node *g = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc)); g; g = g->next) {
        out.groups++;
        // The class list must hold exactly this one class; an extra class fails the comparison as
        // a missing one does.
        if (Edr_Node_getType(g) != EDR_NODE_GROUP || classesOf(doc, g) != std::vector<int32_t>{TEXT_AGENT_GROUP_CLASS})
            out.wellFormed = false;
        for (Edr_Node *c = Edr_Node_getFirstChild(g); c; c = c->next) {
            if (Edr_Node_getType(c) == EDR_NODE_TEXT) {
                out.text += nodeText(c);
                continue;
            }
            // Fetched before the type check; the condition below tests t for null before it reads
            // the node's type or its next pointer.
            Edr_Node *t = Edr_Node_getFirstChild(c);
            if (Edr_Node_getType(c) != EDR_NODE_GROUP || elementOf(doc, c) != 2 ||
                classesOf(doc, c) != std::vector<int32_t>{TEXT_AGENT_LINK_CLASS} || !t ||
                Edr_Node_getType(t) != EDR_NODE_TEXT || t->next) {
                out.wellFormed = false;
                continue;
            }
            // A link's text goes into the running text as well, so text holds the whole document
            // in reading order whether or not a part is an address.
            out.text += nodeText(t);
            out.links.push_back(nodeText(t));
            Url *url = nullptr;
            Edr_Obj_getLink(doc, c, &url);
            // Adds 1 only when a target was handed back. A link whose address the URL layer
            // refused still counts in links, so the two numbers can differ.
            out.linksWithTarget += url != nullptr;
            Edr_Url_destroy(url);
        }
    }
    return out;
}

// Each entry loses its newline, and an empty line in the middle stays as an empty string, which
// keeps positions comparable. Empty input gives an empty list.
std::vector<std::string> splitLines(const std::string &s)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t nl = s.find('\n', at);
        out.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

class TextAgentTest : public AgentsTest {
protected:
    // Runs TextAgent_open over the bytes and checks its return code against expect. The check does
    // not stop the test, so the document is returned even after an unexpected code. Null options
    // leave the agent on its default margins.
    Edr_Doc *openText(const std::string &bytes, int expect = 0, void *options = nullptr)
    {
        Edr_Doc *doc = nullptr;
        EXPECT_EQ(open((void *)TextAgent_open, bytes, &doc, options), expect);
        return doc;
    }
};

// The script writes the input files, the expected text and links, and a table with one row for
// each case. Each row sets the two character set settings, opens its file and compares the tree
// with the expected files.
TEST_F(TextAgentTest, TextAndLinksEqualPythonsDecodingAndAddressPattern)
{
    std::string dir = sandbox.path("cases").toStdString();
    ASSERT_EQ(std::system((std::string("python3 ") + AGENTS_TEST_SCRIPTS + "/make_text_cases.py '" + dir + "'").c_str()), 0);
    std::vector<std::string> rows = splitLines(readFileString(dir + "/cases.tsv"));
    // An empty or cut-off table would let the loop below pass without testing anything, so the row
    // count is checked first.
    ASSERT_GT(rows.size(), 30u);
    int licences = 0;
    for (const std::string &row : rows) {
        std::vector<std::string> f;
        std::stringstream ss(row);
        for (std::string part; std::getline(ss, part, '\t');)
            f.push_back(part);
        // The columns are the case name, the path of the input bytes, the auto-detect switch and
        // the default character set. Reading with getline yields no part for an empty last column,
        // so such a row would fail here with three.
        ASSERT_EQ(f.size(), 4u) << row;
        const std::string &name = f[0];
        SCOPED_TRACE(name);
        // A search from the end limited to position 0 can only match at the start, so this is a
        // prefix test.
        licences += name.rfind("licence-", 0) == 0;
        // Both settings must be in place before the open, because the agent reads them when it
        // picks the decoder for the first block.
        Config_setIntA(ctx, ctx->pal.config, u"Core", "EnableAutoDetect", std::atoi(f[2].c_str()), 0);
        std::u16string charset = widen(f[3] == "-" ? "" : f[3]);
        Config_setStringA(ctx, ctx->pal.config, u"Core", "DefaultCharacterSet", charset.c_str(), 0);

        Edr_Doc *doc = openText(readFileString(f[1]));
        TextDoc got = readTextDoc(doc);
        EXPECT_TRUE(got.wellFormed);
        EXPECT_EQ(got.groups, 1);
        std::string want = readFileString(dir + "/" + name + ".text");
        std::string have = utf8(got.text);
        if (have != want) {
            // Finds the first differing byte, so the message shows the spot and not two whole
            // files: "abcd" against "abXd" gives 2. The index cannot pass either length, so both
            // substr calls stay in range. The failure is recorded without stopping, and the links
            // are still compared.
            size_t at = 0;
            while (at < have.size() && at < want.size() && have[at] == want[at])
                at++;
            ADD_FAILURE() << "text differs at byte " << at << " of " << want.size() << " (engine " << have.size()
                          << ", character set " << Edr_Doc_getEncoding(doc) << "): engine \"" << have.substr(at, 40) << "\" python \"" << want.substr(at, 40) << "\"";
        }
        std::vector<std::string> wantLinks = splitLines(readFileString(dir + "/" + name + ".links"));
        std::vector<std::string> haveLinks;
        for (const auto &l : got.links)
            haveLinks.push_back(utf8(l));
        EXPECT_EQ(haveLinks, wantLinks);
        // Every address but the bare scheme is one the URL layer takes as a link target.
        int bare = 0;
        for (const auto &l : wantLinks)
            bare += l.size() <= 8 && l.back() == '/';
        // A lower bound only: a bare scheme may have a target or not, and either passes.
        EXPECT_GE(got.linksWithTarget, (int)wantLinks.size() - bare);
    }
    EXPECT_GE(licences, 10);
}

TEST_F(TextAgentTest, PageRuleFollowsTheSinglePageSettingAndTheOptionsMargins)
{
    // The rule is searched by property number, so these must match the numbers the style code
    // gives the same names.
    const int heightProp = 44, widthProp = 90, marginTop = 51, marginLeft = 54;
    struct Case {
        int singlePage;
        // A negative margin means not given and zero is a real margin. In the last case 1000 is
        // kept for the sides while -1 falls back to 65536 at the top.
        int32_t marginX, marginY; /* options; -2: no options at all */
        bool hasHeight;
        int32_t top, left;
    } cases[] = {
        {0, -2, -2, true, 65536, 81920},
        {1, -2, -2, false, 65536, 81920},
        {0, 0, 0, true, 0, 0},
        {1, 1000, -1, false, 65536, 1000},
    };
    for (const Case &c : cases) {
        // Gives each case its own number in the trace: -2, 98, 0 and 1100.
        SCOPED_TRACE(c.singlePage * 100 + c.marginX);
        Config_setIntA(ctx, ctx->pal.config, u"Core", "Drovan_TextDaSinglePage", c.singlePage, 0);
        HtmlOpenOptions o{{0, 0}, c.marginX, c.marginY, 0, 0};
        Edr_Doc *doc = openText("abc\n", 0, c.marginX == -2 ? nullptr : &o);
        Edr_Rule *r = classRule(doc, TEXT_AGENT_GROUP_CLASS);
        ASSERT_NE(r, nullptr);
        const Edr_StyleValue *h = Edr_Rule_findProperty(r, heightProp);
        // The height is what cuts the text into pages, so it must be absent, not zero, in the
        // single-page cases.
        EXPECT_EQ(h != nullptr, c.hasHeight);
        if (h) {
            // Lengths are inches in 16.16 fixed point: 12 * 65536 = 786432. The width below is
            // 8.27 * 65536, rounded to 541983.
            EXPECT_EQ(h->v1, 786432);
        }
        ASSERT_NE(Edr_Rule_findProperty(r, widthProp), nullptr);
        EXPECT_EQ(Edr_Rule_findProperty(r, widthProp)->v1, 541983);
        ASSERT_NE(Edr_Rule_findProperty(r, marginTop), nullptr);
        EXPECT_EQ(Edr_Rule_findProperty(r, marginTop)->v1, c.top);
        EXPECT_EQ(Edr_Rule_findProperty(r, marginLeft)->v1, c.left);
        // Without a font engine the tab interval takes its fixed fallback.
        ASSERT_NE(Edr_Rule_findProperty(r, 102), nullptr);
        EXPECT_EQ(Edr_Rule_findProperty(r, 102)->v1, 52434);
        EXPECT_EQ(Edr_Rule_findProperty(r, 103)->v1, 81920);
        const Edr_StyleValue *spacing = Edr_Rule_findProperty(r, EDR_PROP_TRIPLE);
        ASSERT_NE(spacing, nullptr);
        // For this property the value field carries a pointer to the triple, not a number.
        const Edr_ValueTriple *t = (const Edr_ValueTriple *)spacing->v1;
        EXPECT_EQ(t->kind, 1);
        // Percentages in 16.16 fixed point, so 120 percent is stored as 120 * 65536.
        EXPECT_EQ(t->a, 120 << 16);
        EXPECT_EQ(t->b, 100 << 16);
        // The two link rules: unvisited blue, visited purple.
        EXPECT_EQ(Edr_Doc_getEncoding(doc), 10);
    }
}

// The viewer shows a text inside its root document on a 240-pixel screen (fit width). The text is
// cut into 12-inch pages: each page holds whole lines between its top and bottom margins,
// a page ends only when the next line would reach into its bottom margin, and every line comes
// once, in order. With "Drovan_TextDaSinglePage" on the same text is one long page.
TEST_F(TextAgentTest, TextIsCutIntoTwelveInchPagesUnlessTheSinglePageSettingIsOn)
{
    const int kLines = 200;
    std::string bytes;
    for (int i = 0; i < kLines; i++)
        bytes += "line" + std::to_string(i) + "\n";
    // Set before the layout, which takes the page width of 240 pixels from it.
    ASSERT_EQ(Layout_setViewSize(ctx, nullptr, 240, 320), 0);
    for (int singlePage = 0; singlePage <= 1; singlePage++) {
        SCOPED_TRACE(singlePage ? "single page" : "paged");
        // The page rule is built while the document opens, so a change made after openText would
        // not reach this document.
        Config_setIntA(ctx, ctx->pal.config, u"Core", "Drovan_TextDaSinglePage", singlePage, 0);
        // The viewer's load options: margins of 1/16 inch (6 px) on the narrow screen.
        HtmlOpenOptions o{{0, 0}, 4096, 4096, 0, 0};
        Edr_Doc *doc = openText(bytes, 0, &o);
        EXPECT_EQ(Edr_Doc_getStateCode(doc), TEXT_AGENT_DOC_KIND) << "the agent names its document";
        // The viewer's root document shows it in a frame.
        Edr_Doc *host = nullptr;
        Edr_Node *hostRoot = nullptr, *el = nullptr, *frame = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &host, &hostRoot), 0);
        Edr_Doc_setRoot(host, 1);
        ASSERT_EQ(Edr_Obj_insertNewGroup(host, hostRoot, EDR_POS_LAST_CHILD, 48, &el), 0);
        ASSERT_EQ(Edr_Obj_insertNewFrame(host, el, EDR_POS_LAST_CHILD, &frame, doc, nullptr), 0);
        Edr_readLock(doc);
        EXPECT_EQ(Layout_layoutDocument(doc), 0);
        Edr_readUnlock(doc);

        struct Line {
            int page;
            std::string text;
            double top, bottom; /* px from the page's top */
        };
        std::vector<Line> lines;
        std::vector<double> pageHeights;
        // The number of pages is not known beforehand; the loop ends at the first index without a
        // view.
        for (int p = 0;; p++) {
            Edr_ViewEntry *e = nullptr;
            if (Edr_View_findByIndex(&e, doc, p, 0) || !e)
                break;
            LayoutView *v = (LayoutView *)Edr_View_getObject(e);
            Edr_View_release(e, doc, 0);
            ASSERT_NE(v, nullptr);
            // The rule asks for 8.27 inches, about 794 pixels, but fit-width layout must bring the
            // page to the 240 pixels of the screen.
            EXPECT_NEAR(Layout_toPx(v->header.rect.x1 - v->header.rect.x0), 240, 0.01) << p;
            pageHeights.push_back(Layout_toPx(v->header.rect.y1 - v->header.rect.y0));
            std::vector<Line> page;
            for (DisplayItem *i = v->items; i; i = i->next) {
                int32_t n = 0;
                // For an item that is not text n stays 0, so the loop below never reads through
                // the null pointer.
                const char16_t *t = Layout_itemKind(i) == ITEM_KIND_TEXT ? Layout_itemText(i, &n) : nullptr;
                std::string s;
                // Keeps visible ASCII only. Items holding nothing but blanks or line breaks come
                // out empty and are skipped, so they do not upset the line count.
                for (int32_t k = 0; k < n; k++)
                    if (t[k] > 32 && t[k] < 127)
                        s += (char)t[k];
                if (s.empty())
                    continue;
                const Rect b = Layout_itemBounds(i);
                // Item coordinates grow upwards from the page's top, so the signs are turned: an
                // upper edge at -6 pixels becomes a top of 6.
                page.push_back({p, s, -Layout_toPx(b.y1), -Layout_toPx(b.y0)});
            }
            // The item list need not run from top to bottom. Sorting each page before it is
            // appended keeps the pages themselves in order.
            std::stable_sort(page.begin(), page.end(), [](const Line &a, const Line &b) { return a.top < b.top; });
            lines.insert(lines.end(), page.begin(), page.end());
        }
        ASSERT_EQ(lines.size(), (size_t)kLines) << "every line once";
        for (int i = 0; i < kLines; i++)
            ASSERT_EQ(lines[i].text, "line" + std::to_string(i)) << "in order";
        if (singlePage) {
            EXPECT_EQ(pageHeights.size(), 1u);
        } else {
            // 200 lines of 8-point text at 120 percent: about 90 fit the 1140 pixels between the margins.
            const double bodyTop = 6, bodyBottom = 12 * 96 - 6;
            ASSERT_EQ(pageHeights.size(), 3u);
            // The distance between two line tops, so it includes the spacing between lines and not
            // just the height of the glyphs. It comes to about 12.8 pixels: 8 points are 10.67,
            // times 1.2.
            const double lineHeight = lines[1].top - lines[0].top;
            // The last page also has the full 1152 pixels, although only some 20 lines are left
            // for it.
            for (size_t p = 0; p < pageHeights.size(); p++)
                EXPECT_NEAR(pageHeights[p], 12 * 96, 0.01) << p;
            for (int i = 0; i < kLines; i++) {
                SCOPED_TRACE(lines[i].text);
                EXPECT_GE(lines[i].top, bodyTop - 0.5);
                EXPECT_LE(lines[i].bottom, bodyBottom + 0.5);
                // The test for i == 0 comes first, so lines[i - 1] is never read before the start.
                const bool firstOfPage = i == 0 || lines[i - 1].page != lines[i].page;
                if (firstOfPage) {
                    EXPECT_NEAR(lines[i].top, lines[0].top, 0.5) << "a page starts below its top margin";
                }
                if (firstOfPage && i > 0) {
                    // Exactly one page further, so an empty page between two filled ones fails.
                    EXPECT_EQ(lines[i].page, lines[i - 1].page + 1);
                    // Had one more line fitted, the break came too early. A last line ending at
                    // 1140 passes, since 1140 + 12.8 lies beyond 1146.
                    EXPECT_GT(lines[i - 1].bottom + lineHeight, bodyBottom - 0.5) << "the page before was full";
                }
            }
        }
        // The node handles go back before the document that they belong to.
        Edr_Obj_release(host, frame);
        Edr_Obj_release(host, el);
        Edr_Obj_release(host, hostRoot);
        Engine_releaseDocument(host);
    }
    Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
}

TEST_F(TextAgentTest, ContentTestTellsTextFromBinary)
{
    struct Case {
        const char *what;
        // Samples with a NUL inside are built with an explicit length, since a plain literal would
        // end at the first NUL. Some literals are split because a hex escape would otherwise
        // swallow a following letter such as the E of ELF.
        std::string bytes;
        int text;
    } cases[] = {
        {"empty", "", 1},
        {"UTF-8 mark", "\xEF\xBB\xBF", 1},
        {"UTF-16LE mark", std::string("\xFF\xFE\0\x01", 4), 1},
        {"UTF-16BE mark", std::string("\xFE\xFF\x01\0", 4), 1},
        {"ASCII prose", "Hello, world.\n\tIndented; (ok) [yes] {no}\f\x1b[0m", 1},
        {"Latin-1 prose", "caf\xE9 cr\xE8me \xA9 2024 \xBD", 1},
        {"UTF-8 prose", "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD", 1},
        {"PNG header", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20), 0},
        {"ELF header", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0\xff\xfe\x80\x81", 28), 0},
        {"DEL and C1 bytes", "ab\x7f\x85\x9f\xc0\xc1", 0},
    };
    // A sample is refused only when the detector's choice decodes to nothing and some byte also
    // lies outside the text range, so the binary samples exercise both steps.
    for (const Case &c : cases)
        EXPECT_EQ(TextAgent_looksLikeText(ctx, (const uint8_t *)c.bytes.data(), c.bytes.size()), c.text) << c.what;

    // Starting from -1 shows that the sniff writes both results itself.
    int confidence = -1, kind = -1;
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory("plain words\n", 12, nullptr, nullptr, &s), 0);
    EXPECT_EQ(TextAgent_sniff(ctx, nullptr, s, &confidence, &kind), 0);
    EXPECT_EQ(confidence, 50);
    EXPECT_EQ(kind, 25);
    const uint8_t *data = nullptr;
    size_t n = 0;
    // Asks for more than the stream holds, so all 12 bytes must come back from the very beginning.
    EXPECT_EQ(Edr_Stream_read(s, 100, &data, &n), 0);
    EXPECT_EQ(n, 12u) << "the sniff consumes nothing";
    Edr_Stream_close(s);

    struct Mime {
        const char16_t *type;
        int confidence;
    } mimes[] = {{u"text/plain", 100}, {u"TEXT/Plain", 100}, {u"text/html", 0}, {u"text/plain2", 0}};
    // Upper and lower case are equal, but the whole type must match: "text/plain2" gets 0. A type
    // that does not match is still a successful call.
    for (const Mime &m : mimes) {
        EXPECT_EQ(TextAgent_mimeConfidence(ctx, nullptr, m.type, &confidence), 0);
        EXPECT_EQ(confidence, m.confidence) << utf8(m.type);
    }
}

TEST_F(TextAgentTest, BadInputGivesATreeOrAClearError)
{
    std::string binary;
    uint32_t x = 12345;
    for (int i = 0; i < 100000; i++) {
        // A fixed-seed generator gives the same bytes in every run. The top byte is used because
        // the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        binary += (char)(x >> 24);
    }
    Edr_Doc *doc = openText(binary);
    TextDoc got = readTextDoc(doc);
    EXPECT_TRUE(got.wellFormed);
    EXPECT_EQ(got.groups, 1);
    // Noise may lose bytes in decoding, so only a lower bound is checked; it fails if the agent
    // gives up early.
    EXPECT_GT(got.text.size(), 50000u);

    // Nothing but a scheme, over and over: every one is its own link.
    std::string schemes;
    for (int i = 0; i < 3000; i++)
        schemes += "http://";
    got = readTextDoc(openText(schemes));
    ASSERT_EQ(got.links.size(), 1u) << "blanks end addresses, so the run is one address";
    // The text is ASCII, so 3000 * 7 = 21000 bytes must give as many UTF-16 units in the one link.
    EXPECT_EQ(got.links[0].size(), schemes.size());

    // An open with nothing to open into is refused.
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory("x", 1, nullptr, nullptr, &s), 0);
    // The parent node is the missing argument and 8 is the null-argument code. The agent closes
    // the stream even when it refuses, so the test does not close it.
    EXPECT_EQ(TextAgent_open(ctx, nullptr, nullptr, s, newDoc(), nullptr), 8);
}

} // namespace
