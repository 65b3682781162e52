#pragma once
// libostrane's component: the Zhuyin input method with Traditional Chinese word completion.
#include "im_wcpluginframe.h"

class IM_Zhuyin_Plugin : public IM_WCPluginFrame {
public:
    IM_Zhuyin_Plugin();
    int getPhraseCompletion(const QString &, int32_t, QStringList &result) override
    {
        result.clear();
        return 1;
    }
};
