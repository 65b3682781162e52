/* Panorama output: the stitcher writes its JPEG before it knows how many rows it will have, so
 * the frame's line count is patched in once the file is closed. */
#include <stdio.h>

#include "imgsessions.h"

int ImgJpeg_PatchHeight(const char *path, int rows)
{
    if (!path || rows < 0 || rows > 0xFFFF)
        return 0;
    FILE *f = fopen(path, "rb+");
    if (!f)
        return 0;
    int patched = 0;
    unsigned char b[3];
    if (fread(b, 1, 2, f) == 2 && b[0] == 0xFF && b[1] == 0xD8) {
        for (;;) {
            if (fread(b, 1, 2, f) != 2 || b[0] != 0xFF)
                break;
            unsigned code = b[1];
            if (code == 0xD9 || code == 0xDA)
                break;
            int sof = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
            if (fread(b, 1, 2, f) != 2)
                break;
            long length = (long)b[0] << 8 | b[1];
            if (sof) {
                /* past the precision byte: the line count, big-endian */
                if (fread(b, 1, 1, f) != 1 || fseek(f, 0, SEEK_CUR) != 0)
                    break;
                unsigned char h[2] = {(unsigned char)(rows >> 8), (unsigned char)rows};
                patched = fwrite(h, 1, 2, f) == 2 && fflush(f) == 0;
                break;
            }
            if (length < 2 || fseek(f, length - 2, SEEK_CUR) != 0)
                break;
        }
    }
    if (fclose(f) != 0)
        patched = 0;
    return patched;
}
