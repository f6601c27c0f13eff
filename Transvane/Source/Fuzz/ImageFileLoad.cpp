// Lays out the levels of DDS files and reads image files from arbitrary bytes, as the D3DX loaders do.
#include "Direct3D/Legacy/D3DX/TvnDirect3DX9.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

#include <d3dx9tex.h>

#include <Images/CImage.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    D3DXIMAGE_INFO info{};
    D3DXGetImageInfoFromFileInMemory(data, unsigned(size), &info);
    DDSFileInfo dds;
    if (D3DCreateDDSFileInfoFromData(data, static_cast<unsigned long>(size), &dds))
    {
        TVNXD3DFORMAT format = DDPixelFormatToTvnSurfaceFormat(dds.header.ddspf);
        if (format == 0)
            format = TVNXD3DFORMAT(D3DFMT_A8R8G8B8);
        std::vector<TvnDDSLevel> levels;
        if (TvnDDSLevelLayout(dds, data, size, format, 32, levels))
        {
            // Every byte of every level is read, as the loaders copy them.
            volatile uint8_t sum = 0;
            for (const TvnDDSLevel& level : levels)
                for (uint64_t i = 0; i < level.bytes; ++i)
                    sum = uint8_t(sum + data[level.offset + i]);
        }
        return 0;
    }
    CImage image(0, 0, 32, 1);
    if (image.CreateFromData(data, unsigned(size)) == 0)
        free(image.GetUnpaddedImageData());
    return 0;
}
