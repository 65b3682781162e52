#pragma once
// Form controls: every input, button, select, option and text area of a page is a Widget, an
// engine object attached to its element's node. Its behaviour comes from a chain of classes
// (most derived first), each with its own per-widget state; composite controls are trees of
// widgets (a list box owns its scroll bar, a text field its text label, a file select a text
// field and a button). Layout asks a widget for its size and hands it a rectangle; the display
// list draws it through a widget item. Geometry is 16.16 inches (layout units), y upwards.
#include <cstddef>
#include <cstdint>

#include "displaylist.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "textitem.h"

struct Url;
struct Font;
struct Edr_NodeEvent;

enum {
    WIDGET_OK = 0,
    WIDGET_ERR_INVALID = 6656,
    WIDGET_ERR_NOT_BUILT = 6657,
    WIDGET_ERR_CREATE = 6659,
    WIDGET_ERR_FILE_REFUSED = 6664,
    WIDGETLIST_NO_ENTRY = 14080,
    WIDGETLIST_EMPTY = 14081,

    WIDGET_CLASS_NONE = 1,
    WIDGET_CLASS_BASE = 10,
    WIDGET_CLASS_FACE = 11,
    WIDGET_CLASS_BUTTON = 12,
    WIDGET_CLASS_RADIO = 13,
    WIDGET_CLASS_CHECKBOX = 14,
    WIDGET_CLASS_SCROLLBAR = 15,
    WIDGET_CLASS_TEXTFIELD = 16,
    WIDGET_CLASS_FILESELECT = 17,
    WIDGET_CLASS_LISTBOX = 19,
    WIDGET_CLASS_LABEL = 22,

    WIDGET_FLAG_CREATED = 0x1,
    WIDGET_FLAG_BUILT = 0x2,
    WIDGET_FLAG_ATTACHED = 0x4,
    WIDGET_FLAG_LAID_OUT = 0x8,
    WIDGET_FLAG_FIXED_SIZE = 0x10,
    WIDGET_FLAG_SHOWN = 0x100,
    WIDGET_FLAG_ENABLED = 0x200,
    WIDGET_FLAG_EVENT_TARGET = 0x400,
    WIDGET_FLAG_BY_PARENT = 0x800,
    WIDGET_FLAG_LISTBOX = 0x1000,
    WIDGET_FLAG_ELEMENT_NODE = 0x2000,
    WIDGET_FLAG_FOCUS_STOP = 0x4000,
    WIDGET_FLAG_SELECTED = 0x20000,
    WIDGET_FLAGS_INITIAL = 0x4700,

    WIDGET_GROUP_KIND = 1,

    CONTROL_BUTTON = 1,
    CONTROL_BUTTON_RESET = 2,
    CONTROL_BUTTON_SUBMIT = 3,
    CONTROL_BUTTON_DEFAULT = 4,
    CONTROL_TEXT = 16,
    CONTROL_PASSWORD = 32,
    CONTROL_CHECKBOX = 48,
    CONTROL_RADIO = 64,
    CONTROL_SUBMIT = 80,
    CONTROL_RESET = 96,
    CONTROL_FILE = 112,
    CONTROL_HIDDEN = 128,
    CONTROL_IMAGE = 144,
    CONTROL_INPUT_BUTTON = 160,
    CONTROL_SELECT = 256,
    CONTROL_OPTION = 768,
    CONTROL_TEXTAREA = 1024,
    CONTROL_TEXTAREA_ALT = 1280,

    /* face state word */
    FACE_CHECKED = 0x4,
    FACE_DEFAULT_CHECKED = 0x10,
    FACE_BUILT_IN_LOOK = 0x40000,
    FACE_CAPTION_WANTED = 0x80000,
    FACE_STATE_INITIAL = 0x000C0008,

    /* text alignment words */
    WIDGET_ALIGN_INPUT = 513,
    WIDGET_ALIGN_LABEL = 514,
    WIDGET_ALIGN_AREA = 769
};

typedef struct Widget Widget;

