#pragma once
// The HTML document agent: claims HTML pages by MIME type and by content, translates a page
// into the document tree, parses markup fragments into existing documents and answers attribute
// queries. A program or test installs it before Engine_start with Html_installAgent.
#include "edr_agent.h"
#include "edr_navigate.h"
#include "engine.h"

// Fills the agent's table (the registry's registration routine).
int HtmlAgent_register(Engine_Context *ctx, Edr_AgentOps *ops);
// The same, under the name the other agents' registrations use.
int Html_registerAgent(Engine_Context *ctx, Edr_AgentOps *ops);
// Puts the agent into the engine's HTML slot; call before Engine_start.
int Html_installAgent(Engine_Context *ctx);

int HtmlAgent_mimeConfidence(Engine_Context *ctx, const Edr_AgentOps *self, const char16_t *mime, int *confidence);
int HtmlAgent_sniff(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Stream *stream, int *confidence, int *kind);
int HtmlAgent_open(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
                   Edr_Node *parent);
int HtmlAgent_insertMarkup(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Doc *doc, Edr_Node *node,
                           const char16_t *text, intptr_t flag);
int HtmlAgent_getAttribute(Edr_Doc *doc, Edr_Node *node, const char16_t *name, size_t length, char16_t **out);
void HtmlAgent_closeDocument(Edr_Doc *doc);

// The closure of the navigation request that loads a frame's, iframe's or object's page into its
// child document. Its first word is its destroy routine, so the same record serves as the load
// options of the child's page (HtmlOpenOptions: margins and the place's size, lengths; a negative
// size is one the user may not change).
typedef struct HtmlChildLoad {
    Edr_NavClosure closure;
    intptr_t resolution;     /* 96 */
    int32_t marginX, marginY;
    int32_t width, height;
} HtmlChildLoad;

// The child-document record of a request the HTML agent made, or null for any other request.
const HtmlChildLoad *Html_childLoadOf(const Edr_NavRequest *request);
// Loads the page of a child-document request into its document with the request's options,
// taking the URL and the closure over. 1 when the request was one (the host then does nothing
// more with it), 0 when it is not the agent's.
int Html_loadChildRequest(Engine_Context *ctx, Edr_NavRequest *request);
