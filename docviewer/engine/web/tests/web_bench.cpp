// Decode throughput of GBK and Big5 against glibc's iconv on a generated 50 MB text, and the parse
// time of a 1 MB style sheet.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "charset.h"
#include "css.h"
#include "edr_style.h"
#include "pal_mem.h"

namespace {

const size_t kTextBytes = 50u << 20;
const size_t kBlock = 64 * 1024;

// Random-looking Chinese text in the common area of each set, with some ASCII between.
const std::string &text(int id)
{
    static std::string gbk, big5;
    std::string &s = id == CHARSET_GBK ? gbk : big5;
    if (!s.empty())
        return s;
    s.reserve(kTextBytes);
    uint32_t r = 12345;
    while (s.size() < kTextBytes) {
        r = r * 1103515245 + 12345;
        if ((r >> 24) % 8 == 0) {
            s += (char)('a' + (r >> 16) % 26);
            continue;
        }
        if (id == CHARSET_GBK) {
            s += (char)(0xB0 + (r >> 8) % 0x28);
            s += (char)(0xA1 + (r >> 16) % 0x5E);
        } else {
            s += (char)(0xA4 + (r >> 8) % 0x22);
            s += (char)(0xA1 + (r >> 16) % 0x5E);
        }
    }
    return s;
}

void ourDecode(benchmark::State &state, int id)
{
    const std::string &in = text(id);
    std::vector<uint8_t> out(kBlock * 2 + 16);
    Charset_Converter fn = Charset_findConverter(id, CHARSET_UTF16, nullptr, nullptr);
    for (auto _ : state) {
        size_t at = 0;
        Charset_State st = {0, 0};
        while (at < in.size()) {
            size_t n = std::min(kBlock, in.size() - at), used = 0, made = 0;
            fn((const uint8_t *)in.data() + at, n, out.data(), out.size(), &used, &made, &st, nullptr);
            at += used ? used : n;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void iconvDecode(benchmark::State &state, int id, const char *name)
{
    const std::string &in = text(id);
    std::vector<char> out(kBlock * 2 + 16);
    iconv_t cd = iconv_open("UTF-16LE", name);
    for (auto _ : state) {
        char *src = const_cast<char *>(in.data());
        size_t left = in.size();
        while (left) {
            char *dst = out.data();
            size_t room = out.size();
            size_t chunk = std::min(kBlock, left), before = chunk;
            iconv(cd, &src, &chunk, &dst, &room);
            left -= before - chunk;
            if (before == chunk) { // stuck on a byte iconv refuses: step over it
                src++;
                left--;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void BM_DecodeGbk(benchmark::State &s) { ourDecode(s, CHARSET_GBK); }
void BM_DecodeGbkIconv(benchmark::State &s) { iconvDecode(s, CHARSET_GBK, "GBK"); }
void BM_DecodeBig5(benchmark::State &s) { ourDecode(s, CHARSET_BIG5); }
void BM_DecodeBig5Iconv(benchmark::State &s) { iconvDecode(s, CHARSET_BIG5, "CP950"); }

void BM_ParseStyleSheet1MB(benchmark::State &state)
{
    std::u16string css;
    for (int i = 0; css.size() < (1u << 20); i++) {
        std::string rule = ".c" + std::to_string(i) + " p, #n" + std::to_string(i) +
                           " a:hover { color: #336699; margin: 1px 2px 3px 4px; font: bold 12px/1.5 Arial, serif; "
                           "background: url(i" + std::to_string(i) + ".png) no-repeat top left }\n";
        for (char c : rule)
            css += (char16_t)c;
    }
    for (auto _ : state) {
        Edr_StyleSheet *sheet = nullptr;
        Edr_StyleSheet_create(nullptr, EDR_ORIGIN_DOCUMENT, &sheet);
        Css_parseSheetText(nullptr, nullptr, nullptr, css.data(), css.size(), sheet);
        Edr_StyleSheet_release(sheet);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)css.size() * 2);
}

} // namespace

BENCHMARK(BM_DecodeGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGbkIconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBig5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBig5Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseStyleSheet1MB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
