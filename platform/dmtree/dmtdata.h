#pragma once
// DmtData: the value of a leaf (none, string, integer or boolean) and the error record that every
// tree call returns (null for success).
#include "dmstring.h"

#include <memory>

typedef bool BOOLEAN;

// Error codes of the tree calls.
enum {
    SYNCML_DM_SUCCESS = 0,
    SYNCML_DM_COMMAND_NOT_ALLOWED = 12405,
    SYNCML_DM_NOT_FOUND = 12404,
    SYNCML_DM_TARGET_ALREADY_EXISTS = 12418,
    SYNCML_DM_INVALID_PARAMETER = 12400,
    SYNCML_DM_TYPE_MISMATCH = 12415,
    SYNCML_DM_IO_FAILURE = 12500,
    SYNCML_DM_NOT_INITIALIZED = 12503
};

class DmtErrorDescription {
public:
    DmtErrorDescription(int code, const DMString &text) : m_code(code), m_text(text) {}
    int GetErrorCode() const { return m_code; }
    const DMString &GetErrorText() const { return m_text; }

private:
    int m_code;
    DMString m_text;
};
typedef std::shared_ptr<DmtErrorDescription> PDmtErrorDescription;

PDmtErrorDescription Dmt_error(int code, const char *text);

class DmtData {
public:
    enum Type { SYNCML_DM_DATAFORMAT_NULL = 0, SYNCML_DM_DATAFORMAT_STRING, SYNCML_DM_DATAFORMAT_INT,
                SYNCML_DM_DATAFORMAT_BOOL };

    DmtData() = default;
    DmtData(const char *s) : m_type(s ? SYNCML_DM_DATAFORMAT_STRING : SYNCML_DM_DATAFORMAT_NULL), m_string(s) {}
    DmtData(const DMString &s) : m_type(s.IsNull() ? SYNCML_DM_DATAFORMAT_NULL : SYNCML_DM_DATAFORMAT_STRING), m_string(s) {}
    explicit DmtData(int v) : m_type(SYNCML_DM_DATAFORMAT_INT), m_int(v) {}
    explicit DmtData(bool v) : m_type(SYNCML_DM_DATAFORMAT_BOOL), m_bool(v) {}

    Type GetType() const { return m_type; }
    // The value as text: a string as it is, a number in decimal, a flag as "true" / "false", and
    // a null value as the null string.
    PDmtErrorDescription GetString(DMString &out) const;
    // An integer, or a string holding a decimal number.
    PDmtErrorDescription GetInt(int &out) const;
    // A flag, or a string "true" / "false" (any case) or "1" / "0".
    PDmtErrorDescription GetBoolean(BOOLEAN &out) const;

    // One-line text form for the tree file, and back.
    std::string serialize() const;
    static bool deserialize(const std::string &text, DmtData &out);

private:
    Type m_type = SYNCML_DM_DATAFORMAT_NULL;
    DMString m_string;
    int m_int = 0;
    bool m_bool = false;
};
