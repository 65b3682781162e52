#pragma once
// The WSP well-known numbers (the WSP assigned numbers with the registry continuation) that both the
// WAP stack and the push daemon decode and encode: header field names, content types and push
// application ids. One table each; a program that wants another spelling derives it from these.
#include <stdint.h>

enum {
    WSPCODES_HEADER_NAMES = 0x48, // field codes 0x00-0x47 (encoding versions 1.1 to 1.5)
};

// "Accept" ... "X-WAP-Security", "Cache-Control"; null beyond 0x47.
const char *WspCodes_headerName(uint32_t code);
// The same name in lower case (the stack's header lists keep lower-case names); null beyond 0x47.
const char *WspCodes_headerNameLower(uint32_t code);
// The first code whose name equals name, ignoring ASCII case; -1 when none.
int WspCodes_headerCode(const char *name);

// Content types: codes 0x00-0x4B, then the registered codes above them; null when unknown.
const char *WspCodes_contentType(uint32_t code);
// The code of a content type, ignoring ASCII case; -1 when unknown.
int WspCodes_contentTypeCode(const char *text);

// Push application ids "x-wap-application:*" (0) ... "x-wap-application:wv.ua" (0x0A); null when unknown.
const char *WspCodes_applicationId(uint32_t code);
int WspCodes_applicationIdCode(const char *text);
