// Form records, reset, radio groups, user input on controls and submission.
#include "form.h"
#include "hexdigit.h"
#include "utf16.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "charset.h"
#include "edr_events.h"
#include "edr_form.h"
#include "edr_navigate.h"
#include "mime.h"
#include "pal_mem.h"
#include "url.h"
#include "widget_internal.h"

struct Edr_Form {
    Edr_Node *node;
    uint64_t serial; /* never reused: tells this form from a later one at the same address */
    Url *action;
    char16_t *target;
    int32_t method;
    int32_t encoding;
    char16_t *acceptCharset;
    char16_t *text;  /* the second attribute text: stored and given back only */
    int32_t option;  /* 1 unless changed */
    int32_t charset; /* fixed when the reader closes the form; 0 while it is open */
};

namespace {

Widget_ActivateFn activationFor(int type); /* with the other input routines below */

std::atomic<Form_TargetResolver> g_targetResolver{nullptr};
std::atomic<uint64_t> g_formSerial{0};

void destroyForm(void *datum)
{
    Edr_Form *f = static_cast<Edr_Form *>(datum);
    if (!f)
        return;
    Url_destroy(f->action);
    Pal_Mem_free(f->target);
    Pal_Mem_free(f->acceptCharset);
    Pal_Mem_free(f->text);
    Pal_Mem_free(f);
}

bool isFormGroup(const Edr_Node *n)
{
    return n && Edr_Node_getType(n) == EDR_NODE_GROUP && Edr_Node_getGroupKind(n) == FORM_GROUP_KIND;
}

template <typename F> void walkTree(Edr_Node *n, F &&f, int depth = 0)
{
    // Iterative over siblings, recursive over depth with a bound: hostile nesting ends the walk.
    for (; n; n = n->next) {
        if (!f(n) || depth > 4000)
            return;
        if (Edr_Node_getType(n) == EDR_NODE_GROUP && !Widget_ofNode(n))
            walkTree(n->u.group.first, f, depth + 1);
    }
}

bool inTree(Edr_Doc *doc, const Edr_Node *node)
{
    bool found = false;
    walkTree(Edr_Doc_getRoot(doc), [&](Edr_Node *n) {
        found = found || n == node; /* a nested walk stops only its own level */
        return !found;
    });
    return found;
}

// Whether the control was registered with this live form node. A control only records its
// form's address, and a freed form's address is handed to later nodes; the record's serial tells
// the form it was registered with from one made later at the same place.
bool belongsTo(const Widget *w, const Edr_Node *form)
{
    return w && form && w->form == form && w->formSerial != 0 && Form_serialOf(form) == w->formSerial;
}

// Controls of a form in document order. Read lock held.
std::vector<Edr_Node *> controlsOf(Edr_Doc *doc, Edr_Node *form)
{
    std::vector<Edr_Node *> out;
    walkTree(Edr_Doc_getRoot(doc), [&](Edr_Node *n) {
        Widget *w = Widget_ofNode(n);
        if (belongsTo(w, form))
            out.push_back(n);
        return true;
    });
    return out;
}

bool isText(int t) { return t == CONTROL_TEXT || t == CONTROL_PASSWORD || t == CONTROL_TEXTAREA || t == CONTROL_TEXTAREA_ALT; }
bool isSubmit(int t)
{
    return t == CONTROL_BUTTON_SUBMIT || t == CONTROL_BUTTON_DEFAULT || t == CONTROL_SUBMIT || t == CONTROL_IMAGE;
}
bool isImage(int t) { return t == CONTROL_IMAGE || t == CONTROL_BUTTON_DEFAULT; }

Engine_Context *engineOf(Edr_Doc *doc)
{
    Engine_Context *ctx = nullptr;
    Edr_Doc_queryEngine(doc, &ctx);
    return ctx;
}

/* ---- submission builder ---- */

struct Field {
    std::string name, value;
    bool file = false;
    std::string fileName;
    std::u16string path; /* the chosen file: its bytes go into the body when the request is sent */
};

struct Charset {
    int id;
    Engine_Context *ctx;
    std::string operator()(const char16_t *text) const
    {
        if (!text || !*text)
            return std::string();
        char *out = nullptr;
        if (Charset_fromUtf16(text, &out, id, ctx) != 0 || !out)
            return std::string();
        std::string s(out);
        Pal_Mem_free(out);
        return s;
    }
};

bool charsetIsUtf8(int id) { return id == FORM_CHARSET_UTF8; }

int formCharset(Edr_Doc *doc, const Edr_Form *f)
{
    int id = doc->encoding > 0 && Charset_name(doc->encoding) ? doc->encoding : FORM_CHARSET_UTF8;
    if (f->encoding == FORM_ENC_TEXT || !f->acceptCharset)
        return id;
    // The first accepted set that names UTF-8 selects it; other names keep the page's own.
    const char16_t *p = f->acceptCharset;
    while (*p) {
        while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r')
            p++;
        const char16_t *start = p;
        while (*p && *p != ' ' && *p != ',' && *p != '\t' && *p != '\n' && *p != '\r')
            p++;
        if (p > start) {
            std::u16string token(start, (size_t)(p - start));
            int tid = 0;
            if (Charset_idFromName(token.c_str(), &tid) == 0 && charsetIsUtf8(tid))
                return FORM_CHARSET_UTF8;
        }
    }
    return id;
}

// A name or file name between quotes: quotes, CR and LF are percent-encoded so that the header
// cannot be cut short or split.
std::string quoted(const std::string &s)
{
    std::string o = "\"";
    for (char c : s) {
        if (c == '"')
            o += "%22";
        else if (c == '\r')
            o += "%0D";
        else if (c == '\n')
            o += "%0A";
        else
            o += c;
    }
    return o + "\"";
}

std::string baseName(const std::u16string &path, const Charset &cs)
{
    size_t cut = path.find_last_of(u"/\\");
    std::u16string name = cut == std::u16string::npos ? path : path.substr(cut + 1);
    return cs(name.c_str());
}

std::string toUtf8(const std::u16string &s)
{
    std::string o;
    for (size_t i = 0; i < s.size();) {
        uint32_t c;
        i += size_t(Plat_utf16Read(s[i], i + 1 < s.size() ? int32_t(s[i + 1]) : -1, PLAT_SURROGATE_KEEP, &c));
        uint8_t bytes[4];
        o.append(reinterpret_cast<const char *>(bytes), size_t(Plat_utf8Write(c, bytes)));
    }
    return o;
}

// Whether the file's bytes hold the boundary (a file that cannot be read holds nothing).
bool fileHolds(const std::u16string &path, const std::string &boundary)
{
    FILE *f = fopen(toUtf8(path).c_str(), "rb");
    if (!f)
        return false;
    std::string window;
    char buf[65536];
    size_t n;
    bool found = false;
    while (!found && (n = fread(buf, 1, sizeof buf, f)) > 0) {
        window.append(buf, n);
        found = window.find(boundary) != std::string::npos;
        if (window.size() > boundary.size())
            window.erase(0, window.size() - boundary.size());
    }
    fclose(f);
    return found;
}

// Ten letters from the clock, moved on until no part holds them. The letters run from "A" to
// "T": "@" is no boundary character (RFC 2046), and servers reject a boundary that holds one.
std::string chooseBoundary(const std::vector<Field> &fields)
{
    uint64_t t = (uint64_t)time(nullptr);
    for (int attempt = 0; attempt < 1000; attempt++, t = t * 6364136223846793005ull + 1442695040888963407ull) {
        std::string b;
        uint64_t v = t;
        for (int i = 0; i < 10; i++) {
            b += char('A' + v % 20);
            v /= 20;
        }
        bool clash = false;
        for (const Field &f : fields) {
            clash = f.name.find(b) != std::string::npos || f.value.find(b) != std::string::npos ||
                    f.fileName.find(b) != std::string::npos || (!f.path.empty() && fileHolds(f.path, b));
            if (clash)
                break;
        }
        if (!clash)
            return b;
    }
    return "AAAAAAAAAA";
}

std::string escapeText(const std::string &s)
{
    char *e = Edr_Form_escape(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    std::string out = e ? e : "";
    Pal_Mem_free(e);
    return out;
}

std::string mimeOf(const std::u16string &path)
{
    const char16_t *type = nullptr;
    if (!path.empty() && Mime_fromFileName(path.c_str(), &type) == 0 && type && *type) {
        std::string o;
        for (const char16_t *p = type; *p; p++)
            o += *p < 0x80 ? char(*p) : '?';
        return o;
    }
    return "application/octet-stream";
}

// Fields of the form's successful controls in document order. Read lock held.
int gatherFields(Edr_Doc *doc, Edr_Node *formNode, Edr_Node *submitter, const char16_t *coords, const Charset &cs,
                 std::vector<Field> &fields)
{
    for (Edr_Node *n : controlsOf(doc, formNode)) {
        Widget *w = Widget_ofNode(n);
        int t = w->controlType;
        int ok = 0;
        if (n == submitter)
            ok = (w->flags & WIDGET_FLAG_ENABLED) ? 1 : 0;
        else if (!isSubmit(t) && t != CONTROL_BUTTON && t != CONTROL_INPUT_BUTTON)
            Widget_isSuccessful(w, &ok);
        if (!ok)
            continue;
        std::string name = cs(w->name);
        if (t == CONTROL_SELECT) {
            if (!w->name)
                continue;
            for (Widget *o = nullptr;;) {
                Widget_nextSelectedOption(w, o, &o);
                if (!o)
                    break;
                char16_t *v = nullptr;
                if (Widget_getSubmitValue(o, &v))
                    return EDR_NO_MEMORY;
                Field f;
                f.name = name;
                f.value = cs(v);
                Pal_Mem_free(v);
                fields.push_back(f);
            }
        } else if (isImage(t) && t == CONTROL_IMAGE) {
            std::string x = "0", y = "0";
            if (coords) {
                std::string c = cs(coords);
                size_t comma = c.find(',');
                if (comma != std::string::npos) {
                    x = c.substr(0, comma);
                    y = c.substr(comma + 1);
                }
            }
            std::string prefix = w->name ? name + "." : "";
            fields.push_back(Field{prefix + "x", x, false, "", u""});
            fields.push_back(Field{prefix + "y", y, false, "", u""});
        } else if (t == CONTROL_FILE) {
            if (!w->name)
                continue;
            // Only a file the user chose is uploaded: a path the page put into the field is not.
            char16_t *chosen = nullptr;
            if (Widget_getChosenPath(w, &chosen))
                return EDR_NO_MEMORY;
            Field f;
            f.name = name;
            f.file = true;
            if (chosen) {
                f.path = chosen;
                f.fileName = baseName(f.path, cs);
            }
            Pal_Mem_free(chosen);
            fields.push_back(f);
        } else if (w->name) {
            char16_t *v = nullptr;
            if (Widget_getSubmitValue(w, &v))
                return EDR_NO_MEMORY;
            fields.push_back(Field{name, cs(v), false, "", u""});
            Pal_Mem_free(v);
        }
    }
    return 0;
}

char *copyBytes(const std::string &s)
{
    char *c = (char *)Pal_Mem_malloc(s.size() + 1);
    if (c) {
        memcpy(c, s.data(), s.size());
        c[s.size()] = 0;
    }
    return c;
}

char16_t *latin1ToUtf16(const std::string &s)
{
    char16_t *c = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (s.size() + 1));
    if (!c)
        return nullptr;
    for (size_t i = 0; i < s.size(); i++)
        c[i] = (unsigned char)s[i];
    c[s.size()] = 0;
    return c;
}

} // namespace

