#pragma once

// Reader callbacks that let the model runtime read files from engine blocks. Each thread reads at most one
// runtime file at a time: the block is kept per calling thread between setup and close.

#include "blkBlock.h"
#include "granny.h"

namespace QV
{

// Makes block the calling thread's current block (releasing an earlier one) and installs the two callbacks.
void Granny_SetupFileReader(YOK::RCPtr<YOK::IBlock> block, granny_file_reader& reader);
// The number of bytes read (at most count, fewer at the block's end); 0 after a failed read, for a bad range,
// or on a thread without a block.
int Granny_ReadCallback(granny_file_reader* reader, int offset, int count, void* dest);
// Drops the calling thread's block.
void Granny_CloseCallback(granny_file_reader* reader);

} // namespace QV
