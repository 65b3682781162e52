#pragma once
// HTML forms: the form record a form element carries (group kind 4), the controls registered
// with it, reset, radio groups, the user's input on controls (typing, toggling, choosing, pressing
// buttons) and submission in the three encodings through the document core's navigation.
#include <cstddef>
#include <cstdint>

#include "edr_doc.h"
#include "edr_focus.h"
#include "edr_navigate.h"
#include "edr_node.h"
#include "widget.h"

struct Url;

enum {
    FORM_GROUP_KIND = 4,
    FORM_METHOD_GET = 1,
    FORM_METHOD_POST = 2,
    FORM_ENC_URLENCODED = 1,
    FORM_ENC_MULTIPART = 2,
    FORM_ENC_TEXT = 3,
    FORM_ERR_NO_RECORD = 1546,
    FORM_ERR_NO_ATTRIBUTES = 1538,

    FORM_CHARSET_UTF8 = 1
};

typedef struct Edr_Form Edr_Form;

// Creates the record of a form node and binds it (the node owns it from then on).
int Edr_Form_create(Edr_Doc *doc, Edr_Node *formNode, Edr_Form **out);
// Each given value replaces the stored one (0 or null leaves it); action is taken over.
int Edr_Form_setAttributes(Edr_Form *form, struct Url *action, int method, int encoding,
                           const char16_t *acceptCharset, const char16_t *target);
int Edr_Doc_getFormAttributes(Edr_Doc *doc, Edr_Node *formNode, struct Url **action, int *method, int *encoding);
Edr_Form *Edr_Form_ofNode(const Edr_Node *node);
// Registers a control with the form (null: with none).
int Edr_Doc_addFormControl(Edr_Doc *doc, Edr_Node *formNode, Edr_Node *control);
// The form node that is the node or holds it, with a reference (null output when none).
int Edr_Form_enclosing(Edr_Doc *doc, Edr_Node *node, Edr_Node **out);
int Edr_Doc_removeFormControl(Edr_Doc *doc, Edr_Node *control);
// The form a control belongs to, null when none. Read lock held by the caller.
Edr_Node *Edr_Form_findForm(Edr_Doc *doc, Edr_Node *control);

int Edr_Form_reset(Edr_Doc *doc, Edr_Node *formNode);
// What the form code does to a control's stored checked or selected state where its group, its
// form or its list reaches it: another radio button of its group was checked (the state cleared),
// the form is reset (the default state restored), the list scrolls to its selected option (only
// visited: nothing changes). 0 and nothing done for a control without the face class.
enum { FORM_HOOK_CLEAR = 0, FORM_HOOK_RESET = 1, FORM_HOOK_VISIT = 2 };
int Form_controlHook(Widget *control, int action);
// The radio button was checked: the others of its group (same form, same name) are cleared.
int Edr_Form_radioChecked(Edr_Doc *doc, Widget *radio);

// Letters, digits and "-._*" stay, a space becomes "+", other bytes "%XX". Pal_Mem, null when short.
char *Edr_Form_escape(const uint8_t *bytes, size_t length);

// Submits the form; submitter (may be null) counts as successful; coords "x,y" for image buttons.
// 1546 when the node has no form record.
int Edr_Doc_submitForm(Edr_Doc *doc, Edr_Node *formNode, Edr_Node *submitter, const char16_t *coords);

// Where a submission's answer opens: fills out with the frame the form's target names (an empty
// name or one no frame has: where the form's page is), left empty for the source document; the
// caller releases it with Edr_LinkTarget_release. Layout installs it; without it (or with null)
// the answer opens in the source document.
typedef void (*Form_TargetResolver)(Edr_Doc *doc, const char16_t *name, size_t length, Edr_LinkTarget *out);
void Form_setTargetResolver(Form_TargetResolver fn);
// The frame a name resolves to through the installed resolver; an empty name gives the document's
// own frame (the frame element holding it). out stays empty without a resolver or for the
// top-level view; the caller releases it with Edr_LinkTarget_release.
void Form_resolveTarget(Edr_Doc *doc, const char16_t *name, size_t length, Edr_LinkTarget *out);

/* ---- user input on controls ---- */
enum {
    FORM_KEY_ENTER = 13,
    FORM_KEY_BACKSPACE = 8,
    FORM_KEY_DELETE = 127,
    /* the engine's special keys */
    FORM_KEY_UP = 0x10001,
    FORM_KEY_DOWN = 0x10002,
    FORM_KEY_RIGHT = 0x10003,
    FORM_KEY_LEFT = 0x10004,
    FORM_KEY_SELECT = 0x1000F
};
enum {
    /* payload word of a click handed to a control that carries its "x,y" text (image buttons) */
    FORM_EVENT_COORDS = 10
};
// The user pressed (clicked or selected) the control: toggles, checks, chooses, submits or resets.
// 1 when the control took the activation.
int Form_activate(Edr_Doc *doc, Edr_Node *control, const char16_t *coords);
// A click on the control: its document point (payload words 0 and 1) inside the control's box
// (document coordinates, y upwards) becomes the coordinates an image button sends, in CSS pixels
// from the box's top left corner; a click elsewhere, or without a box, sends none.
int Form_activateAt(Edr_Doc *doc, Edr_Node *control, const Rect *box, const struct Edr_NodeEvent *click);
// A key for the focused control: characters are typed into text fields, backspace deletes,
// left and right move the cursor, up and down change a list's choice, Enter submits (one text
// field, or through the form's only submit button). *handled is 1 when the control used the key.
int Form_handleKey(Edr_Doc *doc, Edr_Node *control, int key, int *handled);

// A view's input with the controls first: keys for the focused control (typing, cursor, choice,
// Enter) and a tap or Select on a control activate it; everything else, and every key a control
// leaves alone, goes on to the view's focus handling (Edr_View_handleInput).
int Form_viewInput(const Edr_ViewHandler *h, void *view, const intptr_t input[4], const Rect *visible);

// The form controls behind the core's form names (Edr_setFormOps); layout installs them.
struct Edr_FormOps;
const struct Edr_FormOps *Form_coreOps(void);
