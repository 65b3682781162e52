// vertical-align of text spans and pictures against headless Chromium: how far each value raises
// or lowers its baseline from the line's, and how tall the line box grows to hold it. Both sides
// measure DejaVu Sans Mono at 16px with ascent and descent in whole pixels.
//
// Tolerance 1 px: the browser places boxes in 1/64 px and this layout in 1/65536 inch (about
// 1/683 px); a line height with an odd leading splits it half and half in either, so the two may
// differ by a fraction of a pixel, never by a whole one.
//
// Where this layout's own rule gives another result, the case stays in the table marked with its
// rule: the shift is checked against the rule exactly, and only its direction against the
// browser. Those rules: sub and super on text shift by a fifth of the run's reduced size down and
// 0.55 of it up (the browser: a fifth of the parent's size plus one down, a third plus one up, at
// the parent's size); middle centres the item on the parent font's ascent and descent (the
// browser on half its x-height); sub and super on a picture align it to the line box's bottom and
// top; a percentage of a normal line height moves nothing.
#include "peerskip.h"
#include "engine_draw_fixture.h"

#include <QImage>

#include <array>
#include <cmath>

#include "chromium.h"
#include "displaylist.h"
#include "font.h"
#include "frameitem.h"
#include "layout_view.h"
#include "screenshot.h"
#include "widget.h"

#include "screen565.h"