// The child list of a widget: entries it does not own, in order. A cursor is an entry's index.
// 14081 answers an empty list, 14080 an index past the end or an entry not in the list; walks
// take both as their end.
typedef struct WidgetList WidgetList;
typedef size_t WidgetListCursor;
int WidgetList_create(WidgetList **out);
void WidgetList_destroy(WidgetList *list);
size_t WidgetList_count(const WidgetList *list);
int WidgetList_append(WidgetList *list, void *entry);
int WidgetList_insertAt(WidgetList *list, size_t index, void *entry); /* index = count appends */
int WidgetList_removeAt(WidgetList *list, size_t index);
int WidgetList_first(const WidgetList *list, WidgetListCursor *cursor, void **entry);
int WidgetList_next(const WidgetList *list, WidgetListCursor *cursor, void **entry);
int WidgetList_at(const WidgetList *list, size_t index, WidgetListCursor *cursor, void **entry);
int WidgetList_indexOf(const WidgetList *list, const void *entry, size_t *index);

// The font a layout hands a control: measuring through layout's font layer, drawing with the run.
// The widget keeps a copy (and a reference through addRef) from its last layout.
typedef struct WidgetFont {
    void *user;
    // limit < 0: no limit; fitting may be null.
    int (*measure)(void *user, const char16_t *text, int32_t count, int32_t limit, int32_t *fitting, Rect *box);
    void (*addRef)(void *user);
    void (*release)(void *user);
    const FontRun *run; /* null: measured only, text not drawn */
    int32_t ascent, descent; /* descent positive */
    uint32_t flags;     /* 0x20 right to left */
} WidgetFont;

typedef struct WidgetLayoutRequest {
    WidgetFont font;
    int32_t sizeFromContent;
    Rect rect;
    Rect content; /* returned: the rectangle used */
    int32_t widthGiven, heightGiven;
} WidgetLayoutRequest;

// One laid-out line of a text: which characters, where the shown part sits (relative to the top
// left of the item's rectangle, y growing upwards, so its boxes lie below 0) and where the whole
// line's ink would reach.
typedef struct WidgetTextLine {
    const char16_t *text;  /* the line's first character as drawn: in the mask buffer or the text */
    size_t start, count;   /* the characters of the line */
    Rect textBox;          /* the shown part: at most the item's width */
    Rect inkBox;           /* the same line as wide as all its characters */
    struct WidgetTextLine *next;
} WidgetTextLine;

// The lines of the last layout and the text style they were made with (the size shrunk to the
// item's height when the text was too tall for it).
typedef struct WidgetTextLines {
    uint32_t flags;        /* the style's text flags */
    int32_t size;          /* the size laid out at (16.16 points) */
    const struct Font *font; /* the style's font handle (not held) */
    int32_t ascent, descent; /* at that size */
    size_t count;          /* lines */
    int32_t laidOut;       /* 1 after the first layout */
    size_t firstShown;     /* 0: the text is not scrolled sideways */
    size_t shownEnd;       /* the characters after the last that fits */
    WidgetTextLine *first, *last;
} WidgetTextLines;

// The text of a text field or label: lengths and selections are sizes, not 16-bit counts.
typedef struct WidgetText {
    char16_t *text; /* NUL-terminated, never null once made */
    size_t length;
    size_t selStart, selEnd;
    int32_t alignment;
    int32_t multiLine;
    char16_t mask;
    // Length copies of the mask character, drawn in place of the text; remade with each layout and
    // each change of the text or the mask, so a masked text is never drawn from its characters.
    // Null without a mask.
    char16_t *maskBuffer;
    WidgetTextLines *lines; /* owned; null before the first layout */
} WidgetText;

/* ---- the engine's class registry (started and stopped with the engine's render state) ---- */
int WidgetRegistry_start(Engine_Context *ctx);
void WidgetRegistry_stop(Engine_Context *ctx);
int WidgetRegistry_setFontName(Engine_Context *ctx, const char *name); /* copied */
const char *WidgetRegistry_getFontName(Engine_Context *ctx);
void WidgetRegistry_setFontSize(Engine_Context *ctx, int size);
int WidgetRegistry_getFontSize(Engine_Context *ctx);
// The handle of the default font, opened on first use and kept until the registry stops.
int WidgetRegistry_getFont(Engine_Context *ctx, struct Font **out);
// The box of the text in font (null: the registry's) at size (16.16 points; 0: the registry's).
int Widget_measureText(Engine_Context *ctx, const char16_t *text, struct Font *font, int32_t size, Rect *box);

