#include "im_zhuyin_plugin.h"

#include "im_ids.h"
#include "im_zhuyin_interface.h"
#include "wc_engine.h"

namespace {
enum { ZHUYIN_DICT_TYPE = 0x0F };
WC_ChineseEngine *makeEngine() { return new WC_TradChinese_Interface; }
}  // namespace

IM_Zhuyin_Plugin::IM_Zhuyin_Plugin()
    : IM_WCPluginFrame(IM_KBID_ZHUYIN, new IM_Zhuyin_Interface, IM_LANG_TRADITIONAL_CHINESE, ZHUYIN_DICT_TYPE, makeEngine)
{
}
