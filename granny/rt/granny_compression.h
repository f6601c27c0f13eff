// Dispatches a compressed section to its decoder.
#pragma once

#include "granny_types.h"

namespace granny
{

enum compression_type
{
    NoCompressionType = 0,
    Oodle0CompressionType = 1,
    Oodle1CompressionType = 2,
    BitKnitCompressionType = 3,
};

// Decodes `storedSize` bytes at `source` (with the codec's padding after them) into `expandedSize` bytes.
bool DecompressData(compression_type type, bool byteReversed, int32 storedSize, void* source, int32 first16,
                    int32 first8, int32 expandedSize, void* dest);
// Extra bytes the source buffer needs after the stored bytes.
int32 GetCompressedBytesPaddingSize(compression_type type);

} // namespace granny
