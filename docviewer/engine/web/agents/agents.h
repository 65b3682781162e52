#pragma once
// The plain-text and image document agents: a "text/plain" stream becomes a monospace page whose
// web addresses are links, and a stream holding one picture becomes a grey page with the picture.
// A program or test puts both into the engine's agent slots with Agents_installAgents before
// Engine_start.
#include <cstddef>
#include <cstdint>

#include "edr_agent.h"
#include "engine.h"

enum {
    TEXT_AGENT_BLOCK = 4096,        /* bytes read and decoded at a time */
    TEXT_AGENT_SNIFF_BYTES = 1024,  /* bytes the content test looks at */
    TEXT_AGENT_SNIFF_CONFIDENCE = 50,
    TEXT_AGENT_KIND = 25,           /* the MIME table's kind of "text/plain" */
    TEXT_AGENT_GROUP_CLASS = 1,     /* the class of the group holding the text */
    TEXT_AGENT_LINK_CLASS = 2,      /* the class of a link group */
    // The kind the agent names its documents with. Layout keeps a document no agent has named as
    // one page; a named one is cut into pages of its section's height, as plain text must be.
    TEXT_AGENT_DOC_KIND = 230,
    IMAGE_AGENT_PAGE_CLASS = 1,     /* "screensize", the only name of the page's atom table */
    IMAGE_AGENT_DOC_NOTE = 20       /* the document notification posted as the open begins */
};

// Puts both agents into the engine's text and image slots; call before Engine_start.
int Agents_installAgents(Engine_Context *ctx);

// ---- Plain text ----
int TextAgent_register(Engine_Context *ctx, Edr_AgentOps *ops);
int TextAgent_mimeConfidence(Engine_Context *ctx, const Edr_AgentOps *self, const char16_t *mime, int *confidence);
int TextAgent_sniff(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Stream *stream, int *confidence, int *kind);
// options: the document options (HtmlOpenOptions) or null. Closes the stream in every case.
int TextAgent_open(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
                   Edr_Node *parent);
// 1 when the bytes read as text in some character set, 0 when they look like binary data.
int TextAgent_looksLikeText(Engine_Context *ctx, const uint8_t *bytes, size_t length);

// ---- Pictures ----
int ImageAgent_register(Engine_Context *ctx, Edr_AgentOps *ops);
int ImageAgent_mimeConfidence(Engine_Context *ctx, const Edr_AgentOps *self, const char16_t *mime, int *confidence);
int ImageAgent_sniff(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Stream *stream, int *confidence, int *kind);
// Returns once the picture is decoded far enough to show, with the decoder's error when it failed.
int ImageAgent_open(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
                    Edr_Node *parent);
