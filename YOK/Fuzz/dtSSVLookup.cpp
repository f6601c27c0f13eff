// SSV images from outside data: a sized view must refuse or serve any bytes without reading past them.

#include "dtSSV.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    // A copy of exactly the input's size, so reads past it are caught.
    std::vector<uint8_t> image(data, data + size);
    YOK::SSV view;
    if (!view.Init(image.data(), uint32_t(size)))
        return 0;
    uint32_t value = 0;
    for (const char* key : {"", "a", "key", "Texture", "abc"})
        view.Lookup(key, &value);
    return 0;
}
