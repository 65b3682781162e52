#pragma once
// Comparing two renders of one scene in the phone's 16-bit 5-6-5 pixels, as the benchmarks do
// between an engine and a reference renderer.
#include <cstdint>
#include <cstdlib>
#include <vector>

// Share of pixels whose red, green or blue differ by more than a quarter of their range: edge
// pixels antialiased or dithered a little differently stay under it, a missing or moved shape
// does not. Pictures of different sizes, or empty ones, differ wholly.
inline double rgb565DifferingShare(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b)
{
    if (a.size() != b.size() || a.empty())
        return 1;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int dr = std::abs((a[i] >> 11) - (b[i] >> 11)), dg = std::abs((a[i] >> 5 & 63) - (b[i] >> 5 & 63)),
                  db = std::abs((a[i] & 31) - (b[i] & 31));
        n += dr > 8 || dg > 16 || db > 8;
    }
    return double(n) / double(a.size());
}
