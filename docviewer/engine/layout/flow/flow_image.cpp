// Pictures in the flow: an <img> element (or a bare resource node) becomes one image item of the
// picture its resource child loads, at the size the style gives (the other side following the
// picture's proportions), else at the picture's own size once it is known. A picture that failed
// or whose address gives nothing shows the broken-picture frame with the element's alternative
// text; a picture still loading and without a given size takes no room until its size is known
// (the loader then asks for another pass). The regions of an image map laid over the picture
// become transparent shape items of their outlines, so that they can be hit, focused and
// highlighted along their own shapes.
#include "flow_image.h"

#include "flow.h"
#include "layout_item.h"
#include "layout_style.h"
#include "pal_mem.h"
#include "path.h"
#include "shapeitems.h"

#include <vector>

#include "image.h"

namespace {

enum {
    PICTURE_MAX_PX = 100000,    /* sizes beyond this are taken as this */
    PLACEHOLDER_ICON_PX = 16,   /* the broken-picture icon */
    PLACEHOLDER_PAD_PX = 5,     /* around the icon and the text in the frame */
    RETRY_LIMIT = 50            /* an entry that never fits stays on its line after this many tries */
};

Edr_Node *resourceOf(Edr_Node *node)
{
    int type = Edr_Node_getType(node);
    if (type == EDR_NODE_RESOURCE || type == EDR_NODE_EMBEDDED)
        return node;
    if (type != EDR_NODE_GROUP)
        return nullptr;
    for (Edr_Node *c = Edr_Node_getFirstChild(node); c; c = c->next) {
        int t = Edr_Node_getType(c);
        if (t == EDR_NODE_RESOURCE || t == EDR_NODE_EMBEDDED)
            return c;
    }
    return nullptr;
}

const char16_t *altOf(Edr_Node *element)
{
    if (!element || Edr_Node_getType(element) != EDR_NODE_GROUP || !element->u.group.ext)
        return nullptr;
    const char16_t *t = element->u.group.ext->extraText;
    return t && t[0] ? t : nullptr;
}

LayoutUnit capped(int64_t px) { return Layout_fromPx((int32_t)(px > (int64_t)PICTURE_MAX_PX ? (int64_t)PICTURE_MAX_PX : px)); }

// The frame of a picture that cannot be shown: the icon and the alternative text in one line.
void placeholderSize(Layout *L, const char16_t *alt, LayoutUnit *w, LayoutUnit *h)
{
    LayoutUnit pad = Layout_fromPx(PLACEHOLDER_PAD_PX);
    *w = Layout_add(Layout_fromPx(PLACEHOLDER_ICON_PX), 2 * pad);
    *h = *w;
    if (!alt)
        return;
    Rect text{0, 0, 0, 0};
    if (Render_measureAltText(L->ctx, alt, &text) == 0 && !Rect_isEmpty(&text)) {
        *w = Layout_add(*w, Layout_add(Layout_sub(text.x1, text.x0), pad));
        LayoutUnit th = Layout_add(Layout_sub(text.y1, text.y0), 2 * pad);
        if (th > *h)
            *h = th;
    }
}

// An image-map region: a shape item carrying its own paint record, and the outline cut to the
// picture when the area reaches past it (freed with it as one block).
struct RegionItem {
    ShapeItem shape; /* must stay first */
    ShapeMode mode;
    /* a Path and its words follow when the region has its own outline */
};

typedef std::vector<Point> Polygon;

// The outline's subpaths as polygons, curves flattened.
int flatten(const Path *outline, std::vector<Polygon> *out)
{
    Path_WalkTable t;
    Path_WalkTable_init(&t);
    t.fn[PATH_CODE_MOVE] = [](const Point *pts, void *user, const Point *, const Point *) -> int {
        static_cast<std::vector<Polygon> *>(user)->push_back(Polygon{pts[0]});
        return 0;
    };
    t.fn[PATH_CODE_LINE] = t.fn[PATH_CODE_HIDDEN_LINE] = [](const Point *pts, void *user, const Point *,
                                                            const Point *) -> int {
        static_cast<std::vector<Polygon> *>(user)->back().push_back(pts[0]);
        return 0;
    };
    t.fn[PATH_CODE_QUAD] = [](const Point *pts, void *user, const Point *prev, const Point *) -> int {
        const Point q[3] = {prev ? *prev : pts[0], pts[0], pts[1]};
        return Path_flattenQuadratic(q, +[](const Point *p, void *u) -> int {
            static_cast<std::vector<Polygon> *>(u)->back().push_back(*p);
            return 0;
        }, user, nullptr);
    };
    t.fn[PATH_CODE_CUBIC] = [](const Point *pts, void *user, const Point *prev, const Point *) -> int {
        const Point c[4] = {prev ? *prev : pts[0], pts[0], pts[1], pts[2]};
        return Path_flattenCubic(c, +[](const Point *p, void *u) -> int {
            static_cast<std::vector<Polygon> *>(u)->back().push_back(*p);
            return 0;
        }, user, nullptr);
    };
    // Points before the first move (none in a well-formed outline) gather in a first polygon.
    out->emplace_back();
    return Path_walk(outline, &t, out);
}

// The part of a polygon inside r (edge by edge).
Polygon clipPolygon(Polygon poly, const Rect &r)
{
    for (int edge = 0; edge < 4 && !poly.empty(); edge++) {
        auto inside = [&](const Point &p) {
            switch (edge) {
            case 0: return p.x >= r.x0;
            case 1: return p.x <= r.x1;
            case 2: return p.y >= r.y0;
            default: return p.y <= r.y1;
            }
        };
        // Where the segment a-b crosses the edge's line.
        auto cross = [&](const Point &a, const Point &b) {
            const bool vertical = edge < 2;
            const int64_t at = edge == 0 ? r.x0 : edge == 1 ? r.x1 : edge == 2 ? r.y0 : r.y1;
            const int64_t a0 = vertical ? a.x : a.y, b0 = vertical ? b.x : b.y;
            const int64_t a1 = vertical ? a.y : a.x, b1 = vertical ? b.y : b.x;
            const int64_t other = a1 + (b1 - a1) * (at - a0) / (b0 - a0);
            return vertical ? Point{(int32_t)at, (int32_t)other} : Point{(int32_t)other, (int32_t)at};
        };
        Polygon kept;
        for (size_t i = 0; i < poly.size(); i++) {
            const Point &a = poly[i], &b = poly[(i + 1) % poly.size()];
            const bool ain = inside(a), bin = inside(b);
            if (ain)
                kept.push_back(a);
            if (ain != bin)
                kept.push_back(cross(a, b));
        }
        poly.swap(kept);
    }
    return poly;
}

// The outline cut to r as a new path; null when nothing of it lies inside r.
int clippedOutline(const Path *outline, const Rect &r, Path **out)
{
    *out = nullptr;
    std::vector<Polygon> polys;
    int rc = flatten(outline, &polys);
    Path *p = nullptr;
    if (!rc)
        rc = Path_create(&p, outline->unitScale);
    for (size_t i = 0; i < polys.size() && !rc; i++) {
        const Polygon c = clipPolygon(polys[i], r);
        if (c.size() < 3)
            continue;
        rc = Path_moveTo(p, c[0].x, c[0].y);
        for (size_t k = 1; k < c.size() && !rc; k++)
            rc = Path_lineTo(p, c[k].x, c[k].y);
        if (!rc)
            rc = Path_close(p);
    }
    if (rc || !p || Path_isEmpty(p)) {
        Path_destroy(p);
        return rc == 1 ? EDR_NO_MEMORY : 0;
    }
    *out = p;
    return 0;
}

// The regions an image map gave the picture's element: each a group holding the area's outline
// (CSS pixels from the picture's top-left corner, y downwards) and its link. Their items stand
// over the picture's, placed from its top-left corner; area coordinates do not scale with the
// picture, as in browsers.
int addRegionItems(FlowState *fs, BoxList *line, Edr_Node *element, const DisplayItem *picture)
{
    if (Edr_Node_getType(element) != EDR_NODE_GROUP)
        return 0;
    for (Edr_Node *c = Edr_Node_getFirstChild(element); c; c = c->next) {
        Edr_Node *path = Edr_Node_getType(c) == EDR_NODE_GROUP ? Edr_Node_getFirstChild(c) : nullptr;
        if (Edr_Node_getType(path) != EDR_NODE_PATH || !path->u.path)
            continue;
        // An area reaching past the picture (the whole-picture default of 99999 pixels, say) is
        // cut to it: the region covers nothing beside the picture, and the page does not grow.
        const Path *outline = path->u.path;
        Path *own = nullptr;
        Rect reach{};
        int rc = Path_getBounds(fs->layout->ctx, outline, &reach);
        if (rc)
            return rc;
        const Rect &pic = picture->box;
        if (reach.x0 < pic.x0 || reach.y0 < pic.y0 || reach.x1 > pic.x1 || reach.y1 > pic.y1) {
            if ((rc = clippedOutline(outline, pic, &own)))
                return rc;
            if (!own)
                continue;
        }
        const size_t extra = own ? Path_flatSize(own) : 0;
        RegionItem *r = (RegionItem *)Pal_Mem_calloc(1, sizeof *r + extra);
        Matrix *m = (Matrix *)Pal_Mem_malloc(sizeof *m);
        if (!r || !m) {
            Pal_Mem_free(r);
            Pal_Mem_free(m);
            Path_destroy(own);
            return EDR_NO_MEMORY;
        }
        if (own) {
            outline = Path_copyFlat(r + 1, own);
            Path_destroy(own);
        }
        DisplayItem *item = &r->shape.head;
        item->ops = &DisplayItem_shapeOps;
        item->flags = ITEM_FLAG_FOCUS_CANDIDATE;
        item->node = path;
        *m = Matrix{0x10000, 0, 0, -0x10000, 0, picture->box.y1};
        item->matrix = m;
        r->shape.path = outline;
        r->shape.mode = &r->mode;
        static const uint8_t clear[4] = {0, 0, 0, 0};
        r->shape.fill = FillRecord{FILL_COLOUR, Layout_colourWord(clear)};
        r->mode.mode = SHAPE_MODE_FILL;
        rc = ShapeItem_bounds(fs->layout->ctx, item, &item->box);
        if (rc || Rect_isEmpty(&item->box)) {
            Layout_destroyItem(item);
            if (rc)
                return rc;
            continue;
        }
        item->originX = picture->originX;
        item->originY = picture->originY;
        BoxList_append(line, item);
        // A picture aligned to the line box's top or bottom is moved once the line's height is
        // known: its regions move with it, in its group.
        if (picture->flags & ITEM_FLAG_ALIGN_MASK) {
            item->flags |= picture->flags & ITEM_FLAG_ALIGN_MASK;
            AlignedNote note{nullptr, (uintptr_t)picture, 0};
            if (fs->aligned)
                for (const AlignedNote &n : *fs->aligned)
                    if (n.item == picture)
                        note = n;
            if ((rc = Layout_noteAligned(fs, item, note.group, note.shift)))
                return rc;
        }
    }
    return 0;
}

} // namespace

