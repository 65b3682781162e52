// The Word agent on LibreOffice's Word 97 files and our own Word 6 files: the text of every
// paragraph against antiword and catdoc, formatting as class rules, recognition, encrypted files.
#include "peerskip.h"
#include "word_fixture.h"

#include "css.h"
#include "stylevalues.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include "ustring.h"
#include "word_bytes.h"

namespace {

std::string fixturePath(const std::string &name) { return std::string(WORD_FIXTURES) + "/" + name; }

std::string ourText(const std::vector<WordPara> &paras)
{
    std::u16string all;
    for (const WordPara &p : paras)
        all += p.text + u"\n";
    return toUtf8(all);
}

// The paragraphs of the header or footer that slot (116-118 first, even and odd page headers,
// 119-121 the footers) of a section's style names: the document's shared group of that number.
// The group itself, with a reference the caller drops; null when the slot names none.
// A section's page setup and story numbers are the rule of its one class (none inline).
Edr_Rule *sectionRule(Edr_Doc *doc, Edr_Node *section)
{
    Edr_Rule *inline_ = nullptr;
    EXPECT_EQ(Edr_Obj_getStyleProps(doc, section, &inline_), 0);
    EXPECT_EQ(inline_, nullptr);
    if (inline_)
        Edr_Rule_destroy(inline_);
    const std::vector<int32_t> classes = classesOf(doc, section);
    EXPECT_EQ(classes.size(), 1u);
    return classes.size() == 1 ? classRule(doc, classes[0]) : nullptr;
}

int32_t storyNumber(Edr_Doc *doc, Edr_Node *section, int slot)
{
    Edr_Rule *props = sectionRule(doc, section);
    const Edr_StyleValue *v = props ? Edr_Rule_findProperty(props, slot) : nullptr;
    return v && v->type == EDR_STYLE_INTEGER ? (int32_t)v->v1 : 0;
}

Edr_Node *storyGroup(Edr_Doc *doc, Edr_Node *section, int slot)
{
    const int32_t number = storyNumber(doc, section, slot);
    Edr_Node *g = nullptr;
    if (number)
        Edr_Doc_findSharedGroup(doc, number, slot >= 119 ? 1 : 0, &g);
    return g;
}

std::vector<WordPara> story(Edr_Doc *doc, Edr_Node *section, int slot)
{
    std::vector<WordPara> out;
    if (Edr_Node *g = storyGroup(doc, section, slot)) {
        EXPECT_EQ(elementOf(doc, g), WORD_EL_SECTION);
        collectParagraphs(doc, g, &out);
        Edr_Obj_release(doc, g);
    }
    return out;
}

std::u16string storyText(Edr_Doc *doc, Edr_Node *section, int slot)
{
    std::u16string all;
    for (const WordPara &p : story(doc, section, slot))
        all += (all.empty() ? u"" : u"\n") + p.text;
    return all;
}

// A no-break space, which an empty paragraph holds, is white space to the peers.
std::string blankNbsp(std::string s)
{
    for (size_t at; (at = s.find("\xC2\xA0")) != std::string::npos;)
        s.replace(at, 2, " ");
    return s;
}

TEST_F(WordTest, LetterWordsEqualAntiwordsAndCatdocs)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("letter.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    // The peers print a symbol font's characters as stored, without the private-use offset.
    for (WordPara &p : paras)
        for (char16_t &c : p.text)
            if (c >= 0xF000 && c <= 0xF0FF)
                c = (char16_t)(c - 0xF000);
    const std::vector<std::string> ours = wordsOf(blankNbsp(ourText(paras)));
    ASSERT_FALSE(ours.empty());
    if (!havePeer("antiword") || !havePeer("catdoc"))
        SUITE_SKIP_MISSING_PEER("antiword or catdoc");
    // antiword draws table cells between bars.
    EXPECT_EQ(ours, wordsOf(peerOutput("antiword -w 0 -m UTF-8.txt '" + fixturePath("letter.doc") + "'"), "|"));
    // catdoc also prints field instructions, which the document shows only as their results.
    std::vector<std::string> catdoc = wordsOf(peerOutput("catdoc -d utf-8 -w '" + fixturePath("letter.doc") + "'"));
    catdoc.erase(std::remove(catdoc.begin(), catdoc.end(), "PAGE"), catdoc.end());
    EXPECT_EQ(ours, catdoc);
}

TEST_F(WordTest, LetterParagraphsRunsAndBreaks)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("letter.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_GE(paras.size(), 10u);
    EXPECT_EQ(paras[0].text, u"Dear reader");
    EXPECT_EQ(paras[1].text, u"This letter has bold and italic words.");
    EXPECT_EQ(paras[2].text, u"\u00a0"); // an empty paragraph keeps its line
    EXPECT_EQ(paras[3].text, u"Prices: 12 \u20ac, caf\u00e9, na\u00efve, \u0421\u043b\u043e\u0432\u043e.");
    // The page-number field shows its result, not its instruction.
    EXPECT_EQ(paras[4].text, u"Today is page 1 of the letter.");
    // The PAGE field's result is a page number element, which layout fills in.
    int numbers = 0;
    std::vector<Edr_Node *> walk{paras[4].node};
    while (!walk.empty()) {
        Edr_Node *n = walk.back();
        walk.pop_back();
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) != EDR_NODE_GROUP)
                continue;
            if (elementOf(doc, c) == WORD_EL_PAGE_NUMBER) {
                numbers++;
                std::u16string text;
                int breaks = 0;
                collectText(doc, c, &text, &breaks);
                EXPECT_EQ(text, u"1");
            }
            walk.push_back(c);
        }
    }
    EXPECT_EQ(numbers, 1);
    // Table cells are paragraphs of their own; the row-end marks make no paragraph.
    std::vector<std::u16string> cells;
    for (size_t i = 5; i < 9; i++)
        cells.push_back(paras[i].text);
    EXPECT_EQ(cells, (std::vector<std::u16string>{u"North", u"South", u"East", u"West"}));
    EXPECT_EQ(paras[9].text, u"Second page text.");
    EXPECT_EQ(paras[10].text, u"Yours sincerely");
    // The table is a table of two rows of two cells, each cell holding its paragraph.
    std::vector<std::vector<std::u16string>> rows;
    for (Edr_Node *n = paras[5].node; n; n = Edr_Obj_getParent(doc, n)) {
        if (elementOf(doc, n) != WORD_EL_TABLE)
            continue;
        Edr_Node *group = Edr_Node_getFirstChild(n);
        ASSERT_EQ(elementOf(doc, group), WORD_EL_TABLE_ROW_GROUP);
        for (Edr_Node *row = Edr_Node_getFirstChild(group); row; row = row->next) {
            EXPECT_EQ(elementOf(doc, row), WORD_EL_TABLE_ROW);
            rows.emplace_back();
            for (Edr_Node *cell = Edr_Node_getFirstChild(row); cell; cell = cell->next) {
                EXPECT_EQ(elementOf(doc, cell), WORD_EL_TABLE_CELL);
                std::u16string text;
                int breaks = 0;
                collectText(doc, cell, &text, &breaks);
                rows.back().push_back(text);
            }
        }
        break;
    }
    EXPECT_EQ(rows, (std::vector<std::vector<std::u16string>>{{u"North", u"South"}, {u"East", u"West"}}));
    // LibreOffice gives these cells no padding: their class holds their width and no padding.
    Edr_Node *firstCell = Edr_Obj_getParent(doc, paras[5].node);
    ASSERT_EQ(elementOf(doc, firstCell), WORD_EL_TABLE_CELL);
    const std::vector<int32_t> cellClasses = classesOf(doc, firstCell);
    ASSERT_EQ(cellClasses.size(), 1u);
    Edr_Rule *cellRule = classRule(doc, cellClasses[0]);
    EXPECT_NE(Edr_Rule_findProperty(cellRule, 90), nullptr);
    for (int side : {67, 69}) {
        const Edr_StyleValue *padding = Edr_Rule_findProperty(cellRule, side);
        ASSERT_NE(padding, nullptr);
        EXPECT_EQ(Edr_Style_getWord(padding), 0);
    }
    EXPECT_EQ(elementOf(doc, Edr_Obj_getParent(doc, paras[4].node)), WORD_EL_SECTION);
    // The page break before the second page is a "pageBreak" element in the paragraph before.
    int breaks = 0;
    for (const WordPara &p : paras)
        breaks += p.pageBreaks;
    EXPECT_LE(breaks, 1);
    // A heading takes its size and weight from its paragraph style.
    ASSERT_EQ(paras[11].text, u"A heading");
    Edr_Rule *headingRun = classRule(doc, paras[11].runs[0].first);
    ASSERT_NE(headingRun, nullptr);
    ASSERT_NE(Edr_Rule_findProperty(headingRun, 43), nullptr);
    EXPECT_EQ(Edr_Style_getType(Edr_Rule_findProperty(headingRun, 43)), 40);
    ASSERT_NE(Edr_Rule_findProperty(headingRun, 38), nullptr);
    EXPECT_EQ(Edr_Style_getWord(Edr_Rule_findProperty(headingRun, 38)), 18 * 65536 / 72);
    // A character in the Symbol font is reached through the font's private-use code point.
    EXPECT_EQ(paras[12].text, u"Alpha \uf061 sign");

    // The bold and italic runs have classes whose rules say so; the plain runs beside them
    // share one class (or none), and two equal formats share one rule.
    const auto &runs = paras[1].runs;
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[1].second, u"bold");
    EXPECT_EQ(runs[3].second, u"italic");
    EXPECT_EQ(runs[0].first, runs[2].first);
    EXPECT_EQ(runs[0].first, runs[4].first);
    Edr_Rule *bold = classRule(doc, runs[1].first);
    Edr_Rule *italic = classRule(doc, runs[3].first);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(italic, nullptr);
    ASSERT_NE(Edr_Rule_findProperty(bold, 43), nullptr);
    EXPECT_EQ(Edr_Style_getType(Edr_Rule_findProperty(bold, 43)), 40);     // font-weight: bold
    ASSERT_NE(Edr_Rule_findProperty(italic, 41), nullptr);
    EXPECT_EQ(Edr_Style_getType(Edr_Rule_findProperty(italic, 41)), 78);   // font-style: italic
    // The heading is centred and set in 16 points.
    std::vector<int32_t> heading = classesOf(doc, paras[0].node);
    ASSERT_EQ(heading.size(), 1u);
    Edr_StyleValue *align = Edr_Rule_findProperty(classRule(doc, heading[0]), 79);
    ASSERT_NE(align, nullptr);
    EXPECT_EQ(Edr_Style_getType(align), 45);
    Edr_StyleValue *size = Edr_Rule_findProperty(classRule(doc, paras[0].runs[0].first), 38);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(Edr_Style_getWord(size), 16 * 65536 / 72);
}

