#include "im_hwr_plugin.h"

#include "im_hwr_interface.h"
#include "im_ids.h"

IM_HWR_Plugin::IM_HWR_Plugin() : IM_PluginFrame(IM_KBID_HANDWRITING, new IM_HWR_Interface) {}
