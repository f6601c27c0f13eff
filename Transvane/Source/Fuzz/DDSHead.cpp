// Reads DDS heads and their pixel formats from arbitrary bytes.
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DDSFileInfo info;
    if (!D3DCreateDDSFileInfoFromData(data, static_cast<unsigned long>(size), &info))
        return 0;
    // The pixel data pointer lies inside what was given.
    if (info.data < data || info.data > data + size)
        __builtin_trap();
    const TVNXD3DFORMAT format = DDPixelFormatToTvnSurfaceFormat(info.header.ddspf);
    TvnCompressedMipCount(format, info.header.dwWidth & 0x7FFFFFFF, info.header.dwHeight & 0x7FFFFFFF);
    _DDPIXELFORMAT back;
    TvnSurfaceFormatToDDPixelFormat(format, back);
    return 0;
}