namespace {

const double kPx = 65536.0 / 96;

// The case's line: "ab" on the baseline, the target (a span "cd" or a 10x40 picture), then "ef".
// tall: a 10x40 picture on the baseline makes the line taller than its text.
struct Case {
    const char *name;
    const char *target;   /* the target's markup; $ stands for its id and marker */
    bool tall;
    double rule;          /* NAN: as the browser; else the shift this layout's rule gives, in px */
    bool sameWay = true;  /* a rule case: the browser moves it the same way (up or down) */
};

// In the target, $ID$ is replaced by the id attribute and $M$ by the browser's baseline marker
// (an empty inline-block, whose bottom is the baseline of the box it stands in).
std::vector<Case> cases()
{
    // The rule cases' shifts, from the fixture face's whole-pixel metrics: 16px text has ascent 15
    // and descent 4, 10px text 9 and 2.
    // The run's reduced size in 16.16 points, then its script offsets read as lengths.
    const double reduced = std::floor(std::floor(65536.0 * 16 / 96) * 72 * 39322 / 65536);
    const double subText = reduced * 182 / 65536 / kPx, superText = reduced * 501 / 65536 / kPx;
    return {
        {"TextBaseline", "<span $ID$>$M$cd</span>", false, NAN},
        {"TextLengthUp", "<span $ID$ style=\"vertical-align: 7px\">$M$cd</span>", false, NAN},
        {"TextLengthDown", "<span $ID$ style=\"vertical-align: -6px\">$M$cd</span>", false, NAN},
        {"TextEm", "<span $ID$ style=\"vertical-align: 0.5em\">$M$cd</span>", false, NAN},
        {"TextPercentOfLineHeight", "<span $ID$ style=\"vertical-align: 50%; line-height: 20px\">$M$cd</span>", false,
         NAN},
        {"TextPercentOfNormalLineHeight", "<span $ID$ style=\"vertical-align: 50%\">$M$cd</span>", false, 0},
        {"TextSub", "<span $ID$ style=\"vertical-align: sub\">$M$cd</span>", false, -subText},
        {"TextSuper", "<span $ID$ style=\"vertical-align: super\">$M$cd</span>", false, superText},
        {"TextMiddleSmall", "<span $ID$ style=\"vertical-align: middle; font-size: 10px\">$M$cd</span>", false,
         (15 - 4 - 9 + 2) / 2.0},
        {"TextTextTopSmall", "<span $ID$ style=\"vertical-align: text-top; font-size: 10px\">$M$cd</span>", false, NAN},
        {"TextTextBottomSmall", "<span $ID$ style=\"vertical-align: text-bottom; font-size: 10px\">$M$cd</span>",
         false, NAN},
        {"TextTopInTallLine", "<span $ID$ style=\"vertical-align: top\">$M$cd</span>", true, NAN},
        {"TextBottomInTallLine", "<span $ID$ style=\"vertical-align: bottom\">$M$cd</span>", true, NAN},
        // The offset of a relatively positioned span moves it from where the line box put it.
        {"TextTopMovedByItsOffset", "<span $ID$ style=\"vertical-align: top; position: relative; top: 3px\">$M$cd</span>",
         true, NAN},
        // A top-aligned span moves with what it holds: its raised child reaches the line's top.
        {"TextInTopSpanUnderItsRaisedChild",
         "<span style=\"vertical-align: top\"><b $ID$>$M$cd</b><span style=\"vertical-align: 5px\">xy</span></span>",
         true, NAN},
        // Two top-aligned spans are aligned each on its own.
        {"TextTopBesideASmallerTopSpan",
         "<span style=\"vertical-align: top; font-size: 10px\">xy</span><span $ID$ style=\"vertical-align: top\">$M$cd</span>",
         true, NAN},
        {"TextNestedLengths", "<span style=\"vertical-align: 5px\">xy<span $ID$ style=\"vertical-align: 4px\">$M$cd</span></span>",
         false, NAN},
        {"TextInsideRaisedSpan", "<span style=\"vertical-align: -3px\">xy<b $ID$>$M$cd</b></span>", false, NAN},
        {"PictureBaseline", "<img $ID$ src=\"$SRC$\" width=10 height=40>", false, NAN},
        {"PictureLengthUp", "<img $ID$ src=\"$SRC$\" width=10 height=40 style=\"vertical-align: 6px\">", false, NAN},
        {"PictureLengthDown", "<img $ID$ src=\"$SRC$\" width=10 height=40 style=\"vertical-align: -9px\">", false, NAN},
        {"PictureMiddle", "<img $ID$ src=\"$SRC$\" width=10 height=40 style=\"vertical-align: middle\">", false,
         (15 - 4 - 40 - 0) / 2.0},
        {"PictureTextTop", "<img $ID$ src=\"$SRC$\" width=10 height=40 style=\"vertical-align: text-top\">", false, NAN},
        {"PictureTextBottom", "<img $ID$ src=\"$SRC$\" width=10 height=40 style=\"vertical-align: text-bottom\">",
         false, NAN},
        {"PictureTop", "<img $ID$ src=\"$SRC$\" width=10 height=40 style=\"vertical-align: top\">", false, NAN},
        {"PictureBottom", "<img $ID$ src=\"$SRC$\" width=10 height=40 style=\"vertical-align: bottom\">", false, NAN},
        // Aligned to the line box's bottom and top: the line is no taller than the picture.
        {"PictureSub", "<img $ID$ src=\"$SRC$\" width=10 height=40 style=\"vertical-align: sub\">", false, -4, false},
        {"PictureSuper", "<img $ID$ src=\"$SRC$\" width=10 height=40 style=\"vertical-align: super\">", false, 15 - 40, false},
        {"PictureInRaisedSpan", "<span style=\"vertical-align: 6px\">xy<img $ID$ src=\"$SRC$\" width=10 height=40></span>",
         false, NAN},
    };
}

std::string replaced(std::string s, const std::string &what, const std::string &with)
{
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

const char kBlock[] = "<div style=\"font-family: 'DejaVu Sans Mono'; font-size: 16px; line-height: normal; width: 400px\">";

// The line of a case: the reference text "ab" (with its own marker for the browser), the target,
// "ef", and the first word of the block after it, whose top is the line box's bottom.
std::string line(const Case &c, const std::string &id, bool browser, const std::string &src)
{
    std::string target = replaced(c.target, "$ID$", "id=" + id);
    target = replaced(target, "$SRC$", src);
    target = replaced(target, "$M$", browser ? "<i id=" + id + "m style=\"display: inline-block; width: 0; height: 0\"></i>" : "");
    std::string ref = browser ? "<span id=" + id + "a><i id=" + id + "b style=\"display: inline-block; width: 0; height: 0\"></i>ab</span>"
                              : "ab";
    std::string tall = c.tall ? " <img src=\"" + src + "\" width=10 height=40>" : "";
    return std::string(kBlock) + "<div id=" + id + "l>" + ref + tall + " " + target + " ef</div><div>zz</div></div>";
}

class VerticalAlignTest : public HtmlLayoutTest {
protected:
    struct Ours {
        double shift = NAN;      /* the target's baseline above the line's, px */
        double top = NAN, bottom = NAN; /* the target's box, px down from the line's top */
        double lineHeight = NAN; /* down to the next block's first line */
    };
    // The engine's page of one case: the target is the text item "cd" or the first picture item
    // that is not the tall line's.
    Ours measure(const Case &c)
    {
        Ours o;
        Edr_Doc *d = parse("<!DOCTYPE html><html><body style=\"margin: 0\">" + line(c, "t", false, "p.png") +
                           "</body></html>");
        EXPECT_NE(d, nullptr);
        if (!d || layoutPage(d) != 0 || !pageView(d))
            return o;
        const DisplayItem *ref = nullptr, *target = nullptr, *after = nullptr;
        int pictures = 0;
        const bool picture = std::string(c.target).find("<img") != std::string::npos;
        for (DisplayItem *i = pageView(d)->items; i; i = i->next) {
            const int kind = Layout_itemKind(i);
            if (kind == ITEM_KIND_TEXT) {
                std::string t = textOf(i);
                t.erase(0, t.find_first_not_of(' '));
                t.erase(t.find_last_not_of(' ') + 1);
                if (t == "ab")
                    ref = i;
                else if (t == "cd" && !picture)
                    target = i;
                else if (t == "zz")
                    after = i;
            } else if (kind == ITEM_KIND_IMAGE && picture && pictures++ == (c.tall ? 1 : 0)) {
                target = i;
            }
        }
        EXPECT_TRUE(ref && target && after) << c.name;
        if (!ref || !target || !after)
            return o;
        o.shift = (target->originY - ref->originY) / kPx;
        o.top = -(target->originY + target->box.y1) / kPx;
        o.bottom = -(target->originY + target->box.y0) / kPx;
        o.lineHeight = -(after->originY + after->box.y1) / kPx;
        return o;
    }
};

TEST_F(VerticalAlignTest, ShiftsAndLineBoxesAgreeWithChromium)
{
    ASSERT_GT(metrics.unitsPerEm, 0) << "DejaVu Sans Mono is needed on both sides";
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    // The browser's picture: a PNG of the asked size, read from the sandbox.
    QImage pic(10, 40, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    ASSERT_TRUE(pic.save(box.path("p.png"), "PNG"));
    const std::vector<Case> all = cases();
    std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8></head><body style=\"margin: 0\">";
    for (size_t n = 0; n < all.size(); n++)
        html += line(all[n], "c" + std::to_string(n), true, "file://" + box.path("p.png").toStdString());
    html += std::string(kIdBoxScript) + "</body></html>";
    const QString dom = chromiumDom(box, browser, "cases.html", html);
    ASSERT_FALSE(dom.isEmpty());
    const auto rects = boxesById(dom);

    for (size_t n = 0; n < all.size(); n++) {
        const Case &c = all[n];
        SCOPED_TRACE(c.name);
        const std::string id = "c" + std::to_string(n);
        auto get = [&](const std::string &k) {
            auto it = rects.find(k);
            return it != rects.end() && it->second.size() == 4 ? it->second : std::vector<double>{};
        };
        const auto lineBox = get(id + "l"), target = get(id), refMark = get(id + "b"), mark = get(id + "m");
        const bool picture = std::string(c.target).find("<img") != std::string::npos;
        ASSERT_FALSE(lineBox.empty() || target.empty() || refMark.empty() || (!picture && mark.empty()));
        // Baselines: the markers' bottoms; a picture's is its bottom edge.
        const double theirShift = refMark[3] - (picture ? target[3] : mark[3]);
        const double theirTop = target[1] - lineBox[1], theirBottom = target[3] - lineBox[1];
        const double theirLine = lineBox[3] - lineBox[1];

        const Ours ours = measure(c);
        ASSERT_FALSE(std::isnan(ours.shift));
        // The line box holds the item, whatever the rule.
        EXPECT_GE(ours.top, -0.01);
        EXPECT_LE(ours.bottom, ours.lineHeight + 0.01);
        if (std::isnan(c.rule)) {
            EXPECT_NEAR(ours.shift, theirShift, 1.0);
            EXPECT_NEAR(ours.lineHeight, theirLine, 1.0);
            if (picture) { /* text boxes differ by the line height's leading; pictures do not */
                EXPECT_NEAR(ours.top, theirTop, 1.0);
                EXPECT_NEAR(ours.bottom, theirBottom, 1.0);
            }
        } else {
            EXPECT_NEAR(ours.shift, c.rule, 0.01);
            if (c.sameWay && std::fabs(theirShift) >= 1 && std::fabs(c.rule) >= 1) {
                EXPECT_EQ(ours.shift > 0, theirShift > 0) << "ours " << ours.shift << ", the browser's " << theirShift;
            }
        }
    }
}

} // namespace

namespace {

// Lengths far beyond any page saturate: the line holds its items and nothing overflows (the
// sanitizers watch the arithmetic).
TEST_F(VerticalAlignTest, HugeShiftsSaturate)
{
    for (const char *value : {"99999999px", "-99999999px", "1000000000%", "-1000000000%", "9999999em"}) {
        SCOPED_TRACE(value);
        const std::string v = value;
        Edr_Doc *d = parse("<!DOCTYPE html><html><body style=\"margin: 0\"><p style=\"line-height: 20px\">ab <span "
                           "style=\"line-height: 30px; vertical-align: " + v + "\">cd</span> <img src=p.png width=10 "
                           "height=40 style=\"vertical-align: " + v + "\"> ef</p><p>zz</p></body></html>");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(layoutPage(d), 0);
        ASSERT_NE(pageView(d), nullptr);
        int words = 0;
        for (DisplayItem *i = pageView(d)->items; i; i = i->next)
            words += Layout_itemKind(i) == ITEM_KIND_TEXT && textOf(i).find_first_not_of(' ') != std::string::npos;
        EXPECT_EQ(words, 4);
    }
}

} // namespace

namespace {

// A raised span and a lowered picture whose line wraps: every line holding a piece of the span
// grows by the shift, as the browser's do; the block is as tall as the browser's.
TEST_F(VerticalAlignTest, EveryLineOfAWrappedShiftGrows)
{
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    QImage pic(10, 40, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    ASSERT_TRUE(pic.save(box.path("p.png"), "PNG"));
    auto page = [&](const std::string &src) {
        return std::string(kBlock) + "<div id=w style=\"width: 100px\">aa <span style=\"vertical-align: 10px\">bb cc dd "
               "ee ff gg</span> hh <img src=\"" + src + "\" width=10 height=40 style=\"vertical-align: -7px\"> ii jj "
               "kk</div><div>zz</div></div>";
    };
    const QString dom = chromiumDom(box, browser, "wrap.html",
                                    "<!DOCTYPE html><html><body style=\"margin: 0\">" +
                                        page("file://" + box.path("p.png").toStdString()) + kIdBoxScript +
                                        "</body></html>");
    const auto rects = boxesById(dom);
    ASSERT_EQ(rects.count("w"), 1u) << dom.toStdString();
    const double theirs = rects.at("w")[3] - rects.at("w")[1];

    Edr_Doc *d = parse("<!DOCTYPE html><html><body style=\"margin: 0\">" + page("p.png") + "</body></html>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(layoutPage(d), 0);
    ASSERT_NE(pageView(d), nullptr);
    double ours = NAN;
    for (DisplayItem *i = pageView(d)->items; i; i = i->next)
        if (Layout_itemKind(i) == ITEM_KIND_TEXT && textOf(i).find("zz") != std::string::npos)
            ours = -(i->originY + i->box.y1) / kPx;
    EXPECT_NEAR(ours, theirs, 1.0);
    EXPECT_GT(theirs, 4 * 19 + 2 * 10) << "the browser's lines grew";
}

} // namespace

namespace {

// The page drawn with the font engine: the rows holding the ink of raised, lowered and aligned
// words line up with Chromium's screenshot of the same page within 2 px (glyph edges are
// anti-aliased differently; the threshold takes the darker half of each pixel). The lines have a
// given height: the font engine's normal line height of the face differs from the browser's by
// about a pixel a line, which would add up down the page.
class VerticalAlignDrawTest : public EngineDrawTest<HtmlLayoutTest> {};

// The first and last rows (y1 exclusive) in the area holding a pixel darker than mid grey; -1 none.
std::array<int, 2> inkRows(const QImage &img, int x0, int y0, int x1, int y1)
{
    std::array<int, 2> r{-1, -1};
    for (int y = std::max(0, y0); y < std::min(img.height(), y1); y++)
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); x++) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) + qGreen(c) + qBlue(c) >= 3 * 128)
                continue;
            if (r[0] < 0)
                r[0] = y;
            r[1] = y + 1;
        }
    return r;
}

