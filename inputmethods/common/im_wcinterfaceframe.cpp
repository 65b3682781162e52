/*
 * Answers panel text with a completion fetched from the plug-in. Text arrives by the panel's
 * wordComplete signal or by an association request from the manager, and both end in
 * slotWordCompletion, which asks m_factory and hands the first completion to the panel.
 */
#include "im_wcinterfaceframe.h"

#include "im_panel.h"

#include <QWidget>

IM_WCInterfaceFrame::IM_WCInterfaceFrame(const char *fixedName, const char *nameId, const char *nameDefault,
                                         const char *widgetName, int32_t language, uint32_t associatLanguages)
    : IM_InterfaceFrame(fixedName, nameId, nameDefault, widgetName), m_language(language),
      m_associatLanguages(associatLanguages)
{
}

void IM_WCInterfaceFrame::panelCreated(QWidget *panel)
{
    connect(panel, SIGNAL(wordComplete(const QString &)), this, SLOT(slotWordCompletion(const QString &)));
}

void IM_WCInterfaceFrame::slotWordCompletion(const QString &text)
{
    // Without the completion face the panel gets no answer at all; with it, finding nothing still
    // sends a null string.
    auto *wc = dynamic_cast<ZWordCompletionInterface *>(m_factory);
    if (!wc)
        return;
    QStringList answer;
    wc->getWordCompletion(text, m_language, answer);
    if (m_panel)
        m_panel->receiveCompletionResults(answer.isEmpty() ? QString() : answer.first());
}

int IM_WCInterfaceFrame::settingCmd(ZCmd<ZKB_MGRCMD_T> *cmd)
{
    if (!cmd)
        return 0;
    switch (cmd->code) {
    case ZKB_MGRCMD_RESET_STATE:
        resetState();
        return 0;
    case ZKB_MGRCMD_ASSOCIAT_REQUEST: {
        const auto *r = static_cast<ZKbMgrCmd_AssociatRequest *>(cmd);
        // The range test keeps the shift defined; a mask of 0x5 answers ids 0 and 2.
        if (r->languageId >= 0 && r->languageId < 32 && (m_associatLanguages & (1u << r->languageId)))
            slotWordCompletion(r->text);
        return 0;
    }
    default:
        return IM_InterfaceFrame::settingCmd(cmd);
    }
}
