// Resources along the page-tree path and inside forms, the Do operator with form XObjects
// (and annotation appearances placed into their rectangles), and inline image data consumed
// so that the content after it stays in step.
#include "pdf_image.h"

#include "pal_mem.h"

#include <cstring>

namespace {

void multiply(const float a[6], const float b[6], float out[6])
{
    // a then b: a point goes through a first.
    const float r[6] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
                        a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
    memcpy(out, r, sizeof r);
}

void transformBox(const float m[6], const float in[4], float out[4])
{
    const float xs[2] = {in[0], in[2]}, ys[2] = {in[1], in[3]};
    for (int i = 0; i < 4; i++) {
        const float x = xs[i & 1], y = ys[i >> 1];
        const float tx = m[0] * x + m[2] * y + m[4], ty = m[1] * x + m[3] * y + m[5];
        if (i == 0 || tx < out[0])
            out[0] = tx;
        if (i == 0 || ty < out[1])
            out[1] = ty;
        if (i == 0 || tx > out[2])
            out[2] = tx;
        if (i == 0 || ty > out[3])
            out[3] = ty;
    }
}

} // namespace

int Pdf_pushResources(PdfDocument *pdf, PdfObject *dict)
{
    auto *link = static_cast<PdfResourceLink *>(Pal_Mem_malloc(sizeof(PdfResourceLink)));
    if (!link)
        return PDF_NO_MEMORY;
    link->dict = dict;
    link->next = pdf->resources;
    pdf->resources = link;
    return 0;
}

void Pdf_popResources(PdfDocument *pdf)
{
    PdfResourceLink *link = pdf->resources;
    if (!link)
        return;
    pdf->resources = link->next;
    Pal_Mem_free(link);
}

void Pdf_popAllResources(PdfDocument *pdf)
{
    while (pdf->resources)
        Pdf_popResources(pdf);
}

int Pdf_findResource(PdfDocument *pdf, const char *category, const char *name, PdfObject **out)
{
    *out = nullptr;
    for (PdfResourceLink *l = pdf->resources; l; l = l->next) {
        PdfObject *cat = nullptr;
        int e = Pdf_dictGet(pdf, l->dict, category, &cat);
        if (e == PDF_ERR_NOT_DICT)
            continue; // a broken Resources entry hides nothing
        if (e)
            return e;
        if (!cat)
            continue;
        PdfObject *v = nullptr;
        e = Pdf_dictGet(pdf, cat, name, &v);
        if (e == PDF_ERR_NOT_DICT)
            continue;
        if (e)
            return e;
        if (v) {
            *out = v;
            return 0;
        }
    }
    return 0;
}

int Pdf_runFormXObject(PdfDocument *pdf, PdfContentContext *ctx, PdfObject *form, const float *rect)
{
    float matrix[6] = {1, 0, 0, 1, 0, 0}, bbox[4] = {0, 0, 0, 0};
    PdfObject *m = nullptr, *b = nullptr, *res = nullptr, *type = nullptr;
    // Only forms of type 1 are known; any other is passed over.
    int e = Pdf_dictGet(pdf, form, "FormType", &type);
    if (e)
        return e;
    if (type && !(type->kind == PDF_INT && type->v.i == 1))
        return 0;
    e = Pdf_dictGet(pdf, form, "Matrix", &m);
    if (!e && m)
        e = Pdf_getNumberArray(pdf, m, 6, matrix);
    if (!e && (e = Pdf_dictGet(pdf, form, "BBox", &b)) == 0 && b)
        e = Pdf_getNumberArray(pdf, b, 4, bbox);
    if (!e)
        e = Pdf_dictGet(pdf, form, "Resources", &res);
    if (e)
        return e;
    if (rect) {
        // An appearance: its box, through its matrix, is mapped onto the annotation's rectangle.
        float box[4];
        transformBox(matrix, bbox, box);
        const float w = box[2] - box[0], h = box[3] - box[1];
        const float sx = w != 0 ? (rect[2] - rect[0]) / w : 1, sy = h != 0 ? (rect[3] - rect[1]) / h : 1;
        const float fit[6] = {sx, 0, 0, sy, rect[0] - box[0] * sx, rect[1] - box[1] * sy};
        multiply(matrix, fit, matrix);
    }
    return Pdf_runContentStreams(pdf, form, ctx, matrix, b ? bbox : nullptr, res);
}

