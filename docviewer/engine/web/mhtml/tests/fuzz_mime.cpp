// Fuzz target: MIME messages fed in two blocks (the split taken from the first byte), with every
// header and parameter lookup and the header-text decoder run over each part.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mime.h"
#include "pal_mem.h"

namespace {

// Siblings are walked by the loop and children by recursion, so the stack grows with the nesting
// of the message and not with the number of parts.
void visit(const MimePart *p)
{
    for (; p; p = p->next) {
        for (int code = 1; code <= 6; code++) {
            char *v = MimePart_headerValue(p, code);
            if (v) {
                char16_t *text = nullptr;
                Mime_decodeHeaderText(v, &text, nullptr);
                Pal_Mem_free(text);
            }
            Pal_Mem_free(v);
            for (int param = 1; param <= 6; param++)
                Pal_Mem_free(MimePart_headerParam(p, code, param));
        }
        visit(p->firstChild);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte steers the run, so an empty input has nothing to read, and size - 1 below
    // would wrap.
    if (!size)
        return 0;
    // The split lies between 1 and the message length: with 100 message bytes and a first byte of
    // 64 it is 1 + 6400 / 256 = 26. It passes the end just for an empty message, which the clamp
    // below handles.
    size_t split = 1 + (size_t)data[0] * (size - 1) / 256;
    std::string msg(reinterpret_cast<const char *>(data) + 1, size - 1);
    MimePart *root = nullptr;
    MimeParser *p = MimeParser_create(&root, data[0] & 1);
    if (!p)
        return 0;
    size_t used = 0;
    std::string first = msg.substr(0, split > msg.size() ? msg.size() : split);
    int rc = MimeParser_feed((const uint8_t *)first.data(), first.size(), &used, 0, first.size() == msg.size(), p,
                             nullptr);
    if (!rc && first.size() < msg.size()) {
        // The second block starts at the first unconsumed byte, not at the split, and its offset
        // is that same count.
        std::string rest = msg.substr(used);
        size_t more = 0;
        MimeParser_feed((const uint8_t *)rest.data(), rest.size(), &more, used, 1, p, nullptr);
    }
    MimeParser_destroy(p);
    visit(root);
    uint8_t *out = nullptr;
    size_t n = 0;
    if (Mime_decodeBase64((const uint8_t *)msg.data(), msg.size(), &out, &n) == 0)
        Pal_Mem_free(out);
    if (Mime_decodeQuotedPrintable((const uint8_t *)msg.data(), msg.size(), &out, &n) == 0)
        Pal_Mem_free(out);
    MimePart_destroy(root);
    return 0;
}
