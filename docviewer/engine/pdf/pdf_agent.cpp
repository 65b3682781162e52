// The agent's table and its entry points: recognising PDF data, opening a document, building
// pending pages and closing. In page-on-demand mode the PDF document stays open between calls as
// the engine document's agent data, beside the source stream it reads from.
#include "pdf_agent.h"
#include "pdf_image.h"

#include "imagedecoder.h"

#include "edr_doc.h"
#include "edr_url.h"
#include "engine_modules.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "ustring.h"

#include <cstdio>
#include <cstring>

namespace {

void Pdf_agentFinalise(Engine_Context *, const Edr_AgentOps *) {}

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

} // namespace

int Pdf_installAgent(Engine_Context *ctx) { return Engine_setAgent(ctx, ENGINE_AGENT_PDF, Pdf_registerAgent); }

int Pdf_registerAgent(Engine_Context *ctx, Edr_AgentOps *ops)
{
    ops->mimeConfidence = Pdf_mimeConfidence;
    ops->sniff = Pdf_sniff;
    ops->open = Pdf_agentOpen;
    ops->buildPage = Pdf_agentBuildPage;
    ops->closeDocument = Pdf_agentClose;
    ops->finalise = Pdf_agentFinalise;
    ops->data = nullptr;
    ops->flagWord = 0;
    ops->enabled = 1;
    // Page images are decoded by the image manager's jobs; an engine without one shows none.
    int e = ImageManager_registerDecoder(ctx, PdfImage_createRawDecoder());
    if (!e)
        e = ImageManager_registerDecoder(ctx, PdfFax_createDecoder());
    return e == IMAGE_ERR_NO_SOURCE ? 0 : e;
}

int Pdf_mimeConfidence(Engine_Context *, const Edr_AgentOps *, const char16_t *mime, int *confidence)
{
    *confidence = mime && Ustring_stricmpAscii(mime, "application/pdf") == 0 ? PDF_MIME_CONFIDENCE : 0;
    return 0;
}

int Pdf_looksLikePdf(const uint8_t *b, size_t n)
{
    static const char kPs[] = "%!PS-Adobe-#.# PDF-#.#";
    for (size_t i = 0; i < n; i++) {
        if (b[i] != '%')
            continue;
        if (i + 8 <= n && memcmp(b + i, "%PDF-", 5) == 0 && isDigit(b[i + 5]) && b[i + 6] == '.' && isDigit(b[i + 7]))
            return 1;
        if (i + 22 <= n) {
            bool ok = true;
            for (size_t k = 0; k < 22 && ok; k++)
                ok = kPs[k] == '#' ? isDigit(b[i + k]) : b[i + k] == uint8_t(kPs[k]);
            if (ok)
                return 1;
        }
    }
    return 0;
}

int Pdf_sniff(Engine_Context *, const Edr_AgentOps *, Edr_Stream *stream, int *confidence, int *kind)
{
    *confidence = 0;
    const uint8_t *data = nullptr;
    size_t n = 0;
    int e = Edr_Stream_read(stream, PDF_SNIFF_BYTES, &data, &n);
    if (e)
        return e;
    const int hit = Pdf_looksLikePdf(data, n);
    e = Edr_Stream_consume(stream, 0);
    if (hit) {
        *confidence = PDF_SNIFF_CONFIDENCE;
        if (kind)
            *kind = PDF_CONTENT_KIND;
    }
    return e;
}

int Pdf_agentOpen(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
                  Edr_Node *parent)
{
    Edr_Doc_setCapabilities(doc, EDR_CAP_PAGES_ON_DEMAND);
    return Pdf_open(ctx, self, options, stream, doc, parent);
}

int Pdf_open(Engine_Context *ctx, const Edr_AgentOps *, void *, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *parent)
{
    Edr_Doc_setKind(doc, PDF_DOC_KIND);
    int e = Edr_Doc_setSourceInfo(doc, stream);
    if (e) {
        Edr_Stream_close(stream);
        return e;
    }
    PdfDocument *pdf = nullptr;
    if ((e = Pdf_createDocument(&pdf, ctx, stream, doc, parent)) != 0) {
        Edr_Stream_close(stream);
        return e;
    }
    e = Pdf_convertPages(pdf);
    if (Edr_Doc_isPageOnDemand(doc)) {
        if (e) {
            Pdf_closeDocument(pdf);
            Edr_Stream_close(stream);
            return e;
        }
        // The document core builds pending pages only while the document has its source; the
        // PDF document reads that stream until the agent closes it.
        Edr_Doc_setAgentData(doc, pdf);
        Edr_Doc_setSourceStream(doc, stream);
        Pdf_flushPageState(pdf, 0);
        return 0;
    }
    Edr_Stream_close(stream);
    Pdf_closeDocument(pdf);
    return e;
}

int Pdf_agentBuildPage(Edr_Doc *doc, int page, intptr_t, intptr_t)
{
    auto *pdf = static_cast<PdfDocument *>(Edr_Doc_getAgentData(doc));
    if (!pdf)
        return PDF_ERR_NO_DOCUMENT; // only a document opened page by page has pages to build
    return Pdf_buildPage(pdf, page + 1);
}

void Pdf_agentClose(Edr_Doc *doc)
{
    auto *pdf = static_cast<PdfDocument *>(Edr_Doc_getAgentData(doc));
    if (!pdf)
        return;
    Edr_Doc_setAgentData(doc, nullptr);
    Pdf_closeDocument(pdf);
    Edr_Doc_setSourceStream(doc, nullptr);
}

int Pdf_buildPage(PdfDocument *pdf, int32_t page)
{
    if (page < 1 || page > pdf->pageCount)
        return PDF_ERR_NO_PAGE;
    pdf->currentPage = page;
    int e = Pdf_convertPage(pdf, page);
    PdfLexer_trimBuffer(pdf->lexer);
    // The diagnostic log (the phone has no console: the line goes nowhere).
    Pal_fprintf(stderr, "PDF Conversion complete\n");
    // What could not be shown was deferred as a warning; the page itself stands.
    if (pdf->deferredError)
        pdf->warning = pdf->deferredError;
    pdf->deferredError = 0;
    Pdf_flushPageState(pdf, e == PDF_NO_MEMORY);
    return e;
}

void Pdf_deferError(PdfDocument *pdf, int code)
{
    if (!pdf || !code || pdf->deferredError)
        return;
    Pal_fprintf(stderr, "Error deferred!\n");
    pdf->deferredError = code;
}
