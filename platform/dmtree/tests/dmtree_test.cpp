// The device-management tree: nodes and leaves persisted across trees, subtrees, renames and
// deletes with their children, atomic groups, typed values and name escapes.
#include "dmtree.h"
#include "sandbox.h"

class DmtTreeTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        DmtTreeFactory::setInitializeFailsForTest(false);
        ASSERT_TRUE(DmtTreeFactory::Initialize());
    }
    void TearDown() override { DmtTreeFactory::Uninitialize(); }

    PDmtTree tree(const char *root = ".")
    {
        PDmtTree t;
        EXPECT_EQ(DmtTreeFactory::GetSubtree(DmtPrincipal("localhost"), root, t), nullptr);
        return t;
    }
    static int code(const PDmtErrorDescription &e) { return e ? e->GetErrorCode() : 0; }
};

TEST_F(DmtTreeTest, LeavesPersistAndSubtreesSeeRelativeNames)
{
    {
        PDmtTree t = tree();
        PDmtNode n;
        ASSERT_EQ(t->CreateLeafNode("./DevDetail/Ext/Conf/IM/AutoStart", n, DmtData(true)), nullptr);
        ASSERT_EQ(t->CreateLeafNode("./DevDetail/Ext/Conf/IM/Name", n, DmtData("Chat\tRoom/1%")), nullptr);
        ASSERT_EQ(t->Flush(), nullptr);
    }
    PDmtTree sub = tree("./DevDetail/Ext/Conf/IM");
    ASSERT_TRUE(sub);
    PDmtNode n;
    ASSERT_EQ(sub->GetNode("AutoStart", n), nullptr);
    DmtData d;
    ASSERT_EQ(n->GetValue(d), nullptr);
    BOOLEAN b = false;
    ASSERT_EQ(d.GetBoolean(b), nullptr);
    EXPECT_TRUE(b);
    ASSERT_EQ(sub->GetNode("Name", n), nullptr);
    DMString s;
    n->GetValue(d);
    ASSERT_EQ(d.GetString(s), nullptr);
    EXPECT_STREQ(s.c_str(), "Chat\tRoom/1%");
    EXPECT_EQ(code(sub->GetNode("URL", n)), SYNCML_DM_NOT_FOUND);
    EXPECT_EQ(code(sub->GetNode("../Other", n)), SYNCML_DM_INVALID_PARAMETER);

    PDmtTree none;
    EXPECT_EQ(code(DmtTreeFactory::GetSubtree(DmtPrincipal(), "./Nowhere", none)), SYNCML_DM_NOT_FOUND);
    EXPECT_FALSE(none);
}

TEST_F(DmtTreeTest, RenameDeleteAndChildren)
{
    PDmtTree t = tree();
    PDmtNode n;
    t->CreateLeafNode("./P/Profiles/a/HomePage", n, DmtData("x"));
    t->CreateLeafNode("./P/Profiles/b/HomePage", n, DmtData("y"));
    EXPECT_EQ(code(t->CreateInteriorNode("./P/Profiles/a", n)), SYNCML_DM_TARGET_ALREADY_EXISTS);
    EXPECT_EQ(code(t->CreateLeafNode("./P/Profiles/a/HomePage/child", n, DmtData())), SYNCML_DM_COMMAND_NOT_ALLOWED);
    DMStringVector names;
    ASSERT_EQ(t->GetChildNodeNames("./P/Profiles", names), nullptr);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], DMString("a"));

    EXPECT_EQ(code(t->RenameNode("./P/Profiles/a", "b")), SYNCML_DM_TARGET_ALREADY_EXISTS);
    ASSERT_EQ(t->RenameNode("./P/Profiles/a", "c"), nullptr);
    EXPECT_EQ(t->GetNode("./P/Profiles/c/HomePage", n), nullptr);
    EXPECT_EQ(code(t->GetNode("./P/Profiles/a/HomePage", n)), SYNCML_DM_NOT_FOUND);

    ASSERT_EQ(t->DeleteNode("./P/Profiles/c"), nullptr);
    EXPECT_EQ(code(t->GetNode("./P/Profiles/c/HomePage", n)), SYNCML_DM_NOT_FOUND);
    EXPECT_EQ(code(t->DeleteNode("./P/Profiles/c")), SYNCML_DM_NOT_FOUND);
}

TEST_F(DmtTreeTest, AtomicGroupsRollBackAndUnflushedChangesOfAnOpenGroupAreDropped)
{
    {
        PDmtTree t = tree();
        PDmtNode n;
        t->CreateLeafNode("./A/v", n, DmtData(1));
        ASSERT_EQ(t->Begin(), nullptr);
        t->CreateLeafNode("./A/w", n, DmtData(2));
        ASSERT_EQ(t->Rollback(), nullptr);
        EXPECT_EQ(code(t->GetNode("./A/w", n)), SYNCML_DM_NOT_FOUND);
        ASSERT_EQ(t->Begin(), nullptr);
        t->DeleteNode("./A/v");
        // The handle goes with the group still open: the group is dropped, the earlier change kept.
    }
    PDmtTree t = tree();
    PDmtNode n;
    ASSERT_EQ(t->GetNode("./A/v", n), nullptr);
    DmtData d;
    n->GetValue(d);
    int v = 0;
    ASSERT_EQ(d.GetInt(v), nullptr);
    EXPECT_EQ(v, 1);
}

TEST_F(DmtTreeTest, FactoryStateAndValueConversions)
{
    DmtTreeFactory::Uninitialize();
    PDmtTree t;
    EXPECT_EQ(code(DmtTreeFactory::GetTree(DmtPrincipal(), t)), SYNCML_DM_NOT_INITIALIZED);
    DmtTreeFactory::setInitializeFailsForTest(true);
    EXPECT_FALSE(DmtTreeFactory::Initialize());
    DmtTreeFactory::setInitializeFailsForTest(false);
    ASSERT_TRUE(DmtTreeFactory::Initialize());

    BOOLEAN b;
    int i;
    DMString s;
    EXPECT_EQ(code(DmtData("maybe").GetBoolean(b)), SYNCML_DM_TYPE_MISMATCH);
    EXPECT_EQ(DmtData("FALSE").GetBoolean(b), nullptr);
    EXPECT_FALSE(b);
    EXPECT_EQ(code(DmtData("12x").GetInt(i)), SYNCML_DM_TYPE_MISMATCH);
    EXPECT_EQ(DmtData().GetString(s), nullptr);
    EXPECT_TRUE(s.IsNull());

    DMString esc("a%3Fb%2F");
    ASSERT_TRUE(esc.Decode());
    EXPECT_STREQ(esc.c_str(), "a?b/");
    DMString bad("a%4");
    EXPECT_FALSE(bad.Decode());
    EXPECT_STREQ(bad.c_str(), "a%4");
}
