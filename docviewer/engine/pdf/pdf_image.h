#pragma once
// Page images: engine images made from image streams (the data after every filter but the last
// image filter) with a query routine that the image decoders ask about the image dictionary,
// the raw-sample decoder that turns unfiltered, LZW, Flate and RunLength data into pixels, and
// the placing of images as nodes of the page.
#include "pdf_content.h"

struct Image;
struct ImageDecoderOps;
typedef struct Image Image;

enum {
    PDF_IMAGE_ITEM_RELEASE = 0,
    PDF_MAX_IMAGE_PIXELS = 64 * 1024 * 1024,  /* width × height of any one page image */
    PDF_MAX_IMAGE_WIDTH = 1 << 20,
    PDF_RAW_ERR_ANSWER = 0x2603,  /* a missing or malformed answer, unsupported data */
    PDF_RAW_ERR_FILTER = 0x2605   /* the last filter is not one this decoder reads */
};

// The image decoders' questions about one image (see the item numbers in the decoders), for the
// image filter kind left for the decoder; the providers of Pdf_imageFilterProvider call it.
int PdfImage_query(void *data, int item, void *value, int *size, int kind);
// content: the content reader for an inline image (its data runs to "EI"), else null.
int Pdf_createImage(PdfDocument *pdf, PdfObject *image, PdfLexer *content, uint32_t colour, Image **out,
                    int32_t *width, int32_t *height);
// Skips inline image data up to its end marker without decoding it.
void Pdf_skipInlineData(PdfDocument *pdf, PdfLexer *content);
// The node takes the image reference over (released on failure).
int Pdf_placeImage(PdfDocument *pdf, PdfContentContext *ctx, Image *image, int32_t width, int32_t height);
int Pdf_doImage(PdfDocument *pdf, PdfContentContext *ctx, PdfObject *stream);

// The page's image cache (freed after each page). start is 0 for image XObjects and the data's
// place in its content stream for inline images, end the place after that data.
enum { PDF_IMAGE_CACHE_SLOTS = 256 };
struct PdfImageCacheEntry;
struct PdfImageCacheEntry *Pdf_findCachedImage(PdfDocument *pdf, int32_t number, int32_t generation, int32_t start,
                                               uint32_t colour);
// The cache takes the image reference over; when it cannot grow the image is released and 1
// returned.
int Pdf_cacheImage(PdfDocument *pdf, int32_t number, int32_t generation, int32_t start, int32_t end,
                   uint32_t colour, Image *image, int32_t width, int32_t height);
// A cache miss: decodes the image (an image XObject's stream, or with a content reader the inline
// image whose dictionary is given), keeps the decoded image in the cache and hands out another
// reference. Inline data is cached only when it lay wholly inside one content stream.
int Pdf_decodeAndCacheImage(PdfDocument *pdf, PdfObject *image, PdfLexer *content, uint32_t fill, Image **out,
                            int32_t *width, int32_t *height);
// Places another reference to the cached image.
int Pdf_placeCachedImage(PdfDocument *pdf, PdfContentContext *ctx, struct PdfImageCacheEntry *entry);
// The colour part of an image's cache key: the fill colour for a stencil mask (decoded in it),
// 0 for any other image, which looks the same in every colour.
uint32_t Pdf_imageKeyColour(PdfDocument *pdf, PdfObject *image, uint32_t fill);
// Bytes of the entry's inline data (end - start).
int32_t Pdf_cachedDataLength(const struct PdfImageCacheEntry *entry);
// A registrable table (Pal_Mem) of the PDF decoders: their sniff, getInfo, decode and typeId
// routines, with nothing to start or finish.
struct ImageDecoderOps *PdfImage_newDecoderOps(const struct ImageDecoderOps *routines);

// ---- the CCITT fax decoder (type 5) ----
struct ImageDecoderOps *PdfFax_createDecoder(void);
// The same decoding into one byte a pixel (1 white, 0 black; rows × columns bytes), the parameters
// K, EndOfLine, EncodedByteAlign, EndOfBlock, BlackIs1 (unused), DamagedRowsBeforeError, columns
// and rows.
int PdfImage_decodeFax(const uint8_t *data, size_t size, const int32_t params[8], uint8_t *pixels);

// ---- the raw-sample decoder (type 9) ----
struct ImageDecoderOps *PdfImage_createRawDecoder(void);
// Row unpackers: count samples of 1, 2, 4 or 8 bits (most significant first) into one byte each;
// with a stride (the TIFF predictor) each sample from index stride on adds the one stride before.
typedef void (*PdfImageUnpacker)(const uint8_t *packed, uint8_t *samples, int32_t count, int32_t stride);
void PdfImage_unpack1(const uint8_t *packed, uint8_t *samples, int32_t count, int32_t stride);
void PdfImage_unpack2(const uint8_t *packed, uint8_t *samples, int32_t count, int32_t stride);
void PdfImage_unpack4(const uint8_t *packed, uint8_t *samples, int32_t count, int32_t stride);
void PdfImage_unpack8(const uint8_t *packed, uint8_t *samples, int32_t count, int32_t stride);
// PNG row filters 1 to 4 undone in place; bpp bytes per pixel; row 0's previous row is zeros.
typedef void (*PdfImagePngFilter)(uint8_t *row, const uint8_t *prev, size_t bytes, size_t bpp, int32_t rowIndex);
void PdfImage_pngSub(uint8_t *row, const uint8_t *prev, size_t bytes, size_t bpp, int32_t rowIndex);
void PdfImage_pngUp(uint8_t *row, const uint8_t *prev, size_t bytes, size_t bpp, int32_t rowIndex);
void PdfImage_pngAverage(uint8_t *row, const uint8_t *prev, size_t bytes, size_t bpp, int32_t rowIndex);
void PdfImage_pngPaeth(uint8_t *row, const uint8_t *prev, size_t bytes, size_t bpp, int32_t rowIndex);
