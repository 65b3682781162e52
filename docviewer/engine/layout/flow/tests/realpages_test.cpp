// Real pages: the HTML pages qtbase5-doc-html installs, laid out at the phone's 240 px, each
// character of their text landing in a text item.
#include "peerskip.h"
#include "html_fixture.h"
#include "readable_lines.h"
#include "testfiles.h"

#include <dirent.h>
#include <sys/resource.h>

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "displaylist.h"
#include "layout_tree.h"
#include "layout_view.h"
#include "screen565.h"
#include "wait.h"

namespace {

std::vector<std::string> qtDocPages()
{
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
    std::sort(all.begin(), all.end());
    return all;
}

bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A page of about `bytes` bytes: paragraphs of prose with a little inline markup and a character
// reference each, the way a long generated report or log reads.
std::string bigPage(size_t bytes)
{
    std::string words;
    while (words.size() < 4000)
        words += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ";
    const std::string chunk = "<p>" + words + "<b>bold &amp; more</b> <a href=#x>link</a>\n";
    std::string page = "<!DOCTYPE html><html><body>";
    page.reserve(bytes + 100);
    while (page.size() + chunk.size() < bytes)
        page += chunk;
    return page + "<p id=x>the end</p></body></html>";
}

class RealPagesTest : public HtmlLayoutTest {
protected:
    // Every text item of the document's views, a clipped item's inner item in its place.
    void eachTextItem(Edr_Doc *d, const std::function<void(DisplayItem *)> &f)
    {
        for (int index = 0;; index++) {
            Edr_ViewEntry *e = nullptr;
            if (Edr_View_findByIndex(&e, d, index, 0) || !e)
                break;
            auto *v = (LayoutView *)Edr_View_getObject(e);
            for (; v; v = v->next)
                for (DisplayItem *i = v->items; i; i = i->next) {
                    DisplayItem *in = i;
                    Rect clip;
                    while (DisplayItem *inner = Layout_clippedInner(in, &clip))
                        in = inner;
                    if (Layout_itemKind(in) == ITEM_KIND_TEXT)
                        f(in);
                }
            Edr_View_release(e, d, 0);
        }
    }
    LayoutViewOptions fit{Layout_fromPx(240), Layout_fromPx(320)};
};

// Every sixteenth page in name order and the four largest (150 of the 2,300; all of them take
// minutes in the sanitizer build; LAYOUT_ALL_QT_PAGES=1 in the environment lays out every one), at
// 240 px: no fault, and each text node's characters, white space aside, are the characters of the
// text items made for it, in order. The text of title, script and style elements never becomes a
// text node, so nothing is left out by hand.
TEST_F(RealPagesTest, QtDocumentationPagesLayOutWithEveryCharacterShown)
{
    std::vector<std::string> all = qtDocPages();
    if (all.size() < 1000)
        SUITE_SKIP_MISSING_PEER("qtbase5-doc-html") << " (tools/ensure-deps.sh installs it)";
    std::vector<std::string> sample;
    const char *every = getenv("LAYOUT_ALL_QT_PAGES");
    const size_t step = every && *every == '1' ? 1 : 16;
    for (size_t i = 0; i < all.size(); i += step)
        sample.push_back(all[i]);
    std::vector<std::pair<long, std::string>> bySize;
    for (const std::string &p : all) {
        std::ifstream f(p, std::ios::binary | std::ios::ate);
        bySize.push_back({-(long)f.tellg(), p});
    }
    std::sort(bySize.begin(), bySize.end());
    for (size_t i = 0; i < 4 && i < bySize.size(); i++)
        if (std::find(sample.begin(), sample.end(), bySize[i].second) == sample.end())
            sample.push_back(bySize[i].second);

    const auto t0 = std::chrono::steady_clock::now();
    size_t nodes = 0, characters = 0, items = 0;
    std::vector<std::string> wrong;
    for (const std::string &path : sample) {
        Edr_Doc *d = parse(readFileString(path), "file://" + path);
        ASSERT_NE(d, nullptr) << path;
        Edr_Module_setReflowMode(ctx, d, LAYOUT_MODE_FIT_WIDTH, &fit);
        ASSERT_EQ(layoutPage(d), 0) << path;
        std::map<Edr_Node *, std::u16string> shown;
        eachTextItem(d, [&](DisplayItem *i) {
            items++;
            if (!i->node)
                return;
            for (int32_t k = 0; k < textCount(i); k++)
                if (!isSpace(textChars(i)[k]))
                    shown[i->node] += textChars(i)[k];
        });
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (Edr_Node_getType(n) != EDR_NODE_TEXT)
                return;
            std::u16string want;
            for (int32_t k = 0; k < n->u.text.count; k++)
                if (!isSpace(n->u.text.chars[k]))
                    want += n->u.text.chars[k];
            if (want.empty())
                return;
            nodes++;
            characters += want.size();
            auto got = shown.find(n);
            if ((got == shown.end() || got->second != want) && wrong.size() < 20)
                wrong.push_back(path + ": \"" + QString::fromStdU16String(want).left(60).toStdString() +
                                "\" shown as \"" +
                                (got == shown.end() ? std::string()
                                                    : QString::fromStdU16String(got->second).left(60).toStdString()) +
                                "\"");
        });
        Engine_releaseDocument(d);
        pages.erase(std::find(pages.begin(), pages.end(), d));
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%zu pages, %zu text nodes, %zu characters, %zu text items, %.1f s\n", sample.size(), nodes,
                characters, items, s);
    EXPECT_GT(nodes, 10000u) << "the pages had hardly any text";
    EXPECT_GE(items, nodes);
    for (const std::string &w : wrong)
        ADD_FAILURE() << w;
}

