#pragma once
// The widget record and the class tables behind widget.h.
#include "widget.h"

#include <atomic>

#include "pal_thread.h"

enum { WIDGET_MAX_FACETS = 4, WIDGET_CONTENT_TEXT = 2, WIDGET_CONTENT_PICTURE = 3, WIDGET_CONTENT_PATH = 4 };

struct Path;
struct Image;

// The picture of an image button, shared by the item copies that show it. Its image's callbacks
// arrive on the image jobs and touch only this record (under its mutex), the document's change
// queue and its events; the widget reads the picture's size from the image under its own lock.
typedef struct WidgetPicture {
    Pal_Mutex mutex;
    struct Image *image; /* owned */
    Edr_Doc *doc;        /* the document and node of the widget showing it, once attached */
    Edr_Node *node;
    int32_t resolution;  /* dots per inch the picture was made with */
    int32_t settled;     /* completion (or failure) has been reported */
    uint32_t redrawsAsked; /* redraws of the button asked of its document (at most one waits) */
    int32_t dead;        /* the picture is going: the callbacks do nothing more */
} WidgetPicture;
// The picture's size as a length, once its file told it (1), else 0 with both 0. Takes the
// image's locks: never call it holding the picture's mutex.
int WidgetPicture_getExtent(WidgetPicture *pic, int32_t *width, int32_t *height);

// A drawing item (widget_items.cpp): drawn in the face's visual states that have no bit outside
// its state mask, filled with its colour at its alpha. Its content is shared by the copies.
typedef struct WidgetItemContent WidgetItemContent;
typedef struct WidgetItem {
    uint8_t stateMask;
    int32_t refs;
    int32_t hasColour;
    uint8_t colour[4]; /* red, green, blue, alpha */
    int32_t alpha;
    Rect rect;
    WidgetItemContent *content;
    struct WidgetItem *next;
} WidgetItem;

// What a class's render routine draws into: the widget item and the pass it is drawn in. Rects of
// a widget tree share the root's coordinates; the item's box corner and origin place them.
typedef struct WidgetPaint {
    Engine_Context *ctx;
    DisplayItem *item;
    const Matrix *drawing;
    const DrawContext *dc;
    const RenderOptions *options;
    const WidgetFont *font;
} WidgetPaint;

typedef struct WidgetClass {
    int32_t parent;
    int32_t id;
    int (*init)(Widget *w);
    int (*build)(Widget *w);
    void (*destroy)(Widget *w, void *state);
    int (*render)(Widget *w, int facet, WidgetPaint *p);
    int (*layout)(Widget *w, WidgetLayoutRequest *req);
    int (*measure)(Widget *w, WidgetLayoutRequest *req, int32_t *width, int32_t *height);
    // The class's template items (owned by the class record); in a facet, the widget's own copies.
    WidgetItem *items;
} WidgetClass;

int WidgetItem_create(WidgetItem **out);
void WidgetItem_release(WidgetItem *item);
int WidgetItem_copyShared(const WidgetItem *item, WidgetItem **out);
int WidgetItem_setPath(WidgetItem *item, struct Path *path); /* takes the path */
const struct Path *WidgetItem_getPath(const WidgetItem *item);
// A picture content taking the image (released on failure); the picture's record is made here.
int WidgetItem_setPicture(WidgetItem *item, struct Image *image);
WidgetPicture *WidgetItem_getPicture(const WidgetItem *item);
// Takes a heap text: a new text content, or, when the item holds one, its whole text replaced by
// the given text's characters (the given record is freed).
int WidgetItem_setText(WidgetItem *item, WidgetText *text);
WidgetText *WidgetItem_getText(const WidgetItem *item);
// A copy with a text of its own (a copy of the characters); other contents are shared.
int WidgetItem_copyDeep(const WidgetItem *item, WidgetItem **out);
int WidgetItem_contentRefs(const WidgetItem *item);
// The text of a text item: selection ends kept within the length (a larger index stores the
// length), the alignment word, the multi-line flag, the mask character (drawn in place of every
// character; the text itself is unchanged) and the characters themselves (not a copy). Setters
// give 6656 and getters 0 (or null) for an item whose content is not a text.
int WidgetText_setSelectionStart(WidgetItem *item, size_t index);
int WidgetText_setSelectionEnd(WidgetItem *item, size_t index);
size_t WidgetText_getSelectionStart(const WidgetItem *item);
size_t WidgetText_getSelectionEnd(const WidgetItem *item);
size_t WidgetText_getLength(const WidgetItem *item);
int WidgetText_setAlignment(WidgetItem *item, int32_t word);
int WidgetText_setMultiLine(WidgetItem *item, int flag);
int WidgetText_setMaskChar(WidgetItem *item, char16_t c);
const char16_t *WidgetText_getText(const WidgetItem *item);
// A filled closed shape: the points (16.16 in the unit square) scaled into area, coloured by a
// 0xRRGGBBAA word.
int WidgetItem_makeShape(WidgetItem **out, const int32_t (*points)[2], int count, const Rect &area, uint8_t stateMask,
                         uint32_t rrggbbaa);
