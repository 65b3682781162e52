// The core's form names over a fake set of form controls: gathering a form's controls in document
// order (its subtree, then those registered elsewhere, each once, filtered by type and value),
// the form of a control held, resets, submissions refused for a form being deleted, and texts
// converted with the buffer doubled until they fit.
#include "core_fixture.h"

#include "edr_form.h"
#include "urlservices.h"

#include <map>
#include <string>

namespace {

// Controls as the form controls keep them: a type and a value per control node, the form each
// belongs to, and controls registered with a form from outside its subtree.
struct FakeForms {
    std::map<Edr_Node *, int> types;
    std::map<Edr_Node *, std::u16string> values;
    std::map<Edr_Node *, Edr_Node *> formOf;
    std::vector<Edr_Node *> registered; /* in registration order; null for an emptied slot */
    std::vector<std::pair<Edr_Node *, Edr_Node *>> submitted, resets;
    std::vector<Edr_Node *> attributed, prepared;
    std::vector<std::u16string> charsets;
    std::map<Edr_Node *, int> options;
    int readersSeen = 0;
    Edr_Doc *doc = nullptr;
};
FakeForms *g_forms;

const Edr_FormOps kOps = {
    [](Edr_Doc *, Edr_Node *control) -> Edr_Node * {
        auto it = g_forms->formOf.find(control);
        return it == g_forms->formOf.end() ? nullptr : it->second;
    },
    [](Edr_Node *node, int *type) {
        auto it = g_forms->types.find(node);
        if (it == g_forms->types.end())
            return 0;
        g_forms->readersSeen += g_forms->doc->tree.readers > 0 ? 0 : 1000; /* asked unlocked */
        *type = it->second;
        return 1;
    },
    [](Edr_Node *control, char16_t **value) {
        auto it = g_forms->values.find(control);
        *value = it == g_forms->values.end() ? nullptr : Ustring_strdup(it->second.c_str());
        return 0;
    },
    [](Edr_Doc *, Edr_Node *, int (*visit)(Edr_Node *, void *), void *data) {
        for (Edr_Node *n : g_forms->registered)
            if (visit(n, data))
                break;
        return 0;
    },
    [](Edr_Doc *, Edr_Node *form) {
        g_forms->resets.push_back({form, nullptr});
        return 0;
    },
    [](Edr_Doc *, Edr_Node *form, Edr_Node *submitter, const char16_t *) {
        g_forms->submitted.push_back({form, submitter});
        return 0;
    },
    nullptr,
    nullptr,
    nullptr,
    [](Edr_Doc *doc, Edr_Node *form, Url *action, int, int, const char16_t *charset, const char16_t *, int) {
        Edr_Url_destroy(action); /* taken over */
        g_forms->attributed.push_back(form);
        g_forms->charsets.push_back(charset ? charset : u"");
        (void)doc;
        return 0;
    },
    [](Edr_Doc *, Edr_Node *form) {
        g_forms->prepared.push_back(form);
        return 0;
    },
    [](Edr_Doc *, Edr_Node *form, int *option) {
        auto it = g_forms->options.find(form);
        if (it == g_forms->options.end())
            return (int)EDR_FORM_NO_RECORD;
        *option = it->second;
        return 0;
    },
};

class FormTest : public CoreEngineTest {
protected:
    void SetUp() override
    {
        CoreEngineTest::SetUp();
        Web_installUrlServices();
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        forms.doc = doc;
        g_forms = &forms;
        Edr_setFormOps(&kOps);
    }
    void TearDown() override
    {
        Edr_setFormOps(nullptr);
        for (Edr_Node *n : held)
            Edr_Obj_release(doc, n);
        Edr_Node_releaseLocked(doc, root);
        Edr_Doc_release(doc);
        CoreEngineTest::TearDown();
        Web_removeUrlServices();
    }
    Edr_Node *group(Edr_Node *parent)
    {
        Edr_Node *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, 1, &n), 0);
        held.push_back(n);
        return n;
    }
    Edr_Node *control(Edr_Node *parent, Edr_Node *form, int type, const char16_t *value)
    {
        Edr_Node *n = group(parent);
        forms.types[n] = type;
        forms.values[n] = value;
        forms.formOf[n] = form;
        return n;
    }
    std::vector<Edr_Node *> collect(Edr_Node *form, int type = 0, const char16_t *value = nullptr)
    {
        Edr_NodeList list{};
        EXPECT_EQ(Edr_Form_collectControls(doc, form, type, value, &list), 0);
        std::vector<Edr_Node *> out(list.nodes, list.nodes + list.count);
        for (Edr_Node *n : out)
            EXPECT_EQ(Edr_Node_refCount(n), 2) << "the list holds each control once";
        Edr_NodeList_release(doc, &list);
        return out;
    }

    FakeForms forms;
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    std::vector<Edr_Node *> held;
};

