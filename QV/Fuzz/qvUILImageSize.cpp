// The interface image-size reader (stb_image head and decode, DDS head) over arbitrary bytes.
#include "qvUILImageSize.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::UILImageSize out;
    if (QV::ReadUILImageSize(data, size, out))
    {
        if (out.width <= 0 || out.height <= 0 || out.width > QV::kUILMaxImageSide ||
            out.height > QV::kUILMaxImageSide)
            abort();
    }
    return 0;
}
