// Page translation: the page tree walked to a page with its inherited attributes, one group
// node per page styled with the page's size, its content run through the interpreter, and its
// annotations' appearances and link areas.
#include "pdf_agent.h"
#include "pdf_content.h"

#include "atom.h"
#include "charset.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "path.h"
#include "ustring.h"
#include "url.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

enum {
    PDF_FIRST_PASS_START_MS = 500, /* for a pass to start after page 1 was asked to be laid out */
    PDF_FIRST_PASS_MS = 2000       /* for that pass to end */
};

const char kPageAtoms[] = "\0";

// Converts PDF points (72 to the inch) to a 16.16 fixed-point inch count: 72 points give 65536 and
// 612 points give 557056. The work is done in double and both limits are tested before the cast,
// because converting an out-of-range value to int32_t is undefined; such lengths saturate instead.
int32_t units(float points)
{
    const double v = double(points) * 65536.0 / 72.0 + 0.5;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}

// A box that was never read is still all zeros and gives false here, which is how Pdf_convertPage
// tells which boxes it has to fill in.
bool boxSet(const float b[4]) { return b[0] < b[2] || b[1] < b[3]; }

// When the key is absent, out is left untouched and 0 is returned. Inheritance rests on this: a
// value written by an ancestor survives until a nearer node overwrites it.
int readBox(PdfDocument *pdf, PdfObject *node, const char *key, float out[4])
{
    PdfObject *box = nullptr;
    int e = Pdf_dictGet(pdf, node, key, &box);
    if (e || !box)
        return e;
    for (int i = 0; i < 4 && !e; i++) {
        PdfObject *v = nullptr;
        if ((e = Pdf_arrayGet(pdf, box, i, &v)) == 0)
            e = Pdf_getNumber(pdf, v, &out[i]);
    }
    return e;
}

// Runs once for every page tree node on the way down and lastly for the page itself, all into the
// same boxes, so the nearest definition wins. Resources are pushed rather than replaced, and the
// pushes stay in place on return; Pdf_convertPage pops them when the page is done.
int readAttributes(PdfDocument *pdf, PdfObject *node, PdfPageBoxes *boxes)
{
    int e = readBox(pdf, node, "MediaBox", boxes->media);
    if (!e)
        e = readBox(pdf, node, "CropBox", boxes->crop);
    if (!e)
        e = readBox(pdf, node, "BleedBox", boxes->bleed);
    if (!e)
        e = readBox(pdf, node, "TrimBox", boxes->trim);
    if (!e)
        e = readBox(pdf, node, "ArtBox", boxes->art);
    PdfObject *res = nullptr;
    if (!e && (e = Pdf_dictGet(pdf, node, "Resources", &res)) == 0 && res)
        e = Pdf_pushResources(pdf, res);
    int present = 0;
    if (!e)
        e = Pdf_dictGetInt(pdf, node, "Rotate", &boxes->rotation, &present);
    return e;
}

// State shared by one whole descent: counter is how many pages remain up to and including the
// wanted one, visits counts the nodes entered, and path[0..depth) holds the ancestors of the
// current node.
struct PageWalk {
    int32_t counter;
    int32_t visits;
    PdfObject *path[64];
    int32_t depth;
};

