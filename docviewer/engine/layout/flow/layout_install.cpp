// What layout hands the document core besides its pass: the focus rule and the focus records'
// operations, the copy and release of link targets carried by navigation requests, and the target
// frame of a followed link or a submitted form.
#include "layout_install.h"

#include <cstring>

#include "edr_doc.h"
#include "edr_events.h"
#include "edr_focus.h"
#include "edr_form.h"
#include "edr_navigate.h"
#include "flow_selection.h"
#include "focus_highlight.h"
#include "focus_order.h"
#include "form.h"
#include "linktarget.h"
#include "pal_mem.h"
#include "url.h"
#include "viewstate.h"

namespace {

static_assert(sizeof(LinkTarget) <= sizeof(Edr_LinkTarget), "a link target travels in the navigation's four words");

int copyTarget(const Edr_LinkTarget *from, Edr_LinkTarget *to)
{
    *to = Edr_LinkTarget{};
    LinkTarget copy;
    Target_init(&copy);
    int rc = Target_copy(reinterpret_cast<const LinkTarget *>(from), &copy);
    if (!rc)
        memcpy(to, &copy, sizeof copy);
    return rc;
}

void releaseTarget(Edr_LinkTarget *target)
{
    Target_release(reinterpret_cast<LinkTarget *>(target));
    *target = Edr_LinkTarget{};
}

int focusRule(Edr_Doc *doc, Edr_Node *node) { return Focus_isFocusable(doc, node); }

// A followed link opens where its target (or its page's default target) names: a frame of the
// page's own frame tree or the top-level view; without either, in the link's own frame.
void followLink(Edr_Doc *doc, Edr_Node *link, Url *url, int flag)
{
    Url *copy = Url_copy(url);
    if (!copy)
        return;
    Engine_Context *ctx = nullptr;
    Edr_Doc_queryEngine(doc, &ctx);
    LinkTarget t;
    Target_clear(&t);
    // Neither the link nor its page naming a target leaves the kind 0: the link's own document,
    // so a frame's links keep loading into that frame.
    if (Target_fromLink(doc, link, &t) != 0)
        Target_clear(&t);
    Edr_LinkTarget words{};
    memcpy(&words, &t, sizeof t);
    // The navigation copies the target through the ops above; this one is released here.
    Edr_navigate(ctx, doc, copy, Target_isKind(&t, TARGET_NONE) ? nullptr : &words, (uint32_t)flag, nullptr);
    Target_release(&t);
}

// A submitted form's answer opens where its target names (a frame of the page's own frame tree or
// the top-level view); without one, or when no frame has that name, where the form's page is.
void resolveFormTarget(Edr_Doc *doc, const char16_t *name, size_t length, Edr_LinkTarget *out)
{
    *out = Edr_LinkTarget{};
    LinkTarget t;
    Target_clear(&t);
    if (!length || Target_fromName(doc, name, length, &t) != 0 || Target_isKind(&t, TARGET_NONE)) {
        Target_release(&t);
        Target_fromSelf(doc, &t);
    }
    if (Target_isKind(&t, TARGET_NONE))
        Target_release(&t);
    else
        memcpy(out, &t, sizeof t);
}

// A click on a form control (or inside one, such as a button's caption) activates it: toggles,
// chooses, submits or resets; an image button sends where on it the click was.
int activateControl(Edr_Doc *doc, Edr_Node *node, const Edr_NodeEvent *click)
{
    Edr_readLock(doc);
    Edr_Node *control = nullptr;
    for (Edr_Node *n = node; n && !control; n = n->parent)
        if (Widget_ofNode(n))
            control = n;
    if (control && Edr_Node_addRefUnlessDeleted(doc, control) != 0)
        control = nullptr;
    Edr_readUnlock(doc);
    if (!control)
        return 0;
    Rect bounds;
    const bool placed = Focus_getElementBounds(doc, control, &bounds) == 0;
    const int taken = Form_activateAt(doc, control, placed ? &bounds : nullptr, click);
    Edr_Node_releaseLocked(doc, control);
    return taken;
}

} // namespace

void Layout_installCoreServices(void)
{
    static const Edr_LinkTargetOps ops = {copyTarget, releaseTarget};
    Edr_setLinkTargetOps(&ops);
    Edr_setFocusRule(focusRule);
    Edr_setFormOps(Form_coreOps());
    Edr_setNavigateHook(followLink);
    Edr_setActivateHook(activateControl);
    Form_setTargetResolver(resolveFormTarget);
    // The display manager's focus at a point and its click on the focused node reach the
    // documents' focus records, and so draw and ask the same highlight as the keys.
    static const ViewState_FocusOps focus = {Focus_set, Focus_clear, Focus_isFocused};
    ViewState_setFocusOps(&focus);
    Selection_installPainter();
}

void Layout_removeCoreServices(void)
{
    Edr_setLinkTargetOps(nullptr);
    Edr_setFocusRule(nullptr);
    Edr_setFormOps(nullptr);
    Edr_setNavigateHook(nullptr);
    Edr_setActivateHook(nullptr);
    Form_setTargetResolver(nullptr);
    ViewState_setFocusOps(nullptr);
    Selection_removePainter();
}
