// The display manager's benchmark (built, not run by CTest), on a generated 50-page PDF shown as
// the program shows it (the program's modules, its view glue and its 240x320 screen), in one run:
//  - milliseconds per page drawn to fit the screen's width (going to the page and waiting until
//    the display manager is idle, its high-quality pass included), against MuPDF in this process
//    drawing the same page at the same size from its display list into memory (where
//    libmupdf-dev was found at build time);
//  - thumbnails per second (each page drawn into 64x64), against MuPDF drawing the same;
//  - one pan step (the moved pixels plus the exposed band drawn) against a redraw of the whole
//    screen by the engine.
// Both sides have the document open and laid out (MuPDF: a display list a page) before anything
// is timed, and their rounds alternate. Medians of repeated runs, and the ratios (engine time /
// MuPDF time); the numbers go to standard output.
#include "app_internal.h"
#include "dispman_internal.h"
#include "ui/ui_screen.h"

#include "config.h"
#include "edr_url.h"
#include "edr_view.h"
#include "engine.h"
#include "pal_mem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "pdfobjects.h"
#include "pathtext.h"

#ifdef DISPMAN_BENCH_MUPDF
// dispman_bench_mupdf.cpp
struct DispmanBenchMupdf;
DispmanBenchMupdf *DispmanBenchMupdf_open(const char *path);
int DispmanBenchMupdf_pageCount(const DispmanBenchMupdf *m);
double DispmanBenchMupdf_draw(DispmanBenchMupdf *m, int page, int width, int height);
void DispmanBenchMupdf_close(DispmanBenchMupdf *m);
#endif

namespace {

typedef std::chrono::steady_clock Clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A PDF of n US-letter pages of text lines in Helvetica and a few filled boxes.
std::string makePdf(int n)
{
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int p = 0; p < n; p++) {
        std::string content = "0.9 0.9 1 rg 50 650 512 90 re f 0 0 0 rg BT /F1 18 Tf 60 700 Td (Page " +
                              std::to_string(p + 1) + " of the report) Tj ET\n";
        for (int line = 0; line < 40; line++)
            content += "BT /F1 10 Tf 60 " + std::to_string(620 - line * 14) +
                       " Td (Line " + std::to_string(line + 1) +
                       ": the quick brown fox jumps over the lazy dog, 0123456789.) Tj ET\n";
        const size_t page = objs.size() + 1;
        objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                       ">> /Contents " +
                       std::to_string(page + 1) + " 0 R >>");
        objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
        kids += std::to_string(page) + " 0 R ";
    }
    objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
    return pdfFromObjects(objs);
}

char16_t *keyText(int id)
{
    char key[8];
    snprintf(key, sizeof key, "%05d", id);
    char16_t *t = (char16_t *)Pal_Mem_calloc(8, sizeof(char16_t));
    for (int i = 0; t && key[i]; i++)
        t[i] = (char16_t)key[i];
    return t;
}

struct Bench {
    Engine_Context *engine = nullptr;
    AppContext *app = nullptr;
    App_EventInbox *inbox = nullptr;
    UiScreen *screen = nullptr;
    Engine_HostOptions options{};
    App_HostServices host{};

    bool start()
    {
        host.getText = keyText;
        App_setHostServices(&host);
        engine = Engine_newContext();
        if (!engine)
            return false;
        App_installModules(engine);
        if (Engine_init(engine, &options) ||
            Engine_start(engine, nullptr, pathUtf16(std::string("file://root") + DISPMAN_BENCH_FONT_FOLDER).c_str(), pathUtf16(DISPMAN_BENCH_IMAGE_DATA).c_str(),
                         [](Engine_Context *) { return 0; }))
            return false;
        engine->pal.config = Config_create(engine, u"ZQKBENCH");
        app = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
        if (!engine->pal.config || !app)
            return false;
        app->engine = engine;
        app->documents = DocList_create(engine);
        if (!app->documents || App_EventInbox_create(app, &inbox))
            return false;
        if (UiScreen_create(app, &screen) || (app->screen = screen, UiScreen_open(screen)))
            return false;
        return App_Display_open(app) == 0 && app->display;
    }
    void stop()
    {
        if (app) {
            App_Display_close(app);
            App_EventInbox_destroy(app, &inbox);
            DocList_destroy(app->documents);
            Pal_Mem_free(app);
        }
        // The screen before the engine whose fonts it may hold.
        UiScreen_destroy(screen);
        screen = nullptr;
        if (engine) {
            Engine_destroy(engine);
            Engine_freeContext(engine);
        }
        App_setHostServices(nullptr);
    }
    // The application thread's part: the inbox drained until the condition holds (a minute at
    // most).
    bool drainUntil(const std::function<bool()> &cond)
    {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            App_EventInbox_drain(inbox);
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return cond();
    }
    // Nothing queued, nothing being drawn and no high-quality pass waiting.
    bool idle()
    {
        Dispman *dm = Dispman_get(engine);
        Pal_Mutex_lock(&dm->queue.mutex);
        Pal_Mutex_lock(&dm->stateMutex);
        bool r = dm->queue.incoming.count == 0 && dm->queue.readIndex >= dm->queue.working.count &&
                 dm->state == DISPMAN_STATE_IDLE && !dm->hqPending;
        Pal_Mutex_unlock(&dm->stateMutex);
        Pal_Mutex_unlock(&dm->queue.mutex);
        return r;
    }
};

} // namespace

