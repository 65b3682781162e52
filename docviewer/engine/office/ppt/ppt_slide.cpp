// One slide as a positioned page: its master chosen by the slide atom, the background, the
// master's own shapes (placeholders left to the slide but its headers and footers) and the slide's shapes, each a group with
// its fill and line and the text of its box. Drawing records are read straight from the stream
// bytes, every child within its parent.
#include "ppt_internal.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "pal_mem.h"
#include "officeart.h"
#include "pal_thread.h"
#include "path.h"

#include <cstring>

namespace {

enum {
    OPT_TEXT_LEFT = 129,
    OPT_TEXT_TOP = 130,
    OPT_TEXT_RIGHT = 131,
    OPT_TEXT_BOTTOM = 132,
    OPT_WRAP_TEXT = 133,
    OPT_TEXT_ANCHOR = 135,
    OPT_TEXT_FLOW = 136,
    OPT_FONT_DIRECTION = 137,
    OPT_FILL_BOOLS = 447,
    OPT_LINE_BOOLS = 511,

    EMU_PER_INCH = 914400,

    PROP_BACKGROUND = 2,
    PROP_DISPLAY = 34,
    PROP_HEIGHT = 44,
    PROP_POSITION = 74,
    PROP_TRANSFORM = 134,
    PROP_WIDTH = 90,
    PROP_PAGE_START = 137,
    PROP_PAGE_START2 = 138,
    KW_BLOCK = 39,
    KW_HIDDEN = 68,
    KW_PAGE_START = 193,

    SLIDE_PAGE_TYPE = 3,
    TEXT_BOX_TYPE = 1,
    PROP_TEXT_ANCHOR = 135,
    PROP_WHITE_SPACE = 88,
    KW_TOP = 145,
    KW_MIDDLE = 97,
    KW_BOTTOM = 43,
    KW_PRE = 110,
    KW_PRE_WRAP = 207
};

int32_t masterUnits(int32_t v) { return (int32_t)((int64_t)v * 1024 / 9); }

int insertStyle(PptDoc *p, Edr_Node *group, const Edr_StyleValue *v)
{
    return Edr_Obj_insertNewStyleChange(p->doc, group, EDR_POS_LAST_CHILD, nullptr, v);
}

int insertKeyword(PptDoc *p, Edr_Node *group, int32_t prop, uint16_t kw)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initKeyword(&v, prop, kw);
    return insertStyle(p, group, &v);
}

// What the shape hook needs of the slide being drawn.
struct SlideDraw {
    PptDoc *p;
    const PptSlideRef *slide;
    const uint8_t (*scheme)[4];
    uint32_t geometry;       /* the slide atom's layout; 0 is a title slide */
};

uint32_t propValue(const OfficeArtShape *s, uint32_t id, uint32_t fallback)
{
    const OfficeArtProp *p = OfficeArt_findProp(id, s->props);
    return p ? p->value : fallback;
}

int32_t margin(const OfficeArtShape *s, uint32_t id, int32_t fallback)
{
    const uint32_t v = propValue(s, id, 0xFFFFFFFFu);
    if (v > 10 * EMU_PER_INCH)
        return fallback;
    return (int32_t)((int64_t)v * 65536 / EMU_PER_INCH);
}

