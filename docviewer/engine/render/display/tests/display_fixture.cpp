#include "display_fixture.h"

#include "engine.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>

namespace dt {

namespace {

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

Screen::Screen() : pixels(size_t(W) * H, 0xFFFF)
{
    ctx = Engine_newContext();
    Render_createState(ctx);
    Surface_createForPixels(ctx, &surface, W, H, 4, DPI, pixels.data());
    dc = DrawContext{surface, nullptr, 0, 0};
    Render_initOptions(ctx, &options);
    for (int32_t &q : options.quality)
        q = 15;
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
    cairo_surface_flush(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    uint16_t p;
    std::memcpy(&p, data + size_t(H - 1 - y) * size_t(stride) + size_t(x) * 2, 2);
    return expand565(p);
}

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
