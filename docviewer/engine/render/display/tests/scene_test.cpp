// A mixed page (boxes with solid, dashed and dotted borders, gradient backgrounds, filled and stroked
// shapes, pictures upright and turned, text runs in two faces) painted through the display list into a 240x320 RGB565 screen
// and compared with cairo drawing the same scene.
#include "display_fixture.h"
#include "gradient.h"
#include "imageitems.h"
#include "shapeitems.h"
#include "textitem.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace dt;

namespace {

// Packs red into the lowest byte and alpha into the highest, so word(220, 30, 30) is 0xFF1E1EDC.
// Each part must lie in 0 to 255, since nothing is masked and a larger value would spill into the
// next channel.
uint32_t word(int r, int g, int b, int a = 255) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }

// Splits a colour packed as in word() into cairo's 0 to 1 channels, so one constant drives both
// renderers.
void cairoColour(cairo_t *cr, uint32_t w)
{
    cairo_set_source_rgba(cr, (w & 0xFF) / 255.0, ((w >> 8) & 0xFF) / 255.0, ((w >> 16) & 0xFF) / 255.0,
                          (w >> 24) / 255.0);
}

// Cairo's y for a device y (both in pixels; ours grows upward).
double cy(double y) { return H - y; }

// Owns what the display items point at, because the items hold plain pointers. Items, runs, modes,
// gradients and matrices are allocated one by one, so their addresses stay put when a vector
// grows. The scene must outlive each render or estimate that walks its list.
struct Scene {
    std::vector<std::unique_ptr<BoxItem>> boxes;
    std::vector<std::unique_ptr<ShapeItem>> shapes;
    std::vector<std::unique_ptr<BitmapItem>> pictures;
    std::vector<std::unique_ptr<TextItem>> texts;
    std::vector<std::unique_ptr<FontRun>> runs;
    std::vector<std::u16string> strings;
    std::vector<Path *> paths;
    std::vector<Bitmap *> bitmaps;
    std::vector<std::unique_ptr<Gradient>> gradients;
    std::vector<std::unique_ptr<ShapeMode>> modes;
    std::vector<std::unique_ptr<Matrix>> matrices;
    DisplayItem *first = nullptr, *last = nullptr;

