#pragma once
// The component an input-method library's "ucm_instantiate" makes: the factory face the keyboard
// manager drives, the library face, and (in the word-completion plug-ins) the completion face. It
// owns the one input-method interface. Its reference count is only reported: release never
// deletes, the keyboard manager does.
#include "zinputmethod.h"

class IM_InterfaceFrame;

class IM_PluginFrame : public ZInputMethodFactory, public QLibraryInterface {
public:
    IM_PluginFrame(const QUuid &kbId, IM_InterfaceFrame *iface);
    ~IM_PluginFrame() override;

    int32_t queryInterface(const QUuid &id, QUnknownInterface **out) override;
    int32_t addRef() override { return ++m_refCount; }
    int32_t release() override { return --m_refCount; }
    int executeMgrCmd(ZCmd<ZKB_MGRCMD_T> *) override { return 1; }
    void registerService(ZKbServiceInterface *service) override;
    int registerInputMethods(ZInputMethodList &list) override;
    QString description() override { return QString(); }
    bool init() override { return true; }
    void cleanup() override {}
    bool canUnload() const override { return m_refCount < 3; }

    int32_t refCount() const { return m_refCount; }
    IM_InterfaceFrame *inputMethod() const { return m_interface; }

protected:
    // The completion face, in plug-ins that serve word completion.
    virtual QUnknownInterface *wordCompletionFace() { return nullptr; }

    IM_InterfaceFrame *m_interface;  // owned
    int32_t m_refCount = 0;
    QUuid m_kbId;
};

// The body of a library's ucm_instantiate: the new component's unknown face, with no reference
// added, or null (and nothing left behind) when it does not answer for that face.
template <typename Plugin>
QUnknownInterface *IM_instantiate()
{
    auto *p = new Plugin;
    QUnknownInterface *u = nullptr;
    if (p->queryInterface(IID_QUnknown, &u) != 0 || !u) {
        delete p;
        return nullptr;
    }
    return u;
}
