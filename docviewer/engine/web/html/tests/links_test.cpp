// Links, resources and meta data: link targets of generated pages in four character sets against
// Python's html.parser and codecs, the base URL, style-sheet links, image resources, refreshes and
// cookies set by meta elements.
#include "html_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

#include "charset.h"
#include "cookiejar.h"
#include "sandbox.h"
#include "url.h"

namespace {

// Generates pages whose links hold cleaned, trimmed, escaped and non-ASCII text, writes them in
// the codec, reads them back with html.parser and prints for each page its bytes (hex) and the
// href of every a element cleaned and escaped as a browser sends it.
const char kLinkPeer[] = R"PY(
import random, sys, re
from html.parser import HTMLParser
codec, label, count = sys.argv[2], sys.argv[3], int(sys.argv[4])
pieces = {
 'iso-8859-1': ['caf\u00e9.html', '\u00fcber/\u00e4', 'x\u00a9y', '\u00ff'],
 'windows-1252': ['\u20ac/price.html', 'caf\u00e9', '\u2019q'],
 'utf-8': ['\u20ac.html', '\u4e2d\u6587/\u00e9', '\U0001F600'],
 'koi8-r': ['\u043f\u0440\u0438\u0432\u0435\u0442.html', '\u0434\u0430/x'],
}[codec]
plain = ['page.html', 'dir\\sub/x.html', '  spaced.html ', 'a\tb\nc.html', 'q?x=1&amp;y=2', '#frag',
         'http://example.com/', 'mailto:jo@example.com', 'javascript:go(', '../up/', 'file:///tmp/',
         'ftp://h/p', 'https://h/a%20b']
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True); self.hrefs = []
    def handle_starttag(self, tag, attrs):
        if tag == 'a':
            for k, v in attrs:
                if k == 'href' and v is not None:
                    self.hrefs.append(v); break
def expect(v):
    v = v.strip(' \t\n\r\f')
    v = v.replace('\t', '').replace('\n', '').replace('\r', '').replace('\\', '/')
    m = re.match(r'^([A-Za-z][A-Za-z0-9+.-]*):', v)
    scheme = m.group(1).lower() if m else ''
    if scheme not in ('', 'about', 'file', 'ftp', 'http', 'https', 'mailto'):
        return v
    if not any(ord(c) > 126 for c in v):
        return v
    return ''.join('%%%02X' % b if b >= 127 else chr(b) for b in v.encode(codec, 'replace'))
rng = random.Random(24)
for n in range(count):
    links = []
    for i in range(rng.randint(1, 8)):
        parts = [rng.choice(plain)] + [rng.choice(pieces) for _ in range(rng.randint(0, 2))]
        rng.shuffle(parts)
        links.append(''.join(parts).replace('"', ''))
    body = ''.join('<p>x<a href="%s">l%d</a> <a name="n%d">no link</a>' % (h, i, i) for i, h in enumerate(links))
    page = ('<html><head><meta http-equiv="Content-Type" content="text/html; charset=%s"></head><body>%s</body></html>'
            % (label, body)).encode(codec)
    p = P(); p.feed(page.decode(codec)); p.close()
    print(page.hex() + '\t' + '\x02'.join(expect(h) for h in p.hrefs))
)PY";

// Turns pairs of hex digits back into bytes: "3c70" gives "<p". The peer prints pages as hex
// because their bytes may be in a character set that a line of text would not carry. The bound i +
// 1 < size leaves out a lone last digit, and empty input gives an empty string.
std::string unhex(const std::string &h)
{
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += (char)strtol(h.substr(i, 2).c_str(), nullptr, 16);
    return out;
}

// Appends matching elements in document order, a parent before its children, so callers can index
// the result or take the last entry. A match does not stop the descent, so nested elements of the
// same kind are found too. The caller's vector is not cleared first.
void collect(Edr_Doc *doc, Edr_Node *n, int element, std::vector<Edr_Node *> &out)
{
    // The node type is tested first, so text and resource nodes are not asked for an element type.
    if (Edr_Node_getType(n) == EDR_NODE_GROUP && elementOf(doc, n) == element)
        out.push_back(n);
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
        collect(doc, c, element, out);
}

