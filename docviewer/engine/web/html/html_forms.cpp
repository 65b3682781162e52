// Form controls while a page is parsed: each input, button, select (with its options) and text
// area gets its widget when its element opens, fed with the element's attributes; the text read
// inside it becomes its label, option text or default value when it closes, and the built widget
// is attached to the element's node then. A form element makes its form record the document's
// current form, which takes the controls that follow until its end tag.
#include "html_parser.h"

#include <cstring>
#include <string>

#include "edr_form.h"
#include "form.h"
#include "html_elements.h"
#include "pal_mem.h"
#include "url.h"
#include "ustring.h"
#include "widget.h"

namespace {


bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

int attrId(const char *name)
{
    // The names asked are this file's literals, a dozen of them: each thread remembers their ids.
    thread_local const char *names[16];
    thread_local int ids[16];
    for (int i = 0; i < 16 && names[i]; i++)
        if (names[i] == name)
            return ids[i];
    char16_t n16[32];
    size_t n = strlen(name);
    if (n >= 32)
        return 0;
    for (size_t i = 0; i < n; i++)
        n16[i] = (unsigned char)name[i];
    const int id = HtmlAttr_lookup(n16, n);
    for (int i = 0; i < 16; i++)
        if (!names[i]) {
            names[i] = name;
            ids[i] = id;
            break;
        }
    return id;
}

std::u16string attr(Edr_Doc *doc, Edr_Node *node, const char *name, bool *present = nullptr, bool wantText = true)
{
    if (present)
        *present = false;
    std::u16string out;
    char16_t *text = nullptr;
    if (!strcmp(name, "name")) {
        Edr_Obj_getName(doc, node, &text);
    } else if (!strcmp(name, "alt")) {
        Edr_Obj_getExtraText(doc, node, &text);
    } else {
        // Read in place under the read lock: a page of thousands of controls asks several
        // attributes of each, and a copy of the element's whole attribute rule per question was
        // most of the time its controls took.
        const int id = attrId(name);
        Edr_readLock(doc);
        const Edr_GroupExt *ext = id && node && Edr_Node_getType(node) == EDR_NODE_GROUP ? node->u.group.ext : nullptr;
        const Edr_StyleValue *v = ext && ext->rules[0] ? Edr_Rule_findProperty(ext->rules[0], id) : nullptr;
        if (v) {
            // A flag's presence is all that is asked: its text is not made.
            text = present && !wantText ? nullptr : HtmlAttr_valueText(id, v);
            if (!text)
                text = (char16_t *)Pal_Mem_calloc(1, sizeof(char16_t)); /* present without a value */
        }
        Edr_readUnlock(doc);
    }
    if (text) {
        if (present)
            *present = true;
        out = text;
        Pal_Mem_free(text);
    }
    return out;
}

bool flagAttr(Edr_Doc *doc, Edr_Node *node, const char *name)
{
    bool present = false;
    attr(doc, node, name, &present, false);
    return present;
}

bool equalsIgnoringCase(const std::u16string &a, const char *b)
{
    size_t n = strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char16_t c = a[i] >= 'A' && a[i] <= 'Z' ? char16_t(a[i] + 32) : a[i];
        if (c != (char16_t)b[i])
            return false;
    }
    return true;
}

int32_t number(const std::u16string &s)
{
    size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        i++;
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++)
        if ((v = v * 10 + (s[i] - '0')) > 100000)
            v = 100000; /* columns and rows beyond any screen */
    return (int32_t)v;
}

// The text inside a node (read lock held).
void collectText(const Edr_Node *n, std::u16string &out, int depth = 0)
{
    for (const Edr_Node *c = Edr_Node_getFirstChild(n); c && depth < 64; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_TEXT)
            out.append(c->u.text.chars, (size_t)(c->u.text.count > 0 ? c->u.text.count : 0));
        else if (Edr_Node_getType(c) == EDR_NODE_GROUP)
            collectText(c, out, depth + 1);
    }
}

std::u16string normalised(const std::u16string &s)
{
    std::u16string o;
    bool space = false;
    for (char16_t c : s) {
        if (isSpace(c)) {
            space = !o.empty();
            continue;
        }
        if (space)
            o += u' ';
        space = false;
        o += c;
    }
    return o;
}

