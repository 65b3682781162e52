// MuPDF's side of the display manager's benchmark, in a file of its own so that its headers meet
// none of the engine's. The document is opened and every page turned into a display list first,
// as the engine has its document laid out before it draws; what is timed is the drawing of a
// list into a pixmap in memory, as the engine draws into its screen.
#include <mupdf/fitz.h>

#include <chrono>
#include <vector>

struct DispmanBenchMupdf {
    fz_context *ctx = nullptr;
    fz_document *doc = nullptr;
    std::vector<fz_display_list *> lists;
    std::vector<fz_rect> bounds;
};

DispmanBenchMupdf *DispmanBenchMupdf_open(const char *path);
int DispmanBenchMupdf_pageCount(const DispmanBenchMupdf *m);
double DispmanBenchMupdf_draw(DispmanBenchMupdf *m, int page, int width, int height);
void DispmanBenchMupdf_close(DispmanBenchMupdf *m);

DispmanBenchMupdf *DispmanBenchMupdf_open(const char *path)
{
    DispmanBenchMupdf *m = new DispmanBenchMupdf;
    m->ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!m->ctx) {
        delete m;
        return nullptr;
    }
    volatile bool ok = true;
    fz_try(m->ctx)
    {
        fz_register_document_handlers(m->ctx);
        m->doc = fz_open_document(m->ctx, path);
        const int pages = fz_count_pages(m->ctx, m->doc);
        for (int p = 0; p < pages; p++) {
            fz_page *page = fz_load_page(m->ctx, m->doc, p);
            m->bounds.push_back(fz_bound_page(m->ctx, page));
            m->lists.push_back(fz_new_display_list_from_page(m->ctx, page));
            fz_drop_page(m->ctx, page);
        }
    }
    fz_catch(m->ctx) { ok = false; }
    if (!ok) {
        DispmanBenchMupdf_close(m);
        return nullptr;
    }
    return m;
}

int DispmanBenchMupdf_pageCount(const DispmanBenchMupdf *m) { return (int)m->lists.size(); }

namespace {
// The list drawn into a new RGB pixmap at the scale; null when MuPDF failed. Nothing that lives
// across the jump is changed inside it.
fz_pixmap *drawList(fz_context *ctx, fz_display_list *list, float scale)
{
    fz_pixmap *volatile pix = nullptr;
    fz_try(ctx) { pix = fz_new_pixmap_from_display_list(ctx, list, fz_scale(scale, scale), fz_device_rgb(ctx), 0); }
    fz_catch(ctx) { return nullptr; }
    return pix;
}
} // namespace

// Milliseconds to draw the page scaled to fit width x height (its proportions kept) into an RGB
// pixmap; -1 when MuPDF failed.
double DispmanBenchMupdf_draw(DispmanBenchMupdf *m, int page, int width, int height)
{
    if (page < 0 || page >= (int)m->lists.size())
        return -1;
    const fz_rect b = m->bounds[(size_t)page];
    const float sx = width / (b.x1 - b.x0), sy = height / (b.y1 - b.y0);
    const std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    fz_pixmap *pix = drawList(m->ctx, m->lists[(size_t)page], sx < sy ? sx : sy);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!pix)
        return -1;
    fz_drop_pixmap(m->ctx, pix);
    return ms;
}

void DispmanBenchMupdf_close(DispmanBenchMupdf *m)
{
    if (!m)
        return;
    for (fz_display_list *l : m->lists)
        fz_drop_display_list(m->ctx, l);
    fz_drop_document(m->ctx, m->doc);
    fz_drop_context(m->ctx);
    delete m;
}
