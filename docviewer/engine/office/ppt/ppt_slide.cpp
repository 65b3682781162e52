// One slide as a positioned page: its master chosen by the slide atom, the background, the
// master's own shapes (placeholders left to the slide) and the slide's shapes, each a group with
// its fill and line and the text of its box. Drawing records are read straight from the stream
// bytes, every child within its parent.
#include "ppt_internal.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "pal_mem.h"
#include "officeart_preset.h"
#include "path.h"

#include <cstring>

namespace {

enum {
    REC_DG_CONTAINER = 0xF002,
    REC_SPGR_CONTAINER = 0xF003,
    REC_SP_CONTAINER = 0xF004,
    REC_FSP = 0xF00A,
    REC_FOPT = 0xF00B,
    REC_CLIENT_TEXTBOX = 0xF00D,
    REC_CLIENT_ANCHOR = 0xF010,
    REC_CLIENT_DATA = 0xF011,
    REC_FSPGR = 0xF009,
    REC_CHILD_ANCHOR = 0xF00F,
    OPT_ADJUST_FIRST = 327,
    OPT_GEO_LEFT = 320,       /* then top, right, bottom */
    OPT_VERTICES = 325,
    OPT_SEGMENTS = 326,
    MAX_GROUP_DEPTH = 16,

    FSP_GROUP = 0x1,
    FSP_DELETED = 0x8,
    FSP_PATRIARCH = 0x4,
    FSP_BACKGROUND = 0x400,
    FSP_FLIP_H = 0x40,
    FSP_FLIP_V = 0x80,


    OPT_TEXT_LEFT = 129,
    OPT_TEXT_TOP = 130,
    OPT_TEXT_RIGHT = 131,
    OPT_TEXT_BOTTOM = 132,
    OPT_TEXT_ANCHOR = 135,
    OPT_FILL_COLOUR = 385,
    OPT_FILL_FLAGS = 447,
    OPT_LINE_COLOUR = 448,
    OPT_LINE_WIDTH = 459,
    OPT_LINE_FLAGS = 511,

    SCHEME_BIT = 0x08000000,
    EMU_PER_INCH = 914400,

    PROP_BACKGROUND = 2,
    PROP_COLOUR = 29,
    PROP_DISPLAY = 34,
    PROP_HEIGHT = 44,
    PROP_POSITION = 74,
    PROP_WIDTH = 90,
    PROP_PAINT_MODE = 125,
    PROP_STROKE_COLOUR = 127,
    PROP_STROKE_WIDTH = 128,
    PROP_PAGE_START = 137,
    PROP_PAGE_START2 = 138,
    KW_BLOCK = 39,
    KW_HIDDEN = 68,
    KW_PAGE_START = 193,
    KW_FILL = 194,
    KW_STROKE = 196,
    KW_FILL_AND_STROKE = 197,

