// Colour spaces parsed into one record, colour components from operands, and packing into the
// RGBA word the document tree carries. Only the device families (and the calibrated and ICC
// forms mapped onto them) give real colours; the others paint as translucent mid-grey.
#include "pdf_content.h"

#include <cstring>

namespace {

// Turns colour space objects and colour operators into a PdfColour record, and that record into
// four colour bytes. The space is chosen first, as a kind and a component count; the operand
// setter then uses the count to decide how many operands to store, so the two steps cannot be
// swapped. parseSpace and Pdf_parseIccBased call each other for spaces built on other spaces,
// while bare names go through Pdf_setDeviceColourSpace, which falls back on the ColorSpace
// resources. The PdfOp functions apply this to the current graphics state, lower case for the fill
// colour and upper case for the stroke colour.
struct Family {
    const char *name;
    int32_t kind;
    int32_t count;
};

// The calibrated spaces share the kind of their device counterparts. Lab keeps a kind of its own,
// so its three operands are stored, but Pdf_packColour has no case for it.
const Family kFamilies[] = {{"DeviceGray", PDF_CS_GRAY, 1}, {"CalGray", PDF_CS_GRAY, 1}, {"G", PDF_CS_GRAY, 1},
                            {"DeviceRGB", PDF_CS_RGB, 3},   {"CalRGB", PDF_CS_RGB, 3},   {"RGB", PDF_CS_RGB, 3},
                            {"DeviceCMYK", PDF_CS_CMYK, 4}, {"CalCMYK", PDF_CS_CMYK, 4}, {"CMYK", PDF_CS_CMYK, 4},
                            {"Lab", PDF_CS_LAB, 3}};

const Family *findFamily(const char *name)
{
    for (const Family &f : kFamilies)
        if (strcmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

// Zeroes the components too, so a newly parsed space starts without the values of the one before.
// Both kinds are set by name, so nothing here depends on PDF_CS_NONE being zero.
void reset(PdfColour *c)
{
    memset(c, 0, sizeof *c);
    c->kind = PDF_CS_NONE;
    c->baseKind = PDF_CS_NONE;
}

float clamp01(float v) { return !(v > 0) ? 0 : v > 1 ? 1 : v; } // NaN counts as 0

// Declared ahead because it and parseSpace call each other.
int Pdf_parseIccBased(PdfDocument *pdf, PdfObject *array, PdfColour *c, int depth);

// After an error the record may be reset or partly filled, so it no longer holds the old colour.
// The depth rises by one for each alternate space entered: a Separation over an ICCBased space
// with an Alternate is parsed at depths 0, 1 and 2.
int parseSpace(PdfDocument *pdf, PdfColour *c, PdfObject *space, int depth)
{
    if (depth > 8)
        return PDF_ERR_SYNTAX; // colour spaces nested inside one another without end
    reset(c);
    int e = Pdf_resolve(pdf, &space);
    if (e)
        return e;
    if (space && space->kind == PDF_NAME)
        return Pdf_setDeviceColourSpace(pdf, c, space->v.name);
    if (!space || space->kind != PDF_ARRAY)
        return PDF_ERR_SYNTAX;
    PdfObject *first = nullptr;
    const char *name = nullptr;
    if ((e = Pdf_arrayGet(pdf, space, 0, &first)) != 0 || (e = Pdf_getName(pdf, first, &name)) != 0)
        return e;
    // Only the first element matters for these families. The parameters of a calibrated space are
    // not read, so a CalRGB array becomes plain RGB with three components.
    if (const Family *f = findFamily(name)) {
        c->kind = f->kind;
        c->count = c->baseCount = f->count;
        return 0;
    }
    if (strcmp(name, "ICCBased") == 0)
        return Pdf_parseIccBased(pdf, space, c, depth);
    if (strcmp(name, "Indexed") == 0 || strcmp(name, "I") == 0) {
        PdfObject *base = nullptr, *hival = nullptr, *lookup = nullptr;
        if ((e = Pdf_arrayGet(pdf, space, 1, &base)) != 0)
            return e;
        // Only the family name of the base is needed: an array base is reduced to its first
        // element, and an ICCBased one to the name of its Alternate.
        const char *baseName = nullptr;
        if (base && base->kind == PDF_ARRAY) {
            PdfObject *b0 = nullptr;
            if ((e = Pdf_arrayGet(pdf, base, 0, &b0)) != 0 || (e = Pdf_getName(pdf, b0, &baseName)) != 0)
                return e;
            if (strcmp(baseName, "ICCBased") == 0) {
                PdfObject *stream = nullptr, *alt = nullptr;
                if ((e = Pdf_arrayGet(pdf, base, 1, &stream)) != 0 || (e = Pdf_dictGet(pdf, stream, "Alternate", &alt)))
                    return e;
                if (!alt)
                    return PDF_ERR_SYNTAX;
                if ((e = Pdf_getName(pdf, alt, &baseName)) != 0)
                    return e;
            }
        } else if ((e = Pdf_getName(pdf, base, &baseName)) != 0) {
            return e;
        }
        const Family *f = findFamily(baseName);
        if (!f)
            return PDF_ERR_SYNTAX;
        int32_t hi = 0;
        if ((e = Pdf_arrayGet(pdf, space, 2, &hival)) != 0 || (e = Pdf_getInt(pdf, hival, &hi)) != 0 ||
            (e = Pdf_arrayGet(pdf, space, 3, &lookup)) != 0)
            return e;
        // An Indexed colour takes one operand, the index, whatever its base needs. With a
        // DeviceRGB base and a hival of 255, count is 1, baseCount is 3 and indexes 0 to 255 are
        // accepted.
        c->kind = PDF_CS_INDEXED;
        c->count = 1;
        c->baseKind = f->kind;
        c->baseCount = f->count;
        c->hival = hi;
        // Only the kind of the lookup object is kept; Pdf_setColourComponents refuses an index
        // when it is neither a string nor a stream.
        c->lookupKind = Pdf_getKind(pdf, lookup);
        return 0;
    }
    if (strcmp(name, "Pattern") == 0) {
        c->kind = PDF_CS_PATTERN;
        PdfObject *base = nullptr;
        // A Pattern space with no base object is valid: e is 0 here and the count stays 0 from the
        // reset.
        if ((e = Pdf_arrayGet(pdf, space, 1, &base)) != 0 || !base)
            return e;
        const char *baseName = nullptr;
        if (base->kind == PDF_ARRAY) {
            PdfObject *b0 = nullptr;
            if ((e = Pdf_arrayGet(pdf, base, 0, &b0)) != 0 || (e = Pdf_getName(pdf, b0, &baseName)) != 0)
                return e;
            if (strcmp(baseName, "ICCBased") == 0)
                return Pdf_parseIccBased(pdf, base, c, depth + 1);
        } else if (base->kind == PDF_NAME) {
            baseName = base->v.name;
        } else {
            return PDF_ERR_COLOUR_SPACE;
        }
        const Family *f = findFamily(baseName);
        if (!f || f->kind == PDF_CS_LAB || strcmp(baseName, "CalGray") == 0)
            return PDF_ERR_COLOUR_SPACE;
        // The base is kept beside the Pattern kind, so a Pattern array over DeviceRGB ends with
        // kind PDF_CS_PATTERN, base kind RGB and a count of 3.
        c->baseKind = f->kind;
        c->count = c->baseCount = f->count;
        return 0;
    }
    if (strcmp(name, "Separation") == 0 || strcmp(name, "DeviceN") == 0) {
        PdfObject *alt = nullptr;
        // Element 2 is the alternate space. It is parsed into the same record, so c already
        // describes the alternate when the code below adjusts it.
        if ((e = Pdf_arrayGet(pdf, space, 2, &alt)) != 0 || (e = parseSpace(pdf, c, alt, depth + 1)) != 0)
            return e;
        // The first letter is enough to tell the two names apart. A Separation moves the
        // alternate's kind to baseKind and takes a single operand: over DeviceCMYK it ends with
        // count 1 and baseCount 4.
        if (name[0] == 'S') {
            c->baseKind = c->kind;
            c->kind = PDF_CS_SEPARATION;
            c->count = 1;
        }
        return 0;
    }
    return PDF_ERR_SYNTAX;
}

// The profile data is not read. An Alternate decides the space when there is one; otherwise N
// does, with 1 for grey, 3 for RGB and 4 for CMYK, and any other N is refused.
int Pdf_parseIccBased(PdfDocument *pdf, PdfObject *array, PdfColour *c, int depth)
{
    PdfObject *stream = nullptr, *alt = nullptr;
    int e = Pdf_arrayGet(pdf, array, 1, &stream);
    if (!e)
        e = Pdf_dictGet(pdf, stream, "Alternate", &alt);
    if (e)
        return e;
    if (alt)
        return parseSpace(pdf, c, alt, depth + 1);
    int32_t n = 0;
    int present = 0;
    if ((e = Pdf_dictGetInt(pdf, stream, "N", &n, &present)) != 0)
        return e;
    reset(c);
    c->count = c->baseCount = n;
    if (n == 1)
        c->kind = PDF_CS_GRAY;
    else if (n == 3)
        c->kind = PDF_CS_RGB;
    else if (n == 4)
        c->kind = PDF_CS_CMYK;
    else
        return PDF_ERR_SYNTAX;
    return 0;
}

// The operands are cleared on failure too; otherwise Pdf_runContentCommand would find them left
// over and return that error instead of this one.
int setComponentsOp(PdfDocument *pdf, PdfContentContext *ctx, PdfColour *c)
{
    const int e = Pdf_setColourComponents(pdf, c, ctx->operandCount, ctx);
    Pdf_clearOperands(pdf, ctx);
    return e;
}

// The space must be set before the components: after an RGB colour, the g operator first brings
// the count down to 1, then stores its one operand.
int deviceOp(PdfDocument *pdf, PdfContentContext *ctx, PdfColour *c, const char *name)
{
    const int e = Pdf_setDeviceColourSpace(pdf, c, name);
    if (e) {
        Pdf_clearOperands(pdf, ctx);
        return e;
    }
    return setComponentsOp(pdf, ctx, c);
}

int spaceOp(PdfDocument *pdf, PdfContentContext *ctx, PdfColour *c)
{
    PdfObject *o;
    int e = Pdf_popObject(ctx, &o);
    if (e)
        return e;
    // The parse stores only kinds and numbers in the record, so the popped object can be freed at
    // once, whether or not the parse succeeded.
    e = Pdf_parseColourSpace(pdf, c, o);
    Pdf_freeObject(pdf, o);
    return e;
}

} // namespace

int Pdf_parseColourSpace(PdfDocument *pdf, PdfColour *colour, PdfObject *space)
{
    return parseSpace(pdf, colour, space, 0);
}

// The built-in names are tested before the resources, so a resource of the same name cannot
// replace them. The components are left as they were.
int Pdf_setDeviceColourSpace(PdfDocument *pdf, PdfColour *c, const char *name)
{
    if (strcmp(name, "DeviceGray") == 0 || strcmp(name, "G") == 0) {
        c->kind = PDF_CS_GRAY;
        c->count = c->baseCount = 1;
        return 0;
    }
    if (strcmp(name, "DeviceRGB") == 0 || strcmp(name, "RGB") == 0) {
        c->kind = PDF_CS_RGB;
        c->count = c->baseCount = 3;
        return 0;
    }
    if (strcmp(name, "DeviceCMYK") == 0 || strcmp(name, "CMYK") == 0 || strcmp(name, "CalCMYK") == 0) {
        c->kind = PDF_CS_CMYK;
        c->count = c->baseCount = 4;
        return 0;
    }
    if (strcmp(name, "Pattern") == 0) {
        c->kind = PDF_CS_PATTERN;
        return 0;
    }
    // Without a document there are no resources to search, so only the names above are known.
    if (!pdf)
        return PDF_ERR_SYNTAX;
    PdfObject *space = nullptr;
    const int e = Pdf_findResource(pdf, "ColorSpace", name, &space);
    if (e)
        return e;
    if (!space)
        return PDF_ERR_SYNTAX;
    if (space->kind == PDF_NAME && strcmp(space->v.name, name) == 0)
        return PDF_ERR_SYNTAX; // a resource that names itself
    return Pdf_parseColourSpace(pdf, c, space);
}

// Reads the top n operands in the order they were written and leaves them on the stack;
// setComponentsOp clears them afterwards.
int Pdf_setColourComponents(PdfDocument *pdf, PdfColour *c, uint32_t n, PdfContentContext *ctx)
{
    if (c->kind == PDF_CS_INDEXED) {
        if (n != 1)
            return PDF_ERR_SYNTAX;
        int32_t index = 0;
        int e = Pdf_getInt(pdf, ctx->operands[ctx->operandCount - 1], &index);
        if (e)
            return PDF_ERR_SYNTAX;
        const int kind = c->lookupKind;
        // Valid indexes run from 0 to hival inclusive.
        if (index < 0 || index > c->hival || (kind != PDF_STRING && kind != PDF_STREAM))
            return PDF_ERR_SYNTAX;
        return 0;
    }
    if (c->kind == PDF_CS_PATTERN)
        return 0;
    // Extra operands are ignored and missing ones leave the later components unchanged. With four
    // operands for an RGB colour, the first three written are stored.
    uint32_t take = n;
    if (take > uint32_t(c->count))
        take = uint32_t(c->count);
    if (take > 8)
        take = 8;
    const uint32_t bottom = ctx->operandCount - n;
    for (uint32_t i = 0; i < take; i++) {
        const int e = Pdf_getNumber(pdf, ctx->operands[bottom + i], &c->components[i]);
        if (e)
            return e;
    }
    return 0;
}

// Stores the smaller of the two counts, and at most 8 values; the other components keep what they
// had.
void Pdf_setColourValues(PdfColour *c, int32_t count, const float *values)
{
    const int32_t n = count < c->count ? count : c->count;
    for (int32_t i = 0; i < n && i < 8; i++)
        c->components[i] = values[i];
}

// Components are truncated, not rounded: 0.5 gives 127.5 and is stored as 127.
void Pdf_packColour(PdfDocument *, uint8_t out[4], const PdfColour *c)
{
    const float *v = c->components;
    switch (c->kind) {
    case PDF_CS_GRAY:
        out[0] = out[1] = out[2] = uint8_t(clamp01(v[0]) * 255.0f);
        out[3] = 255;
        return;
    case PDF_CS_RGB:
        for (int i = 0; i < 3; i++)
            out[i] = uint8_t(clamp01(v[i]) * 255.0f);
        out[3] = 255;
        return;
    // Black is taken off each channel together with its ink: cyan 0.25 and black 0.25 leave 0.5,
    // stored as 127. The clamp catches ink sums above 1.
    case PDF_CS_CMYK:
        for (int i = 0; i < 3; i++)
            out[i] = uint8_t(clamp01(1.0f - v[i] - v[3]) * 255.0f);
        out[3] = 255;
        return;
    // Lab, Indexed, Pattern and Separation colours end here, as does a record with no space set.
    // Alpha is 128 as well.
    default:
        out[0] = out[1] = out[2] = out[3] = 128;
        return;
    }
}

// Red goes into the lowest byte on any machine, because the word is built by shifts: opaque red is
// 0xFF0000FF and the fallback grey is 0x80808080.
uint32_t Pdf_packColourWord(const PdfColour *c)
{
    uint8_t b[4];
    Pdf_packColour(nullptr, b, c);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint32_t Pdf_packColourRgb(PdfDocument *, const PdfColour *c) { return Pdf_packColourWord(c) & 0xFFFFFF; }

// Replaces a name object in place with a copy of the resource it refers to. Objects that are not
// names, and the names listed here, are left alone and count as success.
int Pdf_resolveColourSpaceName(PdfDocument *pdf, PdfObject *obj)
{
    if (!obj || obj->kind != PDF_NAME)
        return 0;
    const char *n = obj->v.name;
    static const char *const kDevice[] = {"DeviceGray", "G", "DeviceRGB", "RGB", "DeviceCMYK", "CMYK", "Pattern"};
    for (const char *d : kDevice)
        if (strcmp(n, d) == 0)
            return 0;
    PdfObject *space = nullptr;
    int e = Pdf_findResource(pdf, "ColorSpace", n, &space);
    if (e)
        return e;
    if (!space)
        return PDF_ERR_SYNTAX;
    // The copy is made before the old contents are released, so a failed copy leaves the caller's
    // object intact.
    PdfObject copy;
    if ((e = Pdf_copyObject(pdf, &copy, space, 1)) != 0)
        return e;
    PdfObject_release(obj, 1); // a copied name owns its text
    copy.owner = nullptr;
    *obj = copy;
    return 0;
}

int PdfOp_cs(PdfDocument *pdf, PdfContentContext *ctx) { return spaceOp(pdf, ctx, &ctx->gstate->fill); }
int PdfOp_CS(PdfDocument *pdf, PdfContentContext *ctx) { return spaceOp(pdf, ctx, &ctx->gstate->stroke); }
int PdfOp_sc(PdfDocument *pdf, PdfContentContext *ctx) { return setComponentsOp(pdf, ctx, &ctx->gstate->fill); }
int PdfOp_SC(PdfDocument *pdf, PdfContentContext *ctx) { return setComponentsOp(pdf, ctx, &ctx->gstate->stroke); }
int PdfOp_g(PdfDocument *pdf, PdfContentContext *ctx) { return deviceOp(pdf, ctx, &ctx->gstate->fill, "DeviceGray"); }
int PdfOp_G(PdfDocument *pdf, PdfContentContext *ctx) { return deviceOp(pdf, ctx, &ctx->gstate->stroke, "DeviceGray"); }
int PdfOp_rg(PdfDocument *pdf, PdfContentContext *ctx) { return deviceOp(pdf, ctx, &ctx->gstate->fill, "DeviceRGB"); }
int PdfOp_RG(PdfDocument *pdf, PdfContentContext *ctx) { return deviceOp(pdf, ctx, &ctx->gstate->stroke, "DeviceRGB"); }
int PdfOp_k(PdfDocument *pdf, PdfContentContext *ctx) { return deviceOp(pdf, ctx, &ctx->gstate->fill, "DeviceCMYK"); }
int PdfOp_K(PdfDocument *pdf, PdfContentContext *ctx) { return deviceOp(pdf, ctx, &ctx->gstate->stroke, "DeviceCMYK"); }