// The text of a box: its position, then the box as a block group of paragraphs the layout flows
// in the box's width; its anchor and wrap are the box's rule. Text turned other than its box's own
// quarter turns carries the turn as the box's matrix and the box's height, so that layout knows
// the box it turns the laid-out text about. A box whose text cannot be read shows nothing (the
// rest of the slide still shows).
int placeFlowedText(PptDoc *p, Edr_Node *into, const PptTextBox &box, uint32_t anchor, int noWrap, const PptText *text)
{
    int32_t y = box.y;
    uint16_t keyword = KW_TOP;
    if (anchor == 1 || anchor == 4) {
        keyword = KW_MIDDLE;
        y += box.h / 2;
    } else if (anchor == 2 || anchor == 5 || anchor == 7 || anchor == 9) {
        keyword = KW_BOTTOM;
        y += box.h;
    }
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initPair(&v, PROP_POSITION, EDR_STYLE_PAIR, box.x, -y);
    int e = insertStyle(p, into, &v);
    Edr_Node *group = nullptr;
    if (!e)
        e = Edr_Obj_insertNewGroup(p->doc, into, EDR_POS_LAST_CHILD, TEXT_BOX_TYPE, &group);
    if (e)
        return e;
    if (Ppt_outputText(p, group, text) == 0 && box.w > 0) {
        Edr_Rule *rule = nullptr;
        e = Edr_Rule_create(&rule);
        if (!e) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, PROP_TEXT_ANCHOR, keyword);
            e = Edr_Rule_appendProperty(rule, &v);
            if (!e) {
                Edr_Style_clearHeader(&v);
                Edr_Style_initLength(&v, PROP_WIDTH, box.w);
                e = Edr_Rule_appendProperty(rule, &v);
            }
            // The box's quarter turns less the shape's own clockwise rotation, counter-clockwise.
            const int64_t whole = 360LL * 65536;
            int64_t turn = ((int64_t)(box.turn & 3) * 90 * 65536 - box.rotation) % whole;
            if (turn < 0)
                turn += whole;
            if (!e && turn != 0) {
                Matrix m;
                Matrix_setIdentity(&m);
                Matrix_rotate(&m, (int32_t)turn);
                int32_t words[6] = {m.a, m.b, m.c, m.d, 0, 0};
                Edr_Style_clearHeader(&v);
                Edr_Style_initMatrix(&v, PROP_TRANSFORM, words);
                e = Edr_Rule_appendProperty(rule, &v);
                if (!e) {
                    Edr_Style_clearHeader(&v);
                    Edr_Style_initLength(&v, PROP_HEIGHT, box.h);
                    e = Edr_Rule_appendProperty(rule, &v);
                }
            }
            if (!e && noWrap) {
                Edr_Style_clearHeader(&v);
                Edr_Style_initKeyword(&v, PROP_WHITE_SPACE, KW_PRE);
                e = Edr_Rule_appendProperty(rule, &v);
            }
            int32_t cls = 0;
            if (e)
                Edr_Rule_destroy(rule);
            else if ((e = Ppt_registerRuleClass(p, rule, &cls)) == 0)
                e = Edr_Obj_addStyleClass(p->doc, group, cls);
        }
    }
    Edr_Obj_release(p->doc, group);
    return e;
}

// The text of a shape's client text box, in the shape's box less its margins, turned by its
// font direction and flow and with the shape's own rotation.
int Ppt_placeShapeText(void *data, Edr_Node *node, OfficeArtShape *s, int32_t rect[4], int32_t rotation)
{
    SlideDraw *d = (SlideDraw *)data;
    PptDoc *p = d->p;
    if (!s->textBox || !s->textBoxLength)
        return 0;
    Edr_Node *into = rotation && Edr_Node_getParent(node) ? Edr_Node_getParent(node) : node;
    // The records of the text box are read where the reader copied them.
    PptDoc view = *p;
    view.data = s->textBox;
    view.size = s->textBoxLength;
    PptText text{};
    text.fieldPos = -1;
    int borrowed = 0;
    int e = 0;
    // A text box that cannot be read is left out; the rest of the slide still shows.
    if (Ppt_readTextBox(&view, d->slide, 0, s->textBoxLength, &text, &borrowed) == 0 && text.chars) {
        int32_t x = rect[0], y = rect[1], w = rect[2], h = rect[3];
        if (w < 0) {
            x += w;
            w = -w;
        }
        if (h < 0) {
            y += h;
            h = -h;
        }
        const int f = Ppt_textTurn(propValue(s, OPT_FONT_DIRECTION, 0), s->flags, propValue(s, OPT_TEXT_FLOW, 0));
        // A rotated shape's text turns with it about the shape's centre.
        const int32_t cx = (int32_t)(x + (int64_t)w / 2), cy = (int32_t)(y + (int64_t)h / 2);
        // A quarter-turned box turns about its centre: its lines run along its height.
        if (f & 1) {
            x += (w - h) / 2;
            y -= (w - h) / 2;
            const int32_t swap = w;
            w = h;
            h = swap;
        }
        // The margins turn with the text: the one on the text's left is the shape's entry f of
        // left, top, right, bottom.
        const int32_t given[4] = {margin(s, OPT_TEXT_LEFT, 6553), margin(s, OPT_TEXT_TOP, 3276),
                                  margin(s, OPT_TEXT_RIGHT, 6553), margin(s, OPT_TEXT_BOTTOM, 3276)};
        const int32_t l = given[f], t = given[(f + 1) & 3], r = given[(f + 2) & 3], b = given[(f + 3) & 3];
        // A shape that does not wrap its text keeps each line whole, unless the text runs vertically.
        // Wrap and anchor a placeholder does not set come from the master's shape it follows.
        const OfficeArtShapeList *masterShapes = p->art ? p->art->master : nullptr;
        const OfficeArtProp *wrap = OfficeArt_findPropOrMaster(OPT_WRAP_TEXT, s->props, masterShapes);
        const int noWrap = wrap && wrap->value != 0 && propValue(s, OPT_TEXT_FLOW, 0) == 0;
        PptTextBox box{x, y, w, h, 0, d->scheme, f, noWrap, rotation, 1, cx, cy};
        if (l + r < box.w) {
            box.x += l;
            box.w -= l + r;
        }
        if (t + b < box.h) {
            box.y += t;
            box.h -= t + b;
        }
        const OfficeArtProp *anchorProp = OfficeArt_findPropOrMaster(OPT_TEXT_ANCHOR, s->props, masterShapes);
        const uint32_t anchor = anchorProp ? anchorProp->value : 0;
        box.anchor = (anchor == 1 || anchor == 4) ? 1 : (anchor == 2 || anchor == 5 || anchor == 7 || anchor == 9) ? 2 : 0;
        p->scheme = d->scheme;
        e = placeFlowedText(p, into, box, anchor, noWrap, &text);
    }
    if (!borrowed)
        Pal_Mem_free(text.chars);
    return e;
}

} // namespace

