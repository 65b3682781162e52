/*
 * Ties the life of the panel to the learned data: prepareActivate replaces what memory holds with
 * what the files hold, and beforeDestroyPanel writes it back.
 */
#include "im_pinyin_interface.h"

#include "im_ids.h"
#include "im_pinyin_widget.h"
#include "pyfreq.h"

IM_Pinyin_Interface::IM_Pinyin_Interface()
    : IM_WCInterfaceFrame("pinyin keyboard", "TXT_RID_MENU_NUVREL", "Nuvrel", "nuvrel", IM_LANG_SIMPLIFIED_CHINESE,
                          1u << IM_LANG_SIMPLIFIED_CHINESE)
{
}

// Virtual calls made from here still reach this class's beforeDestroyPanel; from the base
// destructor they would not.
IM_Pinyin_Interface::~IM_Pinyin_Interface() { destroyInputWidget(); }

IM_Panel *IM_Pinyin_Interface::createPanel(ZKbServiceInterface *service, QWidget *parent, const char *name,
                                           Qt::WindowFlags flags)
{
    return new IM_Pinyin_Widget(service, parent, name, flags);
}

bool IM_Pinyin_Interface::prepareActivate()
{
    freqFileAccess();
    loadFreqFile();
    return true;
}

void IM_Pinyin_Interface::beforeDestroyPanel()
{
    updateFreqFile();
    freqFileUpdate();
}
