// Standard CRC-32 (reflected polynomial 0xEDB88320), used by the file writer's CRC mode.
#pragma once

#include "granny_types.h"

namespace granny
{

extern const uint32 (&CRC32Table)[256];

void BeginCRC32(uint32& crc);
void AddToCRC32(uint32& crc, uint64 size, const void* data);
void EndCRC32(uint32& crc);

} // namespace granny