    // Releases what the engine's own functions must free; the vectors then free the rest. Fonts
    // are closed here, so a scene has to be declared after the Fonts object, to be destroyed
    // before the fonts are stopped.
    ~Scene()
    {
        for (Path *p : paths)
            Path_destroy(p);
        for (Bitmap *b : bitmaps)
            Bitmap_destroy(b);
        for (auto &g : gradients)
            Bitmap_destroy(g->ramp);
        // One close per run, so each text() call needs a font from its own open() call.
        for (auto &r : runs)
            Font_close(r->font);
    }
    // Measures the item and links it at the tail. Bounds are taken from the finished item, so the
    // builders call this last, and the order of calls is the order of the list: later items lie
    // over earlier ones.
    void append(DisplayItem *item, Engine_Context *ctx)
    {
        // Measured into a local because a box item's bounds start from the content rectangle in
        // its head, which is replaced only once the result is known.
        Rect r;
        EXPECT_EQ(item->ops->bounds(ctx, item, &r), 0);
        item->box = r;
        if (last)
            last->next = item;
        else
            first = item;
        last = item;
    }
    // Builds a two-stop gradient and returns a pointer that stays valid as long as the scene.
    Gradient *gradient(int kind, const Matrix &m, uint32_t from, uint32_t to)
    {
        auto g = std::make_unique<Gradient>();
        g->kind = kind;
        g->matrix = m;
        // The number of stops, then a position and a colour for each, with positions running from
        // 0 to 255. An opaque colour has its top bit set and so turns negative in the cast, but
        // its bits are kept.
        const int32_t stops[] = {2, 0, int32_t(from), 255, int32_t(to)};
        GradientRamp_createBitmap(&g->ramp, stops, 0);
        // One end that isn't fully opaque is enough to mark the whole gradient as transparent.
        g->transparent = (from >> 24) != 255 || (to >> 24) != 255;
        gradients.push_back(std::move(g));
        return gradients.back().get();
    }
    // Takes the content rectangle in pixels; the border lies outside it. After append() the item's
    // box is the outer rectangle instead.
    BoxItem *box(double x0, double y0, double x1, double y1, BorderSide side, FillRecord background,
                 Engine_Context *ctx)
    {
        auto b = std::make_unique<BoxItem>();
        *b = BoxItem{};
        b->head.ops = &DisplayItem_boxOps;
        b->head.box = Rect{px(x0), px(y0), px(x1), px(y1)};
        for (BorderSide &s : b->side)
            s = side;
        b->background = background;
        boxes.push_back(std::move(b));
        append(&boxes.back()->head, ctx);
        return boxes.back().get();
    }
    // Takes over the path, which the scene destroys, so a path can be given to one shape only. The
    // mode is copied to the heap because the item keeps a pointer to it and the argument is gone
    // after the call.
    ShapeItem *shape(Path *p, ShapeMode mode, FillRecord fill, Engine_Context *ctx)
    {
        paths.push_back(p);
        modes.push_back(std::make_unique<ShapeMode>(mode));
        auto s = std::make_unique<ShapeItem>();
        *s = ShapeItem{};
        s->head.ops = &DisplayItem_shapeOps;
        s->path = p;
        s->mode = modes.back().get();
        s->fill = fill;
        shapes.push_back(std::move(s));
        append(&shapes.back()->head, ctx);
        return shapes.back().get();
    }
    // Leaves the bitmap with the caller, who must keep it until the last render. The matrix is
    // copied, so a local one will do; null leaves the item without a matrix, which is the upright
    // case.
    BitmapItem *picture(Bitmap *b, double ox, double oy, const Matrix *m, Engine_Context *ctx)
    {
        auto p = std::make_unique<BitmapItem>();
        *p = BitmapItem{};
        p->head.ops = &DisplayItem_bitmapOps;
        p->head.originX = px(ox);
        p->head.originY = px(oy);
        if (m) {
            matrices.push_back(std::make_unique<Matrix>(*m));
            p->head.matrix = matrices.back().get();
        }
        p->bitmap = b;
        p->resolution = DPI;
        p->colour = 0xFF000000u;
        pictures.push_back(std::move(p));
        append(&pictures.back()->head, ctx);
        return pictures.back().get();
    }
    // A run of text with its baseline origin at (x, y) pixels; the scene keeps the font.
    TextItem *text(Font *font, double points, double x, double y, uint32_t colour, const std::u16string &chars,
                   Engine_Context *ctx)
    {
        // The size is in 16.16 fixed point: 9 points become 589824.
        runs.push_back(std::make_unique<FontRun>(FontRun{0, 0, int32_t(points * 65536), font, 0, 0, {0, 0, 0}}));
        strings.push_back(chars);
        auto t = std::make_unique<TextItem>();
        *t = TextItem{};
        t->head.ops = &DisplayItem_textOps;
        t->head.originX = px(x);
        t->head.originY = px(y);
        t->count = uint32_t(strings.back().size());
        t->run = runs.back().get();
        t->colour = colour;
        t->chars = strings.back().c_str();
        texts.push_back(std::move(t));
        append(&texts.back()->head, ctx);
        return texts.back().get();
    }
};

// The program's font folder on a screen's engine for the length of a test.
struct Fonts {
    Engine_Context *ctx;
    bool ok;
    explicit Fonts(Engine_Context *c) : ctx(c), ok(startFonts(c)) {}
    ~Fonts() { stopFonts(ctx); }
    // Asks for a single family. A failed open is reported with the family's name, and the test
    // goes on.
    Font *open(const char *family, uint32_t style) const
    {
        Font *f = nullptr;
        EXPECT_EQ(Font_open(ctx, &family, 1, style, nullptr, &f), 0) << family;
        return f;
    }
};