int Edr_Form_create(Edr_Doc *doc, Edr_Node *formNode, Edr_Form **out)
{
    if (!doc || !formNode)
        return EDR_NULL_ARGUMENT;
    Edr_Form *f = (Edr_Form *)Pal_Mem_calloc(1, sizeof(Edr_Form));
    if (!f)
        return EDR_NO_MEMORY;
    f->node = formNode;
    f->serial = ++g_formSerial;
    f->method = FORM_METHOD_GET;
    f->encoding = FORM_ENC_URLENCODED;
    f->option = 1;
    int rc = Edr_Doc_setNodeUserData(doc, formNode, f, destroyForm);
    if (rc) {
        destroyForm(f);
        return rc;
    }
    rc = Edr_Obj_setGroupKind(doc, formNode, FORM_GROUP_KIND, f);
    if (rc) {
        Edr_Doc_setNodeUserData(doc, formNode, nullptr, nullptr); /* frees the record */
        return rc;
    }
    // The reader fills this form until it meets the form's end (Edr_Doc_closeForm). The document
    // holds it meanwhile: a form removed while it is open is not freed under the reader. A form
    // already open (the page's, when markup is inserted while it is read) stays open beneath.
    Edr_Doc_openForm(doc, formNode);
    if (out)
        *out = f;
    return 0;
}