TEST_F(VerticalAlignDrawTest, RaisedAndAlignedWordsDrawWhereChromiumDrawsThem)
{
    const std::string body =
        "<div>ab <span id=u style=\"vertical-align: 9px\">HH</span> cd</div>"
        "<div>ab <span id=d style=\"vertical-align: -7px\">HH</span> cd</div>"
        "<div>ab <span id=t style=\"vertical-align: text-top; font-size: 10px\">HH</span> cd</div>"
        "<div>ab <span id=b style=\"vertical-align: text-bottom; font-size: 10px\">HH</span> cd</div>"
        "<div>ab <span style=\"vertical-align: 12px\">xy<span id=n style=\"vertical-align: -5px\">HH</span></span> cd</div>"
        "<div><span id=f>HH</span></div>";
    const std::string style = "<style>body { font-family: 'DejaVu Sans'; font-size: 16px; line-height: 20px; margin: 0 }</style>";
    const std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8>" + style + "</head><body>" + body;
    Edr_Doc *page = parse(html + "</body></html>");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, page, TestScreen565::W, TestScreen565::H), 0);
    ASSERT_EQ(layoutPage(page), 0);
    TestScreen565 s;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, page, 0, 0, &m, &s.bitmap, nullptr), 0);
    const QImage ours = QImage(reinterpret_cast<const uchar *>(s.pixels.data()), TestScreen565::W, TestScreen565::H,
                               TestScreen565::W * 2, QImage::Format_RGB16)
                            .convertToFormat(QImage::Format_RGB32);
    saveScreenshot(ours, "layout_vertical_align");

    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    const QImage theirs = chromiumScreenshot(box, browser, html + "</body></html>", "shot");
    ASSERT_FALSE(theirs.isNull());
    const auto rects = boxesById(chromiumDom(box, browser, "boxes.html", html + kIdBoxScript + "</body></html>",
                                             QStringList{"--window-size=240,320"}));
    for (const char *id : {"u", "d", "t", "b", "n", "f"}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(rects.count(id), 1u);
        const std::vector<double> &r = rects.at(id);
        // The word's columns, from a few pixels above its box to a few below (the lines around
        // are at least 19 px away).
        const int x0 = int(r[0]) + 1, x1 = int(r[2]) - 1, y0 = int(r[1]) - 6, y1 = int(r[3]) + 6;
        const auto want = inkRows(theirs, x0, y0, x1, y1), got = inkRows(ours, x0, y0, x1, y1);
        ASSERT_GE(want[0], 0) << "the browser drew nothing there";
        ASSERT_GE(got[0], 0) << "nothing drawn there";
        EXPECT_NEAR(got[0], want[0], 2);
        EXPECT_NEAR(got[1], want[1], 2);
    }
}

} // namespace

