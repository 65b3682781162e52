// Form controls made while a page is parsed: each control's widget, what it was fed from its
// element, the list a select builds from its options, the form it belongs to, and markup
// inserted into a parsed page.
#include <chrono>

#include "edr_form.h"
#include "form.h"
#include "html_fixture.h"
#include "widget.h"

namespace {

class HtmlControls : public HtmlEngineTest {};

std::string u8(const char16_t *s) { return s ? utf8(std::u16string(s)) : std::string("-"); }

// The form Widget_getForm hands out for the control's node (its reference released at once).
Edr_Node *formOf(Edr_Doc *doc, Edr_Node *control)
{
    Edr_Node *form = nullptr;
    EXPECT_EQ(Widget_getForm(Widget_ofNode(control), &form), 0);
    if (form)
        Edr_Obj_release(doc, form);
    return form;
}

std::string u8Free(char16_t *s)
{
    std::string out = u8(s);
    Pal_Mem_free(s);
    return out;
}

// The options of a list: label=value, "*" when selected.
std::string options(Widget *list)
{
    std::string out;
    for (int i = 0; i < Widget_childCount(list); i++) {
        Widget *o = Widget_childAt(list, i);
        int type = 0;
        Widget_getControlType(o, &type);
        if (type != CONTROL_OPTION)
            continue;
        char16_t *label = nullptr;
        Widget_getEditText(o, &label);
        int selected = 0;
        Widget_isSelected(o, &selected);
        out += (out.empty() ? "" : ",") + u8Free(label) + "=" + u8(Widget_getDefaultValue(o)) + (selected ? "*" : "");
    }
    return out;
}

// Every control of the page in document order: element type code, name, default value, and the
// label (buttons), options (lists) or checked mark; "@n" when it belongs to the page's n-th form.
std::string controls(Edr_Doc *doc)
{
    std::vector<Edr_Node *> forms;
    std::string out;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        if (Edr_Node_getType(n) == EDR_NODE_GROUP && elementOf(doc, n) == HTML_FORM)
            forms.push_back(n);
        if (Widget *w = Widget_ofNode(n)) {
            int type = 0;
            Widget_getControlType(w, &type);
            out += (out.empty() ? "" : " ") + std::to_string(type) + ":" + u8Free(Widget_getName(w)) + "=" +
                   u8(Widget_getDefaultValue(w));
            if (type == CONTROL_SELECT)
                out += "(" + options(w) + ")";
            if (type >= CONTROL_BUTTON && type <= CONTROL_BUTTON_SUBMIT)
                out += "[" + u8Free(Widget_getLabel(w)) + "]";
            int checked = 0;
            if (Widget_isDefaultChecked(w, &checked) == 0 && checked)
                out += "*";
            Edr_readLock(doc);
            Edr_Node *form = Edr_Form_findForm(doc, n);
            Edr_readUnlock(doc);
            for (size_t i = 0; i < forms.size(); i++)
                if (forms[i] == form)
                    out += "@" + std::to_string(i + 1);
        }
        eachChild(n, walk);
    };
    walk(Edr_Doc_getRoot(doc));
    return out;
}

