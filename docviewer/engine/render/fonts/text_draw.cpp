// Text drawing: every glyph of a mapped run placed on the pen, taken from the glyph-mask cache or
// the glyph path cache (or built from the face's outline), painted through the rasteriser; then
// underlines, overlines and strike-through lines; glyphs outside the visible area are culled. The
// same walk estimates the cost of drawing a run.
#include <algorithm>
#include <cstring>

#include "font_internal.h"
#include "pal_mem.h"

namespace {

// Glyph ids take 16 bits, so bit 24 keeps the keys of decoration lines apart from those of glyphs
// in the same mask cache. MAX_LINES is the size of the array that decorate fills.
enum { AA_LEVEL = 3, DECORATION_KEY = 0x1000000, MAX_LINES = 7 };

// The state of one walk, filled by walkRun and prepare and read by the decoration code. An entry
// of faceScale is set just for the faces that the mapped run uses.
struct Run {
    Font *font;
    FontEngine *fe;
    const FontPaint *paint;
    FontMapping m;
    int32_t s;                    /* size scale */
    int32_t letter, word;         /* spacings in face units */
    int32_t faceScale[FONT_CHAIN_MAX];
    Matrix M;
};

// Scales a face height to the units of the pen. The product needs 64 bits: size 786432 (12 << 16)
// times 16384 is 12884901888, and the result is 10922.
int32_t vertical(int32_t size, int32_t v) { return int32_t(int64_t(size) * v / 0x120000); }

// Fills the draw state of face j. It has to run before a glyph or line of that face is drawn or
// looked up, since those steps read scale, matrix, target and paint from inst->draw.
void prepare(Run &r, int j, uint32_t flags)
{
    FaceInstance *inst = r.font->inst[j];
    FontFace *face = inst->face;
    const int32_t upem = face->unitsPerEm ? face->unitsPerEm : 2048;
    // S undoes s and changes to face units: a value v in 16384ths of an em, multiplied by s and
    // then by S, comes out as about v * upem / 16384. With upem 2048 and s 43690, S is 12288.
    // walkRun has already turned away an s of zero or less.
    int32_t S = int32_t((int64_t(upem) << 18) / r.s);
    // S is later used as a divisor and as the path's unit scale, so very large sizes must not
    // bring it down to zero.
    if (S < 1)
        S = 1;
    r.faceScale[j] = S;
    Matrix G = r.M;
    if (r.paint->matrix)
        Matrix_concat(&G, r.paint->matrix);
    // Glyphs are placed in face units, which the place reaches through a rounded product: were
    // all of it converted, a run moved by whole pixels (from the matrix to the target's origin, as
    // the parts of a page are drawn) could land a glyph on the other side of a half pixel. The
    // place's whole blocks of pixels (the fewest units that make whole pixels: 2048 units, three
    // pixels, at 96 units to the inch) go to the target's origin instead, so that only the same
    // remainder is ever converted.
    const int32_t unitScale = r.paint->target && r.paint->target->surface ? r.paint->target->surface->unitScale : 0;
    int64_t block = 0, blockPixels = 0, bx = 0, by = 0;
    if (unitScale > 0) {
        // Euclid's algorithm leaves the greatest common divisor in g; for 65536 and 96 it is 32,
        // hence a block of 65536 / 32 = 2048 units and 96 / 32 = 3 pixels.
        int64_t g = 65536, u = unitScale;
        while (u) {
            const int64_t t = g % u;
            g = u;
            u = t;
        }
        block = 65536 / g;
        blockPixels = unitScale / g;
        // C++ division truncates towards zero, but the remainder must lie in 0 to block - 1 on
        // both sides of the origin. With a block of 2048, tx 5000 gives 2 blocks and 904 left; tx
        // -100 gives -1 block and 1948 left.
        auto floorDiv = [](int64_t v, int64_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); };
        bx = floorDiv(G.tx, block);
        by = floorDiv(G.ty, block);
        G.tx = int32_t(G.tx - bx * block);
        G.ty = int32_t(G.ty - by * block);
    }
    // The conversion to face units comes after the whole blocks are taken out; done earlier, the
    // rounding would again depend on where the run lies.
    G.tx = Font_fixedMul(G.tx, S);
    G.ty = Font_fixedMul(G.ty, S);
    FontDrawState &d = inst->draw;
    // Bit 0 allows the mask cache; drawShape, maskCached and Font_drawGlyph test it.
    d.flags = (flags & FONT_TEXT_NO_MASK_CACHE) ? 0 : 1;
    if (r.paint->target) {
        // The moved origin goes into a copy held by the instance, which leaves the caller's target
        // unchanged and gives d.target something that lasts beyond this function.
        d.placed = *r.paint->target;
        d.placed.originX = int32_t(d.placed.originX + bx * blockPixels);
        d.placed.originY = int32_t(d.placed.originY + by * blockPixels);
        d.target = &d.placed;
    } else {
        d.target = nullptr;
    }
    d.surfaceScale = r.paint->target && r.paint->target->surface ? r.paint->target->surface->unitScale : 0;
    d.glyphMatrix = G;
    d.sourceStages = r.paint->sourceStages;
    d.maskStages = r.paint->maskStages;
    d.fillRule = face->fillRule;
    d.faceScale = S;
    d.face = face;
    // The caller's paint is borrowed, so the draw state is good for the current call and must be
    // prepared again for the next.
    d.paint = r.paint;
}

