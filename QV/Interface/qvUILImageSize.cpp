/*
 * Finds the pixel size of an image held in memory. stb_image reads the head first, and only when
 * both sides pass the side limit is the image decoded to four channels, freed again and its size
 * kept. When that fails and the bytes start with "DDS ", the DDS header manager's head is used
 * instead. On any failure width and height are zeroed but the DDS flag is kept.
 */
#include "qvUILImageSize.h"

#include <climits>
#include <cstring>

#include "txDDSHeaderManager.h"

#include <stb/stb_image.h>

namespace QV
{
namespace
{

// Valid sides run from 1 to kUILMaxImageSide: 0, negative values and 16385 are all refused.
bool SideOk(int64_t side)
{
    return side > 0 && side <= kUILMaxImageSide;
}

// Fills only width and height; the dds flag has already been set by the caller.
bool ReadDDSHead(const uint8_t* data, size_t size, UILImageSize& out)
{
    DDSHeader header;
    if (!CDDSHeaderManager::GetDDSHeaderFromFileInMemory(data, static_cast<unsigned long>(size), &header) ||
        !SideOk(header.width) || !SideOk(header.height))
        return false;
    out.width = int32_t(header.width);
    out.height = int32_t(header.height);
    return true;
}

} // namespace

bool ReadUILImageSize(const uint8_t* data, size_t size, UILImageSize& out)
{
    out = {};
    if (data == nullptr || size == 0)
        return false;
    out.dds = size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
    // stb_image takes an int length, so a buffer above INT_MAX goes straight to the DDS path.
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
    // The DDS flag survives the reset, while width and height go back to 0.
    const bool dds = out.dds;
    out = {};
    out.dds = dds;
    return false;
}

} // namespace QV
