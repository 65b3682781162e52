// The operator table's words: a keyword's code is its index here (content operators, the
// calculator words a content stream may hold, and true, false and null).
#include "pdf_lexer.h"

#include <algorithm>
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

// The codes sorted by their words, for a bisection per keyword of the content.
struct SortedCodes {
    int code[PDF_OPERATOR_COUNT];
    SortedCodes()
    {
        for (int i = 0; i < PDF_OPERATOR_COUNT; i++)
            code[i] = i;
        std::sort(code, code + PDF_OPERATOR_COUNT, [](int a, int b) { return strcmp(kNames[a], kNames[b]) < 0; });
    }
};
const SortedCodes kSorted;

} // namespace

int PdfOperators_lookup(const char *text, size_t length)
{
    char word[16];
    if (length == 0 || length >= sizeof word)
        return -1;
    memcpy(word, text, length);
    word[length] = 0;
    int lo = 0, hi = PDF_OPERATOR_COUNT - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = strcmp(kNames[kSorted.code[mid]], word);
        if (c == 0)
            return kSorted.code[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

const char *PdfOperators_name(int code) { return code >= 0 && code < PDF_OPERATOR_COUNT ? kNames[code] : "?"; }
