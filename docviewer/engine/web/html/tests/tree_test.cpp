// Tree building: a table of pages and the trees the nesting rules give, where they differ from
// HTML5 and where they agree; bad input that must stay bounded.
#include "html_fixture.h"


namespace {

using HtmlTree = HtmlEngineTest;

struct TreeCase {
    const char *page;
    const char *tree; /* children of the root section */
};

const TreeCase kTrees[] = {
    // Text never creates an implied element.
    {"hello", "hello"},
    {"<p>a<p>b", "<p>a</p><p>b</p>"},
    {"<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
    {"<table><td>x</table>", "<table><tr><td>x</td></tr></table>"},
    // A block opener closes an open formatting element and re-opens a copy inside it.
    {"<b>x<p>y</p></b>", "<b>x</b><p><b>y</b></p><b></b>"},
    {"<p><b>x</p>y", "<p><b>x</b></p><b>y</b>"},
    {"<b><i>x</b>y", "<b><i>x</i></b><i>y</i>"},
    // Ignored end tags, the line break end tag, cells outside tables.
    {"a</div>b", "ab"},
    {"a</br>b", "a<br></br>b"},
    {"<td>x</td>", "x"},
    {"<br/><a/>x", "<br></br><a></a>x"},
    // A second body adds nothing to the tree.
    {"<body>a<body>b", "<body>ab</body>"},
    // An html start tag gets an implied head or body for what follows.
    {"<html><title>t</title><p>x", "<html><head><title></title><p>x</p></head></html>"},
    {"<html>x<p>y", "<html>x<body><p>y</p></body></html>"},
    // Conditional comments: Internet Explorer 7's view.
    {"<!--[if IE]>x<![endif]-->", "<!--[if></!--[if>x"},
    {"<!--[if IE 6]>x<![endif]-->", "<!--[if></!--[if>"},
    {"<!--[if !IE]>x<![endif]-->", "<!--[if></!--[if>"},
    {"<!--[if lt IE 8]><b>x</b><![endif]-->", "<!--[if></!--[if><b>x</b>"},
    {"<!--[if gte IE 8]>x<![endif]-->", "<!--[if></!--[if>"},
    // Comments, including unclosed ones that end at their first '>' at the end of the input.
    {"a<!-- c -->b", "ab"},
    {"a<!-- c > d", "a d"},
    // Raw text: script and style keep their text out of the tree; an unclosed title is closed at
    // the end and its text scanned again as markup.
    {"<script>if (a<b) x='</p>'</script>z", "<script></script>z"},
    {"<title>t<b>x", "<title></title>t<b>x</b>"},
    {"<xmp><b></xmp>", "<xmp><b></xmp>"},
    {"<textarea>\nline</textarea>", "<textarea>line</textarea>"},
    // Character references in text, NUL removed.
    {"a&amp;b&lt;&eacute;&#65;", "a&b<\xc3\xa9" "A"},
    {"q<q>x</q>", "q<q>\"x\"</q>"},
};

TEST_F(HtmlTree, NestingRulesBuildTheExpectedTrees)
{
    for (const TreeCase &c : kTrees) {
        Edr_Doc *doc = page(c.page);
        EXPECT_EQ(dumpPage(doc), c.tree) << c.page;
    }
}

TEST_F(HtmlTree, TitleAndDocumentTypeAndBodyAttributes)
{
    Edr_Doc *doc = page("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
                        "<title>A &amp; B</title><title>second</title>");
    char16_t *title = nullptr;
    Edr_Doc_getTitle(doc, &title);
    EXPECT_EQ(utf8Free(title), "A & B");
    EXPECT_EQ(Edr_Doc_getLayoutMode(doc), 0);

    // The same document type after another tag, and a transitional one, keep compatibility mode.
    EXPECT_EQ(Edr_Doc_getLayoutMode(page("<p><!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">")), 1);
    EXPECT_EQ(Edr_Doc_getLayoutMode(page("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">")), 1);
    EXPECT_EQ(Edr_Doc_getLayoutMode(page("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                                         "\"http://www.w3.org/TR/html4/loose.dtd\">")),
              0);
    EXPECT_EQ(Edr_Doc_getLayoutMode(page("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">")), 0);
    // Today's short document type is standards mode too (as in every browser); other roots are not.
    EXPECT_EQ(Edr_Doc_getLayoutMode(page("<!DOCTYPE html><p>x")), 0);
    EXPECT_EQ(Edr_Doc_getLayoutMode(page("<!doctype HTML >")), 0);
    EXPECT_EQ(Edr_Doc_getLayoutMode(page("<!DOCTYPE htmlx><p>x")), 1);
    EXPECT_EQ(Edr_Doc_getLayoutMode(page("<p><!DOCTYPE html>")), 1);

    // A class on body goes to the root section; a second body's attributes reach the first body.
    doc = page("<body class=c1>x<body id=second>");
    Edr_Node *section = findElement(doc, Edr_Doc_getRoot(doc), HTML_HOLLOSECTION);
    Edr_Node *body = findElement(doc, section, HTML_BODY);
    char16_t *cls = nullptr;
    Edr_Obj_getClassText(doc, section, &cls);
    EXPECT_EQ(utf8Free(cls), "c1");
    cls = nullptr;
    Edr_Obj_getClassText(doc, body, &cls);
    EXPECT_EQ(utf8Free(cls), "");
    char16_t *id = nullptr;
    Edr_Obj_getId(doc, section, &id);
    EXPECT_EQ(utf8Free(id), "second");
}

TEST_F(HtmlTree, FragmentsGoIntoTheGivenNodeAndNeverCloseIt)
{
    Edr_Doc *doc = page("<div id=d>x</div>");
    Edr_Node *div = findElement(doc, Edr_Doc_getRoot(doc), HTML_DIV);
    ASSERT_NE(div, nullptr);
    const Edr_AgentOps *ops = nullptr;
    Edr_AgentOps table{};
    ASSERT_EQ(Html_registerAgent(ctx, &table), 0);
    ops = &table;
    EXPECT_EQ(HtmlAgent_insertMarkup(ctx, ops, doc, div, u"<b>y</div></div><p>z", 0), 0);
    EXPECT_EQ(dumpPage(doc), "<div>x</div>");
    EXPECT_EQ(HtmlAgent_insertMarkup(ctx, ops, doc, div, u"<b>y</div></div><p>z", 1), 0);
    EXPECT_EQ(dumpPage(doc), "<div>x<b>y</b><p><b>z</b></p></div>");
    Pal_Mem_free(table.data);
}

// Hostile pages end in a tree or an error, in bounded time and memory.
size_t countGroups(Edr_Doc *doc)
{
    // Iterative, to spare the test's own stack on deep trees.
    size_t groups = 0;
    std::vector<Edr_Node *> work{Edr_Doc_getRoot(doc)};
    while (!work.empty()) {
        Edr_Node *n = work.back();
        work.pop_back();
        if (Edr_Node_getType(n) == EDR_NODE_GROUP)
            groups++;
        eachChild(n, [&](Edr_Node *c) { work.push_back(c); });
    }
    return groups;
}

TEST_F(HtmlTree, UnclosedFormattingReopensAtMostThreeCopies)
{
    // 20,000 unclosed <b> and then 20,000 paragraphs: each paragraph re-opens at most three b.
    std::string s;
    for (int i = 0; i < 20000; i++)
        s += "<b>";
    for (int i = 0; i < 20000; i++)
        s += "<p>x";
    EXPECT_LT(countGroups(page(s)), 20000u + 20000u * 4 + 10);
}

TEST_F(HtmlTree, DeepNestingBuildsADeepTree)
{
    std::string deep;
    for (int i = 0; i < 100000; i++)
        deep += "<div>";
    deep += "end";
    Edr_Doc *doc = page(deep);
    Edr_Node *n = findElement(doc, Edr_Doc_getRoot(doc), HTML_HOLLOSECTION);
    int depth = 0;
    while (n && Edr_Node_getFirstChild(n) && Edr_Node_getType(Edr_Node_getFirstChild(n)) == EDR_NODE_GROUP) {
        n = Edr_Node_getFirstChild(n);
        depth++;
    }
    EXPECT_EQ(depth, 100000);
}

TEST_F(HtmlTree, BinaryAndCutInputGiveATree)
{
    std::string binary;
    uint32_t r = 12345;
    for (int i = 0; i < 300000; i++) {
        r = r * 1103515245u + 12345u;
        binary += (char)(r >> 16);
    }
    page(binary);
    // A cut UTF-8 sequence at the end is dropped.
    EXPECT_EQ(dumpPage(page("<meta charset=utf-8><p>x\xe4\xb8")), "<meta></meta><p>x</p>");
    std::string attrs = "<p";
    for (int i = 0; i < 100000; i++)
        attrs += " a" + std::to_string(i) + "=v";
    EXPECT_EQ(dumpPage(page(attrs + ">x")), "<p>x</p>");
}

TEST_F(HtmlTree, AFiftyMegabytePageGivesItsWholeTree)
{
    // 50 MB of paragraphs, each a long run of text with a little markup and a character
    // reference: every paragraph arrives, the last one whole. (Markup-dense pages are measured
    // by the benchmark; here the input window, the blocks and the text nodes are at stake.)
    std::string words;
    while (words.size() < 64 * 1024)
        words += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ";
    std::string chunk = "<p class=c>" + words + "<b>bold &amp; more</b>\n";
    std::string big;
    big.reserve(50u << 20);
    size_t paragraphs = 0;
    while (big.size() + chunk.size() < (50u << 20)) {
        big += chunk;
        paragraphs++;
    }
    big += "<p>the end";
    Edr_Doc *doc = page(big);
    Edr_Node *section = findElement(doc, Edr_Doc_getRoot(doc), HTML_HOLLOSECTION);
    ASSERT_NE(section, nullptr);
    size_t count = 0;
    Edr_Node *last = nullptr;
    for (Edr_Node *c = Edr_Node_getFirstChild(section); c; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_GROUP && elementOf(doc, c) == HTML_P) {
            count++;
            last = c;
        }
    }
    EXPECT_EQ(count, paragraphs + 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(dumpNode(doc, last), "<p>the end</p>");
}

TEST_F(HtmlTree, RescansAtTheEndAreBounded)
{
    std::string titles;
    for (int i = 0; i < 20000; i++)
        titles += "<title><!-- >";
    page(titles);
}

} // namespace
