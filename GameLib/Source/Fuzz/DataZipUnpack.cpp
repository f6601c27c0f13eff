// The Data.zip unpack: any archive is refused or unpacked below its folder, and never beside it; a refused one
// leaves the files already there as they were.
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
    const NFile kept = inside.GetChild("Data").GetChild("b.txt");
    NFile(root).CreateDirectory();
    NFile(inside).CreateDirectory();
    NFile(kept.GetParent()).CreateDirectory();
    const NData good(4, "good");
    NFile(kept).SetData(good);
    NFile(zip).SetData(NData(size, data));
    if (!CVodirRuntime::ExtractZip(zip, inside) &&
        (NFile(kept).GetData() != good || kept.GetParent().GetChildren().size() != 1 ||
         inside.GetChildren().size() != 1))
        std::abort();
    // Only the archive and the destination may stand in the root.
    for (const NFile& child : root.GetChildren())
        if (child != zip && child != inside)
            std::abort();
    NFile(inside).Delete();
    return 0;
}
