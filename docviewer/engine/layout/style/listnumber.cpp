// List markers: decimal, alphabetic by repetition, roman and CJK ideographic numbers, and the
// counters of nested lists.
#include "listnumber.h"

#include "pal_mem.h"
#include "style_internal.h"
#include "ustring.h"

using namespace style;

namespace {

// Turns integers into UTF-16 marker text and keeps the chain of counters for nested lists. The
// formatters accept a null buffer and then just return the length, which ListCounter_makeLabel
// uses to measure first, allocate once and write in a second pass. ListNumber_format picks the
// formatter from the keyword, and values that an alphabetic, roman or ideographic system does not
// cover fall back to decimal. A ListCounterStack has to be initialised before entries are pushed,
// counted or turned into a label.
enum {
    K_CJK = 47,
    K_DECIMAL_LEADING_ZERO = 56,
    K_LOWER_ALPHA = 89,
    K_LOWER_LATIN = 91,
    K_LOWER_ROMAN = 92,
    K_UPPER_ALPHA = 150,
    K_UPPER_LATIN = 151,
    K_UPPER_ROMAN = 152,
    ALPHA_MAX_LETTERS = 100,
    ROMAN_LIMIT = 5000
};

void put(char16_t *buffer, int *n, char16_t c)
{
    if (buffer)
        buffer[*n] = c;
    (*n)++;
}

// Decimal digits; a negative value gets a minus sign (the other styles fall back to this).
int decimal(int32_t value, int leadingZero, char16_t *buffer)
{
    int n = 0;
    // Widened to 64 bits so that negating INT32_MIN, or growing p past a ten-digit value, cannot
    // overflow.
    int64_t v = value;
    if (v < 0) {
        put(buffer, &n, u'-');
        v = -v;
    }
    if (leadingZero && v < 10)
        put(buffer, &n, u'0');
    // p ends at the first power of ten above v and then steps back down: 305 stops at 1000 and
    // prints at 100, 10 and 1. For 0 it stays 1, so that digit is written separately.
    int64_t p = 1;
    while (p <= v)
        p *= 10;
    if (p == 1)
        put(buffer, &n, u'0');
    for (p /= 10; p >= 1; p /= 10)
        put(buffer, &n, (char16_t)(u'0' + (v / p) % 10));
    return n;
}

int upper(int n, char16_t *buffer)
{
    for (int i = 0; buffer && i < n; i++)
        buffer[i] = (char16_t)Pal_toUpper(buffer[i]);
    return n;
}

} // namespace

int ListNumber_alpha(int32_t value, char16_t *buffer)
{
    // The letter repeats instead of counting in base 26: 27 is "aa" and 28 is "bb". 2600 gives the
    // longest run, 100 letters, and 2601 is written in decimal.
    if (value < 1 || (value - 1) / 26 + 1 > ALPHA_MAX_LETTERS)
        return decimal(value, 0, buffer);
    int n = 0;
    char16_t letter = (char16_t)(u'a' + (value - 1) % 26);
    for (int i = 0; i < (value - 1) / 26 + 1; i++)
        put(buffer, &n, letter);
    return n;
}

int ListNumber_roman(int32_t value, char16_t *buffer)
{
    // Seven letters per decimal place, ones first. Digit 9 starts at the seventh and runs on into
    // the next place's first letter, so the groups must stay adjacent: 9 reads "ix" and 90 reads
    // "xc".
    static const char kGroups[] = "iiiviiixxxlxxxcccdcccmmm";
    static const int kStart[10] = {0, 0, 0, 0, 2, 3, 3, 3, 3, 6};
    static const int kLength[10] = {0, 1, 2, 3, 2, 1, 2, 3, 4, 2};
    if (value < 1 || value >= ROMAN_LIMIT)
        return decimal(value, 0, buffer);
    int n = 0;
    // The thousands group holds just three letters, so a fourth m is written here: 4999 becomes
    // "m" followed by 3999.
    if (value >= 4000) {
        put(buffer, &n, u'm');
        value -= 1000;
    }
    int divisor = 1000;
    for (int place = 3; place >= 0; place--, divisor /= 10) {
        int d = value / divisor % 10;
        for (int i = 0; i < kLength[d]; i++)
            put(buffer, &n, (char16_t)kGroups[place * 7 + kStart[d] + i]);
    }
    return n;
}