// A 40 by 30 picture in RGB565 with a cairo surface of the same pixels.
struct Picture {
    Bitmap *bitmap = nullptr;
    cairo_surface_t *cairo = nullptr;
    Picture()
    {
        Bitmap_create(&bitmap, 40, 30, 4, DPI);
        cairo = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, 40, 30);
        // Cairo needs a flush before its pixels are written directly and a mark_dirty afterwards,
        // or it may work from stale contents.
        cairo_surface_flush(cairo);
        uint8_t *data = cairo_image_surface_get_data(cairo);
        const int stride = cairo_image_surface_get_stride(cairo);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // Red rises from left to right, green from top to bottom, and blue alternates in
                // 5-pixel squares, so a flipped or wrongly turned picture can't match. At x 20, y
                // 10: r = 620 / 39 = 15, g = 630 / 29 = 21, and b = 4 because 4 + 2 is even.
                const int r = (x * 31) / 39, g = (y * 63) / 29, b = ((x / 5 + y / 5) & 1) ? 31 : 4;
                const uint16_t p = uint16_t(r << 11 | g << 5 | b);
                // Each side is addressed by its own stride, as the two row lengths need not agree.
                std::memcpy(bitmap->pixels + size_t(y) * bitmap->stride + size_t(x) * 2, &p, 2);
                std::memcpy(data + size_t(y) * size_t(stride) + size_t(x) * 2, &p, 2);
            }
        cairo_surface_mark_dirty(cairo);
    }
    ~Picture() { cairo_surface_destroy(cairo); }
};

// Starts at the first point, draws lines to the others and closes the outline. The caller owns the
// new path; the tests hand it straight to Scene::shape().
Path *polygon(const std::vector<std::pair<double, double>> &pts)
{
    Path *p = nullptr;
    Path_create(&p, 0x10000);
    for (size_t i = 0; i < pts.size(); ++i)
        (i ? Path_lineTo : Path_moveTo)(p, px(pts[i].first), px(pts[i].second));
    Path_close(p);
    return p;
}

