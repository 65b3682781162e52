#pragma once
// The PowerPoint agent: it recognises PowerPoint 97-2003 presentations (OLE compound files with
// the streams "Current User" and "PowerPoint Document") and translates every slide into a page
// of the document tree: the background, the shapes of the master and of the slide, and their
// text placed in its boxes.
#include "edr_agent.h"
#include "engine.h"

enum {
    PPT_OK = 0,
    PPT_NO_MEMORY = 1,
    PPT_STOPPED = 47,            /* the thread was asked to stop */
    PPT_ERR_FORMAT = 6144,       /* malformed presentation, or no slide output */
    PPT_ERR_ENCRYPTED = 6145,
    PPT_ERR_NO_DOCUMENT = 6146,  /* no stream "PowerPoint Document" */
    PPT_ERR_NO_CURRENT_USER = 6147,
    PPT_ERR_MASTER_LIST = 6148,  /* bad entry in the master slide list */

    PPT_MIME_CONFIDENCE = 100,
    PPT_SNIFF_CONFIDENCE = 100,
    PPT_CONTENT_KIND = 24,       /* "application/powerpoint" in the MIME table */
    PPT_DOC_KIND = 228
};

// Puts the agent into the engine's PowerPoint slot; call before Engine_start.
int Ppt_installAgent(Engine_Context *ctx);

int Ppt_fillAgentOps(Engine_Context *ctx, Edr_AgentOps *ops);
int Ppt_mimeConfidence(Engine_Context *ctx, const Edr_AgentOps *self, const char16_t *mime, int *confidence);
int Ppt_sniff(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Stream *stream, int *confidence, int *kind);
// Closes the stream in every case.
int Ppt_open(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
             Edr_Node *parent);
int Ppt_buildPage(Edr_Doc *doc, int page, intptr_t a, intptr_t b);
void Ppt_closeDocument(Edr_Doc *doc);
