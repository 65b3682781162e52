// Frames on the screen, as the program shows them: a tap inside a frame reaches the document the
// frame shows, at the frame's place and scale (its link, its text, its focus), and the focus keys
// go from the links of one frame to those of the next and back, for the frames of a frameset and
// for a frame standing in a block of a page laid out a block at a time.
#include <string>
#include <vector>

#include "edr_doc.h"
#include "focus_highlight.h"
#include "focus_move.h"
#include "layout_units.h"
#include "pal_mem.h"
#include "ui/ui_zoomcontrol.h"

#include "app_screen_fixture.h"

#include <QDir>

namespace {

// The link blocks' colours (RGB565): red in the first frame, green in the second.
bool red(uint16_t p) { return (p >> 11) > 24 && ((p >> 5) & 0x3f) < 12 && (p & 0x1f) < 6; }
bool green(uint16_t p) { return (p >> 11) < 6 && ((p >> 5) & 0x3f) > 40 && (p & 0x1f) < 6; }

// Two link blocks of a colour, 40 pixels high with 20 between them, black text on them.
std::string linkPage(const char *colour, const char *first, const char *second)
{
    const std::string block = std::string("display:block;height:40px;color:black;background:") + colour;
    return "<html><body style='margin:0;background:white'><a href='" + std::string(first) + "' style='" + block +
           "'>one</a><a href='" + second + "' style='margin-top:20px;" + block + "'>two</a></body></html>";
}

struct FramesOnScreen : AppScreenTest {
    // The documents the page's frames show, in document order (kept by their frames).
    static std::vector<Edr_Doc *> frameDocs(Edr_Doc *doc)
    {
        std::vector<Edr_Doc *> out;
        Edr_readLock(doc);
        Edr_Node_traverse(
            [](Edr_Node *n, int *, int *, void *user) -> int {
                if (Edr_Node_getType(n) == EDR_NODE_FRAME && n->u.frame.doc)
                    static_cast<std::vector<Edr_Doc *> *>(user)->push_back(n->u.frame.doc);
                return 0;
            },
            nullptr, &out, 0, Edr_Doc_getRoot(doc));
        Edr_readUnlock(doc);
        return out;
    }
    // The elements carrying a link, in document order (kept by the document's tree).
    static std::vector<Edr_Node *> links(Edr_Doc *doc)
    {
        std::vector<Edr_Node *> out;
        Edr_readLock(doc);
        Edr_Node_traverse(
            [](Edr_Node *n, int *, int *, void *user) -> int {
                if (Edr_Node_getType(n) == EDR_NODE_GROUP && n->u.group.ext && n->u.group.ext->link)
                    static_cast<std::vector<Edr_Node *> *>(user)->push_back(n);
                return 0;
            },
            nullptr, &out, 1, Edr_Doc_getRoot(doc));
        Edr_readUnlock(doc);
        return out;
    }
    // The innermost focus of the page shown: its document and element (no references kept).
    std::pair<Edr_Doc *, Edr_Node *> focus() const
    {
        Edr_Doc *d = nullptr;
        Edr_Node *e = nullptr;
        if (Focus_getInnermost(app->documents->doc, nullptr, nullptr, &d, &e, nullptr, nullptr))
            return {nullptr, nullptr};
        if (e)
            Edr_Obj_release(d, e);
        Edr_Doc_release(d);
        return {d, e};
    }
    // Shows the page and waits for the boxes of its red and green pixels to stand still.
    void showFrames(const char *name, const std::string &html, PixelBox *redBox, PixelBox *greenBox)
    {
        ASSERT_NO_FATAL_FAILURE(show(file(name, html)));
        const bool shown = steadyPixelBox(
            [&] {
                *redBox = pixelBoxIn(red, 0, 0, -1, -1);
                return pixelBoxIn(green, 0, 0, -1, -1);
            },
            [&](const PixelBox &g) { return !g.empty() && !redBox->empty(); }, greenBox);
        saveFrame(name);
        ASSERT_TRUE(shown) << name << ": the frames' pages never showed (red " << redBox->count << " pixels, green "
                           << greenBox->count << ")";
    }
    // Taps (hits, takes the text under, focuses) the screen point and checks that each reaches
    // the link in the document the frame shows.
    void expectTapReaches(int x, int y, Edr_Doc *doc, Edr_Node *link, const char *address,
                          const char *fullAddress = nullptr)
    {
        Edr_Node *node = nullptr;
        Edr_Doc *hitDoc = nullptr;
        Point at{};
        Matrix toScreen{};
        Dispman_hitTest(&node, &hitDoc, &at, nullptr, &toScreen, nullptr, nullptr, display(), x, y,
                        DISPMAN_HIT_FOCUS_TARGET);
        EXPECT_EQ(hitDoc, doc) << "the hit at " << x << "," << y << " is not in the frame's document";
        EXPECT_EQ(node, link) << "the hit at " << x << "," << y << " is not the frame's link";
        if (node) {
            // The document point goes back onto the screen point through the frame's transform.
            Point back;
            Matrix_transformPoint(&back, at.x, at.y, &toScreen);
            EXPECT_NEAR(back.x / 65536.0, x, 1.0);
            EXPECT_NEAR(back.y / 65536.0, y, 1.0);
            Edr_Obj_release(hitDoc, node);
        }
        char16_t *text = nullptr;
        ASSERT_EQ(Dispman_getTextAtPoint(0, &text, display(), x, y), 0);
        const std::u16string url = text ? std::u16string(text) : std::u16string();
        Pal_Mem_free(text);
        EXPECT_NE(url.find(std::u16string(address, address + strlen(address))), std::u16string::npos)
            << "the link text under the point is not " << address;
        if (fullAddress) {
            // The link's label shows it made whole against its own page's address.
            char16_t *label = App_Display_linkAt(app, x, y);
            const std::u16string shown = label ? std::u16string(label) : std::u16string();
            Pal_Mem_free(label);
            EXPECT_NE(shown.find(std::u16string(fullAddress, fullAddress + strlen(fullAddress))), std::u16string::npos)
                << "the link's label is not made whole against the frame's page";
        }
        ASSERT_EQ(Dispman_focusAtPoint(display(), app->documents->doc, x, y, DISPMAN_HIT_FOCUS_TARGET, 0), 0);
        EXPECT_EQ(focus(), std::make_pair(doc, link)) << "the tap did not focus the frame's link";
    }
    // The focus key's step from (doc, from) reaches (doc, to).
    void expectKeyMoves(int code, Edr_Doc *fromDoc, Edr_Node *from, Edr_Doc *toDoc, Edr_Node *to, const char *what)
    {
        ASSERT_EQ(Focus_set(fromDoc, from, nullptr, 0), 0);
        ASSERT_EQ(focus(), std::make_pair(fromDoc, from));
        EXPECT_EQ(App_Display_focusKey(app, code), 1) << what;
        EXPECT_EQ(focus(), std::make_pair(toDoc, to)) << what;
    }
};

enum { KEY_FORWARDS = 47, KEY_BACKWARDS = 45 };

} // namespace

