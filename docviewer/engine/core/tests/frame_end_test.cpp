// A frame document's pass ends by waking its parent's manager, holding a reference to the parent
// meanwhile. When the user lets the parent go during that call, the reference the pass drops is
// the parent's last, and the parent's end frees the frame document, whose end waits for its own
// pass to finish: that end must not run on the pass's thread.
#include "core_fixture.h"

#include "worker.h"

namespace {

std::atomic<Edr_Doc *> gChild{nullptr};
std::atomic<int> gWakes{0};

void wakeTheParent(Edr_Doc *doc)
{
    if (doc == gChild.load()) {
        gWakes++;
        Edr_Doc_wakeParentManager(doc);
    }
}

class FrameEnd : public CoreEngineTest {
protected:
    void TearDown() override
    {
        ctx->layout.afterPass = nullptr;
        gChild = nullptr;
        CoreEngineTest::TearDown();
    }
};

TEST_F(FrameEnd, AParentLetGoWhileAFramePassWakesItEndsAwayFromThatPass)
{
    Edr_Doc *parent = nullptr, *child = nullptr;
    Edr_Node *parentRoot = nullptr, *childRoot = nullptr, *group = nullptr, *frame = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &parent, &parentRoot), 0);
    ASSERT_EQ(Edr_Doc_create(ctx, &child, &childRoot), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(parent, parentRoot, EDR_POS_LAST_CHILD, 48, &group), 0);
    ASSERT_EQ(Edr_Obj_insertNewFrame(parent, group, EDR_POS_LAST_CHILD, &frame, child, nullptr), 0);
    Edr_Obj_release(parent, frame);
    Edr_Obj_release(parent, group);
    // The frame node holds the child now; the child's record outlives the test's look at it.
    Edr_Doc *childRecord = nullptr;
    Edr_Doc_hold(&childRecord, child);
    Edr_Doc_release(child);

    // The parent's manager is held at its mutex, so the child's pass stops inside the wake with
    // its reference to the parent taken.
    Edr_Doc_lockMarquees(parent);
    gChild = child;
    ctx->layout.afterPass = wakeTheParent;
    ASSERT_EQ(Edr_Doc_requestPass(child), 0);
    const bool inWake = eventually([&] { return Edr_Doc_getUserCount(parent) == 2; }, 60000);
    Edr_Doc_release(parent); /* the user lets the page go: the pass holds its last reference */
    Edr_Doc_unlockMarquees(parent);
    ASSERT_TRUE(inWake) << "the frame document's pass never woke its parent";

    // The parent ends, and with it the frame document, whose manager's pass had to finish first.
    EXPECT_TRUE(eventually([&] { return Edr_Doc_isClosing(childRecord) != 0 && Edr_Doc_getUserCount(childRecord) == 0; },
                           60000))
        << "the frame document never ended: its pass waits for itself";
    EXPECT_GE(gWakes.load(), 1);
    Edr_Doc_releaseHold(childRecord);
}

} // namespace