int Edr_Form_setAttributes(Edr_Form *f, Url *action, int method, int encoding, const char16_t *acceptCharset,
                           const char16_t *target)
{
    if (!f) {
        Url_destroy(action);
        return EDR_NULL_ARGUMENT;
    }
    if (action) {
        Url_destroy(f->action);
        f->action = action;
    }
    if (method)
        f->method = method;
    if (encoding)
        f->encoding = encoding;
    if (acceptCharset) {
        char16_t *c = Widget_dupText(acceptCharset);
        if (!c)
            return EDR_NO_MEMORY;
        Pal_Mem_free(f->acceptCharset);
        f->acceptCharset = c;
    }
    if (encoding || acceptCharset)
        f->charset = 0; /* chosen again from the new attributes */
    if (target) {
        char16_t *c = Widget_dupText(target);
        if (!c)
            return EDR_NO_MEMORY;
        Pal_Mem_free(f->target);
        f->target = c;
    }
    return 0;
}

Edr_Form *Edr_Form_ofNode(const Edr_Node *node)
{
    return isFormGroup(node) ? static_cast<Edr_Form *>(node->u.group.object) : nullptr;
}

int Edr_Doc_getFormAttributes(Edr_Doc *doc, Edr_Node *formNode, Url **action, int *method, int *encoding)
{
    Edr_readLock(doc);
    Edr_Form *f = Edr_Form_ofNode(formNode);
    if (!f) {
        Edr_readUnlock(doc);
        return FORM_ERR_NO_ATTRIBUTES;
    }
    if (action)
        *action = f->action ? Url_copy(f->action) : nullptr;
    if (method)
        *method = f->method;
    if (encoding)
        *encoding = f->encoding;
    Edr_readUnlock(doc);
    return 0;
}