// Finds the page by counting down. For page 5 with kids of Count 3 and 4, the first kid is skipped
// (5 - 3 = 2), the second is entered, its first page lowers the counter to 1 and its second page
// is the match, leaving 0. A return of 0 with *page still null means the page was not under this
// node.
int walkNode(PdfDocument *pdf, PdfObject *node, PageWalk *w, PdfObject **page)
{
    // The total is kept across the whole recursion, so it also bounds trees that reach the same
    // nodes many times through different parents, which the ancestor test below lets through.
    if (++w->visits > PDF_MAX_PAGE_VISITS)
        return PDF_ERR_SYNTAX;
    for (int32_t i = 0; i < w->depth; i++)
        if (w->path[i] == node)
            return PDF_ERR_SYNTAX; // Kids that lead back to an ancestor
    if (w->depth >= 64)
        return PDF_ERR_SYNTAX;
    const char *type = nullptr;
    PdfObject *kids = nullptr;
    int e = Pdf_dictGetName(pdf, node, "Type", &type);
    if (!e)
        e = Pdf_dictGet(pdf, node, "Kids", &kids);
    if (e)
        return e;
    // A node without a Type is judged by its Kids: with none it counts as a page, otherwise it is
    // treated as an inner node.
    if ((type && strcmp(type, "Page") == 0) || (!type && !kids)) {
        if (w->counter-- == 1)
            *page = node;
        return 0;
    }
    if (type && strcmp(type, "Pages") != 0)
        return PDF_ERR_NODE_TYPE;
    int32_t count = 0;
    PdfObject *c = nullptr;
    if ((e = Pdf_dictGet(pdf, node, "Count", &c)) != 0 || (e = Pdf_getInt(pdf, c, &count)) != 0)
        return e;
    // The wanted page lies beyond this subtree, so it is passed over without opening its kids. A
    // negative Count subtracts nothing, since otherwise it would raise the counter. This must come
    // before readAttributes, or skipped siblings would leave their boxes and resources on the
    // page.
    if (count < w->counter) {
        w->counter -= count > 0 ? count : 0;
        return 0;
    }
    if ((e = readAttributes(pdf, node, pdf->pageBoxes)) != 0)
        return e;
    int32_t n = 0;
    if (kids && (e = Pdf_getCount(pdf, kids, &n)) != 0)
        return e;
    w->path[w->depth++] = node;
    // The counter reaches 0 when the page is found, which ends the loop at every level of the
    // recursion. With no Kids n is 0, so the first turn reports the error before kids is used.
    for (int32_t i = 0; w->counter > 0 && !e; i++) {
        PdfObject *kid = nullptr;
        if (i >= n) {
            e = PDF_ERR_NO_DICT; // fewer pages than Count claims
            break;
        }
        if ((e = Pdf_arrayGet(pdf, kids, i, &kid)) != 0)
            break;
        if (!kid) {
            e = PDF_ERR_NO_DICT;
            break;
        }
        e = walkNode(pdf, kid, w, page);
    }
    w->depth--;
    return e;
}

// Page numbers start at 1. pdf->pageBoxes must already point at boxes, because the walk writes
// inherited attributes through it. Resources pushed on the way down remain pushed after success
// and failure alike, so the caller must note the top of that stack first and pop back to it.
int Pdf_findPage(PdfDocument *pdf, int32_t n, PdfObject **page)
{
    *page = nullptr;
    PdfObject *pages = nullptr;
    const char *type = nullptr;
    int e = Pdf_dictGet(pdf, pdf->catalog, "Pages", &pages);
    if (!e && !pages)
        e = PDF_ERR_NO_DICT;
    if (!e)
        e = Pdf_dictGetName(pdf, pages, "Type", &type);
    if (e)
        return e;
    if (type && strcmp(type, "Pages") != 0)
        return PDF_ERR_PAGES_TYPE;
    PageWalk w{};
    w.counter = n;
    e = walkNode(pdf, pages, &w, page);
    // A root Count smaller than n makes the walk skip the entire tree and return 0, so the missing
    // page is only noticed here.
    if (!e && !*page)
        e = PDF_ERR_NO_PAGE;
    return e;
}

int styleLength(Edr_Rule *rule, int32_t prop, int32_t value)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initLength(&v, prop, value);
    return Edr_Rule_appendProperty(rule, &v);
}

