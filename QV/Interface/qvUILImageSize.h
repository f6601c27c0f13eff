#pragma once

// The pixel size of an interface image file held in memory: decoded with stb_image, else read from a DDS
// head. The bytes are outside data.

#include <cstddef>
#include <cstdint>

namespace QV
{

struct UILImageSize
{
    int32_t width = 0;
    int32_t height = 0;
    bool dds = false; // the bytes start with "DDS "
};

// Sides above this are refused, so a hostile head cannot ask for a huge decode.
constexpr int32_t kUILMaxImageSide = 16384;

// False when neither reader accepts the bytes or a side is 0 or above the limit.
bool ReadUILImageSize(const uint8_t* data, size_t size, UILImageSize& out);

} // namespace QV