int PdfOp_Do(PdfDocument *pdf, PdfContentContext *ctx)
{
    PdfObject *nameObj;
    const char *name;
    int e = Pdf_popName(pdf, ctx, &nameObj, &name);
    if (e)
        return e;
    e = Pdf_doXObject(pdf, ctx, name);
    Pdf_freeObject(pdf, nameObj);
    return e;
}

int Pdf_doXObject(PdfDocument *pdf, PdfContentContext *ctx, const char *name)
{
    PdfObject *xobj = nullptr;
    int e = Pdf_findResource(pdf, "XObject", name, &xobj);
    if (!e && !xobj)
        e = PDF_ERR_SYNTAX;
    const char *subtype = nullptr;
    if (!e)
        e = Pdf_dictGetName(pdf, xobj, "Subtype", &subtype);
    if (!e && subtype && strcmp(subtype, "Form") == 0) {
        e = Pdf_flushText(pdf, ctx);
        if (!e)
            e = Pdf_runFormXObject(pdf, ctx, xobj, nullptr);
        // A form that draws itself fails all the way up (so that it cannot multiply); the page
        // around it goes on.
        if (e == PDF_ERR_TOO_DEEP && pdf->nesting <= 1) {
            Pdf_deferError(pdf, e);
            e = 0;
        }
    } else if (!e && subtype && strcmp(subtype, "Image") == 0) {
        e = Pdf_doImage(pdf, ctx, xobj);
        if (e && e != PDF_NO_MEMORY && e != PDF_STOPPED) {
            Pdf_deferError(pdf, e); // the picture is lost alone
            e = 0;
        }
    }
    return e;
}


int PdfOp_ID(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_doInlineImage(pdf, ctx); }

int Pdf_doInlineImage(PdfDocument *pdf, PdfContentContext *ctx)
{
    // One white-space byte separates "ID" from the data and is not part of it.
    const int sep = PdfLexer_getByte(ctx->reader);
    if (sep != -1 && !Pdf_isWhite(sep))
        PdfLexer_unget(ctx->reader, sep);
    // The operands are the image dictionary's keys and values; build it so that its filters can
    // be undone, then read the data up to "EI".
    PdfObject *dict = nullptr;
    int e = PdfDict_create(&dict);
    if (!e && ctx->operandCount % 2)
        e = PDF_ERR_SYNTAX;
    for (uint32_t i = 0; !e && i + 1 < ctx->operandCount; i += 2) {
        PdfObject *key = ctx->operands[i], *value = ctx->operands[i + 1];
        ctx->operands[i] = ctx->operands[i + 1] = nullptr;
        e = PdfDict_add(pdf, dict, key, value);
    }
    for (uint32_t i = 0; i < ctx->operandCount; i++) {
        Pdf_freeObject(pdf, ctx->operands[i]);
        ctx->operands[i] = nullptr;
    }
    ctx->operandCount = 0;
    if (!e && pdf->imagesEnabled) {
        // The same data met again on this page (a form drawn once more) is the picture already
        // made: its bytes are passed over without being read as content.
        const uint32_t colour = Pdf_imageKeyColour(pdf, dict, Pdf_packColourRgb(pdf, &ctx->gstate->fill));
        int32_t number = -1, generation = -1, start = 0;
        const int known = PdfLexer_queryPosition(ctx->reader, &number, &generation, &start);
        PdfImageCacheEntry *cached = known ? Pdf_findCachedImage(pdf, number, generation, start, colour) : nullptr;
        if (cached) {
            e = PdfLexer_skipTo(ctx->reader, PdfLexer_tell(ctx->reader) + Pdf_cachedDataLength(cached));
            if (!e)
                e = Pdf_placeCachedImage(pdf, ctx, cached);
        } else {
            Image *image = nullptr;
            int32_t w = 0, h = 0;
            e = Pdf_decodeAndCacheImage(pdf, dict, ctx->reader, Pdf_packColourRgb(pdf, &ctx->gstate->fill), &image, &w,
                                        &h);
            if (!e)
                e = Pdf_placeImage(pdf, ctx, image, w, h);
        }
        // A picture that cannot be made is lost alone; the page goes on after its data.
        if (e && e != PDF_NO_MEMORY && e != PDF_STOPPED) {
            Pdf_deferError(pdf, e);
            e = 0;
        }
    } else {
        // Images are off, or the dictionary is broken: the data up to the end marker is skipped
        // undecoded.
        Pdf_skipInlineData(pdf, ctx->reader);
    }
    if (dict) {
        PdfObject_release(dict, 0);
        Pal_Mem_free(dict);
    }
    return e;
}


