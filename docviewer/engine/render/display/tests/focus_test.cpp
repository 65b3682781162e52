// Directional focus search over a layout double: the cone, ties, blocking, nesting, and the
// mirror directions. The engine runs with the display module installed in its start order.
#include "displaymodule.h"
#include "focus.h"

#include "config.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "engine.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// The address of a Box doubles as the opaque box handle given to the search, so a result can be
// matched back to its index.
struct Box {
    Rect rect;
    int node;             // index into the test's nodes
    bool wantsAncestor = false;
};

struct Layout {
    std::vector<Box> boxes;
    // Filled in by search(), so a test only has to set boxes.
    std::vector<Edr_Node *> *nodes;
    std::set<Edr_Node *> focusable;
};

// The two service callbacks below take no layout argument, so they reach the current one through
// this pointer. It refers to a local of the running test and is set afresh by each search().
Layout *g_layout = nullptr;

int walkBoxes(Edr_Doc *doc, Focus_WalkFn fn, int, void *data)
{
    int stop = 0;
    for (const Box &b : g_layout->boxes) {
        // The handle is &b, an element of the vector itself, so boxes must not be resized until
        // search() has compared addresses.
        const int rc = fn(doc, (*g_layout->nodes)[size_t(b.node)], &b, &b.rect, data, b.wantsAncestor, &stop);
        // FOCUS_WALK_GO_ON counts as success here; any other nonzero code ends the walk and is
        // handed back, while the stop flag ends it with 0.
        if (rc && rc != FOCUS_WALK_GO_ON)
            return rc;
        if (stop)
            break;
    }
    return 0;
}

int isFocusable(Edr_Doc *, Edr_Node *n) { return g_layout->focusable.count(n) ? 1 : 0; }

class FocusSearch : public ::testing::Test, public TestEngine {
protected:
    void SetUp() override
    {
        EngineSetup setup;
        setup.install = {EngineSetup_installs(DisplayList_installEngineModule)};
        setup.config = u"ZQKFOCUS";
        // An ASSERT inside startEngine returns only from that helper; the wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        EXPECT_NE(Render_getState(ctx), nullptr); // the display module started
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        // Nodes 0 to 5 hang off the root; 6 and 7 become children of node 0, which exists by then.
        for (int i = 0; i < 8; ++i) {
            Edr_Node *n = nullptr;
            ASSERT_EQ(Edr_Obj_insertNewGroup(doc, i < 6 ? root : nodes[0], EDR_POS_LAST_CHILD, 1, &n), 0);
            nodes.push_back(n);
        }
        DisplayLayoutServices services{};
        services.isFocusable = isFocusable;
        services.walkFocusBoxes = walkBoxes;
        DisplayList_setLayoutServices(&services);
    }
    void TearDown() override
    {
        // The services go first, because walkBoxes and isFocusable dereference g_layout without a
        // null check. Nodes are released while their document is still held, and the document
        // before the engine stops.
        DisplayList_setLayoutServices(nullptr);
        g_layout = nullptr;
        for (Edr_Node *n : nodes)
            Edr_Obj_release(doc, n);
        Edr_Doc_release(doc);
        stopEngine();
    }
    // The index of the winning box, or -1.
    int search(Layout &layout, uint32_t direction, const Rect &current, int currentNode = 7)
    {
        layout.nodes = &nodes;
        for (size_t i = 0; i < 6; ++i) // 6 (inside 0) and 7 cannot take the focus
            layout.focusable.insert(nodes[i]);
        g_layout = &layout;
        // Both are in-out: they enter naming the focused element and come back as the winner, or
        // null when nothing qualifies.
        Edr_Doc *outDoc = doc;
        Edr_Node *outNode = nodes[size_t(currentNode)];
        const void *box = nullptr;
        EXPECT_EQ(Focus_searchDirection(doc, direction, &outDoc, &outNode, &box, &current, 0, nullptr), 0);
        int found = -1;
        for (size_t i = 0; i < layout.boxes.size(); ++i)
            if (box == &layout.boxes[i])
                found = int(i);
        // A winner arrives with a reference on the node and one on its document, both dropped
        // here, node first since its release needs the document.
        if (outNode) {
            EXPECT_EQ(outNode, nodes[size_t(layout.boxes[size_t(found)].node)]);
            Edr_Obj_release(outDoc, outNode);
            Edr_Doc_release(outDoc);
        } else {
            EXPECT_EQ(outDoc, nullptr);
        }
        return found;
    }

    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    std::vector<Edr_Node *> nodes;
};

