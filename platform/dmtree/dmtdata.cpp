#include "dmtdata.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

PDmtErrorDescription Dmt_error(int code, const char *text)
{
    return std::make_shared<DmtErrorDescription>(code, DMString(text));
}

PDmtErrorDescription DmtData::GetString(DMString &out) const
{
    switch (m_type) {
    case SYNCML_DM_DATAFORMAT_NULL:
        out = DMString();
        return nullptr;
    case SYNCML_DM_DATAFORMAT_STRING:
        out = m_string;
        return nullptr;
    case SYNCML_DM_DATAFORMAT_INT:
        out = DMString(std::to_string(m_int));
        return nullptr;
    case SYNCML_DM_DATAFORMAT_BOOL:
        out = DMString(m_bool ? "true" : "false");
        return nullptr;
    }
    return Dmt_error(SYNCML_DM_TYPE_MISMATCH, "unknown value type");
}

PDmtErrorDescription DmtData::GetInt(int &out) const
{
    if (m_type == SYNCML_DM_DATAFORMAT_INT) {
        out = m_int;
        return nullptr;
    }
    if (m_type == SYNCML_DM_DATAFORMAT_STRING && !m_string.empty()) {
        char *end = nullptr;
        errno = 0;
        const long v = std::strtol(m_string.c_str(), &end, 10);
        if (*end == '\0' && errno == 0 && v >= INT_MIN && v <= INT_MAX) {
            out = int(v);
            return nullptr;
        }
    }
    return Dmt_error(SYNCML_DM_TYPE_MISMATCH, "value is not an integer");
}

PDmtErrorDescription DmtData::GetBoolean(BOOLEAN &out) const
{
    if (m_type == SYNCML_DM_DATAFORMAT_BOOL) {
        out = m_bool;
        return nullptr;
    }
    if (m_type == SYNCML_DM_DATAFORMAT_STRING) {
        const char *s = m_string.c_str();
        if (!strcasecmp(s, "true") || !strcmp(s, "1")) {
            out = true;
            return nullptr;
        }
        if (!strcasecmp(s, "false") || !strcmp(s, "0")) {
            out = false;
            return nullptr;
        }
    }
    return Dmt_error(SYNCML_DM_TYPE_MISMATCH, "value is not a boolean");
}

std::string DmtData::serialize() const
{
    switch (m_type) {
    case SYNCML_DM_DATAFORMAT_STRING: {
        DMString e(m_string.str());
        e.Encode();
        return "S" + e.str();
    }
    case SYNCML_DM_DATAFORMAT_INT:
        return "I" + std::to_string(m_int);
    case SYNCML_DM_DATAFORMAT_BOOL:
        return m_bool ? "Btrue" : "Bfalse";
    default:
        return "N";
    }
}

bool DmtData::deserialize(const std::string &text, DmtData &out)
{
    if (text.empty())
        return false;
    const std::string rest = text.substr(1);
    switch (text[0]) {
    case 'N':
        out = DmtData();
        return true;
    case 'S': {
        DMString s(rest);
        if (!s.Decode())
            return false;
        out = DmtData(s);
        return true;
    }
    case 'I': {
        DmtData probe(rest.c_str());
        int v = 0;
        if (probe.GetInt(v))
            return false;
        out = DmtData(v);
        return true;
    }
    case 'B':
        out = DmtData(rest == "true");
        return true;
    }
    return false;
}
