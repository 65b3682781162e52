// The drawing rules a Word document registers are found again by their properties through a hash
// index: a document with very many drawings no longer compares each new rule with every earlier
// one.
#include "word_fixture.h"

#include <chrono>
#include <string>
#include <vector>

#include "word_bytes.h"
#include "word_props.h"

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

// A translator over a Word 6 main stream holding a FIB and no text: enough for its style sheet.
class WordDrawingRulesTest : public WordTest {
protected:
    void SetUp() override
    {
        WordTest::SetUp();
        main.assign(WORD_FIB6_LENGTH, '\0');
        main[0] = (char)(WORD_IDENT_6 & 0xFF);
        main[1] = (char)(WORD_IDENT_6 >> 8);
        reader.ctx = ctx;
        reader.main = {(const uint8_t *)main.data(), main.size()};
        reader.table = reader.main;
        ASSERT_EQ(Word_readFib(&reader), 0);
        ASSERT_EQ(Word_loadPieceTable(&reader), 0);
        doc = newDoc();
        ASSERT_EQ(Word_createTranslator(doc, Edr_Doc_getRoot(doc), &reader, &translator), 0);
    }
    void TearDown() override
    {
        Word_freeTranslator(translator);
        Word_freeTables(&reader);
        WordTest::TearDown();
    }

    std::string main;
    WordReader reader{};
    WordTranslator *translator = nullptr;
    Edr_Doc *doc = nullptr;
};

} // namespace

// 20,000 distinct rules registered through the readers' callback, each then found by an equal
// rule whose properties come in the reverse order (the copy is destroyed and the first class
// answered); rules differing only in their face name or size get classes of their own.
// Registering them takes a fraction of a second; when the list of rules grew by one place at a
// time it took over a minute (under the sanitizers), so a generous bound catches that again.
TEST_F(WordDrawingRulesTest, ManyRulesAreFoundByTheirProperties)
{
    enum { RULES = 20000 };
    const int before = Word_translatorClassCount(translator);
    std::vector<int32_t> classes;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < RULES; i++) {
        Edr_Rule *r = makeRule((uint32_t)i * 2654435761u, 9102 + i % 7, u"Arial", false);
        int32_t id = 0;
        ASSERT_EQ(Word_drawingRuleCallback(translator, &r, &id), 0) << i;
        ASSERT_NE(id, 0);
        ASSERT_TRUE(classes.empty() || id > classes.back()) << i;
        classes.push_back(id);
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
    EXPECT_EQ(Word_translatorClassCount(translator), before + RULES);
    for (int i = 0; i < RULES; i++) {
        Edr_Rule *same = makeRule((uint32_t)i * 2654435761u, 9102 + i % 7, u"Arial", true);
        int32_t id = 0;
        ASSERT_EQ(Word_drawingRuleCallback(translator, &same, &id), 0) << i;
        ASSERT_EQ(id, classes[(size_t)i]) << i;
        ASSERT_EQ(same, nullptr) << i;
    }
    EXPECT_EQ(Word_translatorClassCount(translator), before + RULES);
    // Near misses of a few rules are new classes, and every class names its rule in the sheet.
    for (int i = 0; i < RULES; i += 3989) {
        Edr_Rule *otherFace = makeRule((uint32_t)i * 2654435761u, 9102 + i % 7, u"Arian", false);
        Edr_Rule *otherSize = makeRule((uint32_t)i * 2654435761u, 9102 + (i + 1) % 7, u"Arial", false);
        for (Edr_Rule *r : {otherFace, otherSize}) {
            const int next = WORD_FIRST_CLASS + Word_translatorClassCount(translator);
            int32_t id = 0;
            ASSERT_EQ(Word_drawingRuleCallback(translator, &r, &id), 0) << i;
            EXPECT_EQ(id, next) << i;
            EXPECT_EQ(r, nullptr); // moved into the sheet
            EXPECT_NE(classRule(doc, id), nullptr) << i;
        }
        EXPECT_NE(classRule(doc, classes[(size_t)i]), nullptr) << i;
    }
    // No translator or no rule: a code, and no class.
    Edr_Rule *r = makeRule(1, 9102, u"Arial", false);
    int32_t id = 5;
    EXPECT_NE(Word_drawingRuleCallback(nullptr, &r, &id), 0);
    EXPECT_EQ(id, 0);
    Edr_Rule_destroy(r);
    Edr_Rule *none = nullptr;
    EXPECT_NE(Word_drawingRuleCallback(translator, &none, &id), 0);
}