// A null URL reads "(none)", which keeps "no URL at all" apart from a URL that is present but
// prints as an empty string.
std::string urlText(const Url *url) { return url ? utf8Free(Url_toString(url, URL_ALL)) : "(none)"; }

// Gives an element's link as text. The lookup must return 0 even for an element without a link;
// the pointer then stays null and the result is "(none)". The URL handed out is the caller's to
// destroy.
std::string linkOf(Edr_Doc *doc, Edr_Node *n)
{
    Url *url = nullptr;
    EXPECT_EQ(Edr_Obj_getLink(doc, n, &url), 0);
    std::string s = urlText(url);
    Url_destroy(url);
    return s;
}

// What the URL layer makes of a text, so both sides are compared after the same parse.
std::string asUrl(const std::string &utf8Text)
{
    char16_t *w = nullptr;
    EXPECT_EQ(Charset_cstrToUtf16(utf8Text.c_str(), &w, CHARSET_UTF8, nullptr), 0);
    Url *url = Url_fromString(w);
    // The URL no longer needs the UTF-16 text once it is built, so the buffer goes before the URL
    // is used.
    Pal_Mem_free(w);
    std::string s = urlText(url);
    Url_destroy(url);
    return s;
}

// What the recording scheduler last saw. The defaults describe "nothing scheduled": no target, a
// delay of -1, which a real delay of 0 cannot be mistaken for, and no calls.
struct Refresh {
    std::string target;
    int32_t delay = -1;
    int calls = 0;
};
// Global because the scheduler callback gets no user pointer. Tests assign a fresh Refresh before
// loading a page, or calls would add up across cases.
Refresh gRefresh;

// Takes the place of the host's redirect scheduler. It writes the target out as text at once
// instead of keeping the pointer, and returns 0 for success. A second call would overwrite target
// and delay, but the counter would show it.
int recordRefresh(Engine_Context *, Edr_Doc *, const Url *target, int32_t delayMs)
{
    gRefresh.target = urlText(target);
    gRefresh.delay = delayMs;
    gRefresh.calls++;
    return 0;
}

class HtmlLinks : public HtmlEngineTest {
protected:
    void SetUp() override
    {
        data = sandbox.path("/data").toStdString();
        mkdir(data.c_str(), 0755);
        const char *v = getenv("HOLLO_DIRECTORY");
        // An unset variable and one set to an empty string must be told apart, since TearDown
        // removes the first and restores the second.
        hadDir = v != nullptr;
        // Copied into a string because the setenv below may invalidate the pointer that getenv
        // returned.
        oldDir = v ? v : "";
        // Set before the base SetUp starts the engine, so that whatever is read during start-up
        // already sees the sandbox directory.
        setenv("HOLLO_DIRECTORY", data.c_str(), 1);
        HtmlEngineTest::SetUp();
        // The jar hangs on the engine context, so it can be set up only after the base SetUp has
        // made one.
        ASSERT_EQ(CookieJar_init(ctx), 0);
        gRefresh = Refresh();
        HtmlParser_setRedirectScheduler(recordRefresh);
    }
    // Undoes SetUp in reverse: the scheduler and the jar go while the context still exists, then
    // the engine stops, and the environment is put back last.
    void TearDown() override
    {
        // The hook is set without a context, so it would outlive this engine if it were left in
        // place.
        HtmlParser_setRedirectScheduler(nullptr);
        CookieJar_final(ctx);
        HtmlEngineTest::TearDown();
        if (hadDir)
            setenv("HOLLO_DIRECTORY", oldDir.c_str(), 1);
        else
            unsetenv("HOLLO_DIRECTORY");
    }
    // Every element of one kind in the document, in document order; empty if there are none.
    std::vector<Edr_Node *> all(Edr_Doc *doc, int element)
    {
        std::vector<Edr_Node *> out;
        collect(doc, Edr_Doc_getRoot(doc), element, out);
        return out;
    }
    // Counts the document's sheets by stepping from one to the next, starting from null. The total
    // can include sheets the page did not ask for, so tests compare it with the count of a plain
    // page.
    int sheetCount(Edr_Doc *doc)
    {
        int count = 0;
        Edr_StyleSheet *s = nullptr;
        for (;;) {
            Edr_StyleSheet *n = nullptr;
            // An error ends the walk just as the end of the list does.
            if (Edr_Doc_nextStyleSheet(doc, s, &n) || !n)
                break;
            // The previous sheet is let go only now, because the step to the next one starts from
            // it. With two sheets the first is released in the second round and the second after
            // the loop.
            if (s)
                Edr_StyleSheet_release(s);
            s = n;
            count++;
        }
        // The loop leaves with the last sheet still held; s is null when the document had none.
        if (s)
            Edr_StyleSheet_release(s);
        return count;
    }

