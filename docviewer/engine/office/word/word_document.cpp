// The opening sequence over streams already in memory: the FIB and its checks, the tables, the
// translator and the section walk.
#include "word_agent.h"
#include "word_translate.h"

#include "edr_doc.h"

#include <cstring>

int Word_translateBytes(Engine_Context *ctx, WordBytes main, WordBytes table, WordBytes data, Edr_Doc *doc,
                        Edr_Node *root)
{
    WordReader r;
    memset(&r, 0, sizeof r);
    r.ctx = ctx;
    r.main = main;
    r.data = data;
    int rc = Word_readFib(&r);
    if (rc)
        return rc;
    if (r.fib.flags & WORD_FLAG_ENCRYPTED)
        return WORD_ERR_ENCRYPTED;
    // Word 6/95 keeps its tables in the main stream.
    r.table = r.fib.ident == WORD_IDENT_97 ? table : main;
    if (r.fib.ident == WORD_IDENT_97 && !table.data)
        return WORD_ERR_NOT_WORD;
    rc = Word_readDop(&r);
    if (!rc)
        rc = Word_loadPieceTable(&r);
    if (!rc)
        rc = Word_loadBinTables(&r);
    WordTranslator *t = nullptr;
    if (!rc) {
        Edr_Doc_setCapabilities(doc, 1);
        Edr_Doc_setCapabilities(doc, 2);
        Edr_Doc_setKind(doc, WORD_DOC_KIND);
        rc = Word_createTranslator(doc, root, &r, &t);
    }
    if (!rc)
        rc = Word_translateSections(t);
    Word_freeTranslator(t);
    Word_freeTables(&r);
    return rc;
}