TEST_F(FormTest, ControlsAreGatheredInDocumentOrderOnceAndFiltered)
{
    // <form><p><input a><select b/></p><input c></form> <input d form=f> <input e form=f>
    Edr_Node *form = group(root);
    Edr_Node *para = group(form);
    Edr_Node *a = control(para, form, 16, u"hello");
    Edr_Node *b = control(para, form, 256, u"");
    group(b); /* an option: not a control */
    Edr_Node *c = control(form, form, 64, u"on");
    Edr_Node *d = control(root, form, 16, u"hello");
    Edr_Node *e = control(root, form, 3, u"Send");
    // Registered in another order, with an emptied slot and controls already found in the form.
    forms.registered = {e, c, nullptr, a, d};

    EXPECT_EQ(collect(form), (std::vector<Edr_Node *>{a, b, c, e, d}));
    EXPECT_EQ(collect(form, 16), (std::vector<Edr_Node *>{a, d}));
    EXPECT_EQ(collect(form, 0, u"hello"), (std::vector<Edr_Node *>{a, d}));
    EXPECT_EQ(collect(form, 64, u"off"), (std::vector<Edr_Node *>{}));
    EXPECT_EQ(forms.readersSeen, 0) << "controls were read without the lock";

    // What is already in the list stays first and is not added twice.
    Edr_NodeList list{};
    ASSERT_EQ(Edr_Form_collectControls(doc, form, 0, nullptr, &list), 0);
    ASSERT_EQ(Edr_Form_collectControls(doc, form, 0, nullptr, &list), 0);
    EXPECT_EQ(list.count, 5);
    Edr_NodeList_release(doc, &list);
    EXPECT_EQ(list.nodes, nullptr);
    EXPECT_EQ(Edr_Node_refCount(a), 1);

    int differs = -1;
    EXPECT_EQ(Edr_Form_controlDiffers(a, 16, u"hello", &differs), 0);
    EXPECT_EQ(differs, 0);
    EXPECT_EQ(Edr_Form_controlDiffers(a, 32, nullptr, &differs), 0);
    EXPECT_EQ(differs, 1);
    EXPECT_EQ(Edr_Form_controlDiffers(b, 0, u"x", &differs), 0);
    EXPECT_EQ(differs, 1);
    EXPECT_EQ(Edr_Form_controlDiffers(para, 0, nullptr, &differs), EDR_MISSING_OBJECT) << "not a control";
}

