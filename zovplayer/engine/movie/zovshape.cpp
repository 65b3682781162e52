/* Shapes and morph shapes to rasteriser edges: style tables, shape records, fill edges and
 * strokes. */
#include "zovmovie.h"
#include "zovedittext.h"

#include "zovengine.h"
#include "zovport.h"

// Style tables keep slot 0 for "no style", so a block may name at most 511 fills and 511 lines.
// MaxRecords caps the record loops, so malformed data cannot keep them running for ever.
enum { MaxStyles = 512, MaxRecords = 1000000 };

// The width is already in output units, scaled by the build's matrix. A NULL paint means the line
// is not stroked, as happens for masks.
typedef struct { ZovPaint *paint; int32_t width; } LineEntry;

/* Working record of one build, allocated for it and freed after it. */
typedef struct {
    ZovObject *obj;
    ZovDisplay *d;
    ZovTimeline *owner;            /* whose dictionary names the bitmaps */
    int quality;
    int failed;
    const ZovMatrix *full;         /* twips to sub-pixels */
    const ZovColorTransform *cx;
    int alpha;                     /* colours carry alpha */
    int morph;                     /* styles hold start and end values */
    int glyph;                     /* building a font glyph: one fill, non-zero winding */
    ZovFixed ratio;                /* morph position */
    uint32_t keyBase;              /* styles read so far: sort keys stay unique */
    ZovPaint *maskPaint;           /* masks: the one paint of every fill */
    ZovPaint *fills[MaxStyles];
    int nFills;
    LineEntry lines[MaxStyles];
    int nLines;
} ZovShapeParser;

/* One fill style as read (morph styles already interpolated). */
typedef struct {
    int type;
    uint32_t colour;               /* solid: bytes R, G, B, A */
    ZovMatrix matrix;              /* gradient or bitmap */
    int count;
    uint8_t ratios[8];
    uint32_t colours[8];
    int bitmapId;
} FillValue;

// Takes a paint from the display's pool and puts it at the head of the object's list, so the
// object keeps it after the parser is freed. On an empty pool it sets b->failed, which stops the
// record loops and makes the whole build report failure.
static ZovPaint *newPaint(ZovShapeParser *b, uint32_t key)
{
    ZovPaint *p = (ZovPaint *)ZovBlockPoolAlloc(&b->d->paintPool);
    if (!p) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        b->failed = 1;
        return NULL;
    }
    ZovPaintInit(p);
    // The sort key keeps the low 16 bits of the number passed in.
    p->sortKey = key & 0xFFFF;
    p->next = b->obj->paints;
    b->obj->paints = p;
    return p;
}

// A morph stores the colour twice, start then end, each with an alpha byte whatever b->alpha says.
// Both must be read even at ratio 0, or the next field would be read from the wrong place.
static uint32_t readColour(ZovShapeParser *b, ZovStream *s)
{
    if (!b->morph)
        return ZovStreamColour(s, b->alpha);
    uint32_t c0 = ZovStreamColour(s, 1), c1 = ZovStreamColour(s, 1);
    return ZovLerpColorWord(c0, c1, b->ratio);
}

// For a morph the end matrix follows the start matrix directly, and the blend replaces the start
// matrix in m.
static void readMatrix(ZovShapeParser *b, ZovStream *s, ZovMatrix *m)
{
    ZovStreamMatrix(s, m);
    if (b->morph) {
        ZovMatrix end;
        ZovStreamMatrix(s, &end);
        ZovLerpMatrix(m, &end, b->ratio, m);
    }
}

// Reads one fill style and creates no paint. Which fields of f are valid depends on the type:
// count, ratios and colours for gradients, bitmapId and matrix for bitmaps, colour for the rest.
static void readFill(ZovShapeParser *b, ZovStream *s, FillValue *f)
{
    f->type = (int)ZovStreamU8(s);
    f->count = 0;
    if (f->type == 0x10 || f->type == 0x12) {
        readMatrix(b, s, &f->matrix);
        int count = (int)ZovStreamU8(s);
        for (int k = 0; k < count; ++k) {
            int ratio = (int)ZovStreamU8(s);
            uint32_t col;
            // In a morph each stop holds start ratio, start colour, end ratio, end colour, so the
            // reads must stay in this order.
            if (b->morph) {
                uint32_t c0 = ZovStreamColour(s, 1);
                int r1 = (int)ZovStreamU8(s);
                uint32_t c1 = ZovStreamColour(s, 1);
                ratio = ZovLerp(ratio, r1, b->ratio);
                col = ZovLerpColorWord(c0, c1, b->ratio);
            } else {
                col = ZovStreamColour(s, b->alpha);
            }
            // Stops past the eighth are still read, to keep the stream in step, but are not
            // stored. A gradient with 10 stops keeps its first 8.
            if (f->count < 8) {
                f->ratios[f->count] = (uint8_t)ratio;
                f->colours[f->count++] = col;
            }
        }
    } else if (f->type >= 0x40 && f->type <= 0x43) {
        f->bitmapId = (int)ZovStreamU16(s);
        readMatrix(b, s, &f->matrix);
    } else {
        // A type that is neither gradient nor bitmap is taken as a solid colour.
        f->colour = readColour(b, s);
    }
}

