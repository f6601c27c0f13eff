// Feeds arbitrary bytes to the decoder of recorded Direct3D 10/11 variant states as the warmer store hands
// them back, copied to a block of exactly their size so that any read past its end is caught.

#include "Direct3D/D3D1x/TvnD3D1xWarmer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    if (size > 0)
        std::memcpy(block.get(), data, size);
    const TvnD3D1xShaderVariantKey key = TvnD3D1xWarmer::DecodeVariantState(block.get(), size);

    // What was decoded is stored again whole: encoding it and decoding that gives the same key.
    const std::vector<uint8_t> encoded = TvnD3D1xWarmer::EncodeVariantState(key);
    if (encoded.size() != TvnD3D1xWarmer::kVariantStateSize || encoded[0] != TvnD3D1xWarmer::kVariantStateVersion)
        __builtin_trap();
    const TvnD3D1xShaderVariantKey again = TvnD3D1xWarmer::DecodeVariantState(encoded.data(), encoded.size());
    if (again.GetHash() != key.GetHash())
        __builtin_trap();
    return 0;
}
