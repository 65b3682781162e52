#pragma once
// The Pinyin input method: its keyboard panel, the frequency files loaded on activation and saved
// when the panel goes, and word completion for Simplified Chinese.
#include "im_wcinterfaceframe.h"

class IM_Pinyin_Interface : public IM_WCInterfaceFrame {
    Q_OBJECT
public:
    IM_Pinyin_Interface();
    ~IM_Pinyin_Interface() override;

protected:
    IM_Panel *createPanel(ZKbServiceInterface *service, QWidget *parent, const char *name, Qt::WindowFlags flags) override;
    bool prepareActivate() override;
    void beforeDestroyPanel() override;
};
