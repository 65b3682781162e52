// User events on a control: what the control itself does with a tap or a key (a check box
// toggles, a radio button checks, a list chooses, a text field takes typing and cursor keys),
// then what the form code installed for its type does on top (a radio group, a reset, a
// submission, a text field's Enter).
#include "edr_events.h"
#include "form.h"
#include "pal_mem.h"
#include "widget_internal.h"

namespace {

bool isTextType(int t)
{
    return t == CONTROL_TEXT || t == CONTROL_PASSWORD || t == CONTROL_TEXTAREA || t == CONTROL_TEXTAREA_ALT;
}

bool isAreaType(int t) { return t == CONTROL_TEXTAREA || t == CONTROL_TEXTAREA_ALT; }

void take(Edr_NodeEvent *ev) { ev->defaultPrevented = 1; }

// The installed routine, when there is one, does the rest of the activation.
int runActivation(Widget *w, Edr_NodeEvent *ev)
{
    Widget_ActivateFn fn = w->activate.load();
    return fn ? fn(w, ev) : 0;
}

// A drop-down moves on to the next choice (the phone's way of opening it); a list box toggles
// (multiple) or takes its outlined option.
void chooseInList(Widget *w)
{
    ListState *s = (ListState *)Widget_state(w, WIDGET_CLASS_LISTBOX);
    if (!s || s->optionCount == 0)
        return;
    Widget_lock(w);
    if (s->rows <= 1 && !s->multiple) {
        size_t next = (s->current + 1) % s->optionCount;
        Widget_setCurrentOption(w, (int)next);
        Widget_selectIndex(w, (int)next, 1);
    } else {
        int sel = 0;
        size_t n = 0;
        for (int i = 0; i < Widget_childCount(w); i++) {
            Widget *c = Widget_childAt(w, i);
            if (Widget_hasClass(c, WIDGET_CLASS_LABEL) && n++ == s->current)
                Widget_isSelected(c, &sel);
        }
        Widget_selectIndex(w, (int)s->current, s->multiple ? !sel : 1);
    }
    Widget_unlock(w);
    // The list keeps its size: its rows are laid out again in place and only drawn again.
    Widget_relayoutInPlace(w);
    Widget_notifyChanged(w, 0, 1);
}

int activate(Widget *w, Edr_NodeEvent *ev)
{
    const int t = w->controlType;
    if (t == CONTROL_CHECKBOX) {
        int on = 0;
        Widget_isSelected(w, &on);
        Widget_setCheckedState(w, !on);
        Widget_notifyChanged(w, 0, 1);
        take(ev);
    } else if (t == CONTROL_RADIO) {
        Widget_setCheckedState(w, 1);
        Widget_notifyChanged(w, 0, 1);
        take(ev);
    } else if (t == CONTROL_SELECT) {
        chooseInList(w);
        take(ev);
    } else if (isTextType(t)) {
        take(ev); /* the tap is the field's: it takes the typing from now on */
    }
    return runActivation(w, ev);
}

// Up and down move a list's outlined option (and its choice, unless the list is multiple); at
// either end the key is left for the focus to move on.
void moveInList(Widget *w, int key, Edr_NodeEvent *ev)
{
    ListState *s = (ListState *)Widget_state(w, WIDGET_CLASS_LISTBOX);
    if (!s || s->optionCount == 0)
        return;
    size_t cur = s->current;
    if ((key == FORM_KEY_UP && cur == 0) || (key == FORM_KEY_DOWN && cur + 1 >= s->optionCount))
        return;
    cur = key == FORM_KEY_UP ? cur - 1 : cur + 1;
    Widget_lock(w);
    Widget_setCurrentOption(w, (int)cur);
    if (!s->multiple)
        Widget_selectIndex(w, (int)cur, 1);
    Widget_unlock(w);
    Widget_relayoutInPlace(w);
    Widget_notifyChanged(w, 0, 1);
    take(ev);
}

bool isHighHalf(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowHalf(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A character outside the basic plane is a pair of code units: the cursor steps over both, so
// nothing ever splits a pair. at > 0 for before, at < len for after.
size_t charBefore(const char16_t *text, size_t at)
{
    return text && at >= 2 && isLowHalf(text[at - 1]) && isHighHalf(text[at - 2]) ? at - 2 : at - 1;
}
size_t charAfter(const char16_t *text, size_t len, size_t at)
{
    return text && at + 2 <= len && isHighHalf(text[at]) && isLowHalf(text[at + 1]) ? at + 2 : at + 1;
}

// Typing, deleting and moving the cursor in a text field. Lock: the control's.
int editText(Widget *w, Widget *field, int key, Edr_NodeEvent *ev)
{
    int rc = 0;
    bool used = false;
    Widget_lock(w);
    size_t s = 0, e = 0;
    Widget_getSelection(field, &s, &e);
    char16_t *text = nullptr;
    if (key == FORM_KEY_LEFT || key == FORM_KEY_RIGHT || key == FORM_KEY_BACKSPACE || key == FORM_KEY_DELETE)
        Widget_getText(field, &text);
    const size_t len = Widget_textLength(text);
    if (key == FORM_KEY_LEFT || key == FORM_KEY_RIGHT) {
        if (key == FORM_KEY_LEFT && e > 0) {
            const size_t at = charBefore(text, e);
            Widget_setSelection(field, at, at);
            used = true;
        } else if (key == FORM_KEY_RIGHT && e < len) {
            const size_t at = charAfter(text, len, e);
            Widget_setSelection(field, at, at);
            used = true;
        }
    } else if (key == FORM_KEY_BACKSPACE || key == FORM_KEY_DELETE) {
        if (s == e) {
            if (key == FORM_KEY_BACKSPACE && s > 0)
                Widget_setSelection(field, charBefore(text, s), e);
            else if (key == FORM_KEY_DELETE && e < len)
                Widget_setSelection(field, s, charAfter(text, len, e));
        }
        rc = Widget_replaceSelection(field, u"", 0);
        used = true;
    } else if (key >= 32 && key < 0x10000) {
        const char16_t c = (char16_t)key;
        rc = Widget_replaceSelection(field, &c, 1);
        used = true;
    }
    Widget_unlock(w);
    Pal_Mem_free(text);
    if (!used)
        return 0;
    take(ev);
    return rc ? rc : Widget_notifyChanged(w, 0, 1);
}

int keyDown(Widget *w, Edr_NodeEvent *ev)
{
    const int key = (int)ev->payload[0];
    const int t = w->controlType;
    if (key == FORM_KEY_SELECT && !isTextType(t))
        return activate(w, ev);
    if (t == CONTROL_SELECT) {
        if (key == FORM_KEY_UP || key == FORM_KEY_DOWN)
            moveInList(w, key, ev);
        return 0;
    }
    Widget *field = Widget_getTextField(w);
    if (!field || !isTextType(t))
        return 0;
    if (key == FORM_KEY_ENTER || key == FORM_KEY_SELECT) {
        if (!isAreaType(t)) {
            // A one-line field's Enter is its activation (the form code submits).
            take(ev);
            return runActivation(w, ev);
        }
        if (key == FORM_KEY_SELECT)
            return 0; /* the view's: it activates the focus */
        static const char16_t crlf[] = u"\r\n";
        Widget_lock(w);
        int rc = Widget_replaceSelection(field, crlf, 2);
        Widget_unlock(w);
        take(ev);
        return rc ? rc : Widget_notifyChanged(w, 0, 1);
    }
    return editText(w, field, key, ev);
}

} // namespace

int Widget_setActivateCallback(Widget *w, Widget_ActivateFn fn)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    w->activate.store(fn);
    return 0;
}

Widget_ActivateFn Widget_getActivateCallback(const Widget *w) { return w ? w->activate.load() : nullptr; }

int Widget_handleEvent(Widget *w, Edr_NodeEvent *ev)
{
    if (!w || !ev)
        return WIDGET_ERR_INVALID;
    // A disabled control, and a part of a control that is not a target itself (a caption, a
    // hidden input), leaves the event to the page.
    if (!(w->flags & WIDGET_FLAG_ENABLED) || !(w->flags & WIDGET_FLAG_EVENT_TARGET))
        return 0;
    if (ev->kind == EDR_EVENT_POINTER && ev->type == EDR_DOM_CLICK)
        return activate(w, ev);
    if (ev->kind == EDR_EVENT_KEY && ev->type == EDR_DOM_KEYDOWN)
        return keyDown(w, ev);
    return 0;
}
