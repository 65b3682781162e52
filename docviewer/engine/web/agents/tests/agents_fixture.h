#pragma once
// A started engine with the text, image and HTML agents and the image manager, documents opened
// from bytes through one agent, and readers of the trees the agents build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents.h"
#include "config.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_url.h"
#include "engine.h"
#include "engine_fixture.h"
#include "html.h"
#include "html_parser.h"
#include "image.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "testfiles.h"
#include "urlservices.h"
#include "ustring.h"
#include "web_peer.h"
#include "pathtext.h"

class AgentsTest : public SandboxedTest, public TestEngine {
protected:
    void SetUp() override
    {
        EngineSetup setup;
        setup.install = {EngineSetup_installs(Html_installAgent), EngineSetup_installs(Agents_installAgents),
                         EngineSetup_installs(Image_installEngineModules)};
        setup.config = u"ZQKAGENTSTEST";
        setup.dataFolder = pathUtf16(AGENTS_DATA_DIR);
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        Web_installUrlServices();
    }
    void TearDown() override
    {
        for (Edr_Doc *d : docs)
            Edr_Doc_release(d);
        stopEngine();
        Web_removeUrlServices();
    }

    // The registry's copy of the agent whose open routine is given.
    const Edr_AgentOps *agent(void *open)
    {
        for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
            if ((void *)e->ops.open == open)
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

    // Opens the bytes with the agent of the open routine given; returns the open's result.
    int open(void *openRoutine, const std::string &bytes, Edr_Doc **out, void *options = nullptr)
    {
        Edr_Doc *doc = newDoc();
        *out = doc;
        const Edr_AgentOps *ops = agent(openRoutine);
        EXPECT_NE(ops, nullptr);
        Edr_Stream *s = nullptr;
        EXPECT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, "source", &s), 0);
        return ops->open(ctx, ops, options, s, doc, Edr_Doc_getRoot(doc));
    }

    std::vector<Edr_Doc *> docs;
};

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
                return r; /* the document keeps the sheet */
            }
        Edr_StyleSheet *next = nullptr;
        Edr_Doc_nextStyleSheet(doc, sheet, &next);
        Edr_StyleSheet_release(sheet);
        sheet = next;
    }
    return nullptr;
}
