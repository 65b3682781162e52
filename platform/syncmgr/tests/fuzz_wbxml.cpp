// A sync server's WBXML answers come from the network: whatever bytes they hold, the decoder ends
// in a tree or a refusal, and a tree it accepts encodes again.
#include "aswbxml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ASW_Node root;
    if (ASW_decode(QByteArray(reinterpret_cast<const char *>(data), int(size)), root))
        ASW_encode(root);
    return 0;
}