// The documentation pages read on the 240 px screen: every twentieth page (about 115), laid out in
// the screen-width layout, has room of 150 px on each line of wrapped text (a third of the screen
// beside a float), text in table cells aside (a table's columns share the line), and no two text
// runs drawn over each other. Half of them come with the style sheet their link names (the script
// that swaps in the desktop one does not run here), half with the desktop one.
TEST_F(RealPagesTest, QtDocumentationPagesReadAtTheScreenWidth)
{
    std::vector<std::string> all = qtDocPages();
    if (all.size() < 1000)
        SUITE_SKIP_MISSING_PEER("qtbase5-doc-html") << " (tools/ensure-deps.sh installs it)";
    ReadableReport total;
    size_t pagesRead = 0;
    std::vector<std::string> wrong;
    for (size_t k = 0; k < all.size() * 2; k += 40) {
        // Each page as it comes (the plain style sheet) and, every other one, with the desktop
        // style sheet a browser's script swaps in: its sidebar and navigation floats.
        const std::string &path = all[k / 2];
        std::string source = readFileString(path);
        const std::string plain = "style/offline-simple.css";
        if (k % 80 == 40 && source.find(plain) != std::string::npos)
            source.replace(source.find(plain), plain.size(), "style/offline.css");
        Edr_Doc *d = parse(source, "file://" + path);
        ASSERT_NE(d, nullptr) << path;
        Edr_Module_setReflowMode(ctx, d, LAYOUT_MODE_FIT_WIDTH, &fit);
        ASSERT_EQ(layoutPage(d), 0) << path;
        std::map<Edr_Node *, bool> inCell;
        auto cellText = [&](const TextRun &t) {
            auto known = inCell.find(t.node);
            if (known != inCell.end())
                return known->second;
            bool cell = false;
            for (Edr_Node *n = t.node; n && !cell; n = n->parent)
                cell = Edr_Node_getType(n) == EDR_NODE_GROUP && (n->u.group.elementType == 106 /* td */ ||
                                                                 n->u.group.elementType == 109 /* th */);
            return inCell[t.node] = cell;
        };
        const ReadableReport r = checkReadable(textRuns(d), 240, 150, 80, cellText);
        pagesRead++;
        total.lines += r.lines;
        total.narrowest = std::min(total.narrowest, r.narrowest);
        total.narrowestBeside = std::min(total.narrowestBeside, r.narrowestBeside);
        for (const std::string &n : r.narrow)
            if (wrong.size() < 40)
                wrong.push_back(path + ": narrow line " + n);
        for (const std::string &o : r.overlaps)
            if (wrong.size() < 40)
                wrong.push_back(path + ": overlapping text " + o);
        Engine_releaseDocument(d);
        pages.erase(std::find(pages.begin(), pages.end(), d));
    }
    std::printf("%zu pages, %zu lines of wrapped text, narrowest %.0f px, beside a float %.0f px (1e9: none)\n", pagesRead,
                total.lines, total.narrowest, total.narrowestBeside);
    EXPECT_GT(total.lines, 1000u);
    for (const std::string &w : wrong)
        ADD_FAILURE() << w;
}

