#pragma once
// libhandwriting's component: the handwriting input method.
#include "im_pluginframe.h"

class IM_HWR_Plugin : public IM_PluginFrame {
public:
    IM_HWR_Plugin();
};