/* ---- creation, tree and fields ---- */
int Widget_create(Edr_Doc *doc, int classId, void *hint, Widget **out);
int Widget_destroy(Widget *w);
int Widget_destroyKeepChildren(Widget *w);
int Widget_hasClass(const Widget *w, int classId);

int Widget_setName(Widget *w, const char16_t *text, size_t length);
int Widget_setLabel(Widget *w, const char16_t *text, size_t length);
int Widget_appendLabel(Widget *w, const char16_t *text, size_t length);
int Widget_setValueText(Widget *w, char16_t *text); /* takes the text */
char16_t *Widget_getName(const Widget *w);       /* copies; null when unset */
char16_t *Widget_getLabel(const Widget *w);
char16_t *Widget_getValueText(const Widget *w);
int Widget_setControlType(Widget *w, int type);
int Widget_getControlType(const Widget *w, int *out);
int Widget_setRole(Widget *w, int role);
int Widget_getFlags(const Widget *w, uint32_t *out);
int Widget_setFlags(Widget *w, uint32_t flags);
int Widget_addFlags(Widget *w, uint32_t flags);
int Widget_clearFlags(Widget *w, uint32_t flags);
int Widget_isLaidOutByParent(const Widget *w);
int Widget_isListBox(const Widget *w);
int Widget_usesElementNode(const Widget *w);
Edr_Doc *Widget_getDocument(const Widget *w);
int Widget_getNode(Widget *w, Edr_Node **out); /* with a reference; null when unattached */
// The control's form: a form node with its record (anything else leaves the control in none).
int Widget_setForm(Widget *w, Edr_Node *form);
// The control's form while it is in the page and is the form the control was registered with,
// with a reference the caller releases; null (result 0) otherwise. Takes the document's read lock.
int Widget_getForm(const Widget *w, Edr_Node **out);
int Widget_getRect(const Widget *w, Rect *out);
int Widget_setRect(Widget *w, const Rect *r);
int Widget_setHeight(Widget *w, int32_t height);
Widget *Widget_getParent(const Widget *w);
int Widget_setParent(Widget *w, Widget *parent); /* the link alone */
Widget *Widget_getRoot(Widget *w);
int Widget_addChild(Widget *parent, Widget *child);
int Widget_insertChild(Widget *parent, Widget *child, int index);
int Widget_removeChild(Widget *parent, Widget *child);
int Widget_childCount(const Widget *w);
Widget *Widget_childAt(const Widget *w, int index);
// Walks the children: a null cursor starts at the first; at the end (or without children) 0 with
// null outputs.
int Widget_nextChild(const Widget *w, const WidgetListCursor *cursor, WidgetListCursor *next, Widget **child);
void Widget_lock(Widget *w);
void Widget_unlock(Widget *w);

/* ---- class dispatch ---- */
int Widget_build(Widget *w);
int Widget_layout(Widget *w, WidgetLayoutRequest *req);
int Widget_layoutLocked(Widget *w, WidgetLayoutRequest *req);
int Widget_measure(Widget *w, const WidgetLayoutRequest *req, int32_t *width, int32_t *height);
// Draws the widget and its children; item: the widget display item (box = the widget's box).
int Widget_renderItem(Widget *w, DisplayItem *item, const Matrix *drawing, const DrawContext *dc,
                      const RenderOptions *options);
// The widget item's hit: a control is hit wherever its item is, at the point itself (always 1).
int Widget_hitItem(void *unused, Edr_Node *node, int32_t x, int32_t y, Edr_Node **outNode, Point *outPoint);
// The widget's rectangle where its item draws it (the item's box corner is the widget tree's origin).
int Widget_boundsItem(Widget *w, const DisplayItem *item, Rect *out);

