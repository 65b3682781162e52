// The content interpreter: operands on a bounded stack, operators dispatched through one table
// that also says in which states each is accepted and what state follows, nested runs for
// forms and glyph procedures, and the page's content streams joined into one reader.
#include "pdf_content.h"

#include "edr_node.h"
#include "edr_style.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "path.h"

#include <cstring>

namespace {

// Reads content object by object, stacks the operands and calls the handler that kOps holds for
// each keyword. Pdf_beginContent builds the context with its first graphics state and page matrix,
// the run functions work on it, and Pdf_endContent flushes what is pending and frees it.
// Pdf_runContentStreams opens and joins the stream parts, then reaches Pdf_runContent through
// Pdf_runNestedContent, which sets up the reader, matrix, clip and resources. The operator state
// belongs to one run, while the operand stack and graphics states live in the context and are
// shared by nested runs.
enum {
    ST_PAGE = 1,
    ST_PATH = 2,
    ST_CLIP = 3,
    ST_TEXT = 4,
    ST_IMAGE = 5,
    // One bit per state lets an operator's accepted states fit in a byte: B1 is 2 and BALL is 62.
    // States start at 1, which leaves 0 in the next column to mean that the state stays as it is.
    B1 = 1 << ST_PAGE,
    B2 = 1 << ST_PATH,
    B3 = 1 << ST_CLIP,
    B4 = 1 << ST_TEXT,
    B5 = 1 << ST_IMAGE,
    BALL = B1 | B2 | B3 | B4 | B5
};

// Takes no operands, so any written before such an operator are reported as left over by
// Pdf_runContentCommand. The opExpect handlers below also draw nothing, but check for an exact
// operand count.
int opNothing(PdfDocument *, PdfContentContext *) { return 0; }
int opExpect0(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_expectOperands(pdf, ctx, 0); }
int opExpect1(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_expectOperands(pdf, ctx, 1); }
int opExpect2(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_expectOperands(pdf, ctx, 2); }
int opExpect6(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_expectOperands(pdf, ctx, 6); }

int opNumber(PdfDocument *pdf, PdfContentContext *ctx)
{
    float v;
    return Pdf_popNumber(pdf, ctx, &v);
}

int opName(PdfDocument *pdf, PdfContentContext *ctx)
{
    PdfObject *o = nullptr;
    const char *n;
    const int e = Pdf_popName(pdf, ctx, &o, &n);
    Pdf_freeObject(pdf, o);
    return e;
}

// The keys and values after BI are stacked as operands until ID arrives, so the stack has to be
// empty at this point.
int opBI(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_expectOperands(pdf, ctx, 0); }

struct PdfOperator {
    PdfOperatorFn fn;
    uint8_t states;
    uint8_t next;
};

// Starts zeroed. A code with no row in kInit keeps a null fn and is handled as an operator out of
// place.
PdfOperator kOps[PDF_OPERATOR_COUNT];

struct OpInit {
    int code;
    PdfOperatorFn fn;
    uint8_t states;
    uint8_t next;
};

// Each row gives the operator code, handler, accepted states and following state. A simple filled
// path runs through 75 (PdfOp_m), which enters ST_PATH, 78 (PdfOp_l), which stays there, and 26
// (PdfOp_f), which returns to ST_PAGE.
const OpInit kInit[] = {
    {0, PdfOp_S, B2 | B3, ST_PAGE},        {1, PdfOp_Tr, B1 | B4, 0},          {2, PdfOp_J, B1 | B4, 0},
    {3, PdfOp_TJ, B4, 0},                  {4, PdfOp_s, B2 | B3, ST_PAGE},     {5, PdfOp_Ts, B1 | B4, 0},
    {6, PdfOp_v, B2 | B3, 0},              {7, PdfOp_CS, B1 | B2 | B4, 0},     {8, PdfOp_SC, B1 | B2 | B4, 0},
    {9, PdfOp_SC, B1 | B2 | B4, 0},        {10, PdfOp_c, B2 | B3, 0},          {11, PdfOp_Tc, B1 | B4, 0},
    {12, PdfOp_K, B1 | B2 | B4, 0},        {13, PdfOp_cs, B1 | B2 | B4, 0},    {14, PdfOp_sc, B1 | B2 | B4, 0},
    {15, PdfOp_sc, B1 | B4, 0},            {18, opExpect2, B1 | B4, 0},        {19, PdfOp_Td, B4, 0},
    {20, PdfOp_g, B1 | B2 | B4, 0},        {21, PdfOp_rg, B1 | B2 | B4, 0},    {22, PdfOp_n, B1 | B2 | B3, ST_PAGE},
    {23, opExpect6, B1, 0},                {25, PdfOp_gs, B1 | B4, 0},         {26, PdfOp_f, B2 | B3, ST_PAGE},
    {31, PdfOp_f, B2 | B3, ST_PAGE},       {32, PdfOp_Tf, B1 | B4, 0},         {33, opExpect2, B1, 0},
    {34, opNumber, B1 | B4, 0},            {35, opName, B1 | B4, 0},           {39, PdfOp_G, B1 | B2 | B4, 0},
    {40, PdfOp_re, B1 | B2 | B3, ST_PATH}, {42, PdfOp_B, B2 | B3, ST_PAGE},    {43, PdfOp_BT, B1, ST_TEXT},
    {44, PdfOp_dquote, B4, 0},             {45, PdfOp_TD, B4, 0},              {47, PdfOp_RG, B1 | B2 | B4, 0},
    {48, PdfOp_h, B2 | B3, 0},             {52, PdfOp_W, B1 | B2, ST_CLIP},    {53, opExpect1, B1, 0},
    {57, PdfOp_M, B1 | B4, 0},             {61, PdfOp_j, B1 | B4, 0},          {62, PdfOp_Tj, B4, 0},
    {66, PdfOp_Tz, B1 | B4, 0},            {68, PdfOp_quote, B4, 0},           {69, PdfOp_Do, B1, 0},
    {72, PdfOp_b, B2 | B3, ST_PAGE},       {73, PdfOp_ET, B4, ST_PAGE},        {75, PdfOp_m, B1 | B2 | B3, ST_PATH},
    {76, PdfOp_Tm, B4, 0},                 {78, PdfOp_l, B2 | B3, 0},          {79, opNothing, BALL, 0},
    {81, PdfOp_Q, B1, 0},                  {82, PdfOp_cm, B1, 0},              {83, opExpect2, B1 | B4, 0},
    {84, PdfOp_w, B1 | B2 | B4, 0},        {85, PdfOp_Tw, B1 | B4, 0},         {86, PdfOp_q, B1 | B2, 0},
    {87, PdfOp_Tstar, B4, 0},              {90, PdfOp_k, B1 | B2 | B4, 0},     {91, PdfOp_TL, B1 | B4, 0},
    {92, opExpect1, B1 | B4, 0},           {94, PdfOp_y, B2 | B3, 0},          {97, opBI, B1, ST_IMAGE},
    {99, PdfOp_ID, B5, ST_PAGE},           {102, opNothing, BALL, 0},          {104, PdfOp_fstar, B2 | B3, ST_PAGE},
    {107, opExpect0, B1 | B4, 0},          {108, PdfOp_Bstar, B2 | B3, ST_PAGE}, {110, opExpect2, B1 | B4, 0},
    {111, PdfOp_Wstar, B1 | B2, ST_CLIP},  {112, opExpect1, B1 | B4, 0},       {113, PdfOp_bstar, B2 | B3, ST_PAGE},
};

// Fills kOps during static initialisation. The code is used as an index without a check, so each
// row's code must be below PDF_OPERATOR_COUNT.
struct TableInit {
    TableInit()
    {
        for (const OpInit &o : kInit)
            kOps[o.code] = {o.fn, o.states, o.next};
    }
} kTableInit;

// A saved level can share its font with the level above it. The font is released only when the
// next outer level holds a different one, so two levels with the same font release it once, at the
// outer level. The outer level must therefore still exist when this runs.
void freeFontLevel(PdfGraphicsState *gs)
{
    if (gs->font && (!gs->saved || gs->saved->font != gs->font))
        Pdf_releaseFont(gs->font);
    gs->font = nullptr;
}

// A content run over one or more stream parts; the parts' chains are closed by the caller.
int runParts(PdfDocument *pdf, PdfContentContext *ctx, PdfStreamPart *parts, int32_t count, const float *matrix,
             const float *bbox, PdfObject *resources)
{
    Stream *joiner = nullptr;
    int e = Pdf_openContentJoiner(pdf, parts, count, &joiner);
    if (e)
        return e;
    PdfLexer *reader = nullptr;
    if ((e = PdfLexer_create(&reader, joiner)) == 0) {
        e = Pdf_runNestedContent(reader, pdf, ctx, matrix, bbox, resources);
        // The lexer reads from the joiner, so it goes first. The joiner is closed even when no
        // lexer could be created.
        PdfLexer_destroy(reader);
    }
    Stream_close(joiner);
    return e;
}

} // namespace

