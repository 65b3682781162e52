#pragma once
// A started engine with the text, image and HTML agents and the image manager, documents opened
// from bytes through one agent, and readers of the trees the agents build.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agents.h"
#include "config.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_url.h"
#include "engine.h"
#include "html.h"
#include "html_parser.h"
#include "image.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "urlservices.h"
#include "ustring.h"
#include "web_peer.h"
#include "pathtext.h"

class AgentsTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        ctx = Engine_newContext();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(Html_installAgent(ctx), 0);
        ASSERT_EQ(Agents_installAgents(ctx), 0);
        ASSERT_EQ(Image_installEngineModules(ctx), 0);
        ASSERT_EQ(Engine_init(ctx, &options), 0);
        ctx->pal.config = Config_create(ctx, u"ZQKAGENTSTEST");
        ASSERT_NE(ctx->pal.config, nullptr);
        ASSERT_EQ(Engine_start(ctx, nullptr, u"file:///fonts", pathUtf16(AGENTS_DATA_DIR).c_str(), hostStart), 0);
        Web_installUrlServices();
    }
    void TearDown() override
    {
        for (Edr_Doc *d : docs)
            Edr_Doc_release(d);
        Engine_destroy(ctx);
        Engine_freeContext(ctx);
        Web_removeUrlServices();
    }
    static int hostStart(Engine_Context *) { return 0; }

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

    Engine_HostOptions options{};
    Engine_Context *ctx = nullptr;
    std::vector<Edr_Doc *> docs;
};

inline std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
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
                return r; /* the document keeps the sheet */
            }
        Edr_StyleSheet *next = nullptr;
        Edr_Doc_nextStyleSheet(doc, sheet, &next);
        Edr_StyleSheet_release(sheet);
        sheet = next;
    }
    return nullptr;
}