// A paragraph whose properties ask for a new page begins with a "pageBreak" element (LibreOffice
// writes its break-before as opcode 0x2407); no other paragraph of the letter has one.
TEST_F(WordTest, PageBreakBeforeStartsTheParagraph)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("letter.doc"), &doc), 0);
    const std::vector<WordPara> paras = paragraphs(doc);
    int breaks = 0;
    for (const WordPara &p : paras) {
        breaks += p.pageBreaks; /* breaks inside the runs */
        int own = 0;
        for (Edr_Node *c = Edr_Node_getFirstChild(p.node); c; c = c->next)
            own += Edr_Node_getType(c) == EDR_NODE_GROUP && elementOf(doc, c) == WORD_EL_PAGE_BREAK;
        breaks += own;
        if (p.text != u"Second page text.")
            continue;
        EXPECT_EQ(own, 1);
        Edr_Node *first = Edr_Node_getFirstChild(p.node);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(elementOf(doc, first), WORD_EL_PAGE_BREAK);
    }
    EXPECT_EQ(breaks, 1);
}

// Runs inside a field carry its data: the field's instruction (147) and type (148); the depth
// (149) goes only where it changes, which is the instruction's run, so no shown run of a single
// field has it. The letter's PAGE field: its result's run names the field; the runs before and
// after it name none.
TEST_F(WordTest, RunsInAFieldCarryItsData)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("letter.doc"), &doc), 0);
    const std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_GT(paras.size(), 4u);
    ASSERT_EQ(paras[4].text, u"Today is page 1 of the letter.");
    int inField = 0;
    for (const auto &run : paras[4].runs) {
        SCOPED_TRACE(toUtf8(run.second));
        Edr_Rule *rule = run.first ? classRule(doc, run.first) : nullptr;
        const Edr_StyleValue *instruction = rule ? Edr_Rule_findProperty(rule, 147) : nullptr;
        if (run.second != u"1") {
            EXPECT_EQ(instruction, nullptr);
            EXPECT_EQ(rule ? Edr_Rule_findProperty(rule, 149) : nullptr, nullptr);
            continue;
        }
        inField++;
        ASSERT_NE(instruction, nullptr);
        char16_t *text = Edr_Style_copyString(instruction);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(toUtf8(text).find("PAGE"), std::string::npos) << toUtf8(text);
        Pal_Mem_free(text);
        const Edr_StyleValue *type = Edr_Rule_findProperty(rule, 148);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(Edr_Style_getWord(type), 33);
    }
    EXPECT_EQ(inField, 1);

    // A link (chains.doc, make_chains.py): the linked words' run names the HYPERLINK field (88)
    // and its address; the words around it name no field.
    ASSERT_EQ(open(wordFixture("chains.doc"), &doc), 0);
    int links = 0;
    for (const WordPara &p : paragraphs(doc)) {
        if (p.text != u"Read the linked words here.")
            continue;
        for (const auto &run : p.runs) {
            SCOPED_TRACE(toUtf8(run.second));
            Edr_Rule *rule = run.first ? classRule(doc, run.first) : nullptr;
            const Edr_StyleValue *instruction = rule ? Edr_Rule_findProperty(rule, 147) : nullptr;
            if (run.second != u"the linked words") {
                EXPECT_EQ(instruction, nullptr);
                continue;
            }
            links++;
            ASSERT_NE(instruction, nullptr);
            char16_t *text = Edr_Style_copyString(instruction);
            ASSERT_NE(text, nullptr);
            const std::string utf8 = toUtf8(text);
            Pal_Mem_free(text);
            EXPECT_NE(utf8.find("HYPERLINK"), std::string::npos) << utf8;
            EXPECT_NE(utf8.find("http://example.com/page"), std::string::npos) << utf8;
            const Edr_StyleValue *type = Edr_Rule_findProperty(rule, 148);
            ASSERT_NE(type, nullptr);
            EXPECT_EQ(Edr_Style_getWord(type), 88);
        }
    }
    EXPECT_EQ(links, 1);
}

TEST_F(WordTest, LongDocumentHasEveryParagraphInOrder)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("long.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_EQ(paras.size(), 400u);
    for (size_t i = 0; i < paras.size(); i++)
        ASSERT_EQ(toUtf8(paras[i].text), "Paragraph " + std::to_string(i) +
                                             " of a long letter, written to fill the pages of the document with words.");
}

TEST_F(WordTest, Word6TextEqualsAntiwords)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("word6.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_EQ(paras.size(), 3u);
    EXPECT_EQ(paras[1].text, u"It has two paragraphs, caf\u00e9 and \u20ac.");
    if (!havePeer("antiword"))
        SUITE_SKIP_MISSING_PEER("antiword");
    EXPECT_EQ(wordsOf(ourText(paras)),
              wordsOf(peerOutput("antiword -w 0 -m UTF-8.txt '" + fixturePath("word6.doc") + "'")));
}

TEST_F(WordTest, EncryptedFilesAreRefused)
{
    Edr_Doc *doc = nullptr;
    EXPECT_EQ(open(wordFixture("word6-encrypted.doc"), &doc), WORD_ERR_ENCRYPTED);
    // The encrypted flag of a Word 97 file is the same bit of the same word.
    std::string bytes = wordFixture("letter.doc");
    EXPECT_EQ(open(bytes, &doc), 0);
}

TEST_F(WordTest, RecognitionByMimeTypeAndContent)
{
    const Edr_AgentOps *ops = agent();
    ASSERT_NE(ops, nullptr);
    const struct {
        const char16_t *mime;
        int confidence;
    } mimes[] = {{u"application/msword", 100}, {u"APPLICATION/MSWORD", 100}, {u"application/vnd.ms-word", 0},
                 {u"text/plain", 0}};
    for (const auto &m : mimes) {
        int c = -1;
        EXPECT_EQ(ops->mimeConfidence(ctx, ops, m.mime, &c), 0);
        EXPECT_EQ(c, m.confidence);
    }
    const struct {
        std::string bytes;
        int confidence;
    } files[] = {{wordFixture("letter.doc"), 100}, {wordFixture("word6.doc"), 100},
                 {wordFixture("word6-encrypted.doc"), 100}, {"just some text", 0}, {std::string(2048, '\0'), 0}};
    for (const auto &f : files) {
        Edr_Stream *s = memoryStream(f.bytes);
        int c = -1, kind = 0;
        EXPECT_EQ(ops->sniff(ctx, ops, s, &c, &kind), 0);
        EXPECT_EQ(c, f.confidence);
        if (c) {
            EXPECT_EQ(kind, WORD_CONTENT_KIND);
        }
        // The look leaves the stream where it was, for the agent chosen next.
        const uint8_t *data = nullptr;
        size_t n = 0;
        ASSERT_EQ(Edr_Stream_read(s, 8, &data, &n), 0);
        ASSERT_EQ(n, std::min<size_t>(8, f.bytes.size()));
        EXPECT_EQ(memcmp(data, f.bytes.data(), n), 0);
        Edr_Stream_close(s);
    }
}