    TestSandbox sandbox;
    std::string data, oldDir;
    bool hadDir = false;
};

// Each line from the peer is one page: its bytes in hex, a tab, then the expected links joined by
// \x02. The engine parses the same bytes, and its links are compared with the expected ones in
// order.
TEST_F(HtmlLinks, LinkTargetsEqualPythonsParseCleanedAndEscapedInThePagesCharacterSet)
{
    struct {
        const char *codec, *label;
    } sets[] = {{"iso-8859-1", "iso-8859-1"}, {"windows-1252", "windows-1252"}, {"utf-8", "utf-8"},
                {"koi8-r", "koi8-r"}};
    for (const auto &s : sets) {
        // The peer seeds its random generator with a fixed number, so a failing page comes up
        // again on the next run. The 12 is the number of pages per character set.
        std::vector<std::string> lines = splitLines(runPython(kLinkPeer, "", std::string(s.codec) + " " + s.label + " 12"));
        ASSERT_EQ(lines.size(), 12u) << s.codec;
        for (const std::string &line : lines) {
            size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos);
            std::string bytes = unhex(line.substr(0, tab));
            std::vector<std::string> want;
            std::string rest = line.substr(tab + 1);
            // Running i up to and including the size lets the end of the line close the last
            // piece: "a\x02b" gives "a" and "b". Splitting by hand also keeps empty pieces.
            for (size_t start = 0, i = 0; i <= rest.size(); i++)
                if (i == rest.size() || rest[i] == '\x02') {
                    want.push_back(rest.substr(start, i - start));
                    start = i + 1;
                }
            Edr_Doc *doc = page(bytes);
            std::vector<std::string> got;
            for (Edr_Node *a : all(doc, HTML_A)) {
                std::string l = linkOf(doc, a);
                // The pages also hold a elements with a name but no href. They read "(none)" and
                // are skipped, as the peer skips them.
                if (l != "(none)")
                    got.push_back(l);
            }
            // Must stop the test on a mismatch, since the loop below indexes got by the size of
            // want.
            ASSERT_EQ(got.size(), want.size()) << s.codec << " " << bytes;
            for (size_t i = 0; i < want.size(); i++)
                EXPECT_EQ(got[i], asUrl(want[i])) << s.codec << " link " << i << " of " << bytes;
        }
    }
}

// The base '../other/' against /dir/page.html gives /other/. The link itself is stored as written,
// "x", and is not joined with the base when the page is parsed.
TEST_F(HtmlLinks, BaseHrefResolvesAgainstThePageAndAFormActionIsNoLink)
{
    Edr_Doc *doc = pageAt(u"http://example.com/dir/page.html",
                          "<html><head><base href='../other/'></head><body><form action='go'><a href='x'>x</a>"
                          "</form></body></html>");
    Url *base = nullptr;
    ASSERT_EQ(Edr_Doc_getBaseUrl(doc, &base), 0);
    EXPECT_EQ(urlText(base), "http://example.com/other/");
    Url_destroy(base);
    std::vector<Edr_Node *> forms = all(doc, HTML_FORM);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(linkOf(doc, forms[0]), "(none)");
    std::vector<Edr_Node *> links = all(doc, HTML_A);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(linkOf(doc, links[0]), "x");
}

