// Shapes drawn through the mesh's path operations and rendering into a 24-bit bitmap, against
// cairo drawing the same paths; hostile paths end without a crash or a hang.
#include <gtest/gtest.h>

#include <cairo.h>
#include <math.h>

#include <functional>
#include <vector>

#include "gmesh.h"

namespace {

// Shapes are built with the mesh's move, line, curve and arc calls, rendered in black onto white
// pixels, and the darkening is read back as coverage. A Target bundles the bitmap, the clip record
// and the mesh; begin opens a shape, the path calls fill it, and GMesh_Render draws and empties
// it. The comparison test runs a scene's two callbacks, one on the mesh and one on a cairo
// context, then compares the two coverage maps pixel by pixel. The second test asks only that
// extreme coordinates and a very long path still render with a return of 1.
const double Q = 32768.0;
const int W = 60, H = 50;

// Pixels to fixed point with 15 fraction bits, rounded to nearest: 3.2 gives 104857.6, hence
// 104858. The result must fit 32 bits, so v has to stay within 65536 pixels of zero.
int32_t q(double v) { return (int32_t)lround(v * Q); }

// The mesh works on this object's own clip record and the bitmap on its pixel vector, so a Target
// must stay where it was built and the vector must keep its size. A copy would destroy the mesh
// and the fill a second time.
struct Target {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(W * 3 * H, 255);
    GBitmap bitmap;
    GClipRecord clip = {};
    GMeshAa *mesh;
    GFillRecord *black;
    GLineStyle *noLines[1] = {nullptr}; // the one-entry table the canvas lends a shape without lines
    Target(int clipLeft = 0, int clipTop = 0, int clipRight = W, int clipBottom = H)
    {
        GBitmapInfo info = {0, 0, W, H, GFORMAT_BGR24, W * 3, pixels.data()};
        // EXPECT and not ASSERT, because a fatal assertion contains a return statement that a
        // constructor does not accept.
        EXPECT_EQ(GBitmap_Init(&bitmap, &info), 1);
        clip.clipX0 = clipLeft << 15;
        clip.clipX1 = clipRight << 15;
        clip.clipY0 = clipTop << 15;
        // The lower bound names the last row drawn, while clipX1 is the edge past the last column:
        // a bottom of 33 gives row 32.
        clip.clipY1 = (clipBottom - 1) << 15;
        mesh = GMesh_Create(0, 0, W, H, &clip);
        GMesh_SetLineStyles(mesh, noLines, 1);
        // Comes after the line styles, since the margins are the clip box widened by the extent of
        // the styles' lines.
        GMesh_UpdateClipMargins(mesh);
        const uint8_t colour[4] = {0, 0, 0, 255};
        black = GFillRecord_NewSolid(colour, nullptr);
    }
    ~Target()
    {
        GMesh_Destroy(mesh);
        GFillRecord_Free(black);
    }
    // The rule is 1 for non-zero and 0 for even-odd. A failed assertion leaves only this method,
    // so the calling test carries on.
    void begin(int fillRule)
    {
        ASSERT_EQ(GMesh_BeginShape(mesh, fillRule, 1), 1);
        // Entry 0 is null and stands for no fill; selecting fills 0 and 1 therefore paints on one
        // side of an edge only.
        GFillRecord *records[2] = {nullptr, black};
        GMesh_SetFillStyles(mesh, records, 2);
        GMesh_SelectFills(mesh, 0, 1);
    }
    // Black ink darkens the three channels alike, so the middle byte is enough: 255 gives 0, 0
    // gives 1, and 64 gives about 0.75.
    double coverage(int x, int y) const { return 1 - pixels[y * W * 3 + x * 3 + 1] / 255.0; }
};

// The two callbacks must trace the same outline in pixels. The mesh callbacks draw back to the
// start of a contour themselves, where the cairo ones may call cairo_close_path.
struct Scene {
    const char *name;
    bool evenOdd;
    std::function<void(GMeshAa *)> ours;
    std::function<void(cairo_t *)> theirs;
};

TEST(GMeshRender, ScenesMatchCairo)
{
    const Scene scenes[] = {
        {"triangle", false,
         [](GMeshAa *m) {
             GMesh_MoveTo(m, q(4.5), q(3.2));
             GMesh_LineTo(m, q(55.1), q(12.7));
             GMesh_LineTo(m, q(20.3), q(46.6));
             GMesh_LineTo(m, q(4.5), q(3.2));
         },
         [](cairo_t *cr) {
             cairo_move_to(cr, 4.5, 3.2);
             cairo_line_to(cr, 55.1, 12.7);
             cairo_line_to(cr, 20.3, 46.6);
             cairo_close_path(cr);
         }},
        {"ring even-odd with curves", true,
         [](GMeshAa *m) {
             // The lower half is two cubic quarter circles, with controls 0.552 * 25 = 13.8 from
             // the axis points; the upper half is two quadratics with their controls in the
             // corners.
             GMesh_MoveTo(m, q(50), q(25));
             GMesh_CubicTo(m, q(50), q(38.8), q(38.8), q(50), q(25), q(50));
             GMesh_CubicTo(m, q(11.2), q(50), q(0), q(38.8), q(0), q(25));
             GMesh_QuadTo(m, q(0), q(0), q(25), q(0));
             GMesh_QuadTo(m, q(50), q(0), q(50), q(25));
             GMesh_MoveTo(m, q(35), q(25));
             // Two half circles, since an arc given by its end points has no defined centre when
             // it ends where it starts. They turn the same way as the outer contour, so only the
             // even-odd rule leaves the hole open.
             GMesh_ArcTo(m, q(10), q(10), 0, 0, 1, q(15), q(25));
             GMesh_ArcTo(m, q(10), q(10), 0, 0, 1, q(35), q(25));
         },
         [](cairo_t *cr) {
             cairo_move_to(cr, 50, 25);
             cairo_curve_to(cr, 50, 38.8, 38.8, 50, 25, 50);
             cairo_curve_to(cr, 11.2, 50, 0, 38.8, 0, 25);
             // the quadratics as cubics: controls two thirds of the way to the quadratic's control
             cairo_curve_to(cr, 0, 25 - 50.0 / 3, 25 - 50.0 / 3, 0, 25, 0);
             cairo_curve_to(cr, 25 + 50.0 / 3, 0, 50, 25 - 50.0 / 3, 50, 25);
             cairo_close_path(cr);
             // Without a new sub-path cairo would join the outer contour's start to the arc with a
             // line.
             cairo_new_sub_path(cr);
             cairo_arc(cr, 25, 25, 10, 0, 2 * M_PI);
         }},
        {"rotated ellipse arc", false,
         [](GMeshAa *m) {
             GMesh_MoveTo(m, q(10), q(30));
             GMesh_ArcTo(m, q(25), q(12), q(30), 1, 1, q(45), q(35));
             GMesh_LineTo(m, q(10), q(30));
         },
         [](cairo_t *cr) {
             // the same arc by the SVG centre parametrisation
             double x0 = 10, y0 = 30, x1 = 45, y1 = 35, rx = 25, ry = 12, phi = 30 * M_PI / 180;
             // Half the chord, turned into the ellipse's own axes: (-17.5, -2.5) becomes about
             // (-16.4, 6.6).
             double c = cos(phi), s = sin(phi), dx = (x0 - x1) / 2, dy = (y0 - y1) / 2;
             double xp = c * dx + s * dy, yp = -s * dx + c * dy;
             double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
             double k = sqrt(fmax(0, num / (rx * rx * yp * yp + ry * ry * xp * xp))) * -1; // large arc = sweep
             double cxp = k * rx * yp / ry, cyp = -k * ry * xp / rx;
             double cx = c * cxp - s * cyp + (x0 + x1) / 2, cy = s * cxp + c * cyp + (y0 + y1) / 2;
             double a0 = atan2((yp - cyp) / ry, (xp - cxp) / rx), a1 = atan2((-yp - cyp) / ry, (-xp - cxp) / rx);
             // The sweep runs towards growing angles. Here the start is at about 109 degrees and
             // the end at -9, which becomes 351, so the arc spans 242 degrees and is indeed the
             // large one.
             if (a1 < a0)
                 a1 += 2 * M_PI;
             cairo_move_to(cr, x0, y0);
             cairo_save(cr);
             cairo_translate(cr, cx, cy);
             cairo_rotate(cr, phi);
             // The unit circle becomes the ellipse through the scale. The restore afterwards
             // leaves the path alone, because cairo transforms points as they are added.
             cairo_scale(cr, rx, ry);
             cairo_arc(cr, 0, 0, 1, a0, a1);
             cairo_restore(cr);
             cairo_close_path(cr);
         }},
        {"overlapping squares non-zero", false,
         [](GMeshAa *m) {
             // Both contours turn the same way, so their overlap winds twice and stays filled
             // under the non-zero rule. The quarter and half pixel edges produce partly covered
             // pixels.
             const double sq[2][2] = {{5.25, 5.5}, {20.5, 15.75}};
             for (const auto &p : sq) {
                 GMesh_MoveTo(m, q(p[0]), q(p[1]));
                 GMesh_LineTo(m, q(p[0] + 30), q(p[1]));
                 GMesh_LineTo(m, q(p[0] + 30), q(p[1] + 25));
                 GMesh_LineTo(m, q(p[0]), q(p[1] + 25));
                 GMesh_LineTo(m, q(p[0]), q(p[1]));
             }
         },
         [](cairo_t *cr) {
             cairo_rectangle(cr, 5.25, 5.5, 30, 25);
             cairo_rectangle(cr, 20.5, 15.75, 30, 25);
         }},
    };
    for (const Scene &s : scenes) {
        for (int clipped = 0; clipped < 2; ++clipped) {
            // the second pass clips to an inner box, the shapes reaching past all four sides
            int l = clipped ? 12 : 0, t = clipped ? 9 : 0, r = clipped ? 41 : W, b = clipped ? 33 : H;
            // A new target per pass starts from white pixels and an empty mesh.
            Target target(l, t, r, b);
            target.begin(s.evenOdd ? 0 : 1);
            s.ours(target.mesh);
            ASSERT_EQ(GMesh_Render(target.mesh, &target.bitmap), 1);

            cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
            cairo_t *cr = cairo_create(ref);
            cairo_rectangle(cr, l, t, r - l, b - t);
            // The box lies on whole pixels and so adds no partial coverage of its own. Clipping
            // also clears the path, which leaves the scene an empty one to start from.
            cairo_clip(cr);
            cairo_set_fill_rule(cr, s.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            s.theirs(cr);
            cairo_fill(cr);
            cairo_destroy(cr);
            cairo_surface_flush(ref);
            const uint8_t *d = cairo_image_surface_get_data(ref);
            // Rows of a cairo surface may be padded, so they are addressed by its stride and not
            // by W.
            int stride = cairo_image_surface_get_stride(ref);
            // The ratio total / ink shows a bias but lets errors of opposite sign cancel; diff
            // adds their magnitudes, and worst catches a single bad pixel. The divisions need a
            // scene that leaves ink inside the clip box.
            double diff = 0, ink = 0, total = 0, worst = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    double want = d[y * stride + x] / 255.0, got = target.coverage(x, y);
                    diff += fabs(want - got);
                    ink += want;
                    total += got;
                    worst = fmax(worst, fabs(want - got));
                }
            cairo_surface_destroy(ref);
            // 16 samples a pixel against exact area coverage (see the stepping tests)
            EXPECT_NEAR(total / ink, 1, 0.03) << s.name << (clipped ? " clipped" : "");
            EXPECT_LT(diff / ink, 0.06) << s.name << (clipped ? " clipped" : "");
            EXPECT_LT(worst, 0.5) << s.name << (clipped ? " clipped" : "");
        }
    }
}

TEST(GMeshRender, HostilePathsEndWithoutHarm)
{
    Target target;
    target.begin(1);
    // The pairs feed zero, negative and huge values to the coordinates, radii and rotation alike.
    // Where a equals b, the arc also ends at the point it starts from.
    const int32_t values[] = {INT32_MIN, INT32_MAX, 0, -1, q(30), q(-1e4), q(1e4)};
    for (int32_t a : values)
        for (int32_t b : values) {
            GMesh_MoveTo(target.mesh, a, b);
            GMesh_LineTo(target.mesh, b, a);
            GMesh_QuadTo(target.mesh, a, a, b, b);
            GMesh_CubicTo(target.mesh, a, b, b, a, a, a);
            GMesh_ArcTo(target.mesh, a, b, a, 1, 0, b, b);
        }
    EXPECT_EQ(GMesh_Render(target.mesh, &target.bitmap), 1);

    // a million points: memory comes from the pools and is given back after rendering
    target.begin(1);
    GMesh_MoveTo(target.mesh, 0, 0);
    // The height step is 1638400 / 1000000, about 1.6 units, so some 20000 points share a pixel
    // row. The product reaches 1.6e12, hence the 64-bit cast.
    for (int i = 0; i < 1000000; ++i) // a zigzag down the bitmap: each edge lives for a row or two
        GMesh_LineTo(target.mesh, q((i % 2) * W + 0.5), (int32_t)((int64_t)i * (H << 15) / 1000000));
    EXPECT_EQ(GMesh_Render(target.mesh, &target.bitmap), 1);
    EXPECT_EQ(GMesh_Render(target.mesh, &target.bitmap), 1); // nothing left to draw
}

} // namespace
