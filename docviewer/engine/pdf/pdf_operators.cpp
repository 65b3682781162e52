// The operator table's words: a keyword's code is its index here (content operators, the
// calculator words a content stream may hold, and true, false and null).
#include "pdf_lexer.h"

#include <cstring>

namespace {

const char *const kNames[PDF_OPERATOR_COUNT] = {
    "S", "Tr", "J", "TJ", "s", "Ts", "v", "CS",
    "SC", "SCN", "c", "Tc", "K", "cs", "sc", "scn",
    "cvi", "cvr", "d", "Td", "g", "rg", "n", "d1",
    "add", "gs", "F", "or", "and", "roll", "round", "f",
    "Tf", "d0", "i", "ri", "cos", "copy", "false", "G",
    "re", "sin", "B", "BT", "\"", "TD", "not", "RG",
    "h", "ceiling", "div", "idiv", "W", "sh", "sub", "ge",
    "index", "M", "ne", "neg", "true", "j", "Tj", "truncate",
    "atan", "ifelse", "Tz", "dup", "'", "Do", "pop", "null",
    "b", "ET", "gt", "m", "Tm", "abs", "l", "BX",
    "xor", "Q", "cm", "BDC", "w", "Tw", "q", "T*",
    "exp", "exch", "k", "TL", "BMC", "sqrt", "y", "ln",
    "mod", "BI", "log", "ID", "bitshift", "floor", "EX", "le",
    "f*", "mul", "eq", "EMC", "B*", "lt", "DP", "W*",
    "MP", "b*",
};

} // namespace

int PdfOperators_lookup(const char *text, size_t length)
{
    for (int i = 0; i < PDF_OPERATOR_COUNT; i++)
        if (strlen(kNames[i]) == length && memcmp(kNames[i], text, length) == 0)
            return i;
    return -1;
}

const char *PdfOperators_name(int code) { return code >= 0 && code < PDF_OPERATOR_COUNT ? kNames[code] : "?"; }
