#pragma once
// UTIL_DirectPixmap: the utility library's direct pixmap, the screen-format picture a program hands
// an engine to draw into. The screen is 16-bit, so that is the depth made whatever is asked; the
// optimisation hint only chose a memory pool on the phone.
#include "zdirectpixmap.h"

class UTIL_DirectPixmap : public ZDirectPixmap {
public:
    UTIL_DirectPixmap(int width, int height, int depth = 16, int optimization = 0) : ZDirectPixmap(width, height)
    {
        Q_UNUSED(depth);
        Q_UNUSED(optimization);
    }
};
