#pragma once
// The Excel document agent: recognises BIFF5, BIFF7 and BIFF8 workbooks in OLE compound files by
// their "Workbook" or "Book" stream and writes every worksheet as a table of its cells' texts.
#include "edr_agent.h"
#include "engine.h"

#include "xls_reader.h"

enum {
    XLS_MIME_CONFIDENCE = 100,
    XLS_SNIFF_CONFIDENCE = 100,
    XLS_LOOK_CONFIDENCE = 50,     /* a compound file whose streams could not be looked at */
    XLS_CONTENT_KIND = 29,        /* "application/vnd.ms-excel" in the MIME table */
    XLS_DOC_KIND = 226,
    XLS_MAX_CELL_NODES = 2000000  /* cells written for one workbook; a larger sheet is cut */
};

// Element names of the document's atom table, numbered from 1 in this order.
enum { XLS_EL_CELL = 1, XLS_EL_ROW, XLS_EL_SHEET, XLS_EL_TABLE, XLS_EL_TITLE, XLS_EL_WORKBOOK, XLS_EL_WORKBOOK_BODY, XLS_EL_CHART_PAGE,
       XLS_EL_PAGE_HEADER, XLS_EL_PAGE_FOOTER, XLS_EL_RUN, XLS_EL_DRAWINGS };
// Classes of the document's rules.
// Class ids start above the element types.
enum { XLS_CLASS_NUMBER = 16, XLS_CLASS_HIDDEN_SHEET, XLS_CLASS_CENTRE, XLS_CLASS_FIRST_FONT };

// Puts the agent into the engine's Excel slot; call before Engine_start.
int Excel_installAgent(Engine_Context *ctx);

int Xls_fillAgentOps(Engine_Context *ctx, Edr_AgentOps *ops);
int Xls_mimeConfidence(Engine_Context *ctx, const Edr_AgentOps *self, const char16_t *mime, int *confidence);
int Xls_sniff(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Stream *stream, int *confidence, int *kind);
// Closes the stream in every case.
int Xls_open(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
             Edr_Node *parent);
// Writes a workbook stream already in memory under root (tests call it with streams of their own).
int Xls_translateBytes(Engine_Context *ctx, const uint8_t *stream, size_t size, Edr_Doc *doc, Edr_Node *root);
