// Node reference lists, the text buffer and the focus order of HTML pages: focusable elements,
// document order with steps in both directions, tab-index order and its clamping.
#include "layout_fixture.h"

#include "edr_url.h"

#include "focus_order.h"
#include "noderefs.h"

namespace {

class FocusTest : public LayoutTest {
protected:
    // As the HTML agent leaves a page: its kind, links with their address, handlers.
    Edr_Node *a(Edr_Node *parent, const std::string &t, bool withLink = true)
    {
        Edr_Node *n = group(parent, 11);
        text(n, t);
        if (withLink) {
            Url *u = Edr_Url_fromAscii("http://example.com/x.html");
            EXPECT_EQ(Edr_Obj_setLink(doc, n, u), 0);
            Edr_Url_destroy(u);
        }
        return n;
    }
};

TEST_F(FocusTest, NodeListsHoldReferencesAndGrowByPointers)
{
    NodeRefList list;
    NodeList_init(&list);
    std::vector<Edr_Node *> nodes;
    for (int i = 0; i < 40; i++)
        nodes.push_back(group(section, 37));
    Edr_readLock(doc);
    for (Edr_Node *n : nodes)
        ASSERT_EQ(NodeList_append(doc, &list, n), 0);
    Edr_readUnlock(doc);
    // 40 entries went through two growths (16, 32, 64): every pointer kept whole.
    ASSERT_EQ(list.count, 40u);
    EXPECT_EQ(list.capacity, 64);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(list.entries[i], nodes[i]);
    const int before = Edr_Node_refCount(nodes[3]);
    EXPECT_GT(before, 1);
    EXPECT_TRUE(NodeList_contains(&list, nodes[39]));
    EXPECT_FALSE(NodeList_contains(&list, section));
    NodeList_moveTo(&list, nodes[30], 1000); /* clamped to the last position */
    EXPECT_EQ(list.entries[39], nodes[30]);
    EXPECT_EQ(list.entries[30], nodes[39]);
    NodeList_moveTo(&list, section, 0); /* absent: nothing happens */
    EXPECT_EQ(list.entries[0], nodes[0]);
    NodeRefList copy;
    ASSERT_EQ(NodeList_copy(doc, &list, &copy), 0);
    EXPECT_EQ(copy.count, 40u);
    EXPECT_EQ(Edr_Node_refCount(nodes[3]), before + 1);
    NodeList_clear(doc, &copy);
    NodeList_clear(doc, &list);
    EXPECT_EQ(Edr_Node_refCount(nodes[3]), before - 1);
    EXPECT_EQ(list.entries, nullptr);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(FocusTest, TextBufferGrowsByDoublingStepsAndDetaches)
{
    TextBuf b;
    TextBuf_init(&b, 4);
    EXPECT_EQ(TextBuf_detach(&b), nullptr);
    ASSERT_EQ(TextBuf_appendAscii(&b, "ab", 2), 0);
    EXPECT_EQ(b.capacity, 4);
    EXPECT_EQ(b.step, 8);
    ASSERT_EQ(TextBuf_appendWide(&b, u"cdefg", 5), 0);
    EXPECT_EQ(b.capacity, 8);
    ASSERT_EQ(TextBuf_appendAscii(&b, "\xE9", 1), 0); /* widened one to one */
    EXPECT_EQ(b.length, 8);
    EXPECT_GE(b.capacity, b.length + 1);
    char16_t *t = TextBuf_detach(&b);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t), u"abcdefg\u00E9");
    Pal_Mem_free(t);
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(b.capacity, 0);
    TextBuf_free(&b);
}

