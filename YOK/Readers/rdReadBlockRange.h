#pragma once

// The checked range read of an opened file that the readers share.

#include "blkBlock.h"

namespace YOK
{

// Reads [offset, offset + size) of an opened file into buffer; offsets and lengths of blocks are 32-bit.
bool ReadBlockRange(IBlock& block, unsigned long offset, unsigned long size, void* buffer);

} // namespace YOK