/* Bitmap fills name their bitmap by id: resolved through the owner's dictionary, decoded on
 * first use; a missing bitmap leaves the paint solid (opaque red). */
static void resolveBitmap(ZovShapeParser *b, ZovPaint *p, int id)
{
    ZovCharacter *bc = ZovCharFind(b->owner, id);
    // The id must name a character that is a bitmap and that decodes. In any other case only the
    // kind changes, and the paint falls back on the colour its caller stored earlier.
    if (bc && bc->type == ZovCharBitmap && ZovBitmapDecode(b->owner, bc)) {
        p->bitmap = &bc->bitmap;
        ZovBitmapUse(p->bitmap);
        p->transparent = bc->bitmap.hasAlpha || ZovColorTransformLowersAlpha(b->cx);
        ZovPaintChooseSmoothing(p, b->d->quality, b->d->raster.smoothing);
    } else {
        p->kind = ZovPaintSolid;
    }
}

// Turns a fill value into a drawable paint. Solid and gradient colours take the colour transform
// here, once, while a bitmap paint carries a copy of the transform with it.
static void paintFromFill(ZovShapeParser *b, const FillValue *f, ZovPaint *p)
{
    p->fillType = f->type;
    if (f->type == 0x10 || f->type == 0x12) {
        p->kind = ZovPaintGradient;
        ZovPaintSetStops(p, f->count, f->ratios, f->colours);
        ZovColorTransformApplyGradient(b->cx, &p->gradient);
        // The top byte of a colour word is its alpha, tested after the transform because the
        // transform may lower it. One stop below 255 makes the whole gradient transparent.
        for (int k = 0; k < p->gradient.count; ++k)
            if ((p->gradient.colours[k] >> 24) < 255) p->transparent = 1;
        ZovMatrix fwd;
        // The fill matrix leads into twips and b->full from twips to sub-pixels, so the joined
        // matrix places the gradient directly in sub-pixels.
        ZovMatrixConcat(&f->matrix, b->full, &fwd);
        ZovPaintSetMatrix(p, &fwd);
    } else if (f->type >= 0x40 && f->type <= 0x43) {
        p->colour.r = 255; p->colour.a = 255;   /* a missing bitmap shows as opaque red */
        p->cxform = *b->cx;
        // Kind, colour and matrix are set before resolveBitmap, which overwrites the kind when the
        // bitmap cannot be used. Setting the kind afterwards would undo that fallback.
        p->kind = ZovPaintBitmap;
        ZovMatrix fwd;
        ZovMatrixConcat(&f->matrix, b->full, &fwd);
        ZovPaintSetMatrix(p, &fwd);
        resolveBitmap(b, p, f->bitmapId);
    } else {
        uint32_t col = ZovColorTransformApplyWord(b->cx, f->colour);
        p->kind = ZovPaintSolid;
        p->colour = ZovRgbaFromWord(col);
        p->transparent = (col >> 24) < 255;
    }
}

// A count is one byte, with 255 as an escape to a 16-bit count. Byte 12 gives 12; byte 255
// followed by 300 gives 300.
static int readCount(ZovStream *s)
{
    int n = (int)ZovStreamU8(s);
    return n == 255 ? (int)ZovStreamU16(s) : n;
}

/* A style block: fills, then lines. A mask draws no picture: all its fills become one mask
 * paint (so it clips to their union) and its lines are not stroked. */
