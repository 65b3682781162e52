/* The own JPEG decoder: handle, state, picture information, and the operations that set it up,
 * read its header, fetch MCUs through the MCU index and decode regions of the picture. */
#ifndef PIXWRIGHT_JPEGDEC_H
#define PIXWRIGHT_JPEGDEC_H

#include <stdint.h>

#include "imgstream.h"
#include "jpegbuf.h"
#include "jpegexif.h"
#include "jpegio.h"
#include "jpegmem.h"

enum {
    IMG_JPEG_OK = 0,
    IMG_JPEG_BAD_ARGUMENT = 1,
    IMG_JPEG_NOT_INITIALISED = 2,
    IMG_JPEG_NO_INPUT = 3,
    IMG_JPEG_NO_MEMORY = 4,
    IMG_JPEG_BAD_HEADER = 5,
    IMG_JPEG_FAILED = 8,
    IMG_JPEG_NO_EXIF = 10,
    IMG_JPEG_STOPPED = 11,      /* what the codec's progress adapter answers to stop */
    IMG_JPEG_BAD_LAYOUT = 12,
};

/* (done, total, data) -> non-zero stops the work and is returned */
typedef int (*ImgJpegProgress)(int done, int total, void *data);

typedef struct ImgJpegComponent {
    int32_t id;
    int32_t index;
    int32_t h, v;
    int32_t quantIndex;
    int32_t dcTable, acTable;
    int32_t mcuWidth, mcuHeight; /* in blocks, = h and v */
    int32_t blocksInMcu;
    ImgJpegQuantTable *quant;
} ImgJpegComponent;

typedef struct ImgJpegDerivedTable {
    int32_t maxcode[18];        /* [17] is the sentinel that ends the search */
    int32_t valoffset[17];
    const ImgJpegHuffTable *table;
    uint8_t lookLength[256];    /* 0: the code is longer than 8 bits */
    uint8_t lookSymbol[256];
} ImgJpegDerivedTable;

enum { IMG_JPEG_MERGED_BITS = 10 };

typedef struct ImgJpegHuffDecoder {
    int32_t insufficient;       /* zero bits were invented at a marker or the end of the data */
    uint64_t bitBuffer;
    int32_t bits;
    int32_t lastDc[3];
    int32_t restartsLeft;
    ImgJpegDerivedTable *dcTables[2];
    ImgJpegDerivedTable *acTables[2];
    ImgJpegDerivedTable *blockDc[6];
    ImgJpegDerivedTable *blockAc[6];
    /* Per AC table, what the next IMG_JPEG_MERGED_BITS bits of the data decode to when they hold
     * a whole code: its run and bit count with its coefficient when the extra bits are among
     * them too, else their count; 0 where the plain decode has to go on. Per block of the MCU,
     * its table. */
    int32_t *acMerged[2];
    int32_t *blockMerged[6];
    /* The same for the DC tables: a size of 0 (no extra bits) shows as an end of block. */
    int32_t *dcMerged[2];
    int32_t *blockDcMerged[6];
    int32_t dcNeeded[6];
    int32_t acNeeded[6];
    int32_t nextPos;            /* bit position after the last decoded MCU */
    int32_t dataEnd;            /* input offset just past the last byte taken into the bit buffer */
    uint64_t extraHist;         /* input bytes beyond one taken by each of the last 8 buffered bytes */
    /* Where the input stood when an MCU was decoded to its end on real data: a decode from
     * nextPos finds the reader there and goes on with its bits instead of seeking. */
    int32_t resumable;
    const uint8_t *resumeNext;
    int32_t resumeAvailable, resumeWindowEnd;
    void *alloc;
} ImgJpegHuffDecoder;

typedef struct ImgJpegPicInfo {
    ImgJpegQuantSet *quant;
    ImgJpegHuffSet *dcHuff;
    ImgJpegHuffSet *acHuff;
    ImgJpegDecState *frame;
} ImgJpegPicInfo;

typedef struct ImgJpegMcuBuf {
    int32_t count;
    int16_t *blocks[6];
    int16_t *data;              /* count x 64 coefficients */
} ImgJpegMcuBuf;