// The last operand written comes off first, so handlers receive their operands in reverse order.
// The caller takes over the object and has to free it; on an empty stack it gets null and an
// underflow error.
int Pdf_popObject(PdfContentContext *ctx, PdfObject **out)
{
    *out = nullptr;
    if (ctx->operandCount == 0)
        return PDF_ERR_OPERAND_UNDERFLOW;
    *out = ctx->operands[--ctx->operandCount];
    return 0;
}

// The operand is used up even when it is not a number, so a failed pop still shortens the stack by
// one.
int Pdf_popNumber(PdfDocument *pdf, PdfContentContext *ctx, float *out)
{
    PdfObject *o;
    int e = Pdf_popObject(ctx, &o);
    if (e)
        return e;
    e = Pdf_getNumber(pdf, o, out);
    Pdf_freeObject(pdf, o);
    return e;
}

int Pdf_popInt(PdfDocument *pdf, PdfContentContext *ctx, int32_t *out)
{
    PdfObject *o;
    int e = Pdf_popObject(ctx, &o);
    if (e)
        return e;
    e = Pdf_getInt(pdf, o, out);
    Pdf_freeObject(pdf, o);
    return e;
}

// On success the object is returned along with the name, and the caller frees it once the name is
// no longer needed. On a wrong type it is freed here and the caller gets a null object.
int Pdf_popName(PdfDocument *pdf, PdfContentContext *ctx, PdfObject **obj, const char **name)
{
    *obj = nullptr;
    *name = nullptr;
    PdfObject *o;
    int e = Pdf_popObject(ctx, &o);
    if (e)
        return e;
    if ((e = Pdf_getName(pdf, o, name)) != 0) {
        Pdf_freeObject(pdf, o);
        return e;
    }
    *obj = o;
    return 0;
}