TEST_F(HtmlControls, EachElementBecomesItsControlWhileThePageIsRead)
{
    struct Case {
        const char *page, *expect;
    } cases[] = {
        {"<input name=a value=1><input type=CHECKBOX name=c checked><input type=radio name=r value=x>",
         "16:a=1 48:c=on* 64:r=x"},
        {"<input type=bogus name=t><input type=password name=p><input type=hidden name=h value=' v '>",
         "16:t=- 32:p=- 128:h= v "},
        {"<button name=b value=go type=reset>Press  <b>me</b>\n now</button><button>x</button>",
         "2:b=go[Press me now] 3:-=-[x]"},
        // An option without a value takes its text with white space normalised; text between
        // options and outside any option belongs to nobody.
        {"<select name=s>junk<option value=1>One<option selected>  Two\n two </option> gap <option>3</select>",
         "256:s=-(One=1,Two two=Two two*,3=3)"},
        // Options inside a group belong to the enclosing select.
        {"<select name=g><optgroup label=A><option>a1<option>a2</optgroup><optgroup label=B><option>b1"
         "</optgroup></select>",
         "256:g=-(a1=a1*,a2=a2,b1=b1)"},
        // A select start inside a select closes the first; the second select opens nothing.
        {"<select name=one><option>1<select name=two><option>2</select><input name=after>",
         "256:one=-(1=1*) 16:after=-"},
        // Controls inside a button are dropped, and so is a button inside a button.
        {"<button name=outer>a<input name=in>b<button name=inner>c</button>d</button>",
         "3:outer=-[abc]"},
        // A button left open ends with the cell, block or form that holds it (or at a new cell),
        // so the controls after it are kept; an inline end tag does not end it, and elements of
        // its own (a block, a table) close inside it as usual.
        {"<table><tr><td><button name=b>Go</td><td><input name=after></td></tr></table>",
         "3:b=-[Go] 16:after=-"},
        {"<table><tr><td><button name=b>Go<b>x<td><input name=c><tr><td><button name=d>D<tr><td>"
         "<input name=e></table>",
         "3:b=-[Gox] 16:c=- 3:d=-[D] 16:e=-"},
        {"<div><button name=b>Go<span>x</div><input name=after>", "3:b=-[Gox] 16:after=-"},
        {"<form><div><button name=b>Go<p>x</div></form><input name=out>", "3:b=-[Gox]@1 16:out=-"},
        {"<form><button name=b>Go<p>x</form><input name=out>", "3:b=-[Gox]@1 16:out=-"},
        {"<span><button name=b>Go</span><input name=in>d</button><input name=after>",
         "3:b=-[God] 16:after=-"},
        {"<div><button name=b>a<div>b</div><table><tr><td>c<td>d</table>e</button><input name=after></div>",
         "3:b=-[abcde] 16:after=-"},
        // Any heading's end ends a button left open in a heading; a block of the token's kind
        // opened inside the button takes the token itself.
        {"<h1><button name=b>x</h2><input name=c>", "3:b=-[x] 16:c=-"},
        {"<div><button name=b>x<div>y</div>z</div><input name=c>", "3:b=-[xyz] 16:c=-"},
        // A label's for is handed to the control open around it, which drops it: nothing changes.
        {"<form><label for=q>Query</label><input id=q name=q value=v><button name=b>Go <label for=q>here"
         "</label></button></form>",
         "16:q=v@1 3:b=-[Go here]@1"},
        // An option outside any select is ignored with its text.
        {"<p>x<option value=o>lost</option>y</p><input name=z>", "16:z=-"},
        // A textarea's value: one line break after the tag is not part of it, later ones are.
        {"<textarea name=t1>\nline</textarea><textarea name=t2>\n\nsecond\nthird</textarea>",
         "1024:t1=line 1024:t2=\r\nsecond\r\nthird"},
        // A form closed by an implied close keeps taking controls; its end tag ends it.
        {"<form><table><tr><td><input name=in1></td></tr></table></form><input name=out>"
         "<table><form><tr><td><input name=late></td></tr></form></table><input name=after>",
         "16:in1=-@1 16:out=- 16:late=-@2 16:after=-"},
        // A form's end tag ends the form even inside a block that stays open: the controls after
        // it in that block (still inside the form's node) belong to no form.
        {"<form><div><input name=in></form><input name=late></div><input name=out>",
         "16:in=-@1 16:late=- 16:out=-"},
        {"<form><div><span></form><select name=s><option>1</select><button name=b>B</button></span></div>",
         "256:s=-(1=1*) 3:b=-[B]"},
        // A block's end closing the form by implication does not end it.
        {"<div><form><input name=a></div><input name=b></form><input name=c>", "16:a=-@1 16:b=-@1 16:c=-"},
        // An unclosed select at the end of the page is still built.
        {"<form><select name=open><option>1<option selected>2", "256:open=-(1=1,2=2*)@1"},
    };
    for (const Case &c : cases) {
        Edr_Doc *doc = page(std::string("<html><body>") + c.page);
        EXPECT_EQ(controls(doc), c.expect) << c.page;
    }
}

