// List markers for 1 to 5000 against a Python oracle, the CJK examples, out-of-range values and the
// labels of nested lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "listnumber.h"
#include "pal_mem.h"
#include "shellcommand.h"

namespace {

// Runs the formatter twice: with a null buffer it only returns the length, then it writes into a
// string of exactly that size. The string starts out filled with '?', so a unit the second call
// failed to write would show up in the comparison.
std::u16string format(int32_t v, int style)
{
    int n = ListNumber_format(v, style, nullptr);
    std::u16string s(n, u'?');
    EXPECT_EQ(ListNumber_format(v, style, &s[0]), n) << "counting and writing agree";
    return s;
}

// Keeps the low byte of each unit, which is exact only below 0x80: U+5341 would come out as 'A'
// (0x41). CJK results are therefore compared as UTF-16 and pass through here only in failure
// messages.
std::string ascii(const std::u16string &s) { return std::string(s.begin(), s.end()); }

} // namespace

TEST(ListNumbers, OneToFiveThousandAgainstPython)
{
    // The script prints four words per number: decimal, two-digit decimal, roman and letters. For
    // 28 the letter is (28 - 1) % 26 = 1, 'b', repeated 27 / 26 + 1 = 2 times: "bb". From 2601 on
    // the letters would number 101, so the plain number is printed and no column is ever empty.
    const char *code = "import sys\n"
                       "def roman(n):\n"
                       "  out = \"\"\n"
                       "  for v, t in ((1000,\"m\"),(900,\"cm\"),(500,\"d\"),(400,\"cd\"),(100,\"c\"),(90,\"xc\"),"
                       "(50,\"l\"),(40,\"xl\"),(10,\"x\"),(9,\"ix\"),(5,\"v\"),(4,\"iv\"),(1,\"i\")):\n"
                       "    while n >= v: out += t; n -= v\n"
                       "  return out\n"
                       "for n in range(1, 5000):\n"
                       "  a = chr(ord(\"a\") + (n - 1) % 26) * ((n - 1) // 26 + 1)\n"
                       "  print(n, n if n >= 10 else \"0%d\" % n, roman(n), a if len(a) <= 100 else n)\n";
    // The shell takes the script between single quotes, so the Python text must use double quotes
    // only.
    std::string cmd = std::string("python3 -c '") + code + "'";
    int status = -1;
    std::istringstream lines(shellOutput(cmd, &status));
    ASSERT_EQ(status, 0);
    std::string dec, lead, rom, alpha;
    int rows = 0;
    while (lines >> dec >> lead >> rom >> alpha) {
        int n = atoi(dec.c_str());
        rows++;
        ASSERT_EQ(ascii(format(n, 55)), dec);
        ASSERT_EQ(ascii(format(n, 56)), lead);
        ASSERT_EQ(ascii(format(n, 92)), rom) << n;
        std::string upper = rom;
        for (char &c : upper)
            c = (char)toupper(c);
        ASSERT_EQ(ascii(format(n, 152)), upper) << n;
        ASSERT_EQ(ascii(format(n, 89)), alpha) << n;
        ASSERT_EQ(ascii(format(n, 91)), alpha) << n;
    }
    // Without this count, empty or cut-off output would end the loop early and still pass;
    // range(1, 5000) stops at 4999.
    EXPECT_EQ(rows, 4999);
}

TEST(ListNumbers, EdgeCasesAndFallbacks)
{
    // A null want checks the length alone: 2600 gives (2600 - 1) / 26 + 1 = 100 letters, the
    // longest run allowed.
    struct Case {
        int32_t value;
        int style;
        const char16_t *want;
    } cases[] = {
        {3999, 92, u"mmmcmxcix"},
        {4000, 92, u"mmmm"},
        {4999, 152, u"MMMMCMXCIX"},
        {5000, 92, u"5000"},        /* beyond roman: decimal */
        {0, 92, u"0"},
        {-7, 92, u"-7"},
        {0, 89, u"0"},
        {-3, 150, u"-3"},
        {52, 89, u"zz"},
        {27, 150, u"AA"},
        {2601, 89, u"2601"},       /* 100 letters is the most an alphabetic marker takes */
        {2600, 89, nullptr},
        {1, 56, u"01"},
        {10, 56, u"10"},
        {-5, 56, u"-5"},
        {0, 55, u"0"},
        {-2147483647 - 1, 55, u"-2147483648"},
        {2147483647, 55, u"2147483647"},
        {70000, 55, u"70000"}, /* counts are not 16-bit */
        {0, 47, u"0"},
        {10, 47, u"\u5341"},
        {12, 47, u"\u5341\u4E8C"},
        {305, 47, u"\u4E09\u767E\u4E94"},
        {10000, 47, u"\u4E00\u4E07"},
        // The group character comes with any non-zero digit of its group.
        {20000, 47, u"\u4E8C\u4E07"},
        {100000, 47, u"\u5341\u4E07"},
        {100000000, 47, u"\u4E00\u5104"},
        {-1, 47, u"-1"},
    };
    for (const Case &c : cases) {
        std::u16string got = format(c.value, c.style);
        if (c.want)
            EXPECT_TRUE(got == c.want) << c.value << " style " << c.style << " gave " << ascii(got);
        else
            EXPECT_EQ(got.size(), 100u) << c.value;
    }
}

TEST(ListNumbers, LabelsOfNestedLists)
{
    // The same three counters serve both modes, so a count left over from the first round would
    // break the second.
    ListCounterStack stack;
    ListCounter a, b, c;
    struct Case {
        int mode;
        const char16_t *want;
    } cases[] = {{1, u"2.3. "}, {0, u"3. "}};
    // Levels a, b and c stand at 2, 0 and 3. Mode 1 joins the levels that have counted, giving
    // "2.3. ", while mode 0 shows the innermost alone, "3. ".
    for (const Case &k : cases) {
        ListCounter_initStack(&stack, k.mode);
        ListCounter_push(&a, &stack);
        ListCounter_increment(&stack);
        ListCounter_increment(&stack);
        ListCounter_push(&b, &stack); /* an empty level is left out */
        ListCounter_push(&c, &stack);
        for (int i = 0; i < 3; i++)
            ListCounter_increment(&stack);
        EXPECT_EQ(ListCounter_current(&stack), 3);
        // The label is allocated for the caller, who gives it back with Pal_Mem_free.
        char16_t *label = ListCounter_makeLabel(&stack, nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(std::u16string(label) == k.want);
        Pal_Mem_free(label);
        ListCounter_pop(&stack);
        ListCounter_pop(&stack);
        ListCounter_pop(&stack);
        ListCounter_pop(&stack); /* the bottom entry stays */
        EXPECT_EQ(ListCounter_current(&stack), 0);
    }
}