TEST_F(FormTest, FormOfAControlResetAndSubmission)
{
    Edr_Node *form = group(root);
    Edr_Node *reset = control(form, form, 2, u"");
    Edr_Node *send = control(form, form, 3, u"Go");
    Edr_Node *loose = control(root, nullptr, 16, u"");

    Edr_Node *found = nullptr;
    ASSERT_EQ(Edr_Form_findFormRef(doc, send, &found), 0);
    EXPECT_EQ(found, form);
    EXPECT_EQ(Edr_Node_refCount(form), 2);
    Edr_Obj_release(doc, found);
    ASSERT_EQ(Edr_Form_findFormRef(doc, loose, &found), 0);
    EXPECT_EQ(found, nullptr);

    // Only a user's activation resets, and it resets the control's own form.
    int handled = -1;
    EXPECT_EQ(Edr_Form_onReset(doc, 0, reset, &handled), 0);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(forms.resets.empty());
    EXPECT_EQ(Edr_Form_onReset(doc, EDR_FORM_ACTIVATE_USER, reset, &handled), 0);
    EXPECT_EQ(handled, 1);
    ASSERT_EQ(forms.resets.size(), 1u);
    EXPECT_EQ(forms.resets[0].first, form);
    EXPECT_EQ(Edr_Form_onReset(doc, EDR_FORM_ACTIVATE_USER, loose, &handled), EDR_MISSING_OBJECT);

    ASSERT_EQ(Edr_Doc_submitFormWith(doc, send, nullptr), 0);
    ASSERT_EQ(forms.submitted.size(), 1u);
    EXPECT_EQ(forms.submitted[0], std::make_pair(form, send));
    EXPECT_EQ(Edr_Doc_submitFormWith(doc, loose, nullptr), EDR_MISSING_OBJECT);

    // A form being deleted (its node marked while the tree frees it) neither submits nor is
    // handed out.
    Edr_Node_setFlags(form, EDR_FLAG_DELETED);
    EXPECT_EQ(Edr_Doc_submitFormChecked(doc, form, nullptr, nullptr), EDR_DELETED);
    EXPECT_EQ(Edr_Doc_submitFormWith(doc, send, nullptr), EDR_MISSING_OBJECT);
    ASSERT_EQ(Edr_Form_findFormRef(doc, send, &found), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(forms.submitted.size(), 1u);
    Edr_Node_clearFlags(form, EDR_FLAG_DELETED);

    // Without the form controls no node has a form record.
    Edr_setFormOps(nullptr);
    char16_t *target = nullptr;
    EXPECT_EQ(Edr_Doc_getFormTarget(doc, form, &target), EDR_MISSING_OBJECT);
    EXPECT_EQ(Edr_Doc_submitFormWith(doc, send, nullptr), EDR_MISSING_OBJECT);
    Edr_NodeList list{};
    EXPECT_EQ(Edr_Form_collectControls(doc, form, 0, nullptr, &list), EDR_MISSING_OBJECT);
    EXPECT_EQ(Edr_Form_onEnter(doc, send), EDR_MISSING_OBJECT);
}

// The form the reader is filling: its attributes go to it, closing it prepares it once and forgets
// it; without an open form the attributes (and the action given over) go nowhere.
TEST_F(FormTest, TheOpenFormTakesAttributesUntilItIsClosed)
{
    Edr_Node *form = group(root), *other = group(root);
    EXPECT_EQ(Edr_Doc_setOpenFormAttributes(doc, Edr_Url_fromString(u"http://forms.example/a"), 2, 1, u"utf-8",
                                            nullptr, 0),
              EDR_FORM_NO_RECORD);
    EXPECT_TRUE(forms.attributed.empty());
    EXPECT_EQ(Edr_Doc_closeOpenForm(doc), 0);
    EXPECT_TRUE(forms.prepared.empty());

    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(doc, form), 0);
    doc->openForm = form; /* as the record's maker leaves it, held */
    ASSERT_EQ(Edr_Doc_setOpenFormAttributes(doc, Edr_Url_fromString(u"http://forms.example/b"), 2, 0, u"utf-8",
                                            nullptr, 0),
              0);
    ASSERT_EQ(Edr_Doc_setFormAttributes(doc, other, nullptr, 0, 0, u"latin1", nullptr, 0), 0);
    EXPECT_EQ(forms.attributed, (std::vector<Edr_Node *>{form, other}));
    EXPECT_EQ(forms.charsets, (std::vector<std::u16string>{u"utf-8", u"latin1"}));
    EXPECT_EQ(Edr_Doc_closeOpenForm(doc), 0);
    EXPECT_EQ(Edr_Doc_closeOpenForm(doc), 0);
    EXPECT_EQ(forms.prepared, (std::vector<Edr_Node *>{form}));
    EXPECT_EQ(doc->openForm, nullptr);
    EXPECT_EQ(Edr_Doc_setOpenFormAttributes(doc, nullptr, 1, 0, nullptr, nullptr, 0), EDR_FORM_NO_RECORD);

    // The option word, 1 for a node without a record.
    forms.options[form] = 5;
    EXPECT_EQ(Edr_Form_getOption(doc, form), 5);
    EXPECT_EQ(Edr_Form_getOption(doc, other), 1);
    Edr_setFormOps(nullptr);
    EXPECT_EQ(Edr_Form_getOption(doc, form), 1);
    EXPECT_EQ(Edr_Doc_setFormAttributes(doc, form, Edr_Url_fromString(u"http://forms.example/c"), 0, 0, nullptr,
                                        nullptr, 0),
              EDR_FORM_NO_RECORD);
}

// The document holds its open form; a form's end closes that form only when it is the open one
// (markup inserted later ends its own form, not the one the reader is filling), and closing drops
// the hold.
TEST_F(FormTest, AFormsEndClosesOnlyTheOpenFormAndDropsItsHold)
{
    Edr_Node *form = group(root), *other = group(root);
    const int refs = (int)Edr_Node_refCount(form);
    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(doc, form), 0);
    doc->openForm = form;
    EXPECT_EQ(Edr_Doc_closeForm(doc, other), 0);
    EXPECT_EQ(doc->openForm, form);
    EXPECT_TRUE(forms.prepared.empty());
    EXPECT_EQ((int)Edr_Node_refCount(form), refs + 1);
    EXPECT_EQ(Edr_Doc_closeForm(doc, form), 0);
    EXPECT_EQ(doc->openForm, nullptr);
    EXPECT_EQ(forms.prepared, (std::vector<Edr_Node *>{form}));
    EXPECT_EQ((int)Edr_Node_refCount(form), refs);
    EXPECT_EQ(Edr_Doc_closeForm(doc, form), 0);
    EXPECT_EQ(forms.prepared.size(), 1u);
}