void Pdf_clearOperands(PdfDocument *pdf, PdfContentContext *ctx)
{
    while (ctx->operandCount > 0)
        Pdf_freeObject(pdf, ctx->operands[--ctx->operandCount]);
}

// The count is read before the stack is cleared, and the stack ends up empty whatever the result.
// With 2 expected, 3 operands give PDF_ERR_OPERANDS_LEFT and 1 gives an underflow.
int Pdf_expectOperands(PdfDocument *pdf, PdfContentContext *ctx, uint32_t n)
{
    const uint32_t had = ctx->operandCount;
    Pdf_clearOperands(pdf, ctx);
    if (had > n)
        return PDF_ERR_OPERANDS_LEFT;
    return had < n ? PDF_ERR_OPERAND_UNDERFLOW : 0;
}

// On failure everything allocated here is freed again and *out stays null, so the caller has
// nothing to end.
int Pdf_beginContent(PdfDocument *pdf, Edr_Node *parent, PdfContentContext **out)
{
    *out = nullptr;
    auto *ctx = static_cast<PdfContentContext *>(Pal_Mem_calloc(1, sizeof(PdfContentContext)));
    auto *gs = static_cast<PdfGraphicsState *>(Pal_Mem_calloc(1, sizeof(PdfGraphicsState)));
    if (!ctx || !gs) {
        Pal_Mem_free(ctx);
        Pal_Mem_free(gs);
        return PDF_NO_MEMORY;
    }
    // Both colours start as grey with one component. The zeroed allocation makes that component 0,
    // which packs as opaque black.
    gs->fill.kind = gs->stroke.kind = PDF_CS_GRAY;
    gs->fill.baseKind = gs->stroke.baseKind = PDF_CS_NONE;
    gs->fill.count = gs->stroke.count = 1;
    gs->fill.baseCount = gs->stroke.baseCount = 1;
    gs->lineWidth = 1.0f;
    gs->miterLimit = 10.0f;
    gs->horizScale = 1.0f;
    ctx->gstate = gs;
    ctx->parent = parent;
    ctx->pdf = pdf;
    int e = Path_create(&ctx->path, 0x10000);
    if (e) {
        Pal_Mem_free(ctx);
        Pal_Mem_free(gs);
        return e;
    }
    Edr_PathList_init(&ctx->pathList);
    ctx->lastFontSize = 1.0f;
    ctx->lastWeight = PDF_KW_WEIGHT_400;
    ctx->lastVariant = ctx->lastStyle = PDF_KW_NORMAL;
    if ((e = Pdf_emitPageStart(pdf, ctx)) != 0) {
        Edr_PathList_finalise(&ctx->pathList);
        Path_destroy(ctx->path);
        Pal_Mem_free(ctx);
        Pal_Mem_free(gs);
        return e;
    }
    // The page matrix: PDF points to document units with the page's upper-left corner, as
    // the page is seen, at the origin.
    const float k = 65536.0f / 72.0f;
    // A page without boxes keeps these zeros and gets a plain scale with no offset or rotation.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t rot = 0;
    if (pdf->pageBoxes) {
        x0 = pdf->pageBoxes->crop[0];
        y0 = pdf->pageBoxes->crop[1];
        x1 = pdf->pageBoxes->crop[2];
        y1 = pdf->pageBoxes->crop[3];
        rot = pdf->pageBoxes->rotation;
    }
    float *m = gs->ctm;
    // Turns negative zero into plain zero: -k times a crop edge at 0 would otherwise leave -0 in
    // the matrix.
    auto z = [](float v) { return v == 0.0f ? 0.0f : v; };
    // Each branch moves a different crop corner to the origin, the one seen at the upper left
    // after rotation: lower left for 90, lower right for 180, upper right for 270. Negative angles
    // share the branch of the equal positive turn.
    if (rot == 90 || rot == -270) {
        m[0] = 0; m[1] = -k; m[2] = k; m[3] = 0; m[4] = z(-k * y0); m[5] = z(k * x0);
    } else if (rot == 180 || rot == -180) {
        m[0] = -k; m[1] = 0; m[2] = 0; m[3] = -k; m[4] = z(k * x1); m[5] = z(k * y0);
    } else if (rot == 270 || rot == -90) {
        m[0] = 0; m[1] = k; m[2] = -k; m[3] = 0; m[4] = z(k * y1); m[5] = z(-k * x1);
    } else {
        // Unrotated, y still grows upwards, so the page lies below the origin. With a crop box of
        // 0 0 612 792, m[5] is -720896: y = 792 maps to 0 and y = 0 maps to -720896.
        m[0] = k; m[1] = 0; m[2] = 0; m[3] = k; m[4] = z(-k * x0); m[5] = z(-k * y1);
    }
    gs->ctmClass = Pdf_classifyMatrix(m);
    *out = ctx;
    return 0;
}