    SLIDE_PAGE_TYPE = 3,
    MAX_SHAPES = 10000
};

// The parts of one shape container.
struct Shape {
    uint32_t type;
    uint32_t flags;
    uint32_t opt, optLength, optCount; /* property table */
    int hasAnchor;
    int32_t top, left, right, bottom;   /* master units, on the slide once placed */
    int hasChildAnchor;
    int32_t child[4];                   /* left, top, right, bottom in the group's coordinates */
    int hasGroupRect;
    int32_t groupRect[4];               /* a group's own coordinate space */
    int placeholder;                    /* client data holds a placeholder atom */
    uint32_t textbox, textboxLength;    /* client text box records */
};

int32_t masterUnits(int32_t v) { return (int32_t)((int64_t)v * 1024 / 9); }

int findProp(const PptDoc *p, const Shape &s, uint32_t id, uint32_t *value)
{
    for (uint32_t i = 0; i < s.optCount && (i + 1) * 6 <= s.optLength; i++) {
        const uint8_t *b = p->data + s.opt + i * 6;
        if ((Ppt_u16(b) & 0x3FFF) == id) {
            *value = Ppt_u32(b + 2);
            return 1;
        }
    }
    return 0;
}

// A complex property's bytes: they follow the fixed table, in the order of their entries.
int findComplex(const PptDoc *p, const Shape &s, uint32_t id, const uint8_t **data, uint32_t *length)
{
    const uint64_t fixedEnd = (uint64_t)s.optCount * 6;
    if (fixedEnd > s.optLength)
        return 0;
    uint64_t at = fixedEnd;
    for (uint32_t i = 0; i < s.optCount; i++) {
        const uint8_t *b = p->data + s.opt + i * 6;
        if (!(Ppt_u16(b) & 0x8000))
            continue;
        uint64_t size = Ppt_u32(b + 2);
        // Arrays of packed points are stored with their 6-byte header left out of the size.
        if (at + 6 <= s.optLength) {
            const uint8_t *a = p->data + s.opt + at;
            const uint32_t cb = Ppt_u16(a + 4) == 0xFFF0 ? 4 : Ppt_u16(a + 4);
            if ((uint64_t)Ppt_u16(a) * cb == size && size)
                size += 6;
        }
        if ((Ppt_u16(b) & 0x3FFF) == id) {
            if (at >= s.optLength)
                return 0;
            *data = p->data + s.opt + at;
            *length = (uint32_t)(size < s.optLength - at ? size : s.optLength - at);
            return 1;
        }
        at += size;
    }
    return 0;
}

int readShape(const PptDoc *p, const PptRecord &sp, Shape *s)
{
    memset(s, 0, sizeof *s);
    PptRecord r;
    for (uint32_t at = sp.body; at < sp.body + sp.length; at = r.body + r.length) {
        int e = Ppt_readRecord(p, at, sp.body + sp.length, &r);
        if (e)
            return e;
        const uint8_t *b = p->data + r.body;
        switch (r.type) {
        case REC_FSP:
            if (r.length >= 8) {
                s->type = r.instance;
                s->flags = Ppt_u32(b + 4);
            }
            break;
        case REC_FOPT:
            s->opt = r.body;
            s->optLength = r.length;
            s->optCount = r.instance;
            break;
        case REC_CLIENT_ANCHOR:
            // Only the 8-byte anchor of a slide's own shapes places a shape on the page.
            if (r.length == 8) {
                s->hasAnchor = 1;
                s->top = (int16_t)Ppt_u16(b);
                s->left = (int16_t)Ppt_u16(b + 2);
                s->right = (int16_t)Ppt_u16(b + 4);
                s->bottom = (int16_t)Ppt_u16(b + 6);
            }
            break;
        case REC_CHILD_ANCHOR:
        case REC_FSPGR:
            if (r.length >= 16) {
                int32_t *t = r.type == REC_CHILD_ANCHOR ? s->child : s->groupRect;
                for (int i = 0; i < 4; i++)
                    t[i] = (int32_t)Ppt_u32(b + 4 * i);
                (r.type == REC_CHILD_ANCHOR ? s->hasChildAnchor : s->hasGroupRect) = 1;
            }
            break;
        case REC_CLIENT_DATA: {
            PptRecord c;
            for (uint32_t a = r.body; a < r.body + r.length; a = c.body + c.length) {
                if (Ppt_readRecord(p, a, r.body + r.length, &c))
                    break;
                if (c.type == PPT_REC_PLACEHOLDER)
                    s->placeholder = 1;
            }
            break;
        }
        case REC_CLIENT_TEXTBOX:
            s->textbox = r.body;
            s->textboxLength = r.length;
            break;
        default:
            break;
        }
    }
    return 0;
}

// An OfficeArt colour: a scheme index, or red, green and blue in the low bytes.
void colourOf(uint32_t value, const uint8_t (*scheme)[4], uint8_t out[4])
{
    if (value & SCHEME_BIT) {
        memcpy(out, scheme[value & 7], 4);
    } else {
        out[0] = value & 0xFF;
        out[1] = (value >> 8) & 0xFF;
        out[2] = (value >> 16) & 0xFF;
    }
    out[3] = 255;
}

int insertStyle(PptDoc *p, Edr_Node *group, const Edr_StyleValue *v)
{
    return Edr_Obj_insertNewStyleChange(p->doc, group, EDR_POS_LAST_CHILD, nullptr, v);
}

int insertColour(PptDoc *p, Edr_Node *group, int32_t prop, const uint8_t c[4])
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initColour(&v, prop, c);
    return insertStyle(p, group, &v);
}

int insertKeyword(PptDoc *p, Edr_Node *group, int32_t prop, uint16_t kw)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initKeyword(&v, prop, kw);
    return insertStyle(p, group, &v);
}