static int readStyles(ZovShapeParser *b, ZovStream *s)
{
    int n = readCount(s);
    if (n >= MaxStyles) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder); return 0; }
    // Index 0 in a shape record means no fill, hence the empty first slot; real styles start at 1.
    b->fills[0] = NULL;
    for (int i = 1; i <= n; ++i) {
        FillValue f;
        // The style is read in full even for a mask that ignores its value, because its length is
        // known only by reading it.
        readFill(b, s, &f);
        if (b->obj->clipDepth) {
            // The mask paint is created at the first fill and kept in b, so later style blocks of
            // the same shape share it too.
            if (!b->maskPaint) {
                b->maskPaint = newPaint(b, 0);
                if (!b->maskPaint) return 0;
                b->maskPaint->kind = ZovPaintMask;
            }
            b->fills[i] = b->maskPaint;
            continue;
        }
        // Fills take the keys after keyBase and lines follow them, so a line's key is above those
        // of its block's fills. With 3 fills and 2 lines the first block uses 1 to 3 and 4 to 5;
        // the next starts at 6.
        ZovPaint *p = newPaint(b, b->keyBase + (uint32_t)i);
        if (!p) return 0;
        paintFromFill(b, &f, p);
        b->fills[i] = p;
    }
    b->nFills = n;
    int m = readCount(s);
    if (m >= MaxStyles) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder); return 0; }
    b->lines[0].paint = NULL;
    for (int i = 1; i <= m; ++i) {
        int w = (int)ZovStreamU16(s);
        // A morph line has a start and an end width, both ahead of its colours.
        if (b->morph) w = ZovLerp(w, (int)ZovStreamU16(s), b->ratio);
        uint32_t col = ZovColorTransformApplyWord(b->cx, readColour(b, s));
        b->lines[i].paint = NULL;
        b->lines[i].width = ZovMatrixLineWidth(b->full, w);
        // A mask's line has been read by now, so the stream is in step. Its NULL paint makes
        // buildRecords select no stroke.
        if (b->obj->clipDepth) continue;
        ZovPaint *p = newPaint(b, b->keyBase + (uint32_t)(n + i));
        if (!p) return 0;
        p->kind = ZovPaintSolid;
        p->colour = ZovRgbaFromWord(col);
        p->transparent = (col >> 24) < 255;
        b->lines[i].paint = p;
    }
    b->nLines = m;
    // Moves past the keys of this block, so that a block met later in the records numbers on from
    // here.
    b->keyBase += (uint32_t)(n + m);
    return 1;
}

/* One shape record: an edge with its points in twips (absolute), a style change, or the end. */
enum { RecEdge, RecStyle, RecEnd };

// f0, f1 and ln hold values only when their flag is set, and the points only for an edge. Readers
// must test kind and flags first.
typedef struct {
    int kind;
    int flags;                     /* style change: 1 move, 2 fill 0, 4 fill 1, 8 line, 16 new styles */
    int f0, f1, ln;
    ZovPoint start, ctrl, end;     /* edge */
    int straight;
} ShapeRecord;

// State that lasts from one record to the next: the stream, the current widths of the style
// indexes and the pen. It is plain enough to copy, which readMorphPartner uses to step back.
typedef struct {
    ZovStream s;
    int fillBits, lineBits;
    ZovPoint pen;                  /* twips */
} RecordReader;