Edr_Node *Edr_Form_findForm(Edr_Doc *doc, Edr_Node *control)
{
    // The form recorded when the control was added, not the one around it: a form's end tag
    // inside a block ends the form, and controls after it in that block belong to none.
    Widget *w = Widget_ofNode(control);
    return w && w->form && inTree(doc, w->form) && belongsTo(w, w->form) ? w->form : nullptr;
}

int Widget_getForm(const Widget *w, Edr_Node **out)
{
    if (!w || !out)
        return WIDGET_ERR_INVALID;
    *out = nullptr;
    Edr_Doc *doc = w->doc;
    if (!w->form || !doc)
        return 0;
    // As the form code counts a control: the recorded form still in the page and the record the
    // control was registered with, never a freed form or a later one at its address.
    Edr_readLock(doc);
    Edr_Node *form = w->form && inTree(doc, w->form) && belongsTo(w, w->form) ? w->form : nullptr;
    int rc = form ? Edr_Node_addRefUnlessDeleted(doc, form) : 0;
    if (form && !rc)
        *out = form;
    Edr_readUnlock(doc);
    return rc;
}

uint64_t Form_serialOf(const Edr_Node *formNode)
{
    const Edr_Form *f = Edr_Form_ofNode(formNode);
    return f ? f->serial : 0;
}

int Edr_Form_enclosing(Edr_Doc *doc, Edr_Node *node, Edr_Node **out)
{
    *out = nullptr;
    if (!doc || !node)
        return EDR_NULL_ARGUMENT;
    Edr_readLock(doc);
    Edr_Node *form = nullptr;
    for (Edr_Node *p = node; p && !form; p = p->parent)
        if (isFormGroup(p))
            form = p;
    int rc = form ? Edr_Node_addRefUnlessDeleted(doc, form) : 0;
    if (form && !rc)
        *out = form;
    Edr_readUnlock(doc);
    return rc;
}

int Edr_Doc_addFormControl(Edr_Doc *doc, Edr_Node *formNode, Edr_Node *control)
{
    Widget *w = Widget_ofNode(control);
    if (!doc || !w)
        return EDR_NULL_ARGUMENT;
    w->formSerial = Form_serialOf(formNode);
    w->form = w->formSerial ? formNode : nullptr;
    // Every control is registered here, in a form or in none: what activating it does is
    // installed with it.
    return Widget_setActivateCallback(w, activationFor(w->controlType));
}

int Edr_Doc_removeFormControl(Edr_Doc *, Edr_Node *control)
{
    if (Widget *w = Widget_ofNode(control)) {
        w->form = nullptr;
        w->formSerial = 0;
    }
    return 0;
}

int Edr_Form_reset(Edr_Doc *doc, Edr_Node *formNode)
{
    Edr_readLock(doc);
    if (!Edr_Form_ofNode(formNode)) {
        Edr_readUnlock(doc);
        return FORM_ERR_NO_RECORD;
    }
    int rc = 0;
    std::vector<Widget *> changed;
    for (Edr_Node *n : controlsOf(doc, formNode)) {
        Widget *w = Widget_ofNode(n);
        int t = w->controlType;
        Widget *root = Widget_getRoot(w);
        Widget_lock(root);
        if (isText(t) || t == CONTROL_HIDDEN) {
            const char16_t *d = w->defaultValue;
            if (t == CONTROL_HIDDEN) {
                Pal_Mem_free(w->value);
                w->value = Widget_dupText(d);
            } else {
                TextFieldState *s = (TextFieldState *)Widget_state(w, WIDGET_CLASS_TEXTFIELD);
                LabelState *ls = s ? Widget_labelState(s->label) : nullptr;
                if (ls)
                    rc = WidgetText_set(ls->text, d, Widget_textLength(d));
            }
        } else if (t == CONTROL_CHECKBOX || t == CONTROL_RADIO) {
            Form_controlHook(w, FORM_HOOK_RESET);
        } else if (t == CONTROL_SELECT) {
            rc = Widget_restoreDefaultSelection(w);
        } else if (t == CONTROL_FILE) {
            // No file is chosen any more, so the field no longer names one either: a name left
            // showing would tell the user a file goes with the form when none does.
            Widget_setChosenPath(w, nullptr);
            TextFieldState *s = (TextFieldState *)Widget_state(Widget_getTextField(w), WIDGET_CLASS_TEXTFIELD);
            LabelState *ls = s ? Widget_labelState(s->label) : nullptr;
            if (ls)
                rc = WidgetText_set(ls->text, u"", 0);
        }
        Widget_unlock(root);
        changed.push_back(w);
        if (rc)
            break;
    }
    Edr_readUnlock(doc);
    // Every control keeps its size: its text, choice or mark is laid out again in place and only
    // drawn again.
    for (Widget *w : changed) {
        Widget_relayoutInPlace(w);
        Widget_notifyChanged(w, 0, 1);
    }
    return rc;
}

