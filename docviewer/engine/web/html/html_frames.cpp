// Framesets: the rows and cols size lists divided over the area of a frameset, the builder that
// turns frameset and frame elements into row groups and frame records while a page is parsed,
// and the child documents made for frames and iframes once the parse succeeded. Sizes are worked
// out in 64 bits so a list of huge numbers or percentages cannot overflow a length.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "css.h"
#include "html_objects.h"
#include "html_parser.h"
#include "layout_viewoptions.h"
#include "pal_mem.h"
#include "url.h"
#include "ustring.h"

namespace {

bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

// Sums saturate: a list of many ten-digit items must not wrap.
int64_t add(int64_t a, int64_t b) { return a > INT64_MAX / 2 - b ? INT64_MAX / 2 : a + b; }

// Percentages and weights beyond a billion act as a billion (no size differs at that point),
// which keeps every product below 2^62.
const int64_t kNumberCap = 1000000000;

} // namespace

int HtmlParser_parseFrameSizes(const char16_t *text, size_t length, HtmlFrameSize **out, int32_t *count,
                               int32_t total)
{
    *out = nullptr;
    *count = 0;
    size_t items = 1;
    for (size_t i = 0; i < length; i++)
        items += text[i] == ',';
    HtmlFrameSize *list = (HtmlFrameSize *)Pal_Mem_calloc(items, sizeof *list);
    if (!list)
        return 1;
    const int64_t t = total;
    if (items == 1) {
        list[0].kind = HTML_FRAME_PIXELS;
        list[0].size = total;
        *out = list;
        *count = 1;
        return 0;
    }
    // Each item: its number (pixels already as a length), its kind.
    int64_t *num = (int64_t *)Pal_Mem_calloc(items, sizeof(int64_t));
    if (!num) {
        Pal_Mem_free(list);
        return 1;
    }
    size_t k = 0, i = 0;
    while (k < items) {
        int64_t n = 0;
        int digits = 0;
        bool huge = false, percent = false, relative = false;
        for (; i < length && text[i] != ','; i++) {
            char16_t c = text[i];
            if (huge || c == ' ')
                continue;
            if (isDigit(c)) {
                if (++digits > 10)
                    huge = true;
                else
                    n = n * 10 + (c - '0');
            } else if (c == '%') {
                percent = true;
            } else if (c == '*') {
                relative = true;
            }
        }
        i++; /* past ',' */
        if (huge) {
            list[k].kind = HTML_FRAME_PIXELS;
            num[k] = t;
        } else if (percent) {
            list[k].kind = HTML_FRAME_PERCENT;
            num[k] = n < kNumberCap ? n : kNumberCap;
        } else if (relative) {
            list[k].kind = HTML_FRAME_RELATIVE;
            num[k] = !digits ? 1 : n < kNumberCap ? n : kNumberCap;
        } else {
            list[k].kind = HTML_FRAME_PIXELS;
            num[k] = n * 65536 / 96;
        }
        k++;
    }
    int64_t x = 0, p = 0, pctSum = 0, r = 0;
    bool onlyPixels = true;
    for (k = 0; k < items; k++) {
        switch (list[k].kind) {
        case HTML_FRAME_PIXELS: x = add(x, num[k]); break;
        case HTML_FRAME_PERCENT: p = add(p, t * num[k] / 100), pctSum = add(pctSum, num[k]), onlyPixels = false; break;
        default: r = add(r, num[k]), onlyPixels = false; break;
        }
    }
    auto clamp = [](int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); };
    for (k = 0; k < items; k++) {
        int64_t size = 0;
        int kind = list[k].kind;
        if (onlyPixels && x > 0 && x < t) {
            size = t * num[k] / x;
        } else if (p < 1 || r > 0 || t - x <= p) {
            if (kind == HTML_FRAME_PIXELS)
                size = num[k];
            else if (kind == HTML_FRAME_PERCENT)
                size = x + p < t ? t * num[k] / 100 : x < t ? (t - x) * num[k] / 100 : 0;
            else
                /* Relative sizes that all weigh nothing ("0*") share nothing. */
                size = x + p < t ? (r > 0 ? (t - x - p) * num[k] / r : 0) : num[k];
        } else {
            size = kind == HTML_FRAME_PIXELS ? num[k] : (t - x) * num[k] / pctSum;
        }
        list[k].size = clamp(size);
    }
    Pal_Mem_free(num);
    *out = list;
    *count = (int32_t)items;
    return 0;
}