static void readRecord(RecordReader *rr, ShapeRecord *r)
{
    ZovStream *s = &rr->s;
    // Reaching the end of the tag counts as an end record, so data without an explicit end still
    // finishes.
    if (s->pos >= s->tagEnd) { r->kind = RecEnd; return; }
    if (ZovStreamBits(s, 1)) {
        r->kind = RecEdge;
        r->start = rr->pen;
        r->straight = (int)ZovStreamBits(s, 1);
        // The four bits store the width less 2, so the deltas are 2 to 17 bits wide.
        int nb = (int)ZovStreamBits(s, 4) + 2;
        if (r->straight) {
            int32_t dx = 0, dy = 0;
            // One bit chooses a general line with both deltas. Otherwise a second bit tells a
            // vertical line (1) from a horizontal one (0), and the other delta stays 0.
            if (ZovStreamBits(s, 1)) { dx = ZovStreamSBits(s, nb); dy = ZovStreamSBits(s, nb); }
            else if (ZovStreamBits(s, 1)) dy = ZovStreamSBits(s, nb);
            else dx = ZovStreamSBits(s, nb);
            r->end.x = rr->pen.x + dx;
            r->end.y = rr->pen.y + dy;
            // A straight edge gets its midpoint as control point, so a morph can blend it with a
            // curve. From x 0 to x 100 the control is at 50.
            r->ctrl.x = (rr->pen.x + r->end.x) >> 1;
            r->ctrl.y = (rr->pen.y + r->end.y) >> 1;
        } else {
            int32_t cdx = ZovStreamSBits(s, nb), cdy = ZovStreamSBits(s, nb);
            int32_t adx = ZovStreamSBits(s, nb), ady = ZovStreamSBits(s, nb);
            r->ctrl.x = rr->pen.x + cdx;
            r->ctrl.y = rr->pen.y + cdy;
            // The end point is relative to the control point, not to the pen. With the pen at 100,
            // a control delta of 10 and an end delta of 20, the edge ends at 130.
            r->end.x = r->ctrl.x + adx;
            r->end.y = r->ctrl.y + ady;
        }
        rr->pen = r->end;
        return;
    }
    r->flags = (int)ZovStreamBits(s, 5);
    // A non-edge record with all five flags clear is the end mark.
    if (!r->flags) { r->kind = RecEnd; return; }
    r->kind = RecStyle;
    if (r->flags & 1) {
        int nb = (int)ZovStreamBits(s, 5);
        // A move gives an absolute position, unlike the edges, which add to the pen.
        rr->pen.x = ZovStreamSBits(s, nb);
        rr->pen.y = ZovStreamSBits(s, nb);
    }
    // The indexes come in this fixed order and use the widths in force before the record. With
    // flag 16 the new style block follows them in the stream; the caller must read it and then the
    // new widths.
    if (r->flags & 2) r->f0 = (int)ZovStreamBits(s, rr->fillBits);
    if (r->flags & 4) r->f1 = (int)ZovStreamBits(s, rr->fillBits);
    if (r->flags & 8) r->ln = (int)ZovStreamBits(s, rr->lineBits);
}

// The widths start on a byte boundary, after a style block or at the start of a glyph. Each is 0
// to 15 bits.
static void readIndexBits(RecordReader *rr)
{
    ZovStreamAlign(&rr->s);
    rr->fillBits = (int)ZovStreamBits(&rr->s, 4);
    rr->lineBits = (int)ZovStreamBits(&rr->s, 4);
}

/* The end shape of a morph holds the same edges with pen moves only: an edge of the start
 * shape takes the next edge of the end shape; a style change of the start shape takes a
 * style change of the end shape when one stands next. */
static void readMorphPartner(RecordReader *er, int wantEdge, ShapeRecord *r)
{
    for (int guard = 0; guard < MaxRecords; ++guard) {
        // The copy holds the stream position and the pen together. Putting it back makes an edge
        // that was met too early available again to the next call that wants one.
        RecordReader saved = *er;
        readRecord(er, r);
        if (r->kind == RecEnd) return;
        if (!wantEdge) {
            if (r->kind == RecEdge) *er = saved;
            return;
        }
        // Style changes passed over on the way to an edge still count, since readRecord has moved
        // the pen by them.
        if (r->kind == RecEdge) return;
    }
    r->kind = RecEnd;
}

// Maps the record's points to sub-pixels with b->full, which buildGlyph swaps for each glyph. The
// control point is not needed for a straight edge.
static void transformedCurve(const ZovShapeParser *b, const ShapeRecord *r, ZovCurve *c)
{
    ZovPoint s, ctrl, end;
    ZovMatrixTransformPoint(b->full, &r->start, &s);
    ZovMatrixTransformPoint(b->full, &r->end, &end);
    if (r->straight) {
        ZovCurveMakeLine(&s, &end, c);
    } else {
        ZovMatrixTransformPoint(b->full, &r->ctrl, &ctrl);
        ZovCurveMake(&s, &ctrl, &end, c);
    }
}

