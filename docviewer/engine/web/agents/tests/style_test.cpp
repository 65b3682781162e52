// The agents' style sheets as layout reads them: the computed style of the text group and of the
// picture's page carries the values of the agents' rules.
// Before Qt's headers, whose "slots" keyword would hide the style's field of that name.
#include "computedstyle.h"

#include "agents_fixture.h"

namespace {

int32_t lengthOf(ComputedStyle *style, int slot, int *code)
{
    intptr_t words[2] = {0, 0};
    *code = 0;
    Style_getValue(style, slot, code, words);
    return (int32_t)words[0];
}

// One styling pass as layout runs it: the document's sheets locked while styles are computed.
class StylePass {
public:
    explicit StylePass(Edr_Doc *doc) : m_doc(doc)
    {
        EXPECT_EQ(StyleSheetList_forDocument(doc, &m_list), 0);
        EXPECT_EQ(StyleSheetList_lockAll(doc, nullptr), m_list);
    }
    ~StylePass()
    {
        StyleSheetList_unlockAll(m_doc);
        StyleSheetList_destroy(m_list);
    }

private:
    Edr_Doc *m_doc;
    StyleSheetList *m_list = nullptr;
};

TEST_F(AgentsTest, LayoutComputesTheAgentsPageStyles)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open((void *)TextAgent_open, "one\ntwo http://a.example/\n", &doc), 0);
    StylePass pass(doc);
    Edr_Node *group = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc));
    ComputedStyle *style = nullptr;
    ASSERT_EQ(Edr_Node_computeStyleChain(doc, group, &style), 0);
    int code = 0;
    EXPECT_EQ(lengthOf(style, 90, &code), 541983);
    EXPECT_EQ(code, EDR_STYLE_LENGTH);
    EXPECT_EQ(lengthOf(style, 54, &code), 81920);
    lengthOf(style, 88, &code);
    EXPECT_EQ(code, 207) << "white-space: pre-formatted text that wraps";
    Style_release(style);

    Edr_Node *link = nullptr;
    for (Edr_Node *c = Edr_Node_getFirstChild(group); c; c = c->next)
        if (Edr_Node_getType(c) == EDR_NODE_GROUP)
            link = c;
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(Edr_Node_computeStyleChain(doc, link, &style), 0);
    intptr_t words[2] = {0, 0};
    Style_getValue(style, 29, &code, words);
    EXPECT_EQ(code, EDR_STYLE_COLOUR);
    EXPECT_EQ((uint32_t)words[0], 0xFFFF0000u) << "unvisited links are blue";
    Style_release(style);
}

TEST_F(AgentsTest, LayoutComputesTheGreyPictureStyle)
{
    Edr_Doc *doc = nullptr;
    std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x00\x00\x00\x00\x00,"
                    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                    43);
    ASSERT_EQ(open((void *)ImageAgent_open, gif, &doc), 0);
    StylePass pass(doc);
    ComputedStyle *style = nullptr;
    ASSERT_EQ(Edr_Node_computeStyleChain(doc, Edr_Node_getFirstChild(Edr_Doc_getRoot(doc)), &style), 0);
    int code = 0;
    intptr_t words[2] = {0, 0};
    Style_getValue(style, 2, &code, words);
    EXPECT_EQ(code, EDR_STYLE_COLOUR);
    EXPECT_EQ((uint32_t)words[0], 0xFF808080u);
    Style_release(style);
}

} // namespace
