// Decode and encode speed of the own codec against the libjpeg-turbo programs on a generated
// 12-megapixel photo-like picture. Peers are timed as whole program runs writing to /dev/null.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdlib.h>
#include <string>
#include <vector>

#include "jpegdec.h"
#include "jpegenc.h"
#include "jpegpeer.h"

namespace {

const int W = 4000, H = 3000;

struct Data {
    PeerDir dir;
    Picture pic;
    std::vector<uint8_t> bgr;       // rows of the picture in the codec's byte order
    std::vector<uint8_t> jpeg;      // q90 4:2:0 by the reference encoder
    Data()
    {
        pic = makePicture(W, H, 3, 77);
        bgr.resize(pic.px.size());
        for (size_t i = 0; i < pic.px.size(); i += 3) {
            bgr[i] = pic.px[i + 2];
            bgr[i + 1] = pic.px[i + 1];
            bgr[i + 2] = pic.px[i];
        }
        jpeg = cjpeg(dir, pic, "-sample 2x2 -quality 90");
        writeFile(dir.path("photo.jpg"), jpeg);
        writePnm(dir.path("photo.ppm"), pic);
    }
};

Data &data()
{
    static Data d;
    return d;
}

double megapixels() { return W * (double)H / 1e6; }

void BM_OwnDecode(benchmark::State &state)
{
    Data &d = data();
    int red = (int)state.range(0);
    std::vector<uint8_t> out((size_t)((W + red - 1) / red * 3 + 4) * ((H + red - 1) / red + 1));
    for (auto _ : state) {
        ImgJpegDecoder dec = {};
        ImgJpegIoOptions opt = {};
        ImgJpegDec_InitMemory(&dec, d.jpeg.data(), (int32_t)d.jpeg.size(), &opt);
        ImgJpegDec_SetOptions(&dec, 1, 0);
        int32_t pair[2] = {red, red}, size[2];
        ImgJpegDec_SetScale(&dec, pair);
        ImgJpegDec_GetOutputSize(&dec, size);
        int32_t rect[4] = {0, 0, size[0], size[1]};
        int stride = (size[0] * 3 + 3) & ~3;
        if (ImgJpegDec_DecodeRegion(&dec, rect, out.data(), size[0], size[1], stride) != 0)
            state.SkipWithError("decode failed");
        ImgJpegDec_Release(&dec);
    }
    state.counters["MP/s"] = benchmark::Counter(megapixels() * state.iterations(), benchmark::Counter::kIsRate);
}

void peerRun(benchmark::State &state, const std::string &cmd, double mp)
{
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (system(cmd.c_str()) != 0)
            state.SkipWithError("peer failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["MP/s"] = benchmark::Counter(mp * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DjpegDecode(benchmark::State &state)
{
    Data &d = data();
    std::string scale = state.range(0) == 1 ? "" : "-scale 1/" + std::to_string(state.range(0));
    std::string env = state.range(1) ? "JSIMD_FORCENONE=1 " : "";
    peerRun(state, env + "djpeg -dct int -nosmooth " + scale + " -outfile /dev/null " + d.dir.path("photo.jpg"),
            megapixels());
}

void BM_OwnEncode(benchmark::State &state)
{
    Data &d = data();
    std::vector<uint8_t> file;
    for (auto _ : state) {
        ImgStream *s = ImgStream_OpenMemory(nullptr, 1 << 20);
        ImgJpegEncoder enc = {};
        ImgJpegIoOptions mode = {};
        ImgJpegEnc_OpenStream(&enc, s, &mode, 100, W, H, 4, 1, 94, 0);
        ImgJpegEnc_WriteHeaders(&enc);
        for (int y = 0; y < H; y += 16)
            ImgJpegEnc_WritePixels(&enc, d.bgr.data() + (size_t)y * W * 3, W, H - y < 16 ? H - y : 16, W * 3);
        ImgJpegEnc_Finish(&enc);
        file.resize((size_t)ImgStream_Tell(s));
        ImgStream_Seek(s, 0, 0);
        ImgStream_Read(s, file.data(), (int32_t)file.size());
        ImgStream_Close(s);
    }
    Picture back;
    djpeg(d.dir, file, "", back);
    state.counters["MP/s"] = benchmark::Counter(megapixels() * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes"] = (double)file.size();
    state.counters["PSNR"] = psnr(back, d.pic);
}

void BM_CjpegEncode(benchmark::State &state)
{
    Data &d = data();
    std::string env = state.range(0) ? "JSIMD_FORCENONE=1 " : "";
    std::string out = d.dir.path("cj.jpg");
    peerRun(state, env + "cjpeg -dct fast -sample 2x2 -quality 94 -outfile " + out + " " + d.dir.path("photo.ppm"),
            megapixels());
    std::vector<uint8_t> file = readFile(out);
    Picture back;
    djpeg(d.dir, file, "", back);
    state.counters["bytes"] = (double)file.size();
    state.counters["PSNR"] = psnr(back, d.pic);
}

} // namespace

BENCHMARK(BM_OwnDecode)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjpegDecode)->ArgsProduct({{1, 2, 4, 8}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CjpegEncode)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
