/*
 * Finds an image's width and height. stb_image reads the head first, and a full RGBA decode then
 * confirms the data. When that fails and the data starts with "DDS ", the DDS head supplies the
 * size instead. On failure every field is reset except the dds flag.
 */
#include "qvUILImageSize.h"

#include <climits>
#include <cstring>

#include <stb/stb_image.h>

namespace QV
{
namespace
{

uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool SideOk(int64_t side)
{
    // Rejects zero, negative sides and sides above kUILMaxImageSide; int64_t holds both uint32_t
    // and int sides unchanged.
    return side > 0 && side <= kUILMaxImageSide;
}

// "DDS " then the 124-byte head: its own size, flags, height, width.
bool ReadDDSHead(const uint8_t* data, size_t size, UILImageSize& out)
{
    if (size < 4 + 124 || ReadLE32(data + 4) != 124)
        return false;
    const uint32_t height = ReadLE32(data + 12);
    const uint32_t width = ReadLE32(data + 16);
    if (!SideOk(width) || !SideOk(height))
        return false;
    out.width = int32_t(width);
    out.height = int32_t(height);
    return true;
}

} // namespace

bool ReadUILImageSize(const uint8_t* data, size_t size, UILImageSize& out)
{
    out = {};
    if (data == nullptr || size == 0)
        return false;
    out.dds = size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
    // stb takes an int length, so a larger buffer goes straight to the DDS fallback.
    if (size <= size_t(INT_MAX))
    {
        int w = 0, h = 0, channels = 0;
        // The head first, so that a hostile size never reaches the decoder.
        if (stbi_info_from_memory(data, int(size), &w, &h, &channels) && SideOk(w) && SideOk(h))
        {
            if (stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4))
            {
                stbi_image_free(pixels);
                out.width = w;
                out.height = h;
                return true;
            }
        }
    }
    if (out.dds && ReadDDSHead(data, size, out))
        return true;
    // Drops any partial size but keeps the signature flag for the caller.
    const bool dds = out.dds;
    out = {};
    out.dds = dds;
    return false;
}

} // namespace QV
