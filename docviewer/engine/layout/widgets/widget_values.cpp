// The face the controls turn to the HTML agent and the form code: creation by element and type,
// attributes, values, and which controls a submission sends.
#include "widget_internal.h"

#include <cstring>

#include "charset.h"
#include "edr_doc.h"
#include "event.h"
#include "pal_engine.h"
#include "pal_mem.h"

namespace {

int finish(Widget **holder, Widget *w, int rc)
{
    if (rc) {
        Widget_destroy(w);
        *holder = nullptr;
        return rc;
    }
    *holder = w;
    return 0;
}

bool isTextType(int t) { return t == CONTROL_TEXT || t == CONTROL_PASSWORD || t == CONTROL_TEXTAREA || t == CONTROL_TEXTAREA_ALT; }

// A file field sends the file it names only when the host says yes: it is asked synchronously
// with the name as 8-bit text. 1 sends it; 0 refuses (WIDGET_ERR_FILE_REFUSED); 2, any other
// answer, no answer, no host to ask and a question that could not be put all leave it out, so
// nothing leaves the phone that the user did not approve. The name asked about is the file the
// user picked, the only one a submission uploads: a path the page wrote into the field is never
// sent, so the user is not asked to approve it.
int confirmFile(Widget *w, int *out)
{
    char16_t *name = nullptr;
    int rc = Widget_getChosenPath(w, &name);
    if (rc)
        return rc;
    if (!name || !*name) {
        Pal_Mem_free(name);
        *out = 1;
        return 0;
    }
    Engine_Context *ctx = nullptr;
    if (w->doc)
        Edr_Doc_queryEngine(w->doc, &ctx);
    char *text = nullptr;
    rc = Charset_fromUtf16(name, &text, CHARSET_UTF8, ctx);
    Pal_Mem_free(name);
    if (rc || !text) {
        Pal_Mem_free(text);
        return rc ? rc : 1;
    }
    Event_Processor *proc = ctx ? Pal_engineBase(ctx)->eventProcessor : nullptr;
    const int kYes = 1, kNoAnswer = -1;
    int answer = kNoAnswer;
    if (proc) {
        Event_Request req{};
        req.kind = 4;
        req.result = &answer;
        req.word[0] = 1;
        req.word[1] = reinterpret_cast<intptr_t>(text);
        req.word[2] = 0; /* no text answer wanted */
        rc = Event_callAndWait(proc, &req);
    }
    Pal_Mem_free(text);
    if (rc)
        return rc; /* the submission stops: nothing is sent */
    if (answer == 0)
        return WIDGET_ERR_FILE_REFUSED;
    *out = answer == kYes;
    return 0;
}

} // namespace

int Widget_createInput(Widget **holder, int typeCode, Edr_Doc *doc, void *hint)
{
    if (!holder)
        return WIDGET_ERR_INVALID;
    *holder = nullptr;
    if ((typeCode & 0xF) || typeCode <= 0 || typeCode > CONTROL_INPUT_BUTTON)
        typeCode = 0;
    int cls = WIDGET_CLASS_TEXTFIELD;
    switch (typeCode) {
    case CONTROL_CHECKBOX: cls = WIDGET_CLASS_CHECKBOX; break;
    case CONTROL_RADIO: cls = WIDGET_CLASS_RADIO; break;
    case CONTROL_SUBMIT:
    case CONTROL_RESET:
    case CONTROL_IMAGE:
    case CONTROL_INPUT_BUTTON: cls = WIDGET_CLASS_BUTTON; break;
    case CONTROL_FILE: cls = WIDGET_CLASS_FILESELECT; break;
    case CONTROL_HIDDEN: cls = WIDGET_CLASS_BASE; break;
    default: break;
    }
    Widget *w = nullptr;
    int rc = Widget_create(doc, cls, hint, &w);
    if (rc)
        return rc;
    w->controlType = typeCode ? typeCode : CONTROL_TEXT;
    switch (typeCode) {
    case CONTROL_PASSWORD: rc = Widget_setMaskChar(w, u'*'); break;
    case CONTROL_CHECKBOX: rc = Widget_setDefaultValue(w, u"on", 2); break;
    case CONTROL_SUBMIT: rc = Widget_setLabel(w, u"submit", 6); break;
    case CONTROL_RESET: rc = Widget_setLabel(w, u"reset", 5); break;
    case CONTROL_INPUT_BUTTON: rc = Widget_setLabel(w, u"button", 6); break;
    case CONTROL_HIDDEN: w->flags &= ~(WIDGET_FLAG_SHOWN | WIDGET_FLAG_EVENT_TARGET | WIDGET_FLAG_FOCUS_STOP); break;
    default: break;
    }
    return finish(holder, w, rc);
}