// An outline: a closed rectangle path of rect, or of (0, 0, width, height) when relative (an
// outline that follows its widget wherever layout puts it). State mask 16 marks outlines that are
// stroked directly rather than drawn by the face.
enum { WIDGET_ITEM_OUTLINE = 16 };
int WidgetItem_makeRect(WidgetItem **out, uint8_t stateMask, const Rect *rect, int relative, int32_t alpha);
int WidgetItem_getRect(const WidgetItem *item, Rect *out);
int WidgetItem_setRect(WidgetItem *item, const Rect *r);
int WidgetItem_setStateMask(WidgetItem *item, uint8_t mask);
uint8_t WidgetItem_getStateMask(const WidgetItem *item);
int WidgetItem_setAlpha(WidgetItem *item, int32_t alpha);
void Facet_appendItem(WidgetClass *facet, WidgetItem *item); /* takes the item */
void Facet_releaseItems(WidgetClass *facet);
// to's items become shared copies of from's; on failure to has none.
int Facet_copyItems(const WidgetClass *from, WidgetClass *to);
// The template items of a class with a built-in look (push button, radio button, check box) and
// the text label's empty text.
int WidgetClass_addTemplateItems(WidgetClass *c);

// A facet holds its own copy of its class's record: the widget keeps working whatever becomes of
// the registry that lent it.
typedef struct WidgetFacet {
    const WidgetClass *cls; /* the copy below */
    void *state;
    WidgetClass record;
} WidgetFacet;

struct Widget {
    Edr_Doc *doc;
    Edr_Node *node;
    uint32_t flags;
    int32_t role;
    Edr_Node *form;
    uint64_t formSerial; /* the serial of the form's record when the control was registered */
    int32_t controlType;
    char16_t *name;
    char16_t *label;
    char16_t *defaultValue;
    char16_t *value;
    WidgetFacet facets[WIDGET_MAX_FACETS];
    int32_t facetCount;
    uint8_t face[4];
    uint8_t background[4];
    Rect rect;
    Widget *parent;
    WidgetList *children; /* made with the first child */
    WidgetFont font; /* from the last layout with a font, one reference */
    std::atomic<Widget_ActivateFn> activate; /* installed by the form code per control type */
    Pal_Mutex lock;
};

// The built-in classes' tables (widgets made outside an engine that started the registry use
// them directly).
const WidgetClass *WidgetClass_find(int id);
// Registry (widget_registry.cpp): the record is taken over when it is added (result 0 and the
// record in the list); an id already present keeps its first record and the new one is not taken.
int WidgetRegistry_registerClass(Engine_Context *ctx, int classId, WidgetClass *record);
void WidgetRegistry_unregisterClass(Engine_Context *ctx, int classId);
const WidgetClass *WidgetRegistry_findClass(Engine_Context *ctx, int classId);
// Copies the class's record out under the registry's lock, its template items as copies sharing
// their contents; found: whether the class is registered. Out of memory leaves nothing copied.
int WidgetRegistry_copyClass(Engine_Context *ctx, int classId, WidgetClass *out, bool *found);
// A measuring font over the registry's default font and size, for a control laid out before any
// page layout gave it a font (it measures; it does not draw).
int WidgetRegistry_measurer(Engine_Context *ctx, WidgetFont *out);
int WidgetRegistry_isStarted(Engine_Context *ctx);
void *Widget_state(const Widget *w, int classId);
// The widget's copy of a class record (its facet of that class): null (result 0) when the widget
// lacks the class; 6656 for a null output.
int Widget_findFacet(Widget *w, int classId, WidgetClass **out);
void Widget_setState(Widget *w, int classId, void *state);
// The render routine of the first facet from facetIndex on that has one (an ancestor's drawing).
int Widget_renderFrom(Widget *w, int facetIndex, WidgetPaint *p);
// Draws the widget through its most derived render routine: only while it is shown and its control
// (the root widget) is laid out.
int Widget_render(Widget *w, WidgetPaint *p);

char16_t *Widget_copyText(const char16_t *text, size_t length);
char16_t *Widget_dupText(const char16_t *text);
size_t Widget_textLength(const char16_t *text);

