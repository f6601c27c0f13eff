#include "Images/CImage.h"

#include <cstddef>
#include <cstdint>

// Decodes arbitrary bytes as an image file, then saves the result as PNG and decodes that again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CImage image;
    if (image.CreateFromData(data, unsigned(size)) == kNoErr)
    {
        NData png;
        if (image.CopyAsPNGData(png, false) == kNoErr)
        {
            CImage again;
            again.CreateFromData(png.GetData(), unsigned(png.GetSize()));
        }
    }
    CImage::ImageProperties properties;
    CImage::ImagePropertiesFromDataInMemory(properties, data, unsigned(size));
    return 0;
}