int Layout_pictureOf(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutUnit reference, LayoutPicture *out)
{
    *out = LayoutPicture{};
    Edr_Node *res = resourceOf(node);
    Edr_Node *element = Edr_Node_getType(node) == EDR_NODE_GROUP ? node : node->parent;
    out->node = res ? res : node;
    out->alt = altOf(element);
    if (res && Edr_Node_getType(res) == EDR_NODE_RESOURCE)
        out->image = (struct Image *)res->u.resource.image;

    // The picture's own size, known once its header was read. An element whose resource has no
    // picture (images off, an empty address) shows the frame; a bare resource or an embedded
    // object without one keeps its declared size or a small square, empty.
    int32_t pw = 0, ph = 0, resolution = 96;
    const bool waiting = res && Edr_Node_getType(res) == EDR_NODE_RESOURCE && !out->image &&
                         (res->u.resource.state & 7) == 4; /* its load has not started yet */
    bool failed = !out->image && !waiting && res != node && (!res || Edr_Node_getType(res) == EDR_NODE_RESOURCE);
    if (out->image) {
        ImageInfo info{};
        Image_getInfo(out->image, &info, nullptr, nullptr);
        if (info.sizeAnnounced && info.width > 0 && info.height > 0) {
            pw = info.width;
            ph = info.height;
            resolution = info.displayResolution > 0 ? info.displayResolution : 96;
        }
        failed = !Image_isUsable(out->image);
    }
    // An image agent's page or a resource without an element: the resource's declared size.
    if (!pw && res && Edr_Node_getType(res) == EDR_NODE_RESOURCE && res->u.resource.params[3] > 0 &&
        res->u.resource.params[4] > 0 && !failed && node == res) {
        pw = res->u.resource.params[3];
        ph = res->u.resource.params[4];
    }

    // The element's given size (a bare resource shares its parent's style: no size of its own).
    LayoutUnit sw = -1, sh = -1, v;
    if (style && Edr_Node_getType(node) == EDR_NODE_GROUP) {
        if (LStyle_length(L->ops, style, PROP_WIDTH, reference, &v) && v >= 0 &&
            !(reference <= 0 && L->ops->value(style, PROP_WIDTH) &&
              L->ops->value(style, PROP_WIDTH)->type == EDR_STYLE_PERCENT))
            sw = v;
        if (LStyle_length(L->ops, style, PROP_HEIGHT, 0, &v) && v >= 0 &&
            !(L->ops->value(style, PROP_HEIGHT) && L->ops->value(style, PROP_HEIGHT)->type == EDR_STYLE_PERCENT))
            sh = v;
    }

    if (pw > 0 && ph > 0 && !failed) {
        LayoutUnit nw = Layout_saturate((int64_t)(pw > PICTURE_MAX_PX ? PICTURE_MAX_PX : pw) * 65536 / resolution);
        LayoutUnit nh = Layout_saturate((int64_t)(ph > PICTURE_MAX_PX ? PICTURE_MAX_PX : ph) * 65536 / resolution);
        if (nw < 1 || nh < 1)
            return LAYOUT_NO_AREA;
        out->width = sw >= 0 ? sw : sh >= 0 ? Layout_mulDiv(sh, nw, nh) : nw;
        out->height = sh >= 0 ? sh : sw >= 0 ? Layout_mulDiv(sw, nh, nw) : nh;
        out->pixelWidth = pw;
        out->pixelHeight = ph;
        out->resolution = resolution;
        out->naturalWidth = nw;
        out->naturalHeight = nh;
        return 0;
    }
    if (failed) {
        if (!res && !out->alt && (sw < 0 || sh < 0))
            return LAYOUT_NO_AREA; /* an element without anything to load takes only a given size */
        LayoutUnit fw, fh;
        placeholderSize(L, out->alt, &fw, &fh);
        out->width = sw >= 0 ? sw : fw;
        out->height = sh >= 0 ? sh : fh;
        out->failed = 1;
        return 0;
    }
    if ((!out->image && !waiting) || node == res) {
        // A bare resource (an agent's own picture) or an object without a picture: its declared
        // size, else a small square, until the picture tells its own.
        const int32_t *p = res && Edr_Node_getType(res) == EDR_NODE_RESOURCE ? res->u.resource.params : nullptr;
        out->width = sw >= 0 ? sw : p && p[3] > 0 ? capped(p[3]) : Layout_fromPx(PLACEHOLDER_ICON_PX);
        out->height = sh >= 0 ? sh : p && p[4] > 0 ? capped(p[4]) : Layout_fromPx(PLACEHOLDER_ICON_PX);
        return 0;
    }
    // Still loading: only a given size holds the place.
    if (sw < 0 || sh < 0)
        return LAYOUT_NO_AREA;
    out->width = sw;
    out->height = sh;
    return 0;
}