// Flush errors are deferred rather than returned, so the context is freed in full whatever
// happens. Text is flushed before paths, and as Pdf_deferError keeps the first error, a text error
// wins.
int Pdf_endContent(PdfDocument *pdf, PdfContentContext *ctx)
{
    if (!ctx)
        return 0;
    int e = Pdf_flushText(pdf, ctx);
    if (e)
        Pdf_deferError(pdf, e);
    Edr_WordBuffer_finalise(&ctx->words);
    if ((e = Pdf_flushPaths(pdf, ctx)) != 0)
        Pdf_deferError(pdf, e);
    Edr_PathList_finalise(&ctx->pathList);
    Path_destroy(ctx->path);
    Path_destroy(ctx->textClip);
    Pal_Mem_free(ctx->lastFamily);
    // Walks from the innermost level outwards, since freeFontLevel looks at the font of the next
    // saved level, which must not be freed yet.
    while (PdfGraphicsState *gs = ctx->gstate) {
        ctx->gstate = gs->saved;
        freeFontLevel(gs);
        Pal_Mem_free(gs);
    }
    Pdf_clearOperands(pdf, ctx);
    Pal_Mem_free(ctx);
    return 0;
}

// Takes over op and frees it on each path. The state is changed through the pointer, for the next
// command of the same run.
int Pdf_runContentCommand(PdfDocument *pdf, PdfContentContext *ctx, PdfObject *op, int *state)
{
    const int code = op->v.i;
    const PdfOperator *entry = code >= 0 && code < PDF_OPERATOR_COUNT ? &kOps[code] : nullptr;
    int e = 0;
    // For example, PdfOp_Tj accepts only B4, which is 16; at page level the tested bit is 2, so
    // the operator is skipped and the run goes on.
    if (!entry || !entry->fn || !(entry->states & (1 << *state))) {
        // Out of place: the stream lost its way; drop the operands and carry on at page level.
        Pdf_clearOperands(pdf, ctx);
        *state = ST_PAGE;
        Pdf_freeObject(pdf, op);
        return 0;
    }
    e = entry->fn(pdf, ctx);
    // The state moves on even when the handler failed.
    if (entry->next)
        *state = entry->next;
    // Leftover operands are an error of their own. Two names before cs leave one behind, since the
    // handler pops only the last. A handler's own error is deferred first, because the return
    // value is about to be replaced.
    if (ctx->operandCount > 0) {
        if (e)
            Pdf_deferError(pdf, e);
        Pdf_clearOperands(pdf, ctx);
        e = PDF_ERR_OPERANDS_LEFT;
    }
    Pdf_freeObject(pdf, op);
    return e;
}

