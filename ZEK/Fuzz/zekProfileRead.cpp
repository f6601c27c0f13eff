// The player profile's reader on fuzz bytes: the paged LZSS block is opened over the file's bytes and its
// whole content read, as the profile reader does.
#include "blkMemBlock.h"
#include "blkPageCompress.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    YOK::RCPtr<YOK::IBlock> file(new YOK::CMemBlock(4096));
    if (size && file->Write(0, data, uint32_t(size)))
        return 0;
    YOK::RCPtr<YOK::IBlock> packed;
    if (YOK::LoadLZSSBlock(packed, file) || !packed)
        return 0;
    const uint32_t length = packed->GetSize();
    if (length > (64u << 20))
        return 0; // a claimed size this large is refused by the block before any page is read
    std::string text(length, '\0');
    if (length)
        packed->Read(0, text.data(), length);
    return 0;
}
