#include "im_pinyin_plugin.h"

#include "im_ids.h"
#include "im_pinyin_interface.h"
#include "pyfreq.h"
#include "wc_engine.h"

namespace {
enum { PINYIN_DICT_TYPE = 0xF0 };
WC_ChineseEngine *makeEngine() { return new WC_SimpChinese_Interface; }
}  // namespace

IM_Pinyin_Plugin::IM_Pinyin_Plugin()
    : IM_WCPluginFrame(IM_KBID_PINYIN, new IM_Pinyin_Interface, IM_LANG_SIMPLIFIED_CHINESE, PINYIN_DICT_TYPE, makeEngine)
{
}

void IM_Pinyin_Plugin::cleanup()
{
    // The panel saves the learned lists as it goes; only then are they freed.
    m_interface->destroyInputWidget();
    freePYFreqList();
}
