// What a submission asks of the world around its form: the host confirms a named file before a
// file field is sent, and the answer opens in the frame the form's target names (else where the
// form's page is). The parser's header names a field "slots": it comes before Qt's keywords.
#include "html_fixture.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "edr_events.h"
#include "edr_form.h"
#include "edr_navigate.h"
#include "event.h"
#include "html_elements.h"
#include "form.h"
#include "layout_install.h"
#include "linktarget.h"
#include "pal_mem.h"
#include "url.h"
#include "wait.h"
#include "widget.h"
#include "widget_internal.h"

namespace {

enum { FORM = 47, INPUT = 64, FRAMESET = 47, FRAME = 48 }; /* forms and framesets never meet here */

class FormSubmitTest : public HtmlLayoutTest {
protected:
    // What the navigation listener saw; the target's document and node only as addresses.
    struct Sent {
        std::string url, body;
        size_t files = 0;
        int kind = -1;
        Edr_Doc *targetDoc = nullptr;
        Edr_Node *targetNode = nullptr;
    };
    struct Asked {
        intptr_t first;
        std::string name;
    };

    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        Layout_installCoreServices(); /* targets travel through layout's copy and release */
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
        ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_REQUEST, onRequest, this), 0);
    }
    void TearDown() override
    {
        Engine_removeEventHandler(ctx, EVENT_TYPE_REQUEST, onRequest, this);
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            Edr_Obj_release(it->first, it->second);
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            Edr_Obj_release(it->first, it->second);
            Engine_releaseDocument(it->first);
        }
        HtmlLayoutTest::TearDown();
    }
    static void onNavigate(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<FormSubmitTest *>(user);
        auto *r = static_cast<Edr_NavRequest *>(e->payload);
        if (!r || !r->url)
            return;
        Sent s;
        char *text = Url_toAscii(r->url, URL_ALL);
        s.url = text ? text : "";
        Pal_Mem_free(text);
        if (r->url->postData)
            s.body.assign(reinterpret_cast<const char *>(r->url->postData), r->url->postLength);
        for (UrlFilePart *p = r->url->fileParts; p; p = p->next)
            s.files++;
        if (!Edr_LinkTarget_isEmpty(&r->target)) {
            const auto *t = reinterpret_cast<const LinkTarget *>(&r->target);
            s.kind = t->kind;
            s.targetDoc = t->document;
            s.targetNode = t->node;
        }
        std::lock_guard<std::mutex> lock(self->lock);
        self->sent.push_back(s);
    }
    static void onRequest(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<FormSubmitTest *>(user);
        auto *q = static_cast<Event_Request *>(e->payload);
        if (!q || q->kind != 4)
            return;
        std::lock_guard<std::mutex> lock(self->lock);
        self->asked.push_back({q->word[0], q->word[1] ? reinterpret_cast<const char *>(q->word[1]) : ""});
        if (!self->answers.empty()) {
            *q->result = self->answers.front();
            self->answers.pop_front();
        }
    }
    Sent submit(Edr_Doc *d, Edr_Node *form)
    {
        size_t before = count();
        EXPECT_EQ(Edr_Doc_submitForm(d, form, nullptr, nullptr), 0);
        EXPECT_TRUE(waitUntil([&] { return count() > before; }));
        std::lock_guard<std::mutex> g(lock);
        return sent.size() > before ? sent[before] : Sent{};
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return sent.size();
    }
    void answer(int a)
    {
        std::lock_guard<std::mutex> g(lock);
        answers.push_back(a);
    }
    std::vector<Asked> questions()
    {
        std::lock_guard<std::mutex> g(lock);
        return asked;
    }
    // A document made here (not parsed), with its root.
    std::pair<Edr_Doc *, Edr_Node *> newDoc()
    {
        Edr_Doc *d = nullptr;
        Edr_Node *r = nullptr;
        EXPECT_EQ(Edr_Doc_create(ctx, &d, &r), 0);
        made.push_back({d, r});
        return {d, r};
    }
    // An element of type under parent in d, named name, showing child when child is set.
    Edr_Node *element(Edr_Doc *d, Edr_Node *under, int type, const char16_t *name = nullptr, Edr_Doc *child = nullptr)
    {
        Edr_Node *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewGroup(d, under, EDR_POS_LAST_CHILD, type, &n), 0);
        owned.push_back({d, n});
        if (name) {
            EXPECT_EQ(Edr_Obj_setName(d, n, name, std::char_traits<char16_t>::length(name)), 0);
        }
        if (child) {
            Edr_Node *f = nullptr;
            EXPECT_EQ(Edr_Obj_insertNewFrame(d, n, EDR_POS_LAST_CHILD, &f, child, nullptr), 0);
            owned.push_back({d, f});
        }
        return n;
    }

    std::mutex lock;
    std::vector<Sent> sent;
    std::vector<Asked> asked;
    std::deque<int> answers;
    std::vector<std::pair<Edr_Doc *, Edr_Node *>> owned, made;
};

} // namespace