// The surface has one paint object that successive shapes reuse, so colour and alpha are set again
// before each draw.
void setPaint(const FontDrawState &d, RasterPaint *p)
{
    p->sourceKind = SOURCE_COLOUR;
    p->colourFormat = d.paint->colourFormat;
    p->colour = d.paint->colour;
    const RasterMask mask{MASK_CONSTANT, 0, intptr_t(d.paint->alpha), 0};
    RasterPaint_setMask(p, &mask);
}

int drawPath(FaceInstance *inst, const Path *path, int32_t x, int32_t y)
{
    FontDrawState &d = inst->draw;
    RasterPaint *p = d.target->surface->paint;
    // The x and y passed in already include the matrix's translation, so they replace it in this
    // copy instead of being added. The paint keeps a pointer to the copy, which is why the draw
    // has to happen before returning.
    Matrix G = d.glyphMatrix;
    G.tx = x;
    G.ty = y;
    setPaint(d, p);
    p->shapeKind = SHAPE_PATH;
    // Clears what the previous path shape left in the shared paint.
    p->path = RasterPathShape{};
    p->path.path = path;
    p->path.aaLevel = AA_LEVEL;
    p->path.matrix = &G;
    p->path.mode = PATH_SHAPE_FILL;
    p->path.fillRule = d.fillRule;
    return RasterPaint_draw(p, d.sourceStages, d.maskStages, d.target);
}

int drawMask(FaceInstance *inst, const CoverageMask *mask, int32_t x, int32_t y)
{
    FontDrawState &d = inst->draw;
    RasterPaint *p = d.target->surface->paint;
    setPaint(d, p);
    p->shapeKind = SHAPE_COVERAGE_MASK;
    p->mask = mask;
    // The place is given in face units, so the face scale goes with it to bring it back to the
    // surface's scale.
    p->maskDivisor = d.faceScale;
    p->maskPlaceX = x;
    p->maskPlaceY = y;
    return RasterPaint_draw(p, d.sourceStages, d.maskStages, d.target);
}