// Runs until the reader has no more objects, which is success, or until the first error. Each run
// starts at page level, and its state is lost when it returns.
int Pdf_runContent(PdfDocument *pdf, PdfContentContext *ctx)
{
    int state = ST_PAGE;
    uint32_t counter = 0;
    for (;;) {
        PdfObject *obj = nullptr;
        int e = Pdf_readObject(pdf, ctx->reader, &obj);
        if (e)
            return e;
        if (!obj)
            return 0;
        if (obj->kind != PDF_KEYWORD) {
            // The stack has not taken this object yet, so it is freed here. The operands already
            // stacked are left for the caller to clear.
            if (ctx->operandCount >= PDF_MAX_OPERANDS) {
                Pdf_freeObject(pdf, obj);
                return PDF_ERR_OPERAND_OVERFLOW;
            }
            ctx->operands[ctx->operandCount++] = obj;
            continue;
        }
        // True for the first command and each 32nd after it. The thread yields and looks for a
        // stop request only then, and a command's own error takes precedence over PDF_STOPPED.
        const bool poll = counter % 32 == 0;
        e = Pdf_runContentCommand(pdf, ctx, obj, &state);
        if (poll) {
            Pal_yield(0);
            if (!e && Pal_Thread_isStopRequested())
                e = PDF_STOPPED;
        }
        counter++;
        if (e)
            return e;
    }
}

