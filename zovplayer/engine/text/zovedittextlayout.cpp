/* Edit-text layout and drawing: the font choice, character widths, line breaking, scrolling to
 * the caret, glyph outlines filled like shapes, and device text the host draws into the
 * field's own image. */
#include "zovedittext.h"

#include "zovengine.h"
#include "zovport.h"

#include <string.h>

// A field whose image would be wider or higher than ImageMax is still laid out but not drawn, and
// the band of one device-text line is cut to the same width. DefaultHeight is in twips: 360 are 18
// points.
enum { ImageMax = 2048,             /* pixels of a side of a device-text image */
       DefaultHeight = 360 };

static const uint8_t *imageOf(ZovEditText *f)
{
    ZovTimeline *owner = ZovObjectOwner(f->object);
    return owner ? owner->buffer : NULL;
}

// Tag data may be read only up to the smaller of the tag's end and what the owner has loaded, so
// nearly every stream and table below takes its limit from here.
static int32_t limitOf(ZovTimeline *owner, int32_t end) { return end < owner->loaded ? end : owner->loaded; }

/* A font's name as its record gives it (a length byte, then the bytes); a name cut short by
 * its tag or the loaded data keeps the default. */
static void fontName(ZovTimeline *owner, int32_t pos, int32_t end, char out[256])
{
    int32_t limit = limitOf(owner, end);
    if (pos <= 0 || pos >= limit) return;
    int n = owner->buffer[pos];
    // A length byte of 5 at position 100 needs a limit of at least 106. As the length is one byte,
    // at most 255, the name and its terminator fit the 256 bytes of out.
    if (pos + 1 + n > limit) return;
    ZovPortMemCpy(out, owner->buffer + pos + 1, (size_t)n);
    out[n] = 0;
}

// Fills in a complete set of defaults first, so that each early return leaves a usable
// description. A codeTable that is still -1 at the end makes the layout use device text; it is set
// only when the field asks for outlines and the font carries a code table.
void ZovEditTextFontDescription(ZovEditText *f, ZovFontDescription *out)
{
    ZovPortMemZero(out, sizeof *out);
    strcpy(out->name, "Times New Roman");
    out->height = DefaultHeight;
    out->codeTable = -1;
    out->advances = -1;
    // The default ascent and descent add up to the full em, 820 + 204 = 1024.
    out->fontAscent = 820;
    out->fontDescent = 204;
    ZovTimeline *owner = ZovObjectOwner(f->object);
    if (!owner || !owner->buffer) return;
    ZovCharacter *ch = f->character;
    ZovStream s;
    ZovStreamInit(&s, owner->buffer, ch->dataPos, ch->tagEnd, limitOf(owner, ch->tagEnd));
    int flags = (int)ZovStreamU16(&s);
    // Without a font in the record, font 1 is tried, and the height of -1 keeps DefaultHeight.
    int fontId = 1, height = -1;
    if (flags & ZovEditHasFont) {
        fontId = (int)ZovStreamU16(&s);
        height = (int)ZovStreamU16(&s);
    }
    ZovCharacter *font = ZovCharFind(owner, fontId);
    if (!font || font->type != ZovCharFont) return;
    out->font = font;
    if (height >= 0) out->height = height;
    int32_t fontLimit = limitOf(owner, font->tagEnd);
    if (font->tagCode == 48) {
        fontName(owner, font->namePos, font->tagEnd, out->name);
        out->bold = font->fontFlags & 1;
        out->italic = (font->fontFlags >> 1) & 1;
        out->shiftJis = (font->fontFlags >> 6) & 1;
    }
    if (font->tagCode != 48 && font->infoPos)
        fontName(owner, font->infoPos, font->infoEnd, out->name);
    if (!(flags & ZovEditOutlines)) {
        if (out->shiftJis) strcpy(out->name, "MS P\x83\x53\x83\x56\x83\x62\x83\x4E");
        return;
    }
    int n = font->glyphCount;
    if (font->tagCode == 48) {
        /* DefineFont2: the code table follows the glyphs, the offset table's last entry. */
        int wide = (font->fontFlags & 0x08) != 0;
        // The offset table starts at dataPos and has one entry more than there are glyphs; the
        // stream starts at that last entry. With 10 glyphs and two-byte entries it lies at dataPos
        // + 20.
        ZovStreamInit(&s, owner->buffer, font->dataPos + n * (wide ? 4 : 2), font->tagEnd, fontLimit);
        uint32_t offset = wide ? ZovStreamU32(&s) : ZovStreamU16(&s);
        // Compared unsigned, so that an offset of 0x80000000 or more is refused too and cannot
        // turn negative in the addition below. The field then falls back to device text.
        if (offset >= (uint32_t)(font->tagEnd - font->dataPos)) return;
        out->codeTable = font->dataPos + (int32_t)offset;
        out->wideCodes = (font->fontFlags & 0x04) != 0;
        /* A code table cut short by its tag has only the codes that are there. */
        int room = (fontLimit - out->codeTable) / (out->wideCodes ? 2 : 1);
        out->codeCount = n < room ? n : room;
        if (out->codeCount < 0) out->codeCount = 0;
        // The position counts all n codes, not the shortened codeCount, because the metrics follow
        // the full table. They are taken only if six bytes and all n advances are there, 206 bytes
        // for 100 glyphs; the layout can then index the advances by any glyph found without a
        // check of its own.
        int32_t after = out->codeTable + n * (out->wideCodes ? 2 : 1);
        if ((font->fontFlags & 0x80) && after + 6 + 2 * n <= fontLimit) {
            ZovStreamInit(&s, owner->buffer, after, font->tagEnd, fontLimit);
            out->fontAscent = (int)ZovStreamU16(&s);
            out->fontDescent = (int)ZovStreamU16(&s);
            out->advances = after + 6;
        }
    } else if (font->infoPos) {
        /* DefineFont with DefineFontInfo: the codes come after the name and the flag byte. */
        ZovStreamInit(&s, owner->buffer, font->infoPos, font->infoEnd, limitOf(owner, font->infoEnd));
        // The argument is evaluated first: it consumes the length byte, and the skip then passes
        // over that many bytes of name.
        ZovStreamSkip(&s, (int32_t)ZovStreamU8(&s));
        int infoFlags = (int)ZovStreamU8(&s);
        out->bold = (infoFlags >> 1) & 1;
        out->italic = (infoFlags >> 2) & 1;
        out->wideCodes = infoFlags & 1;
        out->codeTable = s.pos;
        int room = (limitOf(owner, font->infoEnd) - s.pos) / (out->wideCodes ? 2 : 1);
        // This kind of font brings no advance table, so advances stays -1 and the layout gives
        // each glyph half an em.
        out->codeCount = n < room ? n : room;
        if (out->codeCount < 0) out->codeCount = 0;
    }
}