int HtmlParser_setFrameBorder(Edr_Doc *doc, Edr_Node *node)
{
    // A sunken frame: darker grey above and left, lighter below and right, 1.5 points wide;
    // whatever the page's own attributes set already stays.
    static const uint8_t dark[4] = {128, 128, 128, 255}, light[4] = {160, 160, 160, 255};
    static const struct {
        const char16_t *style, *width, *colour;
        const uint8_t *rgba;
    } sides[] = {
        {u"border-top-style", u"border-top-width", u"border-top-color", dark},
        {u"border-left-style", u"border-left-width", u"border-left-color", dark},
        {u"border-bottom-style", u"border-bottom-width", u"border-bottom-color", light},
        {u"border-right-style", u"border-right-width", u"border-right-color", light},
    };
    return HtmlParser_addPresentational(doc, node, [](Edr_Rule *rule) {
        int rc = 0;
        int solid = Css_keywordEntry(u"solid", 5, nullptr);
        for (const auto &s : sides) {
            Edr_StyleValue v;
            Edr_Style_initKeyword(&v, Css_stylePropertyOfName(s.style), (uint16_t)solid);
            if (!rc)
                rc = Edr_Rule_addPropertyIfAbsent(rule, &v);
            Edr_Style_initLength(&v, Css_stylePropertyOfName(s.width), 1365);
            if (!rc)
                rc = Edr_Rule_addPropertyIfAbsent(rule, &v);
            Edr_Style_initColour(&v, Css_stylePropertyOfName(s.colour), s.rgba);
            if (!rc)
                rc = Edr_Rule_addPropertyIfAbsent(rule, &v);
        }
        return rc;
    });
}

// ---- the frameset builder ----

namespace {

enum { DROPPED = -1 };

// The page area when the page options give none: 8.25 by 6.8 inches.
const int32_t kDefaultWidth = 540672, kDefaultHeight = 445644;
// A border takes this much (about 2.8 pixels) off each size it fits in.
const int32_t kBorderLength = 2730;

struct FrameRecord {
    int64_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    int32_t colKind = HTML_FRAME_PIXELS, rowKind = HTML_FRAME_PIXELS;
    int32_t marginX = -1, marginY = -1;
    int border = 1, fixedX = 0, fixedY = 0;
    bool levelHasCols = false, levelHasRows = false;
    bool named = false;
    std::u16string name;
    Url *src = nullptr;
    Edr_Node *node = nullptr; /* held */
};

struct Level {
    Level *parent = nullptr;
    const Edr_Node *node = nullptr; /* the frameset's (compared, not held) */
    bool valid = false; /* false: the frameset found no place, its frames get none either */
    int64_t x = 0, y = 0;
    int32_t width = 0, height = 0; /* the area its rows and cols divide */
    std::vector<HtmlFrameSize> rows, cols;
    std::vector<int64_t> rowStart, colStart;
    bool hasRows = false, hasCols = false;
    uint64_t used = 0;      /* places handed out */
    int64_t rowIndex = 0;   /* places taken in the open row group */
    bool rowOpen = false;
};

struct IFrame {
    Edr_Node *node; /* held */
    Url *url;
    int32_t width, height, marginX, marginY;
    int border;
};

} // namespace

