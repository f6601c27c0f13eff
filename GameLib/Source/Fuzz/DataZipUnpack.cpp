// The Data.zip unpack: any archive is refused or unpacked below its folder, and never beside it.
#include "Application/CVodirRuntime.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const NFile root(NString::Format("/tmp/data_zip_fuzz_%d", int(getpid())));
    const NFile inside = root.GetChild("Documents");
    const NFile zip = root.GetChild("Data.zip");
    NFile(root).CreateDirectory();
    NFile(inside).CreateDirectory();
    NFile(zip).SetData(NData(size, data));
    CVodirRuntime::ExtractZip(zip, inside);
    // Only the archive and the destination may stand in the root.
    for (const NFile& child : root.GetChildren())
        if (child != zip && child != inside)
            std::abort();
    NFile(inside).Delete();
    return 0;
}
