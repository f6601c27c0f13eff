// Decodes arbitrary text as a URL and encodes it again; what was encoded must decode to a URL that encodes.
#include "Network/CVodirURL.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NString text(std::string(reinterpret_cast<const char*>(data), size));
    CVodirURL url(text);
    const NString encoded = url.GetAsString();
    if (encoded.IsNotEmpty())
    {
        CVodirURL again(encoded);
        if (!again.IsValid())
            std::abort();
    }
    return 0;
}
