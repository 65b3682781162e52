/* The own JPEG encoder: handle and state, the forward transform and quantiser, the Huffman coder,
 * the header segments, the sample fetches and the write operations for each input layout. */
#ifndef PIXWRIGHT_JPEGENC_H
#define PIXWRIGHT_JPEGENC_H

#include <stdint.h>

#include "jpegdec.h"

enum { IMG_JPEG_MAX_SIDE = 65536 };

typedef struct ImgJpegEncState ImgJpegEncState;

struct ImgJpegEncState {
    int32_t width, height;
    int32_t mcuWidth, mcuHeight;     /* largest sampling factors */
    int32_t componentCount;
    int32_t blocksPerMcu;
    int32_t quantiserMode;
    int32_t jfifFlag;
    uint8_t jfifMajor, jfifMinor, densityUnit;
    uint16_t xDensity, yDensity;
    int32_t mcuMembership[6];
    ImgJpegComponent components[3];
    int32_t colourType;
    int32_t samplingMode;
    ImgJpegOutBuf *out;
    ImgJpegColourRef *colourRef;
    ImgJpegQuantSet *quant;
    ImgJpegHuffSet *dcHuff, *acHuff;
    ImgJpegEncState *self;
    ImgJpegHuffEncoder *entropy;
    int32_t scanOffset;
    ImgJpegDivisorSet *divisors;
    int32_t inputKind, inputSelector;
    ImgJpegBlockSet *mcuSamples;
    ImgJpegMcuBuf *mcuCoefs;
    ImgJpegExifInfo exif;
    int32_t widthUnknown, heightUnknown;
    int32_t widthOffset, heightOffset;
    ImgJpegProgress progress;
    void *progressData;
    ImgJpegArena *arena;
    int32_t rowsDone;
    int32_t bytesWritten;            /* bytes handed to the output so far */
    int32_t accurateDct;             /* the accurate integer DCT, for qualities above 90 */
    uint64_t reciprocals[3][64];     /* 2^40 / divisor + 1 per divisor table: quantising multiplies */
};

typedef struct ImgJpegEncoder {
    int32_t open;
    ImgStream *stream;
    uint8_t *firstBuffer;
    ImgJpegEncState *state;
    int32_t ownsStream;              /* opened by path */
} ImgJpegEncoder;

/* object */
int ImgJpegEnc_OpenStream(ImgJpegEncoder *enc, ImgStream *stream, const ImgJpegIoOptions *mode, int hint,
                          int width, int height, int colourType, int sampling, int quality, int quantiserMode);
int ImgJpegEnc_OpenFile(ImgJpegEncoder *enc, const char *path, const ImgJpegIoOptions *mode, int hint,
                        int width, int height, int colourType, int sampling, int quality);
int ImgJpegEnc_OpenCallback(ImgJpegEncoder *enc, uint8_t *buffer, int32_t size, const ImgJpegIoOptions *mode,
                            int hint, int width, int height, int colourType, int sampling,
                            ImgJpegWriteCallback callback, int quality);
int ImgJpegEnc_InitFromDecoder(ImgJpegDecoder *dec, ImgJpegEncoder *enc, ImgStream *stream,
                               const ImgJpegIoOptions *mode, int hint, int quantiserMode);
int ImgJpegEnc_InitFromDecoderToFile(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const char *path,
                                     const ImgJpegIoOptions *mode, int hint);
int ImgJpegEnc_CopyTables(ImgJpegEncoder *enc, const ImgJpegPicInfo *info);
int ImgJpegEnc_WriteHeaders(ImgJpegEncoder *enc);
int ImgJpegEnc_SetProgress(ImgJpegEncoder *enc, ImgJpegProgress cb, void *data);
int ImgJpegEnc_SetTranscodeProgress(ImgJpegDecoder *dec, ImgJpegEncoder *enc, ImgJpegProgress cb, void *data);
int ImgJpegEnc_Finish(ImgJpegEncoder *enc);
int ImgJpegEnc_FinishFile(ImgJpegEncoder *enc);
int ImgJpegEnc_FinishCallback(ImgJpegEncoder *enc);

/* input */
int ImgJpegEnc_SetInputKind(ImgJpegEncoder *enc, int kind, int selector);
int ImgJpegEnc_WritePixels(ImgJpegEncoder *enc, const uint8_t *pixels, int width, int rows, int stride);
int ImgJpegEnc_WritePlanes(ImgJpegEncoder *enc, const uint8_t *const planes[3], int width, int rows,
                           const int strides[3]);