// The property and keyword numbers the translator writes are the engine's CSS names.
TEST(WordStyleNumbers, AreTheCssParsersNumbers)
{
    const struct {
        const char16_t *name;
        int id;
    } props[] = {{u"display", 34}, {u"font-family", 37}, {u"font-size", 38}, {u"font-style", 41},
                 {u"font-variant", 42}, {u"font-weight", 43}, {u"margin-top", 51}, {u"margin-right", 52},
                 {u"margin-bottom", 53}, {u"margin-left", 54}, {u"padding-left", 69}, {u"padding-right", 67}, {u"text-align", 79}, {u"text-decoration", 80},
                 {u"text-indent", 81}, {u"text-transform", 83}, {u"vertical-align", 86}, {u"white-space", 88},
                 {u"color", 29}, {u"background-color", 2}, {u"overflow", 65}, {u"table-layout", 78}};
    for (const auto &p : props)
        EXPECT_EQ(Css_stylePropertyOfName(p.name), p.id) << toUtf8(p.name);
    const struct {
        const char16_t *name;
        int id;
    } keywords[] = {{u"block", 39}, {u"bold", 40}, {u"italic", 78}, {u"small-caps", 125}, {u"uppercase", 153},
                    {u"line-through", 87}, {u"super", 131}, {u"sub", 130}, {u"left", 85}, {u"center", 45},
                    {u"right", 116}, {u"justify", 79}, {u"decimal", 55}, {u"table", 132}, {u"table-cell", 134},
                    {u"table-row-group", 140}, {u"table-row", 139}, {u"hidden", 68}, {u"double", 59},
                    {u"dotted", 58}, {u"dashed", 54}, {u"solid", 127}};
    for (const auto &k : keywords)
        EXPECT_EQ(Css_keywordEntry(k.name, Ustring_strlen(k.name), nullptr), k.id) << toUtf8(k.name);
}

} // namespace

namespace {

// List labels, nested levels and bullets against LibreOffice's own text export of the file.
TEST_F(WordTest, ListLabelsEqualLibreOfficesTextExport)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("lists.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    std::string expected = wordFixture("lists.txt");
    if (expected.compare(0, 3, "\xEF\xBB\xBF") == 0)
        expected.erase(0, 3);
    std::vector<std::string> lines;
    std::istringstream in(expected);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(paras.size(), lines.size());
    for (size_t i = 0; i < lines.size(); i++) {
        // LibreOffice's export puts a blank after every label, also where the file asks for
        // nothing between label and text, as this one does.
        std::u16string text;
        for (size_t k = 0; k < paras[i].runs.size(); k++)
            text += paras[i].runs[k].second + (k == 0 && paras[i].runs.size() > 1 ? u" " : u"");
        EXPECT_EQ(wordsOf(toUtf8(text)), wordsOf(lines[i])) << lines[i];
    }
    // The label is a run of its own before the paragraph's text.
    ASSERT_GE(paras[1].runs.size(), 2u);
    EXPECT_EQ(paras[1].runs[0].second.substr(0, 2), u"1.");
}

// A bullet's label holds the symbol font's own code (U+F000 and the code); whatever font the
// file gives the label, the label shows the bullet's character, never the code no text font has.
TEST_F(WordTest, BulletLabelsShowTheirCharacterWhateverTheirFont)
{
    const std::string original = wordFixture("lists.doc");
    // The bullet level's label: its font opcodes (ASCII and other font, each Symbol's index)
    // then the label text of one character, Symbol's bullet.
    const std::string label("\x4f\x4a\x06\x00\x51\x4a\x06\x00\x01\x00\xb7\xf0", 12);
    const size_t at = original.find(label);
    ASSERT_NE(at, std::string::npos);
    struct {
        const char *what;
        uint8_t font, code;
        char16_t shown;
    } cases[] = {
        {"Symbol's bullet in Symbol", 6, 0xB7, 0x2022},
        {"Symbol's bullet in a text font", 0, 0xB7, 0x2022},
        {"Symbol's diamond in a text font", 0, 0xA8, 0x2666},
        {"Symbol's arrow in Symbol", 6, 0xAE, 0x2192},
    };
    for (const auto &c : cases) {
        std::string bytes = original;
        bytes[at + 2] = bytes[at + 6] = (char)c.font;
        bytes[at + 10] = (char)c.code;
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0) << c.what;
        std::vector<WordPara> paras = paragraphs(doc);
        bool found = false;
        for (const WordPara &p : paras) {
            if (p.runs.size() < 2 || p.runs.back().second.find(u"Dot") == std::u16string::npos)
                continue;
            found = true;
            EXPECT_EQ(p.runs[0].second.substr(0, 1), std::u16string(1, c.shown)) << c.what;
            for (char16_t ch : p.runs[0].second)
                EXPECT_FALSE(ch >= 0xF000 && ch <= 0xF0FF) << c.what << ": a symbol font's own code is left";
        }
        EXPECT_TRUE(found) << c.what;
    }
}

} // namespace

TEST_F(WordTest, Word6PropertyCodesFormatRunsAndParagraphs)
{
    // make_fixtures.py: the first paragraph bold at 16 points, the second centred with a
    // half-inch left indent, all in Word 6 one-byte codes.
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("word6-formatted.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_EQ(paras.size(), 3u);
    ASSERT_FALSE(paras[0].runs.empty());
    Edr_Rule *run = classRule(doc, paras[0].runs[0].first);
    ASSERT_NE(run, nullptr);
    ASSERT_NE(Edr_Rule_findProperty(run, 43), nullptr);
    EXPECT_EQ(Edr_Style_getType(Edr_Rule_findProperty(run, 43)), 40) << "bold";
    ASSERT_NE(Edr_Rule_findProperty(run, 38), nullptr);
    EXPECT_EQ(Edr_Style_getWord(Edr_Rule_findProperty(run, 38)), 16 * 65536 / 72);
    // The plain paragraphs' runs carry neither.
    Edr_Rule *plain = paras[2].runs.empty() ? nullptr : classRule(doc, paras[2].runs[0].first);
    EXPECT_TRUE(!plain || !Edr_Rule_findProperty(plain, 43));
    std::vector<int32_t> classes = classesOf(doc, paras[1].node);
    ASSERT_FALSE(classes.empty());
    Edr_Rule *para = classRule(doc, classes[0]);
    ASSERT_NE(para, nullptr);
    ASSERT_NE(Edr_Rule_findProperty(para, 79), nullptr);
    EXPECT_EQ(Edr_Style_getType(Edr_Rule_findProperty(para, 79)), 45) << "centred";
    ASSERT_NE(Edr_Rule_findProperty(para, 54), nullptr);
    EXPECT_EQ(Edr_Style_getWord(Edr_Rule_findProperty(para, 54)), 65536 / 2);
    EXPECT_EQ(paras[1].text, u"It has two paragraphs, caf\u00e9 and \u20ac.");
}

// Runs as LibreOffice wrote them (marks.doc, make_marks.py): a colour no Word index names keeps
// its own red, green and blue, a highlight is the run's background, text raised without being
// made smaller is raised by its offset, CJK characters name their East Asian font as the second
// font family, and tracked changes show as revisions.
TEST_F(WordTest, RunColoursHighlightOffsetAndRevisionMarks)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("marks.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_FALSE(paras.empty());
    std::map<std::u16string, Edr_Rule *> runs;
    for (const auto &r : paras[0].runs)
        runs[r.second] = r.first ? classRule(doc, r.first) : nullptr;
    auto find = [&](const char16_t *text) -> Edr_Rule * {
        for (const auto &r : runs)
            if (r.first.find(text) != std::u16string::npos)
                return r.second;
        ADD_FAILURE() << "no run holds the text";
        return nullptr;
    };
    Edr_Rule *blue = find(u"blue");
    ASSERT_NE(blue, nullptr);
    const Edr_StyleValue *colour = Edr_Rule_findProperty(blue, 29);
    ASSERT_NE(colour, nullptr);
    uint8_t rgba[4] = {};
    auto unpack = [&rgba](const Edr_StyleValue *v) {
        const uint32_t w = (uint32_t)v->v1;
        memcpy(rgba, &w, 4);
    };
    unpack(colour);
    EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{0x33, 0x66, 0x99, 255}));
    Edr_Rule *marked = find(u"marked");
    ASSERT_NE(marked, nullptr);
    const Edr_StyleValue *background = Edr_Rule_findProperty(marked, 2);
    ASSERT_NE(background, nullptr);
    unpack(background);
    EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{255, 255, 0, 255}));
    Edr_Rule *raised = find(u"raised");
    ASSERT_NE(raised, nullptr);
    const Edr_StyleValue *offset = Edr_Rule_findProperty(raised, 86);
    ASSERT_NE(offset, nullptr);
    EXPECT_GT(Edr_Style_getWord(offset), 0);
    // The East Asian font of the CJK characters is their second font family.
    Edr_Rule *cjk = find(u"\u6f22\u5b57");
    ASSERT_NE(cjk, nullptr);
    const Edr_StyleValue *second = Edr_Rule_findProperty(cjk, 151);
    ASSERT_NE(second, nullptr);
    char16_t *name = Edr_Style_copyString(second);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"Noto Serif CJK JP");
    Pal_Mem_free(name);
    // LibreOffice saves the document showing its revisions: the deleted word struck through,
    // the inserted one underlined.
    Edr_Rule *gone = find(u"gone");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(Edr_Rule_findProperty(gone, 34), nullptr);
    const Edr_StyleValue *struck = Edr_Rule_findProperty(gone, 80);
    ASSERT_NE(struck, nullptr);
    EXPECT_EQ(Edr_Style_getType(struck), 87);
    Edr_Rule *added = find(u"added");
    ASSERT_NE(added, nullptr);
    const Edr_StyleValue *underline = Edr_Rule_findProperty(added, 95);
    ASSERT_NE(underline, nullptr);
    EXPECT_EQ(Edr_Style_getType(underline), 127);
}

