// libwbxml's side of the push benchmark, in a file of its own: its headers name WBXML_OK and its
// kin as the launcher's parser does.
#include <wbxml/wbxml.h>

#include <stdlib.h>

#include <string>

// libwbxml's decoding of one document to compact XML, as the launcher's parser writes it; false
// when it failed.
bool PushBench_libwbxmlDecode(const char *doc, size_t size, std::string &out)
{
    out.clear();
    WBXMLConvWBXML2XML *conv = nullptr;
    if (wbxml_conv_wbxml2xml_create(&conv) != WBXML_OK)
        return false;
    wbxml_conv_wbxml2xml_set_gen_type(conv, WBXML_GEN_XML_COMPACT);
    WB_UTINY *xml = nullptr;
    WB_ULONG len = 0;
    const bool ok = wbxml_conv_wbxml2xml_run(conv, (WB_UTINY *)doc, (WB_ULONG)size, &xml, &len) == WBXML_OK;
    if (ok)
        out.assign((const char *)xml, len);
    free(xml); /* the library allocates with malloc and exports no free of its own */
    wbxml_conv_wbxml2xml_destroy(conv);
    return ok;
}