int makeForm(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *node)
{
    Edr_Form *f = nullptr;
    int rc = Edr_Form_create(doc, node, &f);
    if (rc)
        return rc;
    bool hasAction = false;
    std::u16string action = attr(doc, node, "action", &hasAction);
    Url *url = nullptr;
    if (hasAction && !normalised(action).empty()) {
        Url *base = nullptr;
        Edr_Doc_getBaseUrl(doc, &base);
        if (!base)
            Edr_Doc_getUrl(doc, &base);
        std::u16string trimmed = normalised(action);
        url = Url_fromStringWithBase(ctx, trimmed.c_str(), base);
        Url_destroy(base);
    }
    std::u16string method = attr(doc, node, "method"), enc = attr(doc, node, "enctype");
    bool hasCharset = false, hasTarget = false;
    std::u16string charset = attr(doc, node, "accept-charset", &hasCharset);
    std::u16string target = attr(doc, node, "target", &hasTarget);
    int m = equalsIgnoringCase(method, "post") ? FORM_METHOD_POST : FORM_METHOD_GET;
    int e = equalsIgnoringCase(enc, "multipart/form-data") ? FORM_ENC_MULTIPART
            : equalsIgnoringCase(enc, "text/plain")       ? FORM_ENC_TEXT
                                                           : FORM_ENC_URLENCODED;
    return Edr_Form_setAttributes(f, url, m, e, hasCharset ? charset.c_str() : nullptr,
                                  hasTarget ? target.c_str() : nullptr);
}

int inputType(const std::u16string &t)
{
    static const struct {
        const char *word;
        int code;
    } kTypes[] = {{"text", 16},  {"password", 32}, {"checkbox", 48}, {"radio", 64},   {"submit", 80},
                  {"reset", 96}, {"file", 112},    {"hidden", 128},  {"image", 144}, {"button", 160}};
    for (const auto &k : kTypes)
        if (equalsIgnoringCase(t, k.word))
            return k.code;
    return 0;
}

bool isControl(int element)
{
    return element == HTML_BUTTON || element == HTML_INPUT || element == HTML_OPTGROUP || element == HTML_OPTION ||
           element == HTML_SELECT || element == HTML_TEXTAREA;
}

int applyCommon(Edr_Doc *doc, Edr_Node *node, Widget *w)
{
    std::u16string name = attr(doc, node, "name");
    int rc = name.empty() && !flagAttr(doc, node, "name") ? 0 : Widget_setName(w, name.data(), name.size());
    bool disabled = flagAttr(doc, node, "disabled");
    if (!rc && disabled)
        rc = Widget_setEnabled(w, 0);
    return rc;
}


// The text read inside a node.
std::u16string textOf(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    std::u16string text;
    collectText(node, text);
    Edr_readUnlock(doc);
    return text;
}

void dropHeld(HtmlParser *p, Edr_Node **node)
{
    Edr_Obj_release(p->doc, *node);
    *node = nullptr;
}

int hold(HtmlParser *p, Edr_Node *node, Edr_Node **out)
{
    return Edr_Obj_addRef(p->doc, node, out);
}

// The built widget attached to its node and added to the form that was current when the control
// started (a button left open may outlive its form's end tag); the widget is gone on failure.
int attachControl(HtmlParser *p, Widget *w, Edr_Node *node, Edr_Node *form)
{
    int rc = Widget_build(w);
    if (!rc)
        rc = Widget_attach(w, p->doc, node);
    if (rc) {
        Widget_destroy(w);
        return rc;
    }
    // That form, not the one around the node: a form's end tag inside a block ends the form
    // while the block stays open.
    Edr_Doc_addFormControl(p->doc, form, node);
    return 0;
}