// The rel value is matched without regard to case, but "alternate stylesheet" does not count as a
// plain style sheet. A media list is enough if one of its entries is screen. A missing file adds
// no sheet, and neither does a link without rel.
TEST_F(HtmlLinks, StyleSheetLinksLoadByRelAndMedia)
{
    sandbox.writeFile("/data/s.css", "p { color: red }");
    struct {
        const char *attrs;
        int loaded;
    } cases[] = {
        {"rel=stylesheet href=s.css", 1},          {"rel=StyleSheet href=s.css", 1},
        {"rel='STYLESHEET' href=s.css", 1},        {"rel='alternate stylesheet' href=s.css", 0},
        {"rel=icon href=s.css", 0},                {"rel=stylesheet href=s.css media=print", 0},
        {"rel=stylesheet href=s.css media='screen, print'", 1}, {"rel=stylesheet href=missing.css", 0},
        {"href=s.css", 0},
    };
    // A page without links gives the number of sheets a document has anyway, which is subtracted
    // from each case.
    Edr_Doc *none = pageAt(u"file://localhost/page.html", "<html><head></head><body>x</body></html>");
    int base = sheetCount(none);
    for (const auto &c : cases) {
        Edr_Doc *doc = pageAt(u"file://localhost/page.html",
                              std::string("<html><head><link ") + c.attrs + "></head><body><p>x</p></body></html>");
        EXPECT_EQ(sheetCount(doc) - base, c.loaded) << c.attrs;
    }
}

// A picture a linked sheet names resolves against the sheet's own address; one in the page's own
// style element against the page's.
TEST_F(HtmlLinks, PicturesNamedByASheetResolveAgainstTheSheetsAddress)
{
    sandbox.writeFile("/data/css/site.css", "p { background-image: url(img/dot.png) }");
    Edr_Doc *doc = pageAt(u"file://localhost/page.html",
                          "<html><head><link rel=stylesheet href=css/site.css>"
                          "<style>div { background-image: url(img/own.png) }</style></head>"
                          "<body><p>x</p><div>y</div></body></html>");
    std::vector<std::string> pictures;
    Edr_StyleSheet *sheet = nullptr;
    for (;;) {
        Edr_StyleSheet *next = nullptr;
        if (Edr_Doc_nextStyleSheet(doc, sheet, &next) || !next)
            break;
        if (sheet)
            Edr_StyleSheet_release(sheet);
        sheet = next;
        // The rules are walked under the sheet's lock, which is released before the loop moves on
        // to the next sheet.
        Edr_StyleSheet_lock(sheet);
        for (Edr_Rule *r = Edr_StyleSheet_firstRule(sheet); r; r = Edr_StyleSheet_nextRule(r)) {
            // A background picture is not kept as a URL in the rule: the property's value is the
            // number of a group in the document, and that group's first child is the resource node
            // with the address.
            const Edr_StyleValue *v = Edr_Rule_findProperty(r, EDR_PROP_IMAGE_GROUP);
            Edr_Node *group = nullptr;
            // Rules without a picture, or with a number that is not positive or names no group,
            // are passed over. A group that was found is held and has to be released below.
            if (!v || v->v1 <= 0 || Edr_Doc_findNumberedGroup(doc, int32_t(v->v1), &group) || !group)
                continue;
            Edr_Node *res = Edr_Node_getFirstChild(group);
            if (res && Edr_Node_getType(res) == EDR_NODE_RESOURCE)
                pictures.push_back(urlText(res->u.resource.url));
            Edr_Obj_release(doc, group);
        }
        Edr_StyleSheet_unlock(sheet);
    }
    if (sheet)
        Edr_StyleSheet_release(sheet);
    // Sorted because the order in which the document lists its sheets is not what is being tested.
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(pictures, (std::vector<std::string>{"file://localhost/css/img/dot.png", "file://localhost/img/own.png"}));
}

