// Feeds arbitrary bytes to the reader of recorded Direct3D 9 shader variants as the warmer store hands them
// back: the first byte picks the class, the next one the length of the "vrnt" state, the rest is split into
// that state and the "dxbc" state, each copied to a block of exactly its size.

#include "Direct3D/Legacy/Shared/TvnDirect3DWarmerRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const char* const kClasses[] = {"d3d9.vs", "d3d9.ps", "d3d9.unknown", ""};
    const char* className = kClasses[data[0] & 3];
    size_t variantSize = data[1] & 0x1F;
    data += 2;
    size -= 2;
    if (variantSize > size)
        variantSize = size;
    std::unique_ptr<uint8_t[]> variant(new uint8_t[variantSize + 1]);
    std::memcpy(variant.get(), data, variantSize);
    const size_t codeSize = size - variantSize;
    std::unique_ptr<uint8_t[]> code(new uint8_t[codeSize + 1]);
    std::memcpy(code.get(), data + variantSize, codeSize);

    TvnDirect3DWarmerRecord record;
    if (TvnDirect3DWarmerRecord::Read(className, code.get(), codeSize, variant.get(), variantSize, record))
    {
        // An accepted record re-encodes to the key it was read from and ends with its end token.
        const auto encoded = TvnDirect3DWarmerRecord::EncodeKey(record.key);
        TvnShaderVariantKey again;
        if (!TvnDirect3DWarmerRecord::DecodeKey(encoded.data(), encoded.size(), again) ||
            again.mFlags != record.key.mFlags || record.tokens.empty() || record.tokens.back() != 0x0000FFFF)
            __builtin_trap();
    }
    return 0;
}