TEST_F(HtmlControls, TextHeldInAListStaysOutOfThePage)
{
    Edr_Doc *doc = page("<select><option>a</option> between <optgroup label=g><option>b</optgroup></select>");
    EXPECT_EQ(dumpPage(doc), "<select><option>a</option><option>b</option></select>");
}

TEST_F(HtmlControls, MarkupInsertedLaterGetsItsControlsAndForm)
{
    Edr_Doc *doc = page("<form action=send><div id=d></div></form>");
    Edr_Node *div = findElement(doc, Edr_Doc_getRoot(doc), HTML_DIV);
    ASSERT_NE(div, nullptr);
    Edr_AgentOps table{};
    ASSERT_EQ(Html_registerAgent(ctx, &table), 0);
    EXPECT_EQ(HtmlAgent_insertMarkup(ctx, &table, doc, div,
                                     u"<input name=q value=v><select name=s><option>1<option>2</select>", 1),
              0);
    Pal_Mem_free(table.data);
    EXPECT_EQ(controls(doc), "16:q=v@1 256:s=-(1=1*,2=2)@1");
}

// Markup inserted where the page's own form had already ended takes the form that holds the
// place (as inserted markup always does), and markup inserted outside any form takes none.
TEST_F(HtmlControls, InsertedMarkupTakesTheFormAroundItsPlace)
{
    Edr_Doc *doc = page("<form action=send><div id=d><input name=a></form></div></form><p>after</p>");
    Edr_Node *div = findElement(doc, Edr_Doc_getRoot(doc), HTML_DIV);
    Edr_Node *para = findElement(doc, Edr_Doc_getRoot(doc), HTML_P);
    ASSERT_TRUE(div && para);
    Edr_AgentOps table{};
    ASSERT_EQ(Html_registerAgent(ctx, &table), 0);
    EXPECT_EQ(HtmlAgent_insertMarkup(ctx, &table, doc, div, u"<input name=in>", 1), 0);
    EXPECT_EQ(HtmlAgent_insertMarkup(ctx, &table, doc, para, u"<input name=out>", 1), 0);
    Pal_Mem_free(table.data);
    EXPECT_EQ(controls(doc), "16:a=-@1 16:in=-@1 16:out=-");
}