struct ImgJpegDecState {
    int32_t width, height;
    int32_t maxH, maxV;
    int32_t reductionX, reductionY;
    int32_t mcuStepX, mcuStepY;
    int32_t currentMarker;
    int32_t soiSeen, sofSeen;
    int32_t nextRestart;
    int32_t restartInterval;
    int32_t colourType;
    int32_t samplingType;
    int32_t jfifSeen;
    int32_t adobeTransform;     /* the Adobe marker's colour transform plus 1; 0 without one */
    uint8_t jfifMajor, jfifMinor, densityUnit;
    uint16_t xDensity, yDensity;
    int32_t precision;
    int32_t componentCount;
    int32_t scanComponentCount;
    int32_t blocksPerMcu;
    int32_t mcuMembership[6];
    ImgJpegComponent *scanComponents[3];
    int32_t mcuColumn, mcuRow;
    int32_t scanCount;
    ImgJpegComponent components[3];
    ImgJpegInBuf *input;
    ImgJpegYccTables *colour;
    ImgJpegPicInfo info;        /* quantisation set, DC and AC sets, frame */
    ImgJpegHuffDecoder *entropy;
    int32_t scanDataOffset;
    ImgJpegMcuIndex *index;
    ImgJpegMultiplierSet *multipliers;
    int32_t passKind, passFlag;
    ImgJpegMcuBuf *mcuBlocks;
    ImgJpegScaledBlockSet *mcuPixels;
    uint8_t *upsample[2];
    ImgJpegExifInfo exif;
    int32_t sparse;
    int32_t accurate;
    int32_t secondOption;
    ImgJpegProgress progress;
    void *progressData;
    ImgJpegArena *arena;
    int32_t wholeInput;
    int32_t inputSize;
    int32_t inputCapacity;
};

typedef struct ImgJpegDecoder {
    int32_t initialised;
    ImgStream *input;
    const uint8_t *memory;
    int32_t sourceKind;         /* 2 memory */
    int32_t inputLength;
    int32_t reductionX, reductionY;
    ImgJpegDecState *state;
    int32_t ownsStream;         /* the path variants opened the stream themselves */
    /* the whole picture decoded once at a reduction, for the codec plug-in's region decodes */
    uint8_t *reduced;           /* rows top-down, or none */
    int32_t reducedBy;          /* its reduction: 2, 4 or 8; 0 without one */
    int32_t reducedStride, reducedRows;
} ImgJpegDecoder;

typedef struct ImgJpegPlaneLayout {
    int32_t code;
    int32_t planar;
    int32_t planes;
    int32_t blocksPerMcu;
    int32_t width, height;
    int32_t planeWidth[3];
    int32_t planeHeight[3];
    int32_t stride[3];
    int32_t size[3];
} ImgJpegPlaneLayout;

/* set-up and queries */
int ImgJpegDec_Init(ImgJpegDecoder *dec, ImgStream *stream, const ImgJpegIoOptions *options);
int ImgJpegDec_InitIndexed(ImgJpegDecoder *dec, ImgStream *stream, const ImgJpegIoOptions *options, int budget);
int ImgJpegDec_InitBuffered(ImgJpegDecoder *dec, ImgStream *stream, const ImgJpegIoOptions *options, int budget,
                            int limit);
int ImgJpegDec_InitExif(ImgJpegDecoder *dec, ImgStream *stream, const ImgJpegIoOptions *options);
int ImgJpegDec_InitFile(ImgJpegDecoder *dec, const char *path, const ImgJpegIoOptions *options);
int ImgJpegDec_InitFileIndexed(ImgJpegDecoder *dec, const char *path, const ImgJpegIoOptions *options, int budget);
int ImgJpegDec_InitFileExif(ImgJpegDecoder *dec, const char *path, const ImgJpegIoOptions *options);
int ImgJpegDec_InitMemory(ImgJpegDecoder *dec, const uint8_t *bytes, int32_t length,
                          const ImgJpegIoOptions *options);