static int codeAt(const uint8_t *image, const ZovFontDescription *d, int i)
{
    // Codes are one byte, or two with the low byte first. The index must lie within codeCount,
    // which was cut to the bytes that are present.
    const uint8_t *p = image + d->codeTable + (d->wideCodes ? 2 * i : i);
    return d->wideCodes ? p[0] | p[1] << 8 : p[0];
}

// Binary search, which relies on the codes being in ascending order. With the codes 65, 66, 70,
// unit 66 gives 1 and unit 67 gives 0xFFFF, the mark for a unit without a glyph. Without a code
// table the unit itself comes back.
int ZovEditTextGlyphIndex(ZovEditText *f, int unit, const ZovFontDescription *d)
{
    if (d->codeTable < 0 || !d->font) return unit;
    if (d->codeCount <= 0) return 0xFFFF;
    const uint8_t *image = imageOf(f);
    if (!image) return 0xFFFF;
    int lo = 0, hi = d->codeCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2, c = codeAt(image, d, mid);
        if (c == unit) return mid;
        if (c < unit) lo = mid + 1; else hi = mid - 1;
    }
    return 0xFFFF;
}

static int addLine(ZovEditText *f, int start)
{
    // Grows one entry early: a table of 16 is doubled when it holds 15. The old table is released
    // only after the new one is filled, so a failed allocation leaves the lines as they were.
    if (f->lineCount + 1 >= f->lineCapacity) {
        int cap = f->lineCapacity ? f->lineCapacity * 2 : 16;
        int32_t *l = (int32_t *)ZovPortMalloc((size_t)cap * 4);
        if (!l) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return 0; }
        if (f->lines) ZovPortMemCpy(l, f->lines, (size_t)f->lineCount * 4);
        ZovPortFree(f->lines);
        f->lines = l;
        f->lineCapacity = cap;
    }
    f->lines[f->lineCount++] = start;
    return 1;
}

