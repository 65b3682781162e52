#pragma once
// A started engine with the Word agent, documents opened from the committed fixtures, the
// paragraphs of the trees the agent builds, and the peers (antiword, catdoc) run on the same files.
#include <QString>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_url.h"
#include "engine.h"
#include "engine_fixture.h"
#include "image.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "shellcommand.h"
#include "testfiles.h"
#include "word_agent.h"
#include "word_translate.h"

inline std::string wordFixture(const std::string &name) { return readFileString(std::string(WORD_FIXTURES) + "/" + name); }

// Standard output of a peer run on a fixture; empty when the tool is missing.
inline std::string peerOutput(const std::string &command) { return shellOutput(command); }

inline bool havePeer(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string toUtf8(const std::u16string &s)
{
    return QString::fromStdU16String(s).toStdString();
}

// The words of a text, split at white space, with the given characters dropped first.
inline std::vector<std::string> wordsOf(const std::string &text, const std::string &drop = "")
{
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (drop.find(c) != std::string::npos)
            c = ' ';
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

inline int elementOf(Edr_Doc *doc, Edr_Node *n)
{
    int32_t t = 0;
    Edr_Obj_getElementType(doc, n, &t);
    return t;
}

inline std::vector<int32_t> classesOf(Edr_Doc *doc, Edr_Node *n)
{
    int32_t *c = nullptr;
    Edr_Obj_getStyleClasses(doc, n, &c);
    std::vector<int32_t> out;
    for (int32_t *p = c; p && *p; p++)
        out.push_back(*p);
    Pal_Mem_free(c);
    return out;
}

// The rule of the document's sheets whose first selector is the class given (null when none).
inline Edr_Rule *classRule(Edr_Doc *doc, int classId)
{
    Edr_StyleSheet *sheet = nullptr;
    Edr_Doc_nextStyleSheet(doc, nullptr, &sheet);
    while (sheet) {
        for (Edr_Rule *r = Edr_StyleSheet_firstRule(sheet); r; r = Edr_StyleSheet_nextRule(r))
            if (r->selectors && r->selectors->value == classId && !r->selectors->object) {
                Edr_StyleSheet_release(sheet);
                return r;
            }
        Edr_StyleSheet *next = nullptr;
        Edr_Doc_nextStyleSheet(doc, sheet, &next);
        Edr_StyleSheet_release(sheet);
        sheet = next;
    }
    return nullptr;
}

// What a paragraph holds: its text, and the classes of its text groups with the text of each.
struct WordPara {
    Edr_Node *node;
    std::u16string text;
    std::vector<std::pair<int, std::u16string>> runs;
    int pageBreaks = 0;
};

inline void collectText(Edr_Doc *doc, Edr_Node *n, std::u16string *text, int *breaks)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_TEXT)
            text->append(c->u.text.chars, c->u.text.chars + c->u.text.count);
        else if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
            if (elementOf(doc, c) == WORD_EL_PAGE_BREAK)
                ++*breaks;
            collectText(doc, c, text, breaks);
        }
    }
}

inline void collectParagraphs(Edr_Doc *doc, Edr_Node *n, std::vector<WordPara> *out)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        if (elementOf(doc, c) != WORD_EL_PARAGRAPH) {
            collectParagraphs(doc, c, out);
            continue;
        }
        WordPara p{c, {}, {}, 0};
        for (Edr_Node *g = Edr_Node_getFirstChild(c); g; g = g->next) {
            std::u16string t;
            collectText(doc, g, &t, &p.pageBreaks);
            std::vector<int32_t> cls = classesOf(doc, g);
            p.runs.emplace_back(cls.empty() ? 0 : cls[0], t);
            p.text += t;
        }
        out->push_back(p);
    }
}

class WordTest : public SandboxedTest, public TestEngine {
protected:
    void SetUp() override
    {
        EngineSetup setup;
        setup.install = {EngineSetup_installs(Word_installAgent),
                         EngineSetup_installs(Image_installEngineModules)}; // pictures in documents
        setup.dataFolder = sandbox.path("data").toStdU16String();
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
    }
    void TearDown() override
    {
        for (Edr_Doc *d : docs)
            Edr_Doc_release(d);
        stopEngine();
    }

    const Edr_AgentOps *agent()
    {
        for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
            if ((void *)e->ops.open == (void *)Word_open)
                return &e->ops;
        return nullptr;
    }

    Edr_Doc *newDoc()
    {
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        EXPECT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        return doc;
    }

    Edr_Stream *memoryStream(const std::string &bytes)
    {
        Edr_Stream *s = nullptr;
        EXPECT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, "source", &s), 0);
        return s;
    }

    int open(const std::string &bytes, Edr_Doc **out)
    {
        Edr_Doc *doc = newDoc();
        *out = doc;
        const Edr_AgentOps *ops = agent();
        EXPECT_NE(ops, nullptr);
        return ops->open(ctx, ops, nullptr, memoryStream(bytes), doc, Edr_Doc_getRoot(doc));
    }

    std::vector<WordPara> paragraphs(Edr_Doc *doc)
    {
        std::vector<WordPara> out;
        collectParagraphs(doc, Edr_Doc_getRoot(doc), &out);
        return out;
    }

    std::vector<Edr_Doc *> docs;
};