/* The records of a shape (or, with er, of a morph shape read in step with its end shape). */
static void buildRecords(ZovShapeParser *b, RecordReader *rr, RecordReader *er)
{
    ZovEdgeSink sink = {&b->d->edgePool, &b->obj->edges, 0};
    ZovStroker st;
    ZovPortMemZero(&st, sizeof st);
    st.quality = b->quality;
    st.sink = &sink;
    // Style indexes and paints hold until a later record changes them, since a style change names
    // only what differs.
    int f0 = 0, f1 = 0, ln = 0, rule = ZovRuleOne;
    ZovPaint *p0 = NULL, *p1 = NULL;
    for (int guard = 0; guard < MaxRecords && !b->failed && !sink.failed; ++guard) {
        ShapeRecord r;
        readRecord(rr, &r);
        if (r.kind == RecEnd) break;
        if (r.kind == RecEdge) {
            if (er) {
                ShapeRecord e;
                readMorphPartner(er, 1, &e);
                // When the end shape has no edge left, the build stops and keeps the edges made so
                // far.
                if (e.kind != RecEdge) break;
                /* Points between the two shapes at the ratio; straight only when both are. */
                r.start.x = ZovLerp(r.start.x, e.start.x, b->ratio);
                r.start.y = ZovLerp(r.start.y, e.start.y, b->ratio);
                r.ctrl.x = ZovLerp(r.ctrl.x, e.ctrl.x, b->ratio);
                r.ctrl.y = ZovLerp(r.ctrl.y, e.ctrl.y, b->ratio);
                r.end.x = ZovLerp(r.end.x, e.end.x, b->ratio);
                r.end.y = ZovLerp(r.end.y, e.end.y, b->ratio);
                r.straight = r.straight && e.straight;
            }
            ZovCurve c;
            transformedCurve(b, &r, &c);
            // The same curve goes to the fill and to the stroker, each with the styles current at
            // this record.
            ZovAddFillEdge(&sink, &c, p0, p1, rule);
            ZovStrokeAdd(&st, &c);
            continue;
        }
        if (er) {
            ShapeRecord e;
            // The partner's contents are not used; the call is made to move the end reader on, pen
            // included.
            readMorphPartner(er, 0, &e);
        }
        /* A pen move or a new line style ends the path being stroked. */
        if (r.flags & 9) ZovStrokeFinish(&st);
        if (r.flags & 2) f0 = r.f0;
        if (r.flags & 4) f1 = r.f1;
        if (r.flags & 8) ln = r.ln;
        if (r.flags & 16) {
            // The open path is finished before readStyles replaces the line table.
            ZovStrokeFinish(&st);
            // A style block inside a morph or a glyph ends the records.
            if (b->morph || b->glyph || !readStyles(b, &rr->s)) break;
            readIndexBits(rr);
            /* Indexes given in this record already name the new styles. */
            if (!(r.flags & 2)) f0 = 0;
            if (!(r.flags & 4)) f1 = 0;
            if (!(r.flags & 8)) ln = 0;
        }
        if (r.flags & (1 | 8 | 16)) {
            // An index of 0 or beyond the table selects no line. With 2 lines, index 3 gives NULL
            // and the stroker gets width 0.
            ZovPaint *lp = (ln > 0 && ln <= b->nLines) ? b->lines[ln].paint : NULL;
            ZovStrokeSetStyle(&st, lp ? b->lines[ln].width : 0, lp);
        }
        if (r.flags & (2 | 4 | 16)) {
            p0 = (f0 > 0 && f0 <= b->nFills) ? b->fills[f0] : NULL;
            p1 = (f1 > 0 && f1 <= b->nFills) ? b->fills[f1] : NULL;
            // An edge with a fill on one side only has it in p0. Fill indexes 0 and 2 therefore
            // give the same result as 2 and 0: fills[2] in p0, NULL in p1 and ZovRuleOne, or
            // ZovRuleWinding in a glyph.
            if (!p0 && p1) { p0 = p1; p1 = NULL; }
            rule = b->glyph ? ZovRuleWinding : (p0 && p1) ? ZovRuleBoth : ZovRuleOne;
        }
    }
    // The last path has no later record to end it, so it is finished here.
    ZovStrokeFinish(&st);
    if (sink.failed) b->failed = 1;
}

/* One glyph of a font at (x, y) of the text, scaled from the 1024-unit em square. */
static void buildGlyph(ZovShapeParser *b, const ZovCharacter *font, int index, ZovFixed scale, int32_t x, int32_t y,
                       const ZovMatrix *textFull, ZovPaint *paint, int32_t limit)
{
    int wide = (font->fontFlags & 0x08) != 0;
    // The font data starts with a table of glyph offsets, 2 or 4 bytes each. In a narrow table
    // glyph 5 has its entry at dataPos + 10. The sum is 64-bit because a large index times 4 would
    // overflow 32 bits.
    int64_t at = font->dataPos + (int64_t)index * (wide ? 4 : 2);
    if (index < 0 || at + (wide ? 4 : 2) > font->tagEnd)
        return;
    ZovStream t;
    ZovStreamInit(&t, b->owner->s.data, (int32_t)at, font->tagEnd, limit);
    uint32_t offset = wide ? ZovStreamU32(&t) : ZovStreamU16(&t);
    // Offsets count from the start of the table. The test comes before the cast to a signed
    // position, and a glyph that starts outside the tag is left out.
    if (offset >= (uint32_t)(font->tagEnd - font->dataPos))
        return;
    ZovMatrix glyphM, glyphFull;
    ZovMatrixScale(&glyphM, scale, scale);
    glyphM.tx = x;
    glyphM.ty = y;
    ZovMatrixConcat(&glyphM, textFull, &glyphFull);
    // buildRecords takes its matrix from b->full. The old pointer must be restored before
    // returning, since glyphFull lives only in this call.
    const ZovMatrix *outer = b->full;
    b->full = &glyphFull;
    b->fills[0] = NULL;
    // A glyph has no style block of its own: its records use fill 1, which is the paint of the
    // current run, and no lines.
    b->fills[1] = paint;
    b->nFills = 1;
    b->nLines = 0;
    RecordReader rr;
    ZovPortMemZero(&rr, sizeof rr);
    ZovStreamInit(&rr.s, b->owner->s.data, font->dataPos + (int32_t)offset, font->tagEnd, limit);
    readIndexBits(&rr);
    buildRecords(b, &rr, NULL);
    b->full = outer;
}

