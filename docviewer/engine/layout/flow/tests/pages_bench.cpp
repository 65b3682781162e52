// Benchmark of real pages (built as docviewer_layout_bench, not run by CTest): the 100 largest
// pages qtbase5-doc-html installs (BENCH_PAGES=n for fewer), laid out here at 240 px and 1024 px
// and again after the width changes from one to the other, and in headless Chromium at the same
// widths (its own timing of a forced layout, and the whole run's wall time and largest process).
// Prints one line for each side and width with the total and the slowest page, and the ratio of
// the two relayouts.
//
// Both sides do the same work with the same fonts: the engine measures and shapes text with the
// faces of the viewer's font folder (the one the program reads at run time), and Chromium is given
// a fontconfig of only those faces, with the families the folder's map gives to the standard and
// generic names. The timed work on both sides is a relayout at the width after a layout at the
// other one, Chromium's timed from inside the page (performance.now() around a forced layout), so
// that its start-up, load and first style pass are left out as the engine's parse is.
#include "peerskip.h"
#include "engine_draw_fixture.h"

#include <dirent.h>
#include <sys/resource.h>

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "chromium.h"

namespace {

std::vector<std::pair<long, std::string>> largestQtPages(size_t count)
{
    std::vector<std::pair<long, std::string>> all;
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
            else if (name.size() > 5 && name.substr(name.size() - 5) == ".html") {
                std::ifstream f(path, std::ios::binary | std::ios::ate);
                all.push_back({-(long)f.tellg(), path});
            }
        }
        closedir(dir);
    }
    std::sort(all.begin(), all.end());
    if (all.size() > count)
        all.resize(count);
    return all;
}

std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Tally {
    double total = 0, slowest = 0;
    std::string slowestPage;
    void add(double t, const std::string &page)
    {
        total += t;
        if (t > slowest) {
            slowest = t;
            slowestPage = page.substr(page.rfind('/') + 1);
        }
    }
};

// What Chromium is given to use the viewer's faces alone: a fontconfig with the folders of the
// font files the map lists and, for each name of its defaults (standard and common names), the
// families the map prefers, in its order; and the profile's font preferences, which Chromium
// takes its generic families from (they would be Arial and Times New Roman otherwise), set to the
// map's first choice for each generic name and for any other one.
struct ViewerFonts {
    QByteArray fontconfig, preferences;
};

ViewerFonts viewerFonts(const std::string &mapPath, const std::string &cacheDir)
{
    std::ifstream in(mapPath);
    std::set<std::string> dirs;
    std::map<std::string, std::string> firstChoice;
    std::string aliases, line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            section = line;
            continue;
        }
        if (section == "[Library]") {
            const size_t at = line.find("file://root/");
            if (at != std::string::npos)
                dirs.insert(line.substr(at + 11, line.rfind('/') - at - 11));
            continue;
        }
        const size_t colon = line.find(':');
        if (section != "[Defaults]" || colon == std::string::npos || colon == 0)
            continue;
        const std::string name = line.substr(0, colon);
        std::string prefer;
        std::stringstream families(line.substr(colon + 1));
        for (std::string f; std::getline(families, f, ',');) {
            f.erase(0, f.find_first_not_of(' '));
            for (const char *style : {" Bold Italic", " Bold", " Italic"})
                if (f.size() > strlen(style) && f.compare(f.size() - strlen(style), std::string::npos, style) == 0)
                    f.erase(f.size() - strlen(style));
            firstChoice.emplace(name, f);
            prefer += "<family>" + f + "</family>";
        }
        if (name != "*")
            aliases += "<alias binding=\"same\"><family>" + name + "</family><prefer>" + prefer + "</prefer></alias>\n";
    }
    std::string conf = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<cachedir>" +
                       cacheDir + "</cachedir>\n";
    for (const std::string &d : dirs)
        conf += "<dir>" + d + "</dir>\n";
    conf += aliases + "</fontconfig>\n";
    std::string prefs = "{\"webkit\":{\"webprefs\":{\"fonts\":{";
    const std::pair<const char *, const char *> generic[] = {
        {"standard", "*"}, {"sansserif", "sans-serif"}, {"serif", "serif"}, {"fixed", "monospace"}};
    for (const auto &[pref, name] : generic)
        prefs += std::string(pref == generic[0].first ? "" : ",") + "\"" + pref + "\":{\"Zyyy\":\"" + firstChoice[name] + "\"}";
    return {QByteArray::fromStdString(conf), QByteArray::fromStdString(prefs + "}}}}")};
}

class PagesBench : public EngineDrawTest<HtmlLayoutTest> {};