struct FramesetBuilder {
    bool bodySeen = false, framesetDoc = false, contentSeen = false, rootUsed = false;
    int32_t rootWidth = kDefaultWidth, rootHeight = kDefaultHeight;
    Level *level = nullptr;
    std::vector<FrameRecord *> records; /* in the order their places were taken */
    FrameRecord *current = nullptr;     /* the record the current frame element fills */
    std::vector<IFrame> iframes;
};

namespace {

HtmlFrameObserver gObserver;
void *gObserverUser;

int32_t clamp32(int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

int32_t absolute(int32_t v) { return v == INT32_MIN ? INT32_MAX : v < 0 ? -v : v; }

void clear(Edr_Doc *doc, FramesetBuilder *f)
{
    while (Level *l = f->level) {
        f->level = l->parent;
        delete l;
    }
    for (FrameRecord *r : f->records) {
        Url_destroy(r->src);
        if (r->node)
            Edr_Obj_release(doc, r->node);
        delete r;
    }
    f->records.clear();
    f->current = nullptr;
    for (IFrame &i : f->iframes) {
        Url_destroy(i.url);
        Edr_Obj_release(doc, i.node);
    }
    f->iframes.clear();
    f->bodySeen = f->framesetDoc = f->contentSeen = f->rootUsed = false;
}

// The next place of the level as a new frame record; null when the grid is full.
FrameRecord *takePlace(FramesetBuilder *f, Level *l)
{
    if (!l || !l->valid)
        return nullptr;
    uint64_t places = (uint64_t)l->rows.size() * l->cols.size();
    if (l->used >= places)
        return nullptr;
    uint64_t i = l->used++;
    size_t r = (size_t)(i / l->cols.size()), c = (size_t)(i % l->cols.size());
    FrameRecord *rec = new (std::nothrow) FrameRecord;
    if (!rec)
        return nullptr;
    rec->x = l->x + l->colStart[c];
    rec->y = l->y + l->rowStart[r];
    rec->width = l->cols[c].size;
    rec->height = l->rows[r].size;
    rec->colKind = l->cols[c].kind;
    rec->rowKind = l->rows[r].kind;
    rec->levelHasCols = l->hasCols;
    rec->levelHasRows = l->hasRows;
    f->records.push_back(rec);
    return rec;
}

const char16_t *attr(const char16_t *token, const HtmlAttrSlots *slots, const char16_t *name, size_t *n)
{
    return HtmlAttr_find(token, slots, HtmlAttr_lookup(name, Ustring_strlen(name)), n);
}

// One direction of a frameset divided by a list: the list as written, or one item covering the
// area.
int divide(const char16_t *list, size_t length, int32_t total, std::vector<HtmlFrameSize> &out,
           std::vector<int64_t> &start)
{
    HtmlFrameSize *sizes = nullptr;
    int32_t count = 0;
    static const char16_t whole[] = u"*";
    int rc = HtmlParser_parseFrameSizes(list ? list : whole, list ? length : 1, &sizes, &count, total);
    if (rc)
        return rc;
    out.assign(sizes, sizes + count);
    Pal_Mem_free(sizes);
    start.resize(out.size());
    int64_t at = 0;
    for (size_t i = 0; i < out.size(); i++) {
        start[i] = at;
        at += out[i].size > 0 ? out[i].size : 0;
    }
    return 0;
}

bool valueIs(const char16_t *v, size_t n, const char *word)
{
    while (n && (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r')) {
        v++;
        n--;
    }
    while (n && (v[n - 1] == ' ' || v[n - 1] == '\t' || v[n - 1] == '\n' || v[n - 1] == '\r'))
        n--;
    return strlen(word) == n && Ustring_strnicmpAscii(v, word, n) == 0;
}

// The border flag a frameborder attribute leaves: "1" or "yes" sets it, "0" or "no" clears it.
int borderFlag(const char16_t *token, const HtmlAttrSlots *slots, int given)
{
    size_t n = 0;
    const char16_t *v = attr(token, slots, u"frameborder", &n);
    if (!v)
        return given;
    if (valueIs(v, n, "1") || valueIs(v, n, "yes"))
        return 1;
    if (valueIs(v, n, "0") || valueIs(v, n, "no"))
        return 0;
    return given;
}

// A page shown for itself: no parent document, or a parent that only holds it for a display.
bool topContent(Edr_Doc *doc)
{
    Edr_Doc *parent = Edr_Doc_getParent(doc); /* a reference */
    const bool top = !parent || Edr_Doc_isRoot(parent);
    if (parent)
        Edr_Doc_release(parent);
    return top;
}

int32_t pixelsAsLength(uint32_t px) { return clamp32((int64_t)px * 65536 / 96); }

// The frame's content size (its place less the border it draws) as its width and height, so
// layout gives the frame its place whatever its page's size.
int setFrameSize(Edr_Doc *doc, Edr_Node *node, int32_t width, int32_t height)
{
    return HtmlParser_addPresentational(doc, node, [&](Edr_Rule *rule) {
        Edr_StyleValue v;
        Edr_Style_initLength(&v, Css_stylePropertyOfName(u"width"), width > 0 ? width : 0);
        int rc = Edr_Rule_addPropertyIfAbsent(rule, &v);
        Edr_Style_initLength(&v, Css_stylePropertyOfName(u"height"), height > 0 ? height : 0);
        return rc ? rc : Edr_Rule_addPropertyIfAbsent(rule, &v);
    });
}

} // namespace

int FramesetBuilder_create(HtmlParser *p, const HtmlOpenOptions *options)
{
    FramesetBuilder *f = new (std::nothrow) FramesetBuilder;
    if (!f)
        return 1;
    if (options && options->width)
        f->rootWidth = absolute(options->width);
    if (options && options->height)
        f->rootHeight = absolute(options->height);
    // A page of its own (not a frame's, and given no size) shown in fit-width layout divides the
    // view it is shown in, so each frame is laid out at the width it takes on the screen. Only the
    // frameset's area takes the view's size: a page without frames keeps its own.
    Engine_Context *ctx = p->doc ? Edr_Doc_getEngine(p->doc) : nullptr;
    void *param = nullptr;
    if ((!options || (!options->width && !options->height)) && ctx && ctx->edrModule && !Edr_Doc_isRoot(p->doc) &&
        topContent(p->doc) && Edr_Module_getReflowMode(ctx, &param) && param) {
        const LayoutViewOptions view = LayoutViewOptions_load((const LayoutViewOptions *)param);
        if (view.fitWidth > 0) {
            f->rootWidth = view.fitWidth;
            if (view.viewHeight > 0)
                f->rootHeight = view.viewHeight;
        }
    }
    p->frames = f;
    return 0;
}

void FramesetBuilder_destroy(HtmlParser *p)
{
    if (!p->frames)
        return;
    clear(p->doc, p->frames);
    delete p->frames;
    p->frames = nullptr;
}

void HtmlFrameset_reset(HtmlParser *p)
{
    if (p->frames)
        clear(p->doc, p->frames);
}

int HtmlFrameset_isFramesetDocument(const HtmlParser *p) { return p->frames && p->frames->framesetDoc; }

void HtmlFrameset_noteContent(HtmlParser *p)
{
    if (p->frames)
        p->frames->contentSeen = true;
}

int HtmlFrameset_beforeOpen(Engine_Context *ctx, HtmlParser *p, int element)
{
    FramesetBuilder *f = p->frames;
    if (!f)
        return 0;
    if (element == HTML_BODY) {
        if (f->framesetDoc)
            return DROPPED;
        f->bodySeen = true;
        return 0;
    }
    if (element != HTML_FRAME && element != HTML_FRAMESET)
        return f->framesetDoc ? DROPPED : 0;
    Level *l = f->level;
    if (!l) {
        // The outermost frameset makes the page a frameset document unless the page already
        // has a body; a frame outside any frameset has no place.
        if (element == HTML_FRAME || f->rootUsed || f->bodySeen || f->contentSeen || p->body)
            return DROPPED;
        f->framesetDoc = true;
        return 0;
    }
    // A frame or nested frameset takes the next place of the current row; a full row (or none
    // yet) starts a new row group.
    if (l->rowOpen && l->rowIndex < (int64_t)l->cols.size()) {
        l->rowIndex++;
        return 0;
    }
    if (p->currentElement == HTML_HOLLOFH) {
        int rc = HtmlParser_closeElement(ctx, p, HTML_HOLLOFH, 1);
        if (rc)
            return rc;
    }
    int rc = HtmlParser_openRowGroup(ctx, p);
    if (rc)
        return rc;
    l->rowOpen = true;
    l->rowIndex = 1;
    return 0;
}

int HtmlFrameset_opened(HtmlParser *p, int element, Edr_Node *node, const char16_t *token, const HtmlAttrSlots *slots)
{
    FramesetBuilder *f = p->frames;
    if (!f)
        return 0;
    if (element == HTML_FRAMESET) {
        Level *l = new (std::nothrow) Level;
        if (!l)
            return 1;
        int64_t width = 0, height = 0;
        if (!f->level) {
            f->rootUsed = true;
            l->valid = true;
            width = f->rootWidth;
            height = f->rootHeight;
        } else if (FrameRecord *area = takePlace(f, f->level)) {
            l->valid = true;
            l->x = area->x;
            l->y = area->y;
            width = area->width > 0 ? area->width : 0;
            height = area->height > 0 ? area->height : 0;
        }
        l->node = node;
        l->width = (int32_t)width;
        l->height = (int32_t)height;
        int rc = l->valid ? divide(nullptr, 0, l->height, l->rows, l->rowStart) : 0;
        if (!rc && l->valid)
            rc = divide(nullptr, 0, l->width, l->cols, l->colStart);
        if (rc) {
            delete l;
            return rc;
        }
        l->parent = f->level;
        f->level = l;
        return 0;
    }
    if (element != HTML_FRAME)
        return 0;
    FrameRecord *r = f->current = takePlace(f, f->level);
    if (!r)
        return 0;
    Edr_Obj_addRef(p->doc, node, &r->node);
    size_t n = 0;
    const char16_t *v = attr(token, slots, u"name", &n);
    if (v) {
        r->named = true;
        r->name.assign(v, n);
    }
    r->border = borderFlag(token, slots, r->border);
    r->marginX = HtmlAttr_getPixels(token, slots, HtmlAttr_lookup(u"marginwidth", 11));
    r->marginY = HtmlAttr_getPixels(token, slots, HtmlAttr_lookup(u"marginheight", 12));
    bool fixed = attr(token, slots, u"noresize", &n) != nullptr;
    v = attr(token, slots, u"scrolling", &n);
    if (v && valueIs(v, n, "no"))
        fixed = true;
    if (fixed) {
        r->fixedX = r->colKind != HTML_FRAME_RELATIVE;
        r->fixedY = r->rowKind != HTML_FRAME_RELATIVE;
    }
    return 0;
}

int HtmlParser_setFramesetSizes(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots, int attr,
                                int element, Edr_Node *node)
{
    // A textarea's rows and cols stay in its attribute rule, where its control reads them when it
    // is made (after the attributes).
    if (element != HTML_FRAMESET)
        return 0;
    FramesetBuilder *f = p->frames;
    Level *l = f ? f->level : nullptr;
    if (!l || l->node != node || !l->valid)
        return 0; /* a frameset that found no place divides nothing */
    const bool rows = attr == HtmlAttr_lookup(u"rows", 4);
    if (!rows && attr != HtmlAttr_lookup(u"cols", 4))
        return 0;
    size_t n = 0;
    const char16_t *v = HtmlAttr_find(token, slots, attr, &n);
    if (!v)
        return 0;
    int rc = rows ? divide(v, n, l->height, l->rows, l->rowStart) : divide(v, n, l->width, l->cols, l->colStart);
    if (!rc)
        (rows ? l->hasRows : l->hasCols) = true;
    return rc;
}

void HtmlFrameset_end(HtmlParser *p)
{
    FramesetBuilder *f = p->frames;
    if (!f || !f->level)
        return;
    Level *l = f->level;
    f->level = l->parent;
    f->current = nullptr;
    delete l;
}

int HtmlFrameset_setSource(HtmlParser *p, int element, Edr_Node *node, const char16_t *token,
                           const HtmlAttrSlots *slots, Url *url)
{
    FramesetBuilder *f = p->frames;
    if (!f || !url) {
        Url_destroy(url);
        return 0;
    }
    if (element == HTML_FRAME) {
        FrameRecord *r = f->current;
        if (r && r->node == node && !r->src)
            r->src = url;
        else
            Url_destroy(url);
        return 0;
    }
    if (element != HTML_IFRAME) {
        Url_destroy(url);
        return 0;
    }
    IFrame i;
    i.url = url;
    i.width = -pixelsAsLength(HtmlAttr_getInteger(token, slots, HtmlAttr_lookup(u"width", 5)));
    i.height = -pixelsAsLength(HtmlAttr_getInteger(token, slots, HtmlAttr_lookup(u"height", 6)));
    i.marginX = HtmlAttr_getPixels(token, slots, HtmlAttr_lookup(u"marginwidth", 11));
    i.marginY = HtmlAttr_getPixels(token, slots, HtmlAttr_lookup(u"marginheight", 12));
    i.border = borderFlag(token, slots, 1);
    i.node = nullptr;
    Edr_Obj_addRef(p->doc, node, &i.node);
    f->iframes.push_back(i);
    return 0;
}

void HtmlFrameset_setObserver(HtmlFrameObserver observer, void *user)
{
    gObserver = observer;
    gObserverUser = user;
}

int FramesetBuilder_createFrames(Engine_Context *ctx, HtmlParser *p)
{
    FramesetBuilder *f = p->frames;
    if (!f)
        return 0;
    auto make = [&](Edr_Node *node, const HtmlFrameInfo &info, int32_t w, int32_t h) {
        if (gObserver)
            gObserver(gObserverUser, p->doc, node, &info);
        int rc = HtmlParser_createChildDocument(ctx, p->doc, 2, node, w, h, info.marginX, info.marginY, info.border,
                                                info.url);
        return rc == 1 || rc == 47 ? rc : 0;
    };
    for (FrameRecord *r : f->records) {
        if (!r->node)
            continue;
        HtmlFrameInfo info{clamp32(r->x), clamp32(r->y), r->width, r->height, r->marginX, r->marginY, r->border,
                           r->fixedX, r->fixedY, r->named ? r->name.c_str() : nullptr, r->src};
        int32_t w = r->width, h = r->height;
        if (info.border) {
            // The border is drawn inside the frame's place; a place too small for it has none.
            if (w > kBorderLength)
                w -= kBorderLength;
            else
                info.border = 0;
            if (h > kBorderLength)
                h -= kBorderLength;
            else
                info.border = 0;
        }
        // Layout places every frame by the size of its place, with or without a page in it (a
        // frame without one gets no border).
        const bool bordered = info.border && r->src;
        int rc = setFrameSize(p->doc, r->node, bordered ? w : r->width, bordered ? h : r->height);
        if (rc == 1)
            return rc;
        if (!r->src)
            continue;
        if (r->fixedX && r->levelHasCols)
            w = -w;
        if (r->fixedY && r->levelHasRows)
            h = -h;
        rc = make(r->node, info, w ? w : -1, h ? h : -1);
        if (rc)
            return rc;
    }
    for (IFrame &i : f->iframes) {
        HtmlFrameInfo info{0, 0, -i.width, -i.height, i.marginX, i.marginY, i.border, 0, 0, nullptr, i.url};
        int rc = make(i.node, info, i.width, i.height);
        if (rc)
            return rc;
    }
    return 0;
}
