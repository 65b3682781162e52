#pragma once
// The handwriting input method: its panel, and the process's one recogniser adapter, made and
// loaded on the first activation and reloaded when the manager names new languages.
#include "im_interfaceframe.h"

#include <cstdint>

class HWR_ENGINE_Matcher;

class IM_HWR_Interface : public IM_InterfaceFrame {
    Q_OBJECT
public:
    enum { INITIAL_OPTIONS = 0x10132 };

    IM_HWR_Interface();
    ~IM_HWR_Interface() override;
    int settingCmd(ZCmd<ZKB_MGRCMD_T> *cmd) override;

    static HWR_ENGINE_Matcher *_matcher;
    static int _firstLangId;
    static int _secondLangId;
    static uint32_t hwrOptions;

protected:
    IM_Panel *createPanel(ZKbServiceInterface *service, QWidget *parent, const char *name, Qt::WindowFlags flags) override;
    bool prepareActivate() override;
};