int feedInput(HtmlParser *p, Widget *w, Edr_Node *node, int type, const char16_t *token, const HtmlAttrSlots *slots)
{
    Edr_Doc *doc = p->doc;
    int rc = applyCommon(doc, node, w);
    if (!rc)
        rc = HtmlParser_setControlValue(p, w, node, attrId("value"), HTML_INPUT);
    if (!rc && flagAttr(doc, node, "checked"))
        rc = Widget_setChecked(w, 1);
    if (!rc && flagAttr(doc, node, "readonly"))
        rc = Widget_setEditable(w, 0);
    if (!rc)
        rc = HtmlParser_setControlNumber(p, w, node, attrId("size"), HTML_INPUT);
    if (!rc)
        rc = HtmlParser_setControlNumber(p, w, node, attrId("maxlength"), HTML_INPUT);
    if (!rc && equalsIgnoringCase(attr(doc, node, "autocomplete"), "off"))
        rc = Widget_setAutocomplete(w, 0);
    std::u16string alt = attr(doc, node, "alt");
    if (!rc && type == CONTROL_IMAGE)
        rc = alt.empty() ? Widget_setLabel(w, u"Submit", 6) : Widget_setLabel(w, alt.data(), alt.size());
    // An image input shows its picture; its label stays the picture's alternative text.
    Url *picture = nullptr;
    if (!rc && type == CONTROL_IMAGE && (rc = HtmlParser_inputPicture(p, token, slots, &picture)) == 0 && picture)
        rc = Widget_setImageSource(w, picture, 96);
    return rc;
}

// Line feeds become CR LF and lone carriage returns go. The tree already lacks the one line break
// after the start tag, so a second one is the value's own first line.
std::u16string textareaValue(const std::u16string &raw)
{
    std::u16string text;
    for (char16_t c : raw) {
        if (c == '\r')
            continue;
        if (c == '\n')
            text += u"\r\n";
        else
            text += c;
    }
    return text;
}

int finishOption(HtmlParser *p)
{
    Widget *o = p->option;
    p->option = nullptr;
    p->optionPending = 0;
    int rc = 0;
    if (o) {
        std::u16string text = normalised(textOf(p->doc, p->optionNode));
        rc = Widget_setEditText(o, text.data(), text.size());
        if (!rc && !p->optionHasValue)
            rc = Widget_setDefaultValue(o, text.data(), text.size());
        if (!rc)
            rc = Widget_build(o);
        if (!rc)
            rc = p->select ? Widget_insertOption(p->select, o, -1) : WIDGET_ERR_INVALID;
        if (rc)
            Widget_destroy(o);
    }
    dropHeld(p, &p->optionNode);
    return rc;
}

// The list's rows and selection settled once all its options are in.
int settleSelect(HtmlParser *p, Widget *w)
{
    int multiple = flagAttr(p->doc, p->selectNode, "multiple");
    int defaulted = 0, rc = 0;
    Widget_listRowsDefaulted(w, &defaulted);
    if (multiple && defaulted) {
        size_t count = 0;
        Widget_getOptionCount(w, &count);
        rc = Widget_setListRows(w, count > 4 ? 4 : (int32_t)count);
    }
    // The list's build starts at its first row: the chosen option is brought into view after it.
    if (!rc)
        rc = Widget_build(w);
    if (!rc)
        rc = Widget_restoreDefaultSelection(w);
    return rc;
}

} // namespace

int HtmlParser_filterControlTag(Engine_Context *ctx, HtmlParser *p, int element, int *kind)
{
    (void)ctx;
    p->optionDropped = 0;
    if (*kind == 2) {
        if (element == HTML_FORM)
            HtmlParser_endForm(p, 0); /* also when the form was closed by an implied close */
        // End tags of controls that are not open do nothing at all.
        if ((element == HTML_OPTION && !p->optionPending) || (element == HTML_SELECT && !p->selectOpen) ||
            (element == HTML_TEXTAREA && !p->textareaOpen) || (element == HTML_BUTTON && !p->buttonOpen) ||
            element == HTML_OPTGROUP)
            *kind = 0;
        return 0;
    }
    if (element == HTML_OPTGROUP) {
        *kind = 0; /* its options belong to the enclosing select */
        return 0;
    }
    if (p->selectOpen) {
        if (element == HTML_SELECT)
            *kind = 2; /* a select inside a select closes the first */
        else if (element != HTML_OPTION && element != HTML_SCRIPT)
            *kind = 0;
        return 0;
    }
    if (element == HTML_OPTION) {
        *kind = 0;
        p->optionDropped = 1;
        return 0;
    }
    if (p->controlOpen && isControl(element))
        *kind = 0;
    return 0;
}

