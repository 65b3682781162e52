// The ten widget classes: base box, face (bevel look, caption, check and dot), push button, radio
// button, check box, scroll bar, text field, file select, list box and text label; their sizes,
// layouts and drawing through the display list's own box, shape and text items.
#include "widget_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "config.h"
#include "edr_events.h"
#include "form.h"
#include "imageitems.h"
#include "pal_engine.h"
#include "pal_mem.h"
#include "path.h"
#include "shapeitems.h"
#include "url.h"
#include "image.h"

namespace {

// Lengths are in inches times this value: unitsOf turns 96 pixels at 96 dpi into 65536. The same
// number is 1.0 as a matrix factor and the side of the square that shapes are built in, so a shape
// is fitted to a rectangle by using the rectangle's width and height directly as scale factors.
const int32_t kUnit = 0x10000;
// The rectangle template shapes are built in.
const Rect kUnitSquare = {0, 0, kUnit, kUnit};

/* ---- drawing through the display list's item kinds ---- */

void placeItem(const WidgetPaint *p, DisplayItem *h, const Rect &r)
{
    // Places a temporary item inside the widget tree's display item. r is relative to the lower
    // corner of that item's box: with box.x0 at 1000, an r from 10 to 50 becomes 1010 to 1050. The
    // matrix and node are borrowed from the display item, and of its flags the effect bits alone
    // are passed on.
    const DisplayItem *it = p->item;
    h->box = Rect{it->box.x0 + r.x0, it->box.y0 + r.y0, it->box.x0 + r.x1, it->box.y0 + r.y1};
    h->originX = it->originX;
    h->originY = it->originY;
    h->matrix = it->matrix;
    h->node = it->node;
    h->flags = it->flags & DISPLAY_EFFECT_MASK;
}

// Packs a colour for the display list with red in the lowest byte and alpha in the highest, so
// word(128, 128, 128, 160) is 0xA0808080. The shape tables below use the opposite order,
// 0xRRGGBBAA, so their values cannot be exchanged with the ones made here.
uint32_t word(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | (uint32_t)a << 24;
}

int fillRect(WidgetPaint *p, const Rect &r, uint32_t colour)
{
    // A fully transparent colour or an empty rectangle counts as success with nothing drawn.
    // Label_build and Radio_build rely on this: they set the face's alpha to 0 and baseRender then
    // leaves whatever is behind the widget visible.
    if ((colour >> 24) == 0 || r.x1 <= r.x0 || r.y1 <= r.y0)
        return 0;
    BoxItem b{};
    b.head.ops = &DisplayItem_boxOps;
    placeItem(p, &b.head, r);
    b.background = FillRecord{FILL_COLOUR, colour};
    Rect vis;
    DrawContext_visibleArea(p->dc, p->drawing, &vis);
    int32_t detail = 0;
    return BoxItem_render(p->ctx, &b.head, &vis, p->drawing, p->dc, p->options, &detail);
}

// The outline every frame uses: 0.01 inch of grey.
int strokeRect(WidgetPaint *p, const Rect &r, uint32_t colour = 0)
{
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        return 0;
    BoxItem b{};
    b.head.ops = &DisplayItem_boxOps;
    placeItem(p, &b.head, r);
    // The background has alpha 0, so the four sides set below are what shows of this box.
    b.background = FillRecord{FILL_COLOUR, 0};
    // Colour 0 stands for the standard grey, which is what a caller gets when it leaves the
    // argument out.
    for (auto &s : b.side)
        s = BorderSide{BORDER_SOLID, colour ? colour : word(128, 128, 128, 160), 655};
    Rect vis;
    DrawContext_visibleArea(p->dc, p->drawing, &vis);
    int32_t detail = 0;
    return BoxItem_render(p->ctx, &b.head, &vis, p->drawing, p->dc, p->options, &detail);
}

// A layout's new outline of a widget's box (its own size: it follows the widget when moved).
int replaceOutline(WidgetItem **slot, const Rect &box)
{
    // The new outline is made before the old one is let go, so a failure leaves the slot with its
    // previous, still valid item. The slot owns its outline, and the destroy function of each
    // class that has one releases it.
    WidgetItem *outline = nullptr;
    int rc = WidgetItem_makeRect(&outline, WIDGET_ITEM_OUTLINE, &box, 1, 255);
    if (rc)
        return rc;
    WidgetItem_release(*slot);
    *slot = outline;
    return 0;
}

// A polygon in the unit square, with y growing upwards. The first count entries of pts are used
// and the rest stay zero, so a new shape may have at most 12 points.
struct Shape {
    int count;
    int32_t pts[12][2];
};

// Push-button shapes: bevels 0 to 2, arrows 3 to 6.
const Shape kButtonShapes[] = {
    {6, {{65536, 65536}, {62260, 62260}, {3276, 62260}, {3276, 3276}, {0, 0}, {0, 65536}}},
    {4, {{3276, 3276}, {62260, 3276}, {62260, 62260}, {3276, 62260}}},
    {6, {{65536, 65536}, {65536, 0}, {0, 0}, {3276, 3276}, {62260, 3276}, {62260, 62260}}},
    {3, {{16384, 16384}, {49152, 16384}, {32768, 49152}}},
    {3, {{16384, 49152}, {49152, 49152}, {32768, 16384}}},
    {3, {{49152, 49152}, {49152, 16384}, {16384, 32768}}},
    {3, {{16384, 16384}, {49152, 16384}, {49152, 32768}}},
};
// The bevels are diamonds and half diamonds around the centre (32768, 32768). Shape 10, the dot,
// is a diamond over the middle half, from 16380 to 49156. It is absent from kRadioRows because it
// is the checked mark and must not be drawn in every state.
const Shape kRadioShapes[] = {
    {4, {{0, 32768}, {32768, 65536}, {32768, 62260}, {3276, 32768}}},
    {4, {{32768, 65536}, {65536, 32768}, {62260, 32768}, {32768, 62260}}},
    {6, {{3276, 32768}, {32768, 62260}, {62260, 32768}, {58984, 32768}, {32768, 58984}, {6552, 32768}}},
    {4, {{6552, 32768}, {32768, 58984}, {32768, 55708}, {9828, 32768}}},
    {4, {{32768, 58984}, {58984, 32768}, {55708, 32768}, {32768, 55708}}},
    {4, {{6552, 32768}, {32768, 6552}, {32768, 9828}, {9828, 32768}}},
    {4, {{32768, 6552}, {58984, 32768}, {55708, 32768}, {32768, 9828}}},
    {6, {{3276, 32768}, {32768, 3276}, {62260, 32768}, {58984, 32768}, {32768, 6552}, {6552, 32768}}},
    {4, {{0, 32768}, {32768, 0}, {32768, 3276}, {3276, 32768}}},
    {4, {{32768, 0}, {65536, 32768}, {62260, 32768}, {32768, 3276}}},
    {4, {{16380, 32768}, {32768, 16380}, {49156, 32768}, {32768, 49156}}},
};
// Shapes 0 to 5 are three nested bevel rings, each cut into two halves, with points 3276 apart, a
// twentieth of the side. Shape 6 is the tick, kept out of kCheckRows for the same reason as the
// radio button's dot.
const Shape kCheckShapes[] = {
    {6, {{65536, 65536}, {62260, 62260}, {3276, 62260}, {3276, 3276}, {0, 0}, {0, 65536}}},
    {6, {{62260, 62260}, {58984, 58984}, {6552, 58984}, {6552, 6552}, {3276, 3276}, {3276, 62260}}},
    {6, {{58984, 58984}, {55708, 55708}, {9828, 55708}, {9828, 9828}, {6552, 6552}, {6552, 58984}}},
    {6, {{58984, 58984}, {58984, 6552}, {6552, 6552}, {9828, 9828}, {55708, 9828}, {55708, 55708}}},
    {6, {{62260, 62260}, {62260, 3276}, {3276, 3276}, {6552, 6552}, {58984, 6552}, {58984, 58984}}},
    {6, {{65536, 65536}, {65536, 0}, {0, 0}, {3276, 3276}, {62260, 3276}, {62260, 62260}}},
    {4, {{13104, 36036}, {26208, 26208}, {52432, 52432}, {26208, 9828}}},
};

// Each row is an index into the class's shape table and a colour. The order matters because the
// colours are translucent and later rows cover earlier ones: here the two bevel halves come first
// and shape 1, the inner face, last. 0xa0a0a0c0 is grey 160 at alpha 192.
const uint32_t kButtonRows[][2] = {{0, 0xc0c0c0c0}, {2, 0x606060c0}, {1, 0xa0a0a0c0}};
const uint32_t kRadioRows[][2] = {{0, 0x60606020}, {1, 0x60606030}, {2, 0x60606060}, {3, 0x606060c0},
                                  {4, 0x60606040}, {5, 0x60606040}, {6, 0x60606020}, {7, 0x60606060},
                                  {8, 0x60606030}, {9, 0x606060c0}};
const uint32_t kCheckRows[][2] = {{0, 0x60606010}, {1, 0x60606050}, {2, 0x606060f0},
                                  {3, 0x60606010}, {4, 0x60606050}, {5, 0x606060f0}};

} // namespace

// Outlines are rectangles: stroked as a box's border, so the 0.01-inch grey line sits inside the
// box as every frame of the page does.
int WidgetItem_stroke(const WidgetItem *item, WidgetPaint *p, int32_t x, int32_t y)
{
    // Takes the bounds of the item's path and moves them by x and y. Owners whose outline follows
    // the widget pass the widget's corner, while List_render passes 0, 0 for a path made in tree
    // coordinates. A missing item or an empty path is success, so a widget that was never laid out
    // can be drawn without a frame.
    if (!item || !p)
        return 0;
    const Path *path = WidgetItem_getPath(item);
    Rect r;
    if (!path || Path_isEmpty(path) || Path_getBounds(p->ctx, path, &r) != 0)
        return 0;
    r.x0 += x;
    r.x1 += x;
    r.y0 += y;
    r.y1 += y;
    return strokeRect(p, r);
}

// The built-in look of each class with one: its shapes in the unit square, the rows drawn in
// order in every state (shape, colour 0xRRGGBBAA), and the spare shape that marks the checked
// state (-1: none). Scroll-bar arrows use the push button's shapes 3 to 6.
struct FaceTemplate {
    int classId;
    const Shape *shapes;
    // The first number of a row must be a valid index into shapes, as must mark when it is not
    // negative: WidgetClass_addTemplateItems and Face_buildLook use them without a range check.
    const uint32_t (*rows)[2];
    size_t rowCount;
    int mark;
};