TEST_F(PagesBench, LargestQtPagesAgainstChromium)
{
    const char *n = getenv("BENCH_PAGES");
    const auto pagesToRun = largestQtPages(n && atoi(n) > 0 ? atoi(n) : 100);
    if (pagesToRun.empty())
        SUITE_SKIP_MISSING_PEER("qtbase5-doc-html");
    const int widths[] = {240, 1024};
    Tally parse, layout[2], relayout[2];
    long peakGrowth = 0;
    for (const auto &[negSize, path] : pagesToRun) {
        const std::string html = readFile(path);
        const auto t0 = std::chrono::steady_clock::now();
        Edr_Doc *d = HtmlLayoutTest::parse(html, "file://" + path);
        ASSERT_NE(d, nullptr);
        parse.add(ms(std::chrono::steady_clock::now() - t0), path);
        for (int w = 0; w < 2; w++) {
            // A page laid out first at this width, then the same document after the width changed
            // from the other one.
            LayoutViewOptions fit{Layout_fromPx(widths[w]), Layout_fromPx(320)};
            LayoutViewOptions other{Layout_fromPx(widths[1 - w]), Layout_fromPx(320)};
            const long before = peakKb();
            Edr_Module_setReflowMode(ctx, d, LAYOUT_MODE_FIT_WIDTH, &fit);
            auto t1 = std::chrono::steady_clock::now();
            ASSERT_EQ(layoutPage(d), 0) << path;
            layout[w].add(ms(std::chrono::steady_clock::now() - t1), path);
            peakGrowth = std::max(peakGrowth, peakKb() - before);
            Edr_Module_setReflowMode(ctx, d, LAYOUT_MODE_FIT_WIDTH, &other);
            ASSERT_EQ(layoutPage(d), 0) << path;
            Edr_Module_setReflowMode(ctx, d, LAYOUT_MODE_FIT_WIDTH, &fit);
            t1 = std::chrono::steady_clock::now();
            ASSERT_EQ(layoutPage(d), 0) << path;
            relayout[w].add(ms(std::chrono::steady_clock::now() - t1), path);
            Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
        }
        Engine_releaseDocument(d);
        pages.erase(std::find(pages.begin(), pages.end(), d));
    }
    std::printf("%zu pages, engine parse %.0f ms (slowest %.0f ms, %s)\n", pagesToRun.size(), parse.total,
                parse.slowest, parse.slowestPage.c_str());
    for (int w = 0; w < 2; w++)
        std::printf("engine   %4d px: layout %7.0f ms (slowest %5.0f ms, %s), relayout after a width change %7.0f ms "
                    "(slowest %5.0f ms)\n",
                    widths[w], layout[w].total, layout[w].slowest, layout[w].slowestPage.c_str(), relayout[w].total,
                    relayout[w].slowest);
    std::printf("engine   peak memory added by one page's pass, at most %ld KiB; process peak %ld KiB\n", peakGrowth,
                peakKb());

    const std::string browser = chromiumPath();
    if (browser.empty()) {
        std::printf("chromium is not installed: no comparison\n");
        return;
    }
    TestSandbox fontBox;
    const ViewerFonts fonts = viewerFonts(std::string(LAYOUT_TEST_FONT_FOLDER) + "/map", fontBox.path("cache").toStdString());
    qputenv("FONTCONFIG_FILE", fontBox.writeFile("fonts.conf", fonts.fontconfig).toLocal8Bit());
    for (int w = 0; w < 2; w++) {
        // The browser's own measure: after the load and a forced layout at the other width (the
        // body given it), the time of a forced layout at the window's width, written into the DOM.
        const std::string script = "<script>window.addEventListener('load',function(){var b=document.body;"
                                   "b.style.width='" + std::to_string(widths[1 - w]) + "px';b.offsetHeight;"
                                   "var t=performance.now();b.style.width='';b.offsetHeight;"
                                   "document.documentElement.setAttribute('data-ms',performance.now()-t);});"
                                   "</script>";
        Tally forced, run;
        for (const auto &[negSize, path] : pagesToRun) {
            TestSandbox box;
            box.writeFile("profile/Default/Preferences", fonts.preferences);
            std::string html = readFile(path);
            const size_t end = html.rfind("</body>");
            html.insert(end == std::string::npos ? html.size() : end, script);
            const auto t0 = std::chrono::steady_clock::now();
            const QString dom =
                chromiumDom(box, browser, "page.html", html,
                            {"--window-size=" + QString::number(widths[w]) + ",320", "--hide-scrollbars"});
            run.add(ms(std::chrono::steady_clock::now() - t0), path);
            const auto m = QRegularExpression("data-ms=\"([^\"]*)\"").match(dom);
            forced.add(m.hasMatch() ? m.captured(1).toDouble() : 0, path);
        }
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        std::printf("chromium %4d px: forced layout %7.0f ms (slowest %5.0f ms, %s), whole runs %7.0f ms; largest "
                    "browser process so far %ld KiB\n",
                    widths[w], forced.total, forced.slowest, forced.slowestPage.c_str(), run.total,
                    children.ru_maxrss);
        std::printf("ratio    %4d px: engine relayout / chromium forced layout %.2fx\n", widths[w],
                    forced.total > 0 ? relayout[w].total / forced.total : 0.0);
    }
    qunsetenv("FONTCONFIG_FILE");
}

} // namespace