// Fills each line greedily and breaks after the last space or hyphen, or before the unit that does
// not fit if the line has neither. With widths of 100, 450 available and no indent, "ab cdef"
// overflows at the d and restarts at the c, giving the starts 0 and 3 and the end entry 7. Returns
// 0 only when memory runs out.
int ZovEditTextBreakLines(ZovEditText *f, const int32_t *widths, int32_t available, int32_t indent)
{
    f->lineCount = 0;
    if (!addLine(f, 0)) return 0;
    int wrap = (f->flags & ZovEditWordWrap) != 0;
    int32_t x = indent;
    int lineStart = 0, lastSep = -1;
    for (int i = 0; i < f->length; ++i) {
        uint16_t u = f->text[i];
        if (u == 10 || u == 13) {
            // The break character stays at the end of the line it closes. A text that ends in one
            // therefore gets an empty last line, where the caret can stand.
            if (!addLine(f, i + 1)) return 0;
            lineStart = i + 1;
            lastSep = -1;
            // Only a carriage return begins an indented paragraph. The layout applies the same
            // rule when it places the line, and the two must agree.
            x = u == 13 ? indent : 0;
            continue;
        }
        x += widths[i];
        if (wrap && x > available && i > lineStart) {
            // Since lastSep is reset to -1 with each new line, a separator of an earlier line is
            // never used again. The new start lies beyond lineStart in either case, so the loop
            // always advances.
            int next = lastSep >= lineStart ? lastSep + 1 : i;
            if (!addLine(f, next)) return 0;
            lineStart = next;
            lastSep = -1;
            x = 0;
            // Goes back so that the units carried over to the new line are measured again, now
            // from x = 0.
            i = next - 1;
            continue;
        }
        // The last unit of the text is left out, as a break after it would add an empty line.
        if (wrap && x > available && i == lineStart && i + 1 < f->length) {
            /* Too wide even alone: it keeps its line, which ends after it. */
            if (!addLine(f, i + 1)) return 0;
            lineStart = i + 1;
            lastSep = -1;
            x = 0;
            continue;
        }
        if (u == 32 || u == 45) lastSep = i;
    }
    /* The end entry: the text length after the last start. */
    if (!addLine(f, f->length)) return 0;
    // The end entry stays readable at lines[lineCount] without being counted. An empty text still
    // has one line, from 0 to 0.
    f->lineCount--;
    return 1;
}

static int32_t spanWidth(const ZovEditText *f, int from, int to)
{
    // Uses the widths of the last measuring, so the text must not have grown since; the layout
    // fills them before anything calls this.
    int32_t w = 0;
    for (int i = from; i < to && i < f->length; ++i) w += f->widths[i];
    return w;
}

void ZovEditTextScrollToCaret(ZovEditText *f)
{
    int visible = ZovEditTextVisibleLines(f);
    int line = ZovEditTextLineOf(f, f->caret);
    if (line < f->firstLine) f->firstLine = line;
    else if (visible > 0 && line >= f->firstLine + visible) f->firstLine = line - visible + 1;
    if (f->flags & ZovEditWordWrap) { f->hscroll = 0; return; }
    int start = ZovEditTextLineStart(f, line);
    int column = f->caret - start;
    int32_t room = f->box.xmax - f->box.xmin - f->leftMargin - f->rightMargin;
    // Going right, units are hidden until the caret fits the room. Going left, they are uncovered
    // until about a quarter of the room lies before the caret: with a room of 1000, widths of 100
    // and the caret at the hidden edge, unit 5, hscroll goes down to 2.
    if (f->hscroll > column) f->hscroll = column;
    if (column > f->hscroll) {
        while (f->hscroll < column && spanWidth(f, start + f->hscroll, f->caret) > room) f->hscroll++;
    } else {
        while (f->hscroll > 0 && spanWidth(f, start + f->hscroll, f->caret) < room / 4) f->hscroll--;
    }
}

/* While a press selects in the field, a pointer beyond the box scrolls the text one line (or,
 * without word wrap, one unit) towards it at every layout. */