int Ppt_textTurn(uint32_t fontDirection, uint32_t shapeFlags, uint32_t flow)
{
    // The font direction, half a turn more when the shape is mirrored across the text's lines,
    // then the flow: the vertical flows run top to bottom, the upward one bottom to top.
    int f = (int)(fontDirection & 3);
    if ((f & 1) ? (shapeFlags & OFFICEART_SHAPE_FLIP_H) : (shapeFlags & OFFICEART_SHAPE_FLIP_V))
        f = (f + 2) & 3;
    if (flow == 1 || flow == 3 || flow == 5)
        f = (f + 3) & 3;
    else if (flow == 2)
        f = (f + 1) & 3;
    return f;
}

namespace {

// The type of the placeholder atom in the client data, -1 when there is none.
int placeholderType(const OfficeArtShape *s)
{
    for (uint32_t at = 0; s->clientData && at + 8 <= s->clientDataLength;) {
        OfficeArtRecordHeader h;
        OfficeArt_decodeHeader(s->clientData + at, &h);
        if (h.type == PPT_REC_PLACEHOLDER)
            return h.length >= 5 && h.length <= s->clientDataLength - at - 8 ? s->clientData[at + 8 + 4] : 0;
        if (h.length > s->clientDataLength - at - 8)
            break;
        at += 8 + h.length;
    }
    return -1;
}

// A master's placeholder only says where the slide's go, except the date, slide number, footer
// and header, which show as the headers/footers in force say (none on a title slide when the
// document omits them there).
bool masterPlaceholderShown(const SlideDraw *sd, const OfficeArtShape *s)
{
    const int type = placeholderType(s);
    if (type < 0)
        return true;
    const PptHeadersFooters *hf = sd->p->headersFooters;
    if (!hf || (sd->p->omitTitlePlaceholders && sd->geometry == 0))
        return false;
    switch (type) {
    case 7: return (hf->flags & PPT_HF_DATE) != 0;
    case 8: return (hf->flags & PPT_HF_SLIDE_NUMBER) != 0;
    case 9: return (hf->flags & PPT_HF_FOOTER) != 0;
    case 10: return (hf->flags & PPT_HF_HEADER) != 0;
    default: return false;
    }
}

// A shape's box on the slide from its client anchor (master units), 16.16 inches.
int anchorOf(const OfficeArtShape *s, int32_t rect[4])
{
    int32_t t, l, r, b;
    const uint8_t *a = s->clientAnchor;
    if (a && s->clientAnchorLength == 8) {
        t = (int16_t)Ppt_u16(a);
        l = (int16_t)Ppt_u16(a + 2);
        r = (int16_t)Ppt_u16(a + 4);
        b = (int16_t)Ppt_u16(a + 6);
    } else if (a && s->clientAnchorLength >= 16) {
        t = (int32_t)Ppt_u32(a);
        l = (int32_t)Ppt_u32(a + 4);
        r = (int32_t)Ppt_u32(a + 8);
        b = (int32_t)Ppt_u32(a + 12);
    } else {
        return 0;
    }
    const int32_t x0 = masterUnits(l), y0 = masterUnits(t), x1 = masterUnits(r), y1 = masterUnits(b);
    rect[0] = x0 < x1 ? x0 : x1;
    rect[1] = y0 < y1 ? y0 : y1;
    rect[2] = x0 < x1 ? x1 - x0 : x0 - x1;
    rect[3] = y0 < y1 ? y1 - y0 : y0 - y1;
    return 1;
}

// The shapes of a drawing container (its body at offset): the background shape when asked for,
// else the top group's shapes, each in a group of its own so that its styles stay with it.
int drawDrawing(PptDoc *p, Edr_Node *page, const SlideDraw *sd, uint32_t body, uint32_t length, int background, int master)
{
    OfficeArtReader *r = p->art;
    if (!r || !body || length < 8)
        return 0;
    r->main.position = body;
    OfficeArtShapeList *list = nullptr;
    // A drawing that cannot be read leaves the slide without its shapes.
    if (OfficeArt_readDrawing(r, &list) != 0 || !list)
        return 0;
    r->hookData = (void *)sd;
    r->scheme = sd->scheme;
    int e = 0;
    if (background) {
        OfficeArtShape *bg = &list->top;
        if (bg->flags & OFFICEART_SHAPE_BACKGROUND) {
            // A background is filled only: it has no line, and no text.
            bg->flags &= ~(uint32_t)(OFFICEART_SHAPE_FLIP_H | OFFICEART_SHAPE_FLIP_V);
            const uint32_t fill = propValue(bg, OPT_FILL_BOOLS, 0);
            if ((fill & 0x100010) != 0x100000) {
                Edr_Node *g = nullptr;
                if ((e = Edr_Obj_insertNewGroup(p->doc, page, EDR_POS_LAST_CHILD, 0, &g)) == 0) {
                    OfficeArtShape plain = *bg;
                    OfficeArtPropTable props{0, nullptr};
                    // The fill without the line: a copy of the table with the line switched off.
                    OfficeArtProp *copy = bg->props && bg->props->count
                                              ? (OfficeArtProp *)Pal_Mem_malloc(sizeof(OfficeArtProp) * (size_t)(bg->props->count + 1))
                                              : (OfficeArtProp *)Pal_Mem_malloc(sizeof(OfficeArtProp));
                    if (!copy) {
                        e = 1;
                    } else {
                        int32_t n = 0;
                        const int32_t count = bg->props ? bg->props->count : 0;
                        for (int32_t i = 0; i < count; i++)
                            if (bg->props->props[i].id != OPT_LINE_BOOLS)
                                copy[n++] = bg->props->props[i];
                        // The line switch sorts last among the properties a background uses.
                        int32_t at = n;
                        while (at > 0 && copy[at - 1].id > OPT_LINE_BOOLS) {
                            copy[at] = copy[at - 1];
                            at--;
                        }
                        copy[at] = OfficeArtProp{OPT_LINE_BOOLS, OFFICEART_PROP_PLAIN, 0x80000, nullptr};
                        props.count = n + 1;
                        props.props = copy;
                        plain.props = &props;
                        const int32_t w = masterUnits(p->slideWidth), h = masterUnits(p->slideHeight);
                        e = OfficeArt_drawShape(r, p->doc, g, &plain, 0, 0, w, h);
                        Pal_Mem_free(copy);
                    }
                    Edr_Obj_release(p->doc, g);
                }
            }
        }
        OfficeArt_freeShapeList(list);
        return e;
    }
    for (int32_t i = 0; i < list->count && !e; i++) {
        OfficeArtShape *s = &list->shapes[i];
        int32_t rect[4];
        if (s->level != 1 || (s->flags & OFFICEART_SHAPE_PATRIARCH) || !anchorOf(s, rect))
            continue;
        if (master && !masterPlaceholderShown(sd, s))
            continue;
        if (Pal_Thread_isStopRequested()) {
            e = PPT_STOPPED;
            break;
        }
        Edr_Node *g = nullptr;
        if ((e = Edr_Obj_insertNewGroup(p->doc, page, EDR_POS_LAST_CHILD, 0, &g)) != 0)
            break;
        e = OfficeArt_renderShape(p->doc, g, r, list, i, rect, 0);
        Edr_Obj_release(p->doc, g);
    }
    OfficeArt_freeShapeList(list);
    return e;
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
    // Slide text keeps every space and tab it was typed with, and still wraps at the box's edge.
    if (!e) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, PROP_WHITE_SPACE, KW_PRE_WRAP);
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
    uint32_t masterId = 0, flags = 7, drawing = 0, drawingLength = 0, geometry = 1;
    memset(p->slideHeadersFooters, 0, sizeof *p->slideHeadersFooters);
    uint8_t scheme[PPT_SCHEME_COLOURS][4];
    memset(scheme, 0, sizeof scheme);
    int ownScheme = 0;
    PptRecord r;
    for (uint32_t at = container.body; at < container.body + container.length; at = r.body + r.length) {
        if (Ppt_readRecord(p, at, container.body + container.length, &r))
            break;
        const uint8_t *b = p->data + r.body;
        if (r.type == PPT_REC_SLIDE_ATOM && r.length >= 22) {
            geometry = Ppt_u32(b);
            masterId = Ppt_u32(b + 12);
            flags = Ppt_u16(b + 20);
        } else if (r.type == PPT_REC_HEADERS_FOOTERS && !p->slideHeadersFooters->read) {
            // Malformed headers/footers of a slide leave it the document's.
            if (Ppt_readHeadersFooters(p->slideHeadersFooters, b, r.length) != 0)
                memset(p->slideHeadersFooters, 0, sizeof *p->slideHeadersFooters);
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
    SlideDraw sd{p, slide, scheme, geometry};
    // The master's shapes are what the slide's placeholders inherit their text settings from.
    OfficeArtShapeList *masterShapes = nullptr;
    OfficeArtShapeList *const otherMaster = p->art ? p->art->master : nullptr;
    if (!e && p->art && master->drawing && master->drawingLength >= 8) {
        p->art->main.position = master->drawing;
        if (OfficeArt_readDrawing(p->art, &masterShapes) != 0)
            masterShapes = nullptr; // a master that cannot be read gives nothing to inherit
        p->art->master = masterShapes;
    }
    p->headersFooters = p->slideHeadersFooters->read ? p->slideHeadersFooters : p->docHeadersFooters;
    // The background: the master's when the slide follows it, else the slide's own.
    if (!e)
        e = (flags & 4) ? drawDrawing(p, page, &sd, master->drawing, master->drawingLength, 1, 0)
                        : drawDrawing(p, page, &sd, drawing, drawingLength, 1, 0);
    // The master's own shapes, with the headers and footers the slide shows.
    if (!e && (flags & 1) && master->drawing)
        e = drawDrawing(p, page, &sd, master->drawing, master->drawingLength, 0, 1);
    if (!e)
        e = drawDrawing(p, page, &sd, drawing, drawingLength, 0, 0);
    if (p->art && p->art->master == masterShapes) {
        p->art->master = otherMaster;
        OfficeArt_freeShapeList(masterShapes);
    }
    if (!into)
        Edr_Obj_release(p->doc, page);
    if (!e && !into) {
        p->pageSlides[p->slidesOutput++] = index;
        p->slideNumber++;
    }
    return e;
}

int Ppt_openDrawings(PptDoc *p)
{
    // Without a drawing group the drawings are still read, over an empty group.
    static const uint8_t emptyGroup[8] = {0x0F, 0x00, 0x00, 0xF0, 0, 0, 0, 0};
    const uint8_t *group = emptyGroup;
    uint32_t length = sizeof emptyGroup;
    if (p->drawingGroup) {
        group = p->data + p->drawingGroup;
        length = p->drawingGroupLength;
    }
    int e = OfficeArt_openMemoryPictures(p->engine, group, length, p->pictures, p->picturesSize, &p->art, nullptr,
                                         Ppt_placeShapeText, nullptr, nullptr);
    // A damaged drawing group loses the pictures, not the slides.
    if (e && e != PPT_NO_MEMORY && group != emptyGroup)
        e = OfficeArt_openMemory(p->engine, emptyGroup, sizeof emptyGroup, &p->art, nullptr, Ppt_placeShapeText, nullptr, nullptr);
    if (e)
        return e;
    // Drawings are read anywhere in the document's bytes; pictures from their own stream.
    OfficeArt_initMemorySource(&p->art->main, p->data, p->size);
    p->art->positioned = 1;
    return 0;
}
