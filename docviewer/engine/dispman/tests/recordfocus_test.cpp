// The focus at a point and the click on the focused node, when the view operations bring no
// focus routines of their own: the documents' focus records answer through the operations layout
// installs (ViewState_setFocusOps), so a tap and the keys share one focus.
#include "dispman_fixture.h"

#include <cstring>
#include <string>

#include "edr_events.h"
#include "edr_focus.h"
#include "viewstate.h"

namespace {

// A stand-in for layout's record operations: one focused node per document, and every call.
struct Record {
    std::vector<std::string> calls;
    std::vector<std::pair<Edr_Doc *, Edr_Node *>> focus;
    int clearResult = 0;
    Edr_Node **focusOf(Edr_Doc *doc)
    {
        for (auto &f : focus)
            if (f.first == doc)
                return &f.second;
        focus.push_back({doc, nullptr});
        return &focus.back().second;
    }
};
Record *g_record = nullptr;

int recordSet(Edr_Doc *doc, Edr_Node *element, const void *part, int state)
{
    g_record->calls.push_back("set " + std::to_string(state) + (part ? " part" : ""));
    *g_record->focusOf(doc) = element;
    return 0;
}
int recordClear(Edr_Doc *doc)
{
    g_record->calls.push_back("clear");
    if (g_record->clearResult)
        return g_record->clearResult;
    *g_record->focusOf(doc) = nullptr;
    return 0;
}
int recordIsFocused(Edr_Doc *doc, Edr_Node *element, const void *)
{
    g_record->calls.push_back("isFocused");
    return element && *g_record->focusOf(doc) == element ? 1 : 0;
}

} // namespace

class DispmanRecordFocusTest : public DispmanTest {
protected:
    void SetUp() override
    {
        DispmanTest::SetUp();
        // The view operations without focus routines, as the program's glue installs them.
        Dispman_ViewOps o = layout.ops();
        o.clearFocus = nullptr;
        o.setFocus = nullptr;
        o.isFocused = nullptr;
        Dispman_setViewOps(ctx, &o);
        g_record = &record;
        static const ViewState_FocusOps ops = {recordSet, recordClear, recordIsFocused};
        ViewState_setFocusOps(&ops);
    }
    void TearDown() override
    {
        ViewState_setFocusOps(nullptr);
        g_record = nullptr;
        DispmanTest::TearDown();
    }
    Record record;
};

TEST_F(DispmanRecordFocusTest, FocusAtAPointAndClickGoThroughTheRecords)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    Edr_Node *link = addBox(p, 10, 10, 50, 30, 0xFFFF0000u);
    Edr_Node *other = addBox(p, 60, 100, 120, 140, 0xFF0000FFu);
    showPage(p, 20, 10);
    Edr_NodeEvent click;
    memset(&click, 0, sizeof click);
    click.kind = EDR_EVENT_POINTER;
    click.type = EDR_DOM_CLICK;

    // Nothing focused: the click asks the record and posts nothing.
    EXPECT_EQ(Dispman_clickAtPoint(display, 35, 25, &click, 0), 0);
    EXPECT_EQ(record.calls, std::vector<std::string>({"isFocused"}));

    // The document's focus is cleared first, then the node hit takes it in the state asked for.
    record.calls.clear();
    ASSERT_EQ(Dispman_focusAtPoint(display, p->doc, 35, 25, 0, EDR_FOCUS_ACTIVE), 0);
    EXPECT_EQ(record.calls, std::vector<std::string>({"clear", "set 2"}));
    EXPECT_EQ(*record.focusOf(p->doc), link);
    EXPECT_EQ(Dispman_clickAtPoint(display, 100, 130, &click, 0), 0); /* the other box */
    EXPECT_EQ(Dispman_clickAtPoint(display, 36, 27, &click, 0), 1);
    EXPECT_EQ(click.payload[2], 36);
    EXPECT_EQ(click.payload[3], 27);

    record.calls.clear();
    ASSERT_EQ(Dispman_focusAtPoint(display, p->doc, 100, 130, 0, EDR_FOCUS_NORMAL), 0);
    EXPECT_EQ(record.calls, std::vector<std::string>({"clear", "set 0"}));
    EXPECT_EQ(*record.focusOf(p->doc), other);

    // Empty space clears the focus and sets none; a failed clear ends the call with its code and
    // leaves the focus where it was.
    record.calls.clear();
    ASSERT_EQ(Dispman_focusAtPoint(display, p->doc, 25, 15, 0, EDR_FOCUS_NORMAL), 0);
    EXPECT_EQ(record.calls, std::vector<std::string>({"clear"}));
    EXPECT_EQ(*record.focusOf(p->doc), nullptr);
    record.clearResult = 1551;
    *record.focusOf(p->doc) = other;
    EXPECT_EQ(Dispman_focusAtPoint(display, p->doc, 35, 25, 0, EDR_FOCUS_NORMAL), 1551);
    EXPECT_EQ(*record.focusOf(p->doc), other);
    record.clearResult = 0;
}

TEST_F(DispmanRecordFocusTest, TheViewOperationsOwnRoutinesComeFirst)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    Edr_Node *link = addBox(p, 10, 10, 50, 30, 0xFFFF0000u);
    showPage(p, 20, 10);
    Dispman_ViewOps o = layout.ops(); /* with its own focus routines */
    Dispman_setViewOps(ctx, &o);
    ASSERT_EQ(Dispman_focusAtPoint(display, p->doc, 35, 25, 0, EDR_FOCUS_NORMAL), 0);
    ASSERT_NE(layout.focusOf(p->doc), nullptr);
    EXPECT_EQ(layout.focusOf(p->doc)->node, link);
    Edr_NodeEvent click;
    memset(&click, 0, sizeof click);
    click.kind = EDR_EVENT_POINTER;
    click.type = EDR_DOM_CLICK;
    EXPECT_EQ(Dispman_clickAtPoint(display, 36, 27, &click, 0), 1);
    EXPECT_TRUE(record.calls.empty());
}
