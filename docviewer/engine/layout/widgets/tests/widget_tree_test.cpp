// The widget tree's child list: the list's answers for empty lists, ends and missing entries,
// children added, walked and removed through the widget calls, and the toggles' fixed size.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "edr_events.h"
#include "form.h"
#include "pal_mem.h"
#include "url.h"
#include "widget.h"
#include "widget_internal.h"

namespace {

struct Widgets {
    std::vector<Widget *> made;
    Widget *make(int classId)
    {
        Widget *w = nullptr;
        EXPECT_EQ(Widget_create(nullptr, classId, nullptr, &w), 0);
        made.push_back(w);
        return w;
    }
    ~Widgets()
    {
        for (Widget *w : made)
            if (!Widget_getParent(w))
                Widget_destroy(w);
    }
};

} // namespace

TEST(WidgetList, AnswersEmptyListsEndsAndMissingEntries)
{
    WidgetList *l = nullptr;
    ASSERT_EQ(WidgetList_create(&l), 0);
    int a = 1, b = 2, c = 3, d = 4;
    WidgetListCursor cursor = 7;
    void *entry = nullptr;
    size_t index = 9;
    EXPECT_EQ(WidgetList_first(l, &cursor, &entry), WIDGETLIST_EMPTY);
    EXPECT_EQ(WidgetList_at(l, 0, &cursor, &entry), WIDGETLIST_EMPTY);
    EXPECT_EQ(WidgetList_removeAt(l, 0), WIDGETLIST_EMPTY);
    EXPECT_EQ(WidgetList_indexOf(l, &a, &index), WIDGETLIST_EMPTY);
    EXPECT_EQ(WidgetList_insertAt(l, 1, &a), WIDGETLIST_NO_ENTRY); /* past the end */
    EXPECT_EQ(WidgetList_count(l), 0u);

    EXPECT_EQ(WidgetList_append(l, &b), 0);
    EXPECT_EQ(WidgetList_insertAt(l, 0, &a), 0); /* the head */
    EXPECT_EQ(WidgetList_insertAt(l, 2, &d), 0); /* index = count appends */
    EXPECT_EQ(WidgetList_insertAt(l, 2, &c), 0);
    EXPECT_EQ(WidgetList_insertAt(l, 5, &c), WIDGETLIST_NO_ENTRY);
    std::vector<void *> walked;
    for (int rc = WidgetList_first(l, &cursor, &entry); rc == 0; rc = WidgetList_next(l, &cursor, &entry))
        walked.push_back(entry);
    EXPECT_EQ(walked, (std::vector<void *>{&a, &b, &c, &d}));
    EXPECT_EQ(WidgetList_next(l, &cursor, &entry), WIDGETLIST_NO_ENTRY); /* still at the end */
    EXPECT_EQ(WidgetList_at(l, 2, &cursor, &entry), 0);
    EXPECT_EQ(entry, &c);
    EXPECT_EQ(cursor, 2u);
    EXPECT_EQ(WidgetList_at(l, 4, &cursor, &entry), WIDGETLIST_NO_ENTRY);
    EXPECT_EQ(WidgetList_indexOf(l, &d, &index), 0);
    EXPECT_EQ(index, 3u);
    int other = 5;
    EXPECT_EQ(WidgetList_indexOf(l, &other, &index), WIDGETLIST_NO_ENTRY);
    EXPECT_EQ(WidgetList_removeAt(l, 4), WIDGETLIST_NO_ENTRY);
    EXPECT_EQ(WidgetList_removeAt(l, 0), 0);
    EXPECT_EQ(WidgetList_removeAt(l, 2), 0); /* the tail */
    walked.clear();
    for (int rc = WidgetList_first(l, &cursor, &entry); rc == 0; rc = WidgetList_next(l, &cursor, &entry))
        walked.push_back(entry);
    EXPECT_EQ(walked, (std::vector<void *>{&b, &c}));
    WidgetList_destroy(l);
    WidgetList_destroy(nullptr);
}

