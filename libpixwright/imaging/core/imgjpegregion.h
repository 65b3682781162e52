/* The region job: a JPEG saved with only the MCUs under the caller's rectangles decoded, drawn
 * on by the caller and encoded again; every other MCU's coefficients are copied as they are, so
 * the rest of the picture keeps its exact bytes of image data. */
#ifndef PIXWRIGHT_IMGJPEGREGION_H
#define PIXWRIGHT_IMGJPEGREGION_H

#include "imgfw.h"
#include "imgjpegtransform.h"
#include "imgpool.h"
#include "imgresult.h"
#include "imgstream.h"
#include "imgview.h"

struct ImgLibrary;

/* The pixel callback (ImgJpegRegionPixelFn, imgjpegtransform.h) draws the session's edits into
 * decoded pixels: 24-bit B, G, R rows whose first pixel is the rectangle's top-left. */
/* Progress in percent; 0 stops the job. */
typedef int (*ImgJpegRegionProgressFn)(int percent, void *user);

typedef struct ImgJpegRegionJob ImgJpegRegionJob;

/* 1 when the region job can save the view's picture: the target (if any) is a JPEG name and,
 * unless skipCheck, the source is a colour JPEG the own decoder takes, of the view's picture
 * size. */
int ImgJpegRegion_IsPossible(struct ImgLibrary *lib, ImgView *view, const char *target, int skipCheck);
/* The whole edit into target through a temporary file (or, without a target, into memory as the
 * view's new source). */
ImgResult ImgJpegRegion_Apply(ImgPool *pool, ImgView *view, const char *target, const ImgRect *rects, int count,
                              ImgJpegRegionPixelFn fn, void *user, ImgJpegRegionProgressFn progress,
                              void *progressUser);
/* The job over the whole source stream (its position kept) writing to out; *rows MCU rows. */
ImgResult ImgJpegRegion_Begin(ImgStream *source, ImgStream *out, ImgPool *pool, const ImgRect *rects, int count,
                              int mode, ImgJpegRegionJob **job, int *rows);
/* The next MCU row: the marked runs decoded, handed to fn and encoded; the rest copied. */
ImgResult ImgJpegRegion_StepRow(ImgJpegRegionJob *job, ImgJpegRegionPixelFn fn, void *user);
/* Finishes the file (when every row was stepped) and frees the job. */
ImgResult ImgJpegRegion_End(ImgJpegRegionJob *job);

#endif