// A control whose form was removed and freed belongs to no form, also once later markup makes a
// new form node at the freed form's address: it is not counted in that form, and checking a radio
// button of the new form with the same name leaves it checked.
TEST_F(HtmlControls, AControlOfAFreedFormJoinsNoLaterForm)
{
    Edr_Doc *doc = page("<div><form action=a><input name=a></div><input type=radio name=r checked></form><p>x</p>");
    EXPECT_EQ(controls(doc), "16:a=-@1 64:r=-*@1");
    Edr_Node *form = findElement(doc, Edr_Doc_getRoot(doc), HTML_FORM);
    Edr_Node *para = findElement(doc, Edr_Doc_getRoot(doc), HTML_P);
    ASSERT_TRUE(form && para);
    auto radios = [&] {
        std::vector<Edr_Node *> out;
        std::function<void(Edr_Node *)> find = [&](Edr_Node *n) {
            int type = 0;
            if (Widget *w = Widget_ofNode(n); w && Widget_getControlType(w, &type) == 0 && type == CONTROL_RADIO)
                out.push_back(n);
            eachChild(n, find);
        };
        find(Edr_Doc_getRoot(doc));
        return out;
    };
    ASSERT_EQ(radios().size(), 1u);
    Edr_Node *b = radios()[0];
    EXPECT_EQ(formOf(doc, b), form);
    Edr_readLock(doc);
    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(doc, form), 0); /* removing takes it over */
    Edr_readUnlock(doc);
    ASSERT_EQ(Edr_Obj_remove(doc, form), 0);
    Edr_Doc_collectDeleted(doc);
    Edr_Doc_freeNodes(doc);
    EXPECT_EQ(controls(doc), "64:r=-*");

    // New forms until one lands where the old one was (the allocator hands freed nodes out
    // again soon); b must stay without a form whichever address the new ones get.
    Edr_AgentOps table{};
    ASSERT_EQ(Html_registerAgent(ctx, &table), 0);
    bool reused = false;
    for (int i = 0; i < 50 && !reused; i++) {
        ASSERT_EQ(HtmlAgent_insertMarkup(ctx, &table, doc, para, u"<form action=evil><input type=radio name=r></form>", 1),
                  0);
        // Only a form counts: a control or text node of the inserted markup may take the address
        // too, which leaves nothing at it for the checks below to ask about.
        std::function<void(Edr_Node *)> look = [&](Edr_Node *n) {
            reused = reused || (n == form && Edr_Node_getType(n) == EDR_NODE_GROUP && elementOf(doc, n) == HTML_FORM);
            eachChild(n, look);
        };
        look(Edr_Doc_getRoot(doc));
        Edr_readLock(doc);
        Edr_Node *got = Edr_Form_findForm(doc, b);
        Edr_readUnlock(doc);
        EXPECT_EQ(got, nullptr) << "after " << i + 1 << " inserted forms";
        EXPECT_EQ(formOf(doc, b), nullptr) << "after " << i + 1 << " inserted forms";
    }
    // Other allocations may have taken the place meanwhile: new groups until one lands there,
    // made a form as the reader makes one, with a radio button read into it.
    Edr_readLock(doc);
    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(doc, para), 0);
    Edr_readUnlock(doc);
    for (int i = 0; i < 100000 && !reused; i++) {
        Edr_Node *g = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, para, EDR_POS_LAST_CHILD, HTML_FORM, &g), 0);
        if ((reused = g == form)) {
            ASSERT_EQ(Edr_Form_create(doc, g, nullptr), 0);
            EXPECT_EQ(Edr_Doc_closeOpenForm(doc), 0);
            EXPECT_EQ(HtmlAgent_insertMarkup(ctx, &table, doc, g, u"<input type=radio name=r>", 1), 0);
        }
        Edr_Obj_release(doc, g);
    }
    Edr_Obj_release(doc, para);
    Pal_Mem_free(table.data);
    if (!reused)
        GTEST_SKIP() << "no new form took the freed form's address";
    Edr_readLock(doc);
    EXPECT_EQ(Edr_Form_findForm(doc, b), nullptr);
    Edr_readUnlock(doc);
    EXPECT_EQ(formOf(doc, b), nullptr) << "the control's form is the new form at the freed one's address";
    Edr_Node *other = nullptr;
    for (Edr_Node *n : radios()) {
        Edr_readLock(doc);
        if (Edr_Form_findForm(doc, n) == form)
            other = n;
        Edr_readUnlock(doc);
    }
    ASSERT_NE(other, nullptr) << "no radio button of the form at the freed form's address";
    EXPECT_EQ(Form_activate(doc, other, nullptr), 1);
    int on = 0;
    Widget_isSelected(Widget_ofNode(other), &on);
    EXPECT_EQ(on, 1);
    Widget_isSelected(Widget_ofNode(b), &on);
    EXPECT_EQ(on, 1) << "a radio of the new form cleared one of the freed form";
}

