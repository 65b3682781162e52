#pragma once
// The keyboard manager's side of the input-method plug-ins: the commands a plug-in sends it
// (ZCmd<ZKB_KBCMD_T> through ZKbServiceInterface::executeKbCmd) and the manager commands it gives
// a plug-in (ZCmd<ZKB_MGRCMD_T> to settingCmd). Commands are built on the sender's stack; the
// payload follows the code in the order listed.
#include <QString>
#include <QVector>
#include <cstdint>

class QWidget;
class ZWordCompletionInterface;

enum ZKB_KBCMD_T { ZKB_KBCMD_ENTER_SYMBOL = 0, ZKB_KBCMD_SEND_KEY_EVENT = 2, ZKB_KBCMD_FIND_WORD_COMPLETION_IF = 4 };

enum ZKB_MGRCMD_T {
    ZKB_MGRCMD_GET_INPUT_WIDGET = 0,
    ZKB_MGRCMD_GET_LANGUAGES = 1,
    ZKB_MGRCMD_SET_HWR_OPTION = 1002,
    ZKB_MGRCMD_SET_HWR_LANGUAGES = 1003,
    ZKB_MGRCMD_SET_COMPLETION = 1004,
    ZKB_MGRCMD_RESET_STATE = 1008,
    ZKB_MGRCMD_SAVE_USER_DICT = 1009,
    ZKB_MGRCMD_ASSOCIAT_REQUEST = 1010
};

// The language word of a key event when the sender names no other.
enum { ZKB_LANGUAGE_DEFAULT = 0xF0 };

template <typename T>
class ZCmd {
public:
    explicit ZCmd(int32_t c) : code(c) {}
    virtual ~ZCmd() = default;
    int32_t code;
};

class ZKbCmd_EnterSymbol : public ZCmd<ZKB_KBCMD_T> {
public:
    ZKbCmd_EnterSymbol() : ZCmd(ZKB_KBCMD_ENTER_SYMBOL) {}
};

class ZKbCmd_SendKeyEvent : public ZCmd<ZKB_KBCMD_T> {
public:
    ZKbCmd_SendKeyEvent(uint32_t u, uint32_t k, uint32_t lang = ZKB_LANGUAGE_DEFAULT)
        : ZCmd(ZKB_KBCMD_SEND_KEY_EVENT), unicode(u), keyCode(k), language(lang) {}
    uint32_t unicode;
    uint32_t keyCode;
    uint32_t state = 0;
    bool flag = false;
    uint32_t language;
};

class ZKbCmd_FindWordCompletionIf : public ZCmd<ZKB_KBCMD_T> {
public:
    explicit ZKbCmd_FindWordCompletionIf(int32_t lang) : ZCmd(ZKB_KBCMD_FIND_WORD_COMPLETION_IF), languageId(lang) {}
    int32_t languageId;
    ZWordCompletionInterface *wordCompletion = nullptr;  // out
};

class ZKbServiceInterface {
public:
    virtual int executeKbCmd(ZCmd<ZKB_KBCMD_T> *cmd) = 0;

protected:
    virtual ~ZKbServiceInterface() = default;
};

// Manager commands with their payloads.
class ZKbMgrCmd_GetInputWidget : public ZCmd<ZKB_MGRCMD_T> {
public:
    ZKbMgrCmd_GetInputWidget() : ZCmd(ZKB_MGRCMD_GET_INPUT_WIDGET) {}
    QWidget *widget = nullptr;  // out
};

class ZKbMgrCmd_GetLanguages : public ZCmd<ZKB_MGRCMD_T> {
public:
    ZKbMgrCmd_GetLanguages() : ZCmd(ZKB_MGRCMD_GET_LANGUAGES) {}
    QVector<int32_t> languages;  // out
};

class ZKbMgrCmd_SetHwrOption : public ZCmd<ZKB_MGRCMD_T> {
public:
    explicit ZKbMgrCmd_SetHwrOption(uint32_t o) : ZCmd(ZKB_MGRCMD_SET_HWR_OPTION), option(o) {}
    uint32_t option;
};

class ZKbMgrCmd_SetHwrLanguages : public ZCmd<ZKB_MGRCMD_T> {
public:
    ZKbMgrCmd_SetHwrLanguages(int32_t f, int32_t s) : ZCmd(ZKB_MGRCMD_SET_HWR_LANGUAGES), first(f), second(s) {}
    int32_t first;
    int32_t second;
};

class ZKbMgrCmd_SetCompletion : public ZCmd<ZKB_MGRCMD_T> {
public:
    ZKbMgrCmd_SetCompletion(bool completion, bool userDict)
        : ZCmd(ZKB_MGRCMD_SET_COMPLETION), bytes{uint8_t(completion), 0, uint8_t(userDict)} {}
    // word completion enabled, one byte not read, user dictionary enabled
    uint8_t bytes[3];
};

class ZKbMgrCmd_ResetState : public ZCmd<ZKB_MGRCMD_T> {
public:
    ZKbMgrCmd_ResetState() : ZCmd(ZKB_MGRCMD_RESET_STATE) {}
};

class ZKbMgrCmd_SaveUserDict : public ZCmd<ZKB_MGRCMD_T> {
public:
    ZKbMgrCmd_SaveUserDict() : ZCmd(ZKB_MGRCMD_SAVE_USER_DICT) {}
};

class ZKbMgrCmd_AssociatRequest : public ZCmd<ZKB_MGRCMD_T> {
public:
    ZKbMgrCmd_AssociatRequest(const QString &t, int32_t lang) : ZCmd(ZKB_MGRCMD_ASSOCIAT_REQUEST), text(t), languageId(lang) {}
    QString text;
    int32_t languageId;
};

// Handed to activate; the plug-ins never read it.
class ZKbOwner {
public:
    virtual ~ZKbOwner() = default;
};
