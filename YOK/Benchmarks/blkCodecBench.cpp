/*
 * Times compression and decompression of five codecs on one fixed page. Page builds the page once
 * and every benchmark shares it; MakeCodec wraps each codec into two function pointers plus an
 * output capacity, so BM_Compress and BM_Decompress run the same body for every codec. Codecs
 * registers the codec index as the benchmark argument. BM_Decompress compresses once outside the
 * timed loop, then times only decompression and checks the round trip after it.
 */
#include "blkLZIS.h"
#include "blkLZSS.h"
#include "blkZlib.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Page codecs on one 64 KiB page of mixed data (text, repetitive, random), beside zlib's own one-call
// functions at levels 1 and 6. "ratio" is compressed size / page size.

namespace
{

using Bytes = std::vector<unsigned char>;
// 65536 bytes; the thirds fall at kPage/3 = 21845 and 2*(kPage/3) = 43690, so the random part gets
// the last 21846 bytes.
constexpr uint32_t kPage = 0x10000;

// Fixed seeds make the page identical on every run, so results from different runs compare.
Bytes MixedPage()
{
    Bytes b;
    static const char* words[] = {"the ",   "city ",      "builds ", "roads ",  "and ",   "farms, ",
                                  "while ", "merchants ", "trade ",  "grain. ", "Walls ", "rise\n"};
    uint32_t x = 7;
    // The inner loop stops mid-word at kPage/3, so the text part ends exactly there.
    while (b.size() < kPage / 3)
    {
        // Linear congruential step; the higher bits (x >> 16) pick among the 12 words.
        x = x * 1103515245u + 12345u;
        for (const char* w = words[(x >> 16) % 12]; *w && b.size() < kPage / 3; ++w)
            b.push_back(static_cast<unsigned char>(*w));
    }
    // i counts from zero at the start of this part: i 0..63 give zero bytes, 64..191 cycle "grid",
    // and the 192-byte cycle repeats.
    for (uint32_t i = 0; b.size() < 2 * (kPage / 3); ++i)
        b.push_back(static_cast<unsigned char>((i / 64) % 3 == 0 ? 0 : "grid"[i % 4]));
    uint32_t r = 99;
    // Xorshift with shifts 13, 17 and 5; each byte takes bits 11 to 18 of the state, giving data
    // that barely compresses.
    while (b.size() < kPage)
    {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        b.push_back(static_cast<unsigned char>(r >> 11));
    }
    return b;
}

// The function-local static is built on the first call only and then shared.
const Bytes& Page()
{
    static const Bytes page = MixedPage();
    return page;
}

// One codec behind a common shape so every benchmark body is the same.
struct Codec
{
    // Both return null on success and error text otherwise; len enters as the output capacity and
    // leaves as the bytes written.
    const char* (*compress)(const Bytes& in, Bytes& out, uint32_t& len);
    const char* (*decompress)(const Bytes& in, uint32_t inLen, Bytes& out, uint32_t& len);
    // Output capacity for one compressed page, taken from the codec's own bound.
    uint64_t room;
};

const char* ZlibCompress(const Bytes& in, Bytes& out, uint32_t& len, int level)
{
    // compress2 reads n as the capacity of out and overwrites it with the compressed size.
    uLongf n = len;
    const int rc = compress2(out.data(), &n, in.data(), in.size(), level);
    len = static_cast<uint32_t>(n);
    return rc == Z_OK ? nullptr : "zlib";
}

const char* ZlibDecompress(const Bytes& in, uint32_t inLen, Bytes& out, uint32_t& len)
{
    uLongf n = len;
    // inLen, not in.size(), is passed because the buffer is sized to the bound and only its prefix
    // holds the stream.
    const int rc = uncompress(out.data(), &n, in.data(), inLen);
    len = static_cast<uint32_t>(n);
    return rc == Z_OK ? nullptr : "zlib";
}

// The lambdas capture nothing, so they convert to plain function pointers; any index above 3 falls
// to zlib level 6.
Codec MakeCodec(int which)
{
    switch (which)
    {
        case 0:
            return {[](const Bytes& in, Bytes& out, uint32_t& len)
                    { return YOK::LZIS::Compress(in.data(), kPage, out.data(), len, YOK::LZIS_NORMAL); },
                    [](const Bytes& in, uint32_t inLen, Bytes& out, uint32_t& len)
                    { return YOK::LZIS::Decompress(in.data(), inLen, out.data(), len); },
                    YOK::LZIS::GetMaxCompressedSize(kPage)};
        case 1:
            return {
                [](const Bytes& in, Bytes& out, uint32_t& len)
                { return YOK::LZSS::Compress(in.data(), kPage, out.data(), len, YOK::LZSS::DefaultParam); },
                [](const Bytes& in, uint32_t inLen, Bytes& out, uint32_t& len)
                { return YOK::LZSS::Decompress(in.data(), inLen, out.data(), len, YOK::LZSS::DefaultParam); },
                YOK::LZSS::GetMaxCompressedSize(kPage)};
        case 2:
            return {
                [](const Bytes& in, Bytes& out, uint32_t& len)
                { return YOK::Zlib::Compress(in.data(), kPage, out.data(), len, YOK::Zlib::DefaultLevel); },
                [](const Bytes& in, uint32_t inLen, Bytes& out, uint32_t& len)
                { return YOK::Zlib::Decompress(in.data(), inLen, out.data(), len); },
                YOK::Zlib::GetMaxCompressedSize(kPage)};
        case 3:
            return {[](const Bytes& in, Bytes& out, uint32_t& len) { return ZlibCompress(in, out, len, 1); },
                    ZlibDecompress, compressBound(kPage)};
        default:
            return {[](const Bytes& in, Bytes& out, uint32_t& len) { return ZlibCompress(in, out, len, 6); },
                    ZlibDecompress, compressBound(kPage)};
    }
}

void BM_Compress(benchmark::State& state)
{
    const Codec codec = MakeCodec(static_cast<int>(state.range(0)));
    Bytes out(codec.room);
    uint32_t len = 0;
    for (auto _ : state)
    {
        // Reset each pass because the previous call replaced len with the compressed size, which
        // would shrink the capacity.
        len = static_cast<uint32_t>(out.size());
        if (codec.compress(Page(), out, len))
            state.SkipWithError("compress failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts uncompressed bytes for every codec; ratio uses the last pass, e.g. len
    // 20000 gives 0.305.
    state.SetBytesProcessed(int64_t(state.iterations()) * kPage);
    state.counters["ratio"] = double(len) / kPage;
}

void BM_Decompress(benchmark::State& state)
{
    const Codec codec = MakeCodec(static_cast<int>(state.range(0)));
    Bytes stream(codec.room);
    uint32_t streamLen = static_cast<uint32_t>(stream.size());
    if (codec.compress(Page(), stream, streamLen))
    {
        state.SkipWithError("compress failed");
        return;
    }
    Bytes out(kPage);
    for (auto _ : state)
    {
        // Capacity of exactly one page; anything but kPage bytes back counts as failure.
        uint32_t len = kPage;
        if (codec.decompress(stream, streamLen, out, len) || len != kPage)
            state.SkipWithError("decompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Only the last pass's output is compared with the page.
    if (std::memcmp(out.data(), Page().data(), kPage) != 0)
        state.SkipWithError("round trip differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * kPage);
    state.counters["ratio"] = double(streamLen) / kPage;
}

// Runs each benchmark once per codec index 0 to 4, labelled by "codec".
void Codecs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"codec"});
    for (int i = 0; i < 5; ++i)
        b->Arg(i);
}

} // namespace

// codec: 0 LZIS (method 2), 1 LZSS (0xC4), 2 ZLIB page codec (level -1), 3 zlib level 1, 4 zlib level 6.
BENCHMARK(BM_Compress)->Apply(Codecs);
BENCHMARK(BM_Decompress)->Apply(Codecs);