// Headers and footers (headers.doc, make_headers.py): the text stands in the section and the
// header and footer in shared groups its style names for every page, as LibreOffice prints them
// (pdftotext of its PDF of the file); the section's style holds the page's size and margins.
TEST_F(WordTest, HeaderAndFooterAreSharedGroupsTheSectionNames)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("headers.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    std::vector<std::string> printed;
    std::istringstream lines(wordFixture("headers-pdf.txt"));
    for (std::string line; std::getline(lines, line);) {
        const size_t a = line.find_first_not_of(" \f"), b = line.find_last_not_of(' ');
        if (a != std::string::npos)
            printed.push_back(line.substr(a, b - a + 1));
    }
    ASSERT_EQ(printed.size(), 5u);
    ASSERT_EQ(paras.size(), 3u);
    for (size_t i = 0; i < paras.size(); i++)
        EXPECT_EQ(toUtf8(paras[i].text), printed[i + 1]) << i;
    Edr_Node *section = Edr_Node_getParent(paras[0].node);
    EXPECT_EQ(elementOf(doc, section), WORD_EL_SECTION);
    for (int slot : {116, 117, 118})
        EXPECT_EQ(toUtf8(storyText(doc, section, slot)), printed.front()) << slot;
    for (int slot : {119, 120, 121})
        EXPECT_EQ(toUtf8(storyText(doc, section, slot)), printed.back()) << slot;
    // A4, in 1/65536 inch.
    Edr_Rule *props = sectionRule(doc, section);
    auto inches = [&](int property) {
        const Edr_StyleValue *v = props ? Edr_Rule_findProperty(props, property) : nullptr;
        return v ? Edr_Style_getWord(v) / 65536.0 : -1.0;
    };
    EXPECT_NEAR(inches(90), 21 / 2.54, 0.01);
    EXPECT_NEAR(inches(44), 29.7 / 2.54, 0.01);
    // The side margins as their share of the page's width (2 cm of 21 cm).
    for (int property : {54, 52}) {
        const Edr_StyleValue *v = props ? Edr_Rule_findProperty(props, property) : nullptr;
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, EDR_STYLE_PERCENT);
        EXPECT_NEAR(Edr_Style_getWord(v) / 65536.0, 200 / 21.0, 0.05);
    }
    EXPECT_NEAR(inches(51), 2 / 2.54, 0.2); /* LibreOffice moves its header into Word's top margin */
}

// A title page and facing pages (firstpage.doc, make_firstpage.py): slots 116, 117 and 118 name
// the title page's, the even pages' and the odd pages' own headers, 119-121 their footers, each
// as LibreOffice prints it on pages 1, 2 and 3.
TEST_F(WordTest, TitlePageEvenAndOddStoriesFillTheirSlots)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("firstpage.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    std::vector<std::string> printed;
    std::istringstream lines(wordFixture("firstpage-pdf.txt"));
    for (std::string line; std::getline(lines, line);) {
        const size_t a = line.find_first_not_of(" \f"), b = line.find_last_not_of(' ');
        if (a != std::string::npos)
            printed.push_back(line.substr(a, b - a + 1));
    }
    // Three pages of header, text and footer; the file has one section.
    ASSERT_EQ(printed.size(), 9u);
    ASSERT_EQ(paras.size(), 3u);
    Edr_Node *section = Edr_Node_getParent(paras[0].node);
    for (int page = 0; page < 3; page++) {
        SCOPED_TRACE(page);
        EXPECT_EQ(toUtf8(paras[page].text), printed[3 * page + 1]);
        EXPECT_EQ(toUtf8(storyText(doc, section, 116 + page)), printed[3 * page]);
        EXPECT_EQ(toUtf8(storyText(doc, section, 119 + page)), printed[3 * page + 2]);
    }
}

// Word 6/95 files keep only the header stories that exist: the document's mask names the note
// separators' stories, which come first, and each section's mask its own (make_fixtures.py).
// Without a title page the first page shows the odd-page stories.
TEST_F(WordTest, Word6HeaderStoriesFollowTheStoryMasks)
{
    const struct {
        const char *file;
        int slot;
        const char16_t *header, *footer;
    } cases[] = {
        {"word6-headers.doc", 116, u"Odd header six", u"Odd footer six"},
        {"word6-headers.doc", 118, u"Odd header six", u"Odd footer six"},
        {"word6-titlepage.doc", 116, u"First header six", u"First footer six"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(wordFixture(c.file), &doc), 0);
        std::vector<WordPara> paras = paragraphs(doc);
        ASSERT_EQ(paras.size(), 3u);
        EXPECT_EQ(paras[0].text, u"A Word 6 letter");
        EXPECT_EQ(paras[2].text, u"The end");
        Edr_Node *section = Edr_Node_getParent(paras[0].node);
        EXPECT_EQ(storyText(doc, section, c.slot), c.header);
        EXPECT_EQ(storyText(doc, section, c.slot + 3), c.footer);
    }
}

// A section without stories of its own names the groups of the section before it
// (word6-sections.doc, make_fixtures.py): both sections' slots hold the same numbers, so the
// second section's pages show the first one's header and footer.
TEST_F(WordTest, ASectionWithoutStoriesKeepsTheEarlierOnes)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("word6-sections.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_EQ(paras.size(), 2u);
    Edr_Node *first = Edr_Node_getParent(paras[0].node), *second = Edr_Node_getParent(paras[1].node);
    ASSERT_NE(first, second);
    EXPECT_EQ(paras[1].text, u"Text of section two");
    // One page setup and the same stories: one class for both.
    EXPECT_EQ(classesOf(doc, first), classesOf(doc, second));
    for (int property = 116; property <= 121; property++) {
        SCOPED_TRACE(property);
        EXPECT_NE(storyNumber(doc, first, property), 0);
        EXPECT_EQ(storyNumber(doc, second, property), storyNumber(doc, first, property));
        EXPECT_EQ(storyText(doc, second, property), property < 119 ? u"Odd header six" : u"Odd footer six");
    }
}

// A section without text in a damaged Word 6 file (word6-empty-section.doc, make_fixtures.py)
// still has its stories in the file: the section after it shows its own header and footer, not
// the skipped section's.
TEST_F(WordTest, ASectionWithoutTextStillCountsItsWord6Stories)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("word6-empty-section.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_EQ(paras.size(), 2u);
    EXPECT_EQ(paras[1].text, u"Text of section three");
    Edr_Node *first = Edr_Node_getParent(paras[0].node), *third = Edr_Node_getParent(paras[1].node);
    ASSERT_NE(first, third);
    EXPECT_EQ(storyText(doc, first, 118), u"First odd header");
    EXPECT_EQ(storyText(doc, first, 121), u"First odd footer");
    EXPECT_EQ(storyText(doc, third, 118), u"Third odd header");
    EXPECT_EQ(storyText(doc, third, 121), u"Third odd footer");
}

