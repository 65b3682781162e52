// The drawing rules a Word document registers are found again by their properties through a hash
// index: a document with very many drawings no longer compares each new rule with every earlier
// one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr_style.h"
#include "word_translate.h"

namespace {

enum { P_COLOR = 29, P_FONT_FAMILY = 37, P_FONT_SIZE = 38, P_FONT_WEIGHT = 43, KW_BOLD = 40 };

// A rule of a colour, a length, a keyword and a face name, its properties in one order or the
// reverse.
Edr_Rule *makeRule(uint32_t colour, int32_t size, const std::u16string &face, bool reversed)
{
    Edr_StyleValue v[4];
    const uint8_t rgba[4] = {(uint8_t)colour, (uint8_t)(colour >> 8), (uint8_t)(colour >> 16), 255};
    Edr_Style_initColour(&v[0], P_COLOR, rgba);
    Edr_Style_initLength(&v[1], P_FONT_SIZE, size);
    Edr_Style_initKeyword(&v[2], P_FONT_WEIGHT, KW_BOLD);
    Edr_Style_initString(&v[3], P_FONT_FAMILY, face.data(), (int32_t)face.size());
    Edr_Rule *r = nullptr;
    EXPECT_EQ(Edr_Rule_create(&r), 0);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Edr_Rule_appendProperty(r, &v[reversed ? 3 - i : i]), 0);
    return r;
}

} // namespace

// 20,000 distinct rules registered, each then found by an equal rule whose properties come in the
// reverse order; rules differing only in their face name or size are not taken for them. The
// run takes about a second under the sanitizers; a search through every earlier rule would make
// about 2 x 10^8 rule comparisons.
TEST(WordDrawingRules, ManyRulesAreFoundByTheirProperties)
{
    enum { RULES = 20000 };
    WordDrawingRules rules;
    for (int i = 0; i < RULES; i++) {
        Edr_Rule *r = makeRule((uint32_t)i * 2654435761u, 9102 + i % 7, u"Arial", false);
        const uint64_t hash = Word_rulePropertiesHash(r);
        ASSERT_EQ(Word_findDrawingRule(&rules, r, hash), 0) << i;
        rules.index.emplace(hash, rules.rules.size());
        rules.rules.emplace_back(r, WORD_FIRST_CLASS + i);
    }
    for (int i = 0; i < RULES; i++) {
        Edr_Rule *same = makeRule((uint32_t)i * 2654435761u, 9102 + i % 7, u"Arial", true);
        Edr_Rule *otherFace = makeRule((uint32_t)i * 2654435761u, 9102 + i % 7, u"Arian", false);
        Edr_Rule *otherSize = makeRule((uint32_t)i * 2654435761u, 9102 + (i + 1) % 7, u"Arial", false);
        EXPECT_EQ(Word_rulePropertiesHash(same), Word_rulePropertiesHash(rules.rules[(size_t)i].first));
        ASSERT_EQ(Word_findDrawingRule(&rules, same, Word_rulePropertiesHash(same)), WORD_FIRST_CLASS + i) << i;
        ASSERT_EQ(Word_findDrawingRule(&rules, otherFace, Word_rulePropertiesHash(otherFace)), 0) << i;
        ASSERT_EQ(Word_findDrawingRule(&rules, otherSize, Word_rulePropertiesHash(otherSize)), 0) << i;
        for (Edr_Rule *r : {same, otherFace, otherSize})
            Edr_Rule_destroy(r);
    }
    for (auto &r : rules.rules)
        Edr_Rule_destroy(r.first);
}