namespace {

const FaceTemplate kFaceTemplates[] = {
    {WIDGET_CLASS_BUTTON, kButtonShapes, kButtonRows, sizeof kButtonRows / sizeof kButtonRows[0], -1},
    {WIDGET_CLASS_RADIO, kRadioShapes, kRadioRows, sizeof kRadioRows / sizeof kRadioRows[0], 10},
    {WIDGET_CLASS_CHECKBOX, kCheckShapes, kCheckRows, sizeof kCheckRows / sizeof kCheckRows[0], 6},
};

// Returns null for a class without built-in shapes, such as the label. Callers read that as
// nothing to add, not as an error.
const FaceTemplate *faceTemplateOf(int classId)
{
    for (const FaceTemplate &t : kFaceTemplates)
        if (t.classId == classId)
            return &t;
    return nullptr;
}

// Fills an item's shape (made in the unit square) scaled to r, a rectangle in the widget tree's
// coordinates, in the item's colour at its alpha (black when it has no colour).
int drawItem(WidgetPaint *p, const Rect &r, const WidgetItem *item)
{
    // Draws one polygon by transforming a copy of its path. The unit path belongs to the item,
    // which may be drawn again at another size, so it is left as it is.
    const Path *unitPath = WidgetItem_getPath(item);
    if (!unitPath || (item->alpha & 255) == 0)
        return 0;
    const uint8_t *c = item->colour;
    uint32_t colour = item->hasColour ? word(c[0], c[1], c[2], uint8_t(item->alpha)) : word(0, 0, 0, uint8_t(item->alpha));
    const DisplayItem *it = p->item;
    // The rectangle's size is the scale factor and its corner the offset. For an r 9102 wide, the
    // unit point 65536 lands at 9102 and 32768 at 4551, both counted from r.x0 inside the display
    // item's box.
    const Matrix scale = {r.x1 - r.x0, 0, 0, r.y1 - r.y0, it->box.x0 + r.x0, it->box.y0 + r.y0};
    Path *path = nullptr;
    int rc = Path_create(&path, kUnit);
    if (!rc)
        rc = Path_reserveFor(path, unitPath);
    if (!rc)
        rc = Path_transform(path, unitPath, &scale);
    if (!rc) {
        static const ShapeMode fill = {SHAPE_MODE_FILL, 0, {}};
        // The shape item borrows the path and the fill mode, so it has to be rendered before the
        // path is destroyed below. All outcomes after the path's creation meet at that one destroy
        // call.
        ShapeItem shape{};
        shape.head.ops = &DisplayItem_shapeOps;
        placeItem(p, &shape.head, r);
        shape.path = path;
        shape.mode = &fill;
        shape.fill = FillRecord{FILL_COLOUR, colour};
        Rect vis;
        DrawContext_visibleArea(p->dc, p->drawing, &vis);
        int32_t detail = 0;
        rc = ShapeItem_render(p->ctx, &shape.head, &vis, p->drawing, p->dc, p->options, &detail);
    }
    Path_destroy(path);
    return rc;
}

int drawText(WidgetPaint *p, const WidgetText *t, const Rect &r, uint32_t colour)
{
    // Draws the shown part of a laid-out text. The lines are read after the test for a shown count
    // of zero, and a control with no font yet draws nothing and reports success.
    const WidgetFont *f = p->font;
    const size_t shown = WidgetText_shownEnd(t);
    if (!t->text || shown == 0 || !f || !f->run || !f->run->font)
        return 0;
    const WidgetTextLines *lines = t->lines;
    const WidgetTextLine *line = lines->first;
    // The line's own characters: a masked text's mask buffer, never the text behind it.
    const char16_t *chars = line->text;
    // The size the text was fitted at, in the font the control draws with now.
    FontRun run = *f->run;
    // run is a local copy, so changing its size here does not alter the font run shared with other
    // widgets. A fitted size of 0 or less keeps the font's own size.
    if (lines->size > 0)
        run.size = lines->size;
    TextItem item{};
    // The empty rectangle is a placeholder: this call is made for the matrix, node and flags, and
    // the box and origin it sets are replaced just below.
    placeItem(p, &item.head, Rect{0, 0, 0, 0});
    const DisplayItem *it = p->item;
    const Rect &box = line->textBox;
    // The item's box is measured from the baseline: descent below it, ascent above it.
    item.head.box = Rect{0, -lines->descent, box.x1 - box.x0, lines->ascent};
    item.head.originX = it->originX + it->box.x0 + r.x0 + box.x0;
    // The line's box is counted from the top edge of r, and the baseline lies one descent above
    // the line's lower edge. With r.y1 at 10000, box.y0 at -2400 and a descent of 400, the line's
    // bottom is at 7600 and the baseline at 8000, before the display item's own offset is added.
    item.head.originY = it->originY + it->box.y0 + r.y1 + box.y0 + lines->descent;
    item.count = (uint32_t)(shown > UINT32_MAX ? UINT32_MAX : shown);
    item.run = &run;
    item.colour = colour;
    item.chars = chars;
    Rect vis;
    DrawContext_visibleArea(p->dc, p->drawing, &vis);
    int32_t detail = 0;
    return TextItem_render(p->ctx, &item.head, &vis, p->drawing, p->dc, p->options, &detail);
}

const uint32_t kTextColour = 0xD0808080u; /* grey 128 at alpha 208 */

int measure(const WidgetFont *f, const char16_t *text, int32_t *w, int32_t *h)
{
    *w = *h = 0;
    // Without a font the size stays 0 by 0 and the call succeeds, so each layout that needs a
    // usable size has its own fallback for a zero width.
    if (!f || !f->measure)
        return 0;
    Rect box{};
    int32_t n = (int32_t)Widget_textLength(text);
    int rc = f->measure(f->user, text, n, -1, nullptr, &box);
    *w = box.x1 - box.x0;
    // The box may come back with its sides reversed, so the width is made positive. The height is
    // taken from the font's ascent and descent and not from the box, which gives all texts in one
    // font the same height.
    if (*w < 0)
        *w = -*w;
    *h = f->ascent + f->descent;
    return rc;
}

Rect inset(const Rect &r, int32_t dx, int32_t dy)
{
    // Shrinks a rectangle without letting it turn inside out. A width of 2000 inset by 1638 on
    // both sides would end at 362, left of its start at 1638, so the end is moved to 1638 and the
    // width becomes 0.
    Rect o{r.x0 + dx, r.y0 + dy, r.x1 - dx, r.y1 - dy};
    if (o.x1 < o.x0)
        o.x1 = o.x0;
    if (o.y1 < o.y0)
        o.y1 = o.y0;
    return o;
}

// The request's font, else the one the control's last page layout gave it, else, when spare is
// given (a text label sized before any page layout), the registry's default font put in spare.
const WidgetFont *requestFont(Widget *w, const WidgetLayoutRequest *req, WidgetFont *spare = nullptr)
{
    // A font counts as present when its measure function is set. The result points into the
    // request, the root widget or spare, so it must not be kept longer than those; Label_layout
    // holds spare in its own frame for that reason. Null means no font was found, which measure
    // accepts.
    if (req && req->font.measure)
        return &req->font;
    Widget *root = Widget_getRoot(w);
    if (root->font.measure)
        return &root->font;
    Engine_Context *ctx = nullptr;
    if (w->doc)
        Edr_Doc_queryEngine(w->doc, &ctx);
    return spare && ctx && WidgetRegistry_measurer(ctx, spare) == 0 ? spare : nullptr;
}

// Null for widgets that do not derive from the face, such as scroll bars, text fields and list
// boxes. The functions below that take a general widget test for it.
FaceState *faceOf(const Widget *w) { return (FaceState *)Widget_state(w, WIDGET_CLASS_FACE); }

/* ---- the picture of an image button ---- */

enum { PICTURE_LOAD_FLAGS = 524, DEFAULT_DPI = 96, MAX_LENGTH = 0x3FFFFFFF };

// The product is formed in 64 bits before dividing: 192 pixels at 96 dpi give 131072, two inches.
// A dpi of 0 or less is read as 96. The cap of 0x3FFFFFFF keeps the sum of two such lengths within
// 32 bits.
int32_t unitsOf(int64_t pixels, int32_t dpi) /* a length, saturated */
{
    const int64_t v = pixels * 0x10000 / (dpi > 0 ? dpi : DEFAULT_DPI);
    return v > MAX_LENGTH ? MAX_LENGTH : int32_t(v);
}

WidgetPicture *pictureOf(const Widget *w)
{
    // The first picture among the face's items, or null when the button has none or its look has
    // not been built yet. WidgetPicture_getExtent accepts that null and reports the size as
    // unknown.
    const FaceState *f = faceOf(w);
    for (const WidgetItem *item = f ? f->items : nullptr; item; item = item->next)
        if (WidgetPicture *pic = WidgetItem_getPicture(item))
            return pic;
    return nullptr;
}

bool pictureExtent(WidgetPicture *pic, int32_t *width, int32_t *height)
{
    return WidgetPicture_getExtent(pic, width, height) == 1;
}

// The widget takes its picture's size, and so does the picture's item. Lock: the widget's.
void takePictureSize(Widget *w)
{
    // Keeps the widget's corner and moves its far edges. Items without a picture, and pictures
    // whose size is not known yet, are passed over, so the widget keeps its present size until
    // there is something to take.
    const FaceState *f = faceOf(w);
    int32_t width = 0, height = 0;
    for (WidgetItem *item = f ? f->items : nullptr; item; item = item->next) {
        if (!pictureExtent(WidgetItem_getPicture(item), &width, &height))
            continue;
        w->rect.x1 = w->rect.x0 + width;
        w->rect.y1 = w->rect.y0 + height;
        item->rect = w->rect;
    }
}

// The document's manager runs these for the image jobs' callbacks; the change queue holds the
// node, and so the widget, until they return.
void pictureSizeChanged(Edr_Node *node, intptr_t, void *user, intptr_t)
{
    // The document's read lock is taken first, then the lock of the widget's root, and they are
    // released in reverse order. The rectangles changed here are shared with layout and drawing.
    Edr_Doc *doc = static_cast<Edr_Doc *>(user);
    Edr_readLock(doc);
    Widget *w = Widget_ofNode(node);
    if (w) {
        Widget *root = Widget_getRoot(w);
        Widget_lock(root);
        takePictureSize(w);
        Widget_unlock(root);
    }
    Edr_readUnlock(doc);
    // Sent after both locks are released, so that no lock the notification takes is nested inside
    // them. The two ones ask for a new layout as well as a redraw; Widget_setText passes 0, 1 for
    // a redraw alone.
    if (w)
        Widget_notifyChanged(w, 1, 1);
}

// Under the picture's mutex: what the callbacks learnt reaches the widget through its document's
// change queue once it is attached (until then its layout reads the record itself). 1 when queued.
bool queueLocked(WidgetPicture *pic, Edr_WidgetCallback fn)
{
    // The tests run before the document or node is used: dead is set by Face_destroy and both
    // pointers by Face_attachPictures, all under the mutex the caller must hold. The document is
    // passed a second time as the user value because pictureSizeChanged needs it for locking.
    return !pic->dead && pic->doc && pic->node &&
           Edr_Doc_queueWidgetCallback(pic->doc, fn, pic->node, 0, pic->doc, 0) == 0;
}

// On the image jobs, under the image's callback lock: only this record and the queue are touched;
// the size itself is read from the image by the widget.
void onPictureSize(void *data, int32_t width, int32_t height, int32_t)
{
    WidgetPicture *pic = static_cast<WidgetPicture *>(data);
    if (width <= 0 || height <= 0)
        return;
    // Whether the change was queued does not matter here. For a picture that is not attached yet,
    // Face_buildLook and Button_layout ask the image for its size themselves.
    Pal_Mutex_lock(&pic->mutex);
    queueLocked(pic, pictureSizeChanged);
    Pal_Mutex_unlock(&pic->mutex);
}

// Rows decoded, the picture complete or failed, or the next frame of an animation on show: what
// the button shows changed, not its size (that comes through onPictureSize), so its area is only
// drawn again, from the frame on show then: no layout pass runs (the change queue's callbacks run
// inside one). A redraw that waits takes in the later ones, so quick frames pile up nothing.
void onPictureUpdate(void *data, int32_t, int32_t, int32_t, int32_t)
{
    WidgetPicture *pic = static_cast<WidgetPicture *>(data);
    uint32_t status = 0;
    // The image is asked before the picture's mutex is taken, so the mutex covers just the
    // record's own fields and the posting of the change.
    Image_getInfo(pic->image, nullptr, nullptr, &status);
    // A picture has settled when it can no longer be used, is fully decoded, or runs as an
    // animation from its ring of frames. Once set, the mark is not taken back by later updates.
    const bool done = !Image_isUsable(pic->image) || (status & (IMAGE_STATUS_FINAL | IMAGE_STATUS_FRAME_RING));
    Pal_Mutex_lock(&pic->mutex);
    if (done)
        pic->settled = 1;
    // The node is the widget's own (an image button is a control of its own, not a part) and
    // lives while the picture is not dead; the posted change holds it.
    if (!pic->dead && pic->doc && pic->node && Edr_Doc_postChangeEvent(pic->doc, pic->node, 0, 1, 0) == 0)
        pic->redrawsAsked++;
    Pal_Mutex_unlock(&pic->mutex);
}

// The picture item of the face's picture URL: its image loads on the image jobs. Without an
// engine that loads pictures, IMAGE_ERR_NO_SOURCE.
int makePictureItem(Widget *w, FaceState *f, WidgetItem **out)
{
    *out = nullptr;
    // Builds the item in steps that each undo the earlier ones on failure. *out stays null until
    // everything is in place, so the caller appends either a complete item or nothing.
    Engine_Context *ctx = nullptr;
    if (w->doc)
        Edr_Doc_queryEngine(w->doc, &ctx);
    if (!ctx)
        return IMAGE_ERR_NO_SOURCE;
    // The image is loaded from a copy of the address, which is destroyed as soon as the load call
    // returns, whatever its result. The face keeps its own address, which Face_hasPicture and
    // Button_layout test later.
    Url *copy = Url_copy(f->picture);
    if (!copy)
        return EDR_NO_MEMORY;
    const int32_t dpi = f->resolution > 0 ? f->resolution : DEFAULT_DPI;
    Image *image = nullptr;
    int rc = Image_createFromUrl(ctx, copy, dpi, nullptr, nullptr, 0, 0, PICTURE_LOAD_FLAGS, &image);
    Url_destroy(copy);
    if (rc) {
        Image_release(image);
        return rc;
    }
    WidgetItem *item = nullptr;
    if ((rc = WidgetItem_create(&item)) != 0) {
        Image_release(image);
        return rc;
    }
    if ((rc = WidgetItem_setPicture(item, image)) != 0) {
        WidgetItem_release(item);
        return rc;
    }
    // 15 covers all four visual state bits, so Face_render draws the picture whether the button is
    // pressed, checked or idle.
    item->stateMask = 15;
    item->alpha = 255;
    item->rect = w->rect;
    WidgetPicture *pic = WidgetItem_getPicture(item);
    // Stored before the callbacks are connected, because they may run at once. drawPicture falls
    // back on this value while the image reports no display resolution.
    pic->resolution = dpi;
    // Told at once what is known already: a picture decoded earlier sizes the button here.
    Image_setCallbacks(image, onPictureUpdate, onPictureSize, pic);
    *out = item;
    return 0;
}

// A picture drawn into the widget's box r (the widget tree's coordinates), scaled to it; while its
// size is not known, or when it failed, the picture's frame with the alternative text.
int drawPicture(WidgetPaint *p, const Rect &r, const WidgetItem *item, const char16_t *alt)
{
    WidgetPicture *pic = WidgetItem_getPicture(item);
    if (!pic || !pic->image || r.x1 <= r.x0 || r.y1 <= r.y0)
        return 0;
    ImageInfo info{};
    Image_getInfo(pic->image, &info, nullptr, nullptr);
    // Both sides must be positive as well as announced, since they are divisors further down.
    const bool known = info.sizeAnnounced && info.width > 0 && info.height > 0;
    const int32_t dpi = known && info.displayResolution > 0 ? info.displayResolution
                        : pic->resolution > 0                ? pic->resolution
                                                             : DEFAULT_DPI;
    int64_t pw = known ? info.width : 0, ph = known ? info.height : 0;
    const int64_t rw = int64_t(r.x1) - r.x0, rh = int64_t(r.y1) - r.y0;
    // With no known size, the picture is taken to fill r exactly: an r of 65536 at 96 dpi counts
    // as 96 pixels. Each side is at least 1, which keeps the divisions for the matrix valid for
    // very small boxes.
    if (pw <= 0 || ph <= 0) {
        pw = rw * dpi / 0x10000 > 0 ? rw * dpi / 0x10000 : 1;
        ph = rh * dpi / 0x10000 > 0 ? rh * dpi / 0x10000 : 1;
    }
    // Limits a scale factor to 1 up to 0x7FFFFFFF, so a tiny box does not give a zero matrix and a
    // huge one does not overflow 32 bits.
    auto scale = [](int64_t v) { return int32_t(v > 0x7FFFFFFF ? 0x7FFFFFFF : v < 1 ? 1 : v); };
    // The picture's own box (pixels at dpi) scaled onto r, then placed as the widget's item is.
    const DisplayItem *it = p->item;
    // The factor is the wanted size over the natural size, with 65536 as 1.0. A picture of 192
    // pixels at 96 dpi is 131072 wide; drawn into 65536 it gets 65536 * 96 / 192 = 32768, one
    // half.
    Matrix m{scale(rw * dpi / pw), 0, 0, scale(rh * dpi / ph), it->box.x0 + r.x0, it->box.y0 + r.y0};
    if (it->matrix)
        Matrix_concat(&m, it->matrix);
    ImageItem image{};
    image.head.ops = &DisplayItem_imageOps;
    placeItem(p, &image.head, r);
    // Replaces the matrix that placeItem copied. m already includes the display item's own matrix
    // and lives in this function, so the item must not outlast the render call.
    image.head.matrix = &m;
    image.image = pic->image;
    image.colour = 0xFF000000u;
    image.width = int32_t(pw > 0x7FFFFFFF ? 0x7FFFFFFF : pw);
    image.height = int32_t(ph > 0x7FFFFFFF ? 0x7FFFFFFF : ph);
    image.resolution = dpi;
    image.altText = alt;
    Rect vis;
    DrawContext_visibleArea(p->dc, p->drawing, &vis);
    int32_t detail = 0;
    return ImageItem_render(p->ctx, &image.head, &vis, p->drawing, p->dc, p->options, &detail);
}

} // namespace