// Fill and line of a shape over its box (16.16 inches).
int drawOutline(PptDoc *p, Edr_Node *group, const Shape &s, const uint8_t (*scheme)[4], int32_t x0, int32_t y0,
                int32_t x1, int32_t y1)
{
    uint32_t v = 0;
    // Both flags carry a "use" bit; without it the default stands: filled and lined.
    int filled = 1, lined = 1;
    if (findProp(p, s, OPT_FILL_FLAGS, &v) && (v & 0x100000))
        filled = (v & 0x10) != 0;
    if (findProp(p, s, OPT_LINE_FLAGS, &v) && (v & 0x80000))
        lined = (v & 0x8) != 0;
    if (!filled && !lined)
        return 0;
    uint8_t fill[4] = {255, 255, 255, 255}, line[4] = {0, 0, 0, 255};
    if (findProp(p, s, OPT_FILL_COLOUR, &v))
        colourOf(v, scheme, fill);
    if (findProp(p, s, OPT_LINE_COLOUR, &v))
        colourOf(v, scheme, line);
    uint32_t width = 9525;
    findProp(p, s, OPT_LINE_WIDTH, &width);
    if (width > 50 * EMU_PER_INCH / 72)
        width = 50 * EMU_PER_INCH / 72;
    int e = insertKeyword(p, group, PROP_PAINT_MODE, filled && lined ? KW_FILL_AND_STROKE : filled ? KW_FILL : KW_STROKE);
    if (!e && filled)
        e = insertColour(p, group, PROP_COLOUR, fill);
    if (!e && lined)
        e = insertColour(p, group, PROP_STROKE_COLOUR, line);
    if (!e && lined) {
        Edr_StyleValue sv;
        Edr_Style_clearHeader(&sv);
        Edr_Style_initLength(&sv, PROP_STROKE_WIDTH, (int32_t)((int64_t)width * 65536 / EMU_PER_INCH));
        e = insertStyle(p, group, &sv);
    }
    Path *path = nullptr;
    if (!e)
        e = Path_create(&path, 0x10000);
    if (!e) {
        int32_t adjust[OFFICEART_ADJUST_COUNT];
        for (int i = 0; i < OFFICEART_ADJUST_COUNT; i++) {
            uint32_t v = 0;
            adjust[i] = findProp(p, s, OPT_ADJUST_FIRST + i, &v) ? (int32_t)v : OFFICEART_ADJUST_ABSENT;
        }
        const OfficeArtBox box{x0, y0, x1 - x0, y1 - y0, (s.flags & FSP_FLIP_H) != 0, (s.flags & FSP_FLIP_V) != 0};
        if (s.type == 0) {
            const uint8_t *vertices = nullptr, *segments = nullptr;
            uint32_t vl = 0, sl = 0;
            int32_t geo[4] = {0, 0, OFFICEART_FULL, OFFICEART_FULL};
            for (int i = 0; i < 4; i++) {
                uint32_t v = 0;
                if (findProp(p, s, OPT_GEO_LEFT + i, &v))
                    geo[i] = (int32_t)v;
            }
            findComplex(p, s, OPT_VERTICES, &vertices, &vl);
            findComplex(p, s, OPT_SEGMENTS, &segments, &sl);
            e = OfficeArt_buildFreeform(path, vertices, vl, segments, sl, geo, &box);
        } else {
            e = OfficeArt_buildPresetPath(path, (int)s.type, adjust, &box);
        }
        if (!e)
            e = Edr_Obj_insertNewPath(p->doc, group, EDR_POS_LAST_CHILD, nullptr, path);
        else
            Path_destroy(path);
    }
    return e;
}

int32_t margin(const PptDoc *p, const Shape &s, uint32_t id, int32_t fallback)
{
    uint32_t v = 0;
    if (!findProp(p, s, id, &v) || v > 10 * EMU_PER_INCH)
        return fallback;
    return (int32_t)((int64_t)v * 65536 / EMU_PER_INCH);
}

