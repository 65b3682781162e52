// The node layer under the widgets: the three walk orders over shown nodes (a hidden one skipped
// with its subtree), walks from a start node, attaching, detaching, raising and lowering in the
// drawing order, the shown flag, and a release inside a walk held until the walk ends.
#include "ui/ui_control.h"
#include "ui/ui_widget.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

struct Tree {
    UiTree *tree = nullptr;
    std::map<UiNode *, std::string> names;
    UiNode *root = nullptr, *a = nullptr, *a1 = nullptr, *a2 = nullptr, *b = nullptr, *b1 = nullptr, *c = nullptr;
    Tree()
    {
        EXPECT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
        root = add("R", nullptr);
        a = add("A", root);
        a1 = add("A1", a);
        a2 = add("A2", a);
        b = add("B", root);
        b1 = add("B1", b);
        c = add("C", root);
        UiNode_setShown(b, 0);
    }
    ~Tree() { UiTree_destroy(tree); }
    UiNode *add(const char *name, UiNode *parent)
    {
        UiNode *n = UiWidget_create(tree, parent, 0, 0, 10, 10, 0);
        names[n] = name;
        return n;
    }
    std::string walk(UiNode *start, int order)
    {
        std::string out;
        struct Data {
            Tree *t;
            std::string *out;
        } d{this, &out};
        UiNode_walk(
            tree, start, order,
            [](UiNode *n, void *p) {
                auto *d = (Data *)p;
                *d->out += d->t->names[n] + " ";
            },
            [](UiNode *n, void *p) {
                auto *d = (Data *)p;
                *d->out += "/" + d->t->names[n] + " ";
            },
            &d);
        return out;
    }
    std::string children(UiNode *n)
    {
        std::string out;
        for (UiNode *k = n->firstChild; k; k = k->next)
            out += names[k] + " ";
        return out;
    }
};

} // namespace

TEST(UiNode, WalksInTheirThreeOrders)
{
    Tree t;
    const struct {
        const char *start;
        int order;
        const char *visits;
    } cases[] = {
        {"", UI_WALK_PRE, "R A A1 A2 C "},
        {"", UI_WALK_PRE_POST, "R A A1 /A1 A2 /A2 /A C /C /R "},
        {"", UI_WALK_TOPMOST, "C A2 A1 A R "},
        {"A", UI_WALK_PRE, "A A1 A2 "},
        {"A", UI_WALK_TOPMOST, "A A2 A1 "},
        {"A", UI_WALK_PRE_POST, "A A1 /A1 A2 /A2 /A "},
        {"B", UI_WALK_PRE, "B B1 "}, /* a start is visited whatever its shown flag */
        {"A1", UI_WALK_PRE, "A1 "},
    };
    std::map<std::string, UiNode *> byName;
    for (auto &kv : t.names)
        byName[kv.second] = kv.first;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.order));
        EXPECT_EQ(t.walk(*c.start ? byName[c.start] : nullptr, c.order), c.visits);
    }
    UiNode_setShown(t.b, 1);
    EXPECT_EQ(t.walk(nullptr, UI_WALK_TOPMOST), "C B1 B A2 A1 A R ");
    UiNode_setShown(t.root, 0);
    EXPECT_EQ(t.walk(nullptr, UI_WALK_PRE), "") << "a hidden root hides the whole tree";
    UiNode_walk(nullptr, nullptr, UI_WALK_PRE, nullptr, nullptr, nullptr);
}

TEST(UiNode, AttachDetachRaiseLowerAndShown)
{
    Tree t;
    EXPECT_EQ(t.children(t.root), "A B C ");
    UiNode_raise(t.a);
    EXPECT_EQ(t.children(t.root), "B C A ");
    UiNode_lower(t.c);
    EXPECT_EQ(t.children(t.root), "C B A ");
    UiNode_attach(t.a1, t.c); /* moves, with its subtree, to the top of its new parent */
    EXPECT_EQ(t.children(t.a), "A2 ");
    EXPECT_EQ(t.children(t.c), "A1 ");
    EXPECT_EQ(t.a1->parent, t.c);
    UiNode_attach(t.b1, t.c);
    EXPECT_EQ(t.children(t.c), "A1 B1 ");
    UiNode_detach(t.a);
    EXPECT_EQ(t.a->parent, nullptr);
    EXPECT_EQ(t.children(t.root), "C B ");
    EXPECT_EQ(t.children(t.a), "A2 ") << "a detached node keeps its subtree";
    UiNode_attach(t.a, t.b);
    EXPECT_EQ(t.children(t.b), "A ");
    EXPECT_EQ(UiNode_setShown(t.c, 1), 0);
    EXPECT_EQ(UiNode_setShown(t.c, 0), 1);
    EXPECT_EQ(UiNode_setShown(t.c, 0), 0);
    EXPECT_EQ(t.c->visible, 0);
    // Operations on no node, or without a parent, do nothing.
    UiNode_raise(nullptr);
    UiNode_lower(t.root);
    UiNode_attach(t.a, nullptr);
    EXPECT_EQ(t.a->parent, t.b);
    UiNode_detach(t.root);
    EXPECT_EQ(t.tree->root, nullptr);
    UiNode_attach(t.root, t.root); /* refused: a node is not its own child */
    t.tree->root = t.root;
}