int WidgetItem_draw(WidgetPaint *p, const WidgetItem *item, const Rect &r, const char16_t *alt)
{
    if (!p || !item)
        return 0;
    // The kinds are told apart by what the item holds: a picture first, then a text, and otherwise
    // a shape. The order matters because the shape branch would find no path in the other two and
    // draw nothing. An empty text is success.
    if (WidgetItem_getPicture(item))
        return drawPicture(p, r, item, alt);
    if (const WidgetText *t = WidgetItem_getText(item))
        return t->length ? drawText(p, t, r, kTextColour) : 0;
    return drawItem(p, r, item);
}

namespace {

/* ---- base ---- */

int baseRender(Widget *w, int, WidgetPaint *p)
{
    // An enabled widget is filled with its face colour and a disabled one with its background
    // colour. This is the lowest layer, and the other classes' render functions draw over it.
    const uint8_t *c = (w->flags & WIDGET_FLAG_ENABLED) ? w->face : w->background;
    return fillRect(p, w->rect, word(c[0], c[1], c[2], c[3]));
}

/* ---- face ---- */

int Face_init(Widget *w)
{
    // Zeroed memory means no items, picture, mark or caption, which the functions below test for.
    // The face starts as opaque white, and the build functions of classes that should be
    // see-through clear its alpha afterwards.
    FaceState *s = (FaceState *)Pal_Mem_calloc(1, sizeof(FaceState));
    if (!s)
        return EDR_NO_MEMORY;
    s->word = FACE_STATE_INITIAL;
    Widget_setState(w, WIDGET_CLASS_FACE, s);
    w->face[0] = w->face[1] = w->face[2] = w->face[3] = 255;
    return 0;
}

void Face_destroy(Widget *, void *state)
{
    FaceState *s = (FaceState *)state;
    if (!s)
        return;
    // The picture's callbacks stop reaching the node now; its items go with the facets.
    for (const WidgetItem *item = s->items; item; item = item->next)
        if (WidgetPicture *pic = WidgetItem_getPicture(item)) {
            // The image callbacks test dead under this same mutex. Taking it waits for a callback
            // that is already running, and any later one sees the mark and leaves the node alone.
            Pal_Mutex_lock(&pic->mutex);
            pic->dead = 1;
            Pal_Mutex_unlock(&pic->mutex);
        }
    // The address and the mark belong to the face and are freed here. The item list is borrowed
    // from a facet and the caption is a child widget, so neither is released, or it would be freed
    // twice.
    Url_destroy(s->picture);
    WidgetItem_release(s->mark);
    Pal_Mem_free(s);
}

int Face_render(Widget *w, int facet, WidgetPaint *p)
{
    // The rest of the facet chain is drawn first, so the base fill lies under the bevels, the
    // picture and the mark.
    int rc = Widget_renderFrom(w, facet + 1, p);
    FaceState *s = faceOf(w);
    if (rc || !s)
        return rc;
    // The items whose state mask holds every bit of the visual state: the bevels, then a
    // scroll-bar arrow (appended after them, so the button's face does not veil it).
    const uint32_t state = s->word & 15;
    // An item is left out when the state has a bit that its mask lacks. In state 1, a mask of 15
    // gives 1 & ~15 = 0 and the item is drawn, while a mask of 0 gives 1 and it is skipped.
    for (const WidgetItem *item = s->items; !rc && item; item = item->next)
        if ((state & ~uint32_t(item->stateMask)) == 0)
            rc = WidgetItem_draw(p, item, w->rect, w->label);
    // The checked state shows its mark (the class's spare shape: the tick or the dot).
    if (!rc && s->mark && (s->word & FACE_CHECKED))
        rc = drawItem(p, w->rect, s->mark);
    return rc;
}

int Face_layout(Widget *w, WidgetLayoutRequest *req)
{
    FaceState *s = faceOf(w);
    if (!s || !s->caption)
        return 0;
    Widget_setRect(s->caption, req ? &req->rect : &w->rect);
    // With no request, a caption takes its font from the root widget. Unless its size is fixed, it
    // then sizes itself to its text and keeps just the corner of the rectangle set above.
    return Widget_layout(s->caption, nullptr);
}

/* ---- text label ---- */

int Label_init(Widget *w)
{
    // The state is attached before the steps that can fail, so Label_destroy can find and release
    // whatever has been made by then.
    LabelState *s = (LabelState *)Pal_Mem_calloc(1, sizeof(LabelState));
    if (!s)
        return EDR_NO_MEMORY;
    Widget_setState(w, WIDGET_CLASS_LABEL, s);
    // The label's text item is a deep copy of the class's template (a class registered without
    // one gets a fresh empty text).
    WidgetClass *facet = nullptr;
    Widget_findFacet(w, WIDGET_CLASS_LABEL, &facet);
    const WidgetItem *templ = facet ? facet->items : nullptr;
    while (templ && !WidgetItem_getText(templ))
        templ = templ->next;
    int rc = 0;
    // The template may be taken over when nothing else shares its content and it is the first in
    // the facet's list, because then moving the list head is enough to unlink it. A shared
    // template must be copied, or typing into one label would change the others.
    if (templ && templ == facet->items && WidgetItem_contentRefs(templ) == 1) {
        // A template made for this widget alone (a built-in class's, outside a registry) is taken
        // as it is: a page of many thousand options makes one text item for each, not two.
        s->item = facet->items;
        facet->items = s->item->next;
        s->item->next = nullptr;
    } else {
        rc = templ ? WidgetItem_copyDeep(templ, &s->item) : WidgetItem_create(&s->item);
    }
    // Whatever route produced the item, it leaves here with a text, because the label functions
    // use s->text without testing it. On failure the new text still belongs to this function and
    // is freed here.
    if (!rc && !WidgetItem_getText(s->item)) {
        WidgetText *empty = (WidgetText *)Pal_Mem_calloc(1, sizeof(WidgetText));
        rc = empty ? WidgetItem_setText(s->item, empty) : EDR_NO_MEMORY;
        if (rc)
            Pal_Mem_free(empty);
    }
    if (rc)
        return rc;
    // A shortcut to the text inside the item, not a second owner. It is valid for as long as
    // s->item is, and releasing the item in Label_destroy covers both.
    s->text = WidgetItem_getText(s->item);
    WidgetText_setAlignment(s->item, WIDGET_ALIGN_LABEL);
    w->flags &= ~WIDGET_FLAG_EVENT_TARGET;
    return 0;
}

void Label_destroy(Widget *, void *state)
{
    LabelState *s = (LabelState *)state;
    if (!s)
        return;
    WidgetItem_release(s->item);
    Pal_Mem_free(s);
}

int Label_build(Widget *w)
{
    // With alpha 0 the base fill is skipped, so a caption shows its button's face behind it and a
    // selected option shows the shading List_render has painted.
    w->face[3] = 0;
    return Face_buildLook(w, WIDGET_CLASS_LABEL);
}

int Label_layout(Widget *w, WidgetLayoutRequest *req)
{
    LabelState *s = Widget_labelState(w);
    // Declared here and not in a narrower scope because f may point into it until the end of the
    // function.
    WidgetFont spare;
    const WidgetFont *f = requestFont(w, req, &spare);
    // There are three cases: a request with a given rectangle is obeyed, a widget of fixed size
    // keeps its own, and otherwise the text decides. An empty text is measured as one letter, so
    // an empty label keeps the height of a line.
    if (req && !req->sizeFromContent) {
        w->rect = req->rect;
    } else if (!(w->flags & WIDGET_FLAG_FIXED_SIZE)) {
        int32_t tw = 0, th = 0;
        measure(f, s->text->length ? s->text->text : u"A", &tw, &th);
        w->rect.x1 = w->rect.x0 + tw;
        w->rect.y1 = w->rect.y0 + th;
    }
    if (req)
        req->content = w->rect;
    // The lines are laid out last, against the final width and height, whichever case set them.
    // The rectangle is changed above, so lines made earlier would belong to the old size.
    return WidgetText_layout(s->text, f, w->rect.x1 - w->rect.x0, w->rect.y1 - w->rect.y0);
}

int Label_render(Widget *w, int facet, WidgetPaint *p)
{
    int rc = Widget_renderFrom(w, facet + 1, p);
    LabelState *s = Widget_labelState(w);
    return rc ? rc : WidgetItem_draw(p, s->item, w->rect, w->label);
}

/* ---- push button ---- */

int Button_init(Widget *w)
{
    ButtonState *s = (ButtonState *)Pal_Mem_calloc(1, sizeof(ButtonState));
    if (!s)
        return EDR_NO_MEMORY;
    Widget_setState(w, WIDGET_CLASS_BUTTON, s);
    return 0;
}

void freeState(Widget *, void *state) { Pal_Mem_free(state); }

// The face has nothing to build of its own: the classes deriving from it build their look
// through Face_buildLook.
int Face_build(Widget *) { return 0; }

void Button_destroy(Widget *, void *state)
{
    // The caption is a child: it goes with the widget's children.
    Pal_Mem_free(state);
}

int Button_build(Widget *w)
{
    ButtonState *b = (ButtonState *)Widget_state(w, WIDGET_CLASS_BUTTON);
    // The built-in look has to be switched off before Face_buildLook, which picks the picture or
    // the bevels by that flag.
    if (Face_hasPicture(w))
        Face_setBuiltInLook(w, 0);
    int rc = Face_buildLook(w, WIDGET_CLASS_BUTTON);
    // Running out of memory is still reported, but any other failure to make the picture drops its
    // address and clears the error. Face_hasPicture is then false, which lets the code below go on
    // to make a caption.
    if (rc && rc != EDR_NO_MEMORY && Face_hasPicture(w)) {
        // A picture the engine cannot load at all: the button shows its caption (the alternative
        // text) rather than nothing.
        Face_setPicture(w, nullptr, 0);
        rc = 0;
    }
    if (rc)
        return rc;
    if (b->arrow) {
        // Arrow codes map to shapes as follows: 1 to 5, pointing left; 2 to 6; 4 to 4, pointing
        // down; and any other non-zero code, such as the 3 used by ScrollBar_build, to 3, pointing
        // up.
        int shape = b->arrow == 1 ? 5 : b->arrow == 2 ? 6 : b->arrow == 4 ? 4 : 3;
        WidgetItem *arrow = nullptr;
        int rc = WidgetItem_makeShape(&arrow, kButtonShapes[shape].pts, kButtonShapes[shape].count, kUnitSquare, 15,
                                      0x808080ffu);
        if (rc)
            return rc;
        WidgetClass *facet = nullptr;
        Widget_findFacet(w, WIDGET_CLASS_BUTTON, &facet);
        if (!facet) {
            WidgetItem_release(arrow);
            return 0;
        }
        // The facet owns the arrow from here on. The look is then built again so that the face's
        // item pointer is taken afresh from the facet's list, with the arrow at its end.
        Facet_appendItem(facet, arrow);
        Face_buildLook(w, WIDGET_CLASS_BUTTON);
    }
    // Scroll bar parts switch their caption off before building and stop here, as do buttons
    // showing a picture.
    if (Face_hasPicture(w) || !Face_captionWanted(w))
        return 0;
    Widget *label = nullptr;
    rc = Face_makeCaption(w, nullptr, &label);
    if (rc || !label)
        return rc;
    // The button notes the caption for its own layout. It is a child widget, so this pointer must
    // not be used to destroy it.
    b->caption = label;
    // The caption is part of its button: taps on it are the button's.
    label->flags &= ~WIDGET_FLAG_EVENT_TARGET;
    if (w->label)
        rc = Widget_setEditText(label, w->label, Widget_textLength(w->label));
    return rc;
}

int Button_layout(Widget *w, WidgetLayoutRequest *req)
{
    ButtonState *b = (ButtonState *)Widget_state(w, WIDGET_CLASS_BUTTON);
    FaceState *f = faceOf(w);
    if (f && f->picture) {
        // The picture's own size, or the page's; one given side keeps the picture's proportions.
        int32_t pw = 0, ph = 0;
        // While the picture's size is unknown, both sides are 0 and known is false. The branches
        // below test known before dividing, and a side that cannot be worked out keeps its old
        // value.
        const bool known = pictureExtent(pictureOf(w), &pw, &ph);
        const int64_t gw = req ? int64_t(req->rect.x1) - req->rect.x0 : 0;
        const int64_t gh = req ? int64_t(req->rect.y1) - req->rect.y0 : 0;
        if (req && !req->sizeFromContent) {
            w->rect = req->rect;
        } else if (req && req->widthGiven && gw > 0) {
            w->rect.x1 = w->rect.x0 + int32_t(gw);
            if (known && pw > 0)
                w->rect.y1 = w->rect.y0 + int32_t(std::min<int64_t>(int64_t(ph) * gw / pw, MAX_LENGTH));
        } else if (req && req->heightGiven && gh > 0) {
            w->rect.y1 = w->rect.y0 + int32_t(gh);
            if (known && ph > 0)
                w->rect.x1 = w->rect.x0 + int32_t(std::min<int64_t>(int64_t(pw) * gh / ph, MAX_LENGTH));
        } else if (known) {
            w->rect.x1 = w->rect.x0 + pw;
            w->rect.y1 = w->rect.y0 + ph;
        }
        // The picture's item carries a rectangle of its own, which must follow every change of the
        // button's size.
        for (WidgetItem *item = f->items; item; item = item->next)
            if (WidgetItem_getPicture(item))
                item->rect = w->rect;
        if (req)
            req->content = w->rect;
        return 0;
    }
    if (!b || !b->caption) {
        if (req && !req->sizeFromContent)
            w->rect = req->rect;
        return 0;
    }
    // The caption follows the button's label text.
    if (w->label) {
        LabelState *ls = Widget_labelState(b->caption);
        // The lengths are compared first, so memcmp reads no further than either text goes. The
        // caption is set again just when it differs, which spares it the work on most layouts of
        // an unchanged button.
        if (ls && (ls->text->length != Widget_textLength(w->label) ||
                   memcmp(ls->text->text, w->label, sizeof(char16_t) * ls->text->length) != 0))
            Widget_setEditText(b->caption, w->label, Widget_textLength(w->label));
    }
    if (!req || req->sizeFromContent) {
        if (!(w->flags & WIDGET_FLAG_FIXED_SIZE)) {
            WidgetLayoutRequest copy = req ? *req : WidgetLayoutRequest{};
            copy.sizeFromContent = 1;
            // Cleared so that the caption's far edges become its natural size, with nothing left
            // over from an earlier layout.
            b->caption->rect = Rect{0, 0, 0, 0};
            int rc = Widget_layout(b->caption, req ? &copy : nullptr);
            if (rc)
                return rc;
            const Rect &lr = b->caption->rect;
            // The added lengths are twice the insets used below: 9102 is 2 * 4551 and 3640 is 2 *
            // 1820. A caption of 20000 by 10000 makes a button of 29102 by 13640, and the inset
            // gives the caption its 20000 by 10000 back. Change the two pairs together.
            w->rect.x1 = w->rect.x0 + (lr.x1 - lr.x0) + 9102;
            w->rect.y1 = w->rect.y0 + (lr.y1 - lr.y0) + 3640;
            if (req)
                req->content = w->rect;
        }
        b->caption->rect = inset(w->rect, 4551, 1820);
        // A second pass puts the caption at its final place. The first measured it at the origin;
        // this one fixes its rectangle, so the text is aligned within the button.
        WidgetLayoutRequest copy = req ? *req : WidgetLayoutRequest{};
        copy.sizeFromContent = 0;
        copy.rect = b->caption->rect;
        return Widget_layout(b->caption, req ? &copy : nullptr);
    }
    w->rect = req->rect;
    WidgetLayoutRequest copy = *req;
    copy.rect = inset(req->rect, 4551, 1820);
    copy.sizeFromContent = 0;
    req->content = req->rect;
    return Widget_layout(b->caption, &copy);
}

/* ---- radio button and check box ---- */

// A radio button is 10 points square whatever its text, and only its bevels show.
int Radio_build(Widget *w)
{
    w->rect = Rect{0, 0, WIDGET_TOGGLE_SIZE, WIDGET_TOGGLE_SIZE};
    w->face[3] = 0;
    return Face_buildLook(w, WIDGET_CLASS_RADIO);
}

// A check box is 10 points square on its white face.
int Checkbox_build(Widget *w)
{
    w->rect = Rect{0, 0, WIDGET_TOGGLE_SIZE, WIDGET_TOGGLE_SIZE};
    return Face_buildLook(w, WIDGET_CLASS_CHECKBOX);
}

int toggleLayout(Widget *w, WidgetLayoutRequest *req)
{
    // A request to size from content keeps the square that the build function set. A given
    // rectangle replaces it, and the bevels scale with it since they are drawn from the unit
    // square.
    if (req && !req->sizeFromContent)
        w->rect = req->rect;
    if (req)
        req->content = w->rect;
    return 0;
}

/* ---- scroll bar ---- */

ScrollState *scrollOf(const Widget *w) { return (ScrollState *)Widget_state(w, WIDGET_CLASS_SCROLLBAR); }

int ScrollBar_init(Widget *w)
{
    ScrollState *s = (ScrollState *)Pal_Mem_calloc(1, sizeof(ScrollState));
    if (!s)
        return EDR_NO_MEMORY;
    // The minimum and the position are 0 from the zeroed memory, so a new bar runs from 0 to 100
    // with its thumb at the start. Owners such as the list box replace the range and the steps.
    s->thumbShown = 1;
    s->maximum = 100;
    s->pageStep = 10;
    s->lineStep = 1;
    Widget_setState(w, WIDGET_CLASS_SCROLLBAR, s);
    w->face[0] = w->face[1] = w->face[2] = 192;
    w->face[3] = 255;
    return 0;
}

int makePart(Widget *bar, int arrow, int role, Widget **out)
{
    Widget *b = nullptr;
    int rc = Widget_create(bar->doc, WIDGET_CLASS_BUTTON, nullptr, &b);
    if (rc)
        return rc;
    // The caption flag and the arrow code must be set before Widget_build, because Button_build
    // reads both to decide what to make.
    Face_setCaptionWanted(b, 0);
    Widget_setArrow(b, arrow);
    if (!arrow)
        b->flags |= WIDGET_FLAG_FIXED_SIZE;
    rc = Widget_build(b);
    // The thumb, the part with arrow code 0, takes no events itself, while the two arrows keep
    // theirs.
    if (!arrow)
        b->flags &= ~WIDGET_FLAG_EVENT_TARGET;
    if (!rc)
        rc = Widget_addChild(bar, b);
    // If any step failed, including joining the bar, the part is destroyed here and *out is not
    // written. After success it is a child of the bar.
    if (rc) {
        Widget_destroy(b);
        return rc;
    }
    b->role = role;
    *out = b;
    return 0;
}

int ScrollBar_build(Widget *w)
{
    ScrollState *s = scrollOf(w);
    // The arrow shapes are chosen here from the rectangle the bar has now, so its owner must set
    // one before building. A square counts as vertical. The layout works the direction out again
    // for placing the parts but does not choose new shapes.
    bool horizontal = (w->rect.y1 - w->rect.y0) < (w->rect.x1 - w->rect.x0);
    int rc = makePart(w, horizontal ? 1 : 3, 0, &s->arrows[0]);
    if (!rc)
        rc = makePart(w, horizontal ? 2 : 4, 1, &s->arrows[1]);
    if (!rc)
        rc = makePart(w, 0, 2, &s->thumb);
    // The bar is left with all of its parts or none. The pointers are cleared because the layout
    // tests them before use.
    if (rc) {
        for (Widget *b : {s->arrows[0], s->arrows[1], s->thumb})
            Widget_destroy(b);
        s->arrows[0] = s->arrows[1] = s->thumb = nullptr;
    }
    return rc;
}

int ScrollBar_layout(Widget *w, WidgetLayoutRequest *req)
{
    ScrollState *s = scrollOf(w);
    Rect box = req ? req->rect : w->rect;
    w->rect = box;
    if (int rc = replaceOutline(&s->outline, box))
        return rc;
    int32_t wd = box.x1 - box.x0, ht = box.y1 - box.y0;
    bool horizontal = ht < wd;
    // Arrows and thumb are squares as long as the bar is thick, so three of them have to fit along
    // it.
    int32_t e = horizontal ? ht : wd;
    s->thumbShown = 1;
    // A bar too short for three squares hides its thumb and gives each arrow half the length. At
    // 10000 wide and 24000 high, 24000 is below 30000, so each arrow becomes 12000 high.
    if (!horizontal && ht < 3 * wd) {
        s->thumbShown = 0;
        e = ht / 2;
    }
    if (horizontal && wd < 3 * ht) {
        s->thumbShown = 0;
        e = wd / 2;
    }
    Rect a0, a1;
    if (horizontal) {
        a0 = Rect{box.x0, box.y0, box.x0 + e, box.y1};
        a1 = Rect{box.x1 - e, box.y0, box.x1, box.y1};
    } else {
        a0 = Rect{box.x0, box.y1 - e, box.x1, box.y1};
        a1 = Rect{box.x0, box.y0, box.x1, box.y0 + e};
    }
    if (s->arrows[0])
        Widget_setRect(s->arrows[0], &a0);
    if (s->arrows[1])
        Widget_setRect(s->arrows[1], &a1);
    if (s->thumb) {
        if (s->thumbShown) {
            int64_t range = (int64_t)s->maximum - s->minimum;
            int64_t length = horizontal ? wd : ht;
            // The thumb can travel the length less two arrows and itself. For a range of 0 to 100,
            // a length of 100000, squares of 10000 and position 50, it moves 70000 * 50 / 100 =
            // 35000 from the first arrow. An empty range, as for a list with fewer than two
            // options, puts it at the start and avoids dividing by zero.
            int64_t k = range ? (length - 3 * (int64_t)e) * s->position / range : 0;
            Rect t = horizontal ? Rect{box.x0 + e + (int32_t)k, box.y0, box.x0 + 2 * e + (int32_t)k, box.y1}
                                : Rect{box.x0, box.y1 - 2 * e - (int32_t)k, box.x1, box.y1 - e - (int32_t)k};
            Widget_setRect(s->thumb, &t);
            s->thumb->flags |= WIDGET_FLAG_SHOWN;
        } else {
            // A hidden thumb shrinks to a single unit in the bar's corner as well as losing its
            // shown flag, so no old rectangle is left lying over the arrows.
            Rect t{box.x0, box.y0, box.x0 + 1, box.y0 + 1};
            Widget_setRect(s->thumb, &t);
            s->thumb->flags &= ~WIDGET_FLAG_SHOWN;
        }
    }
    // The track is what remains between the two arrows, and is empty when they share the whole
    // length.
    s->track = horizontal ? Rect{box.x0 + e, box.y0, box.x1 - e, box.y1} : Rect{box.x0, box.y0 + e, box.x1, box.y1 - e};
    return 0;
}

int ScrollBar_render(Widget *w, int facet, WidgetPaint *p)
{
    int rc = Widget_renderFrom(w, facet + 1, p);
    ScrollState *s = scrollOf(w);
    return rc || !s ? rc : WidgetItem_stroke(s->outline, p, w->rect.x0, w->rect.y0);
}

void ScrollBar_destroy(Widget *, void *state)
{
    if (ScrollState *s = (ScrollState *)state)
        WidgetItem_release(s->outline);
    Pal_Mem_free(state);
}

// A bar has a fixed thickness but no natural length, so the height is reported as 0 and the owner
// stretches the bar to its own side.
int ScrollBar_measure(Widget *, WidgetLayoutRequest *, int32_t *width, int32_t *height)
{
    *width = WIDGET_SCROLLBAR_WIDTH;
    *height = 0;
    return 0;
}

/* ---- text field ---- */

TextFieldState *fieldOf(const Widget *w) { return (TextFieldState *)Widget_state(w, WIDGET_CLASS_TEXTFIELD); }

int TextField_init(Widget *w)
{
    TextFieldState *s = (TextFieldState *)Pal_Mem_calloc(1, sizeof(TextFieldState));
    if (!s)
        return EDR_NO_MEMORY;
    s->columns = 20;
    s->rows = 1;
    s->editable = 1;
    // A negative maximum means no limit. Widget_replaceSelection applies the limit to edits, while
    // Widget_setText does not consult it.
    s->maxLength = -1;
    s->autocomplete = 1;
    Widget_setState(w, WIDGET_CLASS_TEXTFIELD, s);
    w->face[0] = w->face[1] = w->face[2] = w->face[3] = 255;
    w->rect = Rect{0, 0, 0x28000, 0x10000};
    // The text lives in a child label, which most field functions use without testing for null. If
    // it cannot join the field, it is destroyed and the pointer cleared, and the error makes the
    // whole init fail.
    int rc = Widget_create(w->doc, WIDGET_CLASS_LABEL, nullptr, &s->label);
    if (!rc && (rc = Widget_addChild(w, s->label)) != 0) {
        Widget_destroy(s->label);
        s->label = nullptr;
    }
    return rc;
}

int TextField_build(Widget *w)
{
    TextFieldState *s = fieldOf(w);
    // The bar is made on the first build that wants one, so building again does not add a second.
    // Widget_setMultiLine must therefore run before the build for the bar to appear.
    if (s->vbarWanted && !s->vbar) {
        Widget *bar = nullptr;
        int rc = Widget_create(w->doc, WIDGET_CLASS_SCROLLBAR, nullptr, &bar);
        if (!rc) {
            // The height of 0x30000 is provisional. ScrollBar_build needs a rectangle from which
            // to choose the vertical arrows, and the field's layout sets the real size later.
            bar->rect = Rect{0, 0, WIDGET_SCROLLBAR_WIDTH, 0x30000};
            rc = Widget_build(bar);
        }
        if (!rc)
            rc = Widget_addChild(w, bar);
        if (rc) {
            Widget_destroy(bar);
            return rc;
        }
        bar->role = 1;
        s->vbar = bar;
    }
    int rc = Widget_build(s->label);
    if (rc)
        return rc;
    // The label is built with a label's defaults, so the field's mask, alignment and line mode are
    // put on its text afterwards. Both ends of the selection are set to the largest size_t, which
    // also makes the selected length 0 in Widget_replaceSelection.
    WidgetItem *text = nullptr;
    Label_getTextItem(s->label, &text);
    WidgetText_setMaskChar(text, s->mask);
    WidgetText_setSelectionStart(text, (size_t)-1);
    WidgetText_setSelectionEnd(text, (size_t)-1);
    WidgetText_setAlignment(text, s->multiLine ? WIDGET_ALIGN_AREA : WIDGET_ALIGN_INPUT);
    WidgetText_setMultiLine(text, s->multiLine);
    return 0;
}

int TextField_measure(Widget *w, WidgetLayoutRequest *req, int32_t *width, int32_t *height)
{
    TextFieldState *s = fieldOf(w);
    int32_t bw = 0, bh = 0, tw = 0, th = 0;
    if (s->vbar)
        Widget_measure(s->vbar, req, &bw, &bh);
    // The smallest useful field: room for three letters, the inset and the bar if there is one.
    // TextField_layout compares its size with this to decide whether the bar fits.
    measure(requestFont(w, req), u"ABC", &tw, &th);
    *width = bw + WIDGET_FIELD_INSET + tw;
    *height = WIDGET_FIELD_INSET + th;
    return 0;
}

int TextField_layout(Widget *w, WidgetLayoutRequest *req)
{
    TextFieldState *s = fieldOf(w);
    const WidgetFont *f = requestFont(w, req);
    int32_t bw = 0, bh = 0;
    measure(f, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &bw, &bh);
    // The sample holds 52 letters, so this is the average letter width. Without a measured width
    // the font size is used instead, turned from points to inches: 9 points give 9 * 65536 / 72 =
    // 8192.
    int32_t average = bw / 52;
    if (average == 0)
        average = (f && f->run ? f->run->size : 9 * kUnit) / 72;
    s->lineHeight = bh;
    Rect r = w->rect;
    // Each side is settled on its own: a given one comes from the request, a free one from the
    // columns or rows. Zero columns mean 20 and anything below 3 counts as 3. An average of 5000
    // and 20 columns make 100000 plus the inset.
    if (!req || !req->widthGiven) {
        int32_t cols = s->columns == 0 ? 20 : s->columns;
        if (cols < 3)
            cols = 3;
        r.x0 = 0;
        r.x1 = (int32_t)((int64_t)average * cols + WIDGET_FIELD_INSET);
    }
    if (!req || !req->heightGiven) {
        r.y0 = 0;
        r.y1 = (int32_t)((int64_t)bh * (s->rows < 1 ? 1 : s->rows) + WIDGET_FIELD_INSET);
    }
    if (req && req->widthGiven) {
        r.x0 = 0;
        r.x1 = req->rect.x1 - req->rect.x0;
    }
    if (req && req->heightGiven) {
        r.y0 = 0;
        r.y1 = req->rect.y1 - req->rect.y0;
    }
    w->rect = r;
    if (int rc = replaceOutline(&s->border, r))
        return rc;
    int32_t W = r.x1 - r.x0, H = r.y1 - r.y0;
    bool tooSmall = false;
    if (req) {
        // The settled size goes into the request before measuring, so that the measurement and the
        // caller both see the same rectangle.
        req->rect = r;
        req->content = r;
        int32_t mw = 0, mh = 0;
        Widget_measure(w, req, &mw, &mh);
        tooSmall = W < mw || H < mh;
    }
    Rect textArea = r;
    if (s->vbar) {
        int32_t L = 0, unused = 0;
        Widget_measure(s->vbar, req, &L, &unused);
        // In a field below its minimum size, the bar is folded to zero width at the right edge and
        // the text keeps the whole width. Otherwise the bar takes its thickness from the right and
        // the text area ends where it begins.
        Rect br = tooSmall ? Rect{r.x1, r.y0, r.x1, r.y1} : Rect{r.x0 + W - L, r.y0, r.x1, r.y1};
        WidgetLayoutRequest copy = req ? *req : WidgetLayoutRequest{};
        copy.rect = br;
        copy.sizeFromContent = 0;
        int rc = Widget_layout(s->vbar, &copy);
        if (rc)
            return rc;
        if (!tooSmall)
            textArea.x1 -= L;
    }
    // The text sits 1638 inside the frame, and inset stops at zero width in a tiny field. The
    // label gets this as a given rectangle, so it wraps and aligns within it and does not resize
    // to its text.
    s->inner = inset(textArea, 1638, 1638);
    s->label->rect = s->inner;
    WidgetLayoutRequest copy = req ? *req : WidgetLayoutRequest{};
    copy.rect = s->inner;
    copy.sizeFromContent = 0;
    return Widget_layout(s->label, &copy);
}

int TextField_render(Widget *w, int facet, WidgetPaint *p)
{
    int rc = Widget_renderFrom(w, facet + 1, p);
    TextFieldState *s = fieldOf(w);
    return rc || !s ? rc : WidgetItem_stroke(s->border, p, w->rect.x0, w->rect.y0);
}

void TextField_destroy(Widget *, void *state)
{
    if (TextFieldState *s = (TextFieldState *)state)
        WidgetItem_release(s->border);
    Pal_Mem_free(state);
}

/* ---- file select ---- */

FileState *fileOf(const Widget *w) { return (FileState *)Widget_state(w, WIDGET_CLASS_FILESELECT); }

int FileSelect_init(Widget *w)
{
    // The control as a whole is not a stop for the focus; its text field and button are widgets of
    // their own. Its size of 1 by 1 is a placeholder until FileSelect_layout works out the real
    // one from the two parts.
    w->flags &= ~WIDGET_FLAG_FOCUS_STOP;
    FileState *s = (FileState *)Pal_Mem_calloc(1, sizeof(FileState));
    if (!s)
        return EDR_NO_MEMORY;
    Widget_setState(w, WIDGET_CLASS_FILESELECT, s);
    w->face[0] = w->face[1] = w->face[2] = w->face[3] = 255;
    w->rect = Rect{0, 0, 1, 1};
    int rc = Widget_create(w->doc, WIDGET_CLASS_TEXTFIELD, nullptr, &s->field);
    if (!rc && (rc = Widget_addChild(w, s->field)) != 0) {
        Widget_destroy(s->field);
        s->field = nullptr;
    }
    // Each step runs only if the ones before it succeeded, and a part that could not be added is
    // destroyed and forgotten. The parts that were added go with the widget's children, so
    // FileSelect_destroy frees just the chosen path.
    if (!rc)
        rc = Widget_create(w->doc, WIDGET_CLASS_BUTTON, nullptr, &s->button);
    if (!rc && (rc = Widget_addChild(w, s->button)) != 0) {
        Widget_destroy(s->button);
        s->button = nullptr;
    }
    if (!rc) {
        static const char16_t browse[] = u"Browse...";
        rc = Widget_setLabel(s->button, browse, 9);
    }
    return rc;
}

void FileSelect_destroy(Widget *, void *state)
{
    FileState *s = (FileState *)state;
    if (!s)
        return;
    Pal_Mem_free(s->chosen);
    Pal_Mem_free(s);
}

int FileSelect_build(Widget *w)
{
    FileState *s = fileOf(w);
    int rc = Widget_build(s->field);
    if (rc)
        return rc;
    Engine_Context *ctx = nullptr;
    if (w->doc)
        Edr_Doc_queryEngine(w->doc, &ctx);
    // A configured 0 stops typing into the field. Edits are then refused by
    // Widget_replaceSelection, but Widget_setText does not ask whether the field is editable, so a
    // chosen path still appears. Without a configuration the field stays editable.
    if (ctx && Pal_engineBase(ctx)->config &&
        Config_getIntA(ctx, Pal_engineBase(ctx)->config, nullptr, "Drovan_EnableFileselectEditbox", 1) == 0)
        Widget_setEditable(s->field, 0);
    return Widget_build(s->button);
}

int FileSelect_measure(Widget *w, WidgetLayoutRequest *req, int32_t *width, int32_t *height)
{
    FileState *s = fileOf(w);
    *width = *height = 0;
    if (!s->button)
        return 0;
    // The request is copied, so it must not be null here, unlike in the layout. Measuring lays the
    // button out and changes its rectangle, which FileSelect_layout clears and sets again.
    WidgetLayoutRequest copy = *req;
    copy.sizeFromContent = 1;
    int rc = Widget_layout(s->button, req->font.measure ? &copy : nullptr);
    *width = s->button->rect.x1 - s->button->rect.x0;
    *height = s->button->rect.y1 - s->button->rect.y0;
    return rc;
}

int FileSelect_layout(Widget *w, WidgetLayoutRequest *req)
{
    FileState *s = fileOf(w);
    // The button first, sized by its caption: the field takes what is left of a given width.
    WidgetLayoutRequest copy = req ? *req : WidgetLayoutRequest{};
    copy.sizeFromContent = 1;
    copy.widthGiven = copy.heightGiven = 0;
    s->button->rect = Rect{0, 0, 0, 0};
    int rc = Widget_layout(s->button, req ? &copy : nullptr);
    if (rc)
        return rc;
    int32_t bw = s->button->rect.x1 - s->button->rect.x0, bh = s->button->rect.y1 - s->button->rect.y0;
    Rect box = req ? req->rect : w->rect;
    int32_t W = box.x1 - box.x0, H = box.y1 - box.y0;
    copy = req ? *req : WidgetLayoutRequest{};
    copy.sizeFromContent = 0;
    copy.widthGiven = req && req->widthGiven;
    copy.heightGiven = req && req->heightGiven;
    // With 200000 given and a button 40000 wide, the field is offered 160000; the width does not
    // go below 0. If no width is given, the field ignores this and takes its size from its
    // columns.
    copy.rect = Rect{0, 0, W - bw > 0 ? W - bw : 0, H};
    rc = Widget_layout(s->field, &copy);
    if (rc)
        return rc;
    int32_t tw = s->field->rect.x1 - s->field->rect.x0, th = s->field->rect.y1 - s->field->rect.y0;
    // The two parts get one height, that of the taller. The field is laid out a second time with
    // both sides given, so its frame and text fit the shared height and not the one it chose
    // alone.
    int32_t height = bh > th ? bh : th;
    s->field->rect = Rect{0, 0, tw, height};
    copy.rect = s->field->rect;
    copy.widthGiven = copy.heightGiven = 1;
    Widget_layout(s->field, &copy);
    // The button starts exactly where the field ends, and the control's width is the sum of both.
    Rect br{tw, 0, tw + bw, height};
    copy.rect = br;
    copy.sizeFromContent = 0;
    rc = Widget_layout(s->button, &copy);
    w->rect = Rect{0, 0, tw + bw, height};
    if (req)
        req->content = w->rect;
    return rc;
}

/* ---- list box ---- */

ListState *listOf(const Widget *w) { return (ListState *)Widget_state(w, WIDGET_CLASS_LISTBOX); }

// A list's children include its scroll bar, so a child's number is not an option's number. The
// loops below skip everything but labels and count options separately.
bool isOption(const Widget *c) { return Widget_hasClass(c, WIDGET_CLASS_LABEL); }

int List_init(Widget *w)
{
    ListState *s = (ListState *)Pal_Mem_calloc(1, sizeof(ListState));
    if (!s)
        return EDR_NO_MEMORY;
    s->rows = 1;
    // Records that the row count was not set by anyone. Widget_setListRows clears it when it
    // accepts a positive number.
    s->rowsDefaulted = 1;
    Widget_setState(w, WIDGET_CLASS_LISTBOX, s);
    w->face[0] = w->face[1] = w->face[2] = w->face[3] = 255;
    w->flags |= WIDGET_FLAG_LISTBOX;
    w->rect = Rect{0, 0, 0x28000, 0x10000};
    return 0;
}

int List_build(Widget *w)
{
    ListState *s = listOf(w);
    // Building scrolls the list back to the top, even when the bar exists already and nothing else
    // is left to do.
    s->firstVisible = 0;
    if (s->vbar)
        return 0;
    Widget *bar = nullptr;
    int rc = Widget_create(w->doc, WIDGET_CLASS_SCROLLBAR, nullptr, &bar);
    if (rc)
        return rc;
    bar->rect = Rect{0, 0, WIDGET_SCROLLBAR_WIDTH, 0x30000};
    size_t n = s->optionCount;
    // The bar's position is the index of the first visible option, so five options give a range of
    // 0 to 4. The page step is one less than the rows, which keeps one row of the old page in
    // view: 3 for a list of 4 rows.
    Widget_setScrollRange(bar, 0, n < 2 ? 0 : (int32_t)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n - 1));
    Widget_setScrollSteps(bar, 1, s->rows < 2 ? 0 : s->rows - 1);
    rc = Widget_build(bar);
    if (!rc)
        rc = Widget_addChild(w, bar);
    if (rc) {
        Widget_destroy(bar);
        return rc;
    }
    bar->role = 1;
    s->vbar = bar;
    return 0;
}