int drawShape(PptDoc *p, Edr_Node *page, const PptSlideRef *slide, const Shape &s, const uint8_t (*scheme)[4])
{
    if (!s.hasAnchor || (s.flags & (FSP_DELETED | FSP_GROUP | FSP_PATRIARCH | FSP_BACKGROUND)))
        return 0;
    int32_t x0 = masterUnits(s.left), y0 = masterUnits(s.top), x1 = masterUnits(s.right), y1 = masterUnits(s.bottom);
    if (x1 < x0) {
        const int32_t t = x0;
        x0 = x1;
        x1 = t;
    }
    if (y1 < y0) {
        const int32_t t = y0;
        y0 = y1;
        y1 = t;
    }
    Edr_Node *group = nullptr;
    int e = Edr_Obj_insertNewGroup(p->doc, page, EDR_POS_LAST_CHILD, 0, &group);
    if (e)
        return e;
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initPair(&v, PROP_POSITION, EDR_STYLE_PAIR, 0, 0);
    e = insertStyle(p, group, &v);
    if (!e && s.type != 202) // a text box has no outline of its own unless asked
        e = drawOutline(p, group, s, scheme, x0, y0, x1, y1);
    if (!e && s.type == 202) {
        uint32_t f = 0;
        Shape plain = s;
        if ((findProp(p, s, OPT_FILL_FLAGS, &f) && (f & 0x100010) == 0x100010) ||
            (findProp(p, s, OPT_LINE_FLAGS, &f) && (f & 0x80008) == 0x80008))
            e = drawOutline(p, group, plain, scheme, x0, y0, x1, y1);
    }
    if (!e && s.textbox) {
        PptText text{};
        text.fieldPos = -1;
        int borrowed = 0;
        // A text box that cannot be read is left out; the rest of the slide still shows.
        if (Ppt_readTextBox(p, slide, s.textbox, s.textbox + s.textboxLength, &text, &borrowed) == 0 && text.chars) {
            const int32_t l = margin(p, s, OPT_TEXT_LEFT, 6553), t = margin(p, s, OPT_TEXT_TOP, 3276);
            const int32_t r = margin(p, s, OPT_TEXT_RIGHT, 6553), b = margin(p, s, OPT_TEXT_BOTTOM, 3276);
            PptTextBox box{x0, y0, x1 - x0, y1 - y0, 0, scheme};
            if (l + r < box.w) {
                box.x += l;
                box.w -= l + r;
            }
            if (t + b < box.h) {
                box.y += t;
                box.h -= t + b;
            }
            uint32_t anchor = 0;
            findProp(p, s, OPT_TEXT_ANCHOR, &anchor);
            box.anchor = (anchor == 1 || anchor == 4) ? 1 : (anchor == 2 || anchor == 5 || anchor == 7 || anchor == 9) ? 2 : 0;
            e = Ppt_drawText(p, group, &box, &text);
        }
        if (!borrowed)
            Pal_Mem_free(text.chars);
    }
    Edr_Obj_release(p->doc, group);
    return e;
}

// Where a group's children go: their anchors in the group's own space map onto its box.
struct GroupMap {
    double sx, sy, ox, oy;
};

// The shapes of a group container, a nested group's children placed through its map.
template <typename Fn> int eachInGroup(PptDoc *p, const PptRecord &group, const GroupMap *map, int depth, int *count, Fn &fn)
{
    PptRecord c;
    int first = 1;
    GroupMap inner{1, 1, 0, 0};
    for (uint32_t b = group.body; b < group.body + group.length; b = c.body + c.length) {
        int e = Ppt_readRecord(p, b, group.body + group.length, &c);
        if (e)
            return e;
        if (c.type == REC_SPGR_CONTAINER) {
            // A nested group, deeper than any drawing needs, is left out.
            if (depth < MAX_GROUP_DEPTH && (e = eachInGroup(p, c, &inner, depth + 1, count, fn)) != 0)
                return e;
            continue;
        }
        if (c.type != REC_SP_CONTAINER)
            continue;
        if (++*count > MAX_SHAPES)
            return 0;
        Shape s;
        if ((e = readShape(p, c, &s)) != 0)
            return e;
        // The group's own shape sits in its parent's space, its other children in its own.
        const GroupMap *space = first ? map : &inner;
        if (space && s.hasChildAnchor) {
            s.left = (int32_t)(space->ox + s.child[0] * space->sx);
            s.top = (int32_t)(space->oy + s.child[1] * space->sy);
            s.right = (int32_t)(space->ox + s.child[2] * space->sx);
            s.bottom = (int32_t)(space->oy + s.child[3] * space->sy);
            s.hasAnchor = 1;
        }
        if (first) {
            first = 0;
            // The group's own shape: its coordinate space onto its box on the slide.
            if (s.hasGroupRect && s.hasAnchor) {
                const double gw = (double)s.groupRect[2] - s.groupRect[0], gh = (double)s.groupRect[3] - s.groupRect[1];
                inner.sx = gw != 0 ? ((double)s.right - s.left) / gw : 0;
                inner.sy = gh != 0 ? ((double)s.bottom - s.top) / gh : 0;
                inner.ox = s.left - s.groupRect[0] * inner.sx;
                inner.oy = s.top - s.groupRect[1] * inner.sy;
            }
            if (depth > 0 || (s.flags & FSP_PATRIARCH))
                continue;
        }
        if ((e = fn(s)) != 0)
            return e;
    }
    return 0;
}