TEST_F(FocusTest, DocumentOrderStepsAndTabIndexes)
{
    Edr_Doc *d = doc;
    Edr_Doc_setKind(d, 225);
    Edr_Node *p = group(section, 88);
    text(p, "text ");
    Edr_Node *A = a(p, "A");
    Edr_Node *div = group(section, 37);
    text(div, "B");
    ASSERT_EQ(Edr_Obj_addEventHandler(d, div, 20, u"x()", 3, 0, 0, 0), 0);
    Edr_Node *C = a(section, "C");
    Edr_Node *named = a(section, "no link", false);
    Edr_Node *input = group(section, 64);
    Edr_Node *span = group(section, 98);
    text(span, "plain");
    Edr_Node *E = a(section, "E");
    Edr_readLock(d);
    EXPECT_TRUE(Focus_isFocusable(d, A));
    EXPECT_TRUE(Focus_isFocusable(d, div)) << "a plain element with a click handler";
    EXPECT_FALSE(Focus_isFocusable(d, span));
    EXPECT_FALSE(Focus_isFocusable(d, named)) << "an anchor without a link";
    EXPECT_FALSE(Focus_isFocusable(d, section));
    Edr_readUnlock(d);
    Edr_Node *a = A, *c = C, *e = E;
    std::vector<Edr_Node *> divs{div};

    // Steps: table of (start, word, expected); null start is "not in the order".
    const uint32_t fwd = 0x100, back = 0x400;
    struct Step { Edr_Node *start; uint32_t word; Edr_Node *want; } steps[] = {
        {nullptr, fwd | 1, a}, {nullptr, back | 1, e}, {a, fwd | 0, divs[0]}, {a, fwd | 1, divs[0]},
        {a, fwd | 3, input}, {e, fwd | 1, nullptr}, {a, back | 1, nullptr}, {e, back | 2, c},
        {c, 0x800 | 1, divs[0]}, {c, 0x300 | 1, input}};
    for (const Step &s : steps) {
        Edr_Node *got = nullptr;
        int found = -1;
        ASSERT_EQ(Focus_findNext(d, s.start, &got, s.word, &found), 0);
        EXPECT_EQ(got, s.want) << "step " << (&s - steps);
        EXPECT_EQ(found, s.want ? 1 : 0);
        if (got)
            Edr_Obj_release(d, got);
    }

    // Tab indexes 5, 2, 7 in document order (the others 0): from the 2 forwards to the 5, the 7,
    // then nothing.
    ASSERT_EQ(Focus_setTabIndex(d, a, 5), 0);
    ASSERT_EQ(Focus_setTabIndex(d, c, 2), 0);
    ASSERT_EQ(Focus_setTabIndex(d, e, 7), 0);
    Edr_Node *w = nullptr;
    ASSERT_EQ(Focus_chooseByTabIndex(d, c, 1, &w), 0);
    EXPECT_EQ(w, a);
    Edr_Obj_release(d, w);
    ASSERT_EQ(Focus_chooseByTabIndex(d, a, 1, &w), 0);
    EXPECT_EQ(w, e);
    Edr_Obj_release(d, w);
    EXPECT_EQ(Focus_chooseByTabIndex(d, e, 1, &w), FOCUS_NOTHING_TO_MOVE_TO);
    EXPECT_EQ(w, nullptr);
    // Backwards from the 5: the 2 is the nearest lower index.
    ASSERT_EQ(Focus_chooseByTabIndex(d, a, 0, &w), 0);
    EXPECT_EQ(w, c);
    Edr_Obj_release(d, w);
    // Something that is not in the order moves nowhere.
    EXPECT_EQ(Focus_chooseByTabIndex(d, span, 1, &w), FOCUS_NOTHING_TO_MOVE_TO);
    // Indexes beyond 16 bits are clamped, not wrapped; negative ones count as none.
    struct Clamp { int32_t set, want; } clamps[] = {{40000, 32767}, {65537, 32767}, {INT32_MAX, 32767}, {-1, 0},
                                                   {-70000, 0}, {32767, 32767}, {12, 12}};
    for (const Clamp &k : clamps) {
        ASSERT_EQ(Focus_setTabIndex(d, a, k.set), 0);
        EXPECT_EQ(Focus_getTabIndex(a), k.want) << k.set;
    }
}

TEST_F(FocusTest, PageWithoutCandidatesAnswersAtOnce)
{
    Edr_Doc_setKind(doc, 225);
    Edr_Node *p = group(section, 88);
    text(p, "only text");
    text(group(section, 98), "and more");
    Edr_Node *got = nullptr;
    int found = -1;
    ASSERT_EQ(Focus_findNext(doc, nullptr, &got, 0x100 | 1, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(Focus_chooseByTabIndex(doc, p, 1, &got), FOCUS_NOTHING_TO_MOVE_TO);
}

} // namespace
