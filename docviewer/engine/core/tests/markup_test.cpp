// Markup through the document's agent, and the manager's one-shot post-layout callback.
#include "core_fixture.h"
#include "edr_view.h"

#include <cstring>

namespace {

// Exercises a document from three sides: markup requests that reach an agent's slots, a
// post-layout callback fired by manager passes, and layout data attached to group nodes. The slots
// are plain function pointers, so they report through the global gSeen, which the markup fixture
// points at its own record during a test. The other two groups count calls in static atomics for
// the same reason. Work done by the manager may finish after the call that caused it, so those
// checks poll with eventually instead of reading once.
struct Seen {
    std::vector<std::string> calls;
    std::u16string text;
    size_t length = 0;
    bool treeReadLocked = false;
};
Seen *gSeen;

// Copies n + 1 units so that the terminator comes along. The block comes from Pal_Mem_malloc
// because whoever receives it, the tests included, frees it with Pal_Mem_free.
char16_t *dup(const char16_t *s)
{
    size_t n = std::char_traits<char16_t>::length(s);
    auto *p = (char16_t *)Pal_Mem_malloc((n + 1) * sizeof(char16_t));
    memcpy(p, s, (n + 1) * sizeof(char16_t));
    return p;
}

Edr_AgentOps markupAgent()
{
    // Slots not assigned below stay null. The lambdas capture nothing, which is what lets them
    // convert to function pointers.
    Edr_AgentOps ops = {};
    ops.getInnerMarkup = [](void *data, intptr_t word, Edr_Doc *doc, Edr_Node *, char16_t **out) {
        // The slot names and the recorded names differ: Edr_Obj_getOuterMarkup arrives here, and
        // Edr_Obj_getInnerMarkup arrives in getInnerText. A wrong data pointer or word records
        // "bad", which fails the comparison of the whole call sequence at the end of the test.
        gSeen->calls.push_back(data == Edr_Doc_getEngine(doc) && word == (intptr_t)Edr_Doc_getAgent(doc) ? "outer" : "bad");
        *out = dup(u"<p>x</p>");
        return 0;
    };
    ops.getInnerText = [](void *, intptr_t, Edr_Doc *, Edr_Node *, char16_t **out) {
        gSeen->calls.push_back("inner");
        *out = dup(u"x");
        return 0;
    };
    ops.insertMarkup = [](Engine_Context *, const Edr_AgentOps *, Edr_Doc *, Edr_Node *, const char16_t *text,
                          intptr_t word) {
        gSeen->calls.push_back("setOuter");
        gSeen->text = text;
        // This slot has no length parameter; the length comes in the word, for example 4 for
        // "<hr>".
        gSeen->length = (size_t)word;
        return 0;
    };
    ops.insertText = [](void *, intptr_t, Edr_Doc *, Edr_Node *, const char16_t *text, size_t length) {
        gSeen->calls.push_back("setInner");
        gSeen->text.assign(text, length);
        gSeen->length = length;
        return 0;
    };
    ops.getAttribute = [](Edr_Doc *doc, Edr_Node *, const char16_t *name, size_t length, char16_t **out) {
        // A write attempt that comes back busy shows that the tree lock is held while the slot
        // runs.
        gSeen->treeReadLocked = Edr_RwLock_tryWrite(&doc->tree) == EDR_VIEW_BUSY;
        gSeen->calls.push_back("query");
        *out = std::u16string(name, length) == u"href" ? dup(u"a.html") : nullptr;
        return 0;
    };
    return ops;
}

class MarkupTest : public CoreEngineTest {
protected:
    void SetUp() override
    {
        CoreEngineTest::SetUp();
        gSeen = &seen;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        Edr_Doc_holdTimer(doc); /* no pass of the manager under the test */
    }
    void TearDown() override
    {
        Edr_Doc_releaseTimer(doc);
        // The ops structure is a local of the test body and is gone by now, so the agent is
        // detached before the document is released.
        Edr_Doc_setAgent(doc, nullptr);
        Edr_Doc_release(doc);
        gSeen = nullptr;
        CoreEngineTest::TearDown();
    }
    Seen seen;
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
};

TEST_F(MarkupTest, WithoutAnAgentNothingHappensAndTheTextIsFreed)
{
    // A non-null start value proves that the call itself writes null when there is no agent.
    char16_t *out = reinterpret_cast<char16_t *>(1);
    EXPECT_EQ(Edr_Obj_getOuterMarkup(doc, root, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Edr_Obj_setInnerMarkup(doc, root, dup(u"<b>lost</b>")), 0); /* freed: no leak */
    EXPECT_EQ(Edr_Obj_agentQuery(doc, root, u"href", 4, &out), 0);
    EXPECT_EQ(out, nullptr);
    // A missing out pointer is an error even without an agent, while a missing agent alone still
    // returns 0.
    EXPECT_EQ(Edr_Obj_agentQuery(doc, root, u"href", 4, nullptr), EDR_NULL_ARGUMENT);
    EXPECT_EQ(Edr_Obj_setOuterMarkup(doc, nullptr, dup(u"x")), EDR_NULL_ARGUMENT);
}

TEST_F(MarkupTest, SlotsAreCalledAndNewMarkupReplacesAllButWidgets)
{
    Edr_AgentOps ops = markupAgent();
    Edr_Doc_setAgent(doc, &ops);
    char16_t *out = nullptr;
    ASSERT_EQ(Edr_Obj_getOuterMarkup(doc, root, &out), 0);
    EXPECT_EQ(std::u16string(out), u"<p>x</p>");
    Pal_Mem_free(out);
    ASSERT_EQ(Edr_Obj_getInnerMarkup(doc, root, &out), 0);
    Pal_Mem_free(out);

    Edr_Node *text = nullptr, *widget = nullptr, *group = nullptr;
    // The three children cover the cases of replacement: a text, a group of kind 1 and an ordinary
    // group. Only the one of kind 1 may remain below the root.
    ASSERT_EQ(Edr_Obj_insertNewText(doc, root, EDR_POS_LAST_CHILD, &text, u"old", 3), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &widget), 0);
    ASSERT_EQ(Edr_Obj_setGroupKind(doc, widget, 1, nullptr), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &group), 0);
    ASSERT_EQ(Edr_Obj_setInnerMarkup(doc, root, dup(u"<i>new</i>")), 0);
    EXPECT_EQ(seen.text, u"<i>new</i>");
    EXPECT_EQ(seen.length, 10u);
    // First and last child each come with a reference of their own. With the one from the
    // insertion, widget is held three times here and needs three releases: two just below and one
    // at the end.
    Edr_Node *first = Edr_Obj_getFirstChild(doc, root);
    EXPECT_EQ(first, widget);
    EXPECT_EQ(Edr_Obj_getLastChild(doc, root), widget);
    Edr_Obj_release(doc, widget); /* last child's reference */
    Edr_Obj_release(doc, first);
    // The test's own references keep the removed nodes alive, so they can still be asked for a
    // parent.
    EXPECT_EQ(Edr_Obj_hasParent(doc, text), 0);
    EXPECT_EQ(Edr_Obj_hasParent(doc, group), 0);