TEST_F(HtmlLinks, ImagesBecomeResourceNodesAndScriptsLoadNothing)
{
    for (int enabled : {1, 0}) {
        // Changed on the running engine; the page loaded next follows the new value without a
        // restart.
        Config_setIntA(ctx, ctx->pal.config, u"Core", "EnableImages", enabled, 0);
        Edr_Doc *doc = pageAt(u"http://example.com/a/page.html",
                              "<html><body><img src=' pic\\one.png ' width=30 height=20 alt=Pic>"
                              "<script src='s.js'></script></body></html>");
        std::vector<Edr_Node *> imgs = all(doc, HTML_IMG);
        ASSERT_EQ(imgs.size(), 1u);
        Edr_Node *res = Edr_Node_getFirstChild(imgs[0]);
        // The resource need not be the image's first child, so other nodes are stepped over.
        while (res && Edr_Node_getType(res) != EDR_NODE_RESOURCE)
            res = res->next;
        ASSERT_NE(res, nullptr) << enabled;
        // With images off the node is still built and keeps its size, but its URL is empty. It is
        // not null, which would read "(none)".
        EXPECT_EQ(urlText(res->u.resource.url), enabled ? "http://example.com/a/pic/one.png" : "") << enabled;
        // Slots 3 and 4 hold the width and height attributes, here 30 and 20.
        EXPECT_EQ(res->u.resource.params[3], 30);
        EXPECT_EQ(res->u.resource.params[4], 20);
        for (Edr_Node *s : all(doc, HTML_SCRIPT))
            for (Edr_Node *c = Edr_Node_getFirstChild(s); c; c = c->next)
                EXPECT_NE(Edr_Node_getType(c), EDR_NODE_RESOURCE);
    }
}

// A secure page asks once before it pulls in plain resources, and keeps the answer: a refusal
// leaves every plain picture out, a yes loads them all; secure ones need no question.
TEST_F(HtmlLinks, SecurePagesAskOnceBeforePlainResources)
{
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        // Lives for one round, so its handler is removed before the next round installs one with
        // the other answer.
        MixedContentHost host(ctx, answer);
        Edr_Doc *doc = pageAt(u"https://example.com/page.html",
                              "<html><body><img src='http://other.example/a.png'><img src='b.png'>"
                              "<img src='http://other.example/c.png'></body></html>");
        std::vector<Edr_Node *> imgs = all(doc, HTML_IMG);
        ASSERT_EQ(imgs.size(), 3u);
        // Counts the resource children of each image. The answers are 0 and 1, so the answer
        // itself is the expected count for the two plain pictures.
        int resources[3] = {0, 0, 0};
        for (int i = 0; i < 3; i++)
            for (Edr_Node *c = Edr_Node_getFirstChild(imgs[i]); c; c = c->next)
                resources[i] += Edr_Node_getType(c) == EDR_NODE_RESOURCE;
        EXPECT_EQ(resources[0], answer);
        EXPECT_EQ(resources[1], 1);
        EXPECT_EQ(resources[2], answer);
        // Two plain pictures, yet one question: the second goes by the answer stored with the
        // document.
        EXPECT_EQ(host.asked(), 1);
        EXPECT_EQ(Edr_Doc_getInsecureAnswer(doc), answer ? EDR_INSECURE_ALLOWED : EDR_INSECURE_REFUSED);
    }
}