int List_layout(Widget *w, WidgetLayoutRequest *req)
{
    ListState *s = listOf(w);
    const WidgetFont *f = requestFont(w, req);
    int32_t rowW = 0, rowH = 0;
    // The letter W gives a lower limit for a row, so a list that is empty or has blank options
    // still gets a usable row. The loop then widens it to the largest option.
    measure(f, u"W", &rowW, &rowH);
    for (int i = 0; i < Widget_childCount(w); i++) {
        Widget *o = Widget_childAt(w, i);
        LabelState *ls = isOption(o) ? Widget_labelState(o) : nullptr;
        if (!ls || ls->text->length == 0)
            continue;
        int32_t ow = 0, oh = 0;
        measure(f, ls->text->text, &ow, &oh);
        if (ow > rowW)
            rowW = ow;
        if (oh > rowH)
            rowH = oh;
    }
    int32_t rows = s->rows < 1 ? 1 : s->rows;
    Rect r;
    if (!req || req->sizeFromContent) {
        s->rowHeight = rowH;
        // Without a font the measured width is 0, so 10 * 9 points are used: 5898240 / 72 = 81920.
        if (rowW == 0)
            rowW = 10 * (9 * kUnit) / 72;
        // 12378 - 9102 leaves 3276, which is the inset of 1638 on both sides, so the widest option
        // fits beside the scroll bar. The sum is 64 bits wide and capped below.
        int64_t width = (int64_t)rowW + 12378 + WIDGET_SCROLLBAR_WIDTH - 9102;
        int64_t height = (int64_t)rowH * rows + WIDGET_FIELD_INSET;
        r = Rect{0, 0, (int32_t)(width > 0x3FFFFFFF ? 0x3FFFFFFF : width),
                 (int32_t)(height > 0x3FFFFFFF ? 0x3FFFFFFF : height)};
        if (req && req->widthGiven)
            r.x1 = req->rect.x1 - req->rect.x0;
        if (req && req->heightGiven) {
            r.y1 = req->rect.y1 - req->rect.y0;
            // When the height is given, the rows divide it instead of keeping the measured height.
            // rows is at least 1 by now, so the division is valid.
            s->rowHeight = (r.y1 - WIDGET_FIELD_INSET) / rows;
        }
    } else {
        r = Rect{0, 0, req->rect.x1 - req->rect.x0, req->rect.y1 - req->rect.y0};
        s->rowHeight = (r.y1 - r.y0 - WIDGET_FIELD_INSET) / rows;
    }
    w->rect = r;
    if (int rc = replaceOutline(&s->frame, r))
        return rc;
    s->inner = inset(r, 1638, 1638);
    if (req)
        req->content = r;
    if (s->vbar) {
        int32_t L = WIDGET_SCROLLBAR_WIDTH;
        // When this bit of the font's flags is set, the bar moves to the left edge and the rows
        // start to the right of it.
        bool mirrored = req && (req->font.flags & 0x20);
        Rect br = mirrored ? Rect{0, 0, L, r.y1} : Rect{r.x1 - L > 0 ? r.x1 - L : 0, 0, r.x1, r.y1};
        if (mirrored)
            s->inner.x0 += L;
        else
            s->inner.x1 -= L;
        if (s->inner.x1 < s->inner.x0)
            s->inner.x1 = s->inner.x0;
        size_t n = s->optionCount;
        // The range is set again on every layout, because options may have come or gone since the
        // bar was built.
        Widget_setScrollRange(s->vbar, 0, n < 2 ? 0 : (int32_t)(n > 0x7FFFFFFF ? 0x7FFFFFFF : n - 1));
        Widget_setScrollPosition(s->vbar, (int32_t)(s->firstVisible > 0x7FFFFFFF ? 0x7FFFFFFF : s->firstVisible));
        WidgetLayoutRequest copy = req ? *req : WidgetLayoutRequest{};
        copy.rect = br;
        copy.sizeFromContent = 0;
        int rc = Widget_layout(s->vbar, &copy);
        if (rc)
            return rc;
    }
    // Rows from the top (y grows upwards): visible options get a row each, the rest are hidden.
    int32_t top = s->inner.y1;
    size_t index = 0;
    for (int i = 0; i < Widget_childCount(w); i++) {
        Widget *o = Widget_childAt(w, i);
        if (!isOption(o))
            continue;
        // With firstVisible 2 and 3 rows, options 2, 3 and 4 are shown. The index counts hidden
        // options too, so it matches the numbering used for the current option.
        bool visible = index >= s->firstVisible && index < s->firstVisible + (size_t)rows;
        if (visible) {
            Rect row{s->inner.x0, top - s->rowHeight, s->inner.x1, top};
            WidgetLayoutRequest copy = req ? *req : WidgetLayoutRequest{};
            copy.rect = row;
            copy.sizeFromContent = 0;
            o->rect = row;
            Widget_layout(o, &copy);
            o->flags |= WIDGET_FLAG_SHOWN;
            top -= s->rowHeight;
        } else {
            // List_render goes by this flag alone, so an option scrolled out of view must lose it
            // or it would be drawn at its old place.
            o->flags &= ~WIDGET_FLAG_SHOWN;
        }
        index++;
    }
    return 0;
}

