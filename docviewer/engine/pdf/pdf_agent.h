#pragma once
// The PDF document agent: it recognises PDF files, builds the PDF document, translates every
// page (or page 1 with the others left pending) into page groups of the document tree with
// their content, annotation appearances and links, and builds pending pages on request.
#include "edr_agent.h"
#include "engine.h"

typedef struct PdfDocument PdfDocument;

enum {
    PDF_MIME_CONFIDENCE = 100,
    PDF_SNIFF_CONFIDENCE = 50,
    PDF_SNIFF_BYTES = 1024,
    PDF_CONTENT_KIND = 22,   /* "application/pdf" in the MIME table */
    PDF_DOC_KIND = 227,      /* the document's state code for PDF */
    PDF_MAX_PAGE_VISITS = 100000 /* page-tree nodes looked at to find one page */
};

// Puts the agent into the engine's PDF slot; call before Engine_start.
int Pdf_installAgent(Engine_Context *ctx);

int Pdf_registerAgent(Engine_Context *ctx, Edr_AgentOps *ops);
int Pdf_mimeConfidence(Engine_Context *ctx, const Edr_AgentOps *self, const char16_t *mime, int *confidence);
int Pdf_sniff(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Stream *stream, int *confidence, int *kind);
// Closes the stream in every case.
int Pdf_agentOpen(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
                  Edr_Node *parent);
// The open itself, without offering pages on demand: the document's own mode decides whether
// every page is translated now. Closes the stream in every case.
int Pdf_open(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
             Edr_Node *parent);
int Pdf_agentBuildPage(Edr_Doc *doc, int page, intptr_t a, intptr_t b);
void Pdf_agentClose(Edr_Doc *doc);

// The steps of a translation, for the agent and its tests.
int Pdf_convertPages(PdfDocument *pdf);
int Pdf_convertPage(PdfDocument *pdf, int32_t page);
int Pdf_buildPage(PdfDocument *pdf, int32_t page);
// 1 when the bytes start a PDF file within the sniffed window.
int Pdf_looksLikePdf(const uint8_t *bytes, size_t length);
// 1 when a link target may be followed: http, https and mailto URIs; relative file names
// that stay inside the document's folder for remote go-to actions.
int Pdf_isSafeUri(const char *text);
int Pdf_isSafeRemotePath(const char *text);