// Calls fn for the shape containers of a drawing: the background shape (flag 0x400) and the
// shapes of its group, nested groups' children placed on the slide.
template <typename Fn> int eachShape(PptDoc *p, uint32_t body, uint32_t length, Fn fn)
{
    PptRecord dg;
    int count = 0;
    for (uint32_t at = body; at < body + length; at = dg.body + dg.length) {
        int e = Ppt_readRecord(p, at, body + length, &dg);
        if (e)
            return e;
        if (dg.type != REC_DG_CONTAINER)
            continue;
        PptRecord r;
        for (uint32_t a = dg.body; a < dg.body + dg.length; a = r.body + r.length) {
            if ((e = Ppt_readRecord(p, a, dg.body + dg.length, &r)) != 0)
                return e;
            if (r.type == REC_SP_CONTAINER) {
                Shape s;
                if ((e = readShape(p, r, &s)) != 0 || (e = fn(s)) != 0)
                    return e;
            } else if (r.type == REC_SPGR_CONTAINER) {
                if ((e = eachInGroup(p, r, nullptr, 0, &count, fn)) != 0)
                    return e;
            }
        }
    }
    return 0;
}

int slidePageType(PptDoc *p)
{
    if (p->styleSheet)
        return SLIDE_PAGE_TYPE;
    int e = Edr_StyleSheet_create(p->engine, EDR_ORIGIN_DOCUMENT, &p->styleSheet);
    if (e)
        return -e;
    if ((e = Edr_Doc_addStyleSheet(p->doc, p->styleSheet)) != 0) {
        Edr_StyleSheet_release(p->styleSheet);
        p->styleSheet = nullptr;
        return -e;
    }
    Edr_StyleSheet_release(p->styleSheet); // the document holds it
    Edr_Rule *rule = nullptr;
    if ((e = Edr_Rule_create(&rule)) != 0)
        return -e;
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initLength(&v, PROP_WIDTH, masterUnits(p->slideWidth));
    e = Edr_Rule_appendProperty(rule, &v);
    if (!e) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initLength(&v, PROP_HEIGHT, masterUnits(p->slideHeight));
        e = Edr_Rule_appendProperty(rule, &v);
    }
    if (!e) {
        const uint8_t white[4] = {255, 255, 255, 255};
        Edr_Style_clearHeader(&v);
        Edr_Style_initColour(&v, PROP_BACKGROUND, white);
        e = Edr_Rule_appendProperty(rule, &v);
    }
    if (!e) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, PROP_DISPLAY, KW_BLOCK);
        e = Edr_Rule_appendProperty(rule, &v);
    }
    if (!e)
        e = Edr_Rule_addTypeSelector(rule, SLIDE_PAGE_TYPE);
    if (!e)
        e = Edr_StyleSheet_appendRule(p->styleSheet, &rule);
    if (e) {
        Edr_Rule_destroy(rule);
        return -e;
    }
    return SLIDE_PAGE_TYPE;
}

} // namespace

