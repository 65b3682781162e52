// The font-program entries of the PDF font layer: compact programs through the CFF reader; the
// readers not yet written answer unavailable, and the fonts that need one are matched by name.
#include "pdf_fontprog.h"

#include "cff_font.h"
#include "pdf_document.h"

int PdfFontProg_loadType1(PdfDocument *, PdfObject *, PdfGlyphNames *, FontFace **face, char16_t **codes)
{
    *face = nullptr;
    *codes = nullptr;
    return PDF_FONTPROG_UNAVAILABLE;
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