int HtmlParser_dropsControlText(const HtmlParser *p)
{
    return p->optionDropped || (p->selectOpen && !p->optionPending);
}

int HtmlParser_setControlValue(HtmlParser *p, Widget *w, Edr_Node *node, int attrIdValue, int element,
                               const char16_t *text, size_t length)
{
    if (element == HTML_LABEL && attrIdValue == attrId("for")) {
        char16_t *copy = text ? Ustring_strndup(text, length) : nullptr;
        if (text && !copy)
            return 1;
        return Widget_dropText(w, copy);
    }
    if (!w || attrIdValue != attrId("value") ||
        (element != HTML_BUTTON && element != HTML_INPUT && element != HTML_OPTION))
        return 0;
    bool has = false;
    std::u16string value = attr(p->doc, node, "value", &has);
    if (element == HTML_OPTION)
        p->optionHasValue = has;
    return has ? Widget_setDefaultValue(w, value.data(), value.size()) : 0;
}

int HtmlParser_setControlNumber(HtmlParser *p, Widget *w, Edr_Node *node, int id, int element)
{
    if (!w || id <= 0)
        return 0;
    const char *name = HtmlAttr_name(id);
    bool has = false;
    std::u16string text = attr(p->doc, node, name, &has);
    if (!has || text.empty())
        return 0;
    int32_t n = number(text);
    if (!strcmp(name, "size"))
        return n <= 0 ? 0 : element == HTML_SELECT ? Widget_setListRows(w, n) : Widget_setColumns(w, n);
    if (!strcmp(name, "maxlength") && element == HTML_INPUT)
        return Widget_setMaxLength(w, n);
    if (!strcmp(name, "rows") && element == HTML_TEXTAREA)
        return Widget_setRows(w, n);
    if (!strcmp(name, "cols") && element == HTML_TEXTAREA)
        return Widget_setColumns(w, n);
    return 0;
}

int HtmlParser_createControl(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots, Edr_Node *node,
                             int element)
{
    Edr_Doc *doc = p->doc;
    if (element == HTML_FORM) {
        int rc = makeForm(p->ctx, doc, node);
        if (rc)
            return rc;
        dropHeld(p, &p->form);
        return hold(p, node, &p->form);
    }
    if (!isControl(element) || Widget_ofNode(node))
        return 0;
    Widget *w = nullptr;
    int rc = 0;
    if (element == HTML_INPUT) {
        int type = inputType(attr(doc, node, "type"));
        if ((rc = Widget_createInput(&w, type, doc, nullptr)) != 0)
            return rc;
        if (type)
            Widget_setControlType(w, type);
        rc = feedInput(p, w, node, type, token, slots);
        if (rc) {
            Widget_destroy(w);
            return rc;
        }
        return attachControl(p, w, node, p->form); /* void: attached at once */
    }
    if (element == HTML_OPTGROUP)
        return Widget_createOptgroup(&w, doc); /* makes nothing */
    if (element == HTML_OPTION) {
        if ((rc = Widget_createOption(&w, doc, nullptr)) != 0)
            return rc;
        rc = HtmlParser_setControlValue(p, w, node, attrId("value"), element);
        if (!rc && flagAttr(doc, node, "selected"))
            rc = Widget_setChecked(w, 1);
        if (!rc && flagAttr(doc, node, "disabled"))
            rc = Widget_setEnabled(w, 0);
        if (!rc)
            rc = hold(p, node, &p->optionNode);
        if (rc) {
            Widget_destroy(w);
            return rc;
        }
        p->option = w;
        p->optionPending = 1;
        return 0;
    }
    if (element == HTML_BUTTON) {
        std::u16string t = attr(doc, node, "type");
        int code = equalsIgnoringCase(t, "reset") ? 2 : equalsIgnoringCase(t, "button") ? 1 : 3;
        if ((rc = Widget_createButtonElement(&w, code, doc, nullptr)) != 0)
            return rc;
        rc = applyCommon(doc, node, w);
        if (!rc)
            rc = HtmlParser_setControlValue(p, w, node, attrId("value"), element);
    } else if (element == HTML_TEXTAREA) {
        if ((rc = Widget_createTextArea(&w, doc, nullptr)) != 0)
            return rc;
        rc = applyCommon(doc, node, w);
        if (!rc)
            rc = HtmlParser_setControlNumber(p, w, node, attrId("rows"), element);
        if (!rc)
            rc = HtmlParser_setControlNumber(p, w, node, attrId("cols"), element);
        if (!rc && flagAttr(doc, node, "readonly"))
            rc = Widget_setEditable(w, 0);
    } else { /* select */
        if ((rc = Widget_createSelect(&w, doc, nullptr)) != 0)
            return rc;
        rc = applyCommon(doc, node, w);
        if (!rc)
            rc = HtmlParser_setControlNumber(p, w, node, attrId("size"), element);
        if (!rc)
            rc = Widget_setMultiple(w, flagAttr(doc, node, "multiple"));
    }
    if (!rc)
        rc = hold(p, node, &p->controlNode);
    dropHeld(p, &p->controlForm);
    if (!rc && p->form)
        rc = hold(p, p->form, &p->controlForm);
    if (rc) {
        Widget_destroy(w);
        return rc;
    }
    p->control = w;
    p->controlElement = element;
    p->controlOpen = 1;
    if (element == HTML_SELECT) {
        p->select = w;
        hold(p, node, &p->selectNode);
        p->selectOpen = 1;
    }
    p->buttonOpen = element == HTML_BUTTON;
    if (p->buttonOpen)
        memcpy(p->openAtButton, p->open, sizeof p->openAtButton);
    p->textareaOpen = element == HTML_TEXTAREA;
    return 0;
}