    ASSERT_EQ(Edr_Obj_setOuterMarkup(doc, root, dup(u"<hr>")), 0);
    EXPECT_EQ(seen.length, 4u);

    ASSERT_EQ(Edr_Obj_agentQuery(doc, root, u"href", 4, &out), 0);
    EXPECT_TRUE(seen.treeReadLocked);
    EXPECT_EQ(std::u16string(out), u"a.html");
    Pal_Mem_free(out);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"outer", "inner", "setInner", "setOuter", "query"}));

    Edr_Obj_release(doc, text);
    Edr_Obj_release(doc, widget);
    Edr_Obj_release(doc, group);
}

/* ---- post-layout callback ---- */

using PostLayoutTest = CoreEngineTest;

TEST_F(PostLayoutTest, CalledOnceWhenTheDefaultViewChangedSize)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    auto *v = (Edr_ViewObject *)Pal_Mem_calloc(1, sizeof(Edr_ViewObject));
    v->doc = doc;
    // The rectangle is in 65536ths, while the callback is registered with whole units: 240 * 65536
    // here matches 240 there.
    v->rect = {0, 0, 240 * 65536, 320 * 65536};
    ASSERT_EQ(Edr_Doc_setView(doc, this, 0, 0, v, 0, 0, 0, nullptr), 0);

    static std::atomic<int> called{0};
    called = 0;
    auto pass = [&] {
        Pal_Mutex_lock(&doc->mgr.mutex);
        // The count is read before the wake-up; read afterwards, it could already include the
        // pass, and the wait would then need another one.
        uint32_t before = doc->mgr.passes;
        Pal_Mutex_unlock(&doc->mgr.mutex);
        Edr_Doc_wakeManager(doc, nullptr);
        Edr_Doc_requestPass(doc);
        return eventually([&] {
            Pal_Mutex_lock(&doc->mgr.mutex);
            // A higher count is not enough, since a job may still be running; both are read under
            // the manager's mutex.
            bool done = doc->mgr.passes > before && !doc->mgr.jobActive;
            Pal_Mutex_unlock(&doc->mgr.mutex);
            return done;
        });
    };
    Edr_PostLayoutFn fn = [](Edr_Doc *, void *) { called++; };
    Edr_Doc_setPostLayoutCallback(doc, fn, nullptr, 240, 320);
    ASSERT_TRUE(pass());
    EXPECT_EQ(called, 0) << "same size: not yet";
    // Registering 320 by 240 against a view of 240 by 320 makes the sizes differ, so the next pass
    // has a reason to call.
    Edr_Doc_setPostLayoutCallback(doc, fn, nullptr, 320, 240);
    ASSERT_TRUE(pass());
    EXPECT_TRUE(eventually([] { return called == 1; }));
    ASSERT_TRUE(pass());
    EXPECT_EQ(called, 1) << "one shot";
    Edr_Doc_release(doc);
}

