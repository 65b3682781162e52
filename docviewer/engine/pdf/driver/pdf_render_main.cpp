// docviewer_pdf_render [-r dpi] [-f first] [-l last] file.pdf prefix: the render driver as a
// command, printing the pages written and the times taken.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdf_render.h"

int main(int argc, char **argv)
{
    PdfRenderOptions o{};
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] && !argv[i][2]; i += 2) {
        const int v = atoi(argv[i + 1]);
        switch (argv[i][1]) {
        case 'r': o.dpi = v; break;
        case 'f': o.firstPage = v; break;
        case 'l': o.lastPage = v; break;
        default: i = argc; break;
        }
    }
    if (argc - i != 2) {
        fprintf(stderr, "usage: %s [-r dpi] [-f first] [-l last] file.pdf prefix\n", argv[0]);
        return 2;
    }
    PdfRenderResult r{};
    const int rc = PdfRender_run(argv[i], argv[i + 1], &o, &r);
    printf("pages %d written %d first %.1f ms total %.1f ms\n", int(r.pageCount), int(r.pagesWritten), r.firstPageMs,
           r.totalMs);
    if (rc)
        fprintf(stderr, "render failed: %d (agent %d)\n", rc, int(r.agentCode));
    return rc ? 1 : 0;
}
