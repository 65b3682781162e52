// Fuzz target of the Word reader: a main stream and a table stream (the main stream's length
// first, as a 32-bit number) go through every table and every paragraph, run and text lookup, and
// each table row's layout through its cells' backgrounds and borders.
#include <cstdint>
#include <cstring>
#include <string>

#include "pal_mem.h"
#include "word_lists.h"
#include "word_props.h"
#include "word_reader.h"
#include "word_tables.h"
#include "word_translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t mainLength = 0;
    memcpy(&mainLength, data, 4);
    if (mainLength > size - 4)
        mainLength = (uint32_t)(size - 4);
    WordReader r;
    memset(&r, 0, sizeof r);
    r.main = {data + 4, mainLength};
    r.table = {data + 4 + mainLength, size - 4 - mainLength};
    if (Word_readFib(&r))
        return 0;
    if (r.fib.ident == WORD_IDENT_6)
        r.table = r.main;
    WordStyles styles{};
    WordLists lists;
    std::vector<std::u16string> fonts;
    if (!Word_readDop(&r) && !Word_loadPieceTable(&r) && !Word_loadBinTables(&r) && !Word_loadStyles(&r, &styles) &&
        !Word_loadFonts(&r, &fonts) && !Word_loadLists(&r, &lists)) {
        uint32_t cp = 0, rows = 0;
        const uint32_t end = r.storyStart[1];
        for (int guard = 0; cp < end && guard < 100000; guard++) {
            uint32_t paraEnd = 0;
            if (Word_findParagraphEnd(&r, cp, end, &paraEnd) || paraEnd <= cp)
                break;
            WordPap pap;
            WordChp chp;
            const uint8_t *list = nullptr;
            size_t length = 0;
            uint16_t istd = 0;
            if (!Word_paragraphPropertyList(&r, paraEnd - 1, &list, &length, &istd)) {
                Word_styleRecords(&styles, istd, &pap, &chp);
                // Table opcodes of the style and of the paragraph's own list build the row's layout,
                // which a row-end mark hands to the cells.
                WordTap tap;
                Word_initTap(&tap);
                Word_styleTableOpcodes(&styles, istd, &tap);
                Word_applyPropertyList(list, length, nullptr, &pap, &tap, &styles, &r.data);
                if (pap.rowEnd) {
                    rows++;
                    const int kind = Word_rowPositionKind(0, rows, tap.autoFormat);
                    for (int i = 0; i < tap.cellCount && i < WORD_MAX_CELLS; i++) {
                        uint8_t rgba[4];
                        Word_cellBackground(&tap, i, kind, rgba);
                        for (int side = 0; side < 4; side++)
                            Word_cellBorder(&tap, i, side, kind);
                    }
                }
                std::u16string number;
                if (pap.ilfo)
                    Word_numberParagraph(&lists, pap.ilfo, pap.ilvl, &pap, &chp, &number);
            }
            for (uint32_t at = cp; at < paraEnd;) {
                uint32_t runEnd = paraEnd;
                if (Word_findRunEnd(&r, at, paraEnd, &runEnd) || runEnd <= at || runEnd > paraEnd)
                    runEnd = paraEnd;
                if (!Word_runPropertyList(&r, at, &list, &length))
                    Word_applySprms(list, length, &chp, nullptr, &styles);
                char16_t *text = nullptr;
                size_t count = 0;
                Word_readText(&r, at, runEnd, 0, &text, &count);
                Pal_Mem_free(text);
                at = runEnd;
            }
            cp = paraEnd;
        }
    }
    Word_freeStyles(&styles);
    Word_freeTables(&r);
    return 0;
}