int HtmlParser_finishControl(HtmlParser *p, int element, Edr_Node *node)
{
    if (element == HTML_OPTION)
        return p->optionPending ? finishOption(p) : 0;
    if (element != HTML_BUTTON && element != HTML_SELECT && element != HTML_TEXTAREA)
        return 0;
    if (!p->control || p->controlElement != element || p->controlNode != node)
        return 0;
    int rc = 0;
    if (element == HTML_SELECT && p->optionPending)
        rc = finishOption(p);
    Widget *w = p->control;
    p->control = nullptr;
    p->controlOpen = p->selectOpen = p->buttonOpen = p->textareaOpen = 0;
    p->select = nullptr;
    dropHeld(p, &p->selectNode);
    if (!rc && element == HTML_BUTTON) {
        std::u16string text = normalised(textOf(p->doc, node));
        rc = Widget_setLabel(w, text.data(), text.size());
    } else if (!rc && element == HTML_TEXTAREA) {
        std::u16string text = textareaValue(textOf(p->doc, node));
        rc = Widget_setDefaultValue(w, text.data(), text.size());
    } else if (!rc) {
        rc = settleSelect(p, w);
    }
    if (rc)
        Widget_destroy(w);
    else
        rc = attachControl(p, w, node, p->controlForm);
    dropHeld(p, &p->controlNode);
    dropHeld(p, &p->controlForm);
    return rc;
}

int HtmlParser_beginFragmentForm(HtmlParser *p, Edr_Node *parent)
{
    dropHeld(p, &p->form);
    return Edr_Form_enclosing(p->doc, parent, &p->form);
}

void HtmlParser_endForm(HtmlParser *p, int implied)
{
    if (implied)
        return;
    // Only the end of the form this reader is filling completes the document's open form (a
    // form's end in markup inserted elsewhere later does not): its character set is fixed now.
    if (p->form)
        Edr_Doc_closeForm(p->doc, p->form);
    dropHeld(p, &p->form);
}

int HtmlParser_endControls(HtmlParser *p, int ok)
{
    int rc = 0;
    if (ok && p->control && p->controlNode)
        rc = HtmlParser_finishControl(p, p->controlElement, p->controlNode);
    if (p->option)
        Widget_destroy(p->option);
    if (p->control)
        Widget_destroy(p->control);
    p->option = p->control = p->select = nullptr;
    p->controlOpen = p->selectOpen = p->optionPending = p->buttonOpen = p->textareaOpen = 0;
    p->optionDropped = 0;
    dropHeld(p, &p->optionNode);
    dropHeld(p, &p->controlNode);
    dropHeld(p, &p->selectNode);
    dropHeld(p, &p->controlForm);
    dropHeld(p, &p->form);
    return rc;
}