namespace {

// Form controls on a line: a 30x30 text input in the fixture face, whose text baseline both sides
// put in its middle (9.5 px above its bottom), moved by its own vertical-align and by the inline
// elements it stands in, compared with the browser's box within 1 px (the same units as above).
// Middle, sub and super are this layout's rules (the parent font's centre; the line box's bottom
// and top), checked exactly and marked as such.
const char kControlStyle[] =
    "<style>input { margin: 0; box-sizing: border-box; width: 30px; height: 30px; font: 16px 'DejaVu Sans Mono' }"
    "</style>";

std::vector<Case> controlCases()
{
    return {
        {"ControlBaseline", "<input $ID$>", false, NAN},
        {"ControlLengthUp", "<input $ID$ style=\"vertical-align: 8px\">", false, NAN},
        {"ControlLengthDown", "<input $ID$ style=\"vertical-align: -6px\">", false, NAN},
        {"ControlPercentOfLineHeight", "<input $ID$ style=\"vertical-align: 50%; line-height: 20px\">", false, NAN},
        {"ControlTextTop", "<input $ID$ style=\"vertical-align: text-top\">", false, NAN},
        {"ControlTextBottom", "<input $ID$ style=\"vertical-align: text-bottom\">", false, NAN},
        {"ControlTopInTallLine", "<input $ID$ style=\"vertical-align: top\">", true, NAN},
        {"ControlBottomInTallLine", "<input $ID$ style=\"vertical-align: bottom\">", true, NAN},
        {"ControlInRaisedSpan", "<span style=\"vertical-align: 6px\">xy<input $ID$></span>", false, NAN},
        {"ControlInLoweredSpan", "<span style=\"vertical-align: -5px\">xy<input $ID$></span>", false, NAN},
        {"ControlRaisedInRaisedSpan",
         "<span style=\"vertical-align: 4px\">xy<input $ID$ style=\"vertical-align: 3px\"></span>", false, NAN},
        {"ControlTextBottomInLoweredSpan", "<span style=\"vertical-align: -5px\">xy<input $ID$ style=\"vertical-align: "
         "text-bottom\"></span>", false, NAN},
        {"ControlInTopSpanOfTallLine", "<span style=\"vertical-align: top\">xy<input $ID$></span>", true, NAN},
        {"ControlInBottomSpanOfTallLine", "<span style=\"vertical-align: bottom\">xy<input $ID$></span>", true, NAN},
        // The box's centre on the parent font's: (15 - 4 - 20.5 + 9.5) / 2 above the baseline.
        {"ControlMiddle", "<input $ID$ style=\"vertical-align: middle\">", false, 0},
        // Sub and super align a control to the line box's bottom and top, as they do a picture (rule
        // cases: checked by the edges below, not by a shift).
        {"ControlSub", "<input $ID$ style=\"vertical-align: sub\">", false, INFINITY, false},
        {"ControlSuper", "<input $ID$ style=\"vertical-align: super\">", false, INFINITY, false},
    };
}

class VerticalAlignControlTest : public VerticalAlignTest {
protected:
    void SetUp() override
    {
        VerticalAlignTest::SetUp();
        Layout_installDisplayServices();
    }
    // The control's box and the line's, px down from the line's top; shift: the control's
    // baseline offset from the reference text's.
    struct Placed {
        double top = NAN, bottom = NAN, refBaseline = NAN, lineHeight = NAN, shift = NAN;
    };
    Placed place(const Case &c)
    {
        Placed o;
        Edr_Doc *d = parse(std::string("<!DOCTYPE html><html><head>") + kControlStyle +
                           "</head><body style=\"margin: 0\">" + line(c, "t", false, "p.png") + "</body></html>");
        EXPECT_NE(d, nullptr);
        if (!d || layoutPage(d) != 0 || !pageView(d))
            return o;
        const DisplayItem *ref = nullptr, *target = nullptr, *after = nullptr;
        for (DisplayItem *i = pageView(d)->items; i; i = i->next) {
            const int kind = Layout_itemKind(i);
            if (kind == ITEM_KIND_TEXT) {
                std::string t = textOf(i);
                t.erase(0, t.find_first_not_of(' '));
                t.erase(t.find_last_not_of(' ') + 1);
                if (t == "ab")
                    ref = i;
                else if (t == "zz")
                    after = i;
            } else if (kind == ITEM_KIND_WIDGET && !target) {
                target = i;
            }
        }
        EXPECT_TRUE(ref && target && after) << c.name;
        if (!ref || !target || !after)
            return o;
        o.top = -(target->originY + target->box.y1) / kPx;
        o.bottom = -(target->originY + target->box.y0) / kPx;
        o.refBaseline = -ref->originY / kPx;
        o.lineHeight = -(after->originY + after->box.y1) / kPx;
        o.shift = (target->originY - ref->originY) / kPx;
        return o;
    }
};

TEST_F(VerticalAlignControlTest, ControlsStandWhereChromiumPutsThem)
{
    ASSERT_GT(metrics.unitsPerEm, 0) << "DejaVu Sans Mono is needed on both sides";
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    QImage pic(10, 40, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    ASSERT_TRUE(pic.save(box.path("p.png"), "PNG"));
    const std::vector<Case> all = controlCases();
    std::string html = std::string("<!DOCTYPE html><html><head><meta charset=utf-8>") + kControlStyle +
                       "</head><body style=\"margin: 0\">";
    for (size_t n = 0; n < all.size(); n++)
        html += line(all[n], "c" + std::to_string(n), true, "file://" + box.path("p.png").toStdString());
    html += std::string(kIdBoxScript) + "</body></html>";
    const QString dom = chromiumDom(box, browser, "controls.html", html);
    ASSERT_FALSE(dom.isEmpty());
    const auto rects = boxesById(dom);

    for (size_t n = 0; n < all.size(); n++) {
        const Case &c = all[n];
        SCOPED_TRACE(c.name);
        const std::string id = "c" + std::to_string(n);
        auto get = [&](const std::string &k) {
            auto it = rects.find(k);
            return it != rects.end() && it->second.size() == 4 ? it->second : std::vector<double>{};
        };
        const auto lineBox = get(id + "l"), target = get(id), refMark = get(id + "b");
        ASSERT_FALSE(lineBox.empty() || target.empty() || refMark.empty());
        const Placed ours = place(c);
        ASSERT_FALSE(std::isnan(ours.top));
        EXPECT_GE(ours.top, -0.01);
        EXPECT_LE(ours.bottom, ours.lineHeight + 0.01);
        EXPECT_NEAR(ours.bottom - ours.top, target[3] - target[1], 1.0) << "the control's own height";
        if (std::isnan(c.rule)) {
            EXPECT_NEAR(ours.top, target[1] - lineBox[1], 1.0);
            EXPECT_NEAR(ours.bottom, target[3] - lineBox[1], 1.0);
            EXPECT_NEAR(ours.bottom - ours.refBaseline, target[3] - refMark[3], 1.0) << "below the text's baseline";
            EXPECT_NEAR(ours.lineHeight, lineBox[3] - lineBox[1], 1.0);
        } else if (std::isinf(c.rule)) {
            // The line is only as tall as the control, which reaches its bottom (sub) and its top
            // (super), the text's strut standing at the other end.
            const bool sub = std::string(c.name) == "ControlSub";
            EXPECT_NEAR(ours.lineHeight, 30, 0.01);
            EXPECT_NEAR(sub ? ours.bottom : ours.top, sub ? ours.lineHeight : 0, 0.01);
            EXPECT_NEAR(sub ? ours.bottom - ours.refBaseline : ours.refBaseline - ours.top, sub ? 4 : 15, 0.01);
        } else {
            EXPECT_NEAR(ours.shift, c.rule, 0.01);
        }
    }
}

// A control nested in another's element (a check box in a button) stands where the outer one
// does: moved with the outer control by its vertical-align, by an enclosing span's, and to the
// line box's top. (The HTML reader keeps no control inside another: the test gives the button's
// inner element a check box, as a reader that nests them would.)
TEST_F(VerticalAlignControlTest, NestedControlsMoveWithTheOuterOne)
{
    auto tops = [&](const std::string &before, const std::string &buttonStyle, const std::string &after) {
        std::array<double, 2> r{NAN, NAN}; /* the outer and the nested item's tops, px down */
        Edr_Doc *d = parse("<!DOCTYPE html><html><body style=\"margin: 0; font: 16px 'DejaVu Sans Mono'\"><div>ab "
                           "<img src=p.png width=10 height=90> " + before + "<button style=\"height: 40px; " +
                           buttonStyle + "\">Go <b>now</b></button>" + after + " ef</div></body></html>");
        EXPECT_NE(d, nullptr);
        if (!d || layoutPage(d) != 0 || !pageView(d))
            return r;
        Edr_Node *button = nullptr, *inner = nullptr;
        for (DisplayItem *i = pageView(d)->items; i && !button; i = i->next)
            if (Layout_itemKind(i) == ITEM_KIND_WIDGET)
                button = i->node;
        for (Edr_Node *c = button ? Edr_Node_getFirstChild(button) : nullptr; c && !inner; c = c->next)
            if (Edr_Node_getType(c) == EDR_NODE_GROUP)
                inner = c;
        EXPECT_NE(inner, nullptr);
        if (!inner)
            return r;
        Widget *box = nullptr;
        EXPECT_EQ(Widget_createInput(&box, CONTROL_CHECKBOX, d, nullptr), 0);
        EXPECT_EQ(Widget_setControlType(box, CONTROL_CHECKBOX), 0);
        EXPECT_EQ(Widget_build(box), 0);
        Edr_Doc_nodeAddRef(d, inner); /* held while it is given its control, as a reader holds it */
        const int attached = Widget_attach(box, d, inner);
        Edr_Doc_nodeRelease(d, inner);
        EXPECT_EQ(attached, 0);
        EXPECT_EQ(layoutPage(d), 0);
        int k = 0;
        for (DisplayItem *i = pageView(d)->items; i && k < 2; i = i->next)
            if (Layout_itemKind(i) == ITEM_KIND_WIDGET)
                r[k++] = -(i->originY + i->box.y1) / kPx;
        return r;
    };
    const auto still = tops("", "", "");
    ASSERT_FALSE(std::isnan(still[1])) << "two widget items";
    const struct {
        const char *before, *style, *after;
        double outerMoves; /* px down from where it stood on the baseline; NAN: to the line's top */
    } table[] = {
        {"", "vertical-align: 10px", "", -10},
        {"<span style=\"vertical-align: -7px\">xy", "", "</span>", 7},
        {"<span style=\"vertical-align: 4px\">xy", "vertical-align: 3px", "</span>", -7},
        {"", "vertical-align: top", "", NAN},
        {"<span style=\"vertical-align: top\">xy", "", "</span>", NAN},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(std::string(t.before) + t.style + t.after);
        const auto moved = tops(t.before, t.style, t.after);
        if (std::isnan(t.outerMoves))
            EXPECT_NEAR(moved[0], 0, 0.01) << "at the line's top";
        else
            EXPECT_NEAR(moved[0] - still[0], t.outerMoves, 0.01);
        EXPECT_NEAR(moved[1] - moved[0], still[1] - still[0], 0.01) << "the nested control kept its place on the outer";
    }
}

} // namespace

namespace {

// The clickable regions of a picture with an image map stand on the picture wherever its
// vertical-align puts it, also when it is aligned to the line box's top or bottom, or stands in
// a span so aligned (the picture's own place is checked against the browser above).
TEST_F(VerticalAlignTest, ImageMapRegionsStayOnTheirPicture)
{
    const char *aligns[] = {"", "vertical-align: 9px", "vertical-align: middle", "vertical-align: top",
                            "vertical-align: bottom", "vertical-align: sub", "vertical-align: super"};
    for (const char *a : aligns) {
        for (bool inTopSpan : {false, true}) {
            const std::string align = a;
            SCOPED_TRACE(align + (inTopSpan ? " in a top-aligned span" : ""));
            const std::string img = "<img src=p.png width=10 height=40 usemap=#m style=\"" + align + "\">";
            Edr_Doc *d = parse("<!DOCTYPE html><html><body style=\"margin: 0; font: 16px 'DejaVu Sans Mono'\"><div>ab "
                               "<img src=q.png width=10 height=70> cd <span style=\"vertical-align: -30px\">low</span> " +
                               (inTopSpan ? "<span style=\"vertical-align: top\">xy" + img + "</span>" : img) +
                               " ef</div><map name=m><area shape=rect coords=\"0,0,10,25\" href=\"a.html\"></map>"
                               "</body></html>");
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(layoutPage(d), 0);
            ASSERT_NE(pageView(d), nullptr);
            const DisplayItem *picture = nullptr, *region = nullptr;
            int pictures = 0;
            for (DisplayItem *i = pageView(d)->items; i; i = i->next) {
                if (Layout_itemKind(i) == ITEM_KIND_IMAGE && pictures++ == 1)
                    picture = i;
                else if (Layout_itemKind(i) == ITEM_KIND_SHAPE && !region)
                    region = i;
            }
            ASSERT_TRUE(picture && region);
            const Rect p = Layout_itemBounds(picture), r = Layout_itemBounds(region);
            EXPECT_NEAR((p.x0 - r.x0) / kPx, 0, 0.01);
            EXPECT_NEAR((p.y1 - r.y1) / kPx, 0, 0.01) << "the region's top on the picture's";
            EXPECT_NEAR((r.y1 - r.y0) / kPx, 25, 0.5);
        }
    }
}

// A line left empty by a line break inside a raised or lowered span grows by the shift as a line
// holding its text does: the block is as tall as the browser's (within 1 px, as above).
TEST_F(VerticalAlignTest, EmptyLinesInAShiftedSpanGrow)
{
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    const std::vector<std::pair<const char *, std::string>> blocks = {
        {"PreRaised", "<div style=\"white-space: pre\">ab <span style=\"vertical-align: 12px\">cd\n\n\nef</span></div>"},
        {"PreLowered", "<div style=\"white-space: pre\">ab <span style=\"vertical-align: -9px\">cd\n\n\nef</span></div>"},
        {"PreWrapRaised",
         "<div style=\"white-space: pre-wrap\">ab <span style=\"vertical-align: 12px\">cd\n\nef</span> gh</div>"},
        {"BreaksRaised", "<div>ab <span style=\"vertical-align: 12px\">cd<br><br><br>ef</span></div>"},
        {"BreaksLowered", "<div>ab <span style=\"vertical-align: -9px\">cd<br><br>ef</span></div>"},
    };
    std::string page = kBlock;
    for (size_t n = 0; n < blocks.size(); n++)
        page += "<div id=b" + std::to_string(n) + blocks[n].second.substr(4); /* the block's own div, named */
    page += "</div>";
    TestSandbox box;
    const auto rects = boxesById(chromiumDom(box, browser, "empty.html",
                                             "<!DOCTYPE html><html><body style=\"margin: 0\">" + page + kIdBoxScript +
                                                 "</body></html>"));
    for (size_t n = 0; n < blocks.size(); n++) {
        SCOPED_TRACE(blocks[n].first);
        const std::string id = "b" + std::to_string(n);
        ASSERT_EQ(rects.count(id), 1u);
        const double theirs = rects.at(id)[3] - rects.at(id)[1];
        Edr_Doc *d = parse("<!DOCTYPE html><html><body style=\"margin: 0\">" + std::string(kBlock) +
                           blocks[n].second + "<div>zz</div></div></body></html>");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(layoutPage(d), 0);
        ASSERT_NE(pageView(d), nullptr);
        double ours = NAN;
        for (DisplayItem *i = pageView(d)->items; i; i = i->next)
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && textOf(i).find("zz") != std::string::npos)
                ours = -(i->originY + i->box.y1) / kPx;
        EXPECT_NEAR(ours, theirs, 1.0);
    }
}

} // namespace

