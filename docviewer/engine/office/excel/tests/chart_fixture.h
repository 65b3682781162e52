/*
 * Loads a fixture's bytes into a string and unpacks one stream of it into another, ready for the
 * record readers.
 */
#pragma once
// What the chart tests share: the fixtures' bytes and a workbook's "Workbook" stream read through
// the compound-file reader.
#include <fstream>
#include <sstream>
#include <string>

#include "edr_url.h"
#include "engine.h"
#include "ole.h"
#include "testfiles.h"

#include <gtest/gtest.h>

inline std::string chartFixture(const std::string &name) { return readFileString(std::string(EXCEL_FIXTURES) + "/" + name); }

inline std::string workbookStream(const std::string &file)
{
    Engine_Context *ctx = Engine_newContext();
    Edr_Stream *s = nullptr;
    std::string out;
    EXPECT_EQ(Edr_Stream_createMemory(file.data(), file.size(), nullptr, "source", &s), 0);
    OleFile *ole = nullptr;
    EXPECT_EQ(Ole_openEdrStream(s, &ole, ctx), 0);
    OleStream *w = nullptr;
    // A workbook without this stream records no failure here; the result stays empty, which
    // callers must check.
    if (ole && Ole_openStream(ole, &w, OLE_ROOT_INDEX, u"Workbook") == 0) {
        out.resize(OleStream_size(w));
        uint32_t got = 0;
        OleStream_readAt(w, 0, (uint32_t)out.size(), &got, &out[0]);
        // Drops the zero padding a short read would leave.
        out.resize(got);
    }
    // Released in reverse order of opening; after a failed open, w is still null here.
    Ole_closeStream(&w);
    Ole_close(&ole);
    Edr_Stream_close(s);
    Engine_freeContext(ctx);
    return out;
}