// A frameset of two columns: a tap on a link of either frame reaches that link in its own
// document, and the keys go from the first frame's last link to the second frame's first and
// back, and no further than the last link of the page's last frame. Before, a tap ended at the
// frame element of the frameset's page and the keys kept to the frame that had the focus.
TEST_F(FramesOnScreen, TapsAndFocusKeysReachTheLinksOfAFramesetsFrames)
{
    file("left.html", linkPage("#ff0000", "l1.html", "l2.html"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    file("sub/right.html", linkPage("#00ff00", "r1.html", "r2.html"));
    PixelBox r{}, g{};
    ASSERT_NO_FATAL_FAILURE(showFrames("frameset.html",
                                       "<html><frameset cols='50%,50%'><frame src='left.html'>"
                                       "<frame src='sub/right.html'></frameset></html>",
                                       &r, &g));
    Edr_Doc *top = app->documents->doc;
    const std::vector<Edr_Doc *> docs = frameDocs(top);
    ASSERT_EQ(docs.size(), 2u);
    const auto left = links(docs[0]), right = links(docs[1]);
    ASSERT_EQ(left.size(), 2u);
    ASSERT_EQ(right.size(), 2u);
    EXPECT_LT(r.x1, g.x0) << "the frames are not side by side";

    // Each block's top half and bottom block: the two links of each frame.
    const int blockHeight = (g.y1 - g.y0 + 1) * 40 / 100;
    ASSERT_GT(blockHeight, 4);
    expectTapReaches((g.x0 + g.x1) / 2, g.y0 + blockHeight / 2, docs[1], right[0], "r1.html", "/sub/r1.html");
    expectTapReaches((g.x0 + g.x1) / 2, g.y1 - blockHeight / 2, docs[1], right[1], "r2.html");
    expectTapReaches((r.x0 + r.x1) / 2, r.y1 - blockHeight / 2, docs[0], left[1], "l2.html");

    expectKeyMoves(KEY_FORWARDS, docs[0], left[1], docs[1], right[0], "forwards out of the first frame");
    expectKeyMoves(KEY_BACKWARDS, docs[1], right[0], docs[0], left[1], "backwards out of the second frame");
    expectKeyMoves(KEY_FORWARDS, docs[0], left[0], docs[0], left[1], "forwards within a frame");
    // The page's end: the focus stays on its last link rather than coming round to its first.
    ASSERT_EQ(Focus_set(docs[1], right[1], nullptr, 0), 0);
    EXPECT_EQ(App_Display_focusKey(app, KEY_FORWARDS), 0);
    EXPECT_EQ(focus(), std::make_pair(docs[1], right[1]));
}

// Laid out a block at a time (the second reflow mode), a page with an iframe between two links,
// the iframe one of the page's blocks (the page shows the frame's page as blocks among its own)
// or standing in a paragraph's line: the frame's page shows, the frame element has its bounds
// where the frame stands, a tap on the frame's link reaches it, and the keys go from the page's
// link into the frame and from the frame to the link after it. Before, the frame among the blocks
// had no bounds, the keys passed over it and a tap ended on the page; the frame in a line showed
// an empty place (its page, laid out a block at a time too, was drawn without its blocks).
TEST_F(FramesOnScreen, AFrameOfAPageLaidOutABlockAtATimeHasBoundsAndIsReached)
{
    file("inner.html", linkPage("#00ff00", "i1.html", "i2.html"));
    const std::string block = "display:block;height:40px;color:black;background:#ff0000";
    const std::string frame = "<iframe src='inner.html' width=200 height=140 frameborder=0></iframe>";
    const struct {
        const char *name;
        std::string middle;
    } pages[] = {
        {"among-blocks.html", frame},
        {"in-a-line.html", "<p style='margin:0'>see " + frame + "</p>"},
    };
    ASSERT_EQ(App_layoutPages(app, nullptr, UI_LAYOUT_REFLOW2, app->screen->width, app->screen->height), 0);
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        const std::string html = "<html><body style='margin:0;background:white'><p style='margin:0'><a href='t1.html' "
                                 "style='" + block + "'>top</a></p>" + page.middle + "<p style='margin:0'><a "
                                 "href='t2.html' style='" + block + "'>after</a></p></body></html>";
        PixelBox r{}, g{};
        ASSERT_NO_FATAL_FAILURE(showFrames(page.name, html, &r, &g));
        Edr_Doc *top = app->documents->doc;
        const std::vector<Edr_Doc *> docs = frameDocs(top);
        ASSERT_EQ(docs.size(), 1u);
        const auto outer = links(top), inner = links(docs[0]);
        ASSERT_EQ(outer.size(), 2u);
        ASSERT_EQ(inner.size(), 2u);

        // The iframe: the element holding the frame node.
        Edr_Node *iframe = nullptr;
        Edr_readLock(top);
        Edr_Node_traverse(
            [](Edr_Node *n, int *stop, int *, void *user) -> int {
                if (Edr_Node_getType(n) == EDR_NODE_GROUP && Edr_Node_findFrameChild(n)) {
                    *static_cast<Edr_Node **>(user) = n;
                    *stop = 1;
                }
                return 0;
            },
            nullptr, &iframe, 1, Edr_Doc_getRoot(top));
        Edr_readUnlock(top);
        ASSERT_NE(iframe, nullptr);
        Rect bounds{};
        ASSERT_EQ(Focus_getElementBounds(top, iframe, &bounds), 0);
        EXPECT_FALSE(Rect_isEmpty(&bounds)) << "the frame element has no bounds";
        EXPECT_NEAR(Layout_toPx(Layout_sub(bounds.x1, bounds.x0)), 200, 8) << "the frame's width";

        const int blockHeight = (g.y1 - g.y0 + 1) * 40 / 100;
        ASSERT_GT(blockHeight, 4);
        expectTapReaches((g.x0 + g.x1) / 2, g.y0 + blockHeight / 2, docs[0], inner[0], "i1.html");
        expectKeyMoves(KEY_FORWARDS, top, outer[0], docs[0], inner[0], "forwards into the frame");
        expectKeyMoves(KEY_FORWARDS, docs[0], inner[1], top, outer[1], "forwards out of the frame");
        expectKeyMoves(KEY_BACKWARDS, top, outer[1], docs[0], inner[1], "backwards into the frame");
    }
}

// A frameset wider than the screen is drawn smaller, fitted to the screen's width: here an
// 80-pixel column beside a page 480 pixels wide whose link stands 500 pixels down its page. The
// link shows on the screen at the frames' scale; a tap there reaches it and the key from the first
// frame's link goes to it. Before, the keys took the link for 500 pixels down the screen, out of
// sight, and stopped.
TEST_F(FramesOnScreen, AFramesetFittedToTheScreenIsReachedAtItsScale)
{
    file("narrow.html", "<html><body style='margin:0;background:white'><a href='n1.html' style='display:block;"
                        "height:40px;color:black;background:#ff0000'>one</a></body></html>");
    file("wide.html", "<html><body style='margin:0;background:white'><div style='width:480px;height:500px'></div>"
                      "<a href='w1.html' style='display:block;width:480px;height:60px;color:black;"
                      "background:#00ff00'>far</a></body></html>");
    PixelBox r{}, g{};
    ASSERT_NO_FATAL_FAILURE(showFrames("fitted.html",
                                       "<html><frameset cols='80,*' frameborder=0><frame src='narrow.html' "
                                       "frameborder=0><frame src='wide.html' frameborder=0></frameset></html>",
                                       &r, &g));
    Edr_Doc *top = app->documents->doc;
    const std::vector<Edr_Doc *> docs = frameDocs(top);
    ASSERT_EQ(docs.size(), 2u);
    const auto narrow = links(docs[0]), wide = links(docs[1]);
    ASSERT_EQ(narrow.size(), 1u);
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_LT(g.y1, 300) << "the wide frame's link does not show on the screen";
    ASSERT_GT(g.y0, 150) << "the frameset is not drawn smaller";
    expectTapReaches((g.x0 + g.x1) / 2, (g.y0 + g.y1) / 2, docs[1], wide[0], "w1.html");
    expectKeyMoves(KEY_FORWARDS, docs[0], narrow[0], docs[1], wide[0], "forwards into the smaller frame");
    expectKeyMoves(KEY_BACKWARDS, docs[1], wide[0], docs[0], narrow[0], "backwards out of it");
}