int ImgJpegDec_SetScale(ImgJpegDecoder *dec, int32_t pair[2]);
int ImgJpegDec_SetOptions(ImgJpegDecoder *dec, int accurate, int second);
int ImgJpegDec_SetProgress(ImgJpegDecoder *dec, ImgJpegProgress cb, void *data);
int ImgJpegDec_GetPictureSize(ImgJpegDecoder *dec, int32_t pair[2]);
int ImgJpegDec_GetMcuSize(ImgJpegDecoder *dec, int32_t pair[2]);
int ImgJpegDec_GetOutputSize(ImgJpegDecoder *dec, int32_t pair[2]);
int ImgJpegDec_GetMcuGrid(ImgJpegDecoder *dec, int32_t pair[2]);
int ImgJpegDec_GetScale(ImgJpegDecoder *dec, int32_t pair[2]);
ImgJpegPicInfo *ImgJpegDec_GetPicInfo(ImgJpegDecoder *dec);
int ImgJpegDec_GetColourFormat(ImgJpegDecoder *dec);
int ImgJpegDec_GetSampling(ImgJpegDecoder *dec);
int ImgJpegDec_GetSize(ImgJpegDecoder *dec, int32_t size[2]);
int ImgJpegDec_GetBitsPerPixel(ImgJpegDecoder *dec);
int ImgJpegDec_Release(ImgJpegDecoder *dec);
int ImgJpegDec_ReleaseClose(ImgJpegDecoder *dec);

/* markers */
int ImgJpegDec_ReadMarkers(ImgJpegDecState *st);
int ImgJpegDec_SetupScan(ImgJpegDecState *st);
int ImgJpegDec_ReadRestart(ImgJpegDecState *st);
void ImgJpegDec_ResetMarkerReader(ImgJpegDecState *st);
int ImgJpegDec_NextMarker(ImgJpegDecState *st);
/* each component's blocks per MCU and table reference, and the MCU membership; the block count */
int ImgJpeg_LayoutMcu(ImgJpegComponent *components, int count, int32_t membership[6], ImgJpegQuantSet *quant);

/* entropy decoding */
ImgJpegHuffDecoder *ImgJpegHuffDec_Create(int count);
int ImgJpegHuffDec_Free(ImgJpegHuffDecoder *hd);
int ImgJpegHuffDec_StartScan(ImgJpegDecState *st);
int ImgJpegHuffDec_ProcessRestart(ImgJpegDecState *st);
int ImgJpegDec_BuildDerivedTable(ImgJpegDecState *st, int isDc, int index, ImgJpegDerivedTable *out);
int ImgJpegDec_DecodeMcu(ImgJpegDecState *st, int16_t *mcu);
int ImgJpegDec_FetchMcu(ImgJpegDecState *st, int16_t *mcu, int column, int row);
int ImgJpegDec_FetchMcuSparse(ImgJpegDecState *st, int16_t *mcu, int column, int row);

/* inverse transform */
int ImgJpegDec_PrepareIdct(ImgJpegDecState *st);
int ImgJpegDec_BuildMultipliers(ImgJpegDecState *st);
int ImgJpegDec_IdctMcu(ImgJpegDecState *st, const int16_t *blocks, uint8_t *out);
/* The same for two MCUs side by side (the second's blocks, and samples, after the first's),
 * block b of both through the wide transform at once where it runs (one component, one table). */
int ImgJpegDec_IdctMcuPair(ImgJpegDecState *st, const int16_t *blocks, uint8_t *out);

/* geometry */
int ImgJpegDec_ExpandToMcus(ImgJpegDecoder *dec, const int32_t rect[4], int32_t out[4]);
void ImgJpegRect_Reduce(int32_t rect[4], int factor);
void ImgJpegRect_Intersect(const int32_t a[4], int32_t b[4]);
int ImgJpegDec_SnapRegion(ImgJpegDecoder *dec, int32_t rect[4]);
int ImgJpegDec_SnapRegionFull(ImgJpegDecoder *dec, int32_t rect[4]);
int ImgJpegDec_GetPlaneLayout(ImgJpegDecoder *dec, int32_t rect[4], int kind, int planar, ImgJpegPlaneLayout *out);
int ImgJpegDec_GetLayoutForCode(ImgJpegDecoder *dec, int32_t rect[4], ImgJpegPlaneLayout *layout);
int ImgJpegDec_PictureKind(ImgJpegDecState *st);

/* colour output */
int ImgJpegDec_McuToBgr(ImgJpegDecState *st, const uint8_t *samples, uint8_t **rows, int nrows, int ncols);
/* The same for a whole full-size MCU of the standard colour tables, in vector registers where
 * the machine has them: 1 when it wrote the rows, 0 (nothing written) otherwise. */
int ImgJpegDec_McuToBgrVector(const uint8_t *samples, int samplingType, uint8_t **rows, int nrows, int ncols);
/* The same for two 4:4:4 MCUs side by side (the second's samples after the first's): at full
 * size as sixteen columns of rows in AVX2 where the processor has it, at half size as eight
 * columns of four rows in SSE2; 1 when it wrote them, 0 otherwise. */