static void ZovEditTextDragScroll(ZovEditText *f)
{
    ZovDisplay *d = f->object->display;
    int S = 1 << d->quality;
    ZovMatrix inv;
    ZovMatrixInvert(&f->matrix, &inv);
    // The pointer is kept in pixels, while the matrix works in sub-pixels, S to a pixel. Scaling
    // first and then inverting gives twips that compare directly with the box.
    ZovPoint p = {f->lastX * S, f->lastY * S}, q;
    ZovMatrixTransformPoint(&inv, &p, &q);
    int visible = ZovEditTextVisibleLines(f);
    // The highest first line that still fills the box, or 0 when all lines fit.
    int last = f->lineCount - visible > 0 ? f->lineCount - visible : 0;
    if (q.y < f->box.ymin && f->caret > 0 && f->firstLine > 0) f->firstLine--;
    else if (q.y > f->box.ymax && f->caret < f->length && f->firstLine < last) f->firstLine++;
    if (f->firstLine > last) f->firstLine = last;
    if (f->flags & ZovEditWordWrap) return;
    int line = ZovEditTextLineOf(f, f->caret);
    int start = ZovEditTextLineStart(f, line), end = ZovEditTextLineEnd(f, line);
    int32_t room = f->box.xmax - f->box.xmin - f->leftMargin - f->rightMargin;
    // Scrolls right only while the rest of the line is wider than the room, so the text cannot be
    // dragged out of view.
    if (q.x > f->box.xmax && spanWidth(f, start + f->hscroll, end) > room) f->hscroll++;
    else if (q.x < f->box.xmin && f->hscroll > 0) f->hscroll--;
}

/* ---- device text ---- */

static uint32_t premultiplied(uint32_t colour, uint32_t alpha)
{
    // The colour word has red in its low byte, the image has it above green and blue. Opaque red
    // at alpha 128 becomes 0x80800000. The alpha of the colour itself is not used here.
    uint32_t r = (colour & 0xFF) * alpha / 255, g = (colour >> 8 & 0xFF) * alpha / 255,
             b = (colour >> 16 & 0xFF) * alpha / 255;
    return alpha << 24 | r << 16 | g << 8 | b;
}

/* One line of device text: the host draws the shown units white into a band, which is
 * coloured into the image; then the selection and the caret. */
static void ZovEditTextFinishLine(ZovEditText *f, ZovInstance *inst, const uint16_t *shown, int count, int px, int py,
                                  int bandH, int selFrom, int selTo, int caretX)
{
    ZovBitmap *im = &f->image;
    // A line wholly above or below the image costs neither a band nor a host call.
    if (bandH < 1 || py >= im->height || py + bandH <= 0) return;
    int width = count > 0 ? ZovPortTextWidth(f->hostFont, shown, count) : 0;
    if (width > ImageMax) width = ImageMax;
    uint32_t *band = NULL;
    if (width > 0) {
        band = (uint32_t *)ZovPortMalloc((size_t)width * bandH * 4);
        if (!band) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return; }
        ZovPortMemZero(band, (size_t)width * bandH * 4);
        int fh = ZovPortFontHeight(f->hostFont);
        // Centres the text in a band taller than the font: a band of 30 and a font of 20 give a
        // top of 5.
        int top = bandH > fh ? (bandH - fh) / 2 : 0;
        int box[4] = {0, top, width, bandH};
        ZovPortDrawText(inst, f->hostFont, box, shown, count, 0xFFFFFF, 0, band + (size_t)top * width, width * 4, 1);
    }
    // Selected text stands on black, so black text turns white there, while other colours are
    // kept.
    int black = (f->colour & 0xFFFFFF) == 0;
    for (int y = 0; y < bandH; ++y) {
        int iy = py + y;
        if (iy < 0 || iy >= im->height) continue;
        uint32_t *row = im->pixels + (size_t)iy * im->width;
        for (int x = 0; x < width; ++x) {
            int ix = px + x;
            if (ix < 0 || ix >= im->width) continue;
            uint32_t w = band[(size_t)y * width + x];
            // The host draws in white, so a pixel without colour is background whatever its alpha.
            // For the rest, the alpha serves as the glyph's coverage.
            uint32_t a = w >> 24;
            if (!(w & 0xFFFFFF)) a = 0;
            int selected = x >= selFrom && x < selTo;
            if (selected) row[ix] = a ? (black ? 0xFFFFFFFFu : premultiplied(f->colour, 255)) : 0xFF000000u;
            else if (a) row[ix] = premultiplied(f->colour, a);
        }
        // Continues the black of the selection where it reaches beyond the drawn text, as it does
        // when the band was cut to ImageMax.
        for (int x = selFrom < 0 ? 0 : selFrom; x < selTo && px + x < im->width; ++x)
            if (x >= width && px + x >= 0) row[px + x] = 0xFF000000u;
        if (caretX >= 0) {
            int cx = px + caretX;
            // A caret beyond the right edge is pulled back into view: in an image 100 wide, column
            // 103 becomes 98.
            if (cx >= im->width) cx = im->width - 2;
            if (cx >= 0 && cx < im->width) row[cx] = 0xFF000000u;
        }
    }
    ZovPortFree(band);
}