int List_render(Widget *w, int facet, WidgetPaint *p)
{
    ListState *s = listOf(w);
    int rc = Widget_renderFrom(w, facet + 1, p);
    size_t index = 0;
    for (int i = 0; !rc && i < Widget_childCount(w); i++) {
        Widget *o = Widget_childAt(w, i);
        if (!isOption(o))
            continue;
        // The order of drawing is shading, then the option, then the outline. The option's own
        // face is transparent, so the shading stays visible behind its text.
        if (o->flags & WIDGET_FLAG_SHOWN) {
            int selected = 0;
            Widget_isSelected(o, &selected);
            // Selected options are shaded so that the choice shows.
            if (selected)
                rc = fillRect(p, o->rect, word(176, 196, 222, 255));
            if (!rc)
                rc = Widget_render(o, p);
            if (!rc && index == s->current) {
                // The current option's outline lives only while it is drawn.
                WidgetItem *outline = nullptr;
                // The option's rectangle is already in the tree's coordinates, so the outline is
                // made with 0 where replaceOutline passes 1 and is stroked without an offset. It
                // is released whether or not drawing worked.
                rc = WidgetItem_makeRect(&outline, WIDGET_ITEM_OUTLINE, &o->rect, 0, 255);
                if (!rc)
                    rc = WidgetItem_stroke(outline, p, 0, 0);
                WidgetItem_release(outline);
            }
        }
        index++;
    }
    return rc ? rc : WidgetItem_stroke(s->frame, p, w->rect.x0, w->rect.y0);
}

