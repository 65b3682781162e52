#include "im_zhuyin_interface.h"

#include "im_ids.h"
#include "im_zhuyin_widget.h"

IM_Zhuyin_Interface::IM_Zhuyin_Interface()
    : IM_WCInterfaceFrame("zhuyin keyboard", "TXT_RID_MENU_OSTRANE", "Ostrane", "ostrane", IM_LANG_TRADITIONAL_CHINESE,
                          (1u << IM_LANG_SIMPLIFIED_CHINESE) | (1u << IM_LANG_TRADITIONAL_CHINESE))
{
}

IM_Zhuyin_Interface::~IM_Zhuyin_Interface() { destroyInputWidget(); }

IM_Panel *IM_Zhuyin_Interface::createPanel(ZKbServiceInterface *service, QWidget *parent, const char *name,
                                           Qt::WindowFlags flags)
{
    return new IM_Zhuyin_Widget(service, parent, name, flags);
}