static int makeImage(ZovEditText *f, int w, int h)
{
    ZovBitmap *im = &f->image;
    if (!ZovBitmapHasPixels(im) || im->width != w || im->height != h) {
        /* Paints of the last layout may still count as users of the image. */
        int uses = im->useCount;
        ZovBitmapFree(im);
        int ok = ZovBitmapCreate(im, 5, w, h, NULL);
        im->useCount = uses;
        if (!ok) { ZovPortFree(im->pixels); im->pixels = NULL; return 0; }
        im->hasAlpha = 1;
    }
    // An image of unchanged size is reused, and the line drawing writes only glyph, selection and
    // caret pixels, so the last text would show through without this.
    ZovPortMemZero(im->pixels, (size_t)w * h * 4);
    return 1;
}

/* ---- layout ---- */

static int growInts(int32_t **p, int32_t *capacity, int n)
{
    // The old contents are not carried over: callers fill the array anew in each layout. On
    // failure the old array and its capacity stay valid.
    if (n <= *capacity) return 1;
    int32_t *q = (int32_t *)ZovPortMalloc((size_t)n * 4);
    if (!q) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return 0; }
    ZovPortFree(*p);
    *p = q;
    *capacity = n;
    return 1;
}

// Reads the record's values anew at each layout. Fields that are not needed must still be skipped
// in their order, since the position of each later one depends on the optional ones before it. The
// owner's buffer must exist, which the layout checks first.
static void readRecord(ZovEditText *f)
{
    ZovTimeline *owner = ZovObjectOwner(f->object);
    ZovCharacter *ch = f->character;
    ZovStream s;
    ZovStreamInit(&s, owner->buffer, ch->dataPos, ch->tagEnd, limitOf(owner, ch->tagEnd));
    ZovStreamU16(&s);
    if (f->flags & ZovEditHasFont) ZovStreamSkip(&s, 4);
    f->colour = (f->flags & ZovEditHasColour) ? ZovStreamColour(&s, 1) : 0xFF000000u;
    if (f->flags & ZovEditHasMaxLength) ZovStreamSkip(&s, 2);
    f->leftMargin = f->rightMargin = f->indent = f->leading = 0;
    if (f->flags & ZovEditHasLayout) {
        // Passes over the alignment byte; f->alignment is not set here.
        ZovStreamU8(&s);
        f->leftMargin = (int)ZovStreamU16(&s);
        f->rightMargin = (int)ZovStreamU16(&s);
        f->indent = (int)ZovStreamU16(&s);
        // Unlike the margins, the leading is signed and can pull lines closer together.
        f->leading = (int16_t)ZovStreamU16(&s);
    }
}

static ZovPaint *solidPaint(ZovObject *o, uint32_t key, uint32_t colour, const ZovColorTransform *cx)
{
    // The keys tell a field's paints apart: 1 for the text or its image, 2 for the selection box
    // and the caret, 3 for selected text, 4 for the border. A null transform leaves the colour as
    // it is.
    ZovPaint *p = ZovObjectAddPaint(o, key);
    if (!p) return NULL;
    uint32_t c = cx ? ZovColorTransformApplyWord(cx, colour) : colour;
    p->kind = ZovPaintSolid;
    p->colour = ZovRgbaFromWord(c);
    p->transparent = (c >> 24) < 255;
    return p;
}

/* The device-text image on screen: a bitmap paint over the image's own rectangle, in pixels
 * scaled to the render's units. */
static int ZovEditTextImageCharacters(ZovEditText *f, const ZovColorTransform *cx, int imgX, int imgY, int S)
{
    ZovPaint *p = ZovObjectAddPaint(f->object, 1);
    if (!p) return 0;
    p->kind = ZovPaintBitmap;
    p->fillType = 0x43;
    p->bitmap = &f->image;
    ZovBitmapUse(p->bitmap);
    p->transparent = 1;
    // The pixels already have the text colour, so the paint stays neutral white and the colour
    // transform goes along with it.
    p->colour.r = p->colour.g = p->colour.b = p->colour.a = 255;
    if (cx) p->cxform = *cx;
    ZovMatrix m;
    // One image pixel covers S units each way. With S = 4, an image 50 wide at pixel 10 spans the
    // units 40 to 240. The rectangle is computed in these units, hence the identity matrix for it.
    ZovMatrixScale(&m, S << 16, S << 16);
    m.tx = imgX * S;
    m.ty = imgY * S;
    ZovPaintSetMatrix(p, &m);
    ZovMatrix id;
    ZovMatrixIdentity(&id);
    ZovRect r = {imgX * S, (imgX + f->image.width) * S, imgY * S, (imgY + f->image.height) * S};
    return ZovObjectAddRect(f->object, &r, &id, p);
}