TEST(WidgetTree, ChildrenAreAddedWalkedAndRemoved)
{
    Widgets ws;
    Widget *parent = ws.make(WIDGET_CLASS_BASE);
    Widget *x = ws.make(WIDGET_CLASS_LABEL), *y = ws.make(WIDGET_CLASS_LABEL), *z = ws.make(WIDGET_CLASS_LABEL);
    // Without a child list: removing clears the link and answers 0; a walk ends at once.
    EXPECT_EQ(Widget_removeChild(parent, x), 0);
    WidgetListCursor next = 0;
    Widget *child = x;
    EXPECT_EQ(Widget_nextChild(parent, nullptr, &next, &child), 0);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(Widget_addChild(parent, parent), WIDGET_ERR_INVALID);
    EXPECT_EQ(Widget_addChild(parent, z), 0);
    EXPECT_EQ(Widget_insertChild(parent, x, 0), 0);
    EXPECT_EQ(Widget_insertChild(parent, y, 1), 0);
    EXPECT_EQ(Widget_getParent(y), parent);
    std::vector<Widget *> walked;
    const WidgetListCursor *at = nullptr;
    WidgetListCursor c = 0;
    for (;;) {
        ASSERT_EQ(Widget_nextChild(parent, at, &c, &child), 0);
        if (!child)
            break;
        walked.push_back(child);
        at = &c;
    }
    EXPECT_EQ(walked, (std::vector<Widget *>{x, y, z}));
    EXPECT_EQ(Widget_childAt(parent, 2), z);
    EXPECT_EQ(Widget_childAt(parent, 3), nullptr);
    // A widget that is not a child: its link is cleared and the list answers 14080.
    Widget *stranger = ws.make(WIDGET_CLASS_LABEL);
    EXPECT_EQ(Widget_removeChild(parent, stranger), WIDGETLIST_NO_ENTRY);
    EXPECT_EQ(Widget_removeChild(parent, y), 0);
    EXPECT_EQ(Widget_getParent(y), nullptr);
    EXPECT_EQ(Widget_childCount(parent), 2);
    EXPECT_EQ(Widget_removeChild(parent, x), 0);
    EXPECT_EQ(Widget_removeChild(parent, z), 0);
    EXPECT_EQ(Widget_removeChild(parent, z), WIDGETLIST_EMPTY); /* the list is there but empty */
    // Destroying a parent takes its children with it.
    Widget *list = ws.make(WIDGET_CLASS_BASE);
    for (int i = 0; i < 1000; i++) {
        Widget *o = nullptr;
        ASSERT_EQ(Widget_create(nullptr, WIDGET_CLASS_LABEL, nullptr, &o), 0);
        ASSERT_EQ(Widget_addChild(list, o), 0);
    }
    EXPECT_EQ(Widget_childCount(list), 1000);
}

TEST(WidgetTree, RadioButtonsAndCheckBoxesAreTenPointsSquare)
{
    Widgets ws;
    for (int cls : {WIDGET_CLASS_RADIO, WIDGET_CLASS_CHECKBOX}) {
        Widget *w = ws.make(cls);
        Rect big{0, 0, 5 * 65536, 65536};
        ASSERT_EQ(Widget_setRect(w, &big), 0);
        ASSERT_EQ(Widget_build(w), 0);
        Rect r{};
        ASSERT_EQ(Widget_getRect(w, &r), 0);
        EXPECT_EQ(r.x1 - r.x0, 9102) << cls;
        EXPECT_EQ(r.y1 - r.y0, 9102) << cls;
    }
}