// The same without waiting on the allocator: a new form record made on a node stands for a new
// form at an old form's place. The controls registered with the old record belong to no form, and
// radio buttons of one name in two forms stay apart.
TEST_F(HtmlControls, AControlBelongsToTheFormRecordItWasRegisteredWith)
{
    Edr_Doc *doc = page("<form action=a><input type=radio name=r checked></form>"
                        "<form action=b><input type=radio name=r checked></form>");
    EXPECT_EQ(controls(doc), "64:r=-*@1 64:r=-*@2");
    Edr_Node *first = findElement(doc, Edr_Doc_getRoot(doc), HTML_FORM);
    ASSERT_NE(first, nullptr);
    Edr_readLock(doc);
    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(doc, first), 0);
    Edr_readUnlock(doc);
    EXPECT_EQ(Edr_Form_create(doc, first, nullptr), 0);
    EXPECT_EQ(Edr_Doc_closeOpenForm(doc), 0);
    Edr_Obj_release(doc, first);
    EXPECT_EQ(controls(doc), "64:r=-* 64:r=-*@2");
    // The control's own form query agrees: the first radio has none, the second its form.
    std::vector<Edr_Node *> radios;
    std::function<void(Edr_Node *)> find = [&](Edr_Node *n) {
        if (Widget_ofNode(n))
            radios.push_back(n);
        eachChild(n, find);
    };
    find(Edr_Doc_getRoot(doc));
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_EQ(formOf(doc, radios[0]), nullptr);
    Edr_Node *second = formOf(doc, radios[1]);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);
}

// The form a page leaves open stays the document's open form (held, so removing it frees
// nothing under the reader) until the reader closes it; a form's end in markup inserted
// elsewhere later does not close it.
TEST_F(HtmlControls, TheOpenFormIsHeldAndOnlyItsOwnEndClosesIt)
{
    Edr_Doc *doc = page("<div id=d></div><form action=a><input name=a>");
    Edr_Node *form = findElement(doc, Edr_Doc_getRoot(doc), HTML_FORM);
    Edr_Node *div = findElement(doc, Edr_Doc_getRoot(doc), HTML_DIV);
    ASSERT_TRUE(form && div);
    EXPECT_EQ(doc->openForm, form);
    Edr_AgentOps table{};
    ASSERT_EQ(Html_registerAgent(ctx, &table), 0);
    EXPECT_EQ(HtmlAgent_insertMarkup(ctx, &table, doc, div, u"<b>x</b></form>", 1), 0);
    Pal_Mem_free(table.data);
    EXPECT_EQ(doc->openForm, form);

    Edr_readLock(doc);
    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(doc, form), 0); /* removing takes it over */
    Edr_readUnlock(doc);
    ASSERT_EQ(Edr_Obj_remove(doc, form), 0);
    Edr_Doc_collectDeleted(doc);
    Edr_Doc_freeNodes(doc);
    Edr_readLock(doc);
    const bool live = Edr_Node_addRefUnlessDeleted(doc, form) == 0;
    Edr_readUnlock(doc);
    ASSERT_TRUE(live) << "the open form was freed while the reader could still fill it";
    Edr_Obj_release(doc, form);
    EXPECT_EQ(Edr_Doc_closeOpenForm(doc), 0);
    EXPECT_EQ(doc->openForm, nullptr);
    Edr_Doc_collectDeleted(doc);
    Edr_Doc_freeNodes(doc);
}

// Markup inserted while the page's own form is being read (here between two of its controls)
// brings a form of its own: that form is the open one until its end, then the page's form is the
// open form again, still held, and the page's later controls are its own.
struct InsertWhileFormOpen {
    Engine_Context *ctx;
    Edr_Doc *doc;
    Edr_AgentOps *table;
    Edr_Node *openBefore = nullptr, *openAfter = nullptr;
    int inserted = 0;
    int rc = 0;

    static int hook(void *user, HtmlParser *p, HtmlInput *in, int empty)
    {
        auto *self = static_cast<InsertWhileFormOpen *>(user);
        const char16_t *tok = in->window + in->tokenStart;
        const HtmlAttrSlots &name = p->slots[0];
        const bool marker = name.nameOffset >= 0 && name.nameLength == 2 &&
                            std::u16string(tok + name.nameOffset, 2) == u"hr";
        int rc = HtmlParser_dispatchToken(self->ctx, p, in, empty);
        if (rc || !marker || self->inserted++)
            return rc;
        self->openBefore = static_cast<Edr_Node *>(self->doc->openForm);
        Edr_Node *div = findElement(self->doc, Edr_Doc_getRoot(self->doc), HTML_DIV);
        self->rc = div ? HtmlAgent_insertMarkup(self->ctx, self->table, self->doc, div,
                                                u"<form action=inserted><input name=in></form>", 1)
                       : -1;
        self->openAfter = static_cast<Edr_Node *>(self->doc->openForm);
        return rc;
    }
};

