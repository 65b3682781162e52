// Animation packages and download descriptors come from servers and cards: whatever bytes they
// hold, the XML reader and the package reader end with a tree or a refusal, never a fault, and
// what they accept is found, written again and freed. The first byte chooses: 0 the bytes as a
// descriptor (XML alone), 1 as a whole package.
#include "zovpackage.h"
#include "zovport.h"
#include "zovxml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t *body = data + 1;
    const int n = int(size - 1);
    if (data[0] % 2 == 0) {
        ZovXmlElement *doc = ZovXmlParse(body, n);
        if (doc) {
            static const ZovWChar name[] = {'n', 'a', 'm', 'e', 0};
            ZovXmlElement *e = ZovXmlFind(doc, name);
            const ZovWChar *text = nullptr;
            if (e)
                ZovXmlGetText(doc, e, &text);
            int length = 0;
            ZovPortFree(ZovXmlWrite(doc, &length));
            ZovXmlFree(&doc->head);
        }
    } else {
        ZovPackage *pkg = ZovPackageOpen(body, n);
        if (pkg) {
            const uint8_t *payload = nullptr;
            int length = 0;
            ZovPackageGetPayload(pkg, &payload, &length);
            ZovPackageCheckReference(pkg);
            const uint8_t *saved = nullptr;
            int savedSize = 0;
            ZovPackageSave(pkg, &saved, &savedSize);
            ZovPackageFree(pkg);
        }
    }
    return 0;
}
