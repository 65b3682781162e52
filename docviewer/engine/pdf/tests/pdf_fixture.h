#pragma once
// What the PDF tests share: the fixture files written once per run by make_pdf.py, an engine
// with the font engine on the built font folder and the PDF agent in its slot, documents opened
// from bytes through the registered agent, and a text dump of the trees the agent builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr_doc.h"
#include "edr_node.h"
#include "engine.h"
#include "engine_fixture.h"
#include "pdf_agent.h"
#include "pdf_document.h"
#include "sandbox.h"

// The folder of make_pdf.py's fixtures (made on first use).
const std::string &PdfFixtures_dir();
std::string PdfFixtures_read(const std::string &name);
// Runs a command line; its standard output, or "" when it failed (rc set when given).
std::string PdfTest_run(const std::string &command, int *rc = nullptr);

// A document of 180 by 240 point pages drawn by cairo's PDF surface (its context is `c`, and
// math is imported), written as folder/name.pdf; returns its path.
std::string PdfTest_cairoPdf(const std::string &folder, const std::string &name, const std::string &draw);

// A one-page document (612 by 792 points) around the content, with Helvetica as font F1 (object
// 5); an extra object, when given, is object 6.
std::string PdfTest_pageBytes(const std::string &content, const std::string &resources = "<< /Font << /F1 5 0 R >> >>",
                              const std::string &extra = "");

// The same with any number of extra objects, numbered from 6.
std::string PdfTest_pageBytesWith(const std::string &content, const std::string &resources,
                                  const std::vector<std::string> &extras);
// Draws text at 24 points from (40, 100) with the named face onto a 400 by 200 canvas and compares
// its ink with pdftoppm's page of pdfPath (400 by 200 points): the same inked columns and rows
// within a pixel.
void PdfTest_expectInkAsPoppler(Engine_Context *ctx, const char *faceName, const std::u16string &text,
                                const std::string &pdfPath, const std::string &scratch);

struct PdfTextRun {
    std::u16string text;
    int32_t x, y; /* document units, y growing upward, origin at the page's upper-left corner */
};

class PdfTest : public SandboxedTest, public TestEngine {
protected:
    std::vector<Edr_Doc *> docs;
    bool installImages = false; /* the image manager with its jobs, for page images */
    void SetUp() override;
    void TearDown() override;

public: // the helpers, also for test jobs on engine threads
    const Edr_AgentOps *agent();
    // Opens the bytes through the agent; pageOnDemand leaves pages after the first pending.
    int open(const std::string &bytes, Edr_Doc **out, bool pageOnDemand = false);
    int openFixture(const std::string &name, Edr_Doc **out, bool pageOnDemand = false)
    {
        return open(PdfFixtures_read(name), out, pageOnDemand);
    }
    // One line per node, children indented by two spaces.
    std::string dump(Edr_Doc *doc, Edr_Node *start = nullptr);
    // The text runs of a page group (or of the whole document).
    std::vector<PdfTextRun> texts(Edr_Doc *doc, Edr_Node *start = nullptr);
    std::u16string allText(Edr_Doc *doc);
    Edr_Node *page(Edr_Doc *doc, int index);
    std::vector<std::string> links(Edr_Doc *doc);
};

std::string utf8(const std::u16string &s);