// Markup inserted into a secure page never asks (it may come from the host's own thread, which
// would have to answer itself): a plain picture goes by the answer the page's parse got, and stays
// out when nobody was asked.
TEST_F(HtmlLinks, MarkupInsertedIntoASecurePageGoesByTheAnswerGiven)
{
    // The first picture decides whether the parse has to ask. In the last row it is secure, so
    // nobody is asked, and the inserted plain picture stays out although the host would have said
    // yes.
    struct Case {
        const char *body;
        int answer, asked, loaded;
    } cases[] = {
        {"<img src='http://other.example/a.png'>", 1, 1, 1},
        {"<img src='http://other.example/a.png'>", 0, 1, 0},
        {"<img src='b.png'>", 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.body) + " answer " + std::to_string(c.answer));
        MixedContentHost host(ctx, c.answer);
        Edr_Doc *doc = pageAt(u"https://example.com/page.html",
                              std::string("<html><body>") + c.body + "<div></div></body></html>");
        std::vector<Edr_Node *> divs = all(doc, HTML_DIV);
        ASSERT_EQ(divs.size(), 1u);
        // Inserting markup needs an agent table, so the test registers one of its own and frees
        // its data afterwards.
        Edr_AgentOps table{};
        ASSERT_EQ(Html_registerAgent(ctx, &table), 0);
        EXPECT_EQ(HtmlAgent_insertMarkup(ctx, &table, doc, divs[0], u"<img src='http://other.example/c.png'>", 1), 0);
        Pal_Mem_free(table.data);
        EXPECT_EQ(host.asked(), c.asked);
        // The div follows the page's own picture, so the inserted image is the last one in
        // document order.
        std::vector<Edr_Node *> imgs = all(doc, HTML_IMG);
        ASSERT_FALSE(imgs.empty());
        int resources = 0;
        for (Edr_Node *n = Edr_Node_getFirstChild(imgs.back()); n; n = n->next)
            resources += Edr_Node_getType(n) == EDR_NODE_RESOURCE;
        EXPECT_EQ(resources, c.loaded);
    }
}

