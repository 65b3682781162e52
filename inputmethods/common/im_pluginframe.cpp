/*
 * Answers the keyboard manager's interface queries for a plug-in and hands out its single input
 * method. The constructor ties that interface to this factory and the destructor deletes it, so
 * pointers given out are valid only while this object lives.
 */
#include "im_pluginframe.h"

#include "im_interfaceframe.h"

IM_PluginFrame::IM_PluginFrame(const QUuid &kbId, IM_InterfaceFrame *iface) : m_interface(iface), m_kbId(kbId)
{
    // Uses iface at once, so it must not be null.
    m_interface->setKbFactory(this);
    m_interface->setKbNameID(kbId, m_interface->name());
}

IM_PluginFrame::~IM_PluginFrame() { delete m_interface; }

int32_t IM_PluginFrame::queryInterface(const QUuid &id, QUnknownInterface **out)
{
    // No reference is added for the face handed out, and an unknown id sets *out to null.
    QUnknownInterface *face = nullptr;
    bool match = true;
    if (id == IID_QUnknown || id == IID_ZInputMethodFactory)
        face = static_cast<ZInputMethodFactory *>(this);
    else if (id == m_kbId || id == IID_ZInputMethodInterface)
        face = m_interface ? static_cast<ZInputMethodInterface *>(m_interface) : nullptr;
    else if (id == IID_ZWordCompletionInterface && wordCompletionFace())
        face = wordCompletionFace();
    else if (id == IID_QLibrary)
        face = static_cast<QLibraryInterface *>(this);
    else
        match = false;
    if (out)
        *out = face;
    return match ? 0 : ZIM_E_NOINTERFACE;
}

void IM_PluginFrame::registerService(ZKbServiceInterface *service) { m_interface->registerService(service); }

int IM_PluginFrame::registerInputMethods(ZInputMethodList &list)
{
    // Entries already in the list are dropped.
    list.clear();
    list.append(static_cast<ZInputMethodInterface *>(m_interface));
    return 0;
}
