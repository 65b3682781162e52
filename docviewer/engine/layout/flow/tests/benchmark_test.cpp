// Benchmark (disabled in the suite; run with --gtest_also_run_disabled_tests
// --gtest_filter=*Benchmark*): a 5,000-row table page and a page of generated tables laid out
// here and in headless Chromium, wall time and peak memory of each, and moving the focus from
// the first to the last of 1,000 and of 5,000 links.
#include "html_fixture.h"

#include <sys/resource.h>

#include <QRegularExpression>

#include <chrono>
#include <cstdio>

#include "chromium.h"
#include "focus_order.h"

namespace {

// The figure is the process's high-water mark (in KiB on Linux), which never falls. A difference
// of two calls therefore shows only growth beyond every earlier peak: a page that fits in memory
// already touched adds 0.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

class BenchmarkTest : public HtmlLayoutTest {};

// Row 3, for example, holds "row 3", the fixed text and "21". The closing body tag must stay in
// the result, since the Chromium run inserts its script in front of it.
std::string tablePage(int rows)
{
    std::string h = "<!DOCTYPE html><html><body style=\"margin: 0\"><table cellspacing=2 cellpadding=1>";
    for (int r = 0; r < rows; r++)
        h += "<tr><td>row " + std::to_string(r) + "</td><td>some text in the second cell</td><td>" +
             std::to_string(r * 7) + "</td></tr>";
    return h + "</table></body></html>";
}

// Widths cycle from 50% to 99%: table 49 gets 99% and table 50 is back at 50%. Each table combines
// a colspan, a rowspan and a nested table.
std::string tablesPage(int count)
{
    std::string h = "<!DOCTYPE html><html><body style=\"margin: 0\">";
    for (int t = 0; t < count; t++)
        h += "<table cellspacing=2 cellpadding=1 width=\"" + std::to_string(50 + t % 50) +
             "%\"><tr><td colspan=2>caption row " + std::to_string(t) + "</td><td rowspan=2>side</td></tr>"
             "<tr><td>a b c</td><td><table><tr><td>in</td><td>ner</td></tr></table></td></tr></table>";
    return h + "</body></html>";
}

// Times and memory are only printed, with no limit checked; the test fails only when an engine
// call returns an error, and that ends the whole run.
TEST_F(BenchmarkTest, DISABLED_TablesAndFocusAgainstChromium)
{
    struct Page {
        const char *name;
        std::string html;
    } pages[] = {{"5000-row table", tablePage(5000)}, {"200 generated tables", tablesPage(200)}};
    std::string browser = chromiumPath();
    for (const Page &p : pages) {
        const long before = peakKb();
        const auto t0 = std::chrono::steady_clock::now();
        Edr_Doc *d = parse(p.html);
        const auto t1 = std::chrono::steady_clock::now();
        ASSERT_EQ(layoutPage(d), 0);
        const auto t2 = std::chrono::steady_clock::now();
        std::printf("engine   %-22s parse %6.0f ms  layout %6.0f ms  peak +%ld KiB\n", p.name,
                    std::chrono::duration<double, std::milli>(t1 - t0).count(),
                    std::chrono::duration<double, std::milli>(t2 - t1).count(), peakKb() - before);
        // Without a browser the engine's figures and the focus part still run.
        if (browser.empty())
            continue;
        TestSandbox box;
        // The page's own script times a forced layout at 240 px after the load.
        std::string html = p.html;
        // Reading offsetHeight forces the layout made necessary by the new width to finish before
        // the clock is read again. The result is left in an attribute so that it can be read out
        // of the returned DOM text.
        html.insert(html.rfind("</body>"),
                    "<script>window.addEventListener('load',function(){var t=performance.now();"
                    "document.body.style.width='240px';document.body.offsetHeight;"
                    "document.body.setAttribute('data-ms',performance.now()-t);});</script>");
        const auto c0 = std::chrono::steady_clock::now();
        QString dom = chromiumDom(box, browser, "bench.html", html);
        const auto c1 = std::chrono::steady_clock::now();
        // If the script left no number, the layout time prints as -1.
        QRegularExpression re("data-ms=\"([^\"]*)\"");
        auto m = re.match(dom);
        rusage children{};
        // This covers children that have ended and been waited for, and gives the largest single
        // one, not their sum. It is not reset between pages, so the second page can show the first
        // one's peak.
        getrusage(RUSAGE_CHILDREN, &children);
        std::printf("chromium %-22s layout %6.0f ms  whole run %6.0f ms  peak of any child so far %ld KiB\n",
                    p.name, m.hasMatch() ? m.captured(1).toDouble() : -1.0,
                    std::chrono::duration<double, std::milli>(c1 - c0).count(), children.ru_maxrss);
    }
    // Focus: from the first to the last link, one arrow press at a time.
    for (int links : {1000, 5000}) {
        Edr_Doc *d = nullptr;
        Edr_Node *r = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &d, &r), 0);
        Edr_Doc_setKind(d, 225);
        std::vector<Edr_Node *> nodes;
        for (int i = 0; i < links; i++) {
            Edr_Node *n = nullptr;
            // Appending as last child makes the order of nodes the document order, so its front
            // and back are the ends of the focus walk.
            ASSERT_EQ(Edr_Obj_insertNewGroup(d, r, EDR_POS_LAST_CHILD, 11, &n), 0);
            Url *u = Edr_Url_fromAscii("http://example.com/");
            ASSERT_EQ(Edr_Obj_setLink(d, n, u), 0);
            Edr_Url_destroy(u);
            nodes.push_back(n);
        }
        const auto t0 = std::chrono::steady_clock::now();
        Edr_Node *at = nodes[0];
        int moves = 0;
        // A walk that stops at each link once takes links - 1 moves, 999 for 1,000.
        while (at != nodes.back()) {
            Edr_Doc *od = nullptr;
            Edr_Node *on = nullptr;
            ASSERT_EQ(Focus_findNextInOrder(d, at, 0x200 | 1, [](Edr_Doc *, Edr_Node *, void *) { return 0; },
                                            nullptr, &od, &on), 0);
            // The node stays usable after its release below because nodes still holds a reference
            // to every link until the timing is done.
            at = on;
            Edr_Obj_release(od, on);
            Edr_Doc_release(od);
            moves++;
        }
        const auto t1 = std::chrono::steady_clock::now();
        // Comparing the time per move at both sizes shows whether a single move gets dearer as the
        // document grows.
        std::printf("focus    %5d links: %d moves in %6.0f ms (%.3f ms a move)\n", links, moves,
                    std::chrono::duration<double, std::milli>(t1 - t0).count(),
                    std::chrono::duration<double, std::milli>(t1 - t0).count() / moves);
        for (Edr_Node *n : nodes)
            Edr_Obj_release(d, n);
        Edr_Obj_release(d, r);
        Engine_releaseDocument(d);
    }
}

} // namespace