// A page taller than the layout units hold (5,000 blocks of 1,000 px: 5 million pixels, where the
// units end at about 3.1 million) is cut where they end: the pass succeeds, the page's rectangle
// keeps a positive height no taller than that, every item stands inside it, nothing is piled up
// at the cut (no two texts drawn over each other), the page's start is whole, and the host is told
// the pass was cut short.
TEST_F(RealPagesTest, APageTallerThanTheUnitsHoldIsCutWhereTheyEnd)
{
    std::string html = "<!DOCTYPE html><html><body style='margin:0'>";
    for (int i = 0; i < 5000; i++)
        html += "<div style='height:1000px'>block " + std::to_string(i) + "</div>";
    html += "</body></html>";
    Edr_Doc *d = parse(html);
    ASSERT_NE(d, nullptr);
    Edr_Module_setReflowMode(ctx, d, LAYOUT_MODE_FIT_WIDTH, &fit);
    ASSERT_EQ(layoutPage(d), 0);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    const Rect page = v->header.rect;
    const int64_t height = (int64_t)page.y1 - page.y0;
    std::printf("page %.0f px tall\n", Layout_toPx((LayoutUnit)std::min<int64_t>(height, INT32_MAX)));
    EXPECT_GT(height, 0);
    EXPECT_LE(height, (int64_t)INT32_MAX) << "the page's height passes its own units";
    EXPECT_GE(height * 96.0 / 65536.0, 3000000.0);
    EXPECT_GE(page.y0, LAYOUT_PAGE_FLOOR);
    const std::vector<TextRun> runs = textRuns(d);
    EXPECT_GT(runs.size(), 2900u);
    EXPECT_LT(runs.size(), 5000u) << "the blocks past the cut are dropped";
    // The blocks that are shown are the page's first ones, each below the one before it.
    std::vector<std::pair<double, int>> blocks;
    for (const TextRun &t : runs) {
        ASSERT_LE(t.y1, -Layout_toPx(page.y0) + 0.5) << t.text << " below the page's end";
        if (t.text.rfind("block ", 0) == 0)
            blocks.push_back({t.y0, std::stoi(t.text.substr(6))});
    }
    std::sort(blocks.begin(), blocks.end());
    ASSERT_FALSE(blocks.empty());
    for (size_t i = 0; i < blocks.size(); i++) {
        ASSERT_EQ(blocks[i].second, (int)i) << "block " << i << " out of order or missing";
        if (i) {
            ASSERT_GE(blocks[i].first - blocks[i - 1].first, 999.0) << "block " << i << " overlaps the one before";
        }
    }
    const ReadableReport r = checkReadable(runs, 240, 0, 0);
    for (const std::string &o : r.overlaps)
        ADD_FAILURE() << "overlapping text: " << o;
    EXPECT_TRUE(waitUntil([&] { return passFailed > 0; }, 60000)) << "the cut is noted";
}