/* Static text: runs of glyphs from the owner's fonts, each run with its font, colour, place
 * and height; every colour is a paint of its own, numbered in order of appearance. */
static void buildText(ZovShapeParser *b, const ZovCharacter *ch, int32_t limit)
{
    ZovStream s;
    ZovStreamInit(&s, b->owner->s.data, ch->dataPos, ch->tagEnd, limit);
    ZovMatrix textM, textFull;
    ZovStreamMatrix(&s, &textM);
    ZovMatrixConcat(&textM, b->full, &textFull);
    int glyphBits = (int)ZovStreamU8(&s), advanceBits = (int)ZovStreamU8(&s);
    if (glyphBits > 31 || advanceBits > 31)
        return;   /* no font has that many glyphs, no advance is that long */
    int alpha = ch->tagCode == 33;
    const ZovCharacter *font = NULL;
    ZovPaint *paint = NULL;
    // A text mask shares one paint among all its runs. Their colours are still read below, but
    // create no paints.
    if (b->obj->clipDepth) {
        paint = newPaint(b, 0);
        if (!paint) return;
        paint->kind = ZovPaintMask;
    }
    // Position, scale, font and paint carry over from run to run; a run changes only what its
    // flags name.
    int32_t x = 0, y = 0;
    ZovFixed scale = 0;
    uint32_t colours = 0;
    // Makes buildRecords use the winding rule and refuse style blocks.
    b->glyph = 1;
    for (int guard = 0; guard < MaxRecords && !b->failed && s.pos < s.tagEnd; ++guard) {
        ZovStreamAlign(&s);
        int flags = (int)ZovStreamU8(&s);
        if (!flags) break;
        if (flags & 8) {
            ZovCharacter *f = ZovCharFind(b->owner, (int)ZovStreamU16(&s));
            // An unknown id, or one that is not a font, leaves no font. The run's glyphs are then
            // read and advanced over without being drawn.
            font = f && f->type == ZovCharFont ? f : NULL;
        }
        if (flags & 4) {
            uint32_t col = ZovStreamColour(&s, alpha);
            if (!b->obj->clipDepth) {
                col = ZovColorTransformApplyWord(b->cx, col);
                paint = newPaint(b, ++colours);
                if (!paint) return;
                paint->kind = ZovPaintSolid;
                paint->colour = ZovRgbaFromWord(col);
                paint->transparent = (col >> 24) < 255;
            }
        }
        if (flags & 1) x = (int16_t)ZovStreamU16(&s);
        if (flags & 2) y = (int16_t)ZovStreamU16(&s);
        // The height becomes a 16.16 scale against the 1024-unit em: 240 gives 240 * 65536 / 1024
        // = 15360, about 0.23. The product is unsigned, and the largest height, 65535, still fits
        // 32 bits. The field comes last in the stream, although flag 8 also announces the font id.
        if (flags & 8) scale = (ZovFixed)(ZovStreamU16(&s) * 65536u >> 10);
        int count = (int)ZovStreamU8(&s);
        for (int k = 0; k < count && s.pos < s.tagEnd; ++k) {
            int index = (int)ZovStreamBits(&s, glyphBits);   /* below 2^31 */
            int32_t advance = advanceBits ? ZovStreamSBits(&s, advanceBits) : 0;
            if (font && paint && index < font->glyphCount)
                buildGlyph(b, font, index, scale, x, y, &textFull, paint, limit);
            // The pen advances even past a glyph that was not drawn, so the rest of the run keeps
            // its place.
            x += advance;
        }
    }
}