/* ---- user events ---- */
// What activating a control does beyond the control's own state (a radio group, a reset, a
// submission, a one-line text field's Enter): the form code installs one per control type. ev is
// the tap (a click) or key (Select, Enter) that activated it; the routine marks it taken
// (defaultPrevented) when it used it. Results are engine result codes.
typedef int (*Widget_ActivateFn)(Widget *w, struct Edr_NodeEvent *ev);
int Widget_setActivateCallback(Widget *w, Widget_ActivateFn fn);
Widget_ActivateFn Widget_getActivateCallback(const Widget *w);
// A user event for the control (node events of the document: a click, a key down with the key
// code in payload word 0). The control does its own part first (a check box toggles, a radio
// button checks, a list chooses or moves, a text field takes typing, deleting and cursor keys,
// a text area's Enter breaks the line), then its activation routine runs for a click, for Select
// on a control that is not a text field and for Enter in a one-line text field. The event is
// marked taken (defaultPrevented) when the control used it; a disabled control, and one that is
// not an event target, takes nothing. 6656 for a null widget or event.
int Widget_handleEvent(Widget *w, struct Edr_NodeEvent *ev);

/* ---- document ---- */
// Binds the widget to element (its own node) with group kind 1; the node owns the widget from then
// on (the widget is destroyed with the node). 6657 when not built.
int Widget_attach(Widget *w, Edr_Doc *doc, Edr_Node *element);
int Widget_notifyChanged(Widget *w, int relayout, int redraw);
// Lays the control out again at the size it has, with its last layout's font, so that a change
// that keeps its size (a list scrolled to its choice, a field given back its default text) shows
// when the control is only drawn again. Nothing for a control not laid out yet. Takes the
// control's lock.
int Widget_relayoutInPlace(Widget *w);
// The widget a node hosts (no reference), null for other nodes. Caller holds the document's lock.
Widget *Widget_ofNode(const Edr_Node *node);

/* ---- factories and attributes (the HTML agent) ---- */
int Widget_createInput(Widget **holder, int typeCode, Edr_Doc *doc, void *hint);
int Widget_createButtonElement(Widget **holder, int typeCode, Edr_Doc *doc, void *hint);
int Widget_createTextArea(Widget **holder, Edr_Doc *doc, void *hint);
int Widget_createSelect(Widget **holder, Edr_Doc *doc, void *hint);
int Widget_createOption(Widget **holder, Edr_Doc *doc, void *hint);
// Options in a group belong to the enclosing list: the holder receives null.
int Widget_createOptgroup(Widget **holder, Edr_Doc *doc);
int Widget_setDefaultValue(Widget *w, const char16_t *text, size_t length);
int Widget_setDefaultValueString(Widget *w, const char16_t *text);
int Widget_appendEditText(Widget *w, const char16_t *text, size_t length);
int Widget_setEditText(Widget *w, const char16_t *text, size_t length);
int Widget_getEditText(const Widget *w, char16_t **out);
int Widget_setEnabled(Widget *w, int enabled);
// The markup's checked or selected: current and default state.
int Widget_setChecked(Widget *w, int checked);
// The current state only (user toggles, radio groups, resets).
int Widget_setCheckedState(Widget *w, int checked);
int Widget_setEditable(Widget *w, int editable);
int Widget_setMaxLength(Widget *w, int32_t n);
int Widget_setColumns(Widget *w, int32_t n);
int Widget_setRows(Widget *w, int32_t n);
int Widget_setMultiLine(Widget *w, int flag);
int Widget_setListRows(Widget *w, int32_t rows);
int Widget_setMultiple(Widget *w, int flag);
int Widget_isMultiple(const Widget *w, int *out);
int Widget_listRowsDefaulted(const Widget *w, int *out);
int Widget_getOptionCount(const Widget *w, size_t *out);
int Widget_setAutocomplete(Widget *w, int flag);
int Widget_setMaskChar(Widget *w, char16_t c);
int Widget_setImageSource(Widget *w, struct Url *url, int32_t resolution); /* takes the URL */
int Widget_dropText(Widget *w, char16_t *text); /* takes the text and frees it */
int Widget_insertOption(Widget *list, Widget *option, int index);
int Widget_removeOption(Widget *list, Widget *option);