int Widget_createButtonElement(Widget **holder, int typeCode, Edr_Doc *doc, void *hint)
{
    if (!holder)
        return WIDGET_ERR_INVALID;
    Widget *w = nullptr;
    int rc = Widget_create(doc, WIDGET_CLASS_BUTTON, hint, &w);
    if (rc) {
        *holder = nullptr;
        return rc;
    }
    w->controlType = typeCode >= CONTROL_BUTTON && typeCode <= CONTROL_BUTTON_SUBMIT ? typeCode : CONTROL_BUTTON_SUBMIT;
    return finish(holder, w, 0);
}

int Widget_createTextArea(Widget **holder, Edr_Doc *doc, void *hint)
{
    if (!holder)
        return WIDGET_ERR_INVALID;
    Widget *w = nullptr;
    int rc = Widget_create(doc, WIDGET_CLASS_TEXTFIELD, hint, &w);
    if (rc) {
        *holder = nullptr;
        return rc;
    }
    w->controlType = CONTROL_TEXTAREA;
    Widget_setMultiLine(w, 1);
    Widget_setRows(w, 2);
    return finish(holder, w, 0);
}

int Widget_createSelect(Widget **holder, Edr_Doc *doc, void *hint)
{
    if (!holder)
        return WIDGET_ERR_INVALID;
    Widget *w = nullptr;
    int rc = Widget_create(doc, WIDGET_CLASS_LISTBOX, hint, &w);
    if (rc) {
        *holder = nullptr;
        return rc;
    }
    w->controlType = CONTROL_SELECT;
    return finish(holder, w, 0);
}

int Widget_createOption(Widget **holder, Edr_Doc *doc, void *hint)
{
    if (!holder)
        return WIDGET_ERR_INVALID;
    Widget *w = nullptr;
    int rc = Widget_create(doc, WIDGET_CLASS_LABEL, hint, &w);
    if (rc) {
        *holder = nullptr;
        return rc;
    }
    w->flags |= WIDGET_FLAG_EVENT_TARGET;
    w->controlType = CONTROL_OPTION;
    Widget_setCheckedState(w, 0);
    return finish(holder, w, 0);
}

int Widget_createOptgroup(Widget **holder, Edr_Doc *doc)
{
    (void)doc;
    if (holder)
        *holder = nullptr; /* a group of options has no control of its own */
    return 0;
}

int Widget_setValue(Widget *w, const char16_t *text, size_t length)
{
    if (!w)
        return 0;
    const char16_t *src = text ? text : u"";
    size_t n = text ? length : 0;
    int t = w->controlType;
    int rc = 0;
    if (t == CONTROL_CHECKBOX || t == CONTROL_RADIO || t == CONTROL_SUBMIT || t == CONTROL_RESET || t == CONTROL_HIDDEN ||
        t == CONTROL_IMAGE || t == CONTROL_INPUT_BUTTON) {
        rc = Widget_setLabel(w, src, n);
    } else if (t == CONTROL_TEXT || t == CONTROL_PASSWORD || t == CONTROL_TEXTAREA) {
        char16_t *c = Widget_copyText(src, n);
        if (!c)
            return EDR_NO_MEMORY;
        rc = Widget_setText(w, c);
    }
    if (rc)
        return rc;
    char16_t *v = nullptr;
    if (text && length) {
        v = Widget_copyText(text, length);
        if (!v)
            return EDR_NO_MEMORY;
    }
    Pal_Mem_free(w->value);
    w->value = v;
    return 0;
}

