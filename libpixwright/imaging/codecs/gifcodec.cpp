/*
 * Builds the function table through which callers reach the GIF decoder and encoder without naming
 * them. On failure the caller's pointer stays null; on success it receives the filled table.
 */
#include <stddef.h>

#include "gifcodec.h"

int ImgGifCodec_Create(ImgCodec **out)
{
    if (!out)
        return IMG_GIF_BAD_ARGUMENT;
    *out = NULL;
    ImgCodec *c = ImgCodec_AllocTable(IMG_CODEC_TYPE_GIF);
    if (!c)
        return IMG_GIF_NO_MEMORY;
    c->getBitmapHeader = ImgGifCodec_GetBitmapHeader;
    c->openDecoder = ImgGifCodec_OpenDecoder;
    c->closeDecoder = ImgGifCodec_CloseDecoder;
    c->decodeRows = ImgGifCodec_Decode;
    c->openEncoder = ImgGifCodec_OpenEncoder;
    c->closeEncoder = ImgGifCodec_CloseEncoder;
    c->encodeRows = ImgGifCodec_Encode;
    c->setDecoderRgbOrder = ImgGifCodec_SetDecoderRgbOrder;
    c->setEncoderRgbOrder = ImgGifCodec_SetEncoderRgbOrder;
    c->writePalette = ImgGifCodec_WritePalette;
    c->readPalette = ImgGifCodec_ReadPalette;
    c->setOutputSize = ImgGifCodec_SetOutputSize;
    c->getStreamInfo = ImgGifCodec_GetInfo;
    // Indexes 0 to 5 here are the special slots 14 to 19 of gifcodec.h. The casts hide the
    // signatures, so a slot must be cast back to its own type before the call.
    c->special[0] = (ImgCodecSpecialFn)ImgGifCodec_SelectFrame;
    c->special[1] = (ImgCodecSpecialFn)ImgGifCodec_GetScreen;
    c->special[2] = (ImgCodecSpecialFn)ImgGifCodec_SetFrame;
    c->special[3] = (ImgCodecSpecialFn)ImgGifCodec_SetScreen;
    c->special[4] = (ImgCodecSpecialFn)ImgGifCodec_SetFrameNumber;
    c->special[5] = (ImgCodecSpecialFn)ImgGifCodec_GetTotalDelay;
    *out = c;
    return 0;
}
