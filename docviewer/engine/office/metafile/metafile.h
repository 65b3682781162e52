#pragma once
// Windows metafiles (plain, placeable, behind a clipboard picture header) and enhanced metafiles:
// the renderer that plays one held in memory into a positioned picture of the document tree,
// and the agent that opens metafile documents with it.
#include <cstddef>
#include <cstdint>

#include "edr_agent.h"
#include "edr_types.h"
#include "engine.h"

enum {
    METAFILE_ERR_SHORT_HEADER = 13056, /* a header that is not there */
    METAFILE_ERR_NOT_METAFILE = 13059,
    METAFILE_ERR_BAD_RECORD = 13060,   /* a record that names more than it holds; it is skipped */

    WMF_MIME_CONFIDENCE = 100,
    WMF_CONTENT_KIND = 28,             /* "image/x-wmf" in the MIME table */
    WMF_DOC_KIND = 229,
    WMF_SNIFF_BYTES = 52
};

// Plays the metafile into a new group, last child of parent, scaled into target (x0, y0, x1,
// y1 in 16.16 inches, y growing downwards); bounds (left, top, right, bottom) or null for the
// file's own. Records that do not hold what they name are skipped; the rest still draws.
int Metafile_render(const uint8_t *data, size_t length, Edr_Doc *doc, Edr_Node *parent, const int32_t target[4],
                    const int32_t *bounds, int keepAspect);
// 1 when the bytes begin a WMF header: type 1, header size 9, no parameters, largest record above
// 4 words.
int Metafile_isWmfHeader(const uint8_t *bytes);

int Wmf_installAgent(Engine_Context *ctx);
int Wmf_fillAgentOps(Engine_Context *ctx, Edr_AgentOps *ops);
int Wmf_mimeConfidence(Engine_Context *ctx, const Edr_AgentOps *self, const char16_t *mime, int *confidence);
int Wmf_sniff(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Stream *stream, int *confidence, int *kind);
// Closes the stream in every case.
int Wmf_open(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
             Edr_Node *parent);
