#pragma once
// Where a navigation lands: the top-level view, or a frame element of some document. Target
// names resolve within the requesting document's own frame tree (its top-level document and
// the documents shown in its frames), so one page cannot load content into another document's
// frames. Also the lookup of an element by name or id and the rectangle of a URL fragment.
#include <cstdint>

#include "edr_node.h"
#include "geom_rect.h"

enum { TARGET_NONE = 0, TARGET_TOP = 1, TARGET_FRAME = 2 };

typedef struct LinkTarget {
    int32_t kind;
    Edr_Doc *document; /* a hold while set */
    Edr_Node *node;    /* a node reference while the document is set */
} LinkTarget;

LinkTarget *Target_init(LinkTarget *t);
void Target_clear(LinkTarget *t);
const LinkTarget *Target_getStandard(int index); /* 0 none, 1 the top-level view */
int Target_isKind(const LinkTarget *t, int kind);
int Target_equals(const LinkTarget *a, const LinkTarget *b);
// Takes a hold on document and the caller's reference on node.
void Target_set(LinkTarget *t, Edr_Doc *document, Edr_Node *node);
int Target_copy(const LinkTarget *source, LinkTarget *destination);
void Target_release(LinkTarget *t);
int Target_getDocAndNode(const LinkTarget *t, Edr_Doc **document, Edr_Node **node);
int Target_fromSelf(Edr_Doc *document, LinkTarget *t);
// "_self", "_blank", "_parent", "_top" (any letter case), else a frame or iframe of that name.
int Target_fromName(Edr_Doc *document, const char16_t *name, size_t length, LinkTarget *t);
// Where a followed link opens: its own target name, else the document's default ("_blank" there
// opens in the link's own frame); an unknown frame name gives the top-level view. 1 when neither
// the link nor the document names a target (the caller then takes the top-level view).
int Target_fromLink(Edr_Doc *document, Edr_Node *link, LinkTarget *t);
// A frame element by name in the frame tree of document's top-level document.
int Target_findFrame(Edr_Doc *document, LinkTarget *t, int32_t tag, const char16_t *name, size_t length);
// The first element in post-order whose name or id is name (tag 0: any); *node holds a reference.
int Doc_findNamedElement(Edr_Doc *document, Edr_Node **node, int32_t tag, const char16_t *name, size_t length);
// The rectangle (layout units, y up, top at 0) to scroll to for a fragment; 8 for null arguments.
int Doc_getAnchorRect(Edr_Doc *document, const char16_t *name, Rect *rect);

// A link address made absolute: resolved against the document's base URL, or its own URL when
// it has no base; a plain copy when it has neither. 0, EDR_NULL_ARGUMENT or EDR_NO_MEMORY.
int Doc_resolveLinkUrl(Edr_Doc *doc, const struct Url *url, struct Url **out);
