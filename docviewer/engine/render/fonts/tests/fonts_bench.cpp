// Glyphs per second for a page of DejaVu text drawn into a 16-bit 240x320 surface, with cold and
// warm glyph caches, against cairo drawing the same page with FreeType into its own 16-bit image.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "engine.h"
#include "font.h"
#include "font_internal.h"
#include "url.h"

namespace {

const char *kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// At 9 points and 96 dots per inch a letter is 12 pixels high, which is also the step between
// lines.
const int W = 240, H = 320, LINES = 26, PT = 9;

// Each line starts up to 6 characters into the text, so neighbouring lines differ. The text has 77
// characters and the furthest one used is number 54, so all lines have the full 48 on which the
// item counts rely.
std::vector<std::u16string> page()
{
    const std::u16string words = u"The viewer draws every page of text with its own glyph caches and rasteriser ";
    std::vector<std::u16string> lines;
    for (int i = 0; i < LINES; i++)
        lines.push_back(words.substr(size_t(i % 7), 48));
    return lines;
}

// Sets up a font engine on a temporary folder that holds just a map naming the DejaVu file.
struct Engine {
    Engine_Context *ctx = Engine_newContext();
    Font *font = nullptr;
    std::string dir;
    Engine()
    {
        // mkdtemp writes the final name into its argument, so this has to be an array and not a
        // string literal.
        char tmpl[] = "/tmp/fontbench-XXXXXX";
        dir = mkdtemp(tmpl);
        FILE *f = fopen((dir + "/map").c_str(), "w");
        fprintf(f, "[Library]\nDejaVu Sans,,,,,,file://root%s\n", kDejaVu);
        fclose(f);
        FontEngine_create(ctx);
        Url *u = Url_fromAscii(("file://root" + dir + "/").c_str());
        FontEngine_init(ctx, u);
        Url_destroy(u);
        const char *name = "DejaVu Sans";
        // The first lookup reads the font file, so that cost falls in the setup and not in the
        // timed loops.
        Font_open(ctx, &name, 1, 3, nullptr, &font);
    }
    // The handle goes before the engine and the engine before its context. The map is removed
    // first because rmdir takes only an empty folder.
    ~Engine()
    {
        Font_close(font);
        FontEngine_destroy(ctx);
        Engine_freeContext(ctx);
        remove((dir + "/map").c_str());
        rmdir(dir.c_str());
    }
};

void drawPage(Engine &e, Surface *s, const std::vector<std::u16string> &lines)
{
    for (int i = 0; i < LINES; i++) {
        // y counts up from the bottom: the first line is at 308 and the last, with i = 25, at 8.
        DrawTarget target{s, nullptr, 2, H - 12 - 12 * i};
        FontPaint paint{&target, 6, 0x202020, 255, nullptr, nullptr, nullptr};
        Font_drawText(e.font, PT << 16, 0, nullptr, lines[size_t(i)].data(), int32_t(lines[size_t(i)].size()), 0, 0,
                      nullptr, nullptr, &paint);
    }
}

void BM_EngineWarm(benchmark::State &state)
{
    Engine e;
    Bitmap *b = nullptr;
    Bitmap_create(&b, W, H, 4, 96);
    Surface *s = nullptr;
    Surface_createForBitmap(e.ctx, &s, b);
    const auto lines = page();
    // One page is drawn before the timing starts, so the loop finds its glyphs in the caches.
    drawPage(e, s, lines);
    for (auto _ : state)
        drawPage(e, s, lines);
    // One page is 26 lines of 48 characters, or 1248 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * LINES * 48);
    Surface_destroy(s);
    Bitmap_destroy(b);
}

void BM_EngineCold(benchmark::State &state)
{
    Engine e;
    Bitmap *b = nullptr;
    Bitmap_create(&b, W, H, 4, 96);
    Surface *s = nullptr;
    Surface_createForBitmap(e.ctx, &s, b);
    const auto lines = page();
    for (auto _ : state) {
        // Emptied caches: every glyph is read, converted and rendered again.
        FontEngine *fe = FontEngine_of(e.ctx);
        // Both creates run inside the timed loop, so their cost is part of the cold figure.
        PathCache_create(256, &fe->pathCache);
        GlyphCache_create(256, &fe->glyphCache);
        drawPage(e, s, lines);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LINES * 48);
    Surface_destroy(s);
    Bitmap_destroy(b);
}

void BM_Cairo(benchmark::State &state)
{
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    FT_New_Face(lib, kDejaVu, 0, &face);
    cairo_font_face_t *cf = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, W, H);
    cairo_t *cr = cairo_create(surf);
    cairo_set_font_face(cr, cf);
    // Cairo takes the size in pixels here: 9 * 96 / 72 is 12, the same as the engine's 9 points at
    // 96 dots per inch.
    cairo_set_font_size(cr, PT * 96.0 / 72.0);
    cairo_font_options_t *opt = cairo_font_options_create();
    cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, opt);
    // 0.125 is close to 0x20 / 255, so both sides draw in nearly the same dark grey.
    cairo_set_source_rgb(cr, 0.125, 0.125, 0.125);
    std::vector<std::string> lines;
    // Each 16-bit character is cut to one byte. That gives valid UTF-8 for cairo because the text
    // is plain ASCII.
    for (auto &l : page())
        lines.emplace_back(l.begin(), l.end());
    for (auto _ : state) {
        for (int i = 0; i < LINES; i++) {
            // Cairo counts y from the top, so 12 here is the same line as 308 in drawPage.
            cairo_move_to(cr, 2, 12 + 12 * i);
            cairo_show_text(cr, lines[size_t(i)].c_str());
        }
        // Makes cairo finish any pending drawing within the timed loop.
        cairo_surface_flush(surf);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LINES * 48);
    cairo_font_options_destroy(opt);
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
    // Cairo's font face uses the FreeType face without owning it, so cairo's objects go first,
    // then the face, then the library.
    cairo_font_face_destroy(cf);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

BENCHMARK(BM_EngineWarm);
BENCHMARK(BM_EngineCold);
BENCHMARK(BM_Cairo);

} // namespace

BENCHMARK_MAIN();
