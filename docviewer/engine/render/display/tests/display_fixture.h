// A 240x320 RGB565 screen with an engine context and a render state, and a cairo surface of the
// same size to draw the reference with. The scene's device resolution is 128 pixels per inch, so
// one pixel is 512 document units; device y grows upward, cairo's downward.
#pragma once
#include "displaylist.h"

#include <cairo.h>
#include <cstdint>
#include <vector>

namespace dt {

enum { W = 240, H = 320, DPI = 128, UNITS_PER_PIXEL = 65536 / DPI };

inline int32_t px(double v) { return int32_t(v * UNITS_PER_PIXEL); }

struct Screen {
    Engine_Context *ctx = nullptr;
    std::vector<uint16_t> pixels;
    Surface *surface = nullptr;
    DrawContext dc{};
    RenderOptions options{};
    Screen();
    ~Screen();
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;
    // The pixel at device (x, y), y from the bottom, as 0x00RRGGBB with 565 expanded.
    uint32_t rgb(int x, int y) const;
};

struct CairoScreen {
    cairo_surface_t *surface;
    cairo_t *cr;
    CairoScreen();
    ~CairoScreen();
    CairoScreen(const CairoScreen &) = delete;
    CairoScreen &operator=(const CairoScreen &) = delete;
    uint32_t rgb(int x, int y) const; // y from the bottom, as for Screen
};

// Starts the font engine on the program's font folder (DejaVu and Liberation faces); false when the
// folder is missing or fails to load. The screen's engine frees it with stopFonts.
bool startFonts(Engine_Context *ctx);
void stopFonts(Engine_Context *ctx);

// The same font file opened by FreeType for cairo, drawn unhinted with grey anti-aliasing.
struct CairoFont {
    void *library = nullptr;
    void *face = nullptr;
    cairo_font_face_t *cairoFace = nullptr;
    explicit CairoFont(const char *file);
    ~CairoFont();
    CairoFont(const CairoFont &) = delete;
    CairoFont &operator=(const CairoFont &) = delete;
    // Text of size points with its baseline origin at device (x, y), y from the bottom.
    void draw(cairo_t *cr, double points, double x, double y, uint32_t colour, const char16_t *text) const;
};

double psnr(const Screen &a, const CairoScreen &b);
double psnrInRect(const Screen &a, const CairoScreen &b, int x0, int y0, int x1, int y1);
// Both pictures side by side in the test artifacts folder as a PNG.
void saveComparison(const Screen &a, const CairoScreen &b, const char *name);

} // namespace dt
