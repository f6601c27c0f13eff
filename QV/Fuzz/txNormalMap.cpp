// Reads a Targa normal map from arbitrary bytes and encodes its DXT5 levels. Nothing may crash, overflow or
// read past the pixels.
#include "txNormalMap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    QV::TNormalMapImage image;
    if (!QV::ReadNormalMapTGA(file.data(), file.size(), image))
        return 0;
    // Keep runs quick: the same checks hold for any size.
    if (image.width > 512 || image.height > 512)
        return 0;
    // Only the pixel bytes, so a read past them shows.
    std::vector<uint8_t> pixels(file.begin() + image.pixelOffset,
                                file.begin() + image.pixelOffset + size_t(image.width) * image.height * (image.bpp / 8));
    size_t blocks = 0;
    QV::BuildDXT5NMLevels(image.width, image.height, image.bpp, image.topDown, pixels.data(),
                          [&](unsigned, int across, int down, const uint8_t*) { blocks += size_t(across) * down; });
    return 0;
}