TEST(UiNode, AReleaseInsideAWalkWaitsForItsEnd)
{
    Tree t;
    UiNode_beginWalk(t.a);
    UiNode_release(t.a);
    EXPECT_EQ(t.children(t.root), "B C ") << "detached at once";
    EXPECT_EQ(t.a->walk, 2);
    UiNode_release(t.a); /* a second release before the end changes nothing */
    UiNode_endWalk(t.a);  /* freed here with its subtree (the leak checker sees the rest) */
    UiNode_release(t.c);
    EXPECT_EQ(t.children(t.root), "B ");
}

// Geometry over the tree: positions are absolute, so the origin is the widget's corner; the clip
// box is what every sized ancestor leaves of the widget's own box, and the hit test misses outside
// it (the right and bottom edges outside); the bounds take in the shown subtree, hidden and
// sizeless widgets left out, relative to the widget's corner.
TEST(UiWidgetGeometry, OriginClipBoxAndBounds)
{
    UiTree *tree = nullptr;
    ASSERT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
    UiWidget *root = UiWidget_create(tree, nullptr, 0, 0, 240, 320, 0);
    UiWidget *panel = UiWidget_create(tree, root, 20, 40, 100, 50, 0);
    UiWidget *inner = UiWidget_create(tree, panel, 100, 30, 60, 60, 0); /* reaches past the panel */
    UiWidget *marker = UiWidget_create(tree, inner, 110, 35, 0, 0, 0);  /* sizeless: clipped by its ancestors */
    UiWidget *below = UiWidget_create(tree, panel, 10, 200, 30, 30, 0);
    UiWidget *hidden = UiWidget_create(tree, panel, -50, -50, 10, 10, 0);
    UiWidget_setVisible(hidden, 0);
    UiWidget *lone = UiWidget_create(tree, nullptr, 0, 0, 0, 0, 0);
    UiNode_detach(lone); /* a sizeless widget of its own */
    EXPECT_EQ(UiWidget_parent(inner), panel);
    EXPECT_EQ(UiWidget_parent(root), nullptr);
    EXPECT_EQ(UiWidget_parent(nullptr), nullptr);
    int32_t x = -1, y = -1;
    UiWidget_getOrigin(inner, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 30));
    UiWidget_getOrigin(nullptr, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
    UiWidget_getOrigin(inner, nullptr, nullptr); /* every output optional */

    struct Case {
        const char *what;
        UiWidget *w;
        int32_t clip[4], bounds[4];
    };
    const Case cases[] = {
        {"root", root, {0, 0, 240, 320}, {0, 0, 240, 320}},
        {"panel: the hidden child left out", panel, {20, 40, 120, 90}, {-10, -10, 140, 190}},
        {"inner: cut by the panel", inner, {100, 40, 120, 90}, {0, 0, 60, 60}},
        {"sizeless: its ancestors' box", marker, {100, 40, 120, 90}, {0, 0, 0, 0}},
        {"below: outside the panel, empty", below, {20, 200, 40, 90}, {0, 0, 30, 30}},
        {"detached and sizeless", lone, {-0x10000, -0x10000, 0x10000, 0x10000}, {0, 0, 0, 0}},
        {"no widget", nullptr, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        int32_t box[4] = {7, 7, 7, 7};
        if (c.w) {
            UiWidget_getClipBox(c.w, box);
            EXPECT_EQ(std::vector<int32_t>(box, box + 4), std::vector<int32_t>(c.clip, c.clip + 4)) << c.what << ": clip";
        }
        UiWidget_getBounds(c.w, box);
        EXPECT_EQ(std::vector<int32_t>(box, box + 4), std::vector<int32_t>(c.bounds, c.bounds + 4)) << c.what << ": bounds";
    }
    // Hits follow the clip box: inner is hit only where the panel holds it.
    inner->hit = [](UiWidget *, int, int) { return 1; };
    below->hit = inner->hit;
    const struct {
        UiWidget *w;
        int x, y, hit;
    } hits[] = {{inner, 100, 40, 1}, {inner, 119, 89, 1}, {inner, 120, 60, 0}, {inner, 110, 90, 0},
                {inner, 110, 39, 0}, {inner, 150, 80, 0}, {below, 20, 210, 0}};
    for (const auto &h : hits)
        EXPECT_EQ(UiWidget_hitTest(h.w, h.x, h.y), h.hit) << h.x << "," << h.y;
    UiWidget_destroy(lone);
    UiTree_destroy(tree);
}

// A control's bounds and reparenting go to its node widget.
TEST(UiWidgetGeometry, AControlsBoundsAndParentAreItsNodes)
{
    UiTree *tree = nullptr;
    ASSERT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
    UiWidget *root = UiWidget_create(tree, nullptr, 0, 0, 240, 320, 0);
    UiWidget *other = UiWidget_create(tree, root, 0, 0, 240, 320, 0);
    struct Plain {
        UiControl head;
    };
    Plain *p = new Plain{};
    ASSERT_EQ(UiControl_init(nullptr, &p->head, [](UiControl *c) { delete (Plain *)c; }, tree, nullptr, nullptr, 30, 60), 0);
    p->head.node->width = 40;
    p->head.node->height = 20;
    UiWidget_create(tree, p->head.node, 30, 80, 70, 15, 0); /* a label under the control */
    int32_t box[4];
    UiControl_getBounds(&p->head, box);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 70, 35}));
    UiControl_getBounds(nullptr, box);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    UiControl_reparent(&p->head, other);
    EXPECT_EQ(UiWidget_parent(p->head.node), other);
    UiControl_reparent(nullptr, other);
    UiControl *c = &p->head;
    UiControl_release(&c);
    UiTree_destroy(tree);
}