// Gives the group an element type whose rule carries the page's size. Pages of equal size share
// one rule: if pages 1 and 2 are alike and page 3 differs, their types are 1, 1 and 3. It also
// sets pdf->pageHeight, which Pdf_addLink needs, so it has to run before the annotations.
int stylePage(PdfDocument *pdf, Edr_Node *group, int32_t pageNumber)
{
    const PdfPageBoxes *b = pdf->pageBoxes;
    int32_t w = units(b->crop[2] - b->crop[0]), h = units(b->crop[3] - b->crop[1]);
    const int32_t r = b->rotation;
    // A quarter turn swaps the sides: a crop box of 612 by 792 points rotated by 90 gives w =
    // 720896 and h = 557056.
    if (r == 90 || r == 270 || r == -90 || r == -270) {
        const int32_t t = w;
        w = h;
        h = t;
    }
    pdf->pageHeight = h;
    int e = 0;
    // One sheet serves the whole document and is made when the first page is styled. If it cannot
    // be attached, the pointer is cleared so that no later page uses a released sheet.
    if (!pdf->styleSheet) {
        if ((e = Edr_StyleSheet_create(pdf->engine, EDR_ORIGIN_BUILTIN, &pdf->styleSheet)) != 0)
            return e;
        if ((e = Edr_Doc_addStyleSheet(pdf->doc, pdf->styleSheet)) != 0) {
            Edr_StyleSheet_release(pdf->styleSheet);
            pdf->styleSheet = nullptr;
            return e;
        }
        // The document holds the sheet from here on.
        Edr_StyleSheet_release(pdf->styleSheet);
    }
    // Zero stands for "no matching rule", which works because types are page numbers and those
    // start at 1.
    int32_t type = 0;
    Edr_StyleSheet_lock(pdf->styleSheet);
    for (Edr_Rule *rule = Edr_StyleSheet_firstRule(pdf->styleSheet); rule; rule = Edr_StyleSheet_nextRule(rule)) {
        Edr_StyleValue *pw = Edr_Rule_findProperty(rule, PDF_PROP_WIDTH);
        Edr_StyleValue *ph = Edr_Rule_findProperty(rule, PDF_PROP_HEIGHT);
        if (pw && ph && Edr_Style_getWord(pw) == w && Edr_Style_getWord(ph) == h) {
            type = int32_t(Edr_Rule_firstSelectorValue(rule));
            break;
        }
    }
    Edr_StyleSheet_unlock(pdf->styleSheet);
    if (!type) {
        Edr_Rule *rule = nullptr;
        if ((e = Edr_Rule_create(&rule)) != 0)
            return e;
        e = styleLength(rule, PDF_PROP_WIDTH, w);
        if (!e)
            e = styleLength(rule, PDF_PROP_HEIGHT, h);
        if (!e) {
            uint8_t colour[4];
            Edr_Style_copyStockColour(colour, 16);
            Edr_StyleValue v;
            Edr_Style_clearHeader(&v);
            Edr_Style_initColour(&v, PDF_PROP_BACKGROUND, colour);
            e = Edr_Rule_appendProperty(rule, &v);
        }
        if (!e) {
            Edr_StyleValue v;
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, PDF_PROP_DISPLAY, PDF_KW_BLOCK);
            e = Edr_Rule_appendProperty(rule, &v);
        }
        if (!e)
            e = Edr_Rule_addTypeSelector(rule, pageNumber);
        if (!e)
            e = Edr_StyleSheet_appendRule(pdf->styleSheet, &rule);
        // A rule that did not make it into the sheet still belongs to this function and is
        // destroyed here.
        if (e) {
            Edr_Rule_destroy(rule);
            return e;
        }
        type = pageNumber;
    }
    return Edr_Obj_setElementType(pdf->doc, group, type);
}

