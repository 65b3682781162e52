#pragma once
// The render driver, for tests and measurements only (the viewer draws through the display
// manager): opens a PDF file through a started engine with the PDF agent, builds and lays out
// each page asked for on its own (page on demand) and writes it as a PNG picture "<prefix>-<n>.png"
// (n from 1), drawn in RGB565 as the phone draws.
#include <cstdint>

enum {
    PDF_RENDER_OK = 0,
    PDF_RENDER_BAD_ARGUMENT = 1,
    PDF_RENDER_NO_ENGINE = 2,   /* the engine or one of its modules would not start */
    PDF_RENDER_NO_FILE = 3,     /* the file could not be read */
    PDF_RENDER_NO_DOCUMENT = 4, /* the agent refused the file or a page asked for (its code in agentCode) */
    PDF_RENDER_NO_LAYOUT = 5,
    PDF_RENDER_NO_PAGE = 6,     /* a page asked for is not in the document */
    PDF_RENDER_DRAW_FAILED = 7,
    PDF_RENDER_WRITE_FAILED = 8,
    PDF_RENDER_TOO_LARGE = 9    /* a page would need a picture beyond the size bound */
};

typedef struct PdfRenderOptions {
    const char *fontFolder; /* the engine's font folder; null: the one this build made */
    const char *imageData;  /* the image library's data folder; null: this build's */
    int32_t dpi;            /* 0: 96, one pixel per CSS pixel */
    int32_t firstPage;      /* 1-based; 0: the first */
    int32_t lastPage;       /* 0: the last */
} PdfRenderOptions;

typedef struct PdfRenderResult {
    int32_t pageCount;     /* pages of the document */
    int32_t pagesWritten;
    int32_t agentCode;     /* the agent's code when the open failed */
    double firstPageMs;    /* from the start to the first picture written */
    double totalMs;        /* from the start to the last */
} PdfRenderResult;

// Every picture is written before it returns; result may be null.
int PdfRender_run(const char *pdfPath, const char *outPrefix, const PdfRenderOptions *options,
                  PdfRenderResult *result);