// Draws a shape (a glyph or a decoration line) of one face instance at pos (face units).
int drawShape(FontEngine *fe, FaceInstance *inst, uint32_t key, bool cacheable, Path *path, bool pathOwned,
              Point pos)
{
    // Draws from a mask where caching is allowed and by filling the path otherwise. An owned path
    // is destroyed at the end on all branches, so callers must not touch it afterwards.
    FontDrawState &d = inst->draw;
    const Matrix &G = d.glyphMatrix;
    const int32_t x = Font_fixedMul(pos.x, G.a) + Font_fixedMul(pos.y, G.c) + G.tx;
    const int32_t y = Font_fixedMul(pos.x, G.b) + Font_fixedMul(pos.y, G.d) + G.ty;
    int rc = 0;
    // The path cache is keyed by instance and glyph without the size, so a path taken from it may
    // carry the scale of an earlier draw.
    path->unitScale = d.faceScale;
    if (cacheable && (d.flags & 1) && fe->glyphCache) {
        // The mask is made without translation, so it can serve a shape wherever it is placed; x
        // and y are supplied when it is drawn.
        Matrix linear = G;
        linear.tx = linear.ty = 0;
        RasterPathShape shape{};
        shape.path = path;
        shape.aaLevel = AA_LEVEL;
        shape.matrix = &linear;
        shape.mode = PATH_SHAPE_FILL;
        shape.fillRule = d.fillRule;
        CoverageMask *mask = nullptr;
        rc = CoverageMask_create(&mask, &shape, d.target->surface);
        if (rc == RASTER_ERR_EMPTY_SHAPE) {
            rc = 0; /* nothing to paint */
        } else if (!rc) {
            // On success the cache hands back its own mask through cached and ours is destroyed
            // before drawing. If the insert fails, our mask is drawn once and then destroyed.
            CoverageMask *cached = mask;
            if (GlyphCache_insert(fe->glyphCache, inst, key, &G, d.faceScale, d.surfaceScale, &cached)) {
                CoverageMask_destroy(mask);
                rc = drawMask(inst, cached, x, y);
            } else {
                rc = drawMask(inst, mask, x, y);
                CoverageMask_destroy(mask);
            }
        } else if (rc != 1) {
            // A mask that could not be made falls back to filling the path directly; code 1 is the
            // exception and goes to the caller as it is.
            rc = drawPath(inst, path, x, y);
        }
    } else {
        rc = drawPath(inst, path, x, y);
    }
    if (pathOwned)
        Path_destroy(path);
    return rc;
}

// Looks up the same key as Font_drawGlyph, so the estimate counts as cheap the glyphs that drawing
// would take from the cache.
bool maskCached(FontEngine *fe, FaceInstance *inst, uint32_t key)
{
    const FontDrawState &d = inst->draw;
    CoverageMask *mask = nullptr;
    return (d.flags & 1) && GlyphCache_find(fe->glyphCache, inst, key, &d.glyphMatrix, d.faceScale,
                                            d.surfaceScale, &mask);
}

} // namespace

// Tries the mask cache, then the path cache, then the face's outline, each costlier than the one
// before. The instance must have been prepared with a target, because the draw functions follow
// d.target without checking it.
int Font_drawGlyph(FontEngine *fe, FaceInstance *inst, uint16_t glyph, Point pos)
{
    FontDrawState &d = inst->draw;
    const Matrix &G = d.glyphMatrix;
    if ((d.flags & 1) && fe->glyphCache) {
        CoverageMask *mask = nullptr;
        if (GlyphCache_find(fe->glyphCache, inst, glyph, &G, d.faceScale, d.surfaceScale, &mask)) {
            // The same sum as in drawShape, so a glyph lands in the same place whether its mask
            // was just made or found in the cache.
            const int32_t x = Font_fixedMul(pos.x, G.a) + Font_fixedMul(pos.y, G.c) + G.tx;
            const int32_t y = Font_fixedMul(pos.x, G.b) + Font_fixedMul(pos.y, G.d) + G.ty;
            return drawMask(inst, mask, x, y);
        }
    }
    Path *path = nullptr;
    bool owned = false;
    if (!PathCache_find(fe->pathCache, inst, glyph, &path)) {
        FontFace *face = inst->face;
        GlyphOutline *outline = nullptr;
        int rc = face->outline ? face->outline(face, glyph, &outline) : 0;
        if (rc)
            return rc;
        rc = GlyphOutline_toPath(outline, &path);
        GlyphOutline_destroy(outline);
        if (rc)
            return rc;
        // Packing comes before the insert, so the cache receives the packed form.
        if ((rc = Path_pack(path))) {
            Path_destroy(path);
            return rc;
        }
        // From here the path is ours until the cache takes it over. If the insert succeeds, our
        // path is destroyed and the cache's is used unowned; if not, drawShape destroys ours after
        // drawing.
        owned = true;
        Path *cached = path;
        if (PathCache_insert(fe->pathCache, inst, glyph, &cached)) {
            Path_destroy(path);
            path = cached;
            owned = false;
        }
    }
    // Fewer than two entries enclose no area, as with the empty path of a blank glyph, so no mask
    // is attempted.
    if (path->count < 2) {
        if (owned)
            Path_destroy(path);
        return 0;
    }
    return drawShape(fe, inst, glyph, true, path, owned, pos);
}