void List_destroy(Widget *, void *state)
{
    if (ListState *s = (ListState *)state)
        WidgetItem_release(s->frame);
    Pal_Mem_free(state);
}

// Each row gives the parent class, the class itself, then its init, build, destroy, render, layout
// and measure functions. Buttons, radio buttons, check boxes and labels derive from the face, so
// faceOf finds a state for them. Scroll bars, text fields, file selects and list boxes derive
// straight from the base and have none.
const WidgetClass kClasses[] = {
    {WIDGET_CLASS_NONE, WIDGET_CLASS_BASE, nullptr, nullptr, nullptr, baseRender, nullptr, nullptr, nullptr},
    {WIDGET_CLASS_BASE, WIDGET_CLASS_FACE, Face_init, Face_build, Face_destroy, Face_render, Face_layout, nullptr, nullptr},
    {WIDGET_CLASS_FACE, WIDGET_CLASS_BUTTON, Button_init, Button_build, Button_destroy, nullptr, Button_layout, nullptr, nullptr},
    {WIDGET_CLASS_FACE, WIDGET_CLASS_RADIO, nullptr, Radio_build, freeState, nullptr, toggleLayout, nullptr, nullptr},
    {WIDGET_CLASS_FACE, WIDGET_CLASS_CHECKBOX, nullptr, Checkbox_build, freeState, nullptr, toggleLayout, nullptr, nullptr},
    {WIDGET_CLASS_BASE, WIDGET_CLASS_SCROLLBAR, ScrollBar_init, ScrollBar_build, ScrollBar_destroy, ScrollBar_render, ScrollBar_layout,
     ScrollBar_measure, nullptr},
    {WIDGET_CLASS_BASE, WIDGET_CLASS_TEXTFIELD, TextField_init, TextField_build, TextField_destroy, TextField_render, TextField_layout,
     TextField_measure, nullptr},
    {WIDGET_CLASS_BASE, WIDGET_CLASS_FILESELECT, FileSelect_init, FileSelect_build, FileSelect_destroy, nullptr, FileSelect_layout, FileSelect_measure, nullptr},
    {WIDGET_CLASS_BASE, WIDGET_CLASS_LISTBOX, List_init, List_build, List_destroy, List_render, List_layout, nullptr, nullptr},
    {WIDGET_CLASS_FACE, WIDGET_CLASS_LABEL, Label_init, Label_build, Label_destroy, Label_render, Label_layout, nullptr, nullptr},
};

} // namespace

const WidgetClass *WidgetClass_find(int id)
{
    for (const WidgetClass &c : kClasses)
        if (c.id == id)
            return &c;
    return nullptr;
}

LabelState *Widget_labelState(const Widget *w) { return (LabelState *)Widget_state(w, WIDGET_CLASS_LABEL); }

int Label_getTextItem(const Widget *w, WidgetItem **out)
{
    // Lends out the label's item, which stays owned by the label. For a widget that is not a
    // label, *out becomes null and an error is returned.
    LabelState *s = Widget_labelState(w);
    if (!out)
        return WIDGET_ERR_INVALID;
    *out = s ? s->item : nullptr;
    return s ? 0 : WIDGET_ERR_INVALID;
}

/* ---- the face's state word, caption and picture ---- */

int Face_setCaptionWanted(Widget *w, int flag)
{
    if (FaceState *f = faceOf(w))
        f->word = flag ? (f->word | FACE_CAPTION_WANTED) : (f->word & ~uint32_t(FACE_CAPTION_WANTED));
    return 0;
}