// Sheets and pictures of local files: a local page links and imports them; a page from the
// network reaches none, whether by a link, an @import in its style element or a picture.
TEST_F(HtmlLinks, OnlyALocalPageLoadsLocalSheetsAndPictures)
{
    sandbox.writeFile("/data/s.css", "p { color: red }");
    sandbox.writeFile("/data/i.css", "p { color: blue }");
    // The same markup is used for all three pages. The linked sheet and the imported one make the
    // two extra sheets a local page gets.
    const std::string head = "<html><head><link rel=stylesheet href='file://localhost/s.css'>"
                             "<style>@import url('file://localhost/i.css'); div { color: green }</style></head>"
                             "<body><p>x</p><img src='file://localhost/a.png'></body></html>";
    struct Case {
        const char16_t *page;
        int sheets, pictures; /* over a page without them */
    } cases[] = {
        {u"file://localhost/page.html", 2, 1},
        {u"http://web.example/page.html", 0, 0},
        {u"https://web.example/page.html", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(utf8(c.page));
        // The baseline page has a style element too, so the sheet made from that element cancels
        // out of the difference.
        const int base = sheetCount(pageAt(c.page, "<html><head><style>div { color: green }</style></head><body>x</body></html>"));
        Edr_Doc *doc = pageAt(c.page, head);
        EXPECT_EQ(sheetCount(doc) - base, c.sheets);
        int pictures = 0;
        for (Edr_Node *img : all(doc, HTML_IMG))
            for (Edr_Node *n = Edr_Node_getFirstChild(img); n; n = n->next)
                pictures += Edr_Node_getType(n) == EDR_NODE_RESOURCE;
        EXPECT_EQ(pictures, c.pictures);
    }
}

// Delays are written in seconds and passed on in milliseconds: "2.5" arrives as 2500. Without a
// url part the target is the page itself. Of two valid refreshes the later one wins, and the
// scheduler is called once, before the parse returns.
TEST_F(HtmlLinks, MetaRefreshSchedulesTheLastValidRedirect)
{
    // In the rows with no calls the target and delay are not compared. They cover a delay of
    // 2073601 seconds, a missing number, a missing content attribute and a meta element of another
    // kind.
    struct {
        const char *metas;
        int calls;
        const char *target;
        int32_t delay;
    } cases[] = {
        {"<meta http-equiv=refresh content=\"5; url='next.html'\">", 1, "http://h.example/d/next.html", 5000},
        {"<meta http-equiv=Refresh content='0'>", 1, "http://h.example/d/p.html", 0},
        {"<meta http-equiv=refresh content='1;url=a.html'><meta http-equiv=refresh content='2, URL=\"b c.html\"'>", 1,
         "http://h.example/d/b c.html", 2000},
        {"<meta http-equiv=refresh content='2.5;url=/top'>", 1, "http://h.example/top", 2500},
        {"<meta http-equiv=refresh content='2073601;url=x'>", 0, "", -1},
        {"<meta http-equiv=refresh content=';url=x'>", 0, "", -1},
        {"<meta http-equiv=refresh>", 0, "", -1},
        {"<meta http-equiv=expires content='0'>", 0, "", -1},
    };
    for (const auto &c : cases) {
        gRefresh = Refresh();
        pageAt(u"http://h.example/d/p.html", std::string("<html><head>") + c.metas + "</head><body>x</body></html>");
        EXPECT_EQ(gRefresh.calls, c.calls) << c.metas;
        if (c.calls) {
            // The expected text goes through the same URL parse, so it does not matter how the
            // space in "b c.html" is written out.
            EXPECT_EQ(gRefresh.target, asUrl(c.target)) << c.metas;
            EXPECT_EQ(gRefresh.delay, c.delay) << c.metas;
        }
    }
    // A local page cannot send the viewer to a local file of another kind.
    gRefresh = Refresh();
    pageAt(u"file://localhost/p.html",
           "<html><head><meta http-equiv=refresh content='1;url=secret.txt'></head><body>x</body></html>");
    EXPECT_EQ(gRefresh.calls, 0);
}

TEST_F(HtmlLinks, MetaCookiesComeOnlyFromPagesLoadedOverHttp)
{
    const std::string page =
        "<html><head><meta http-equiv='Set-Cookie' content='k=v; path=/'></head><body>x</body></html>";
    // The local page comes first, while the jar is empty, so a count of 0 shows that it stored
    // nothing.
    pageAt(u"file://localhost/p.html", page);
    EXPECT_EQ(CookieJar_count(ctx), 0);
    pageAt(u"http://shop.example.com/p.html", page);
    EXPECT_EQ(CookieJar_count(ctx), 1);
    // Another path on the same host: the cookie was set with path=/ and has to match here too.
    // What comes back is the bare pair, without the path attribute.
    Url *u = Url_fromString(u"http://shop.example.com/other");
    char *cookies = CookieJar_getCookies(ctx, u, 0, 0, 0);
    EXPECT_STREQ(cookies, "k=v");
    Pal_Mem_free(cookies);
    Url_destroy(u);
}

TEST_F(HtmlLinks, MetaContentTypeChoosesTheCharacterSet)
{
    // "\xe9" is \u00e9 in Latin-1 and \u0418 in KOI8-R; the link keeps the byte it was written as.
    Edr_Doc *doc = page("<html><head><meta http-equiv=content-type content='text/html; charset=koi8-r'></head>"
                        "<body><a href='\xe9'>\xe9</a></body></html>");
    std::vector<Edr_Node *> links = all(doc, HTML_A);
    ASSERT_EQ(links.size(), 1u);
    // The link is escaped in the page's character set. Escaped as UTF-8, the same letter would
    // read %D0%98.
    EXPECT_EQ(linkOf(doc, links[0]), "%E9");
    Edr_Node *text = Edr_Node_getFirstChild(links[0]);
    ASSERT_NE(text, nullptr);
    // The two bytes are U+0418 in UTF-8, so the text was decoded as KOI8-R and not as Latin-1.
    EXPECT_EQ(textOf(text), "\xd0\x98");
}

// Each link holds a byte above 126, so all 20000 of them take the escaping path. The last one is
// checked to show that nothing was cut off or mixed up on the way.
TEST_F(HtmlLinks, ManyLinksStayBounded)
{
    std::string body;
    for (int i = 0; i < 20000; i++)
        body += "<a href='p" + std::to_string(i) + ".html\xe9'>x</a>";
    Edr_Doc *doc = page("<html><body>" + body + "</body></html>");
    std::vector<Edr_Node *> links = all(doc, HTML_A);
    ASSERT_EQ(links.size(), 20000u);
    EXPECT_EQ(linkOf(doc, links[19999]), "p19999.html%E9");
}

} // namespace
