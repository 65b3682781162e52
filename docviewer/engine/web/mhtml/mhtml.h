#pragma once
// The web-archive document agent: recognises MIME archives, parses them into a multipart
// container and navigates the document to the archive's page part, which the HTML agent then
// loads with its images served from the archive. A program installs it before Engine_start.
#include "edr_agent.h"
#include "engine.h"

int Mhtml_registerAgent(Engine_Context *ctx, Edr_AgentOps *ops);
int Mhtml_installAgent(Engine_Context *ctx);

int MhtmlAgent_mimeConfidence(Engine_Context *ctx, const Edr_AgentOps *self, const char16_t *mime, int *confidence);
int MhtmlAgent_sniff(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Stream *stream, int *confidence, int *kind);
int MhtmlAgent_open(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
                    Edr_Node *parent);