/* ---- layout data ---- */

using LayoutDataTest = CoreEngineTest;

TEST_F(LayoutDataTest, CreatedOnceAndReleasedThroughLayoutExactlyOnce)
{
    static std::atomic<int> released{0};
    released = 0;
    // The hook counts and frees only lineCache, the block this test attaches itself.
    ctx->layout.releaseLayoutData = [](Edr_Doc *, Edr_LayoutData *data) {
        released++;
        Pal_Mem_free(data->lineCache);
    };
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_Node *group = nullptr, *text = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &group), 0);
    ASSERT_EQ(Edr_Obj_insertNewText(doc, root, EDR_POS_LAST_CHILD, &text, u"t", 1), 0);
    EXPECT_EQ(Edr_Node_ensureLayoutData(doc, text), EDR_NOT_GROUP);
    ASSERT_EQ(Edr_Node_ensureLayoutData(doc, group), 0);
    Edr_LayoutData *data = group->u.group.layoutData;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->objects, nullptr);
    data->lineCache = Pal_Mem_malloc(16);
    // A second call must keep the existing data; a fresh block would lose the lineCache set above.
    ASSERT_EQ(Edr_Node_ensureLayoutData(doc, group), 0);
    EXPECT_EQ(group->u.group.layoutData, data);
    Edr_Node_freeLayoutData(doc, group);
    EXPECT_EQ(group->u.group.layoutData, nullptr);
    EXPECT_EQ(released, 1);
    // The pointer is already null, so freeing again must not reach the hook.
    Edr_Node_freeLayoutData(doc, group);
    EXPECT_EQ(released, 1);

    // New data is attached so that the second release comes from the tree's destruction and not
    // from a direct call.
    ASSERT_EQ(Edr_Node_ensureLayoutData(doc, group), 0);
    group->u.group.layoutData->lineCache = Pal_Mem_malloc(16);
    Edr_Obj_release(doc, group);
    Edr_Obj_release(doc, text);
    Edr_Doc_release(doc); /* the tree goes, and its layout data with it */
    EXPECT_TRUE(eventually([] { return released == 2; }));
    // The hook is cleared only after the count has reached 2; clearing it sooner could lose the
    // release being waited for.
    ctx->layout.releaseLayoutData = nullptr;
}

} // namespace