int Form_controlHook(Widget *control, int action)
{
    if (!Widget_hasClass(control, WIDGET_CLASS_FACE))
        return 0;
    if (action == FORM_HOOK_CLEAR)
        return Widget_setCheckedState(control, 0);
    if (action == FORM_HOOK_RESET) {
        int def = 0;
        Widget_isDefaultChecked(control, &def);
        return Widget_setCheckedState(control, def);
    }
    return 0;
}

int Edr_Form_radioChecked(Edr_Doc *doc, Widget *radio)
{
    if (!radio || radio->controlType != CONTROL_RADIO)
        return 0;
    int checked = 0;
    Widget_isSelected(radio, &checked);
    if (!checked || !radio->name)
        return 0;
    std::vector<Widget *> changed;
    Edr_readLock(doc);
    // A radio's group is its form as it stands: a recorded form that is gone (or was replaced at
    // the same address) counts as none. Forms are looked up among those in the page, whose nodes
    // are live, so no freed form is read.
    std::unordered_set<const Edr_Node *> forms;
    std::vector<Widget *> named;
    walkTree(Edr_Doc_getRoot(doc), [&](Edr_Node *n) {
        if (isFormGroup(n))
            forms.insert(n);
        Widget *w = Widget_ofNode(n);
        if (w && w != radio && w->controlType == CONTROL_RADIO && w->name &&
            Widget_textLength(w->name) == Widget_textLength(radio->name) &&
            memcmp(w->name, radio->name, sizeof(char16_t) * Widget_textLength(w->name)) == 0)
            named.push_back(w);
        return true;
    });
    auto groupOf = [&](const Widget *w) -> const Edr_Node * {
        return w->form && forms.count(w->form) && belongsTo(w, w->form) ? w->form : nullptr;
    };
    const Edr_Node *group = groupOf(radio);
    for (Widget *w : named) {
        int on = 0;
        Widget_isSelected(w, &on);
        if (on && groupOf(w) == group) {
            Form_controlHook(w, FORM_HOOK_CLEAR);
            changed.push_back(w);
        }
    }
    Edr_readUnlock(doc);
    for (Widget *w : changed)
        Widget_notifyChanged(w, 0, 1);
    return 0;
}

char *Edr_Form_escape(const uint8_t *bytes, size_t length)
{
    if (length > (SIZE_MAX - 1) / 3)
        return nullptr;
    char *out = (char *)Pal_Mem_malloc(length * 3 + 1);
    if (!out)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < length; i++) {
        uint8_t c = bytes[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '*' || c == '_') {
            out[o++] = char(c);
        } else if (c == ' ') {
            out[o++] = '+';
        } else {
            out[o++] = '%';
            out[o++] = Plat_hexChar(c >> 4);
            out[o++] = Plat_hexChar(c);
        }
    }
    out[o] = 0;
    return out;
}

void Form_setTargetResolver(Form_TargetResolver fn) { g_targetResolver.store(fn); }

void Form_resolveTarget(Edr_Doc *doc, const char16_t *name, size_t length, Edr_LinkTarget *out)
{
    *out = Edr_LinkTarget{};
    if (Form_TargetResolver resolve = g_targetResolver.load())
        resolve(doc, name, length, out);
}