// Adds one group holding a rectangle, either the link's visible outline or its filled area. On
// success the caller gets a reference it must release; on failure the group is released here and
// *out stays null.
int linkGroup(PdfDocument *pdf, PdfContentContext *ctx, int filled, const uint8_t colour[3], int32_t width,
              const int32_t area[4], Edr_Node **out)
{
    *out = nullptr;
    Edr_Node *group = nullptr;
    int e = Edr_Obj_insertNewGroup(pdf->doc, ctx->parent, EDR_POS_LAST_CHILD, 0, &group);
    if (e)
        return e;
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initPair(&v, PDF_PROP_POSITION, EDR_STYLE_PAIR, 0, 0);
    e = Edr_Obj_insertNewStyleChange(pdf->doc, group, EDR_POS_LAST_CHILD, nullptr, &v);
    if (!e) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, PDF_PROP_LINK_KIND, filled ? PDF_KW_LINK_FILLED : PDF_KW_LINK_OUTLINE);
        e = Edr_Obj_insertNewStyleChange(pdf->doc, group, EDR_POS_LAST_CHILD, nullptr, &v);
    }
    if (!e) {
        Edr_Style_clearHeader(&v);
        if (filled) {
            const uint8_t c[4] = {127, 255, 255, 0};
            Edr_Style_initColour(&v, PDF_PROP_COLOUR, c);
        } else {
            const uint8_t c[4] = {colour[0], colour[1], colour[2], 255};
            Edr_Style_initColour(&v, PDF_PROP_LINK_COLOUR, c);
        }
        e = Edr_Obj_insertNewStyleChange(pdf->doc, group, EDR_POS_LAST_CHILD, nullptr, &v);
    }
    if (!e && !filled) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initLength(&v, PDF_PROP_LINK_WIDTH, width);
        e = Edr_Obj_insertNewStyleChange(pdf->doc, group, EDR_POS_LAST_CHILD, nullptr, &v);
    }
    Path *path = nullptr;
    if (!e)
        e = Path_create(&path, 0x10000);
    if (!e) {
        // An outline is drawn half its width inside the area, so a stroke centred on the path ends
        // at the area's edge: a width of 910 moves each side in by 455. The filled rectangle
        // covers the full area.
        const int32_t in = filled ? 0 : width / 2;
        Rect r{area[0] + in, area[1] + in, area[2] - in, area[3] - in};
        e = Path_addRect(path, &r);
        if (!e)
            e = Edr_Obj_insertNewPath(pdf->doc, group, EDR_POS_LAST_CHILD, nullptr, path);
        else
            Path_destroy(path);
    }
    if (e) {
        Edr_Obj_release(pdf->doc, group);
        return e;
    }
    *out = group;
    return 0;
}

// Only text is folded to lower case, so prefix must be given in lower case. A text shorter than
// the prefix fails at its zero byte, before anything past it is read.
bool startsWithNoCase(const char *text, const char *prefix)
{
    for (; *prefix; text++, prefix++) {
        char c = *text;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != *prefix)
            return false;
    }
    return true;
}

