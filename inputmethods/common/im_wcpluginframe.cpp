/*
 * Serves word completions from a dictionary engine that is created by the first query, not with
 * the frame. The manager's commands may come before or after that: they set the switches, and act
 * on the engine only once it exists. The user dictionary is saved on command, when it is switched
 * off, and on destruction.
 */
#include "im_wcpluginframe.h"

#include "im_resdir.h"
#include "wc_engine.h"

IM_WCPluginFrame::IM_WCPluginFrame(const QUuid &kbId, IM_InterfaceFrame *iface, int32_t language, int dictType,
                                   WC_ChineseEngine *(*makeEngine)())
    : IM_PluginFrame(kbId, iface), m_language(language), m_dictType(dictType), m_makeEngine(makeEngine)
{
}

IM_WCPluginFrame::~IM_WCPluginFrame()
{
    if (m_engine) {
        m_engine->saveDynamicDict();
        delete m_engine;
    }
}

// The engine is made even if this query is then refused for its language or the switch. The result
// list is replaced, so a refusal leaves it empty, and the return value is 1 either way.
int IM_WCPluginFrame::getWordCompletion(const QString &text, int32_t languageId, QStringList &result)
{
    QStringList answer;
    if (!m_engine) {
        m_engine = m_makeEngine();
        m_engine->initializeStaticDict(IM_ResDir::getIMPluginDir(IM_ResDir::ReadOnlyData));
        if (m_userDictEnabled)
            m_engine->initializeDynamicDict(IM_ResDir::getIMPluginDir(IM_ResDir::UserDictionary));
    }
    if (languageId == m_language && m_wordCompletionEnabled) {
        QString out;
        if (m_engine->FindAssociatedWords(text, out, m_dictType, WC_ChineseEngine::QUERY_METHOD))
            answer.append(out);
    }
    result = answer;
    return 1;
}

int IM_WCPluginFrame::settingCmd(ZCmd<ZKB_MGRCMD_T> *cmd)
{
    if (!cmd)
        return 0;
    switch (cmd->code) {
    case ZKB_MGRCMD_GET_LANGUAGES:
        static_cast<ZKbMgrCmd_GetLanguages *>(cmd)->languages = QVector<int32_t>{m_language};
        return 1;
    case ZKB_MGRCMD_SET_COMPLETION: {
        const auto *c = static_cast<ZKbMgrCmd_SetCompletion *>(cmd);
        m_userDictEnabled = c->bytes[2] != 0;
        // With no engine yet the switch is only stored, and getWordCompletion reads it when it
        // makes one.
        if (m_engine) {
            if (m_userDictEnabled && !m_engine->hasDynamicDict())
                m_engine->initializeDynamicDict(IM_ResDir::getIMPluginDir(IM_ResDir::UserDictionary));
            else if (!m_userDictEnabled && m_engine->hasDynamicDict()) {
                // Saving must come first, while the dictionary is still loaded.
                m_engine->saveDynamicDict();
                m_engine->unloadDynamicDict();
            }
        }
        m_wordCompletionEnabled = c->bytes[0] != 0;
        return 0;
    }
    case ZKB_MGRCMD_SAVE_USER_DICT:
        if (m_engine && m_userDictEnabled && m_engine->hasDynamicDict())
            m_engine->saveDynamicDict();
        return 0;
    default:
        return 0;
    }
}
