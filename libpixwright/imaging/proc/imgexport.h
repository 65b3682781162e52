/* Writing an image into a stream through the codec of a file type, row by row from the tiles in
 * the order the file type wants. */
#ifndef PIXWRIGHT_IMGEXPORT_H
#define PIXWRIGHT_IMGEXPORT_H

#include "imgdecode.h"

int ImgImage_EncodeToStream(ImgImage *img, ImgStream *s, int type, int quality, int jpegOption,
                            ImgProgressFn progress, void *user);
int ImgImage_Save(ImgImage *img, ImgStream *s, int type, int quality, int jpegOption, ImgProgressFn progress,
                  void *user);
int ImgImage_SaveDefault(ImgImage *img, ImgStream *s, int type, ImgProgressFn progress, void *user);

#endif
