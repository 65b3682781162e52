// The cookie data file: whole-file reads, private atomic rewrites, block chains.
#include "cookiedata.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cookie.h"
#include "localfile.h"
#include "pal_mem.h"
#include "ustring.h"

namespace {

// Keeps cookie texts in one file made of a version header and equal-sized blocks, where a long
// text runs through several linked blocks. An operation locks the CookieData, loads the whole file
// into a Blocks, works on that copy and, if it changed anything, writes the file anew through
// CookieFile_write. CookieData_store returns the index of a chain's first block, and that index is
// the handle for loading, checking and freeing the text. CookieData_open must come first, since it
// creates the file when there is none and sets up the path and lock.
const char kHeader[COOKIEDATA_HEADER] = {'C', 'o', 'o', 'k', 'V', 'e', 'r', 's',
                                         'i', 'o', 'n', ' ', '1', '.', '0', 0};

// Bytes are put together by hand, lowest first, so the file reads the same on a machine of either
// byte order.
int32_t word(const uint8_t *p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

void putWord(uint8_t *p, int32_t v)
{
    uint32_t u = (uint32_t)v;
    p[0] = (uint8_t)u;
    p[1] = (uint8_t)(u >> 8);
    p[2] = (uint8_t)(u >> 16);
    p[3] = (uint8_t)(u >> 24);
}

// The file as blocks; loaded whole for each operation, as the file is small and the chains short.
struct Blocks {
    // Must hold at least the header before count() is used, or the subtraction there wraps;
    // loadBlocks sees to that.
    std::vector<uint8_t> bytes;
    bool mayGrow = false; /* the blocks fill the file exactly */

    int32_t count() const { return (int32_t)((bytes.size() - COOKIEDATA_HEADER) / COOKIEDATA_STRIDE); }
    uint8_t *at(int32_t i) { return bytes.data() + COOKIEDATA_HEADER + (size_t)i * COOKIEDATA_STRIDE; }
    // A stored block is not mistaken for a free one, even alone in its chain: its used count
    // includes the text's NUL and is at least 1.
    bool isFree(int32_t i) { return word(at(i)) == 0 && word(at(i) + 4) == -1 && word(at(i) + 8) == -1; }
    // A block begins with three words: bytes used, next block and previous block, with -1 for no
    // neighbour. The text follows at offset 12.
    void setHeader(int32_t i, int32_t used, int32_t next, int32_t prev)
    {
        putWord(at(i), used);
        putWord(at(i) + 4, next);
        putWord(at(i) + 8, prev);
    }
};

bool loadBlocks(Engine_Context *ctx, CookieData *d, Blocks &b)
{
    uint8_t *data = nullptr;
    size_t n = 0;
    if (CookieFile_read(ctx, d->path, &data, &n) || n < COOKIEDATA_HEADER ||
        memcmp(data, kHeader, COOKIEDATA_HEADER) != 0) {
        Pal_Mem_free(data);
        return false;
    }
    b.bytes.assign(data, data + n);
    Pal_Mem_free(data);
    // With a ragged tail, a new block would start on the leftover bytes, so such a file can only
    // reuse its free blocks.
    b.mayGrow = (n - COOKIEDATA_HEADER) % COOKIEDATA_STRIDE == 0;
    return true;
}

bool saveBlocks(Engine_Context *ctx, CookieData *d, const Blocks &b)
{
    return CookieFile_write(ctx, d->path, b.bytes.data(), b.bytes.size()) == 0;
}

// Follows a chain from first; false when it leaves the file, loops or claims more than a block.
bool walkChain(Blocks &b, int32_t first, std::vector<int32_t> &chain)
{
    int32_t n = b.count();
    // Marking visited blocks ends the walk on a damaged file whose links form a circle.
    std::vector<bool> seen((size_t)n, false);
    for (int32_t i = first; i != -1;) {
        if (i < 0 || i >= n || seen[(size_t)i])
            return false;
        seen[(size_t)i] = true;
        int32_t used = word(b.at(i));
        if (used < 0 || used > COOKIEDATA_BLOCK)
            return false;
        chain.push_back(i);
        i = word(b.at(i) + 4);
    }
    return !chain.empty();
}

} // namespace

int CookieFile_read(Engine_Context *ctx, const char16_t *path, uint8_t **data, size_t *length)
{
    *data = nullptr;
    *length = 0;
    LocalFile *f = nullptr;
    int rc = LocalFile_open(ctx, &f, path, LOCALFILE_READ);
    if (rc)
        return rc;
    uint64_t size = 0;
    rc = LocalFile_size(f, &size);
    // A cookie file of more than a few megabytes is not ours: refuse it rather than load it.
    if (!rc && size > (64u << 20))
        rc = LOCALFILE_ERR_READ;
    // The extra byte keeps the request above zero for an empty file, where a null result could
    // pass for lack of memory.
    uint8_t *buf = rc ? nullptr : (uint8_t *)Pal_Mem_malloc((size_t)size + 1);
    if (!rc && !buf)
        rc = 1;
    size_t got = 0;
    while (!rc && got < size) {
        size_t n = (size_t)size - got;
        rc = LocalFile_read(f, buf + got, &n);
        // A file that ends before its reported size is an error; without this test the loop would
        // not end.
        if (!rc && n == 0)
            rc = LOCALFILE_ERR_READ;
        got += n;
    }
    LocalFile_close(f);
    if (rc) {
        Pal_Mem_free(buf);
        return rc;
    }
    *data = buf;
    *length = got;
    return 0;
}

int CookieFile_write(Engine_Context *ctx, const char16_t *path, const void *data, size_t length)
{
    // The new content is built beside the old file and renamed over it, so a failure on the way
    // leaves the old cookies in place.
    std::u16string tmp = std::u16string(path) + u".new";
    LocalFile_remove(ctx, tmp.c_str());
    LocalFile *f = nullptr;
    // Cookies are private: the file is created readable by its owner only.
    if (LocalFile_open(ctx, &f, tmp.c_str(), LOCALFILE_CREATE | LOCALFILE_PRIVATE))
        return COOKIE_NO_ROOM;
    int rc = length ? LocalFile_write(f, data, length) : 0;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!rc && fsync(f->fd) != 0)
        rc = LOCALFILE_ERR_WRITE;
    // The file is closed even after a failed write, and the earlier error is kept.
    if (LocalFile_close(f))
        rc = rc ? rc : LOCALFILE_ERR_WRITE;
    if (!rc)
        rc = LocalFile_rename(ctx, tmp.c_str(), path);
    if (rc) {
        LocalFile_remove(ctx, tmp.c_str());
        return COOKIE_NO_ROOM;
    }
    return 0;
}