// A form opened while the page's form is open (markup inserted while the page loads) goes over it
// without taking it over: the page's form stays open and held underneath, its own end still
// closes and prepares it (before or after the inserted form's end), and it is the open form again
// once the inserted one closes.
TEST_F(FormTest, AFormOpenedOverThePagesFormLeavesItOpenUnderneath)
{
    Edr_Node *page = group(root), *inserted = group(root), *stray = group(root);
    const int refs = (int)Edr_Node_refCount(page);
    for (bool insertedEndsFirst : {true, false}) {
        SCOPED_TRACE(insertedEndsFirst ? "the inserted form ends first" : "the page's form ends first");
        forms.prepared.clear();
        forms.attributed.clear();
        ASSERT_EQ(Edr_Doc_openForm(doc, page), 0);
        ASSERT_EQ(Edr_Doc_openForm(doc, inserted), 0);
        EXPECT_EQ(doc->openForm, inserted);
        EXPECT_EQ((int)Edr_Node_refCount(page), refs + 1) << "still held while the reader fills it";
        ASSERT_EQ(Edr_Doc_setOpenFormAttributes(doc, nullptr, 2, 0, nullptr, nullptr, 0), 0);
        EXPECT_EQ(forms.attributed, (std::vector<Edr_Node *>{inserted}));
        EXPECT_EQ(Edr_Doc_closeForm(doc, stray), 0);
        EXPECT_TRUE(forms.prepared.empty()) << "an end of a form that is not open closes nothing";
        Edr_Node *first = insertedEndsFirst ? inserted : page, *second = insertedEndsFirst ? page : inserted;
        EXPECT_EQ(Edr_Doc_closeForm(doc, first), 0);
        EXPECT_EQ(doc->openForm, second);
        EXPECT_EQ(Edr_Doc_closeForm(doc, second), 0);
        EXPECT_EQ(doc->openForm, nullptr);
        EXPECT_EQ(forms.prepared, (std::vector<Edr_Node *>{first, second}));
        EXPECT_EQ((int)Edr_Node_refCount(page), refs);
        EXPECT_EQ((int)Edr_Node_refCount(inserted), refs);
    }
    // Nested deeper than the document keeps, the oldest form is closed (prepared) early; every
    // form is closed once and every hold given back.
    std::vector<Edr_Node *> nested;
    forms.prepared.clear();
    for (int i = 0; i < EDR_OPEN_FORMS_BELOW + 2; i++) {
        nested.push_back(group(root));
        ASSERT_EQ(Edr_Doc_openForm(doc, nested.back()), 0);
    }
    EXPECT_EQ(forms.prepared, (std::vector<Edr_Node *>{nested[0]}));
    while (doc->openForm)
        EXPECT_EQ(Edr_Doc_closeOpenForm(doc), 0);
    EXPECT_EQ(forms.prepared.size(), nested.size());
    for (Edr_Node *n : nested)
        EXPECT_EQ((int)Edr_Node_refCount(n), refs);
    // A form node being deleted is not opened.
    Edr_Node_setFlags(stray, EDR_FLAG_DELETED);
    EXPECT_NE(Edr_Doc_openForm(doc, stray), 0);
    EXPECT_EQ(doc->openForm, nullptr);
    Edr_Node_clearFlags(stray, EDR_FLAG_DELETED);
}

// A converter writing each character as three bytes: more than twice the text's length, so the
// first buffer is too small.
int threeBytes(const char16_t *text, size_t length, uint8_t *out, size_t room, size_t *written, void *data)
{
    ++*static_cast<int *>(data);
    if (length * 3 > room)
        return EDR_FORM_BUFFER_SMALL;
    for (size_t i = 0; i < length; i++)
        for (int k = 0; k < 3; k++)
            out[i * 3 + k] = uint8_t('a' + (text[i] + k) % 26);
    *written = length * 3;
    return 0;
}

TEST(FormTextTest, ConversionDoublesTheBufferUntilTheTextFits)
{
    int calls = 0;
    uint8_t *bytes = nullptr;
    size_t length = 0;
    ASSERT_EQ(Edr_Form_convertText(u"abcdefgh", &bytes, &length, threeBytes, &calls), 0);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 24u);
    EXPECT_EQ(bytes[24], 0) << "the bytes end with a NUL";
    EXPECT_EQ(calls, 2) << "17 bytes, then 34";
    Pal_Mem_free(bytes);

    calls = 0;
    ASSERT_EQ(Edr_Form_convertText(u"", &bytes, &length, threeBytes, &calls), 0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(calls, 0);

    // A converter's failure other than room is passed on.
    auto refusing = [](const char16_t *, size_t, uint8_t *, size_t, size_t *, void *) { return 7; };
    EXPECT_EQ(Edr_Form_convertText(u"x", &bytes, &length, refusing, nullptr), 7);
    EXPECT_EQ(bytes, nullptr);
}

} // namespace
