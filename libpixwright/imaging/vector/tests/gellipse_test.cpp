// Elliptical arcs: the octant table, the pieces against the exact ellipse of the SVG arc
// parametrisation (rotated ellipses included), and a stroked rendering against rsvg-convert.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "gellipse.h"
#include "sandbox.h"

namespace {

// Scale of all fixed-point arguments, the rotation included: it is passed in degrees, so 30
// degrees are 983040.
const double Q = 32768.0;

TEST(GEllipse, OctantTable)
{
    // Octants count from 1 at the positive x axis towards positive y. The table pins down the
    // borders: the axes fall in 8, 3, 5 and 6 and the first diagonal in 1. INT32_MIN is there
    // because its negation does not fit 32 bits.
    struct Case {
        int32_t dx, dy;
        int want;
    } const cases[] = {{32768, 0, 8},  {23170, 23170, 1}, {0, 32768, 3},  {-32768, 0, 5},
                       {0, -32768, 6}, {10, 20, 2},       {-10, 5, 4},    {-10, -20, 6},
                       {10, -20, 7},   {20, 10, 1},       {INT32_MIN, 1, 4}};
    for (const Case &c : cases)
        EXPECT_EQ(GEllipse_Octant(c.dx, c.dy), c.want) << c.dx << "," << c.dy;
}

// The SVG centre parametrisation in doubles.
struct Ref {
    // Lengths in pixels and phi in radians. The radii are those after any enlargement, not
    // necessarily the ones asked for.
    double cx, cy, rx, ry, phi;
};

// Finds the centre of the ellipse through both ends. The ends must differ and the radii must not
// be 0, or the divisions below have a zero divisor.
Ref svgCentre(double x0, double y0, double rx, double ry, double deg, int large, int sweep, double x1, double y1)
{
    double phi = deg * M_PI / 180, c = cos(phi), s = sin(phi);
    double dx = (x0 - x1) / 2, dy = (y0 - y1) / 2;
    // Half the chord, turned into the axes of the ellipse, where the rotation drops out of the
    // equations.
    double xp = c * dx + s * dy, yp = -s * dx + c * dy;
    double lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
    // Above 1 the chord is too long for the radii. Both grow by the same factor until they just
    // reach: with radius 1 and a chord of 100, lambda is 2500 and the radius becomes 50.
    if (lambda > 1) {
        rx *= sqrt(lambda);
        ry *= sqrt(lambda);
    }
    double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
    double den = rx * rx * yp * yp + ry * ry * xp * xp;
    // When the radii just reach, the numerator is zero and rounding may take it below, so the root
    // is guarded. Then k is 0 and the centre is the chord's midpoint, as in the first arc: (30,
    // 30). Otherwise the flags choose between the two possible centres.
    double k = sqrt(num > 0 ? num / den : 0) * (large == sweep ? -1 : 1);
    double cxp = k * rx * yp / ry, cyp = -k * ry * xp / rx;
    // Turns the centre back into the picture's axes and adds the midpoint of the chord.
    return {c * cxp - s * cyp + (x0 + x1) / 2, s * cxp + c * cyp + (y0 + y1) / 2, rx, ry, phi};
}

// Distance of a point from the ellipse, in units of its larger radius (approximately).
double offEllipse(const Ref &r, double x, double y)
{
    double c = cos(r.phi), s = sin(r.phi);
    // Undoes shift, rotation and radii, so that the ellipse becomes the unit circle and the error
    // is the distance of the radius from 1. At radius 20, 0.01 is 0.2 pixels.
    double u = (c * (x - r.cx) + s * (y - r.cy)) / r.rx, v = (-s * (x - r.cx) + c * (y - r.cy)) / r.ry;
    return fabs(sqrt(u * u + v * v) - 1);
}

// The operands of an SVG arc command with its start point, in pixels and degrees. The test below
// prints them into a path in this order.
struct Arc {
    double x0, y0, rx, ry, rot;
    int large, sweep;
    double x1, y1;
};

// Radii large enough for their chords, so the exact ellipse is the given one.
const Arc kArcs[] = {
    {10, 30, 20, 20, 0, 0, 1, 50, 30},   // half circle
    {10, 30, 20, 20, 0, 1, 0, 40, 40},
    {10, 30, 25, 12, 0, 0, 1, 45, 35},
    {10, 30, 25, 12, 30, 0, 1, 45, 35},  // rotated: the centre needs the rotation
    {10, 30, 25, 12, 30, 1, 1, 45, 35},
    {20, 10, 40, 20, -60, 1, 0, 40, 50},
    {5, 5, 18, 40, 75, 0, 0, 30, 20},
};

TEST(GEllipse, PiecesFollowTheEllipseIncludingRotatedOnes)
{
    for (const Arc &a : kArcs) {
        GPoint out[GELLIPSE_MAX_POINTS];
        int n = GEllipse_ArcToQuads(out, (int32_t)(a.x0 * Q), (int32_t)(a.y0 * Q), (int32_t)(a.rx * Q),
                                    (int32_t)(a.ry * Q), (int32_t)(a.rot * Q), a.large, a.sweep, (int32_t)(a.x1 * Q),
                                    (int32_t)(a.y1 * Q));
        // A piece adds a control and an end to the start point, so the count is 2 * pieces + 1: 3
        // for a single octant and 17 for all eight.
        ASSERT_TRUE(n >= 3 && n <= 17 && n % 2 == 1) << n;
        EXPECT_EQ(out[0].x, (int32_t)(a.x0 * Q));
        EXPECT_EQ(out[n - 1].y, (int32_t)(a.y1 * Q));
        Ref r = svgCentre(a.x0, a.y0, a.rx, a.ry, a.rot, a.large, a.sweep, a.x1, a.y1);
        GPoint centre;
        GEllipse_Center(&centre, (int32_t)(a.x0 * Q), (int32_t)(a.y0 * Q), (int32_t)(a.rx * Q), (int32_t)(a.ry * Q),
                        (int32_t)(a.rot * Q), a.large, a.sweep, (int32_t)(a.x1 * Q), (int32_t)(a.y1 * Q));
        EXPECT_NEAR(centre.x / Q, r.cx, 0.05) << a.rot;
        EXPECT_NEAR(centre.y / Q, r.cy, 0.05) << a.rot;
        // Even entries lie on the curve and odd ones are controls, so each piece starts at the end
        // of the one before.
        for (int i = 0; i + 2 < n; i += 2) {
            double px = out[i].x / Q, py = out[i].y / Q;
            double ex = out[i + 2].x / Q, ey = out[i + 2].y / Q;
            // A quadratic at t = 1/2 is a quarter of each end plus half the control.
            double mx = 0.25 * px + 0.5 * out[i + 1].x / Q + 0.25 * ex, my = 0.25 * py + 0.5 * out[i + 1].y / Q + 0.25 * ey;
            EXPECT_LT(offEllipse(r, ex, ey), 0.01) << "end of piece " << i / 2 << " rot " << a.rot;
            // a quadratic through one octant bulges by about 0.3 % of the radius at most
            EXPECT_LT(offEllipse(r, mx, my), 0.01) << "middle of piece " << i / 2 << " rot " << a.rot;
        }
    }
}

TEST(GEllipse, EdgeCases)
{
    GPoint out[GELLIPSE_MAX_POINTS];
    // Without an output array the result is -1, which cannot be mistaken for a count.
    EXPECT_EQ(GEllipse_ArcToQuads(nullptr, 0, 0, 1 << 15, 1 << 15, 0, 0, 1, 1 << 16, 0), -1);
    // radii too small for the chord: the centre is the chord's midpoint
    GPoint c;
    GEllipse_Center(&c, 0, 0, 1 << 15, 1 << 15, 0, 0, 1, 100 << 15, 0);
    EXPECT_EQ(c.x, 50 << 15);
    EXPECT_EQ(c.y, 0);
    // Both ends coincide, so there is no chord. The variable still holds 50 << 15 from above, so a
    // zero shows that the call has written it.
    GEllipse_Center(&c, 7, 7, 1 << 15, 1 << 15, 0, 0, 1, 7, 7);
    EXPECT_EQ(c.x, 0);
    // an almost full circle uses all eight octants
    int n = GEllipse_ArcToQuads(out, 20 << 15, 10 << 15, 10 << 15, 10 << 15, 0, 1, 1, (20 << 15) - 3000, 9 << 15);
    EXPECT_EQ(n, 17);
    // hostile numbers end in some odd count with exact ends, never undefined arithmetic
    const int32_t hostile[] = {INT32_MIN, INT32_MAX, -1, 1, 0};
    for (int32_t h : hostile)
        for (int32_t r : {1, 2, INT32_MAX}) {
            // The same number serves as start x, rotation and end y, so one call strains all
            // three.
            n = GEllipse_ArcToQuads(out, h, 0, r, r, h, 1, 0, 0, h);
            // A single point is allowed here, unlike above: with h = 0 start and end are both the
            // origin.
            ASSERT_TRUE(n >= 1 && n <= 17 && n % 2 == 1);
            EXPECT_EQ(out[0].x, h);
            EXPECT_EQ(out[n - 1].y, h);
        }
}

// Strokes our pieces with cairo and compares with rsvg-convert's rendering of the same "A".
TEST(GEllipse, StrokedArcsMatchRsvgConvert)
{
    // Asks the shell whether the tool runs at all; without it the test is skipped instead of
    // failing.
    if (system("rsvg-convert --version > /dev/null 2>&1") != 0)
        SUITE_SKIP_MISSING_PEER("rsvg-convert (librsvg2-bin)");
    TestSandbox sandbox;
    const int W = 64, H = 64;
    for (size_t k = 0; k < sizeof kArcs / sizeof kArcs[0]; ++k) {
        const Arc &a = kArcs[k];
        char svg[512];
        // The white rectangle is needed: on a transparent background the empty pixels would read
        // as black, just like the stroke.
        snprintf(svg, sizeof svg,
                 "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d'><rect width='100%%' height='100%%' "
                 "fill='white'/><path d='M %g %g A %g %g %g %d %d %g %g' fill='none' stroke='black' "
                 "stroke-width='2'/></svg>",
                 W, H, a.x0, a.y0, a.rx, a.ry, a.rot, a.large, a.sweep, a.x1, a.y1);
        std::string svgPath = sandbox.writeFile(QString("arc%1.svg").arg(k), QByteArray(svg)).toStdString();
        std::string pngPath = sandbox.path(QString("arc%1.png").arg(k)).toStdString();
        std::string cmd = "rsvg-convert -o '" + pngPath + "' '" + svgPath + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        cairo_surface_t *ref = cairo_image_surface_create_from_png(pngPath.c_str());
        // Cairo reports a failed load through the status and not through a null pointer.
        ASSERT_EQ(cairo_surface_status(ref), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(ref), W);

        GPoint out[GELLIPSE_MAX_POINTS];
        int n = GEllipse_ArcToQuads(out, (int32_t)(a.x0 * Q), (int32_t)(a.y0 * Q), (int32_t)(a.rx * Q),
                                    (int32_t)(a.ry * Q), (int32_t)(a.rot * Q), a.large, a.sweep, (int32_t)(a.x1 * Q),
                                    (int32_t)(a.y1 * Q));
        cairo_surface_t *ours = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
        cairo_t *cr = cairo_create(ours);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_move_to(cr, out[0].x / Q, out[0].y / Q);
        // Runs over the controls; the neighbours of each are the ends of its piece.
        for (int i = 1; i + 1 < n; i += 2) {
            double px = out[i - 1].x / Q, py = out[i - 1].y / Q, cx = out[i].x / Q, cy = out[i].y / Q;
            double ex = out[i + 1].x / Q, ey = out[i + 1].y / Q;
            // Raises the quadratic to a cubic with the same shape: from 10 with control 16, the
            // first cubic control is 10 + 2 * 6 / 3 = 14.
            cairo_curve_to(cr, px + 2 * (cx - px) / 3, py + 2 * (cy - py) / 3, ex + 2 * (cx - ex) / 3,
                           ey + 2 * (cy - ey) / 3, ex, ey);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Has to equal the stroke width written into the SVG text.
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cairo_destroy(cr);
        cairo_surface_flush(ours);

        // two anti-aliasing rasterisers differ by a few per cent of the ink; the geometry test above
        // holds the centre itself
        double diff = 0, ink = 0, worst = 0;
        const uint8_t *pr = cairo_image_surface_get_data(ref), *po = cairo_image_surface_get_data(ours);
        int sr = cairo_image_surface_get_stride(ref), so = cairo_image_surface_get_stride(ours);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Both pictures have 4 bytes a pixel and are grey, so a single colour byte gives
                // the ink.
                double cr0 = (255 - pr[y * sr + 4 * x + 1]) / 255.0, co = (255 - po[y * so + 4 * x + 1]) / 255.0;
                diff += fabs(cr0 - co);
                ink += cr0;
                worst = fmax(worst, fabs(cr0 - co));
            }
        EXPECT_LT(diff / ink, 0.08) << "arc " << k;
        // The sum limits the overall error and this the single pixel, so a short misplaced stretch
        // cannot hide in the average.
        EXPECT_LT(worst, 0.6) << "arc " << k;
        // The data pointers belong to the surfaces, so these go only after the comparison.
        cairo_surface_destroy(ours);
        cairo_surface_destroy(ref);
    }
}

} // namespace
