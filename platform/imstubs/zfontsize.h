#pragma once
// The platform's font size classes (ZGlobal::getFontSize on the phone): the pixel size of the
// text of each class of control.
enum KELVO_FONT_SIZE_T { KELVO_FONT_SIZE_SMALL = 0, KELVO_FONT_SIZE_NORMAL = 1, KELVO_FONT_SIZE_LARGE = 2 };

inline int ZGlobal_getFontSize(KELVO_FONT_SIZE_T kind)
{
    return kind == KELVO_FONT_SIZE_SMALL ? 12 : kind == KELVO_FONT_SIZE_LARGE ? 20 : 16;
}
