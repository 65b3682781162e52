/* Constant tables shared by the decoder and the encoder. */
#ifndef PIXWRIGHT_JPEGTABLES_H
#define PIXWRIGHT_JPEGTABLES_H

#include <stdint.h>

#include "jpegmem.h"

/* zigzag position to natural position; 16 extra entries of 63 catch runs past the end */
extern const uint8_t ImgJpeg_ZigzagToNatural[80];
/* AAN scale factors in 14-bit fixed point, natural order */
extern const int16_t ImgJpeg_AanScale[64];
/* 1408 bytes: entered at 384 with a descaled IDCT value & 1023, or at 256 for colour sums */
extern const uint8_t *const ImgJpegRangeLimit;
/* ITU T.81 Annex K base quantisation tables (natural order) */
extern const uint8_t ImgJpeg_StdLumaQuant[64];
extern const uint8_t ImgJpeg_StdChromaQuant[64];
/* Annex K typical Huffman tables: counts[17] (index 0 unused) and symbols */
extern const uint8_t ImgJpeg_DcLumaCounts[17], ImgJpeg_DcLumaSymbols[12];
extern const uint8_t ImgJpeg_DcChromaCounts[17], ImgJpeg_DcChromaSymbols[12];
extern const uint8_t ImgJpeg_AcLumaCounts[17], ImgJpeg_AcLumaSymbols[162];
extern const uint8_t ImgJpeg_AcChromaCounts[17], ImgJpeg_AcChromaSymbols[162];

/* The canonical code of every symbol of a Huffman table (ITU T.81 Annex C): sizes[] ends with a
 * 0 after the last code; 1 on success, 0 for more than 256 codes or a code that does not fit. */
int ImgJpegHuff_BuildCodes(const ImgJpegHuffTable *t, uint8_t sizes[257], uint32_t codes[257], int *count);

#endif
