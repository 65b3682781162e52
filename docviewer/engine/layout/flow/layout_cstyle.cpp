// The style source over the cascade of the style layer: each element's computed style (the
// document's sheets, the built-in rules of its agent, presentational and inline rules, fix-ups),
// read slot by slot. This file sees only the style layer's records, never the display list's.
#include "computedstyle.h"
#include "edr_doc.h"
#include "layout.h"
#include "layout_style.h"
#include "stylesheetlist.h"

namespace {

ComputedStyle *cs(LayoutStyle *s) { return reinterpret_cast<ComputedStyle *>(s); }

int csCompute(void *, Edr_Doc *doc, LayoutStyle *parentStyle, Edr_Node *node, LayoutStyle **out)
{
    *out = nullptr;
    ComputedStyle *parent = cs(parentStyle);
    if (node && Edr_Node_getType(node) != EDR_NODE_GROUP) {
        if (parent) {
            // Text and other content take their element's style as it stands.
            Style_addRef(parent);
            *out = parentStyle;
            return 0;
        }
        node = nullptr;
    }
    if (!node) {
        // The document's root style: the defaults, cascaded for the root group.
        node = doc ? Edr_Doc_getRoot(doc) : nullptr;
        if (!node || Edr_Node_getType(node) != EDR_NODE_GROUP)
            return EDR_NULL_ARGUMENT;
    }
    if (!parent && doc) {
        // The root takes the engine's text size; "medium" follows it.
        StyleSheetList *sheets = StyleSheetList_ofDocument(doc);
        LayoutUnit size = Layout_docDefaultFontSize(doc);
        if (sheets)
            sheets->mediumFontSize = size == LAYOUT_DEFAULT_FONT_SIZE ? 0 : size;
    }
    ComputedStyle *s = nullptr;
    int rc = Style_compute(doc, &s, parent, node);
    if (rc)
        return rc;
    *out = reinterpret_cast<LayoutStyle *>(s);
    return 0;
}

int csApply(void *, LayoutStyle *style, const Edr_StyleValue *change, LayoutStyle **out)
{
    *out = nullptr;
    ComputedStyle *s = cs(style);
    if (!s || !change)
        return EDR_NULL_ARGUMENT;
    Style_addRef(s);
    int rc = Style_makePrivate(&s, nullptr);
    if (!rc)
        rc = Style_setProperty(s, change);
    if (rc) {
        Style_release(s);
        return rc;
    }
    *out = reinterpret_cast<LayoutStyle *>(s);
    return 0;
}

void csAddRef(LayoutStyle *s) { Style_addRef(cs(s)); }
void csRelease(LayoutStyle *s)
{
    if (s)
        Style_release(cs(s));
}

bool ownValue(const ComputedStyle *s, const Edr_StyleValue *v)
{
    return v && s->own && v >= s->own && v < s->own + s->ownCount;
}

const Edr_StyleValue *csValue(const LayoutStyle *style, int property)
{
    const ComputedStyle *s = reinterpret_cast<const ComputedStyle *>(style);
    if (!s || property <= 0 || property >= STYLE_SLOT_COUNT)
        return nullptr;
    const Edr_StyleValue *v;
    if (s->override) {
        v = Edr_Rule_findProperty(s->override, property);
    } else {
        v = s->slots[property];
        // A border colour nobody set is the element's text colour.
        if (property >= PROP_BORDER_TOP_COLOR && property <= PROP_BORDER_LEFT_COLOR && !ownValue(s, v))
            v = s->slots[PROP_COLOR];
    }
    // The keyword "none" is type 0 in a slot that names its property (an unset slot names none).
    return v && (v->type || v->property == property) ? v : nullptr;
}

int csIsExplicit(const LayoutStyle *style, int property)
{
    const ComputedStyle *s = reinterpret_cast<const ComputedStyle *>(style);
    return s && property > 0 && property < STYLE_SLOT_COUNT ? Style_isExplicitProperty(s, property) : 0;
}

} // namespace

const LayoutStyleOps LayoutComputedStyle_ops = {csCompute, csApply, csAddRef, csRelease, csValue, nullptr,
                                                csIsExplicit};