/* ---- values and form state (the form code) ---- */
int Widget_setValue(Widget *w, const char16_t *text, size_t length);
const char16_t *Widget_getDefaultValue(const Widget *w);
int Widget_getSubmitValue(const Widget *w, char16_t **out);
int Widget_isSuccessful(Widget *w, int *out);
int Widget_isSelected(const Widget *w, int *out);
int Widget_isDefaultChecked(const Widget *w, int *out);
int Widget_isHidden(const Widget *w);
int Widget_getText(const Widget *w, char16_t **out);
int Widget_setText(Widget *w, char16_t *text); /* takes the text */
int Widget_getFileValue(const Widget *w, char16_t **out, int chosenFirst);
// A file select's text field text (what the user typed), else the submitted value.
int Widget_getFileName(const Widget *w, char16_t **out);
// A push button's arrow: 0 none, 1 left, 2 right, 3 up, 4 down (scroll-bar arrows).
int Widget_setArrow(Widget *w, int code);
// The path the user picked through the file chooser (the only file a submission uploads).
int Widget_setChosenPath(Widget *w, const char16_t *path);
int Widget_getChosenPath(const Widget *w, char16_t **out);
// Options: selection state (stored and drawn), the current (outlined) option.
int Widget_selectIndex(Widget *list, int index, int selected);
int Widget_nextSelectedOption(Widget *list, Widget *after, Widget **option);
int Widget_restoreDefaultSelection(Widget *list);
int Widget_scrollToSelected(Widget *list);
int Widget_getCurrentOption(const Widget *list, int *index);
int Widget_setCurrentOption(Widget *list, int index);
Widget *Widget_getTextField(Widget *w); /* a file select's text field, or the widget itself */

/* ---- text editing of a text field ---- */
int Widget_getSelection(const Widget *w, size_t *start, size_t *end);
int Widget_setSelection(Widget *w, size_t start, size_t end);
// Replaces the selection with text (typed characters); obeys the field's editable flag and maximum length.
int Widget_replaceSelection(Widget *w, const char16_t *text, size_t length);
int Widget_isEditable(const Widget *w);

/* ---- scroll bars ---- */
int Widget_setScrollRange(Widget *bar, int32_t minimum, int32_t maximum);
int Widget_setScrollSteps(Widget *bar, int32_t line, int32_t page);
int Widget_setScrollPosition(Widget *bar, int32_t position);
int Widget_getScrollPosition(const Widget *bar, int32_t *position);

/* ---- text content primitives ---- */
int WidgetText_replaceSelection(WidgetText *t, const char16_t *text, size_t length);
void WidgetText_setSelection(WidgetText *t, size_t start, size_t end);
int WidgetText_set(WidgetText *t, const char16_t *text, size_t length);
void WidgetText_free(WidgetText *t);
// Lays one line of the text out in a box of width w and height h with the font, at a smaller
// size when the text is taller than h. 0, or 1 when memory ran out (nothing laid out then).
int WidgetText_layout(WidgetText *t, const WidgetFont *font, int32_t w, int32_t h);
// The characters that fit in the line (0 before a layout or after the text changed under it).
size_t WidgetText_shownEnd(const WidgetText *t);
// A new mask character: the mask buffer is remade (or dropped) at once. 0, or 1 when memory ran
// out (nothing is shown then until the next layout).
int WidgetText_changeMask(WidgetText *t, char16_t mask);

// The scroll bar and caption of composite widgets (tests, layout).
Widget *Widget_findChildOfRole(Widget *w, int role, int classId);
// The size given to radio buttons and check boxes: 10 points.
enum { WIDGET_TOGGLE_SIZE = 9102, WIDGET_FIELD_INSET = 3276, WIDGET_SCROLLBAR_WIDTH = 9102 };