int Layout_pictureItem(Layout *L, const LayoutPicture *pic, DisplayItem **out)
{
    (void)L;
    *out = nullptr;
    DisplayItem *item = Layout_allocItem(ITEM_KIND_IMAGE);
    if (!item)
        return EDR_NO_MEMORY;
    item->node = pic->node;
    ImageItem *img = Layout_imageItem(item);
    img->image = pic->image;
    img->colour = 0xFF000000u;
    img->altText = pic->alt;
    if (pic->naturalWidth > 0) {
        img->width = pic->pixelWidth;
        img->height = pic->pixelHeight;
        img->resolution = pic->resolution;
        if (pic->width != pic->naturalWidth || pic->height != pic->naturalHeight) {
            // Scaled to the given size: the matrix maps the picture's own box onto it.
            Matrix *m = (Matrix *)Pal_Mem_malloc(sizeof *m);
            if (!m) {
                Layout_destroyItem(item);
                return EDR_NO_MEMORY;
            }
            *m = Matrix{Layout_saturate((int64_t)pic->width * 65536 / pic->naturalWidth), 0, 0,
                        Layout_saturate((int64_t)pic->height * 65536 / pic->naturalHeight), 0, 0};
            item->matrix = m;
        }
    } else {
        img->width = (int32_t)(Layout_toPx(pic->width) + 0.5);
        img->height = (int32_t)(Layout_toPx(pic->height) + 0.5);
        img->resolution = 96;
    }
    // The box is the asked size exactly, whatever the scale's rounding.
    item->box = Rect{0, 0, pic->width, pic->height};
    *out = item;
    return 0;
}

