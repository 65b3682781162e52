// The font-program entries of the PDF font layer: Type 1 and compact programs through their
// readers; the readers not yet written answer unavailable, and the fonts that need one are
// matched by name.
#include "pdf_fontprog.h"

#include "cff_font.h"
#include "cmap.h"
#include "pdf_document.h"
#include "type1_font.h"

#include "pal_mem.h"

int Pdf_openFontProgram(PdfDocument *pdf, PdfObject *fontFile, GlyphNameMap *names, FontFace **face,
                        char16_t **codes)
{
    *face = nullptr;
    *codes = nullptr;
    // The program is read through its filters as the face is built, never held whole.
    PdfObject *len = nullptr;
    int32_t length = 0;
    int e = Pdf_dictGet(pdf, fontFile, "Length", &len);
    if (!e)
        e = Pdf_getInt(pdf, len, &length);
    if (e)
        return e;
    PdfStreamPart part;
    PdfStreamChain *chain = nullptr;
    if ((e = Pdf_openStreamChain(pdf, pdf->lexer, 1, fontFile, nullptr, length, &part, &chain, nullptr, nullptr)) != 0)
        return e;
    e = Type1_loadFace(part.stream, pdf->engine, names, face, codes);
    PdfStreamChain_close(chain);
    return e;
}

int PdfFontProg_loadCff(PdfDocument *pdf, const uint8_t *data, size_t size, GlyphNameMap *names, FontFace **face,
                        char16_t **codes)
{
    // The program is read through a memory stream over its decoded bytes: the reader seeks.
    Stream *stream = Stream_openMemory(data, size);
    if (!stream)
        return PDF_NO_MEMORY;
    CffFont *font = nullptr;
    int e = Cff_open(stream, &font);
    if (!e)
        e = Cff_loadFace(font, 0, pdf->engine, names, face, codes, 0);
    Cff_close(font);
    Stream_close(stream);
    return e;
}

int Pdf_openCMapStream(PdfDocument *pdf, PdfObject *stream, const PdfCidSystemInfo *collection, Cmap **out)
{
    // The CMap is read through its filters.
    *out = nullptr;
    PdfObject *len = nullptr;
    int32_t length = 0;
    int e = Pdf_dictGet(pdf, stream, "Length", &len);
    if (!e)
        e = Pdf_getInt(pdf, len, &length);
    if (e)
        return e;
    PdfStreamPart part;
    PdfStreamChain *chain = nullptr;
    if ((e = Pdf_openStreamChain(pdf, pdf->lexer, 1, stream, nullptr, length, &part, &chain, nullptr, nullptr)) != 0)
        return e;
    e = Cmap_readStream(pdf->engine, collection, part.stream, out);
    PdfStreamChain_close(chain);
    return e;
}
