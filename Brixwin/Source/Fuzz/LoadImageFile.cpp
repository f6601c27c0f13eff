// Feeds arbitrary bytes to LoadImage's file readers: the first byte picks a .bmp, .cur or .ani reading and
// whether cursors are fitted to the system size.

#include "Resources/BrixResourceImages.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const UINT type = (mode & 1) != 0 ? IMAGE_CURSOR : IMAGE_BITMAP;
    const bool animated = (mode & 2) != 0;
    const UINT flags = (mode & 4) != 0 ? LR_DEFAULTSIZE : 0;
    HANDLE image = Brixwin::LoadImageFromFileBytes(data + 1, size - 1, type, animated, 0, 0, flags);
    if (image != nullptr)
        DeleteObject(image);
    return 0;
}