int Widget_setDefaultValue(Widget *w, const char16_t *text, size_t length)
{
    if (!w)
        return 0;
    char16_t *d = nullptr;
    if (text && length) {
        d = Widget_copyText(text, length);
        if (!d)
            return EDR_NO_MEMORY;
    }
    Pal_Mem_free(w->defaultValue);
    w->defaultValue = d;
    return Widget_setValue(w, text, length);
}

int Widget_setDefaultValueString(Widget *w, const char16_t *text)
{
    return Widget_setDefaultValue(w, text, Widget_textLength(text));
}

const char16_t *Widget_getDefaultValue(const Widget *w) { return w ? w->defaultValue : nullptr; }

// A label's for names its control by id; no control keeps it, so the text is only freed.
int Widget_dropText(Widget *w, char16_t *text)
{
    (void)w;
    Pal_Mem_free(text);
    return 0;
}

int Widget_setEnabled(Widget *w, int enabled)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    if (enabled)
        w->flags |= WIDGET_FLAG_ENABLED | WIDGET_FLAG_EVENT_TARGET;
    else
        w->flags &= ~(WIDGET_FLAG_ENABLED | WIDGET_FLAG_EVENT_TARGET);
    for (int i = 0; i < Widget_childCount(w); i++)
        if (!(Widget_childAt(w, i)->flags & WIDGET_FLAG_BY_PARENT))
            Widget_setEnabled(Widget_childAt(w, i), enabled);
    return Widget_notifyChanged(w, 0, 1);
}

int Widget_isHidden(const Widget *w) { return w && w->controlType == CONTROL_HIDDEN ? 1 : 0; }

int Widget_getSubmitValue(const Widget *w, char16_t **out)
{
    if (!w || !out)
        return 0;
    *out = nullptr;
    switch (w->controlType) {
    case CONTROL_BUTTON:
    case CONTROL_BUTTON_SUBMIT:
    case CONTROL_BUTTON_DEFAULT:
    case CONTROL_CHECKBOX:
    case CONTROL_RADIO:
    case CONTROL_SUBMIT:
    case CONTROL_HIDDEN:
    case CONTROL_IMAGE:
    case CONTROL_INPUT_BUTTON:
    case CONTROL_OPTION:
        if (w->controlType == CONTROL_OPTION && !w->value)
            return Widget_getEditText(w, out); /* an option without value sends its text */
        *out = Widget_dupText(w->value);
        return w->value && !*out ? EDR_NO_MEMORY : 0;
    case CONTROL_TEXT:
    case CONTROL_PASSWORD:
    case CONTROL_TEXTAREA:
    case CONTROL_TEXTAREA_ALT: return Widget_getText(w, out);
    case CONTROL_FILE: return Widget_getFileValue(w, out, 1);
    default: return 0;
    }
}

int Widget_isSuccessful(Widget *w, int *out)
{
    if (!w || !out)
        return 0;
    *out = 0;
    if (!(w->flags & WIDGET_FLAG_ENABLED))
        return 0;
    int t = w->controlType;
    if (t == CONTROL_FILE) {
        return confirmFile(w, out);
    } else if (isTextType(t) || t == CONTROL_HIDDEN) {
        *out = 1;
    } else if (t == CONTROL_CHECKBOX || t == CONTROL_RADIO) {
        Widget_isSelected(w, out); /* checked boxes and radios only */
    } else if (t == CONTROL_SELECT) {
        Widget *o = nullptr;
        Widget_nextSelectedOption(w, nullptr, &o);
        *out = o != nullptr;
    } else if (t == CONTROL_BUTTON || t == CONTROL_BUTTON_SUBMIT || t == CONTROL_BUTTON_DEFAULT || t == CONTROL_SUBMIT ||
               t == CONTROL_IMAGE || t == CONTROL_INPUT_BUTTON) {
        *out = (w->flags & WIDGET_FLAG_SELECTED) ? 1 : 0; /* the submitter only */
    }
    return 0;
}