TEST_F(FocusSearch, RightwardCases)
{
    // For the cone cases the gap in x is 40 - 20 = 20. A box starting at y 140 is 140 - 120 = 20
    // off and passes; at 141 it is 21 off and fails.
    const Rect R{0, 100, 20, 120};
    struct Case {
        const char *name;
        std::vector<Box> boxes;
        int expect;
    } cases[] = {
        {"nothing", {}, -1},
        {"offset equal to the distance is inside the cone", {{{40, 140, 60, 160}, 1}}, 0},
        {"a larger offset is outside", {{{40, 141, 60, 161}, 1}}, -1},
        {"behind is never chosen", {{{-40, 100, -20, 120}, 1}}, -1},
        {"the nearer of two", {{{80, 100, 100, 120}, 1}, {{40, 100, 60, 120}, 2}}, 1},
        {"equal scores: the first reported", {{{40, 90, 60, 110}, 1}, {{40, 110, 60, 130}, 2}}, 0},
        {"an element inside the focused one is no candidate", {{{40, 100, 60, 120}, 6, true}}, -1},
    };
    for (Case &c : cases) {
        Layout layout;
        layout.boxes = c.boxes;
        // Node 0 is the focused one here, which the last case relies on: its box belongs to node
        // 6, a child of node 0.
        const int found = search(layout, FOCUS_DIR_NONE, R, 0);
        EXPECT_EQ(found, c.expect) << c.name;
    }
}

TEST_F(FocusSearch, HiddenCandidateIsPassedOver)
{
    const Rect R{0, 0, 10, 10};
    Layout layout;
    // Box 0 is 90 away on both axes, just inside the cone. Box 1 is 40 away in x but 44 in y, so
    // it cannot win, yet it lies on the diagonal towards box 0 and rules that out, leaving box 2.
    // Without it, box 0 wins.
    layout.boxes = std::vector<Box>{{{100, 100, 110, 110}, 1}, {{50, 54, 60, 56}, 2}, {{200, 0, 210, 10}, 3}};
    EXPECT_EQ(search(layout, FOCUS_DIR_NONE, R), 2);
    Layout open;
    open.boxes = std::vector<Box>{{{100, 100, 110, 110}, 1}, {{200, 0, 210, 10}, 3}};
    EXPECT_EQ(search(open, FOCUS_DIR_NONE, R), 0);
}

TEST_F(FocusSearch, LeftwardMirrorsRightward)
{
    // Each layout searched rightward, and its mirror image (x negated) searched leftward.
    const std::vector<std::vector<Box>> layouts = {
        {{{40, 100, 60, 120}, 1}, {{30, 150, 50, 170}, 2}, {{-60, 100, -40, 120}, 3}},
        {{{200, 0, 210, 10}, 1}, {{100, 100, 110, 110}, 2}, {{50, 54, 60, 56}, 3}},
        {{{25, 60, 45, 80}, 1}, {{25, 140, 45, 160}, 2}, {{90, 105, 100, 115}, 3}},
        {{{10, 100, 40, 120}, 1}, {{15, 95, 60, 125}, 2}},
    };
    const Rect R{0, 100, 20, 120};
    for (size_t k = 0; k < layouts.size(); ++k) {
        Layout right, left;
        right.boxes = layouts[k];
        left.boxes = layouts[k];
        // Negation swaps the two x edges, keeping x0 below x1: 40..60 becomes -60..-40.
        for (Box &b : left.boxes)
            b.rect = Rect{-b.rect.x1, b.rect.y0, -b.rect.x0, b.rect.y1};
        const Rect mirrored{-R.x1, R.y0, -R.x0, R.y1};
        // Only agreement between the two directions is checked, not which box wins.
        const int a = search(right, FOCUS_DIR_NONE, R), b = search(left, FOCUS_DIR_NEGATE, mirrored);
        EXPECT_EQ(a, b) << "layout " << k;
    }
    // Up and down are the same search with x and y swapped.
    Layout up;
    up.boxes = std::vector<Box>{{{100, 40, 120, 60}, 1}, {{100, -60, 120, -40}, 2}};
    const Rect column{100, 0, 120, 20};
    // FOCUS_DIR_SWAP looks towards larger y, finding the box at 40..60; the negated form finds the
    // one at -60..-40.
    EXPECT_EQ(search(up, FOCUS_DIR_SWAP, column), 0);
    EXPECT_EQ(search(up, FOCUS_DIR_SWAP_NEGATE, column), 1);
}

} // namespace
