#pragma once
// The HTML document agent: claims HTML pages by MIME type and by content, translates a page
// into the document tree, parses markup fragments into existing documents and answers attribute
// queries. A program or test installs it before Engine_start with Html_installAgent.
#include "edr_agent.h"
#include "engine.h"

// Fills the agent's table (the registry's registration routine).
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