int CookieData_open(Engine_Context *ctx, const char16_t *path, CookieData **out)
{
    *out = nullptr;
    uint8_t *data = nullptr;
    size_t n = 0;
    int rc = CookieFile_read(ctx, path, &data, &n);
    // Running out of memory says nothing about the file, so return before the branch below
    // replaces it with a bare header.
    if (rc == 1)
        return 1;
    if (rc || n < COOKIEDATA_HEADER) {
        if (CookieFile_write(ctx, path, kHeader, sizeof kHeader))
            rc = 1;
        else
            rc = 0;
    } else {
        // A file with a different header is left untouched and the open fails.
        rc = memcmp(data, kHeader, COOKIEDATA_HEADER) == 0 ? 0 : 1;
    }
    Pal_Mem_free(data);
    if (rc)
        return 1;
    CookieData *d = (CookieData *)Pal_Mem_calloc(1, sizeof *d);
    // The lock comes last, so a failure here leaves just the path and the struct to free.
    if (!d || !(d->path = Ustring_strdup(path)) || Pal_Mutex_init(ctx, &d->lock)) {
        if (d)
            Pal_Mem_free(d->path);
        Pal_Mem_free(d);
        return 1;
    }
    *out = d;
    return 0;
}

void CookieData_close(CookieData *d)
{
    if (!d)
        return;
    // No other thread may still be using d, as its lock goes away here.
    Pal_Mutex_destroy(&d->lock);
    Pal_Mem_free(d->path);
    Pal_Mem_free(d);
}