int ListNumber_cjk(int32_t value, char16_t *buffer)
{
    static const char16_t kGroup[5] = {0x4E07, 0x5104, 0x5146, 0x4EAC, 0x5793};
    static const char16_t kPlace[4] = {0, 0x5341, 0x767E, 0x5343};
    static const char16_t kDigit[10] = {0, 0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D};
    if (value < 0)
        return decimal(value, 0, buffer);
    if (value == 0) {
        int n = 0;
        put(buffer, &n, u'0');
        return n;
    }
    // An int32_t has at most ten digits and each adds at most three characters, so 30 entries are
    // enough.
    char16_t rev[64];
    int n = 0;
    int32_t v = value;
    for (int a = 0; v > 0; a++, v /= 10) {
        int d = v % 10;
        // A group's character goes with its lowest non-zero digit, so 20000 still reads "two ten-thousand".
        if (a % 4 == 0 && a >= 4) {
            // v has already lost the lower groups, so this is the value of the current four
            // digits. For 100000000 it is 0 at a = 4, and that group's character is left out.
            int groupDigits = v % 10000;
            if (groupDigits)
                rev[n++] = kGroup[a / 4 - 1];
        }
        if (d == 0)
            continue;
        if (kPlace[a % 4])
            rev[n++] = kPlace[a % 4];
        int32_t above = v / 10;
        // A 1 is dropped before ten, hundred and thousand, so 12 is written as ten, two. It stays
        // in a group's ones place, and before the thousand of a higher group with nothing above
        // it, as in 10000000.
        if (d > 1 || a % 4 == 0 || (a % 4 == 3 && a >= 4 && above % 10000 == 0))
            rev[n++] = kDigit[d];
    }
    for (int i = 0; i < n; i++)
        if (buffer)
            buffer[i] = rev[n - 1 - i];
    return n;
}

int ListNumber_format(int32_t value, int styleKeyword, char16_t *buffer)
{
    switch (styleKeyword) {
    case K_CJK:
        return ListNumber_cjk(value, buffer);
    case K_LOWER_ALPHA:
    case K_LOWER_LATIN:
        return ListNumber_alpha(value, buffer);
    case K_UPPER_ALPHA:
    case K_UPPER_LATIN:
        return upper(ListNumber_alpha(value, buffer), buffer);
    case K_LOWER_ROMAN:
        return ListNumber_roman(value, buffer);
    case K_UPPER_ROMAN:
        return upper(ListNumber_roman(value, buffer), buffer);
    case K_DECIMAL_LEADING_ZERO:
        return decimal(value, value >= 0, buffer);
    default:
        return decimal(value, 0, buffer);
    }
}

void ListCounter_initStack(ListCounterStack *stack, int32_t mode)
{
    stack->bottom.count = 0;
    stack->bottom.outer = nullptr;
    // top points into the stack object itself, so the object must not be copied or moved once it
    // is initialised.
    stack->top = &stack->bottom;
    stack->mode = mode;
}

void ListCounter_push(ListCounter *entry, ListCounterStack *stack)
{
    entry->count = 0;
    // The entry is linked in place, so its storage must stay alive until the matching pop.
    entry->outer = stack->top;
    stack->top = entry;
}

void ListCounter_pop(ListCounterStack *stack)
{
    if (stack->top && stack->top != &stack->bottom)
        stack->top = stack->top->outer;
}

void ListCounter_increment(ListCounterStack *stack)
{
    if (stack->top && stack->top->count < INT32_MAX)
        stack->top->count++;
}

int32_t ListCounter_current(const ListCounterStack *stack) { return stack->top ? stack->top->count : 0; }

char16_t *ListCounter_makeLabel(const ListCounterStack *stack, ComputedStyle *style)
{
    int type = K_DISC;
    if (style)
        Style_getValue(style, S_LIST_STYLE_TYPE, &type, nullptr);
    size_t levels = 0;
    for (const ListCounter *c = stack->top; c; c = c->outer)
        levels++;
    int32_t *numbers = (int32_t *)Pal_Mem_malloc((levels ? levels : 1) * sizeof(int32_t));
    if (!numbers)
        return nullptr;
    size_t shown = 0;
    for (const ListCounter *c = stack->top; c; c = c->outer) {
        // A level that has not counted an item adds nothing. Outside mode 1 the label therefore
        // takes the nearest enclosing level with a count.
        if (c->count <= 0)
            continue;
        numbers[shown++] = c->count;
        if (stack->mode != 1)
            break;
    }
    size_t total = 0;
    for (size_t i = 0; i < shown; i++)
        total += (size_t)ListNumber_format(numbers[i], type, nullptr) + 1;
    // Two bytes per character, plus the space and the NUL: decimal counts 2 and 3 give a total of
    // 4, hence 12 bytes for "2.3. ".
    char16_t *text = (char16_t *)Pal_Mem_malloc(total * 2 + 4);
    if (!text) {
        Pal_Mem_free(numbers);
        return nullptr;
    }
    size_t n = 0;
    for (size_t i = shown; i-- > 0;) { /* collected innermost first */
        n += (size_t)ListNumber_format(numbers[i], type, text + n);
        text[n++] = u'.';
    }
    text[n++] = u' ';
    text[n] = 0;
    Pal_Mem_free(numbers);
    return text;
}