/* A one-pixel outline of the field's bounds in opaque black. */
static int ZovEditTextBorder(ZovEditText *f, const ZovMatrix *full, int S)
{
    ZovObject *o = f->object;
    ZovPaint *p = solidPaint(o, 4, 0xFF000000u, NULL);
    if (!p) return 0;
    ZovRect b = f->character->bounds;
    // Converts one pixel back to twips: at S = 4 and a scale of 0.25 the sides are 16 twips thick.
    // A zero or negative scale takes 20.
    int32_t t = full->a > 0 ? (int32_t)(((int64_t)S << 16) / full->a) : 20;
    if (t < 1) t = 1;
    // The upright sides stop short of the level ones, so no corner is covered twice.
    ZovRect sides[4] = {{b.xmin, b.xmax, b.ymin, b.ymin + t}, {b.xmin, b.xmax, b.ymax - t, b.ymax},
                        {b.xmin, b.xmin + t, b.ymin + t, b.ymax - t}, {b.xmax - t, b.xmax, b.ymin + t, b.ymax - t}};
    int ok = 1;
    for (int i = 0; i < 4; ++i)
        if (!ZovObjectAddRect(o, &sides[i], full, p)) ok = 0;
    return ok;
}

// The steps build on each other: font and record give the line height, then come the widths, the
// line breaks, the scrolling and finally the placing of each visible line. Without draw,
// everything up to lineX is still brought up to date. Returns 1 when the field is laid out.
int ZovEditTextLayout(ZovEditText *f, const ZovMatrix *full, const ZovColorTransform *cx, int draw)
{
    ZovObject *o = f->object;
    ZovDisplay *d = o->display;
    ZovTimeline *owner = ZovObjectOwner(o);
    // Stays 0 on every early return, and is set only once lines, widths and positions belong
    // together.
    f->laidOut = 0;
    if (!owner || !owner->buffer) return 0;
    if (full->b || full->c) {
        /* Turned or slanted fields show no text and take no input. */
        if (f->hostFont) { ZovPortFontFree(f->hostFont); f->hostFont = NULL; }
        return 0;
    }
    int S = 1 << d->quality;
    f->matrix = *full;
    ZovFontDescription desc;
    ZovEditTextFontDescription(f, &desc);
    int outlines = desc.codeTable >= 0;
    f->fontHeight = desc.height;
    readRecord(f);
    // The font height in whole pixels plus one: 240 twips at a scale of 0.25 are 60 sub-pixels,
    // with S = 4 that is 15, so 16. The host font is made again only when this value changes.
    int32_t ypx = (int32_t)(((int64_t)f->fontHeight * full->d >> 16) / S) + 1;
    if (!outlines && (ypx != f->hostFontSize || !f->hostFont)) {
        if (f->hostFont) ZovPortFontFree(f->hostFont);
        f->hostFont = ZovPortFontNew(ypx);
        f->hostFontSize = ypx;
    }
    f->box = f->character->bounds;
    ZovRectInset(&f->box, 40);
    if (!outlines) {
        int h = ZovPortFontHeight(f->hostFont);
        if (f->fontHeight < 20 * h) f->fontHeight = 20 * h;
        f->ascent = h;
        f->lineHeight = f->fontHeight + f->leading;
    } else {
        // For a height of 240 the default metrics give an ascent of 192 and a descent of 47, so
        // lines are 239 twips apart plus the leading.
        f->ascent = f->fontHeight * desc.fontAscent / 1024;
        f->lineHeight = f->ascent + f->fontHeight * desc.fontDescent / 1024 + f->leading;
    }
    /* What is shown: the text, or one asterisk per unit of a password. */
    const uint16_t *shown = f->text;
    uint16_t *stars = NULL;
    if (f->flags & ZovEditPassword) {
        stars = (uint16_t *)ZovPortMalloc((size_t)(f->length + 1) * 2);
        if (!stars) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return 0; }
        // Asterisks replace the text only for measuring and drawing. Line breaks are still looked
        // up in f->text, and both have the same indices.
        for (int i = 0; i < f->length; ++i) stars[i] = 42;
        stars[f->length] = 0;
        shown = stars;
    }
    int ok = growInts(&f->widths, &f->widthsCapacity, f->length + 1);
    const uint8_t *image = owner->buffer;
    for (int i = 0; ok && i < f->length; ++i) {
        if (outlines) {
            int g = ZovEditTextGlyphIndex(f, shown[i], &desc);
            int32_t adv = f->fontHeight / 2;   /* a font without layout: half an em */
            // A unit the font lacks takes no room, and the drawing below leaves it out as well.
            if (g == 0xFFFF) adv = 0;
            else if (desc.advances >= 0) {
                const uint8_t *p = image + desc.advances + 2 * g;
                // Advances are signed 1024ths of the em: 512 at a height of 240 gives 120 twips.
                adv = (int32_t)((int64_t)f->fontHeight * (int16_t)(p[0] | p[1] << 8) / 1024);
            }
            f->widths[i] = adv;
        } else {
            int px = ZovPortTextWidth(f->hostFont, &shown[i], 1);
            // Pixels per twip in 16.16, used to turn the host's pixel width into twips: a matrix
            // value of 0x4000 with S = 4 gives 4096, and 10 pixels become 160 twips.
            int32_t a = full->a / S;
            f->widths[i] = a > 0 ? (int32_t)(((int64_t)px << 16) / a) : 0;
        }
    }
    int32_t available = f->box.xmax - f->box.xmin - f->leftMargin - f->rightMargin;
    ok = ok && ZovEditTextBreakLines(f, f->widths, available, f->indent);
    if (!ok) { ZovPortFree(stars); return 0; }
    // Scrolling waits until this point because it needs the new widths and line table.
    if (f->scrollRequest) { ZovEditTextScrollToCaret(f); f->scrollRequest = 0; }
    if (f->dragging && f->down) ZovEditTextDragScroll(f);
    int visible = ZovEditTextVisibleLines(f);
    // The text may have become shorter since the last layout, leaving firstLine past its end.
    if (f->firstLine > f->lineCount - 1) f->firstLine = f->lineCount - 1;
    if (f->firstLine < 0) f->firstLine = 0;
    if (!growInts(&f->lineX, &f->lineXCapacity, visible + 1)) { ZovPortFree(stars); return 0; }

    // The selection is tied to the same condition as the caret: both show only in the focused,
    // editable field while caretVisible is set.
    int focused = d->textFocus == f && d->caretVisible && !(f->flags & ZovEditReadOnly);
    int selA = f->anchor < f->caret ? f->anchor : f->caret, selB = f->anchor < f->caret ? f->caret : f->anchor;
    ZovPaint *textPaint = NULL, *selectedPaint = NULL, *boxPaint = NULL;
    int imgX = 0, imgY = 0;
    ZovInstance *inst = NULL;   /* the host draws into the band it is given: no instance needed */
    if (draw) {
        if (outlines) {
            textPaint = solidPaint(o, 1, f->colour, cx);
            selectedPaint = solidPaint(o, 3, 0xFFFFFFFFu, cx);
            boxPaint = solidPaint(o, 2, 0xFF000000u, cx);
            if (!textPaint || !selectedPaint || !boxPaint) { ZovPortFree(stars); return 0; }
        } else {
            ZovRect r;
            ZovMatrixTransformRect(full, &f->character->bounds, &r);
            imgX = r.xmin / S;
            imgY = r.ymin / S;
            // Rounds the right and bottom edges up so that a partly covered pixel belongs to the
            // image: with S = 4, units 10 to 45 give imgX 2 and a width of 10. If the image cannot
            // be made, only drawing is given up, and the loop still fills lineX.
            int w = (r.xmax + S - 1) / S - imgX, h = (r.ymax + S - 1) / S - imgY;
            if (w < 1 || h < 1 || w > ImageMax || h > ImageMax || !makeImage(f, w, h)) draw = 0;
        }
    }
    for (int n = 0; n < visible; ++n) {
        int line = f->firstLine + n;
        if (line >= f->lineCount) break;
        int start = ZovEditTextLineStart(f, line), end = ZovEditTextLineEnd(f, line);
        int32_t x = f->box.xmin + f->leftMargin;
        if (line == 0 || (start > 0 && f->text[start - 1] == 13)) x += f->indent;
        int from = start + ((f->flags & ZovEditWordWrap) ? 0 : f->hscroll);
        if (from > end) from = end;
        int to = from;
        int32_t right = f->box.xmax - f->rightMargin, lineW = 0;
        while (to < end && f->text[to] != 10 && f->text[to] != 13) {
            // Without word wrap the line is cut at the right edge, but at least one unit is kept
            // however narrow the box. Wrapped lines were already cut when they were broken.
            if (!(f->flags & ZovEditWordWrap) && x + lineW + f->widths[to] > right && to > from) break;
            lineW += f->widths[to];
            to++;
        }
        /* The last line holds the end of the text, not a break. */
        if (line == f->lineCount - 1) end = f->length;
        // Room left over in the line: of 600 twips, alignment 1 puts all before the text,
        // alignment 2 puts 300.
        int32_t slack = f->box.xmax - f->box.xmin - f->leftMargin - f->rightMargin - lineW;
        if (f->alignment == 1) x += slack;
        else if (f->alignment == 2) x += slack / 2;
        f->lineX[n] = x;
        int32_t top = f->box.ymin + n * f->lineHeight;
        if (!draw) continue;
        // The end of a wrapped line is also the start of the next: with starts 0 and 3, caret 3
        // fits both ranges. Asking for the caret's line keeps it from being drawn twice.
        int caretHere = focused && selA == selB && f->caret >= from && f->caret <= to &&
                        ZovEditTextLineOf(f, f->caret) == line;
        if (outlines) {
            // From the 1024-unit em to twips in 16.16: a height of 240 gives 15360, about 0.23.
            ZovFixed scale = (ZovFixed)(((int64_t)f->fontHeight << 16) / 1024);
            int32_t cxp = x;
            for (int i = from; i < to; ++i) {
                int32_t w = f->widths[i];
                int sel = focused && i >= selA && i < selB;
                if (sel) {
                    ZovRect r = {cxp, cxp + w, top, top + f->lineHeight};
                    if (!ZovObjectAddRect(o, &r, full, boxPaint)) ok = 0;
                }
                int g = ZovEditTextGlyphIndex(f, shown[i], &desc);
                if (g != 0xFFFF && !ZovObjectAddGlyph(o, desc.font, g, scale, cxp, top + f->ascent, full,
                                                     sel ? selectedPaint : textPaint))
                    ok = ok && g >= desc.font->glyphCount;
                cxp += w;
            }
            if (caretHere) {
                int32_t at = x + spanWidth(f, from, f->caret);
                ZovRect r = {at, at + 20, top, top + f->lineHeight};
                if (!ZovObjectAddRect(o, &r, full, boxPaint)) ok = 0;
            }
        } else if (f->hostFont && ZovBitmapHasPixels(&f->image)) {
            ZovPoint p = {x, top}, q;
            ZovMatrixTransformPoint(full, &p, &q);
            ZovPoint p2 = {x, top + f->lineHeight}, q2;
            ZovMatrixTransformPoint(full, &p2, &q2);
            // Positions become pixels relative to the image's corner. With S = 4 and imgY = 5, a
            // line from 100 to 160 sub-pixels gets py 20 and a band of 15.
            int px = q.x / S - imgX, py = q.y / S - imgY, bandH = (q2.y - q.y) / S;
            int selFrom = -1, selTo = -1, caretX = -1;
            if (focused && selA < selB && selB > from && selA < to) {
                // Clips the selection to the shown units and measures both ends from the first of
                // them, as whole runs, so that they match the text the host draws in one piece.
                int a = selA > from ? selA : from, b = selB < to ? selB : to;
                selFrom = a > from ? ZovPortTextWidth(f->hostFont, shown + from, a - from) : 0;
                selTo = ZovPortTextWidth(f->hostFont, shown + from, b - from);
            }
            if (caretHere)
                caretX = f->caret > from ? ZovPortTextWidth(f->hostFont, shown + from, f->caret - from) : 0;
            ZovEditTextFinishLine(f, inst, shown + from, to - from, px, py, bandH, selFrom, selTo, caretX);
        }
    }
    // The image becomes one paint only after all its lines are finished.
    if (draw && !outlines && f->image.pixels && !ZovEditTextImageCharacters(f, cx, imgX, imgY, S)) ok = 0;
    if (draw && (f->flags & ZovEditBorder) && !ZovEditTextBorder(f, full, S)) ok = 0;
    ZovPortFree(stars);
    int32_t dist = (int32_t)(((int64_t)(f->fontHeight + f->leading) * full->d >> 16) / S);
    f->lineHeightPx = dist;
    // A field flipped upside down, or a negative leading larger than the font height, gives a
    // negative distance. The field then counts as not laid out and gives up its host font.
    if (dist < 0) {
        if (f->hostFont) { ZovPortFontFree(f->hostFont); f->hostFont = NULL; }
        return 0;
    }
    f->laidOut = 1;
    (void)ok;
    // A rectangle or glyph that could not be added does not undo the layout, since the line data
    // is complete without it.
    return 1;
}
