/*
 * Creates zeroed codec tables that carry their own release function, leaving the operation slots
 * null for the caller to fill.
 */
#include "imgcodec.h"

#include "jpegmem.h"

ImgCodec *ImgCodec_AllocTable(int typeId)
{
    ImgCodec *c = (ImgCodec *)ImgMem_Alloc(NULL, sizeof(ImgCodec));
    if (!c)
        return NULL;
    ImgMem_Set(c, 0, sizeof *c);
    c->typeId = typeId;
    c->destroy = ImgCodec_FreeTable;
    return c;
}

void ImgCodec_FreeTable(ImgCodec *codec)
{
    ImgMem_Free(NULL, codec);
}