int Edr_Doc_submitForm(Edr_Doc *doc, Edr_Node *formNode, Edr_Node *submitter, const char16_t *coords)
{
    if (!doc || !formNode)
        return EDR_NULL_ARGUMENT;
    Engine_Context *ctx = engineOf(doc);
    Edr_readLock(doc);
    Edr_Form *f = Edr_Form_ofNode(formNode);
    if (!f) {
        Edr_readUnlock(doc);
        return FORM_ERR_NO_RECORD;
    }
    int method = f->method, encoding = method == FORM_METHOD_GET ? FORM_ENC_URLENCODED : f->encoding;
    Charset cs{f->charset ? f->charset : formCharset(doc, f), ctx};
    std::vector<Field> fields;
    int rc = gatherFields(doc, formNode, submitter, coords, cs, fields);
    Url *action = f->action ? Url_copy(f->action) : nullptr;
    std::u16string target = f->target ? std::u16string(f->target) : std::u16string();
    Edr_readUnlock(doc);
    if (rc) {
        Url_destroy(action);
        return rc;
    }
    Url *request = nullptr;
    if (action) {
        rc = Edr_Doc_makeRequestUrl(doc, action, &request);
        Url_destroy(action);
    } else {
        Url *own = nullptr;
        Edr_Doc_getBaseUrl(doc, &own);
        if (!own)
            Edr_Doc_getUrl(doc, &own);
        if (!own)
            return EDR_NULL_ARGUMENT;
        rc = Edr_Doc_makeRequestUrl(doc, own, &request);
        Url_destroy(own);
    }
    if (rc || !request)
        return rc ? rc : EDR_NO_MEMORY;

    const char *csName = cs.id != doc->encoding && cs.id < 36 ? Charset_name(cs.id) : nullptr;
    std::string header, body, boundary;
    std::vector<std::pair<std::u16string, size_t>> fileParts;
    if (encoding == FORM_ENC_MULTIPART) {
        boundary = chooseBoundary(fields);
        header = "Content-type: multipart/form-data; boundary=" + boundary +
                 (csName ? std::string("; charset=") + csName : std::string()) + "\r\n";
        for (const Field &fd : fields) {
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quoted(fd.name);
            if (fd.file) {
                body += "; filename=" + quoted(fd.fileName) + "\r\nContent-Type: " + mimeOf(fd.path) + "\r\n\r\n";
                if (!fd.path.empty())
                    fileParts.emplace_back(fd.path, body.size());
                body += "\r\n";
            } else {
                body += "\r\n\r\n" + fd.value + "\r\n";
            }
        }
        body += "--" + boundary + "--\r\n";
    } else if (encoding == FORM_ENC_TEXT) {
        header = "Content-Type: text/plain\r\n";
        for (const Field &fd : fields)
            body += fd.name + "=" + (fd.file ? fd.fileName : fd.value) + "\r\n";
    } else {
        header = std::string("Content-Type: application/x-www-form-urlencoded") +
                 (csName ? std::string("; charset=") + csName : std::string()) + "\r\n";
        for (const Field &fd : fields) {
            if (!body.empty())
                body += "&";
            body += escapeText(fd.name) + "=" + escapeText(fd.file ? fd.fileName : fd.value);
        }
    }

    if (method == FORM_METHOD_GET) {
        char16_t *query = latin1ToUtf16(body);
        rc = query && Url_setComponent(request, URL_QUERY, query) ? 0 : EDR_NO_MEMORY; /* 1: set */
        Pal_Mem_free(query);
    } else {
        char *type = copyBytes(header);
        uint8_t *bytes = (uint8_t *)copyBytes(body);
        if (!type || !bytes) {
            Pal_Mem_free(type);
            Pal_Mem_free(bytes);
            rc = EDR_NO_MEMORY;
        } else {
            Pal_Mem_free(request->postType);
            Pal_Mem_free(request->postData);
            rc = Url_setPostData(request, URL_POSTDATA, type, bytes, (uint32_t)body.size());
        }
        UrlFilePart *head = nullptr, **tail = &head;
        for (size_t i = 0; !rc && i < fileParts.size(); i++) {
            UrlFilePart *p = (UrlFilePart *)Pal_Mem_calloc(1, sizeof(UrlFilePart));
            char16_t *path = p ? Widget_copyText(fileParts[i].first.data(), fileParts[i].first.size()) : nullptr;
            if (!path) {
                Pal_Mem_free(p);
                rc = EDR_NO_MEMORY;
                break;
            }
            p->path = path;
            p->offset = (uint32_t)fileParts[i].second;
            *tail = p;
            tail = &p->next;
        }
        if (!rc)
            Url_setFileParts(request, head);
        else
            for (UrlFilePart *p = head; p;) {
                UrlFilePart *next = p->next;
                Pal_Mem_free(p->path);
                Pal_Mem_free(p);
                p = next;
            }
    }
    if (rc) {
        Url_destroy(request);
        return rc;
    }
    // The answer opens where the form's target names, as layout resolves it.
    Edr_LinkTarget where{};
    Form_resolveTarget(doc, target.data(), target.size(), &where);
    rc = Edr_navigate(ctx, doc, request, Edr_LinkTarget_isEmpty(&where) ? nullptr : &where, EDR_NAV_FLAG_LINK, nullptr);
    Edr_LinkTarget_release(&where); /* the navigation keeps its own copy */
    return rc;
}

/* ---- user input ---- */

