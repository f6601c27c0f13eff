// Dispatches a compressed section to its decoder.
#include "granny_compression.h"

#include <string.h>

#include "granny_bitknit.h"
#include "granny_log.h"
#include "granny_oodle0.h"
#include "granny_oodle1.h"

namespace granny
{

bool DecompressData(compression_type type, bool byteReversed, int32 storedSize, void* source, int32 first16,
                    int32 first8, int32 expandedSize, void* dest)
{
    switch (type)
    {
        case NoCompressionType:
            // The uncompressed case is a straight copy. It is refused when the size is negative or
            // when fewer bytes are stored than the expanded size.
            if (expandedSize < 0 || storedSize < expandedSize)
                return false;
            memcpy(dest, source, size_t(expandedSize));
            return true;
        case Oodle0CompressionType:
            return Oodle0Decompress(byteReversed, storedSize, source, first16, first8, expandedSize, dest);
        case Oodle1CompressionType:
            return Oodle1Decompress(byteReversed, storedSize, source, first16, first8, expandedSize, dest);
        case BitKnitCompressionType:
            // Signs are checked before the conversion to uint64, where a negative size would
            // become huge.
            if (storedSize < 0 || first16 < 0 || first8 < 0 || expandedSize < 0)
                return false;
            return BitKnitDecompress(uint64(storedSize), source, uint64(first16), uint64(first8),
                                     uint64(expandedSize), dest);
    }
    // Reached for any value outside the enumerators.
    GrannyLog(ErrorLogMessage, CompressionLogMessage, "Unrecognized compression type %d", int32(type));
    return false;
}

int32 GetCompressedBytesPaddingSize(compression_type type)
{
    // Only the two Oodle codecs need padding: four bytes past the stored data.
    return type == Oodle0CompressionType || type == Oodle1CompressionType ? 4 : 0;
}

} // namespace granny