/* The background picture: its bitmap texel for texel over the whole frame buffer, never
 * smoothed; no style block or records are read for it. */
static void buildBackground(ZovShapeParser *b)
{
    ZovSurface *sf = b->d->surface;
    if (!sf || !ZovSurfaceHasPixels(sf))
        return;
    ZovPaint *p = newPaint(b, 1);
    if (!p) return;
    // Sub-pixels per pixel along each axis: quality 2 gives 4.
    int S = 1 << b->quality;
    p->kind = ZovPaintBitmap;
    p->fillType = 0x43;
    ZovMatrix m;
    // One texel covers S sub-pixels, which is one pixel; the shift turns S into 16.16.
    ZovMatrixScale(&m, S << 16, S << 16);
    ZovPaintSetMatrix(p, &m);
    p->colour.r = p->colour.g = p->colour.b = p->colour.a = 255;
    ZovCharacter *bc = ZovCharFind(b->owner, ZovBackgroundBitmapId);
    // Without pixels the paint turns solid and shows the colour set above, opaque white.
    if (bc && ZovBitmapHasPixels(&bc->bitmap)) { p->bitmap = &bc->bitmap; ZovBitmapUse(p->bitmap); }
    else p->kind = ZovPaintSolid;
    ZovEdgeSink sink = {&b->d->edgePool, &b->obj->edges, 0};
    // The corners of the frame in sub-pixels. A 320 by 240 surface at quality 2 gives 1280 by 960.
    // Only the two vertical sides are added as edges, the left downwards and the right upwards.
    ZovPoint a = {0, 0}, c = {0, sf->height * S}, e = {sf->width * S, 0}, f = {sf->width * S, sf->height * S};
    ZovCurve left, right;
    ZovCurveMakeLine(&a, &c, &left);
    ZovCurveMakeLine(&f, &e, &right);
    ZovAddFillEdge(&sink, &left, p, NULL, ZovRuleOne);
    ZovAddFillEdge(&sink, &right, p, NULL, ZovRuleOne);
    if (sink.failed) b->failed = 1;
}

// The search starts at the parent, so an object's own timeline is not considered. The nearest
// ancestor with a timeline decides; NULL means there is none.
static ZovTimeline *ownerOf(ZovObject *o)
{
    for (ZovObject *p = o->parent; p; p = p->parent)
        if (p->timeline) return p->timeline->owner;
    return NULL;
}

ZovTimeline *ZovObjectOwner(ZovObject *o) { return ownerOf(o); }

/* ---- pieces for objects that draw themselves (edit-text fields) ---- */

static void builderFor(ZovShapeParser *b, ZovObject *o, const ZovMatrix *full)
{
    // Zeroing leaves cx NULL, so a parser set up here suits work that applies no colour transform,
    // such as adding a paint or a glyph.
    ZovPortMemZero(b, sizeof *b);
    b->obj = o;
    b->d = o->display;
    b->owner = ownerOf(o);
    b->quality = o->display->quality;
    b->full = full;
}

// The parser serves only to call newPaint and is freed at once; the paint stays in the object's
// list. The matrix may be NULL here because newPaint does not read it.
ZovPaint *ZovObjectAddPaint(ZovObject *o, uint32_t key)
{
    ZovShapeParser *b = (ZovShapeParser *)ZovPortMalloc(sizeof(ZovShapeParser));
    if (!b) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return NULL; }
    builderFor(b, o, NULL);
    ZovPaint *p = newPaint(b, key);
    ZovPortFree(b);
    return p;
}

int ZovObjectAddGlyph(ZovObject *o, const ZovCharacter *font, int index, ZovFixed scale, int32_t x, int32_t y,
                      const ZovMatrix *full, ZovPaint *paint)
{
    ZovShapeParser *b = (ZovShapeParser *)ZovPortMalloc(sizeof(ZovShapeParser));
    if (!b) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return 0; }
    builderFor(b, o, full);
    int ok = 0;
    if (b->owner && font && index >= 0 && index < font->glyphCount) {
        // Reading stops at the end of the font's tag or of the loaded data, whichever comes first.
        int32_t limit = font->tagEnd < b->owner->loaded ? font->tagEnd : b->owner->loaded;
        b->glyph = 1;
        buildGlyph(b, font, index, scale, x, y, full, paint, limit);
        ok = !b->failed;
    }
    ZovPortFree(b);
    return ok;
}

