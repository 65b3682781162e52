/*
 * Produces the two pictures that the display tests compare: one drawn by the engine into a 16-bit
 * pixel buffer, the other by cairo into a surface of the same size and format. Both are read back
 * through the same 565 expansion with y counted from the bottom, so the error measure and the
 * side-by-side PNG can pair pixels directly. Fonts are started separately on a screen's context
 * and must be stopped before that screen is destroyed, because its destructor frees the context.
 */
#include "display_fixture.h"

#include "engine.h"
#include "font.h"
#include "url.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>

namespace dt {

namespace {

// The top bits are repeated in the low ones so that full scale maps to 255: 0x07E0 has green 63,
// and 252 | 3 gives 0x00FF00.
uint32_t expand565(uint16_t p)
{
    const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

double channelError(uint32_t a, uint32_t b)
{
    double se = 0;
    for (int k = 0; k < 3; ++k) {
        const double d = double((a >> (8 * k)) & 0xFF) - double((b >> (8 * k)) & 0xFF);
        se += d * d;
    }
    return se;
}

} // namespace

// The surface draws straight into the vector's storage, so the vector must not be resized while
// the surface lives. 0xFFFF starts every pixel white.
Screen::Screen() : pixels(size_t(W) * H, 0xFFFF)
{
    ctx = Engine_newContext();
    Render_createState(ctx);
    Surface_createForPixels(ctx, &surface, W, H, 4, DPI, pixels.data());
    dc = DrawContext{surface, nullptr, 0, 0};
    Render_initOptions(ctx, &options);
    for (int32_t &q : options.quality)
        q = 15;
    // Tests rely on these values: entry 0 is the list's cost limit, 1 and 2 are the costs of a
    // filled and a stroked shape.
    const int32_t costs[8] = {8192, 377, 993, 237, 65536, 2, 379, 1000};
    for (int k = 0; k < 8; ++k)
        options.cost[k] = costs[k];
    options.flags = RENDER_FLAG_NO_STOP_POLL;
}

Screen::~Screen()
{
    Surface_destroy(surface);
    Render_destroyState(ctx);
    Engine_freeContext(ctx);
}

// The top row comes first in memory, so y = 0 reads row 319, starting at index 76560.
uint32_t Screen::rgb(int x, int y) const { return expand565(pixels[size_t(H - 1 - y) * W + size_t(x)]); }

CairoScreen::CairoScreen()
{
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, W, H);
    cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
}

CairoScreen::~CairoScreen()
{
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

uint32_t CairoScreen::rgb(int x, int y) const
{
    // Cairo requires a flush before its pixels are read directly. Rows are then stepped by the
    // stride, which may exceed 480 bytes.
    cairo_surface_flush(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    uint16_t p;
    std::memcpy(&p, data + size_t(H - 1 - y) * size_t(stride) + size_t(x) * 2, 2);
    return expand565(p);
}

bool startFonts(Engine_Context *ctx)
{
    Url *folder = Url_fromAscii((std::string("file://root") + DISPLAY_FONT_FOLDER + "/").c_str());
    if (!folder)
        return false;
    const int rc = FontEngine_start(ctx, folder);
    Url_destroy(folder);
    return rc == 0;
}

void stopFonts(Engine_Context *ctx) { FontEngine_destroy(ctx); }

// A failed step returns early and leaves the later members null, which the destructor checks for;
// nothing else reports the failure.
CairoFont::CairoFont(const char *file)
{
    FT_Library lib = nullptr;
    FT_Face f = nullptr;
    if (FT_Init_FreeType(&lib) != 0)
        return;
    library = lib;
    if (FT_New_Face(lib, file, 0, &f) != 0)
        return;
    face = f;
    cairoFace = cairo_ft_font_face_create_for_ft_face(f, 0);
}

CairoFont::~CairoFont()
{
    if (cairoFace)
        cairo_font_face_destroy(cairoFace);
    if (face)
        FT_Done_Face(static_cast<FT_Face>(face));
    if (library)
        FT_Done_FreeType(static_cast<FT_Library>(library));
}

void CairoFont::draw(cairo_t *cr, double points, double x, double y, uint32_t colour, const char16_t *text) const
{
    std::string utf8;
    for (; *text; ++text) {
        // Each 16-bit unit is encoded alone, so the text must not contain surrogate pairs. U+00E9
        // becomes the bytes C3 A9.
        const char16_t c = *text;
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    // Unhinted outlines and advances; cairo puts each glyph on the nearest whole pixel, as the
    // engine places its cached glyph masks.
    cairo_save(cr);
    cairo_set_font_face(cr, cairoFace);
    // Points become pixels at 128 per inch: 9 points give 16 pixels.
    cairo_set_font_size(cr, points * DPI / 72.0);
    cairo_font_options_t *opt = cairo_font_options_create();
    cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, opt);
    cairo_font_options_destroy(opt);
    cairo_set_source_rgba(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0,
                          (colour >> 24) / 255.0);
    cairo_move_to(cr, x, H - y);
    cairo_show_text(cr, utf8.c_str());
    cairo_restore(cr);
}

// The upper edges are exclusive and the rectangle must not be empty, as its area is a divisor.
// Identical pictures score 99; an error of 8 in every channel gives a mean square of 64, about 30
// dB.
double psnrInRect(const Screen &a, const CairoScreen &b, int x0, int y0, int x1, int y1)
{
    double se = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            se += channelError(a.rgb(x, y), b.rgb(x, y));
    const double mse = se / (3.0 * (x1 - x0) * (y1 - y0));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

double psnr(const Screen &a, const CairoScreen &b) { return psnrInRect(a, b, 0, 0, W, H); }

void saveComparison(const Screen &a, const CairoScreen &b, const char *name)
{
    const char *dir = std::getenv("SUITE_ARTIFACT_DIR");
    if (!dir)
        return;
    cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2 * W, H);
    cairo_surface_flush(out);
    uint8_t *data = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // RGB24 keeps a pixel in a 32-bit word laid out like rgb()'s result, so words are
            // copied unchanged; only the row order is flipped.
            const uint32_t l = a.rgb(x, H - 1 - y), r = b.rgb(x, H - 1 - y);
            std::memcpy(data + size_t(y) * size_t(stride) + size_t(x) * 4, &l, 4);
            std::memcpy(data + size_t(y) * size_t(stride) + size_t(x + W) * 4, &r, 4);
        }
    cairo_surface_mark_dirty(out);
    const std::string path = std::string(dir) + "/display_" + name + ".png";
    cairo_surface_write_to_png(out, path.c_str());
    cairo_surface_destroy(out);
}

} // namespace dt
