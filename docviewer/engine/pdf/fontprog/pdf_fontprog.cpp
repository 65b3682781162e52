// The font-program entries of the PDF font layer: Type 1 and compact programs through their
// readers; the readers not yet written answer unavailable, and the fonts that need one are
// matched by name.
#include "pdf_fontprog.h"

#include "cff_font.h"
#include "pdf_document.h"
#include "type1_font.h"

#include "pal_mem.h"

int PdfFontProg_loadType1(PdfDocument *pdf, PdfObject *fontFile, PdfGlyphNames *names, FontFace **face,
                          char16_t **codes)
{
    *face = nullptr;
    *codes = nullptr;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    int e = Pdf_readStreamData(pdf, fontFile, &bytes, &size);
    if (!e)
        e = Type1_loadFace(bytes, size, pdf->engine, names, face, codes);
    Pal_Mem_free(bytes);
    return e;
}

int PdfFontProg_loadCff(PdfDocument *pdf, const uint8_t *data, size_t size, PdfGlyphNames *names, FontFace **face,
                        char16_t **codes)
{
    return Cff_loadFace(data, size, pdf->engine, names, 0, face, codes);
}

int PdfFontProg_loadType0(PdfDocument *, PdfObject *, PdfFont *) { return PDF_FONTPROG_UNAVAILABLE; }

int PdfFontProg_readToUnicode(PdfDocument *, PdfObject *, char16_t **table)
{
    *table = nullptr;
    return PDF_FONTPROG_UNAVAILABLE;
}