namespace {

// Tells where a decoration is interrupted when spaces are not decorated. A missing glyph counts as
// a gap when it is hidden, since nothing is drawn there.
bool isBreak(const Run &r, int32_t i, uint32_t flags)
{
    const char16_t c = r.m.text[i];
    return c == ' ' || c == 0xA0 || ((flags & FONT_TEXT_HIDE_MISSING) && r.m.glyphs[i] == 0);
}

// Draws n bars from from to to, in face units of the first face. Each is a rectangle built at the
// origin and then placed, with lines[k] as its lower edge and t as its height.
int drawLines(const Run &r, const int32_t *lines, int32_t n, int32_t t, int32_t from, int32_t to)
{
    if (to <= from)
        return 0;
    FaceInstance *inst = r.font->inst[0];
    const int32_t width = to - from;
    for (int32_t k = 0; k < n; k++) {
        Path *path = nullptr;
        if (Path_create(&path, inst->draw.faceScale))
            return 1;
        int rc = Path_moveTo(path, 0, 0);
        if (!rc)
            rc = Path_lineTo(path, 0, t);
        if (!rc)
            rc = Path_lineTo(path, width, t);
        if (!rc)
            rc = Path_lineTo(path, width, 0);
        if (!rc)
            rc = Path_close(path);
        if (rc) {
            Path_destroy(path);
            return rc;
        }
        // Only keys that hold the whole width and thickness may share a cached mask.
        const bool cacheable = width <= 0xFFFF && t <= 0xFF;
        // Width fills bits 0 to 15 and thickness bits 16 to 23: width 500 and thickness 100 give
        // 0x16401F4.
        const uint32_t key = uint32_t(width) | uint32_t(t) << 16 | DECORATION_KEY;
        // The path now belongs to drawShape, which is why the error return below does not destroy
        // it.
        rc = drawShape(r.fe, inst, key, cacheable, path, true, Point{from, lines[k]});
        if (rc)
            return rc;
    }
    return 0;
}

// Works out the heights of the lines, then walks the run a second time to find the stretches they
// cover. Heights and scale come from the first face, so lines stay level where the run changes
// face.
int decorate(Run &r, uint32_t flags, const FontDecoration *deco, int32_t total)
{
    FaceInstance *inst = r.font->inst[0];
    const FontFace *f = inst->face;
    const int32_t u = f->unitsPerEm ? f->unitsPerEm : 2048;
    const int32_t S0 = r.faceScale[0];
    // The number of underlines comes from deco, so without one the underline flag adds no line.
    const int32_t count = (flags & FONT_TEXT_UNDERLINE) && deco ? std::max(0, deco->underlineCount) : 0;
    int32_t n = 0;
    int32_t lines[MAX_LINES];
    int32_t t = deco && deco->thickness > 0 ? Font_fixedMul(deco->thickness, S0) : f->underlineThickness * u / 16384;
    if (t < 1)
        t = 1;
    const int32_t topLine = int32_t(int64_t(f->decorationTop) * u / 16384);
    // A bar grows upwards from its lower edge, so subtracting t puts the upper edge at a third of
    // decorationTop here and at decorationTop for the overline.
    if ((flags & FONT_TEXT_STRIKE) && n < MAX_LINES)
        lines[n++] = topLine / 3 - t;
    if ((flags & FONT_TEXT_OVERLINE) && n < MAX_LINES)
        lines[n++] = topLine - t;
    const int32_t under = int32_t(int64_t(f->underlinePos) * u / 16384);
    // Underlines are separated by gaps of one thickness: with under -200 and t 100 the lower edges
    // are -300 and -500, so the bars cover -300 to -200 and -500 to -400.
    for (int32_t k = 0; k < count && n < MAX_LINES; k++)
        lines[n++] = under - t * (2 * k + 1);
    if (!n)
        return 0;
    const bool rtl = flags & FONT_TEXT_RTL;
    const bool spaces = deco && deco->decorateSpaces;
    int64_t pen = 0;
    bool inRun = false;
    int64_t runFrom = 0, runTo = 0;
    for (int32_t i = 0; i < r.m.count; i++) {
        const int32_t adv = r.m.glyphs[i] == FONT_GLYPH_NONE
                                ? 0
                                : Font_fixedMul(r.m.advances[i] + r.letter + (r.m.text[i] == ' ' ? r.word : 0), r.s);
        // This loop goes in text order while right-to-left glyphs are drawn from the last to the
        // first, so positions count back from the total. Advances 10, 20, 30 put the first
        // character at 50, where walkRun also places it.
        const int64_t x0 = rtl ? total - pen - adv : pen;
        const int64_t x1 = x0 + adv;
        pen += adv;
        if (!spaces && isBreak(r, i, flags)) {
            if (inRun) {
                int rc = drawLines(r, lines, n, t, Font_fixedMul(int32_t(runFrom), S0), Font_fixedMul(int32_t(runTo), S0));
                if (rc)
                    return rc;
            }
            inRun = false;
            continue;
        }
        if (!inRun) {
            runFrom = x0;
            runTo = x1;
            inRun = true;
        } else {
            // A right-to-left stretch grows to the left, so both ends have to be able to move.
            runFrom = std::min(runFrom, x0);
            runTo = std::max(runTo, x1);
        }
    }
    // A stretch that reaches the end of the text has met no break to draw it.
    if (inRun)
        return drawLines(r, lines, n, t, Font_fixedMul(int32_t(runFrom), S0), Font_fixedMul(int32_t(runTo), S0));
    return 0;
}

// The walk both drawing and the estimate use; cost is null when drawing.
int walkRun(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco, const char16_t *text,
            int32_t count, int32_t letterSpacing, int32_t wordSpacing, const Matrix *matrix, const Rect *visible,
            const FontPaint *paint, const int32_t *costs, int32_t *cost)
{
    // Empty text or a missing paint, target or surface is not an error: nothing is drawn and an
    // estimate stays at zero.
    if (!text || count <= 0 || !paint || !paint->target || !paint->target->surface)
        return 0;
    Run r{};
    r.font = font;
    r.fe = font->engine;
    r.paint = paint;
    r.s = Font_scaleOf(size);
    if (r.s <= 0)
        return 0;
    int rc = Font_mapText(font, flags, text, count, &r.m);
    if (rc)
        return rc;
    // Spacings are divided by s because they are later added to advances and multiplied by s
    // again; the result is the requested distance, apart from rounding.
    r.letter = int32_t(int64_t(letterSpacing) * 65536 / r.s);
    r.word = int32_t(int64_t(wordSpacing) * 65536 / r.s);
    // Decoration lines use the first face's draw state, so it must be prepared even if none of the
    // glyphs come from that face.
    if (flags & FONT_TEXT_DECORATIONS)
        r.m.facesUsed |= 1;
    r.M = font->matrix;
    if (matrix)
        Matrix_concat(&r.M, matrix);
    int32_t lastUsed = 0;
    for (int32_t j = 0; j < font->count; j++) {
        if (r.m.facesUsed & (1u << j)) {
            prepare(r, j, flags);
            lastUsed = j;
        }
    }
    // The run's extent, for culling and right-to-left decorations.
    int64_t total = 0;
    for (int32_t i = 0; i < count; i++)
        if (r.m.glyphs[i] != FONT_GLYPH_NONE)
            total += Font_fixedMul(r.m.advances[i] + r.letter + (r.m.text[i] == ' ' ? r.word : 0), r.s);
    bool cull = false;
    int64_t x0 = INT64_MIN, x1 = INT64_MAX;
    if (visible) {
        int32_t top = 0, bottom = 0;
        // The walk covers all faces up to the last one used, and top and bottom start at zero, so
        // the box takes in the baseline and may be larger than needed, but does not cut off a used
        // face's ascent or descent.
        for (int32_t j = 0; j <= lastUsed; j++) {
            top = std::max(top, r.font->inst[j]->face->ascent);
            bottom = std::min(bottom, r.font->inst[j]->face->descent);
        }
        // A first glyph with neither advance nor bearing gives no hint of its extent, so the box
        // starts 4096 units, a quarter of an em, left of the pen.
        const int32_t left = r.m.advances[0] == 0 && r.m.bearings[0] == 0 ? Font_fixedMul(-4096, r.s)
                                                                          : Font_fixedMul(r.m.bearings[0], r.s);
        Rect box{left, vertical(size, bottom), int32_t(total), vertical(size, top)};
        Rect mapped = box;
        Rect_transformBounds(&mapped, &r.M);
        if (Rect_isDisjoint(&mapped, visible))
            return 0;
        Rect inside = mapped;
        Rect_intersect(&inside, visible);
        // A run wholly inside the visible area skips the test per glyph. Otherwise the area is
        // taken back through the inverse matrix, so its left and right edges can be compared with
        // the pen directly.
        if (!Rect_equals(&inside, &mapped)) {
            Matrix inv;
            Matrix_invert(&inv, &r.M);
            Rect back = *visible;
            Rect_transformBounds(&back, &inv);
            cull = true;
            x0 = back.x0;
            x1 = back.x1;
        }
    }
    const bool rtl = flags & FONT_TEXT_RTL;
    int64_t pen = 0;
    bool seen = false;
    for (int32_t k = 0; k < count; k++) {
        // Right-to-left text is walked from its end so that the pen still moves left to right,
        // which the early stop in the culling below relies on.
        const int32_t i = rtl ? count - 1 - k : k;
        const uint16_t g = r.m.glyphs[i];
        if (g == FONT_GLYPH_NONE)
            continue;
        const char16_t c = r.m.text[i];
        const int32_t a = Font_fixedMul(r.m.advances[i] + r.letter + (c == ' ' ? r.word : 0), r.s);
        const int32_t b = Font_fixedMul(r.m.bearings[i], r.s);
        const int32_t j = r.m.faceIndices[i] & 7;
        FaceInstance *inst = j < font->count ? font->inst[j] : nullptr;
        bool draw = inst != nullptr;
        // Blanks and hidden missing glyphs are not drawn, but their advance still counts. Faces of
        // the MEMORY and FORGE kinds are exempt and have such glyphs drawn like others.
        if (draw && inst->face->kind != FACE_KIND_MEMORY && inst->face->kind != FACE_KIND_FORGE &&
            (c == ' ' || c == '\t' || c == 0xA0 || (g == 0 && (flags & FONT_TEXT_HIDE_MISSING))))
            draw = false;
        // A glyph with no advance and no bearing has no extent to judge by, so it is drawn even
        // when culling.
        if (draw && cull && (a || b)) {
            const bool vis = x0 < pen + a && pen + b < x1;
            if (!vis) {
                // Once a visible glyph has been met, the first one outside ends the walk. It is a
                // break and not a return, so the decorations below are still drawn.
                if (seen)
                    break;
                draw = false;
            } else {
                seen = true;
            }
        }
        if (draw) {
            // The pen runs in units common to all faces and is converted with the scale of the
            // glyph's own face, so faces with different units per em line up in one run.
            const Point pos{Font_fixedMul(int32_t(pen), r.faceScale[j]), 0};
            if (cost) {
                *cost += maskCached(r.fe, inst, g) ? costs[0] : costs[1];
            } else if ((rc = Font_drawGlyph(r.fe, inst, g, pos))) {
                return rc;
            }
        }
        pen += a;
    }
    // Lines get the full extent of the run even when glyphs were culled, and they are left out of
    // the estimate.
    if (!cost && (flags & FONT_TEXT_DECORATIONS) && font->count)
        rc = decorate(r, flags, deco, int32_t(total));
    return rc;
}

} // namespace