namespace {

// An inline frame (an iframe or an object showing a page) takes vertical-align as a picture does:
// a 20x40 frame with a 2 px border, its border box against the browser's within 1 px, its baseline
// the border box's bottom on both sides. Middle, sub and super are this layout's rules, as for
// pictures (the parent font's centre; the line box's bottom and top).
const char kFrame[] = "<iframe $ID$ src=\"f.html\" style=\"border: 2px solid black; width: 20px; height: 40px$S$\">"
                      "</iframe>";

std::string frame(const std::string &style) { return replaced(kFrame, "$S$", style.empty() ? "" : "; " + style); }

// An object showing a page is laid out as such a frame.
const char kObject[] = "<object $ID$ data=\"f.html\" type=\"text/html\" style=\"border: 2px solid black; width: 20px; "
                       "height: 40px; $S$\"></object>";

std::vector<Case> frameCases()
{
    return {
        {"FrameBaseline", "", false, NAN},
        {"FrameLengthUp", "vertical-align: 6px", false, NAN},
        {"FrameLengthDown", "vertical-align: -9px", false, NAN},
        {"FramePercentOfLineHeight", "vertical-align: 50%; line-height: 20px", false, NAN},
        {"FrameTextTop", "vertical-align: text-top", false, NAN},
        {"FrameTextBottom", "vertical-align: text-bottom", false, NAN},
        {"FrameTopInTallLine", "vertical-align: top", true, NAN},
        {"FrameBottomInTallLine", "vertical-align: bottom", true, NAN},
        {"FrameMiddle", "vertical-align: middle", false, (15 - 4 - 44 - 0) / 2.0},
        // Aligned to the line box's bottom and top: the line is no taller than the frame.
        {"FrameSub", "vertical-align: sub", false, -4, false},
        {"FrameSuper", "vertical-align: super", false, 15 - 44, false},
        {"FrameInRaisedSpan", "<span style=\"vertical-align: 6px\">xy$F$</span>", false, NAN},
        {"FrameRaisedInLoweredSpan", "<span style=\"vertical-align: -5px\">xy$F:vertical-align: 8px$</span>", false, NAN},
        {"FrameInTopSpanOfTallLine", "<span style=\"vertical-align: top\">xy$F$</span>", true, NAN},
        {"FrameInBottomSpanOfTallLine", "<span style=\"vertical-align: bottom\">xy$F$</span>", true, NAN},
        {"ObjectLengthUp", "object:vertical-align: 6px", false, NAN},
        {"ObjectTextBottomInRaisedSpan", "<span style=\"vertical-align: 5px\">xy$O:vertical-align: text-bottom$</span>",
         false, NAN},
    };
}

// The target markup of a frame case: its own style ("object:" and the style for an object), or a
// span holding $F$ (the frame) or $F:style$ (the frame with that style), $O:style$ an object.
std::string frameTarget(const Case &c)
{
    const std::string t = c.target;
    if (t.rfind("object:", 0) == 0)
        return replaced(kObject, "$S$", t.substr(7));
    size_t at = t.find("$F");
    const bool object = at == std::string::npos && (at = t.find("$O")) != std::string::npos;
    if (at == std::string::npos)
        return frame(t);
    const size_t end = t.find('$', at + 1);
    const std::string own = t[at + 2] == ':' ? t.substr(at + 3, end - at - 3) : "";
    return t.substr(0, at) + (object ? replaced(kObject, "$S$", own) : frame(own)) + t.substr(end + 1);
}

class VerticalAlignFrameTest : public VerticalAlignTest {
protected:
    // The frame's border box and the line's, px down from the line's top, and the frame's
    // baseline offset from the reference text's.
    struct Placed {
        double top = NAN, bottom = NAN, lineHeight = NAN, shift = NAN;
    };
    Placed place(const Case &c)
    {
        Placed o;
        Case own = c;
        const std::string markup = frameTarget(c);
        own.target = markup.c_str();
        Edr_Doc *d = parse("<!DOCTYPE html><html><body style=\"margin: 0\">" + line(own, "t", false, "p.png") +
                           "</body></html>", "file:///nonexistent/page.html");
        EXPECT_NE(d, nullptr);
        if (!d || layoutPage(d) != 0 || !pageView(d))
            return o;
        const DisplayItem *ref = nullptr, *target = nullptr, *after = nullptr;
        for (DisplayItem *i = pageView(d)->items; i; i = i->next) {
            if (i->ops == &Layout_frameOps) {
                target = i;
            } else if (Layout_itemKind(i) == ITEM_KIND_TEXT) {
                std::string t = textOf(i);
                t.erase(0, t.find_first_not_of(' '));
                t.erase(t.find_last_not_of(' ') + 1);
                if (t == "ab")
                    ref = i;
                else if (t == "zz")
                    after = i;
            }
        }
        EXPECT_TRUE(ref && target && after) << c.name << ": the frame laid out as a frame";
        if (!ref || !target || !after)
            return o;
        o.top = -(target->originY + target->box.y1) / kPx - 2;
        o.bottom = -(target->originY + target->box.y0) / kPx + 2;
        o.lineHeight = -(after->originY + after->box.y1) / kPx;
        o.shift = -ref->originY / kPx - o.bottom;
        return o;
    }
};

TEST_F(VerticalAlignFrameTest, InlineFramesStandWhereChromiumPutsThem)
{
    ASSERT_GT(metrics.unitsPerEm, 0) << "DejaVu Sans Mono is needed on both sides";
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    QImage pic(10, 40, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    ASSERT_TRUE(pic.save(box.path("p.png"), "PNG"));
    box.writeFile("f.html", "<html><body style=\"margin: 0\">frame</body></html>");
    const std::vector<Case> all = frameCases();
    std::vector<std::string> targets;
    for (const Case &c : all)
        targets.push_back(frameTarget(c));
    std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8></head><body style=\"margin: 0\">";
    for (size_t n = 0; n < all.size(); n++) {
        Case own = all[n];
        own.target = targets[n].c_str();
        html += line(own, "c" + std::to_string(n), true, "file://" + box.path("p.png").toStdString());
    }
    html += std::string(kIdBoxScript) + "</body></html>";
    const auto rects = boxesById(chromiumDom(box, browser, "frames.html", html));
    ASSERT_FALSE(rects.empty());

    for (size_t n = 0; n < all.size(); n++) {
        const Case &c = all[n];
        SCOPED_TRACE(c.name);
        const std::string id = "c" + std::to_string(n);
        auto get = [&](const std::string &k) {
            auto it = rects.find(k);
            return it != rects.end() && it->second.size() == 4 ? it->second : std::vector<double>{};
        };
        const auto lineBox = get(id + "l"), target = get(id), refMark = get(id + "b");
        ASSERT_FALSE(lineBox.empty() || target.empty() || refMark.empty());
        const Placed ours = place(c);
        ASSERT_FALSE(std::isnan(ours.top));
        EXPECT_GE(ours.top, -0.01);
        EXPECT_LE(ours.bottom, ours.lineHeight + 0.01);
        EXPECT_NEAR(ours.bottom - ours.top, 44, 0.01);
        const double theirShift = refMark[3] - target[3];
        if (std::isnan(c.rule)) {
            EXPECT_NEAR(ours.top, target[1] - lineBox[1], 1.0);
            EXPECT_NEAR(ours.bottom, target[3] - lineBox[1], 1.0);
            EXPECT_NEAR(ours.shift, theirShift, 1.0);
            EXPECT_NEAR(ours.lineHeight, lineBox[3] - lineBox[1], 1.0);
        } else {
            EXPECT_NEAR(ours.shift, c.rule, 0.01);
            if (c.sameWay && std::fabs(theirShift) >= 1) {
                EXPECT_EQ(ours.shift > 0, theirShift > 0) << "ours " << ours.shift << ", the browser's " << theirShift;
            }
        }
    }
}

} // namespace
