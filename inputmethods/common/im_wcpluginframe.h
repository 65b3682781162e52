#pragma once
// The plug-in frame of the two keyboards that also serve word completion: the completion face,
// the dictionary engine made on first use, and the two switches the manager sets.
#include "im_pluginframe.h"

class WC_ChineseEngine;

class IM_WCPluginFrame : public IM_PluginFrame, public ZWordCompletionInterface {
public:
    // language: the one served; dictType: the engine's language type; makeEngine: creates the
    // engine of this plug-in's dictionaries.
    IM_WCPluginFrame(const QUuid &kbId, IM_InterfaceFrame *iface, int32_t language, int dictType,
                     WC_ChineseEngine *(*makeEngine)());
    ~IM_WCPluginFrame() override;

    int32_t queryInterface(const QUuid &id, QUnknownInterface **out) override
    {
        return IM_PluginFrame::queryInterface(id, out);
    }
    int32_t addRef() override { return IM_PluginFrame::addRef(); }
    int32_t release() override { return IM_PluginFrame::release(); }

    int getWordCompletion(const QString &text, int32_t languageId, QStringList &result) override;
    int saveWordsToUAD(const QString &) override { return 1; }
    int settingCmd(ZCmd<ZKB_MGRCMD_T> *cmd) override;

    int32_t language() const { return m_language; }
    WC_ChineseEngine *engine() const { return m_engine; }
    bool userDictEnabled() const { return m_userDictEnabled; }
    bool wordCompletionEnabled() const { return m_wordCompletionEnabled; }

protected:
    QUnknownInterface *wordCompletionFace() override { return static_cast<ZWordCompletionInterface *>(this); }

private:
    WC_ChineseEngine *m_engine = nullptr;  // owned, made on first use
    bool m_userDictEnabled = true;
    bool m_wordCompletionEnabled = true;
    int32_t m_language;
    int m_dictType;
    WC_ChineseEngine *(*m_makeEngine)();
};