// A section with two columns, a page border and roman page numbers (columns.doc, make_columns.py:
// LibreOffice's Letter page with 1.25-inch margins, columns half an inch apart, a 1.5-point red
// border 0.1 inch from the text, PAGE fields in the header and footer; LibreOffice adds the border
// and its distance to Word's side margins, 1974 twips): the section is a column section whose
// column list gives each column (8.5 - 2 x 1974 / 1440 - 0.5) / 2 inches, the gap after the first
// only; its
// page-number format and borders are in its rule; the PAGE fields of the header and footer are
// page-number groups in that format.
TEST_F(WordTest, ColumnsBordersAndPageNumberFormatOfASection)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("columns.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_EQ(paras.size(), 120u);
    Edr_Node *section = Edr_Node_getParent(paras[0].node);
    EXPECT_EQ(elementOf(doc, section), WORD_EL_COLUMN_SECTION);
    Edr_Rule *props = sectionRule(doc, section);
    ASSERT_NE(props, nullptr);
    const Edr_StyleValue *v = Edr_Rule_findProperty(props, 94);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->type, EDR_STYLE_COLUMNS);
    uint32_t count = 0, flags = 0, third = 0;
    ColumnList_getInfo((const ColumnList *)v->v1, &count, &flags, &third);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(flags & 1, 1u) << "evenly spaced";
    const double gaps[2] = {0.5, 0};
    for (uint32_t i = 0; i < count && i < 2; i++) {
        int32_t width = 0, gap = 0;
        ColumnList_getColumn((const ColumnList *)v->v1, (int)i, &width, &gap);
        EXPECT_NEAR(width / 65536.0, (8.5 - 2 * 1974 / 1440.0 - 0.5) / 2, 0.001) << i;
        EXPECT_NEAR(gap / 65536.0, gaps[i], 0.01) << i;
    }
    const Edr_StyleValue *format = Edr_Rule_findProperty(props, 123);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->type, 92) << "lower-roman";
    // Border style, colour and width of the top, left, bottom and right sides.
    const int sides[4][3] = {{14, 8, 18}, {17, 11, 21}, {16, 10, 20}, {15, 9, 19}};
    for (const auto &side : sides) {
        SCOPED_TRACE(side[0]);
        const Edr_StyleValue *style = Edr_Rule_findProperty(props, side[0]);
        const Edr_StyleValue *colour = Edr_Rule_findProperty(props, side[1]);
        const Edr_StyleValue *width = Edr_Rule_findProperty(props, side[2]);
        ASSERT_TRUE(style && colour && width);
        EXPECT_EQ(style->type, 127) << "solid";
        uint8_t rgba[4];
        const uint32_t word = (uint32_t)Edr_Style_getWord(colour);
        memcpy(rgba, &word, 4);
        EXPECT_EQ(rgba[0], 255);
        EXPECT_EQ(rgba[1], 0);
        EXPECT_EQ(rgba[2], 0);
        EXPECT_NEAR(Edr_Style_getWord(width) / 65536.0 * 72, 1.5, 0.01) << "points";
    }
    for (int slot : {118, 121}) {
        SCOPED_TRACE(slot);
        Edr_Node *story = storyGroup(doc, section, slot);
        ASSERT_NE(story, nullptr);
        int numbers = 0;
        std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
            for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
                if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                    if (elementOf(doc, c) == WORD_EL_PAGE_NUMBER) {
                        numbers++;
                        EXPECT_EQ(classesOf(doc, c).size(), 1u) << "the section's format";
                    }
                    walk(c);
                }
        };
        walk(story);
        EXPECT_EQ(numbers, 1);
        Edr_Obj_release(doc, story);
    }
}

// Column lists read from a section's own opcodes (make_fixtures.py): columns not evenly spaced keep
// their own widths and gaps, with the line-between flag, and a width for a column past the 80 a
// section holds changes nothing; 200 evenly spaced columns are cut to 80, and on a page too narrow
// for their gaps they get no width rather than a negative one.
TEST_F(WordTest, SectionColumnListsFromTheirOpcodes)
{
    const struct {
        const char *file;
        uint32_t count, flags;
        std::vector<std::pair<double, double>> columns; /* inches; the first ones only */
    } cases[] = {
        {"word6-columns.doc", 3, 2, {{1, 0.25}, {2, 0.5}, {1.5, 0}}},
        {"word6-many-columns.doc", 80, 1, {{0, 0.5}, {0, 0.5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(wordFixture(c.file), &doc), 0);
        std::vector<WordPara> paras = paragraphs(doc);
        ASSERT_EQ(paras.size(), 1u);
        EXPECT_EQ(paras[0].text, u"Text in columns");
        Edr_Node *section = Edr_Node_getParent(paras[0].node);
        EXPECT_EQ(elementOf(doc, section), WORD_EL_COLUMN_SECTION);
        Edr_Rule *props = sectionRule(doc, section);
        ASSERT_NE(props, nullptr);
        const Edr_StyleValue *v = Edr_Rule_findProperty(props, 94);
        ASSERT_TRUE(v && v->type == EDR_STYLE_COLUMNS);
        const ColumnList *list = (const ColumnList *)v->v1;
        uint32_t count = 0, flags = 0, third = 0;
        ColumnList_getInfo(list, &count, &flags, &third);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(flags, c.flags);
        for (size_t i = 0; i < c.columns.size() && i < count; i++) {
            int32_t width = 0, gap = 0;
            ColumnList_getColumn(list, (int)i, &width, &gap);
            EXPECT_NEAR(width / 65536.0, c.columns[i].first, 0.001) << i;
            EXPECT_NEAR(gap / 65536.0, c.columns[i].second, 0.001) << i;
        }
        int32_t width = -1, gap = -1;
        ColumnList_getColumn(list, (int)count - 1, &width, &gap);
        EXPECT_EQ(gap, 0) << "the last column has no gap";
        EXPECT_GE(width, 0);
    }
}

// Table cells as wide as their boundaries (tables.doc, make_tables.py: LibreOffice's table of
// columns 1, 3 and 2 inches wide, two rows).
TEST_F(WordTest, TableCellsTakeTheWidthsBetweenTheirBoundaries)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("tables.doc"), &doc), 0);
    std::vector<double> widths;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) != EDR_NODE_GROUP)
                continue;
            if (elementOf(doc, c) == WORD_EL_TABLE_CELL) {
                double width = -1;
                for (int32_t cls : classesOf(doc, c))
                    if (const Edr_StyleValue *v = Edr_Rule_findProperty(classRule(doc, cls), 90))
                        width = Edr_Style_getWord(v) / 65536.0;
                widths.push_back(width);
            }
            walk(c);
        }
    };
    walk(Edr_Doc_getRoot(doc));
    ASSERT_EQ(widths.size(), 6u);
    const double expected[3] = {1, 3, 2};
    for (size_t i = 0; i < widths.size(); i++)
        EXPECT_NEAR(widths[i], expected[i % 3], 0.01) << i;
}