int32_t CookieData_store(Engine_Context *ctx, CookieData *d, const char *text)
{
    if (!d || !text)
        return -1;
    Pal_Mutex_lock(&d->lock);
    Blocks b;
    int32_t first = -1;
    if (loadBlocks(ctx, d, b)) {
        // The NUL is stored too. A text of exactly COOKIEDATA_BLOCK characters therefore takes two
        // blocks, the second holding the NUL alone.
        size_t left = strlen(text) + 1;
        const char *p = text;
        int32_t prev = -1, search = 0;
        bool ok = true;
        while (left && ok) {
            int32_t i = search;
            while (i < b.count() && !b.isFree(i))
                i++;
            if (i == b.count()) {
                if (!b.mayGrow) {
                    ok = false;
                    break;
                }
                // Growing may move the bytes, so block addresses are taken afresh through at() and
                // not kept across this line.
                b.bytes.resize(b.bytes.size() + COOKIEDATA_STRIDE, 0);
                b.setHeader(i, 0, -1, -1);
            }
            size_t take = left < (size_t)COOKIEDATA_BLOCK ? left : (size_t)COOKIEDATA_BLOCK;
            b.setHeader(i, (int32_t)take, -1, prev);
            memset(b.at(i) + 12, 0, COOKIEDATA_BLOCK);
            memcpy(b.at(i) + 12, p, take);
            // The previous block was written with no successor, because its index was not known
            // until now.
            if (prev >= 0)
                putWord(b.at(prev) + 4, i);
            else
                first = i;
            prev = i;
            // Blocks before this one are in use or already part of this chain, so the search need
            // not start over.
            search = i + 1;
            p += take;
            left -= take;
        }
        // Nothing is written unless the whole chain fits, so a failure leaves no stray blocks.
        if (!ok || !saveBlocks(ctx, d, b))
            first = -1;
    }
    Pal_Mutex_unlock(&d->lock);
    return first;
}

void CookieData_freeChain(Engine_Context *ctx, CookieData *d, int32_t first)
{
    if (!d || first < 0)
        return;
    Pal_Mutex_lock(&d->lock);
    Blocks b;
    if (loadBlocks(ctx, d, b)) {
        int32_t n = b.count();
        std::vector<bool> seen((size_t)n, false);
        // Unlike walkChain, this frees as far as the links can be followed, so a damaged chain is
        // still partly released. Pass the chain's first block, since a link from an earlier block
        // would not be reset.
        for (int32_t i = first; i >= 0 && i < n && !seen[(size_t)i];) {
            seen[(size_t)i] = true;
            // Read the link before the header is reset, or the rest of the chain is lost.
            int32_t next = word(b.at(i) + 4);
            b.setHeader(i, 0, -1, -1);
            memset(b.at(i) + 12, 0, COOKIEDATA_BLOCK);
            i = next;
        }
        saveBlocks(ctx, d, b);
    }
    Pal_Mutex_unlock(&d->lock);
}

int CookieData_isValid(Engine_Context *ctx, CookieData *d, int32_t first)
{
    if (!d || first < 0)
        return 0;
    Pal_Mutex_lock(&d->lock);
    Blocks b;
    std::vector<int32_t> chain;
    // Checks the links and used counts, not the text in the blocks.
    const bool ok = loadBlocks(ctx, d, b) && walkChain(b, first, chain);
    Pal_Mutex_unlock(&d->lock);
    return ok ? 1 : 0;
}

char *CookieData_load(Engine_Context *ctx, CookieData *d, int32_t first)
{
    if (!d || first < 0)
        return nullptr;
    Pal_Mutex_lock(&d->lock);
    Blocks b;
    std::vector<int32_t> chain;
    std::string text;
    bool ok = loadBlocks(ctx, d, b) && walkChain(b, first, chain);
    // Each block adds just its used bytes, so padding stays out; walkChain has already checked
    // that the counts fit.
    for (size_t k = 0; ok && k < chain.size(); k++)
        text.append((const char *)b.at(chain[k]) + 12, (size_t)word(b.at(chain[k])));
    Pal_Mutex_unlock(&d->lock);
    if (!ok)
        return nullptr;
    // The stored text ends at its NUL; a text without one ends where the chain does.
    return Pal_strdup(text.c_str());
}