TEST_F(HtmlControls, AFormInsertedWhileThePagesFormIsReadLeavesItOpen)
{
    Edr_Doc *doc = newDoc();
    Edr_AgentOps table{};
    ASSERT_EQ(Html_registerAgent(ctx, &table), 0);
    InsertWhileFormOpen insert{ctx, doc, &table};
    const std::string page = "<div id=d></div><form action=page><input name=a><hr><input name=later></form><p>x";
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory(page.data(), page.size(), nullptr, nullptr, &s), 0);
    HtmlSource src;
    HtmlSource_fromEdrStream(&src, s);
    EXPECT_EQ(HtmlParser_runWithHook(ctx, doc, &src, Edr_Doc_getRoot(doc), InsertWhileFormOpen::hook, &insert), 0);
    Edr_Stream_close(s);
    Pal_Mem_free(table.data);
    ASSERT_EQ(insert.inserted, 1);
    EXPECT_EQ(insert.rc, 0);

    // Document order: the inserted form (in the div) is the first, the page's the second.
    std::vector<Edr_Node *> forms;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        if (Edr_Node_getType(n) == EDR_NODE_GROUP && elementOf(doc, n) == HTML_FORM)
            forms.push_back(n);
        eachChild(n, walk);
    };
    walk(Edr_Doc_getRoot(doc));
    ASSERT_EQ(forms.size(), 2u);
    Edr_Node *inserted = forms[0], *pageForm = forms[1];
    EXPECT_EQ(insert.openBefore, pageForm);
    EXPECT_EQ(insert.openAfter, pageForm) << "the inserted form took the page's form over";
    EXPECT_EQ(controls(doc), "16:in=-@1 16:a=-@2 16:later=-@2");
    // The page's own end closed it and gave its hold back. Attaching each control posted a change
    // event, and the document's event thread holds the target's ancestors (a form among them)
    // while it dispatches one: the holds are counted once those events are done with.
    EXPECT_EQ(doc->openForm, nullptr);
    Event_waitIdle(doc->events);
    EXPECT_EQ(Edr_Node_refCount(pageForm), Edr_Node_refCount(inserted));
    EXPECT_EQ(Edr_Node_refCount(pageForm), 0);
}

// Thousands of unclosed elements inside an open button followed by as many block end tags: each
// end tag is answered without walking the whole chain (the page took minutes when it was walked
// once per tag; it takes well under a second).
TEST_F(HtmlControls, ABlockEndInsideADeepButtonIsAnsweredAtOnce)
{
    const int n = 12000;
    std::string page_ = "<div><button name=b><div>";
    for (int i = 0; i < n; i++)
        page_ += "<label>";
    for (int i = 0; i < n; i++)
        page_ += "</div>";
    page_ += "<input name=after>";
    auto start = std::chrono::steady_clock::now();
    page(page_); /* parsed without error */
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0);
}

TEST_F(HtmlControls, ManyOptionsAndAHugeTextAreaKeepTheirCounts)
{
    std::string page_ = "<select name=s>";
    for (int i = 0; i < 70000; i++)
        page_ += "<option>" + std::to_string(i);
    page_ += "</select><textarea name=t>" + std::string(100000, 'x') + "</textarea>";
    Edr_Doc *doc = page(page_);
    Edr_Node *select = findElement(doc, Edr_Doc_getRoot(doc), HTML_SELECT);
    Edr_Node *area = findElement(doc, Edr_Doc_getRoot(doc), HTML_TEXTAREA);
    ASSERT_TRUE(select && area);
    size_t count = 0;
    ASSERT_EQ(Widget_getOptionCount(Widget_ofNode(select), &count), 0);
    EXPECT_EQ(count, 70000u);
    EXPECT_EQ(std::u16string(Widget_getDefaultValue(Widget_ofNode(area))).size(), 100000u);
}

} // namespace