int ImgJpegDec_McuPairToBgrVector(const uint8_t *samples, int samplingType, uint8_t **rows, int nrows, int ncols);
/* The same at half size for the samplings that halve chroma across (4:2:0 and 4:2:2). */
int ImgJpegDec_McuToBgrVectorHalf(const uint8_t *samples, int samplingType, uint8_t **rows, int nrows, int ncols);
int ImgJpegDec_McuToPlanes(ImgJpegDecState *st, const uint8_t *samples, uint8_t **p0, uint8_t **p1, uint8_t **p2,
                           int nrows, int ncols);
int ImgJpegDec_McuToGrey(ImgJpegDecState *st, const uint8_t *samples, uint8_t **rows, int nrows, int ncols);
int ImgJpegDec_PutMcuYcc(ImgJpegDecState *st, const uint8_t *samples, uint8_t **rows, int nrows, int ncols);
int ImgJpegDec_PutMcuLuma(ImgJpegDecState *st, const uint8_t *samples, uint8_t **rows, int nrows, int ncols);
int ImgJpegDec_PutMcuPlanes(ImgJpegDecState *st, const uint8_t *samples, uint8_t **y, uint8_t **cb, uint8_t **cr,
                            int nrows, int ncols);

/* region decoding */
int ImgJpegDec_BeginPass(ImgJpegDecoder *dec, int kind, int flag);
int ImgJpegDec_EndPass(ImgJpegDecoder *dec);
ImgJpegMcuBuf *ImgJpegMcuBuf_Create(int colourType, int samplingType, ImgJpegArena *arena);
int ImgJpegMcuBuf_Free(ImgJpegMcuBuf *buf);
int ImgJpegDec_DecodeRegion(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *out, int width, int height, int stride);
int ImgJpegDec_DecodeRegionB(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *out, int width, int height, int stride);
int ImgJpegDec_DecodePlanes(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *planes[3], int width, int height,
                            const int strides[3]);
int ImgJpegDec_DecodePlanesNative(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *planes[3], int width, int height,
                                  const int strides[3]);
int ImgJpegDec_DecodeConverted(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *out, int width, int height, int stride);
int ImgJpegDec_DecodeLuma(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *out, int width, int height, int stride);
int ImgJpegDec_DecodeCoefficients(ImgJpegDecoder *dec, int32_t rect[4], int16_t *out, int width, int height,
                                  int stride, int blocksPerMcu);
/* writers over an open pass that walk the MCUs through the sparse index, whatever the decoder's
 * own index is; the rectangle is already fitted */
int ImgJpegDec_DecodeRegionSparse(ImgJpegDecoder *dec, const int32_t rect[4], uint8_t *out, int stride);
int ImgJpegDec_DecodeConvertedSparse(ImgJpegDecoder *dec, const int32_t rect[4], uint8_t *out, int stride);

/* YCbCr layouts by code (31-34 planar, 36-39 interleaved groups), at full size only */
int ImgJpegBlock_Resample(const uint8_t *src, uint8_t *dst, int rows, int cols);
int ImgJpegDec_PutMcuGroups(ImgJpegDecState *st, const uint8_t *samples, const uint8_t *cb, const uint8_t *cr,
                            uint8_t **rows, int kind, int code, int groupRows, int ncols);
int ImgJpegDec_PutMcuPlanesResampled(ImgJpegDecState *st, const uint8_t *samples, const uint8_t *cb,
                                     const uint8_t *cr, uint8_t **rows, int kind, int code, int nrows, int ncols);
int ImgJpegDec_DecodeYcbcrPacked(ImgJpegDecoder *dec, int32_t rect[4], int kind, int code, uint8_t *out, int width,
                                 int height, int stride);
int ImgJpegDec_DecodeYcbcrPlanar(ImgJpegDecoder *dec, int32_t rect[4], int kind, int code, uint8_t *planes[3],
                                 int width, int height, const int strides[3]);
int ImgJpegDec_DecodeByCode(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *planes[3],
                            const ImgJpegPlaneLayout *layout);
int ImgJpegDec_DecodeThumbnail(const char *path, uint8_t **pixels, uint16_t *width, uint16_t *height,
                               uint16_t *stride, int *colourType);

#endif
