// Pages built the common way for a desktop browser, a fixed-width sidebar floated left and the
// content beside it with a matching left margin, read on the 240-pixel screen: in the screen-width
// layout every line has room for words, and in either layout no text is drawn over other text.
#include "html_fixture.h"
#include "readable_lines.h"

#include <cstdio>

namespace {

const char kProse[] = "The viewer reflows a page to the width of the screen so that it reads without "
                      "scrolling sideways, whatever width its author laid it out for. ";

std::string paragraphs(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string("<p>") + kProse + kProse + "</p>\n";
    return s;
}

// Breadcrumbs: links floated right before the trail that stays inline.
const char kBreadcrumbs[] =
    "<div class=related><ul>"
    "<li class=right style='margin-right:10px'><a href=#i>index</a></li>"
    "<li class=right><a href=#m>modules</a> |</li>"
    "<li class=right><a href=#n>next</a> |</li>"
    "<li class=right><a href=#p>previous</a> |</li>"
    "<li><a href=#h>Python</a> &raquo;</li>"
    "<li><a href=#d>3.11.2 Documentation</a> &raquo;</li>"
    "<li><a href=#l>The Python Standard Library</a> &raquo;</li></ul></div>\n";

// The generated documentation's layout: the document's wrapper floats at the full width, its body
// keeps the sidebar's width as a left margin, and the sidebar after it is pulled back to the left
// by a negative margin.
std::string documentationPage()
{
    return std::string("<!DOCTYPE html><html><head><style>"
                       "body { margin: 0; padding: 0; font-family: monospace; font-size: 16px }"
                       "div.related ul { margin: 0; padding: 0 0 0 10px; list-style: none }"
                       "div.related li { display: inline }"
                       "div.related li.right { float: right; margin-right: 5px }"
                       "div.documentwrapper { float: left; width: 100% }"
                       "div.bodywrapper { margin: 0 0 0 230px }"
                       "div.body { padding: 0 20px 30px 30px }"
                       "div.sphinxsidebar { float: left; width: 230px; margin-left: -100%; font-size: 90% }"
                       "div.clearer { clear: both }"
                       "</style></head><body>") +
           kBreadcrumbs +
           "<div class=document><div class=documentwrapper><div class=bodywrapper><div class=body>"
           "<h1>Built-in Functions</h1>" +
           paragraphs(4) +
           "</div></div></div><div class=sphinxsidebar><h3>Table of Contents</h3><ul>"
           "<li><a href=#a>Built-in Functions</a></li><li><a href=#b>Previous topic</a></li></ul></div>"
           "<div class=clearer></div></div>" +
           kBreadcrumbs + "</body></html>";
}

// The plainer form: the sidebar first, floated left at 230 px, and the content with a 230 px margin.
std::string sidebarPage()
{
    return std::string("<!DOCTYPE html><html><head><style>"
                       "body { margin: 0; font-family: monospace; font-size: 16px }"
                       "#side { float: left; width: 230px }"
                       "#content { margin-left: 230px; padding: 0 10px }"
                       "</style></head><body><div id=side><h3>Contents</h3><ul>"
                       "<li><a href=#a>Getting started</a></li><li><a href=#b>Reference</a></li></ul></div>"
                       "<div id=content><h1>Getting started with the viewer</h1>") +
           paragraphs(3) + "</div></body></html>";
}

class SidebarPagesTest : public HtmlLayoutTest {
protected:
    ReadableReport layOut(const std::string &html, int mode)
    {
        Edr_Doc *d = parse(html);
        EXPECT_NE(d, nullptr);
        if (!d)
            return {};
        LayoutViewOptions options{Layout_fromPx(240), Layout_fromPx(320)};
        if (mode)
            Edr_Module_setReflowMode(ctx, d, mode, &options);
        EXPECT_EQ(layoutPage(d), 0);
        // A float may leave a third of the line to the text beside it; other lines have 150 px.
        return checkReadable(textRuns(d), 240, 150, 80);
    }
};

struct PageCase {
    const char *name;
    std::string (*page)();
};
const PageCase kPages[] = {{"generated documentation", documentationPage}, {"sidebar and margin", sidebarPage}};

// At 240 px the sidebar's 230 px would leave a column of one or two letters: the screen-width
// layout gives every line at least 150 px (a line beside a float, such as the breadcrumbs beside
// the links floated right, at least a third of the screen), and nothing is drawn over anything else.
TEST_F(SidebarPagesTest, FitWidthLinesHaveRoomAndNeverOverlap)
{
    for (const PageCase &c : kPages) {
        SCOPED_TRACE(c.name);
        const ReadableReport r = layOut(c.page(), LAYOUT_MODE_FIT_WIDTH);
        std::printf("%s: %zu lines, narrowest %.0f px, beside a float %.0f px (1e9: none)\n", c.name, r.lines, r.narrowest,
                    r.narrowestBeside);
        EXPECT_GT(r.lines, 20u);
        for (const std::string &n : r.narrow)
            ADD_FAILURE() << "narrow line: " << n;
        for (const std::string &o : r.overlaps)
            ADD_FAILURE() << "overlapping text: " << o;
    }
}

// Laid out as the author asked (the desktop layout), the lines beside the floats may be narrow,
// but they never run under the floats.
TEST_F(SidebarPagesTest, NormalLayoutNeverDrawsTextOverAFloat)
{
    for (const PageCase &c : kPages) {
        SCOPED_TRACE(c.name);
        const ReadableReport r = layOut(c.page(), 0);
        EXPECT_GT(r.lines, 10u);
        for (const std::string &o : r.overlaps)
            ADD_FAILURE() << "overlapping text: " << o;
    }
}

} // namespace