// Turns an annotation's action into up to two groups: an outline when the border has a width, then
// a filled area that carries the address. Annotations without an action or a Rect, and action
// kinds other than URI and GoToR, add nothing and are no error.
int Pdf_addLink(PdfDocument *pdf, PdfObject *annot, PdfContentContext *ctx)
{
    PdfObject *action = nullptr, *rectObj = nullptr;
    int e = Pdf_dictGet(pdf, annot, "A", &action);
    if (!e)
        e = Pdf_dictGet(pdf, annot, "Rect", &rectObj);
    if (e || !action || !rectObj)
        return e;
    const char *kind = nullptr;
    if ((e = Pdf_dictGetName(pdf, action, "S", &kind)) != 0)
        return e;
    PdfObject *target = nullptr;
    int remote = 0, linkable = 1;
    if (kind && strcmp(kind, "URI") == 0) {
        e = Pdf_dictGet(pdf, action, "URI", &target);
    } else if (kind && strcmp(kind, "GoToR") == 0) {
        remote = 1;
        // The file of a GoToR action is either a string or a file specification dictionary whose
        // own F holds the string. Anything else drops the link quietly.
        e = Pdf_dictGet(pdf, action, "F", &target);
        if (!e && target && target->kind == PDF_DICT)
            e = Pdf_dictGet(pdf, target, "F", &target);
        if (!e && (!target || target->kind != PDF_STRING))
            linkable = 0;
    } else if (kind) {
        linkable = 0;
    }
    if (e || !linkable)
        return e;
    float rect[4];
    if ((e = Pdf_getNumberArray(pdf, rectObj, 4, rect)) != 0)
        return e;
    // PDF measures y upward from the bottom of the page; subtracting the page height puts 0 at the
    // top and makes lower positions negative. On a page 792 points high, y = 720 gives 655360 -
    // 720896 = -65536, one inch below the top.
    const int32_t area[4] = {units(rect[0]), units(rect[1]) - pdf->pageHeight, units(rect[2]),
                             units(rect[3]) - pdf->pageHeight};
    uint8_t colour[3] = {0, 0, 0};
    PdfObject *c = nullptr;
    if ((e = Pdf_dictGet(pdf, annot, "C", &c)) == 0 && c) {
        float cv[3];
        // Components are clamped to 0..1 before scaling, and the negated comparison sends NaN to 0
        // as well. A component of 0.5 becomes 128.
        if ((e = Pdf_getNumberArray(pdf, c, 3, cv)) == 0)
            for (int i = 0; i < 3; i++)
                colour[i] = uint8_t((cv[i] > 1.0f ? 1.0f : !(cv[i] > 0) ? 0 : cv[i]) * 255.0f + 0.5f);
    }
    PdfObject *border = nullptr;
    // 910 is units(1), a border of one point, used when the annotation has no Border entry.
    int32_t width = 910;
    if (!e && (e = Pdf_dictGet(pdf, annot, "Border", &border)) == 0 && border) {
        float bv[3];
        // The third number of Border is the width. A width of 0 converts to 0, so the outline
        // below is left out while the clickable area is still made.
        if ((e = Pdf_getNumberArray(pdf, border, 3, bv)) == 0)
            width = units(bv[2]);
    }
    if (e)
        return e;
    Edr_Node *group = nullptr;
    if (!border || width >= 1) {
        if ((e = linkGroup(pdf, ctx, 0, colour, width, area, &group)) != 0)
            return e;
        Edr_Obj_release(pdf->doc, group);
    }
    if ((e = linkGroup(pdf, ctx, 1, colour, width, area, &group)) != 0)
        return e;
    PdfString *s = nullptr;
    e = Pdf_getString(pdf, target, &s);
    if (!e && s->length > 0) {
        // The first line of the text, without leading white space.
        const char *p = reinterpret_cast<const char *>(s->bytes);
        const char *end = p + s->length;
        while (p < end && (*p == '\r' || *p == '\n'))
            p++;
        const char *q = p;
        while (q < end && *q != '\r' && *q != '\n' && *q)
            q++;
        while (p < q && (*p == ' ' || *p == '\t'))
            p++;
        char text[2048];
        // Longer addresses are cut to 2047 bytes, leaving room for the zero byte; the checks below
        // see the text after this cut.
        size_t n = size_t(q - p) < sizeof text - 1 ? size_t(q - p) : sizeof text - 1;
        memcpy(text, p, n);
        text[n] = 0;
        // A remote file must be a relative path, because it is resolved against the document's own
        // address; a URI must start with an accepted scheme. A refused text leaves both groups in
        // place without a link and is not reported as an error.
        const bool safe = n > 0 && (remote ? Pdf_isSafeRemotePath(text) : Pdf_isSafeUri(text));
        if (safe) {
            char16_t *wide = nullptr;
            e = Charset_cstrToUtf16(text, &wide, 0, pdf->engine);
            Url *url = (!e && wide) ? Url_fromString(wide) : nullptr;
            Pal_Mem_free(wide);
            if (!e && !url)
                e = PDF_NO_MEMORY;
            if (!e && remote) {
                Url *base = nullptr;
                // Without a base address the relative one is set as it stands. With one, the
                // resolved address replaces url, and both inputs are destroyed first so that only
                // one Url is left to free.
                if (Edr_Doc_getUrl(pdf->doc, &base) == 0 && base) {
                    Url *resolved = Url_resolve(base, url);
                    Url_destroy(base);
                    Url_destroy(url);
                    url = resolved;
                    if (!url)
                        e = PDF_NO_MEMORY;
                }
            }
            if (!e)
                e = Edr_Obj_setLink(pdf->doc, group, url);
            Url_destroy(url);
        }
    }
    Edr_Obj_release(pdf->doc, group);
    return e;
}