// A list box's options are visited in order with indexes that count options only; a visitor can
// stop the walk or fail it. Other widgets have no options to visit.
TEST(WidgetTree, AListsOptionsAreVisitedInOrderUntilStopped)
{
    Widgets ws;
    Widget *list = nullptr;
    ASSERT_EQ(Widget_createSelect(&list, nullptr, nullptr), 0);
    ASSERT_NE(list, nullptr);
    ws.made.push_back(list);
    ASSERT_EQ(Widget_build(list), 0); /* its scroll bar is a child too, not an option */
    for (const char16_t *text : {u"a", u"b", u"c"}) {
        Widget *o = nullptr;
        ASSERT_EQ(Widget_createOption(&o, nullptr, nullptr), 0);
        ASSERT_EQ(Widget_setEditText(o, text, 1), 0);
        ASSERT_EQ(Widget_insertOption(list, o, -1), 0);
    }
    struct Seen {
        std::vector<std::pair<size_t, char16_t>> got;
        size_t stopAt = 99;
        int fail = 0;
    } seen;
    auto visit = [](Widget *o, size_t index, void *user, int *stop) {
        auto *s = static_cast<Seen *>(user);
        char16_t *t = nullptr;
        Widget_getEditText(o, &t);
        s->got.push_back({index, t ? t[0] : u'?'});
        Pal_Mem_free(t);
        if (index == s->stopAt)
            *stop = 1;
        return index == s->stopAt ? s->fail : 0;
    };
    ASSERT_EQ(List_forEachOption(list, visit, &seen), 0);
    ASSERT_EQ(seen.got.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(seen.got[i].first, i);
        EXPECT_EQ(seen.got[i].second, u'a' + i);
    }
    seen = Seen{};
    seen.stopAt = 1;
    ASSERT_EQ(List_forEachOption(list, visit, &seen), 0);
    EXPECT_EQ(seen.got.size(), 2u);
    seen = Seen{};
    seen.stopAt = 0;
    seen.fail = 77;
    EXPECT_EQ(List_forEachOption(list, visit, &seen), 77);
    EXPECT_EQ(seen.got.size(), 1u);
    seen = Seen{};
    EXPECT_EQ(List_forEachOption(ws.make(WIDGET_CLASS_TEXTFIELD), visit, &seen), 0);
    EXPECT_TRUE(seen.got.empty());
}

// A file select's file name is what its text field holds (typed or chosen); any other control gives its submitted
// value. The parent link alone can be set; a widget is never its own parent.
TEST(WidgetTree, FileNamesArrowsAndParentLinks)
{
    Widgets ws;
    Widget *file = nullptr, *text = nullptr;
    ASSERT_EQ(Widget_createInput(&file, CONTROL_FILE, nullptr, nullptr), 0);
    ASSERT_EQ(Widget_createInput(&text, CONTROL_TEXT, nullptr, nullptr), 0);
    ws.made.push_back(file);
    ws.made.push_back(text);
    ASSERT_EQ(Widget_build(file), 0);
    ASSERT_EQ(Widget_setText(Widget_getTextField(file), Widget_copyText(u"typed.txt", 9)), 0);
    ASSERT_EQ(Widget_setValue(text, u"value", 5), 0);
    char16_t *name = nullptr;
    ASSERT_EQ(Widget_getFileName(file, &name), 0);
    EXPECT_EQ(std::u16string(name ? name : u""), u"typed.txt");
    Pal_Mem_free(name);
    // A chosen file shows in the field, so it is the name from then on.
    ASSERT_EQ(Widget_setChosenPath(file, u"/home/user/chosen.png"), 0);
    ASSERT_EQ(Widget_getFileName(file, &name), 0);
    EXPECT_EQ(std::u16string(name ? name : u""), u"/home/user/chosen.png");
    Pal_Mem_free(name);
    ASSERT_EQ(Widget_getFileName(text, &name), 0);
    EXPECT_EQ(std::u16string(name ? name : u""), u"value");
    Pal_Mem_free(name);
    EXPECT_EQ(Widget_getFileName(nullptr, &name), WIDGET_ERR_INVALID);

    Widget *button = ws.make(WIDGET_CLASS_BUTTON);
    ASSERT_EQ(Widget_setArrow(button, 4), 0);
    EXPECT_EQ(((ButtonState *)Widget_state(button, WIDGET_CLASS_BUTTON))->arrow, 4);
    EXPECT_EQ(Widget_setArrow(text, 4), 0) << "not a push button: nothing to set";

    Widget *child = ws.make(WIDGET_CLASS_LABEL);
    ASSERT_EQ(Widget_setParent(child, button), 0);
    EXPECT_EQ(Widget_getParent(child), button);
    EXPECT_EQ(Widget_childCount(button), 0) << "the link alone";
    ASSERT_EQ(Widget_setParent(child, nullptr), 0);
    EXPECT_EQ(Widget_setParent(child, child), WIDGET_ERR_INVALID);
    EXPECT_EQ(Widget_getParent(child), nullptr);
}