int Layout_inlineImage(FlowState *fs, BoxList *line, CursorEntry *e, int lineHasContent, int *endsLine)
{
    *endsLine = 0;
    Layout *L = fs->layout;
    LayoutPicture pic;
    int rc = Layout_pictureOf(L, e->node, e->style, Layout_sub(fs->contentRight, fs->contentLeft), &pic);
    if (rc == LAYOUT_NO_AREA)
        return 0;
    if (rc)
        return rc;
    LayoutUnit free = Layout_sub(fs->lineRight, fs->lineLeft);
    if (free < pic.width) {
        if (lineHasContent && e->repeat < RETRY_LIMIT) {
            e->repeat++;
            return LAYOUT_NO_ROOM; /* the picture starts the next line */
        }
        // An empty line beside a float goes down to where there is more room, as a word does,
        // rather than draw the picture (or its frame and alternative text) under the float.
        if (!lineHasContent && fs->lineBesideFloat && e->repeat < RETRY_LIMIT) {
            e->repeat++;
            return LAYOUT_RESTART_LINE;
        }
        if (L->mode == LAYOUT_MODE_FIT_WIDTH && free > 0 && pic.naturalWidth > 0 &&
            Edr_Node_getType(e->node) == EDR_NODE_GROUP) {
            // Fit-width pages shrink an element's picture wider than the line to the line (an
            // agent's own picture page grows to its picture instead).
            pic.height = Layout_mulDiv(pic.height, free, pic.width);
            pic.width = free;
        } else {
            *endsLine = 1; /* the picture stays on this line and ends it */
        }
    }
    DisplayItem *item = nullptr;
    if ((rc = Layout_pictureItem(L, &pic, &item)))
        return rc;
    item->originX = fs->lineLeft;
    if ((rc = Layout_placeInline(fs, e, item))) {
        Layout_destroyItem(item);
        return rc;
    }
    fs->lineLeft = Layout_add(fs->lineLeft, pic.width);
    Layout_noteLineExtent(fs, item, item->box.y1, item->box.y0);
    BoxList_append(line, item);
    return addRegionItems(fs, line, e->node, item);
}

LayoutUnit Layout_pictureWidth(Layout *L, Edr_Node *node, LayoutStyle *style)
{
    LayoutPicture pic;
    if (Layout_pictureOf(L, node, style, 0, &pic))
        return 0;
    return pic.width;
}