// A long page laid out whole at 240 px, as a page without deferred layout is: every paragraph is
// laid out, the last one whole, within a deadline, and the pass's peak memory (getrusage's
// maximum resident size after the pass against the one the parse left, the page's source freed)
// stays under 24 bytes for each byte of the page. The CI lays out 2.5 MB, about 2.5 million
// pixels tall at 240 px: the layout units reach about 3.1 million, so a page of about 3 MB or more
// is cut where they end (APageTallerThanTheUnitsHoldIsCutWhereTheyEnd). LAYOUT_BIG_PAGE_MB=50
// still measures the pass over a 50 MB page, which then shows its paragraphs down to the cut.
TEST_F(RealPagesTest, AVeryLongPageLaysOutWholeWithBoundedMemory)
{
    const char *mb = getenv("LAYOUT_BIG_PAGE_MB");
    const bool ownSize = mb && atoi(mb) > 0;
    const size_t bytes = ownSize ? (size_t)atoi(mb) << 20 : (size_t)5 << 19;
    Edr_Doc *d = nullptr;
    {
        const std::string html = bigPage(bytes);
        d = parse(html);
    }
    ASSERT_NE(d, nullptr);
    const long peakBefore = peakKb();
    Edr_Module_setReflowMode(ctx, d, LAYOUT_MODE_FIT_WIDTH, &fit);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(layoutPage(d), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::vector<Edr_Node *> paragraphs = elements(d, {88});
    std::set<Edr_Node *> shown;
    bool endShown = false;
    eachTextItem(d, [&](DisplayItem *i) {
        if (i->node && i->node->parent)
            shown.insert(i->node->parent);
        endShown = endShown || (textCount(i) == 7 && std::u16string(textChars(i), 7) == u"the end");
    });
    // Paragraphs are shown from the first on; a page cut where the units end shows none past it.
    size_t missing = 0, shownAfterMissing = 0;
    for (Edr_Node *p : paragraphs) {
        missing += !shown.count(p);
        shownAfterMissing += missing && shown.count(p);
    }
    const long peakGrowth = peakKb() - peakBefore;
    std::printf("%.1f MB, %zu paragraphs (%zu past a cut), layout %.1f s, peak +%ld KiB\n", bytes / 1048576.0,
                paragraphs.size(), missing, seconds, peakGrowth);
    EXPECT_GT(paragraphs.size(), bytes / 5000);
    EXPECT_EQ(shownAfterMissing, 0u);
    if (!ownSize) {
        EXPECT_EQ(missing, 0u) << "the page is within what the units hold";
    }
    EXPECT_EQ(endShown, missing == 0);
    if (missing) {
        EXPECT_TRUE(waitUntil([&] { return passFailed > 0; }, 60000)) << "the cut is noted";
    } else {
        EXPECT_EQ(passFailed.load(), 0) << "a page the units hold is not cut";
    }
    EXPECT_LT(seconds, 600.0);
    EXPECT_LT(peakGrowth, (long)(24 * bytes / 1024));
}

// Deferred layout (the program's second reflow mode) of a parsed page lays out its first screen
// and leaves the rest for scrolling: the page's html and body elements only hold its blocks, so
// each paragraph is an entry of the box tree of its own. (It used to give one entry, the html
// element, and lay the whole page out in the first pass.)
TEST_F(RealPagesTest, ALongParsedPageInDeferredLayoutGivesItsFirstScreenFirst)
{
    Edr_Doc *d = nullptr;
    {
        const std::string html = bigPage(2u << 20);
        d = parse(html);
    }
    ASSERT_NE(d, nullptr);
    LayoutViewOptions deferred{Layout_fromPx(240), Layout_fromPx(320)};
    Edr_Module_setReflowMode(ctx, d, LAYOUT_MODE_DEFERRED, &deferred);
    ASSERT_EQ(layoutPage(d), 0);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->tree, nullptr) << "a deferred page keeps a box tree";
    BoxTree *t = v->tree;
    BoxTreeEntry *root = BoxTree_rootList(t);
    ASSERT_NE(root, nullptr);
    const size_t paragraphs = elements(d, {88}).size();
    EXPECT_GE((size_t)root->count, paragraphs) << "one entry per paragraph (and the head)";
    EXPECT_LE((size_t)root->count, paragraphs + 2);
    const int32_t first = DeferredSection_of(t)->runs;
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 20) << "one 320 px screen, not " << paragraphs << " paragraphs";
    // Scrolling to the end lays out the rest, each block once, and shows the last paragraph.
    // A long scroll is cut where what has been built ends: go on until the tree says the end.
    for (int step = 0, cut = 0; cut != 1 && step < 100000; step++) {
        LayoutUnit far = LAYOUT_UNBOUNDED_MAX / 2;
        cut = BoxTree_scrollBy(t, &far);
        ASSERT_LE(cut, 1);
        ASSERT_EQ(BoxTree_scroll(t, far), 0);
    }
    EXPECT_EQ(DeferredSection_of(t)->runs, root->count);
    BoxTreeEntry *last = root->children[root->count - 1];
    ASSERT_TRUE(last && last->count > 0 && last->children[0]);
    ViewRef *ref = DeferredLeaf_getView((DeferredLeaf *)last->children[0]->payload);
    ASSERT_NE(ref, nullptr);
    bool endShown = false;
    for (DisplayItem *i = ref->view->items; i; i = i->next) {
        DisplayItem *in = i;
        Rect clip;
        while (DisplayItem *inner = Layout_clippedInner(in, &clip))
            in = inner;
        endShown = endShown || (Layout_itemKind(in) == ITEM_KIND_TEXT && textCount(in) == 7 &&
                                std::u16string(textChars(in), 7) == u"the end");
    }
    ViewRef_release(ref);
    EXPECT_TRUE(endShown);
}

