/*
 * Loads plug-ins, switches between their panels and turns their key commands into Qt key events.
 * load() registers the manager as each plug-in's service, and plug-ins call back through
 * executeKbCmd. activate() takes the index that load() returned, which is the position in
 * m_plugins.
 */
#include "zkbmanager.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QWidget>
#include <dlfcn.h>

ZKbManager::ZKbManager(QObject *parent) : QObject(parent) {}

ZKbManager::~ZKbManager()
{
    // cleanup() runs while the component still exists, because the library face was obtained from
    // it.
    for (Plugin &p : m_plugins) {
        if (p.library)
            p.library->cleanup();
        // The component's own count never deletes it; the manager owns it once loaded.
        delete p.factory;
    }
}

int ZKbManager::load(const QString &libraryPath, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return -1;
    };
    // Plug-ins register Qt classes with the application: the library stays mapped for the
    // process's life.
    void *lib = ::dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // RTLD_NOW resolves functions at once, so an unresolved one fails here with a reason from
    // dlerror rather than at its first call.
    if (!lib)
        return fail(QString::fromLocal8Bit(::dlerror()));
    auto instantiate = reinterpret_cast<UCM_INSTANTIATE_FN>(::dlsym(lib, "ucm_instantiate"));
    if (!instantiate)
        return fail(QStringLiteral("no ucm_instantiate in ") + libraryPath);
    QUnknownInterface *unknown = instantiate();
    if (!unknown)
        return fail(QStringLiteral("ucm_instantiate gave no component"));
    Plugin p;
    p.path = libraryPath;
    QUnknownInterface *face = nullptr;
    if (unknown->queryInterface(IID_ZInputMethodFactory, &face) != 0 || !face)
        return fail(QStringLiteral("the component is no input-method factory"));
    // The cast holds only if the plug-in hands out the QUnknownInterface base of this very face;
    // the same goes for the library face.
    p.factory = static_cast<ZInputMethodFactory *>(face);
    // The library face is optional: without it, init() and cleanup() are skipped.
    if (unknown->queryInterface(IID_QLibrary, &face) == 0)
        p.library = static_cast<QLibraryInterface *>(face);
    p.factory->registerService(this);
    ZInputMethodList methods;
    p.factory->registerInputMethods(methods);
    if (methods.isEmpty() || !methods.first()) {
        delete p.factory;
        return fail(QStringLiteral("the plug-in registers no input method"));
    }
    // Only the first registered method is used, so one plug-in gives one index.
    p.method = methods.first();
    if (p.library)
        p.library->init();
    m_plugins.append(p);
    return m_plugins.size() - 1;
}

QWidget *ZKbManager::activate(int index)
{
    if (index < 0 || index >= m_plugins.size())
        return nullptr;
    // Activating the current index again does not hide it first.
    if (m_active >= 0 && m_active != index)
        m_plugins[m_active].method->hide();
    ZInputMethodInterface *m = m_plugins[index].method;
    ZKbOwner owner;
    if (!m->activate(&owner, QPoint()))
        return nullptr;
    m_active = index;
    ZKbMgrCmd_GetInputWidget cmd;
    // An answer of 1 means the command was handled; only then is cmd.widget used.
    if (m->settingCmd(&cmd) != 1)
        return nullptr;
    return cmd.widget;
}

void ZKbManager::clearLog()
{
    m_sent.clear();
    m_symbolRequests = 0;
}

int ZKbManager::executeKbCmd(ZCmd<ZKB_KBCMD_T> *cmd)
{
    // Returns 1 for a known command and 0 for null or an unknown code. The code alone decides the
    // cast, so it must match the command's class.
    if (!cmd)
        return 0;
    switch (cmd->code) {
    case ZKB_KBCMD_ENTER_SYMBOL:
        ++m_symbolRequests;
        emit symbolRequested();
        return 1;
    case ZKB_KBCMD_SEND_KEY_EVENT: {
        auto *k = static_cast<ZKbCmd_SendKeyEvent *>(cmd);
        // Logged before delivery, so a key counts as sent even when no widget takes it.
        m_sent.append({k->unicode, k->keyCode, k->language});
        QWidget *to = m_target ? m_target.data() : QApplication::focusWidget();
        if (to) {
            // The phone's key codes for Backspace and Return become Qt's; a character key
            // carries its text.
            int qtKey = 0;
            QString text;
            // Tested before the character branch, since 8 and 13 would also pass its range check.
            if (k->keyCode == 0x1003 || k->unicode == 8)
                qtKey = Qt::Key_Backspace;
            else if (k->keyCode == 0x1004 || k->unicode == 13)
                qtKey = Qt::Key_Return;
            else if (k->unicode > 0 && k->unicode <= 0xFFFF) {
                text = QString(QChar(ushort(k->unicode)));
                // 'a' (97) gives text "a" with key 65, which is Qt::Key_A. A character from 128 up
                // gets Key_unknown and is carried by its text alone.
                qtKey = k->unicode < 128 ? QChar(ushort(k->unicode)).toUpper().unicode() : int(Qt::Key_unknown);
            }
            // Still 0 for unicode 0 or above 0xFFFF without a known key code: no event goes out,
            // but keySent is emitted.
            if (qtKey) {
                QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
                QApplication::sendEvent(to, &press);
                QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
                QApplication::sendEvent(to, &release);
            }
        }
        emit keySent(k->unicode, k->keyCode);
        return 1;
    }
    case ZKB_KBCMD_FIND_WORD_COMPLETION_IF: {
        auto *f = static_cast<ZKbCmd_FindWordCompletionIf *>(cmd);
        // The first loaded plug-in that lists the language wins. When none does, the pointer stays
        // null and the answer is still 1, so callers must test the pointer.
        f->wordCompletion = nullptr;
        for (const Plugin &p : m_plugins) {
            QUnknownInterface *face = nullptr;
            if (p.factory->queryInterface(IID_ZWordCompletionInterface, &face) != 0 || !face)
                continue;
            auto *wc = static_cast<ZWordCompletionInterface *>(face);
            ZKbMgrCmd_GetLanguages langs;
            wc->settingCmd(&langs);
            if (langs.languages.contains(f->languageId)) {
                f->wordCompletion = wc;
                break;
            }
        }
        return 1;
    }
    default:
        return 0;
    }
}