// Line spacing, tab stops and borders (spacing.doc, make_spacing.py: LibreOffice's paragraphs at
// 1.5 lines, exactly 18 points, at least 20 points, one with a left tab at 1 inch and a right one
// with a dotted leader at 3 inches, one in a red box): each paragraph's class holds them, with the
// tab origin at the section's left margin.
TEST_F(WordTest, ParagraphLineSpacingTabStopsAndBordersAsLibreOfficeWroteThem)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("spacing.doc"), &doc), 0);
    std::vector<WordPara> paras = paragraphs(doc);
    ASSERT_GE(paras.size(), 4u);
    auto rule = [&](const WordPara &p) {
        const std::vector<int32_t> c = classesOf(doc, p.node);
        return c.empty() ? nullptr : classRule(doc, c[0]);
    };
    struct {
        const char16_t *text;
        int32_t kind;
        double amount; /* percent of a line, or inches */
    } cases[] = {{u"Half again.", 1, 150}, {u"Exactly eighteen.", 0, 0.25}, {u"At least twenty.", 2, 20 / 72.0}};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(paras[i].text, cases[i].text);
        Edr_Rule *r = rule(paras[i]);
        ASSERT_NE(r, nullptr);
        const Edr_StyleValue *v = Edr_Rule_findProperty(r, 110);
        ASSERT_TRUE(v && v->type == EDR_STYLE_TRIPLE);
        const Edr_ValueTriple *spacing = (const Edr_ValueTriple *)v->v1;
        EXPECT_EQ(spacing->kind, cases[i].kind);
        EXPECT_NEAR(spacing->a / 65536.0, cases[i].amount, 0.01);
        EXPECT_EQ(spacing->b, (cases[i].kind ? 105 : 100) << 16);
        const Edr_StyleValue *origin = Edr_Rule_findProperty(r, 103);
        ASSERT_NE(origin, nullptr);
        EXPECT_NEAR(Edr_Style_getWord(origin) / 65536.0, 2 / 2.54, 0.01) << "LibreOffice's 2 cm margin";
        EXPECT_EQ(Edr_Rule_findProperty(r, 105), nullptr);
    }
    EXPECT_EQ(paras[3].text, u"A\tB\tC");
    Edr_Rule *r = rule(paras[3]);
    ASSERT_NE(r, nullptr);
    const Edr_StyleValue *v = Edr_Rule_findProperty(r, 105);
    ASSERT_TRUE(v && v->type == EDR_STYLE_TABLE);
    const Edr_PropTable *tabs = (const Edr_PropTable *)v->v1;
    ASSERT_EQ(tabs->count, 2);
    EXPECT_NEAR(tabs->entry[0].value / 65536.0, 1.0, 0.01);
    EXPECT_EQ(tabs->entry[0].flags, 0) << "left, no leader";
    EXPECT_NEAR(tabs->entry[1].value / 65536.0, 3.0, 0.01);
    EXPECT_EQ(tabs->entry[1].flags, 2 | 1 << 3) << "right, dotted leader";
    // A red 1.5-point box: each side's style, colour and width after the alignment; the
    // paragraphs before have none.
    ASSERT_GE(paras.size(), 5u);
    EXPECT_EQ(paras[4].text, u"In a red box.");
    Edr_Rule *boxed = rule(paras[4]);
    ASSERT_NE(boxed, nullptr);
    for (int side = 0; side < 4; side++) {
        SCOPED_TRACE(side);
        const Edr_StyleValue *style = Edr_Rule_findProperty(boxed, 14 + side);
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(Edr_Style_getType(style), 127) << "solid";
        const Edr_StyleValue *colour = Edr_Rule_findProperty(boxed, 8 + side);
        ASSERT_TRUE(colour && colour->type == EDR_STYLE_COLOUR);
        uint32_t rgba = (uint32_t)colour->v1;
        EXPECT_EQ(rgba & 0xFFFFFF, 0x0000FFu) << "red";
        EXPECT_NEAR(Edr_Style_getWord(Edr_Rule_findProperty(boxed, 18 + side)) / 65536.0 * 72, 1.5, 0.01);
        EXPECT_EQ(Edr_Rule_findProperty(r, 14 + side), nullptr);
    }
}

// Borders, shading, spans, merges and rows of LibreOffice's centred table (table-styles.doc,
// make_table_styles.py): what each cell's and row's classes hold.
TEST_F(WordTest, TableBordersShadingSpansAndRowsAsLibreOfficeWroteThem)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("table-styles.doc"), &doc), 0);
    // Every property of a node's classes (later classes win).
    auto props = [&](Edr_Node *n) {
        std::map<int, const Edr_StyleValue *> out;
        for (int32_t cls : classesOf(doc, n))
            if (Edr_Rule *r = classRule(doc, cls))
                for (int p = 1; p < 160; p++)
                    if (const Edr_StyleValue *v = Edr_Rule_findProperty(r, p))
                        out[p] = v;
        return out;
    };
    auto colour = [](const Edr_StyleValue *v) {
        uint32_t w = v && v->type == EDR_STYLE_COLOUR ? (uint32_t)v->v1 : 0;
        uint8_t c[4];
        memcpy(c, &w, 4);
        return std::vector<int>{c[0], c[1], c[2]};
    };
    auto inches = [](const Edr_StyleValue *v) { return v ? Edr_Style_getWord(v) / 65536.0 : -1.0; };
    auto keyword = [](const Edr_StyleValue *v) { return v ? (int)Edr_Style_getType(v) : -1; };
    Edr_Node *table = nullptr;
    std::function<void(Edr_Node *)> find = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c && !table; c = c->next)
            if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                if (elementOf(doc, c) == WORD_EL_TABLE)
                    table = c;
                else
                    find(c);
            }
    };
    find(Edr_Doc_getRoot(doc));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(keyword(props(table)[79]), 45) << "a centred table";
    std::vector<Edr_Node *> rows;
    for (Edr_Node *r = Edr_Node_getFirstChild(Edr_Node_getFirstChild(table)); r; r = r->next)
        rows.push_back(r);
    ASSERT_EQ(rows.size(), 4u);
    auto cells = [&](Edr_Node *row) {
        std::vector<std::map<int, const Edr_StyleValue *>> out;
        for (Edr_Node *c = Edr_Node_getFirstChild(row); c; c = c->next)
            out.push_back(props(c));
        return out;
    };
    // Row 1: a red half-point box round the first cell, a blue 3-point double line under the
    // second (LibreOffice writes its lines a point wide each, the border is three times that), a
    // green third cell; each an inch wide.
    auto r1 = cells(rows[0]);
    ASSERT_EQ(r1.size(), 3u);
    for (auto &c : r1) {
        EXPECT_EQ(keyword(c[34]), 134);
        EXPECT_NEAR(inches(c[90]), 1.0, 0.01);
    }
    for (int side = 0; side < 4; side++) {
        SCOPED_TRACE(side);
        EXPECT_EQ(keyword(r1[0][14 + side]), 127) << "solid";
        EXPECT_EQ(colour(r1[0][8 + side]), (std::vector<int>{255, 0, 0}));
        EXPECT_NEAR(inches(r1[0][18 + side]) * 72, 0.5, 0.01);
    }
    EXPECT_EQ(keyword(r1[1][16]), 59) << "double";
    EXPECT_EQ(colour(r1[1][10]), (std::vector<int>{0, 0, 255}));
    EXPECT_NEAR(inches(r1[1][20]) * 72, 3.0, 0.01) << "the double one's two lines and the gap between them";
    EXPECT_EQ(r1[1].count(14), 0u) << "no top border";
    EXPECT_EQ(colour(r1[2][2]), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(colour(r1[0][2]), (std::vector<int>{255, 255, 255}));
    // Row 2: one yellow cell over the three columns.
    auto r2 = cells(rows[1]);
    ASSERT_EQ(r2.size(), 1u);
    ASSERT_NE(r2[0][97], nullptr);
    EXPECT_EQ(r2[0][97]->v1, 3);
    EXPECT_NEAR(inches(r2[0][90]), 3.0, 0.01);
    EXPECT_EQ(colour(r2[0][2]), (std::vector<int>{255, 255, 0}));
    EXPECT_EQ(r1[0].count(97), 0u);
    // Rows 3 and 4: the first cell starts a vertical merge the cell under it continues; row 3 is
    // exactly half an inch high.
    auto r3 = cells(rows[2]), r4 = cells(rows[3]);
    ASSERT_EQ(r3.size(), 3u);
    ASSERT_EQ(r4.size(), 3u);
    EXPECT_EQ(keyword(r3[0][100]), 186);
    EXPECT_EQ(keyword(r4[0][100]), 187);
    EXPECT_EQ(r3[1].count(100), 0u);
    auto row3 = props(rows[2]);
    EXPECT_NEAR(inches(row3[44]), 0.5, 0.01);
    EXPECT_EQ(keyword(row3[65]), 68) << "an exact height hides what overflows";
    EXPECT_EQ(props(rows[3]).count(44), 0u);
    // A centred table's rows start at its left edge.
    for (Edr_Node *r : rows)
        EXPECT_NEAR(inches(props(r)[54]), 0.0, 0.001);
}

// A row's default top and bottom cell padding reaches every cell of the row: table-styles.doc with
// its rows' zero top and bottom paddings set to 57 and 114 twips.
TEST_F(WordTest, RowTopAndBottomPaddingReachTheCells)
{
    std::string bytes = wordFixture("table-styles.doc");
    int patched = 0;
    for (const auto &[side, width] : {std::pair<char, char>{0x01, 57}, {0x04, 114}}) {
        const std::string zero{'\x34', '\xD6', 6, 0, 1, side, 3, 0, 0};
        for (size_t at = bytes.find(zero); at != std::string::npos; at = bytes.find(zero, at + 1), patched++)
            bytes[at + 7] = width;
    }
    ASSERT_GE(patched, 2);
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    std::vector<Edr_Node *> cells;
    std::function<void(Edr_Node *)> find = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
            if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                if (elementOf(doc, c) == WORD_EL_TABLE_CELL)
                    cells.push_back(c);
                find(c);
            }
    };
    find(Edr_Doc_getRoot(doc));
    ASSERT_FALSE(cells.empty());
    for (Edr_Node *cell : cells) {
        double top = -1, bottom = -1;
        for (int32_t cls : classesOf(doc, cell))
            if (Edr_Rule *r = classRule(doc, cls)) {
                if (const Edr_StyleValue *v = Edr_Rule_findProperty(r, 66))
                    top = Edr_Style_getWord(v) / 65536.0;
                if (const Edr_StyleValue *v = Edr_Rule_findProperty(r, 68))
                    bottom = Edr_Style_getWord(v) / 65536.0;
            }
        EXPECT_NEAR(top * 1440, 57, 0.5);
        EXPECT_NEAR(bottom * 1440, 114, 0.5);
    }
}