// 50,000 absolutely placed blocks on a page: 7 px squares every 5 px, so each overlaps its right
// and lower neighbours by 2 px; the stacking order is z-index (0, 1 or 2 by turn), then document
// order. Laid out, drawn at three places down the page, and hit: at every probed point the colour
// drawn is the topmost square's, and the node found there is that square.
TEST_F(RealPagesTest, FiftyThousandPositionedItemsAreDrawnAndHitInStackingOrder)
{
    enum { COUNT = 50000, COLUMNS = 46, PITCH = 5, SIDE = 7 };
    const uint32_t palette[] = {0xE01010, 0x10A020, 0x1030E0, 0xE0E000, 0xE010E0, 0x10E0E0, 0x805000};
    auto zOf = [](int i) { return i % 3; };
    auto colourOf = [&](int i) { return palette[(i * 5 + i / COLUMNS) % 7]; };
    std::string html = "<!DOCTYPE html><html><body style='margin:0'>";
    char buf[200];
    for (int i = 0; i < COUNT; i++) {
        std::snprintf(buf, sizeof buf,
                      "<div style='position:absolute;left:%dpx;top:%dpx;width:%dpx;height:%dpx;z-index:%d;"
                      "background:#%06x'></div>",
                      (i % COLUMNS) * PITCH, (i / COLUMNS) * PITCH, SIDE, SIDE, zOf(i), colourOf(i));
        html += buf;
    }
    html += "</body></html>";
    ASSERT_EQ(Render_createState(ctx), 0);
    struct RenderState {
        Engine_Context *ctx;
        ~RenderState() { Render_destroyState(ctx); }
    } renderState{ctx};
    // Laid out as the page asks (the phone's fit-width mode puts positioned boxes in the flow).
    Edr_Doc *d = parse(html);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(layoutPage(d), 0);
    const std::vector<Edr_Node *> squares = elements(d, {37});
    ASSERT_EQ(squares.size(), (size_t)COUNT);
    // The hit answers with a reference, and refuses a node nothing holds yet (most of a parsed
    // page): each square is held as a reader of the page would hold it.
    for (Edr_Node *n : squares)
        ASSERT_EQ(Edr_Node_addRefUnlessDeleted(d, n), 0);
    struct Held {
        Edr_Doc *d;
        const std::vector<Edr_Node *> &nodes;
        ~Held()
        {
            for (Edr_Node *n : nodes)
                Edr_Obj_release(d, n);
        }
    } held{d, squares};
    std::map<Edr_Node *, int> indexOf;
    for (int i = 0; i < COUNT; i++)
        indexOf[squares[i]] = i;
    // The square on top at a page pixel (x, y), -1 none.
    auto topAt = [&](int x, int y) {
        int best = -1;
        for (int row = std::max(0, (y - SIDE + 1) / PITCH - 1); row <= y / PITCH; row++)
            for (int col = std::max(0, (x - SIDE + 1) / PITCH - 1); col <= x / PITCH && col < COLUMNS; col++) {
                const int i = row * COLUMNS + col;
                if (i >= COUNT || x < col * PITCH || x >= col * PITCH + SIDE || y < row * PITCH ||
                    y >= row * PITCH + SIDE)
                    continue;
                if (best < 0 || zOf(i) > zOf(best) || (zOf(i) == zOf(best) && i > best))
                    best = i;
            }
        return best;
    };
    const int rows = (COUNT + COLUMNS - 1) / COLUMNS;
    int probed = 0;
    for (int screenTop : {0, rows * PITCH / 2 - 160, rows * PITCH - 320}) {
        SCOPED_TRACE("screen from page row " + std::to_string(screenTop));
        TestScreen565 s;
        const Matrix m{65536, 0, 0, 65536, 0, -screenTop * 65536};
        ASSERT_EQ(LayoutView_render(nullptr, d, 1, 0, &m, &s.bitmap, nullptr), 0);
        // Points inside the overlaps and inside single squares, spread over the screen.
        for (int y = 1; y < 320; y += 23)
            for (int x = 1; x < 235; x += 11) {
                const int want = topAt(x, screenTop + y);
                if (want < 0)
                    continue;
                probed++;
                const uint32_t got = s.rgb(x, y), c = colourOf(want);
                for (int k = 0; k < 3; k++)
                    ASSERT_LE(std::abs(int((got >> 8 * k) & 0xFF) - int((c >> 8 * k) & 0xFF)), 8)
                        << "at " << x << "," << y << " square " << want << " drawn " << std::hex << got;
                Edr_Node *hit = nullptr;
                int32_t index = -1;
                int after = -1;
                ASSERT_EQ(LayoutView_nodeAtPoint(nullptr, d, 1, 0, (x << 16) + 0x8000,
                                                 ((screenTop + y) << 16) + 0x8000, &hit, &index, &after),
                          0);
                const int found = hit && indexOf.count(hit) ? indexOf[hit] : -1;
                if (hit)
                    Edr_Obj_release(d, hit);
                ASSERT_EQ(found, want) << "at page point " << x << "," << screenTop + y;
            }
    }
    EXPECT_GT(probed, 600);
}

} // namespace
