#pragma once
// The input-method interface of a keyboard with word completion: every character its panel sends
// is answered with the plug-in's completions, which go back to the panel as candidates.
#include "im_interfaceframe.h"

class IM_WCInterfaceFrame : public IM_InterfaceFrame {
    Q_OBJECT
public:
    // language: served by the plug-in; associatLanguages: the languages of manager command 1010
    // this keyboard answers (bit per language id below 32).
    IM_WCInterfaceFrame(const char *fixedName, const char *nameId, const char *nameDefault, const char *widgetName,
                        int32_t language, uint32_t associatLanguages);
    int settingCmd(ZCmd<ZKB_MGRCMD_T> *cmd) override;

public slots:
    void slotWordCompletion(const QString &text);

protected:
    void panelCreated(QWidget *panel) override;

private:
    int32_t m_language;
    uint32_t m_associatLanguages;
};
