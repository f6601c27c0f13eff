#pragma once

// The level layout of DDS files for the D3DX texture loaders.

#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct TvnDDSLevel
{
    uint64_t offset; // from the start of the file
    uint64_t bytes;
    unsigned width;
    unsigned height;
};

// The whole levels of a DDS file (at most maxLevels) in `sourceFormat`, each within the `size` bytes at `data`.
// False when the head understates the first level or the data does not hold it.
bool TvnDDSLevelLayout(const DDSFileInfo& dds, const void* data, size_t size, TVNXD3DFORMAT sourceFormat,
                       unsigned maxLevels, std::vector<TvnDDSLevel>& levels);