int ImgJpegEnc_WriteYccGroups(ImgJpegEncoder *enc, const uint8_t *data, int width, int height, int stride);
int ImgJpegEnc_WriteComponentPlanes(ImgJpegEncoder *enc, const uint8_t *const planes[3], int width, int rows,
                                    const int strides[3]);
int ImgJpegEnc_WriteCoefficients(ImgJpegEncoder *enc, const int16_t *blocks, int width, int height, int stride,
                                 int blocksPerMcu);

/* transform and quantiser */
int ImgJpegEnc_SetQuantiserMode(ImgJpegEncState *st, int mode);
int ImgJpegEnc_BuildDivisors(ImgJpegEncState *st, int mode);
int ImgJpegEnc_QuantiseMcu(ImgJpegEncState *st, const uint8_t *samples, int16_t *coefs);
int ImgJpegEnc_QuantiseMcuAlt(ImgJpegEncState *st, const uint8_t *samples, int16_t *coefs);
void ImgJpegEnc_ForwardDct(int32_t block[64]);
/* The accurate integer DCT (13-bit constants, two extra bits between the passes); its
 * coefficients come out eight times the true ones. */
void ImgJpegEnc_ForwardDctAccurate(int32_t block[64]);
/* The accurate DCT and the quantiser on consecutive blocks of samples (one divisor table) in
 * vector registers, where the machine has them: 1 when it wrote their coefficients (the plain
 * routines' to the bit), 0 when it cannot run here. */
int ImgJpegEnc_QuantiseAccurateVector(const uint8_t *samples, const int32_t *divisors, int16_t *coefs, int blocks);
/* The same with the fast DCT. */
int ImgJpegEnc_QuantiseFastVector(const uint8_t *samples, const int32_t *divisors, int16_t *coefs, int blocks);

/* entropy coder */
int ImgJpegEnc_SetStandardHuffman(ImgJpegEncState *st);
int ImgJpegEnc_DeriveHuffTable(ImgJpegEncState *st, int isDc, int selector, ImgJpegHuffCodeTable *out);
int ImgJpegEnc_EncodeMcu(ImgJpegEncState *st, const int16_t *blocks);
int ImgJpegEnc_FlushBits(ImgJpegEncState *st);
int ImgJpegEnc_WriteEoi(ImgJpegEncState *st);

/* quality, layout, headers */
int ImgJpegEnc_SetQuality(ImgJpegEncState *st, int colourType, int sampling, int quality);
int ImgJpegEnc_SetComponents(ImgJpegEncState *st, int colourType, int sampling);
int ImgJpegEnc_WriteFrameHeaders(ImgJpegEncState *st);
int ImgJpegEnc_WriteDht(ImgJpegEncState *st, int selector, int ac);
int ImgJpegEnc_WriteExifApp1(ImgJpegEncState *st);
int ImgJpegEnc_PutByte(ImgJpegEncState *st, int byte);

/* sample fetch */
int ImgJpegEnc_FetchBgrMcu(ImgJpegEncState *st, const uint8_t *const *rows, uint8_t *out, int H, int W);
/* FetchBgrMcu's blocks for an MCU the picture fills, in vector registers where the machine has
 * them (standard colour table, sampling mode 1-4): 1 when it wrote them, else 0. */
int ImgJpegEnc_FetchBgrMcuVector(const uint8_t *const *rows, int samplingMode, uint8_t *out);
int ImgJpegEnc_FetchPlanarMcu(ImgJpegEncState *st, const uint8_t *const *b, const uint8_t *const *g,
                              const uint8_t *const *r, uint8_t *out, int H, int W);
int ImgJpegEnc_FetchGreyBlock(ImgJpegEncState *st, const uint8_t *const *rows, uint8_t *out, int H, int W);
int ImgJpegEnc_FetchComponentBlocks(ImgJpegEncState *st, const uint8_t *const *rows, uint8_t *out, int cols);
void ImgJpegEnc_FetchYccMcu(ImgJpegEncState *st, uint8_t *out, const uint8_t *const *rows);
void ImgJpegEnc_FetchYccMcuEdge(ImgJpegEncState *st, uint8_t *out, const uint8_t *const *rows, int nrows, int w);
void ImgJpegEnc_FetchYccGroups(ImgJpegEncState *st, uint8_t *out, const uint8_t *const *groupRows, int g, int n);

#endif
