#include "im_hwr_interface.h"

#include "hwr_engine_matcher.h"
#include "im_hwr_widget.h"
#include "im_ids.h"

HWR_ENGINE_Matcher *IM_HWR_Interface::_matcher = nullptr;
int IM_HWR_Interface::_firstLangId = 0;
int IM_HWR_Interface::_secondLangId = IM_LANG_SIMPLIFIED_CHINESE;
uint32_t IM_HWR_Interface::hwrOptions = IM_HWR_Interface::INITIAL_OPTIONS;

IM_HWR_Interface::IM_HWR_Interface() : IM_InterfaceFrame("handwriting", "TXT_RID_MENU_HANDWRITING", "Handwriting", "HWRboard")
{
    _firstLangId = 0;
    _secondLangId = IM_LANG_SIMPLIFIED_CHINESE;
}

IM_HWR_Interface::~IM_HWR_Interface()
{
    // The panel goes first: it holds connections to the adapter.
    destroyInputWidget();
    delete _matcher;
    _matcher = nullptr;
}

bool IM_HWR_Interface::prepareActivate()
{
    if (_matcher)
        return true;
    _matcher = new HWR_ENGINE_Matcher(nullptr, nullptr);
    if (!_matcher->loadEngine()) {
        delete _matcher;
        _matcher = nullptr;
        return false;
    }
    return true;
}

IM_Panel *IM_HWR_Interface::createPanel(ZKbServiceInterface *service, QWidget *parent, const char *name,
                                        Qt::WindowFlags flags)
{
    return new IM_HWR_Widget(service, parent, name, flags);
}

int IM_HWR_Interface::settingCmd(ZCmd<ZKB_MGRCMD_T> *cmd)
{
    if (!cmd)
        return 0;
    auto *panel = static_cast<IM_HWR_Widget *>(m_panel);
    switch (cmd->code) {
    case ZKB_MGRCMD_SET_HWR_OPTION:
        hwrOptions = static_cast<ZKbMgrCmd_SetHwrOption *>(cmd)->option;
        if (!panel)
            return 0;
        panel->setOptions(hwrOptions);
        return 1;
    case ZKB_MGRCMD_SET_HWR_LANGUAGES: {
        const auto *l = static_cast<ZKbMgrCmd_SetHwrLanguages *>(cmd);
        _firstLangId = l->first;
        _secondLangId = l->second;
        if (_matcher)
            _matcher->loadEngine();
        if (panel)
            panel->setSupportLanguages(l->first, l->second);
        return 1;
    }
    case ZKB_MGRCMD_ASSOCIAT_REQUEST: {
        const auto *r = static_cast<ZKbMgrCmd_AssociatRequest *>(cmd);
        if ((r->languageId == IM_LANG_SIMPLIFIED_CHINESE || r->languageId == IM_LANG_TRADITIONAL_CHINESE) && panel)
            panel->processAssociatRequest(r->text);
        return 0;
    }
    default:
        return IM_InterfaceFrame::settingCmd(cmd);
    }
}