int Ppt_outputSlide(PptDoc *p, uint32_t index, Edr_Node *into, int pendingOnly)
{
    const PptSlideRef *slide = &p->slides[index];
    if (slide->persistId >= p->persistCount || p->persist[slide->persistId] == PPT_UNKNOWN_OFFSET)
        return 0;
    PptRecord container;
    int e = Ppt_readRecord(p, p->persist[slide->persistId], p->size, &container);
    if (e || container.type != PPT_REC_SLIDE)
        return 0; // a slide that is not there leaves no page
    uint32_t masterId = 0, flags = 7, drawing = 0, drawingLength = 0;
    uint8_t scheme[PPT_SCHEME_COLOURS][4];
    memset(scheme, 0, sizeof scheme);
    int ownScheme = 0;
    PptRecord r;
    for (uint32_t at = container.body; at < container.body + container.length; at = r.body + r.length) {
        if (Ppt_readRecord(p, at, container.body + container.length, &r))
            break;
        const uint8_t *b = p->data + r.body;
        if (r.type == PPT_REC_SLIDE_ATOM && r.length >= 22) {
            masterId = Ppt_u32(b + 12);
            flags = Ppt_u16(b + 20);
        } else if (r.type == PPT_REC_DRAWING && !drawing) {
            drawing = r.body;
            drawingLength = r.length;
        } else if (r.type == PPT_REC_COLOUR_SCHEME && r.length >= 32) {
            for (int i = 0; i < PPT_SCHEME_COLOURS; i++) {
                memcpy(scheme[i], b + 4 * i, 3);
                scheme[i][3] = 255;
            }
            ownScheme = 1;
        }
    }
    if (!drawing)
        return 0;
    const PptMaster *master = p->titleMaster.drawing && masterId == p->titleMaster.slideId ? &p->titleMaster : &p->mainMaster;
    if ((flags & 2) || !ownScheme)
        memcpy(scheme, master->scheme, sizeof scheme);

    const int type = slidePageType(p);
    if (type < 0)
        return -type;
    Edr_Node *page = into;
    if (!page && (e = Edr_Obj_insertNewGroup(p->doc, p->parent, EDR_POS_LAST_CHILD, 0, &page)) != 0)
        return e;
    e = Edr_Obj_setElementType(p->doc, page, type);
    if (pendingOnly) {
        if (!e)
            e = Edr_Doc_setPagePending(p->doc, p->slidesOutput, 0, 1);
        Edr_Obj_release(p->doc, page);
        if (!e) {
            p->pageSlides[p->slidesOutput++] = index;
            p->slideNumber++;
        }
        return e;
    }
    if (!e)
        e = insertKeyword(p, page, PROP_PAGE_START, KW_HIDDEN);
    if (!e)
        e = insertKeyword(p, page, PROP_PAGE_START2, KW_PAGE_START);
    const int32_t w = masterUnits(p->slideWidth), h = masterUnits(p->slideHeight);
    // The background: the master's when the slide follows it, else the slide's own.
    uint32_t bgDrawing = (flags & 4) ? master->drawing : drawing;
    uint32_t bgLength = (flags & 4) ? master->drawingLength : drawingLength;
    if (!e && bgDrawing) {
        e = eachShape(p, bgDrawing, bgLength, [&](const Shape &s) -> int {
            if (!(s.flags & FSP_BACKGROUND))
                return 0;
            Edr_Node *g = nullptr;
            int rc = Edr_Obj_insertNewGroup(p->doc, page, EDR_POS_LAST_CHILD, 0, &g);
            if (rc)
                return rc;
            uint32_t v = 0;
            if (findProp(p, s, OPT_FILL_FLAGS, &v) && (v & 0x100010) == 0x100000)
                rc = 0; // the background is not filled: the page's white stands
            else {
                // Only the fill: a background has no line.
                uint8_t fill[4] = {255, 255, 255, 255};
                if (findProp(p, s, OPT_FILL_COLOUR, &v))
                    colourOf(v, scheme, fill);
                rc = insertKeyword(p, g, PROP_PAINT_MODE, KW_FILL);
                if (!rc)
                    rc = insertColour(p, g, PROP_COLOUR, fill);
                Path *path = nullptr;
                if (!rc && (rc = Path_create(&path, 0x10000)) == 0) {
                    Rect all{0, -h, w, 0};
                    if ((rc = Path_addRect(path, &all)) == 0)
                        rc = Edr_Obj_insertNewPath(p->doc, g, EDR_POS_LAST_CHILD, nullptr, path);
                    else
                        Path_destroy(path);
                }
            }
            Edr_Obj_release(p->doc, g);
            return rc;
        });
    }
    // The master's own shapes; its placeholders only say where the slide's go.
    if (!e && (flags & 1) && master->drawing)
        e = eachShape(p, master->drawing, master->drawingLength, [&](const Shape &s) -> int {
            return s.placeholder ? 0 : drawShape(p, page, slide, s, scheme);
        });
    if (!e)
        e = eachShape(p, drawing, drawingLength, [&](const Shape &s) -> int { return drawShape(p, page, slide, s, scheme); });
    if (!into)
        Edr_Obj_release(p->doc, page);
    if (!e && !into) {
        p->pageSlides[p->slidesOutput++] = index;
        p->slideNumber++;
    }
    return e;
}