// All four corners are transformed, not just two, so a rotated or skewed rectangle keeps its
// shape.
int ZovObjectAddRect(ZovObject *o, const ZovRect *r, const ZovMatrix *full, ZovPaint *paint)
{
    ZovPoint c[4] = {{r->xmin, r->ymin}, {r->xmin, r->ymax}, {r->xmax, r->ymax}, {r->xmax, r->ymin}};
    for (int i = 0; i < 4; ++i) ZovMatrixTransformPoint(full, &c[i], &c[i]);
    ZovEdgeSink sink = {&o->display->edgePool, &o->edges, 0};
    for (int i = 0; i < 4; ++i) {
        ZovCurve e;
        // The mask wraps the last corner back to the first: for i = 3, (3 + 1) & 3 is 0, which
        // closes the outline.
        ZovCurveMakeLine(&c[i], &c[(i + 1) & 3], &e);
        ZovAddFillEdge(&sink, &e, paint, NULL, ZovRuleOne);
    }
    return !sink.failed;
}

// Builds the edges and paints of an object that has neither. Returns 0 when some are already
// there, so the caller must clear them before a rebuild; 0 also covers other character types, a
// missing owner and failed allocations.
int ZovObjectBuildEdges(ZovObject *o, const ZovMatrix *full, const ZovColorTransform *cx)
{
    ZovCharacter *ch = o->character;
    if (ch && ch->type == ZovCharEditText && !o->edges && !o->paints)
        return o->editText ? ZovEditTextLayout(o->editText, full, cx, 1) : 0;
    if (!ch || (ch->type != ZovCharShape && ch->type != ZovCharMorph && ch->type != ZovCharText) ||
        o->edges || o->paints)
        return 0;
    ZovTimeline *owner = ownerOf(o);
    if (!owner) return 0;
    ZovShapeParser *b = (ZovShapeParser *)ZovPortMalloc(sizeof(ZovShapeParser));
    if (!b) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        return 0;
    }
    ZovPortMemZero(b, sizeof *b);
    b->obj = o;
    b->d = o->display;
    b->owner = owner;
    b->quality = o->display->quality;
    b->full = full;
    b->cx = cx;
    // The movie may still be loading: with a tag end of 5000 and 3000 bytes loaded, the limit is
    // 3000.
    int32_t limit = ch->tagEnd < owner->loaded ? ch->tagEnd : owner->loaded;
    RecordReader rr;
    ZovPortMemZero(&rr, sizeof rr);
    ZovStreamInit(&rr.s, owner->s.data, ch->dataPos, ch->tagEnd, limit);
    // The background shape has no data in the stream, which a dataPos of 0 shows.
    if (ch->id == ZovBackgroundShapeId && ch->type == ZovCharShape && !ch->dataPos) {
        buildBackground(b);
    } else if (ch->type == ZovCharText) {
        buildText(b, ch, limit);
    } else if (ch->type == ZovCharShape) {
        b->alpha = ch->tagCode == 32;
        // The order follows the stream: styles, index widths, records.
        if (readStyles(b, &rr.s)) {
            readIndexBits(&rr);
            buildRecords(b, &rr, NULL);
        }
    } else {
        /* Morph: the offset of the end edges, the paired styles, the start edges. */
        b->morph = 1;
        b->alpha = 1;
        b->ratio = o->ratio;
        uint32_t offset = ZovStreamU32(&rr.s);
        // The offset counts from just after its own four bytes, the position the stream now has:
        // 104 and an offset of 200 give 304. The cap keeps a huge offset from turning negative in
        // the cast.
        int32_t endPos = rr.s.pos + (int32_t)(offset > 0x7FFFFFF ? 0x7FFFFFF : offset);
        RecordReader er;
        ZovPortMemZero(&er, sizeof er);
        if (endPos < ch->tagEnd && readStyles(b, &rr.s)) {
            ZovStreamInit(&er.s, owner->s.data, endPos, ch->tagEnd, limit);
            readIndexBits(&rr);
            // The end edges have index widths of their own, read from their own start.
            readIndexBits(&er);
            /* The start edges end where the end edges begin. */
            rr.s.tagEnd = endPos;
            buildRecords(b, &rr, &er);
        }
    }
    // Only a failed allocation of paints or edges counts as failure. Records that stop early leave
    // the object with what was built up to there.
    int ok = !b->failed;
    ZovPortFree(b);
    return ok;
}