namespace {

Edr_Node *formOfLocked(Edr_Doc *doc, Edr_Node *control)
{
    Edr_readLock(doc);
    Edr_Node *f = Edr_Form_findForm(doc, control);
    Edr_readUnlock(doc);
    return f;
}

// Enter in a text field: with exactly one submit control it submits through it; otherwise the
// form is submitted when it has fewer than two text fields.
int enterPressed(Edr_Doc *doc, Edr_Node *control)
{
    Edr_Node *form = formOfLocked(doc, control);
    if (!form)
        return 0;
    Edr_readLock(doc);
    int texts = 0, submits = 0;
    Edr_Node *only = nullptr;
    for (Edr_Node *n : controlsOf(doc, form)) {
        Widget *w = Widget_ofNode(n);
        if (isText(w->controlType))
            texts++;
        if (isSubmit(w->controlType)) {
            submits++;
            only = n;
        }
    }
    Edr_readUnlock(doc);
    if (submits == 1)
        return Edr_Doc_submitForm(doc, form, only, nullptr);
    if (texts < 2)
        return Edr_Doc_submitForm(doc, form, nullptr, nullptr);
    return 0;
}

// The activation routines installed per control type. The control node is the widget's own: the
// node holds the widget, and whoever hands the event in holds the node.

int resetActivated(Widget *w, Edr_NodeEvent *ev)
{
    Edr_Node *form = formOfLocked(w->doc, w->node);
    ev->defaultPrevented = 1;
    return form ? Edr_Form_reset(w->doc, form) : 0;
}

int submitActivated(Widget *w, Edr_NodeEvent *ev)
{
    Edr_Node *form = formOfLocked(w->doc, w->node);
    ev->defaultPrevented = 1;
    const char16_t *coords = ev->kind == EDR_EVENT_POINTER ? (const char16_t *)ev->payload[FORM_EVENT_COORDS] : nullptr;
    return form ? Edr_Doc_submitForm(w->doc, form, w->node, coords) : 0;
}

// A tap only gives the field the typing; Enter in a one-line field submits its form.
int textActivated(Widget *w, Edr_NodeEvent *ev)
{
    ev->defaultPrevented = 1;
    if (ev->kind != EDR_EVENT_KEY)
        return 0;
    return enterPressed(w->doc, w->node);
}

// The radio button has checked itself: the others of its group are cleared.
int radioActivated(Widget *w, Edr_NodeEvent *ev)
{
    ev->defaultPrevented = 1;
    return Edr_Form_radioChecked(w->doc, w);
}

Widget_ActivateFn activationFor(int type)
{
    switch (type) {
    case CONTROL_BUTTON_RESET:
    case CONTROL_RESET: return resetActivated;
    case CONTROL_BUTTON_SUBMIT:
    case CONTROL_BUTTON_DEFAULT:
    case CONTROL_SUBMIT:
    case CONTROL_IMAGE: return submitActivated;
    case CONTROL_TEXT:
    case CONTROL_PASSWORD:
    case CONTROL_TEXTAREA:
    case CONTROL_TEXTAREA_ALT: return textActivated;
    case CONTROL_RADIO: return radioActivated;
    default: return nullptr;
    }
}

} // namespace

int Form_activate(Edr_Doc *doc, Edr_Node *control, const char16_t *coords)
{
    Widget *w = Widget_ofNode(control);
    if (!doc || !w)
        return 0;
    Edr_NodeEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.kind = EDR_EVENT_POINTER;
    ev.type = EDR_DOM_CLICK;
    ev.target = control;
    ev.payload[FORM_EVENT_COORDS] = (intptr_t)coords;
    Widget_handleEvent(w, &ev);
    return ev.defaultPrevented ? 1 : 0;
}

int Form_activateAt(Edr_Doc *doc, Edr_Node *control, const Rect *box, const Edr_NodeEvent *click)
{
    char16_t text[32];
    const char16_t *coords = nullptr;
    const int64_t x = click ? int64_t(click->payload[0]) : 0, y = click ? int64_t(click->payload[1]) : 0;
    if (click && box && box->x0 < box->x1 && box->y0 < box->y1 && x >= box->x0 && x <= box->x1 && y >= box->y0 &&
        y <= box->y1) {
        // 96 pixels to the inch, counted from the top left corner as a browser counts them. The box
        // holds its far edges too: a tap exactly on one is on the last pixel, not one past it.
        auto pixel = [](int64_t offset, int64_t extent) {
            const int64_t last = (extent * 96 - 1) / 0x10000;
            return std::min(offset * 96 / 0x10000, last);
        };
        const int64_t width = int64_t(box->x1) - box->x0, height = int64_t(box->y1) - box->y0;
        const std::string s = std::to_string(pixel(x - box->x0, width)) + "," + std::to_string(pixel(box->y1 - y, height));
        for (size_t i = 0; i <= s.size(); i++)
            text[i] = char16_t(i < s.size() ? s[i] : 0);
        coords = text;
    }
    return Form_activate(doc, control, coords);
}

int Form_handleKey(Edr_Doc *doc, Edr_Node *control, int key, int *handled)
{
    *handled = 0;
    Widget *w = Widget_ofNode(control);
    if (!doc || !w)
        return 0;
    Edr_NodeEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.kind = EDR_EVENT_KEY;
    ev.type = EDR_DOM_KEYDOWN;
    ev.target = control;
    ev.payload[0] = key;
    int rc = Widget_handleEvent(w, &ev);
    *handled = ev.defaultPrevented ? 1 : 0;
    return rc;
}

