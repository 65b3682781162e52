#pragma once
// The word-completion dictionary engine: the characters that usually follow the one just
// committed, from a static association dictionary mapped read-only and from the user's own
// learned pairs (wc_userdict.h), saved under a writing flag so a torn write is noticed.
// WC_SimpChinese_Interface serves the Pinyin plug-in, WC_TradChinese_Interface the Zhuyin one;
// they differ only in their two file names.
#include <QString>
#include <cstdint>

typedef int DICTLANGTYPE;
typedef int DictQueryMethod;

class WC_ChineseEngine {
public:
    enum { DICT_TYPE = int(0xC0000000u), MAX_DICTDATA_SIZE = 5008, HEADER_SIZE = 8, QUERY_METHOD = 4,
           TAKE_BACK = 0x1003 };
    // Results of initializeDynamicDict.
    enum { INIT_FAILED = 0, INIT_EMPTY = 1, INIT_LOADED = 10 };

    WC_ChineseEngine(const char *staticName, const char *userName);
    virtual ~WC_ChineseEngine();

    bool initializeStaticDict(const QString &dir);
    int initializeDynamicDict(const QString &dir);
    bool saveDynamicDict();
    int unloadStaticDict();
    int unloadDynamicDict();
    bool FindAssociatedWords(const QString &key, QString &result, DICTLANGTYPE type, DictQueryMethod method);
    int dictType() const { return DICT_TYPE; }
    int currentDictType() const { return DICT_TYPE; }
    bool isReset() const { return m_prev == 0 && m_last == 0; }
    void reset() { m_prev = m_last = 0; }
    bool isDirty() const { return m_dirty; }
    int supportQueryMethod() const { return QUERY_METHOD; }
    QString getInputString() const;
    bool isAvailable() const { return m_static || m_user; }
    int dynamicDictSize() const { return MAX_DICTDATA_SIZE; }
    bool loadStaticDict(const QString &path);
    bool loadDynamicDict(const QString &path);
    bool isDataLoaded() const { return m_dataLoaded; }
    void setDataLoadedFlag() { m_dataLoaded = true; }
    void resetDataLoadedFlag() { m_dataLoaded = false; }

    bool hasDynamicDict() const { return m_user != nullptr; }
    const uint8_t *userImage() const { return m_user; }
    QString userDictPath() const { return m_userPath; }

private:
    bool FindassociatedWords_static(const QString &key, QString &result);
    bool FindassociatedWords_dynamic(const QString &key, QString &result);
    static QString mergeWords(const QString &fromStatic, const QString &fromUser);

    const char *m_staticName;
    const char *m_userName;
    const uint8_t *m_static = nullptr;  // the static dictionary, read whole
    uint32_t m_staticSize = 0;
    uint8_t *m_user = nullptr;          // MAX_DICTDATA_SIZE bytes
    bool m_dirty = false;
    QString m_userPath;
    bool m_dataLoaded = false;
    uint16_t m_prev = 0;  // the character committed before the last one
    uint16_t m_last = 0;  // the last committed Chinese character
};

class WC_SimpChinese_Interface : public WC_ChineseEngine {
public:
    WC_SimpChinese_Interface() : WC_ChineseEngine("gb.dict", "userdict_cn.bin") {}
};

class WC_TradChinese_Interface : public WC_ChineseEngine {
public:
    WC_TradChinese_Interface() : WC_ChineseEngine("big5.dict", "userdict_tw.bin") {}
};
