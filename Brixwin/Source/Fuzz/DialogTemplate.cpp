// Feeds arbitrary bytes to the DLGTEMPLATE and DLGTEMPLATEEX reader.

#include "Resources/BrixDialogTemplate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Templates sit on 4-byte boundaries, as resources and static records do.
    std::vector<uint32_t> aligned((size + 3) / 4 + 1, 0);
    if (size != 0)
        std::memcpy(aligned.data(), data, size);
    size_t items = 0;
    Brixwin::ReadDialogTemplate(aligned.data(), size, items);
    return 0;
}