int Form_viewInput(const Edr_ViewHandler *h, void *view, const intptr_t input[4], const Rect *visible)
{
    if (!h || !input)
        return 0;
    Edr_Doc *doc = h->document(view);
    Edr_Node *focused = nullptr;
    int state = 0;
    h->getFocus(view, &focused, &state);
    Widget *w = focused ? Widget_ofNode(focused) : nullptr;
    if (w && input[0] == EDR_INPUT_KEY_DOWN) {
        int key = (int)input[1];
        bool text = Widget_getTextField(w) != nullptr;
        // Up and down leave a text field; Select in a text field is the view's (it activates the focus).
        if (!(text && (key == FORM_KEY_UP || key == FORM_KEY_DOWN))) {
            int handled = 0;
            int rc = Form_handleKey(doc, focused, key, &handled);
            if (rc || handled)
                return 1;
        }
    }
    int used = Edr_View_handleInput(h, view, input, visible);
    if (input[0] == EDR_INPUT_POINTER_DOWN) {
        h->getFocus(view, &focused, &state);
        if (focused && Widget_ofNode(focused))
            Form_activate(doc, focused, nullptr);
    }
    return used;
}

/* ---- the core's form names ---- */

namespace {

int opControlType(Edr_Node *node, int *type)
{
    Widget *w = Widget_ofNode(node);
    if (!w)
        return 0;
    Widget_getControlType(w, type);
    return 1;
}

int opControlValue(Edr_Node *control, char16_t **value)
{
    *value = nullptr;
    Widget *w = Widget_ofNode(control);
    return w ? Widget_getSubmitValue(w, value) : EDR_MISSING_OBJECT;
}

int opForEachControl(Edr_Doc *doc, Edr_Node *formNode, int (*visit)(Edr_Node *, void *), void *data)
{
    for (Edr_Node *n : controlsOf(doc, formNode))
        if (visit(n, data))
            break;
    return 0;
}

int opTarget(Edr_Doc *doc, Edr_Node *formNode, char16_t **out)
{
    Edr_readLock(doc);
    Edr_Form *f = Edr_Form_ofNode(formNode);
    int rc = f ? 0 : FORM_ERR_NO_RECORD;
    if (f && f->target && !(*out = Widget_dupText(f->target)))
        rc = EDR_NO_MEMORY;
    Edr_readUnlock(doc);
    return rc;
}

int opSetTarget(Edr_Doc *doc, Edr_Node *formNode, const char16_t *name)
{
    char16_t *copy = name ? Widget_dupText(name) : nullptr;
    if (name && !copy)
        return EDR_NO_MEMORY;
    Edr_writeLockUninterruptible(doc);
    Edr_Form *f = Edr_Form_ofNode(formNode);
    if (f)
        std::swap(f->target, copy);
    Edr_writeUnlock(doc);
    Pal_Mem_free(copy); /* the old name, or the new one when there was no record */
    return f ? 0 : FORM_ERR_NO_RECORD;
}

// Write lock held by the core.
int opSetAttributes(Edr_Doc *, Edr_Node *formNode, Url *action, int method, int encoding,
                    const char16_t *acceptCharset, const char16_t *text, int option)
{
    Edr_Form *f = Edr_Form_ofNode(formNode);
    if (!f) {
        Url_destroy(action);
        return FORM_ERR_NO_RECORD;
    }
    int rc = Edr_Form_setAttributes(f, action, method, encoding, acceptCharset, nullptr);
    if (!rc && text) {
        char16_t *c = Widget_dupText(text);
        if (!c)
            return EDR_NO_MEMORY;
        Pal_Mem_free(f->text);
        f->text = c;
    }
    if (!rc && option)
        f->option = option;
    return rc;
}

// Write lock held by the core: the reader has closed the form, so its character set is chosen
// now from the page's encoding as it stands.
int opPrepare(Edr_Doc *doc, Edr_Node *formNode)
{
    Edr_Form *f = Edr_Form_ofNode(formNode);
    if (!f)
        return FORM_ERR_NO_RECORD;
    f->charset = formCharset(doc, f);
    return 0;
}

int opOption(Edr_Doc *, Edr_Node *formNode, int *option)
{
    Edr_Form *f = Edr_Form_ofNode(formNode);
    if (!f)
        return FORM_ERR_NO_RECORD;
    *option = f->option;
    return 0;
}

const Edr_FormOps kCoreOps = {Edr_Form_findForm, opControlType,    opControlValue, opForEachControl,
                              Edr_Form_reset,    Edr_Doc_submitForm, enterPressed,   opTarget,
                              opSetTarget,       opSetAttributes,  opPrepare,      opOption};

} // namespace

const Edr_FormOps *Form_coreOps(void) { return &kCoreOps; }