int Font_drawText(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco, const char16_t *text,
                  int32_t count, int32_t letterSpacing, int32_t wordSpacing, const Matrix *matrix, const Rect *visible,
                  const FontPaint *paint)
{
    if (!font)
        return FONT_ERR_BAD_ARGUMENT;
    // The lock spans the whole walk because the draw state in the instances and the engine's
    // caches are shared between calls.
    FontEngine_lock(font->engine);
    int rc = walkRun(font, size, flags, deco, text, count, letterSpacing, wordSpacing, matrix, visible, paint,
                     nullptr, nullptr);
    FontEngine_unlock(font->engine);
    return rc;
}

// Adds costs[0] for a glyph whose mask is cached and costs[1] for one that is not: seven cached
// and three uncached glyphs at costs 1 and 10 make 37. The walk overwrites the instances' draw
// state as drawing does, so it needs the same lock.
int Font_estimateCost(Font *font, int32_t size, uint32_t flags, const FontDecoration *deco, const char16_t *text,
                      int32_t count, int32_t letterSpacing, int32_t wordSpacing, const Matrix *matrix,
                      const Rect *visible, const FontPaint *paint, const int32_t costs[2], int32_t *total)
{
    if (!font || !total || !costs)
        return FONT_ERR_BAD_ARGUMENT;
    *total = 0;
    FontEngine_lock(font->engine);
    int rc = walkRun(font, size, flags, deco, text, count, letterSpacing, wordSpacing, matrix, visible, paint,
                     costs, total);
    FontEngine_unlock(font->engine);
    return rc;
}
