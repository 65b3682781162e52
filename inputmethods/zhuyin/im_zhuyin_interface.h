#pragma once
// The Zhuyin input method: its keyboard panel and word completion for Traditional Chinese.
#include "im_wcinterfaceframe.h"

class IM_Zhuyin_Interface : public IM_WCInterfaceFrame {
    Q_OBJECT
public:
    IM_Zhuyin_Interface();
    ~IM_Zhuyin_Interface() override;

protected:
    IM_Panel *createPanel(ZKbServiceInterface *service, QWidget *parent, const char *name, Qt::WindowFlags flags) override;
};