// Triple lines (border-styles-triple.doc, make_border_styles.py: the bottom borders of rows R2, R3,
// R6 and R7 turned into Word's triple line of 1, 1.5, 1 and 2.25 points stored): the display has no
// three-line style, so each shows as one solid line of its stored width; the rows' other borders
// keep their own forms.
TEST_F(WordTest, TripleBordersShowAsOneSolidLineOfTheirStoredWidth)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("border-styles-triple.doc"), &doc), 0);
    std::vector<Edr_Node *> cells;
    std::function<void(Edr_Node *)> find = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
            if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                if (elementOf(doc, c) == WORD_EL_TABLE_CELL)
                    cells.push_back(c);
                find(c);
            }
    };
    find(Edr_Doc_getRoot(doc));
    ASSERT_EQ(cells.size(), 9u);
    const struct {
        int style;     /* keyword of the bottom border's style */
        double points; /* the bottom border's width */
    } want[9] = {{127, 3}, {127, 1}, {127, 1.5}, {59, 3}, {59, 4.5}, {127, 1}, {127, 2.25}, {59, 4.5}, {59, 5.25}};
    for (size_t k = 0; k < cells.size(); k++) {
        SCOPED_TRACE(k + 1);
        int style = -1;
        double points = -1;
        for (int32_t cls : classesOf(doc, cells[k]))
            if (Edr_Rule *r = classRule(doc, cls)) {
                if (const Edr_StyleValue *v = Edr_Rule_findProperty(r, 16))
                    style = (int)Edr_Style_getType(v);
                if (const Edr_StyleValue *v = Edr_Rule_findProperty(r, 20))
                    points = Edr_Style_getWord(v) / 65536.0 * 72;
            }
        EXPECT_EQ(style, want[k].style);
        EXPECT_NEAR(points, want[k].points, 0.01);
    }
}

// LibreOffice's 70-column table (wide-tables.doc, make_wide_tables.py), whose row ends keep their
// properties in the data stream: one table of two rows, each of 64 cells whose last holds the text
// of the columns past it; then a three-column table of 80 rows whose one-cell rows 1 and 75 span
// all three columns, row 75 coming after the first 200 cells.
TEST_F(WordTest, WideAndLongTablesKeepTheirRowsAndSpans)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("wide-tables.doc"), &doc), 0);
    std::vector<Edr_Node *> tables;
    int outside = 0; /* paragraphs outside the tables */
    std::function<void(Edr_Node *)> find = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
            if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                if (elementOf(doc, c) == WORD_EL_TABLE)
                    tables.push_back(c);
                else if (elementOf(doc, c) == WORD_EL_PARAGRAPH)
                    outside++;
                else
                    find(c);
            }
    };
    find(Edr_Doc_getRoot(doc));
    ASSERT_EQ(tables.size(), 2u) << "row ends stay in their table";
    EXPECT_EQ(outside, 2) << "no row end becomes a paragraph";
    auto property = [&](Edr_Node *n, int p) -> const Edr_StyleValue * {
        for (int32_t cls : classesOf(doc, n))
            if (Edr_Rule *r = classRule(doc, cls))
                if (const Edr_StyleValue *v = Edr_Rule_findProperty(r, p))
                    return v;
        return nullptr;
    };
    auto rowsOf = [&](Edr_Node *table) {
        std::vector<std::vector<Edr_Node *>> rows;
        for (Edr_Node *r = Edr_Node_getFirstChild(Edr_Node_getFirstChild(table)); r; r = r->next) {
            rows.emplace_back();
            for (Edr_Node *c = Edr_Node_getFirstChild(r); c; c = c->next)
                rows.back().push_back(c);
        }
        return rows;
    };
    auto text = [&](Edr_Node *n) {
        std::u16string t;
        int breaks = 0;
        collectText(doc, n, &t, &breaks);
        return toUtf8(t);
    };
    const auto wide = rowsOf(tables[0]);
    ASSERT_EQ(wide.size(), 2u);
    for (size_t r = 0; r < wide.size(); r++) {
        SCOPED_TRACE(r);
        ASSERT_EQ(wide[r].size(), 64u);
        const std::string k = "c" + std::to_string(r) + "_";
        EXPECT_EQ(text(wide[r][0]), k + "0");
        std::string last;
        for (int c = 63; c < 70; c++)
            last += k + std::to_string(c);
        EXPECT_EQ(text(wide[r][63]), last);
        const Edr_StyleValue *width = property(wide[r][0], 90);
        ASSERT_NE(width, nullptr) << "the row's layout was read";
        EXPECT_GT(Edr_Style_getWord(width), 0);
    }
    const auto rows = rowsOf(tables[1]);
    ASSERT_EQ(rows.size(), 80u);
    for (size_t r = 0; r < rows.size(); r++) {
        SCOPED_TRACE(r);
        const bool spanning = r == 1 || r == 75;
        ASSERT_EQ(rows[r].size(), spanning ? 1u : 3u);
        EXPECT_EQ(text(rows[r][0]), "r" + std::to_string(r));
        const Edr_StyleValue *span = property(rows[r][0], 97);
        if (spanning) {
            ASSERT_NE(span, nullptr);
            EXPECT_EQ(span->v1, 3);
        } else {
            EXPECT_EQ(span, nullptr);
        }
    }
}

// A drawing LibreOffice anchors to a paragraph but places 3 inches from the top of the page
// (page-relative.doc, make_page_relative.py): its anchor record names the paragraph, its own
// properties the page, and the page wins: the drawing's vertical reference is the page (217),
// 3 inches down.
TEST_F(WordTest, DrawingsPlacedFromThePageCountFromThePage)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("page-relative.doc"), &doc), 0);
    std::vector<std::pair<int, intptr_t>> placed;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) != EDR_NODE_GROUP)
                continue;
            Edr_Rule *props = nullptr;
            if (Edr_Obj_getStyleProps(doc, c, &props) == 0 && props && Edr_Rule_findProperty(props, 142) &&
                Edr_Rule_findProperty(props, 84))
                placed.emplace_back(Edr_Style_getType(Edr_Rule_findProperty(props, 142)),
                                    Edr_Style_getWord(Edr_Rule_findProperty(props, 84)));
            if (props)
                Edr_Rule_destroy(props);
            walk(c);
        }
    };
    walk(Edr_Doc_getRoot(doc));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].first, 217);
    EXPECT_EQ(placed[0].second, 3 * 65536);
}

