// Form-control binding: once a page is parsed, every form element gets its form record and every
// input, button, select (with its options) and text area its widget, fed with the element's
// attributes and text, built and attached to the element's node.
#include "html_forms.h"

#include <cstring>
#include <string>
#include <vector>

#include "form.h"
#include "html_elements.h"
#include "html_parser.h"
#include "pal_mem.h"
#include "url.h"
#include "widget.h"

namespace {

struct Bound {
    Edr_Node *node;
    int32_t element;
    Edr_Node *form;              /* the form the control belongs to */
    std::vector<Edr_Node *> options; /* a select's options in order */
};

bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::u16string attr(Edr_Doc *doc, Edr_Node *node, const char *name, bool *present = nullptr)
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
        std::u16string n16(name, name + strlen(name));
        int id = HtmlAttr_lookup(n16.data(), n16.size());
        Edr_Rule *rule = nullptr;
        if (id && Edr_Obj_getAttributeProps(doc, node, &rule) == 0 && rule) {
            const Edr_StyleValue *v = Edr_Rule_findProperty(rule, id);
            if (v)
                text = HtmlAttr_valueText(id, v);
            if (v && !text)
                text = (char16_t *)Pal_Mem_calloc(1, sizeof(char16_t)); /* present without a value */
            Edr_Rule_destroy(rule);
        }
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
    attr(doc, node, name, &present);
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

int applyCommon(Edr_Doc *doc, Edr_Node *node, Widget *w)
{
    std::u16string name = attr(doc, node, "name");
    int rc = name.empty() && !flagAttr(doc, node, "name") ? 0 : Widget_setName(w, name.data(), name.size());
    bool disabled = flagAttr(doc, node, "disabled");
    if (!rc && disabled)
        rc = Widget_setEnabled(w, 0);
    return rc;
}

int makeControl(Engine_Context *ctx, Edr_Doc *doc, Bound &b, Widget **out)
{
    *out = nullptr;
    Widget *w = nullptr;
    int rc = 0;
    Edr_Node *node = b.node;
    bool hasValue = false;
    std::u16string value = attr(doc, node, "value", &hasValue);
    if (b.element == HTML_INPUT) {
        int type = inputType(attr(doc, node, "type"));
        rc = Widget_createInput(&w, type, doc, nullptr);
        if (rc)
            return rc;
        if (type)
            Widget_setControlType(w, type);
        rc = applyCommon(doc, node, w);
        if (!rc && hasValue)
            rc = Widget_setDefaultValue(w, value.data(), value.size());
        if (!rc && flagAttr(doc, node, "checked"))
            rc = Widget_setChecked(w, 1);
        if (!rc && flagAttr(doc, node, "readonly"))
            rc = Widget_setEditable(w, 0);
        std::u16string size = attr(doc, node, "size");
        if (!rc && !size.empty() && number(size) > 0)
            rc = Widget_setColumns(w, number(size));
        bool hasMax = false;
        std::u16string max = attr(doc, node, "maxlength", &hasMax);
        if (!rc && hasMax && !max.empty())
            rc = Widget_setMaxLength(w, number(max));
        if (!rc && equalsIgnoringCase(attr(doc, node, "autocomplete"), "off"))
            rc = Widget_setAutocomplete(w, 0);
        std::u16string alt = attr(doc, node, "alt");
        if (!rc && type == CONTROL_IMAGE)
            rc = alt.empty() ? Widget_setLabel(w, u"Submit", 6) : Widget_setLabel(w, alt.data(), alt.size());
    } else if (b.element == HTML_BUTTON) {
        std::u16string t = attr(doc, node, "type");
        int code = equalsIgnoringCase(t, "reset") ? 2 : equalsIgnoringCase(t, "button") ? 1 : 3;
        rc = Widget_createButtonElement(&w, code, doc, nullptr);
        if (rc)
            return rc;
        Edr_readLock(doc);
        std::u16string text;
        collectText(node, text);
        Edr_readUnlock(doc);
        text = normalised(text);
        rc = applyCommon(doc, node, w);
        if (!rc && hasValue)
            rc = Widget_setDefaultValue(w, value.data(), value.size());
        if (!rc)
            rc = Widget_setLabel(w, text.data(), text.size());
    } else if (b.element == HTML_TEXTAREA) {
        rc = Widget_createTextArea(&w, doc, nullptr);
        if (rc)
            return rc;
        rc = applyCommon(doc, node, w);
        std::u16string rows = attr(doc, node, "rows"), cols = attr(doc, node, "cols");
        if (!rc && !rows.empty())
            rc = Widget_setRows(w, number(rows));
        if (!rc && !cols.empty())
            rc = Widget_setColumns(w, number(cols));
        if (!rc && flagAttr(doc, node, "readonly"))
            rc = Widget_setEditable(w, 0);
        Edr_readLock(doc);
        std::u16string raw;
        collectText(node, raw);
        Edr_readUnlock(doc);
        // Line feeds become CR LF, lone carriage returns go, one leading line break is dropped.
        std::u16string text;
        size_t i = 0;
        if (!raw.empty() && raw[0] == '\n')
            i = 1;
        else if (raw.size() > 1 && raw[0] == '\r' && raw[1] == '\n')
            i = 2;
        for (; i < raw.size(); i++) {
            if (raw[i] == '\r')
                continue;
            if (raw[i] == '\n')
                text += u"\r\n";
            else
                text += raw[i];
        }
        if (!rc)
            rc = Widget_setDefaultValue(w, text.data(), text.size());
    } else if (b.element == HTML_SELECT) {
        rc = Widget_createSelect(&w, doc, nullptr);
        if (rc)
            return rc;
        rc = applyCommon(doc, node, w);
        std::u16string size = attr(doc, node, "size");
        if (!rc && number(size) > 0)
            rc = Widget_setListRows(w, number(size));
        bool multiple = flagAttr(doc, node, "multiple");
        if (!rc)
            rc = Widget_setMultiple(w, multiple);
        for (size_t i = 0; !rc && i < b.options.size(); i++) {
            Edr_Node *on = b.options[i];
            Widget *o = nullptr;
            rc = Widget_createOption(&o, doc, nullptr);
            if (rc)
                break;
            Edr_readLock(doc);
            std::u16string text;
            collectText(on, text);
            Edr_readUnlock(doc);
            text = normalised(text);
            bool optValue = false;
            std::u16string ov = attr(doc, on, "value", &optValue);
            rc = Widget_setEditText(o, text.data(), text.size());
            if (!rc)
                rc = optValue ? Widget_setDefaultValue(o, ov.data(), ov.size()) : Widget_setDefaultValue(o, text.data(), text.size());
            if (!rc && flagAttr(doc, on, "selected"))
                rc = Widget_setChecked(o, 1);
            if (!rc && flagAttr(doc, on, "disabled"))
                rc = Widget_setEnabled(o, 0);
            if (!rc)
                rc = Widget_build(o);
            if (!rc)
                rc = Widget_insertOption(w, o, -1);
            if (rc)
                Widget_destroy(o);
        }
        int defaulted = 0;
        Widget_listRowsDefaulted(w, &defaulted);
        if (!rc && multiple && defaulted) {
            size_t count = 0;
            Widget_getOptionCount(w, &count);
            rc = Widget_setListRows(w, count > 4 ? 4 : (int32_t)count);
        }
        // The list's build starts at its first row: the chosen option is brought into view after it.
        if (!rc)
            rc = Widget_build(w);
        if (!rc)
            rc = Widget_restoreDefaultSelection(w);
    }
    (void)ctx;
    if (!rc && w)
        rc = Widget_build(w);
    if (rc) {
        Widget_destroy(w);
        return rc;
    }
    *out = w;
    return 0;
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

void gather(Edr_Node *n, std::vector<Bound> &out, Edr_Node *form, Bound *select, Edr_Node **emptyForm, int depth)
{
    for (; n && depth < 4000; n = n->next) {
        if (Edr_Node_getType(n) != EDR_NODE_GROUP)
            continue;
        int32_t el = n->u.group.elementType;
        if (el == HTML_FORM) {
            out.push_back(Bound{n, el, nullptr, {}});
            // A form closed before its controls (as tables make it) keeps taking the controls that follow.
            *emptyForm = n->u.group.first ? nullptr : n;
            gather(n->u.group.first, out, n, nullptr, emptyForm, depth + 1);
            continue;
        }
        Edr_Node *owner = form ? form : *emptyForm;
        if (el == HTML_OPTION) {
            if (select)
                select->options.push_back(n);
            continue;
        }
        if (el == HTML_INPUT || el == HTML_BUTTON || el == HTML_TEXTAREA) {
            if (!select)
                out.push_back(Bound{n, el, owner, {}});
            continue; /* nothing inside a control is a control */
        }
        if (el == HTML_SELECT) {
            if (select)
                continue;
            out.push_back(Bound{n, el, owner, {}});
            size_t at = out.size() - 1;
            std::vector<Bound> inner;
            Bound tmp{n, el, owner, {}};
            gather(n->u.group.first, inner, form, &tmp, emptyForm, depth + 1);
            out[at].options = tmp.options;
            continue;
        }
        gather(n->u.group.first, out, form, select, emptyForm, depth + 1);
    }
}

int bindAll(Engine_Context *ctx, Edr_Doc *doc, std::vector<Bound> &found);

} // namespace

int HtmlParser_bindForms(Engine_Context *ctx, Edr_Doc *doc)
{
    if (!doc)
        return 0;
    std::vector<Bound> found;
    Edr_Node *emptyForm = nullptr;
    Edr_readLock(doc);
    gather(Edr_Doc_getRoot(doc), found, nullptr, nullptr, &emptyForm, 0);
    // Changing a node needs a reference on it.
    std::vector<Edr_Node *> held;
    for (Bound &b : found) {
        if (Edr_Node_addRefUnlessDeleted(doc, b.node) == 0)
            held.push_back(b.node);
        else
            b.node = nullptr;
        for (Edr_Node *&o : b.options)
            if (Edr_Node_addRefUnlessDeleted(doc, o) == 0)
                held.push_back(o);
    }
    Edr_readUnlock(doc);
    int rc = bindAll(ctx, doc, found);
    for (Edr_Node *n : held)
        Edr_Obj_release(doc, n);
    return rc;
}

namespace {

int bindAll(Engine_Context *ctx, Edr_Doc *doc, std::vector<Bound> &found)
{
    for (Bound &b : found) {
        if (!b.node)
            continue;
        if (Widget_ofNode(b.node) || Edr_Form_ofNode(b.node))
            continue; /* bound by an earlier pass */
        if (b.element == HTML_FORM) {
            int rc = makeForm(ctx, doc, b.node);
            if (rc)
                return rc;
            continue;
        }
        Widget *w = nullptr;
        int rc = makeControl(ctx, doc, b, &w);
        if (rc)
            return rc;
        rc = Widget_attach(w, doc, b.node);
        if (rc) {
            Widget_destroy(w);
            return rc;
        }
        if (b.form)
            Edr_Doc_addFormControl(doc, b.form, b.node);
    }
    return 0;
}

} // namespace