// The host is asked with the chosen file's name in UTF-8 (first word 1). Only 1 sends the file:
// 0 refuses (6664), and 2, any other answer or none at all leave the field out (before, a host
// that did not answer or answered 7 had the file uploaded). The rest of the form goes either way.
TEST_F(FormSubmitTest, FileFieldIsSentOnlyWhenTheHostAgrees)
{
    Edr_Doc *d = parse("<form method=post enctype=multipart/form-data action='http://127.0.0.1:9/up'>"
                       "<input type=file name=f value='/etc/passwd'><input name=k value=v></form>",
                       "http://127.0.0.1:9/page.html");
    ASSERT_NE(d, nullptr);
    auto forms = elements(d, {FORM});
    auto inputs = elements(d, {INPUT});
    ASSERT_EQ(forms.size(), 1u);
    ASSERT_EQ(inputs.size(), 2u);
    Widget *file = Widget_ofNode(inputs[0]);
    ASSERT_NE(file, nullptr);

    // No file chosen: nothing to confirm (the page's own value is never uploaded), the empty field
    // is sent without a question.
    Sent none = submit(d, forms[0]);
    EXPECT_TRUE(questions().empty());
    EXPECT_NE(none.body.find("\"f\"; filename=\"\""), std::string::npos) << none.body;
    EXPECT_EQ(none.files, 0u);

    ASSERT_EQ(Widget_setChosenPath(file, u"/home/user/caf\u00e9 photo.png"), 0);
    const struct {
        bool answered;
        int answer;
        int result;
        bool sent;
    } cases[] = {
        {false, 0, 0, false}, /* a host that does not answer: no one agreed */
        {true, 0, WIDGET_ERR_FILE_REFUSED, false},
        {true, 2, 0, false},
        {true, 1, 0, true},
        {true, 7, 0, false},
        {true, -1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answered ? c.answer : -1);
        // The widget's own answer.
        size_t before = questions().size();
        if (c.answered)
            answer(c.answer);
        int ok = -1;
        EXPECT_EQ(Widget_isSuccessful(file, &ok), c.result);
        EXPECT_EQ(ok, c.sent ? 1 : 0);
        auto q = questions();
        ASSERT_EQ(q.size(), before + 1);
        EXPECT_EQ(q.back().first, 1);
        EXPECT_EQ(q.back().name, "/home/user/caf\xc3\xa9 photo.png");

        // The submission's.
        if (c.answered)
            answer(c.answer);
        Sent s = submit(d, forms[0]);
        EXPECT_EQ(questions().size(), before + 2);
        EXPECT_EQ(s.files, c.sent ? 1u : 0u) << s.body;
        EXPECT_EQ(s.body.find("filename=") != std::string::npos, c.sent) << s.body;
        EXPECT_NE(s.body.find("name=\"k\"\r\n\r\nv\r\n"), std::string::npos) << s.body;
    }

    // A disabled file field is not asked about.
    size_t before = questions().size();
    int ok = -1;
    file->flags &= ~WIDGET_FLAG_ENABLED;
    EXPECT_EQ(Widget_isSuccessful(file, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(questions().size(), before);
}

// A reset forgets the chosen file and empties the field that named it: before, the field went on
// showing the old name while nothing was uploaded any more. A file chosen after the reset shows
// and is asked about again.
TEST_F(FormSubmitTest, AResetEmptiesTheFileFieldWithItsChoice)
{
    Edr_Doc *d = parse("<form method=post enctype=multipart/form-data action='http://127.0.0.1:9/up'>"
                       "<input type=file name=f><input type=reset></form>",
                       "http://127.0.0.1:9/page.html");
    ASSERT_NE(d, nullptr);
    auto forms = elements(d, {FORM});
    auto inputs = elements(d, {INPUT});
    ASSERT_EQ(forms.size(), 1u);
    ASSERT_EQ(inputs.size(), 2u);
    Widget *file = Widget_ofNode(inputs[0]);
    ASSERT_NE(file, nullptr);
    auto shown = [&] {
        char16_t *text = nullptr;
        EXPECT_EQ(Widget_getFileName(file, &text), 0);
        std::u16string s = text ? text : u"";
        Pal_Mem_free(text);
        return s;
    };
    auto chosen = [&] {
        char16_t *text = nullptr;
        EXPECT_EQ(Widget_getChosenPath(file, &text), 0);
        std::u16string s = text ? text : u"";
        Pal_Mem_free(text);
        return s;
    };

    ASSERT_EQ(Widget_setChosenPath(file, u"/home/user/first.png"), 0);
    EXPECT_EQ(shown(), u"/home/user/first.png");
    int handled = 0;
    ASSERT_EQ(Edr_Form_onReset(d, EDR_FORM_ACTIVATE_USER, inputs[1], &handled), 0);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(chosen(), u"");
    EXPECT_EQ(shown(), u"");
    // Nothing to ask about and nothing uploaded: the field goes as an empty one.
    Sent s = submit(d, forms[0]);
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(s.files, 0u);
    EXPECT_NE(s.body.find("\"f\"; filename=\"\""), std::string::npos) << s.body;

    ASSERT_EQ(Widget_setChosenPath(file, u"/home/user/second.png"), 0);
    EXPECT_EQ(shown(), u"/home/user/second.png");
    answer(1);
    s = submit(d, forms[0]);
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(questions()[0].name, "/home/user/second.png");
    EXPECT_EQ(s.files, 1u);
}

// The setting that keeps a file's path from being typed: with it at 0 the file field takes no
// typing and shows only a chosen file; by default (1, or the setting absent) it takes typing.
TEST_F(FormSubmitTest, TheSettingDecidesWhetherAFilePathCanBeTyped)
{
    const struct {
        int setting; /* -1: not set */
        bool typed;
    } cases[] = {{-1, true}, {1, true}, {0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        if (c.setting >= 0)
            Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_EnableFileselectEditbox", c.setting, 0);
        Edr_Doc *d = parse("<form><input type=file name=f></form>", "http://127.0.0.1:9/page.html");
        ASSERT_NE(d, nullptr);
        auto inputs = elements(d, {INPUT});
        ASSERT_EQ(inputs.size(), 1u);
        Widget *field = Widget_getTextField(Widget_ofNode(inputs[0]));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(Widget_isEditable(field), c.typed ? 1 : 0);
        EXPECT_EQ(Widget_replaceSelection(field, u"typed.txt", 9), 0);
        char16_t *text = nullptr;
        ASSERT_EQ(Widget_getFileName(Widget_ofNode(inputs[0]), &text), 0);
        EXPECT_EQ(std::u16string(text ? text : u""), c.typed ? u"typed.txt" : u"");
        Pal_Mem_free(text);
        // A chosen file shows either way, and it is what a submission would upload.
        ASSERT_EQ(Widget_setChosenPath(Widget_ofNode(inputs[0]), u"/home/user/chosen.png"), 0);
        ASSERT_EQ(Widget_getFileValue(Widget_ofNode(inputs[0]), &text, 1), 0);
        EXPECT_EQ(std::u16string(text ? text : u""), u"/home/user/chosen.png");
        Pal_Mem_free(text);
        ASSERT_EQ(Widget_getFileName(Widget_ofNode(inputs[0]), &text), 0);
        EXPECT_EQ(std::u16string(text ? text : u""), u"/home/user/chosen.png");
        Pal_Mem_free(text);
    }
    Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_EnableFileselectEditbox", 1, 0);
}

// The form page is shown in frame "main" of a frameset beside frame "left", inside the viewer's
// root container. The form's target names where the answer opens; without one, or with a name no
// frame has, it opens where the form's page is.
TEST_F(FormSubmitTest, TheAnswerOpensInTheFormsTarget)
{
    Edr_Doc *page = parse("<form action='http://127.0.0.1:9/a' target=left><input name=k value=1></form>"
                          "<form action='http://127.0.0.1:9/b'><input name=k value=2></form>"
                          "<form action='http://127.0.0.1:9/c' target=nowhere><input name=k value=3></form>"
                          "<form action='http://127.0.0.1:9/d' target=_SELF><input name=k value=4></form>"
                          "<form action='http://127.0.0.1:9/e' target=_top><input name=k value=5></form>"
                          "<form action='http://127.0.0.1:9/f' target=_blank><input name=k value=6></form>",
                          "http://127.0.0.1:9/page.html");
    ASSERT_NE(page, nullptr);
    auto container = newDoc();
    Edr_Doc_setRoot(container.first, 1);
    auto top = newDoc(), left = newDoc();
    // A frame may leave only when its frameset page's address allows it.
    Url *frames = Edr_Url_fromAscii("http://127.0.0.1:9/frames.html");
    ASSERT_EQ(Edr_Doc_setUrl(top.first, frames), 0);
    Edr_Url_destroy(frames);
    Edr_Node *topHost = element(container.first, container.second, FRAME, nullptr, top.first);
    Edr_Node *set = element(top.first, top.second, FRAMESET);
    Edr_Node *leftFrame = element(top.first, set, FRAME, u"left", left.first);
    Edr_Node *mainFrame = element(top.first, set, FRAME, u"main", page);

    auto forms = elements(page, {FORM});
    ASSERT_EQ(forms.size(), 6u);
    const struct {
        const char *path;
        int kind;
        Edr_Doc *doc;
        Edr_Node *node;
    } cases[] = {
        {"/a?k=1", TARGET_FRAME, top.first, leftFrame},
        {"/b?k=2", TARGET_FRAME, top.first, mainFrame},
        {"/c?k=3", TARGET_FRAME, top.first, mainFrame},
        {"/d?k=4", TARGET_FRAME, top.first, mainFrame},
        {"/e?k=5", TARGET_TOP, container.first, topHost}, /* the whole frameset's place */
        {"/f?k=6", TARGET_TOP, nullptr, nullptr},
    };
    for (size_t i = 0; i < forms.size(); i++) {
        SCOPED_TRACE(cases[i].path);
        Sent s = submit(page, forms[i]);
        EXPECT_NE(s.url.find(cases[i].path), std::string::npos) << s.url;
        EXPECT_EQ(s.kind, cases[i].kind);
        EXPECT_EQ(s.targetDoc, cases[i].doc);
        EXPECT_EQ(s.targetNode, cases[i].node);
    }

    // A page of its own, in no frame: the answer replaces the page in the top-level view.
    Edr_Doc *alone = parse("<form action='http://127.0.0.1:9/g' target=nowhere><input name=k></form>");
    ASSERT_NE(alone, nullptr);
    Sent s = submit(alone, elements(alone, {FORM})[0]);
    EXPECT_EQ(s.kind, TARGET_TOP);
    EXPECT_EQ(s.targetNode, nullptr);
}

namespace {

std::vector<Edr_Node *> listed(const Edr_NodeList &l) { return std::vector<Edr_Node *>(l.nodes, l.nodes + l.count); }

} // namespace

// The core's names reach the controls of a parsed page: a form's controls are gathered in document
// order, the one a table split away from its form's node included and a control of no form left
// out; a type or a value narrows them, and gathering again adds nothing twice.
TEST_F(FormSubmitTest, TheCoreGathersTheControlsOfAParsedForm)
{
    Edr_Doc *page = parse("<form action='http://127.0.0.1:9/a'><input name=t value=1><div>"
                          "<input type=checkbox name=c checked><select name=s><option>x</select></div>"
                          "<input type=submit name=go value=Go></form>"
                          "<table><form action='http://127.0.0.1:9/b'><tr><td><input name=late value=1></td></tr>"
                          "</form></table><input name=after value=1>",
                          "http://127.0.0.1:9/page.html");
    ASSERT_NE(page, nullptr);
    auto forms = elements(page, {HTML_FORM});
    auto controls = elements(page, {HTML_INPUT, HTML_SELECT});
    ASSERT_EQ(forms.size(), 2u);
    ASSERT_EQ(controls.size(), 6u); /* t, c, s, go, late, after */

    const struct {
        size_t form;
        int type;
        const char16_t *value;
        std::vector<size_t> expected;
    } cases[] = {
        {0, 0, nullptr, {0, 1, 2, 3}},
        {1, 0, nullptr, {4}},       /* registered with the form, outside its node */
        {0, 16, nullptr, {0}},      /* text fields only */
        {0, 0, u"1", {0}},          /* the value "1" */
        {0, 80, u"Go", {3}},
        {0, 48, u"x", {}},          /* the checkbox sends "on" */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "form " << c.form << " type " << c.type);
        Edr_NodeList list{};
        ASSERT_EQ(Edr_Form_collectControls(page, forms[c.form], c.type, c.value, &list), 0);
        std::vector<Edr_Node *> want;
        for (size_t i : c.expected)
            want.push_back(controls[i]);
        EXPECT_EQ(listed(list), want);
        ASSERT_EQ(Edr_Form_collectControls(page, forms[c.form], c.type, c.value, &list), 0);
        EXPECT_EQ(listed(list), want);
        Edr_NodeList_release(page, &list);
    }

    Edr_Node *form = nullptr;
    ASSERT_EQ(Edr_Form_findFormRef(page, controls[4], &form), 0);
    EXPECT_EQ(form, forms[1]);
    Edr_Obj_release(page, form);
    ASSERT_EQ(Edr_Form_findFormRef(page, controls[5], &form), 0);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(Edr_Form_getOption(page, forms[0]), 1);
}

// Submitting, resetting and Enter through the core's names act on the parsed form: the submitter
// goes with the fields, a reset by the user brings the typed field back to its default (any other
// activation is not the reset's), and the target set through the core is the one the answer opens in.
TEST_F(FormSubmitTest, SubmitResetAndEnterThroughTheCoreNames)
{
    Edr_Doc *page = parse("<form action='http://127.0.0.1:9/a'><input name=t value=1>"
                          "<input type=submit name=go value=Go><input type=reset></form>",
                          "http://127.0.0.1:9/page.html");
    ASSERT_NE(page, nullptr);
    auto forms = elements(page, {HTML_FORM});
    auto inputs = elements(page, {HTML_INPUT});
    ASSERT_EQ(forms.size(), 1u);
    ASSERT_EQ(inputs.size(), 3u);
    Edr_Node *text = inputs[0], *go = inputs[1], *reset = inputs[2];

    auto sendWith = [&](const std::function<int()> &how) {
        size_t before = count();
        EXPECT_EQ(how(), 0);
        EXPECT_TRUE(waitUntil([&] { return count() > before; }));
        std::lock_guard<std::mutex> g(lock);
        return sent.size() > before ? sent[before].url : std::string();
    };
    std::string url = sendWith([&] { return Edr_Doc_submitFormWith(page, go, nullptr); });
    EXPECT_NE(url.find("/a?t=1&go=Go"), std::string::npos) << url;

    int handled = 0;
    ASSERT_EQ(Form_handleKey(page, text, 'z', &handled), 0);
    ASSERT_EQ(handled, 1);
    url = sendWith([&] { return Edr_Doc_submitFormChecked(page, forms[0], nullptr, nullptr); });
    EXPECT_EQ(url.find("t=1&"), std::string::npos) << url;
    EXPECT_EQ(url.find("go="), std::string::npos) << url; /* no submitter */

    EXPECT_EQ(Edr_Form_onReset(page, 0, reset, &handled), 0);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(Edr_Form_onReset(page, EDR_FORM_ACTIVATE_USER, reset, &handled), 0);
    EXPECT_EQ(handled, 1);
    // Enter in the only text field submits through the only submit button.
    url = sendWith([&] { return Edr_Form_onEnter(page, text); });
    EXPECT_NE(url.find("/a?t=1&go=Go"), std::string::npos) << url;

    char16_t *target = nullptr;
    ASSERT_EQ(Edr_Doc_getFormTarget(page, forms[0], &target), 0);
    EXPECT_EQ(target, nullptr);
    ASSERT_EQ(Edr_Doc_setFormTarget(page, forms[0], u"_blank"), 0);
    ASSERT_EQ(Edr_Doc_getFormTarget(page, forms[0], &target), 0);
    EXPECT_EQ(std::u16string(target ? target : u""), u"_blank");
    Pal_Mem_free(target);
    size_t before = count();
    ASSERT_EQ(Edr_Doc_submitFormWith(page, go, nullptr), 0);
    ASSERT_TRUE(waitUntil([&] { return count() > before; }));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(sent[before].kind, TARGET_TOP); /* "_blank" opens in the top-level view */
    EXPECT_EQ(Edr_Doc_getFormTarget(page, reset, &target), FORM_ERR_NO_RECORD);
}

// The reader's open form: a form whose end the page gives is forgotten at that end, one left open
// stays the open form and takes attributes through the core until it is closed.
TEST_F(FormSubmitTest, TheReaderClosesTheOpenFormAtItsEnd)
{
    Edr_Doc *closed = parse("<form action='http://127.0.0.1:9/a'><input name=k value=1></form><p>after");
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->openForm, nullptr);

    Edr_Doc *open = parse("<form action='http://127.0.0.1:9/a'><input name=k value=1></form>"
                          "<form action='http://127.0.0.1:9/b'><input name=k value=2>",
                          "http://127.0.0.1:9/page.html");
    ASSERT_NE(open, nullptr);
    auto forms = elements(open, {HTML_FORM});
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(open->openForm, forms[1]);

    Url *action = Edr_Url_fromAscii("http://127.0.0.1:9/c");
    ASSERT_EQ(Edr_Doc_setOpenFormAttributes(open, action, FORM_METHOD_POST, 0, nullptr, u"text", 7), 0);
    EXPECT_EQ(Edr_Form_getOption(open, forms[1]), 7);
    Sent s = submit(open, forms[1]);
    EXPECT_NE(s.url.find("/c"), std::string::npos) << s.url;
    EXPECT_EQ(s.body, "k=2");

    EXPECT_EQ(Edr_Doc_closeOpenForm(open), 0);
    EXPECT_EQ(open->openForm, nullptr);
}

namespace {

// An activation routine standing in for the form code's: counts what reaches it.
std::atomic<int> g_clicks{0}, g_keys{0};
int countActivation(Widget *, Edr_NodeEvent *ev)
{
    (ev->kind == EDR_EVENT_POINTER ? g_clicks : g_keys)++;
    ev->defaultPrevented = 1;
    return 0;
}

Edr_NodeEvent keyEvent(Edr_Node *target, int key)
{
    Edr_NodeEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.kind = EDR_EVENT_KEY;
    ev.type = EDR_DOM_KEYDOWN;
    ev.target = target;
    ev.payload[0] = key;
    return ev;
}

Edr_NodeEvent clickEvent(Edr_Node *target = nullptr)
{
    Edr_NodeEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.kind = EDR_EVENT_POINTER;
    ev.type = EDR_DOM_CLICK;
    ev.target = target;
    return ev;
}

int selected(Edr_Node *n)
{
    int on = 0;
    Widget_isSelected(Widget_ofNode(n), &on);
    return on;
}

} // namespace

// Each control the reader registers gets the activation its type asks for: reset, submit, a text
// field's, a radio group's; the others none.
TEST_F(FormSubmitTest, RegisteredControlsGetTheirTypesActivation)
{
    Edr_Doc *page = parse("<form action='http://127.0.0.1:9/a'><input name=t><input type=password name=p>"
                          "<textarea name=a></textarea><input type=checkbox name=c><input type=radio name=r>"
                          "<select name=s><option>x</select><input type=hidden name=h><input type=file name=f>"
                          "<input type=button value=B><button type=button>b</button><input type=reset>"
                          "<button type=reset>r</button><input type=submit><button>go</button>"
                          "<input type=image src=x.png></form>",
                          "http://127.0.0.1:9/page.html");
    ASSERT_NE(page, nullptr);
    auto controls = elements(page, {HTML_INPUT, HTML_SELECT, HTML_BUTTON, HTML_TEXTAREA});
    // What each control's routine does, told by its effect on a type that has one.
    std::vector<Widget_ActivateFn> fns;
    for (Edr_Node *n : controls)
        fns.push_back(Widget_getActivateCallback(Widget_ofNode(n)));
    ASSERT_GE(fns.size(), 15u);
    auto typeOf = [&](size_t i) {
        int t = 0;
        Widget_getControlType(Widget_ofNode(controls[i]), &t);
        return t;
    };
    Widget_ActivateFn text = nullptr, reset = nullptr, submit = nullptr, radio = nullptr;
    for (size_t i = 0; i < controls.size(); i++) {
        SCOPED_TRACE(typeOf(i));
        switch (typeOf(i)) {
        case CONTROL_TEXT:
        case CONTROL_PASSWORD:
        case CONTROL_TEXTAREA:
            EXPECT_NE(fns[i], nullptr);
            EXPECT_TRUE(!text || fns[i] == text);
            text = fns[i];
            break;
        case CONTROL_RESET:
        case CONTROL_BUTTON_RESET:
            EXPECT_NE(fns[i], nullptr);
            EXPECT_TRUE(!reset || fns[i] == reset);
            reset = fns[i];
            break;
        case CONTROL_SUBMIT:
        case CONTROL_BUTTON_SUBMIT:
        case CONTROL_BUTTON_DEFAULT:
        case CONTROL_IMAGE:
            EXPECT_NE(fns[i], nullptr);
            EXPECT_TRUE(!submit || fns[i] == submit);
            submit = fns[i];
            break;
        case CONTROL_RADIO: radio = fns[i]; break;
        default: EXPECT_EQ(fns[i], nullptr); /* check box, select, hidden, file, plain buttons */
        }
    }
    EXPECT_NE(radio, nullptr);
    std::set<Widget_ActivateFn> distinct{text, reset, submit, radio};
    EXPECT_EQ(distinct.size(), 4u);
}

// A tap posted to the document reaches each control through the core's click and the control's
// event handler; keys typed into the text field go through the same handler, and its Enter
// submits what the user set: the typed text, the toggled box, the newly checked radio (its
// partner cleared), the next choice of the drop-down, through the only submit button.
TEST_F(FormSubmitTest, ClicksAndKeysReachControlsThroughTheirHandler)
{
    Edr_Doc *page = parse("<form action='http://127.0.0.1:9/a'><input name=t>"
                          "<input type=checkbox name=c><input type=radio name=r value=1 checked>"
                          "<input type=radio name=r value=2><select name=s><option>a<option>b</select>"
                          "<input type=hidden name=h value=x><input type=submit name=go value=Go></form>",
                          "http://127.0.0.1:9/page.html");
    ASSERT_NE(page, nullptr);
    auto inputs = elements(page, {HTML_INPUT});
    auto selects = elements(page, {HTML_SELECT});
    ASSERT_EQ(inputs.size(), 6u);
    ASSERT_EQ(selects.size(), 1u);
    Edr_Node *text = inputs[0], *box = inputs[1], *r1 = inputs[2], *r2 = inputs[3];

    Edr_NodeEvent click = clickEvent();
    ASSERT_EQ(Edr_Doc_postEvent(page, box, &click), 0);
    ASSERT_EQ(Edr_Doc_postEvent(page, selects[0], &click), 0);
    ASSERT_EQ(Edr_Doc_postEvent(page, r2, &click), 0); /* the events are handled in order */
    EXPECT_TRUE(waitUntil([&] { return selected(box) == 1 && selected(r2) == 1 && selected(r1) == 0; }))
        << selected(box) << selected(r1) << selected(r2);

    // Typing: each key is taken; backspace deletes, left moves the cursor back.
    Widget *field = Widget_ofNode(text);
    for (int key : {int('h'), int('i'), int(FORM_KEY_BACKSPACE), int('o'), int(FORM_KEY_LEFT), int('w')}) {
        SCOPED_TRACE(key);
        Edr_NodeEvent ev = keyEvent(text, key);
        EXPECT_EQ(Widget_handleEvent(field, &ev), 0);
        EXPECT_EQ(ev.defaultPrevented, 1);
    }
    char16_t *typed = nullptr;
    ASSERT_EQ(Widget_getText(field, &typed), 0);
    EXPECT_EQ(std::u16string(typed ? typed : u""), u"hwo");
    Pal_Mem_free(typed);
    // Up is the focus's to move, not the field's.
    Edr_NodeEvent up = keyEvent(text, FORM_KEY_UP);
    EXPECT_EQ(Widget_handleEvent(field, &up), 0);
    EXPECT_EQ(up.defaultPrevented, 0);

    const size_t before = count();
    Edr_NodeEvent enter = keyEvent(text, FORM_KEY_ENTER);
    EXPECT_EQ(Widget_handleEvent(field, &enter), 0);
    EXPECT_EQ(enter.defaultPrevented, 1);
    ASSERT_TRUE(waitUntil([&] { return count() > before; }));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_NE(sent[before].url.find("/a?t=hwo&c=on&r=2&s=b&h=x&go=Go"), std::string::npos) << sent[before].url;
}

// The handler calls the installed routine for a tap, for Select and (in a one-line field) for
// Enter, never for other keys; a disabled control takes nothing and calls nothing.
TEST_F(FormSubmitTest, TheInstalledActivationRunsOnlyForActivations)
{
    Edr_Doc *page = parse("<input type=button value=B><input name=t><textarea name=a></textarea>",
                          "http://127.0.0.1:9/page.html");
    ASSERT_NE(page, nullptr);
    auto inputs = elements(page, {HTML_INPUT, HTML_TEXTAREA});
    ASSERT_EQ(inputs.size(), 3u);
    g_clicks = 0;
    g_keys = 0;
    for (Edr_Node *n : inputs)
        ASSERT_EQ(Widget_setActivateCallback(Widget_ofNode(n), countActivation), 0);
    Widget *button = Widget_ofNode(inputs[0]), *field = Widget_ofNode(inputs[1]), *area = Widget_ofNode(inputs[2]);

    // The core's click on the button (an element a link could surround).
    Edr_NodeEvent click = clickEvent();
    ASSERT_EQ(Edr_Doc_postEvent(page, inputs[0], &click), 0);
    ASSERT_TRUE(waitUntil([] { return g_clicks == 1; }));
    const struct {
        Widget *w;
        Edr_Node *n;
        int key;
        int keys; /* routine calls for keys after it */
        int taken;
    } cases[] = {
        {button, inputs[0], 'x', 0, 0},
        {button, inputs[0], FORM_KEY_SELECT, 1, 1},
        {field, inputs[1], 'x', 1, 1},
        {field, inputs[1], FORM_KEY_ENTER, 2, 1},
        {field, inputs[1], FORM_KEY_SELECT, 3, 1},
        {area, inputs[2], FORM_KEY_ENTER, 3, 1}, /* a line break, no activation */
        {area, inputs[2], FORM_KEY_SELECT, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        Edr_NodeEvent ev = keyEvent(c.n, c.key);
        EXPECT_EQ(Widget_handleEvent(c.w, &ev), 0);
        EXPECT_EQ(g_keys.load(), c.keys);
        EXPECT_EQ(ev.defaultPrevented, c.taken);
    }
    char16_t *text = nullptr;
    ASSERT_EQ(Widget_getText(area, &text), 0);
    EXPECT_EQ(std::u16string(text ? text : u""), u"\r\n");
    Pal_Mem_free(text);

    ASSERT_EQ(Widget_setEnabled(button, 0), 0);
    Edr_NodeEvent tap = clickEvent(inputs[0]);
    EXPECT_EQ(Widget_handleEvent(button, &tap), 0);
    EXPECT_EQ(tap.defaultPrevented, 0);
    EXPECT_EQ(g_clicks.load(), 1);

    EXPECT_EQ(Widget_handleEvent(nullptr, &tap), WIDGET_ERR_INVALID);
    EXPECT_EQ(Widget_handleEvent(field, nullptr), WIDGET_ERR_INVALID);
    EXPECT_EQ(Widget_setActivateCallback(nullptr, countActivation), WIDGET_ERR_INVALID);
}