int Face_captionWanted(const Widget *w)
{
    const FaceState *f = faceOf(w);
    return f && (f->word & FACE_CAPTION_WANTED) ? 1 : 0;
}

int Face_setBuiltInLook(Widget *w, int flag)
{
    if (FaceState *f = faceOf(w))
        f->word = flag ? (f->word | FACE_BUILT_IN_LOOK) : (f->word & ~uint32_t(FACE_BUILT_IN_LOOK));
    return 0;
}

int Face_hasPicture(const Widget *w)
{
    const FaceState *f = faceOf(w);
    return f && f->picture ? 1 : 0;
}

int Face_setPicture(Widget *w, struct Url *url, int32_t resolution)
{
    FaceState *f = faceOf(w);
    // The address belongs to this function from the call on. A widget without a face cannot keep
    // it, so it is destroyed here and the caller must not use it again either way.
    if (!f) {
        Url_destroy(url);
        return 0;
    }
    // Setting the same address again must not destroy it. The built-in look is switched off even
    // for a null address, so a button whose picture was dropped shows its caption without bevels.
    if (f->picture != url)
        Url_destroy(f->picture);
    f->picture = url;
    f->resolution = resolution;
    f->word &= ~uint32_t(FACE_BUILT_IN_LOOK);
    return 0;
}

int Face_getState(const Widget *w, uint32_t *out)
{
    if (!out)
        return WIDGET_ERR_INVALID;
    const FaceState *f = faceOf(w);
    *out = f ? (f->word & 0xFFFFu) : 0;
    return 0;
}

int Face_makeCaption(Widget *w, const Rect *rect, Widget **out)
{
    if (out)
        *out = nullptr;
    FaceState *f = faceOf(w);
    // Having no caption to make is success with *out null, so callers have to test the widget as
    // well as the result.
    if (!f || !out || !Face_captionWanted(w) || Face_hasPicture(w))
        return 0;
    Widget *label = nullptr;
    int rc = Widget_create(w->doc, WIDGET_CLASS_LABEL, nullptr, &label);
    if (!rc && rect)
        rc = Widget_setRect(label, rect);
    if (!rc)
        rc = Widget_build(label);
    if (!rc)
        rc = Widget_addChild(w, label);
    if (rc) {
        Widget_destroyKeepChildren(label);
        return rc;
    }
    // Recorded once the label is built and a child of w, so a failure leaves the face's previous
    // caption pointer untouched.
    f->caption = label;
    *out = label;
    return 0;
}

int Face_buildLook(Widget *w, int classId)
{
    FaceState *f = faceOf(w);
    WidgetClass *facet = nullptr;
    Widget_findFacet(w, classId, &facet);
    if (!f || !facet)
        return 0;
    // A picture replaces the built-in look, and its box shows through.
    if (!(f->word & FACE_BUILT_IN_LOOK)) {
        // The face borrows its item list from the facet, so its pointer is cleared along with the
        // release and does not refer to freed items. If making the picture fails below, the list
        // simply stays empty.
        Facet_releaseItems(facet);
        f->items = nullptr;
        if (!f->picture)
            return 0;
        w->face[3] = 0;
        WidgetItem *picture = nullptr;
        if (int rc = makePictureItem(w, f, &picture))
            return rc;
        Facet_appendItem(facet, picture);
        // The pointer is taken after appending, since the list was empty and its head has just
        // changed. takePictureSize walks this pointer and would find nothing if it ran earlier.
        f->items = facet->items;
        // A picture known already (decoded for another element) sizes the button now.
        takePictureSize(w);
        return 0;
    } else if (const FaceTemplate *look = faceTemplateOf(classId); look && look->mark >= 0 && !f->mark) {
        // The mark is kept apart from the item list because it depends on the checked state. It is
        // made once for a widget, however often the look is built, and Face_destroy releases it.
        const Shape &mark = look->shapes[look->mark];
        int rc = WidgetItem_makeShape(&f->mark, mark.pts, mark.count, kUnitSquare, 15, 0x202020ffu);
        if (rc)
            return rc;
    }
    f->items = facet->items;
    return 0;
}

int WidgetPicture_getExtent(WidgetPicture *pic, int32_t *width, int32_t *height)
{
    *width = *height = 0;
    // The resolution the picture reports for display is the one it was made with (a file's own,
    // 72 for a PNG without one, would size the button unlike the page's pictures).
    ImageInfo info{};
    // Reports 0 with both sides 0 until the image has announced a positive size. The null test
    // comes first, so pictureOf's result can be passed in directly.
    if (!pic || Image_getInfo(pic->image, &info, nullptr, nullptr) != 0 || !info.sizeAnnounced || info.width <= 0 ||
        info.height <= 0)
        return 0;
    const int32_t dpi = info.displayResolution > 0 ? info.displayResolution : DEFAULT_DPI;
    *width = unitsOf(info.width, dpi);
    *height = unitsOf(info.height, dpi);
    return 1;
}

void Face_attachPictures(Widget *w)
{
    const FaceState *f = faceOf(w);
    for (const WidgetItem *item = f ? f->items : nullptr; item; item = item->next)
        if (WidgetPicture *pic = WidgetItem_getPicture(item)) {
            // The document and node are set together under the mutex, so a callback sees both or
            // neither. From here on size changes and redraws reach the document; before this the
            // callbacks find no document and send nothing.
            Pal_Mutex_lock(&pic->mutex);
            pic->doc = w->doc;
            pic->node = w->node;
            Pal_Mutex_unlock(&pic->mutex);
        }
}

int WidgetClass_addTemplateItems(WidgetClass *c)
{
    if (c && c->id == WIDGET_CLASS_LABEL) {
        // The text every label starts from: empty, never drawn by the face (state mask 0).
        WidgetItem *item = nullptr;
        WidgetText *empty = (WidgetText *)Pal_Mem_calloc(1, sizeof(WidgetText));
        // The text is this function's until the item has accepted it. If either step fails, the
        // item is released and the text freed separately.
        int rc = empty ? WidgetItem_create(&item) : EDR_NO_MEMORY;
        if (!rc && (rc = WidgetItem_setText(item, empty)) != 0)
            WidgetItem_release(item);
        if (rc) {
            Pal_Mem_free(empty);
            return rc;
        }
        item->alpha = 255;
        Facet_appendItem(c, item);
        return 0;
    }
    const FaceTemplate *look = c ? faceTemplateOf(c->id) : nullptr;
    // Adds one item for each row, in drawing order, with a mask that lets it appear in every
    // state. A class without a template adds none. If a shape cannot be made, those appended
    // before it stay with the class.
    for (size_t i = 0; look && i < look->rowCount; i++) {
        const Shape &shape = look->shapes[look->rows[i][0]];
        WidgetItem *item = nullptr;
        int rc = WidgetItem_makeShape(&item, shape.pts, shape.count, kUnitSquare, 15, look->rows[i][1]);
        if (rc)
            return rc;
        Facet_appendItem(c, item);
    }
    return 0;
}

/* ---- class operations ---- */

int Widget_setScrollRange(Widget *bar, int32_t minimum, int32_t maximum)
{
    // Stores the values without moving anything; ScrollBar_layout places the thumb from them the
    // next time it runs. Like the other setters here, it does nothing and returns 0 for a widget
    // of another class.
    if (ScrollState *s = scrollOf(bar)) {
        s->minimum = minimum;
        s->maximum = maximum;
    }
    return 0;
}

int Widget_setScrollSteps(Widget *bar, int32_t line, int32_t page)
{
    if (ScrollState *s = scrollOf(bar)) {
        s->lineStep = line;
        s->pageStep = page;
    }
    return 0;
}

int Widget_setScrollPosition(Widget *bar, int32_t position)
{
    if (ScrollState *s = scrollOf(bar))
        s->position = position;
    return 0;
}

int Widget_getScrollPosition(const Widget *bar, int32_t *position)
{
    ScrollState *s = scrollOf(bar);
    *position = s ? s->position : 0;
    return 0;
}

int Widget_setColumns(Widget *w, int32_t n)
{
    // A file select passes the count on to its inner text field, which uses it at the next layout
    // when no width is given.
    if (FileState *f = fileOf(w))
        return Widget_setColumns(f->field, n);
    if (TextFieldState *s = fieldOf(w))
        s->columns = n;
    return 0;
}

int Widget_setRows(Widget *w, int32_t n)
{
    if (TextFieldState *s = fieldOf(w))
        s->rows = n;
    return 0;
}

int Widget_setMultiLine(Widget *w, int flag)
{
    if (TextFieldState *s = fieldOf(w)) {
        s->multiLine = flag;
        // A field of several lines asks for a scroll bar, which TextField_build creates. The build
        // also passes the line mode and the matching alignment to the text.
        if (flag)
            s->vbarWanted = 1;
    }
    return 0;
}

int Widget_setEditable(Widget *w, int editable)
{
    if (TextFieldState *s = fieldOf(w))
        s->editable = editable;
    return 0;
}

int Widget_isEditable(const Widget *w)
{
    TextFieldState *s = fieldOf(w);
    // Both the field's own setting and the widget's enabled flag must allow editing. A widget that
    // is not a text field is not editable.
    return s && s->editable && (w->flags & WIDGET_FLAG_ENABLED) ? 1 : 0;
}

int Widget_setMaxLength(Widget *w, int32_t n)
{
    if (TextFieldState *s = fieldOf(w))
        s->maxLength = n;
    return 0;
}

int Widget_setAutocomplete(Widget *w, int flag)
{
    if (TextFieldState *s = fieldOf(w))
        s->autocomplete = flag;
    return 0;
}

int Widget_setMaskChar(Widget *w, char16_t c)
{
    if (TextFieldState *s = fieldOf(w)) {
        // The character is kept for TextField_build, which puts it on the text again, and is also
        // applied at once so that a field already built changes too.
        s->mask = c;
        if (LabelState *ls = Widget_labelState(s->label))
            return WidgetText_setMaskChar(ls->item, c);
    }
    return 0;
}

int Widget_setListRows(Widget *w, int32_t rows)
{
    ListState *s = listOf(w);
    // Zero and negative counts are ignored and leave the default mark in place.
    if (s && rows > 0) {
        s->rows = rows;
        s->rowsDefaulted = 0;
    }
    return 0;
}

int Widget_setMultiple(Widget *w, int flag)
{
    if (ListState *s = listOf(w))
        s->multiple = flag;
    return 0;
}

int Widget_isMultiple(const Widget *w, int *out)
{
    ListState *s = listOf(w);
    *out = s ? s->multiple : 0;
    return 0;
}

int Widget_listRowsDefaulted(const Widget *w, int *out)
{
    ListState *s = listOf(w);
    *out = s ? s->rowsDefaulted : 0;
    return 0;
}

int Widget_getOptionCount(const Widget *w, size_t *out)
{
    ListState *s = listOf(w);
    *out = s ? s->optionCount : 0;
    return 0;
}

int Widget_getCurrentOption(const Widget *list, int *index)
{
    ListState *s = listOf(list);
    *index = s ? (int)s->current : 0;
    return 0;
}

int Widget_setCurrentOption(Widget *list, int index)
{
    ListState *s = listOf(list);
    // An index outside the options is ignored without an error, so current stays valid. This moves
    // the outline and the view, not which options are selected.
    if (!s || index < 0 || (size_t)index >= s->optionCount)
        return 0;
    s->current = (size_t)index;
    int32_t rows = s->rows < 1 ? 1 : s->rows;
    // Scrolls no further than needed to show the option. With 4 rows and the view at 0, option 6
    // gives 6 - 4 + 1 = 3, so options 3 to 6 are shown. The rows themselves move at the next
    // layout.
    if (s->current < s->firstVisible)
        s->firstVisible = s->current;
    else if (s->current >= s->firstVisible + (size_t)rows)
        s->firstVisible = s->current - (size_t)rows + 1;
    return 0;
}

int Widget_insertOption(Widget *list, Widget *option, int index)
{
    if (!list || !option)
        return WIDGET_ERR_INVALID;
    ListState *s = listOf(list);
    option->flags |= WIDGET_FLAG_BY_PARENT;
    if (!s)
        return 0;
    int rc = Widget_insertChild(list, option, index);
    if (rc)
        return rc;
    // Counted after the child has gone in, so a failed insertion leaves the count right. The
    // scroll range and Widget_setCurrentOption both depend on it.
    s->optionCount++;
    return Widget_notifyChanged(list, 1, 1);
}

int Widget_removeOption(Widget *list, Widget *option)
{
    ListState *s = listOf(list);
    if (!s)
        return 0;
    // The count drops just when the child was really removed, and not below 0.
    if (Widget_removeChild(list, option) == 0 && s->optionCount)
        s->optionCount--;
    return Widget_notifyChanged(list, 1, 1);
}

int Widget_setEditText(Widget *w, const char16_t *text, size_t length)
{
    LabelState *s = Widget_labelState(w);
    if (!s)
        return 0;
    int rc = WidgetText_set(s->text, text, length);
    if (!rc) {
        // Works on a label and returns its text to a label's alignment and a single line.
        // Widget_setText avoids this function for that reason and writes to the text directly, so
        // a field keeps its own alignment and line mode.
        WidgetText_setAlignment(s->item, WIDGET_ALIGN_LABEL);
        WidgetText_setMultiLine(s->item, 0);
    }
    return rc;
}