// For each annotation the appearance is drawn first and the link groups are added after it. Null
// entries and ones that are not dictionaries are passed over; an error from Pdf_dictGet or
// Pdf_addLink ends the loop.
int Pdf_addAnnotations(PdfDocument *pdf, PdfObject *page, PdfContentContext *ctx)
{
    PdfObject *annots = nullptr;
    int e = Pdf_dictGet(pdf, page, "Annots", &annots);
    if (e || !annots || annots->kind != PDF_ARRAY)
        return e;
    int32_t count = 0;
    Pdf_getCount(pdf, annots, &count);
    for (int32_t i = 0; i < count && !e; i++) {
        PdfObject *a = nullptr;
        if ((e = Pdf_arrayGet(pdf, annots, i, &a)) != 0 || !a || a->kind != PDF_DICT)
            continue;
        int32_t flags = 0;
        if ((e = Pdf_dictGetInt(pdf, a, "F", &flags, nullptr)) != 0)
            break;
        // These are the PDF annotation flags Invisible, Hidden and NoView; an annotation with one
        // of them gets neither an appearance nor a link.
        if (flags & (1 | 2 | 32))
            continue;
        PdfObject *ap = nullptr;
        if ((e = Pdf_dictGet(pdf, a, "AP", &ap)) != 0)
            break;
        if (ap) {
            PdfObject *n = nullptr, *appearance = nullptr;
            if ((e = Pdf_dictGet(pdf, ap, "N", &n)) != 0)
                break;
            // N is either the appearance stream itself or a dictionary of them, in which AS names
            // the current state.
            if (n && n->kind == PDF_STREAM) {
                appearance = n;
            } else if (n && n->kind == PDF_DICT) {
                const char *state = nullptr;
                PdfObject *as = nullptr;
                if ((e = Pdf_dictGet(pdf, a, "AS", &as)) != 0 || (e = Pdf_getName(pdf, as, &state)) != 0)
                    break;
                if ((e = Pdf_dictGet(pdf, n, state, &appearance)) != 0)
                    break;
            }
            // An AP that yields no appearance for the current state skips the link too, whereas an
            // annotation with no AP at all still reaches Pdf_addLink.
            if (!appearance)
                continue;
            PdfObject *rectObj = nullptr;
            float rect[4];
            if ((e = Pdf_dictGet(pdf, a, "Rect", &rectObj)) == 0 && (e = Pdf_getNumberArray(pdf, rectObj, 4, rect)) == 0)
                e = Pdf_runFormXObject(pdf, ctx, appearance, rect);
            // Only a stop request or lack of memory ends the work here. Other faults in an
            // appearance are deferred, so this annotation's link and the annotations after it are
            // still handled.
            if (e == PDF_STOPPED || e == PDF_NO_MEMORY)
                break;
            if (e) {
                Pdf_deferError(pdf, e);
                e = 0;
            }
        }
        e = Pdf_addLink(pdf, a, ctx);
    }
    return e;
}

// Stands in for a page that is converted on demand. Element type 1 is the rule stylePage made for
// page 1, so the placeholder has that page's size, and page 1 must be converted first. The
// document counts pages from 0, hence page - 1.
int addPlaceholder(PdfDocument *pdf, int32_t page)
{
    Edr_Node *group = nullptr;
    int e = Edr_Obj_insertNewGroup(pdf->doc, pdf->parent, EDR_POS_LAST_CHILD, 0, &group);
    if (e)
        return e;
    e = Edr_Doc_setPagePending(pdf->doc, page - 1, 0, 1);
    if (!e)
        e = Edr_Obj_setElementType(pdf->doc, group, 1);
    Edr_Obj_release(pdf->doc, group);
    return e;
}