// Strokes one side in the current colour. Save and restore keep the dash and width from reaching
// later strokes, such as the solid curve.
void cairoBorderSide(cairo_t *cr, double ax, double ay, double bx, double by, double width, double dash)
{
    cairo_save(cr);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // A single length serves for both dash and gap, and offset 0 starts each side with a full
    // dash.
    cairo_set_dash(cr, &dash, 1, 0);
    cairo_move_to(cr, ax, cy(ay));
    cairo_line_to(cr, bx, cy(by));
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The four dashed sides of a border box in the order the renderer draws them (bottom, right, top, left).
void cairoDashedBox(cairo_t *cr, double x0, double y0, double x1, double y1, double w, double dash)
{
    // The centre lines run half a width outside the content box and extend a full width past its
    // corners. For the box at 130, 240 with width 3, the bottom line lies at y 238.5 from x 127 to
    // 223 and covers y 237 to 240.
    cairoBorderSide(cr, x0 - w, y0 - w / 2, x1 + w, y0 - w / 2, w, dash);
    cairoBorderSide(cr, x1 + w / 2, y0 - w, x1 + w / 2, y1 + w, w, dash);
    cairoBorderSide(cr, x0 - w, y1 + w / 2, x1 + w, y1 + w / 2, w, dash);
    cairoBorderSide(cr, x0 - w / 2, y0 - w, x0 - w / 2, y1 + w, w, dash);
}

// Each step adds an item to the list and at once draws its counterpart in cairo, so both stack in
// the same order. The list itself is rendered in one go at the end.
TEST(SceneVsCairo, MixedPageMatches)
{
    // The order of these locals matters: they are destroyed in reverse, so the scene closes its
    // fonts first, then the fonts stop, and the screen with its engine context goes last.
    Screen scr;
    Fonts fonts(scr.ctx);
    ASSERT_TRUE(fonts.ok) << std::string("font folder ") + DISPLAY_FONT_FOLDER;
    CairoScreen ref;
    cairo_t *cr = ref.cr;
    Scene scene;
    Picture pic;

    // 1. A box with one solid ring of border and a flat background.
    const uint32_t blue = word(30, 60, 200), pale = word(255, 250, 200);
    scene.box(20, 240, 110, 300, BorderSide{BORDER_SOLID, blue, px(4)}, FillRecord{FILL_COLOUR, pale}, scr.ctx);
    cairoColour(cr, pale);
    cairo_rectangle(cr, 20, cy(300), 90, 60);
    cairo_fill(cr);
    // Under the even-odd rule the inner rectangle is covered twice and stays empty, leaving a ring
    // 4 pixels wide: 98 = 90 + 2 * 4 and 68 = 60 + 2 * 4.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 16, cy(304), 98, 68);
    cairo_rectangle(cr, 20, cy(300), 90, 60);
    cairoColour(cr, blue);
    cairo_fill(cr);
    // The star below needs the winding rule: its middle is enclosed twice and would be a hole
    // under even-odd.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

    // 2. A dashed red border around a linear gradient, yellow to green from left to right.
    const uint32_t yellow = word(250, 220, 20), green = word(20, 160, 60), red = word(220, 30, 30);
    // The offsets are the box's lower left corner. Cairo's ramp spans the 90 pixels from 130 to
    // 220, a quarter of this matrix's horizontal scale.
    const Matrix lin{px(90) * 4, 0, 0, px(60) * 4, px(130), px(240)};
    Gradient *g1 = scene.gradient(GRADIENT_LINEAR, lin, yellow, green);
    // The fill record carries the gradient's address as an integer, so the gradient has to stay
    // alive until the render.
    scene.box(130, 240, 220, 300, BorderSide{BORDER_DASHED, red, px(3)}, FillRecord{FILL_GRADIENT, uintptr_t(g1)},
              scr.ctx);
    cairo_pattern_t *lp = cairo_pattern_create_linear(130, 0, 220, 0);
    cairo_pattern_add_color_stop_rgb(lp, 0, 250 / 255.0, 220 / 255.0, 20 / 255.0);
    cairo_pattern_add_color_stop_rgb(lp, 1, 20 / 255.0, 160 / 255.0, 60 / 255.0);
    cairo_set_source(cr, lp);
    cairo_rectangle(cr, 130, cy(300), 90, 60);
    cairo_fill(cr);
    cairo_pattern_destroy(lp);
    cairoColour(cr, red);
    // Dashes are three times the border width: 9 pixels for a width of 3.
    cairoDashedBox(cr, 130, 240, 220, 300, 3, 9);

    // 3. A radial gradient, white in the middle to blue, in a box with a dotted grey border.
    const uint32_t white = word(255, 255, 255), deep = word(20, 40, 160), grey = word(90, 90, 90);
    // The scale is 180 pixels, and the reference circle takes a quarter of it both for its centre,
    // 20 + 45 = 65 and 120 + 45 = 165, and for its radius of 45.
    const Matrix rad{px(90) * 2, 0, 0, px(90) * 2, px(20), px(120)};
    Gradient *g2 = scene.gradient(GRADIENT_RADIAL, rad, white, deep);
    scene.box(20, 120, 110, 210, BorderSide{BORDER_DOTTED, grey, px(2)}, FillRecord{FILL_GRADIENT, uintptr_t(g2)},
              scr.ctx);
    cairo_pattern_t *rp = cairo_pattern_create_radial(65, cy(165), 0, 65, cy(165), 45);
    cairo_pattern_add_color_stop_rgb(rp, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(rp, 1, 20 / 255.0, 40 / 255.0, 160 / 255.0);
    // The box's corners are about 64 pixels from the centre, beyond the radius of 45; padding
    // fills them with the outer blue.
    cairo_pattern_set_extend(rp, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, rp);
    cairo_rectangle(cr, 20, cy(210), 90, 90);
    cairo_fill(cr);
    cairo_pattern_destroy(rp);
    cairoColour(cr, grey);
    // Dots are dashes as long as the border is wide, here 2 by 2 pixels.
    cairoDashedBox(cr, 20, 120, 110, 210, 2, 2);

    // 4. A star filled in translucent magenta over both, and a stroked curve.
    std::vector<std::pair<double, double>> star;
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees from the top visit every second point of a pentagon, so the outline
        // crosses itself into a star. The first point is (120, 260).
        const double a = M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({120 + 60 * std::cos(a), 200 + 60 * std::sin(a)});
    }
    const uint32_t magenta = word(200, 0, 180, 160);
    scene.shape(polygon(star), ShapeMode{SHAPE_MODE_FILL, 0, {}}, FillRecord{FILL_COLOUR, magenta}, scr.ctx);
    cairo_move_to(cr, star[0].first, cy(star[0].second));
    for (size_t i = 1; i < star.size(); ++i)
        cairo_line_to(cr, star[i].first, cy(star[i].second));
    cairo_close_path(cr);
    cairoColour(cr, magenta);
    cairo_fill(cr);

    Path *curve = nullptr;
    Path_create(&curve, 0x10000);
    Path_moveTo(curve, px(20), px(20));
    Path_curveTo(curve, px(60), px(110), px(160), px(-20), px(220), px(90));
    const uint32_t dark = word(10, 90, 40);
    // The stroke width of 3 pixels matches cairo's line width below.
    scene.shape(curve, ShapeMode{SHAPE_MODE_STROKE, 0, {0, px(3), px(30), 0, 0, nullptr}},
                FillRecord{FILL_COLOUR, dark}, scr.ctx);
    cairo_move_to(cr, 20, cy(20));
    cairo_curve_to(cr, 60, cy(110), 160, cy(-20), 220, cy(90));
    cairo_set_line_width(cr, 3);
    cairoColour(cr, dark);
    cairo_stroke(cr);

    // 5. A picture upright at one pixel per pixel, and the same turned a quarter turn anticlockwise.
    scene.picture(pic.bitmap, 130, 130, nullptr, scr.ctx);
    // Maps (x, y) to (-y, x), so the 40 by 30 picture extends left and up from its origin: x 190
    // to 220 and y 110 to 150.
    const Matrix left{0, 65536, -65536, 0, 0, 0};
    scene.picture(pic.bitmap, 220, 110, &left, scr.ctx);
    cairo_save(cr);
    // The origin is the picture's lower left corner, while cairo places a surface by its top left,
    // hence the 30 rows subtracted.
    cairo_translate(cr, 130, cy(130) - 30);
    cairo_set_source_surface(cr, pic.cairo, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, 40, 30);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_matrix_t turned;
    // The same turn with cairo's y pointing down: x = 190 + row and y = 210 - column. The
    // picture's top left corner lands at the lower left of the turned area.
    cairo_matrix_init(&turned, 0, -1, 1, 0, 220 - 30, cy(110));
    cairo_set_matrix(cr, &turned);
    cairo_set_source_surface(cr, pic.cairo, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, 40, 30);
    cairo_fill(cr);
    cairo_restore(cr);

    // 6. Text on top: a sans run inside the first box, an italic serif run across the star.
    const uint32_t ink = word(20, 30, 110), wine = word(130, 20, 30);
    // The scene closes the font opened here, through the run that text() makes for it.
    scene.text(fonts.open("DejaVu Sans", FONT_WEIGHT_REGULAR), 9, 26, 278, ink, u"Display list", scr.ctx);
    scene.text(fonts.open("Liberation Serif", FONT_WEIGHT_REGULAR | FONT_SLANT_ITALIC), 13, 8, 222, wine,
               u"Pictures & text", scr.ctx);
    const CairoFont sans("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const CairoFont serif("/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf");
    sans.draw(cr, 9, 26, 278, ink, u"Display list");
    serif.draw(cr, 13, 8, 222, wine, u"Pictures & text");

    Surface_clear(scr.surface, 0xFFFFFF);
    int32_t detail = 0;
    ASSERT_EQ(DisplayList_render(scr.ctx, scene.first, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);
    saveComparison(scr, ref, "scene");

    // Rectangles in pixels with y upward, each with its own floor in decibels. A page that is
    // mostly white can hide one badly drawn item in the overall figure, so the items are also
    // measured separately. Pictures must reach 40 because their pixels are copied without
    // smoothing.
    struct Region {
        const char *name;
        int x0, y0, x1, y1;
        double minPsnr;
    } regions[] = {
        {"whole screen", 0, 0, W, H, 30},
        {"solid ring box", 10, 230, 120, 310, 30},
        {"dashed gradient box", 122, 232, 228, 308, 28},
        {"radial dotted box", 14, 114, 116, 216, 28},
        {"curve", 0, 0, W, 60, 28},
        {"upright picture", 130, 130, 170, 160, 40},
        {"turned picture", 190, 110, 220, 150, 40},
        {"sans text", 24, 270, 108, 292, 32},
        {"serif text", 6, 214, 140, 240, 32},
    };
    for (const Region &r : regions)
        EXPECT_GE(psnrInRect(scr, ref, r.x0, r.y0, r.x1, r.y1), r.minPsnr) << r.name;
    // A text item's box is the run's extent from its baseline origin.
    const Rect tb = scene.texts[0]->head.box;
    // The box is relative to the baseline origin, so it starts at 0 and not at 26.
    EXPECT_EQ(tb.x0, 0);
    EXPECT_LT(tb.y0, 0);
    EXPECT_GT(tb.y1, px(8));
    EXPECT_GT(tb.x1, px(60));

    // Exact spots: ring, background, picture corners (a turned picture keeps its pixels).
    EXPECT_EQ(scr.rgb(18, 270), ref.rgb(18, 270));
    EXPECT_EQ(scr.rgb(60, 270), ref.rgb(60, 270));
    EXPECT_EQ(scr.rgb(131, 131), ref.rgb(131, 131));
    // Near the upper left of the turned area, where the quarter turn brings the picture's upper
    // right corner.
    EXPECT_EQ(scr.rgb(191, 148), ref.rgb(191, 148));
}

TEST(SceneVsCairo, FastPassAndCostAgree)
{
    // The same small scene under the fast flag still draws close to cairo, and its cost is the sum
    // of its kinds' costs.
    Screen scr;
    Scene scene;
    scene.box(10, 10, 100, 100, BorderSide{BORDER_SOLID, word(0, 0, 0), px(2)}, FillRecord{FILL_COLOUR, word(0, 128, 255)},
              scr.ctx);
    std::vector<std::pair<double, double>> tri{{120, 10}, {230, 10}, {175, 150}};
    scene.shape(polygon(tri), ShapeMode{SHAPE_MODE_FILL, 0, {}}, FillRecord{FILL_COLOUR, word(255, 0, 0)}, scr.ctx);
    Picture pic;
    scene.picture(pic.bitmap, 50, 200, nullptr, scr.ctx);
    uint32_t cost = 0;
    ASSERT_EQ(DisplayList_estimateCost(scr.ctx, scene.first, nullptr, nullptr, &scr.dc, &scr.options, &cost), 0);
    // The terms follow the list: box, triangle, picture, 991 in all. The estimate is taken before
    // the fast flag is set below.
    EXPECT_EQ(cost, 377u + 377u + 237u);

    CairoScreen ref;
    cairo_t *cr = ref.cr;
    cairoColour(cr, word(0, 128, 255));
    cairo_rectangle(cr, 10, cy(100), 90, 90);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 8, cy(102), 94, 94);
    cairo_rectangle(cr, 10, cy(100), 90, 90);
    cairoColour(cr, word(0, 0, 0));
    cairo_fill(cr);
    // Even-odd is still in force here, which makes no difference to a triangle, as its outline
    // doesn't cross itself.
    cairo_move_to(cr, 120, cy(10));
    cairo_line_to(cr, 230, cy(10));
    cairo_line_to(cr, 175, cy(150));
    cairo_close_path(cr);
    cairoColour(cr, word(255, 0, 0));
    cairo_fill(cr);
    // A shift by whole pixels keeps the picture's pixels on the screen's grid, so no filter has to
    // be chosen. Its top edge is at 120 - 30 = 90.
    cairo_set_source_surface(cr, pic.cairo, 50, cy(200) - 30);
    cairo_paint(cr);

    scr.options.flags |= RENDER_FLAG_FAST;
    int32_t detail = 0;
    ASSERT_EQ(DisplayList_render(scr.ctx, scene.first, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);
    EXPECT_GE(psnr(scr, ref), 28);
    // The box's inner edge lies on the border width: the boxes' own content rectangle is exact.
    Rect r = scene.boxes[0]->head.box;
    // The outer rectangle stored by append(): 10 - 2 = 8 and 100 + 2 = 102.
    EXPECT_EQ(r.x0, px(8));
    EXPECT_EQ(r.y1, px(102));
}

TEST(SceneVsCairo, TextCostFollowsTheGlyphMaskCache)
{
    // Each glyph costs the uncached-glyph cost until it has been drawn once, the glyph cost after;
    // decorations cost nothing extra. Greyed text is drawn in grey.
    Screen scr;
    Fonts fonts(scr.ctx);
    ASSERT_TRUE(fonts.ok);
    Scene scene;
    TextItem *t = scene.text(fonts.open("DejaVu Sans", FONT_WEIGHT_REGULAR), 12, 20, 150, word(200, 0, 0),
                             u"Glyphs", scr.ctx);
    // The item points to this run, so the underline takes effect although the item is already in
    // the list.
    scene.runs.back()->flags = FONT_TEXT_UNDERLINE;
    const uint32_t glyphs = 6;
    uint32_t cost = 0;
    ASSERT_EQ(DisplayList_estimateCost(scr.ctx, scene.first, nullptr, nullptr, &scr.dc, &scr.options, &cost), 0);
    EXPECT_EQ(cost, glyphs * uint32_t(scr.options.cost[6]));
    t->head.flags = DISPLAY_EFFECT_GREY << DISPLAY_EFFECT_SHIFT;
    int32_t detail = 0;
    // This render between the two estimates is what moves the six glyphs from the uncached cost to
    // the cached one.
    ASSERT_EQ(DisplayList_render(scr.ctx, scene.first, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);
    ASSERT_EQ(DisplayList_estimateCost(scr.ctx, scene.first, nullptr, nullptr, &scr.dc, &scr.options, &cost), 0);
    EXPECT_EQ(cost, glyphs * uint32_t(scr.options.cost[5]));
    int inked = 0, coloured = 0;
    for (int y = 140; y < 175; ++y)
        for (int x = 18; x < 120; ++x) {
            const uint32_t p = scr.rgb(x, y);
            const int r = int(p >> 16), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            inked += r < 200;
            // RGB565 keeps 5 bits of red and blue but 6 of green, so even a pure grey comes back
            // with slightly unequal channels; differences up to 12 are accepted.
            coloured += std::abs(r - g) > 12 || std::abs(g - b) > 12;
        }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(coloured, 0) << "red text under the grey effect";
}

} // namespace