// Runs another reader's content on the same context and puts the old reader back before each
// return that follows the switch. The first error met is the one returned.
int Pdf_runNestedContent(PdfLexer *reader, PdfDocument *pdf, PdfContentContext *ctx, const float *matrix,
                         const float *bbox, PdfObject *resources)
{
    if (pdf->nesting >= PDF_MAX_CONTENT_NESTING)
        return PDF_ERR_TOO_DEEP; // a form or glyph that draws itself, directly or not
    PdfLexer *saved = ctx->reader;
    ctx->reader = reader;
    // With neither matrix nor box no graphics state is saved, so changes made by the content stay
    // in the caller's state.
    const bool scoped = matrix || bbox;
    int e = 0;
    if (scoped && (e = Pdf_saveGraphicsState(pdf, ctx)) != 0) {
        ctx->reader = saved;
        return e;
    }
    // The matrix goes in before the box is added, because the box is given in the coordinates of
    // the nested content.
    if (matrix)
        Pdf_concatMatrix(ctx, matrix);
    if (bbox) {
        // The box is built in a temporary path put in place of ctx->path, so a path the caller has
        // begun is not disturbed. Path and clip mode are put back even if building the clip fails.
        const int32_t mode = ctx->clipMode;
        struct Path *path = ctx->path, *box = nullptr;
        e = Path_create(&box, 0x10000);
        if (!e) {
            ctx->path = box;
            ctx->clipMode = 1;
            e = Pdf_addRectangle(ctx, bbox[0], bbox[1], bbox[2], bbox[3]);
            struct Path *copy = e ? nullptr : Path_copy(box);
            if (!e && !copy)
                e = PDF_NO_MEMORY;
            if (!e)
                e = Pdf_emitClip(pdf, ctx, copy);
            Path_destroy(box);
        }
        ctx->path = path;
        ctx->clipMode = mode;
    }
    if (!e) {
        // Remembers whether the push succeeded, so that the pop below matches it exactly.
        int pushed = 0;
        if (resources) {
            e = Pdf_pushResources(pdf, resources);
            pushed = e == 0;
        }
        pdf->nesting++;
        const int re = Pdf_runContent(pdf, ctx);
        pdf->nesting--;
        // The operand stack is shared with the caller, so whatever the nested run left there is
        // dropped before control returns.
        Pdf_clearOperands(pdf, ctx);
        if (!e)
            e = re;
        if (pushed)
            Pdf_popResources(pdf);
    }
    if (scoped) {
        // Undoes the save above even after an error, and its own error counts only when there was
        // none before.
        const int re = Pdf_restoreGraphicsState(pdf, ctx);
        if (!e)
            e = re;
    }
    ctx->reader = saved;
    return e;
}

// Accepts a single stream or an array of streams, read as one run. Missing, null or empty contents
// draw nothing and count as success.
int Pdf_runContentStreams(PdfDocument *pdf, PdfObject *contents, PdfContentContext *ctx, const float *matrix,
                          const float *bbox, PdfObject *resources)
{
    if (!contents)
        return 0;
    int e = Pdf_resolve(pdf, &contents);
    if (e || !contents || contents->kind == PDF_NULL)
        return e;
    int32_t count = 1;
    if (contents->kind == PDF_ARRAY)
        Pdf_getCount(pdf, contents, &count);
    else if (contents->kind != PDF_STREAM)
        return PDF_ERR_STREAM;
    if (count == 0)
        return 0;
    // Refuses an oversized array before memory is allocated for its parts.
    if (count > 4096)
        return PDF_ERR_STREAM;
    auto *parts = static_cast<PdfStreamPart *>(Pal_Mem_calloc(size_t(count), sizeof(PdfStreamPart)));
    auto *chains = static_cast<PdfStreamChain **>(Pal_Mem_calloc(size_t(count), sizeof(PdfStreamChain *)));
    if (!parts || !chains)
        e = PDF_NO_MEMORY;
    // Counts only the chains opened successfully, so the clean-up does not touch an entry that was
    // never filled. It stays 0 when an allocation failed, and the loop is then skipped.
    int32_t opened = 0;
    for (int32_t i = 0; !e && i < count; i++) {
        PdfObject *s = contents;
        if (contents->kind == PDF_ARRAY && (e = Pdf_arrayGet(pdf, contents, i, &s)) != 0)
            break;
        if (!s || s->kind != PDF_STREAM) {
            e = PDF_ERR_STREAM;
            break;
        }
        int32_t length = 0;
        PdfObject *len = nullptr;
        // The length must be readable as an integer before the chain is opened; if not, the whole
        // run is given up, including parts already opened.
        if ((e = Pdf_dictGet(pdf, s, "Length", &len)) == 0)
            e = Pdf_getInt(pdf, len, &length);
        if (!e)
            e = Pdf_openStreamChain(pdf, pdf->lexer, 1, s, nullptr, length, &parts[i], &chains[i], nullptr, nullptr);
        if (!e)
            opened = i + 1;
    }
    if (!e)
        e = runParts(pdf, ctx, parts, count, matrix, bbox, resources);
    // The joiner reads through these chains, so they are closed only after runParts has returned.
    for (int32_t i = 0; i < opened; i++)
        PdfStreamChain_close(chains[i]);
    Pal_Mem_free(parts);
    Pal_Mem_free(chains);
    return e;
}
