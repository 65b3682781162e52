/* Stream-level tools on JPEG marker segments that decode no picture: the thumbnail a camera keeps
 * in the Exif segment, saving a JPEG behind a new Exif segment with a fresh thumbnail, and data
 * kept inside a JPEG file in APP2 segments tagged "FPXR". */
#ifndef PIXWRIGHT_IMGJPEGSEG_H
#define PIXWRIGHT_IMGJPEGSEG_H

#include "imgexport.h"

enum {
    IMG_ERR_NO_SOI = -323,
    IMG_FPXR_DATA_MAX = 65280,  /* data bytes of one FPXR segment */
    IMG_EXIF_IFD1_OFFSET = 168, /* TIFF offset of the thumbnail's directory */
};

/* 1 with the stream at the first byte of the Exif thumbnail, else 0. */
int ImgExif_FindThumbnail(ImgStream *s);
/* Looks for FF D8 FF in the next min(size, 1024) bytes: 1 positioned there, 0 (position kept)
 * when the bytes read hold none, 1 (position kept) when nothing could be read. */
int ImgJpeg_SeekEmbeddedStart(ImgStream *s);
/* type must be 2 (JPEG); the box at least 1 x 1 and smaller than the picture in one direction. */
int ImgImage_SaveJpegWithThumbnail(ImgImage *img, ImgStream *s, int boxWidth, int boxHeight, int type, int quality,
                                   int option, ImgProgressFn progress, void *user);
int ImgImage_SaveJpegWithThumbnailDefault(ImgImage *img, ImgStream *s, int boxWidth, int boxHeight, int type,
                                          ImgProgressFn progress, void *user);
int32_t ImgStream_ReadBlock(ImgStream *s, uint8_t *buffer, int32_t count);
/* 1/0: SOI, the Exif header and IFD1 with the thumbnail; the stream is left behind the APP1. */
int ImgExif_WriteHeader(const uint8_t *thumbnail, int32_t length, ImgStream *s, int width, int height);
/* Bytes written (95 + the thumbnail without its APP0 segment) or 0. */
int32_t ImgExif_WriteThumbnailIfd(ImgStream *s, const uint8_t *thumbnail, int32_t length, int32_t ifdOffset);
/* 1/0: the bytes from the first DQT, DHT, DRI, SOF0 or SOS marker on. */
int ImgJpeg_WriteFromFirstTable(const uint8_t *jpeg, int32_t length, ImgStream *s);
/* SOI 0; APP0-APP15 1-16; COM 17; DQT 18; DHT 19; DRI 20; SOF0 21; SOS 22; any other 23. */
int ImgJpeg_MarkerClass(const uint8_t *marker);

int ImgFpxr_Extract(ImgStream *jpeg, ImgStream *out);
int ImgFpxr_CopyPayloads(ImgStream *jpeg, ImgStream *out);
int ImgFpxr_Strip(ImgStream *jpeg, ImgStream *out);
int ImgFpxr_Insert(ImgStream *jpeg, ImgStream *data, ImgStream *out);
int ImgFpxr_WriteSegments(ImgStream *data, ImgStream *out);
/* Position of the first marker after SOI and the APP0 and APP1 segments right behind it; -1 when
 * the stream does not start with FF D8. */
int32_t ImgJpeg_FindInsertPoint(ImgStream *s);
int32_t ImgJpeg_SkipApp2(ImgStream *s);
/* 0 when all count bytes were copied, -1 when fewer could be, -10 without memory. */
int ImgStream_CopyBytes(ImgStream *src, ImgStream *dst, int32_t count);

#endif
