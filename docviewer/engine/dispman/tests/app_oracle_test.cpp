// The pixel oracle on real pages: an HTML page and a PDF page, laid out and drawn by the program's
// engine, are panned, zoomed and moved to places by a seeded random run of requests; once the
// display manager is idle (its fine pass ended), the screen equals a fresh drawing of the whole
// display at the final place and scale.
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "pdfobjects.h"

#include "app_screen_fixture.h"
#include "tree_pixels.h"

namespace {

struct PixelOracle : AppScreenTest {
    std::set<std::tuple<int32_t, int32_t, int32_t>> places; /* scale and pan at each comparison */
    // Nothing queued, nothing under way, no fine pass owed.
    bool managerIdle() const
    {
        Dispman *dm = Dispman_get(engine);
        Pal_Mutex_lock(&dm->queue.mutex);
        Pal_Mutex_lock(&dm->stateMutex);
        const bool idle = dm->queue.incoming.count == 0 && dm->queue.readIndex >= dm->queue.working.count &&
                          dm->state == DISPMAN_STATE_IDLE && !dm->hqPending;
        Pal_Mutex_unlock(&dm->stateMutex);
        Pal_Mutex_unlock(&dm->queue.mutex);
        return idle;
    }
    std::vector<uint16_t> screenPixels() const
    {
        return std::vector<uint16_t>(app->screen->frame,
                                     app->screen->frame + size_t(app->screen->width) * size_t(app->screen->height));
    }
    // Idle with the screen unchanged over several looks: a page laid out again (its fonts come
    // in, say) is drawn again before the screen settles.
    bool settled()
    {
        std::vector<uint16_t> last;
        int same = 0;
        return runUntil([&] {
            if (!managerIdle()) {
                same = 0;
                return false;
            }
            std::vector<uint16_t> now = screenPixels();
            same = now == last ? same + 1 : 0;
            last = std::move(now);
            return same >= 10;
        });
    }
    void save(const std::vector<uint16_t> &pixels, const std::string &name) const
    {
        TreePixels px(app->screen->width, app->screen->height);
        px.pixels = pixels;
        px.save(name.c_str());
    }
    // Distinct colours on the screen: a blank or one-colour screen proves nothing.
    static size_t colours(const std::vector<uint16_t> &pixels)
    {
        std::vector<bool> seen(65536);
        size_t n = 0;
        for (uint16_t p : pixels)
            if (!seen[p]) {
                seen[p] = true;
                n++;
            }
        return n;
    }
    // The screen as the requests left it against a fresh drawing of the whole display at the
    // page's place, pixel for pixel: the bands and columns the manager drew, at whatever pan they
    // were drawn and then moved by, are the same parts of one drawing. An area left drawn
    // quickly, a band drawn at the wrong place or not drawn at all shows as a difference.
    void compare(const std::string &name, const std::string &when)
    {
        const int w = app->screen->width, h = app->screen->height;
        const std::vector<uint16_t> shown = screenPixels();
        Dispman *dm = Dispman_get(engine);
        Dispman_Display *d = display();
        Dispman_ViewOps ops;
        Dispman_getOps(dm, &ops);
        Pal_Mutex_lock(&d->viewLock);
        Matrix m;
        Dispman_frameMatrix(d, &d->frame, &m);
        const Dispman_Frame f = d->frame;
        Rect page = d->frameRect;
        RenderOptions o;
        Render_initOptions(engine, &o);
        memcpy(o.quality, d->quality, sizeof o.quality);
        Pal_Mutex_unlock(&d->viewLock);
        places.insert({f.scale, f.panX, f.panY});
        // Inside the page's grey border, on the screen.
        page = Rect{std::max(page.x0 + 1, 0), std::max(page.y0 + 1, 0), std::min(page.x1 - 1, w), std::min(page.y1 - 1, h)};
        ASSERT_FALSE(Rect_isEmpty(&page)) << name << " at " << when << ": the page is off the screen";
        const uint32_t background = ops.background ? ops.background(ops.data, f.doc, f.view1, f.view2) : 0xFFFFFFFFu;
        Bitmap *b = nullptr;
        ASSERT_EQ(Bitmap_create(&b, w, h, 4, 0x10000), 0);
        Rect all{0, 0, w, h};
        Dispman_fillRect(b, &all, background);
        int32_t pending = 0;
        const int rc = ops.render(ops.data, f.doc, f.view1, f.view2, &m, b, &o, &pending);
        std::vector<uint16_t> fresh((size_t)w * h);
        for (int y = 0; y < h; y++)
            memcpy(&fresh[(size_t)y * w], b->pixels + (size_t)y * b->stride, (size_t)w * 2);
        Bitmap_destroy(b);
        ASSERT_EQ(rc, 0);
        int differing = 0, first = -1;
        for (int y = page.y0; y < page.y1; y++)
            for (int x = page.x0; x < page.x1; x++) {
                const size_t i = (size_t)y * w + x;
                if (shown[i] != fresh[i] && differing++ == 0)
                    first = (int)i;
            }
        EXPECT_EQ(differing, 0) << name << " at " << when << ": first at (" << (first < 0 ? -1 : first % w) << ", "
                                << (first < 0 ? -1 : first / w) << ")";
        EXPECT_GT(colours(fresh), 4u) << name << ": the screen shows too little to compare";
        if (differing) {
            save(shown, "oracle_" + name + "_" + when + "_shown");
            save(fresh, "oracle_" + name + "_" + when + "_fresh");
        }
    }
    // The display drawn whole through the program's view routines against the same drawing made
    // in parts (bands or columns of the screen, each a window on it with the place moved by the
    // window's corner), as the manager draws its strips and the bands a pan uncovers: the number
    // of pixels that differ.
    int partsDiffer(const Matrix &m, const std::vector<Rect> &parts, const std::string &name)
    {
        const int w = app->screen->width, h = app->screen->height;
        Dispman_ViewOps ops;
        Dispman_getOps(Dispman_get(engine), &ops);
        Dispman_Frame f;
        EXPECT_EQ(Dispman_findFrame(display(), &f), 0);
        RenderOptions o;
        Render_initOptions(engine, &o);
        std::vector<uint16_t> whole((size_t)w * h, 0xFFFF), pieced((size_t)w * h, 0xFFFF);
        auto window = [&](std::vector<uint16_t> &px, const Rect &r) {
            Bitmap b{};
            b.width = r.x1 - r.x0;
            b.height = r.y1 - r.y0;
            b.stride = uint32_t(w * 2);
            b.pixels = reinterpret_cast<uint8_t *>(px.data() + (size_t)r.y0 * w + r.x0);
            b.format = 4;
            b.unitScale = 0x10000;
            return b;
        };
        Bitmap all = window(whole, Rect{0, 0, w, h});
        EXPECT_EQ(ops.render(ops.data, f.doc, f.view1, f.view2, &m, &all, &o, nullptr), 0);
        for (const Rect &r : parts) {
            Bitmap b = window(pieced, r);
            Matrix moved = m;
            moved.tx -= r.x0 * 65536;
            moved.ty -= r.y0 * 65536;
            EXPECT_EQ(ops.render(ops.data, f.doc, f.view1, f.view2, &moved, &b, &o, nullptr), 0);
        }
        int n = 0;
        for (size_t i = 0; i < whole.size(); i++)
            n += whole[i] != pieced[i];
        EXPECT_GT(colours(whole), 4u) << name << ": the drawing shows too little to compare";
        if (n) {
            save(whole, "oracle_parts_" + name + "_whole");
            save(pieced, "oracle_parts_" + name + "_parts");
        }
        return n;
    }
    void drawnInParts(const char *name)
    {
        const int w = app->screen->width, h = app->screen->height;
        std::vector<Rect> bands, columns;
        for (int y = 0; y < h; y = y < 13 ? 13 : y + 37)
            bands.push_back(Rect{0, y, w, std::min(h, y < 13 ? 13 : y + 37)});
        for (int x = 0; x < w; x = x < 30 ? 30 : x + 40)
            columns.push_back(Rect{x, 0, std::min(w, x < 30 ? 30 : x + 40), h});
        struct Place {
            double scale, panX, panY;
        } places[] = {{1, 0, 0}, {1, -3, -57}, {1.69, 0, 0}, {1.69, -31, -123}, {0.7, 0, -11}};
        for (const Place &p : places) {
            const std::string at = std::string(name) + "_" + std::to_string(int(p.scale * 100)) + "_" +
                                   std::to_string(int(-p.panY));
            SCOPED_TRACE(at);
            const Matrix m{int32_t(p.scale * 65536), 0, 0, int32_t(p.scale * 65536), int32_t(p.panX * 65536),
                           int32_t(p.panY * 65536)};
            EXPECT_EQ(partsDiffer(m, bands, at + "_bands"), 0);
            EXPECT_EQ(partsDiffer(m, columns, at + "_columns"), 0);
        }
    }
    // The seeded run over the page shown, compared with a fresh drawing now and then and at its end.
    void runGestures(const char *name, uint32_t seed)
    {
        ASSERT_TRUE(settled()) << name << ": the first drawing never settled";
        Dispman_Frame f;
        ASSERT_EQ(Dispman_findFrame(display(), &f), 0);
        ASSERT_NE(f.node, nullptr);
        std::mt19937 rng(seed);
        const int w = app->screen->width, h = app->screen->height;
        for (int round = 0; round < 16; round++) {
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            const int kind = (int)(rng() % 4);
            if (kind == 0) {
                // A drag: moves drawn quickly, then its end.
                const int steps = 1 + (int)(rng() % 6);
                for (int i = 0; i < steps; i++)
                    ASSERT_EQ(Dispman_requestPanBy(engine, 2, display(), f.doc, f.view1, f.view2, f.node,
                                                   (int)(rng() % 81) - 40, (int)(rng() % 81) - 40),
                              0);
                ASSERT_EQ(Dispman_requestPanBy(engine, 3, display(), f.doc, f.view1, f.view2, f.node, 0, 0), 0);
            } else if (kind == 1) {
                for (int i = 0; i < 3; i++)
                    ASSERT_EQ(Dispman_requestPanBy(engine, 4, display(), f.doc, f.view1, f.view2, f.node,
                                                   (int)(rng() % 61) - 30, (int)(rng() % 61) - 30),
                              0);
            } else if (kind == 2) {
                // A pinch: steps drawn quickly around one point, then the final scale.
                const int32_t scale = 0x8000 + (int32_t)(rng() % 0x20000);
                const int32_t cx = (int32_t)(rng() % (uint32_t)w), cy = (int32_t)(rng() % (uint32_t)h);
                ASSERT_EQ(Dispman_requestZoom(engine, 9, display(), f.doc, f.view1, f.view2, f.node,
                                              (scale + 0x10000) / 2, cx, cy),
                          0);
                ASSERT_EQ(Dispman_requestZoom(engine, 9, display(), f.doc, f.view1, f.view2, f.node, scale, cx, cy), 0);
                ASSERT_EQ(Dispman_requestZoom(engine, 10, display(), f.doc, f.view1, f.view2, f.node, scale, cx, cy), 0);
            } else {
                ASSERT_EQ(Dispman_requestPanTo(engine, 3, display(), f.doc, f.view1, f.view2, f.node,
                                               -(int64_t)(rng() % 200) * 65536, -(int64_t)(rng() % 600) * 65536),
                          0);
            }
            // Now and then the screen is compared once the requests are drawn; else the next
            // request comes while this one may still be drawn.
            if (rng() % 3 == 0) {
                ASSERT_TRUE(settled());
                compare(name, "round " + std::to_string(round));
            }
        }
        ASSERT_TRUE(settled()) << name << ": the screen never settled after the gestures";
        compare(name, "end");
        EXPECT_GE(places.size(), 4u) << name << ": the requests hardly moved the page";
    }
};

// A long page of coloured blocks between paragraphs of text.
std::string htmlPage()
{
    std::string html = "<html><body style='margin:8px;font:16px sans-serif;color:black;background:white'>";
    const char *colours[] = {"#c03030", "#30a050", "#3050c0", "#d0a020"};
    for (int i = 0; i < 12; i++) {
        html += "<p>Paragraph " + std::to_string(i) +
                ": some words that wrap over two or three lines of the narrow screen.</p>";
        html += "<div style='width:" + std::to_string(60 + 25 * (i % 5)) + "px;height:40px;margin-left:" +
                std::to_string(10 * (i % 7)) + "px;background:" + colours[i % 4] + "'></div>";
    }
    return html + "</body></html>";
}

// One page of 320 x 700 points: coloured rectangles at known places and lines of text.
std::string pdfPage()
{
    std::string content;
    const char *fills[] = {"0.8 0.2 0.2 rg", "0.2 0.6 0.3 rg", "0.2 0.3 0.8 rg", "0.9 0.7 0.1 rg"};
    for (int i = 0; i < 10; i++)
        content += std::string(fills[i % 4]) + " " + std::to_string(20 + 23 * (i % 5)) + " " +
                   std::to_string(40 + 65 * i) + " " + std::to_string(90 + 17 * (i % 3)) + " 30 re f\n";
    content += "0 0 0 rg BT /F1 14 Tf";
    for (int i = 0; i < 10; i++)
        content += " 1 0 0 1 30 " + std::to_string(80 + 65 * i) + " Tm (Line " + std::to_string(i) + " of text) Tj";
    content += " ET";
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 700] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> >> >>",
                           "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// The page above with stroked curves over it, of several widths: strokes are the drawing most
// sensitive to where a part of the screen begins.
std::string strokedPdfPage()
{
    std::string content = "0.1 0.3 0.8 RG";
    for (int i = 0; i < 8; i++)
        content += " " + std::to_string(0.7 + 0.9 * i) + " w " + std::to_string(15 + 30 * i) + " " +
                   std::to_string(600 - 70 * i) + " m " + std::to_string(90 + 20 * i) + " " +
                   std::to_string(640 - 70 * i) + " " + std::to_string(20 + 35 * i) + " " +
                   std::to_string(540 - 60 * i) + " " + std::to_string(300 - 10 * i) + " " +
                   std::to_string(560 - 75 * i) + " c S";
    content += " 0 0 0 rg BT /F1 11 Tf";
    for (int i = 0; i < 12; i++)
        content += " 1 0 0 1 " + std::to_string(12 + 7 * (i % 3)) + " " + std::to_string(660 - 53 * i) +
                   " Tm (Stroked line " + std::to_string(i) + " with text) Tj";
    content += " ET";
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 700] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> >> >>",
                           "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

} // namespace

TEST_F(PixelOracle, AnHtmlPageAfterRandomPansZoomsAndMovesEqualsAFreshDrawing)
{
    ASSERT_NO_FATAL_FAILURE(show(file("oracle.html", htmlPage())));
    runGestures("html", 20261217);
}

TEST_F(PixelOracle, APdfPageAfterRandomPansZoomsAndMovesEqualsAFreshDrawing)
{
    ASSERT_NO_FATAL_FAILURE(show(file("oracle.pdf", pdfPage())));
    runGestures("pdf", 17122026);
}

TEST_F(PixelOracle, PagesDrawnInBandsAndColumnsEqualTheirWholeDrawing)
{
    // The program's own page drawing (its view routines), not only the idle screen: any part of
    // the screen the manager draws by itself is the same part of one whole drawing.
    ASSERT_NO_FATAL_FAILURE(show(file("parts.html", htmlPage())));
    ASSERT_TRUE(settled());
    drawnInParts("html");
    ASSERT_NO_FATAL_FAILURE(show(file("parts.pdf", strokedPdfPage())));
    ASSERT_TRUE(settled());
    drawnInParts("pdf");
}
