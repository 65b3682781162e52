#pragma once
// The faces an input-method plug-in shows the keyboard manager, found by interface id through
// queryInterface on the component that the library's "ucm_instantiate" returns.
#include "qcom.h"
#include "zkbservice.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUuid>

// The answer to an interface id nobody serves.
enum { ZIM_E_NOINTERFACE = int32_t(0x80000001) };

// {637a8a14-af98-41da-9c0e-2bd16ecda8c7}
#define IID_ZInputMethodFactory QUuid(0x637a8a14, 0xaf98, 0x41da, 0x9c, 0x0e, 0x2b, 0xd1, 0x6e, 0xcd, 0xa8, 0xc7)
// {637a8a14-af98-41ce-9c0e-2bd16ecda8c7}
#define IID_ZInputMethodInterface QUuid(0x637a8a14, 0xaf98, 0x41ce, 0x9c, 0x0e, 0x2b, 0xd1, 0x6e, 0xcd, 0xa8, 0xc7)
// {637a8a14-af98-41da-9c9b-2bd16ecda8c8}
#define IID_ZWordCompletionInterface QUuid(0x637a8a14, 0xaf98, 0x41da, 0x9c, 0x9b, 0x2b, 0xd1, 0x6e, 0xcd, 0xa8, 0xc8)
// {d16111d4-e1e7-4c47-8599-24483dae2e07}
#define IID_QLibrary QUuid(0xd16111d4, 0xe1e7, 0x4c47, 0x85, 0x99, 0x24, 0x48, 0x3d, 0xae, 0x2e, 0x07)

class ZInputMethodInterface;
typedef QList<ZInputMethodInterface *> ZInputMethodList;

// The library face: the component's life as a loaded library.
class QLibraryInterface : public QUnknownInterface {
public:
    virtual bool init() = 0;
    virtual void cleanup() = 0;
    virtual bool canUnload() const = 0;
};

class ZInputMethodFactory : public QUnknownInterface {
public:
    virtual int executeMgrCmd(ZCmd<ZKB_MGRCMD_T> *cmd) = 0;
    virtual void registerService(ZKbServiceInterface *service) = 0;
    virtual int registerInputMethods(ZInputMethodList &list) = 0;
    virtual QString description() = 0;
    virtual ~ZInputMethodFactory() = default;
};

class ZInputMethodInterface : public QUnknownInterface {
public:
    virtual bool activate(ZKbOwner *owner, const QPoint &pos) = 0;
    virtual bool hide() = 0;
    virtual QUuid id() = 0;
    virtual QString name() = 0;
    virtual QPixmap icon() = 0;
    virtual bool keyEventFilter(int unicode, int keycode, int modifiers, bool isPress, bool autoRepeat) = 0;
    virtual int settingCmd(ZCmd<ZKB_MGRCMD_T> *cmd) = 0;
    virtual ~ZInputMethodInterface() = default;
};

// What every input method shares: its keyboard id and name and the factory that owns it, whose
// reference count and interface answers it passes on.
class ZKbInterfaceHelper : public ZInputMethodInterface {
public:
    int32_t queryInterface(const QUuid &id, QUnknownInterface **out) override;
    int32_t addRef() override;
    int32_t release() override;
    virtual void setKbFactory(ZInputMethodFactory *factory) { m_factory = factory; }
    virtual void setKbNameID(const QUuid &id, const QString &name)
    {
        m_kbId = id;
        m_kbName = name;
    }
    ZInputMethodFactory *kbFactory() const { return m_factory; }

protected:
    QUuid m_kbId;
    QString m_kbName;
    ZInputMethodFactory *m_factory = nullptr;  // not owned
};

class ZWordCompletionInterface : public QUnknownInterface {
public:
    virtual int getWordCompletion(const QString &text, int32_t languageId, QStringList &result) = 0;
    virtual int getPhraseCompletion(const QString &text, int32_t languageId, QStringList &result) = 0;
    virtual int saveWordsToUAD(const QString &text) = 0;
    virtual int settingCmd(ZCmd<ZKB_MGRCMD_T> *cmd) = 0;
};
