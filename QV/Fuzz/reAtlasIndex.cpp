// Reads an atlas index from arbitrary bytes. Nothing may crash, overflow or read past the image.
#include "reAtlasManager.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> image(data, data + size);
    size_t names = 0;
    QV::CAtlasManager::ParseIndex(image.data(), image.size(),
                                  [&](const std::string& name, const std::string& page, const float remap[4]) {
                                      names += name.size() + page.size() + (remap[0] > remap[2] ? 1 : 0);
                                  });
    return names == 1 ? 1 : 0;
}
