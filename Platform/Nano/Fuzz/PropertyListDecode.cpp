// Property lists from outside (downloaded file lists, bundle lists): any bytes must decode or fail cleanly.
#include "NPropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NVariant value = NPropertyList::Decode(NData(size, data));
    NPropertyList::Encode(value);
    return 0;
}
