// The widget tree's child list: the list's answers for empty lists, ends and missing entries,
// children added, walked and removed through the widget calls, and the toggles' fixed size.
#include <gtest/gtest.h>

#include <vector>

#include "widget.h"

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
