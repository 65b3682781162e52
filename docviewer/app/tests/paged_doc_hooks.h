// The page hooks a page strip and a document view call, answered from a test's own record of a
// paged document. The record (Self) has count, page, rect[4] and asked (the pages asked for), and
// a static current pointing at the record the hooks answer from.
#pragma once
#include "app_internal.h"

#include <cstdint>

template <typename Self> struct PagedDocHooks {
    static int32_t pageCount(AppContext *) { return Self::current->count; }
    static int32_t currentPage(AppContext *) { return Self::current->page; }
    static int goTo(AppContext *, int32_t p)
    {
        Self::current->asked.push_back(p);
        Self::current->page = p;
        return 1;
    }
    static int pageRect(AppContext *, int32_t out[4])
    {
        for (int i = 0; i < 4; i++)
            out[i] = Self::current->rect[i];
        return 0;
    }
};
