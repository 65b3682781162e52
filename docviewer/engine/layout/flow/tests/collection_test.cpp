// Element collections: by kind, name and id, forms, lazy filling and refilling after a change.
#include "layout_fixture.h"

#include "collection.h"

namespace {

// Builds small trees of numbered element types and checks what collections find in them, by kind,
// name or id, from the whole document or from one element. The first test checks counts through a
// new collection each time, and the second keeps one collection to watch its results grow and be
// rebuilt.
class CollectionTest : public LayoutTest {
protected:
    // A null name or id is left unset. Lengths are in char16_t units without the terminator.
    Edr_Node *named(Edr_Node *parent, int type, const char16_t *name, const char16_t *id = nullptr)
    {
        Edr_Node *n = group(parent, type);
        if (name) {
            EXPECT_EQ(Edr_Obj_setName(doc, n, name, std::char_traits<char16_t>::length(name)), 0);
        }
        if (id) {
            EXPECT_EQ(Edr_Obj_setId(doc, n, id, std::char_traits<char16_t>::length(id)), 0);
        }
        return n;
    }
    // A null root, which here hides the fixture's member of that name, searches the whole
    // document. The checks are EXPECT because ASSERT can't be used in a function that returns a
    // value.
    int32_t count(int type, const char16_t *text, Edr_Node *root = nullptr)
    {
        ElementCollection *c = nullptr;
        EXPECT_EQ(Collection_create(doc, root, &c), 0);
        EXPECT_EQ(Collection_addFilter(c, type, text), 0);
        // Starts at a value no count can have, so a length call that writes nothing is noticed.
        int32_t n = -2;
        EXPECT_EQ(Collection_length(c, &n, UINT32_MAX), 0);
        Collection_destroy(c);
        return n;
    }
};

TEST_F(CollectionTest, KindsNamesIdsAndForms)
{
    Edr_Node *form = named(section, 47, u"f");
    named(form, 64, u"user");
    Edr_Node *wrapper = group(form, 37);
    named(wrapper, 96, u"choice");
    named(section, 64, u"outside");
    Edr_Node *img = named(section, 63, nullptr, u"pic");
    named(section, 88, u"twin");
    named(section, 88, u"twin");
    group(section, 87);

    EXPECT_EQ(count(FILTER_FORM_CONTROL, nullptr), 3);
    // The control inside the wrapper counts too, so the search goes deeper than direct children.
    EXPECT_EQ(count(FILTER_FORM_CONTROL, nullptr, form), 2) << "only the form's own controls";
    EXPECT_EQ(count(FILTER_IMAGE, nullptr), 1);
    EXPECT_EQ(count(FILTER_OPTION, nullptr), 1);
    EXPECT_EQ(count(FILTER_NAME, u"twin"), 2);
    EXPECT_EQ(count(FILTER_ID, u"pic"), 1);
    EXPECT_EQ(count(FILTER_NAME_OR_ID, u"pic"), 1);
    EXPECT_EQ(count(FILTER_NAME, u"never-interned"), 0);
    // The form, the outside control, the image, the two twins and the last group make six; what
    // lies inside the form is not counted.
    EXPECT_EQ(count(FILTER_CHILD_ELEMENT, nullptr, section), 6);
    // The form has two child elements, but the wrapper is no control, which leaves one.
    EXPECT_EQ(count(FILTER_CHILD_ELEMENT, nullptr, form), 1) << "a form's collection holds only its controls";

    // Mode 2: one element is handed out as the element, two as the narrowed collection.
    Edr_Node *e = nullptr;
    ElementCollection *narrowed = nullptr;
    ASSERT_EQ(Document_query(doc, nullptr, FILTER_ID, u"pic", 2, &e, &narrowed), 0);
    EXPECT_EQ(e, img);
    EXPECT_EQ(narrowed, nullptr);
    Edr_Obj_release(doc, e);
    ASSERT_EQ(Document_query(doc, nullptr, FILTER_NAME, u"twin", 2, &e, &narrowed), 0);
    // e still held the image's pointer before this call, so null shows that the query cleared it.
    EXPECT_EQ(e, nullptr);
    ASSERT_NE(narrowed, nullptr);
    int32_t n = 0;
    ASSERT_EQ(Collection_length(narrowed, &n, UINT32_MAX), 0);
    EXPECT_EQ(n, 2);
    Collection_destroy(narrowed);
}

TEST_F(CollectionTest, FillsLazilyAndRefillsAfterAChange)
{
    std::vector<Edr_Node *> imgs;
    for (int i = 0; i < 50; i++)
        imgs.push_back(group(section, 63));
    ElementCollection *c = nullptr;
    ASSERT_EQ(Collection_create(doc, nullptr, &c), 0);
    ASSERT_EQ(Collection_addFilter(c, FILTER_IMAGE, nullptr), 0);
    Edr_Node *e = nullptr;
    ASSERT_EQ(Collection_item(c, 0, &e), 0);
    EXPECT_EQ(e, imgs[0]);
    Edr_Obj_release(doc, e);
    EXPECT_EQ(c->results.count, 1u) << "item 0 collects one element only";
    ASSERT_EQ(Collection_item(c, 10, &e), 0);
    EXPECT_EQ(e, imgs[10]);
    Edr_Obj_release(doc, e);
    // Asking for item 10 collects just far enough to reach it, items 0 to 10.
    EXPECT_EQ(c->results.count, 11u);
    int32_t pos = -1;
    ASSERT_EQ(Collection_indexOf(c, imgs[42], &pos), 0);
    EXPECT_EQ(pos, 42);
    // One past the last image succeeds with a null element, so there is nothing to release.
    ASSERT_EQ(Collection_item(c, 50, &e), 0);
    EXPECT_EQ(e, nullptr);
    // A new image before the others: the results are dropped and collected again.
    Edr_Node *first = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, section, EDR_POS_FIRST_CHILD, 63, &first), 0);
    held.push_back(first);
    ASSERT_EQ(Collection_item(c, 0, &e), 0);
    EXPECT_EQ(e, first);
    Edr_Obj_release(doc, e);
    int32_t n = 0;
    ASSERT_EQ(Collection_length(c, &n, UINT32_MAX), 0);
    EXPECT_EQ(n, 51);
    ElementCollection *copy = nullptr;
    ASSERT_EQ(Collection_clone(c, &copy), 0);
    // A last argument of 2 does not cap the result: the copy, with the same filter, still counts
    // all 51.
    ASSERT_EQ(Collection_length(copy, &n, 2), 0);
    EXPECT_EQ(n, 51);
    Collection_destroy(copy);
    Collection_destroy(c);
}

} // namespace