// Floating drawings (floating.doc, make_floating.py: a red rectangle and a blue ellipse anchored
// to paragraphs at offsets): each is a group in its paragraph placed by its anchor, with the
// offsets and size LibreOffice prints it at (its ink on the page, less the one-inch margin and
// the paragraph's own top), holding the shape's outline in its colour.
TEST_F(WordTest, FloatingDrawingsStandWhereLibreOfficePrintsThem)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("floating.doc"), &doc), 0);
    struct Ink {
        double x0, y0, x1, y1;
    };
    std::map<std::string, Ink> ink;
    std::istringstream lines(wordFixture("floating-ink.txt"));
    for (std::string name; lines >> name;) {
        Ink i{};
        lines >> i.x0 >> i.y0 >> i.x1 >> i.y1;
        ink[name] = i;
    }
    ASSERT_EQ(ink.size(), 2u);
    std::vector<Edr_Node *> anchored;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) != EDR_NODE_GROUP)
                continue;
            Edr_Rule *props = nullptr;
            if (Edr_Obj_getStyleProps(doc, c, &props) == 0 && props && Edr_Rule_findProperty(props, 139))
                anchored.push_back(c);
            if (props)
                Edr_Rule_destroy(props);
            walk(c);
        }
    };
    walk(Edr_Doc_getRoot(doc));
    ASSERT_EQ(anchored.size(), 3u);
    // The text frame: a text box whose paragraphs hold the frame's text.
    {
        std::vector<WordPara> boxed;
        std::function<void(Edr_Node *)> boxes = [&](Edr_Node *n) {
            for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
                if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                    if (elementOf(doc, c) == WORD_EL_TEXT_BOX)
                        collectParagraphs(doc, c, &boxed);
                    else
                        boxes(c);
                }
        };
        boxes(anchored[2]);
        ASSERT_EQ(boxed.size(), 2u);
        EXPECT_EQ(boxed[0].text, u"Boxed words inside the frame.");
        EXPECT_EQ(boxed[1].text, u"A second line of the box.");
    }
    const char *names[2] = {"red", "blue"};
    const uint8_t colours[2][3] = {{0xFF, 0, 0}, {0, 0, 0xFF}};
    double paragraphTop[2] = {1.0, 0};
    // The second paragraph starts where the blue ellipse's ink starts less its offset.
    paragraphTop[1] = ink["blue"].y0 - 0.5;
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(names[k]);
        Edr_Rule *props = nullptr;
        ASSERT_EQ(Edr_Obj_getStyleProps(doc, anchored[k], &props), 0);
        auto inches = [&](int property) {
            const Edr_StyleValue *v = Edr_Rule_findProperty(props, property);
            return v ? Edr_Style_getWord(v) / 65536.0 : -1.0;
        };
        auto keyword = [&](int property) {
            const Edr_StyleValue *v = Edr_Rule_findProperty(props, property);
            return v ? Edr_Style_getType(v) : -1;
        };
        const Ink &i = ink[names[k]];
        EXPECT_NEAR(inches(45), i.x0 - 1.0, 0.05) << "left";
        EXPECT_NEAR(inches(84), i.y0 - paragraphTop[k], 0.05) << "top";
        EXPECT_NEAR(inches(90), i.x1 - i.x0, 0.05) << "width";
        EXPECT_NEAR(inches(44), i.y1 - i.y0, 0.05) << "height";
        // Paragraph-relative anchors, wrapping on both sides.
        EXPECT_EQ(keyword(141), 221);
        EXPECT_EQ(keyword(142), 219);
        EXPECT_NE(keyword(139), -1);
        Edr_Rule_destroy(props);
        // The outline inside the box, filled in the shape's colour.
        bool path = false, colour = false;
        std::function<void(Edr_Node *)> look = [&](Edr_Node *n) {
            for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
                if (Edr_Node_getType(c) == EDR_NODE_GROUP)
                    look(c);
                else if (Edr_Node_getType(c) == EDR_NODE_PATH)
                    path = true;
                else if (Edr_Node_getType(c) == EDR_NODE_STYLE && Edr_Style_getProperty(&c->u.style) == 29) {
                    const uint32_t word = (uint32_t)c->u.style.v1;
                    const uint8_t *rgba = (const uint8_t *)&word;
                    colour = colour || (rgba[0] == colours[k][0] && rgba[1] == colours[k][1] && rgba[2] == colours[k][2]);
                }
            }
        };
        look(anchored[k]);
        EXPECT_TRUE(path);
        EXPECT_TRUE(colour);
    }
}

// Drawings in headers (header-drawings.doc, make_header_drawings.py: a green rectangle anchored to
// the header's first paragraph and a text frame in its second): the rectangle is a group in the
// header's paragraph placed by its anchor with the size and left offset LibreOffice prints it at,
// holding its outline in green; the frame's paragraph is a text box inside the header.
TEST_F(WordTest, HeaderDrawingsAndTextBoxesStandInTheHeader)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("header-drawings.doc"), &doc), 0);
    std::istringstream lines(wordFixture("header-drawings-ink.txt"));
    std::string name;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    lines >> name >> x0 >> y0 >> x1 >> y1;
    ASSERT_EQ(name, "green");
    // The first page's header, which the first section names.
    Edr_Node *section = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc));
    ASSERT_NE(section, nullptr);
    Edr_Node *header = storyGroup(doc, section, 116);
    ASSERT_NE(header, nullptr);
    Edr_Obj_release(doc, header); /* the document keeps it */
    std::vector<Edr_Node *> anchored;
    std::vector<WordPara> boxed;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) != EDR_NODE_GROUP)
                continue;
            if (elementOf(doc, c) == WORD_EL_TEXT_BOX) {
                collectParagraphs(doc, c, &boxed);
                continue;
            }
            Edr_Rule *props = nullptr;
            if (Edr_Obj_getStyleProps(doc, c, &props) == 0 && props && Edr_Rule_findProperty(props, 139))
                anchored.push_back(c);
            if (props)
                Edr_Rule_destroy(props);
            walk(c);
        }
    };
    walk(header);
    ASSERT_EQ(anchored.size(), 2u);
    ASSERT_EQ(boxed.size(), 1u);
    EXPECT_EQ(boxed[0].text, u"Framed header words");
    // The rectangle: its left offset from the margin, its size, and its green outline.
    Edr_Rule *props = nullptr;
    ASSERT_EQ(Edr_Obj_getStyleProps(doc, anchored[0], &props), 0);
    auto inches = [&](int property) {
        const Edr_StyleValue *v = Edr_Rule_findProperty(props, property);
        return v ? Edr_Style_getWord(v) / 65536.0 : -1.0;
    };
    EXPECT_NEAR(inches(45), x0 - 1.0, 0.05);
    EXPECT_NEAR(inches(90), x1 - x0, 0.05);
    EXPECT_NEAR(inches(44), y1 - y0, 0.05);
    Edr_Rule_destroy(props);
    bool path = false, green = false;
    std::function<void(Edr_Node *)> look = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) == EDR_NODE_GROUP)
                look(c);
            else if (Edr_Node_getType(c) == EDR_NODE_PATH)
                path = true;
            else if (Edr_Node_getType(c) == EDR_NODE_STYLE && Edr_Style_getProperty(&c->u.style) == 29) {
                const uint32_t word = (uint32_t)c->u.style.v1;
                const uint8_t *rgba = (const uint8_t *)&word;
                green = green || (rgba[0] < 40 && rgba[1] > 150 && rgba[2] < 40);
            }
        }
    };
    look(anchored[0]);
    EXPECT_TRUE(path);
    EXPECT_TRUE(green);
}

// Table opcodes in a paragraph style reach the rows (style-table.doc, make_style_table.py: a
// LibreOffice table of two rows with no alignment or heights of their own, whose normal style, the
// base of every style, was given a centred table justification and an exact row height of half an
// inch): the table is centred and each row exactly half an inch high; the text around the table
// stays as it was, and the unpatched table (tables.doc) has neither.
TEST_F(WordTest, StyleTableOpcodesReachTheRowsOfADocument)
{
    auto props = [&](Edr_Doc *doc, Edr_Node *n) {
        std::map<int, const Edr_StyleValue *> out;
        for (int32_t cls : classesOf(doc, n))
            if (Edr_Rule *r = classRule(doc, cls))
                for (int p = 1; p < 160; p++)
                    if (const Edr_StyleValue *v = Edr_Rule_findProperty(r, p))
                        out[p] = v;
        return out;
    };
    auto inches = [](const Edr_StyleValue *v) { return v ? Edr_Style_getWord(v) / 65536.0 : -1.0; };
    auto keyword = [](const Edr_StyleValue *v) { return v ? (int)Edr_Style_getType(v) : -1; };
    auto tableOf = [&](Edr_Doc *doc) {
        Edr_Node *table = nullptr;
        std::function<void(Edr_Node *)> find = [&](Edr_Node *n) {
            for (Edr_Node *c = Edr_Node_getFirstChild(n); c && !table; c = c->next)
                if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                    if (elementOf(doc, c) == WORD_EL_TABLE)
                        table = c;
                    else
                        find(c);
                }
        };
        find(Edr_Doc_getRoot(doc));
        return table;
    };
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(wordFixture("style-table.doc"), &doc), 0);
    std::u16string all;
    for (const WordPara &p : paragraphs(doc))
        all += p.text + u"|";
    const std::string text = toUtf8(all);
    for (const char *w : {"Before the table", "North", "South", "East", "West", "After the table"})
        EXPECT_NE(text.find(w), std::string::npos) << w << " in " << text;
    Edr_Node *table = tableOf(doc);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(keyword(props(doc, table)[79]), 45) << "a centred table";
    std::vector<Edr_Node *> rows;
    for (Edr_Node *r = Edr_Node_getFirstChild(Edr_Node_getFirstChild(table)); r; r = r->next)
        rows.push_back(r);
    ASSERT_EQ(rows.size(), 2u);
    for (Edr_Node *r : rows) {
        auto row = props(doc, r);
        EXPECT_NEAR(inches(row[44]), 0.5, 0.01);
        EXPECT_EQ(keyword(row[65]), 68) << "an exact height hides what overflows";
        EXPECT_NEAR(inches(row[54]), 0.0, 0.001) << "a centred table's rows start at its left edge";
    }

    Edr_Doc *plain = nullptr;
    ASSERT_EQ(open(wordFixture("tables.doc"), &plain), 0);
    Edr_Node *other = tableOf(plain);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(keyword(props(plain, other)[79]), 45);
    for (Edr_Node *r = Edr_Node_getFirstChild(Edr_Node_getFirstChild(other)); r; r = r->next)
        EXPECT_EQ(props(plain, r).count(44), 0u);
}
