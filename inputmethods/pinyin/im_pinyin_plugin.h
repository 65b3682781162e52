#pragma once
// libnuvrel's component: the Pinyin input method with Simplified Chinese word completion.
#include "im_wcpluginframe.h"

class IM_Pinyin_Plugin : public IM_WCPluginFrame {
public:
    IM_Pinyin_Plugin();
    int getPhraseCompletion(const QString &, int32_t, QStringList &) override { return 1; }
    void cleanup() override;
};