int Widget_appendEditText(Widget *w, const char16_t *text, size_t count)
{
    LabelState *s = Widget_labelState(w);
    if (!s)
        return 0;
    // An empty selection at the end turns the replacement into an append: with 5 characters the
    // selection is 5 to 5 and nothing is removed.
    WidgetText_setSelection(s->text, s->text->length, s->text->length);
    return WidgetText_replaceSelection(s->text, text, count);
}

int Widget_getEditText(const Widget *w, char16_t **out)
{
    *out = nullptr;
    LabelState *s = Widget_labelState(w);
    // A label with no text gives null and success, so a null result alone does not mean that
    // memory ran out.
    if (!s || !s->text->text)
        return 0;
    *out = Widget_copyText(s->text->text, s->text->length);
    return *out ? 0 : EDR_NO_MEMORY;
}

int Widget_getText(const Widget *w, char16_t **out)
{
    if (!w || !out)
        return WIDGET_ERR_INVALID;
    *out = nullptr;
    TextFieldState *s = fieldOf(w);
    return s ? Widget_getEditText(s->label, out) : 0;
}

int Widget_setText(Widget *w, char16_t *text)
{
    TextFieldState *s = fieldOf(w);
    // Takes over text, which must come from Pal_Mem, and frees it on every path, here for a widget
    // that is not a text field. Callers that need the string afterwards have to pass a copy.
    if (!s) {
        Pal_Mem_free(text);
        return 0;
    }
    LabelState *ls = Widget_labelState(s->label);
    int rc = WidgetText_set(ls->text, text, Widget_textLength(text));
    Pal_Mem_free(text);
    // Only the field is drawn again, not laid out: its lines must show the new text.
    if (!rc && s->label->font.measure)
        rc = WidgetText_layout(ls->text, &s->label->font, s->label->rect.x1 - s->label->rect.x0,
                               s->label->rect.y1 - s->label->rect.y0);
    if (!rc)
        rc = Widget_notifyChanged(w, 0, 1);
    return rc;
}

Widget *Widget_getTextField(Widget *w)
{
    // For a file select this is its inner field, for a text field the widget itself, and for
    // anything else null, so callers can treat the two kinds alike.
    if (FileState *f = fileOf(w))
        return f->field;
    return fieldOf(w) ? w : nullptr;
}

int Widget_getSelection(const Widget *w, size_t *start, size_t *end)
{
    *start = *end = 0;
    TextFieldState *s = fieldOf(w);
    if (!s)
        return 0;
    WidgetItem *text = nullptr;
    Label_getTextItem(s->label, &text);
    *start = WidgetText_getSelectionStart(text);
    *end = WidgetText_getSelectionEnd(text);
    return 0;
}

int Widget_setSelection(Widget *w, size_t start, size_t end)
{
    if (TextFieldState *s = fieldOf(w))
        WidgetText_setSelection(Widget_labelState(s->label)->text, start, end);
    return 0;
}

int Widget_replaceSelection(Widget *w, const char16_t *text, size_t length)
{
    TextFieldState *s = fieldOf(w);
    if (!s || !Widget_isEditable(w))
        return 0;
    WidgetText *t = Widget_labelState(s->label)->text;
    if (s->maxLength >= 0) {
        // What stays is the text without its selection. With a limit of 10, a length of 8 and
        // characters 2 to 5 selected, 5 stay and 5 more fit, so an insertion of 7 is cut to 5. If
        // the text is already over the limit, the room is 0.
        size_t keep = t->length - (t->selEnd - t->selStart);
        size_t room = (size_t)s->maxLength > keep ? (size_t)s->maxLength - keep : 0;
        if (length > room)
            length = room;
    }
    if (!s->multiLine) {
        // A single-line field takes no line breaks.
        for (size_t i = 0; i < length; i++)
            if (text[i] == '\r' || text[i] == '\n')
                length = i;
    }
    int rc = WidgetText_replaceSelection(t, text, length);
    // The lines are made again for the label's present size, provided a layout has given it a
    // font. No change is announced from here.
    if (!rc && s->label->font.measure)
        rc = WidgetText_layout(t, &s->label->font, s->label->rect.x1 - s->label->rect.x0,
                               s->label->rect.y1 - s->label->rect.y0);
    return rc;
}

int Widget_setChosenPath(Widget *w, const char16_t *path)
{
    FileState *s = fileOf(w);
    if (!s)
        return 0;
    // The copy is made before the old path is freed, so running out of memory keeps the earlier
    // choice. A null path clears the choice and leaves the field's text alone.
    char16_t *copy = path ? Widget_dupText(path) : nullptr;
    if (path && !copy)
        return EDR_NO_MEMORY;
    Pal_Mem_free(s->chosen);
    s->chosen = copy;
    // The field shows what was chosen.
    if (path) {
        // Widget_setText frees what it is given, so it gets a copy of its own and s->chosen stays
        // valid.
        char16_t *shown = Widget_dupText(path);
        if (shown)
            Widget_setText(s->field, shown);
    }
    return 0;
}

int Widget_getChosenPath(const Widget *w, char16_t **out)
{
    *out = nullptr;
    FileState *s = fileOf(w);
    if (!s || !s->chosen)
        return 0;
    *out = Widget_dupText(s->chosen);
    return *out ? 0 : EDR_NO_MEMORY;
}

int Widget_getFileName(const Widget *w, char16_t **out)
{
    if (!w || !out)
        return WIDGET_ERR_INVALID;
    *out = nullptr;
    // For a file select this is the text shown in the field, not the stored path;
    // Widget_getFileValue can give the stored one. Other controls answer with their submit value.
    if (const FileState *f = fileOf(w))
        return Widget_getText(f->field, out);
    return Widget_getSubmitValue(w, out);
}

int Widget_setArrow(Widget *w, int code)
{
    // Takes effect in Button_build, so it has to be set before the button is built. Code 0 means
    // no arrow.
    if (ButtonState *b = (ButtonState *)Widget_state(w, WIDGET_CLASS_BUTTON))
        b->arrow = code;
    return 0;
}

int Widget_getFileValue(const Widget *w, char16_t **out, int chosenFirst)
{
    if (!w || !out)
        return WIDGET_ERR_INVALID;
    FileState *s = fileOf(w);
    if (!s)
        return 0;
    // The stored path wins only when it is asked for and there is one. Otherwise the result is
    // what the field shows, which may have been typed.
    if (chosenFirst && s->chosen)
        return Widget_getChosenPath(w, out);
    return Widget_getText(s->field, out);
}

int Widget_setImageSource(Widget *w, struct Url *url, int32_t resolution)
{
    // Only push buttons take a picture. As in Face_setPicture, the address is used up in either
    // case, so the caller gives it away even when the widget cannot show it.
    FaceState *f = Widget_hasClass(w, WIDGET_CLASS_BUTTON) ? faceOf(w) : nullptr;
    if (!f) {
        Url_destroy(url);
        return 0;
    }
    return Face_setPicture(w, url, resolution);
}

int Widget_setChecked(Widget *w, int checked)
{
    FaceState *f = faceOf(w);
    if (!f)
        return 0;
    // The state is kept: the check and the dot are drawn, and a reset restores the default.
    if (checked)
        f->word = (f->word & ~0xFu) | FACE_CHECKED | FACE_DEFAULT_CHECKED;
    else
        f->word = (f->word & ~0x1Fu) | 1;
    return 0;
}

int Widget_setCheckedState(Widget *w, int checked)
{
    FaceState *f = faceOf(w);
    if (!f)
        return 0;
    // Changes the four visual state bits alone. The default mark set by Widget_setChecked
    // survives, which is what lets Widget_restoreDefaultSelection return to it.
    if (checked)
        f->word = (f->word & ~0xFu) | FACE_CHECKED;
    else
        f->word = (f->word & ~0xFu) | 1;
    return 0;
}

int Widget_isSelected(const Widget *w, int *out)
{
    FaceState *f = faceOf(w);
    *out = f && (f->word & FACE_CHECKED) ? 1 : 0;
    return 0;
}

int Widget_isDefaultChecked(const Widget *w, int *out)
{
    FaceState *f = faceOf(w);
    *out = f && (f->word & FACE_DEFAULT_CHECKED) ? 1 : 0;
    return 0;
}

int Widget_selectIndex(Widget *list, int index, int selected)
{
    ListState *s = listOf(list);
    if (!s)
        return 0;
    int n = 0;
    for (int i = 0; i < Widget_childCount(list); i++) {
        Widget *o = Widget_childAt(list, i);
        if (!isOption(o))
            continue;
        // index counts options, not children. In a single-choice list, selecting one clears all
        // the others, so an index that matches no option leaves none selected. The current option
        // is not changed.
        if (n == index)
            Widget_setCheckedState(o, selected);
        else if (selected && !s->multiple)
            Widget_setCheckedState(o, 0);
        n++;
    }
    return 0;
}

int Widget_nextSelectedOption(Widget *list, Widget *after, Widget **option)
{
    *option = nullptr;
    if (!listOf(list))
        return 0;
    // Walks the selection step by step: pass null to get the first selected option, then the last
    // result to get the next. Disabled options are passed over. If after is not in the list, the
    // result is null.
    bool passed = after == nullptr;
    for (int i = 0; i < Widget_childCount(list); i++) {
        Widget *o = Widget_childAt(list, i);
        if (!isOption(o))
            continue;
        if (!passed) {
            passed = o == after;
            continue;
        }
        int sel = 0;
        Widget_isSelected(o, &sel);
        if (sel && (o->flags & WIDGET_FLAG_ENABLED)) {
            *option = o;
            return 0;
        }
    }
    return 0;
}

int Widget_restoreDefaultSelection(Widget *list)
{
    ListState *s = listOf(list);
    if (!s)
        return 0;
    int first = -1, n = 0, any = 0;
    for (int i = 0; i < Widget_childCount(list); i++) {
        Widget *o = Widget_childAt(list, i);
        if (!isOption(o))
            continue;
        int def = 0;
        Widget_isDefaultChecked(o, &def);
        // A single choice keeps only the last option marked selected, as browsers do.
        if (def && !s->multiple)
            for (int j = 0; j < i; j++)
                if (isOption(Widget_childAt(list, j)))
                    Widget_setCheckedState(Widget_childAt(list, j), 0);
        // Each option goes back to its default mark. If options 1 and 3 are both marked in a
        // single-choice list, 1 is set first and cleared again when the loop reaches 3.
        Widget_setCheckedState(o, def);
        if (def) {
            any = 1;
            // Overwritten for each marked option, so despite its name it ends as the index of the
            // last one, which is also the one a single choice keeps.
            first = n;
        }
        n++;
    }
    // A drop-down list always shows a choice: the first option when none is marked.
    if (!any && !s->multiple && s->rows <= 1 && n > 0) {
        Widget_selectIndex(list, 0, 1);
        first = 0;
    }
    s->current = first >= 0 ? (size_t)first : 0;
    return Widget_scrollToSelected(list);
}

int List_forEachOption(Widget *list, int (*visit)(Widget *option, size_t index, void *user, int *stop), void *user)
{
    if (!listOf(list) || !visit)
        return 0;
    size_t n = 0;
    int stop = 0;
    for (int i = 0; !stop && i < Widget_childCount(list); i++) {
        Widget *o = Widget_childAt(list, i);
        if (!isOption(o))
            continue;
        // The index passed on counts options alone. A non-zero result ends the walk and is
        // returned as an error, while setting *stop ends it with success.
        if (int rc = visit(o, n++, user, &stop))
            return rc;
    }
    return 0;
}

int Widget_scrollToSelected(Widget *list)
{
    ListState *s = listOf(list);
    if (!s)
        return 0;
    struct Found {
        bool any = false;
        size_t index = 0;
    } found;
    List_forEachOption(
        list,
        [](Widget *o, size_t index, void *user, int *stop) {
            // The hook runs for each visited option before its state is read, and the walk ends at
            // the first selected one, so options after it are not visited.
            Form_controlHook(o, FORM_HOOK_VISIT);
            int sel = 0;
            Widget_isSelected(o, &sel);
            if (sel) {
                auto *f = static_cast<Found *>(user);
                f->any = true;
                f->index = index;
                *stop = 1;
            }
            return 0;
        },
        &found);
    if (!found.any)
        return 0;
    const int32_t rows = s->rows < 1 ? 1 : s->rows;
    // Puts the first selected option in the last row, or shows the list from the top if it fits
    // there: with 4 rows, option 6 gives 3 and option 2 gives 0. Unlike Widget_setCurrentOption,
    // this disregards the present scroll position.
    s->firstVisible = found.index < (size_t)rows ? 0 : found.index - (size_t)rows + 1;
    // The bar does not exist before List_build, and List_layout passes the position on again in
    // any case.
    if (s->vbar)
        Widget_setScrollPosition(s->vbar, (int32_t)(s->firstVisible > 0x7FFFFFFF ? 0x7FFFFFFF : s->firstVisible));
    return 0;
}