int main()
{
    const int pages = 50;
    char tmpl[] = "/tmp/dispmanbench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    const std::string pdf = dir + "/report.pdf";
    {
        const std::string bytes = makePdf(pages);
        FILE *f = fopen(pdf.c_str(), "wb");
        if (!f)
            return 1;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    Bench b;
    if (!b.start()) {
        fprintf(stderr, "the engine did not start\n");
        b.stop();
        return 1;
    }
    Url *url = Edr_Url_fromAscii(("file://root" + pdf).c_str());
    int32_t r[4] = {0, 0, 0, 0};
    if (App_openDocumentUrl(b.app, url) ||
        !b.drainUntil([&] { return b.app->documents->loadState == 32 && App_Display_pageRect(b.app, r) == 0; }) ||
        App_Display_pageCount(b.app) != pages) {
        fprintf(stderr, "the document did not show its %d pages\n", pages);
        b.stop();
        return 1;
    }

    // The page's width fitted to the screen's, as the program shows a PDF page.
    const int32_t ownScale = App_Display_scale(b.app);
    {
        const int64_t shown = (int64_t)r[2] - r[0];
        const int32_t fit = shown > 0 ? (int32_t)((int64_t)App_Display_scale(b.app) * b.screen->width / shown) : 0;
        if (fit <= 0 || App_Display_zoomTo(b.app, fit, 0, 0, 0) != 1 ||
            !b.drainUntil([&] {
                return App_Display_placed(b.app) && b.idle() && App_Display_pageRect(b.app, r) == 0 &&
                       r[2] - r[0] <= b.screen->width + 1;
            })) {
            fprintf(stderr, "the page could not be fitted to the screen's width\n");
            b.stop();
            return 1;
        }
    }

#ifdef DISPMAN_BENCH_MUPDF
    DispmanBenchMupdf *mupdf = DispmanBenchMupdf_open(pdf.c_str());
    if (!mupdf || DispmanBenchMupdf_pageCount(mupdf) != pages) {
        fprintf(stderr, "MuPDF did not open the document's %d pages\n", pages);
        DispmanBenchMupdf_close(mupdf);
        b.stop();
        return 1;
    }
    bool mupdfFailed = false;
    // Every page drawn by MuPDF into width x height (its proportions kept); the milliseconds of
    // each page go to out.
    auto mupdfRound = [&](int width, int height, std::vector<double> &out) {
        for (int p = 0; p < pages; p++) {
            const double ms = DispmanBenchMupdf_draw(mupdf, p, width, height);
            if (ms < 0)
                mupdfFailed = true;
            out.push_back(ms);
        }
    };
#endif

    // Pages drawn to the screen's width, each waited for until its own picture shows (its heading
    // differs from every other page's) and the display manager has ended its high-quality pass.
    const size_t screenPixels = (size_t)b.screen->width * b.screen->height;
    auto picture = [&] { return std::vector<uint16_t>(b.screen->frame, b.screen->frame + screenPixels); };
    std::vector<uint16_t> previous = picture();
    std::vector<double> perPage, mupdfPerPage;
    auto engineRound = [&](int from) {
        for (int p = from; p < pages; p++) {
            const Clock::time_point t0 = Clock::now();
            App_Display_goToPage(b.app, p);
            if (!b.drainUntil([&] {
                    return App_Display_currentPage(b.app) == p && App_Display_placed(b.app) && b.idle() &&
                           picture() != previous;
                })) {
                fprintf(stderr, "page %d never settled\n", p + 1);
                break;
            }
            perPage.push_back(msSince(t0));
            previous = picture();
            if (getenv("DISPMAN_BENCH_DEBUG"))
                fprintf(stderr, "page %d: %.2f ms\n", p + 1, perPage.back());
        }
    };
    // Four rounds, the side that goes first alternating (the engine starts on page 1, which shows).
    for (int round = 0; round < 4; round++) {
#ifdef DISPMAN_BENCH_MUPDF
        if (round % 2) {
            mupdfRound(b.screen->width, 1 << 20, mupdfPerPage);
            engineRound(0);
        } else {
            engineRound(round ? 0 : 1);
            mupdfRound(b.screen->width, 1 << 20, mupdfPerPage);
        }
#else
        engineRound(round ? 0 : 1);
#endif
    }
    // The last page shown, for a look (DISPMAN_BENCH_FRAME names a PPM file to write).
    if (const char *out = getenv("DISPMAN_BENCH_FRAME")) {
        if (FILE *f = fopen(out, "wb")) {
            fprintf(f, "P6\n%d %d\n255\n", b.screen->width, b.screen->height);
            for (uint16_t px : picture()) {
                const unsigned char rgb[3] = {(unsigned char)((px >> 11) << 3), (unsigned char)(((px >> 5) & 63) << 2),
                                              (unsigned char)((px & 31) << 3)};
                fwrite(rgb, 1, 3, f);
            }
            fclose(f);
        }
    }
#ifdef DISPMAN_BENCH_MUPDF
    printf("page to fit the width: %.2f ms a page (engine, display manager), %.2f ms a page (MuPDF, its display "
           "list drawn into memory), engine / MuPDF %.2f\n",
           median(perPage), median(mupdfPerPage), median(perPage) / median(mupdfPerPage));
#else
    printf("page to fit the width: %.2f ms a page (engine, display manager); no MuPDF comparison (libmupdf-dev "
           "was not found when this was built)\n",
           median(perPage));
#endif

    // Thumbnails, 64 pixels the longer side: each round takes the pages' kept thumbnails away, asks
    // for every page's and times the thumbnail thread until it has drawn them all.
    std::vector<double> thumbs, mupdfThumbs;
    Edr_Doc *shown = b.app->documents->doc;
    for (int round = 0; round < 4; round++) {
#ifdef DISPMAN_BENCH_MUPDF
        auto mupdfThumbRound = [&] {
            std::vector<double> ms;
            mupdfRound(64, 64, ms);
            double sum = 0;
            for (double m : ms)
                sum += m;
            mupdfThumbs.push_back(pages * 1000.0 / sum);
        };
        if (round % 2)
            mupdfThumbRound();
#endif
        for (int p = 0; p < pages; p++) {
            void *owner = nullptr;
            intptr_t id = 0;
            if (Edr_View_getKeysByIndex(&owner, &id, shown, p) == 0)
                Edr_View_setThumbnail(shown, owner, id, nullptr);
        }
        const Clock::time_point t0 = Clock::now();
        std::vector<bool> have(pages, false);
        int made = 0;
        b.drainUntil([&] {
            for (int p = 0; p < pages; p++) {
                if (have[p])
                    continue;
                uint16_t *px = nullptr;
                int32_t w = 0, h = 0;
                if (App_Display_thumbnail(b.app, p, 64, 64, &px, &w, &h) == 0) {
                    have[p] = true;
                    made++;
                }
                Pal_Mem_free(px);
            }
            return made == pages;
        });
        if (made)
            thumbs.push_back(made * 1000.0 / msSince(t0));
        if (getenv("DISPMAN_BENCH_DEBUG"))
            fprintf(stderr, "thumbnails made: %d\n", made);
#ifdef DISPMAN_BENCH_MUPDF
        if (round % 2 == 0)
            mupdfThumbRound();
#endif
    }
#ifdef DISPMAN_BENCH_MUPDF
    printf("thumbnails: %.1f a second (engine, of the pages laid out), %.1f a second (MuPDF, from its display "
           "lists), engine time / MuPDF time %.2f\n",
           median(thumbs), median(mupdfThumbs), median(mupdfThumbs) / median(thumbs));
    DispmanBenchMupdf_close(mupdf);
    if (mupdfFailed) {
        fprintf(stderr, "MuPDF failed to draw a page\n");
        b.stop();
        return 1;
    }
#else
    printf("thumbnails: %.1f a second (engine, of the pages laid out); no MuPDF comparison\n", median(thumbs));
#endif

    // One pan step of 40 pixels (moved pixels, the exposed band, its high-quality pass) against a
    // redraw of the whole screen, on the first page at its own size (taller than the screen).
    App_Display_goToPage(b.app, 0);
    App_Display_zoomTo(b.app, ownScale, 0, 0, 0);
    b.drainUntil([&] {
        return App_Display_currentPage(b.app) == 0 && App_Display_placed(b.app) && b.idle() &&
               App_Display_pageRect(b.app, r) == 0 && r[3] - r[1] > b.screen->height + 80;
    });
    std::vector<double> pans, full;
    for (int i = 0; i < 20; i++) {
        previous = picture();
        Clock::time_point t0 = Clock::now();
        App_Display_scroll(b.app, 0, (i % 2) ? -40 : 40);
        if (!b.drainUntil([&] { return b.idle() && picture() != previous; })) {
            fprintf(stderr, "a pan step moved nothing\n");
            break;
        }
        pans.push_back(msSince(t0));
        t0 = Clock::now();
        Dispman_requestRedraw(b.engine, 0, 1, Dispman_get(b.engine)->displays, nullptr); /* the program's one */
        b.drainUntil([&] { return b.idle(); });
        full.push_back(msSince(t0));
    }
    printf("pan step of 40 pixels: %.2f ms; whole screen redrawn: %.2f ms\n", median(pans), median(full));

    b.stop();
    unlink(pdf.c_str());
    rmdir(dir.c_str());
    return 0;
}
