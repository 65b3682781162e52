#pragma once
// The paths the build gives a test (fixture folders, peer programs, its own build folder) are
// `const char *` values read at run time rather than string literals, so that no checkout's path
// is in a compile command (cmake/SuitePaths.cmake): they are joined to other text at run time, and
// the viewer's engine, which takes UTF-16, gets them through pathUtf16.
#include <cstdint>
#include <string>

// path (UTF-8, as the file system gives it) as UTF-16.
inline std::u16string pathUtf16(const std::string &path)
{
    std::u16string out;
    for (size_t i = 0; i < path.size();) {
        const uint8_t lead = uint8_t(path[i]);
        const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        uint32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        for (int k = 1; k <= extra && i + k < path.size(); ++k)
            cp = (cp << 6) | (uint8_t(path[i + k]) & 0x3F);
        i += extra + 1;
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}
