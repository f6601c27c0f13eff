// Decodes a blend image (Targa or RLE-DXT5, chosen by the first byte) from arbitrary bytes and blends it, over
// itself and alone, into a small DXT5 level. Nothing may crash, overflow or read past the image.
#include "txBlendImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const bool rle = (data[0] & 1) != 0;
    const uint32_t W = 4u * (1 + (data[1] & 7));
    const uint32_t H = 4u * (1 + (data[2] & 7));
    std::vector<uint8_t> file(data + 3, data + size);
    auto image = QV::DecodeBlendImage(file.data(), file.size(), rle);
    if (image == nullptr || uint64_t(image->width) * image->height > 1024 * 1024)
        return 0;
    std::vector<uint8_t> level(size_t(W / 4) * (H / 4) * 16, 0xAB);
    QV::BlendIntoMemory(level.data(), size_t(W / 4) * 16, W, H, {image}, data[1]);
    QV::BlendIntoMemory(level.data(), size_t(W / 4) * 16, W, H, {image, image}, 90);
    // The image's own size, when it is small.
    if (image->width <= 64 && image->height <= 64)
    {
        std::vector<uint8_t> own(size_t(image->width / 4) * (image->height / 4) * 16);
        QV::BlendIntoMemory(own.data(), size_t(image->width / 4) * 16, image->width, image->height, {image, image},
                            10);
    }
    return 0;
}