// A document read whole shows nothing until a layout pass ends with no other one due, and while
// pages keep arriving every pass finds the next one due: page 1 would wait for the whole file to
// be read and every page laid out. So the pages after the first wait until a pass that took page
// 1 in has ended (the manager then announces it and the viewer shows it); a manager that starts
// no pass, or one that takes too long, only costs that wait.
void awaitFirstPagePass(PdfDocument *pdf)
{
    Edr_Doc *doc = pdf->doc;
    uint32_t before = 0;
    // The number is taken before the request; read afterwards, it could already include the
    // requested pass, and the loop would wait for yet another one.
    Edr_Doc_getPassNumbers(doc, &before, nullptr);
    if (Edr_Doc_requestPass(doc))
        return;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        uint32_t started = 0, ended = 0;
        Edr_Doc_getPassNumbers(doc, &started, &ended);
        // A pass already under way at the request may not contain page 1, so only a higher number
        // counts: with before at 4, the end of pass 4 is ignored and that of pass 5 is accepted.
        // The signed difference keeps working when the counter wraps, as 0 - 0xFFFFFFFF is 1.
        if (int32_t(ended - before) > 0 || Pal_Thread_isStopRequested())
            return;
        const auto waited = std::chrono::steady_clock::now() - start;
        // Both limits run from the request, not from the start of the pass: 500 ms while no new
        // pass has started, 2000 ms in total once one has.
        if (waited > std::chrono::milliseconds(started == before ? PDF_FIRST_PASS_START_MS : PDF_FIRST_PASS_MS))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// An upper bound on the number of objects. The sum is 64 bits wide so that several large
// subsection counts cannot overflow before the clamp, and negative counts add nothing.
int32_t xrefEntryCount(const PdfDocument *pdf)
{
    int64_t n = 0;
    for (const PdfXrefSubsection *s = pdf->xref; s; s = s->next)
        n += s->count > 0 ? s->count : 0;
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

} // namespace

// Accepts web and mail addresses in any letter case and refuses every other scheme, as well as
// text with no scheme.
int Pdf_isSafeUri(const char *text)
{
    return startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://") ||
           startsWithNoCase(text, "mailto:");
}

// Accepts relative paths that stay at or below the folder they start from. "docs/a..b.pdf" passes
// because its dots are not a whole segment, while "a/../b.pdf" is refused.
int Pdf_isSafeRemotePath(const char *text)
{
    if (!*text || text[0] == '/' || text[0] == '\\' || text[0] == '~')
        return 0;
    for (const char *p = text; *p; p++) {
        // The cast matters where char is signed: bytes from 128 up, as in UTF-8 names, would
        // otherwise be negative and count as control characters.
        if (*p == ':' || *p == '\\' || *p == '%' || uint8_t(*p) < 32)
            return 0; // a scheme, a drive, an escape or a control character
        // ".." as a whole segment climbs out of the document's folder.
        if (p[0] == '.' && p[1] == '.' && (p == text || p[-1] == '/') && (p[2] == 0 || p[2] == '/'))
            return 0;
    }
    return 1;
}

// Sets up the page count, then converts the pages in order. In on-demand mode only page 1 is
// converted and the rest become placeholders. An error returned for a page ends the loop, while
// deferred content errors do not affect the result.
int Pdf_convertPages(PdfDocument *pdf)
{
    Atom_Table *atoms = Atom_createTable(kPageAtoms);
    if (!atoms)
        return PDF_NO_MEMORY;
    Edr_Doc_setAtomTable(pdf->doc, atoms);
    PdfObject *pages = nullptr, *count = nullptr;
    int e = Pdf_dictGet(pdf, pdf->catalog, "Pages", &pages);
    if (!e)
        e = Pdf_dictGet(pdf, pages, "Count", &count);
    if (!e)
        e = Pdf_getInt(pdf, count, &pdf->pageCount);
    if (!e && pdf->pageCount < 0)
        pdf->pageCount = 0;
    // Every page is an object of its own, so a Count beyond the cross-reference entries is false;
    // believed, it would make that many placeholders before any page was looked at.
    if (!e && pdf->pageCount > xrefEntryCount(pdf))
        pdf->pageCount = xrefEntryCount(pdf);
    if (!e)
        Edr_Doc_setPageCount(pdf->doc, pdf->pageCount);
    const int onDemand = Edr_Doc_isPageOnDemand(pdf->doc);
    for (int32_t n = 1; !e && n <= pdf->pageCount; n++) {
        pdf->currentPage = n;
        if (onDemand && n > 1) {
            e = addPlaceholder(pdf, n);
        } else {
            e = Pdf_convertPage(pdf, n);
            PdfLexer_trimBuffer(pdf->lexer);
            if (!e && n == 1 && onDemand)
                Pdf_flushPageState(pdf, 0);
            if (!e && n == 1 && !onDemand && pdf->pageCount > 1 && !Edr_Doc_isFirstPageOnly(pdf->doc))
                awaitFirstPagePass(pdf);
        }
        // Stopping after page 1 leaves the page count announced to the document at its full value.
        if (Edr_Doc_isFirstPageOnly(pdf->doc))
            break;
    }
    Pal_fprintf(stderr, "PDF Conversion complete\n");
    // Errors put off during the pages become a warning here, and the field is cleared so that they
    // are not reported again.
    if (pdf->deferredError)
        pdf->warning = pdf->deferredError;
    pdf->deferredError = 0;
    return e;
}

// Serves the loop in Pdf_convertPages and is written so that it can also fill an existing
// placeholder. Errors are carried along in e instead of returning early, because the resource
// stack and pdf->pageBoxes must be restored on every path.
int Pdf_convertPage(PdfDocument *pdf, int32_t number)
{
    Pal_fprintf(stderr, "Page %d\n", int(number));
    PdfPageBoxes boxes{};
    // The boxes live on this stack frame, so the pointer is valid only during this call and is
    // cleared before the return.
    pdf->pageBoxes = &boxes;
    PdfResourceLink *resourcesBefore = pdf->resources;
    PdfObject *page = nullptr;
    const char *type = nullptr;
    int e = Pdf_findPage(pdf, number, &page);
    if (!e)
        e = Pdf_dictGetName(pdf, page, "Type", &type);
    if (!e && type && strcmp(type, "Page") != 0)
        e = PDF_ERR_PAGE_TYPE;
    // The ancestors' values were stored by Pdf_findPage, so reading the page last lets its own
    // entries override them.
    if (!e)
        e = readAttributes(pdf, page, &boxes);
    // A MediaBox may come from the page or from an ancestor, but one is required: it replaces each
    // other box that was not given, and stylePage takes the page size from the crop box.
    if (!e && !boxSet(boxes.media))
        e = PDF_ERR_MEDIABOX;
    if (!e) {
        if (!boxSet(boxes.crop))
            memcpy(boxes.crop, boxes.media, sizeof boxes.crop);
        if (!boxSet(boxes.bleed))
            memcpy(boxes.bleed, boxes.media, sizeof boxes.bleed);
        if (!boxSet(boxes.trim))
            memcpy(boxes.trim, boxes.media, sizeof boxes.trim);
        if (!boxSet(boxes.art))
            memcpy(boxes.art, boxes.media, sizeof boxes.art);
    }
    PdfObject *contents = nullptr;
    if (!e)
        e = Pdf_dictGet(pdf, page, "Contents", &contents);
    Edr_Node *group = nullptr;
    if (!e) {
        // An existing group for this page, such as a placeholder, is reused so that the page keeps
        // its place in the document; otherwise a new group is added at the end.
        group = Edr_Doc_getPage(pdf->doc, number - 1);
        if (!group)
            e = Edr_Obj_insertNewGroup(pdf->doc, pdf->parent, EDR_POS_LAST_CHILD, 0, &group);
    }
    if (!e)
        e = stylePage(pdf, group, number);
    PdfContentContext *ctx = nullptr;
    if (!e)
        e = Pdf_beginContent(pdf, group, &ctx);
    if (!e) {
        int r = Pdf_runContentStreams(pdf, contents, ctx, nullptr, nullptr, nullptr);
        // A fault in the content is deferred, keeping what was drawn so far and still adding the
        // annotations. Only a stop request skips them.
        if (r && r != PDF_STOPPED) {
            Pdf_deferError(pdf, r);
            r = 0;
        }
        if (!r) {
            r = Pdf_addAnnotations(pdf, page, ctx);
            if (r && r != PDF_STOPPED) {
                Pdf_deferError(pdf, r);
                r = 0;
            }
        }
        // The context is closed even after a stop; an earlier stop takes precedence over an error
        // from closing.
        const int er = Pdf_endContent(pdf, ctx);
        e = r ? r : er;
    }
    if (!e && number == 1 && Edr_Doc_isPageOnDemand(pdf->doc))
        Edr_Doc_setCurrentPage(pdf->doc, 0);
    if (group)
        Edr_Obj_release(pdf->doc, group);
    // Drops the resources pushed by the tree walk and by the page, back to the mark taken on
    // entry, so the next page does not inherit them.
    while (pdf->resources && pdf->resources != resourcesBefore)
        Pdf_popResources(pdf);
    pdf->pageBoxes = nullptr;
    return e;
}