namespace {

int sendKey(Widget *w, int key)
{
    Edr_NodeEvent ev{};
    ev.kind = EDR_EVENT_KEY;
    ev.type = EDR_DOM_KEYDOWN;
    ev.payload[0] = key;
    return Widget_handleEvent(w, &ev);
}

std::u16string fieldText(Widget *w)
{
    char16_t *t = nullptr;
    EXPECT_EQ(Widget_getText(w, &t), 0);
    std::u16string s(t ? t : u"");
    Pal_Mem_free(t);
    return s;
}

} // namespace

// A character outside the basic plane is two code units: the cursor keys step over both, and
// backspace and delete remove both, so no half of a pair is ever left in the field (a typed pair
// arrives as its two halves, in order).
TEST(WidgetTree, ATextFieldEditsWholeCharactersOutsideTheBasicPlane)
{
    Widgets ws;
    Widget *field = nullptr;
    ASSERT_EQ(Widget_createInput(&field, CONTROL_TEXT, nullptr, nullptr), 0);
    ws.made.push_back(field);
    ASSERT_EQ(Widget_setControlType(field, CONTROL_TEXT), 0);
    ASSERT_EQ(Widget_build(field), 0);
    const std::u16string smile = u"\U0001F600", note = u"\U0001D11E";
    ASSERT_EQ(Widget_setValue(field, (u"a" + smile + u"b" + note).c_str(), 6), 0);
    ASSERT_EQ(Widget_setSelection(field, 6, 6), 0);
    const struct {
        int key;
        size_t cursor;
        std::u16string text;
    } steps[] = {
        {FORM_KEY_LEFT, 4, u"a" + smile + u"b" + note},
        {FORM_KEY_RIGHT, 6, u"a" + smile + u"b" + note},
        {FORM_KEY_BACKSPACE, 4, u"a" + smile + u"b"},
        {FORM_KEY_LEFT, 3, u"a" + smile + u"b"},
        {FORM_KEY_LEFT, 1, u"a" + smile + u"b"},
        {FORM_KEY_DELETE, 1, u"ab"},
        {note[0], 2, u"a" + note.substr(0, 1) + u"b"},
        {note[1], 3, u"a" + note + u"b"},
        {FORM_KEY_LEFT, 1, u"a" + note + u"b"},
        {FORM_KEY_RIGHT, 3, u"a" + note + u"b"},
        {FORM_KEY_BACKSPACE, 1, u"ab"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(sendKey(field, s.key), 0);
        size_t start = 99, end = 99;
        ASSERT_EQ(Widget_getSelection(field, &start, &end), 0);
        EXPECT_EQ(end, s.cursor);
        EXPECT_EQ(start, s.cursor);
        EXPECT_EQ(fieldText(field), s.text);
    }
}

// A selection whose start was set after its end still names the characters between them:
// replacing it never moves text past the buffer.
TEST(WidgetTree, AReversedSelectionIsReplacedBetweenItsEnds)
{
    Widgets ws;
    Widget *label = ws.make(WIDGET_CLASS_LABEL);
    ASSERT_NE(label, nullptr);
    WidgetItem *item = nullptr;
    ASSERT_EQ(Label_getTextItem(label, &item), 0);
    ASSERT_EQ(Widget_setEditText(label, u"abcdefg", 7), 0);
    ASSERT_EQ(WidgetText_setSelectionEnd(item, 2), 0);
    ASSERT_EQ(WidgetText_setSelectionStart(item, 5), 0);
    ASSERT_EQ(WidgetText_replaceSelection(WidgetItem_getText(item), u"X", 1), 0);
    EXPECT_EQ(std::u16string(WidgetText_getText(item)), u"abXfg");
    EXPECT_EQ(WidgetText_getSelectionStart(item), 3u);
    EXPECT_EQ(WidgetText_getSelectionEnd(item), 3u);
}

// The form code's hook on a control's stored state: clearing (another radio button of the group
// was checked), resetting (the default comes back) and visiting (a list scrolling to its
// selection) each do only their own part, and a control without the face class is left alone.
TEST(WidgetTree, TheControlHookClearsRestoresOrOnlyVisits)
{
    Widgets ws;
    Widget *box = ws.make(WIDGET_CLASS_CHECKBOX), *field = ws.make(WIDGET_CLASS_TEXTFIELD);
    const struct {
        int markup;  /* checked in the markup */
        int current; /* checked now */
        int action;
        int after;
    } cases[] = {{1, 0, FORM_HOOK_RESET, 1}, {0, 1, FORM_HOOK_RESET, 0}, {1, 1, FORM_HOOK_CLEAR, 0},
                 {0, 0, FORM_HOOK_CLEAR, 0}, {1, 0, FORM_HOOK_VISIT, 0}, {0, 1, FORM_HOOK_VISIT, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.markup << c.current << c.action);
        ASSERT_EQ(Widget_setChecked(box, c.markup), 0);
        ASSERT_EQ(Widget_setCheckedState(box, c.current), 0);
        EXPECT_EQ(Form_controlHook(box, c.action), 0);
        int on = -1, def = -1;
        Widget_isSelected(box, &on);
        Widget_isDefaultChecked(box, &def);
        EXPECT_EQ(on, c.after);
        EXPECT_EQ(def, c.markup) << "the default never changes";
    }
    for (int action : {FORM_HOOK_CLEAR, FORM_HOOK_RESET, FORM_HOOK_VISIT})
        EXPECT_EQ(Form_controlHook(field, action), 0);
    EXPECT_EQ(Form_controlHook(nullptr, FORM_HOOK_RESET), 0);
}

// A widget's facet of a class is found in its own chain (null for a class it lacks); the widget
// item's hit is always the control at the point itself, and its bounds are the widget's rectangle
// where the item draws it.
TEST(WidgetTree, FacetsHitsAndBoundsOfTheWidgetItem)
{
    Widgets ws;
    Widget *radio = ws.make(WIDGET_CLASS_RADIO);
    for (int id : {WIDGET_CLASS_RADIO, WIDGET_CLASS_FACE, WIDGET_CLASS_BASE}) {
        WidgetClass *f = nullptr;
        ASSERT_EQ(Widget_findFacet(radio, id, &f), 0);
        ASSERT_NE(f, nullptr) << id;
        EXPECT_EQ(f->id, id);
    }
    WidgetClass *none = reinterpret_cast<WidgetClass *>(1);
    EXPECT_EQ(Widget_findFacet(radio, WIDGET_CLASS_LISTBOX, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Widget_findFacet(radio, WIDGET_CLASS_FACE, nullptr), WIDGET_ERR_INVALID);

    Edr_Node *node = reinterpret_cast<Edr_Node *>(&none), *hit = nullptr;
    Point at{};
    EXPECT_EQ(Widget_hitItem(nullptr, node, 123, -45, &hit, &at), 1);
    EXPECT_EQ(hit, node);
    EXPECT_EQ(at.x, 123);
    EXPECT_EQ(at.y, -45);

    ASSERT_EQ(Widget_build(radio), 0); /* 10 points square at the origin */
    DisplayItem item{};
    item.box = Rect{100, -2000, 9202, 7102};
    Rect r{};
    ASSERT_EQ(Widget_boundsItem(radio, &item, &r), 0);
    EXPECT_EQ(r.x0, 100);
    EXPECT_EQ(r.y0, -2000);
    EXPECT_EQ(r.x1, 100 + WIDGET_TOGGLE_SIZE);
    EXPECT_EQ(r.y1, -2000 + WIDGET_TOGGLE_SIZE);
    // A widget that is not shown reports a one-unit square at its corner.
    ASSERT_EQ(Widget_clearFlags(radio, WIDGET_FLAG_SHOWN), 0);
    ASSERT_EQ(Widget_boundsItem(radio, &item, &r), 0);
    EXPECT_EQ(r.x1 - r.x0, 1);
    EXPECT_EQ(Widget_boundsItem(nullptr, &item, &r), WIDGET_ERR_INVALID);
}

// A picture set again with the address the face already holds keeps it (the address sanitizer
// reports the use of a freed address when the face frees what it keeps); a new address replaces
// and frees the old one, and a widget without the face frees what it is given.
TEST(WidgetTree, AFaceGivenItsOwnPictureAgainKeepsIt)
{
    Widgets ws;
    Widget *button = ws.make(WIDGET_CLASS_BUTTON), *field = ws.make(WIDGET_CLASS_TEXTFIELD);
    Url *url = Url_fromString(u"file:///pictures/go.png");
    ASSERT_NE(url, nullptr);
    ASSERT_EQ(Face_setPicture(button, url, 96), 0);
    ASSERT_EQ(Face_setPicture(button, url, 120), 0);
    EXPECT_EQ(Face_hasPicture(button), 1);
    const FaceState *f = static_cast<const FaceState *>(Widget_state(button, WIDGET_CLASS_FACE));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->picture, url);
    EXPECT_EQ(f->resolution, 120);
    char *text = Url_toAscii(f->picture, URL_ALL);
    EXPECT_STREQ(text, "file:///pictures/go.png");
    Pal_Mem_free(text);
    ASSERT_EQ(Face_setPicture(button, Url_fromString(u"file:///pictures/other.png"), 96), 0);
    ASSERT_EQ(Face_setPicture(field, Url_fromString(u"file:///pictures/lost.png"), 96), 0);
    EXPECT_EQ(Face_hasPicture(field), 0);
}

namespace {

std::u16string take(char16_t *t)
{
    std::u16string s(t ? t : u"");
    Pal_Mem_free(t);
    return s;
}

} // namespace

// Values set on controls and whether they take part in a submission: a null text empties a field
// and leaves no value, an empty text on a button empties its label, a check box without a value
// sends "on" and shows it, a disabled field is left out while a hidden input always goes, a file
// field with no file goes (empty, nothing to confirm), and a list takes no column count.
TEST(WidgetTree, ValuesAndWhichControlsAreSuccessful)
{
    Widgets ws;
    auto input = [&](int type) {
        Widget *w = nullptr;
        EXPECT_EQ(Widget_createInput(&w, type, nullptr, nullptr), 0);
        ws.made.push_back(w);
        EXPECT_EQ(Widget_build(w), 0);
        return w;
    };
    auto successful = [](Widget *w) {
        int ok = -1;
        EXPECT_EQ(Widget_isSuccessful(w, &ok), 0);
        return ok;
    };

    Widget *text = input(CONTROL_TEXT);
    ASSERT_EQ(Widget_setValue(text, u"typed", 5), 0);
    ASSERT_EQ(Widget_setValue(text, nullptr, 0), 0);
    EXPECT_EQ(fieldText(text), u"");
    EXPECT_EQ(text->value, nullptr);
    EXPECT_EQ(successful(text), 1);
    text->flags &= ~WIDGET_FLAG_ENABLED;
    EXPECT_EQ(successful(text), 0) << "a disabled field is left out";

    Widget *button = input(CONTROL_SUBMIT);
    EXPECT_EQ(take(Widget_getLabel(button)), u"submit");
    ASSERT_EQ(Widget_setValue(button, u"Go", 0), 0);
    EXPECT_EQ(take(Widget_getLabel(button)), u"");
    EXPECT_EQ(button->value, nullptr);

    Widget *box = input(CONTROL_CHECKBOX);
    char16_t *v = nullptr;
    ASSERT_EQ(Widget_getSubmitValue(box, &v), 0);
    EXPECT_EQ(take(v), u"on");
    EXPECT_EQ(take(Widget_getLabel(box)), u"on");

    Widget *hidden = input(CONTROL_HIDDEN);
    EXPECT_EQ(successful(hidden), 1);
    Widget *file = input(CONTROL_FILE);
    EXPECT_EQ(successful(file), 1) << "no file chosen: nothing to confirm";

    Widget *list = nullptr;
    ASSERT_EQ(Widget_createSelect(&list, nullptr, nullptr), 0);
    ws.made.push_back(list);
    const Rect before = list->rect;
    EXPECT_EQ(Widget_setColumns(list, 40), 0);
    EXPECT_EQ(list->rect.x1, before.x1);
    EXPECT_EQ(Widget_state(list, WIDGET_CLASS_TEXTFIELD), nullptr);
}