// Per-class states (widget_classes.cpp).

typedef struct FaceState {
    uint32_t word;
    Widget *caption;
    struct Url *picture;
    int32_t resolution;
    WidgetItem *items; /* what the face draws: the item copies of the widget's own class's facet */
    WidgetItem *mark;  /* owned: the dot or tick shown in the checked state; null: none */
} FaceState;

// The face's state word (bits 0-3 the visual state, 2 checked, 4 checked by default, 18 the
// built-in look, 19 a caption wanted), its caption label and its picture. Each does nothing (0)
// on a widget without the face class.
int Face_setCaptionWanted(Widget *w, int flag);
int Face_captionWanted(const Widget *w);
int Face_setBuiltInLook(Widget *w, int flag);
int Face_hasPicture(const Widget *w);
// Replaces the picture (the old URL destroyed; a widget without the face frees the new one) and
// gives up the built-in look; resolution: dots per inch when the picture gives none.
int Face_setPicture(Widget *w, struct Url *url, int32_t resolution);
int Face_getState(const Widget *w, uint32_t *out); /* the low 16 bits */
// The caption label (a child text label, built, in rect when given), made only when a caption is
// wanted and no picture is set; *out null otherwise. A failure leaves no label.
int Face_makeCaption(Widget *w, const Rect *rect, Widget **out);
// Strokes an outline item's path moved by (x, y) in the widget tree's coordinates: 0.01 inch of
// grey 128 at alpha 160. Items without a path draw nothing.
int WidgetItem_stroke(const WidgetItem *item, WidgetPaint *p, int32_t x, int32_t y);
// Draws an item by its content into r (the widget tree's coordinates): a shape filled in its
// colour, a picture scaled to r (alt: the text its frame shows while it cannot be drawn), or a
// text in grey when it is not empty.
int WidgetItem_draw(WidgetPaint *p, const WidgetItem *item, const Rect &r, const char16_t *alt);
// The face build step of push buttons, radio buttons, check boxes and labels: the face draws the
// look of the class given (its own), unless a picture replaces the built-in look.
int Face_buildLook(Widget *w, int classId);
// The widget was attached to its node: its picture's callbacks reach the document from now on.
void Face_attachPictures(Widget *w);

typedef struct ButtonState {
    Widget *caption;
    int32_t arrow; /* 0 none, 1 left, 2 right, 3 up, 4 down */
} ButtonState;

typedef struct LabelState {
    WidgetItem *item; /* its own text item, a deep copy of the class's template */
    WidgetText *text; /* the item's text */
} LabelState;

typedef struct TextFieldState {
    Widget *vbar;
    int32_t vbarWanted;
    Rect inner;
    int32_t columns, rows;
    int32_t multiLine;
    Widget *label;
    int32_t lineHeight;
    int32_t editable;
    char16_t mask;
    int32_t maxLength;
    int32_t autocomplete;
    WidgetItem *border; /* the field's outline, relative to its box; made by each layout */
} TextFieldState;

typedef struct ScrollState {
    Widget *arrows[2];
    int32_t thumbShown;
    Widget *thumb;
    Rect track;
    int32_t position, maximum, minimum, pageStep, lineStep;
    WidgetItem *outline; /* the bar's outline, relative to its box; made by each layout */
} ScrollState;

typedef struct ListState {
    Widget *vbar;
    Rect inner;
    int32_t multiple;
    size_t optionCount;
    size_t current;
    size_t firstVisible;
    int32_t rowsDefaulted;
    int32_t rows;
    int32_t rowHeight;
    WidgetItem *frame; /* the list's outline, relative to its box; made by each layout */
} ListState;

typedef struct FileState {
    Widget *field;
    Widget *button;
    char16_t *chosen;
} FileState;

LabelState *Widget_labelState(const Widget *w);
// Calls visit for each option of a list box in order (index counting options only) until it fails
// (its result is returned) or sets stop; 0 for a widget that is not a list box.
int List_forEachOption(Widget *list, int (*visit)(Widget *option, size_t index, void *user, int *stop), void *user);
// Runs every class's destroy routine and frees the widget (not its children: only the links).
void Widget_free(Widget *w);
// Destroys the widget's children (they belong to it), from the last.
void Widget_destroyChildren(Widget *w);
// A text label's own text item (no reference); 6656 for a widget that is not a label.
int Label_getTextItem(const Widget *w, WidgetItem **out);

// The serial of the form node's record (0 when the node has no form record). Each record gets
// its own when it is made, so a control can tell its form from a later one at the same address.
uint64_t Form_serialOf(const Edr_Node *formNode);
