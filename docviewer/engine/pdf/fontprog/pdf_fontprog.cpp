// The font-program entries before their readers: every program is unavailable, and the fonts
// that need one are matched by name.
#include "pdf_fontprog.h"

int PdfFontProg_loadType1(PdfDocument *, PdfObject *, FontFace **face, char16_t **codes)
{
    *face = nullptr;
    *codes = nullptr;
    return PDF_FONTPROG_UNAVAILABLE;
}

int PdfFontProg_loadCff(PdfDocument *, const uint8_t *, size_t, FontFace **face, char16_t **codes)
{
    *face = nullptr;
    *codes = nullptr;
    return PDF_FONTPROG_UNAVAILABLE;
}

int PdfFontProg_loadType0(PdfDocument *, PdfObject *, PdfFont *) { return PDF_FONTPROG_UNAVAILABLE; }

int PdfFontProg_readToUnicode(PdfDocument *, PdfObject *, char16_t **table)
{
    *table = nullptr;
    return PDF_FONTPROG_UNAVAILABLE;
}
