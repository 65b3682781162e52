#pragma once
// HTML forms as the document core names them. The form records, the controls and the encoding of
// a submission belong to the form controls, which install their operations here (Edr_setFormOps);
// the core adds the locking and reference rules, the gathering of a form's controls and the
// conversion of texts for a form's character set. Without the operations no node has a form
// record (1546).
#include <cstddef>
#include <cstdint>

#include "edr_types.h"

enum {
    EDR_FORM_NO_RECORD = 1546,
    EDR_FORM_BUFFER_SMALL = 1026, /* a converter's answer: the output buffer is too small */
    EDR_FORM_ACTIVATE_USER = 4    /* an activation by the user (press, select) */
};

typedef struct Edr_FormOps {
    // The form a control belongs to (no reference), null when none. Read lock held.
    Edr_Node *(*findForm)(Edr_Doc *doc, Edr_Node *control);
    // 1 with the control's type code when node is a form control, else 0. Read lock held.
    int (*controlType)(Edr_Node *node, int *type);
    // A copy (Pal_Mem) of the control's current value, null when it has none. Read lock held.
    int (*controlValue)(Edr_Node *control, char16_t **value);
    // Visits the controls registered with the form (those outside its subtree included) until
    // visit answers non-zero. Read lock held.
    int (*forEachControl)(Edr_Doc *doc, Edr_Node *formNode, int (*visit)(Edr_Node *control, void *data), void *data);
    // Resets the form; submits it with the submitter (may be null) and an image button's "x,y";
    // Enter in a text control. No lock held.
    int (*reset)(Edr_Doc *doc, Edr_Node *formNode);
    int (*submit)(Edr_Doc *doc, Edr_Node *formNode, Edr_Node *submitter, const char16_t *coords);
    int (*enter)(Edr_Doc *doc, Edr_Node *control);
    // The form's target name (a Pal_Mem copy, null for the document itself) and its change.
    int (*getTarget)(Edr_Doc *doc, Edr_Node *formNode, char16_t **out);
    int (*setTarget)(Edr_Doc *doc, Edr_Node *formNode, const char16_t *name);
    // Under the write lock: the form's attributes (each given value replaces the stored one, 0 or
    // null leaves it; action is taken over); the record made ready for submission once the
    // reader has closed the form (controls and character set); the option word.
    int (*setAttributes)(Edr_Doc *doc, Edr_Node *formNode, struct Url *action, int method, int encoding,
                         const char16_t *acceptCharset, const char16_t *text, int option);
    int (*prepare)(Edr_Doc *doc, Edr_Node *formNode);
    // Read lock held. EDR_FORM_NO_RECORD when the node has no form record.
    int (*getOption)(Edr_Doc *doc, Edr_Node *formNode, int *option);
} Edr_FormOps;

// Null removes them.
void Edr_setFormOps(const Edr_FormOps *ops);

// A list of nodes, each with a reference (Edr_NodeList_release drops them and the list).
typedef struct Edr_NodeList {
    Edr_Node **nodes;
    int count, capacity;
} Edr_NodeList;
void Edr_NodeList_release(Edr_Doc *doc, Edr_NodeList *list);

// *differs 1 when a type is given (non-zero) and the control's type is another, or a value is
// given and the control's current value is another text. Read lock held.
int Edr_Form_controlDiffers(Edr_Node *control, int type, const char16_t *value, int *differs);
// Appends the form's controls to list in document order: those in the form's subtree, then those
// registered with it elsewhere; a control already in the list is not added again, and with a type
// or a value given only controls that do not differ are. Takes the read lock.
int Edr_Form_collectControls(Edr_Doc *doc, Edr_Node *formNode, int type, const char16_t *value, Edr_NodeList *list);
// The control's form with a reference; none (0, null) when it has none or the form is being
// deleted. Takes the read lock.
int Edr_Form_findFormRef(Edr_Doc *doc, Edr_Node *control, Edr_Node **out);
// A reset control's activation: for a user activation resets the control's form and sets
// *handled; other activations are not handled.
int Edr_Form_onReset(Edr_Doc *doc, int activation, Edr_Node *control, int *handled);
// Enter in a text control (the form's rule decides whether it submits).
int Edr_Form_onEnter(Edr_Doc *doc, Edr_Node *control);
// A submit control's activation: its form is submitted with it as the submitter.
int Edr_Doc_submitFormWith(Edr_Doc *doc, Edr_Node *control, const char16_t *coords);
// Submits the form once its node is known to be live; EDR_DELETED for a node being deleted.
int Edr_Doc_submitFormChecked(Edr_Doc *doc, Edr_Node *formNode, Edr_Node *submitter, const char16_t *coords);
// The form the reader is filling is the document's open form (doc->openForm, a form node the
// record's maker opens with Edr_Doc_openForm, held with a reference so that it outlives its
// removal while it is open). A form opened while another is open (markup inserted while the page's
// form is being read) goes over it; the one below stays open and held, and is the open form again
// once the new one closes. Setting attributes on the open form or on a form node takes the write
// lock; action is taken over (also when it fails). Closing a form prepares it, forgets it and
// drops the reference: Edr_Doc_closeForm closes the given form when it is open (on top or below;
// a form's end closes only its own form) and with null closes the one on top.
// EDR_DELETED when the node is being deleted (nothing changes).
int Edr_Doc_openForm(Edr_Doc *doc, Edr_Node *formNode);
int Edr_Doc_setFormAttributes(Edr_Doc *doc, Edr_Node *formNode, struct Url *action, int method, int encoding,
                              const char16_t *acceptCharset, const char16_t *text, int option);
int Edr_Doc_setOpenFormAttributes(Edr_Doc *doc, struct Url *action, int method, int encoding,
                                  const char16_t *acceptCharset, const char16_t *text, int option);
int Edr_Doc_closeOpenForm(Edr_Doc *doc);
int Edr_Doc_closeForm(Edr_Doc *doc, Edr_Node *formNode);
// The form's option word; 1 when the node has no form record.
int Edr_Form_getOption(Edr_Doc *doc, Edr_Node *formNode);
int Edr_Doc_getFormTarget(Edr_Doc *doc, Edr_Node *formNode, char16_t **out);
int Edr_Doc_setFormTarget(Edr_Doc *doc, Edr_Node *formNode, const char16_t *name);

// A character-set converter: writes text into out (room bytes) and gives the bytes written;
// EDR_FORM_BUFFER_SMALL when they do not fit.
typedef int (*Edr_FormConverter)(const char16_t *text, size_t length, uint8_t *out, size_t room, size_t *written,
                                 void *data);
// The text converted for the form (Pal_Mem, NUL-terminated): a buffer of twice the text's length
// plus one, doubled while the converter says it is too small. An empty text gives null and 0.
int Edr_Form_convertText(const char16_t *text, uint8_t **out, size_t *length, Edr_FormConverter converter,
                         void *data);
