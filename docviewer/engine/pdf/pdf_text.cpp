// Text objects: the text state operators, strings decoded through the current font and placed
// as positioned runs in the word buffer after the style changes that differ from the last ones
// sent, the text matrix advanced by the width the font engine measures, and Type 3 glyphs run
// as nested content.
#include "pdf_content.h"

#include "cmap.h"
#include "charset.h"
#include "edr_style.h"
#include "font.h"
#include "pal_mem.h"
#include "path.h"

#include <cmath>
#include <cstring>

namespace {

const float kIdentity[6] = {1, 0, 0, 1, 0, 0};

// Mode 3 shows nothing, and so does mode 7, which only adds the glyphs to the clip: the text
// moves the current point but puts no ink on the page. Modes 4 to 6 paint as 0 to 2 do and also
// add the glyphs' outlines to the clip made at the end of the text object.
bool isInvisible(int32_t mode) { return mode == 3 || mode == 7; }
bool addsToClip(int32_t mode) { return mode >= 4 && mode <= 7; }

// Marks the cached products as stale so that the next use computes them again. The render matrix
// depends on the text matrix, the CTM, the horizontal scale and the rise; the advance scale only
// on the text matrix and the horizontal scale.
void invalidate(PdfContentContext *ctx, int advance)
{
    ctx->renderMatrixSet = 0;
    if (advance)
        ctx->advanceScaleSet = 0;
}

// Moves the start of the line by an offset measured in the line's own axes. With the line matrix
// [2 0 0 2 100 700], a move of (10, -14) gives 100 + 20 = 120 and 700 - 28 = 672. The text matrix
// is set back to the line start, which discards the advance of text already shown.
void Pdf_moveTextLine(PdfContentContext *ctx, float tx, float ty)
{
    float *l = ctx->lineMatrix;
    l[4] += l[0] * tx + l[2] * ty;
    l[5] += l[1] * tx + l[3] * ty;
    memcpy(ctx->textMatrix, l, sizeof ctx->textMatrix);
    invalidate(ctx, 1);
}

// Caches the 2x2 product of text matrix and CTM, with the horizontal scale applied. ctmClass says
// which CTM entries take part: 32 the diagonal, 16 a diagonal of ones that needs no multiplying, 8
// the off-diagonal pair and 2 the translation. penPosition must use the same bits in the same way.
void computeRenderMatrix(PdfContentContext *ctx)
{
    const PdfGraphicsState *gs = ctx->gstate;
    const float *t = ctx->textMatrix, *c = gs->ctm;
    float *m = ctx->renderMatrix;
    const uint32_t cls = gs->ctmClass;
    if (cls & 32) {
        m[0] = t[0] * c[0];
        m[1] = t[1] * c[3];
        m[2] = t[2] * c[0];
        m[3] = t[3] * c[3];
    } else if (cls & 16) {
        m[0] = t[0];
        m[1] = t[1];
        m[2] = t[2];
        m[3] = t[3];
    } else {
        m[0] = m[1] = m[2] = m[3] = 0;
    }
    if (cls & 8) {
        m[0] += t[1] * c[2];
        m[1] += t[0] * c[1];
        m[2] += t[3] * c[2];
        m[3] += t[2] * c[1];
    }
    // Only the x row is scaled: Tz stretches text along its line and leaves its height alone.
    m[0] *= gs->horizScale;
    m[1] *= gs->horizScale;
    // The rise moves text along its own y axis, hence the second row. The CTM's translation is
    // added to the same pair below, so penPosition gets both from one place.
    ctx->riseOffset[0] = gs->rise * m[2];
    ctx->riseOffset[1] = gs->rise * m[3];
    if (cls & 2) {
        ctx->riseOffset[0] += c[4];
        ctx->riseOffset[1] += c[5];
    }
    // Upright text with one positive scale can be sent as a plain font size; anything else needs a
    // matrix. A horizontal scale of 0.9 is enough to make the first and last entries differ and
    // take the slower way.
    ctx->uniform = m[1] == 0 && m[2] == 0 && m[0] == m[3] && m[0] > 0;
    ctx->renderMatrixSet = 1;
}

// Where the current point lands on the page, in document units with y upward.
void penPosition(PdfContentContext *ctx, float *px, float *py)
{
    const PdfGraphicsState *gs = ctx->gstate;
    const float *c = gs->ctm, *t = ctx->textMatrix;
    const uint32_t cls = gs->ctmClass;
    // riseOffset is filled by computeRenderMatrix, which must have run since the last change of
    // CTM or rise. It already holds the CTM's translation, so only the text matrix's own
    // translation goes through the CTM here: with scale 0.5, translation (10, 20) and no rise,
    // (100, 700) lands on (60, 370).
    float x = ctx->riseOffset[0], y = ctx->riseOffset[1];
    if (cls & 8) {
        x += c[2] * t[5];
        y += c[1] * t[4];
    }
    if (cls & 32) {
        x += c[0] * t[4];
        y += c[3] * t[5];
    } else if (cls & 16) {
        x += t[4];
        y += t[5];
    }
    *px = x;
    *py = y;
}

// This and the four callbacks after it copy a walked path, segment by segment, to the end of the
// path passed as user. The last two arguments of the walk are not needed for that.
int appendMove(const Point *p, void *user, const Point *, const Point *)
{
    return Path_moveTo(static_cast<Path *>(user), p[0].x, p[0].y);
}
int appendLine(const Point *p, void *user, const Point *, const Point *)
{
    return Path_lineTo(static_cast<Path *>(user), p[0].x, p[0].y);
}
int appendQuad(const Point *p, void *user, const Point *, const Point *)
{
    return Path_quadTo(static_cast<Path *>(user), p[0].x, p[0].y, p[1].x, p[1].y);
}
int appendCubic(const Point *p, void *user, const Point *, const Point *)
{
    return Path_curveTo(static_cast<Path *>(user), p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
}
int appendClose(const Point *, void *user, const Point *, const Point *)
{
    return Path_close(static_cast<Path *>(user));
}

void initAppendTable(Path_WalkTable *table)
{
    Path_WalkTable_init(table);
    table->fn[PATH_CODE_MOVE] = appendMove;
    table->fn[PATH_CODE_LINE] = appendLine;
    // Hidden lines are copied as ordinary ones, so the outline that goes into the clip keeps its
    // shape.
    table->fn[PATH_CODE_HIDDEN_LINE] = appendLine;
    table->fn[PATH_CODE_QUAD] = appendQuad;
    table->fn[PATH_CODE_CUBIC] = appendCubic;
    table->fn[PATH_CODE_CLOSE] = appendClose;
    // The end of a source path adds nothing to the destination, so the outlines of further glyphs
    // can follow in the same path.
    table->fn[PATH_CODE_END] = nullptr;
}

// The text object's clip, made empty on first use.
int ensureTextClip(PdfContentContext *ctx)
{
    return ctx->textClip ? 0 : Path_create(&ctx->textClip, 0x10000);
}

// Adds the outline of each glyph of the run, at its pen position, to the text object's clip. The
// text matrix comes back as it was: the caller advances it over the whole run.
int addGlyphOutlines(PdfContentContext *ctx, const char16_t *text, int32_t count)
{
    PdfGraphicsState *gs = ctx->gstate;
    // Made before the font is looked at, so that clipping text without a usable font still leaves
    // an empty clip for PdfOp_ET to apply.
    if (const int e = ensureTextClip(ctx))
        return e;
    if (!gs->font || !gs->font->handle || count <= 0)
        return 0;
    if (!ctx->renderMatrixSet)
        computeRenderMatrix(ctx);
    Path_WalkTable table;
    initAppendTable(&table);
    // At 72 points the em is 65536 document units; the matrix (16.16) brings it to the text's
    // em on the page, as the text's own style changes do for a run that is not upright.
    const float *m = ctx->renderMatrix;
    // If one text unit is 65536/72, about 910.2 document units, 12 point text gives M.a of about
    // 10923. In 16.16 that is one sixth, and it brings the 65536 unit em to 10923 units, a sixth
    // of an inch.
    Matrix M{};
    M.a = Pdf_toInt(m[0] * gs->fontSize);
    M.b = Pdf_toInt(m[1] * gs->fontSize);
    M.c = Pdf_toInt(m[2] * gs->fontSize);
    M.d = Pdf_toInt(m[3] * gs->fontSize);
    float saved[6];
    // Pdf_advanceText below moves the text matrix from glyph to glyph; the copy is put back after
    // the loop even when a glyph fails.
    memcpy(saved, ctx->textMatrix, sizeof saved);
    int e = 0;
    // A glyph's outline is far larger than the byte that shows it: a stream of nothing but
    // clipping text stops gathering at a bound, and the clip keeps the glyphs it has.
    for (int32_t i = 0; i < count && !e && Path_getDataSize(ctx->textClip) < PDF_MAX_TEXT_CLIP_WORDS; i++) {
        float x, y;
        penPosition(ctx, &x, &y);
        // The position is taken afresh for each glyph, while the other four entries hold for the
        // whole run, since advancing changes only the translation.
        M.tx = Pdf_toInt(x);
        M.ty = Pdf_toInt(y);
        Path *glyph = nullptr;
        e = Font_getGlyphPath(gs->font->handle, 72 * 65536, text[i], &M, &glyph);
        if (!e)
            e = Path_walk(glyph, &table, ctx->textClip);
        // The outline was copied by the walk, so it is released each time round, also after an
        // error.
        Path_destroy(glyph);
        // Steps over this glyph alone to find the next one's place. The last glyph needs no step
        // because the matrix is restored anyway.
        if (!e && i + 1 < count)
            e = Pdf_advanceText(ctx->pdf, ctx, &text[i], 1, 0);
    }
    memcpy(ctx->textMatrix, saved, sizeof saved);
    return e;
}

int Pdf_emitFont(PdfDocument *pdf, PdfContentContext *ctx)
{
    PdfFont *font = ctx->gstate->font;
    // Fonts are compared by address. This holds only because Pdf_selectFont clears lastFont before
    // it releases that font; otherwise a new font at the same address would pass for the old one.
    if (font == ctx->lastFont)
        return 0;
    ctx->lastFont = font;
    const char *named = Pdf_getFontFamily(pdf, ctx);
    const char *family = named ? named : "";
    int e = 0;
    // Two fonts can share a family, so the name is compared as well, against a private copy that
    // does not depend on the font's lifetime.
    if (!ctx->lastFamily || strcmp(ctx->lastFamily, family) != 0) {
        Pal_Mem_free(ctx->lastFamily);
        const size_t n = strlen(family);
        ctx->lastFamily = static_cast<char *>(Pal_Mem_malloc(n + 1));
        if (!ctx->lastFamily)
            return PDF_NO_MEMORY;
        memcpy(ctx->lastFamily, family, n + 1);
        // Text gathered so far belongs to the old family and has to leave the word buffer before
        // the style change enters the tree.
        if ((e = Pdf_flushText(pdf, ctx)) != 0)
            return e;
        if (named) {
            char16_t *wide = nullptr;
            // Family names are UTF-8; bytes that are not read as Latin-1.
            if (Charset_cstrToUtf16(family, &wide, 1, pdf->engine) != 0 || !wide) {
                Pal_Mem_free(wide);
                wide = nullptr;
                if ((e = Charset_cstrToUtf16(family, &wide, 0, pdf->engine)) != 0)
                    return e;
                if (!wide)
                    return PDF_NO_MEMORY;
            }
            int32_t len = 0;
            while (wide[len])
                len++;
            Edr_StyleValue v;
            Edr_Style_clearHeader(&v);
            Edr_Style_initString(&v, PDF_PROP_FONT_FAMILY, wide, len);
            e = Pdf_insertStyle(pdf, ctx, &v);
            // Released whatever the insertion returned, so the inserted style may not rely on this
            // buffer.
            Pal_Mem_free(wide);
            if (e)
                return e;
        }
    }
    // Weight, variant and style are each compared with the value last sent, so a new font that
    // differs in one of them sends only that one.
    if (!e)
        e = Pdf_emitKeyword(pdf, ctx, PDF_PROP_FONT_WEIGHT, Pdf_getFontWeight(pdf, ctx), &ctx->lastWeight);
    if (!e)
        e = Pdf_emitKeyword(pdf, ctx, PDF_PROP_FONT_VARIANT, Pdf_getFontVariant(pdf, ctx), &ctx->lastVariant);
    if (!e)
        e = Pdf_emitKeyword(pdf, ctx, PDF_PROP_FONT_STYLE, Pdf_getFontStyle(pdf, ctx), &ctx->lastStyle);
    return e;
}

int showString(PdfDocument *pdf, PdfContentContext *ctx, PdfObject *obj, float adjustment)
{
    PdfString *s = nullptr;
    const int e = Pdf_getString(pdf, obj, &s);
    return e ? e : Pdf_showText(pdf, ctx, s, adjustment);
}

int popAndShow(PdfDocument *pdf, PdfContentContext *ctx)
{
    PdfObject *o;
    int e = Pdf_popObject(ctx, &o);
    if (e)
        return e;
    e = showString(pdf, ctx, o, 0);
    // Freed only after the text is shown, because the string being shown may be part of this
    // operand.
    Pdf_freeObject(pdf, o);
    return e;
}

} // namespace

// Moves the text matrix along its x axis by the width of the text less the adjustment. With null
// text only the adjustment counts. A size 12 font has an em of 12 * 65536 = 786432 units here, so
// a glyph half an em wide measures 393216, which advanceScale turns back into 6 text units.
int Pdf_advanceText(PdfDocument *, PdfContentContext *ctx, const char16_t *text, int32_t count, float adjustment)
{
    PdfGraphicsState *gs = ctx->gstate;
    float d = 0;
    if (text) {
        // Measured at the font size in points times 72, the box comes in 1/65536 text-space
        // units. Large sizes are measured at a smaller one and scaled, so that no size handed
        // to the font engine nears the 32-bit range.
        const double want = double(gs->fontSize) * 4718592.0;
        // A size of zero has no width to measure, and the adjustment is a fraction of the size, so
        // it comes to nothing too.
        if (want < 1)
            return 0;
        const double factor = want > PDF_MAX_MEASURE_SIZE ? want / PDF_MAX_MEASURE_SIZE : 1.0;
        const int32_t size = int32_t(want / factor);
        if (gs->font && gs->font->handle) {
            Rect box{};
            // The spacings are divided by the same factor as the size, because the box, which
            // includes them, is multiplied by it afterwards.
            const int e = Font_measureText(gs->font->handle, size, FONT_TEXT_HIDE_MISSING, nullptr, FONT_NO_WIDTH_LIMIT,
                                           text, count, Pdf_toInt(float(gs->charSpacing * 65536.0 / factor)),
                                           Pdf_toInt(float(gs->wordSpacing * 65536.0 / factor)), nullptr, &box);
            if (e)
                return e;
            d = float(double(box.x1) * factor);
        }
    }
    // Turns 1/65536 text units into a step of the text matrix's translation. It stays valid while
    // text is shown, since showing changes only entries 4 and 5; a new matrix or horizontal scale
    // clears the flag.
    if (!ctx->advanceScaleSet) {
        ctx->advanceScale[0] = gs->horizScale * (1.0f / 65536.0f) * ctx->textMatrix[0];
        ctx->advanceScale[1] = gs->horizScale * (1.0f / 65536.0f) * ctx->textMatrix[1];
        ctx->advanceScaleSet = 1;
    }
    if (adjustment != 0) {
        if (!ctx->tjUnitSet) {
            // An adjustment is in thousandths of the font size, and 65536 / 1000 is 65.536, so the
            // product is in the same units as d. At size 12 an adjustment of 100 gives about
            // 78643, or 1.2 text units, and moves the next glyph back.
            ctx->tjUnit = gs->fontSize * 65.536f;
            ctx->tjUnitSet = 1;
        }
        d -= adjustment * ctx->tjUnit;
    }
    ctx->textMatrix[4] += d * ctx->advanceScale[0];
    ctx->textMatrix[5] += d * ctx->advanceScale[1];
    return 0;
}

namespace {
int emitRun(PdfDocument *pdf, PdfContentContext *ctx, const char16_t *text, int32_t count);
int showVertical(PdfDocument *pdf, PdfContentContext *ctx, const char16_t *text, int32_t count, float adjustment);
} // namespace

// Sorts a string by how its font draws: Type 3 glyphs run as content, vertical fonts go glyph by
// glyph, the rest go out as one run. Each way applies the adjustment and leaves the text matrix
// after the text.
int Pdf_showText(PdfDocument *pdf, PdfContentContext *ctx, PdfString *s, float adjustment)
{
    PdfGraphicsState *gs = ctx->gstate;
    if (gs->font && gs->font->type3) {
        int e = Pdf_showType3Text(pdf, gs->font->type3, ctx, s, adjustment);
        // A glyph that shows text in its own font fails all the way up; the page goes on.
        if (e == PDF_ERR_TOO_DEEP && pdf->nesting <= 1) {
            // Recorded rather than returned, and only at the outermost level; deeper levels return
            // the error so that the whole nest of glyphs unwinds first.
            Pdf_deferError(pdf, e);
            e = 0;
        }
        return e;
    }
    // An empty string or a missing font draws nothing, but the adjustment that came with it still
    // moves the current point.
    if (!s || s->length == 0 || !gs->font)
        return Pdf_advanceText(pdf, ctx, nullptr, 0, adjustment);
    char16_t *text = nullptr;
    int32_t count = 0;
    int e = Pdf_decodeText(pdf, ctx, s, &text, &count);
    if (e)
        return e;
    if (count == 0) {
        Pal_Mem_free(text);
        return Pdf_advanceText(pdf, ctx, nullptr, 0, adjustment);
    }
    // showVertical advances the text matrix itself, so this path must not reach Pdf_advanceText,
    // which would move the point along the x axis as well.
    if (gs->font->data && gs->font->data->cmap && gs->font->data->cmap->vertical) {
        e = showVertical(pdf, ctx, text, count, adjustment);
        Pal_Mem_free(text);
        return e;
    }
    // Outlines, drawing and advance all start from the same current point, so the advance has to
    // come last.
    if (addsToClip(gs->renderMode))
        e = addGlyphOutlines(ctx, text, count);
    if (!e && isInvisible(gs->renderMode)) {
        e = Pdf_advanceText(pdf, ctx, text, count, adjustment);
        Pal_Mem_free(text);
        return e;
    }
    if (!e)
        e = emitRun(pdf, ctx, text, count);
    if (!e)
        e = Pdf_advanceText(pdf, ctx, text, count, adjustment);
    Pal_Mem_free(text);
    return e;
}

namespace {

// The text as one run at the current point: the style changes it needs, then its word.
int emitRun(PdfDocument *pdf, PdfContentContext *ctx, const char16_t *text, int32_t count)
{
    PdfGraphicsState *gs = ctx->gstate;
    // Paths still waiting were drawn before this text and must reach the tree first, or they would
    // cover it.
    int e = Pdf_flushPaths(pdf, ctx);
    if (!ctx->renderMatrixSet)
        computeRenderMatrix(ctx);
    const float *m = ctx->renderMatrix;
    float x, y;
    penPosition(ctx, &x, &y);
    float size, cs, ws;
    int32_t matrix[6] = {0x10000, 0, 0, 0x10000, 0, 0};
    // Upright text carries its scale in the font size. Otherwise the size is fixed at 65536 and
    // the matrix holds the real one, so the spacings are stretched to that em: at size 12, a
    // spacing of 0.6 becomes 0.6 * 65536 / 12 = 3276.8, which the matrix brings back to 0.6 text
    // units.
    if (ctx->uniform) {
        size = gs->fontSize * m[0];
        cs = gs->charSpacing * m[0];
        ws = gs->wordSpacing * m[0];
    } else {
        size = 65536.0f;
        for (int i = 0; i < 4; i++)
            matrix[i] = Pdf_toInt(m[i] * gs->fontSize);
        // A zero font size would divide by zero; its spacings become zero instead.
        const float sc = gs->fontSize != 0 ? 65536.0f / gs->fontSize : 0;
        cs = gs->charSpacing * sc;
        ws = gs->wordSpacing * sc;
    }
    if (!e) {
        const uint32_t colour = Pdf_packColourWord(&gs->fill);
        // A colour goes out only when it differs from the last one sent. textColourSet covers the
        // start, when textColour does not yet hold a colour that was sent.
        if (!ctx->textColourSet || ctx->textColour != colour) {
            ctx->textColourSet = 1;
            ctx->textColour = colour;
            // Words already gathered must go out under the old colour before the new one is
            // inserted.
            if ((e = Pdf_flushText(pdf, ctx)) == 0) {
                Edr_StyleValue v;
                Edr_Style_clearHeader(&v);
                uint8_t rgba[4];
                memcpy(rgba, &colour, 4);
                Edr_Style_initColour(&v, PDF_PROP_COLOUR, rgba);
                e = Pdf_insertStyle(pdf, ctx, &v);
            }
        }
    }
    // The size the tree carries stays far from the 32-bit range of the drawing side.
    if (!(size < PDF_MAX_TEXT_SIZE))
        size = PDF_MAX_TEXT_SIZE;
    // The clamp above is a negated comparison, so a size that is not a number also becomes the
    // maximum. Such a value would otherwise differ from lastFontSize every time and send a style
    // for each run.
    if (!e && size != ctx->lastFontSize) {
        ctx->lastFontSize = size;
        if ((e = Pdf_flushText(pdf, ctx)) == 0) {
            Edr_StyleValue v;
            Edr_Style_clearHeader(&v);
            Edr_Style_initLength(&v, PDF_PROP_FONT_SIZE, Pdf_toInt(size));
            e = Pdf_insertStyle(pdf, ctx, &v);
        }
    }
    if (!e)
        e = Pdf_emitFont(pdf, ctx);
    // Upright text passes the identity with the flag off, so a matrix left by an earlier slanted
    // run does not carry over to it.
    if (!e)
        e = Pdf_emitTransform(pdf, ctx, !ctx->uniform, matrix);
    if (!e)
        e = Edr_WordBuffer_setSpacing(&ctx->words, Pdf_toInt(ws), Pdf_toInt(cs));
    if (!e)
        e = Pdf_emitOffset(pdf, ctx, 0, 0);
    // Comes after all the style changes, since each of them may flush the words gathered before.
    // The y coordinate is negated because penPosition counts upward and the word buffer downward.
    if (!e) {
        ctx->textPending = 1;
        e = Edr_WordBuffer_addText(&ctx->words, Pdf_toInt(x), Pdf_toInt(-y), text, size_t(count));
    }
    return e;
}

// Vertical writing: each glyph stands with its horizontal middle and its vertical origin (the
// font's DW2 height) on the current point, which then moves down the text space's y axis by
// the vertical advance, the character spacing and any TJ adjustment.
int showVertical(PdfDocument *pdf, PdfContentContext *ctx, const char16_t *text, int32_t count, float adjustment)
{
    PdfGraphicsState *gs = ctx->gstate;
    const PdfFontData *data = gs->font->data;
    float *t = ctx->textMatrix;
    const double want = double(gs->fontSize) * 4718592.0;
    const double factor = want > PDF_MAX_MEASURE_SIZE ? want / PDF_MAX_MEASURE_SIZE : 1.0;
    // Measured on the same scale as in Pdf_advanceText, but a size too small to measure only gives
    // a width of 0 here; the loop still runs and applies the character spacing.
    const int32_t measure = want >= 1 ? int32_t(want / factor) : 0;
    int e = 0;
    for (int32_t i = 0; i < count && !e; i++) {
        float w0 = 0; /* the glyph's horizontal advance in text space */
        if (measure && gs->font->handle) {
            Rect box{};
            // One glyph at a time and with no spacing, because only the bare width gives the true
            // middle.
            e = Font_measureText(gs->font->handle, measure, FONT_TEXT_HIDE_MISSING, nullptr, FONT_NO_WIDTH_LIMIT,
                                 &text[i], 1, 0, 0, nullptr, &box);
            w0 = float(double(box.x1) * factor / 65536.0);
        }
        // W2's entry for the character, when it has one, replaces the middle, DW2's height and advance.
        const PdfVerticalMetrics *vm = nullptr;
        // Binary search, so w2 must be sorted by rising code. The range runs from lo up to but not
        // including hi; when it is empty, vm stays null and the font's defaults apply.
        for (int32_t lo = 0, hi = data->w2Count; lo < hi && !vm;) {
            const int32_t mid = (lo + hi) / 2;
            if (data->w2[mid].code == text[i])
                vm = &data->w2[mid];
            else if (data->w2[mid].code < text[i])
                lo = mid + 1;
            else
                hi = mid;
        }
        // The table's values are thousandths of the font size. vx is scaled at once, while vy
        // stays in thousandths until the next line. At size 10, a glyph 10 wide with a DW2 height
        // of 880 is shifted by -5 across and -8.8 down.
        const float vx = vm ? vm->vx / 1000 * gs->fontSize : w0 / 2, vy = vm ? vm->vy : data->dw2[0];
        const float dx = -vx * gs->horizScale, dy = -vy / 1000 * gs->fontSize;
        const float x0 = t[4], y0 = t[5];
        // The text matrix is moved to the glyph's own origin just for the two calls below. Only
        // the translation changes, so the cached render matrix stays valid.
        t[4] = x0 + t[0] * dx + t[2] * dy;
        t[5] = y0 + t[1] * dx + t[3] * dy;
        if (!e && addsToClip(gs->renderMode))
            e = addGlyphOutlines(ctx, &text[i], 1);
        if (!e && !isInvisible(gs->renderMode))
            e = emitRun(pdf, ctx, &text[i], 1);
        const float ty = (vm ? vm->advance : data->dw2[1]) / 1000 * gs->fontSize + gs->charSpacing;
        // Counted from the saved point, not from the shifted one, so the centring of one glyph
        // does not add to the next. With a DW2 advance of -1000 at size 10 and no spacing, the
        // point goes down by 10.
        t[4] = x0 + t[2] * ty;
        t[5] = y0 + t[3] * ty;
    }
    if (!e && adjustment != 0) {
        // A positive adjustment works against the writing direction: the advance is negative, so
        // this moves the point back up.
        const float ty = -adjustment / 1000 * gs->fontSize;
        t[4] += t[2] * ty;
        t[5] += t[3] * ty;
    }
    return e;
}

} // namespace

int Pdf_selectFont(PdfDocument *pdf, PdfContentContext *ctx, float size, PdfObject *fontDict)
{
    PdfGraphicsState *gs = ctx->gstate;
    gs->fontSize = size;
    // The enclosing saved state may hold the same font by pointer. Then the saved state keeps it
    // for the Q that brings it back, and only a font set since the last q is released.
    if (gs->font && (!gs->saved || gs->saved->font != gs->font)) {
        // Forgets the address before the font goes, so that a later font allocated in the same
        // place is still sent by Pdf_emitFont.
        if (ctx->lastFont == gs->font)
            ctx->lastFont = nullptr;
        Pdf_releaseFont(gs->font);
    }
    // Cleared before loading, so a failed load leaves no font rather than a pointer to a released
    // one.
    gs->font = nullptr;
    return Pdf_loadFont(pdf, ctx, fontDict);
}

// Copies a path to the end of the text object's clip; the caller keeps its own. A null or empty
// path adds nothing and does not create the clip.
int Pdf_addToTextClip(PdfContentContext *ctx, const Path *path)
{
    if (!path || Path_isEmpty(path))
        return 0;
    if (const int e = ensureTextClip(ctx))
        return e;
    // Tested before the copy, as for glyph outlines: once the bound is reached further paths are
    // dropped without an error, and the path that crosses it is kept whole.
    if (Path_getDataSize(ctx->textClip) >= PDF_MAX_TEXT_CLIP_WORDS)
        return 0;
    Path_WalkTable table;
    initAppendTable(&table);
    return Path_walk(path, &table, ctx->textClip);
}

int Pdf_showType3Text(PdfDocument *pdf, PdfType3Font *f, PdfContentContext *ctx, PdfString *s, float adjustment)
{
    PdfGraphicsState *gs = ctx->gstate;
    // In the clipping modes the glyphs' fills gather into the text object's clip (even when a
    // glyph fills nothing, the text object still clips, to nothing).
    const int32_t outerClip = ctx->type3Clip;
    if (gs->renderMode >= 4 && gs->renderMode <= 7) {
        if (const int e = ensureTextClip(ctx))
            return e;
        // 1 gathers the glyphs' fills into the clip and also paints them, 2 only gathers them. In
        // the plain painting modes the value of an enclosing Type 3 glyph stays in force.
        ctx->type3Clip = gs->renderMode == 7 ? 2 : 1;
    } else if (gs->renderMode == 3) {
        ctx->type3Clip = 3; // invisible: the glyphs paint nothing
    }
    float *t = ctx->textMatrix;
    const float size = gs->fontSize, hs = gs->horizScale;
    // T takes text space, scaled by font size and horizontal scale and raised by the rise, to user
    // space.
    const float T[6] = {size * hs * t[0], size * hs * t[1], size * t[2], size * t[3], gs->rise * t[2] + t[4],
                        gs->rise * t[3] + t[5]};
    const float *fm = f->fontMatrix;
    // The font matrix comes first, then T, so G takes glyph space to user space. With a font
    // matrix of 0.001, size 10 and an upright text matrix, a glyph 1000 units high comes out 10
    // units high.
    float G[6] = {fm[0] * T[0] + fm[1] * T[2], fm[0] * T[1] + fm[1] * T[3], fm[2] * T[0] + fm[3] * T[2],
                  fm[2] * T[1] + fm[3] * T[3], fm[4] * T[0] + fm[5] * T[2] + T[4], fm[4] * T[1] + fm[5] * T[3] + T[5]};
    int e = 0;
    for (int32_t i = 0; s && i < s->length && !e; i++) {
        const int v = s->bytes[i];
        // Type 3 codes are single bytes used directly as indexes. A code outside the font's range
        // has neither procedure nor width, so it is passed over without moving the point.
        if (v < f->firstChar || v > f->lastChar)
            continue;
        const float w = f->widths[v - f->firstChar] * size;
        float sp;
        if (PdfObject *proc = f->procs[v - f->firstChar]) {
            e = Pdf_runContentStreams(pdf, proc, ctx, G, nullptr, f->resources);
            sp = ctx->gstate->charSpacing;
        } else {
            sp = gs->wordSpacing;
        }
        const float E = (sp + w) * hs;
        const float p = E * t[0], q = E * t[1];
        const float dx = p * fm[0] + q * fm[1], dy = p * fm[2] + q * fm[3];
        t[4] += dx;
        t[5] += dy;
        // G contains the text position as a plain sum, so the same step keeps it in line with the
        // text matrix without building it again.
        G[4] += dx;
        G[5] += dy;
    }
    // Uses the cached units of Pdf_advanceText, filled in the same way, because either function
    // may be the first to need them.
    if (!e && adjustment != 0) {
        if (!ctx->tjUnitSet) {
            ctx->tjUnit = size * 65.536f;
            ctx->tjUnitSet = 1;
        }
        if (!ctx->advanceScaleSet) {
            ctx->advanceScale[0] = hs * (1.0f / 65536.0f) * t[0];
            ctx->advanceScale[1] = hs * (1.0f / 65536.0f) * t[1];
            ctx->advanceScaleSet = 1;
        }
        const float d = -adjustment * ctx->tjUnit;
        t[4] += d * ctx->advanceScale[0];
        t[5] += d * ctx->advanceScale[1];
    }
    // The glyph procedures run on this same context and may leave a render matrix made for their
    // own text, and the text position has moved too.
    ctx->renderMatrixSet = 0;
    // Put back after errors as well, so that a Type 3 glyph shown inside another hands the outer
    // mode back to it.
    ctx->type3Clip = outerClip;
    return e;
}

// ---- operators ----

int PdfOp_BT(PdfDocument *, PdfContentContext *ctx)
{
    // Both matrices start afresh in each text object; font, spacings and the other text settings
    // live in the graphics state and carry over.
    memcpy(ctx->textMatrix, kIdentity, sizeof kIdentity);
    memcpy(ctx->lineMatrix, kIdentity, sizeof kIdentity);
    ctx->renderMatrixSet = ctx->advanceScaleSet = ctx->tjUnitSet = 0;
    // A text object that never reached ET may have left a clip behind; it must not add to this
    // one.
    Path_destroy(ctx->textClip);
    ctx->textClip = nullptr;
    return 0;
}

// The outlines the clipping modes gathered become one clip, intersected with the one in force
// and undone at the enclosing Q, as W's path is.
int PdfOp_ET(PdfDocument *pdf, PdfContentContext *ctx)
{
    int e = Pdf_expectOperands(pdf, ctx, 0);
    if (ctx->textClip) {
        Path *clip = ctx->textClip;
        // Taken off the context first, so the next text object cannot find a path that has been
        // handed on or destroyed.
        ctx->textClip = nullptr;
        if (e) {
            Path_destroy(clip);
            return e;
        }
        // A clip operator may be waiting for the path under construction. Its mode is set aside
        // while the text clip goes out and is then put back untouched.
        const int32_t pending = ctx->clipMode;
        ctx->clipMode = 2;
        e = Pdf_emitClip(pdf, ctx, clip);
        ctx->clipMode = pending;
    }
    return e;
}
// The spacings are read from the graphics state each time text is shown, so setting them clears no
// cache.
int PdfOp_Tc(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_popNumber(pdf, ctx, &ctx->gstate->charSpacing); }
int PdfOp_Tw(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_popNumber(pdf, ctx, &ctx->gstate->wordSpacing); }
int PdfOp_TL(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_popNumber(pdf, ctx, &ctx->gstate->leading); }

int PdfOp_Ts(PdfDocument *pdf, PdfContentContext *ctx)
{
    // The rise is part of the cached offset, but it does not affect how far text advances, so the
    // advance scale can stay.
    ctx->renderMatrixSet = 0;
    return Pdf_popNumber(pdf, ctx, &ctx->gstate->rise);
}

int PdfOp_Tz(PdfDocument *pdf, PdfContentContext *ctx)
{
    float v;
    const int e = Pdf_popNumber(pdf, ctx, &v);
    // The operand is a percentage: 80 gives a scale of 0.8.
    if (!e)
        ctx->gstate->horizScale = v / 100.0f;
    invalidate(ctx, 1);
    return e;
}

int PdfOp_Tr(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_popInt(pdf, ctx, &ctx->gstate->renderMode); }

int PdfOp_Tf(PdfDocument *pdf, PdfContentContext *ctx)
{
    float size;
    // Operands come off the stack last first, so the size is popped before the font's name.
    int e = Pdf_popNumber(pdf, ctx, &size);
    if (e)
        return e;
    PdfObject *nameObj;
    const char *name;
    if ((e = Pdf_popName(pdf, ctx, &nameObj, &name)) != 0)
        return e;
    PdfObject *dict = nullptr;
    e = Pdf_findResource(pdf, "Font", name, &dict);
    if (!e && !dict)
        e = PDF_ERR_SYNTAX;
    if (!e)
        e = Pdf_selectFont(pdf, ctx, size, dict);
    // The TJ unit was computed from the old size. It is cleared even after a failure, since
    // Pdf_selectFont stores the new size before it loads the font.
    ctx->tjUnitSet = 0;
    Pdf_freeObject(pdf, nameObj);
    return e;
}

int PdfOp_Td(PdfDocument *pdf, PdfContentContext *ctx)
{
    float tx, ty;
    // The y offset was written last and so is popped first.
    int e = Pdf_popNumber(pdf, ctx, &ty);
    if (!e)
        e = Pdf_popNumber(pdf, ctx, &tx);
    if (!e)
        Pdf_moveTextLine(ctx, tx, ty);
    return e;
}

int PdfOp_TD(PdfDocument *pdf, PdfContentContext *ctx)
{
    float tx, ty;
    int e = Pdf_popNumber(pdf, ctx, &ty);
    if (!e)
        e = Pdf_popNumber(pdf, ctx, &tx);
    if (!e) {
        // Besides moving, this sets the leading that T* will use: "0 -14 TD" stores 14, and each
        // later T* moves down by 14 again.
        ctx->gstate->leading = -ty;
        Pdf_moveTextLine(ctx, tx, ty);
    }
    return e;
}

int PdfOp_Tstar(PdfDocument *, PdfContentContext *ctx)
{
    // The leading is a distance downward, while the text space's y axis points up, hence the sign.
    Pdf_moveTextLine(ctx, 0, -ctx->gstate->leading);
    return 0;
}

int PdfOp_Tm(PdfDocument *pdf, PdfContentContext *ctx)
{
    int e = 0;
    // The stack gives the six numbers in reverse, so the entries are filled from 5 down to 0.
    for (int i = 6; i-- > 0 && !e;)
        e = Pdf_popNumber(pdf, ctx, &ctx->lineMatrix[i]);
    // Replaces both matrices, unlike Td, which builds on the line matrix already there.
    memcpy(ctx->textMatrix, ctx->lineMatrix, sizeof ctx->textMatrix);
    invalidate(ctx, 1);
    return e;
}

int PdfOp_Tj(PdfDocument *pdf, PdfContentContext *ctx) { return popAndShow(pdf, ctx); }

int PdfOp_quote(PdfDocument *pdf, PdfContentContext *ctx)
{
    // The move to the next line comes before the string is popped, and it needs no operand, so the
    // stack is still as Tj expects it.
    PdfOp_Tstar(pdf, ctx);
    return popAndShow(pdf, ctx);
}

int PdfOp_dquote(PdfDocument *pdf, PdfContentContext *ctx)
{
    // The operands are word spacing, character spacing and string, with the string on top.
    // Swapping the outer two lets the spacings be popped first and leaves the string for
    // PdfOp_quote: "2 0.5 (Hi)" becomes (Hi) 0.5 2, giving word spacing 2 and character spacing
    // 0.5. The test keeps the swap inside the stack.
    if (ctx->operandCount > 2) {
        PdfObject **o = ctx->operands + ctx->operandCount;
        PdfObject *tmp = o[-3];
        o[-3] = o[-1];
        o[-1] = tmp;
    }
    int e = Pdf_popNumber(pdf, ctx, &ctx->gstate->wordSpacing);
    if (!e)
        e = Pdf_popNumber(pdf, ctx, &ctx->gstate->charSpacing);
    if (!e)
        e = PdfOp_quote(pdf, ctx);
    return e;
}

int PdfOp_TJ(PdfDocument *pdf, PdfContentContext *ctx)
{
    PdfObject *array;
    int e = Pdf_popObject(ctx, &array);
    if (e)
        return e;
    int32_t count = 0;
    e = Pdf_getCount(pdf, array, &count);
    if (!e && Pdf_getKind(pdf, array) != PDF_ARRAY)
        e = PDF_ERR_NOT_ARRAY;
    for (int32_t i = 0; !e && i < count; i++) {
        PdfObject *item = nullptr;
        if ((e = Pdf_arrayGet(pdf, array, i, &item)) != 0 || !item)
            break;
        // Reached only by a number with no string directly before it, such as one that opens the
        // array; the others are taken together with their string below. At size 12 and full width,
        // 120 moves the point by -1.44.
        if (item->kind == PDF_INT || item->kind == PDF_REAL) {
            float n = 0;
            Pdf_getNumber(pdf, item, &n);
            const float x = -n / 1000.0f * ctx->gstate->fontSize * ctx->gstate->horizScale;
            ctx->textMatrix[4] += ctx->textMatrix[0] * x;
            ctx->textMatrix[5] += ctx->textMatrix[1] * x;
            continue;
        }
        if (item->kind != PDF_STRING) {
            e = PDF_ERR_TJ_ELEMENT;
            break;
        }
        float adjustment = 0;
        PdfObject *next = nullptr;
        // A number after a string is handed over with it, so that the font's own way of advancing
        // applies it. In [(A) 120 (B)] A is shown with 120, the number is skipped and the loop
        // goes on at B. If the neighbour cannot be read, i stays put and the next round reports
        // the error.
        if (i + 1 < count && Pdf_arrayGet(pdf, array, i + 1, &next) == 0 && next &&
            (next->kind == PDF_INT || next->kind == PDF_REAL)) {
            Pdf_getNumber(pdf, next, &adjustment);
            i++;
        }
        e = Pdf_showText(pdf, ctx, static_cast<PdfString *>(item->v.p), adjustment);
    }
    // The strings shown above belong to the array, so it is freed only here, on the way out of
    // every case.
    Pdf_freeObject(pdf, array);
    return e;
}
